// The RAM side of the basic ECO edits on the stand-in's designs: shared RAM
// ports followed by every slice of the block, and the memory-initialisation
// update from the project's MIF and HEX files, with undo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/ktl_md5_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_reconfig_info.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/hdb/hdb_source_file.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/ram_mif_fixtures.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

namespace fs = std::filesystem;
using suite_test::RAM_PORT_SHARED_BY_ALL;
using suite_test::RAM_PORT_SHARED_BY_RAMS;

// Compares whole lines, not parts of them, so an expected text must be the complete debug line.
// The search covers all that debug_lines returns for FTCL, not just what the latest step printed.
bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// Every logged row, "<action> | <source> | <node> | <port> | <reason>".
std::vector<std::string> rows() {
    // Rows are kept per table in a map, while logged_tables holds the order in which tables are
    // read here. Walking the latter and looking up each name gives a list that a test can compare
    // element by element.
    std::vector<std::string> out;
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        auto it = log.rows.find(head.name);
        // A listed table may have no rows in the map, and tables other than the connection changes
        // are left out, so edits of another kind do not appear in the result.
        if (it == log.rows.end() || head.name != RDB_ECO_CONNECTION_CHANGES) continue;
        for (const ECO_TABLE_ROW& row : it->second) {
            std::string line;
            // Leaves out the last cell of the row: cells a, b and c give "a | b". Writing the
            // bound as i + 1 < size also keeps an empty row from wrapping the unsigned
            // subtraction.
            for (std::size_t i = 0; i + 1 < row.size(); ++i) line += (i ? " | " : "") + row[i];
            out.push_back(line);
        }
    }
    return out;
}

// Empties both halves of the log together, because rows() goes from the table list to the row map
// and the two have to agree.
void clear_rows() {
    ftcl_eco_change_log().rows.clear();
    ftcl_eco_change_log().logged_tables.clear();
}

// Fixture with a fresh Tcl session, an empty change log and a project folder on disk for each
// test. A test first writes its files, then calls load(), and afterwards edits the design through
// m_design or the eco words.
class EcoRamMifTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // The settings outlive a single test, so they are put back to their defaults before the
        // eco package is loaded.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        clear_rows();
        // The process id keeps test processes running at the same time out of each other's folder.
        // Whatever an earlier process with the same id left there is removed before the folder is
        // created again.
        m_dir = fs::temp_directory_path() / ("ftcl_eco_ram_mif_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The unload is itself a Tcl command, so it has to run before the session is destroyed.
        // The folder goes last, once the environment has been torn down.
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
        fs::remove_all(m_dir);
    }
    // The RAM block design in the test's project folder, loaded as the ECO
    // design; `init` names each slice's initialisation file.
    void load(const std::map<std::string, std::string>& init = {}) {
        // The project folder is set on the builder before the design is opened, so that relative
        // names such as src/a.mif belong to m_dir.
        suite_test::DESIGN_BUILDER b = suite_test::ram_block_design();
        b.project_dir(m_dir.string());
        open(b);
        // The initialisation files are attached to the atoms before eco load_design, so the ECO
        // design starts out with them.
        for (const auto& [atom, file] : init) CDB_MEMORY_INIT::set_init_file(m_design->atom(atom), file);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), m_cmp->get_part_name()));
        // The placement data is built from the netlist just opened. The propagation tests depend
        // on it, since they tell placed slices from the unplaced one.
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    void write(const std::string& name, const std::string& text) { suite_test::write_file(m_dir.string(), name, text); }
    // The source, tie or absence of the atom's terminal of the port.
    std::string term(const std::string& atom, std::uint32_t port) const {
        // Looks at index 0 of the port and answers in one word: "none" for no such terminal, the
        // driving node's path, "VCC" or "GND" for a tie, and "-" for a terminal with neither
        // source nor tie. A source is looked for before a tie.
        const CDB_ATOM_ITERM* t = m_design->atom(atom)->get_input_term_by_type(port, 0);
        if (t == nullptr) return "none";
        if (const CDB_ATOM_OTERM* src = t->get_source()) return src->get_node()->get_string_hpath();
        if (t->get_tie() == CDB_ATOM_TIE_VCC) return "VCC";
        if (t->get_tie() == CDB_ATOM_TIE_GND) return "GND";
        return "-";
    }
    // An atom without a memory image gives an empty vector, which is how the tests recognise
    // contents that were never loaded or were undone.
    std::vector<std::uint64_t> words(const std::string& atom) const {
        const CDB_MEMORY_IMAGE* image = CDB_MEMORY_INIT::get_contents(m_design->atom(atom));
        return image != nullptr ? image->words : std::vector<std::uint64_t>{};
    }
    // Finds the source file by its project-relative name, the same spelling the atoms' init files
    // use, such as src/a.mif.
    HDB_SOURCE_FILE* source(const std::string& name) const {
        return HDB_SOURCE_FILES::get(KHD_ROOT::get()->get_namespace())->find(name);
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    fs::path m_dir;
};

// Builds the port column of a logged row: a port named clk0 becomes CLK0[0]. The index is fixed at
// 0, matching the terminals the tests fetch.
std::string label(const CDB_ATOM_ITERM* t) {
    std::string port = t->get_wysiwyg_port_name();
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& c : port) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return port + "[0]";
}

// Each case makes the edit's own change on the edited terminal, then
// propagates it; the design goes back to the case's checkpoint after.
TEST_F(EcoRamMifTest, SharedPortChangesReachEverySliceOfTheBlockWithAutoRows) {
    // In the cases below m1, m2 and m3 act as slices of one block, m4 is alone in its block, l is
    // a LUT-RAM and u has no placement. Atoms outside the edited block are listed in the expected
    // states to show that they keep their source.
    load();
    enum EDIT { CONNECT_Y, DISCONNECT, TIE_VCC };
    struct CASE {
        const char* what;
        const char* atom;
        std::uint32_t port;
        EDIT edit;
        std::map<std::string, std::string> after;  // atom -> term() of the port
        std::vector<std::string> rows;             // "<action> | <source> | <node>"
        const char* line;                          // a debug line expected, or ""
    };
    const std::uint32_t data = CDB_IPORT_PORTADATAIN;
    const std::vector<CASE> cases = {
        {"a port that is not shared",
         "m1",
         data,
         CONNECT_Y,
         {{"m1", "y~input"}, {"m2", "y~input"}, {"m3", "y~input"}},
         {},
         ""},
        {"a RAM-only port on a LUT-RAM",
         "l",
         RAM_PORT_SHARED_BY_RAMS,
         DISCONNECT,
         {{"l", "-"}, {"m1", "x~input"}, {"m4", "x~input"}},
         {},
         ""},
        {"a RAM alone in its block",
         "m4",
         RAM_PORT_SHARED_BY_ALL,
         CONNECT_Y,
         {{"m4", "y~input"}, {"m1", "clk~input"}, {"l", "clk~input"}},
         {},
         ""},
        {"an unplaced RAM",
         "u",
         RAM_PORT_SHARED_BY_ALL,
         CONNECT_Y,
         {{"u", "y~input"}, {"m1", "clk~input"}, {"m4", "clk~input"}},
         {},
         "u is not placed: no RAM shares its ports"},
        {"a disconnect of one of three",
         "m1",
         RAM_PORT_SHARED_BY_ALL,
         DISCONNECT,
         {{"m1", "-"}, {"m2", "-"}, {"m3", "-"}, {"m4", "clk~input"}, {"l", "clk~input"}},
         {"Remove | clk~input | m2", "Remove | clk~input | m3"},
         "status=1"},
        {"a tie to VCC",
         "m2",
         RAM_PORT_SHARED_BY_ALL,
         TIE_VCC,
         {{"m1", "VCC"}, {"m2", "VCC"}, {"m3", "VCC"}, {"m4", "clk~input"}},
         {"Remove |  | m1", "Remove |  | m3", "Create | Internal VCC | m1", "Create | Internal VCC | m3"},
         ""},
        {"a connect",
         "m3",
         RAM_PORT_SHARED_BY_ALL,
         CONNECT_Y,
         {{"m1", "y~input"}, {"m2", "y~input"}, {"m3", "y~input"}, {"u", "clk~input"}},
         {"Create | y~input | m1", "Create | y~input | m2"},
         ""},
        {"a sibling without the terminal",
         "m1",
         RAM_PORT_SHARED_BY_RAMS,
         CONNECT_Y,
         {{"m1", "y~input"}, {"m2", "y~input"}, {"m3", "none"}, {"m4", "x~input"}},
         {"Create | y~input | m2"},
         ""},
    };
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    CDB_ATOM_OTERM* y = m_design->oterm("y~input", CDB_OPORT_O);
    for (const CASE& c : cases) {
        // Starts the case with an empty log, so that rows() can be compared with this case's rows
        // alone.
        clear_rows();
        // Taken before the edit, so that restoring it undoes both the direct change and what the
        // propagation did to the siblings.
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        CDB_ATOM_ITERM* edited = m_design->atom(c.atom)->get_input_term_by_type(c.port, 0);
        ASSERT_NE(nullptr, edited) << c.what;
        // Read before the edit, because a disconnected terminal can no longer tell what drove it.
        // The name is needed both for the Remove rows and for the check after the restore.
        const std::string old_source = term(c.atom, c.port);
        CDB_ATOM_OTERM* new_source = c.edit == CONNECT_Y ? y : nullptr;
        // A null source disconnects the terminal. A tie is therefore made in two steps, the
        // disconnect here and set_vcc after it.
        ASSERT_TRUE(FTCL_ECO_BASIC::set_iterm_source(new_source, edited, false)) << c.what;
        if (c.edit == TIE_VCC) edited->set_vcc();
        // The source name handed to the propagation for its rows: the new source for a connect,
        // the old one for a disconnect, and empty for a tie, which is why the tie case expects
        // "Remove |  | m1" with a blank source.
        const std::string text = c.edit == CONNECT_Y ? "y~input" : c.edit == DISCONNECT ? old_source : "";
        EXPECT_TRUE(propagate_ram_port_change(edited, new_source, text)) << c.what;
        for (const auto& [atom, state] : c.after) EXPECT_EQ(state, term(atom, c.port)) << c.what << ": " << atom;
        std::vector<std::string> expected;
        // Completes the short expected row: "Create | y~input | m1" gains the port label and the
        // reason "Auto RAM ECO". The edited terminal's label serves for the siblings too, since
        // they share the same port.
        for (const std::string& r : c.rows) expected.push_back(r + " | " + label(edited) + " | Auto RAM ECO");
        // Compares order and number as well as text. The edited atom has no row here, because its
        // own change was made directly and not through an eco word.
        EXPECT_EQ(expected, rows()) << c.what;
        if (*c.line != '\0') {
            EXPECT_TRUE(has_line(c.line)) << c.what;
        }
        // What an edit's rollback does: the ties and connections go back,
        // and so do the rows logged since.
        ASSERT_TRUE(vcm->restore_checkpoint(checkpoint)) << c.what;
        EXPECT_TRUE(rows().empty()) << c.what;
        EXPECT_EQ(old_source, term(c.atom, c.port)) << c.what;
        // Siblings must have lost any tie or gap the case gave them. "none" passes, since m3 has
        // no terminal for the RAM-only port before or after.
        for (const auto& [atom, state] : c.after)
            EXPECT_TRUE(term(atom, c.port) != "VCC" && term(atom, c.port) != "-") << c.what << ": " << atom;
    }
    // The restores took every case back.
    EXPECT_EQ("clk~input", term("m2", RAM_PORT_SHARED_BY_ALL));
    EXPECT_EQ("x~input", term("m2", RAM_PORT_SHARED_BY_RAMS));
    EXPECT_TRUE(has_line(
        "m3 has no " +
        std::string(m_design->atom("m1")->get_input_term_by_type(RAM_PORT_SHARED_BY_RAMS, 0)->get_wysiwyg_port_name()) +
        "[0]: left as it is"));
}

TEST_F(EcoRamMifTest, ANodeThatIsNoRamIsAnInternalError) {
    load();
    // The node is an input pad buffer, neither a RAM nor a LUT-RAM, so the propagation's own
    // precondition has to reject it.
    CDB_ATOM_ITERM* t = m_design->atom("y~input")->get_input_term_by_type(CDB_IPORT_PADIN, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_INTERNAL_ERROR(propagate_ram_port_change(t, nullptr, ""), "ram->is_ram() || ram->is_lutram()");
}

// The edit words themselves: a connect of a shared port through the eco
// word reaches the block's other slices, and undo takes it all back, rows
// included.
TEST_F(EcoRamMifTest, TheConnectWordPropagatesAndUndoTakesItBack) {
    load();
    const std::string port =
        m_design->atom("m1")->get_input_term_by_type(RAM_PORT_SHARED_BY_ALL, 0)->get_wysiwyg_port_name();
    // The braces around the port keep Tcl from treating [0] as a command to run.
    const suite_test::TCL_RESULT r = m_tcl->eval("eco __legacy_make_connection y~input m1 {" + port + "[0]} {}");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    ASSERT_EQ("1", r.result);
    for (const char* atom : {"m1", "m2", "m3"}) EXPECT_EQ("y~input", term(atom, RAM_PORT_SHARED_BY_ALL)) << atom;
    const std::vector<std::string> after = rows();
    // One row for each of the three slices. The siblings' automatic rows come first and the row of
    // the edited terminal last, with the reason "ECO" instead of "Auto RAM ECO".
    ASSERT_EQ(3u, after.size());
    EXPECT_EQ("Create | y~input | m2 | " +
                  label(m_design->atom("m2")->get_input_term_by_type(RAM_PORT_SHARED_BY_ALL, 0)) + " | Auto RAM ECO",
              after[0]);
    EXPECT_EQ("Create | y~input | m1 | " +
                  label(m_design->atom("m1")->get_input_term_by_type(RAM_PORT_SHARED_BY_ALL, 0)) + " | ECO",
              after[2]);
    EXPECT_EQ("1", m_tcl->eval("eco undo 0").result);
    for (const char* atom : {"m1", "m2", "m3"}) EXPECT_EQ("clk~input", term(atom, RAM_PORT_SHARED_BY_ALL)) << atom;
    EXPECT_TRUE(rows().empty());
}

// ---- memory initialisation ----

std::vector<std::string> message_names() {
    // Keeps the order of posting, so back() is the latest message.
    std::vector<std::string> names;
    for (const suite_test::MESSAGE& m : suite_test::messages()) names.push_back(m.name);
    return names;
}

TEST_F(EcoRamMifTest, WithoutMemoryFilesOnlyTheNoFilesWarningIsPosted) {
    write("src/design.json", "{}");
    // m1 names a file that was never written. The update still answers 1 and posts nothing beyond
    // the one warning.
    load({{"m1", "src/rom.mif"}});
    // Counted after load(), so messages from opening the design do not disturb the comparison.
    const std::size_t before = suite_test::messages().size();
    EXPECT_EQ("1", m_tcl->eval("eco __legacy_update_mif_files").result);
    const std::vector<std::string> names = message_names();
    ASSERT_EQ(before + 1, names.size());
    EXPECT_EQ("FTCL_ECO_NO_MIFS_PROCESSED", names.back());
}

// m1 and m2 take b.mif, m4 takes a.mif, l takes c.hex, which cannot be
// parsed; nobody takes d.hex, and e.mif is gone before the update.
TEST_F(EcoRamMifTest, TakenFilesAreListedOnceInOrderStampedAndDigestedAndUndoTakesThemBack) {
    // The last two arguments set the number of words and the first value: 2 and 10 give 10, 11,
    // while 3 and 20 give 20, 21, 22.
    write("src/a.mif", suite_test::mif_text(8, 2, 10));
    write("src/b.mif", suite_test::mif_text(8, 3, 20));
    // An Intel HEX record's bytes must add up to a multiple of 256. Here 01 + 12 is 13 hex, so the
    // checksum would have to be ED, and EE makes the record invalid.
    write("src/c.hex", ":0100000012EE\n");
    // A valid file with the right checksum and an end record, so its missing stamp later on comes
    // from no atom using it and not from a parse failure.
    write("src/d.hex", ":0100000012ED\n:00000001FF\n");
    write("src/e.mif", suite_test::mif_text(8, 1, 1));
    load({{"m1", "src/b.mif"}, {"m2", "src/b.mif"}, {"m4", "src/a.mif"}, {"l", "src/c.hex"}, {"u", "src/e.mif"}});
    ASSERT_NE(nullptr, source("src/e.mif"));
    // Removed after load(), so the project still knows the file as a source while the disk no
    // longer has it.
    fs::remove(m_dir / "src/e.mif");
    const std::size_t before = suite_test::messages().size();
    EXPECT_EQ("1", m_tcl->eval("eco __legacy_update_mif_files").result);

    const std::vector<suite_test::MESSAGE> all = suite_test::messages();
    const std::vector<suite_test::MESSAGE> posted(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The unreadable c.hex adds no message of its own; it shows up in the debug line checked
    // further down.
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("FTCL_ECO_MIF_NOT_FOUND", posted[0].name);
    EXPECT_EQ("Cannot find the Memory Initialization File " + (m_dir / "src/e.mif").string() +
                  ". Skipped updates for this file.",
              posted[0].text);
    EXPECT_EQ("FTCL_ECO_MIFS_PROCESSED", posted[1].name);
    std::vector<std::string> listed;
    for (const suite_test::MESSAGE& sub : posted[1].subs) {
        listed.push_back(sub.text);
        ASSERT_EQ(1u, sub.locations.size());
        // The text ends in the full path while the location holds the project-relative name: a
        // text ending in /src/a.mif must come with the location src/a.mif.
        EXPECT_EQ("src/" + fs::path(sub.text).filename().string(), sub.locations[0].text);
    }
    // b.mif appears once although two atoms take it, and a.mif comes before it although m1 takes
    // b.mif.
    EXPECT_EQ((std::vector<std::string>{"Processed Memory Initialization File " + (m_dir / "src/a.mif").string(),
                                        "Processed Memory Initialization File " + (m_dir / "src/b.mif").string()}),
              listed);
    EXPECT_TRUE(has_line("Cannot use " + (m_dir / "src/c.hex").string() + " for l: the file cannot be read or parsed"));

    EXPECT_EQ((std::vector<std::uint64_t>{20, 21, 22}), words("m1"));
    EXPECT_EQ((std::vector<std::uint64_t>{20, 21, 22}), words("m2"));
    EXPECT_EQ((std::vector<std::uint64_t>{10, 11}), words("m4"));
    // l stays empty because its file failed to parse, m3 because it was given no file.
    EXPECT_TRUE(words("l").empty());
    EXPECT_TRUE(words("m3").empty());
    for (const char* name : {"src/a.mif", "src/b.mif"}) {
        EXPECT_NE(0, source(name)->get_time_stamp()) << name;
        std::string path;
        source(name)->get_fullpath(&path);
        // Digests the file as it now lies on disk and compares that with the stored digest, so the
        // stored value must cover the whole content.
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(KTL_MD5::hex_digest(text), source(name)->get_md5_digest()) << name;
    }
    for (const char* name : {"src/c.hex", "src/d.hex"}) {
        EXPECT_EQ(0, source(name)->get_time_stamp()) << name;
        EXPECT_EQ("", source(name)->get_md5_digest()) << name;
    }
    // Kept with the project.
    EXPECT_TRUE(fs::exists(m_dir / "db/builder/source_files.json"));

    // One undo takes back the memory contents of all three atoms together with the time stamps and
    // digests of their files.
    EXPECT_EQ("1", m_tcl->eval("eco undo 0").result);
    for (const char* atom : {"m1", "m2", "m4"}) EXPECT_TRUE(words(atom).empty()) << atom;
    for (const char* name : {"src/a.mif", "src/b.mif"}) {
        EXPECT_EQ(0, source(name)->get_time_stamp()) << name;
        EXPECT_EQ("", source(name)->get_md5_digest()) << name;
    }
}

}  // namespace
