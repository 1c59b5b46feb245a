// Location writes straight on an atom while a change editor exists: on a
// linked atom and on one the editor took out and linked again (as moving
// an interconnect register back into an ALE does), a restore gives back
// the location, the link and the placement database's view.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"

namespace {

class RouteVcmDirectLocationTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open_small_placed_routed();
        if (HasFatalFailure()) return;
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
    }
    // Atoms in list order with their place, mode and link, the atoms the
    // placement database holds at each of their gids, and the routing.
    std::string state() const {
        std::ostringstream out;
        for (const CDB_ATOM_NODE* n : m_design->top()->cnodes(CDB_TRAVERSE::LOCAL)) {
            out << n->get_string_hpath() << " @" << n->get_location_index() << "/" << n->get_location_element() << " m"
                << n->get_mode() << " db" << PLACE_DB::get().get_gid(n->get_id()) << "\n";
        }
        for (const char* name : {"r", "s"})
            out << name << (m_design->atom(name)->is_linked() ? " linked" : " out") << "\n";
        out << m_env->get_chip_db_entry()->get_routing()->debug_dump_string();
        return out.str();
    }
};

TEST_F(RouteVcmDirectLocationTest, DirectWritesOnLinkedAndReinsertedAtomsAreTakenBack) {
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    CDB_ATOM_NODE* r = m_design->atom("r");
    CDB_ATOM_NODE* s = m_design->atom("s");
    const std::uint32_t r_at = r->get_location_index();
    const std::uint32_t s_at = s->get_location_index();
    ASSERT_NE(CDB_ATOM_UNPLACED, r_at);
    ASSERT_NE(CDB_ATOM_UNPLACED, s_at);
    const std::string before = state();
    const VCM::CHECKPOINT_ID id = vcm.get_checkpoint_id();

    // Taken out, unplaced by hand while out (already unplaced: a write of
    // the same value), given a location by hand, linked again.
    ASSERT_TRUE(vcm.delete_atom(r));
    r->set_location(CDB_ATOM_UNPLACED, 0);
    r->set_location(s_at, s->get_location_element());
    ASSERT_TRUE(vcm.insert_atom(r));
    // A linked atom unplaced by hand.
    s->set_location(CDB_ATOM_UNPLACED, 0);
    ASSERT_NE(before, state());

    ASSERT_TRUE(vcm.restore_checkpoint(id));
    EXPECT_EQ(before, state());
    EXPECT_EQ(r_at, PLACE_DB::get().get_gid(r->get_id()));
    EXPECT_EQ(s_at, PLACE_DB::get().get_gid(s->get_id()));
}

}  // namespace
