// The utility objects of a fitter run: what the set-up installs and in which
// order, what the tear-down deletes and resets, the RAM enable cells, the
// periphery placement utility and its estimators.
#include <list>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_callbacks.h"
#include "fitter/fdrgn/fdrgn_mac_merge_op.h"
#include "fitter/fdrgn/fdrgn_periphery_placement_util.h"
#include "fitter/fdrgn/fdrgn_ram_enable_conversion_util.h"
#include "fitter/fdrgn/fdrgn_vpr_dynamic_rcf_utility.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fit_fakes.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/fsac.h"
#include "suite/fit/fsac_utils.h"
#include "suite/fit/pflow.h"
#include "suite/hdb/hdb.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/tcl_session.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using fdrgn_test::count;
using fdrgn_test::in_order;
using suite_test::calls;
using suite_test::debug_lines;

using FDRGN_CALLBACKS = fdrgn_test::RUN_TEST;

// Live ledger entries of the type.
int live(const std::string& type) {
    // Counts the ledger entries whose type string equals the given one exactly. An unknown or
    // misspelt name therefore gives 0, which matters where a test expects 0.
    int n = 0;
    for (const auto& e : suite::ledger_live()) n += e.type == type ? 1 : 0;
    return n;
}

// Runs one complete set-up and tear-down and compares the recorded calls with two ordered lists. A
// utility added to the set-up needs an entry in the first list and its reset or deletion in the
// second, because the ledger check at the end accepts nothing but the facade as a survivor.
TEST_F(FDRGN_CALLBACKS, SetUpInstallsTheObjectsInOrderAndTearDownRemovesThemInOrder) {
    open_design();
    ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
    // An object's constructor entry stands before the entry that hands it to an environment, as
    // with FSAC_ATOM_DUP_UTILITY. A type name inside the brackets of a setter is the object
    // passed, and the tear-down list shows the same setters with null.
    EXPECT_TRUE(in_order(calls(), {
                                      "FMAIN_ENV::set_cmp_facade(CMP_FACADE)",
                                      "fsac_bin_set_env(env)",
                                      "FSAC_ATOM_DUP_UTILITY::FSAC_ATOM_DUP_UTILITY()",
                                      "FITCC_ENV::set_atom_dup_util(FSAC_ATOM_DUP_UTILITY)",
                                      "FITCC_ENV::set_lut_ram_conversion_util(FSAC_LUT_RAM_CONVERSION_UTIL)",
                                      "FSAC_DELAY_CHAIN_UTIL_BODY::FSAC_DELAY_CHAIN_UTIL_BODY(28)",
                                      "FMAIN_ENV::set_delay_chain_util(FSAC_DELAY_CHAIN_UTIL_BODY)",
                                      "FSAC_FF_REGISTER_PACKER_OP::set_op_interface("
                                      "FSAC_FF_REGISTER_PACKER_OP_INTERFACE)",
                                      "FMAIN_VPR_FACADE::FMAIN_VPR_FACADE()",
                                      "FMAIN_ENV::set_fmain_ram_packer(FSAC_RAM_PACKING_CHECK_BODY)",
                                      "FSAC_CV_MERGE_RAM_OP_BODY::FSAC_CV_MERGE_RAM_OP_BODY(env, true)",
                                      "FMAIN_ENV::set_fmain_ram_merger(FSAC_CV_MERGE_RAM_OP_BODY)",
                                      "FMAIN_ENV::set_fmain_clkbuf_fix_atom_netlist(FSAC_CLKBUF_FIX_ATOM_NETLIST)",
                                      "FMAIN_ENV::set_fmain_clkgate_fanout_rewirer(FMAIN_CLKGATE_FANOUT_REWIRER)",
                                      "FMAIN_ENV::set_fmain_gnd_lcell_manager(FSAC_GND_LCELL_MANAGER)",
                                      "FMAIN_ENV::set_fmain_device_migration_constraints_util("
                                      "FSAC_DEVICE_MIGRATION_CONSTRAINTS_BODY)",
                                      "FITCC_LUT_RAM_UTILITY::create_utility(6)",
                                      "FMAIN_ENV::set_lut_ram_utility(FITCC_LUT_RAM_UTILITY)",
                                      "FSAC_RAM_ENABLE_CONVERSION_UTIL::FSAC_RAM_ENABLE_CONVERSION_UTIL()",
                                      "FMAIN_ENV::set_ram_enable_conversion_util(FMAIN_RAM_ENABLE_CONVERSION_UTIL)",
                                      "FMAIN_ENV::set_fmain_pdc_utility(FITCC_PDC_UTILITY)",
                                      "FITCC_PERIPHERY_FLOW::FITCC_PERIPHERY_FLOW()",
                                      "PFLOW_ENV::set_dynamic_router_constraints(RCF_INTERFACE_WRAPPER)",
                                      "PFLOW_ENV::set_mac_merge_estimator(PFLOW_MAC_MERGE_ESTIMATOR)",
                                      "fsac_init_ram_estimator()",
                                      "PFLOW_ENV::set_ram_estimator(PFLOW_RAM_ESTIMATOR)",
                                      "FITCC_REGISTER_PACKING_HINTS_FOR_VPR::FITCC_REGISTER_PACKING_HINTS_FOR_VPR()",
                                      "FITCC_ENV::set_register_packing_hints_for_vpr("
                                      "FITCC_REGISTER_PACKING_HINTS_FOR_VPR)",
                                      // The driver comes after the utilities.
                                      "fitapi_fitcc_factory(env)",
                                  }));
    // Must be true here, or the check for false after the shutdown would prove nothing.
    EXPECT_TRUE(FMAIN_ENV::has_allocated_interface_objects());
    EXPECT_NE(nullptr, fdrgn_periphery_placement_util());
    // Name and bin have to match on the same scope; two scopes that each match one half do not
    // count.
    const auto scopes = suite_test::profile_scopes();
    EXPECT_TRUE(std::any_of(scopes.begin(), scopes.end(), [](const suite::PROFILE_SCOPE& s) {
        return s.name == "FDRGN_EXPERT::Create fitter utilities" && s.bin == "Prefit - Other";
    }));

    // Drops the set-up entries so that the list below is matched against calls made by the
    // shutdown alone.
    suite_test::clear_calls();
    fdrgn_shutdown_fitter();
    // The tear-down is not a mirror image of the set-up. The VPR facade goes first, in the steps
    // unload, delete, clear the pointer. FITCC_ENV goes last, after the register packing hints
    // have been freed through it.
    EXPECT_TRUE(in_order(calls(), {
                                      "FMAIN_VPR_FACADE::unload()",
                                      "FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE()",
                                      "FMAIN_ENV::clear_vpr_facade()",
                                      "FITCC_PERIPHERY_FLOW::~FITCC_PERIPHERY_FLOW()",
                                      "FMAIN_ENV::set_fmain_ram_packer(null)",
                                      "FMAIN_ENV::set_fmain_ram_merger(null)",
                                      "FMAIN_ENV::set_fmain_clkbuf_fix_atom_netlist(null)",
                                      "FMAIN_ENV::set_fmain_clkgate_fanout_rewirer(null)",
                                      "FMAIN_ENV::set_fmain_gnd_lcell_manager(null)",
                                      "FMAIN_ENV::set_fmain_device_migration_constraints_util(null)",
                                      "FITCC_LUT_RAM_UTILITY::destroy_utility()",
                                      "FMAIN_ENV::set_lut_ram_utility(null)",
                                      "FMAIN_ENV::set_fmain_pdc_utility(null)",
                                      "FSAC_ATOM_DUP_UTILITY::~FSAC_ATOM_DUP_UTILITY()",
                                      "FSAC_LUT_RAM_CONVERSION_UTIL::~FSAC_LUT_RAM_CONVERSION_UTIL()",
                                      "FSAC_RAM_ENABLE_CONVERSION_UTIL::destroy_utility()",
                                      "FMAIN_ENV::set_ram_enable_conversion_util(null)",
                                      "FSAC_DELAY_CHAIN_UTIL_BODY::~FSAC_DELAY_CHAIN_UTIL_BODY()",
                                      "FMAIN_ENV::set_delay_chain_util(null)",
                                      "FSAC_FF_REGISTER_PACKER_OP::set_op_interface(null)",
                                      "fsac_bin_set_env(null)",
                                      "FMAIN_ENV::set_cmp_facade(null)",
                                      "FITCC_ENV::free_register_packing_hints_for_vpr()",
                                      "FITCC_ENV::~FITCC_ENV()",
                                  }));
    // These are static accessors, so they can still be asked after the environment has been
    // destroyed, and they have to answer false or null instead of returning a deleted object.
    EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
    EXPECT_EQ(nullptr, FSAC_RAM_ENABLE_CONVERSION_UTIL::get_utility());
    EXPECT_EQ(nullptr, FITCC_ENV::get_fitcc_device_factory_fn());
    EXPECT_EQ(nullptr, fdrgn_periphery_placement_util());
    // Everything the set-up made is gone; the facade belongs to the host.
    for (const auto& e : suite::ledger_live()) EXPECT_TRUE(e.type == "CMP_FACADE") << e.type;
    // The leading tab is part of the logged text. The count of one shows that the step was
    // reported once; the tear-down of a failed run is held to the same count further down.
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "\tDescription: Remove regpacking hints for VPR."));
}

// The mode is chosen during the set-up, so each setting gets a run of its own. With "on" the
// utility is created in mode 0, with "off" in mode 6, the value that create_utility receives in
// the call list of the first test.
TEST_F(FDRGN_CALLBACKS, LutRamUtilityModeFollowsTheDoutRegpackSetting) {
    struct CASE {
        const char* setting;
        int mode;
    };
    for (const CASE& c : {CASE{"on", 0}, CASE{"off", 6}, CASE{"", 6}}) {
        SCOPED_TRACE(c.setting);
        // Has to stand before open_run(), which creates the utility from the setting. The object
        // lives to the end of the iteration, so the setting also holds during the shutdown.
        suite_test::SETTINGS_SCOPE s({{"fitter_enable_full_opportunistic_dout_regpack_for_lutram", c.setting}});
        open_run();
        // Guards the dereference on the next line. A failure here leaves the whole test function,
        // so the remaining settings are not tried.
        ASSERT_NE(nullptr, FITCC_LUT_RAM_UTILITY::get_utility());
        EXPECT_EQ(c.mode, FITCC_LUT_RAM_UTILITY::get_utility()->get_mode());
        // The utility's own static accessor and the FMAIN_ENV slot must lead to the same object.
        EXPECT_EQ(FITCC_LUT_RAM_UTILITY::get_utility(), FMAIN_ENV::get_lut_ram_utility());
        // Closes the run inside the loop, so that the next setting meets a fresh set-up and not
        // the utility of the previous one.
        fdrgn_shutdown_fitter();
    }
}

// Ownership passes with the setter: the test allocates the hints but never deletes them, because
// the shutdown does. A delete added here would free them twice.
TEST_F(FDRGN_CALLBACKS, PlacerHintsInstalledBeforeTheRunAreKeptAndFreedAtTheEnd) {
    auto* hints = new FITCC_REGISTER_PACKING_HINTS_FOR_VPR();
    FITCC_ENV::set_register_packing_hints_for_vpr(hints);
    // Removes the record of the constructor call made by this test. The later check for an empty
    // result then means that the set-up built no second hints object.
    suite_test::clear_calls();
    open_run();
    // Compares addresses, so an equal copy would not pass: the set-up has to keep the very object
    // it found.
    EXPECT_EQ(hints, FITCC_ENV::get_register_packing_hints_for_vpr());
    EXPECT_TRUE(calls("FITCC_REGISTER_PACKING_HINTS_FOR_VPR::FITCC_REGISTER_PACKING_HINTS_FOR_VPR").empty());
    fdrgn_shutdown_fitter();
    EXPECT_FALSE(FITCC_ENV::has_register_packing_hints_for_vpr());
    // The check above shows that the slot is empty, this one that the object was really deleted
    // and not just unhooked.
    EXPECT_EQ(0, live("FITCC_REGISTER_PACKING_HINTS_FOR_VPR"));
}

// Repeats set-up and tear-down on one open design. Each run must bring its own wrapper, and
// afterwards the flow environment must hold null and not pointers to deleted objects. The wrapper
// that the library already had as current must stay untouched throughout.
TEST_F(FDRGN_CALLBACKS, TwoRunsMakeNewServicesAndLeaveNothingStaleInThePeripheryFlow) {
    // A wrapper the routing-constraints library treats as current before the runs.
    RCF_INTERFACE_WRAPPER* library_current = rcf_drl_rcf_wrapper_factory();
    rcf_drl_set_rcf_wrapper_ptr(library_current);
    open_design();
    // Holds ledger serials and not addresses, since the second wrapper may be allocated where the
    // first one was freed and would then look like the same object.
    std::vector<std::uint64_t> wrappers;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(fdrgn_initialize_fitter(m_cmp.get()));
        // Fetched during the run but read again after the shutdown, so the test relies on
        // PFLOW_ENV outliving the fitter run while its slots are emptied.
        PFLOW_ENV* pflow = PFLOW_ENV::get();
        ASSERT_NE(nullptr, pflow->get_dynamic_router_constraints());
        EXPECT_EQ(FDRGN_VPR_DYNAMIC_RCF_UTILITY::get()->get_rcf_wrapper(), pflow->get_dynamic_router_constraints());
        // The run works with a private wrapper. Setting up must neither borrow the library's
        // current one nor replace it, which the next line and the repeat after the shutdown
        // verify.
        EXPECT_NE(library_current, pflow->get_dynamic_router_constraints());
        EXPECT_EQ(library_current, rcf_drl_get_rcf_wrapper_ptr());
        wrappers.push_back(suite::ledger_ref(pflow->get_dynamic_router_constraints()).serial);
        EXPECT_NE(nullptr, pflow->get_mac_merge_estimator());
        EXPECT_NE(nullptr, pflow->get_ram_estimator());
        fdrgn_shutdown_fitter();
        EXPECT_EQ(nullptr, FDRGN_VPR_DYNAMIC_RCF_UTILITY::get());
        EXPECT_EQ(nullptr, pflow->get_dynamic_router_constraints());
        EXPECT_EQ(nullptr, pflow->get_mac_merge_estimator());
        EXPECT_EQ(nullptr, pflow->get_ram_estimator());
        EXPECT_EQ(library_current, rcf_drl_get_rcf_wrapper_ptr());
    }
    // Both elements exist at this point, because a failed ASSERT in the loop would have left the
    // test before reaching this line.
    EXPECT_NE(wrappers[0], wrappers[1]);
    // Three wrappers were made in total: one by this test and one in each of the two runs. With
    // the two from the runs deleted, the one that remains is library_current.
    EXPECT_EQ(1, live("RCF_INTERFACE_WRAPPER"));
    // The test made this wrapper and has to delete it itself. Doing so before the count above
    // would turn the expected 1 into 0.
    rcf_drl_rcf_wrapper_delete(library_current);
}

// A failed set-up still has to be followed by a shutdown. The device carries a family for which
// initialization returns false before any FMAIN_ENV setter has run, so the tear-down finds no
// utilities to delete and must cope with that.
TEST_F(FDRGN_CALLBACKS, TearDownOfARunThatFailedBeforeTheSetUpOnlyResets) {
    // The part has to be registered before open_design() looks it up by name.
    suite_test::DEVICE_BUILDER("nofpp_t1").family(static_cast<DEV_FAMILY_ENUM>(97)).register_part();
    open_design("nofpp_t1");
    EXPECT_FALSE(fdrgn_initialize_fitter(m_cmp.get()));
    // The facade setter also begins with this prefix, so the empty result means that not even the
    // facade was installed.
    EXPECT_TRUE(calls("FMAIN_ENV::set_").empty());
    suite_test::clear_calls();
    fdrgn_shutdown_fitter();
    // Keeps the entries that look like a destructor ("~") or a reset to null ("(null)") and
    // ignores other recorded calls. The comparison below is exact, so one more deletion or reset,
    // or a different order, fails the test.
    std::vector<std::string> teardown;
    for (const auto& c : calls())
        if (c.find("~") != std::string::npos || c.find("(null)") != std::string::npos) teardown.push_back(c);
    EXPECT_EQ((std::vector<std::string>{"fsac_bin_set_env(null)", "FMAIN_ENV::set_cmp_facade(null)",
                                        "FITCC_ENV::~FITCC_ENV()"}),
              teardown);
    EXPECT_EQ(1, count(debug_lines("FDRGN"), "\tDescription: Remove regpacking hints for VPR."));
}

// The quoted texts are the conditions or messages of the internal checks, so rewording a check in
// the fitter code means changing the text here as well.
TEST_F(FDRGN_CALLBACKS, MisuseIsAnInternalError) {
    // No environment, and an environment without a compiler facade.
    EXPECT_INTERNAL_ERROR(install_fitter_callbacks(nullptr), "FITCC_ENV::get_env() != NULL");
    open_design();
    {
        // The block keeps this environment current just for the one call, which looks it up
        // through FITCC_ENV::get_env(). It is gone again before open_run() starts a normal run.
        auto env = suite_test::make_fitter_env(m_design, nullptr);
        EXPECT_INTERNAL_ERROR(install_fitter_callbacks(nullptr), "FITCC_ENV::get_env()->get_cmp() != NULL");
    }
    // A second RAM enable conversion utility in one run.
    open_run();
    // The open run already holds a utility, so the creator stops at its check that there is none
    // yet. The run's own utility stays in place for the shutdown that follows.
    EXPECT_INTERNAL_ERROR(fdrgn_create_ram_enable_conversion_util(), "s_utility == NULL");
    fdrgn_shutdown_fitter();
    // An object the tear-down does not know stays installed.
    FITCC_LUT_RAM_UTILITY::create_utility(6);
    // Destroying the utility directly leaves the FMAIN_ENV slot filled. The tear-down then ends
    // with an interface object still registered, and its closing check reports that.
    FITCC_LUT_RAM_UTILITY::destroy_utility();
    EXPECT_INTERNAL_ERROR(delete_fitter_callbacks(), "!FMAIN_ENV::has_allocated_interface_objects()");
    // Empties the slot by hand. It is static state and would otherwise be carried into the next
    // test in the same process.
    FMAIN_ENV::set_lut_ram_utility(nullptr);
}

TEST_F(FDRGN_CALLBACKS, CheckAndReportFlushesThePeripheryUtilityFirst) {
    open_run();
    // Without this the first recorded call would come from the set-up, and the check on front()
    // would look at the wrong entry.
    suite_test::clear_calls();
    fdrgn_check_and_report(true, true);
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ("FITCC_PERIPHERY_FLOW::flush_atom_mod_report()", calls().front());
}

// The Tcl operation works with the RAM packer while a run is open. The test makes sure that the
// operation leaves the packer installed and that the shutdown then deletes it once.
TEST_F(FDRGN_CALLBACKS, RamOpInsideAnOpenRunThenShutdownClosesNormally) {
    open_run();
    suite_test::TCL_SESSION tcl;
    // The package must be loaded before the command that it provides can be evaluated.
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fdrgn").code);
    ASSERT_EQ(TCL_OK, tcl.eval("fdrgn_do_ram_op").code);
    ASSERT_NE(nullptr, FMAIN_ENV::get_fmain_ram_packer());
    suite_test::clear_calls();
    fdrgn_shutdown_fitter();
    // Exactly one destructor call rules out both a packer that was never deleted and one that was
    // deleted twice. The ledger count below confirms that no further instance is left over.
    EXPECT_EQ(1u, calls("FSAC_RAM_PACKING_CHECK_BODY::~FSAC_RAM_PACKING_CHECK_BODY").size());
    EXPECT_EQ(0, live("FSAC_RAM_PACKING_CHECK_BODY"));
    EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
}

// Reaches both estimators through PFLOW_ENV, the way the periphery flow gets them, instead of
// constructing them directly.
TEST_F(FDRGN_CALLBACKS, PeripheryEstimatorsAnswerThroughTheFlowEnvironment) {
    open_run(fdrgn_test::small_design_builder()
                 .atom(CDB_ATOM_KIND::MAC, "top|m1")
                 .atom(CDB_ATOM_KIND::MAC, "top|m2")
                 .ram("top|ram"));
    PFLOW_ENV* pflow = PFLOW_ENV::get();
    // The list mixes kinds on purpose. Of its four atoms, the MAC estimator must count m1 and m2
    // and answer 2, the RAM estimator must count the RAM and answer 1, and neither may be thrown
    // off by the rest.
    const std::list<CDB_ATOM_NODE*> atoms = {m_design.atom("top|m1"), m_design.atom("top|a"),
                                             m_design.atom("top|m2"), m_design.atom("top|ram")};
    // Bare MACs (no mergeable mode) take a DSP location each; one block per RAM.
    EXPECT_EQ(2u, pflow->get_mac_merge_estimator()->estimate(&atoms));
    EXPECT_EQ(1, pflow->get_ram_estimator()->estimate(&atoms));
    const std::list<CDB_ATOM_NODE*> none;
    // An empty list and a null pointer are both refused, but by separate checks with separate
    // texts. Callers must therefore skip the estimate when they have no atoms; 0 is not returned
    // for an empty list.
    EXPECT_INTERNAL_ERROR(pflow->get_mac_merge_estimator()->estimate(&none), "!atom_list->empty()");
    EXPECT_INTERNAL_ERROR(pflow->get_mac_merge_estimator()->estimate(nullptr), "atom_list != nullptr");
}

// Goes through the preconditions in turn: an environment must be given, its device family must be
// supported, and the estimate may be asked for only if the operation was built with true as its
// second argument.
TEST_F(FDRGN_CALLBACKS, MacMergeOperationChecksItsSetUp) {
    EXPECT_INTERNAL_ERROR(FDRGN_MAC_MERGE_OP(nullptr, true), "m_env != nullptr");
    suite_test::DEVICE_BUILDER("nofpp_t1").family(static_cast<DEV_FAMILY_ENUM>(97)).register_part();
    open_design("nofpp_t1");
    {
        // Confined to a block so that this environment is gone before the next design is opened
        // and a new one is made for it.
        auto env = suite_test::make_fitter_env(m_design, m_cmp.get());
        EXPECT_INTERNAL_ERROR(FDRGN_MAC_MERGE_OP(env.get(), true), "unsupported family");
    }
    open_design(fdrgn_test::small_design_builder().atom(CDB_ATOM_KIND::MAC, "top|m"));
    auto env = suite_test::make_fitter_env(m_design, m_cmp.get());
    FDRGN_MAC_MERGE_OP full(env.get(), false);
    // A valid list with one MAC, so neither the null check nor the empty check can fire and the
    // mode is the one thing left to object to.
    const std::list<CDB_ATOM_NODE*> atoms = {m_design.atom("top|m")};
    EXPECT_INTERNAL_ERROR(full.estimate_min_macs_required(&atoms), "m_estimate_only");
}

// ---- RAM enable cells ----------------------------------------------------------

class FDRGN_RAM_ENABLE : public fdrgn_test::RUN_TEST {
protected:
    // A RAM inside a box, so that the cell lands in the RAM's own netlist.
    void open(const std::string& part) {
        // The run has to be open before the utility is read, because the set-up is what creates
        // it.
        open_run(suite_test::DESIGN_BUILDER(part).box("top|blk", {}).ram("top|blk|mem"));
        util = FSAC_RAM_ENABLE_CONVERSION_UTIL::get_utility();
        // A fatal failure in this helper returns from open() but not from the calling test, which
        // would carry on with ram still unset.
        ASSERT_NE(nullptr, util);
        ram = m_design.atom("top|blk|mem");
    }
    // Neither pointer owns its object. Both refer to the latest open(): the shutdown deletes the
    // utility, so a test that opens a second run must use the values that open() stores anew.
    FSAC_RAM_ENABLE_CONVERSION_UTIL* util = nullptr;
    CDB_ATOM_NODE* ram = nullptr;
};

// Creates four cells per part through the installed interface and compares the netlist, the
// recorded calls and the report with a table of expected values.
TEST_F(FDRGN_RAM_ENABLE, CellsOnFamilies50And15HaveTheirNamesMasksAndReportRows) {
    // Holds a pointer to a member function of the base interface, so one loop can drive the
    // different creators.
    struct CELL {
        CDB_ATOM_NODE* (FMAIN_RAM_ENABLE_CONVERSION_UTIL::*create)(CDB_ATOM_NODE*);
        const char* name;
        std::uint64_t mask;
    };
    // The order of the rows matters. The last one asks for a second OR cell and expects the suffix
    // ~1, which is given because the first row has already taken the plain name.
    const CELL cells[] = {
        {&FMAIN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_or_lcell, "top|blk|mem~RAM_ENABLE_OR",
         0x7777777777777777ULL},
        {&FMAIN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_and_lcell, "top|blk|mem~RAM_ENABLE_AND",
         0x1111111111111111ULL},
        {&FMAIN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_dual_lcell, "top|blk|mem~RAM_ENABLE_DUAL",
         0x0707070707070707ULL},
        // A second cell of a kind gets a name of its own.
        {&FMAIN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_or_lcell, "top|blk|mem~RAM_ENABLE_OR~1",
         0x7777777777777777ULL},
    };
    for (const char* part : {"corvel_s1", "corvel_s1x"}) {
        SCOPED_TRACE(part);
        open(part);
        FMAIN_RAM_ENABLE_CONVERSION_UTIL* installed = FMAIN_ENV::get_ram_enable_conversion_util();
        // The cast brings both pointers to the base type for the comparison. It shows that the
        // utility's static accessor and the FMAIN_ENV slot name the same object.
        ASSERT_EQ(static_cast<FMAIN_RAM_ENABLE_CONVERSION_UTIL*>(util), installed);
        for (const CELL& c : cells) {
            SCOPED_TRACE(c.name);
            // Cleared for every cell, so that the call sequence checked below belongs to this
            // creation and not to an earlier one.
            suite_test::clear_calls();
            CDB_ATOM_NODE* cell = (installed->*c.create)(ram);
            ASSERT_NE(nullptr, cell);
            EXPECT_TRUE(cell->is_lcell());
            EXPECT_EQ(c.name, cell->get_string_hpath());
            EXPECT_TRUE(cell->get_instance_name()->get_flags().test_flag(0x4000));
            // The RAM sits inside the box top|blk, so the cell has to be placed in that box's
            // netlist and not in the top one.
            EXPECT_EQ(ram->get_parent_netlist(), cell->get_parent_netlist());
            CDB_ATOM_OTERM* out = cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
            ASSERT_NE(nullptr, out);
            EXPECT_EQ(cell->get_instance_name(), out->get_instance_name());
            // Reads the mask back from the netlist, which tests the stored result. The recorded
            // set_sum_lutmask call further down tests only what was asked for.
            CDB_LUTMASK mask;
            ASSERT_TRUE(cell->get_parent_netlist()->get_lutmask(cell, &mask));
            EXPECT_EQ((CDB_LUTMASK{6, c.mask}), mask);
            // The order is part of the contract: the report row is written first, then the atom is
            // inserted in the design, and the mask is set on the atom once it is there.
            EXPECT_TRUE(in_order(calls(), {"FITCC_RDB_TABLE::add_netlist_modification(" + std::string(c.name) +
                                               ", " + cell->get_wysiwyg_type().name() +
                                               ", action 1, list 0, reason 0, nodes 0, oport 9)",
                                           "FITCC_DESIGN::insert_atom(" + std::string(c.name) + ", true, true)",
                                           "CUT_LCELL_UTIL::set_sum_lutmask(" + std::string(c.name) + ", 6, " +
                                               [&] {
                                                   // The text needs 19 bytes: two for 0x, sixteen
                                                   // digits and the terminating null. 24 is enough.
                                                   char hex[24];
                                                   // The width of 16 with zero padding keeps leading
                                                   // zeros. The mask 0x0707070707070707 would otherwise
                                                   // print as 0x707070707070707 and not match. The cast
                                                   // is there because uint64_t need not be the type
                                                   // that %llx expects.
                                                   std::snprintf(hex, sizeof hex, "0x%016llx",
                                                                 static_cast<unsigned long long>(c.mask));
                                                   return std::string(hex);
                                               }() +
                                               ", false)"}));
        }
        // One row for each of the four cells in the table. The report belongs to the utility of
        // this run, so it must be read before the shutdown.
        EXPECT_EQ(4u, util->get_report_table()->get_netlist_modifications().size());
        fdrgn_shutdown_fitter();
    }
}

// The family has to be checked before any work is done, so that a refused request leaves no trace
// in the netlist or in the report.
TEST_F(FDRGN_RAM_ENABLE, OtherFamiliesStopBeforeAnyAtomIsMade) {
    open("duskar_s1");
    // The next id is noted as well as the netlist size. An atom that was made and then deleted
    // again would leave the size unchanged but would have used up an id.
    const std::uint32_t next_id = CDB_ATOM_NODE::get_next_id();
    const std::size_t atoms = ram->get_parent_netlist()->size();
    EXPECT_INTERNAL_ERROR(util->create_ram_enable_or_lcell(ram), "Unsupported family");
    EXPECT_INTERNAL_ERROR(util->create_ram_enable_and_lcell(ram), "Unsupported family");
    EXPECT_INTERNAL_ERROR(util->create_ram_enable_dual_lcell(ram), "Unsupported family");
    EXPECT_EQ(next_id, CDB_ATOM_NODE::get_next_id());
    EXPECT_EQ(atoms, ram->get_parent_netlist()->size());
    EXPECT_TRUE(util->get_report_table()->get_netlist_modifications().empty());
    // The family is still unsupported here, yet the null check is what answers. It therefore has
    // to come before the family check.
    EXPECT_INTERNAL_ERROR(util->create_ram_enable_or_lcell(nullptr), "atom != NULL");
}

// The interface has more kinds of cell than this utility builds. For the four kinds below the
// answer is a null pointer and not an internal error, so callers have to test the result.
TEST_F(FDRGN_RAM_ENABLE, NullSlotsLeaveTheNetlistAlone) {
    // This part is one for which the OR, AND and dual cells are built, so the null results come
    // from the kind of cell and not from the family.
    open("corvel_s1");
    // Adds the cookies of the top netlist and of the RAM's own netlist, so that one comparison
    // afterwards covers both.
    const std::uint64_t cookie = m_design.top()->get_cookie() + ram->get_parent_netlist()->get_cookie();
    suite_test::clear_calls();
    EXPECT_EQ(nullptr, util->create_ram_enable_nor_lcell(ram));
    EXPECT_EQ(nullptr, util->create_ram_enable_nand_lcell(ram));
    EXPECT_EQ(nullptr, util->create_ram_enable_xor_lcell(ram));
    EXPECT_EQ(nullptr, util->create_ram_enable_mux_lcell(ram));
    EXPECT_EQ(cookie, m_design.top()->get_cookie() + ram->get_parent_netlist()->get_cookie());
    // Nothing recorded means no insertion, no mask and no report row from any of the four
    // requests.
    EXPECT_TRUE(calls().empty());
}

}  // namespace
