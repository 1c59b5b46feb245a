// The change editor moving a placed interconnect register along its route:
// implement hands the register to the element it was moved to, the element
// it left carries the route on as a wire, timing follows, a restore gives
// back the exact tree, and an element off the route is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// On brisa_t1: a feeds x across the device and z beside r, which clk clocks
// over the clock network. v, an interconnect register clocked by clk, takes
// over a's connection to x; an implement puts it on an element of that
// route. The timing netlist is built over the design with v in place.
class RouteVcmVelpMoveTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        suite_test::DESIGN_BUILDER b = suite_test::feed_across_design("brisa_t1", "X3Y1N0", "X1Y1N0", "X1Y1N1");
        open_feed_across_routed(b, "brisa_t1");
        if (HasFatalFailure()) return;
        {
            VCM setup(VCM_STATE::ROUTED, true, m_env.get());
            m_v = setup.create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                    HDB_INSTANCE_NAME::intern("v"), m_design->top(), DEV_PHYS_IMPL_NONE);
            ASSERT_NE(nullptr, m_v);
            m_v->set_mode(CDB_MODE_INTERCONNECT_REG);
            ASSERT_TRUE(setup.connect(VCM_CONNECTION(a_out(), m_v->create_input_term(CDB_IPORT_D))));
            ASSERT_TRUE(setup.connect(VCM_CONNECTION(q(), x_in())));
            VCM_CONNECTION clock(m_design->oterm("clk~input", CDB_OPORT_O), m_v->create_input_term(CDB_IPORT_CLK));
            clock.set_global(true);
            ASSERT_TRUE(setup.connect(clock));
            ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, setup.implement().status);
        }
        m_home = m_v->get_location_index();
        ASSERT_TRUE(dev_is_route_gid(m_home));
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    }

    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_OTERM* a_out() const { return m_design->oterm("a~input", CDB_OPORT_O); }
    CDB_ATOM_ITERM* x_in() const { return m_design->iterm("x", CDB_IPORT_DATAA); }
    CDB_ATOM_ITERM* d() const { return m_v->get_input_term_by_type(CDB_IPORT_D, 0); }
    CDB_ATOM_OTERM* q() const { return m_v->get_output_term_by_type(CDB_OPORT_Q, 0); }
    std::uint32_t holder_element() const {
        const int holder = cdb_velp_holder_node(*routing(), q());
        return holder >= 0 ? routing()->get_value(holder) : 0;
    }
    static const DYGR_ROUTE_INFO& info() { return *DMGR_UTILITY::get_current_device()->get_route_info(); }

    // The whole forest as stored, hidden pairs included: every live node
    // with its parent, value, hidden mark and partner, and v's place.
    std::string raw() const {
        return "v@" + std::to_string(m_v->get_location_index()) + "\n" + suite_test::routing_forest_text(*routing());
    }
    // a's route in the view where registers are wires: the values in
    // pre-order, with the register's pair left out.
    std::vector<std::uint32_t> a_route() const { return suite_test::route_values(*routing(), a_out()); }
    // The capable elements on the way up from x's sink, in the view where
    // the register is a wire, until a's route branches towards z: those
    // carrying only the connection through v, bottom up.
    std::vector<std::uint32_t> span() const {
        std::vector<std::uint32_t> out;
        const CDB_RE_ROUTING_VELP_SKIP skip;
        for (int n = routing()->get_parent(routing()->get_sink_id(x_in()), skip); n >= 0;
             n = routing()->get_parent(n, skip)) {
            if (routing()->get_first_child(n, skip) != routing()->get_last_child(n, skip)) break;
            if (routing()->is_routing_element(n) && info().is_velp_capable(routing()->get_value(n)))
                out.push_back(routing()->get_value(n));
        }
        return out;
    }
    // The timing netlist's delay of the interconnect edge from one terminal
    // to the other at the first corner; -1 for none.
    template <class FROM, class TO>
    static int edge_delay(const FROM* from, const TO* to) {
        const TDB_BUILT_NETLIST& built = TDB_MANAGER::get()->get_built();
        const int src = built.node_of(from), dst = built.node_of(to);
        for (std::uint32_t e = 0; e < built.netlist->edge_count(); ++e) {
            const TDB_EDGE* edge = built.netlist->get_edge(static_cast<int>(e));
            if (edge != nullptr && edge->src_node == src && edge->dst_node == dst)
                return built.netlist->edge_max_delay(0, static_cast<int>(e));
        }
        return -1;
    }
    // The segments of a's connection to x through v (into v, out of v): the
    // routing's sums and the timing netlist's edges.
    std::vector<int> path_delays(const VCM& vcm) const {
        VCM_DELAY_BUDGETS delays;
        EXPECT_TRUE(vcm.get_current_delays_for_connection(x_in(), delays));
        std::vector<int> out;
        for (const ZIZAD::DELAY_BUDGET& budget : delays.at(x_in())) out.push_back(budget.max);
        return out;
    }
    std::vector<int> timing_delays() const { return {edge_delay(a_out(), d()), edge_delay(q(), x_in())}; }

    CDB_ATOM_NODE* m_v = nullptr;
    std::uint32_t m_home = 0;
};

TEST_F(RouteVcmVelpMoveTest, ARegisterMovedAlongItsRouteIsHeldThereAndARestoreGivesBackTheExactTree) {
    const std::vector<std::uint32_t> elements = span();
    ASSERT_GE(elements.size(), 2u);
    ASSERT_NE(elements.end(), std::find(elements.begin(), elements.end(), m_home));
    const std::string start = raw();
    const std::vector<std::uint32_t> route = a_route();
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const std::vector<int> home_delays = path_delays(vcm);
    ASSERT_EQ(2u, home_delays.size());
    EXPECT_EQ(home_delays, timing_delays());
    bool split_moved = false;
    for (std::uint32_t target : elements) {
        if (target == m_home) continue;
        SCOPED_TRACE(target);
        const VCM::CHECKPOINT_ID mark = vcm.get_checkpoint_id();
        ASSERT_TRUE(vcm.set_location(m_v, target));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        // The new element holds it; the route is the same wires, the old
        // element one of them again.
        EXPECT_EQ(target, holder_element());
        EXPECT_EQ(target, m_v->get_location_index());
        EXPECT_EQ(route, a_route());
        for (int n : routing()->forest().nodes()) {
            if (routing()->get_value(n) != m_home) continue;
            for (int c = routing()->first_child(n); c >= 0; c = routing()->next_sibling(c))
                EXPECT_FALSE(routing()->is_hidden(c));
        }
        // Timing follows: the path's elements are split anew between the
        // segment into the register and the one out of it.
        const std::vector<int> now = path_delays(vcm);
        EXPECT_EQ(now, timing_delays());
        EXPECT_EQ(home_delays[0] + home_delays[1], now[0] + now[1]);
        split_moved |= now != home_delays;

        // And back: home holds it again, with the same shape as before.
        ASSERT_TRUE(vcm.set_location(m_v, m_home));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        EXPECT_EQ(m_home, holder_element());
        EXPECT_EQ(route, a_route());
        EXPECT_EQ(home_delays, timing_delays());

        ASSERT_TRUE(vcm.restore_checkpoint(mark).restored);
        EXPECT_EQ(start, raw());
    }
    EXPECT_TRUE(split_moved);
}

TEST_F(RouteVcmVelpMoveTest, AnElementThatDoesNotCarryOnlyTheConnectionThroughTheRegisterIsRefused) {
    // A capable element of a's route that z's connection passes too, and a
    // free one no route holds.
    const std::vector<std::uint32_t> own = span(), route = a_route();
    std::vector<std::uint32_t> targets;
    for (std::uint32_t value : route)
        if (cdb_re_routing_is_element(value) && info().is_velp_capable(value) &&
            std::find(own.begin(), own.end(), value) == own.end()) {
            targets.push_back(value);
            break;
        }
    std::vector<std::uint32_t> used;
    for (int n : routing()->forest().nodes()) used.push_back(routing()->get_value(n));
    std::sort(used.begin(), used.end());
    for (std::uint32_t node = 0; node < info().get_node_count(); ++node) {
        const std::uint32_t gid = dev_route_gid(DEV_ROUTE_NODE(node)).value();
        if (info().is_velp_capable(gid) && !std::binary_search(used.begin(), used.end(), gid)) {
            targets.push_back(gid);
            break;
        }
    }
    ASSERT_EQ(2u, targets.size());
    const std::string start = raw();
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const std::vector<int> home_delays = path_delays(vcm);
    for (std::uint32_t target : targets) {
        SCOPED_TRACE(target);
        const VCM::CHECKPOINT_ID mark = vcm.get_checkpoint_id();
        ASSERT_TRUE(vcm.set_location(m_v, target));
        EXPECT_EQ(VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE, vcm.implement().status);
        // Nothing moved in the routing; the register's place waits for undo.
        EXPECT_EQ(m_home, holder_element());
        EXPECT_EQ(home_delays, timing_delays());
        ASSERT_TRUE(vcm.restore_checkpoint(mark).restored);
        EXPECT_EQ(start, raw());
    }
}

}  // namespace
