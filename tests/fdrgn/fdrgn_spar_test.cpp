// SPaR's own arithmetic: the failing-arc state table, the delay budgets of
// a group of connections, and the slack allocation over a component; the
// delay chains for hold and a failing pass on a hand-made Duskar device.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_spar.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/route/route_design.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// ---- state table ----------------------------------------------------------------

TEST(FDRGN_SPAR_STATES, FailingArcsTakeTheFirstMatchingRowOfTheStateTable) {
    // Both budget fields default to SPAR_NONE, and a setup fix without them counts as having met
    // its budget. The record with an achieved maximum of 400 against a budget of 300 has missed
    // it, which is what moves the row "budget missed" from FIX_SETUP to RELAX_HOLD.
    auto prev = [](std::uint8_t state, std::int32_t achieved_max = SPAR_NONE, std::int32_t max_budget = SPAR_NONE) {
        ARC_INFO arc;
        arc.state = state;
        arc.achieved_max = achieved_max;
        arc.max_budget = max_budget;
        return arc;
    };
    const ARC_INFO fix_hold = prev(FIX_HOLD), fix_setup = prev(FIX_SETUP), relax = prev(RELAX_HOLD),
                   maintain = prev(MAINTAIN), ignore = prev(IGNORE), invalid = prev(INVALID),
                   missed = prev(FIX_SETUP, 400, 300);
    // The middle fields go to spar_classify_failing_arc in the order they stand here. A null prev
    // means that the arc has no record from an earlier iteration.
    struct CASE {
        const char* name;
        const ARC_INFO* prev;
        int attempts;
        bool hold, setup, last, fix_setup;
        std::uint8_t state;
        bool kept;
    };
    // Several rows differ in a single input, to show which condition decides. A hold failure in
    // the last iteration is maintained if the arc was being fixed already, but a new one still
    // gets its fix. With no attempts left a relaxed arc that fails hold is maintained and one that
    // fails setup is dropped, while an arc that was maintained before goes back to FIX_HOLD even
    // at 0 attempts.
    const CASE cases[] = {
        {"new hold", nullptr, 3, true, false, false, true, FIX_HOLD, true},
        {"new setup only", nullptr, 3, false, true, false, true, INVALID, false},
        {"repeat hold in the last iteration", &fix_hold, 3, true, false, true, true, MAINTAIN, true},
        {"new hold in the last iteration", nullptr, 3, true, false, true, true, FIX_HOLD, true},
        {"fix hold again", &fix_hold, 3, true, true, false, true, FIX_HOLD, true},
        {"hold fixed, setup broken", &fix_hold, 3, false, true, false, true, FIX_SETUP, true},
        {"hold fixed, setup broken, no setup fixing", &fix_hold, 3, false, true, false, false, FIX_SETUP, false},
        {"setup fix broke hold", &fix_setup, 2, true, false, false, true, FIX_HOLD, true},
        {"setup still failing, budget met", &fix_setup, 2, false, true, false, true, FIX_SETUP, true},
        {"setup still failing, budget missed", &missed, 2, false, true, false, true, RELAX_HOLD, true},
        {"relaxing, hold failing again", &relax, 1, true, false, false, true, RELAX_HOLD, true},
        {"relaxing without setup fixing", &relax, 1, true, false, false, false, RELAX_HOLD, false},
        {"attempts used up, hold failing", &relax, 0, true, false, false, true, MAINTAIN, true},
        {"attempts used up, setup failing", &fix_setup, 0, false, true, false, true, INVALID, false},
        {"maintained, hold failing", &maintain, 0, true, false, false, true, FIX_HOLD, true},
        {"ignored, setup failing", &ignore, 1, false, true, false, true, FIX_SETUP, true},
        {"maintained, setup failing, no attempts", &maintain, 0, false, true, false, true, INVALID, false},
        {"invalid, hold failing", &invalid, 3, true, false, false, true, INVALID, true},
        {"invalid, setup failing", &invalid, 3, false, true, false, true, INVALID, false},
    };
    for (const CASE& c : cases) {
        const ARC_CLASSIFICATION row =
            spar_classify_failing_arc(c.prev, c.attempts, c.hold, c.setup, c.last, c.fix_setup);
        EXPECT_EQ(c.kept, row.kept) << c.name;
        // The state of a dropped arc is not compared, so the state column of rows with kept false
        // is there for the reader; changing it would not make the test fail.
        if (c.kept) {
            // States are compared by name, so a mismatch prints FIX_HOLD and not a number. One
            // side is made a std::string because two char pointers would be compared by address.
            EXPECT_EQ(arc_state_name(c.state), std::string(arc_state_name(row.state))) << c.name;
        }
    }
    // A value that names no state gives a printable text, so debug output can print a damaged
    // record.
    EXPECT_STREQ("<unknown>", arc_state_name(6));
}

TEST(FDRGN_SPAR_STATES, DelayChainStepsCoverTheHoldDeficit) {
    // The pairs sit on both sides of each threshold: 100 ps is still covered by one step and 101
    // needs two, 225 by two and 226 needs four. There is no result of three between them, and a
    // deficit of 5000 still gives four, so four is the ceiling even where it cannot cover the
    // deficit.
    const std::pair<std::int32_t, int> cases[] = {{-1, 1}, {-100, 1}, {-101, 2}, {-225, 2}, {-226, 4}, {-5000, 4}};
    for (const auto& [hold, steps] : cases) EXPECT_EQ(steps, spar_delay_chain_steps(hold)) << hold;
}

// ---- delay chains --------------------------------------------------------------------

// Registers on the delay-chain sites of a hand-made Duskar LAB feeding RAM
// data inputs; each connection routed over a wire of its own (the device
// has no switches: nothing can be routed again) and timed by hand.
class FDRGN_SPAR_DELAY_CHAINS : public suite_test::FIT_ENV_TEST {
protected:
    // One connection from a register to a RAM of its own. Lanes may name the same src, which then
    // drives them as one net, but each dst must be new, since every lane creates its RAM. The
    // device has sites for 6 different sources and 8 lanes. The default setup slack of 5000 keeps
    // setup out of cases that are about hold.
    struct LANE {
        std::string src, dst;
        std::int32_t hold;
        std::int32_t setup = 5000;
    };
    // The VCM was given a pointer to the environment and the slack calculator belongs to the
    // analysed design, so both are released before the base class takes the environment down.
    void TearDown() override {
        m_spar.m_vcm.reset();
        m_spar.m_slack_calculator.reset();
        FIT_ENV_TEST::TearDown();
    }
    // Builds device, placed design, routing and timing graph from one list, so that lane i has RAM
    // site i and wire i throughout. The pass is then bound by hand, which lets a test call a
    // single phase without running the driver.
    void build(const std::vector<LANE>& lanes) {
        suite_test::DEVICE_BUILDER db("spar_chain_dev", 3, 3);
        db.cell_delay("FF_TCO", {90}).cell_delay("DELAY_CHAIN_STEP", {100});
        db.block_type("LAB", DEV_ELEMENT_LAB, std::vector<DEV_ELEMENT_ENUM>(6, DEV_ELEMENT_DELAY_CHAIN_REG));
        db.block_type("RAMS", DEV_ELEMENT_RAM_BLOCK, std::vector<DEV_ELEMENT_ENUM>(8, DEV_ELEMENT_RAM));
        const DEV_GID lab = db.block(1, 1, "LAB");
        const DEV_GID rams = db.block(2, 1, "RAMS");
        std::vector<std::uint32_t> wires;
        // One wire for each lane: routes never compete for a wire, and as the device has no
        // switches a connection that is ripped up has no second way.
        for (std::size_t i = 0; i < lanes.size(); ++i)
            wires.push_back(db.element(DEV_ELEMENT_H4, 1, 1, 0, static_cast<int>(i)));
        suite_test::DESIGN_BUILDER b;
        std::map<std::string, int> sites;
        for (const LANE& l : lanes) {
            // A source gets its register and site the first time it appears. Without this check a
            // forked source would be created and placed twice.
            if (!sites.count(l.src)) {
                const int sub = static_cast<int>(sites.size());
                sites[l.src] = sub;
                b.ff(l.src).location(l.src, lab + 1 + static_cast<DEV_GID>(sub), DEV_ELEMENT_DELAY_CHAIN_REG);
            }
            b.ram(l.dst).connect(l.src, CDB_OPORT_Q, 0, l.dst, CDB_IPORT_PORTADATAIN);
            // The lane's index is taken from its address, which works because l is a reference
            // into the vector; iterating by value would break it.
            b.location(l.dst, rams + 1 + static_cast<DEV_GID>(&l - lanes.data()), DEV_ELEMENT_RAM);
        }
        open(b);
        db.create();
        m_routing = m_env->get_chip_db_entry()->get_routing();
        suite_test::ROUTING_BUILDER rb(*m_routing, *m_design);
        suite_test::TIMING_BUILDER t;
        std::map<std::string, std::pair<int, int>> sources;  // route node, timing node
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const LANE& l = lanes[i];
            // The route source and the timing node are made once for each register, so the lanes
            // of a forked source hang on one net and on one timing node. This is what lets the
            // chain phase see both of their slacks at a single register.
            if (!sources.count(l.src))
                sources[l.src] = {rb.source(l.src, CDB_OPORT_Q), t.node(m_design->oterm(l.src, CDB_OPORT_Q))};
            rb.sink(rb.path(sources[l.src].first, {wires[i]}), l.dst, CDB_IPORT_PORTADATAIN);
            // A RAM's data input ends timing paths (setup is analysed there).
            const int pin = t.node(m_design->iterm(l.dst, CDB_IPORT_PORTADATAIN), TDB_NETLIST::ROLE_REG_DATA);
            // The order is setup then hold here, while LANE lists hold first.
            t.slack(t.edge(sources[l.src].second, pin, suite_test::TIMING_BUILDER::DATA, 100, 100), l.setup, l.hold);
        }
        rb.commit();
        // Bound as the driver binds it.
        m_spar.m_routing = m_routing;
        m_spar.m_tdb_netlist = t.build();
        const DEV_BASIC_INFO* basic = DMGR_UTILITY::get_current_device()->get_basic_info();
        m_spar.m_delay_utils = ZIZAD::IR_DELAY_UTILS::get(basic->get_device_enum(), basic->get_part_enum());
        ASSERT_NE(nullptr, m_spar.m_delay_utils);
        m_spar.m_corner_manager = TDB_CORNER_MANAGER::get();
        m_spar.m_models = m_spar.m_corner_manager->get_loaded_timing_models();
        m_spar.m_place_info = DMGR_UTILITY::get_current_device()->get_place_info();
        m_spar.refresh_slack_calculator();
        // The slacks are given without clocks, so their edges are looked up under the pair 1->1; a
        // WNS of 0 leaves their setup slacks as the lanes state them.
        m_spar.m_domain_wns.insert(SPAR_CLOCK_PAIR{1, 1}, 0);
        // For tests that call single phases on m_spar. A test that runs the whole driver has to
        // release this one first, because the driver opens its own.
        m_spar.m_vcm = std::make_unique<VCM>(VCM_STATE::ROUTED, true, m_env.get());
    }
    // The chain steps set on a register; 0 when none.
    std::uint32_t steps(const std::string& reg) const {
        // get_enum_data tells through its result whether the register carries a setting, so a
        // register that was never given a chain reads as 0 and not as an error.
        std::uint32_t v = 0;
        return cga_current_interface()->get_enum_data(m_design->atom(reg), CGA_ENUM_DELAY_CHAIN_STEPS, &v) ? v : 0;
    }

    CDB_RE_ROUTING* m_routing = nullptr;
    FDRGN_SPAR_IMPL m_spar;
};

TEST_F(FDRGN_SPAR_DELAY_CHAINS, ChainStepsFollowTheWorstHoldSlackOfEachSource) {
    g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = true;
    build({{"top|r100", "top|m0", -100},
           {"top|r101", "top|m1", -101},
           {"top|r225", "top|m2", -225},
           {"top|r226", "top|m3", -226},
           // One source, two failing destinations: the worse one decides.
           {"top|fork", "top|m4", -50},
           {"top|fork", "top|m5", -150},
           {"top|ok", "top|m6", 20}});
    m_spar.apply_delay_chains_for_hold();
    const std::pair<const char*, std::uint32_t> expected[] = {{"top|r100", 1}, {"top|r101", 2}, {"top|r225", 2},
                                                              {"top|r226", 4}, {"top|fork", 2}, {"top|ok", 0}};
    // The forked register has slacks of -50 and -150; the worse one needs 2 steps, where the
    // milder alone would give 1. The register with 20 ps of hold margin gets no setting at all.
    for (const auto& [reg, n] : expected) EXPECT_EQ(n, steps(reg)) << reg;
    // Kept: the checkpoint data are cleared, an undo no longer reaches them.
    const std::vector<std::string> vcm = suite::journal_entries("VCM::");
    // The size is checked as a fatal assertion because size() - 2 is unsigned and would wrap round
    // on a shorter list.
    ASSERT_GE(vcm.size(), 2u);
    EXPECT_EQ("VCM::implement() -> 11", vcm[vcm.size() - 2]);
    EXPECT_EQ("VCM::clear_checkpoint_data()", vcm.back());
    m_spar.m_vcm->undo_all();
    EXPECT_EQ(4u, steps("top|r226"));
}

TEST_F(FDRGN_SPAR_DELAY_CHAINS, AFailedImplementIsUndoneWhole) {
    g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = true;
    // Lane a alone asks for a chain: -150 would give 2 steps. Lane b has hold margin and is there
    // to carry the connection that cannot be routed again.
    build({{"top|a", "top|m0", -150}, {"top|b", "top|m1", 20}});
    CDB_ATOM_ITERM* stuck = m_design->iterm("top|m1", CDB_IPORT_PORTADATAIN);
    // The node number of the sink is kept, so that the check after the undo proves the old route
    // is back in its place and not merely that some route exists. find_sink gives -1 for a
    // terminal without one.
    const int sink = m_routing->find_sink(stuck, CDB_ATOM_LOGICAL_PORT(stuck));
    ASSERT_GE(sink, 0);
    // A connection marked before has no other way on a device without
    // switches: the implement that carries the chain fails as a no-route.
    m_spar.m_vcm->reroute(stuck);
    m_spar.apply_delay_chains_for_hold();
    // Register a did nothing wrong, yet its 2 steps are gone too: they were part of the same
    // implement as the failed connection, and the undo takes back the whole of it.
    EXPECT_EQ(0u, steps("top|a"));
    EXPECT_EQ(sink, m_routing->find_sink(stuck, CDB_ATOM_LOGICAL_PORT(stuck)));
    const std::vector<std::string> vcm = suite::journal_entries("VCM::");
    ASSERT_GE(vcm.size(), 2u);
    EXPECT_EQ("VCM::implement() -> 4", vcm[vcm.size() - 2]);
    EXPECT_EQ("VCM::undo_all()", vcm.back());
}

// Which routed connections fail, by their slacks against the hold-failure
// window (both bounds strict) and setup: a setup failure without history
// is counted as ignored, never re-routed.
TEST_F(FDRGN_SPAR_DELAY_CHAINS, HoldFailuresCountOnlyStrictlyInsideTheirBoundsAndNewSetupFailuresAreIgnored) {
    // An arc counts as failing when its hold slack lies between -5000 and -10 with both ends left
    // out. Hence -4999 and -11 are taken, while -5000 and -10 are not.
    g_fdrgn_spar_min_hold_failure = 10;
    g_fdrgn_spar_max_hold_failure = 5000;
    g_fdrgn_spar_debug = true;
    struct CASE {
        LANE lane;
        bool failing;
    };
    // The lanes step over each bound by 1 ps. The last one has hold margin and fails setup by 20
    // ps, so it can enter only through the setup rule.
    const CASE cases[] = {
        {{"top|r0", "top|m0", -5000}, false}, {{"top|r1", "top|m1", -4999}, true},
        {{"top|r2", "top|m2", -10}, false},   {{"top|r3", "top|m3", -11}, true},
        {{"top|r4", "top|m4", 0}, false},     {{"top|r5", "top|m5", 30, -20}, false},
    };
    std::vector<LANE> lanes;
    for (const CASE& c : cases) lanes.push_back(c.lane);
    build(lanes);
    // In iteration 0 there is no history, so each failure is a new one: a new hold failure is
    // recorded with its full attempts and without budgets, and a new setup failure gets no record.
    m_spar.m_iteration = 0;
    // build may have written debug lines of its own; clearing them leaves those of the one call
    // below.
    suite::debug_clear_captured();
    m_spar.populate_failing_arcs();
    for (const CASE& c : cases) {
        const ARC_INFO* arc = m_spar.find_arc(m_design->iterm(c.lane.dst, CDB_IPORT_PORTADATAIN));
        EXPECT_EQ(c.failing, arc != nullptr) << c.lane.dst;
        if (arc != nullptr) {
            EXPECT_EQ(std::string("FIX_HOLD"), arc_state_name(arc->state)) << c.lane.dst;
            EXPECT_EQ(SPAR_NONE, arc->min_budget) << c.lane.dst;
            EXPECT_EQ(3, arc->attempts_left) << c.lane.dst;
        }
    }
    // Failing hold 2/2 stands for r1 and r3, both new. The setup failure of r5 shows up in the
    // ignored count alone, which is why the line for failing setup still reads 0/0.
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::debug_lines("FDRGN"),
                                     {"IRSPAR Failing hold new/total: 2/2", "IRSPAR Failing setup new/total: 0/0",
                                      "IRSPAR Ignored setup-failing arcs: 1"}))
        << ::testing::PrintToString(suite_test::debug_lines("FDRGN"));
}

// The whole pass through the shell command, on a device where no connection
// can be routed again: the delay chain goes in and stays, the iteration's
// no-route is undone whole, and the command fails.
TEST_F(FDRGN_SPAR_DELAY_CHAINS, ANoRouteIterationIsUndoneEarlierChangesStayAndHoldFixupFails) {
    g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = true;
    g_fdrgn_spar_disable_slalloc = true;
    // The deficits of 150 and 40 ps give chains of 2 and 1 steps. The timing is made by hand, so
    // the chains do not improve it, and both connections still fail hold when the iteration looks
    // at them.
    build({{"top|a", "top|m0", -150}, {"top|b", "top|m1", -40}});
    m_spar.m_vcm.reset();  // the driver opens its own
    suite_test::TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package eco_fitter").code);
    // The dump is taken after build and before the command, so it holds the hand-made routes that
    // have to survive the failed iteration.
    const std::string routing = m_routing->debug_dump_string();
    suite::journal_clear();
    const suite_test::TCL_RESULT result = tcl.eval("test_route_hold_fixup");
    EXPECT_EQ(TCL_ERROR, result.code);
    EXPECT_EQ("Error: SPaR failed", result.result);
    const std::vector<std::string> journal = suite::journal_entries();
    // The order carries the point of the test. The first implement puts the chains in and the
    // checkpoint data are cleared right after it, so the undo that follows the second implement
    // reaches back to that point and no further.
    EXPECT_TRUE(fdrgn_test::in_order(
        journal, {"VCM::VCM(ROUTED, true)", "sta_full_update_timing(true) -> true", "VCM::implement() -> 11",
                  "VCM::clear_checkpoint_data()", "VCM::reroute(top|m0.PORTADATAIN[0])",
                  "VCM::reroute(top|m1.PORTADATAIN[0])", "VCM::implement() -> 4", "VCM::undo_all()"}))
        << ::testing::PrintToString(journal);
    // The routing is equal to the earlier dump even though the chains stay, because a chain is a
    // setting on the register and not a part of its route.
    EXPECT_EQ(routing, m_routing->debug_dump_string());
    EXPECT_EQ(2u, steps("top|a"));
    EXPECT_EQ(1u, steps("top|b"));
}

// The driver's phases without iterations, on a Duskar device (family 28) with
// both delay-chain settings off: bind, VCM with its STA option, DAT only of
// corners not loaded (all are, unless forced), the analysis, the slack
// calculator, WNS and an empty delay-chain phase that changes nothing.
TEST_F(FDRGN_SPAR_DELAY_CHAINS, TheDriversPhasesRunInOrderWithTheirArguments) {
    // With incremental STA the VCM gets option 4, without it option 2. The second case also forces
    // DAT, so one run covers both departures from the defaults.
    struct CASE {
        const char* name;
        bool ista, force_dat;
        const char* option;
    };
    const CASE cases[] = {{"defaults", true, false, "VCM::set_implement_sta_option(4)"},
                          {"DAT forced, incremental STA off", false, true, "VCM::set_implement_sta_option(2)"}};
    // One design serves both cases. That works because a run without iterations and without delay
    // chains leaves the routing and the registers as they were, although the lane fails hold by
    // 150 ps.
    build({{"top|a", "top|m0", -150}});
    m_spar.m_vcm.reset();
    // No iterations, so what the journal shows comes from the phases before the loop.
    g_fdrgn_spar_num_iter = 0;
    g_fdrgn_spar_use_delay_chain_for_hold_dk_dsp = false;
    g_fdrgn_spar_use_delay_chain_for_hold_dk_ram = false;
    g_fdrgn_spar_debug = true;
    for (const CASE& c : cases) {
        g_fdrgn_spar_enable_ista = c.ista;
        g_fdrgn_spar_force_dat_all_corners = c.force_dat;
        suite::journal_clear();
        suite::debug_clear_captured();
        // Profile scopes pile up over the whole process and are not cleared between cases. The
        // count taken here marks where the scopes of this run begin.
        const std::size_t first_scope = suite_test::profile_scopes().size();
        EXPECT_TRUE(FDRGN_SPAR::create()->run()) << c.name;
        const std::vector<std::string> journal = suite::journal_entries();
        EXPECT_TRUE(fdrgn_test::in_order(journal, {"VCM::VCM(ROUTED, true)", c.option,
                                                   "sta_get_relevant_timing_models(0)",
                                                   "sta_full_update_timing(true) -> true"}))
            << c.name << ::testing::PrintToString(journal);
        // rfind with position 0 matches at the start of the entry only, so it works as a prefix
        // test and the arguments after the prefix are free to vary.
        const auto dat = std::count_if(journal.begin(), journal.end(), [](const std::string& e) {
            return e.rfind("PTI_DELAY_ANNOTATOR::build_multicorner(2, false,", 0) == 0;
        });
        EXPECT_EQ(c.force_dat ? 1 : 0, dat) << c.name;
        const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
        const auto dat_lines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("IR_SPAR: Running full DAT on corner ", 0) == 0;
        });
        // A forced DAT builds the delays of all loaded corners in one call but writes a debug line
        // for each of them, so the journal count is 1 where the line count is the number of
        // models.
        EXPECT_EQ(c.force_dat ? static_cast<long>(m_spar.m_corner_manager->get_loaded_timing_models().size()) : 0,
                  dat_lines)
            << c.name;
        // One slack calculator (no delay chain, no iteration), nothing re-routed.
        EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(), [](const std::string& e) {
                      return e.rfind("STA_SLACK_CALCULATOR::set_analysis_types(15,", 0) == 0;
                  })) << c.name;
        for (const std::string& e : journal) EXPECT_EQ(std::string::npos, e.find("VCM::implement")) << c.name;
        for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("IRSPAR iteration")) << c.name;
        std::vector<std::string> scopes;
        const std::vector<suite::PROFILE_SCOPE> all = suite_test::profile_scopes();
        for (std::size_t i = first_scope; i < all.size(); ++i) {
            // A scope left open would mean that a phase returned without ending its profile entry,
            // which would misplace the phases after it.
            EXPECT_TRUE(all[i].closed) << all[i].name;
            scopes.push_back(all[i].name);
        }
        EXPECT_EQ((std::vector<std::string>{"Zizad IR SPaR", "Load Timing Models and do DAT", "Initial Timing Analysis",
                                            "Calculate setup WNS per domain", "Delay chain for hold"}),
                  scopes)
            << c.name;
    }
}

// ---- budgets ----------------------------------------------------------------------

// A pass object over a small design, with records put in by hand.
class FDRGN_SPAR_RECORDS : public suite_test::WORLD_TEST {
protected:
    // The four cells form a row a -> b -> c -> d, which gives three connections to work on, named
    // by the DATAA input of b, c and d. There is no device and no timing netlist: the tests put
    // slacks and delays into the records themselves.
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_design = std::make_unique<suite_test::DESIGN>(suite_test::DESIGN_BUILDER("duskar_s1")
                                                            .lcell("top|a")
                                                            .lcell("top|b")
                                                            .lcell("top|c")
                                                            .lcell("top|d")
                                                            .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
                                                            .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|c", CDB_IPORT_DATAA)
                                                            .connect("top|c", CDB_OPORT_COMBOUT, 0, "top|d", CDB_IPORT_DATAA)
                                                            .build());
        // The ratio turns a minimum delay into the smallest maximum that can go with it: a minimum
        // of 400 needs a maximum of at least 400 / 0.8 = 500.
        m_spar.m_delay_ratio = 0.8f;
    }
    void TearDown() override {
        m_design.reset();
        WORLD_TEST::TearDown();
    }
    CDB_ATOM_ITERM* iterm(const char* atom) const { return m_design->iterm(atom, CDB_IPORT_DATAA); }
    // Looking up a terminal creates its record when there is none, so a test that asks for a
    // record it never filled reads the defaults and gets no error.
    ARC_INFO& record(CDB_ATOM_ITERM* t) { return m_spar.m_arcs[t]; }

    std::unique_ptr<suite_test::DESIGN> m_design;
    FDRGN_SPAR_IMPL m_spar;
};

// Slacks and delays are the inputs of the calculation. The two budgets are those a record already
// carries before it; SPAR_NONE means that it has none and the budget must be worked out.
struct BUDGET_MEMBER {
    std::int32_t hold_slack, setup_slack, min_delay, max_delay;
    std::int32_t min_budget = SPAR_NONE, max_budget = SPAR_NONE;
};

TEST_F(FDRGN_SPAR_RECORDS, GroupBudgetsFollowTheSlacksDelaysGuardbandsAndRatio) {
    // The settings are fixed here because the expected numbers depend on them. The fraction of 1
    // and the absolute guardband of 0 leave the plain deficit, so the early cases show the bare
    // sum, and delays under 5 ps are taken as 0.
    g_fdrgn_spar_zero_delay_thresh = 5;
    g_fdrgn_spar_hold_guardband_frac = 1.0f;
    g_fdrgn_spar_hold_guardband_abs = 0;
    g_fdrgn_spar_hold_guardband_abs_per_iter = 50;
    g_fdrgn_spar_first_guardband_iter = 5;
    struct CASE {
        const char* name;
        int iteration;
        std::vector<BUDGET_MEMBER> members;
        std::int32_t min, max;
    };
    // The minimum is the delay plus the hold deficit: 100 + 30 = 130. In iteration 6 two steps of
    // the 50 ps guardband are added, giving 230. A delay of 3 is taken as 0, giving 30. With 500
    // ps of hold slack the sum is 100 - 500 = -400, which stops at 0. The maximum is the delay
    // plus the setup slack: 200 + 100 = 300, but a minimum of 400 raises it to 500, and 200 - 200
    // = 0 is replaced by 50.
    const CASE cases[] = {
        {"hold -30 over 100 ps", 0, {{-30, SPAR_NONE, 100, 200}}, 130, SPAR_NONE},
        {"guardband from iteration 6", 6, {{-30, SPAR_NONE, 100, 200}}, 230, SPAR_NONE},
        {"3 ps counts as 0", 0, {{-30, SPAR_NONE, 3, 3}}, 30, SPAR_NONE},
        {"allocated hold above the delay", 0, {{500, SPAR_NONE, 100, 200}}, 0, SPAR_NONE},
        {"maximum raised to min / ratio", 0, {{-300, 100, 100, 200}}, 400, 500},
        {"no setup slack: no maximum", 0, {{-30, SPAR_NONE, 100, 200}, {-20, SPAR_ILLEGAL, 100, 200}}, 130,
         SPAR_NONE},
        {"smallest maximum of the group", 0, {{10, 100, 0, 200}, {10, SPAR_NONE, 0, 200}}, 0, 300},
        {"zero maximum becomes 50", 0, {{500, -200, 100, 200}}, 0, 50},
        {"fallback budgets win", 0, {{-30, 10, 100, 200, 77, 900}}, 77, 900},
        {"none minimum never overrides a value", 0,
         {{-30, SPAR_NONE, 100, 200}, {SPAR_NONE, SPAR_NONE, 100, 200}}, 130, SPAR_NONE},
    };
    const char* atoms[] = {"top|b", "top|c"};
    for (const CASE& c : cases) {
        // The pass object is shared by the cases, so a budget left in a record by the last case
        // would be taken as a fallback budget in the next.
        m_spar.m_arcs.clear();
        m_spar.m_iteration = c.iteration;
        std::vector<CDB_ATOM_ITERM*> group;
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            const BUDGET_MEMBER& m = c.members[i];
            ARC_INFO& r = record(iterm(atoms[i]));
            r.state = FIX_HOLD;
            r.hold_slack = m.hold_slack;
            r.setup_slack = m.setup_slack;
            r.min_delay = m.min_delay;
            r.max_delay = m.max_delay;
            r.min_budget = m.min_budget;
            r.max_budget = m.max_budget;
            group.push_back(iterm(atoms[i]));
        }
        m_spar.set_group_delay_budgets(group);
        // The members share one delay, so they all receive the same pair: the largest minimum and
        // the smallest maximum. With 130 and 120 wanted, both get 130.
        for (CDB_ATOM_ITERM* t : group) {
            EXPECT_EQ(c.min, record(t).min_budget) << c.name;
            EXPECT_EQ(c.max, record(t).max_budget) << c.name;
        }
    }
}

TEST_F(FDRGN_SPAR_RECORDS, AGroupMixingIgnoredAndReroutedMembersIsAnInternalError) {
    m_spar.m_iteration = 0;
    // A group is routed as one, so it cannot be left alone for one member and re-routed for
    // another. The mix is refused before it can give budgets to an arc marked as ignored.
    record(iterm("top|b")).state = IGNORE;
    record(iterm("top|c")).state = FIX_HOLD;
    EXPECT_INTERNAL_ERROR(m_spar.set_group_delay_budgets({iterm("top|b"), iterm("top|c")}),
                          "Inconsistent arc filtering on shared-TLP iterm group");
    record(iterm("top|c")).state = IGNORE;
    // A group that is ignored throughout is accepted, and its records stay without budgets.
    m_spar.set_group_delay_budgets({iterm("top|b"), iterm("top|c")});
    EXPECT_EQ(SPAR_NONE, record(iterm("top|b")).min_budget);
}

// ---- history -------------------------------------------------------------------------

// The budgets a record inherits: walking back from the current iteration,
// the budget of the iteration before the latest one that met its slack; a
// gap in the history takes the record before it until a success further
// back is found.
TEST_F(FDRGN_SPAR_RECORDS, HistoryWalkFindsTheBudgetsThatLastWorked) {
    // One earlier record of the connection. When present is false the iteration has no record at
    // all, which the walk treats differently from a record that did not meet its slack.
    struct PAST {
        bool present;
        std::int32_t hold, min_budget, setup, max_budget;
        std::uint8_t state = FIX_HOLD;
    };
    const PAST none{false, 0, 0, 0, 0};
    struct CASE {
        const char* name;
        std::int32_t hold, setup;  // the current record's
        PAST past[3];              // iterations 0, 1, 2
        std::int32_t last_min, last_max;
    };
    // Hold and setup are walked separately. In the third case hold fails now and was last met in
    // iteration 2, so the minimum comes from iteration 1 and is 120; setup is met now, so the
    // maximum comes straight from iteration 2 and is 600. With iteration 2 missing, iteration 1
    // offers 90 and 900, but if it met its slack the walk goes one further and takes 70 and 800
    // from iteration 0.
    const CASE cases[] = {
        {"no history", -20, -20, {none, none, none}, SPAR_NONE, SPAR_NONE},
        {"met now: the latest budgets", 5, 7, {none, none, {true, -10, 150, -10, 600}}, 150, 600},
        {"failing now: the budgets before the latest success", -20, 30,
         {none, {true, -5, 120, 4, 700}, {true, 10, 150, -3, 600}}, 120, 600},
        {"a gap takes the record before it", -20, -20,
         {{true, -30, 70, -30, 800}, {true, -5, 90, -5, 900}, none}, 90, 900},
        {"a success behind the gap wins", -20, -20,
         {{true, -30, 70, -30, 800}, {true, 5, 90, 5, 900}, none}, 70, 800},
        {"ignored records are passed over", 5, 5,
         {none, {true, 3, 110, 3, 500}, {true, 8, 150, 8, 600, IGNORE}}, 110, 500},
        {"never met: none", -20, -20,
         {{true, -1, 100, -1, 400}, {true, -5, 120, -5, 500}, {true, -10, 150, -10, 600}}, SPAR_NONE, SPAR_NONE},
        {"no value counts as not met", SPAR_NONE, SPAR_NONE, {none, none, {true, SPAR_NONE, 150, SPAR_NONE, 600}},
         SPAR_NONE, SPAR_NONE},
    };
    CDB_ATOM_ITERM* t = iterm("top|b");
    for (const CASE& c : cases) {
        // Clearing before the resize empties all three iterations; resize alone would keep the
        // records of the case before.
        m_spar.m_history.clear();
        m_spar.m_history.resize(3);
        for (int i = 0; i < 3; ++i) {
            const PAST& p = c.past[i];
            if (!p.present) continue;
            ARC_INFO r;
            r.state = p.state;
            r.hold_slack = p.hold;
            r.min_budget = p.min_budget;
            r.setup_slack = p.setup;
            r.max_budget = p.max_budget;
            // The attempts do not matter to the walk. They are set to the iteration number as a
            // mark, so that the look-up after the loop can tell which record it was given.
            r.attempts_left = static_cast<std::uint8_t>(i);
            // The history is keyed by the logical port of the terminal, while the records of the
            // current iteration are keyed by the terminal itself.
            m_spar.m_history[static_cast<std::size_t>(i)].insert(CDB_ATOM_LOGICAL_PORT(t), r);
        }
        // Iteration 3 is the one under way, so the entries 0 to 2 are finished history.
        m_spar.m_iteration = 3;
        ARC_INFO current;
        current.hold_slack = c.hold;
        current.setup_slack = c.setup;
        std::int32_t last_min = 0, last_max = 0;
        m_spar.inherit_budgets(t, current, &last_min, &last_max);
        EXPECT_EQ(c.last_min, last_min) << c.name;
        EXPECT_EQ(c.last_max, last_max) << c.name;
    }
    // The previous record is the most recent one; iterations not yet done
    // are no history.
    const ARC_INFO* prev = m_spar.find_previous_arc(t);
    ASSERT_NE(nullptr, prev);
    EXPECT_EQ(2, prev->attempts_left);
    EXPECT_EQ(nullptr, m_spar.find_previous_arc(iterm("top|c")));
    // The iteration under way is refused along with negative ones: its records are still being
    // made and must not be read as history.
    EXPECT_INTERNAL_ERROR(m_spar.find_arc_at_iteration(t, 3), "iteration >= 0 && iteration < m_iteration");
    EXPECT_INTERNAL_ERROR(m_spar.find_arc_at_iteration(t, -1), "iteration >= 0 && iteration < m_iteration");
}

// ---- re-routing forest, affected and ignorable arcs ------------------------------------

// A placed and routed design with its timing netlist analysed, and the pass
// bound to it as its driver binds it.
class FDRGN_SPAR_FOREST : public suite_test::FIT_ENV_TEST {
protected:
    void TearDown() override {
        m_spar.m_vcm.reset();
        m_spar.m_slack_calculator.reset();
        FIT_ENV_TEST::TearDown();
    }
    // Takes a placed design through the real flow: part data, prefit, routing, timing netlist and
    // analysis, and binds the pass to the results. The netlist can be built only after routing, as
    // the interconnect delays come from the routes. The assertions end this helper but not the
    // test that called it, so after a failure here the rest of the test means little.
    void route(suite_test::DESIGN_BUILDER& b, const char* part) {
        open(b);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), part));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        m_routing = m_env->get_chip_db_entry()->get_routing();
        m_routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), m_routing,
                                                &error))
            << error;
        TDB_MANAGER* manager = TDB_MANAGER::get();
        ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        ASSERT_TRUE(manager->run_analysis());
        m_spar.m_routing = m_routing;
        m_spar.m_tdb_netlist = manager->get_tdb_netlist();
        const DEV_BASIC_INFO* basic = DMGR_UTILITY::get_current_device()->get_basic_info();
        m_spar.m_delay_utils = ZIZAD::IR_DELAY_UTILS::get(basic->get_device_enum(), basic->get_part_enum());
        ASSERT_NE(nullptr, m_spar.m_delay_utils);
        m_spar.m_corner_manager = TDB_CORNER_MANAGER::get();
        m_spar.m_slow_hot_corner =
            m_spar.m_corner_manager->get_internal_corner(m_spar.m_delay_utils->get_slow_hot_timing_model());
        m_spar.m_models = m_spar.m_corner_manager->get_loaded_timing_models();
        m_spar.m_place_info = DMGR_UTILITY::get_current_device()->get_place_info();
        m_spar.refresh_slack_calculator();
        // The WNS values come from the analysis here and are not preset to 0, so this has to
        // follow the analysis and the slack calculator.
        m_spar.calc_setup_wns_per_domain();
        m_spar.m_vcm = std::make_unique<VCM>(VCM_STATE::ROUTED, true, m_env.get());
    }
    CDB_ATOM_ITERM* in(const char* atom, std::uint32_t port) const { return m_design->iterm(atom, port); }
    // Marks the connection as failing hold and gives it no delays. It is not added to the forest
    // either: build_reroute_forest has to find its roots from the records, and that is what the
    // tests check.
    ARC_INFO& fail(CDB_ATOM_ITERM* t) {
        ARC_INFO& r = m_spar.m_arcs[t];
        r.state = FIX_HOLD;
        r.hold_slack = -40;
        return r;
    }
    // Orders terminals by logical port, the order in which the merged forest lists its roots. An
    // order by pointer could change from run to run.
    static bool port_less(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
        return CDB_ATOM_LOGICAL_PORT(a) < CDB_ATOM_LOGICAL_PORT(b);
    }

    CDB_RE_ROUTING* m_routing = nullptr;
    FDRGN_SPAR_IMPL m_spar;
};

// b feeds both LUTs of an ALE over one pin (x.DATAB, y.DATAA); a feeds x and,
// over another pin, s.D. Failing x.DATAA, x.DATAB and y.DATAA: the forests
// bring s.D in as an affected connection, and the shared pin's two sinks,
// met in two forests, stand once in the merged one.
TEST_F(FDRGN_SPAR_FOREST, ForestsOfFailingArcsMergeAndBringTheirSharedPinsSinksInAsMaintained) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    route(b, "duskar_t1");
    CDB_ATOM_ITERM* a_to_x = in("x", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* b_to_x = in("x", CDB_IPORT_DATAB);
    CDB_ATOM_ITERM* b_to_y = in("y", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* a_to_s = in("s", CDB_IPORT_D);
    // Iteration 2; s.D was re-routed in iteration 0 and is missing from 1:
    // it inherits iteration 0's budgets and attempts.
    m_spar.m_iteration = 2;
    // Iterations 0 and 1 exist and the second stays empty, so the budgets must be found across
    // that gap.
    m_spar.m_history.resize(2);
    ARC_INFO past;
    past.state = MAINTAIN;
    past.min_budget = 140;
    past.max_budget = 900;
    past.attempts_left = 1;
    m_spar.m_history[0].insert(CDB_ATOM_LOGICAL_PORT(a_to_s), past);
    // s.D gets no record here. It has to come in through the pin it shares, because routing a new
    // way to that pin moves s.D as well.
    for (CDB_ATOM_ITERM* t : {a_to_x, b_to_x, b_to_y}) fail(t);

    m_spar.build_reroute_forest();
    std::vector<CDB_ATOM_ITERM*> expected{a_to_x, b_to_x, b_to_y, a_to_s};
    std::sort(expected.begin(), expected.end(), port_less);
    std::vector<CDB_ATOM_ITERM*> roots;
    // The roots have no children once the forests are merged: each connection stands by itself at
    // the top, in port order, and a sink that was met from two failing arcs appears once.
    for (const int r : m_spar.m_reroute_forest.roots()) {
        roots.push_back(m_spar.m_reroute_forest.value(r));
        EXPECT_EQ(SPAR_FOREST::NONE, m_spar.m_reroute_forest.first_child(r));
    }
    EXPECT_EQ(expected, roots);
    ASSERT_EQ(4u, m_spar.m_arcs.size());
    const ARC_INFO* affected = m_spar.find_arc(a_to_s);
    ASSERT_NE(nullptr, affected);
    EXPECT_EQ(std::string("MAINTAIN"), arc_state_name(affected->state));
    // The budgets and the single attempt are those of iteration 0, not the 3 attempts of a new
    // failure. An affected arc therefore keeps what was learnt about it even when an iteration
    // passed it by.
    EXPECT_EQ(140, affected->min_budget);
    EXPECT_EQ(900, affected->max_budget);
    EXPECT_EQ(1, affected->attempts_left);
    // Timed as the failing ones are: its delays are the analysis's.
    const TDB_EDGE* edge = m_spar.m_tdb_netlist->get_ic_edge_to_iterm(a_to_s);
    ASSERT_NE(nullptr, edge);
    // The delay is compared with the analysis at the slow hot corner, which proves that the
    // affected arc was timed here and did not take its delay from the history record.
    EXPECT_EQ(m_spar.m_tdb_netlist->get_max_delay(edge, TDB_DELAY_EDGE_BOTH, m_spar.m_slow_hot_corner),
              affected->max_delay);
    // The failing records keep their own state.
    EXPECT_EQ(std::string("FIX_HOLD"), arc_state_name(m_spar.find_arc(b_to_x)->state));
    // Trees that share a pin are never ignorable.
    m_spar.mark_ignorable_arcs();
    for (CDB_ATOM_ITERM* t : expected) EXPECT_EQ(0, m_spar.find_arc(t)->flags) << m_spar.get_iterm_debug_name(t);
    // The arc already has its record. Adding it twice would overwrite its state and budgets, so
    // the second insert is refused.
    EXPECT_INTERNAL_ERROR(m_spar.add_affected_arc(a_to_s), "inserted.second");
}

// Single connections from one input pin to LUTs in the same column one and
// two rows up, and diagonally one block away: ignorable all, preferred
// within one step.
TEST_F(FDRGN_SPAR_FOREST, LoneConnectionsAreIgnorableAndPreferredWithinOneBlockStep) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").lcell("near").lcell("far").lcell("diag");
    b.connect("a~input", CDB_OPORT_O, 0, "near", CDB_IPORT_DATAA)
        .connect("a~input", CDB_OPORT_O, 0, "far", CDB_IPORT_DATAA)
        .connect("a~input", CDB_OPORT_O, 0, "diag", CDB_IPORT_DATAA);
    // The input pin stands at X1Y0. The first LUT is one row up, the second two rows up, and the
    // third one column and one row away, which makes two steps even though the blocks touch at a
    // corner.
    b.place("a~input", "X1Y0N1").place("near", "X1Y1N0").place("far", "X1Y2N0").place("diag", "X2Y1N0");
    route(b, "duskar_t1");
    struct CASE {
        const char* atom;
        std::uint8_t flags;
    };
    // The flags are compared as a whole, so a case fails on a flag too many as well as on one that
    // is missing.
    const CASE cases[] = {{"near", ARC_INFO::IGNORABLE | ARC_INFO::PREFERRED},
                          {"far", ARC_INFO::IGNORABLE},
                          {"diag", ARC_INFO::IGNORABLE}};
    m_spar.m_iteration = 0;
    for (const CASE& c : cases) fail(in(c.atom, CDB_IPORT_DATAA));
    // The forest must exist before the marking, since whether an arc is alone on its route can be
    // told only from its tree.
    m_spar.build_reroute_forest();
    m_spar.mark_ignorable_arcs();
    for (const CASE& c : cases) EXPECT_EQ(c.flags, m_spar.find_arc(in(c.atom, CDB_IPORT_DATAA))->flags) << c.atom;
}

// ---- slack allocation over a hand-made component ----------------------------------

// A chain of arcs n0 -> n1 -> ... with the given hold and setup slacks.
SLACK_COMPONENT chain(FDRGN_SPAR_IMPL& spar, const std::vector<CDB_ATOM_ITERM*>& arcs) {
    SLACK_COMPONENT c;
    for (std::size_t i = 0; i <= arcs.size(); ++i) c.graph.add_node(nullptr);
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        c.graph.add_edge(static_cast<int>(i), static_cast<int>(i) + 1, spar.make_arc_edge(arcs[i], true));
        c.order.push_back(static_cast<int>(i));
    }
    c.order.push_back(static_cast<int>(arcs.size()));
    c.arc_count = static_cast<int>(arcs.size());
    return c;
}

TEST_F(FDRGN_SPAR_RECORDS, EqualSharesAddUpToThePathDeficitAndLocksKeepTheirBudgets) {
    g_fdrgn_spar_proportional_slalloc = false;
    struct CASE {
        const char* name;
        std::int32_t min_budget_of_second;  // SPAR_NONE: unlocked
        std::vector<std::int32_t> hold;     // written back
    };
    // The path fails hold by 10 ps, and the shares add up to that again: -3 - 3 - 4 = -10, with
    // the rest of the division going to the last arc. A minimum budget of 150 over a delay of 100
    // locks the middle arc at -50; that turns the path to -10 + 50 = 40 ps of margin, or 20 for
    // each of the others, and 20 - 50 + 20 is -10 once more.
    const CASE cases[] = {
        {"three unlocked arcs", SPAR_NONE, {-3, -3, -4}},
        // The locked arc's 50 ps fix the path; the others share its 40 ps margin.
        {"middle arc locked by its budget", 150, {20, -50, 20}},
    };
    for (const CASE& c : cases) {
        m_spar.m_arcs.clear();
        std::vector<CDB_ATOM_ITERM*> arcs = {iterm("top|b"), iterm("top|c"), iterm("top|d")};
        for (CDB_ATOM_ITERM* t : arcs) {
            ARC_INFO& r = record(t);
            r.hold_slack = -10;
            r.setup_slack = SPAR_NONE;
            r.min_delay = 100;
        }
        record(arcs[1]).min_budget = c.min_budget_of_second;
        SLACK_COMPONENT component = chain(m_spar, arcs);
        m_spar.allocate_component_slack(component);
        m_spar.write_back_component(component);
        std::vector<std::int32_t> hold;
        for (CDB_ATOM_ITERM* t : arcs) hold.push_back(record(t).hold_slack);
        EXPECT_EQ(c.hold, hold) << c.name;
        // The arcs came without a setup slack, and the allocation must not turn that into a
        // number.
        for (CDB_ATOM_ITERM* t : arcs) EXPECT_EQ(SPAR_NONE, record(t).setup_slack) << c.name;
    }
}

// Two arcs in a row whose slacks disagree (-10 then -30 on one path): each
// share given to one reopens the other, so the allocation would never end;
// it stops after 4 x arcs + 4 seed paths and says so. Agreeing slacks take
// one path.
TEST_F(FDRGN_SPAR_RECORDS, SeedPathsPerComponentAreBounded) {
    g_fdrgn_spar_proportional_slalloc = false;
    struct CASE {
        const char* name;
        std::int32_t first, second;
        std::int64_t paths;
        int hits;
    };
    // The bound for two arcs is 4 x 2 + 4 = 12 seed paths. The agreeing pair is settled by its
    // first path and never comes near it.
    const CASE cases[] = {{"agreeing slacks", -30, -30, 1, 0}, {"disagreeing slacks", -10, -30, 12, 1}};
    for (const CASE& c : cases) {
        m_spar.m_arcs.clear();
        // The counters belong to the pass object and run on over components, so they are set back
        // for each case.
        m_spar.m_seed_paths = 0;
        m_spar.m_seed_bound_hits = 0;
        suite::debug_clear_captured();
        const std::vector<CDB_ATOM_ITERM*> arcs = {iterm("top|b"), iterm("top|c")};
        record(arcs[0]).hold_slack = c.first;
        record(arcs[1]).hold_slack = c.second;
        SLACK_COMPONENT component = chain(m_spar, arcs);
        // The number has no part in the allocation; it is there to be found again in the debug
        // message.
        component.id = 7;
        m_spar.allocate_component_slack(component);
        EXPECT_EQ(c.paths, m_spar.m_seed_paths) << c.name;
        EXPECT_EQ(c.hits, m_spar.m_seed_bound_hits) << c.name;
        const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
        EXPECT_EQ(c.hits, std::count(lines.begin(), lines.end(),
                                     "IRSPAR Component 7: hold allocation stopped after 12 seed paths"))
            << c.name;
    }
}

TEST_F(FDRGN_SPAR_RECORDS, PoolsTakeHoldDeficitsAndPayForThemInSetupMargin) {
    g_fdrgn_spar_proportional_slalloc = true;
    std::vector<CDB_ATOM_ITERM*> arcs = {iterm("top|b"), iterm("top|c"), iterm("top|d")};
    for (CDB_ATOM_ITERM* t : arcs) {
        ARC_INFO& r = record(t);
        r.hold_slack = -40;
        r.setup_slack = 100;
        r.min_delay = 100;
        r.max_delay = 100;
    }
    // The third arc is locked for setup (20 ps of margin given up already):
    // it takes its hold share but no setup charge.
    record(arcs[2]).max_budget = 120;
    SLACK_COMPONENT component = chain(m_spar, arcs);
    // A pool is formed from the slacks that propagation leaves on the edges, so both kinds have to
    // be propagated before make_pools is called directly. allocate_component_slack is called
    // without such a step.
    m_spar.propagate_slack(component, HOLD);
    m_spar.propagate_slack(component, SETUP);
    const std::vector<SLACK_PATH> pools = m_spar.make_pools(component, SLACK_PATH{{0, 1, 2}, -40});
    ASSERT_EQ(1u, pools.size());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), pools[0].edges);
    // The path has 100 ps of setup margin and the locked arc holds 20 of it, which leaves 80 for
    // the pool to spend.
    EXPECT_EQ(80, pools[0].slack);
    m_spar.allocate_component_slack(component);
    m_spar.write_back_component(component);
    std::vector<std::int32_t> hold, setup;
    for (CDB_ATOM_ITERM* t : arcs) {
        hold.push_back(record(t).hold_slack);
        setup.push_back(record(t).setup_slack);
    }
    // The deficit of 40 over three arcs gives 13, 13 and 14, the last arc taking the rest.
    EXPECT_EQ((std::vector<std::int32_t>{-13, -13, -14}), hold);
    // 40 ps more delay cost 50 ps of setup at ratio 0.8; the other 30 ps of
    // margin are shared out afterwards: the path's 100 ps in all.
    EXPECT_EQ((std::vector<std::int32_t>{40, 40, 20}), setup);
    // Nothing may remain on an edge when the allocation ends: a value other than 0 would be slack
    // that belongs to the path and was given to no arc.
    for (const int e : component.graph.edge_ids()) {
        EXPECT_EQ(0, component.graph.get_edge(e).payload.cur[HOLD]);
        EXPECT_EQ(0, component.graph.get_edge(e).payload.cur[SETUP]);
    }
}

TEST_F(FDRGN_SPAR_RECORDS, FilteredPreferredArcsAreIgnoredUnlessTheFilteringLeavesThemFailing) {
    // Two arcs forking from one node: a (preferred) and b.
    std::vector<CDB_ATOM_ITERM*> arcs = {iterm("top|b"), iterm("top|c")};
    struct CASE {
        const char* name;
        std::int32_t preferred_hold, other_hold;
        bool ignored;
    };
    // In the first case the preferred arc has 20 ps of hold margin, so leaving it out of the
    // re-routing does no harm. In the second it fails by 30 ps and the filtering has to be taken
    // back.
    for (const CASE& c : {CASE{"filtered arc has margin", 20, -30, true}, CASE{"filtered arc fails", -30, -10, false}}) {
        m_spar.m_arcs.clear();
        record(arcs[0]).hold_slack = c.preferred_hold;
        record(arcs[0]).flags = ARC_INFO::IGNORABLE | ARC_INFO::PREFERRED;
        record(arcs[1]).hold_slack = c.other_hold;
        record(arcs[1]).setup_slack = SPAR_ILLEGAL;
        SLACK_COMPONENT component;
        for (int i = 0; i < 3; ++i) component.graph.add_node(nullptr);
        // The flag lets make_arc_edge filter a preferred arc. The two edges leave the same node
        // but end at different ones, so each arc is a path of its own and its share is its whole
        // slack.
        component.graph.add_edge(0, 1, m_spar.make_arc_edge(arcs[0], true));
        component.graph.add_edge(0, 2, m_spar.make_arc_edge(arcs[1], true));
        component.order = {0, 1, 2};
        component.arc_count = 2;
        m_spar.allocate_component_slack(component);
        EXPECT_EQ(c.ignored, m_spar.is_filtering_successful(component)) << c.name;
        // The fallback in two steps: the edges are reset from their records with filtering turned
        // off, then the allocation runs again. Allocating again without the reset would start from
        // edges that are already used up and still filtered.
        if (!m_spar.is_filtering_successful(component)) {
            m_spar.reset_arc_edges(component, false);
            m_spar.allocate_component_slack(component);
        }
        m_spar.write_back_component(component);
        EXPECT_EQ(c.ignored, record(arcs[0]).state == IGNORE) << c.name;
        // The hold slack comes out the same on both ways: an ignored arc keeps the value it had,
        // and a retried one gets the full slack of its path. The state is what tells them apart.
        EXPECT_EQ(c.preferred_hold, record(arcs[0]).hold_slack) << c.name;
        EXPECT_EQ(c.other_hold, record(arcs[1]).hold_slack) << c.name;
        // An illegal setup slack and a missing one are two different marks, and each has to come
        // through the allocation and the write-back as it was.
        EXPECT_EQ(SPAR_ILLEGAL, record(arcs[1]).setup_slack) << c.name;
        EXPECT_EQ(SPAR_NONE, record(arcs[0]).setup_slack) << c.name;
    }
}

}  // namespace
