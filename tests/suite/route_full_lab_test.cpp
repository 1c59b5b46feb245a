// A LAB filled to every rule limit (the test kit's FULL_LAB) routes on an
// otherwise empty device: the LAB held at its block by location
// assignments, its pins planned and moved by the placer under several
// seeds, the port maps filled from the placement, every net routed by the
// stand-in router into the chip routing and the independent check passing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain_place.h"
#include "suite/route/route_design.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/lab_fixture.h"

namespace {

using suite_test::FULL_LAB;
using suite_test::CROWDED_LAB;

struct FULL_LAB_CASE {
    const char* where;
    int x, y;  // the LAB is the one nearest; -1 the middle
    std::uint32_t seed;
};

class RouteFullLabTest : public suite_test::FIT_ENV_TEST {
protected:
    // The LAB block nearest (x, y).
    static DEV_GID lab_near(const DEV_DEVICE_DATA& d, int x, int y) {
        DEV_GID best = DEV_ILLEGAL_GLOBAL_ID;
        int best_distance = 0;
        for (DEV_GID g = 0; g < d.gid_count(); ++g) {
            if (d.gid_sub[g] != 0xFFFF || d.type_at(d.gid_x[g], d.gid_y[g]).block_impl != DEV_PHYS_IMPL_LAB) continue;
            const int distance = std::abs(d.gid_x[g] - x) + std::abs(d.gid_y[g] - y);
            if (best == DEV_ILLEGAL_GLOBAL_ID || distance < best_distance) {
                best = g;
                best_distance = distance;
            }
        }
        return best;
    }
    void route_cases(const std::vector<FULL_LAB_CASE>& cases);
    // Places the bound design, fills the port maps, routes every net and
    // runs the check.
    void place_route_check(const suite::PLACE_SETTINGS& settings);
    void close() {
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
};

// The full LAB held at the LAB nearest each case's tile, placed (its pads
// planned and annealed) with the case's seed, port maps filled, every net
// routed and the check passing.
void RouteFullLabTest::route_cases(const std::vector<FULL_LAB_CASE>& cases) {
    const std::string part = "duskar_s1";
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device(part)->data();
    for (const FULL_LAB_CASE& c : cases) {
        const int x = c.x < 0 ? d.nx / 2 : c.x, y = c.y < 0 ? d.ny / 2 : c.y;
        SCOPED_TRACE(std::string(c.where) + ", seed " + std::to_string(c.seed));
        const DEV_GID lab = lab_near(d, x, y);
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, lab);
        const std::string tile = "X" + std::to_string(d.gid_x[lab]) + "Y" + std::to_string(d.gid_y[lab]);
        suite_test::DESIGN_BUILDER b(part);
        FULL_LAB::add(b);
        for (int sub = 0; sub < 60; ++sub)
            b.assignment("LOCATION", tile + "N" + std::to_string(sub), FULL_LAB::atom(sub));
        open(b);

        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        suite::PLACE_SETTINGS settings;
        settings.seed = c.seed;
        const suite::PLACE_RESULT placed = suite::place_design(input, settings, nullptr);
        ASSERT_TRUE(placed.ok) << placed.error;
        for (int sub = 0; sub < 60; ++sub)
            ASSERT_EQ(lab + 1 + static_cast<DEV_GID>(sub), m_design->atom(FULL_LAB::atom(sub))->get_location_index());

        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), part));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        const bool routed =
            suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error);
        EXPECT_TRUE(routed) << error;
        if (routed) {
            EXPECT_EQ("", suite_test::fit_check_report());
        }
        close();
    }
}

void RouteFullLabTest::place_route_check(const suite::PLACE_SETTINGS& settings) {
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    const suite::PLACE_RESULT placed = suite::place_design(input, settings, nullptr);
    ASSERT_TRUE(placed.ok) << placed.error;
    ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), DMGR_UTILITY::get_current_device()->data().part.name));
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    const bool routed =
        suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error);
    EXPECT_TRUE(routed) << error;
    if (routed) {
        EXPECT_EQ("", suite_test::fit_check_report());
    }
}

}  // namespace

TEST_F(RouteFullLabTest, ALabFilledToEveryRuleLimitRoutesOnAnEmptyDevice) {
    route_cases({{"middle", -1, -1, 1}, {"middle", -1, -1, 2}, {"middle", -1, -1, 3}});
}

// Near the edges, where the pads' nets arrive from the side beyond which
// the grid ends: the wires that would start off the grid start at its edge.
TEST_F(RouteFullLabTest, ALabFilledToEveryRuleLimitRoutesNearTheEdges) {
    route_cases({{"corner", 0, 0, 1}, {"edge", -1, 0, 1}, {"edge", 0, -1, 2}, {"near corner", 4, 4, 3}});
}

// A LAB whose ALEs crowd one line class: eight on its eight lines, held
// where drawn, route; nine, held to the LAB (their registers, or all of
// them, at their sites), are arranged by either start so that no class
// carries more signals than its lines (the LUTs of a pair part, each
// leaving the class free), and route.
TEST_F(RouteFullLabTest, ALabCrowdingOneLineClassRoutesHeldAtItsLinesOrArrangedByThePlacer) {
    enum HOLD { SITES, REGISTERS_AT_SITES, LAB };
    struct CASE {
        const char* name;
        int crowding;
        HOLD hold;
        suite::PLACE_START start;
    };
    const std::vector<CASE> cases = {
        {"eight at their sites", 8, SITES, suite::PLACE_START::CONSTRUCTIVE},
        {"nine, registers at their sites, constructive", 9, REGISTERS_AT_SITES, suite::PLACE_START::CONSTRUCTIVE},
        {"nine, registers at their sites, analytic", 9, REGISTERS_AT_SITES, suite::PLACE_START::ANALYTIC},
        {"nine in the LAB, constructive", 9, LAB, suite::PLACE_START::CONSTRUCTIVE},
        {"nine in the LAB, analytic", 9, LAB, suite::PLACE_START::ANALYTIC},
    };
    const std::string part = "duskar_s1";
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device(part)->data();
    const DEV_GID lab = lab_near(d, d.nx / 2, d.ny / 2);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, lab);
    const DEV_TILE_TYPE& type = d.type_at(d.gid_x[lab], d.gid_y[lab]);
    const std::string tile = "X" + std::to_string(d.gid_x[lab]) + "Y" + std::to_string(d.gid_y[lab]);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        suite_test::DESIGN_BUILDER b(part);
        const std::vector<suite_test::CROWDED_LAB::ATOM> atoms = suite_test::CROWDED_LAB::add(b, type, c.crowding);
        for (const auto& a : atoms) {
            const bool reg = a.name.find("creg") != std::string::npos;
            const bool at_site = c.hold == SITES || (c.hold == REGISTERS_AT_SITES && reg);
            b.assignment("LOCATION", at_site ? tile + "N" + std::to_string(a.sub) : tile, a.name);
        }
        open(b);
        suite::PLACE_SETTINGS settings;
        settings.start = c.start;
        place_route_check(settings);
        close();
    }
}
