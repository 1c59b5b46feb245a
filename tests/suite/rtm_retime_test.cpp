// The stand-in retiming library on small routed designs on brisa_s1: a
// register moved onto its data route, the runs that only report, a route
// without a capable element, a move undone, a move with no free way refused
// without routing, and the clock of a moved register routed to its
// element's pulse mux.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fit_progress.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lchip.h"
#include "suite/route/route_design.h"
#include "suite/route/router.h"
#include "suite/rtm/rtm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/rtm_test.h"

namespace {

using suite_test::DESIGN_BUILDER;

// The environment a fitter hands the library: the run's facade and netlist.
class TEST_RTM_ENV final : public RTM_ENV {
public:
    TEST_RTM_ENV(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist) : m_cmp(cmp), m_netlist(netlist) {}
    CMP_FACADE* get_cmp() override { return m_cmp; }
    CDB_ATOM_NETLIST* get_atom_netlist() override { return m_netlist; }
    AMM_ATOM_MOD_UTILITY* get_atom_mod_utility() override { return nullptr; }
    bool get_flag(int index) override { return index == 1; }
    bool copy_atom_location_constraints(const CDB_ATOM_NODE*, CDB_ATOM_NODE*, bool, bool) override { return true; }

private:
    CMP_FACADE* m_cmp;
    CDB_ATOM_NETLIST* m_netlist;
};

// r1 near the pads, r2 and r3 together far away: r2's data route is
// long and its output route short, so moving r2 towards r1 balances them.
// r1 sits two rows up: from the row above the pads the router may take
// tracks no register can go on, as it did once its lookahead was measured
// only on the sides a run's connections come from, and no move is left.
// With near, the three share a LAB, one row up from the periphery blocks'
// interface wires, which would give r2's output route a shortcut; r1 may be
// placed elsewhere.
DESIGN_BUILDER chain(bool near = false, const char* r1 = nullptr) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("a").io_in("clk").io_out("o").ff("r1").ff("r2").ff("r3");
    b.connect("a~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "r2", CDB_IPORT_D)
        .connect("r2", CDB_OPORT_Q, 0, "r3", CDB_IPORT_D)
        .connect("r3", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    for (const char* r : {"r1", "r2", "r3"}) b.connect("clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("o~output", "X1Y0N8");
    b.place("r1", r1 ? r1 : "X2Y2N1")
        .place("r2", near ? "X2Y2N2" : "X10Y12N1")
        .place("r3", near ? "X2Y2N4" : "X10Y12N2");
    return b;
}

class RtmRetime : public suite_test::FIT_ENV_TEST {
protected:
    // Builds, maps and routes the design and makes "retimed" current.
    void fit(DESIGN_BUILDER builder, const std::string& snapshot = "retimed") {
        open(builder);
        for (const char* r : {"r1", "r2", "r3"})
            m_design->iterm(r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "brisa_s1"));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        m_chip = m_env->get_chip_db_entry();
        m_routing = m_chip->get_routing();
        m_routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), m_routing,
                                                &error))
            << error;
        KHD_SETTINGS* settings = KHD_ROOT::get()->get_design()->get_current_settings();
        KDB_PATH path = settings->get_path();
        path.set_snapshot(snapshot);
        settings->get_db_state().set_path(path);
    }

    // One retime() through the loaded library, which stays loaded as in a
    // fitter run (its world slots are destroyed with the world).
    bool retime() {
        m_library = dlopen(suite_test::build_library("libkorvane_rtm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, m_library) << dlerror();
        auto factory = reinterpret_cast<RTM_UTILITY_FACTORY_FN>(dlsym(m_library, "rtm_utility_factory"));
        TEST_RTM_ENV env(m_cmp.get(), m_design->top());
        std::unique_ptr<RTM_UTILITY> utility(factory(&env));
        return utility->retime();
    }

    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }

    void* m_library = nullptr;
    CDB_CHIP_DB_ENTRY* m_chip = nullptr;
    CDB_RE_ROUTING* m_routing = nullptr;
};

TEST_F(RtmRetime, MovesARegisterOntoItsDataRouteWhereItGainsSlack) {
    fit(chain());
    const std::uint32_t site = atom("r2")->get_location_index();
    ASSERT_TRUE(retime());
    const suite::RTM_SUMMARY& s = suite_test::rtm_summary();
    EXPECT_EQ((std::vector<std::string>{"RTM_UTILITY::retime(flags=010)", "RTM_UTILITY::retime -> 1 moved"}),
              suite_test::calls("RTM_UTILITY::retime"));
    ASSERT_EQ(1u, s.moves.size());
    EXPECT_EQ("r2", s.moves[0].reg);
    ASSERT_EQ(1u, s.clocks.size());
    EXPECT_GT(s.clocks[0].after, s.clocks[0].before);

    // An interconnect register on a capable element of r1's route, held as
    // a hidden pair there; its site free.
    CDB_ATOM_NODE* r2 = atom("r2");
    const std::uint32_t loc = r2->get_location_index();
    EXPECT_TRUE(r2->is_interconnect_reg());
    EXPECT_EQ(CDB_RE_ROUTING_ELEMENT_BIT, loc & CDB_RE_ROUTING_ELEMENT_BIT);
    EXPECT_TRUE(m_routing->get_dygr_route_info()->is_velp_capable(loc));
    const int holder = cdb_velp_holder_node(*m_routing, m_design->oterm("r2", CDB_OPORT_Q));
    ASSERT_NE(-1, holder);
    EXPECT_EQ(loc, m_routing->get_value(holder));
    CDB_ATOM_OTERM* q1 = m_design->oterm("r1", CDB_OPORT_Q);
    int root = holder;
    while (m_routing->parent(root) >= 0) root = m_routing->parent(root);
    EXPECT_EQ(m_routing->find_source_node(q1, CDB_ATOM_LOGICAL_PORT(q1)), root);
    EXPECT_NE(site, loc);
    // r3 is reached from r2's element.
    CDB_ATOM_ITERM* d3 = m_design->iterm("r3", CDB_IPORT_D);
    EXPECT_NE(-1, m_routing->find_sink(d3, CDB_ATOM_LOGICAL_PORT(d3)));

    // The clock goes to the element's pulse mux; the branch to the old site
    // goes. The independent check wants exactly that.
    CDB_ATOM_ITERM* clk = m_design->iterm("r2", CDB_IPORT_CLK);
    EXPECT_NE(std::string::npos, suite_test::fit_check_report().find("reaches r2.CLK[0] from CLK_PIN"))
        << suite_test::fit_check_report();
    EXPECT_TRUE(LCHIP_VELP_MANAGER(m_chip).commit_clock_routing());
    EXPECT_EQ("", suite_test::fit_check_report());
    const auto& sinks = m_routing->find_sink_nodes(clk, CDB_ATOM_LOGICAL_PORT(clk));
    ASSERT_EQ(1u, sinks.size());
    EXPECT_EQ(m_routing->get_dygr_route_info()->get_velp_clock_mux_gid(loc) | CDB_RE_ROUTING_ELEMENT_BIT,
              m_routing->get_value(m_routing->parent(*sinks.begin())));
    EXPECT_EQ((std::vector<std::string>{"LCHIP_VELP_MANAGER::commit_clock_routing() -> 1"}),
              suite_test::calls("LCHIP_VELP_MANAGER"));
}

// The independent check on interconnect registers: one placed on another
// element than the one holding it, one marked but on no route.
TEST_F(RtmRetime, TheCheckNamesInterconnectRegisterFaults) {
    fit(chain());
    ASSERT_TRUE(retime());
    ASSERT_TRUE(LCHIP_VELP_MANAGER(m_chip).commit_clock_routing());
    ASSERT_EQ("", suite_test::fit_check_report());
    CDB_ATOM_NODE* r2 = atom("r2");
    const std::uint32_t held = r2->get_location_index();
    r2->set_location(m_design->atom("r1")->get_location_index(), r2->get_location_element());
    EXPECT_NE(std::string::npos, suite_test::fit_check_report().find("interconnect register r2 is not on a capable "
                                                                     "routing element"));
    EXPECT_NE(std::string::npos, suite_test::fit_check_report().find("interconnect register r2 is held by " +
                                                                     m_routing->get_dygr_route_info()->get_name(held) +
                                                                     " but placed elsewhere"));
    r2->set_location(held, r2->get_location_element());
    atom("r3")->set_mode(CDB_MODE_INTERCONNECT_REG);
    atom("r3")->set_location(held, r2->get_location_element());
    const std::string report = suite_test::fit_check_report();
    EXPECT_NE(std::string::npos, report.find(" holds r2 and r3")) << report;
    EXPECT_NE(std::string::npos, report.find("interconnect register r3 is not on the route of its data input"))
        << report;
}

// Outside the retimed snapshot, in the debugging flow, switched off or
// capped at none, the library only reports: nothing moves, the slacks stay.
TEST_F(RtmRetime, RunsThatOnlyReport) {
    struct CASE {
        const char* what;
        std::string snapshot;
        bool debugging;
        std::optional<bool> move;
        std::optional<int> cap;
    };
    for (const CASE& c : {CASE{"fast forward", "fastforward", false, {}, {}},
                          CASE{"debugging flow", "retimed", true, {}, {}},
                          CASE{"moving off", "retimed", false, false, {}},
                          CASE{"cap 0", "retimed", false, {}, 0}}) {
        SCOPED_TRACE(c.what);
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
        suite_test::velp().debugging_flow = c.debugging;
        suite_test::rtm().move = c.move;
        suite_test::rtm().route_max_moves = c.cap;
        fit(chain(), c.snapshot);
        const std::string before = m_routing->debug_dump_string();
        ASSERT_TRUE(retime());
        const suite::RTM_SUMMARY& s = suite_test::rtm_summary();
        EXPECT_TRUE(s.moves.empty());
        ASSERT_EQ(1u, s.clocks.size());
        EXPECT_EQ(s.clocks[0].before, s.clocks[0].after);
        EXPECT_EQ(before, m_routing->debug_dump_string());
        EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    }
}

// Every capable element on r1's and r2's routes excluded: r2 has nowhere
// to go and nothing is tried.
TEST_F(RtmRetime, NoFreeElementMovesNothing) {
    fit(chain());
    DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    for (const char* r : {"r1", "r2"}) {
        CDB_ATOM_OTERM* q = m_design->oterm(r, CDB_OPORT_Q);
        for (int n : m_routing->pre_order(m_routing->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q))))
            if (m_routing->get_dygr_route_info()->is_velp_capable(m_routing->get_value(n)))
                die->get_blacklisting()->add(m_routing->get_value(n));
    }
    ASSERT_TRUE(retime());
    EXPECT_TRUE(suite_test::rtm_summary().moves.empty());
    EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    EXPECT_TRUE(suite_test::debug_lines("SUITE").empty());
}

// r2 and r3 in one LAB, r1 in the next: the one place left on r2's output
// route (the first capable wire on the way out of the LAB; the others, on
// the way back, excluded) does not raise r2's worse slack, so the move is
// undone and the routing is as it was.
TEST_F(RtmRetime, AMoveThatDoesNotImproveIsUndone) {
    fit(chain(true, "X3Y2N1"));
    DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    CDB_ATOM_OTERM* q = m_design->oterm("r2", CDB_OPORT_Q);
    bool first = true;
    for (int n : m_routing->pre_order(m_routing->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q))))
        if (m_routing->get_dygr_route_info()->is_velp_capable(m_routing->get_value(n))) {
            if (!first) die->get_blacklisting()->add(m_routing->get_value(n));
            first = false;
        }
    const std::string before = suite_test::routing_shape(*m_routing);
    ASSERT_TRUE(retime());
    EXPECT_TRUE(suite_test::rtm_summary().moves.empty());
    EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    EXPECT_EQ(before, suite_test::routing_shape(*m_routing));
    const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find(": no better")) << lines.back();
}

// The output side cannot be routed again (r3's input has no pin): every
// move is undone, the routing and the register as they were.
TEST_F(RtmRetime, AMoveThatDoesNotRouteIsUndone) {
    fit(chain());
    CDB_ATOM_ITERM* d3 = m_design->iterm("r3", CDB_IPORT_D);
    const std::string before = suite_test::routing_shape(*m_routing);
    const std::uint32_t site = atom("r2")->get_location_index();
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->remove_port(CDB_ATOM_LOGICAL_PORT(d3));
    ASSERT_TRUE(retime());
    EXPECT_TRUE(suite_test::rtm_summary().moves.empty());
    EXPECT_EQ(before, suite_test::routing_shape(*m_routing));
    EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    EXPECT_EQ(site, atom("r2")->get_location_index());
    EXPECT_FALSE(suite_test::debug_lines("SUITE").empty());
}

// Every free element feeding the lines into r3's data pin held by another
// net (a's): whichever place r2 takes, r3 can only be reached over elements
// that net keeps, so each move is refused before the incremental router
// runs; it used to spend its whole round limit on each. The routing stays.
TEST_F(RtmRetime, AMoveWithNoFreeWayIsRefusedWithoutRouting) {
    fit(chain());
    const DYGR_ROUTE_INFO& info = *m_routing->get_dygr_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    std::unordered_set<std::uint32_t> used;
    for (int n : m_routing->forest().nodes())
        if (m_routing->is_routing_element(n)) used.insert(m_routing->get_value(n) & ~CDB_RE_ROUTING_ELEMENT_BIT);
    CDB_ATOM_ITERM* d3 = m_design->iterm("r3", CDB_IPORT_D);
    const std::uint32_t pin =
        m_routing->get_value(m_routing->parent(m_routing->find_sink(d3, CDB_ATOM_LOGICAL_PORT(d3)))) &
        ~CDB_RE_ROUTING_ELEMENT_BIT;
    std::vector<std::uint32_t> held;
    for (const std::uint32_t* line = graph.fanin_begin(pin); line != graph.fanin_end(pin); ++line)
        for (const std::uint32_t* w = graph.fanin_begin(*line); w != graph.fanin_end(*line); ++w)
            if (!used.count(*w) && !graph.get_dygr_route_element(*w)->is_pin() && used.insert(*w).second)
                held.push_back(*w);
    ASSERT_FALSE(held.empty());
    {
        CDB_RE_ROUTING_MODIFIER modifier(*m_routing, "test");
        CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
        const int root = m_routing->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a));
        for (std::uint32_t w : held) modifier.append_child(root, CDB_RE_ROUTING_ELEMENT_BIT | w);
    }
    const std::string before = suite_test::routing_shape(*m_routing);
    int rounds = 0;
    suite::fit_set_progress_listener([&](const suite::FIT_PROGRESS& p) {
        if (p.source == suite::FIT_PROGRESS::SOURCE::ROUTER && p.iteration_done) ++rounds;
    });
    const bool ran = retime();
    suite::fit_set_progress_listener(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(suite_test::rtm_summary().moves.empty());
    EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    EXPECT_EQ(before, suite_test::routing_shape(*m_routing));
    EXPECT_EQ(0, rounds);
    const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find("does not route")) << lines.back();
}

// can_place: a capable element whose pulse mux the clock's routing
// reaches; not a plain local line, not for another clock's pulse mux.
TEST_F(RtmRetime, CanPlaceNeedsACapableElementInTheClocksRegion) {
    fit(chain());
    const DYGR_ROUTE_INFO& info = *m_routing->get_dygr_route_info();
    CDB_ATOM_OTERM* clock = m_design->oterm("clk~input", CDB_OPORT_O);
    CDB_ATOM_OTERM* data = m_design->oterm("r1", CDB_OPORT_Q);
    LCHIP_VELP_MANAGER velp(m_chip);
    int capable = -1, plain = -1;
    for (int n : m_routing->pre_order(m_routing->find_source_node(data, CDB_ATOM_LOGICAL_PORT(data)))) {
        const std::uint32_t v = m_routing->get_value(n);
        if (!cdb_re_routing_is_element(v)) continue;
        if (info.is_velp_capable(v) && velp.can_place(v, clock, false)) capable = n;
        if (!info.is_velp_capable(v)) plain = n;
    }
    ASSERT_NE(-1, capable);
    ASSERT_NE(-1, plain);
    EXPECT_FALSE(velp.can_place(m_routing->get_value(plain), clock, false));
    // The data signal does not clock anything: its routing reaches no pulse mux.
    EXPECT_FALSE(velp.can_place(m_routing->get_value(capable), data, false));
    EXPECT_TRUE(LCHIP_VELP_MANAGER::supports_core_atom_clock(atom("r1")));
    m_design->iterm("r1", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_NON_GLOBAL);
    EXPECT_FALSE(LCHIP_VELP_MANAGER::supports_core_atom_clock(atom("r1")));
}

// A region whose spine the clock's tree does not use yet is reached from
// the global clock the tree holds (all three registers share one LAB here).
TEST_F(RtmRetime, CanPlaceReachesARegionFromTheClocksGlobalClock) {
    fit(chain(true));
    const DYGR_ROUTE_INFO& info = *m_routing->get_dygr_route_info();
    CDB_ATOM_OTERM* clock = m_design->oterm("clk~input", CDB_OPORT_O);
    const DEV_GID far = info.find_gid("C1_X30_Y20_N0_I0");
    ASSERT_TRUE(info.is_velp_capable(far));
    EXPECT_TRUE(LCHIP_VELP_MANAGER(m_chip).can_place(far, clock, false));
}

// One utility takes several calls, each journalled with the flags as the
// call sees them; the corners are the part's unless configured; the test
// variant has no entry point and a scripted factory gives null.
TEST_F(RtmRetime, TheUtilityJournalsEachCallWithTheFlags) {
    fit(chain());
    void* library = dlopen(suite_test::build_library("libkorvane_rtm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library);
    auto factory = reinterpret_cast<RTM_UTILITY_FACTORY_FN>(dlsym(library, "rtm_utility_factory"));
    TEST_RTM_ENV env(m_cmp.get(), m_design->top());
    std::unique_ptr<RTM_UTILITY> utility(factory(&env));
    const std::vector<TDB_TIMING_MODEL> part = utility->get_timing_models();
    ASSERT_FALSE(part.empty());
    suite_test::rtm().timing_models = std::vector<TDB_TIMING_MODEL>{part.back()};
    EXPECT_EQ(std::vector<TDB_TIMING_MODEL>{part.back()}, utility->get_timing_models());
    std::vector<CDB_ATOM_NODE*> regs{atom("r1")};
    EXPECT_TRUE(utility->force_depopulate_ffs(regs, nullptr));
    suite_test::script("RTM_UTILITY::repopulate", {false});
    EXPECT_FALSE(utility->repopulate(regs));
    suite_test::script("RTM_UTILITY::retime", {false});
    EXPECT_FALSE(utility->retime());
    EXPECT_FALSE(atom("r2")->is_interconnect_reg());
    EXPECT_EQ((std::vector<std::string>{"rtm_utility_factory(env)"}), suite_test::calls("rtm_utility_factory"));
    EXPECT_EQ((std::vector<std::string>{"RTM_UTILITY::get_timing_models(flags=010)",
                                        "RTM_UTILITY::get_timing_models(flags=010)",
                                        "RTM_UTILITY::force_depopulate_ffs(1 registers, null, flags=010)",
                                        "RTM_UTILITY::repopulate(1 atoms, flags=010)",
                                        "RTM_UTILITY::retime(flags=010)"}),
              suite_test::calls("RTM_UTILITY"));
    utility.reset();

    suite_test::script("rtm_utility_factory", {false});
    EXPECT_EQ(nullptr, factory(&env));
    void* noentry = dlopen(suite_test::build_library("libkorvane_rtm_noentry.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, noentry);
    EXPECT_EQ(nullptr, dlsym(noentry, "rtm_utility_factory"));
}

}  // namespace
