// The change editor's implement on routed designs: every status it answers
// reached by a real edit, unplaced interconnect registers placed on the
// route they are routed through, and the delay and timing update after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

using EDIT = std::function<void(VCM&)>;

// One scripted edit and the status implement must answer for it; what labels the case in failure
// messages. The edit gets an editor that already has a checkpoint and may itself call implement,
// because the restore in run goes back to before the edit.
struct CASE {
    const char* what;
    EDIT edit;
    std::uint8_t status;
};

// Shared by all the tests here. It opens no design itself: a test or a derived SetUp has to do
// that before calling a helper that reads m_design or the routing.
class RouteVcmImplementTest : public suite_test::FIT_ENV_TEST {
protected:
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_NODE* atom(const char* name) const { return m_design->atom(name); }
    // The input terminal (made when missing) of an atom.
    CDB_ATOM_ITERM* in(CDB_ATOM_NODE* node, std::uint32_t port) const {
        // Only port index 0 is looked at. A missing terminal is made on the atom directly, so a
        // case can connect a port such as CLRN or OE without caring whether the atom has it yet.
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(port, 0);
        return t != nullptr ? t : node->create_input_term(port, 0);
    }
    // The source terminal is looked up by name in the design and must exist there; the sink goes
    // through in() and is made on demand. Without the last argument the connection is an ordinary,
    // non-global one.
    VCM_CONNECTION from(const char* src, std::uint32_t oport, CDB_ATOM_NODE* dst, std::uint32_t iport,
                        bool global = false) const {
        VCM_CONNECTION c(m_design->oterm(src, oport), in(dst, iport));
        c.set_global(global);
        return c;
    }
    const DEV_DEVICE& device() const { return *DMGR_UTILITY::get_current_device(); }
    DEV_GID site(int x, int y, int n) const {
        // Linear scan for the gid at exactly these coordinates. A miss gives VCM_NO_GID, which
        // set_location takes as a request to unplace, so a case has to name a place the device
        // really has.
        const DEV_DEVICE_DATA& d = device().data();
        for (DEV_GID g = 0; g < d.gid_count(); ++g)
            if (d.gid_x[g] == x && d.gid_y[g] == y && d.gid_sub[g] == n) return g;
        return VCM_NO_GID;
    }
    void dont_touch(const char* name, bool on) {
        // The answer is scripted under the atom's label and not stored in the netlist, so
        // restoring a checkpoint does not take it back. Names switched on are remembered for run
        // to switch off again.
        suite::script_set_default("VCM::is_timing_dont_touch(" + cdb_atom_label(atom(name)) + ")", on);
        if (on) m_dont_touch.push_back(name);
    }
    // Names whose don't-touch answer is on. The pointers are kept without copying the text, so
    // callers pass string literals.
    std::vector<const char*> m_dont_touch;
    DYGR_BLACKLISTING& excluded() const {
        DYGR_DIE_INFO* die = device().get_dygr_die_info();
        // The exclusions are loaded on first use. They belong to the device's die and not to the
        // fixture or the editor: whatever a case adds stays in force until it is removed by hand.
        if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
        return *die->get_blacklisting();
    }
    // The routing gids of the block pins of tile (x, y).
    std::vector<DEV_GID> pins_of_tile(int x, int y) const {
        std::vector<DEV_GID> pins;
        const DYGR_ROUTE_INFO& info = *device().get_route_info();
        for (std::uint32_t v = 0; v < info.get_node_count(); ++v) {
            // v is a dense index, and the element table is asked by global id, hence the
            // conversion. An index may have no element, so the null test has to come first.
            const DYGR_ROUTE_ELEMENT* e = info.get_route_element(info.get_global_id(v));
            if (e != nullptr && e->is_pin() && e->get_x() == x && e->get_y() == y) pins.push_back(info.get_global_id(v));
        }
        return pins;
    }
    // Each case on the design as it stands, undone after it.
    void run(const std::vector<CASE>& cases) {
        // Taken once for the whole list, not per case: if one case leaves something behind in the
        // routing, its own comparison and those of the cases after it fail.
        const std::string before = routing()->debug_dump_string();
        for (const CASE& c : cases) {
            VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
            const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
            // An ASSERT inside an edit leaves only the lambda. The implement and the restore below
            // still run, so the design is put back even when the edit stopped halfway.
            c.edit(vcm);
            // The casts make a failure print numbers; gtest would print a std::uint8_t as a
            // character.
            EXPECT_EQ(int(c.status), int(vcm.implement().status)) << c.what;
            // Needed after a refused implement too, since the edits themselves are still in the
            // netlist then.
            ASSERT_TRUE(vcm.restore_checkpoint(start)) << c.what;
            // Switching a name off leaves the list as it is, so the list is emptied separately
            // below. Otherwise the names of this case would be handled again after the next one.
            for (const char* name : std::vector<const char*>(m_dont_touch)) dont_touch(name, false);
            m_dont_touch.clear();
            EXPECT_EQ(before, routing()->debug_dump_string()) << c.what;
        }
    }
};

// The small design of the editor's tests (suite_test::small_placed_design):
// the LAB at X1Y1 holds x (N0), r (N1), y (N3), s (N4); clk is no global
// signal there.
TEST_F(RouteVcmImplementTest, EachStatusOfTheEditsOnALabIsReachedByARealEdit) {
    open_small_placed_routed();
    // A row clock on b's tree far from the LAB: b is then on the clock
    // network, reaching only that row clock's region.
    {
        const DYGR_ROUTE_INFO& info = *device().get_route_info();
        const std::vector<DYGR_CLOCK_REGION>& regions = device().data().clock_regions;
        DEV_GID far = VCM_NO_GID;
        for (std::uint32_t v = 0; v < info.get_node_count() && far == VCM_NO_GID; ++v) {
            const DEV_GID gid = info.get_global_id(v);
            const DYGR_ROUTE_ELEMENT* e = info.get_route_element(gid);
            if (e == nullptr || info.get_dev_element_from_gid(gid) != DEV_ELEMENT_ROW_CLK) continue;
            // True once some clock region contains both the LAB at (1, 1) and this row clock. Only
            // a row clock for which no region does so will do; one in the LAB's own region could
            // serve r, and the first case would lose its reason to be refused.
            bool shared = false;
            for (const DYGR_CLOCK_REGION& r : regions) shared |= r.contains(1, 1) && r.contains(e->get_x(), e->get_y());
            if (!shared) far = gid;
        }
        ASSERT_NE(VCM_NO_GID, far);
        CDB_ATOM_OTERM* b = m_design->oterm("b~input", CDB_OPORT_O);
        // Written straight into the routing before run starts, so the extra node is part of run's
        // baseline and no restore removes it. The enclosing block ends the modifier's life before
        // the first editor is made.
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "test");
        modifier.append_child(routing()->find_source_node(b, CDB_ATOM_LOGICAL_PORT(b)), far);
    }
    // Collected up front because the last case excludes these pins and the line after run has to
    // remove exactly the same ones.
    std::vector<DEV_GID> lab_pins = pins_of_tile(1, 1);
    ASSERT_FALSE(lab_pins.empty());
    CDB_ATOM_NODE* y = atom("y");
    // The cases share one design and are undone one by one. Their order is free except for the
    // last, whose pin exclusions outlive its restore.
    run({
        {"r clocked by b over the clock network of another region",
         [&](VCM& v) { v.connect(from("b~input", CDB_OPORT_O, atom("r"), CDB_IPORT_CLK, true)); },
         VCM_IMPLEMENT_STATUS_CLOCK_REGION},
        {"s moved beside r: a half-ALE with two enables",
         [&](VCM& v) { ASSERT_TRUE(v.set_location(atom("s"), site(1, 1, 2))); }, VCM_IMPLEMENT_STATUS_ALE},
        {"two asynchronous clears in one LAB",
         [&](VCM& v) {
             // The two clears come from different drivers, y for r and x for s, and both registers
             // sit in the LAB at X1Y1.
             v.connect(from("y", CDB_OPORT_COMBOUT, atom("r"), CDB_IPORT_CLRN));
             v.connect(from("x", CDB_OPORT_COMBOUT, atom("s"), CDB_IPORT_CLRN));
         },
         VCM_IMPLEMENT_STATUS_LAB},
        {"y drives an output enable of s, which no pin of the LAB serves",
         [&](VCM& v) { v.connect(from("y", CDB_OPORT_COMBOUT, atom("s"), CDB_IPORT_OE)); }, VCM_IMPLEMENT_STATUS_NO_PIN},
        {"a global connection from a signal off the clock network",
         [&](VCM& v) { v.connect(from("a~input", CDB_OPORT_O, atom("s"), CDB_IPORT_CLK, true)); },
         VCM_IMPLEMENT_STATUS_GLOBAL_OFF_CLOCK_NETWORK},
        {"a don't-touch node changed",
         [&](VCM& v) {
             // y itself is edited here, as one of its inputs gets another driver, so the answer is
             // about the node. The next case protects the driver instead.
             dont_touch("y", true);
             v.connect(from("a~input", CDB_OPORT_O, y, CDB_IPORT_DATAB));
         },
         VCM_IMPLEMENT_STATUS_DONT_TOUCH_NODE},
        {"the routing of a don't-touch node's output changed",
         [&](VCM& v) {
             // The edit is made on y's input, and x, the protected atom, merely loses a sink. Its
             // own inputs and settings stay as they were, so the answer concerns its routing and
             // not the node.
             dont_touch("x", true);
             v.disconnect(m_design->iterm("y", CDB_IPORT_DATAB), true);
         },
         VCM_IMPLEMENT_STATUS_DONT_TOUCH_ROUTING},
        {"a pad's buffer unplaced", [&](VCM& v) { v.set_location(atom("a~input"), VCM_NO_GID); },
         VCM_IMPLEMENT_STATUS_PERIPHERY},
        {"a new connection", [&](VCM& v) { v.connect(from("a~input", CDB_OPORT_O, y, CDB_IPORT_DATAB)); },
         VCM_IMPLEMENT_STATUS_OK},
        {"a new connection into a LAB whose pins are excluded",
         [&](VCM& v) {
             // With each pin of the tile excluded, clk's signal has no way into the LAB. The
             // exclusions stay until run has returned, so a case added after this one would run
             // under them as well.
             for (DEV_GID pin : lab_pins) excluded().add(pin);
             v.connect(from("clk~input", CDB_OPORT_O, y, CDB_IPORT_DATAB));
         },
         VCM_IMPLEMENT_STATUS_NO_ROUTE},
    });
    // No checkpoint covers the exclusions, and they sit on the device, so they are taken off here.
    for (DEV_GID pin : lab_pins) excluded().remove(pin);
}

// a feeds x across the device and z beside r, which clk clocks over the
// clock network; an interconnect register v is made unplaced (as
// depopulation leaves one) and put between a and x.
class RouteVcmUnplacedRegisterTest : public RouteVcmImplementTest {
protected:
    void SetUp() override {
        RouteVcmImplementTest::SetUp();
        suite_test::DESIGN_BUILDER b = suite_test::feed_across_design("brisa_t1", "X3Y1N0", "X1Y1N0", "X1Y1N1");
        open_feed_across_routed(b, "brisa_t1");
        if (HasFatalFailure()) return;
    }
    // v, unplaced, between a and x; clocked by clock_source when given.
    CDB_ATOM_NODE* insert_register(VCM& vcm, const char* clock_source, bool global) {
        CDB_ATOM_NODE* v = vcm.create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                           HDB_INSTANCE_NAME::intern("v"), m_design->top(), DEV_PHYS_IMPL_NONE);
        // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
        // return void.
        EXPECT_NE(nullptr, v);
        // The mode is what makes this flip-flop an interconnect register. No location is set, so
        // it reaches implement unplaced and implement has to choose the element.
        v->set_mode(CDB_MODE_INTERCONNECT_REG);
        vcm.connect(from("a~input", CDB_OPORT_O, v, CDB_IPORT_D));
        // x's input was driven by a; this connection takes it over, so the path becomes a to v to
        // x.
        vcm.connect(VCM_CONNECTION(v->get_output_term_by_type(CDB_OPORT_Q, 0), m_design->iterm("x", CDB_IPORT_DATAA)));
        if (clock_source != nullptr) vcm.connect(from(clock_source, CDB_OPORT_O, v, CDB_IPORT_CLK, global));
        return v;
    }
    // v, clocked by clk, placed on a's route by an implement.
    CDB_ATOM_NODE* placed_register(VCM& vcm) {
        // Runs an implement of its own inside the edit, so the one in run is the second. Both lie
        // after run's checkpoint and are undone together.
        CDB_ATOM_NODE* v = insert_register(vcm, "clk~input", true);
        EXPECT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        EXPECT_TRUE(dev_is_route_gid(v->get_location_index()));
        return v;
    }
};

TEST_F(RouteVcmUnplacedRegisterTest, EachStatusOfInterconnectRegistersIsReachedByARealEdit) {
    // The first three cases give implement an unplaced register to place. The last two start from
    // a placed one and then break the match between its element and its route, which is answered
    // with a status and not with a new place.
    run({
        {"clocked by a signal that is not global", [&](VCM& v) { insert_register(v, "clk~input", false); },
         VCM_IMPLEMENT_STATUS_VELP_CLOCK},
        {"clocked by a global signal no pulse mux of its route can take",
         [&](VCM& v) { insert_register(v, "a~input", true); }, VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE},
        {"clocked by clk", [&](VCM& v) { insert_register(v, "clk~input", true); }, VCM_IMPLEMENT_STATUS_OK},
        {"placed on a's route, then driven by z instead",
         [&](VCM& v) {
             // The register already has an element on a's route when its driver changes to z, and
             // that element is not on a route from z.
             CDB_ATOM_NODE* reg = placed_register(v);
             v.connect(from("z", CDB_OPORT_COMBOUT, reg, CDB_IPORT_D));
         },
         VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE},
        {"placed on a's route, then moved to an element no route holds",
         [&](VCM& v) {
             CDB_ATOM_NODE* reg = placed_register(v);
             const DYGR_ROUTE_INFO& info = *device().get_route_info();
             DEV_GID idle = VCM_NO_GID;
             for (std::uint32_t n = 0; n < info.get_node_count() && idle == VCM_NO_GID; ++n) {
                 const DEV_GID gid = info.get_global_id(n);
                 // The element must be able to hold a register, so that being off the route is the
                 // only thing wrong with it. Users are counted by bare element number, so the
                 // routing bit is masked out of the gid first.
                 if (info.is_velp_capable(gid) && routing()->element_users(gid & ~DEV_ROUTE_GID_BIT) == 0) idle = gid;
             }
             ASSERT_NE(VCM_NO_GID, idle);
             ASSERT_TRUE(v.set_location(reg, idle));
         },
         VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE},
    });
}

TEST_F(RouteVcmUnplacedRegisterTest, OneWithConnectionsGoesOnItsRouteOneWithoutStaysUnplaced) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* v = insert_register(vcm, "clk~input", true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    // On a capable element of a's route to x, held as the hidden pair there,
    // with x reached from its output and its clock routed.
    const std::uint32_t at = v->get_location_index();
    ASSERT_TRUE(dev_is_route_gid(at));
    EXPECT_TRUE(routing()->get_dygr_route_info()->is_velp_capable(at));
    // The node in the routing that holds the register. Its value has to be the very gid the atom
    // has as location, or netlist and routing would disagree about where v is.
    const int holder = cdb_velp_holder_node(*routing(), v->get_output_term_by_type(CDB_OPORT_Q, 0));
    ASSERT_GE(holder, 0);
    EXPECT_EQ(at, routing()->get_value(holder));
    // Following parents from the holder has to end at a's source node, which shows that the
    // register sits in the tree of its driver.
    int root = holder;
    while (routing()->parent(root) >= 0) root = routing()->parent(root);
    const CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
    EXPECT_EQ(routing()->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a)), root);
    CDB_ATOM_ITERM* x = m_design->iterm("x", CDB_IPORT_DATAA);
    int n = routing()->find_sink(x, CDB_ATOM_LOGICAL_PORT(x));
    ASSERT_GE(n, 0);
    // Climb from x's sink until v's output node or past the root. Stopping at q shows that x is
    // fed through the register; if x still hung directly on a's tree, the climb would run out at a
    // negative index.
    const int q = cdb_velp_source_node(*routing(), v->get_output_term_by_type(CDB_OPORT_Q, 0));
    while (n >= 0 && n != q) n = routing()->parent(n);
    EXPECT_EQ(q, n);
    EXPECT_NE(std::string::npos, routing()->debug_dump_string().find("v|CLK[0]"));

    // Without a sink it has no route to go on.
    VCM lone(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* w = lone.create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                        HDB_INSTANCE_NAME::intern("w"), m_design->top(), DEV_PHYS_IMPL_NONE);
    w->set_mode(CDB_MODE_INTERCONNECT_REG);
    lone.connect(from("z", CDB_OPORT_COMBOUT, w, CDB_IPORT_D));
    // A register that cannot be placed for want of a sink is no error: the status is OK and w
    // simply stays unplaced, although it has a driver.
    EXPECT_EQ(VCM_IMPLEMENT_STATUS_OK, lone.implement().status);
    EXPECT_TRUE(cdb_is_unplaced_velp(w));
}

// ---- the update after implement ----

class RouteVcmTimingUpdateTest : public RouteVcmImplementTest {
protected:
    void SetUp() override {
        RouteVcmImplementTest::SetUp();
        open_small_placed_routed();
        // Built after the design is routed and before any edit, so that moved_edges has a starting
        // state to read and implement has a netlist to update.
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    }
    // The slow corner's delay of the interconnect edge, -1 for none.
    static int edge_delay(const CDB_ATOM_OTERM* from, const CDB_ATOM_ITERM* to) {
        // Fetched anew on each call, so the answer reflects the latest build or update. The scan
        // skips empty edge slots and returns the first edge between the two terminals.
        const TDB_BUILT_NETLIST& built = TDB_MANAGER::get()->get_built();
        for (std::uint32_t e = 0; e < built.netlist->edge_count(); ++e) {
            const TDB_EDGE* edge = built.netlist->get_edge(static_cast<int>(e));
            if (edge != nullptr && edge->src_node == built.node_of(from) && edge->dst_node == built.node_of(to))
                return built.netlist->edge_max_delay(0, static_cast<int>(e));
        }
        return -1;
    }
    // y's second input moves from x to a.
    std::vector<int> moved_edges() const {
        // First the edge from a, then the one from x. Before the move the first is -1 and the
        // second a delay; once the timing netlist has followed the move it is the other way round.
        const CDB_ATOM_ITERM* yb = m_design->iterm("y", CDB_IPORT_DATAB);
        return {edge_delay(m_design->oterm("a~input", CDB_OPORT_O), yb),
                edge_delay(m_design->oterm("x", CDB_OPORT_COMBOUT), yb)};
    }
    void move(VCM& vcm) {
        ASSERT_TRUE(vcm.connect(VCM_CONNECTION(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("y", CDB_IPORT_DATAB))));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    }
};

TEST_F(RouteVcmTimingUpdateTest, AfterAnImplementTheTimingNetlistIsWhatAFreshBuildGives) {
    // Both option values have to lead to the same timing netlist, each starting from the unmoved
    // design.
    for (const int sta : {0, 2}) {
        SCOPED_TRACE(sta);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        vcm.set_implement_sta_option(sta);
        move(vcm);
        // Read before the fresh build below, which replaces the netlist that implement updated.
        const std::vector<int> engine = moved_edges();
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
        EXPECT_EQ(moved_edges(), engine);
        // Equality alone would also hold if neither netlist had followed the move. These two
        // checks pin the result: the edge from a exists and the one from x is gone.
        EXPECT_NE(-1, engine[0]);
        EXPECT_EQ(-1, engine[1]);
        ASSERT_TRUE(vcm.restore_checkpoint(start));
        // The restore takes back the netlist and the routing, while the last build still describes
        // the moved connection. Building again gives the next round a matching start.
        ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), false));
    }
}

TEST_F(RouteVcmTimingUpdateTest, WithTheUpdateSkippedNeitherDelaysNorTimingAreTouched) {
    const std::vector<int> before = moved_edges();
    for (const int sta : {0, 2}) {
        SCOPED_TRACE(sta);
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        vcm.set_implement_sta_option(sta);
        vcm.set_implement_skip_iu2b2(true);
        // Cleared right before the move, so the two checks for empty call lists speak of this
        // implement and not of the set-up or an earlier round.
        suite::journal_clear();
        move(vcm);
        EXPECT_TRUE(suite_test::calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms").empty());
        EXPECT_TRUE(suite_test::calls("sta_full_update_timing").empty());
        // The connection has moved but the timing netlist has not been told: it still has the edge
        // from x and none from a. As it was left alone, no new build is needed after the restore.
        EXPECT_EQ(before, moved_edges());
        ASSERT_TRUE(vcm.restore_checkpoint(start));
    }
}

}  // namespace
