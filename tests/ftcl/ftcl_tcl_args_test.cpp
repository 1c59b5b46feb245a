// The generated command vocabulary of ecoshell: option lookups with their
// prefix rules, value lookups, names, definitions and the lazily built
// command objects.
#include <gtest/gtest.h>

#include <string>

#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

// The tests call the generated lookups directly on plain C strings; only the last one needs Tcl
// objects and opens a session for them.
class FtclTclArgsTest : public suite_test::WORLD_TEST {};

using LOOKUP = int (*)(const char*);

// The lookup of every definition finds each of its named options, h, help
// and long_help by their exact names, and nothing for no name.
TEST_F(FtclTclArgsTest, EveryLookupFindsItsNamedOptionsAndTheHelpOptions) {
    // A new command changes this number and also the counts per package further down, where 1, 22
    // and 21 add up to 44.
    ASSERT_EQ(44, FTCL_AUTO_COMMAND_COUNT);
    for (const VTCL_CMD_DEFINITION& def : ftcl_auto_command_definitions) {
        // Option value 0 ends each list, so no real option may use it.
        for (const VTCL_CMD_OPTION* o = def.options; o->option != 0; ++o) {
            // Positional operands have an entry and a name in the definition, but cannot be
            // selected by that name, so the lookup must answer NONE for them.
            const int expected = o->positional ? FTCL_AUTO_ARGUMENT_NONE : o->option;
            EXPECT_EQ(expected, def.option_lookup(ftcl_auto_argument_name(o->option)))
                << def.command << " " << ftcl_auto_argument_name(o->option);
        }
        // "h" is also a prefix of "help", and the exact name has to win. "he" and "long_hel" are
        // prefixes that must stay unambiguous in every command, so an option starting with either
        // of them would break this loop.
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_H, def.option_lookup("h")) << def.command;
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_HELP, def.option_lookup("help")) << def.command;
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_HELP, def.option_lookup("he")) << def.command;
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_LONG_HELP, def.option_lookup("long_hel")) << def.command;
        // An empty or null word gives END, which differs from the NONE given for a word that
        // matches nothing or too much.
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_END, def.option_lookup("")) << def.command;
        EXPECT_EQ(FTCL_AUTO_ARGUMENT_END, def.option_lookup(nullptr)) << def.command;
    }
}

TEST_F(FtclTclArgsTest, PrefixesSelectOneOptionAndExactNamesWin) {
    struct CASE {
        LOOKUP lookup;
        const char* word;
        int expected;
    };
    // NONE stands both for an ambiguous prefix and for an unknown word. The help options take part
    // in the matching: "l" selects long_help in make_connection, but is ambiguous in
    // create_wirelut because of location. A word longer than the option, such as "netlists", does
    // not match, and neither does "Netlist", since case counts. Adding an option to a command can
    // therefore turn a short form that worked into NONE.
    const CASE cases[] = {
        // tieoff and to share t; ti and to are unambiguous.
        {make_connection_option_lookup, "t", FTCL_AUTO_ARGUMENT_NONE},
        {make_connection_option_lookup, "ti", FTCL_AUTO_ARGUMENT_TIEOFF},
        {make_connection_option_lookup, "tieof", FTCL_AUTO_ARGUMENT_TIEOFF},
        {make_connection_option_lookup, "to", FTCL_AUTO_ARGUMENT_TO},
        {make_connection_option_lookup, "fro", FTCL_AUTO_ARGUMENT_FROM},
        {make_connection_option_lookup, "l", FTCL_AUTO_ARGUMENT_LONG_HELP},
        // location and long_help share l and lo.
        {create_wirelut_option_lookup, "l", FTCL_AUTO_ARGUMENT_NONE},
        {create_wirelut_option_lookup, "lo", FTCL_AUTO_ARGUMENT_NONE},
        {create_wirelut_option_lookup, "loc", FTCL_AUTO_ARGUMENT_LOCATION},
        {create_wirelut_option_lookup, "lon", FTCL_AUTO_ARGUMENT_LONG_HELP},
        // i and in are two options, each by its exact name.
        {fit_find_gid_option_lookup, "i", FTCL_AUTO_ARGUMENT_I},
        {fit_find_gid_option_lookup, "in", FTCL_AUTO_ARGUMENT_IN},
        {fit_find_gid_option_lookup, "o", FTCL_AUTO_ARGUMENT_OUT},
        {fit_find_gid_option_lookup, "t", FTCL_AUTO_ARGUMENT_T},
        // The operands of eco are positional only.
        {eco_option_lookup, "command", FTCL_AUTO_ARGUMENT_NONE},
        {eco_option_lookup, "arg", FTCL_AUTO_ARGUMENT_NONE},
        // Names of other commands' options, and words that name nothing.
        {fit_rpt_summary_option_lookup, "gid", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_summary_option_lookup, "n", FTCL_AUTO_ARGUMENT_NETLIST},
        {fit_rpt_summary_option_lookup, "netlists", FTCL_AUTO_ARGUMENT_NONE},
        {fit_get_netlist_cookie_option_lookup, "name", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_dem_cmp_option_lookup, "x", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_dem_cmp_option_lookup, "w", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_gid_option_lookup, "t", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_gid_option_lookup, "ty", FTCL_AUTO_ARGUMENT_TYPE},
        {fit_rpt_gid_option_lookup, "n", FTCL_AUTO_ARGUMENT_NAME},
        {fit_place_atom_option_lookup, "g", FTCL_AUTO_ARGUMENT_GID},
        {fit_rpt_connectivity_option_lookup, "d", FTCL_AUTO_ARGUMENT_NONE},
        {fit_rpt_connectivity_option_lookup, "do", FTCL_AUTO_ARGUMENT_DOWNHILL},
        {modify_lutmask_option_lookup, "n", FTCL_AUTO_ARGUMENT_NUM},
        {modify_io_delay_chain_option_lookup, "delay_chain", FTCL_AUTO_ARGUMENT_NONE},
        {modify_io_delay_chain_option_lookup, "ty", FTCL_AUTO_ARGUMENT_TYPE},
        {fit_rpt_summary_option_lookup, "Netlist", FTCL_AUTO_ARGUMENT_NONE},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.expected, c.lookup(c.word)) << c.word;
}

TEST_F(FtclTclArgsTest, ValuesAreLookedUpByWholeNamesOnly) {
    // Values do not follow the prefix rule of the options: "lu" is refused even though "lut"
    // exists, and case counts here too. Empty and null words again give END.
    EXPECT_EQ(FTCL_AUTO_VALUE_LUT, ftcl_auto_value_lookup("lut"));
    EXPECT_EQ(FTCL_AUTO_VALUE_IO_12_LANE_INPUT_STROBE, ftcl_auto_value_lookup("io_12_lane_input_strobe"));
    EXPECT_EQ(FTCL_AUTO_VALUE_NONE, ftcl_auto_value_lookup("lu"));
    EXPECT_EQ(FTCL_AUTO_VALUE_NONE, ftcl_auto_value_lookup("LUT"));
    EXPECT_EQ(FTCL_AUTO_VALUE_END, ftcl_auto_value_lookup(""));
    EXPECT_EQ(FTCL_AUTO_VALUE_END, ftcl_auto_value_lookup(nullptr));
    EXPECT_STREQ("output", ftcl_auto_value_name(FTCL_AUTO_VALUE_OUTPUT));
    EXPECT_STREQ("i", ftcl_auto_argument_name(FTCL_AUTO_ARGUMENT_I));
    // Option 88 is the last one. The numbering starts at 1, so the table sizes checked next, 88
    // and 7, are also the highest valid numbers.
    EXPECT_STREQ("z", ftcl_auto_argument_name(88));
    EXPECT_EQ(88U, ftcl_auto_name_tables().options.size());
    EXPECT_EQ(7U, ftcl_auto_name_tables().values.size());
}

TEST_F(FtclTclArgsTest, NamesOutOfRangeAreInternalErrors) {
    // These are the numbers just outside 1 to 88: 0, which ends the option lists and so must not
    // be passed on to the name function, a negative one, and 89.
    for (int option : {0, -1, 89})
        EXPECT_INTERNAL_ERROR(ftcl_auto_argument_name(option),
                              "The calling function has passed an illegal FTCL_AUTO_ARGUMENT_ENUM");
    // Values run from 1 to 7, so 0 and 8 are the nearest wrong numbers on either side.
    for (int value : {0, 8})
        EXPECT_INTERNAL_ERROR(ftcl_auto_value_name(value),
                              "The calling function has passed an illegal FTCL_AUTO_VALUE_ENUM");
}

TEST_F(FtclTclArgsTest, DefinitionsCarryPackagesValuesAndGroupsWhereTheCommandHasThem) {
    int per_package[3] = {};
    for (const VTCL_CMD_DEFINITION& def : ftcl_auto_command_definitions) {
        const std::string package = def.package;
        // Slot 0 counts eco_advanced, slot 1 eco and slot 2 whatever is left, so a misspelt
        // package name would show up as a wrong count in the checks after the loop.
        per_package[package == "eco_advanced" ? 0 : package == "eco" ? 1 : 2]++;
        const std::string command = def.command;
        const bool enumerated = command == "modify_io_delay_chain" || command == "create_new_node";
        // Comparing two booleans checks both directions: the two commands with enumerated values
        // must carry the lookup, and the others must not.
        EXPECT_EQ(enumerated, def.value_lookup == ftcl_auto_value_lookup) << command;
        EXPECT_EQ(enumerated, def.value_name == ftcl_auto_value_name) << command;
        const bool grouped = command == "make_connection" || command == "modify_lutmask";
        EXPECT_EQ(grouped, def.exclusive_groups != nullptr) << command;
        // The pointers themselves are compared: a grouped command uses one and the same list for
        // both rules, and for the other commands both are null.
        EXPECT_EQ(def.exclusive_groups, def.one_required_groups) << command;
        EXPECT_EQ(ftcl_auto_argument_name, def.enum_name);
    }
    EXPECT_EQ(1, per_package[0]);
    EXPECT_EQ(22, per_package[1]);
    EXPECT_EQ(21, per_package[2]);
    // The command enum is also the index into the definitions array, so the two must keep the same
    // order. Index 43 is the last of the 44.
    EXPECT_STREQ("fit_get_netlist_cookie", ftcl_auto_command_definitions[FTCL_AUTO_FIT_GET_NETLIST_COOKIE].command);
    EXPECT_STREQ("fit_rpt_bcm_atoms", ftcl_auto_command_definitions[43].command);
}

TEST_F(FtclTclArgsTest, ProcessingBuildsTheCommandObjectOnceAndRefusesANullArgs) {
    const suite_test::TCL_SESSION tcl;  // Tcl objects need the library set up
    // The slot stays null until the command is first parsed, so this check has to come before any
    // processing of fit_place_atom.
    EXPECT_EQ(nullptr, ftcl_auto_command_table().at(FTCL_AUTO_FIT_PLACE_ATOM));
    Tcl_Obj* words[] = {Tcl_NewStringObj("fit_place_atom", -1), Tcl_NewStringObj("-h", -1)};
    for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
    VTCL_ARGS args;
    bool done = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TCL_OK, ftcl_process_fit_place_atom_args(&args, &done, 2, words));
    EXPECT_EQ("Usage: fit_place_atom [-h | -help | -long_help] -atom <string> -gid <string>\n",
              testing::internal::GetCapturedStdout());
    // Help returns TCL_OK just like a normal parse, so only the done flag tells the caller that
    // the command has been answered and must not run.
    EXPECT_TRUE(done);
    VTCL_CMD* built = ftcl_auto_command_table().at(FTCL_AUTO_FIT_PLACE_ATOM);
    ASSERT_NE(nullptr, built);
    VTCL_ARGS again;
    done = false;
    testing::internal::CaptureStdout();
    ftcl_process_fit_place_atom_args(&again, &done, 2, words);
    // The second help text was checked the first time; it is captured only to keep it out of the
    // test's output.
    testing::internal::GetCapturedStdout();
    // The same pointer after the second call shows that the object was reused and not built again.
    EXPECT_EQ(built, ftcl_auto_command_table().at(FTCL_AUTO_FIT_PLACE_ATOM));
    // A null argument object is a programming error and is caught by an assertion, not returned as
    // a Tcl error.
    EXPECT_INTERNAL_ERROR(ftcl_process_fit_place_atom_args(nullptr, &done, 2, words), "args != 0");
    for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
}

}  // namespace
