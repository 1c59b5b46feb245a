// The timing load of "eco load_design" and the eco timing words on copies of
// the sample project: one fitted to the end, one stopped after placement
// (nothing routed, so the full update's pre-check refuses it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace fs = std::filesystem;

namespace {

// The refusal test compares this with the whole text of the newest warning, so the two must match
// to the character.
const char* const kRefused = "Design is not fully routed - cannot perform full timing update!";

// Makes a private copy of the sample project in dir and runs the fitter on it. The options are
// appended straight after the directory, so a non-empty string must begin with a space, as "
// --stop-after place" does.
bool fit(const fs::path& dir, const std::string& options) {
    const fs::path sample = fs::path(KORVANE_SOURCE_DIR) / "examples" / "default";
    fs::create_directories(dir);
    // Only the project's inputs are copied. The recursive option is there for "src", which is a
    // directory; without it fs::copy would not bring over nested folders.
    for (const char* f : {"default.kproj", "default.kqsf", "default.sdc", "src"})
        fs::copy(sample / f, dir / f, fs::copy_options::recursive);
    // Output goes to fit.log inside the copy. The order matters to the shell: stdout is pointed at
    // the file first, and then 2>&1 sends stderr to the same place.
    const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_fit " + dir.string() + options + " >" +
                                (dir / "fit.log").string() + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns the info messages posted so far, not just the newest. Tests therefore note the size
// before a command and look only at the entries from that index on.
std::vector<std::string> infos() { return suite_test::message_texts(MSG_POST_TYPE_INFO); }

// The two fitted copies are made once and shared by the tests, while each test gets its own Tcl
// session. A test changes the design only in memory and closes the project at the end, so the next
// one opens the same copy again.
class EcoTimingTest : public suite_test::WORLD_TEST {
protected:
    // The process id in the path keeps test processes that run at the same time apart. Removing
    // the directory first clears what an earlier process with the same id may have left.
    static void SetUpTestSuite() {
        s_root = fs::temp_directory_path() / ("korvane_eco_timing_" + std::to_string(::getpid()));
        fs::remove_all(s_root);
        s_fitted = fit(s_root / "fitted", "");
        s_placed = fit(s_root / "placed", " --stop-after place");
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override {
        WORLD_TEST::SetUp();
        // A failed fit stops the set-up here, before the Tcl session exists. That is why TearDown
        // tests m_tcl before it evaluates anything.
        ASSERT_TRUE(s_fitted && s_placed) << s_root;
        // The engine settings outlive a single test, and the refusal test switches idat off in one
        // of its cases. Assigning a fresh object gives every test the default values.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
    }
    void TearDown() override {
        // The netlists are released before the project is closed, and "cd /" leaves the copy's
        // directory, which TearDownTestSuite later deletes.
        if (m_tcl) eval("eco unload_design; delete_fitter_netlist; cd /; project_close");
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // Opens a copy and loads its ECO design; the journal starts afterwards.
    void load(const char* copy, const std::string& snapshot = "") {
        const fs::path dir = s_root / copy;
        const suite_test::TCL_RESULT r = eval("project_open " + dir.string() + "; cd " + dir.string() +
                                              "; load_package eco; eco load_design " + snapshot);
        ASSERT_EQ(TCL_OK, r.code) << r.result;
        ASSERT_EQ("1", eval("eco check_design_loaded").result);
        // This comes last so that calls made while opening and loading do not show up in what a
        // test later reads from the journal.
        suite_test::clear_calls();
    }
    // Opens a copy with its fitter netlist but no timing netlist in memory.
    void open_without_timing(const char* copy) {
        const fs::path dir = s_root / copy;
        const suite_test::TCL_RESULT r =
            eval("project_open " + dir.string() + "; cd " + dir.string() +
                 "; load_package eco; create_fitter_netlist -stage finalize -snapshot final");
        ASSERT_EQ(TCL_OK, r.code) << r.result;
        TDB_MANAGER::get()->delete_tdb_netlist();
    }
    // One engine edit, legalized: a LUT's last data input takes another
    // source, then its own again, in turn (each pushes a checkpoint).
    void edit() {
        // The Tcl globals keep the chosen LUT, port and two sources for as long as the session
        // lives, so the netlist dump is read on the first call only. The counter picks the source:
        // call 1 is odd and takes index 0, the new source; call 2 takes index 1, the old one. The
        // new source is neither the LUT itself nor its present source, which makes the first
        // connect a real change.
        const std::string lib = (fs::path(KORVANE_SOURCE_DIR) / "tests" / "tcl" / "eco_lib.tcl").string();
        const suite_test::TCL_RESULT r = eval("source " + lib + R"(
            if {![info exists ::edit_lut]} {
                eco debug_dump timing_edit
                set cells [read_lcells timing_edit.netlist]
                foreach name [dict keys $cells] {
                    if {[llength [dict get $cells $name]] >= 2} { set ::edit_lut $name; break }
                }
                lassign [lindex [dict get $cells $::edit_lut] end] ::edit_port old_src
                foreach name [dict keys $cells] {
                    if {$name ne $::edit_lut && $name ne $old_src} { set new_src $name; break }
                }
                set ::edit_sources [list $new_src $old_src]
                set ::edit_count 0
            }
            set src [lindex $::edit_sources [expr {[incr ::edit_count] % 2 == 1 ? 0 : 1}]]
            list [eco connect $src $::edit_lut/$::edit_port] [eco legalize])");
        // The script returns a Tcl list of two results, so "1 1" means that both the connect and
        // the legalize succeeded.
        ASSERT_EQ("1 1", r.result);
        // Callers rely on a live engine with at least one checkpoint. Without this check, a null
        // engine after an update would not prove that the update released it.
        ASSERT_NE(nullptr, FTCL_ECO_VCM::peek());
        ASSERT_FALSE(FTCL_ECO_VCM::peek()->checkpoints().empty());
    }

    static fs::path s_root;
    static bool s_fitted, s_placed;
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};
fs::path EcoTimingTest::s_root;
bool EcoTimingTest::s_fitted = false;
bool EcoTimingTest::s_placed = false;

// Without a timing netlist the load builds the timing view with the retimer's LAB expansion off and
// leaves that setting as it found it; the skip setting builds nothing.
TEST_F(EcoTimingTest, LoadBuildsTheTimingWithLabExpansionOffAndPutsTheSettingBack) {
    // The expected journal line for the build made by the load. Calls are compared as text, so
    // each argument and its spacing counts.
    const std::string request =
        "FITCC_ENV::get_tdc_utility_or_create_if_necessary(2, 3, set 5, false, false, true, true, null, false, false)";
    struct CASE {
        const char* expand_labs;  // null: unset
        bool on_after;
    };
    // An unset value reads as on, because the check below passes true as the default to cfg_is_on.
    // The first two cases therefore expect the same calls, and only "off" has nothing to switch
    // back on.
    for (const CASE& c : {CASE{nullptr, true}, CASE{"on", true}, CASE{"off", false}}) {
        SCOPED_TRACE(c.expand_labs ? c.expand_labs : "unset");
        // Declared outside the if so that the setting holds for the whole iteration, including the
        // load and the final check of its value.
        std::unique_ptr<suite_test::SETTINGS_SCOPE> scope;
        if (c.expand_labs)
            scope =
                std::make_unique<suite_test::SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{
                    {"fitcc_tdc_util_expand_labs_for_retimer", c.expand_labs}});
        open_without_timing("fitted");
        suite_test::clear_calls();
        ASSERT_EQ("1", eval("eco load_design; eco check_design_loaded").result);
        const std::vector<std::string> calls = suite_test::calls();
        std::vector<std::string> seen;
        // Keeps three kinds of call in their original order: those that touch the LAB expansion
        // setting, the build request, and the enabling of corners. rfind with position 0 is a
        // prefix test.
        for (const std::string& call : calls)
            if (call.find("expand_labs") != std::string::npos || call == request ||
                call.rfind("TDC_INCR::enable_timing_on_all_corners", 0) == 0)
                seen.push_back(call);
        std::vector<std::string> expected = {"cfg_set_value(fitcc_tdc_util_expand_labs_for_retimer, off)", request,
                                             "TDC_INCR::enable_timing_on_all_corners(netlist, cmp, true)"};
        // Index 2 lies between the request and the corner call, giving off, request, on, enable.
        // The setting must be back before the corners are enabled, not merely by the end of the
        // load.
        if (c.on_after)
            expected.insert(expected.begin() + 2, "cfg_set_value(fitcc_tdc_util_expand_labs_for_retimer, on)");
        EXPECT_EQ(expected, seen);
        EXPECT_EQ(c.on_after, cfg_is_on("fitcc_tdc_util_expand_labs_for_retimer", true));
        EXPECT_NE(nullptr, TDB_MANAGER::get()->get_tdb_netlist());
        // Each case opens the same copy afresh, so the project has to be closed before the next
        // iteration.
        eval("eco unload_design; delete_fitter_netlist; cd /; project_close");
    }
    {
        // With the skip setting on, the design still has to load, but with no timing netlist, no
        // build request and no corner enabled.
        suite_test::SETTINGS_SCOPE skip({{"rr_eco_skip_tdb_load_from_disk", "on"}});
        open_without_timing("fitted");
        suite_test::clear_calls();
        ASSERT_EQ("1", eval("eco load_design; eco check_design_loaded").result);
        EXPECT_EQ(nullptr, TDB_MANAGER::get()->get_tdb_netlist());
        EXPECT_TRUE(suite_test::calls("FITCC_ENV::get_tdc_utility").empty());
        EXPECT_TRUE(suite_test::calls("TDC_INCR::enable_timing").empty());
    }
}

// A full rebuild when asked for (at the loaded corners) or when no timing
// netlist exists (at the default set); none otherwise. Every update that
// runs releases the engine and ends with the fmax summary.
TEST_F(EcoTimingTest, UpdateRebuildsWhenAskedOrWithoutATimingNetlist) {
    load("fitted");
    // Builds the corner list as the journal prints it, for example "{a,b}". The string already
    // holds the brace, so a comma is added only once its size is above 1.
    std::string corners = "{";
    for (const auto& [model, corner] : TDB_CORNER_MANAGER::get()->models_and_corners())
        corners += (corners.size() > 1 ? "," : "") + model.get_debug_string();
    corners += "}";
    // An empty list would be "{}", which has size 2, so this makes sure that at least one corner
    // is loaded.
    ASSERT_GT(corners.size(), 2u);
    const std::string tail = ", false, false, true, true, null, false, false)";
    // The two expected rebuild requests differ only in the corner argument: the list of loaded
    // corners here, the default set in the next string.
    const std::string at_corners = "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, " + corners + tail;
    const std::string at_set = "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, set 5" + tail;
    struct CASE {
        const char* word;
        bool drop_netlist;
        std::string rebuild;  // empty: none
    };
    // The cases run one after another on one loaded design. An unknown word such as "other"
    // behaves like a plain update. The case without a timing netlist comes last, after those that
    // expect the corner list read at the start.
    for (const CASE& c :
         {CASE{"eco update_timing", false, ""}, CASE{"eco update_timing force_dat", false, at_corners},
          CASE{"eco update_timing other", false, ""}, CASE{"eco full_update_timing", false, at_corners},
          CASE{"eco full_update_timing skip_precheck", false, at_corners}, CASE{"eco update_timing", true, at_set}}) {
        SCOPED_TRACE(std::string(c.word) + (c.drop_netlist ? " without a timing netlist" : ""));
        // A new edit is needed in every case because each update releases the engine. The netlist
        // is dropped only after the edit, and the journal is cleared after both, so just the
        // update's own calls are seen.
        edit();
        if (c.drop_netlist) TDB_MANAGER::get()->delete_tdb_netlist();
        suite_test::clear_calls();
        // The old message count doubles as the index of the first message that the update posts,
        // which has to be the summary's title.
        const std::size_t infos_before = infos().size();
        const suite_test::TCL_RESULT r = eval(c.word);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("1", r.result);
        EXPECT_EQ(nullptr, FTCL_ECO_VCM::peek());
        std::vector<std::string> rebuild;
        // Other calls on the same object are let through unchecked. Only the three steps of a
        // rebuild are gathered, and their order matters: routing enabled, netlist marked as
        // modified, then the request.
        for (const std::string& call : suite_test::calls("FITCC_ENV::"))
            if (call.rfind("FITCC_ENV::enable_u2b2_routing", 0) == 0 ||
                call.rfind("FITCC_ENV::indicate_that_atom_netlist_is_modified", 0) == 0 ||
                call.rfind("FITCC_ENV::get_tdc_utility", 0) == 0)
                rebuild.push_back(call);
        if (c.rebuild.empty()) EXPECT_TRUE(rebuild.empty());
        else
            EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::enable_u2b2_routing(true)",
                                                "FITCC_ENV::indicate_that_atom_netlist_is_modified()", c.rebuild}),
                      rebuild);
        EXPECT_NE(nullptr, TDB_MANAGER::get()->get_tdb_netlist());
        const std::vector<std::string> posted = infos();
        // Must be an ASSERT: if nothing was posted, the index on the next line would be past the
        // end of the vector.
        ASSERT_LT(infos_before, posted.size());
        EXPECT_EQ("ECO update_timing", posted[infos_before]);
    }
}

// The default corner becomes current; a current default corner is left
// alone (its edge records are not copied again).
TEST_F(EcoTimingTest, UpdateSelectsTheDefaultCornerOnlyWhenAnotherIsCurrent) {
    load("fitted");
    TDB_CORNER_MANAGER* manager = TDB_CORNER_MANAGER::get();
    const TDB_TIMING_MODEL fallback = TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0);
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_NE(nullptr, netlist);
    // Edge slots can be null, so this looks for the first one that holds a record to observe.
    int edge = 0;
    while (edge < static_cast<int>(netlist->edge_count()) && netlist->get_edge(edge) == nullptr) ++edge;
    ASSERT_NE(nullptr, netlist->get_edge(edge));
    std::vector<std::pair<TDB_TIMING_MODEL, const TDB_CORNER*>> loaded = manager->models_and_corners();
    ASSERT_GE(loaded.size(), 2u);
    // Picks a corner that is not the default: the first loaded one, or the second when the first
    // is the default itself. At least two loaded corners are needed for this.
    const auto other = loaded.front().first == fallback ? loaded[1] : loaded.front();
    const auto the_default =
        std::find_if(loaded.begin(), loaded.end(), [&](const auto& mc) { return mc.first == fallback; });
    ASSERT_NE(loaded.end(), the_default);

    // Starts from the wrong corner on purpose, so that the update has to make the change itself.
    ASSERT_TRUE(manager->change_corner(other.first));
    ASSERT_EQ("1", eval("eco update_timing").result);
    EXPECT_EQ(fallback, manager->get_current_corner());
    const int index = the_default->second->get_index();
    // A changed current corner alone is not enough. The edge record must also carry the default
    // corner's maximum delay, which shows that the delays were copied over.
    EXPECT_EQ(netlist->edge_max_delay(index, edge), netlist->get_edge(edge)->delay[0]);

    // A mark in the records survives an update at the default corner.
    netlist->get_edge(edge)->set_4_delays(7, 7, 7, 7);
    ASSERT_EQ("1", eval("eco update_timing").result);
    EXPECT_EQ(fallback, manager->get_current_corner());
    // A second copy would have put the corner's own delay over the 7 written above, so the
    // surviving mark shows that the records were left alone.
    EXPECT_EQ(7, netlist->get_edge(edge)->delay[0]);
}

// Nothing routed and IDAT on: the requested pre-check refuses with a warning
// and the integer 0, and the engine with its checkpoints, the timing netlist
// and the corner stay as they were. Without the pre-check the update runs.
TEST_F(EcoTimingTest, RefusedPreCheckWarnsAndLeavesTimingAndCheckpoints) {
    struct CASE {
        const char* word;
        bool idat;
        const char* pre_check_setting;  // null: default
        bool runs;
    };
    // The first three cases are refused. Each of the other three lifts a single condition: the
    // skip_precheck word, IDAT off, or the pre-check setting off. Any one of them is enough to let
    // the update run.
    for (const CASE& c :
         {CASE{"eco update_timing", true, nullptr, false}, CASE{"eco update_timing force_dat", true, nullptr, false},
          CASE{"eco full_update_timing", true, nullptr, false},
          CASE{"eco full_update_timing skip_precheck", true, nullptr, true},
          CASE{"eco update_timing", false, nullptr, true}, CASE{"eco update_timing", true, "off", true}}) {
        SCOPED_TRACE(std::string(c.word) + (c.idat ? "" : ", IDAT off") + (c.pre_check_setting ? ", check off" : ""));
        std::unique_ptr<suite_test::SETTINGS_SCOPE> scope;
        if (c.pre_check_setting)
            scope =
                std::make_unique<suite_test::SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{
                    {"eco_update_timing_pre_check", c.pre_check_setting}});
        // This copy was stopped after placement, so the snapshot to load is named explicitly.
        load("placed", "placed");
        ftcl_eco_engine_settings().idat = c.idat;
        edit();
        const FTCL_ECO_VCM* engine = FTCL_ECO_VCM::peek();
        const std::vector<FTCL_ECO_VCM::CHECKPOINT_ID> checkpoints = FTCL_ECO_VCM::peek()->checkpoints();
        const TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
        ASSERT_NE(nullptr, netlist);
        // The generation is compared as well as the pointer, since a rebuilt netlist could by
        // chance be allocated at the old address.
        const std::uint64_t generation = TDB_MANAGER::get()->get_generation();
        const TDB_TIMING_MODEL corner = TDB_CORNER_MANAGER::get()->get_current_corner();
        suite_test::clear_calls();
        const std::size_t warnings = suite_test::message_texts(MSG_POST_TYPE_WARNING).size();

        const suite_test::TCL_RESULT r = eval(c.word);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ(c.runs ? "1" : "0", r.result);
        const std::vector<std::string> posted = suite_test::message_texts(MSG_POST_TYPE_WARNING);
        // True only if exactly one warning was added and it is the refusal. Cases that run may
        // post other warnings, but not this one alone.
        const bool warned = posted.size() == warnings + 1 && posted.back() == kRefused;
        EXPECT_EQ(!c.runs, warned);
        if (!c.runs) {
            // The same engine object with the same checkpoint ids must still be there, so that the
            // edits can still be undone after a refusal.
            EXPECT_EQ(engine, FTCL_ECO_VCM::peek());
            EXPECT_EQ(checkpoints, FTCL_ECO_VCM::peek()->checkpoints());
            EXPECT_EQ(netlist, TDB_MANAGER::get()->get_tdb_netlist());
            EXPECT_EQ(generation, TDB_MANAGER::get()->get_generation());
            EXPECT_EQ(corner, TDB_CORNER_MANAGER::get()->get_current_corner());
            // The refusal has to come before any rebuild or timing work starts, so neither group
            // of calls may appear at all.
            EXPECT_TRUE(suite_test::calls("FITCC_ENV::").empty());
            EXPECT_TRUE(suite_test::calls("TDC_").empty());
        } else {
            EXPECT_EQ(nullptr, FTCL_ECO_VCM::peek());
        }
        eval("eco unload_design; delete_fitter_netlist; cd /; project_close");
    }
}

// The summary is its title, then the fmax lines of the loaded corners; the
// analysis on request runs with the accessories' current settings.
TEST_F(EcoTimingTest, SummaryAndAnalysisFollowTheirSettings) {
    load("fitted");
    std::size_t before = infos().size();
    ASSERT_EQ("1", eval("eco update_timing force_dat").result);
    std::vector<std::string> summary = infos();
    // Drops everything posted before the update, leaving only the summary's own lines.
    summary.erase(summary.begin(), summary.begin() + static_cast<long>(before));
    before = infos().size();
    // Prints the fmax lines directly to get the expected text from the same timing data. The
    // update's summary must then equal its title followed by these lines.
    TDC_INCR::print_fmax_across_loaded_corners("ECO update_timing", true, false);
    const std::vector<std::string> lines = infos();
    std::vector<std::string> expected = {"ECO update_timing"};
    expected.insert(expected.end(), lines.begin() + static_cast<long>(before), lines.end());
    ASSERT_GT(expected.size(), 1u);
    // Guards against an empty agreement, in which both sides hold only a message that there was no
    // timing analysis.
    EXPECT_EQ(std::string::npos, expected[1].find("no timing analysis"));
    EXPECT_EQ(expected, summary);
    // The analysis is off unless its setting asks for it, so an update with default settings must
    // not run it.
    EXPECT_TRUE(suite_test::calls("TDC_ACCESSORIES::run_analysis").empty());

    suite_test::SETTINGS_SCOPE settings(
        {{"eco_update_timing_fmax_summary", "off"}, {"eco_update_timing_do_tdc_style_analysis", "on"}});
    // Running the analysis once with hold set makes these the accessories' current settings. The
    // journal is cleared afterwards, so the calls checked below come from the update and not from
    // this run.
    TDC_ANALYSIS_SETTINGS current;
    current.hold = true;
    ASSERT_TRUE(tdc_get_accessories()->run_analysis(current));
    suite_test::clear_calls();
    before = infos().size();
    ASSERT_EQ("1", eval("eco update_timing").result);
    // With the summary switched off, the update must post no info message at all, not even the
    // title.
    EXPECT_EQ(before, infos().size());
    EXPECT_EQ((std::vector<std::string>{"TDC_ACCESSORIES::run_analysis(, 0, true)",
                                        "TDC_ACCESSORIES::run_analysis(true, true, -, -)"}),
              suite_test::calls("TDC_ACCESSORIES::run_analysis"));
}

}  // namespace
