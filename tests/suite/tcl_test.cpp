// Tcl command library: package set-up, trampolines, argument parsing and
// the suite's own commands.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest-spi.h>

#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using TclTest = suite_test::WORLD_TEST;
using suite_test::TCL_SESSION;

// A generated-style definition: every option kind, admitted values, a
// required option, positional operands and a group that is both exclusive
// and one-required.
enum OPT : int { H = 1, HELP, LONG_HELP, FROM, TO, TIEOFF, TYPE, NUM, SLEW, FORCE, IDS, NAME, COUNT, OPT_END };
// Indexed by OPT, so the order must follow the enumerators; the empty string fills slot 0, which
// is no option.
const char* const OPT_NAMES[] = {"", "h", "help", "long_help", "from", "to", "tieoff", "type",
                                 "num", "slew", "force", "ids", "name", "count"};
// Indexed by value id: 1 is input, 2 is output, and 0 stays free to mean "no such value".
const char* const VALUE_NAMES[] = {"", "input", "output"};

// No range check: the id must lie between H and COUNT, since OPT_END would already read past the
// last name.
const char* opt_name(int o) { return OPT_NAMES[o]; }
const char* value_name(int v) { return VALUE_NAMES[v]; }
// Values must match as whole words, unlike options. That is why "-type in" is refused although
// "input" is the one value starting with it.
int value_lookup(const char* n) {
    for (int v = 1; v <= 2; ++v)
        if (std::strcmp(n, VALUE_NAMES[v]) == 0) return v;
    return 0;
}
// Exact name, else a prefix of exactly one name; positional names are no options.
int opt_lookup(const char* n) {
    // An empty name is a prefix of every option, so it is answered before the loop, with an id
    // that belongs to no option and differs from the 0 for unknown or ambiguous names.
    if (!*n) return OPT_END;
    int found = 0, hits = 0;
    // The loop ends at IDS, which keeps NAME and COUNT out of reach, so "-name" is reported as
    // unknown. A new option has to be declared before IDS, or this bound moved.
    for (int o = H; o <= IDS; ++o) {
        // An exact match wins at once, whatever was counted before: "h" is H although it also
        // begins "help", and "to" is TO.
        if (std::strcmp(n, OPT_NAMES[o]) == 0) return o;
        // "ti" hits tieoff alone and is accepted; "t" hits to, tieoff and type, so hits ends at 3
        // and the lookup answers 0.
        if (std::strncmp(n, OPT_NAMES[o], std::strlen(n)) == 0) found = o, ++hits;
    }
    return hits == 1 ? found : 0;
}

// The value ids that -type admits, as value_name spells them, ended by 0.
const int DIRECTIONS[] = {1, 2, 0};
// The third field is 1 for the positional operands, the fourth is 0 for what must be given (TO and
// NAME). Only TYPE restricts its values, to DIRECTIONS. The row with id 0 ends the table.
const VTCL_CMD_OPTION OPTIONS[] = {
    {FROM, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr}, {TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {TIEOFF, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr}, {TYPE, VTCL_OPTION_STRING, 0, 1, DIRECTIONS, nullptr},
    {NUM, VTCL_OPTION_UINT, 0, 1, nullptr, nullptr},      {SLEW, VTCL_OPTION_INT, 0, 1, nullptr, nullptr},
    {FORCE, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},    {IDS, VTCL_OPTION_LIST, 0, 1, nullptr, nullptr},
    {NAME, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},   {COUNT, VTCL_OPTION_INT, 1, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};
// Option ids of one group, ended by 0.
const int FROM_OR_TIEOFF[] = {FROM, TIEOFF, 0};
const int* const GROUPS[] = {FROM_OR_TIEOFF, nullptr};
// The same group list is passed twice, once for each rule, so exactly one of -from and -tieoff has
// to be given: neither is one error, both together another.
const VTCL_CMD_DEFINITION PARSE_DEFINITION = {"tkit", "parse", opt_name, opt_lookup, value_name, value_lookup,
                                              OPTIONS, GROUPS, GROUPS, nullptr};

// Answers what the getters see, leaving out what is absent.
int parse_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Built on the first call and shared by all later ones, while the parsed arguments below are
    // new for each call.
    static VTCL_CMD cmd(&PARSE_DEFINITION);
    VTCL_ARGS args;
    bool done = false;
    int code = args.process_tcl_command_arguments(&cmd, &done, objc, objv);
    // Parsing can end the command in two ways. On an error the code is passed on and the result
    // left alone; after a help option the code is TCL_OK and done is set, which is made visible as
    // the result "done".
    if (code != TCL_OK || done) {
        if (done && code == TCL_OK) Tcl_SetObjResult(interp, Tcl_NewStringObj("done", -1));
        return code;
    }
    std::string out;
    auto add = [&](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
    for (int o : {FROM, TO, TIEOFF})
        if (!args.get_one_arg_option(o).empty()) add(std::string(OPT_NAMES[o]) + "=" + args.get_one_arg_option(o));
    // An enum id of 0 stands for an absent option, so it adds nothing; "-ty output" gives
    // "type#2".
    if (int t = args.get_enum_arg_option(TYPE)) add("type#" + std::to_string(t));
    // Reused for the three numeric getters, so it must be read right after each call. It decides
    // whether a number is listed, so a given 0 is not mistaken for an absent option.
    bool valid = false;
    unsigned num = args.get_uint_arg_option(NUM, &valid);
    if (valid) add("num=" + std::to_string(num));
    int slew = args.get_int_arg_option(SLEW, &valid);
    if (valid) add("slew=" + std::to_string(slew));
    if (args.get_no_arg_option(FORCE)) add("force");
    auto ids = args.get_list_arg_option(IDS);
    // Presence is taken from the raw object rather than from the list's size, so that an empty
    // list that was given would still show, as "ids#0".
    if (args.get_tcl_obj_one_arg_option(IDS)) add("ids#" + std::to_string(ids.size()));
    // Needs no check for absence: the operand is required, so parsing has already failed without
    // it.
    add("name=" + args.get_one_arg_pos_option(NAME));
    int count = args.get_int_arg_pos_option(COUNT, &valid);
    if (valid) add("count=" + std::to_string(count));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(out.c_str(), -1));
    return TCL_OK;
}

// Has no return statement and so relies on report() not coming back; the trampoline around the
// command has to turn the error into a Tcl result.
int boom_cmd(ClientData, Tcl_Interp*, int, Tcl_Obj* const*) {
    MSG_INTERNAL_ERROR::report("m_env != nullptr", "FDRGN", "fitter/fdrgn/fdrgn_test", 42);
}

// The row with a null name ends the table.
const VTCL_CALLBACK TKIT_COMMANDS[] = {{0, "parse", parse_cmd}, {0, "boom", boom_cmd}, {0, nullptr, nullptr}};

// Callbacks may only be registered between the begin and end calls. Without an interpreter the
// set-up still runs, but there is nothing to provide the package to, so that step is skipped.
void register_tkit() {
    vtcl_begin_package_setup("::korvane::tkit", "1.0", nullptr, nullptr, false);
    vtcl_register_callbacks(TKIT_COMMANDS);
    vtcl_end_package_setup();
    if (Tcl_Interp* interp = vtcl_get_interpreter()) Tcl_PkgProvideEx(interp, "::korvane::tkit", "1.0", nullptr);
}

TEST_F(TclTest, ArgumentsParseAgainstTheDefinition) {
    TCL_SESSION tcl;
    register_tkit();
    struct CASE {
        const char* words;
        int code;
        const char* result;
    };
    // Results list items in the order parse_cmd asks for them, not in that of the command line:
    // "-to a -from b n1" answers "from=b to=a name=n1". Options and operands may be mixed, and a
    // word such as -5 can be an operand.
    const CASE cases[] = {
        {"-to a -from b n1", TCL_OK, "from=b to=a name=n1"},
        {"n1 -ti gnd -t", TCL_ERROR, "Error: Ambiguous option -t of parse: could be -to, -tieoff, -type"},
        {"n1 -ti gnd -to x -ty output -n 0x10 -s -3 -fo -i {1 2 3} 7", TCL_OK,
         "to=x tieoff=gnd type#2 num=16 slew=-3 force ids#3 name=n1 count=7"},
        {"-to a -from b n1 -5", TCL_OK, "from=b to=a name=n1 count=-5"},
        {"-bogus 1", TCL_ERROR, "Error: Unknown option -bogus of parse"},
        {"-to a -from b -name n1", TCL_ERROR, "Error: Unknown option -name of parse"},
        {"-to a n1", TCL_ERROR, "Error: One of the options -from, -tieoff of parse is required"},
        {"-to a -from b -tieoff c n1", TCL_ERROR, "Error: The options -from, -tieoff of parse exclude each other"},
        {"-from b", TCL_ERROR, "Error: The option -to of parse is required"},
        {"-to a -from b", TCL_ERROR, "Error: The argument <name> of parse is required"},
        {"-to a -from b -type sideways n1", TCL_ERROR,
         "Error: Illegal value \"sideways\" for the option -type of parse; legal values: input, output"},
        {"-to a -from b -type in n1", TCL_ERROR,
         "Error: Illegal value \"in\" for the option -type of parse; legal values: input, output"},
        {"-to a -from b -num -3 n1", TCL_ERROR,
         "Error: The option -num of parse needs an unsigned integer, not \"-3\""},
        {"-to a -from b -slew 3000000000 n1", TCL_ERROR,
         "Error: The option -slew of parse needs an integer, not \"3000000000\""},
        {"-to a -from b n1 x", TCL_ERROR, "Error: The argument <count> of parse needs an integer, not \"x\""},
        {"-to a -from b n1 2 extra", TCL_ERROR, "Error: Unexpected argument \"extra\" of parse"},
        {"-from b n1 -to", TCL_ERROR, "Error: The option -to of parse needs a value"},
        {"-to a -from b -force -force n1", TCL_ERROR, "Error: The option -force of parse is given twice"},
        {"-to a -from b -ids \"{a\" n1", TCL_ERROR, "Error: The option -ids of parse needs a list, not \"{a\""},
        // A value is taken as it stands, even when it looks like an option.
        {"-to -from -from - -", TCL_OK, "from=- to=-from name=-"},
        {"-l", TCL_OK, "done"},
    };
    for (const CASE& c : cases) {
        // The words are pasted into a script, so Tcl splits them first: {1 2 3} arrives as one
        // argument, and the quoted "{a" arrives whole and fails only when it is read as a list.
        auto r = tcl.eval(std::string("::korvane::tkit::parse ") + c.words);
        EXPECT_EQ(c.code, r.code) << c.words;
        EXPECT_EQ(c.result, r.result) << c.words;
    }
}

TEST_F(TclTest, HelpOptionsPrintTheUsageAndFinishTheCall) {
    TCL_SESSION tcl;
    register_tkit();
    // Shortened names count too: "he" is a prefix of help alone, and "long_h" of long_help.
    for (const char* help : {"-h", "-he", "-help", "-long_h"}) {
        // The usage goes to standard output and not into the Tcl result, so capturing has to start
        // before the call.
        testing::internal::CaptureStdout();
        // Help wins over everything else on the line, even missing required options.
        auto r = tcl.eval(std::string("::korvane::tkit::parse ") + help + " -bogus");
        // The text follows the definition: optional items stand in brackets, -to and <name> do
        // not, -type shows its admitted values, and the operands come last.
        EXPECT_EQ("Usage: parse [-h | -help | -long_help] [-from <string>] -to <string> [-tieoff <string>] "
                  "[-type <input|output>] [-num <uint>] [-slew <int>] [-force] [-ids <list>] <name> [<count>]\n",
                  testing::internal::GetCapturedStdout())
            << help;
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ("done", r.result);
    }
}

TEST_F(TclTest, PackagesRegisterExportAndUnregister) {
    // Without an interpreter, registering creates nothing and fails nowhere.
    EXPECT_EQ(nullptr, vtcl_get_interpreter());
    // Has to run before any session exists, as this is the case without an interpreter.
    register_tkit();
    // register_tkit() has closed its set-up again, so registering now is an internal error.
    EXPECT_INTERNAL_ERROR_IN(vtcl_register_callbacks(TKIT_COMMANDS),
                             "vtcl_register_callbacks outside a package set-up", "SUITE");
    {
        // The block bounds the session's life; after it, the interpreter must be gone again.
        TCL_SESSION tcl;
        EXPECT_EQ(tcl.interp(), vtcl_get_interpreter());
        register_tkit();
        // Sorted because Tcl promises no order for info commands.
        EXPECT_EQ("::korvane::tkit::boom ::korvane::tkit::parse",
                  tcl.eval("lsort [info commands ::korvane::tkit::*]").result);
        EXPECT_EQ(TCL_OK, tcl.eval("package require ::korvane::tkit").code);
        // An import brings in exported commands only, so the bare "parse" below shows that
        // registering also exports.
        EXPECT_EQ(TCL_OK, tcl.eval("namespace import ::korvane::tkit::*").code);
        EXPECT_EQ("from=b to=a name=n1 count=2", tcl.eval("parse -to a -from b n1 2").result);

        suite_test::clear_calls();
        vtcl_begin_package_setup("::korvane::tkit", "1.0", "tkitlib", "tkit_tkit", true);
        // Unregistering takes no package name: it acts on the set-up that is open, as the recorded
        // call shows with the names given to the begin call.
        vtcl_unregister_package(tcl.interp());
        vtcl_end_package_setup();
        EXPECT_EQ(std::vector<std::string>({"vtcl_unregister_package(::korvane::tkit, tkitlib, tkit_tkit)"}),
                  suite_test::calls("vtcl_unregister_package"));
        // The imported parse goes as well, because Tcl deletes imported commands together with
        // their originals.
        EXPECT_EQ("0 0", tcl.eval("list [namespace exists ::korvane::tkit] [llength [info commands parse]]").result);
        // Without a version, package provide answers the provided version, or nothing if the
        // package is not provided.
        EXPECT_EQ("", tcl.eval("package provide ::korvane::tkit").result);
    }
    EXPECT_EQ(nullptr, vtcl_get_interpreter());
    EXPECT_FALSE(vtcl_is_dynamically_loading());
    EXPECT_FALSE(vtcl_is_ipc_sh_mode());
    suite::vtcl_set_ipc_sh_mode(true);
    EXPECT_TRUE(vtcl_is_ipc_sh_mode());
}

TEST_F(TclTest, TrampolineTurnsAnInternalErrorIntoATclError) {
    TCL_SESSION tcl;
    register_tkit();
    // catch gives 1 for an error and stores the message; list puts braces around it because it
    // contains spaces.
    auto r = tcl.eval("list [catch ::korvane::tkit::boom msg] $msg");
    EXPECT_EQ(TCL_OK, r.code);
    EXPECT_EQ("1 {m_env != nullptr}", r.result);
    // Reading the record also removes it, which the last line checks. An error left untaken would
    // make the fixture's TearDown fail.
    auto e = suite_test::last_tcl_internal_error();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ("m_env != nullptr", e->condition);
    EXPECT_EQ("FDRGN", e->module);
    EXPECT_EQ("fitter/fdrgn/fdrgn_test", e->file);
    EXPECT_EQ(42, e->line);
    EXPECT_FALSE(suite_test::last_tcl_internal_error().has_value());  // taken
}

// Makes TearDown callable from outside and supplies the body that gtest's abstract test class
// demands, so that a test can run the fixture's closing checks by hand.
struct EXPOSED_FIXTURE : suite_test::WORLD_TEST {
    using WORLD_TEST::TearDown;
    void TestBody() override {}
};

// A global because the statement given to EXPECT_NONFATAL_FAILURE cannot refer to local variables.
// Valid only while the test that sets it is running.
TCL_SESSION* g_session = nullptr;

void leave_internal_error_behind() {
    // catch swallows the Tcl error but not the record of the internal error, which is what
    // TearDown then finds.
    g_session->eval("catch ::korvane::tkit::boom");
    EXPOSED_FIXTURE().TearDown();
}

TEST_F(TclTest, FixtureFailsOnAnInternalErrorNobodyTook) {
    TCL_SESSION tcl;
    g_session = &tcl;
    register_tkit();
    EXPECT_NONFATAL_FAILURE(
        leave_internal_error_behind(),
        "a Tcl command ended in the internal error \"m_env != nullptr\" (FDRGN, fitter/fdrgn/fdrgn_test:42)");
    suite::set_internal_errors_throw(true);
}

TEST_F(TclTest, EvalAndErrorTextReachTheInterpreter) {
    TCL_SESSION tcl;
    EXPECT_EQ(TCL_OK, vtcl_tcl_eval(tcl.interp(), "set x 5"));
    EXPECT_EQ("5", std::string(Tcl_GetStringResult(tcl.interp())));
    EXPECT_EQ(TCL_ERROR, vtcl_tcl_eval(tcl.interp(), std::string("error oops")));
    // The formatted text replaces the "oops" that the failed script left as the result.
    vtcl_error_msg_impl(tcl.interp(), "ERROR: No project is currently open%s", ".");
    EXPECT_EQ("ERROR: No project is currently open.", std::string(Tcl_GetStringResult(tcl.interp())));
}

TEST_F(TclTest, LoadPackageNamesWhatIsMissing) {
    TCL_SESSION tcl;
    auto r = tcl.eval("load_package nosuch");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: load_package: unknown package \"nosuch\" (known: fdrgn, eco_fitter, eco, eco_advanced, "
              "fitter_utilities, fitx, sta_internal, rapid_recompile)",
              r.result);
    EXPECT_EQ("Error: The argument <name> of load_package is required", tcl.eval("load_package").result);

    // By default the system's libraries are looked for beside the suite's.
    EXPECT_EQ(std::filesystem::canonical(KORVANE_BUILD_LIB_DIR), std::filesystem::canonical(suite::tcl_library_dir()));
    // The process id keeps test runs that go on at the same time out of each other's directory.
    auto empty = std::filesystem::temp_directory_path() / ("korvane_tcl_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    // Points the library lookup at the empty directory until the end of the test, so a known
    // package gets past the name check and fails on its missing file.
    suite_test::SETTINGS_SCOPE s({{"suite_library_dir", empty.string()}});
    r = tcl.eval("load_package fitx");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: load_package: cannot find libtilewalk.so for package fitx in " + empty.string(), r.result);
    // The package's Tcl name stands for its short name.
    r = tcl.eval("load_package ::korvane::fitx");
    EXPECT_EQ("Error: load_package: cannot find libtilewalk.so for package fitx in " + empty.string(), r.result);
    EXPECT_EQ(TCL_ERROR, tcl.eval("load_package ::korvane::nosuch").code);
    EXPECT_FALSE(vtcl_is_dynamically_loading());
    // Reached even when a check above fails, since those are all EXPECT and not ASSERT.
    std::filesystem::remove_all(empty);
}

TEST_F(TclTest, PostMessagePostsAndPrintsByType) {
    TCL_SESSION tcl;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TCL_OK, tcl.eval("post_message {plain info}").code);
    // The braces keep Tcl from running [word] as a command, so the text must come out with its
    // quotes and brackets untouched.
    EXPECT_EQ(TCL_OK, tcl.eval("post_message -type warning {a \"quoted\" [word]}").code);
    EXPECT_EQ(TCL_OK, tcl.eval("post_message -ty critical_warning late").code);
    EXPECT_EQ(TCL_OK, tcl.eval("post_message -type error x/EFOO").code);
    EXPECT_EQ("Info: plain info\nWarning: a \"quoted\" [word]\nCritical Warning: late\nError: x/EFOO\n",
              testing::internal::GetCapturedStdout());
    auto posted = suite_test::messages();
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(4u, posted.size());
    EXPECT_EQ(MSG_POST_TYPE_CRITICAL_WARNING, posted[2].kind);
    EXPECT_EQ("", posted[3].name);  // the user's text carries no message name
    EXPECT_EQ(1, msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR));

    auto r = tcl.eval("post_message -type fatal x");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: Illegal value \"fatal\" for the option -type of post_message; legal values: info, warning, "
              "critical_warning, error",
              r.result);
    // Still the four from before: a refused type posts nothing.
    EXPECT_EQ(4u, suite_test::messages().size());
}

}  // namespace
