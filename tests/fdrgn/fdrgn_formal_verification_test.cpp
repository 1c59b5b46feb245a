// Formal-verification scripts: when they are written, where, the golden
// text, the netlist types, the family names, the clean-up of later stages,
// and user text that must stay one Tcl word.
#include "fitter/fdrgn/fdrgn_formal_verification.h"

#include <tcl.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using S = KHD_SNAPSHOT_BASE;

// The tests build a small design, switch on the setting of a fitter stage, call
// fdrgn_write_formal_verification_flow() and check what appears under verification/ in a temporary
// working directory. Expected scripts are put together from header(), a pair of read commands and
// the fixed tail below. The fixture's open() must run before the flow call, and the settings scope
// must still be alive during it. The last test goes further than comparing text and lets a Tcl
// interpreter evaluate single script lines.
const char* const COMPARE_LINES =
    "elaborate -golden\n"
    "puts \"resource_usage_after_golden_elaboration\"\n"
    "report_resource_usage\n"
    "elaborate -revised\n"
    "puts \"resource_usage_after_revised_elaboration\"\n"
    "report_resource_usage\n"
    "set_mode ec\n"
    "puts \"resource_usage_after_ec_mode_setup\"\n"
    "report_resource_usage\n"
    "map\n"
    "puts \"resource_usage_after_map\"\n"
    "report_resource_usage\n"
    "compare\n"
    "puts \"resource_usage_after_compare\"\n"
    "report_resource_usage\n"
    "::vandrel::korvane::get_failing_compare_points\n";

std::string header(const std::string& device_word) {
    return "set korvane_root $::env(KORVANE_DIR);\nset device " + device_word +
           "\nload_settings ec_fpga_vandrel:${device}_kcrest\n\n";
}

class FDRGN_FV : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        suite_test::WORLD_TEST::SetUp();
        m_cwd = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
    }
    // The design goes before the base class tears the world down, and the temporary directory goes
    // last.
    void TearDown() override {
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
        m_cwd.reset();
    }
    // A project with formal verification on (or off) and the device family given.
    void open(bool fv_on, const std::string& family = "") {
        suite_test::DESIGN_BUILDER b = fdrgn_test::small_design_builder();
        b.assignment("#628", fv_on ? "on" : "off");
        if (!family.empty()) b.assignment("#379", family);
        // Tests call open() in loops. Plain assignment would run build() while the previous design
        // still existed, so the old one is dropped first.
        m_design = suite_test::DESIGN();
        m_design = b.build();
    }
    // The path is relative and so depends on the working directory that SetUp() put in place.
    static std::string script(const std::string& stage_dir) {
        return fdrgn_test::read_file("verification/" + stage_dir + "/onespin.tcl");
    }

    std::unique_ptr<fdrgn_test::SCOPED_TEMP_CWD> m_cwd;
    suite_test::DESIGN m_design;
};

// No family is assigned here, which gives the device word "duskar", and no netlist type is
// scripted, which gives Verilog reads. The stage before planned is synthesized, so that folder is
// the golden side.
TEST_F(FDRGN_FV, PlannedScriptComparesSynthesizedWithPlanned) {
    open(true);
    suite_test::script_default("TSET_TOOL::output_dir", "fv_netlists");
    suite_test::SETTINGS_SCOPE s({{"fitter_write_onespin_for_planned", "on"}});
    fdrgn_write_formal_verification_flow(S::PLANNED);
    EXPECT_EQ(header("\"duskar\"") +
                  "read_verilog -golden fv_netlists/synthesized/*.vo\n\n"
                  "read_verilog -revised fv_netlists/planned/*.vo\n\n" +
                  COMPARE_LINES,
              script("planned"));
}

TEST_F(FDRGN_FV, ScriptIsWrittenOnlyWhenAssignmentAndStageSettingAreOn) {
    struct CASE {
        bool fv_on;
        const char* setting;
        KHD_SNAPSHOT_BASE::ENUM stage;
        const char* written;  // "" = nothing
    };
    // The first row has the setting without the assignment; the next two have a setting that
    // belongs to another stage. The retimed stage answers to its own setting but writes into the
    // routed folder. The placed row has to stay last, since the check after the loop reads the
    // script it leaves behind.
    for (const CASE& c : {CASE{false, "fitter_write_onespin_for_placed", S::PLACED, ""},
                          CASE{true, "fitter_write_onespin_for_routed", S::PLACED, ""},
                          CASE{true, "fitter_write_onespin_for_routed", S::RETIMED, ""},
                          CASE{true, "fitter_write_onespin_for_retimed", S::RETIMED, "routed"},
                          CASE{true, "fitter_write_onespin_for_routed", S::ROUTED, "routed"},
                          CASE{true, "fitter_write_onespin_for_placed", S::PLACED, "placed"}}) {
        SCOPED_TRACE(c.setting);
        // A folder left by the previous row would spoil the check that nothing was written.
        fs::remove_all("verification");
        open(c.fv_on);
        suite_test::SETTINGS_SCOPE s({{c.setting, "on"}});
        fdrgn_write_formal_verification_flow(c.stage);
        if (*c.written == '\0') {
            EXPECT_FALSE(fs::exists("verification"));
        } else {
            EXPECT_TRUE(fs::exists(std::string("verification/") + c.written + "/onespin.tcl"));
        }
    }
    // The retimed stage reads placed and routed netlists.
    EXPECT_NE(std::string::npos, script("placed").find("-golden verification/planned/*.vo"));
}

TEST_F(FDRGN_FV, UnsupportedStageIsADebugLineOnly) {
    open(true);
    // With the settings and the assignment on, the missing output can only come from the stage
    // itself being unsupported.
    suite_test::SETTINGS_SCOPE s({{"fitter_write_onespin_for_final", "on"}, {"fitter_write_onespin", "on"}});
    fdrgn_write_formal_verification_flow(S::FINAL);
    fdrgn_write_formal_verification_flow(S::NONE);
    EXPECT_FALSE(fs::exists("verification"));
    EXPECT_EQ((std::vector<std::string>{"Unsupported formal verification snapshot stage: final",
                                        "Unsupported formal verification snapshot stage: none"}),
              suite_test::debug_lines("FDRGN"));
}

TEST_F(FDRGN_FV, NetlistTypeChoosesTheReadCommand) {
    struct CASE {
        int type;
        const char* golden;
    };
    // Type 7 stands for a type without a read command: only the line ends remain where the command
    // would be.
    for (const CASE& c :
         {CASE{2, "read_vhdl -golden out/planned/*.vho\n\n"}, CASE{3, "read_verilog -golden out/planned/*.vo\n\n"},
          CASE{4, "read_verilog -golden -sv out/planned/*.sv\n\n"}, CASE{7, "\n\n"}}) {
        SCOPED_TRACE(c.type);
        open(true);
        suite_test::script_default("TSET_TOOL::output_dir", "out");
        suite_test::script_default("TSET_TOOL::get_eda_netlist_type", c.type);
        suite_test::SETTINGS_SCOPE s({{"fitter_write_onespin_for_placed", "on"}});
        fdrgn_write_formal_verification_flow(S::PLACED);
        const std::string text = script("placed");
        // Only the start of the script is compared, up to the end of the golden read. For type 7
        // this still proves the point, because a read command directly after the header would
        // differ from the expected line ends.
        EXPECT_EQ(header("\"duskar\"") + c.golden,
                  text.substr(0, header("\"duskar\"").size() + std::string(c.golden).size()));
    }
}

// A marker file in each of the four folders shows which ones a run empties. A stage clears its own
// folder and those of later stages, and leaves earlier ones alone.
TEST_F(FDRGN_FV, LaterStageFoldersAreClearedFirst) {
    open(true);
    for (const char* d : {"planned", "placed", "routed", "retimed"}) {
        fs::create_directories(std::string("verification/") + d);
        std::ofstream(std::string("verification/") + d + "/old.txt") << "old";
    }
    suite_test::SETTINGS_SCOPE s(
        {{"fitter_write_onespin_for_placed", "on"}, {"fitter_write_onespin_for_planned", "on"}});
    // Placed keeps planned, replaces its own content with a new script, and removes routed and
    // retimed.
    fdrgn_write_formal_verification_flow(S::PLACED);
    EXPECT_TRUE(fs::exists("verification/planned/old.txt"));
    EXPECT_FALSE(fs::exists("verification/placed/old.txt"));
    EXPECT_TRUE(fs::exists("verification/placed/onespin.tcl"));
    EXPECT_FALSE(fs::exists("verification/routed"));
    EXPECT_FALSE(fs::exists("verification/retimed"));
    // Planned is the earliest of the four, so running it also removes the placed script written a
    // moment ago.
    fdrgn_write_formal_verification_flow(S::PLANNED);
    EXPECT_FALSE(fs::exists("verification/planned/old.txt"));
    EXPECT_FALSE(fs::exists("verification/placed"));
}

TEST_F(FDRGN_FV, FamilyNamesAreNormalised) {
    struct CASE {
        const char* assignment;
        const char* word;
    };
    // Two family names map to the device word of another name, and letter case and repeated blanks
    // make no difference: "Ostrel  10" with two blanks still gives "ostrel10".
    for (const CASE& c :
         {CASE{"Brisa", "\"pellion10\""}, CASE{"CORVEL", "\"ostrel10\""}, CASE{"Pellion 10", "\"pellion10\""},
          CASE{"Ostrel  10", "\"ostrel10\""}, CASE{"Duskar", "\"duskar\""}}) {
        SCOPED_TRACE(c.assignment);
        open(true, c.assignment);
        suite_test::SETTINGS_SCOPE s({{"fitter_write_onespin_for_planned", "on"}});
        fdrgn_write_formal_verification_flow(S::PLANNED);
        EXPECT_EQ(header(c.word), script("planned").substr(0, header(c.word).size()));
    }
}

// Evaluates one script line in a plain interpreter where read_verilog keeps
// its last argument in path; returns the value of the variable.
std::string eval_line(const std::string& line, const char* variable) {
    // A new interpreter for each call keeps variables of one line from showing up in the next. It
    // also has the real exit command, so an unquoted [exit] would end the test program.
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_Eval(interp, "proc read_verilog {args} {set ::path [lindex $args end]}");
    // The two marker texts make a Tcl error and a variable that was never set show up as readable
    // mismatches.
    std::string value = "<error>";
    if (Tcl_Eval(interp, line.c_str()) == TCL_OK) {
        const char* v = Tcl_GetVar(interp, variable, TCL_GLOBAL_ONLY);
        value = v ? v : "<unset>";
    }
    // The string from Tcl_GetVar belongs to the interpreter, so it is copied into value before the
    // interpreter is deleted.
    Tcl_DeleteInterp(interp);
    return value;
}

// Line numbers start at 0, hence n + 1 reads.
std::string line_of(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= n; ++i) std::getline(in, line);
    return line;
}

TEST_F(FDRGN_FV, UserTextStaysOneTclWord) {
    // The samples cover blanks, command and variable substitution, an unbalanced brace, a quote, a
    // semicolon, and a trailing backslash that could escape a closing quote.
    for (const std::string& hostile :
         {std::string("my fam [exit] $x {y"), std::string("a\"b;c}"), std::string("q\\")}) {
        SCOPED_TRACE(hostile);
        fs::remove_all("verification");
        open(true, hostile);
        const std::string out_dir = "/tmp/fv out [exit] $x {" + hostile;
        suite_test::script_default("TSET_TOOL::output_dir", out_dir);
        suite_test::SETTINGS_SCOPE s({{"fitter_write_onespin_for_planned", "on"}});
        fdrgn_write_formal_verification_flow(S::PLANNED);
        const std::string text = script("planned");
        // An unknown family is lowercased but keeps its blanks and punctuation, whereas the output
        // directory must come back unchanged.
        std::string lower = hostile;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower, eval_line(line_of(text, 1), "device"));
        EXPECT_EQ(out_dir + "/synthesized/*.vo", eval_line(line_of(text, 4), "path"));
    }
}

}  // namespace
