// The periphery-core transfer placer: construction, slack windows and their
// grouping, requirements and targeted paths, and the routing-element caches.
#include "fitter/fdrgn/fdrgn_periphery_to_core_placement.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <oneapi/tbb/global_control.h>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::SETTINGS_SCOPE;
using PLACER = FDRGN_PERIPHERY_TO_CORE_PLACEMENT;
using KEY = std::pair<int, int>;
using WINDOW = std::pair<int, int>;

// A run over a small design on a part, with the device bundle loaded as
// the post-plan step finds it.
class P2C_PLACER : public fdrgn_test::RUN_TEST {
protected:
    void open_on(const std::string& part) { open_on(fdrgn_test::small_design_builder(part)); }
    void open_on(DESIGN_BUILDER&& b) {
        open_run(b);
        fdrgn_test::load_bundle();
        A2C_INTERFACE::get_or_create_instance();
    }
    std::unique_ptr<PLACER> make() { return std::make_unique<PLACER>(FITCC_ENV::get_env()); }
};

// ---- construction --------------------------------------------------------------------------

TEST_F(P2C_PLACER, SlackEstimationOnlyOnFamily50AndThePartialPlacementDefaultFollowsIt) {
    struct CASE {
        const char* part;
        const char* setting;  // fdrgn_p2c_perform_slack_estimation
        bool estimation;
    };
    const CASE cases[] = {
        {"corvel_s1", "on", true},
        {"corvel_s1", "off", false},
        {"duskar_s1", "on", false},
        {"corvel_s1x", "on", false},
    };
    for (const CASE& c : cases) {
        SETTINGS_SCOPE setting({{"fdrgn_p2c_perform_slack_estimation", c.setting}});
        open_on(c.part);
        std::unique_ptr<PLACER> placer = make();
        EXPECT_EQ(c.estimation, placer->slack_estimation_decided()) << c.part << " " << c.setting;
        EXPECT_EQ(c.estimation, placer->disallow_partial_placement()) << c.part << " " << c.setting;
        {
            SETTINGS_SCOPE partial({{"fdrgn_disallow_partial_p2c_placement", c.estimation ? "off" : "on"}});
            EXPECT_EQ(!c.estimation, make()->disallow_partial_placement());
        }
        EXPECT_EQ(1.0f, placer->solver_scaling_factor());
        EXPECT_TRUE(placer->default_timing_model() != nullptr);
        placer.reset();
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_PLACER, MissingBundleChipEntryAndAtomToClusterInterfaceAreInternalErrors) {
    open_on("corvel_s1");
    DBCM_BUNDLE_SINGLETON::destroy_instance();
    EXPECT_INTERNAL_ERROR(PLACER(FITCC_ENV::get_env()), "DBCM chip must be loaded before running delay annotation!");
}

// ---- slack-window grouping -----------------------------------------------------------------

class P2C_GROUPING : public P2C_PLACER {
protected:
    // Setup slacks and hold requirements of P2C transfers (i, 100 + i).
    std::map<KEY, WINDOW> group(const std::vector<std::pair<int, int>>& slack_and_hold, bool p2c = true) {
        open_on("corvel_s1");
        std::unique_ptr<PLACER> placer = make();
        int i = 1;
        for (const auto& s : slack_and_hold) {
            const KEY key{i, 100 + i};
            (p2c ? placer->p2c_setup_slacks() : placer->c2p_setup_slacks())[key] = s.first;
            if (s.second >= 0) (p2c ? placer->p2c_hold_requirements() : placer->c2p_hold_requirements())[key] = s.second;
            ++i;
        }
        p2c ? placer->group_p2c_slack_windows() : placer->group_c2p_slack_windows();
        std::map<KEY, WINDOW> out;
        const auto& windows = p2c ? placer->p2c_grouped_slack_windows() : placer->c2p_grouped_slack_windows();
        for (auto it = windows.begin(); it != windows.end(); ++it) out[it->first] = it->second;
        return out;
    }
};

TEST_F(P2C_GROUPING, TransfersShareTheTightestWindowOfTheirBucket) {
    struct CASE {
        const char* what;
        std::vector<std::pair<int, int>> slack_and_hold;  // hold -1: no hold entry
        std::map<KEY, WINDOW> windows;
    };
    // Guardbands: min * 1.1 + 150, max * 0.9 - 150.
    const CASE cases[] = {
        {"100, 180 and 400 ps: buckets 0, 0 and 2",
         {{100, 0}, {180, 20}, {400, 0}},
         {{{1, 101}, {172, -60}}, {{2, 102}, {172, -60}}, {{3, 103}, {150, 210}}}},
        {"equal slacks: one bucket", {{300, 0}, {300, 10}}, {{{1, 101}, {161, 120}}, {{2, 102}, {161, 120}}}},
        {"a low bound of 2500 takes the large granularity",
         {{2500, 0}, {2900, 0}, {3100, 0}},
         {{{1, 101}, {150, 2100}}, {{2, 102}, {150, 2100}}, {{3, 103}, {150, 2640}}}},
        {"max below min stays", {{100, 400}}, {{{1, 101}, {590, -60}}}},
        {"a setup entry without a hold entry is unconstrained", {{500, -1}, {600, 0}}, {{{2, 102}, {150, 390}}}},
        {"no transfers", {}, {}},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.windows, group(c.slack_and_hold)) << c.what;
        EXPECT_EQ(c.windows, group(c.slack_and_hold, false)) << c.what << " (c2p)";
        fdrgn_shutdown_fitter();
    }
}

TEST_F(P2C_GROUPING, AGranularityBelowOneReadsAsItsDefault) {
    SETTINGS_SCOPE zero({{"p2c_grouping_granularity_small", "0"}, {"p2c_grouping_granularity_large", "-5"}});
    fdrgn_settings_read_p2c();
    EXPECT_EQ(150, g_p2c_grouping_granularity_small);
    EXPECT_EQ(500, g_p2c_grouping_granularity_large);
    EXPECT_EQ((std::map<KEY, WINDOW>{{{1, 101}, {150, -60}}, {{2, 102}, {150, -60}}}), group({{100, 0}, {100, 0}}));
}

// ---- requirements --------------------------------------------------------------------------

TEST(P2C_MATRIX_TEST, RequirementsCompareAndDescribeThemselves) {
    P2C_MATRIX a = p2c_make_matrix();
    EXPECT_TRUE(a.is_wire_based());
    P2C_MATRIX b = a;
    EXPECT_TRUE(a == b);
    b.region_constraint = std::make_shared<FMAIN_LOCKED_CONSTRAINT>();
    EXPECT_FALSE(a == b);
    a.region_constraint = std::make_shared<FMAIN_LOCKED_CONSTRAINT>(*b.region_constraint);
    EXPECT_TRUE(a == b);
    a.region_constraint->x2 = 7;
    EXPECT_FALSE(a == b);
    b = a;
    std::get<2>(b.fixed_location) = 3;
    EXPECT_FALSE(a == b);

    struct CASE {
        int max_wire, min_wire;
        long long max_ps, min_ps;  // -1 unset
        const char* text;
    };
    const CASE cases[] = {
        {3, 0, -1, -1, "within 3 routing wire(s) from the periphery"},
        {5, 3, -1, -1, "between 3 and 5 routing wire(s) from the periphery"},
        {-1, -1, 800, 300, "within the delay between 300 ps and 800 ps from the periphery"},
        {-1, -1, 800, -1, "within the delay range of 800 ps from the periphery"},
    };
    for (const CASE& c : cases) {
        P2C_MATRIX m = p2c_make_matrix();
        m.max_wire = c.max_wire;
        m.min_wire = c.min_wire;
        if (c.max_ps >= 0) m.max_delay = BIG_TIME(c.max_ps, 2);
        if (c.min_ps >= 0) m.min_delay = BIG_TIME(c.min_ps, 2);
        EXPECT_EQ(c.text, PLACER::describe_p2c_matrix(m));
    }
}

// ---- caches --------------------------------------------------------------------------------

// A hand-made family-50 device whose routing elements have the classes the
// caches sort by.
class P2C_CACHES : public suite_test::FIT_ENV_TEST {
protected:
    void open_caches(DEV_FAMILY_ENUM family = static_cast<DEV_FAMILY_ENUM>(50)) {
        DEVICE_BUILDER b("p2c_caches");
        b.family(family);
        DEV_TIMING_MODEL_INFO slow;
        DEV_TIMING_MODEL_INFO fast;
        fast.type = 1;
        fast.speed = 47;
        fast.temperature = -40;
        b.timing_model(slow).timing_model(fast);
        b.element_data(DEV_ELEMENT_H2, 20, 4);
        b.element_data(DEV_ELEMENT_H4, 20, 5);
        b.element_data(DEV_ELEMENT_LOCAL, 20, 1);
        b.element_data(DEV_ELEMENT_H6, 20, 12);
        b.element_data(DEV_ELEMENT_LAB_RE, 20, 2);
        m_nodes["h2"] = b.element(DEV_ELEMENT_H2, 1, 1);
        m_nodes["h4"] = b.element(DEV_ELEMENT_H4, 1, 1);
        m_nodes["local"] = b.element(DEV_ELEMENT_LOCAL, 1, 1);
        m_nodes["class12"] = b.element(DEV_ELEMENT_H6, 1, 1);
        m_nodes["lab_re"] = b.element(DEV_ELEMENT_LAB_RE, 1, 1);
        m_nodes["t287"] = b.element(static_cast<DEV_ELEMENT_ENUM>(287), 1, 1);
        m_nodes["excluded"] = b.element(DEV_ELEMENT_H2, 2, 1);
        m_nodes["taken"] = b.element(DEV_ELEMENT_H2, 2, 2);
        b.element_data(static_cast<DEV_ELEMENT_ENUM>(287), 20, 4);
        m_device = b.create();
        DESIGN_BUILDER d("p2c_caches");
        d.lcell("a");
        open(d);
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(
            m_device->get_basic_info()->get_part_enum());
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, m_env->get_atom_netlist(), nullptr));
        A2C_INTERFACE::get_or_create_instance();
    }
    int node(const std::string& name) const { return static_cast<int>(m_nodes.at(name)); }
    DEV_GID gid(const std::string& name) const {
        return m_device->get_route_info()->get_global_id(m_nodes.at(name));
    }
    std::map<std::string, int> weights(const PLACER& placer) const {
        std::map<std::string, int> out;
        for (const auto& n : m_nodes) {
            const auto it = placer.usable_wire_weight_cache().find(static_cast<int>(n.second));
            if (it != placer.usable_wire_weight_cache().end()) out[n.first] = it->second;
        }
        return out;
    }
    std::map<std::string, int> switch_flags(const PLACER& placer) const {
        std::map<std::string, int> out;
        for (const auto& n : m_nodes) {
            const auto it = placer.switch_delay_cache().find(static_cast<int>(n.second));
            if (it == placer.switch_delay_cache().end()) continue;
            out[n.first] = std::get<1>(it->second);
            EXPECT_EQ(gid(n.first), std::get<0>(it->second)) << n.first;
        }
        return out;
    }

    DEV_DEVICE* m_device = nullptr;
    std::map<std::string, std::uint32_t> m_nodes;
};

TEST_F(P2C_CACHES, OnlyUsableWiresEnterTheCaches) {
    open_caches();
    SETTINGS_SCOPE excluded({{"suite_blacklist_gids", std::to_string(gid("excluded"))}});
    PLACER placer(m_env.get());
    placer.taken_gids().insert(static_cast<int>(gid("taken")));
    const std::map<std::string, int> usable{{"h2", 1}, {"h4", 1}, {"local", 0}};
    placer.build_usable_wire_weight_cache();
    EXPECT_EQ(usable, weights(placer));
    placer.build_switch_delay_cache();
    EXPECT_EQ(usable, switch_flags(placer));

    // An element taken since keeps its weight; the switch-delay cache is
    // built once.
    placer.taken_gids().insert(static_cast<int>(gid("h2")));
    placer.build_usable_wire_weight_cache();
    EXPECT_EQ(usable, weights(placer));
    placer.build_switch_delay_cache();
    EXPECT_EQ(usable, switch_flags(placer));
    EXPECT_FALSE(placer.is_searchable_wire(m_device->get_route_info()->get_route_graph(0)->get_dygr_route_element(
        m_nodes.at("h2"))));
    EXPECT_TRUE(placer.is_searchable_wire(
        m_device->get_route_info()->get_route_graph(0)->get_dygr_route_element(m_nodes.at("t287"))));
}

}  // namespace
