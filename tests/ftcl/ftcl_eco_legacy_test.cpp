// The "__legacy_" eco words through the dispatcher, and legacy ECO scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

// The match is on the whole line, so an expected text must carry even its trailing blank, as
// "Unsupported command: __legacy_ " does.
bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// Only texts of the given kind are searched: a warning with the same words does not satisfy a
// query for an error.
bool posted(int kind, const std::string& text) {
    for (const std::string& t : suite_test::message_texts(kind))
        if (t == text) return true;
    return false;
}

// Each test runs with a fresh Tcl session inside a scratch directory of its own, because the
// scripts and the dumps are named by relative paths.
class EcoLegacyTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // The settings are reached through a reference and outlive a single test, so they are put
        // back to their defaults before the session starts.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        m_old_cwd = std::filesystem::current_path();
        // The process id keeps test processes running side by side out of each other's directory;
        // within one process the name is reused after TearDown has removed it.
        m_dir = std::filesystem::temp_directory_path() / ("ftcl_eco_legacy_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override {
        // The design is unloaded while the interpreter still exists. The result is ignored, since
        // not every test loads a design.
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        // The working directory must be left before it is removed.
        std::filesystem::current_path(m_old_cwd);
        std::filesystem::remove_all(m_dir);
        FIT_ENV_TEST::TearDown();
    }
    // The placement database is filled from the netlist just opened, before the eco package loads
    // the design.
    void load_small() {
        open_small_placed_routed();
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // process_script as the eco word would call it, on the operand path.
    bool process_script(const std::string& path) {
        // Building the words as objects bypasses Tcl parsing, so a path with blanks or brackets
        // arrives unchanged.
        std::vector<Tcl_Obj*> words = {Tcl_NewStringObj("eco", -1), Tcl_NewStringObj("process_script", -1),
                                       Tcl_NewStringObj(path.c_str(), -1)};
        // A new Tcl object has a reference count of zero; the reference taken here keeps each word
        // alive across both calls, and the matching decrement below frees it.
        for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
        VTCL_ARGS args;
        bool done = false;
        // A fatal assertion cannot be used in a function that returns a value; going on after a
        // failure also lets the references be released.
        EXPECT_EQ(TCL_OK, ftcl_process_eco_args(&args, &done, static_cast<int>(words.size()), words.data()));
        const bool ok = FTCL_ECO_BASIC::process_script(m_tcl->interp(), &args);
        for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
        return ok;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // script is sourced.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    std::filesystem::path m_old_cwd, m_dir;
};

// Words outside the table, an exact type word, and numeric operands that
// are no int: refused before any edit, false, and the eco command says so.
TEST_F(EcoLegacyTest, WordsOutsideTheTablesAndBadNumbersFailWithoutAnEdit) {
    load_small();
    struct CASE {
        const char* script;
        const char* word;
        const char* line;
    };
    // The bare prefix has no operand, hence the line ending in a blank. 99999999999 is all digits
    // but exceeds 2147483647, the largest 32-bit int, and {} passes an empty operand.
    const CASE cases[] = {
        {"eco __legacy_make_conn a b c", "__legacy_make_conn", "Unsupported command: __legacy_make_conn a"},
        {"eco __legacy_make_connection_x a b c", "__legacy_make_connection_x",
         "Unsupported command: __legacy_make_connection_x a"},
        {"eco __legacy_", "__legacy_", "Unsupported command: __legacy_ "},
        {"eco __legacy_modify_io_delay_chain Input p 3", "__legacy_modify_io_delay_chain",
         "Unsupported delay_chain_type=Input"},
        {"eco __legacy_modify_io_delay_chain input p abc", "__legacy_modify_io_delay_chain",
         "__legacy_modify_io_delay_chain: the operand 'abc' is not a decimal integer"},
        {"eco __legacy_modify_io_slew_rate p 99999999999", "__legacy_modify_io_slew_rate",
         "__legacy_modify_io_slew_rate: the operand '99999999999' is not a decimal integer"},
        {"eco __legacy_modify_io_slew_rate p {}", "__legacy_modify_io_slew_rate",
         "__legacy_modify_io_slew_rate: the operand '' is not a decimal integer"},
    };
    for (const CASE& c : cases) {
        const suite_test::TCL_RESULT r = eval(c.script);
        // A refused word is no Tcl error: the command completes with TCL_OK and reports the
        // failure through its result "0".
        EXPECT_EQ(TCL_OK, r.code) << c.script;
        EXPECT_EQ("0", r.result) << c.script;
        EXPECT_TRUE(has_line(c.line)) << c.script;
        EXPECT_TRUE(has_line(std::string("process_legacy_command failed: ") + c.word)) << c.script;
        EXPECT_TRUE(posted(MSG_POST_TYPE_WARNING, std::string("ECO command failed: ") + c.word)) << c.script;
    }
    // Nothing was edited: every word kept its checkpoint entry only.
    EXPECT_EQ(std::to_string(std::size(cases)), eval("eco checkpoint").result);
    // A word that is in the table still succeeds after the seven refusals.
    EXPECT_EQ("1", eval("eco __legacy_update_mif_files").result);
}

// The tie word is compared without regard to case (the tie goes through
// the constant node and is taken back); any other fourth operand connects
// from the first ("oterm" names no signal).
TEST_F(EcoLegacyTest, TheTieWordIsCaseBlindAndAnyOtherFourthOperandConnects) {
    load_small();
    // With VCC as the fourth operand the first one is not looked up, so the unknown name "oterm"
    // does no harm.
    EXPECT_EQ("1", eval("eco __legacy_make_connection oterm x DATAA VCC").result);
    EXPECT_EQ("VCC~ECO_INSERTED", m_design->iterm("x", CDB_IPORT_DATAA)->get_source()->get_node()->get_string_hpath());
    // Taking the tie back lets the next command start from the unedited design.
    EXPECT_EQ("1", eval("eco undo 0").result);
    // "high" is no tie word, so "oterm" is now looked up as a signal; the error naming it proves
    // that the connecting path was taken.
    EXPECT_EQ("0", eval("eco __legacy_make_connection oterm x DATAA high").result);
    EXPECT_TRUE(posted(MSG_POST_TYPE_ERROR, "ECO: Output signal with name oterm cannot be found in the netlist."));
}

TEST_F(EcoLegacyTest, AScriptEndingInReturnSucceeds) {
    write("ok.tcl", "set ::legacy_ran 1\nreturn\nset ::legacy_ran 2\n");
    EXPECT_TRUE(FTCL_ECO_BASIC::source_legacy_script("ok.tcl"));
    // The value 1 rather than 2 shows that the return ended the script before its third line.
    EXPECT_EQ("1", eval("set ::legacy_ran").result);
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
}

// Each line of the trace is one error message, word for word, braces and
// brackets included; then the line and path. With the debug setting on,
// both dumps are written although the script failed.
TEST_F(EcoLegacyTest, AFailingScriptPostsItsTraceLineByLineAndStillDumps) {
    load_small();
    std::string text;
    for (int i = 1; i < 12; ++i) text += "set ::line" + std::to_string(i) + " 1\n";
    text += "error \"open \\{ brace \\[x\\] and \\$y\"\nset ::after 1\n";
    write("bad.tcl", text);
    suite_test::SETTINGS_SCOPE debug({{"rapid_eco_debug", "on"}});
    EXPECT_FALSE(process_script("bad.tcl"));
    const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    // Tcl strips the backslashes when it evaluates the string, so the first message shows plain
    // braces and brackets, while the quoted command keeps them as written in the file.
    const std::vector<std::string> expected = {
        "open { brace [x] and $y",
        "    while executing",
        "\"error \"open \\{ brace \\[x\\] and \\$y\"\"",
        "    (file \"bad.tcl\" line 12)",
        "ECO: Failed to process the ECO command at line 12 of the TCL script bad.tcl",
    };
    EXPECT_EQ(expected, errors);
    // The last line before the error took effect, and the one after it never ran: reading the
    // unset variable is itself an error.
    EXPECT_EQ("1", eval("set ::line11").result);
    EXPECT_EQ(TCL_ERROR, eval("set ::after").code);
    for (const char* file : {"rr_pre_eco.netlist.dump", "rr_pre_eco.routing.dump", "rr_post_eco.netlist.dump",
                             "rr_post_eco.routing.dump"})
        EXPECT_GT(std::filesystem::file_size(file), 0U) << file;
}

TEST_F(EcoLegacyTest, AMissingScriptSaysSoAndDumpsNothing) {
    load_small();
    suite_test::SETTINGS_SCOPE debug({{"rapid_eco_debug", "on"}});
    // The blank, the brackets and the %d would show up as a changed name if the path were
    // substituted by Tcl or used as a format string.
    EXPECT_FALSE(process_script("no such [dir]/s%d.tcl"));
    EXPECT_TRUE(has_line("File no such [dir]/s%d.tcl doesn't exist"));
    // Comparing the full list also proves that no second error follows.
    EXPECT_EQ(std::vector<std::string>{"ECO: Cannot find the ECO script no such [dir]/s%d.tcl."},
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    // Debugging is on here too, so the absent dumps show that the missing script is noticed before
    // the first one is written.
    EXPECT_FALSE(std::filesystem::exists("rr_pre_eco.netlist.dump"));
    EXPECT_FALSE(std::filesystem::exists("rr_pre_eco.routing.dump"));
}

}  // namespace
