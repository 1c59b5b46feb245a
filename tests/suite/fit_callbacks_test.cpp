// Installation points of the fitter libraries, the placer facade and the
// netlist changes the fitter's utilities make through the design and the
// atom-modification utility.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/pflow.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::calls;

using FitCallbacksTest = suite_test::WORLD_TEST;

// Drives three parts of the fitter's plumbing: objects installed in PFLOW_ENV and FMAIN_ENV, the
// placer facade with its journal and scripted answers, and rewiring through FITCC_DESIGN and
// AMM_ATOM_MOD_UTILITY. The installed objects and the facade sit in slots reached through static
// calls, so the first two tests empty those slots before they end. The last test works on one
// small design, and its later checks rely on the connections its earlier steps left behind.
class ANY_RAM_ESTIMATOR : public PFLOW_RAM_ESTIMATOR {
public:
    int estimate(const std::list<CDB_ATOM_NODE*>*) override { return 0; }
};

TEST_F(FitCallbacksTest, UsingAnInstalledObjectThatWasReleasedIsStale) {
    auto* estimator = new ANY_RAM_ESTIMATOR();
    PFLOW_ENV::get()->set_ram_estimator(estimator);
    EXPECT_EQ(estimator, PFLOW_ENV::get()->get_ram_estimator());
    // Installing does not hand over ownership: the test deletes the object itself while the slot
    // still refers to it, which is the state the next check needs.
    delete estimator;
    // A released object gives an internal error instead of a dangling pointer. Only setting the
    // slot to null makes the getter usable again, and it then answers null.
    EXPECT_INTERNAL_ERROR(PFLOW_ENV::get()->get_ram_estimator(), "stale PFLOW_RAM_ESTIMATOR");
    PFLOW_ENV::get()->set_ram_estimator(nullptr);
    EXPECT_EQ(nullptr, PFLOW_ENV::get()->get_ram_estimator());

    auto* pdc = new FITCC_PDC_UTILITY();
    FMAIN_ENV::set_fmain_pdc_utility(pdc);
    EXPECT_TRUE(FMAIN_ENV::has_allocated_interface_objects());
    delete pdc;
    EXPECT_INTERNAL_ERROR(FMAIN_ENV::get_fmain_pdc_utility(), "stale FITCC_PDC_UTILITY");
    FMAIN_ENV::set_fmain_pdc_utility(nullptr);
    // The FITCC_PDC_UTILITY alone made this answer true, so emptying its slot must turn it false.
    // An object left behind by another test would break this check.
    EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
}

TEST_F(FitCallbacksTest, PlacerFacadeRecordsItsOperationsAndAnswersItsScripts) {
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    ASSERT_NE(nullptr, facade);
    EXPECT_TRUE(FMAIN_ENV::has_allocated_interface_objects());
    suite_test::script("FMAIN_VPR_FACADE::place", {false});
    // The ".b" suffix scripts one out-parameter, not the return value. The call below therefore
    // still returns its unscripted true.
    suite_test::script("FMAIN_VPR_FACADE::run_post_route_fixup.b", {true});
    suite_test::clear_calls();
    facade->begin_operation(64);
    EXPECT_FALSE(facade->place());
    facade->end_operation(64);
    // Both start opposite to what is expected: a goes from true to false although nothing was
    // scripted for it, b from false to the scripted true. A facade that wrote neither would fail.
    bool a = true, b = false;
    EXPECT_TRUE(facade->run_post_route_fixup(&a, &b));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    facade->run_bsyn_step("lut_rot");
    facade->unload();
    EXPECT_EQ((std::vector<std::string>{"FMAIN_VPR_FACADE::begin_operation(64)", "FMAIN_VPR_FACADE::place()",
                                        "FMAIN_VPR_FACADE::end_operation(64)",
                                        "FMAIN_VPR_FACADE::run_post_route_fixup()",
                                        "FMAIN_VPR_FACADE::run_bsyn_step(lut_rot)", "FMAIN_VPR_FACADE::unload()"}),
              calls());
    delete facade;
    // Clearing the slot is a separate step from deleting the facade, and the null and "no objects"
    // answers below depend on it.
    FMAIN_ENV::clear_vpr_facade();
    EXPECT_EQ(nullptr, FMAIN_ENV::get_vpr_facade());
    EXPECT_FALSE(FMAIN_ENV::has_allocated_interface_objects());
}

TEST_F(FitCallbacksTest, DesignAndAtomModificationConnectionChanges) {
    // Output a feeds c's DATAA, c's DATAB is tied to VCC and b drives nothing. That leaves b free
    // to serve first as the wrong source and later as the new one.
    suite_test::DESIGN d = suite_test::DESIGN_BUILDER()
                               .lcell("top|a")
                               .lcell("top|b")
                               .lcell("top|c")
                               .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|c", CDB_IPORT_DATAA)
                               .tie("top|c", CDB_IPORT_DATAB, 0, CDB_ATOM_TIE_VCC)
                               .build();
    auto cmp = suite_test::make_facade(d);
    auto env = suite_test::make_fitter_env(d, cmp.get());
    FITCC_DESIGN* design = env->get_design();
    CDB_ATOM_OTERM* a = d.oterm("top|a", CDB_OPORT_COMBOUT);
    CDB_ATOM_OTERM* b = d.oterm("top|b", CDB_OPORT_COMBOUT);
    CDB_ATOM_ITERM* c_a = d.iterm("top|c", CDB_IPORT_DATAA);

    // Breaking a connection that is not there changes nothing.
    EXPECT_FALSE(design->break_connection_between_iterm_and_oterm(b, c_a));
    EXPECT_TRUE(cdb_is_connected(c_a, CDB_TRAVERSE::LOCAL));
    EXPECT_TRUE(design->break_connection_between_iterm_and_oterm(a, c_a));
    EXPECT_FALSE(cdb_is_connected(c_a, CDB_TRAVERSE::LOCAL));
    // c_a was the only input a fed, so breaking that connection leaves the output unconnected as
    // well, even when looking through the hierarchy.
    EXPECT_FALSE(cdb_is_connected(a, CDB_TRAVERSE::FLATTEN));
    // The input is free by now, so b becomes its source without a second driver.
    design->insert_fanout(b, c_a);
    EXPECT_EQ(b, c_a->get_source());
    EXPECT_TRUE(cdb_is_connected(b, CDB_TRAVERSE::FLATTEN));

    // The atom-modification utility copies a source or a tie, and connects.
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(env->create_atom_mod_utility_for_algorithm(9, nullptr));
    CDB_ATOM_NODE* atom_a = d.atom("top|a");
    // The copy takes the source c_a has now, which is b and no longer top|a.
    CDB_ATOM_ITERM* copied = amu->copy_iterm_connection(c_a, atom_a, CDB_IPORT_DATAC, 0);
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(b, copied->get_source());
    CDB_ATOM_ITERM* tied = amu->copy_iterm_connection(d.iterm("top|c", CDB_IPORT_DATAB), atom_a, CDB_IPORT_DATAD, 0);
    ASSERT_NE(nullptr, tied);
    EXPECT_EQ(CDB_ATOM_TIE_VCC, tied->get_tie());
    // A tie does not count as a connection, so a tied input must be recognised by get_tie().
    EXPECT_FALSE(tied->is_connected());
    EXPECT_NE(nullptr, amu->connect(d.atom("top|c"), CDB_OPORT_COMBOUT, 0, d.atom("top|b"), CDB_IPORT_DATAA, 0));
    EXPECT_EQ(d.oterm("top|c", CDB_OPORT_COMBOUT), d.iterm("top|b", CDB_IPORT_DATAA)->get_source());
    // Without a source atom nothing is connected, and the count below shows that nothing is
    // recorded either.
    EXPECT_EQ(nullptr, amu->connect(nullptr, CDB_OPORT_Q, 0, d.atom("top|b"), CDB_IPORT_DATAB, 0));
    // Three inputs: the copied DATAC, the tied DATAD and the connected DATAA. The break and the
    // insertion went through the design, so they are not in this list.
    EXPECT_EQ(3u, amu->get_modified_iterms().size());
}

}  // namespace
