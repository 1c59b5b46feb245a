// The report scope of fast preservation: full read-only netlists while it
// lives, everything as it was after.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic_report.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;

// Each test starts from the same small design. Partition A has its full netlist plus an empty
// read-only one in BBIC_DEPOPULATED, which is made active, while B is a recompiled partition
// without a depopulated state. The tests then open an FDRGN_BBIC_REPORT scope and compare active
// states, box child netlists and read-only flags during and after its lifetime. Netlists are
// compared by address, so full and thin serve as identities and own nothing.
class BBIC_REPORT : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        suite_test::WORLD_TEST::SetUp();
        DESIGN_BUILDER b("duskar_s1");
        b.lcell("top|t").box("top|a", {{"i", true}}, false).lcell("top|a|l");
        b.box("top|b", {{"i", true}}, true).lcell("top|b|l");
        b.partition("A", "top|a").partition("B", "top|b").preserved_top();
        m_design = b.build();
        a = design()->find_partition("A");
        bp = design()->find_partition("B");
        // Read before the depopulated state is added, so this is the netlist the builder made.
        full = a->get_netlist();
        auto netlist = std::make_unique<CDB_ATOM_NETLIST>();
        netlist->set_modifiable(false);
        // The address has to be taken here, because the move below empties the unique_ptr.
        thin = netlist.get();
        suite_test::add_depopulated_state(a, std::move(netlist));
        a->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    }
    void TearDown() override {
        // Replaces the built design with an empty one before the base class tears down; the raw
        // pointers must not be used after this.
        m_design = suite_test::DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }
    KHD_DESIGN* design() const { return KHD_ROOT::get()->get_design(); }
    // Asks a named state rather than the active one, so A's DEFAULT flag can be checked while
    // BBIC_DEPOPULATED is active. The partition must have that state.
    bool read_only(KHD_PARTITION* p, KHD_PARTITION::STATE_ENUM s) const {
        return p->get_state(s)->get_db_state().is_read_only();
    }

    suite_test::DESIGN m_design;
    KHD_PARTITION* a = nullptr;
    KHD_PARTITION* bp = nullptr;
    CDB_ATOM_NETLIST* full = nullptr;
    CDB_ATOM_NETLIST* thin = nullptr;
};

TEST_F(BBIC_REPORT, ShowsFullReadOnlyNetlistsAndPutsEverythingBack) {
    {
        FDRGN_BBIC_REPORT scope(*design());
        EXPECT_EQ(KHD_PARTITION::DEFAULT, a->get_active_state());
        EXPECT_EQ(full, m_design.box("top|a")->get_child_netlist());
        for (KHD_PARTITION* p : design()->get_partitions()) EXPECT_TRUE(read_only(p, KHD_PARTITION::DEFAULT));
        EXPECT_TRUE(read_only(a, KHD_PARTITION::BBIC_DEPOPULATED));
        // B was built modifiable, so a false here comes from the scope.
        EXPECT_FALSE(bp->get_netlist()->is_modifiable());
        EXPECT_FALSE(calls("CDB_CHIP_DB_ENTRY::set_atom_netlist").empty());
        const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "FDRGN_BBIC_REPORT:  full read only netlist is active"));
    }
    EXPECT_EQ(KHD_PARTITION::BBIC_DEPOPULATED, a->get_active_state());
    EXPECT_EQ(thin, m_design.box("top|a")->get_child_netlist());
    EXPECT_EQ(bp->get_netlist(), m_design.box("top|b")->get_child_netlist());
    // Flags come back as the netlists said: B recompiled, the rest preserved.
    EXPECT_FALSE(read_only(bp, KHD_PARTITION::DEFAULT));
    EXPECT_TRUE(bp->get_netlist()->is_modifiable());
    EXPECT_TRUE(read_only(a, KHD_PARTITION::DEFAULT));
    EXPECT_TRUE(read_only(design()->get_top_partition(), KHD_PARTITION::DEFAULT));
}

TEST_F(BBIC_REPORT, SettingOffChangesNothing) {
    SETTINGS_SCOPE off({{"fdrgn_bbic_reporting", "off"}});
    // Drops the calls recorded during SetUp, so the check at the end covers just the scope's
    // construction and destruction.
    suite_test::clear_calls();
    {
        FDRGN_BBIC_REPORT scope(*design());
        EXPECT_EQ(KHD_PARTITION::BBIC_DEPOPULATED, a->get_active_state());
        EXPECT_FALSE(read_only(bp, KHD_PARTITION::DEFAULT));
    }
    EXPECT_EQ(thin, m_design.box("top|a")->get_child_netlist());
    EXPECT_TRUE(calls("CDB_CHIP_DB_ENTRY::").empty());
}

TEST_F(BBIC_REPORT, AnUnknownActiveStateStopsBeforeAnyChange) {
    // A value that is neither DEFAULT nor BBIC_DEPOPULATED, the two the expected assertion
    // accepts.
    const auto other = static_cast<KHD_PARTITION::STATE_ENUM>(2);
    bp->create_state(other);
    bp->set_active_state(other);
    CDB_ATOM_NETLIST* b_child = m_design.box("top|b")->get_child_netlist();
    EXPECT_INTERNAL_ERROR(FDRGN_BBIC_REPORT scope(*design()),
                          "!active_state || active_state.get() == KHD_PARTITION::STATE_ENUM::DEFAULT || "
                          "active_state.get() == KHD_PARTITION::STATE_ENUM::BBIC_DEPOPULATED");
    // A's own state is acceptable, so finding it unswitched shows that B's bad state was caught
    // before A was touched.
    EXPECT_EQ(KHD_PARTITION::BBIC_DEPOPULATED, a->get_active_state());
    EXPECT_EQ(thin, m_design.box("top|a")->get_child_netlist());
    EXPECT_EQ(b_child, m_design.box("top|b")->get_child_netlist());
    EXPECT_FALSE(read_only(bp, KHD_PARTITION::DEFAULT));
}

// Switched off inside the scope, the design stays as the scope left it.
TEST_F(BBIC_REPORT, SettingSwitchedOffInsideTheScopeLeavesTheReportingState) {
    // Held by pointer so that the destructor can run at a chosen moment, inside the block where
    // the setting is off.
    auto scope = std::make_unique<FDRGN_BBIC_REPORT>(*design());
    {
        SETTINGS_SCOPE off({{"fdrgn_bbic_reporting", "off"}});
        scope.reset();
    }
    EXPECT_EQ(KHD_PARTITION::DEFAULT, a->get_active_state());
    EXPECT_EQ(full, m_design.box("top|a")->get_child_netlist());
    // B stays read-only although its netlist was modifiable, since the flags were not put back
    // either.
    EXPECT_TRUE(read_only(bp, KHD_PARTITION::DEFAULT));
}

}  // namespace
