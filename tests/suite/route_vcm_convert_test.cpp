// The change editor with a register made an interconnect register where it
// stood: unplaced and marked, it still has the routes of its old block;
// implement takes them up and puts the register on an element of the new
// route from its driver to its sink, and a restore gives back the block and
// the routes exactly.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

// On brisa_t1: a feeds register w in an ALE, whose output feeds x across the
// device; clk clocks w over the clock network. Placed and routed.
class RouteVcmConvertTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        suite_test::DESIGN_BUILDER b("brisa_t1");
        b.io_in("a").io_in("clk").lcell("x").ff("w");
        b.connect("a~input", CDB_OPORT_O, 0, "w", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "w", CDB_IPORT_CLK)
            .connect("w", CDB_OPORT_Q, 0, "x", CDB_IPORT_DATAA);
        b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("w", "X1Y1N1").place("x", "X3Y1N0");
        open_placed_routed(b, "brisa_t1", [&] { m_design->iterm("w", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
        if (HasFatalFailure()) return;
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    // The forest as stored and w's place.
    std::string raw() const {
        const CDB_RE_ROUTING& r = *routing();
        std::ostringstream out;
        out << "w@" << m_design->atom("w")->get_location_index() << "\n";
        for (int n : r.forest().nodes()) out << n << " <" << r.parent(n) << " " << r.get_value(n) << "\n";
        return out.str();
    }
};

TEST_F(RouteVcmConvertTest, AConvertedRegisterGoesOntoAnElementOfTheRouteFromItsDriverToItsSink) {
    CDB_ATOM_NODE* w = m_design->atom("w");
    const std::string before = raw();
    const std::uint32_t home = w->get_location_index();
    VCM vcm(VCM_STATE::ROUTED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    ASSERT_TRUE(vcm.set_location(w, VCM_NO_GID));
    vcm.set_atom_parameter(w, static_cast<CGA_ENUM_DATA_ENUM>(71), DEV_PHYS_IMPL_VELP);
    ASSERT_TRUE(w->is_interconnect_reg());
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, vcm.implement().status);
    EXPECT_TRUE(dev_is_route_gid(w->get_location_index()));
    // An element of the route that holds the register, which reaches x.
    const CDB_ATOM_OTERM* q = w->get_output_term_by_type(CDB_OPORT_Q, 0);
    const int holder = cdb_velp_holder_node(*routing(), q);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(w->get_location_index(), routing()->get_value(holder));
    EXPECT_GE(routing()->get_sink_id(m_design->iterm("x", CDB_IPORT_DATAA)), 0);
    ASSERT_TRUE(vcm.restore_checkpoint(start).restored);
    EXPECT_EQ(home, w->get_location_index());
    EXPECT_EQ(before, raw());
}

}  // namespace
