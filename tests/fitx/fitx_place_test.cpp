// Placement by hand (fitx_place_atom) and by location assignment
// (fitx_place_constrained) on a loaded stage.
#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "tests/fitx/fitx_place_fixture.h"

namespace {

using suite_test::TCL_RESULT;
using fitx_test::FitxPlaceTest;
using fitx_test::lower;

// Places atoms through the Tcl commands and checks the code, the text, the atoms' locations and
// the debug lines. Each test builds a small design and loads its plan stage with start(); expected
// gids are asked from the device, not written down. The first test goes through the forms of
// fitx_place_atom in a table and clears both atoms before each row. The others check the list
// printed for an unknown element and placement by LOCATION assignments.
TEST_F(FitxPlaceTest, PlaceAtomFormsAndFailures) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.ff("top|a").ff("top|b");
    start(&builder);
    const DEV_GID ff = place()->gids(DEV_ELEMENT_FF).at(3);
    // The coordinates are read back from the gid, so the rows with -x, -y and -z have to lead to
    // that same gid again.
    const int x = place()->get_x(ff), y = place()->get_y(ff), sub = place()->get_sub(ff);
    const DEV_GID local = route()->gids(DEV_ELEMENT_LOCAL).at(2);
    const DYGR_ROUTE_ELEMENT* line = route()->get_route_element(local);
    const std::string xyz = " -x " + std::to_string(x) + " -y " + std::to_string(y) + " -z " + std::to_string(sub);
    const std::string site = place()->get_name(ff);
    const std::string b_id = std::to_string(design->atom("top|b")->get_id());
    const DEV_GID past_place = place()->get_gid_count();
    // The node count with the top bit set, as gids on the routing side have it. Together with
    // past_place it gives one gid to refuse on each side.
    const DEV_GID past_route = 0x80000000u | route()->get_node_count();

    struct CASE {
        std::string args;
        int code;
        std::string result;
        std::string a, b;   // locations of top|a and top|b afterwards
        std::string debug;  // first debug line, "" for none
    };
    // Each row gives the locations of both atoms because -atom_id wins over -atom: with both
    // options given, top|b is placed and top|a stays at "-". Placing by coordinates or by gid
    // prints no debug line when it succeeds, placing by location text prints one.
    const std::vector<CASE> cases = {
        // Element names in any case; -i below 0 is the place form.
        {"-atom top|a -dev_element ff" + xyz, TCL_OK, "", at(ff, DEV_ELEMENT_FF), "-", ""},
        {"-atom top|a -dev_element Ff" + xyz + " -i -1", TCL_OK, "", at(ff, DEV_ELEMENT_FF), "-", ""},
        {"-atom_id " + b_id + " -atom top|a -dev_element FF" + xyz, TCL_OK, "", "-", at(ff, DEV_ELEMENT_FF), ""},
        {"-atom top|a -dev_element local -x " + std::to_string(line->get_x()) + " -y " + std::to_string(line->get_y()) +
             " -z " + std::to_string(line->get_z()) + " -i " + std::to_string(line->get_index()),
         TCL_OK, "", at(local, DEV_ELEMENT_LOCAL), "-", ""},
        // Nothing at the coordinates, unknown names: false without a text.
        {"-atom top|a -dev_element ff -x " + std::to_string(x) + " -y " + std::to_string(y) + " -z 999", TCL_ERROR, "",
         "-", "-",
         "No valid place gid found for dev elem ff and x " + std::to_string(x) + ", y " + std::to_string(y) +
             " , z 999"},
        {"-atom top|a -dev_element local -x 0 -y 0 -z 0 -i 999", TCL_ERROR, "", "-", "-",
         "No valid route gid found for dev elem local and x 0, y 0 , z 0, i 999"},
        {"-atom top|a -dev_element flipflop" + xyz, TCL_ERROR, "", "-", "-", "dev element flipflop not found"},
        {"-atom top|nobody -dev_element ff" + xyz, TCL_ERROR, "", "-", "-", "could not find atom top|nobody"},
        {"-atom_id 4000 -dev_element ff -gid 1", TCL_ERROR, "", "-", "-", "could not find atom 4000"},
        // A gid is stored with the element as given, once it names a place
        // or a routing element of the device.
        {"-atom top|a -dev_element lab -gid " + std::to_string(ff), TCL_OK, "", at(ff, DEV_ELEMENT_LAB), "-", ""},
        {"-atom top|a -dev_element LOCAL -gid " + std::to_string(local), TCL_OK, "", at(local, DEV_ELEMENT_LOCAL), "-",
         ""},
        {"-atom top|a -dev_element ff -gid " + std::to_string(past_place), TCL_ERROR,
         "Error: gid " + std::to_string(past_place) + " names no location or routing element of the device", "-", "-",
         ""},
        {"-atom top|a -dev_element ff -gid " + std::to_string(past_route), TCL_ERROR,
         "Error: gid " + std::to_string(past_route) + " names no location or routing element of the device", "-", "-",
         ""},
        // Location texts, in any case.
        {"-atom top|a -location " + site, TCL_OK, "", at(ff, DEV_ELEMENT_FF), "-",
         "Atom top|a (" + std::to_string(design->atom("top|a")->get_id()) +
             ") placed at location : GID: " + std::to_string(ff) + " Element FF"},
        {"-atom_id " + b_id + " -location " + lower(site), TCL_OK, "", "-", at(ff, DEV_ELEMENT_FF),
         "Atom top|b (" + b_id + ") placed at location : GID: " + std::to_string(ff) + " Element FF"},
        {"-atom top|a -location X999Y0N0", TCL_ERROR, "", "-", "-", "location X999Y0N0 not found"},
        {"-atom top|nobody -location " + site, TCL_ERROR, "", "-", "-", "atom top|nobody not found"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.args);
        // Without this a location left by an earlier row would still show after a failing one,
        // where "-" is expected.
        design->atom("top|a")->clear_location();
        design->atom("top|b")->clear_location();
        // Debug lines pile up over the rows, so the first new line of this row is the one at index
        // before.
        const std::size_t before = suite_test::debug_lines("FITX").size();
        const TCL_RESULT r = eval("fitx_place_atom " + c.args);
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.a, where("top|a"));
        EXPECT_EQ(c.b, where("top|b"));
        const std::vector<std::string> lines = suite_test::debug_lines("FITX");
        if (c.debug.empty()) {
            EXPECT_EQ(before, lines.size());
        } else {
            ASSERT_LT(before, lines.size());
            EXPECT_EQ(c.debug, lines[before]);
        }
    }
}

TEST_F(FitxPlaceTest, UnknownElementListsTheValidNames) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    builder.ff("top|a");
    start(&builder);
    const std::size_t before = suite_test::debug_lines("FITX").size();
    EXPECT_EQ(TCL_ERROR, eval("fitx_place_atom -atom top|a -dev_element nothing -gid 1").code);
    const std::vector<std::string> lines = suite_test::debug_lines("FITX");
    // One name per element below the generic one.
    ASSERT_EQ(before + 2 + DEV_ELEMENT_GENERIC - 1, lines.size());
    EXPECT_EQ("dev element nothing not found", lines[before]);
    EXPECT_EQ("Valid Dev ELEMENTS:", lines[before + 1]);
    // Two heading lines come first and the names start with element 1, so element n is expected at
    // index before + 1 + n, and DEV_ELEMENT_GENERIC - 1 names follow the headings.
    EXPECT_EQ("LAB", lines[before + 1 + DEV_ELEMENT_LAB]);
    EXPECT_EQ("CLK_PIN", lines.back());
}

TEST_F(FitxPlaceTest, ConstrainedPlacementFollowsTheAssignmentsOnly) {
    suite_test::DESIGN_BUILDER builder("duskar_t1");
    // One atom per case: top|a has an assignment, top|b the same place in lower case, top|c an
    // unknown place and top|d none. top|e is placed elsewhere beforehand, and top|f is placed but
    // has no assignment.
    builder.ff("top|a").ff("top|b").ff("top|c").ff("top|d").ff("top|e").lcell("top|f");
    builder.assignment("LOCATION", "FF_X1Y1N1", "top|a")
        .assignment("LOCATION", "ff_x1y1n1", "top|b")  // the same place twice
        .assignment("LOCATION", "NOWHERE_X99", "top|c")
        .assignment("LOCATION", "FF_X1Y1N2", "top|e");
    start(&builder);
    // Found by coordinates, so the check does not lean on the name lookup that the assignments go
    // through: FF_X1Y1N1 is x 1, y 1 and sub 1.
    const DEV_GID site = place()->get_gid(DEV_ELEMENT_FF, 1, 1, 1);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, site);
    // A placed atom moves to its assignment; atoms without one stay put.
    ASSERT_EQ(TCL_OK, eval("fitx_place_atom -atom top|e -location FF_X1Y1N4").code);
    // Placing by hand accepts an lcell at a flip-flop location, and at one that top|e holds
    // already.
    ASSERT_EQ(TCL_OK, eval("fitx_place_atom -atom top|f -location FF_X1Y1N4").code);
    const std::string f_before = where("top|f");

    const TCL_RESULT r = eval("fitx_place_constrained");
    // NOWHERE_X99 names no place, yet the command succeeds and just leaves top|c unplaced.
    EXPECT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(at(site, DEV_ELEMENT_FF), where("top|a"));
    EXPECT_EQ(at(site, DEV_ELEMENT_FF), where("top|b"));
    EXPECT_EQ("-", where("top|c"));
    EXPECT_EQ("-", where("top|d"));
    EXPECT_EQ(at(place()->get_gid(DEV_ELEMENT_FF, 1, 1, 2), DEV_ELEMENT_FF), where("top|e"));
    EXPECT_EQ(f_before, where("top|f"));
    const auto scopes = suite::profile_scopes();
    // Commands run earlier in the test, such as fitx_load_stage, leave scopes too, so the two of
    // interest are counted from the end. The size check keeps size() - 2 from wrapping round below
    // zero.
    ASSERT_LE(2u, scopes.size());
    EXPECT_EQ("fitx_place_constrained", scopes[scopes.size() - 2].name);
    EXPECT_EQ("FITX::place_constrained", scopes.back().name);
}

}  // namespace
