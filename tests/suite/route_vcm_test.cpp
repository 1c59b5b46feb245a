// The netlist change library's core over a routed design: its journal of
// routing, parameter and location changes with nested checkpoints, and the
// re-route of marked connections under delay budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

// The largest 32-bit int marks a bound that is not set, on either side of a budget. {first + 400,
// NONE} asks for a minimum alone, {NONE, first - 1} for a maximum alone, and {NONE, NONE} leaves a
// segment free.
constexpr int NONE = 2147483647;
// One key serves writes through the VCM, writes straight to the parameter store and the reads in
// delay_chain(), so the tests can compare values whichever path set them.
constexpr auto DELAY_CHAIN = static_cast<CGA_ENUM_DATA_ENUM>(72);

// The small hand-placed design of the test kit, port maps filled and routed.
class RouteVcmTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open_small_placed_routed();
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    // Tests compare this text whole to prove that a routing came back. It carries the node ids, so
    // a tree rebuilt with the same wires under other ids would not pass.
    std::string dump() const { return routing()->debug_dump_string(); }
    // Each of these four helpers names a connection by its source and sink and returns the sink's
    // input terminal, which is how the VCM, the budgets and the forests identify a connection.
    CDB_ATOM_ITERM* a_to_x() const { return m_design->iterm("x", CDB_IPORT_DATAA); }
    CDB_ATOM_ITERM* b_to_x() const { return m_design->iterm("x", CDB_IPORT_DATAB); }
    CDB_ATOM_ITERM* b_to_y() const { return m_design->iterm("y", CDB_IPORT_DATAA); }
    CDB_ATOM_ITERM* x_to_y() const { return m_design->iterm("y", CDB_IPORT_DATAB); }
    // The current delay of a connection that no interconnect register cuts.
    int delay_of(VCM& vcm, CDB_ATOM_ITERM* t) const {
        // A forest of one root is enough to ask for one connection. The answer holds one entry per
        // segment, so at(0) is the whole delay only while no register splits the route; with one,
        // it would be just the part before the register.
        VCM_ITERM_FOREST forest;
        forest.append_root(t);
        VCM_DELAY_BUDGETS delays;
        // An EXPECT is used because a gtest ASSERT returns without a value and so cannot stand in
        // a function that returns int.
        EXPECT_TRUE(vcm.get_current_delays_for_iterm_forest(forest, delays));
        return delays.at(t).at(0).max;
    }
    // The tree nodes from a connection's sink up to its root.
    std::vector<std::uint32_t> path_of(const CDB_ATOM_ITERM* t) const {
        std::vector<std::uint32_t> nodes;
        // The walk ends when parent() gives a negative id above the root. A connection without a
        // sink node starts negative and yields an empty path. The path holds node ids, not wire
        // values, so equal paths mean that the very same nodes were kept.
        for (int n = routing()->find_sink(t, CDB_ATOM_LOGICAL_PORT(t)); n >= 0; n = routing()->parent(n))
            nodes.push_back(static_cast<std::uint32_t>(n));
        return nodes;
    }
    std::optional<std::int64_t> delay_chain(const char* atom) const {
        // An empty optional means that no value is stored, which the checkpoint tests must tell
        // apart from a stored number: undoing the first write has to remove the value, not reset
        // it.
        return cga_current_interface()->get(m_design->atom(atom)->get_id(), CGA_KIND::ENUM, DELAY_CHAIN);
    }
};

TEST_F(RouteVcmTest, NestedCheckpointsUndoRoutingParameterAndLocationChangesMadeByAnyPath) {
    // The journal covers what happens while this object exists, so it is built before the first
    // edit. Later edits made through the store, the atom or a modifier are recorded without naming
    // the VCM.
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* y = m_design->atom("y");
    const std::string routed = dump();
    const std::uint32_t y_at = y->get_location_index(), y_element = y->get_location_element();
    const VCM::CHECKPOINT_ID outer = vcm.get_checkpoint_id();

    // Through the VCM, then straight through the parameter store and the atom.
    ASSERT_TRUE(vcm.set_atom_parameter(m_design->atom("r"), DELAY_CHAIN, 2));
    cga_current_interface()->set_enum_data(m_design->atom("s"), DELAY_CHAIN, 4);
    const VCM::CHECKPOINT_ID inner = vcm.get_checkpoint_id();
    EXPECT_LT(outer, inner);
    // Only the index moves; the element is passed back as it was, since set_location takes both.
    y->set_location(m_design->atom("r")->get_location_index() + 3, y_element);
    {
        // The inner scope closes the modifier before the dump and the next checkpoint are taken,
        // so both see a finished edit.
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test");
        cdb_erase_sink_and_prune(modifier, routing()->find_sink(a_to_x(), CDB_ATOM_LOGICAL_PORT(a_to_x())));
    }
    // This overwrites the 2 written before the inner checkpoint. Undoing it must therefore give 2
    // at the inner checkpoint and no value at the outer one, which shows that each record keeps
    // the value it replaced.
    cga_current_interface()->set_enum_data(m_design->atom("r"), DELAY_CHAIN, 1);
    const std::string changed = dump();
    ASSERT_NE(routed, changed);
    // Taken after all the edits, this id lies past the journal's end once the inner checkpoint is
    // restored, and so serves as the id to be refused.
    const VCM::CHECKPOINT_ID last = vcm.get_checkpoint_id();

    // Back to the inner checkpoint: the tree as routed, the node ids too.
    ASSERT_TRUE(vcm.restore_checkpoint(inner));
    EXPECT_EQ(routed, dump());
    EXPECT_EQ(y_at, y->get_location_index());
    EXPECT_EQ(2, delay_chain("r"));
    EXPECT_EQ(4, delay_chain("s"));
    // An id newer than the journal is refused; the outer one is not.
    EXPECT_FALSE(vcm.restore_checkpoint(last));
    ASSERT_TRUE(vcm.restore_checkpoint(outer));
    EXPECT_FALSE(delay_chain("r").has_value());
    EXPECT_FALSE(delay_chain("s").has_value());
    EXPECT_EQ(routed, dump());
}

TEST_F(RouteVcmTest, AfterClearingOnlyLaterChangesUndoAndOlderCheckpointsAreRefused) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID before = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.set_atom_parameter(m_design->atom("r"), DELAY_CHAIN, 2));
    // Clearing drops the records but not their effect: r keeps the 2, which becomes the state that
    // a later undo returns to.
    vcm.clear_checkpoint_data();
    ASSERT_TRUE(vcm.set_atom_parameter(m_design->atom("r"), DELAY_CHAIN, 4));
    const std::string routed = dump();
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test");
        cdb_erase_sink_and_prune(modifier, routing()->find_sink(b_to_y(), CDB_ATOM_LOGICAL_PORT(b_to_y())));
    }
    suite_test::clear_calls();

    // A refused restore must change nothing, so the 4 and the erased sink are checked to be still
    // in place before the undo.
    EXPECT_FALSE(vcm.restore_checkpoint(before));
    EXPECT_EQ(4, delay_chain("r"));
    EXPECT_NE(routed, dump());
    const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("VCM: cannot restore checkpoint 0") != std::string::npos;
    }));

    // The undo reaches back to the clear and no further. The writes were 2, clear, 4, so r ends at
    // 2 and not without a value.
    vcm.undo_all();
    EXPECT_EQ(2, delay_chain("r"));
    EXPECT_EQ(routed, dump());
    // The call trace lists the refused restore with its result and then the undo alone, so an undo
    // that reported a restore of its own would break this check.
    EXPECT_EQ((std::vector<std::string>{"VCM::restore_checkpoint(0) -> false", "VCM::undo_all()"}),
              suite_test::calls("VCM::"));
}

// The journal's bytes for an edit of one net follow the edit: a chip
// routing grown by thousands of trees journals the same bytes for it.
TEST_F(RouteVcmTest, JournalBytesOfAnEditOfOneNetDoNotGrowWithTheRouting) {
    // Each call builds its own VCM, so the journal starts empty and measures just the one edit.
    // The edit is undone before returning, so both calls start from the same trees for a's net.
    auto journalled = [&] {
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        const std::string routed = dump();
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        {
            CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test");
            cdb_erase_sink_and_prune(modifier, routing()->find_sink(a_to_x(), CDB_ATOM_LOGICAL_PORT(a_to_x())));
        }
        suite_test::clear_calls();
        EXPECT_TRUE(vcm.restore_checkpoint(start));
        EXPECT_EQ(routed, dump());
        std::string bytes;
        // The text after "records, " is kept, 9 being the length of that marker, so the byte
        // figure is compared as text and the record count before it is left out. Should several
        // lines match, the last one counts.
        for (const std::string& line : suite_test::debug_lines("SUITE"))
            if (const auto at = line.find("VCM: restoring checkpoint"); at != std::string::npos)
                bytes = line.substr(line.find("records, ", at) + 9);
        return bytes;
    };
    const std::string small = journalled();
    // Without a matching line the result is an empty string, and two empty strings would compare
    // equal at the end. This check keeps the test from passing on nothing.
    ASSERT_NE("", small);
    {
        // Trees of wires no edit touches, as a larger design's nets.
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "grow");
        // Each tree is a virtual source with a chain of six wires, every wire the child of the one
        // before. The numbers do not overlap: tree 0 uses 1000 to 1005, tree 1 uses 1006 to 1011,
        // and tree 4999 ends at 30999.
        for (std::uint32_t t = 0; t < 5000; ++t) {
            int n = modifier.insert_virtual_source();
            for (std::uint32_t w = 0; w < 6; ++w) n = modifier.append_child(n, 0x80000000u | (1000 + 6 * t + w));
        }
    }
    EXPECT_EQ(small, journalled());
}

TEST_F(RouteVcmTest, SinksOnOneBlockInputPinShareItsTopLevelPortAndItsForest) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    // b feeds both LUTs of the ALE over one data pin; a feeds x alone.
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{b_to_y()}, VCM_UTIL::get_shared_tlp_iterms(b_to_x(), routing()));
    // The terminal asked about is left out of its own list, so the relation reads the same from
    // both ends.
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{b_to_x()}, VCM_UTIL::get_shared_tlp_iterms(b_to_y(), routing()));
    // The pin that brings a to x also serves the data input of s, so this list has one entry.
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{m_design->iterm("s", CDB_IPORT_D)},
              VCM_UTIL::get_shared_tlp_iterms(a_to_x(), routing()));
    // x feeds y alone on its pin; a link inside the block has no sink node.
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(x_to_y(), routing()).empty());
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(m_design->iterm("r", CDB_IPORT_D), routing()).empty());

    VCM_ITERM_FOREST forest;
    // Asking for y's input alone brings in x's as well, because the two share a pin. Neither
    // depends on the other, so both are roots without children.
    ASSERT_TRUE(vcm.get_iterm_forest_for_reroute_with_shared_tlp_iterms(b_to_y(), forest));
    std::vector<CDB_ATOM_ITERM*> roots;
    for (int r : forest.roots()) {
        roots.push_back(forest.value(r));
        EXPECT_EQ(-1, forest.first_child(r));
    }
    std::vector<CDB_ATOM_ITERM*> expected{b_to_x(), b_to_y()};
    // The roots come in order of logical port. Sorting the expected pair by the same key spares
    // the test from assuming which of x and y has the lower one.
    std::sort(expected.begin(), expected.end(), [](const CDB_ATOM_ITERM* p, const CDB_ATOM_ITERM* q) {
        return CDB_ATOM_LOGICAL_PORT(p) < CDB_ATOM_LOGICAL_PORT(q);
    });
    EXPECT_EQ(expected, roots);
}

TEST_F(RouteVcmTest, ImplementReroutesUnderBudgetsAndItsEstimatesAreTheNextAnalysis) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    // The test does not build this again. The edge check at the end of each case reads it after
    // implement(), so it relies on the re-route having brought the edge delays up to date.
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    const std::string routed = dump();
    int first = 0;
    {
        // The probe lives only long enough to measure the starting delay, so its journal is gone
        // before the cases open their own.
        VCM probe(VCM_STATE::ROUTED, true, m_env.get());
        first = delay_of(probe, x_to_y());
    }
    struct CASE {
        const char* what;
        int min, max;
        std::uint8_t status;
    };
    // With a starting delay of 500 the budgets would be a minimum of 900, a minimum of 1000000 and
    // a maximum of 499. A minimum out of reach still counts as success, whereas a maximum that
    // cannot be met fails the whole implement.
    const CASE cases[] = {
        {"minimum reached by a detour", first + 400, NONE, VCM_IMPLEMENT_STATUS_OK},
        {"unreachable minimum: as close as it can", 1000000, NONE, VCM_IMPLEMENT_STATUS_OK},
        {"unmeetable maximum", NONE, first - 1, VCM_IMPLEMENT_STATUS_NO_ROUTE},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        vcm.set_implement_sta_option(4);
        vcm.reroute(x_to_y());
        VCM_IMPLEMENT_ARGS args;
        // The budget is keyed by the input terminal and lists one entry per segment. reroute()
        // above only marks the connection; the routing changes in implement().
        args.delay_budgets[x_to_y()] = {ZIZAD::DELAY_BUDGET{c.min, c.max}};
        std::vector<std::uint32_t>& modified = suite_test::rapid_recompile().spar_modified_atom_ids;
        // This list outlives each VCM, so it is emptied for every case. Otherwise the failing case
        // would find y left over from the one before.
        modified.clear();
        const VCM_RESULT result = vcm.implement(args);
        ASSERT_EQ(c.status, result.status);
        EXPECT_EQ(std::vector<CDB_ATOM_LOGICAL_PORT>{CDB_ATOM_LOGICAL_PORT(x_to_y())}, result.ports_1);
        // The recompile state learns the atom whose input was routed again;
        // a failure leaves it nothing.
        if (c.status == VCM_IMPLEMENT_STATUS_OK)
            EXPECT_EQ(std::vector<std::uint32_t>{m_design->atom("y")->get_id()}, modified);
        else
            EXPECT_TRUE(modified.empty());
        if (c.status != VCM_IMPLEMENT_STATUS_OK) {
            EXPECT_EQ(nullptr, result.ir_result);
            // A failed implement puts the routing back by itself, with no undo from the caller.
            // There is no result object either, so the delay checks below are skipped.
            EXPECT_EQ(routed, dump());
            continue;
        }
        ASSERT_NE(nullptr, result.ir_result);
        const int achieved = delay_of(vcm, x_to_y());
        // The unreachable minimum cannot be tested against itself, so the detour only has to be
        // longer than the first case's target.
        if (c.min < 1000000)
            EXPECT_GE(achieved, c.min);
        else
            EXPECT_GT(achieved, first + 400);
        const std::vector<ZIZAD::DELAY_BUDGET> estimate =
            result.ir_result->get_delay_estimate(m_design->oterm("x", CDB_OPORT_COMBOUT), x_to_y());
        ASSERT_EQ(1u, estimate.size());
        // Minimum and maximum agree, so the estimate is one exact delay and not a range.
        EXPECT_EQ(achieved, estimate[0].min);
        EXPECT_EQ(achieved, estimate[0].max);
        // The analysis that follows: the interconnect edge into x's input at
        // the slow-hot corner.
        const TDB_BUILT_NETLIST& built = manager->get_built();
        const int to = built.node_of(x_to_y()), from = built.node_of(m_design->oterm("x", CDB_OPORT_COMBOUT));
        // Without this flag the test would pass silently if no edge joined the two nodes.
        bool seen = false;
        for (std::uint32_t e = 0; e < built.netlist->edge_count(); ++e) {
            const TDB_EDGE* edge = built.netlist->get_edge(static_cast<int>(e));
            if (edge == nullptr || edge->src_node != from || edge->dst_node != to) continue;
            EXPECT_EQ(achieved, built.netlist->edge_max_delay(0, static_cast<int>(e)));
            seen = true;
        }
        EXPECT_TRUE(seen);
        // Undone, the routing is as it was.
        vcm.undo_all();
        EXPECT_EQ(routed, dump());
    }
}

TEST_F(RouteVcmTest, PreservedConnectionsKeepTheirRoutingWhateverTheListsOrder) {
    // x->y is routed again under a minimum; a->s and b->x (marked as well)
    // are preserved.
    CDB_ATOM_ITERM* a_to_s = m_design->iterm("s", CDB_IPORT_D);
    const std::string routed = dump();
    const std::vector<std::uint32_t> a_to_s_path = path_of(a_to_s), b_to_x_path = path_of(b_to_x());
    std::vector<std::string> results;
    for (bool reversed : {false, true}) {
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        vcm.reroute(x_to_y());
        vcm.reroute(b_to_x());
        VCM_IMPLEMENT_ARGS args;
        args.preserve = {NEAR_CRITICAL_ARC{a_to_s, false}, NEAR_CRITICAL_ARC{b_to_x(), false}};
        if (reversed) std::reverse(args.preserve.begin(), args.preserve.end());
        // The minimum lies 300 above the delay measured just before, so the present route cannot
        // satisfy it and the connection has to move.
        args.delay_budgets[x_to_y()] = {ZIZAD::DELAY_BUDGET{delay_of(vcm, x_to_y()) + 300, NONE}};
        // y is put in the list beforehand, so the check below also shows that implement() does not
        // add an atom twice.
        suite_test::rapid_recompile().spar_modified_atom_ids = {m_design->atom("y")->get_id()};
        const VCM_RESULT result = vcm.implement(args);
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, result.status);
        // The connection from b was marked too, but preserving it wins over the mark and it is not
        // reported as routed.
        EXPECT_EQ(std::vector<CDB_ATOM_LOGICAL_PORT>{CDB_ATOM_LOGICAL_PORT(x_to_y())}, result.ports_1);
        // Only the re-routed connection's atom, listed once; x's preserved
        // input adds nothing.
        EXPECT_EQ(std::vector<std::uint32_t>{m_design->atom("y")->get_id()},
                  suite_test::rapid_recompile().spar_modified_atom_ids);
        EXPECT_EQ(a_to_s_path, path_of(a_to_s));
        EXPECT_EQ(b_to_x_path, path_of(b_to_x()));
        results.push_back(dump());
        // The second run must start from the same routing as the first, or the two results could
        // not be compared.
        vcm.undo_all();
        EXPECT_EQ(routed, dump());
    }
    // Two equal results would prove nothing if neither run had moved a wire, so a change is
    // required first.
    EXPECT_NE(routed, results[0]);
    EXPECT_EQ(results[0], results[1]);
}

// Re-route marks are journalled: a restore or undo to before a mark drops
// it, one to between a mark and the implement that took it leaves it
// pending again; the next implement routes again exactly what is pending.
TEST_F(RouteVcmTest, RestoresTakeBackRerouteMarksAndTheImplementThatTookThem) {
    using PORTS = std::vector<CDB_ATOM_LOGICAL_PORT>;
    const PORTS none, x_y{CDB_ATOM_LOGICAL_PORT(x_to_y())};
    struct CASE {
        const char* what;
        std::function<void(VCM&)> steps;
        // The ports that the next implement() must report, which is how the test sees the marks
        // still pending.
        PORTS routed_again;
    };
    const CASE cases[] = {
        {"restore to before the mark",
         [&](VCM& vcm) {
             const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
             vcm.reroute(x_to_y());
             ASSERT_TRUE(vcm.restore_checkpoint(start));
         },
         none},
        {"undo everything", [&](VCM& vcm) { vcm.reroute(x_to_y()); vcm.undo_all(); }, none},
        {"restore between two marks",
         [&](VCM& vcm) {
             vcm.reroute(x_to_y());
             const VCM::CHECKPOINT_ID between = vcm.get_checkpoint_id();
             vcm.reroute(b_to_x());
             ASSERT_TRUE(vcm.restore_checkpoint(between));
         },
         x_y},
        {"restore to before the implement that took the mark",
         [&](VCM& vcm) {
             vcm.reroute(x_to_y());
             const VCM::CHECKPOINT_ID marked = vcm.get_checkpoint_id();
             // This implement takes the mark and the restore after it undoes the taking, so the
             // connection is pending once more and the final implement routes it again.
             ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
             ASSERT_TRUE(vcm.restore_checkpoint(marked));
         },
         x_y},
    };
    const std::string routed = dump();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        c.steps(vcm);
        // A failed ASSERT inside a step only leaves that lambda, so the test has to ask for the
        // failure here and stop.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(routed, dump());
        suite_test::rapid_recompile().spar_modified_atom_ids.clear();
        const VCM_RESULT result = vcm.implement();
        // An implement with nothing pending still succeeds and just reports no ports.
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, result.status);
        EXPECT_EQ(c.routed_again, result.ports_1);
        EXPECT_EQ(c.routed_again.empty(), suite_test::rapid_recompile().spar_modified_atom_ids.empty());
        vcm.undo_all();
        EXPECT_EQ(routed, dump());
    }
}

// a feeds x across the device; an interconnect register ir is then put on
// the first capable element above x (its LAB input), so that the
// connection into x has two segments, the second without elements.
class RouteVcmRegisterTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        suite_test::DESIGN_BUILDER b("brisa_t1");
        b.io_in("a").lcell("x").ff("ir");
        b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA);
        // Only the pin and the LUT are placed. The register's place depends on the route, so it is
        // set further down, once the wires are known.
        b.place("a~input", "X1Y0N1").place("x", "X3Y1N0");
        open(b);
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "brisa_t1"));
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing,
                                                &error))
            << error;
        CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
        const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
        int holder = -1;
        // The walk starts above the sink node and climbs towards the source, stopping at the first
        // capable element, at a node that is not a routing element, or above the root. The check
        // for a negative id comes first because the other calls use it as a node.
        for (int n = routing->parent(routing->find_sink(x_in, CDB_ATOM_LOGICAL_PORT(x_in)));
             n >= 0 && routing->is_routing_element(n) && holder < 0; n = routing->parent(n))
            if (info->is_velp_capable(routing->get_value(n))) holder = n;
        ASSERT_GE(holder, 0);
        CDB_ATOM_NODE* ir = m_design->atom("ir");
        ir->set_mode(401);
        // The register's location index is the value of the routing element it sits on, which lets
        // the tests check that it stays there.
        ir->set_location(routing->get_value(holder), 282);
        // The netlist is cut in two here, a to the register and the register to x, and the
        // insertion below does the same to the routing. One without the other would leave the two
        // disagreeing.
        m_design->iterm("ir", CDB_IPORT_D)->set_source(m_design->oterm("a~input", CDB_OPORT_O));
        x_in->set_source(m_design->oterm("ir", CDB_OPORT_Q));
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        modifier.insert_routing_register(holder, m_design->iterm("ir", CDB_IPORT_D), m_design->oterm("ir", CDB_OPORT_Q));
    }
};

TEST_F(RouteVcmRegisterTest, ARegistersDataInputIsTheParentOfWhatItDrivesAndStaysOnItsElement) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    CDB_ATOM_ITERM* d = m_design->iterm("ir", CDB_IPORT_D);
    CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
    const std::uint32_t ir_at = m_design->atom("ir")->get_location_index();
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    vcm.set_implement_sta_option(2);

    VCM_ITERM_FOREST forest;
    // The question is about x's input, yet the root is the register's data input, with x's input
    // as its child.
    ASSERT_TRUE(vcm.get_iterm_forest_for_reroute_with_shared_tlp_iterms(x_in, forest));
    const int root = forest.first_root();
    ASSERT_NE(-1, root);
    EXPECT_EQ(-1, forest.next_sibling(root));
    EXPECT_EQ(d, forest.value(root));
    ASSERT_NE(-1, forest.first_child(root));
    EXPECT_EQ(x_in, forest.value(forest.first_child(root)));

    // Each segment's delay is its interconnect edge's in the analysis.
    const auto edge_delay = [&](const CDB_ATOM_OTERM* from, const CDB_ATOM_ITERM* to) {
        // The analysis is fetched on each call, so the same helper gives the old delays before
        // implement() and the new ones after it. A missing edge yields -1.
        const TDB_BUILT_NETLIST& built = manager->get_built();
        for (std::uint32_t e = 0; e < built.netlist->edge_count(); ++e) {
            const TDB_EDGE* edge = built.netlist->get_edge(static_cast<int>(e));
            if (edge != nullptr && edge->src_node == built.node_of(from) && edge->dst_node == built.node_of(to))
                return built.netlist->edge_max_delay(0, static_cast<int>(e));
        }
        return -1;
    };
    CDB_ATOM_OTERM* a_out = m_design->oterm("a~input", CDB_OPORT_O);
    CDB_ATOM_OTERM* q = m_design->oterm("ir", CDB_OPORT_Q);
    VCM_DELAY_BUDGETS delays;
    ASSERT_TRUE(vcm.get_current_delays_for_iterm_forest(forest, delays));
    ASSERT_EQ(2u, delays.at(x_in).size());
    EXPECT_EQ(edge_delay(a_out, d), delays.at(x_in)[0].max);
    EXPECT_EQ(edge_delay(q, x_in), delays.at(x_in)[1].max);

    // The segment before the register detours towards its minimum (the
    // router keeps a longer path that falls short by less than another
    // detour would cost); the register stays on its element, a hidden pair
    // over the route behind it.
    const int before = delays.at(x_in)[0].max;
    vcm.reroute(x_in);
    VCM_IMPLEMENT_ARGS args;
    // One budget per segment, in order from the source: the part before the register gets a
    // minimum and the part after it is left free.
    args.delay_budgets[x_in] = {ZIZAD::DELAY_BUDGET{before + 300, NONE}, ZIZAD::DELAY_BUDGET{NONE, NONE}};
    const VCM_RESULT result = vcm.implement(args);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, result.status);
    EXPECT_EQ(ir_at, m_design->atom("ir")->get_location_index());
    EXPECT_GE(cdb_velp_source_node(*m_env->get_chip_db_entry()->get_routing(), q), 0);
    const std::vector<ZIZAD::DELAY_BUDGET> estimate = result.ir_result->get_delay_estimate(a_out, x_in);
    ASSERT_EQ(2u, estimate.size());
    // The check allows 100 less than the minimum asked for. With 500 before, the budget asks for
    // 800 and a result of 700 is enough.
    EXPECT_GE(estimate[0].max, before + 200);
    EXPECT_EQ(delays.at(x_in)[1].max, estimate[1].max);
    EXPECT_EQ(edge_delay(a_out, d), estimate[0].max);
    EXPECT_EQ(edge_delay(q, x_in), estimate[1].max);
    // The register is listed for the recompile state as the atom whose input
    // was routed again; x's own segment was routed again too.
    std::vector<std::uint32_t> modified = suite_test::rapid_recompile().spar_modified_atom_ids;
    // Both lists are sorted, so the order in which the atoms were recorded does not matter.
    std::sort(modified.begin(), modified.end());
    std::vector<std::uint32_t> expected{m_design->atom("ir")->get_id(), m_design->atom("x")->get_id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, modified);
}

TEST_F(RouteVcmRegisterTest, AMarkedRegisterDataInputIsRoutedAgainToTheRegistersElement) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    CDB_ATOM_ITERM* d = m_design->iterm("ir", CDB_IPORT_D);
    CDB_ATOM_ITERM* x_in = m_design->iterm("x", CDB_IPORT_DATAA);
    CDB_ATOM_OTERM* a_out = m_design->oterm("a~input", CDB_OPORT_O);
    CDB_ATOM_OTERM* q = m_design->oterm("ir", CDB_OPORT_Q);
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    const std::uint32_t ir_at = m_design->atom("ir")->get_location_index();
    const int holder = cdb_velp_holder_node(*routing, q);
    ASSERT_GE(holder, 0);
    // The element is remembered instead of the node id, since the re-route may build new nodes and
    // only the wire under the register has to stay the same.
    const std::uint32_t element = routing->get_value(holder);
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    vcm.set_implement_sta_option(2);

    // The connection into the register alone, as SPaR marks a failing arc
    // that ends at one: its forest is the one leaf.
    VCM_ITERM_FOREST forest;
    ASSERT_TRUE(vcm.get_iterm_forest_for_reroute_with_shared_tlp_iterms(d, forest));
    ASSERT_EQ(d, forest.value(forest.first_root()));
    EXPECT_EQ(-1, forest.first_child(forest.first_root()));
    VCM_DELAY_BUDGETS delays;
    ASSERT_TRUE(vcm.get_current_delays_for_iterm_forest(forest, delays));
    const int before = delays.at(d).at(0).max;
    // Entry 1 is the segment from the register to x. It is measured before the re-route so that it
    // can be shown not to change.
    const int after_register = [&] {
        VCM_ITERM_FOREST x_forest;
        VCM_DELAY_BUDGETS x_delays;
        EXPECT_TRUE(vcm.get_iterm_forest_for_reroute_with_shared_tlp_iterms(x_in, x_forest));
        EXPECT_TRUE(vcm.get_current_delays_for_iterm_forest(x_forest, x_delays));
        return x_delays.at(x_in).at(1).max;
    }();

    vcm.reroute(d);
    VCM_IMPLEMENT_ARGS args;
    args.delay_budgets[d] = {ZIZAD::DELAY_BUDGET{before + 300, NONE}};
    const VCM_RESULT result = vcm.implement(args);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, result.status);
    EXPECT_EQ(std::vector<CDB_ATOM_LOGICAL_PORT>{CDB_ATOM_LOGICAL_PORT(d)}, result.ports_1);
    // The register stays on its element, a hidden pair over its output net,
    // whose route is as it was.
    EXPECT_EQ(ir_at, m_design->atom("ir")->get_location_index());
    const int new_holder = cdb_velp_holder_node(*routing, q);
    ASSERT_GE(new_holder, 0);
    EXPECT_EQ(element, routing->get_value(new_holder));
    ASSERT_NE(nullptr, result.ir_result);
    const std::vector<ZIZAD::DELAY_BUDGET> estimate = result.ir_result->get_delay_estimate(a_out, d);
    ASSERT_EQ(1u, estimate.size());
    EXPECT_GE(estimate[0].max, before + 200);
    VCM_DELAY_BUDGETS now;
    ASSERT_TRUE(vcm.get_current_delays_for_iterm_forest(forest, now));
    EXPECT_EQ(estimate[0].max, now.at(d).at(0).max);
    VCM_ITERM_FOREST x_forest;
    VCM_DELAY_BUDGETS x_now;
    ASSERT_TRUE(vcm.get_iterm_forest_for_reroute_with_shared_tlp_iterms(x_in, x_forest));
    ASSERT_TRUE(vcm.get_current_delays_for_iterm_forest(x_forest, x_now));
    EXPECT_EQ(after_register, x_now.at(x_in).at(1).max);
    // Only the register is listed. x's own segment was neither marked nor routed again, unlike in
    // the test above, where marking x's input listed both atoms.
    EXPECT_EQ(std::vector<std::uint32_t>{m_design->atom("ir")->get_id()},
              suite_test::rapid_recompile().spar_modified_atom_ids);
}

}  // namespace
