// How logic-cell chains are formed (heads and successors), the propagation
// of a chain member's location along its chain, and the prefit netlist check.
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_chain_loc_propagate_op.h"
#include "fitter/fdrgn/fdrgn_prefit_netlist_check_op.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using FDRGN_CHAIN = fdrgn_test::RUN_TEST;

// Carry chain c0 -> c1 -> c2 (c0's carry-in tied low), share chain s0 -> s1,
// a lone cell z driving only a register, and a cell w whose share input
// comes from s1.
suite_test::DESIGN_BUILDER chains() {
    // The builder is returned by value, so a test can append cells and connections to it before
    // opening the run, as CarryInputDrivenBySignalIsNoHead does.
    suite_test::DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|c0").lcell("top|c1").lcell("top|c2").lcell("top|s0").lcell("top|s1").lcell("top|z").lcell("top|w");
    b.ff("top|r");
    b.connect("top|c0", CDB_OPORT_COUT, 0, "top|c1", CDB_IPORT_CIN)
        .connect("top|c1", CDB_OPORT_COUT, 0, "top|c2", CDB_IPORT_CIN)
        .tie("top|c0", CDB_IPORT_CIN, 0, CDB_ATOM_TIE_GND)
        .connect("top|c2", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|s0", CDB_OPORT_SHAREOUT, 0, "top|s1", CDB_IPORT_SHAREIN)
        .connect("top|s1", CDB_OPORT_SHAREOUT, 0, "top|w", CDB_IPORT_SHAREIN)
        .connect("top|z", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_ENA);
    return b;
}

// The successor is the cell fed by the carry output, or else by the share output. A combinational
// output does not count: c2 and z both drive r, yet neither has a successor. A head needs a
// successor as well as no incoming chain, so z, with nothing on its chain inputs, is still no
// head.
TEST_F(FDRGN_CHAIN, HeadsAndSuccessorsFollowCarryThenShareOutputs) {
    open_run(chains());
    FDRGN_CHAIN_LOC_PROPAGATE_OP op(FITCC_ENV::get_env());
    struct CASE {
        const char* atom;
        bool head;
        const char* next;  // "" = none
    };
    // The register r is no logic cell and has no chain ports, yet both queries must answer it with
    // false and null, not an error.
    for (const CASE& c : {CASE{"top|c0", true, "top|c1"}, CASE{"top|c1", false, "top|c2"}, CASE{"top|c2", false, ""},
                          CASE{"top|s0", true, "top|s1"}, CASE{"top|s1", false, "top|w"}, CASE{"top|w", false, ""},
                          CASE{"top|z", false, ""}, CASE{"top|r", false, ""}}) {
        SCOPED_TRACE(c.atom);
        CDB_ATOM_NODE* atom = m_design.atom(c.atom);
        EXPECT_EQ(c.head, op.is_chain_head(atom));
        CDB_ATOM_NODE* next = op.get_next_in_chain(atom);
        // A null successor is mapped to the empty string, so the end of a chain compares like any
        // other row.
        EXPECT_EQ(std::string(c.next), next ? next->get_string_hpath() : "");
    }
    // Unlike an atom outside any chain, a null atom is an internal error.
    EXPECT_INTERNAL_ERROR(op.get_next_in_chain(nullptr), "atom != 0");
}

TEST_F(FDRGN_CHAIN, CarryInputDrivenBySignalIsNoHead) {
    // This puts z's combinational output on the carry input that chains() tied low. c0 still feeds
    // c1, so the carry input alone takes away its head status.
    open_run(chains().lcell("top|d").connect("top|z", CDB_OPORT_COMBOUT, 0, "top|c0", CDB_IPORT_CIN));
    FDRGN_CHAIN_LOC_PROPAGATE_OP op(FITCC_ENV::get_env());
    EXPECT_FALSE(op.is_chain_head(m_design.atom("top|c0")));
    // Ties on the share input do not stop a head.
    EXPECT_TRUE(op.is_chain_head(m_design.atom("top|s0")));
}

TEST_F(FDRGN_CHAIN, PreparationPropagatesAChainMembersLocation) {
    open_run(chains());
    FITCC_DESIGN* design = FITCC_ENV::get_env()->get_design();
    FMAIN_LOCKED_CONSTRAINT site;
    site.x = 3;
    site.y = 4;
    site.sub = 1;
    // The lock goes on the middle member, so the location has to travel back to c0 as well as
    // forward to c2.
    design->get_or_create_atom_location_constraint(m_design.atom("top|c1")->get_id())->set_locked_constraint(site);
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_process_design_without_device());
    // Both chains are visited in full, from head to last member, even the share chain in which no
    // cell has a location.
    EXPECT_EQ((std::vector<std::string>{"FSAC_CHAIN_LOC_PROPAGATE_OP::chain(top|c0, top|c1, top|c2)",
                                        "FSAC_CHAIN_LOC_PROPAGATE_OP::chain(top|s0, top|s1, top|w)"}),
              suite_test::calls("FSAC_CHAIN_LOC_PROPAGATE_OP::chain"));
    for (const char* name : {"top|c0", "top|c2"}) {
        const FMAIN_LOCATION_CONSTRAINT* lc = design->get_atom_location_constraint(m_design.atom(name)->get_id());
        ASSERT_NE(nullptr, lc) << name;
        // The expected text has x and y only, although c1 was locked with sub 1.
        EXPECT_EQ("X3Y4", lc->get_locked_constraint()->to_string()) << name;
        EXPECT_TRUE(lc->get_locked_constraint()->propagated) << name;
    }
    // With no location on s0, s1 or w there is nothing to spread, and the step must not leave an
    // empty constraint behind.
    EXPECT_EQ(nullptr, design->get_atom_location_constraint(m_design.atom("top|s0")->get_id()));
    const auto scopes = suite_test::profile_scopes();
    EXPECT_EQ(1, std::count_if(scopes.begin(), scopes.end(), [](const suite::PROFILE_SCOPE& p) {
                  return p.name == "Propagate Chain Assignments" && p.module == "FDRGN" && p.closed;
              }));
}

TEST_F(FDRGN_CHAIN, PrefitNetlistCheckAddsLutramChecksOnFamiliesThatNeedThem) {
    struct CASE {
        const char* part;
        bool netlist_ok;
        bool lutram_ok;
        // The LUT-RAM check comes second: the broken duskar_s1 netlist in the third row ends the
        // work before it is reached.
        bool lutram_checked;
        // In the corvel_s1 row the LUT-RAM answer is scripted as false but the result is true,
        // because that check is not consulted there.
        bool result;
    };
    // Duskar (28) has the LUT-RAM check trait, Corvel (50) does not.
    for (const CASE& c : {CASE{"duskar_s1", true, true, true, true}, CASE{"duskar_s1", true, false, true, false},
                          CASE{"duskar_s1", false, true, false, false}, CASE{"corvel_s1", true, false, false, true}}) {
        SCOPED_TRACE(std::string(c.part) + (c.netlist_ok ? " ok" : " broken"));
        open_run(c.part);
        suite_test::script("FSAC_NETLIST_CHECK_OP::netlist_is_ok", {c.netlist_ok});
        suite_test::script("FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks", {c.lutram_ok});
        suite_test::clear_calls();
        // The debug lines are compared as a whole list below, so text captured while the run was
        // opened has to go first.
        suite::debug_clear_captured();
        FDRGN_PREFIT_NETLIST_CHECK_OP op(FITCC_ENV::get_env());
        EXPECT_EQ(c.result, op.work());
        EXPECT_EQ(c.lutram_checked,
                  !suite_test::calls("FSAC_LUT_RAM_CONVERSION_UTIL::perform_prefit_lutram_netlist_checks").empty());
        const std::vector<std::string> ok_lines = {"FDRGN_PREFIT_NETLIST_CHECK_OP: Starting...",
                                                   "FDRGN_PREFIT_NETLIST_CHECK_OP: Netlist is OK.",
                                                   "FDRGN_PREFIT_NETLIST_CHECK_OP: Done."};
        const std::vector<std::string> broken_lines = {
            "FDRGN_PREFIT_NETLIST_CHECK_OP: Starting...", "FDRGN_PREFIT_NETLIST_CHECK_OP: Netlist is broken.",
            "FDRGN_PREFIT_NETLIST_CHECK_OP: We can rebuild it. We have the technology.",
            "Netlist consistency check failed.", "FDRGN_PREFIT_NETLIST_CHECK_OP: Done."};
        // The lines are chosen by the overall result, not by netlist_ok: in the second row the
        // netlist check passes and the LUT-RAM check fails, and the log still says the netlist is
        // broken.
        EXPECT_EQ(c.result ? ok_lines : broken_lines, suite_test::debug_lines("FDRGN"));
    }
    EXPECT_INTERNAL_ERROR(FDRGN_PREFIT_NETLIST_CHECK_OP(nullptr), "m_env!=0");
}

}  // namespace
