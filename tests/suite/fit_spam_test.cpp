// The instrumentation library's post-fit tap interface: whether a design has
// taps, the taps its LMSC file asks for, refusals and the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/spam.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tap_fixtures.h"

namespace {

namespace fs = std::filesystem;
using suite::SPAM_NAMED_TAP;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

// Checks the post-fit tap interface by building a small design, asking a facade from a factory for
// its taps and comparing the answer with the recorded calls and posted messages. Tests get their
// design from builder(), which sets the LMSC_FILE assignment, and mostly go through ask(), which
// hands the facade the atoms from ports(). The design has to be built before the query, because
// the facade and CMP_FACADE are given no design explicitly and work on the current one. LMSC files
// are written to a folder that exists for the length of one test.
class FitSpamTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder;
        // the remove_all that follows clears what an earlier process with the same id may have
        // left.
        m_dir = fs::temp_directory_path() / ("korvane_spam_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        WORLD_TEST::TearDown();
    }

    // Pins, a register and an instrumentation partition with ports bp0, bp1;
    // the LMSC_FILE assignment when given.
    DESIGN_BUILDER builder(const std::string& lmsc_file) {
        DESIGN_BUILDER b("brisa_s1");
        b.io_in("top|clk").io_in("top|x").ff("top|r");
        b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK);
        suite_test::instrumentation_partition(b, {"top|lmsc", "lmsc", {"bp0", "bp1"}, 3, "top|clk~input", CDB_OPORT_O});
        // An empty name sets no assignment at all, which is how a test gets a project without
        // taps.
        if (!lmsc_file.empty()) b.assignment("LMSC_FILE", lmsc_file);
        return b;
    }

    // The clock is passed along with the two tap ports, so the recorded query counts 3 ports, not
    // 2.
    static std::vector<CDB_ATOM_NODE*> ports(const DESIGN& d) {
        return {d.atom("top|lmsc|bp0"), d.atom("top|lmsc|bp1"), d.atom("top|lmsc|clk")};
    }

    // The facade's answer for the design's ports.
    struct ANSWER {
        std::vector<SPAM_TAP> taps;
        // Starts true so that a refusal is seen only if the facade clears it.
        bool ok = true;
    };
    // The facade belongs to the local factory and is gone on return. The answer's bp_node pointers
    // point into the design, so `d` must outlive the answer.
    static ANSWER ask(const DESIGN& d) {
        SPAM_FACTORY factory;
        CMP_FACADE cmp;
        SPAM_FACADE_IF* facade = factory.create_facade(HDB_NAMESPACE::get_current(), &cmp);
        ANSWER a;
        a.taps.push_back(SPAM_TAP{nullptr, "stale"});  // replaced, never appended to
        facade->get_post_fit_taps(&a.taps, ports(d), SPAM_FACTORY::lumiscope_or_multitap_enabled(&cmp), &a.ok);
        return a;
    }

    std::string file(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(FitSpamTest, TapsAreNeededExactlyWhenTheProjectNamesAnLmscFile) {
    CMP_FACADE* none = nullptr;
    EXPECT_FALSE(SPAM_FACTORY::is_spam_needed(none));  // no project open
    {
        // The inner scope ends this design before the next one is built.
        DESIGN d = builder("").build();
        CMP_FACADE cmp;
        EXPECT_FALSE(SPAM_FACTORY::is_spam_needed(&cmp));
        EXPECT_FALSE(SPAM_FACTORY::lumiscope_or_multitap_enabled(&cmp));
    }
    DESIGN d = builder("taps.lmsc").build();
    CMP_FACADE cmp;
    EXPECT_TRUE(SPAM_FACTORY::is_spam_needed(&cmp));
    EXPECT_TRUE(SPAM_FACTORY::lumiscope_or_multitap_enabled(&cmp));
    // The answers are scriptable, as every recorded query.
    suite_test::script("SPAM_FACTORY::is_spam_needed", {false});
    // The script holds a single answer: this call uses it up, and the next one answers from the
    // project's assignment again.
    EXPECT_FALSE(SPAM_FACTORY::is_spam_needed(&cmp));
    EXPECT_TRUE(SPAM_FACTORY::is_spam_needed(&cmp));
    // Counts the null, no-file, with-file, scripted and after-script calls, so null and scripted
    // queries are recorded too.
    EXPECT_EQ(5u, suite_test::calls("SPAM_FACTORY::is_spam_needed()").size());
}

TEST_F(FitSpamTest, FileTapsFindTheirPortsByNameAndKeepTargetsAsWritten) {
    // The file lists bp1 before bp0, the reverse of ports(), so the checks below show that results
    // follow file order and that ports are matched by name, not position. The second target names
    // no atom of the design and still comes back unchanged.
    const std::vector<SPAM_NAMED_TAP> listed = {{"top|lmsc|bp1", "top|r"}, {"top|lmsc|bp0", "top|a b/{c}[0]"}};
    suite_test::write_lmsc_file(file("taps.lmsc"), listed);
    DESIGN d = builder(file("taps.lmsc")).build();
    const ANSWER a = ask(d);
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(2u, a.taps.size());
    EXPECT_EQ(d.atom("top|lmsc|bp1"), a.taps[0].bp_node);
    EXPECT_EQ("top|r", a.taps[0].target);
    EXPECT_EQ(d.atom("top|lmsc|bp0"), a.taps[1].bp_node);
    EXPECT_EQ("top|a b/{c}[0]", a.taps[1].target);
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
    EXPECT_EQ((std::vector<std::string>{"SPAM_FACADE_IF::get_post_fit_taps(3, true)"}),
              suite_test::calls("SPAM_FACADE_IF::"));
}

TEST_F(FitSpamTest, RelativeFileIsReadFromTheProjectFolder) {
    suite_test::write_lmsc_file(file("taps.lmsc"), {{"top|lmsc|bp0", "top|r"}});
    DESIGN d = builder("taps.lmsc").project_dir(m_dir.string()).build();
    // Checks the resolved path first, so a wrong folder shows up here and not just as a failed
    // query.
    EXPECT_EQ(file("taps.lmsc"), suite::spam_lmsc_file_path());
    const ANSWER a = ask(d);
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(1u, a.taps.size());
    EXPECT_EQ(d.atom("top|lmsc|bp0"), a.taps[0].bp_node);
}

// Every refusal gives no taps, flag false and one error naming the file and
// what in it is wrong.
TEST_F(FitSpamTest, RefusesWithAnErrorNamingFileAndEntry) {
    struct CASE {
        const char* what;
        std::string text;  // written as the file; "-" writes none, "/" makes a folder
        // Searched for in the message; a leading ".lmsc" ties it to the end of the file name, and
        // ":1:" is the line number.
        std::string error_part;
    };
    // In the first case entry 0 is valid and only taps[1] is wrong, yet no taps may come back: one
    // bad entry drops the whole list.
    const CASE cases[] = {
        {"unknown port", suite_test::lmsc_file_text({{"top|lmsc|bp0", "top|r"}, {"top|lmsc|nope", "top|r"}}),
         ": entry taps[1]: no boundary port named 'top|lmsc|nope'"},
        {"refuse flag", suite_test::lmsc_file_text({{"top|lmsc|bp0", "top|r"}}, true), ": entry \"refuse\""},
        {"not JSON", "taps: bp0 -> r\n", ".lmsc:1: "},
        {"tap without target", R"({"taps": [{"port": "top|lmsc|bp0"}]})", ".lmsc:1: taps[0] needs"},
        {"unknown member", R"({"taps": [], "tapz": []})", ".lmsc:1: unknown member \"tapz\""},
        {"no taps member", R"({"refuse": false})", ".lmsc: no \"taps\" member"},
        {"missing file", "-", ".lmsc: cannot read the file: it does not exist"},
        {"a folder", "/", ".lmsc: cannot read the file: not a regular file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up over the loop, so each case is measured against the count before it:
        // with 2 errors already posted, exactly 3 are expected.
        const std::size_t before = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        // The index in the name (case_0, case_1, ...) gives each case a fresh path; with a shared
        // one, the missing-file case would find an earlier case's file. The subtraction needs `c`
        // to be a reference into the array.
        const std::string path = file(std::string("case_") + std::to_string(&c - cases) + ".lmsc");
        if (c.text == "/") fs::create_directories(path);
        else if (c.text != "-") std::ofstream(path) << c.text;
        DESIGN d = builder(path).build();
        const ANSWER a = ask(d);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.taps.empty());
        const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        // Has to stop the test on failure, since back() on an empty list is undefined.
        ASSERT_EQ(before + 1, errors.size());
        EXPECT_EQ(0u, errors.back().find("LMSC file " + path)) << errors.back();
        EXPECT_NE(std::string::npos, errors.back().find(c.error_part)) << errors.back();
    }
}

TEST_F(FitSpamTest, ScriptedTapsTakeThePlaceOfTheFile) {
    // No file of this name is written, so reading it would end in a refusal.
    DESIGN d = builder("never_read.lmsc").build();
    suite_test::script_spam_taps({{"top|lmsc|bp1", "top|x~input"}});
    ANSWER a = ask(d);
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(1u, a.taps.size());
    EXPECT_EQ(d.atom("top|lmsc|bp1"), a.taps[0].bp_node);
    EXPECT_EQ("top|x~input", a.taps[0].target);

    // The entry itself is valid; the second argument alone causes the refusal.
    suite_test::script_spam_taps({{"top|lmsc|bp1", "top|r"}}, true);
    a = ask(d);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.taps.empty());
    // Comparing the whole list also shows that the first, accepted query posted no error.
    EXPECT_EQ((std::vector<std::string>{"scripted taps: entry \"refuse\": post-fit tap changes to this design are refused"}),
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
}

TEST_F(FitSpamTest, ReportKeepsEachListAndTheFacadeEndsWithItsFactory) {
    DESIGN d = builder("").build();
    CMP_FACADE cmp;
    // Held by pointer so that the test can destroy the factory midway and look at the record.
    auto factory = std::make_unique<SPAM_FACTORY>();
    SPAM_FACADE_IF* facade = factory->create_facade(HDB_NAMESPACE::get_current(), &cmp);
    ASSERT_NE(nullptr, facade);
    // A second request returns the same facade, though both requests are recorded.
    EXPECT_EQ(facade, factory->create_facade(HDB_NAMESPACE::get_current(), &cmp));
    // Without an LMSC file the library has nothing to tap.
    std::vector<SPAM_TAP> taps;
    // Starts false, so the facade must set it even when there is nothing to tap.
    bool ok = false;
    facade->get_post_fit_taps(&taps, ports(d), false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(taps.empty());

    EXPECT_TRUE(facade->report_post_fit_taps({{d.atom("top|lmsc|bp0"), true}, {d.atom("top|lmsc|bp1"), false}}));
    // An empty report is stored as a list of its own, not skipped.
    EXPECT_TRUE(facade->report_post_fit_taps({}));
    ASSERT_EQ(2u, suite_test::spam_reports().size());
    ASSERT_EQ(2u, suite_test::spam_reports()[0].size());
    EXPECT_EQ("top|lmsc|bp0", suite_test::spam_reports()[0][0].bp_name);
    EXPECT_TRUE(suite_test::spam_reports()[0][0].connected);
    EXPECT_EQ("top|lmsc|bp1", suite_test::spam_reports()[0][1].bp_name);
    EXPECT_FALSE(suite_test::spam_reports()[0][1].connected);
    EXPECT_TRUE(suite_test::spam_reports()[1].empty());
    EXPECT_EQ((std::vector<std::string>{"SPAM_FACADE_IF::report_post_fit_taps(top|lmsc|bp0=1, top|lmsc|bp1=0)",
                                        "SPAM_FACADE_IF::report_post_fit_taps()"}),
              suite_test::calls("SPAM_FACADE_IF::report"));

    // From here on `facade` dangles and must not be used.
    factory.reset();
    // Must come before `refusing` is built, which would add another constructor entry.
    EXPECT_EQ((std::vector<std::string>{"SPAM_FACTORY::SPAM_FACTORY()", "SPAM_FACTORY::create_facade()",
                                        "SPAM_FACTORY::create_facade()", "SPAM_FACTORY::~SPAM_FACTORY()"}),
              suite_test::calls("SPAM_FACTORY::"));
    SPAM_FACTORY refusing;
    suite_test::script("SPAM_FACTORY::create_facade", {false});
    EXPECT_EQ(nullptr, refusing.create_facade(HDB_NAMESPACE::get_current(), &cmp));
}

}  // namespace
