// The change editor's netlist edits over a routed design: exact restores of
// mixed edits at every depth, unique checkpoint ids, the modified list,
// the routing following at implement, and an environment that dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/amm_manager.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/u2b2.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/cut_io.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"

namespace {

class RouteVcmEditTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open_small_placed_routed();
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_NODE* atom(const char* name) const { return m_design->atom(name); }

    // Everything an exact restore must give back: the atoms in list order
    // with their place, mode, LUT mask and power-up value, each input slot's
    // source, tie, inversion and global kind, each output's fan-out chain in
    // order, and the routing.
    // Without the environment there is no chip routing to read: the netlist
    // part alone.
    std::string state() const {
        std::ostringstream out;
        for (const CDB_ATOM_NODE* n : m_design->top()->cnodes(CDB_TRAVERSE::LOCAL)) {
            out << n->get_string_hpath() << " @" << n->get_location_index() << " m" << n->get_mode();
            CDB_LUTMASK mask;
            if (m_design->top()->get_lutmask(n, &mask)) out << " lut" << mask.mask;
            if (auto up = cga_current_interface()->get(n->get_id(), CGA_KIND::BOOL, CGA_BOOL_POWERS_UP)) out << " up" << *up;
            for (std::size_t s = 0; s < n->get_num_iterm_slots(); ++s) {
                const CDB_ATOM_ITERM* t = n->get_iterm_in_slot(s);
                out << " | in" << s;
                if (t == nullptr) continue;
                out << ":" << (t->get_source() ? cdb_terminal_label(t->get_source()->get_node(), false,
                                                                    t->get_source()->get_port_type(), 0)
                                               : std::string("-"))
                    << "/" << t->get_tie() << t->is_inverted() << int(t->get_global());
            }
            for (std::size_t s = 0; s < n->get_num_oterm_slots(); ++s) {
                const CDB_ATOM_OTERM* o = n->get_oterm_in_slot(s);
                out << " | out" << s << ":";
                if (o == nullptr) continue;
                for (const CDB_ATOM_ITERM* t : o->cfanout(CDB_TRAVERSE::LOCAL)) out << cdb_terminal_label(t) << ",";
            }
            out << "\n";
        }
        if (m_env != nullptr) out << routing()->debug_dump_string();
        return out.str();
    }
    std::vector<std::string> modified(const VCM& vcm) const {
        std::vector<std::string> names;
        for (const CDB_ATOM_NODE* n : vcm.get_modified_atoms().nodes) names.push_back(n->get_string_hpath());
        return names;
    }
    bool routed(const CDB_ATOM_ITERM* t) const { return routing()->find_sink(t, CDB_ATOM_LOGICAL_PORT(t)) >= 0; }
};

TEST_F(RouteVcmEditTest, NestedRestoresAfterMixedEditsGiveBackTheStateOfEachDepth) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    std::vector<std::string> states;
    std::vector<VCM::CHECKPOINT_ID> ids;
    const auto mark = [&] {
        states.push_back(state());
        ids.push_back(vcm.get_checkpoint_id());
    };
    mark();
    // Connections: y's second input moves from x to a, keeping its place in
    // a's fan-out chain for undo; r's data input loses its driver.
    VCM_CONNECTION moved(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("y", CDB_IPORT_DATAB));
    moved.set_inverted(true);
    ASSERT_TRUE(vcm.connect(moved));
    EXPECT_EQ(m_design->oterm("x", CDB_OPORT_COMBOUT), vcm.disconnect(m_design->iterm("r", CDB_IPORT_D), true).get_source());
    mark();
    // Atoms: one made and connected through a new terminal, one deleted, a
    // mask, a power-up value, a location.
    CDB_ATOM_NODE* made = vcm.create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q, HDB_INSTANCE_NAME::intern("made"),
                                          m_design->top(), DEV_PHYS_IMPL_NONE);
    ASSERT_NE(nullptr, made);
    ASSERT_TRUE(vcm.connect(CDB_ATOM_LOGICAL_PORT(m_design->oterm("b~input", CDB_OPORT_O)),
                            CDB_ATOM_LOGICAL_PORT(made->create_input_term(CDB_IPORT_D, 0)), false, false));
    ASSERT_TRUE(vcm.delete_atom(atom("y")));
    CDB_LUTMASK mask;
    mask.set_value(4, 0x6996);
    ASSERT_TRUE(vcm.set_lutmask(atom("x"), mask));
    ASSERT_TRUE(vcm.set_powers_up(atom("r"), true));
    ASSERT_TRUE(vcm.set_location(atom("s"), VCM_NO_GID));
    mark();
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    const std::string implemented = state();
    ASSERT_NE(states.back(), implemented);

    for (std::size_t depth = states.size(); depth-- > 0;) {
        ASSERT_TRUE(vcm.restore_checkpoint(ids[depth])) << depth;
        EXPECT_EQ(states[depth], state()) << "depth " << depth;
    }
}

TEST_F(RouteVcmEditTest, IdsFromAnUndoneStretchOrBeforeAClearAreRefusedAndNeverGivenAgain) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    vcm.disconnect(m_design->iterm("y", CDB_IPORT_DATAB), true);
    const VCM::CHECKPOINT_ID undone = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.restore_checkpoint(start));
    // The same journal length again, but another state: the undone id names
    // nothing now and a new one is new.
    vcm.set_powers_up(atom("r"), true);
    const VCM::CHECKPOINT_ID after = vcm.get_checkpoint_id();
    EXPECT_NE(undone, after);
    const std::string now = state();
    EXPECT_FALSE(vcm.restore_checkpoint(undone));
    EXPECT_EQ(now, state());

    vcm.clear_checkpoint_data();
    vcm.set_powers_up(atom("r"), false);
    EXPECT_FALSE(vcm.restore_checkpoint(after));
    EXPECT_FALSE(vcm.restore_checkpoint(start));
    const VCM::CHECKPOINT_ID fresh = vcm.get_checkpoint_id();
    vcm.set_powers_up(atom("s"), true);
    EXPECT_TRUE(vcm.restore_checkpoint(fresh));
}

TEST_F(RouteVcmEditTest, ModifiedAtomsFollowEditsRestoresClearsAndDeletes) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.connect(VCM_CONNECTION(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("y", CDB_IPORT_DATAB))));
    const VCM::CHECKPOINT_ID after_y = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.set_powers_up(atom("r"), true));
    EXPECT_EQ((std::vector<std::string>{"y", "r"}), modified(vcm));

    // A restore forgets what only the undone records touched.
    ASSERT_TRUE(vcm.restore_checkpoint(after_y));
    EXPECT_EQ((std::vector<std::string>{"y"}), modified(vcm));
    // A clear keeps the list.
    vcm.clear_checkpoint_data();
    EXPECT_EQ((std::vector<std::string>{"y"}), modified(vcm));
    EXPECT_FALSE(vcm.restore_checkpoint(start));

    // A deleted atom leaves the list and those it drove join it; inserted
    // again it is back in its place in the netlist and in the list.
    const VCM::CHECKPOINT_ID before_delete = vcm.get_checkpoint_id();
    const std::string before = state();
    ASSERT_TRUE(vcm.delete_atom(atom("x")));
    EXPECT_EQ((std::vector<std::string>{"y", "r"}), modified(vcm));
    ASSERT_TRUE(vcm.insert_atom(atom("x")));
    EXPECT_EQ((std::vector<std::string>{"y", "x", "r"}), modified(vcm));  // x's inputs changed before r's
    ASSERT_TRUE(vcm.restore_checkpoint(before_delete));
    EXPECT_EQ(before, state());
    EXPECT_EQ((std::vector<std::string>{"y"}), modified(vcm));
}

TEST_F(RouteVcmEditTest, ConstraintsClusterDataAndDestroyedTerminalsComeBackOnRestore) {
    FITCC_DESIGN* fit = m_env->get_design();
    FMAIN_LOCKED_CONSTRAINT at;
    at.x = 1;
    at.y = 1;
    at.sub = 0;
    fit->get_or_create_atom_location_constraint(atom("x")->get_id())->set_locked_constraint(at);
    fit->get_or_create_atom_location_constraint(atom("r")->get_id())->set_plotwall_id(2);
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    const KSYM key = KSYM::use(KSYM_NS_METADATA, "KEY");
    a2c->set_atom_metadata(atom("x"), key, KSYM::use(KSYM_NS_METADATA, "ONE"));
    a2c->set_atom_mapping(m_design->iterm("y", CDB_IPORT_DATAB), KSYM::use(KSYM_NS_PORT_NAME, "datab"));
    a2c->add_cluster({{atom("x")->get_id(), 0}});

    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    const std::string before = suite_test::dump_design_state(design, {&vcm, ""});
    const std::string netlist_before = state();
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();

    // Every path that changes them: the constraint calls, a mutable pointer
    // handed out, the whole set dropped; metadata, mappings and clusters;
    // a terminal destroyed with its driver, one whose slot went first.
    fit->clear_atom_constraints(atom("x"));
    at.x = 2;
    fit->get_or_create_atom_location_constraint(atom("y")->get_id())->set_locked_constraint(at);
    fit->get_atom_location_constraint(atom("r")->get_id())->set_plotwall_id(5);
    a2c->set_atom_metadata(atom("y"), key, KSYM::use(KSYM_NS_METADATA, "TWO"));
    a2c->delete_atom_metadata(atom("x"), key);
    a2c->delete_atom_mapping(m_design->iterm("y", CDB_IPORT_DATAB)->get_logical_port());
    a2c->set_atom_mapping(m_design->iterm("y", CDB_IPORT_DATAA), KSYM::use(KSYM_NS_PORT_NAME, "dataa"));
    a2c->add_cluster({{atom("y")->get_id(), 1}});
    CDB_ATOM_FACTORY::destroy_iterm(m_design->iterm("y", CDB_IPORT_DATAB));
    CDB_ATOM_ITERM* rd = m_design->iterm("r", CDB_IPORT_D);
    atom("r")->set_ordered_input_term(nullptr, rd->get_port_index());
    CDB_ATOM_FACTORY::destroy_iterm(rd);
    const VCM::CHECKPOINT_ID mid = vcm.get_checkpoint_id();
    fit->clear_existing_location_constraints();
    EXPECT_NE(before, suite_test::dump_design_state(design, {&vcm, ""}));

    ASSERT_TRUE(vcm.restore_checkpoint(mid));
    EXPECT_NE(nullptr, fit->get_atom_location_constraint(atom("y")->get_id()));
    ASSERT_TRUE(vcm.restore_checkpoint(start));
    EXPECT_EQ(before, suite_test::dump_design_state(design, {&vcm, ""}));
    EXPECT_EQ(netlist_before, state());
    EXPECT_FALSE(m_design->iterm("y", CDB_IPORT_DATAB)->is_destroyed());
    EXPECT_FALSE(rd->is_destroyed());
}

TEST_F(RouteVcmEditTest, ARestoreBringsBackThePortMapsOfTheAtomsItTookBack) {
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    // The pins of s's and y's terminals.
    const auto pins = [&] {
        std::ostringstream out;
        for (const char* name : {"s", "y"}) {
            const CDB_ATOM_NODE* n = atom(name);
            for (std::size_t k = 0; k < n->get_num_iterm_slots(); ++k)
                if (const CDB_ATOM_ITERM* t = n->get_iterm_in_slot(k))
                    if (const U2B2_PORT_MAP_CONTAINER* c = db.find(t->get_logical_port()))
                        for (const U2B2_PORT_MAP_STORE& store : c->stores())
                            out << cdb_terminal_label(t) << "=" << U2B2_PORT_MAP_CONTAINER::storage_to_value(store) << " ";
        }
        return out.str();
    };
    const std::string before = pins();
    ASSERT_NE("", before);
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    // s leaves its site and y loses an input: implement refills their blocks.
    ASSERT_TRUE(vcm.set_location(atom("s"), VCM_NO_GID));
    vcm.disconnect(m_design->iterm("y", CDB_IPORT_DATAB), true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    ASSERT_NE(before, pins());
    ASSERT_TRUE(vcm.restore_checkpoint(start));
    EXPECT_EQ(before, pins());
}

TEST_F(RouteVcmEditTest, DisconnectedSinksStayRoutedUntilImplementOrTheEditorGoes) {
    CDB_ATOM_ITERM* yb = m_design->iterm("y", CDB_IPORT_DATAB);
    CDB_ATOM_ITERM* sd = m_design->iterm("s", CDB_IPORT_D);
    {
        VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
        vcm.disconnect(yb, true);
        EXPECT_TRUE(routed(yb));  // shared end points are still found
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        EXPECT_FALSE(routed(yb));
        // A new connection is routed at implement.
        ASSERT_TRUE(vcm.connect(VCM_CONNECTION(m_design->oterm("x", CDB_OPORT_COMBOUT), yb)));
        ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
        EXPECT_TRUE(routed(yb));
        vcm.disconnect(sd, false);
    }
    // The editor went with a removal pending: no tree names the undriven one.
    EXPECT_FALSE(routed(sd));
}

TEST_F(RouteVcmEditTest, ImplementChecksTheChangedAtomsBeforeRoutingAndAPlacedEditorRoutesNothing) {
    CDB_ATOM_ITERM* yb = m_design->iterm("y", CDB_IPORT_DATAB);
    struct CASE {
        const char* what;
        VCM_STATE state;
        bool dont_touch_y;
        std::uint8_t status;
        bool rerouted;
    };
    for (const CASE& c : {CASE{"don't-touch node", VCM_STATE::ROUTED, true, VCM_IMPLEMENT_STATUS_DONT_TOUCH_NODE, false},
                          CASE{"placed editor", VCM_STATE::PLACED, false, VCM_IMPLEMENT_STATUS_OK, false},
                          CASE{"routed editor", VCM_STATE::ROUTED, false, VCM_IMPLEMENT_STATUS_OK, true}}) {
        suite::script_set_default("VCM::is_timing_dont_touch(" + cdb_atom_label(atom("y")) + ")", c.dont_touch_y);
        VCM vcm(c.state, true, m_env.get());
        const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
        // y's input moves to another driver: the old sink goes and, in a
        // routed editor, the new one is routed.
        ASSERT_TRUE(vcm.connect(VCM_CONNECTION(m_design->oterm("a~input", CDB_OPORT_O), yb)));
        EXPECT_EQ(c.status, vcm.implement().status) << c.what;
        // The sink hangs in the tree of the driver the routing has for it.
        int n = routing()->find_sink(yb, CDB_ATOM_LOGICAL_PORT(yb));
        ASSERT_GE(n, 0) << c.what;
        while (routing()->parent(n) >= 0) n = routing()->parent(n);
        const CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
        EXPECT_EQ(c.rerouted, n == routing()->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a))) << c.what;
        ASSERT_TRUE(vcm.restore_checkpoint(start)) << c.what;
    }
}

TEST_F(RouteVcmEditTest, CurrentDelaysOfAConnectionAndOfARemovalMatchThePathSums) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_ITERM* xy = m_design->iterm("y", CDB_IPORT_DATAB);
    CDB_ATOM_ITERM* ax = m_design->iterm("x", CDB_IPORT_DATAA);
    VCM_ITERM_FOREST forest;
    forest.append_root(xy);
    VCM_DELAY_BUDGETS expected, got;
    ASSERT_TRUE(vcm.get_current_delays_for_iterm_forest(forest, expected));
    ASSERT_TRUE(vcm.get_current_delays_for_connection(xy, got));
    EXPECT_EQ(expected.at(xy).at(0).max, got.at(xy).at(0).max);

    // Removing x: a's segment into x and x's into y become one; r's data
    // input, inside x's ALE, has no route and no entry.
    VCM_DELAY_BUDGETS merged;
    std::vector<CDB_ATOM_ITERM*> iterms;
    ASSERT_TRUE(vcm.get_current_delays_for_connection(ax, got));
    ASSERT_TRUE(vcm.get_current_delays_for_remove_node(atom("x"), merged, &iterms));
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>{xy}, iterms);
    EXPECT_EQ(got.at(ax).at(0).max + expected.at(xy).at(0).max, merged.at(xy).at(0).max);

    vcm.disconnect(xy, true);
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    EXPECT_FALSE(vcm.get_current_delays_for_connection(xy, got));
}

TEST_F(RouteVcmEditTest, AnEditorWhoseEnvironmentDiedDoesNothing) {
    auto vcm = std::make_unique<VCM>(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm->get_checkpoint_id();
    vcm->disconnect(m_design->iterm("y", CDB_IPORT_DATAB), true);
    m_env.reset();
    const std::string after = state();
    EXPECT_FALSE(vcm->restore_checkpoint(start));
    EXPECT_EQ(nullptr, vcm->disconnect(m_design->iterm("y", CDB_IPORT_DATAA), true).get_source());
    EXPECT_NE(VCM_IMPLEMENT_STATUS_OK, vcm->implement().status);
    vcm.reset();
    EXPECT_EQ(after, state());
}

TEST_F(RouteVcmEditTest, TheEngineFindsItsUtilityAndAPadsOutputBuffer) {
    AMM_ATOM_MOD_MANAGER* manager = AMM_ATOM_MOD_MANAGER::get(false);
    ASSERT_NE(nullptr, manager);
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(manager->create_atom_mod_utility(9, nullptr));
    ASSERT_NE(nullptr, amu);
    EXPECT_EQ(9, amu->get_algorithm());
    EXPECT_EQ(m_env->get_atom_netlist(), amu->get_atom_netlist());

    const CDB_ATOM_NODE* pad = m_design->find_atom("o");
    ASSERT_NE(nullptr, pad);
    EXPECT_EQ(atom("o~output"), CUT_ATOM_IO::get_output_buffer(pad));
    EXPECT_EQ(nullptr, CUT_ATOM_IO::get_output_buffer(m_design->find_atom("a")));
    EXPECT_EQ(nullptr, CUT_ATOM_IO::get_output_buffer(nullptr));
}

}  // namespace
