// The change editor moving two interconnect registers of one route at once:
// each is judged where the other ends, implement puts them on their new
// elements in chain order, a restore gives back the exact tree, and the
// arrangements a route cannot hold are refused with nothing moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

// Where the case puts each register: the span's elements (capable ones
// carrying only the connection through both, bottom up, index 0 nearest x),
// the indices of the elements holding v1 and v2, a free element no route
// holds and one of a's route that z's connection passes too.
struct RUN_PLACES {
    std::vector<std::uint32_t> span;
    std::size_t h1 = 0, h2 = 0;
    std::uint32_t free = 0, shared = 0;
};
using TARGETS = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;  // nullopt: stays

struct RUN_CASE {
    const char* what;
    std::function<TARGETS(const RUN_PLACES&)> at;
    bool legal;
};

void PrintTo(const RUN_CASE& c, std::ostream* os) { *os << c.what; }

// On brisa_s1: a feeds x across the device and z part of the way; clk clocks r
// over the clock network. v1 and v2, interconnect registers clocked by clk,
// take over a's connection to x one behind the other; an implement puts
// them on elements of that route.
class RouteVcmVelpRunTest : public suite_test::FIT_ENV_TEST, public testing::WithParamInterface<RUN_CASE> {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        suite_test::DESIGN_BUILDER b = suite_test::feed_across_design("brisa_s1", "X10Y20N0", "X6Y6N0", "X6Y6N1");
        open_feed_across_routed(b, "brisa_s1");
        if (HasFatalFailure()) return;
        VCM setup(VCM_STATE::ROUTED, true, m_env.get());
        const auto make = [&](const char* name) {
            CDB_ATOM_NODE* v = setup.create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                                 HDB_INSTANCE_NAME::intern(name), m_design->top(), DEV_PHYS_IMPL_NONE);
            v->set_mode(CDB_MODE_INTERCONNECT_REG);
            VCM_CONNECTION clock(m_design->oterm("clk~input", CDB_OPORT_O), v->create_input_term(CDB_IPORT_CLK));
            clock.set_global(true);
            EXPECT_TRUE(setup.connect(clock));
            return v;
        };
        m_v1 = make("v1");
        m_v2 = make("v2");
        ASSERT_TRUE(setup.connect(VCM_CONNECTION(a_out(), m_v1->create_input_term(CDB_IPORT_D))));
        ASSERT_TRUE(setup.connect(VCM_CONNECTION(q(m_v1), m_v2->create_input_term(CDB_IPORT_D))));
        ASSERT_TRUE(setup.connect(VCM_CONNECTION(q(m_v2), x_in())));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, setup.implement().status);
        ASSERT_TRUE(dev_is_route_gid(m_v1->get_location_index()));
        ASSERT_TRUE(dev_is_route_gid(m_v2->get_location_index()));
    }

    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_OTERM* a_out() const { return m_design->oterm("a~input", CDB_OPORT_O); }
    CDB_ATOM_ITERM* x_in() const { return m_design->iterm("x", CDB_IPORT_DATAA); }
    static CDB_ATOM_OTERM* q(CDB_ATOM_NODE* v) { return v->get_output_term_by_type(CDB_OPORT_Q, 0); }
    std::uint32_t holder_element(CDB_ATOM_NODE* v) const {
        const int holder = cdb_velp_holder_node(*routing(), q(v));
        return holder >= 0 ? routing()->get_value(holder) : 0;
    }
    static const DYGR_ROUTE_INFO& info() { return *DMGR_UTILITY::get_current_device()->get_route_info(); }

    // The whole forest as stored, hidden pairs included, and the places.
    std::string raw() const {
        return "v1@" + std::to_string(m_v1->get_location_index()) + " v2@" +
               std::to_string(m_v2->get_location_index()) + "\n" + suite_test::routing_forest_text(*routing());
    }
    // a's route in the view where registers are wires, in pre-order.
    std::vector<std::uint32_t> a_route() const { return suite_test::route_values(*routing(), a_out()); }
    RUN_PLACES places() const {
        RUN_PLACES p;
        const CDB_RE_ROUTING_VELP_SKIP skip;
        int n = routing()->get_parent(routing()->get_sink_id(x_in()), skip);
        for (; n >= 0 && routing()->get_first_child(n, skip) == routing()->get_last_child(n, skip);
             n = routing()->get_parent(n, skip))
            if (routing()->is_routing_element(n) && info().is_velp_capable(routing()->get_value(n)))
                p.span.push_back(routing()->get_value(n));
        for (; n >= 0 && p.shared == 0; n = routing()->get_parent(n, skip))
            if (routing()->is_routing_element(n) && info().is_velp_capable(routing()->get_value(n)))
                p.shared = routing()->get_value(n);
        const auto index = [&](std::uint32_t gid) {
            return static_cast<std::size_t>(std::find(p.span.begin(), p.span.end(), gid) - p.span.begin());
        };
        p.h1 = index(m_v1->get_location_index());
        p.h2 = index(m_v2->get_location_index());
        std::vector<std::uint32_t> used;
        for (int m : routing()->forest().nodes()) used.push_back(routing()->get_value(m));
        std::sort(used.begin(), used.end());
        for (std::uint32_t node = 0; node < info().get_node_count() && p.free == 0; ++node) {
            const std::uint32_t gid = dev_route_gid(DEV_ROUTE_NODE(node)).value();
            if (info().is_velp_capable(gid) && !std::binary_search(used.begin(), used.end(), gid)) p.free = gid;
        }
        return p;
    }

    CDB_ATOM_NODE* m_v1 = nullptr;
    CDB_ATOM_NODE* m_v2 = nullptr;
};

TEST_P(RouteVcmVelpRunTest, BothRegistersAreJudgedWhereTheyEndAndARestoreGivesBackTheExactTree) {
    const RUN_CASE& c = GetParam();
    const RUN_PLACES p = places();
    // Room for every case: v1 above v2 with an element between them, an
    // element below v2.
    ASSERT_GE(p.span.size(), 4u);
    ASSERT_LT(p.h1, p.span.size());
    ASSERT_LT(p.h2 + 1, p.h1);
    ASSERT_LE(1u, p.h2);
    ASSERT_NE(0u, p.free);
    ASSERT_NE(0u, p.shared);
    const TARGETS targets = c.at(p);
    const std::string start = raw();
    const std::vector<std::uint32_t> route = a_route();
    const std::uint32_t home1 = m_v1->get_location_index(), home2 = m_v2->get_location_index();

    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID mark = vcm.get_checkpoint_id();
    if (targets.first) {
        ASSERT_TRUE(vcm.set_location(m_v1, *targets.first));
    }
    if (targets.second) {
        ASSERT_TRUE(vcm.set_location(m_v2, *targets.second));
    }
    const std::uint8_t status = vcm.implement().status;
    if (c.legal) {
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, status);
        EXPECT_EQ(targets.first.value_or(home1), holder_element(m_v1));
        EXPECT_EQ(targets.second.value_or(home2), holder_element(m_v2));
        // v2 is held behind v1, and the route is the same wires.
        int n = cdb_velp_holder_node(*routing(), q(m_v2));
        while (n >= 0 && n != cdb_velp_source_node(*routing(), q(m_v1))) n = routing()->parent(n);
        EXPECT_LE(0, n) << "v2 is not on v1's output tree";
        EXPECT_EQ(route, a_route());
    } else {
        EXPECT_EQ(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE, status);
        EXPECT_EQ(home1, holder_element(m_v1));
        EXPECT_EQ(home2, holder_element(m_v2));
    }
    ASSERT_TRUE(vcm.restore_checkpoint(mark).restored);
    EXPECT_EQ(start, raw());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteVcmVelpRunTest,
    testing::Values(
        RUN_CASE{"both towards the sink", [](const RUN_PLACES& p) { return TARGETS{p.span[1], p.span[0]}; }, true},
        RUN_CASE{"both towards the source",
                 [](const RUN_PLACES& p) { return TARGETS{p.span.back(), p.span[p.span.size() - 2]}; }, true},
        RUN_CASE{"v1 onto the element v2 leaves",
                 [](const RUN_PLACES& p) { return TARGETS{p.span[p.h2], p.span[p.h2 - 1]}; }, true},
        RUN_CASE{"the two swapped", [](const RUN_PLACES& p) { return TARGETS{p.span[p.h2], p.span[p.h1]}; }, false},
        RUN_CASE{"out of order", [](const RUN_PLACES& p) { return TARGETS{p.span[0], p.span[1]}; }, false},
        RUN_CASE{"both on one element", [](const RUN_PLACES& p) { return TARGETS{p.span[0], p.span[0]}; }, false},
        RUN_CASE{"v1 alone towards v2, which stays",
                 [](const RUN_PLACES& p) { return TARGETS{p.span[p.h2 + 1], std::nullopt}; }, true},
        RUN_CASE{"v1 onto the element holding v2, which stays",
                 [](const RUN_PLACES& p) { return TARGETS{p.span[p.h2], std::nullopt}; }, false},
        RUN_CASE{"v2 onto the element holding v1, which stays",
                 [](const RUN_PLACES& p) { return TARGETS{std::nullopt, p.span[p.h1]}; }, false},
        RUN_CASE{"v2 alone towards the sink", [](const RUN_PLACES& p) { return TARGETS{std::nullopt, p.span[0]}; },
                 true},
        RUN_CASE{"v2 off the route", [](const RUN_PLACES& p) { return TARGETS{p.span.back(), p.free}; }, false},
        RUN_CASE{"v1 where a's route branches towards z",
                 [](const RUN_PLACES& p) { return TARGETS{p.shared, p.span[0]}; }, false}),
    [](const testing::TestParamInfo<RUN_CASE>& info) { return "case" + std::to_string(info.index); });

}  // namespace
