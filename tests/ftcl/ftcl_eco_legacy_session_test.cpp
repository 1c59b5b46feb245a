// The basic ECO edits' session of tests/tcl/eco_legacy_edits.tcl on a
// fitted copy of the sample project, seen from inside: one change-log row
// per successful edit and none for the others, the settings on the pins'
// buffers, the report view's call per row in IPC shell mode, and no row
// after "eco undo 0".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/base/journal.h"
#include "suite/cdb/cga.h"
#include "suite/rdb/rdb.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace fs = std::filesystem;

namespace {

// The change log is one shared object reached through an accessor, so rows left by one test would
// count in the next. SetUp and TearDown both call this, and it drops the rows as well as the set
// of logged tables, since the undo test checks that both end up empty.
void reset_log() {
    ftcl_eco_change_log().rows = KTL_HASH_LITE<std::string, std::vector<ECO_TABLE_ROW>>(60);
    ftcl_eco_change_log().logged_tables.clear();
}

// Hands back a copy, so a later edit or undo does not change what a test already holds. A table
// without an entry gives an empty vector, which lets run_session take a size before the first edit
// of that table.
std::vector<ECO_TABLE_ROW> rows_of(const char* table) {
    auto it = ftcl_eco_change_log().rows.find(table);
    return it != ftcl_eco_change_log().rows.end() ? it->second : std::vector<ECO_TABLE_ROW>{};
}

// Data rows of a table in the report view's change folder.
std::size_t shown_rows(const char* table) {
    RDB_REPORT* report = suite::rdb_compilation_report();
    RDB_FOLDER* folder =
        report ? rdb_get_folder_by_name(report->get_main_folder_r(), RDB_ECO_GUI_CHANGE_FOLDER_NAME, false) : nullptr;
    RDB_TABLE_OBJECT* shown = rdb_get_table_by_name(folder, table, false);
    // A table that is not found counts as zero rows, the starting point for the first edit that
    // adds to it.
    return shown ? shown->get_rows().size() : 0;
}

// Sums over every table, so a row that lands in an unexpected table still shows up in the total.
std::size_t row_count() {
    std::size_t n = 0;
    for (const auto& [name, rows] : ftcl_eco_change_log().rows) n += rows.size();
    return n;
}

class EcoLegacySession : public suite_test::WORLD_TEST {
protected:
    // One fit of the sample for all tests of the suite.
    static void SetUpTestSuite() {
        // The process id keeps runs going on at the same time in separate directories; the
        // remove_all that follows clears leftovers from an earlier process that had the same id.
        s_dir = fs::temp_directory_path() / ("korvane_eco_legacy_session_" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        const fs::path sample = fs::path(KORVANE_SOURCE_DIR) / "examples" / "default";
        for (const char* f : {"default.kproj", "default.kqsf", "default.sdc", "src"})
            fs::copy(sample / f, s_dir / f, fs::copy_options::recursive);
        const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_fit " + s_dir.string() + " >" +
                                    (s_dir / "fit.log").string() + " 2>&1";
        // A failed fit is only recorded here. The assertion in SetUp then fails each test before
        // it opens the project.
        s_fitted = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // An ASSERT that fails here ends SetUp and skips the test body, but TearDown still runs,
    // possibly before m_tcl was created.
    void SetUp() override {
        WORLD_TEST::SetUp();
        ASSERT_TRUE(s_fitted) << (s_dir / "fit.log");
        reset_log();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        const std::string lib = (fs::path(KORVANE_SOURCE_DIR) / "tests" / "tcl" / "eco_lib.tcl").string();
        // The cd puts files with relative names, such as the session.netlist read below, into the
        // temporary copy.
        const suite_test::TCL_RESULT r = eval("project_open " + s_dir.string() + "; cd " + s_dir.string() +
                                              "; load_package eco; eco load_design; source " + lib);
        ASSERT_EQ(TCL_OK, r.code) << r.result;
        // The names the shell script picks, the same way.
        ASSERT_EQ(TCL_OK, eval(R"(
            eco debug_dump session
            set cells [read_lcells session.netlist]
            foreach name [dict keys $cells] {
                set data [lsearch -all -inline -regexp [dict get $cells $name] {^DATA[A-F] }]
                if {[llength $data] >= 2} { set lut $name; break }
            }
            lassign [lindex $data end] port old_src
            set kept [lindex [lindex $data 0] 0]
            foreach name [dict keys $cells] {
                if {$name ne $lut && $name ne $old_src} { set new_src $name; break }
            }
            set f [open session.netlist]; set text [read $f]; close $f
            regexp {\n\d+ IO_OBUF (\S+) } $text -> obuf
            regexp {\n\d+ PORT_OUT (\S+) } $text -> out_pin
            regexp {\n\d+ PORT_IN (din\S*) } $text -> in_pin
            set function {DATAA 0xAAAAAAAAAAAAAAAA DATAB 0xCCCCCCCCCCCCCCCC DATAC 0xF0F0F0F0F0F0F0F0
                          DATAD 0xFF00FF00FF00FF00 DATAE 0xFFFF0000FFFF0000 DATAF 0xFFFFFFFF00000000}
        )")
                               .code);
        // In Tcl, set with one argument returns the variable's value, which brings the script's
        // choices over to C++.
        for (const char* v : {"lut", "port", "kept", "new_src", "old_src", "obuf", "out_pin", "in_pin"})
            m_names[v] = eval(std::string("set ") + v).result;
    }
    void TearDown() override {
        // run_session turns this mode on and leaves it on, so it is switched off here even after a
        // failed test.
        suite::vtcl_set_ipc_sh_mode(false);
        if (m_tcl) eval("eco unload_design; delete_fitter_netlist; cd /; project_close");
        // The session may go only after the cleanup script above has run in it.
        m_tcl.reset();
        reset_log();
        WORLD_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    std::string name(const char* v) { return m_names.at(v); }
    // Returns 0 when the call leaves v unwritten, so only an expected value other than 0 proves
    // that a setting was stored.
    std::uint32_t uint_param(const std::string& node, std::uint32_t param) {
        std::uint32_t v = 0;
        cga_current_interface()->get_uint_data(get_node_by_name(node), param, &v);
        return v;
    }

    static fs::path s_dir;
    static bool s_fitted;
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    std::map<std::string, std::string> m_names;
};
fs::path EcoLegacySession::s_dir;
bool EcoLegacySession::s_fitted = false;

struct SESSION_CASE {
    const char* script;
    const char* result;
    const char* table;  // the table that gains a row, or null
};

// Runs the words in turn: each successful one adds its row (shown to the
// report view once in IPC shell mode), the others none.
void run_session(const std::vector<SESSION_CASE>& cases,
                 const std::function<std::string(const std::string&)>& eval) {
    suite::vtcl_set_ipc_sh_mode(true);
    // The expected total carries over from case to case. In the first test it goes from 0 to 2
    // with the two successful edits and must stay 2 through the four refused ones.
    std::size_t rows = row_count();
    for (const SESSION_CASE& c : cases) {
        // The three counts must be read before the script runs, because the checks below compare
        // growth per case and not absolute numbers.
        const std::size_t reloads = suite::journal_entries("frpt_reload_report(").size();
        const std::size_t in_table = c.table ? rows_of(c.table).size() : 0;
        const std::size_t shown = c.table ? shown_rows(c.table) : 0;
        EXPECT_EQ(c.result, eval(c.script)) << c.script;
        rows += c.table ? 1 : 0;
        EXPECT_EQ(rows, row_count()) << c.script;
        if (c.table) {
            EXPECT_EQ(in_table + 1, rows_of(c.table).size()) << c.script;
            EXPECT_EQ(shown + 1, shown_rows(c.table)) << c.script;
        }
        EXPECT_EQ(reloads + (c.table ? 1U : 0U), suite::journal_entries("frpt_reload_report(").size()) << c.script;
    }
}

// The second case removes the connection the first one made, so their order matters. The refused
// cases include an unknown port, an unknown cell and a slew rate that is not a number.
TEST_F(EcoLegacySession, OneRowPerSuccessfulEditNoneForTheOthersAndNoneAfterUndo) {
    run_session(
                {
                    {"eco __legacy_make_connection $new_src $lut $port", "1", RDB_ECO_CONNECTION_CHANGES},
                    {"eco __legacy_remove_connection $new_src $lut $port", "1", RDB_ECO_CONNECTION_CHANGES},
                    {"eco __legacy_make_connection oterm $obuf I vcc", "0", nullptr},
                    {"eco __legacy_make_connection oterm $lut NO_SUCH_PORT GND", "0", nullptr},
                    {"eco __legacy_make_connection $new_src no_such_lut DATAA", "0", nullptr},
                    {"eco __legacy_modify_io_slew_rate $out_pin abc", "0", nullptr},
                },
                [this](const std::string& s) { return eval(s).result; });
    const std::string lut = name("lut"), port = name("port"), src = name("new_src");
    // The port as the edits label it: its name and literal index.
    std::string upper_port = port + "[0]";
    // The cast is needed because toupper is undefined for negative char values.
    for (char& ch : upper_port) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Whole rows are compared, in the order of the edits.
    const std::vector<ECO_TABLE_ROW> connections = {{"Create", src, lut, upper_port, "ECO", "Current"},
                                                    {"Remove", src, lut, upper_port, "ECO", "Current"}};
    EXPECT_EQ(connections, rows_of(RDB_ECO_CONNECTION_CHANGES));
    EXPECT_EQ("1", eval("eco undo 0").result);
    EXPECT_EQ(0U, row_count());
    EXPECT_TRUE(ftcl_eco_change_log().logged_tables.empty());
}

// The same mask edit on $port succeeds while the port is connected and is refused once its
// connection is removed. For the input delay chain, 63 is accepted and 64 refused. Six rows
// result: two for masks, one for connections and three for IO settings.
TEST_F(EcoLegacySession, MaskAndIoEditsAddTheirRowsAndSetThePinsBuffers) {
    run_session(
                {
                    {"eco __legacy_modify_lutmask [dict get $function $kept] 6 $lut", "1", RDB_ECO_LUTMAKS_CHANGES},
                    {"eco __legacy_modify_lutmask [dict get $function $port] 6 $lut", "1", RDB_ECO_LUTMAKS_CHANGES},
                    {"eco __legacy_remove_connection $old_src $lut $port", "1", RDB_ECO_CONNECTION_CHANGES},
                    {"eco __legacy_modify_lutmask [dict get $function $port] 6 $lut", "0", nullptr},
                    {"eco __legacy_modify_io_current_strength $in_pin 8mA", "1", RDB_ECO_IO_SETTING_CHANGES},
                    {"eco __legacy_modify_io_slew_rate $out_pin 1", "1", RDB_ECO_IO_SETTING_CHANGES},
                    {"eco __legacy_modify_io_delay_chain input $in_pin 63", "1", RDB_ECO_IO_SETTING_CHANGES},
                    {"eco __legacy_modify_io_delay_chain input $in_pin 64", "0", nullptr},
                },
                [this](const std::string& s) { return eval(s).result; });
    const std::string lut = name("lut"), in_pin = name("in_pin"), out_pin = name("out_pin");
    const std::vector<ECO_TABLE_ROW> masks = rows_of(RDB_ECO_LUTMAKS_CHANGES);
    ASSERT_EQ(2U, masks.size());
    EXPECT_EQ("Modify Lutmask", masks[0][0]);
    EXPECT_EQ(lut, masks[0][1]);
    const std::vector<ECO_TABLE_ROW> io = rows_of(RDB_ECO_IO_SETTING_CHANGES);
    // Stops the test before the indexing below could run past the end; the rows follow the order
    // of the script.
    ASSERT_EQ(3U, io.size());
    // Column 2 is left out of the comparison, so its content is not checked here.
    EXPECT_EQ((std::vector<std::string>{"Current Strength", in_pin, "8mA", "Current"}),
              (std::vector<std::string>{io[0][0], io[0][1], io[0][3], io[0][4]}));
    EXPECT_EQ((std::vector<std::string>{"Slew Rate", out_pin, "1"}),
              (std::vector<std::string>{io[1][0], io[1][1], io[1][3]}));
    EXPECT_EQ((std::vector<std::string>{"Input Delay Chain", in_pin, "63"}),
              (std::vector<std::string>{io[2][0], io[2][1], io[2][3]}));
    // The settings sit on the pins' buffers (no pad atom in these designs).
    EXPECT_EQ(63U, uint_param(in_pin + "~input", 446));
    // The single delay chain edit to 63 must show under both parameter numbers, and both are read
    // before the undo.
    EXPECT_EQ(63U, uint_param(in_pin + "~input", 429));
    EXPECT_EQ("1", eval("eco undo 0").result);
    EXPECT_EQ(0U, row_count());
}

}  // namespace
