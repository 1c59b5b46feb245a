// The option commands of ::korvane::eco: the eco words each one evaluates
// (every option text one word, unchanged), their results, what they answer
// while ECO errors are suppressed, the tappable lists' count, and the change
// rows of create_new_node and place_node on a loaded design.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/scripted_eco.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_RESULT;
using WORDS = std::vector<std::string>;

// Texts that a command formatted into a script would run, split, or fail
// to parse: braces balanced or not, brackets, dollars, backslashes (also a
// trailing one), blanks, quotes, separators.
const char* const AWKWARD_TEXTS[] = {
    "plain", "a b", "{braced}", "a{b",        "b}",    "}{",         "[set ::ran 1]", "$::ran",  "$x(y)", "tail\\",
    "\\{",   "\\",  "\"q\"",    "semi;colon", " lead", "two\nlines", "#hash",         "{a} {b}", "x[",    "]",
};

bool has_debug_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// The rows the change log holds for the table.
std::vector<ECO_TABLE_ROW> logged_rows(const std::string& table) {
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    auto it = log.rows.find(table);
    return it == log.rows.end() ? std::vector<ECO_TABLE_ROW>{} : it->second;
}
std::vector<ECO_TABLE_ROW> node_rows() { return logged_rows(make_node_change_table("-", "-", "-").name); }
std::vector<ECO_TABLE_ROW> placement_rows() { return logged_rows(make_placement_change_table("-", "-").name); }

// The handlers against the test kit's scripted eco, which records the words
// of every call.
class EcoHandlersTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        ftcl_eco_change_log().rows.clear();
        ftcl_eco_change_log().logged_tables.clear();
    }
    void TearDown() override {
        // The flag is the process's: never leave it to the next test.
        if (ftcl_eco_suppressing_errors()) set_error_suppression(false);
        stop_real();
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }

    // An interpreter whose eco is the scripted one, with ::korvane::eco loaded.
    void start_scripted() {
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        suite_test::install_scripted_eco(m_tcl->interp());
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    // An interpreter with the real eco on the small placed design, routed and
    // loaded
    // (the interpreter the suite's commands run in from then on).
    void start_real() {
        m_real = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_real->eval("load_package eco").code);
        if (m_env == nullptr) {
            open_small_placed_routed();
            PLACE_DB::get().initialize(m_env->get_atom_netlist());
        }
        ASSERT_EQ(TCL_OK, m_real->eval("eco load_design").code);
    }
    void stop_real() {
        if (m_real != nullptr) m_real->eval("eco unload_design");
        m_real.reset();
    }
    // Error suppression is set the one way a user sets it: a legacy script
    // run by "eco process_script" under the setting.
    void set_error_suppression(bool on) {
        stop_real();
        start_real();
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korvane_eco_handlers_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string script = (dir / "empty.tcl").string();
        std::ofstream(script) << "\n";
        {
            suite_test::SETTINGS_SCOPE setting({{"ftcl_eco_suppress_errors", on ? "on" : "off"}});
            m_real->eval("eco process_script " + suite::vtcl_quote(script));
        }
        ASSERT_EQ(on, ftcl_eco_suppressing_errors());
    }
    TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    void set_var(const char* name, const std::string& value) {
        Tcl_SetVar2Ex(m_tcl->interp(), name, nullptr, Tcl_NewStringObj(value.c_str(), static_cast<int>(value.size())),
                      TCL_GLOBAL_ONLY);
    }
    std::size_t call_count() const { return suite_test::scripted_eco_calls().size(); }
    WORDS last_call() const {
        const std::vector<WORDS> calls = suite_test::scripted_eco_calls();
        return calls.empty() ? WORDS{} : calls.back();
    }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    std::unique_ptr<suite_test::TCL_SESSION> m_real;
};

// ---- the words each handler evaluates --------------------------------------------------

// Each text option's text, whatever it holds, reaches eco as one word of its
// own, unchanged, in its place; nothing in it runs.
TEST_F(EcoHandlersTest, EveryOptionTextReachesEcoAsOneWordUnchanged) {
    start_scripted();
    suite_test::script_eco_default("__legacy_make_connection", {"1"});
    suite_test::script_eco_default("__legacy_remove_connection", {"1"});
    suite_test::script_eco_default("__legacy_modify_lutmask", {"1"});
    suite_test::script_eco_default("__legacy_modify_io_slew_rate", {"1"});
    suite_test::script_eco_default("__legacy_modify_io_current_strength", {"1"});
    suite_test::script_eco_default("__legacy_modify_io_delay_chain", {"1"});
    suite_test::script_eco_default("add_node", {"0"});
    suite_test::script_eco_default("place_node", {"0"});
    suite_test::script_eco_default("report_legal_locations", {"1"});
    struct CASE {
        const char* script;  // over the texts $a, $b and $c
        std::function<WORDS(const std::string& a, const std::string& b, const std::string& c)> words;
    };
    const CASE cases[] = {
        {"make_connection -from $a -to $b -port $c",
         [](auto& a, auto& b, auto& c) {
             return WORDS{"__legacy_make_connection", a, b, c};
         }},
        {"make_connection -tieoff VCC -to $b -port $c",
         [](auto&, auto& b, auto& c) {
             return WORDS{"__legacy_make_connection", "oterm", b, c, "vcc"};
         }},
        {"make_connection -tieoff gNd -to $b -port $c",
         [](auto&, auto& b, auto& c) {
             return WORDS{"__legacy_make_connection", "oterm", b, c, "gnd"};
         }},
        // Any other tie-off: the connection form with an empty source.
        {"make_connection -tieoff high -to $b -port $c",
         [](auto&, auto& b, auto& c) {
             return WORDS{"__legacy_make_connection", "", b, c};
         }},
        {"make_connection -tieoff $a -to $b -port $c",
         [](auto&, auto& b, auto& c) {
             return WORDS{"__legacy_make_connection", "", b, c};
         }},
        {"remove_connection -from $a -to $b -port $c",
         [](auto& a, auto& b, auto& c) {
             return WORDS{"__legacy_remove_connection", a, b, c};
         }},
        {"modify_lutmask -to $a -mask $b",
         [](auto& a, auto& b, auto&) {
             return WORDS{"__legacy_modify_lutmask", b, "6", a};
         }},
        {"modify_lutmask -to $a -eqn $b -num 4",
         [](auto& a, auto& b, auto&) {
             return WORDS{"__legacy_modify_lutmask", "EQ:" + b, "4", a};
         }},
        {"modify_io_slew_rate -to $a 2",
         [](auto& a, auto&, auto&) {
             return WORDS{"__legacy_modify_io_slew_rate", a, "2"};
         }},
        {"modify_io_current_strength -to $a $b",
         [](auto& a, auto& b, auto&) {
             return WORDS{"__legacy_modify_io_current_strength", a, b};
         }},
        {"modify_io_delay_chain -to $a -type io_12_lane_input_strobe 3",
         [](auto& a, auto&, auto&) {
             return WORDS{"__legacy_modify_io_delay_chain", "strobe", a, "3"};
         }},
        {"create_new_node -name $a -type ff -partition $b",
         [](auto& a, auto&, auto&) {
             return WORDS{"add_node", a, "ff"};
         }},
        {"place_node -name $a -location $b -sample $c",
         [](auto& a, auto& b, auto& c) { return WORDS{"place_node", a, b, "0", "0", c}; }},
        {"report_legal_locations -name $a -location $b",
         [](auto& a, auto& b, auto&) {
             return WORDS{"report_legal_locations", a, b, "0", "0"};
         }},
    };
    for (const char* text : AWKWARD_TEXTS) {
        // Distinct texts per option, so a swap of two operands shows.
        const std::string a = text, b = std::string(text) + "_b", c = std::string(text) + "_c";
        set_var("a", a);
        set_var("b", b);
        set_var("c", c);
        for (const CASE& k : cases) {
            SCOPED_TRACE(std::string(k.script) + " with " + text);
            const std::size_t before = call_count();
            const TCL_RESULT r = eval(k.script);
            EXPECT_EQ(TCL_OK, r.code) << r.result;
            ASSERT_EQ(before + 1, call_count());
            EXPECT_EQ(k.words(a, b, c), last_call());
        }
    }
    EXPECT_EQ("0", eval("info exists ::ran").result);
}

// Flags and numbers become plain words in their places; the run steps
// follow their own order, not the order of the flags; each result is
// reset or kept as the command's users expect.
TEST_F(EcoHandlersTest, FlagsAndNumbersArePlainWordsAndResultsAreResetOrKept) {
    start_scripted();
    const char* const answer = "7 {a b}";
    for (const char* word : {"__legacy_modify_lutmask", "__legacy_modify_io_slew_rate",
                             "__legacy_modify_io_delay_chain", "__legacy_update_mif_files", "add_node", "place_node",
                             "report_legal_locations", "run", "report_unplaced_nodes"})
        suite_test::script_eco_default(word, {answer});
    struct CASE {
        const char* script;
        WORDS words;
        bool kept;  // the word's result, else an empty one
    };
    const CASE cases[] = {
        {"modify_lutmask -to l -mask 0xff", {"__legacy_modify_lutmask", "0xff", "6", "l"}, false},
        {"modify_lutmask -to l -mask 0b1 -num 0x3", {"__legacy_modify_lutmask", "0b1", "3", "l"}, false},
        {"modify_lutmask -to l -eqn {} -num 0", {"__legacy_modify_lutmask", "EQ:", "0", "l"}, false},
        {"modify_io_slew_rate -to p 0x10", {"__legacy_modify_io_slew_rate", "p", "16"}, false},
        {"modify_io_delay_chain -to p -type input 0", {"__legacy_modify_io_delay_chain", "input", "p", "0"}, false},
        {"modify_io_delay_chain -to p -type output 4294967295",
         {"__legacy_modify_io_delay_chain", "output", "p", "4294967295"},
         false},
        {"modify_io_delay_chain -to p -type oe 1", {"__legacy_modify_io_delay_chain", "oe", "p", "1"}, false},
        {"modify_io_delay_chain -to p -type io_12_lane_input_data 2",
         {"__legacy_modify_io_delay_chain", "data", "p", "2"},
         false},
        {"create_new_node -name n -type lut", {"add_node", "n", "lut"}, false},
        {"place_node -name n", {"place_node", "n", "", "0", "0", ""}, false},
        {"place_node -name n -timing_driven", {"place_node", "n", "", "1", "0", ""}, false},
        {"place_node -force -name n -location X1Y1", {"place_node", "n", "X1Y1", "0", "1", ""}, false},
        {"report_legal_locations -name n -location r -patient",
         {"report_legal_locations", "n", "r", "0", "0", "1"},
         false},
        {"report_legal_locations -name n -location r -report_illegal",
         {"report_legal_locations", "n", "r", "0", "1"},
         false},
        {"report_legal_locations -return_result -name n -location r",
         {"report_legal_locations", "n", "r", "1", "0"},
         true},
        {"update_mif_files", {"__legacy_update_mif_files"}, false},
        {"physical_synthesis", {"run", "retiming,resynthesis,reroute,bypass_removal,replace"}, true},
        {"physical_synthesis -reroute -retiming", {"run", "retiming,reroute"}, true},
        {"physical_synthesis -replace -bypass_removal -resynthesis",
         {"run", "resynthesis,bypass_removal,replace"},
         true},
        {"report_unplaced_nodes", {"report_unplaced_nodes", "0"}, false},
        {"report_unplaced_nodes -return_result", {"report_unplaced_nodes", "1"}, true},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        const std::size_t before = call_count();
        const TCL_RESULT r = eval(k.script);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ(k.kept ? answer : "", r.result);
        ASSERT_EQ(before + 1, call_count());
        EXPECT_EQ(k.words, last_call());
    }
    // A result that is no integer 1 logs no row.
    EXPECT_TRUE(node_rows().empty());
    EXPECT_TRUE(placement_rows().empty());
}

// Refused by the parse or the handler's own checks: nothing is evaluated.
TEST_F(EcoHandlersTest, RefusedCallsEvaluateNothing) {
    start_scripted();
    struct CASE {
        const char* script;
        const char* debug_line;  // "" when the parse refuses
    };
    const CASE cases[] = {
        // More inputs than a LUT has; no -num at all passes 6 (above).
        {"modify_lutmask -to l -mask 0x1 -num 7", "Wrong number of inputs - current input=7"},
        {"modify_lutmask -to l -mask 0x1 -num 4294967295", "Wrong number of inputs - current input=4294967295"},
        // The generated table admits no other type: a delay chain of type
        // ff, or a node of type input, never reaches the handler.
        {"modify_io_delay_chain -to p -type ff 3", ""},
        {"create_new_node -name n -type input", ""},
        {"make_connection -from a -tieoff vcc -to b -port DATAA", ""},
        {"modify_lutmask -to l -mask 0x1 -eqn A", ""},
        {"modify_io_slew_rate -to p fast", ""},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        const std::size_t before = call_count();
        EXPECT_EQ(TCL_ERROR, eval(k.script).code);
        EXPECT_EQ(before, call_count());
        if (*k.debug_line != '\0') {
            EXPECT_TRUE(has_debug_line(k.debug_line));
        }
    }
}

// ---- error suppression -------------------------------------------------------------------

// With eco failing, the suppressible handlers answer TCL_OK while errors
// are suppressed and the failure otherwise; the others fail either way.
TEST_F(EcoHandlersTest, SuppressionHidesTheFailuresOfTheSuppressibleHandlersOnly) {
    struct CASE {
        const char* script;
        bool suppressible;
        bool evaluates;
    };
    const CASE cases[] = {
        {"make_connection -from a -to b -port DATAA", true, true},
        {"make_connection -tieoff vcc -to b -port DATAA", true, true},
        {"remove_connection -from a -to b -port DATAA", true, true},
        {"modify_lutmask -to l -mask 0x1", true, true},
        {"modify_io_slew_rate -to p 1", true, true},
        {"modify_io_current_strength -to p 8mA", true, true},
        {"modify_io_delay_chain -to p -type oe 1", true, true},
        {"create_new_node -name n -type lut", true, true},
        {"place_node -name n -location X1Y1", true, true},
        {"report_legal_locations -name n -location X1Y1 -return_result", true, true},
        {"update_mif_files", true, true},
        {"physical_synthesis -reroute", true, true},
        {"report_unplaced_nodes -return_result", false, true},
        {"modify_lutmask -to l -mask 0x1 -num 7", false, false},
        // A list file that cannot be written stays an error.
        {"print_tappable_registers -count 3 -clock clk -file no_such_dir/f", false, false},
        {"print_tappable_iterms -count 3 -clock clk -file no_such_dir/f", false, false},
    };
    for (const bool suppressed : {false, true}) {
        set_error_suppression(suppressed);
        m_tcl.reset();
        start_scripted();
        suite_test::script_eco_default("__legacy_make_connection", {"0", TCL_ERROR});
        for (const char* word : {"__legacy_make_connection", "__legacy_remove_connection", "__legacy_modify_lutmask",
                                 "__legacy_modify_io_slew_rate", "__legacy_modify_io_current_strength",
                                 "__legacy_modify_io_delay_chain", "add_node", "place_node", "report_legal_locations",
                                 "__legacy_update_mif_files", "run", "report_unplaced_nodes"})
            suite_test::script_eco_default(word, {"0", TCL_ERROR});
        for (const CASE& k : cases) {
            SCOPED_TRACE(std::string(k.script) + (suppressed ? " (suppressed)" : ""));
            const std::size_t before = call_count();
            const TCL_RESULT r = eval(k.script);
            EXPECT_EQ(suppressed && k.suppressible ? TCL_OK : TCL_ERROR, r.code);
            EXPECT_EQ(k.evaluates ? before + 1 : before, call_count());
        }
    }
}

// ---- the tappable lists --------------------------------------------------------------------

// The count is read as an integer; a bad text is its own error. With a
// good count the list runs: no project is open here, so it posts its error
// and answers TCL_ERROR without evaluating anything.
TEST_F(EcoHandlersTest, TappableListsReadTheirCountThenRunTheList) {
    start_scripted();
    struct CASE {
        const char* script;
        const char* debug_line;
        const char* printed;  // "ERROR:" lines on standard output
        const char* result;
    };
    const CASE cases[] = {
        {"print_tappable_registers -count 3 -clock {c k} -file f.txt",
         "print_tappable_registers: count=3 clk=c k fname=f.txt", "", ""},
        {"print_tappable_iterms -count -12 -clock c -file f", "print_tappable_iterms: count=-12 clk=c fname=f", "",
         ""},
        {"print_tappable_registers -count abc -clock c -file f", "print_tappable_registers: count=abc clk=c fname=f",
         "ERROR: -count expects an integer, got 'abc'\n", ""},
        {"print_tappable_iterms -count 12x -clock c -file f", "print_tappable_iterms: count=12x clk=c fname=f",
         "ERROR: -count expects an integer, got '12x'\n", ""},
        {"print_tappable_iterms -count 2147483648 -clock c -file f",
         "print_tappable_iterms: count=2147483648 clk=c fname=f",
         "ERROR: -count expects an integer, got '2147483648'\n", ""},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        testing::internal::CaptureStdout();
        const TCL_RESULT r = eval(k.script);
        // Debug lines go to standard output too: only the "ERROR:" lines count.
        std::string printed;
        std::istringstream out(testing::internal::GetCapturedStdout());
        for (std::string line; std::getline(out, line);)
            if (line.rfind("ERROR:", 0) == 0) printed += line + "\n";
        EXPECT_EQ(TCL_ERROR, r.code);
        EXPECT_TRUE(has_debug_line(k.debug_line));
        EXPECT_EQ(k.printed, printed);
        if (*k.result != '\0') {
            EXPECT_EQ(k.result, r.result);
        }
    }
    EXPECT_TRUE(suite_test::scripted_eco_calls().empty());
}

// ---- change rows on a loaded design -------------------------------------------------------

class EcoHandlersDesignTest : public EcoHandlersTest {
protected:
    void SetUp() override {
        EcoHandlersTest::SetUp();
        start_real();
    }
    TCL_RESULT real(const std::string& script) { return m_real->eval(script); }
    std::string location_name(std::uint32_t gid) const {
        return DMGR_UTILITY::get_current_device()->get_die_info()->get_dygr_die_info()->get_alternative_name(gid);
    }
    std::uint32_t site(int x, int y, int sub) const {
        return DMGR_UTILITY::get_current_device()->get_die_info()->get_gid(DEV_LOCATION(x, y, sub));
    }
};

// The edits reach the loaded design through eco; a refused one changes
// nothing and still answers TCL_OK (eco tells failures by its result).
TEST_F(EcoHandlersDesignTest, EditsReachTheLoadedDesign) {
    auto source = [&](const char* node, std::uint32_t port) -> std::string {
        const CDB_ATOM_OTERM* src = m_design->iterm(node, port)->get_source(CDB_TRAVERSE::LOCAL);
        return src != nullptr ? src->get_node()->get_string_hpath() : "";
    };
    auto mask = [&](const char* node) {
        CDB_LUTMASK m{};
        m_design->atom(node)->get_parent_netlist()->get_lutmask(m_design->atom(node), &m);
        return m;
    };
    struct CASE {
        const char* script;
        const char* node;
        std::uint32_t port;
        const char* source;  // of the node's port afterwards
    };
    const CASE cases[] = {
        {"make_connection -tieoff Vcc -to x -port DATAA", "x", CDB_IPORT_DATAA, "VCC~ECO_INSERTED"},
        // Not a tie-off: a connection from no signal, refused.
        {"make_connection -tieoff high -to y -port DATAB", "y", CDB_IPORT_DATAB, "x"},
        {"remove_connection -from b~input -to y -port DATAA", "y", CDB_IPORT_DATAA, ""},
        {"make_connection -from a~input -to y -port DATAA", "y", CDB_IPORT_DATAA, "a~input"},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        const TCL_RESULT r = real(k.script);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("", r.result);
        EXPECT_EQ(k.source, source(k.node, k.port));
    }
    // The equation is one word behind "EQ:", over the default six inputs.
    ASSERT_EQ(TCL_OK, real("modify_lutmask -to y -eqn {A ^ B}").code);
    EXPECT_EQ((CDB_LUTMASK{2, 0x6}), mask("y"));
    ASSERT_EQ(TCL_OK, real("modify_lutmask -to y -mask 0xEEEE -num 4").code);
    EXPECT_EQ((CDB_LUTMASK{4, 0xEEEE}), mask("y"));
    // Refused by the engine: the mask stays.
    ASSERT_EQ(TCL_OK, real("modify_lutmask -to y -mask 0x1FFFF -num 4").code);
    EXPECT_EQ((CDB_LUTMASK{4, 0xEEEE}), mask("y"));
}

// A "Create" row for each node made, by the name as given and its type;
// none when the node was not made.
TEST_F(EcoHandlersDesignTest, CreateNewNodeLogsARowForEachNodeItMade) {
    const std::string odd = "n [set ::ran 1] $x {y}";
    ASSERT_EQ(TCL_OK, real("set odd " + suite::vtcl_quote(odd)).code);
    struct CASE {
        std::string script;
        std::string created;  // "" when nothing is made
    };
    const CASE cases[] = {
        {"create_new_node -name n_lut -type lut", "n_lut"},
        {"create_new_node -name n_ff -type ff -partition nowhere", "n_ff"},
        {"create_new_node -name $odd -type lut", odd},
        // Taken already: eco answers 0.
        {"create_new_node -name x -type lut", ""},
        {"create_new_node -name n_lut -type ff", ""},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        const TCL_RESULT r = real(k.script);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("", r.result);
        if (!k.created.empty()) {
            EXPECT_NE(nullptr, get_node_by_name(k.created));
        }
    }
    EXPECT_EQ("0", real("info exists ::ran").result);
    EXPECT_EQ((std::vector<ECO_TABLE_ROW>{{"Create", "n_lut", "LUT", "Current"},
                                          {"Create", "n_ff", "FF", "Current"},
                                          {"Create", odd, "LUT", "Current"}}),
              node_rows());
}

// A placement row names the node's full path and the location it now
// stands at; a placement that failed logs nothing and changes nothing.
TEST_F(EcoHandlersDesignTest, PlaceNodeLogsThePathAndLocationOfAPlacedNode) {
    ASSERT_EQ(TCL_OK, real("create_new_node -name n_lut -type lut").code);
    ASSERT_EQ(TCL_OK, real("make_connection -from x -to n_lut -port DATAA").code);
    CDB_ATOM_NODE* x = m_design->atom("x");
    const std::uint32_t x_at = x->get_location_index();
    struct CASE {
        const char* script;
        const char* node;  // placed, or null
        std::uint32_t gid;
    };
    const CASE cases[] = {
        {"place_node -name n_lut -location X1Y1N6", "n_lut", site(1, 1, 6)},
        // Occupied: nothing changes.
        {"place_node -name x -location X1Y1N3", nullptr, 0},
        {"place_node -name nosuch -location X1Y1N9", nullptr, 0},
        {"place_node -name x -location X1Y1N9", "x", site(1, 1, 9)},
    };
    std::vector<ECO_TABLE_ROW> expected;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.script);
        const TCL_RESULT r = real(k.script);
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("", r.result);
        if (k.node == nullptr) {
            EXPECT_EQ(x_at, x->get_location_index());
            continue;
        }
        CDB_ATOM_NODE* node = get_node_by_name(k.node);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(k.gid, node->get_location_index());
        expected.push_back({node->get_string_hpath(), location_name(k.gid), "Current"});
    }
    EXPECT_EQ(expected, placement_rows());
}

}  // namespace
