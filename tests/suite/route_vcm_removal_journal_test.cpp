// The change editor's journal over edits made beside its own operations:
// removal marks, removal of the marked atoms with their routing, atoms given
// up while the editor exists, and parameter writes; a restore gives back the
// same atom objects, linked, connected and routed as before.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

class RouteVcmRemovalJournalTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open_small_placed_routed();
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_NODE* atom(const char* name) const { return m_design->atom(name); }
    CDB_ATOM_NETLIST* top() const { return m_design->top(); }

    // The linked atoms in list order with their flags, each input's source
    // and each output's fan-out chain, then the routing.
    std::string state() const {
        std::ostringstream out;
        for (const CDB_ATOM_NODE* n : top()->cnodes(CDB_TRAVERSE::LOCAL)) {
            out << n->get_string_hpath() << " f" << n->get_flags();
            for (const CDB_ATOM_ITERM* t : n->citerms())
                out << " <" << (t->get_source() ? cdb_terminal_label(t->get_source()) : std::string("-"));
            for (const CDB_ATOM_OTERM* o : n->coterms()) {
                out << " >";
                for (const CDB_ATOM_ITERM* t : o->cfanout(CDB_TRAVERSE::LOCAL)) out << cdb_terminal_label(t) << ",";
            }
            out << "\n";
        }
        out << routing()->debug_dump_string();
        return out.str();
    }
    // Marks the atoms, erases their routing, removes the marked ones and
    // gives them up, as a netlist reduction does.
    void remove_marked(const std::vector<CDB_ATOM_NODE*>& atoms) {
        {
            CDB_RE_ROUTING_MODIFIER modifier(*routing(), "removal");
            for (CDB_ATOM_NODE* a : atoms) {
                a->set_flags(CDB_ATOM_FLAG_REMOVE);
                modifier.erase(a);
            }
        }
        ASSERT_EQ(atoms.size(), top()->remove_flagged_nodes());
        for (CDB_ATOM_NODE* a : atoms) a->release(true);
    }
};

TEST_F(RouteVcmRemovalJournalTest, ARestoreLinksTheSameAtomsGivenUpUnderAnEditorBackWithTheirRouting) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const std::string before = state();
    CDB_ATOM_NODE* x = atom("x");
    CDB_ATOM_NODE* r = atom("r");
    const std::uint32_t x_id = x->get_id();
    const VCM::CHECKPOINT_ID id = vcm.get_checkpoint_id();
    remove_marked({x, r});
    EXPECT_FALSE(x->is_linked());
    EXPECT_TRUE(x->is_released());
    EXPECT_EQ(nullptr, top()->get_atom_by_id(x_id));
    // x drove y and r; y lost its input and r's routing went with it.
    EXPECT_EQ(nullptr, m_design->iterm("y", CDB_IPORT_DATAB)->get_source());
    EXPECT_NE(before, state());

    ASSERT_TRUE(vcm.restore_checkpoint(id));
    EXPECT_EQ(before, state());
    for (CDB_ATOM_NODE* a : {x, r}) {
        EXPECT_TRUE(a->is_linked()) << a->get_string_hpath();
        EXPECT_FALSE(a->is_released()) << a->get_string_hpath();
        EXPECT_FALSE(a->test_flags(CDB_ATOM_FLAG_REMOVE)) << a->get_string_hpath();
    }
    EXPECT_EQ(x, top()->get_atom_by_id(x_id));
    // Nothing is left marked for the next removal.
    EXPECT_EQ(0u, top()->remove_flagged_nodes());
    EXPECT_EQ(before, state());
}

TEST_F(RouteVcmRemovalJournalTest, RestoresTakeBackEachStepOfARemovalAtItsOwnDepth) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* y = atom("y");
    std::vector<std::string> states{state()};
    std::vector<VCM::CHECKPOINT_ID> ids{vcm.get_checkpoint_id()};
    y->set_flags(CDB_ATOM_FLAG_REMOVE);
    states.push_back(state());
    ids.push_back(vcm.get_checkpoint_id());
    ASSERT_EQ(1u, top()->remove_flagged_nodes());
    states.push_back(state());
    ids.push_back(vcm.get_checkpoint_id());
    y->release(true);
    for (std::size_t depth = states.size(); depth-- > 0;) {
        ASSERT_TRUE(vcm.restore_checkpoint(ids[depth])) << depth;
        EXPECT_EQ(states[depth], state()) << "depth " << depth;
    }
    EXPECT_TRUE(y->is_linked());
    EXPECT_FALSE(y->is_released());
    EXPECT_EQ(0u, y->get_flags());
    // A flag cleared again is journalled as well.
    y->set_flags(CDB_ATOM_FLAG_REMOVE);
    const VCM::CHECKPOINT_ID marked = vcm.get_checkpoint_id();
    y->clear_flags(CDB_ATOM_FLAG_REMOVE);
    ASSERT_TRUE(vcm.restore_checkpoint(marked));
    EXPECT_TRUE(y->test_flags(CDB_ATOM_FLAG_REMOVE));
}

TEST_F(RouteVcmRemovalJournalTest, WithoutAnEditorAGivenUpAtomIsGoneForGood) {
    CDB_ATOM_NODE* y = atom("y");
    remove_marked({y});
    EXPECT_TRUE(y->is_released());
    EXPECT_INTERNAL_ERROR(top()->relink_node(y), "!node->is_released()");
    // Records dropped by a clear leave the release in force too.
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* s = atom("s");
    const VCM::CHECKPOINT_ID id = vcm.get_checkpoint_id();
    remove_marked({s});
    vcm.clear_checkpoint_data();
    EXPECT_FALSE(vcm.restore_checkpoint(id));
    EXPECT_TRUE(s->is_released());
    EXPECT_FALSE(s->is_linked());
}

TEST_F(RouteVcmRemovalJournalTest, ParameterWritesOfTheEditorComeBackOnRestore) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CGA_INTERFACE* store = cga_current_interface();
    CDB_ATOM_NODE* r = atom("r");
    const std::uint32_t item = static_cast<std::uint32_t>(CGA_UINT_HDBID_BASE) + static_cast<std::uint32_t>(CGA_HDBID_DATA_NODE);
    ASSERT_TRUE(vcm.set_powers_up(r, false));
    const VCM::CHECKPOINT_ID id = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.set_atom_parameter(r, CGA_HDBID_DATA_NODE, r->get_hdb_id()));
    ASSERT_TRUE(vcm.set_powers_up(r, true));
    std::uint32_t written = 0;
    ASSERT_TRUE(store->get_uint_data(r, item, &written));
    EXPECT_EQ(r->get_hdb_id(), written);
    ASSERT_TRUE(vcm.restore_checkpoint(id));
    EXPECT_FALSE(store->get_uint_data(r, item, &written));
    // The value before the checkpoint, not merely none.
    EXPECT_EQ(std::optional<std::int64_t>(0), store->get(r->get_id(), CGA_KIND::BOOL, CGA_BOOL_POWERS_UP));
}

TEST_F(RouteVcmRemovalJournalTest, TheIdentifierWordFollowsTheInstanceName) {
    CDB_ATOM_NODE* x = atom("x");
    EXPECT_NE(0u, x->get_hdb_id());
    EXPECT_EQ(static_cast<std::uint32_t>(x->get_instance_name_id()), x->get_hdb_id());
    x->set_instance_name(HDB_INSTANCE_NAME::intern("renamed"));
    EXPECT_EQ(static_cast<std::uint32_t>(HDB_INSTANCE_NAME::intern("renamed")->get_id()), x->get_hdb_id());
    x->set_instance_name(nullptr);
    EXPECT_EQ(0u, x->get_hdb_id());
}

}  // namespace
