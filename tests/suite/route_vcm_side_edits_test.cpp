// The change editor's journal over edits made beside its own operations:
// terminal mapping lists of the atom-to-cluster store, and routing edited
// through a modifier that is still open when a checkpoint is restored.
#include <gtest/gtest.h>

#include <string>

#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/hdb/khd.h"
#include "suite/route/vcm.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"

namespace {

KSYM port_name(const char* text) { return KSYM::use(KSYM_NS_PORT_NAME, text); }

// small_placed_design on duskar_t1, routed: LUT x feeds register r inside
// their ALE; r drives the output pin o.
class RouteVcmSideEditsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open_small_placed_routed();
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    // The design with its mappings, and the routing with its node ids.
    std::string state(const VCM& vcm) const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {&vcm, ""}) + routing()->debug_dump_string();
    }
};

// Adding to a list, dropping it and starting another are each put back
// in order, at every depth.
TEST_F(RouteVcmSideEditsTest, MappingListEditsComeBackEntryByEntryOnRestore) {
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    CDB_ATOM_OTERM* out = m_design->oterm("x", CDB_OPORT_COMBOUT);
    CDB_ATOM_ITERM* in = m_design->iterm("y", CDB_IPORT_DATAB);
    a2c->set_atom_mapping(out, port_name("b0leout[0]"));

    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const std::string start_state = state(vcm);
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    a2c->set_atom_mapping(out, port_name("b0leout[1]"));
    a2c->set_atom_mapping(in, port_name("leimc"));
    const std::string mid_state = state(vcm);
    const VCM::CHECKPOINT_ID mid = vcm.get_checkpoint_id();
    a2c->delete_atom_mapping(out->get_logical_port());
    a2c->set_atom_mapping(out, port_name("QFB"));
    a2c->set_atom_mapping(in, port_name("leimd"));
    EXPECT_EQ(A2C_INTERFACE::MAPPING{port_name("QFB")}, a2c->get_atom_mapping(out));

    ASSERT_TRUE(vcm.restore_checkpoint(mid));
    EXPECT_EQ(mid_state, state(vcm));
    EXPECT_EQ((A2C_INTERFACE::MAPPING{port_name("b0leout[0]"), port_name("b0leout[1]")}), a2c->get_atom_mapping(out));
    ASSERT_TRUE(vcm.restore_checkpoint(start));
    EXPECT_EQ(start_state, state(vcm));
    EXPECT_TRUE(a2c->get_atom_mapping(in).empty());
}

// The edit a register removal inside its ALE makes: r's routing and
// mappings go to x, r goes. Restored while the modifier that moved the
// routing is still open, the tree is back node for node; closing the
// modifier then changes nothing, and the journal goes on recording.
TEST_F(RouteVcmSideEditsTest, ARestoreWhileARoutingModifierIsOpenPutsTheTreeBackExactly) {
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    CDB_ATOM_OTERM* q = m_design->oterm("r", CDB_OPORT_Q);
    CDB_ATOM_OTERM* x = m_design->oterm("x", CDB_OPORT_COMBOUT);
    a2c->set_atom_mapping(q, port_name("b0leout[0]"));
    ASSERT_GE(routing()->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q)), 0);

    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const std::string before = state(vcm);
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    const unsigned changes = routing()->get_change_count();
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "side_edit");
        for (const KSYM entry : a2c->get_atom_mapping(q)) a2c->set_atom_mapping(x, entry);
        a2c->delete_atom_mapping(q->get_logical_port());
        ASSERT_GE(modifier.replace_source(q, x), 0);
        ASSERT_LT(routing()->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q)), 0);
        vcm.disconnect(m_design->iterm("r", CDB_IPORT_D), true);
        ASSERT_TRUE(vcm.delete_atom(m_design->atom("r")));
        ASSERT_NE(before, state(vcm));
        ASSERT_TRUE(vcm.restore_checkpoint(start));
        EXPECT_EQ(before, state(vcm));
    }
    EXPECT_EQ(before, state(vcm));
    EXPECT_GT(routing()->get_change_count(), changes);
    // Later edits journal and restore as usual.
    const VCM::CHECKPOINT_ID again = vcm.get_checkpoint_id();
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing(), "side_edit");
        modifier.erase(q);
    }
    a2c->set_atom_mapping(q, port_name("QFB"));
    ASSERT_NE(before, state(vcm));
    ASSERT_TRUE(vcm.restore_checkpoint(again));
    EXPECT_EQ(before, state(vcm));
}

}  // namespace
