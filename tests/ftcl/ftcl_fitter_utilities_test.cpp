// ::korvane::fitter_utilities in an interpreter of the suite: the package,
// the command frame (help, argument errors, the project check), numbers in
// option texts, and the netlist commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "tests/ftcl/ftcl_utilities_fixture.h"
#include "h/ksym_sys.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_netlist_dumps.h"
#include "suite/sym/dsym.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/timing/pti.h"

namespace {

using suite_test::TCL_RESULT;

using FitterUtilitiesTest = FTCL_UTILITIES_TEST;

// The frame leaves this text as the command's result, not on standard output, when its project
// check fails. The rows below compare it whole, so its wording and punctuation matter.
const char* const NO_PROJECT =
    "ERROR: No project is currently open. Open an existing project or create a new project.";

// A LUT fed by a design pin, driving a register.
suite_test::DESIGN small_design() {
    // The pin becomes two atoms, "a" and its buffer "a~input", and it is the buffer's output that
    // feeds the LUT. With "l" and "r" this makes four atoms. Only "l" is placed, so it is the only
    // one with a location of its own in the summary test.
    return suite_test::DESIGN_BUILDER()
        .io_in("a")
        .lcell("l", 0xAAAA)
        .ff("r")
        .connect("a~input", CDB_OPORT_O, 0, "l", CDB_IPORT_DATAA)
        .connect("l", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D)
        .place("l", "X1Y1N0")
        .build();
}

TEST_F(FitterUtilitiesTest, PackageProvidesTheTwentyOneCommandsInTableOrder) {
    // Tcl's "package present" does not load anything, so this passes only if the fixture has
    // already loaded the package.
    EXPECT_EQ("1.0", eval("package present ::korvane::fitter_utilities").result);
    const std::vector<std::string> expected = {
        "fit_get_netlist_cookie", "fit_dump_atom_netlist", "fit_rpt_summary",      "fit_debug",
        "fit_rpt_gid",            "fit_find_gid",          "fit_find_node_loc",    "fit_rpt_block",
        "fit_rpt_blocks",         "fit_rpt_route_nodes",   "fit_rpt_block_icd_ports", "fit_rpt_opt_dly",
        "fit_rpt_opt_dly_path",   "fit_rpt_connectivity",  "fit_rpt_dem_dly",      "fit_rpt_dem_cmp",
        "fit_report_routing_delays", "fit_rpt_portmap",    "fit_place_atom",       "fit_rpt_sectors",
        "fit_rpt_bcm_atoms",
    };
    std::vector<std::string> names;
    // The callback table has no stored length; an entry with a null name ends it.
    for (const VTCL_CALLBACK* c = ftcl_fitter_utilities_callbacks; c->name != nullptr; ++c) {
        EXPECT_EQ(0, c->reserved);
        names.emplace_back(c->name);
        // Asking for the origin of the bare name follows an import back to the package's command.
        // It therefore proves both that scripts can use the short name and that no other package's
        // command answers to it.
        EXPECT_EQ("::korvane::fitter_utilities::" + names.back(),
                  eval("namespace origin " + names.back()).result);
    }
    // Comparing the vectors checks the order as well as the names, so a new command must be put at
    // the same position here as in the table.
    EXPECT_EQ(expected, names);
    // The loop only proves that the names in the table exist as commands. The count also catches a
    // command in the namespace that the table does not list.
    EXPECT_EQ("21", eval("llength [info commands ::korvane::fitter_utilities::*]").result);
}

TEST_F(FitterUtilitiesTest, LoadsBesideBothEcoPackages) {
    // One load request for eco has to bring in eco_advanced too, since nothing else here asks for
    // it.
    const TCL_RESULT r = eval("load_package eco");
    EXPECT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("1.0", eval("package present ::korvane::eco").result);
    EXPECT_EQ("1.0", eval("package present ::korvane::eco_advanced").result);
    EXPECT_EQ("22", eval("llength [info commands ::korvane::eco::*]").result);
    EXPECT_EQ("1", eval("llength [info commands ::korvane::eco_advanced::*]").result);
}

TEST_F(FitterUtilitiesTest, InitReturnsZeroWhenProvidingFailsAndUnloadWithdrawsThePackage) {
    // The unload has to come first. Tcl refuses to provide a second version of a package that is
    // already provided, so the 2.0 below can succeed only once 1.0 has been withdrawn.
    ASSERT_EQ(TCL_OK, Fitter_utilities_Unload(m_tcl->interp(), 0));
    EXPECT_EQ("0", eval("namespace exists ::korvane::fitter_utilities").result);
    EXPECT_EQ(TCL_OK, eval("package provide ::korvane::fitter_utilities 2.0").code);
    suite_test::clear_calls();
    // With 2.0 in place, providing 1.0 conflicts. Init still returns TCL_OK, while the register
    // function reports the same failure as TCL_ERROR, so a caller of Init cannot learn of it from
    // the return code.
    EXPECT_EQ(TCL_OK, Fitter_utilities_Init(m_tcl->interp()));
    EXPECT_EQ(TCL_ERROR, ftcl_fitter_utilities_register_tcl());
    EXPECT_EQ("2.0", eval("package present ::korvane::fitter_utilities").result);
    // Two identical entries are expected, one from Init and one from the register function: each
    // starts the setup once and does not try again.
    EXPECT_EQ((std::vector<std::string>{
                  "vtcl_begin_package_setup(::korvane::fitter_utilities, 1.0, null, null, false)",
                  "vtcl_begin_package_setup(::korvane::fitter_utilities, 1.0, null, null, false)",
              }),
              suite_test::calls("vtcl_begin"));
    // Clearing the log again keeps the two setup calls above out of the next comparison.
    // Unregistering goes through the package setup first, now with the shell and library names and
    // true as the last argument, and only then withdraws the package.
    suite_test::clear_calls();
    ftcl_fitter_utilities_unregister_tcl();
    EXPECT_EQ((std::vector<std::string>{
                  "vtcl_begin_package_setup(::korvane::fitter_utilities, 1.0, ecoshell, ftcl_fitter_utilities, true)",
                  "vtcl_unregister_package(::korvane::fitter_utilities, ecoshell, ftcl_fitter_utilities)",
              }),
              suite_test::calls("vtcl_"));
}

TEST_F(FitterUtilitiesTest, FrameAnswersHelpAndArgumentErrorsAndChecksTheProject) {
    struct CASE {
        const char* script;
        int code;
        const char* result;
        const char* out;
    };
    // Help goes to standard output with an empty result, while errors of the frame go to the
    // result with nothing printed. The rows also fix the order of the checks: no project is open
    // in any of them, yet a missing or unknown option is reported first. "-n" is accepted as short
    // for "-netlist", and "-gid x" gets as far as the project check because the frame does not
    // test whether the text is a number.
    const CASE cases[] = {
        {"fit_rpt_summary -h", TCL_OK, "", "Usage: fit_rpt_summary [-h | -help | -long_help] [-netlist]\n"},
        {"fit_place_atom -he", TCL_OK, "",
         "Usage: fit_place_atom [-h | -help | -long_help] -atom <string> -gid <string>\n"},
        {"fit_place_atom -atom a", TCL_ERROR, "Error: The option -gid of fit_place_atom is required", ""},
        {"fit_rpt_summary -gid 5", TCL_ERROR, "Error: Unknown option -gid of fit_rpt_summary", ""},
        {"fit_rpt_summary", TCL_ERROR, NO_PROJECT, ""},
        {"fit_rpt_summary -n", TCL_ERROR, NO_PROJECT, ""},
        {"fit_place_atom -atom a -gid x", TCL_ERROR, NO_PROJECT, ""},
        // The two that need no project, without a facade (debug lines).
        {"fit_get_netlist_cookie", TCL_OK, "0", "Cannot create netlist cookie because facade is NULL\n"},
        {"fit_dump_atom_netlist -name x", TCL_OK, "", "Cannot dump netlist because FACADE is NULL\n"},
    };
    for (const CASE& c : cases) {
        const RUN r = run(c.script);
        EXPECT_EQ(c.code, r.result.code) << c.script;
        EXPECT_EQ(c.result, r.result.result) << c.script;
        EXPECT_EQ(c.out, r.out) << c.script;
    }
    // Without a facade, the cookie and dump commands must return before they reach the netlist
    // library, so the "0" above is a fixed answer and not a computed cookie.
    EXPECT_TRUE(suite_test::calls("fitcc_").empty());
}

TEST_F(FitterUtilitiesTest, PlaceAtomClassifiesTheGidAndRefusesTextsThatAreNoGid) {
    // The design alone, without a facade, is enough for the command to pass the project check and
    // find the atom "l".
    const suite_test::DESIGN design = small_design();
    struct CASE {
        const char* gid;
        int code;
        const char* out;
    };
    // A gid is plain decimal digits from 0 to 4294967295; 4294967296 is one too many, and a sign,
    // a hex prefix, a leading blank or an empty text is refused. The braces are Tcl quoting, so
    // "{}" passes an empty word and "{ 5}" a word that starts with a blank. A number in range that
    // is no place block still ends in TCL_OK and only adds a notice. 2147483649 gets a second
    // notice as a route Id, which 4294967295 does not.
    const CASE cases[] = {
        {"17", TCL_OK, "ftcl_place_atom l at 17\n"},
        {"0", TCL_OK, "ftcl_place_atom l at 0\n"},
        {"4294967295", TCL_OK, "ftcl_place_atom l at 4294967295\nGid 4294967295 is not a placeBlock\n"},
        {"2147483649", TCL_OK,
         "ftcl_place_atom l at 2147483649\nGid 2147483649 is not a placeBlock\nGid 2147483649 is actually a route Id\n"},
        {"4294967296", TCL_ERROR, "ERROR: -gid expects a gid, got '4294967296'\n"},
        {"-1", TCL_ERROR, "ERROR: -gid expects a gid, got '-1'\n"},
        {"+5", TCL_ERROR, "ERROR: -gid expects a gid, got '+5'\n"},
        {"0x10", TCL_ERROR, "ERROR: -gid expects a gid, got '0x10'\n"},
        {"{ 5}", TCL_ERROR, "ERROR: -gid expects a gid, got ' 5'\n"},
        {"{}", TCL_ERROR, "ERROR: -gid expects a gid, got ''\n"},
        {"12345678901", TCL_ERROR, "ERROR: -gid expects a gid, got '12345678901'\n"},
    };
    // Unlike the frame's errors, the gid error is looked for on standard output, together with the
    // TCL_ERROR code.
    for (const CASE& c : cases) {
        const RUN r = run(std::string("fit_place_atom -atom l -gid ") + c.gid);
        EXPECT_EQ(c.code, r.result.code) << c.gid;
        EXPECT_EQ(c.out, r.out) << c.gid;
    }
}

// The integer readers of the other commands, on fit_find_gid's option texts.
TEST_F(FitterUtilitiesTest, IntegerReadersTakeTheLibrarysNumbersAndPrintTheirErrorLine) {
    struct CASE {
        const char* text;
        bool int_ok;
        int int_value;
        bool uint_ok;
        unsigned uint_value;
    };
    // Hex is accepted here, unlike in -gid: 0x10 reads as 16 in both readers. 2147483648 is one
    // above the largest int, so only the unsigned reader takes it, and -3 is taken only by the
    // signed one. "seven" and the empty text fail in both.
    const CASE cases[] = {
        {"7", true, 7, true, 7U},
        {"-3", true, -3, false, 0U},
        {"0x10", true, 16, true, 16U},
        {"4294967295", false, 0, true, 4294967295U},
        {"2147483648", false, 0, true, 2147483648U},
        {"seven", false, 0, false, 0U},
        {"", false, 0, false, 0U},
    };
    for (const CASE& c : cases) {
        // The words are built by hand and not run as a script, because the test needs the parsed
        // arguments afterwards to call the readers on them. "-z" is left out so that it can serve
        // as the absent option further down.
        Tcl_Obj* words[] = {Tcl_NewStringObj("fit_find_gid", -1), Tcl_NewStringObj("-x", -1),
                            Tcl_NewStringObj(c.text, -1), Tcl_NewStringObj("-y", -1), Tcl_NewStringObj("1", -1)};
        // New Tcl objects start with a reference count of zero. Holding one reference on each
        // keeps them alive through parsing and reading, until the matching release at the end of
        // the loop.
        for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
        VTCL_ARGS args;
        bool done = false;
        ASSERT_EQ(TCL_OK, ftcl_process_fit_find_gid_args(&args, &done, 5, words)) << c.text;
        // No row yields -99 or 99, so finding them afterwards shows that a failed read left the
        // variable untouched.
        int i = -99;
        unsigned u = 99;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.int_ok, ftcl_int_option(args, FTCL_AUTO_ARGUMENT_X, &i)) << c.text;
        EXPECT_EQ(c.uint_ok, ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_X, &u)) << c.text;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.int_ok ? c.int_value : -99, i) << c.text;
        EXPECT_EQ(c.uint_ok ? c.uint_value : 99U, u) << c.text;
        // Both readers run under one capture, the signed one first, so the error lines are joined
        // in that order. "-3" gives only the unsigned line, "4294967295" only the signed one and
        // "seven" both.
        std::string expected;
        if (!c.int_ok) expected += std::string("ERROR: -x expects an integer, got '") + c.text + "'\n";
        if (!c.uint_ok) expected += std::string("ERROR: -x expects an unsigned integer, got '") + c.text + "'\n";
        EXPECT_EQ(expected, out) << c.text;
        // An absent option keeps the value.
        EXPECT_TRUE(ftcl_int_option(args, FTCL_AUTO_ARGUMENT_Z, &i));
        EXPECT_EQ(c.int_ok ? c.int_value : -99, i);
        for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
    }
}

TEST_F(FitterUtilitiesTest, CookieIsTheFacadesNetlistCookiePrintedUnsigned) {
    const suite_test::DESIGN design = small_design();
    const std::unique_ptr<CMP_FACADE> facade = suite_test::make_facade(design);
    EXPECT_EQ(std::to_string(suite::fitcc_netlist_cookie_sum(design.top())), eval("fit_get_netlist_cookie").result);
    // The scripted values are handed out one per call. 9223372036854775813 is 2^63 + 5 and would
    // print as -9223372036854775803 if the command went through a signed type; the second value
    // would print as -1.
    suite_test::script("fitcc_get_atom_netlist_cookie", {9223372036854775813ULL, 18446744073709551615ULL});
    EXPECT_EQ("9223372036854775813", eval("fit_get_netlist_cookie").result);
    EXPECT_EQ("18446744073709551615", eval("fit_get_netlist_cookie").result);
}

TEST_F(FitterUtilitiesTest, DumpWritesTheTwoFilesAfterTheFacadeNameAndRefusesPaths) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("ftcl_dump_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    // The dump files are named without a folder and land in the current directory, so the test
    // moves into a folder of its own before running the command.
    std::filesystem::current_path(folder);
    {
        // The inner block ends the life of the facade, and then of the design, before the test
        // leaves the folder and deletes it.
        const suite_test::DESIGN design = small_design();
        const std::unique_ptr<CMP_FACADE> facade = suite_test::make_facade(design);
        // The facade's name is the first part of both file names expected below, so the test stops
        // here if it differs.
        ASSERT_EQ("builder", facade->get_name());
        // Refused are an absolute path, a relative one with a slash, and the two names that stand
        // for directories.
        for (const char* name : {"/tmp/x", "a/b", ".", ".."}) {
            const RUN r = run(std::string("fit_dump_atom_netlist -name ") + name);
            EXPECT_EQ(TCL_ERROR, r.result.code) << name;
            EXPECT_EQ(std::string("ERROR: -name expects a name without a path, got '") + name + "'\n", r.out);
        }
        // The refusal has to come before any dump starts; an error code after a file had been
        // written would not be enough.
        EXPECT_TRUE(suite_test::calls("fitcc_dump").empty());
        EXPECT_EQ(TCL_OK, eval("fit_dump_atom_netlist -name x").code);
        EXPECT_EQ((std::vector<std::string>{"fitcc_dump_atom_netlist_to_txt_file(builder.x.atom_netlist)",
                                            "fitcc_dump_atom_netlist_to_atm_file(builder.x.atm)"}),
                  suite_test::calls("fitcc_dump"));
        // The call log only shows that the dumps were requested. Reading the files back checks
        // their content against text made directly from the same top block.
        EXPECT_EQ(suite::cut_atom_dump_text(design.top()), suite_test::read_file("builder.x.atom_netlist"));
        EXPECT_EQ(suite::fitcc_atm_text(design.top()), suite_test::read_file("builder.x.atm"));
    }
    // The old directory is restored before the folder is removed, because some systems refuse to
    // delete the current directory and later tests would otherwise run in one that is gone.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

TEST_F(FitterUtilitiesTest, SummaryPrintsTheDeviceAndWithNetlistEveryAtom) {
    const suite_test::DESIGN design = small_design();
    // The node count is read from the current device so that the test does not depend on the size
    // of its routing data. This text opens the output of all three runs below.
    const std::string device =
        "Device DUSKAR_S1 (duskar_s1)\n  Num routing elements: " +
        std::to_string(DMGR_UTILITY::get_current_device()->get_route_info()->get_node_count()) +
        "\nFound lab enum LAB\n";
    RUN r = run("fit_rpt_summary");
    EXPECT_EQ(TCL_OK, r.result.code);
    EXPECT_EQ(device, r.out);

    // Without a facade there is no chip entry to read the netlist from.
    r = run("fit_rpt_summary -netlist");
    // The device part and the netlist heading are printed before the facade is looked for, so a
    // failing command still leaves partial output.
    EXPECT_EQ(TCL_ERROR, r.result.code);
    EXPECT_EQ(device + "Netlist Summary:\nERROR: no compiler facade with a chip database entry\n", r.out);

    const std::unique_ptr<CMP_FACADE> facade = suite_test::make_facade(design);
    r = run("fit_rpt_summary -netlist");
    EXPECT_EQ(TCL_OK, r.result.code);
    // The first use makes the delay estimation model's wrapper.
    std::ostringstream dem;
    // The model's address changes from run to run, so it is taken from the instance itself. The
    // cast to a void pointer makes the stream print an address in the same form as the command.
    dem << "Getting netlist...\nGetting DEM...\nFTCL_DEM_WRAPPER ready. _dem "
        << static_cast<const void*>(PTI_DEM::get_instance()) << "\n";
    // Atom ids and the gid of "l" are asked from the design, so the expected text does not rely on
    // how the builder numbers things.
    const auto id = [&](const char* name) { return std::to_string(design.atom(name)->get_id()); };
    const std::string gid_l = std::to_string(design.atom("l")->get_location_index());
    // Atoms are expected in the order pin, buffer, LUT, register. Terminals are listed whether or
    // not they are connected: "l" shows DATAB to DATAF although only DATAA is wired.
    EXPECT_EQ(device + "Netlist Summary:\n" + dem.str() +
                  // The pin has no input terminal.
                  "Atom [" + id("a") + "] gid 4294967295 PORT a (-1,-1)\nIterms \nOterms \n  Term [0] portout 0 PORTOUT\n" +
                  "Atom [" + id("a~input") + "] gid 4294967295 IO_IBUF a~input (-1,-1)\nIterms \n"
                  "  Term [0] padin 0 PADIN\nOterms \n  Term [0] o 0 O\n" +
                  "Atom [" + id("l") + "] gid " + gid_l + " LUT l (-1,-1)\nIterms \n  Term [0] DATAA 0 DATAA\n" +
                  "  Term [1] DATAB 0 DATAB\n  Term [2] DATAC 0 DATAC\n  Term [3] DATAD 0 DATAD\n"
                  "  Term [4] DATAE 0 DATAE\n  Term [5] DATAF 0 DATAF\n  Term [6] cin 0 CIN\n"
                  "  Term [7] sharein 0 SHAREIN\nOterms \n  Term [0] combout 0 COMBOUT\n  Term [1] cout 0 COUT\n"
                  "  Term [2] shareout 0 SHAREOUT\n" +
                  "Atom [" + id("r") + "] gid 4294967295 FF r (-1,-1)\nIterms \n  Term [0] d 0 D\n  Term [1] clk 0 CLK\n"
                  "  Term [2] ena 0 ENA\n  Term [3] clrn 0 CLRN\n  Term [4] sclr 0 SCLR\nOterms \n  Term [0] q 0 Q\n",
              r.out);
}

TEST_F(FitterUtilitiesTest, ElementNamesAreLookedUpWithoutRegardToCase) {
    // The generic element is the answer for an empty or unknown name. No error is raised, so a
    // caller must compare with it to notice a failed lookup.
    const DEV_ELEMENT_ENUM generic = dsym_get_generic_dev_element_enum();
    EXPECT_EQ(226, device_element_from_name("LAB"));
    EXPECT_EQ(226, device_element_from_name("lab"));
    EXPECT_EQ(generic, device_element_from_name(""));
    EXPECT_EQ(generic, device_element_from_name("no_such_element"));
    // The same text "LAB" in the metadata namespace is a different symbol from the location
    // element. Wrapping it in the scoped type must fail with a message that names both the symbol
    // and the namespace it was expected in.
    EXPECT_INTERNAL_ERROR(
        (KSYM_SCOPED_SYMBOL<DEV_LOCATION_ELEMENT_NAMESPACE>(KSYM::use(KSYM_NS_METADATA, "LAB"))),
        "Symbol " + KSYM::use(KSYM_NS_METADATA, "LAB").full_name() + " does not belong to namespace " +
            KSYM_NAMESPACE(KSYM_NS_DEV_LOCATION_ELEMENT).cname());
}

}  // namespace
