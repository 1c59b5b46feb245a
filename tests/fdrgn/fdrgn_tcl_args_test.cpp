// Option lookups, the option-name function and the argument processing of
// the generated command tables, and registration without an interpreter.
#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"

#include <string>

#include "suite/testkit/suite_test.h"

namespace {

using FDRGN_TCL_ARGS = suite_test::WORLD_TEST;

using LOOKUP = int (*)(const char*);

// Checks the generated command tables as data and plain functions, without starting an
// interpreter. Text goes through a command's lookup to an option code, and the argument-name
// function turns the code of a real option back into text. Codes 1 to 5 are options, while 0
// stands for no match and 6 for empty or null text. The definition table ties each command slot to
// its package, lookup and options, so slot order matters in the parallel arrays used here.
struct LOOKUP_CASE {
    const char* name;
    int plain;     // every command but test_remove_wireluts
    int wireluts;  // test_remove_wireluts
};

TEST_F(FDRGN_TCL_ARGS, LookupTakesFullNamesAndUnsharedPrefixes) {
    // An exact name wins over a longer one it begins, so "h" is 1 although "help" also starts with
    // it. Otherwise a prefix must fit a single option: "ho" reaches hold_guard only where that
    // option exists and is 0 elsewhere. Text longer than a name, such as "help_", and a different
    // case, such as "H", match nothing.
    const LOOKUP_CASE cases[] = {
        {"h", 1, 1},
        {"he", 2, 2},
        {"hel", 2, 2},
        {"help", 2, 2},
        {"help_", 0, 0},
        {"l", 3, 3},
        {"long_hel", 3, 3},
        {"long_help", 3, 3},
        {"ho", 0, 4},
        {"hold_guar", 0, 4},
        {"hold_guard", 0, 4},
        {"s", 0, 5},
        {"setup_g", 0, 5},
        {"setup_guard", 0, 5},
        {"setup_guards", 0, 0},
        {"H", 0, 0},
        {"x", 0, 0},
        {"", 6, 6},
        {nullptr, 6, 6},
    };
    // The twelve commands without options of their own, which must all answer alike.
    const LOOKUP plain[] = {
        fdrgn_auto_fdrgn_do_dsp_sign_ext_lookup, fdrgn_auto_fdrgn_do_ram_op_lookup,
        fdrgn_auto_test_resynthesis_lookup,      fdrgn_auto_test_retiming_lookup,
        fdrgn_auto_test_reroute_lookup,          fdrgn_auto_test_replace_lookup,
        fdrgn_auto_test_bypass_removal_lookup,   fdrgn_auto_test_useful_skew_lookup,
        fdrgn_auto_test_route_hold_fixup_lookup, fdrgn_auto_test_tbff_lookup,
        fdrgn_auto_clear_tbff_lookup,            fdrgn_auto_port_translation_lookup,
    };
    for (const LOOKUP_CASE& c : cases) {
        // A std::string must not be built from a null pointer, so the null row gets a printable
        // label.
        const std::string shown = c.name ? c.name : "(null)";
        for (LOOKUP lookup : plain) EXPECT_EQ(c.plain, lookup(c.name)) << shown;
        EXPECT_EQ(c.wireluts, fdrgn_auto_test_remove_wireluts_lookup(c.name)) << shown;
    }
}

TEST_F(FDRGN_TCL_ARGS, DefinitionsUseTheirCommandsLookup) {
    // Listed in slot order, matching the names below. If the command count grows without a new
    // entry here, the tail is filled with null pointers and the comparison fails.
    const LOOKUP lookups[FDRGN_AUTO_COMMAND_COUNT] = {
        fdrgn_auto_fdrgn_do_dsp_sign_ext_lookup, fdrgn_auto_fdrgn_do_ram_op_lookup,
        fdrgn_auto_test_resynthesis_lookup,      fdrgn_auto_test_retiming_lookup,
        fdrgn_auto_test_reroute_lookup,          fdrgn_auto_test_replace_lookup,
        fdrgn_auto_test_bypass_removal_lookup,   fdrgn_auto_test_useful_skew_lookup,
        fdrgn_auto_test_remove_wireluts_lookup,  fdrgn_auto_test_route_hold_fixup_lookup,
        fdrgn_auto_test_tbff_lookup,             fdrgn_auto_clear_tbff_lookup,
        fdrgn_auto_port_translation_lookup,
    };
    const char* const names[FDRGN_AUTO_COMMAND_COUNT] = {
        "fdrgn_do_dsp_sign_ext", "fdrgn_do_ram_op",      "test_resynthesis",      "test_retiming",
        "test_reroute",          "test_replace",         "test_bypass_removal",   "test_useful_skew",
        "test_remove_wireluts",  "test_route_hold_fixup", "test_tbff",            "clear_tbff",
        "port_translation",
    };
    for (int slot = 0; slot < FDRGN_AUTO_COMMAND_COUNT; ++slot) {
        const VTCL_CMD_DEFINITION& d = fdrgn_auto_command_definitions[slot];
        // Slots 0 and 1 belong to the fdrgn package and the remaining ones to eco_fitter.
        EXPECT_STREQ(slot < 2 ? "fdrgn" : "eco_fitter", d.package);
        EXPECT_STREQ(names[slot], d.command);
        // Compares the function itself and not its answers. The twelve plain lookups give equal
        // results, so a slot wired to the wrong one would go unnoticed by the lookup test.
        EXPECT_EQ(lookups[slot], d.option_lookup);
        EXPECT_EQ(&fdrgn_auto_argument_name, d.enum_name);
        EXPECT_EQ(nullptr, d.value_name);
        EXPECT_EQ(nullptr, d.value_lookup);
        EXPECT_EQ(nullptr, d.exclusive_groups);
        EXPECT_EQ(nullptr, d.one_required_groups);
        EXPECT_EQ(nullptr, d.reserved);
        int options = 0;
        // The option list ends at an entry whose code is 0, the value lookups return for no match,
        // so no real option may use that code.
        for (const VTCL_CMD_OPTION* o = d.options; o->option != 0; ++o) {
            ++options;
            EXPECT_EQ(VTCL_OPTION_STRING, o->kind);
            EXPECT_EQ(0, o->positional);
            EXPECT_EQ(1, o->optional);
        }
        // The help options are known to every lookup but are not listed in the table, which is why
        // plain commands count 0 here.
        EXPECT_EQ(slot == FDRGN_AUTO_TEST_REMOVE_WIRELUTS ? 2 : 0, options) << names[slot];
    }
    EXPECT_EQ(FDRGN_AUTO_ARGUMENT_HOLD_GUARD, fdrgn_auto_command_definitions[FDRGN_AUTO_TEST_REMOVE_WIRELUTS].options[0].option);
    EXPECT_EQ(FDRGN_AUTO_ARGUMENT_SETUP_GUARD, fdrgn_auto_command_definitions[FDRGN_AUTO_TEST_REMOVE_WIRELUTS].options[1].option);
}

TEST_F(FDRGN_TCL_ARGS, ArgumentNamesAndTheirInternalErrors) {
    EXPECT_STREQ("h", fdrgn_auto_argument_name(1));
    EXPECT_STREQ("help", fdrgn_auto_argument_name(2));
    EXPECT_STREQ("long_help", fdrgn_auto_argument_name(3));
    EXPECT_STREQ("hold_guard", fdrgn_auto_argument_name(4));
    EXPECT_STREQ("setup_guard", fdrgn_auto_argument_name(5));
    // Both 0 and 6 are values a lookup can return, yet neither has a name, so a lookup result has
    // to be checked before it is passed on.
    for (int bad : {0, 6, -1})
        EXPECT_INTERNAL_ERROR_IN(fdrgn_auto_argument_name(bad), "The calling function has passed an illegal FDRGN_AUTO_ARGUMENT_ENUM",
                                 "FDRGN");
    bool done = false;
    // A null argument array is rejected even with a count of 0.
    EXPECT_INTERNAL_ERROR_IN(fdrgn_auto_clear_tbff_args(nullptr, &done, 0, nullptr), "args != 0", "FDRGN");
    // Caught by hand because the interest here is the file recorded in the exception, which
    // carries the path without an extension.
    try {
        fdrgn_auto_argument_name(7);
    } catch (const suite::INTERNAL_ERROR& e) {
        EXPECT_EQ("fitter/fdrgn/fdrgn_tcl_args_auto", e.file);
    }
}

TEST_F(FDRGN_TCL_ARGS, RegisteringOrUnregisteringWithoutAnInterpreterIsAnInternalError) {
    // This fixture starts no Tcl session, so all four entry points meet the missing interpreter.
    // Each message names its own action and package, which tells the four checks apart.
    EXPECT_INTERNAL_ERROR(fdrgn_fdrgn_register_tcl(), "A Tcl interpreter must exist before registering ::korvane::fdrgn!");
    EXPECT_INTERNAL_ERROR(fdrgn_eco_fitter_register_tcl(),
                          "A Tcl interpreter must exist before registering ::korvane::eco_fitter!");
    EXPECT_INTERNAL_ERROR(fdrgn_fdrgn_unregister_tcl(),
                          "A Tcl interpreter must exist before unregistering ::korvane::fdrgn!");
    EXPECT_INTERNAL_ERROR(fdrgn_eco_fitter_unregister_tcl(),
                          "A Tcl interpreter must exist before unregistering ::korvane::eco_fitter!");
}

}  // namespace
