// Periphery-core transfer registers on brisa_t1: which core registers next
// to an EMIF, UIB or ESRAM block go into the interconnect register at the
// block's port, and where the retiming library puts them back.
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_dedicated_repopulation_manager.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/dev/u2b2_overrides.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using MANAGER = FDRGN_DEDICATED_REPOPULATION_MANAGER;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;

constexpr const char* PART = "brisa_t1";
// The P2C assignment is for a register that captures a periphery output, the C2P one for a
// register that drives a periphery input. Either name is normally set on the register, but the
// periphery atom can carry it too, as top|uib0 does in the classification table.
constexpr const char* P2C_ACF = "FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER";
constexpr const char* C2P_ACF = "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER";

// Builds small designs around periphery transfer atoms and opens them as a run. Tests then either
// call the whole step through run_gate(), or make a MANAGER and ask it about single registers. The
// static helpers only add to the builder, so they must be called before open().
class DEDICATED_REPOPULATION : public fdrgn_test::RUN_TEST {
protected:
    // A transfer atom at site `sub` of a periphery block ("EMIF", "UIB", "ESRAM").
    static void transfer(DESIGN_BUILDER& b, const std::string& name, const std::string& block, int sub) {
        // A block name other than "EMIF" or "UIB" gives an ESRAM transfer atom.
        const CDB_ATOM_KIND kind = block == "EMIF"  ? CDB_ATOM_KIND::EMIF_TRANSFER
                                   : block == "UIB" ? CDB_ATOM_KIND::UIB_TRANSFER
                                                    : CDB_ATOM_KIND::ESRAM_TRANSFER;
        b.transfer(kind, name, sub);
    }
    // Register name capturing the output of periphery atom p, feeding a logic cell.
    static void p2c(DESIGN_BUILDER& b, const std::string& name, const std::string& p, bool forced = true) {
        b.ff(name).connect(p, CDB_OPORT_COREOUT_FOR_TEST, 0, name, CDB_IPORT_D);
        // The logic cell gives the register a fan-out. Without one a forced register is classified
        // DEPOP_DISCONNECTED, as top|p2c_nofan shows.
        b.lcell(name + "_use").connect(name, CDB_OPORT_Q, 0, name + "_use", CDB_IPORT_DATAA);
        // With forced off the register has the same wiring but no assignment. Tests use this when
        // the periphery atom, another register or metadata is to decide the outcome.
        if (forced) b.assignment(P2C_ACF, "ON", name);
    }
    // Register name driven by a logic cell, feeding periphery atom p.
    static void c2p(DESIGN_BUILDER& b, const std::string& name, const std::string& p, bool forced = true) {
        // The source cell matters in the same way: a forced register whose data input has no
        // driver is classified DEPOP_DISCONNECTED, as top|c2p_nofanin shows.
        b.lcell(name + "_src").ff(name).connect(name + "_src", CDB_OPORT_COMBOUT, 0, name, CDB_IPORT_D);
        b.connect(name, CDB_OPORT_Q, 0, p, CDB_IPORT_COREIN_FOR_TEST);
        if (forced) b.assignment(C2P_ACF, "ON", name);
    }

    // A box whose input port feeds a logic cell inside.
    static void boundary_box(DESIGN_BUILDER& b) {
        // A register wired to port i of this box crosses a hierarchy boundary before it reaches
        // the cell inside, which is what the boundary rule looks at.
        b.box("top|sub", {{"i", true}}).lcell("top|sub|in_use");
        b.connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|in_use", CDB_IPORT_DATAA);
    }

    // Tests that check recorded library calls clear them after this, so that only the calls of the
    // step itself are compared.
    void open(DESIGN_BUILDER& b) {
        open_run(b);
        fdrgn_test::load_bundle();
    }

    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    std::string metadata(const std::string& name, const char* key) const {
        const KSYM value = A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(
            atom(name), KSYM::use(KSYM_NS_METADATA, key));
        // A key that was not set reads as an empty string, so comparing with "" checks that an
        // atom carries no mark.
        return value.is_null() ? "" : value.cname();
    }
    void run_limits(int conflicts, int errors, int names);
    // One forced P2C register top|r on EMIF transfer atom top|emif0.
    void open_forced_p2c() {
        DESIGN_BUILDER b(PART);
        transfer(b, "top|emif0", "EMIF", 0);
        p2c(b, "top|r", "top|emif0");
        open(b);
    }
    // Takes the environment at the time of the call, so it works on the design opened last. The
    // result is true when the step succeeds and also when it has nothing to do or is skipped; it
    // is false when registers conflict or a library call fails.
    static bool run_gate() { return FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV::get_env()); }

    // Port types of the transfer atoms, by name.
    static inline const std::uint32_t CDB_OPORT_COREOUT_FOR_TEST = cdb_vocabulary_output_port_type("COREOUT");
    static inline const std::uint32_t CDB_IPORT_COREIN_FOR_TEST = cdb_vocabulary_input_port_type("COREIN");
};

TEST_F(DEDICATED_REPOPULATION, ForcedTransfersGoToTheClosestInterconnectRegistersAndPassTheFinalCheck) {
    DESIGN_BUILDER b(PART);
    transfer(b, "top|emif0", "EMIF", 0);
    transfer(b, "top|emif1", "EMIF", 1);
    p2c(b, "top|p2c", "top|emif0");
    c2p(b, "top|c2p", "top|emif1");
    open(b);
    suite_test::clear_calls();

    EXPECT_TRUE(run_gate());

    // The count covers both directions although the text says P2C: one P2C register and one C2P
    // register make 2.
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("P2C dedicated depopulation depops 2 core ff"));
    // Depopulation has to come first, and it takes both registers in one call. Repopulation then
    // gets them as two separate lists of one register each.
    EXPECT_TRUE(fdrgn_test::in_order(
        suite_test::calls("RTM_UTILITY::"),
        {"RTM_UTILITY::force_depopulate_ffs(2 registers, taints, flags=000)",
         "RTM_UTILITY::repopulate_p2c_c2p_ffs(1 registers, 1, 1 registers, 1, flags=000)"}))
        << ::testing::PrintToString(suite_test::calls("RTM_UTILITY::"));
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    for (const char* name : {"top|p2c", "top|c2p"}) {
        SCOPED_TRACE(name);
        CDB_ATOM_NODE* reg = atom(name);
        // The step converts the register atom itself instead of adding a new one, so the same node
        // is now an interconnect register placed on a wire that can hold one.
        EXPECT_EQ(CDB_MODE_INTERCONNECT_REG, reg->get_mode());
        EXPECT_TRUE(info->is_velp_capable(reg->get_location_index()));
        // The location index and the element are stored separately on the atom and must name the
        // same place.
        EXPECT_EQ(info->get_dev_element_from_gid(reg->get_location_index()), reg->get_location_element());
        EXPECT_EQ("LOCKED", metadata(name, "RETIMER_NO_TOUCH"));
        EXPECT_TRUE(reg->test_bit(42));
    }
    EXPECT_EQ("P2C", metadata("top|p2c", "P2C_VELP"));
    EXPECT_EQ("C2P", metadata("top|c2p", "P2C_VELP"));
    // The two registers serve different periphery atoms and must not end up on one element.
    EXPECT_NE(atom("top|p2c")->get_location_index(), atom("top|c2p")->get_location_index());
    // The walk of the final check finds them where the library put them.
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
}

TEST_F(DEDICATED_REPOPULATION, RegistersSharingOnePeripheryOutputTakeElementsFedByTheSameElement) {
    DESIGN_BUILDER b(PART);
    transfer(b, "top|emif0", "EMIF", 0);
    // Both registers capture the same output of top|emif0. They cannot share an element, so the
    // second needs another one that the same source can reach, and the final check must accept the
    // pair.
    p2c(b, "top|a", "top|emif0");
    p2c(b, "top|b", "top|emif0");
    open(b);
    EXPECT_TRUE(run_gate());
    EXPECT_NE(atom("top|a")->get_location_index(), atom("top|b")->get_location_index());
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
}

TEST_F(DEDICATED_REPOPULATION, ATakenClosestElementFailsAC2PRegister) {
    // The element a first run gives the register...
    auto design = [](DESIGN_BUILDER& b) {
        transfer(b, "top|emif0", "EMIF", 0);
        c2p(b, "top|c2p", "top|emif0");
    };
    // The same design is run twice. The first run only finds out which element the library picks,
    // so the test needs no fixed location and follows the device data.
    DESIGN_BUILDER first(PART);
    design(first);
    open(first);
    ASSERT_TRUE(run_gate());
    // Both values are copied out before the second open(), because atom() looks names up in the
    // design opened last. They still fit there since both designs use the same part.
    const std::uint32_t closest = atom("top|c2p")->get_location_index();
    const std::uint32_t element = atom("top|c2p")->get_location_element();
    // ... holds another interconnect register in the second.
    DESIGN_BUILDER second(PART);
    design(second);
    second.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|holder").location("top|holder", closest, element);
    open(second);
    // With its element occupied the C2P register is not moved to another one: the step fails, the
    // register has no location and the library names it in its debug output.
    EXPECT_FALSE(run_gate());
    EXPECT_EQ(CDB_ATOM_UNPLACED, atom("top|c2p")->get_location_index());
    EXPECT_EQ(1, fdrgn_test::count(suite_test::debug_lines("SUITE"),
                                   "repopulate_p2c_c2p_ffs: no free interconnect register next to the port of top|c2p"));
}

// ---- classification -----------------------------------------------------------------

struct STATUS_CASE {
    const char* reg;
    // The value collect_depopulation_candidates() must return for this register.
    int status;
    const char* p2c_velp;  // metadata afterwards
};

// Puts one register per rule into a single design and asks one manager about them in table order.
// The order matters, since the candidate lists and the error messages are compared in the order in
// which they arose.
TEST_F(DEDICATED_REPOPULATION, ClassificationTable) {
    DESIGN_BUILDER b(PART);
    for (int s = 0; s < 4; ++s) transfer(b, "top|emif" + std::to_string(s), "EMIF", s);
    for (int s = 0; s < 4; ++s) transfer(b, "top|uib" + std::to_string(s), "UIB", s);
    for (int s = 0; s < 2; ++s) transfer(b, "top|esram" + std::to_string(s), "ESRAM", s);
    b.lcell("top|cell");
    // A register that already has a location is passed over with DEPOP_NONE, the same answer a
    // logic cell gets.
    b.ff("top|placed").place("top|placed", "FF_X1Y1N1");
    // Between logic cells: no periphery on either side.
    b.ff("top|loose").connect("top|cell", CDB_OPORT_COMBOUT, 0, "top|loose", CDB_IPORT_D);
    // With no periphery on either side the answer is DEPOP_MULTIPLE_FANOUT, so that status covers
    // more than registers with several fan-outs.
    b.connect("top|loose", CDB_OPORT_Q, 0, "top|cell", CDB_IPORT_DATAC);
    p2c(b, "top|p2c_ok", "top|emif0");
    p2c(b, "top|p2c_ena", "top|emif1");
    // Apart from the driven enable this is the accepted P2C wiring. The enable alone turns the
    // result into DEPOP_SECONDARY_SIGNAL.
    b.connect("top|cell", CDB_OPORT_COMBOUT, 0, "top|p2c_ena", CDB_IPORT_ENA);
    b.ff("top|p2c_nofan").connect("top|emif1", CDB_OPORT_COREOUT_FOR_TEST, 0, "top|p2c_nofan", CDB_IPORT_D);
    b.assignment(P2C_ACF, "ON", "top|p2c_nofan");
    boundary_box(b);
    b.ff("top|p2c_boundary").connect("top|emif2", CDB_OPORT_COREOUT_FOR_TEST, 0, "top|p2c_boundary", CDB_IPORT_D);
    // The register feeds the box port instead of a cell directly, which gives DEPOP_BOUNDARY while
    // the boundary setting has its default.
    b.connect("top|p2c_boundary", CDB_OPORT_Q, 0, "top|sub", CDB_IPORT_D);
    b.assignment(P2C_ACF, "ON", "top|p2c_boundary");
    p2c(b, "top|both", "top|emif3");
    // The register is wired for P2C only. Carrying both assignments is already an error, whatever
    // its connections are.
    b.assignment(C2P_ACF, "ON", "top|both");
    // The periphery atom carries the assignment instead of the register.
    p2c(b, "top|by_periphery", "top|uib0", false);
    b.assignment(P2C_ACF, "ON", "top|uib0");
    p2c(b, "top|p2c_locked", "top|uib1");
    p2c(b, "top|p2c_prev_only", "top|uib2");
    // A rapid-recompile duplicate of a forced register.
    p2c(b, "top|orig", "top|uib3");
    // The duplicate has no assignment of its own. It is accepted because top|orig is forced and
    // the rapid recompile flow is on; the end of the test shows the other outcome.
    p2c(b, "top|orig~_Duplicate", "top|uib3", false);
    // C2P: the periphery atom's delay-chain value is the fallback, the
    // register's own value wins.
    c2p(b, "top|c2p_ok", "top|emif0");
    b.assignment("#837", "217", "top|emif0");
    c2p(b, "top|c2p_own", "top|emif1");
    // Here the periphery atom says 217 and the register 218. The register's value is used, so
    // parameter 72 becomes 4 and not 2.
    b.assignment("#837", "217", "top|emif1").assignment("#837", "218", "top|c2p_own");
    c2p(b, "top|c2p_two", "top|emif2");
    // A second periphery input is one fan-out too many, even though both ends are periphery atoms.
    b.connect("top|c2p_two", CDB_OPORT_Q, 0, "top|uib0", CDB_IPORT_COREIN_FOR_TEST);
    c2p(b, "top|c2p_core", "top|emif3");
    // One periphery input and one logic cell input are rejected in the same way: a C2P register
    // may feed nothing but its one periphery port.
    b.connect("top|c2p_core", CDB_OPORT_Q, 0, "top|cell", CDB_IPORT_DATAB);
    b.ff("top|c2p_nofanin").connect("top|c2p_nofanin", CDB_OPORT_Q, 0, "top|esram0", CDB_IPORT_COREIN_FOR_TEST);
    b.assignment(C2P_ACF, "ON", "top|c2p_nofanin");
    open(b);
    // Must be on before the manager is asked about top|orig~_Duplicate, which is rejected outside
    // this flow.
    suite_test::rapid_recompile().user_flow = true;
    FITCC_DESIGN* design = FITCC_ENV::get_env()->get_design();
    // Gives a register a locked constraint from the previous fit and, with region set, a user
    // region on top. The first alone does not stand in the way, so top|p2c_prev_only is accepted;
    // with the user region top|p2c_locked becomes DEPOP_ERROR.
    auto lock = [&](const char* name, bool region) {
        FMAIN_LOCATION_CONSTRAINT* c = design->get_or_create_atom_location_constraint(atom(name)->get_id());
        c->set_locked_constraint(FMAIN_LOCKED_CONSTRAINT{FMAIN_SOURCE_PREVIOUS_FIT, true, 1, 1, 2});
        if (region) c->set_locked_constraint(FMAIN_LOCKED_CONSTRAINT{FMAIN_SOURCE_USER_REGION, false, 1, 1, -1, 3, 3});
    };
    lock("top|p2c_locked", true);
    lock("top|p2c_prev_only", false);

    const STATUS_CASE cases[] = {
        {"top|cell", MANAGER::DEPOP_NONE, ""},
        {"top|placed", MANAGER::DEPOP_NONE, ""},
        {"top|loose", MANAGER::DEPOP_MULTIPLE_FANOUT, ""},
        {"top|p2c_ok", MANAGER::DEPOP_ACCEPT, "P2C"},
        {"top|p2c_ena", MANAGER::DEPOP_SECONDARY_SIGNAL, ""},
        {"top|p2c_nofan", MANAGER::DEPOP_DISCONNECTED, ""},
        {"top|p2c_boundary", MANAGER::DEPOP_BOUNDARY, ""},
        {"top|both", MANAGER::DEPOP_ERROR, ""},
        {"top|by_periphery", MANAGER::DEPOP_ACCEPT, "P2C"},
        {"top|p2c_locked", MANAGER::DEPOP_ERROR, ""},
        {"top|p2c_prev_only", MANAGER::DEPOP_ACCEPT, "P2C"},
        {"top|orig", MANAGER::DEPOP_ACCEPT, "P2C"},
        {"top|orig~_Duplicate", MANAGER::DEPOP_ACCEPT, "P2C"},
        {"top|c2p_ok", MANAGER::DEPOP_ACCEPT, "C2P"},
        {"top|c2p_own", MANAGER::DEPOP_ACCEPT, "C2P"},
        {"top|c2p_two", MANAGER::DEPOP_MULTIPLE_FANOUT, ""},
        {"top|c2p_core", MANAGER::DEPOP_MULTIPLE_FANOUT, ""},
        {"top|c2p_nofanin", MANAGER::DEPOP_DISCONNECTED, ""},
    };
    // One manager serves the whole table because it gathers the accepted registers over all calls.
    MANAGER manager(FITCC_ENV::get_env());
    for (const STATUS_CASE& c : cases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(c.status, manager.collect_depopulation_candidates(atom(c.reg)));
        // The mark is written while classifying, before any library call, and only for accepted
        // registers. Rejected ones and errors stay unmarked.
        EXPECT_EQ(c.p2c_velp, metadata(c.reg, "P2C_VELP"));
    }
    // The lists hold just the accepted registers in the order they were asked about, including the
    // one forced through its periphery atom and the duplicate.
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{atom("top|p2c_ok"), atom("top|by_periphery"), atom("top|p2c_prev_only"),
                                           atom("top|orig"), atom("top|orig~_Duplicate")}),
              manager.p2c_candidates());
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{atom("top|c2p_ok"), atom("top|c2p_own")}), manager.c2p_candidates());

    // Delay-chain settings 2 (the periphery's 217) and 4 (the register's 218) in parameter 72.
    std::uint32_t value = 0;
    EXPECT_TRUE(cga_current_interface()->get_enum_data(atom("top|c2p_ok"), 72, &value));
    EXPECT_EQ(2u, value);
    EXPECT_TRUE(cga_current_interface()->get_enum_data(atom("top|c2p_own"), 72, &value));
    EXPECT_EQ(4u, value);
    // A P2C register gets no delay-chain value, so the parameter cannot be read from it.
    EXPECT_FALSE(cga_current_interface()->get_enum_data(atom("top|p2c_ok"), 72, &value));

    const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    // Of all the rejections only the two DEPOP_ERROR cases post an error message. The other
    // statuses are reported by their return value alone.
    EXPECT_EQ((std::vector<std::string>{
                  "Register top|both is targeted with both FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER and "
                  "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER assignments.  A core register can only be "
                  "implemented as a Vela-Register for a single periphery transfer.  Remove at least one of these "
                  "assignments.",
                  "Register top|p2c_locked is targeted with a FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER "
                  "assignment, but also has an incompatible core location constraint.  Remove at least one of "
                  "these assignments."}),
              errors);

    // Outside a rapid recompile the duplicate is on its own.
    suite_test::rapid_recompile().user_flow = false;
    MANAGER fresh(FITCC_ENV::get_env());
    // The same atom gave DEPOP_ACCEPT above. Without the recompile flow its missing assignment
    // counts, and it is treated like any unforced register.
    EXPECT_EQ(MANAGER::DEPOP_MULTIPLE_FANOUT, fresh.collect_depopulation_candidates(atom("top|orig~_Duplicate")));
}

TEST_F(DEDICATED_REPOPULATION, BoundaryTransfersAreAcceptedWhenTheBoundarySettingIsOff) {
    // The wiring below is that of top|p2c_boundary in the classification table, so the setting is
    // the only reason for the different result.
    SETTINGS_SCOPE off({{"br_p2c_dedicated_depopulation_skip_boundary_port", "off"}});
    DESIGN_BUILDER b(PART);
    transfer(b, "top|emif0", "EMIF", 0);
    boundary_box(b);
    b.ff("top|r").connect("top|emif0", CDB_OPORT_COREOUT_FOR_TEST, 0, "top|r", CDB_IPORT_D);
    b.connect("top|r", CDB_OPORT_Q, 0, "top|sub", CDB_IPORT_D).assignment(P2C_ACF, "ON", "top|r");
    open(b);
    MANAGER manager(FITCC_ENV::get_env());
    EXPECT_EQ(MANAGER::DEPOP_ACCEPT, manager.collect_depopulation_candidates(atom("top|r")));
}

TEST_F(DEDICATED_REPOPULATION, MisuseIsAnInternalError) {
    DESIGN_BUILDER b(PART);
    b.lcell("top|cell");
    open(b);
    EXPECT_INTERNAL_ERROR(MANAGER without_env(nullptr), "m_env");
    MANAGER manager(FITCC_ENV::get_env());
    EXPECT_INTERNAL_ERROR(manager.collect_depopulation_candidates(nullptr), "atom");
    // This method requires a flip-flop and ends with an internal error on a logic cell, whereas
    // collect_depopulation_candidates() accepts such an atom and returns DEPOP_NONE.
    EXPECT_INTERNAL_ERROR(manager.has_secondary_signal(atom("top|cell")), "atom->is_ff()");
}

// ---- the whole step -----------------------------------------------------------------

TEST_F(DEDICATED_REPOPULATION, NothingToDoCallsNoRetimingLibrary) {
    // No assignment: unplaced registers are rejected, nothing is accepted.
    DESIGN_BUILDER b(PART);
    transfer(b, "top|emif0", "EMIF", 0);
    // The wiring alone would fit a P2C transfer. Without the assignment it is counted under
    // multiple fan-out, and the step succeeds without creating the retiming library.
    p2c(b, "top|r", "top|emif0", false);
    open(b);
    suite_test::clear_calls();
    EXPECT_TRUE(run_gate());
    EXPECT_TRUE(suite_test::calls("rtm_utility_factory").empty());
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("1 paths cannot be implemented as VELP because of multiple fan-out on "
                                               "connection"));
    EXPECT_EQ(CDB_MODE_FF, atom("top|r")->get_mode());
}

TEST_F(DEDICATED_REPOPULATION, DevicesWithoutInterconnectRegistersAreSkipped) {
    DESIGN_BUILDER b("duskar_t1");
    b.ff("top|r");
    open(b);
    suite_test::clear_calls();
    // A device without interconnect registers is no failure: the step says so in a debug line and
    // returns true.
    EXPECT_TRUE(run_gate());
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("DEDICATED_REPOPULATION: not a real velp device, skip"));
    EXPECT_TRUE(suite_test::calls("rtm_utility_factory").empty());
}

TEST_F(DEDICATED_REPOPULATION, SwitchedOffTheGateDoesNothing) {
    SETTINGS_SCOPE off({{"fdrgn_depop_p2c_ff", "off"}});
    open_forced_p2c();
    EXPECT_TRUE(run_gate());
    EXPECT_EQ(CDB_MODE_FF, atom("top|r")->get_mode());
    // The register is forced and would be marked if it were looked at. The empty metadata shows
    // that the setting stops the step before classification.
    EXPECT_EQ("", metadata("top|r", "P2C_VELP"));
}

TEST_F(DEDICATED_REPOPULATION, WithRepopulationOffRegistersAreOnlyDepopulated) {
    // Only the second library call depends on this setting. The step still depopulates the forced
    // register once and counts as successful.
    SETTINGS_SCOPE off({{"rtm_do_p2c_repopulation_in_post_plan", "off"}});
    open_forced_p2c();
    suite_test::clear_calls();
    EXPECT_TRUE(run_gate());
    EXPECT_EQ(1u, suite_test::calls("RTM_UTILITY::force_depopulate_ffs").size());
    EXPECT_TRUE(suite_test::calls("RTM_UTILITY::repopulate_p2c_c2p_ffs").empty());
}

TEST_F(DEDICATED_REPOPULATION, FailedLibraryCallsFailTheStep) {
    for (const char* op : {"RTM_UTILITY::force_depopulate_ffs", "RTM_UTILITY::repopulate_p2c_c2p_ffs"}) {
        SCOPED_TRACE(op);
        // The design is opened again for each operation, so the mark checked below comes from this
        // round and not from the one before.
        open_forced_p2c();
        // Makes the named library call return false. Either call failing must fail the whole step.
        suite_test::script(op, {false});
        EXPECT_FALSE(run_gate());
        // The marks stay.
        EXPECT_EQ("P2C", metadata("top|r", "P2C_VELP"));
    }
}

// Seven rejected registers first (the scan sees them all), then registers
// with both assignments: the scan stops at the error limit and lists names
// per reason up to the warning limit; the step fails without the library.
void DEDICATED_REPOPULATION::run_limits(int conflicts, int errors, int names) {
    DESIGN_BUILDER b(PART);
    // These registers have no connections at all, which is enough to be rejected under multiple
    // fan-out. They come first so that an early stop at the error limit cannot hide them.
    for (int k = 0; k < 7; ++k) b.ff("top|loose" + std::to_string(k));
    transfer(b, "top|emif0", "EMIF", 0);
    for (int k = 0; k < conflicts; ++k) {
        const std::string r = "top|both" + std::to_string(k);
        p2c(b, r, "top|emif0");
        // p2c() has set the P2C assignment already, so this second one makes every register of the
        // loop a conflict.
        b.assignment(C2P_ACF, "ON", r);
    }
    open(b);
    suite_test::clear_calls();
    EXPECT_FALSE(run_gate());
    EXPECT_EQ(errors, static_cast<int>(suite_test::message_texts(MSG_POST_TYPE_ERROR).size()));
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    int listed = 0;
    // Counts only lines that begin with a tab and the register name, since rfind from position 0
    // can match nowhere else. The summary line is left out.
    for (const std::string& line : lines) listed += line.rfind("\ttop|loose", 0) == 0;
    EXPECT_EQ(names, listed);
    // The summary gives the full number of rejected registers, 7, however many names are listed
    // below it.
    EXPECT_EQ(1, fdrgn_test::count(lines, "7 paths cannot be implemented as VELP because of multiple fan-out on "
                                          "connection"));
    EXPECT_TRUE(suite_test::calls("rtm_utility_factory").empty());
}

// Six conflicts against a limit of five post five errors, and of the seven rejected registers five
// are named.
TEST_F(DEDICATED_REPOPULATION, DefaultLimitsStopAtFiveErrorsAndListFiveNames) { run_limits(6, 5, 5); }

TEST_F(DEDICATED_REPOPULATION, UnlimitedErrorsAndAllNames) {
    // The two settings write "no limit" differently: 0 for errors, so all six are posted, and -1
    // for names, so all seven are listed.
    SETTINGS_SCOPE limits({{"fdrgn_ded_depop_max_errors", "0"}, {"fdrgn_ded_depop_max_warning_nodes", "-1"}});
    run_limits(6, 6, 7);
}

TEST_F(DEDICATED_REPOPULATION, NoNamesListedWithAWarningLimitOfZero) {
    // For names 0 really means none, unlike the error limit, where 0 lifts it.
    SETTINGS_SCOPE limits({{"fdrgn_ded_depop_max_warning_nodes", "0"}});
    run_limits(1, 1, 0);
}

TEST_F(DEDICATED_REPOPULATION, TerminalsWithoutExactlyOnePortMapEndTheRun) {
    // The step needs exactly one port mapping to know where the transfer meets the core, so both
    // none and two must end the run.
    for (const int maps : {0, 2}) {
        SCOPED_TRACE(maps);
        open_forced_p2c();
        const CDB_ATOM_LOGICAL_PORT port = m_design.oterm("top|emif0", CDB_OPORT_COREOUT_FOR_TEST)->get_logical_port();
        // A reference into the override table, so the changes below take effect for the port
        // without being written back.
        std::vector<std::uint32_t>& values = suite::u2b2_port_map_overrides().ports[port];
        // None, or two (the count is all that matters).
        values.clear();
        if (maps == 2) values = {DEV_ROUTE_GID_BIT | 1u, DEV_ROUTE_GID_BIT | 2u};
        EXPECT_INTERNAL_ERROR(run_gate(), "top_level_port_gid != DEV_ILLEGAL_GLOBAL_ID");
        // The debug line must name the atom, its type and the number of mappings found, since the
        // internal error itself carries only the failed condition.
        EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug(
                         "Ignoring P2C/C2P repopulation for TERM COREOUT of atom " +
                         std::to_string(atom("top|emif0")->get_id()) + " (top|emif0) of type = EMIF_TRANSFER: it has " +
                         std::to_string(maps) + " port mappings, but we only deal with TERM with exact 1 port mapping"));
        suite_test::clear_calls();
    }
}

// ---- UIB/ESRAM core-to-periphery registers --------------------------------------

TEST_F(DEDICATED_REPOPULATION, UibEsramOriginalsAreReCreatedAsCoreRegisters) {
    // Both rounds use the same design and differ only in the metadata value, which alone decides
    // whether the register is taken.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        DESIGN_BUILDER b(PART);
        transfer(b, "top|uib0", "UIB", 0);
        c2p(b, "top|r", "top|uib0", false);
        // The register gets a site so that the test can check that its replacement takes over the
        // same one.
        b.place("top|r", "FF_X1Y1N1");
        // Only the originals are taken.
        b.meta("top|r", "P2C_VELP", marked ? "UIB_ESRAM_C2P_ORIG" : "UIB_ESRAM_C2P");
        open(b);
        suite_test::clear_calls();
        FITCC_ENV* env = FITCC_ENV::get_env();
        // Read before the step, which unlinks the original register.
        const std::uint32_t site = atom("top|r")->get_location_index();
        {
            // The inner block destroys the modifier before the checks, so they see the netlist and
            // routing after it has finished.
            CDB_RE_ROUTING_MODIFIER modifier(*env->get_chip_db_entry()->get_routing(), "uib_esram");
            FDRGN_RETIMER::dedicated_repopulate_uib_esram_c2p_core_atoms(env, modifier);
        }
        const std::vector<std::string> design_calls = suite_test::calls("FITCC_DESIGN::insert_atom");
        const std::vector<std::string> taints = suite_test::calls("FITCC_ENV::indicate_that_atom_netlist_is_modified");
        // A register with the other mark is left as it is: no atom is inserted, no change is
        // reported and it stays linked.
        if (!marked) {
            EXPECT_TRUE(design_calls.empty());
            EXPECT_TRUE(taints.empty());
            EXPECT_TRUE(atom("top|r")->is_linked());
            continue;
        }
        ASSERT_EQ(1u, design_calls.size());
        // By default the change is reported once for the whole netlist, without naming an atom.
        EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::indicate_that_atom_netlist_is_modified()"}), taints);
        CDB_ATOM_NODE* core = m_design.find_atom("top|r~uib_esram_c2p_core");
        // The step created this atom, not the builder, so if the design does not find it by name
        // the netlist is searched for its path.
        if (core == nullptr)
            for (CDB_ATOM_NODE* a : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
                if (a->get_string_hpath() == "top|r~uib_esram_c2p_core") core = a;
        ASSERT_NE(nullptr, core);
        EXPECT_FALSE(atom("top|r")->is_linked());
        EXPECT_EQ(CDB_MODE_FF, core->get_mode());
        EXPECT_EQ(site, core->get_location_index());
        // The new register must take over both ends of the old one: its data comes from top|r_src
        // and it drives the input of top|uib0.
        EXPECT_EQ(m_design.oterm("top|r_src", CDB_OPORT_COMBOUT),
                  core->get_input_term_by_type(CDB_IPORT_D, 0)->get_source(CDB_TRAVERSE::FLATTEN));
        EXPECT_EQ(core, m_design.iterm("top|uib0", CDB_IPORT_COREIN_FOR_TEST)
                            ->get_source(CDB_TRAVERSE::FLATTEN)
                            ->get_node());
    }
}

TEST_F(DEDICATED_REPOPULATION, UibEsramWithoutGlobalTaintReportsTheCreatedAtomsById) {
    // With the global report off, the step must name the atom it created, so the recorded call has
    // the new register as its argument instead of being empty.
    SETTINGS_SCOPE off({{"fdrgn_post_uib_esram_retimer_global_taint", "off"}});
    DESIGN_BUILDER b(PART);
    transfer(b, "top|uib0", "UIB", 0);
    c2p(b, "top|r", "top|uib0", false);
    b.meta("top|r", "P2C_VELP", "UIB_ESRAM_C2P_ORIG");
    open(b);
    suite_test::clear_calls();
    FITCC_ENV* env = FITCC_ENV::get_env();
    {
        CDB_RE_ROUTING_MODIFIER modifier(*env->get_chip_db_entry()->get_routing(), "uib_esram");
        FDRGN_RETIMER::dedicated_repopulate_uib_esram_c2p_core_atoms(env, modifier);
    }
    EXPECT_EQ((std::vector<std::string>{
                  "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r~uib_esram_c2p_core, false, false)"}),
              suite_test::calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"));
}

}  // namespace
