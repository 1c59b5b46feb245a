// The fitter environment: binding to the open design, its lifecycle, the
// journalled reports, the design's location constraints, cookie and dumps.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace fs = std::filesystem;

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

using suite_test::read_file;

// Opens small designs through the fixture and checks what the environment offers on top of them:
// the netlist and device it is bound to, its journal, location constraints, the atom-modification
// utility, dumps and the chip database entry. open() has to come before m_env, m_cmp or m_design
// is used. Many checks compare the journal as a whole, so an additional or reordered call in the
// code under test shows up as a failure.
class FitEnvTest : public suite_test::FIT_ENV_TEST {};

TEST_F(FitEnvTest, BindsToTheOpenDesignAndOwnsTheRunSlot) {
    // Nothing has been opened yet. The slot is filled by constructing an environment and emptied
    // by destroying it, as the end of this test shows.
    EXPECT_EQ(nullptr, FITCC_ENV::get_env());
    open(DESIGN_BUILDER("corvel_s1x").lcell("top|a"));
    EXPECT_EQ(m_env.get(), FITCC_ENV::get_env());
    EXPECT_EQ(m_design->top(), m_env->get_atom_netlist());
    EXPECT_EQ(15u, m_env->get_base_family_code());
    EXPECT_EQ(m_cmp.get(), m_env->get_cmp());
    ASSERT_NE(nullptr, m_env->get_design());
    EXPECT_EQ(m_design->atom("top|a"), m_env->get_design()->get_atom(m_design->atom("top|a")->get_id()));
    // The design's part is the current device, and the factory gives the run its device.
    ASSERT_NE(nullptr, DMGR_UTILITY::get_current_device());
    EXPECT_EQ("corvel_s1x", DMGR_UTILITY::get_current_device()->get_part_name());
    ASSERT_NE(nullptr, m_env->get_device());
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), m_env->get_device()->get_dev_device());
    // Opening the design also leaves the factory set, so it can be queried without an environment
    // at hand.
    EXPECT_EQ(fsac_device_factory_fn, FITCC_ENV::get_fitcc_device_factory_fn());
    // Exactly one entry is expected, so the queries above must not write to the journal.
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::FITCC_ENV(cmp, 0, factory, corvel_s1x)"}), suite_test::calls("FITCC_ENV::"));

    m_env.reset();
    EXPECT_EQ(nullptr, FITCC_ENV::get_env());
    // Read after the reset, because the destructor writes this entry.
    EXPECT_EQ("FITCC_ENV::~FITCC_ENV()", suite_test::calls("FITCC_ENV::").back());
}

TEST_F(FitEnvTest, WithoutProjectFallsBackToTheBoundDesign) {
    DESIGN d = DESIGN_BUILDER("brisa_t1").ff("top|r").build();
    // Taken before the design is moved. The netlist keeps its address in the new owner, so the
    // pointer stays good.
    CDB_ATOM_NETLIST* netlist = d.top();
    // The project closes with the design; the netlist lives on in the binding's owner.
    DESIGN kept = std::move(d);
    suite::fitcc_bind_design(netlist, "brisa_t1");
    // The null first argument leaves only the binding as a source for the netlist and the family.
    FITCC_ENV env(nullptr, 0, nullptr);
    EXPECT_EQ(netlist, env.get_atom_netlist());
    EXPECT_EQ(48u, env.get_internal_family_code());
    EXPECT_EQ(nullptr, env.get_device());  // no factory given, none set before
    // The part is looked up when binding, so a wrong name fails here and not later in an
    // environment.
    EXPECT_INTERNAL_ERROR(suite::fitcc_bind_design(netlist, "no_such_part"), "unknown part no_such_part");
}

TEST_F(FitEnvTest, ReportsAndModificationsAreJournalled) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a").ff("top|r"));
    std::vector<std::pair<int, int>> heard;
    // The listener receives percent and stage in the order of the call. It refers to heard, which
    // therefore has to outlive the reports.
    suite::fitcc_set_status_listener([&](int percent, int stage) { heard.emplace_back(percent, stage); });
    m_env->report_fitter_status(0, 0);
    m_env->report_fitter_status(60, 0);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {60, 0}}), heard);

    EXPECT_FALSE(m_env->is_atom_netlist_modified());
    // The two zeros are flags, which is why the journal shows them as false.
    m_env->indicate_that_atom_netlist_is_modified(m_design->atom("top|r")->get_id(), 0, 0);
    // No atom has this id. It is still kept in the list of modified ids, and the journal shows it
    // as #987654 for want of a path.
    m_env->indicate_that_atom_netlist_is_modified(987654, false, true);
    // Without an atom only the modified state and the journal are affected, so the list of ids
    // stays at two.
    m_env->indicate_that_atom_netlist_is_modified();
    EXPECT_TRUE(m_env->is_atom_netlist_modified());
    EXPECT_EQ((std::vector<std::uint32_t>{m_design->atom("top|r")->get_id(), 987654}), m_env->get_modified_atom_ids());
    std::vector<std::string> journal;
    // Keeps the report and indicate entries and drops others, such as the one for the constructor.
    for (const auto& c : suite_test::calls("FITCC_ENV::"))
        if (c.find("report") != std::string::npos || c.find("indicate") != std::string::npos) journal.push_back(c);
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::report_fitter_status(0, 0)", "FITCC_ENV::report_fitter_status(60, 0)",
                                        "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r, false, false)",
                                        "FITCC_ENV::indicate_that_atom_netlist_is_modified(#987654, false, true)",
                                        "FITCC_ENV::indicate_that_atom_netlist_is_modified()"}),
              journal);
}

TEST_F(FitEnvTest, EcoQueriesAndScriptedOperationsAnswerTheirState) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a"));
    // Sets the state behind one query only. eco_skip_vpr() keeps its default of false, and asking
    // either question is itself journalled.
    suite_test::fitcc().eco_compile = true;
    EXPECT_TRUE(m_env->get_eco()->is_eco_compile());
    EXPECT_FALSE(m_env->get_eco()->eco_skip_vpr());
    EXPECT_EQ((std::vector<std::string>{"FITCC_ECO::is_eco_compile()", "FITCC_ECO::eco_skip_vpr()"}),
              suite_test::calls("FITCC_ECO::"));
    // A script answers one call. The first call takes the false, and the second is back to the
    // default true.
    suite_test::script("FITCC_ENV::clear_and_reload_plotwall_constraints", {false});
    EXPECT_FALSE(m_env->clear_and_reload_plotwall_constraints());
    EXPECT_TRUE(m_env->clear_and_reload_plotwall_constraints());
}

TEST_F(FitEnvTest, AtomModificationUtilityIsOwnedByTheCaller) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a").lcell("top|b").connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b",
                                                                            CDB_IPORT_DATAA));
    // A plain pointer that the test has to delete. The journal entry checked at the end is written
    // by that delete.
    AMM_ATOM_MOD_UTILITY* amu = m_env->create_atom_mod_utility_for_algorithm(9, nullptr);
    ASSERT_NE(nullptr, amu);
    EXPECT_EQ(9, amu->get_algorithm());
    CDB_ATOM_ITERM* in = m_design->iterm("top|b", CDB_IPORT_DATAA);
    // With true the input is tied to ground rather than left open, so it has a tie afterwards but
    // no source.
    amu->disconnect_iterm(in, true);
    EXPECT_TRUE(in->is_vcc_or_gnd());
    EXPECT_EQ(CDB_ATOM_TIE_GND, in->get_tie());
    amu->report_iterm_modification(in);
    // The disconnect and the explicit report each add an entry for the same input, so the list
    // does not merge duplicates.
    EXPECT_EQ(2u, amu->get_modified_iterms().size());
    EXPECT_EQ((std::vector<std::string>{"AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(9)",
                                        "AMM_ATOM_MOD_UTILITY::disconnect_iterm(top|b.DATAA[0], true)",
                                        "AMM_ATOM_MOD_UTILITY::report_iterm_modification(top|b.DATAA[0])"}),
              suite_test::calls("AMM_"));
    delete amu;
    EXPECT_EQ("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(9)", suite_test::calls("AMM_").back());
}

TEST_F(FitEnvTest, AtomCreatedBesideAReferenceAndConnectedByRequest) {
    // The register sits inside a box, so the parent check below can tell the box's netlist from
    // the top one.
    open(DESIGN_BUILDER("brisa_t1").box("top|sub", {}).ff("top|sub|r"));
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(m_env->create_atom_mod_utility_for_algorithm(9, nullptr));
    CDB_ATOM_NODE* reg = m_design->atom("top|sub|r");
    CDB_ATOM_NODE* cell = amu->create_atom(201, 9, reg, "~FITTER_INSERTED");
    ASSERT_NE(nullptr, cell);
    EXPECT_TRUE(cell->is_lcell());
    // The new name is the path of the reference atom with the given suffix appended.
    EXPECT_EQ("top|sub|r~FITTER_INSERTED", cell->get_string_hpath());
    EXPECT_EQ(reg->get_parent_netlist(), cell->get_parent_netlist());
    // Nothing is made for a reference outside any netlist or an unknown type.
    EXPECT_EQ(nullptr, amu->create_atom(201, 9, static_cast<const CDB_ATOM_NODE*>(nullptr), "~x"));
    EXPECT_EQ(nullptr, amu->create_atom(201, 10, reg, "~x"));

    AMM_CONNECTION request;
    // The request names no index, and the journal shows both ends as [0].
    request.oterm = cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    request.atom = reg;
    request.iport = CDB_IPORT_D;
    CDB_ATOM_ITERM* d = amu->connect(request);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(request.oterm, d->get_source());
    // The modified input is appended, so the latest change is at the back.
    EXPECT_EQ(d, amu->get_modified_iterms().back());
    // The request is used again with only its source removed, so the null result can come from
    // nothing else.
    request.oterm = nullptr;
    EXPECT_EQ(nullptr, amu->connect(request));
    // Refused calls are journalled too, with "null" for a missing end. For the unknown type the
    // name the atom would have had is shown, although no atom was made.
    EXPECT_EQ((std::vector<std::string>{
                  "AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(9)",
                  "AMM_ATOM_MOD_UTILITY::create_atom(201, 9, top|sub|r~FITTER_INSERTED)",
                  "AMM_ATOM_MOD_UTILITY::create_atom(201, 9, null)",
                  "AMM_ATOM_MOD_UTILITY::create_atom(201, 10, top|sub|r~x)",
                  "AMM_ATOM_MOD_UTILITY::connect(top|sub|r~FITTER_INSERTED.COMBOUT[0], top|sub|r.D[0])",
                  "AMM_ATOM_MOD_UTILITY::connect(null, top|sub|r.D[0])"}),
              suite_test::calls("AMM_"));
}

TEST_F(FitEnvTest, LocationAssignmentsBecomeUserConstraints) {
    // The assignments differ in precision: a site, a tile, a box, a place the device does not have
    // and an atom that does not exist. The FF_ and LAB_ prefixes do not appear in the resulting
    // constraints.
    open(DESIGN_BUILDER("duskar_t1")
             .lcell("top|a")
             .ff("top|r")
             .lcell("top|b")
             .lcell("top|c")
             .assignment("LOCATION", "FF_X1Y1N1", "top|r")
             .assignment("LOCATION", "LAB_X1Y2", "top|a")
             .assignment("LOCATION", "X0Y0X2Y3", "top|b")
             .assignment("LOCATION", "X99Y99N0", "top|c")
             .assignment("LOCATION", "X1Y1N0", "top|nothing"));
    FITCC_DESIGN* design = m_env->get_design();
    // Loading succeeds although two assignments lead nowhere. The 3 in the journal stands for
    // top|r, top|a and top|b.
    EXPECT_TRUE(design->load_atom_information_which_requires_basic_information_load());
    EXPECT_EQ("FITCC_DESIGN::load_atom_information_which_requires_basic_information_load() -> 3",
              suite_test::calls("FITCC_DESIGN::load").back());
    // Looks up the locked constraint of one source, so the location and the region of the same
    // atom can be checked apart.
    auto constraint = [&](const char* name, int source) {
        const FMAIN_LOCATION_CONSTRAINT* c = design->get_atom_location_constraint(m_design->atom(name)->get_id());
        const FMAIN_LOCKED_CONSTRAINT* l = c ? c->get_locked_constraint(source) : nullptr;
        return l ? l->to_string() : std::string("none");
    };
    // Short of a site, an assignment is also a user region of its box.
    const struct {
        const char* atom;
        const char* location;
        const char* region;
    } cases[] = {
        {"top|r", "X1Y1N1", "none"},
        {"top|a", "X1Y2", "X1Y2"},
        {"top|b", "X0Y0X2Y3", "X0Y0X2Y3"},
        {"top|c", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atom);
        // For top|a the tile X1Y2 is expected under both sources. top|r names the site X1Y1N1, so
        // its region stays "none".
        EXPECT_EQ(c.location, constraint(c.atom, FMAIN_SOURCE_USER_LOCATION));
        EXPECT_EQ(c.region, constraint(c.atom, FMAIN_SOURCE_USER_REGION));
    }

    const fs::path file = fs::temp_directory_path() / ("fit_env_constraints_" + std::to_string(::getpid()));
    ASSERT_TRUE(design->dump_user_location_constraints(file.string()));
    // Atoms a and b have two lines, one for each source, and r has only one. The lines follow the
    // order in which the atoms were added, not the order of the assignments, where r came first.
    EXPECT_EQ("top|a X1Y2 source 9\ntop|a X1Y2 source 14\ntop|r X1Y1N1 source 9\ntop|b X0Y0X2Y3 source "
              "9\ntop|b X0Y0X2Y3 source 14\n",
              read_file(file.string()));
    fs::remove(file);

    // Scripts only the return value. The constraints are cleared all the same, as the empty list
    // below shows.
    suite_test::script("FITCC_DESIGN::clear_existing_location_constraints", {false});
    EXPECT_FALSE(design->clear_existing_location_constraints());
    EXPECT_TRUE(design->get_constrained_atom_ids().empty());
}

TEST_F(FitEnvTest, CookieFollowsChangesInsideBoxes) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a").box("top|sub", {{"i", true}}).ff("top|sub|r"));
    FITCC_DESIGN* design = m_env->get_design();
    // Two reads without a change in between must agree, or the difference checked at the end would
    // prove nothing.
    const std::uint64_t before = design->get_cookie();
    EXPECT_EQ(before, design->get_cookie());
    // Changes an atom inside the box, so a cookie made from the top level's own atoms alone would
    // miss it.
    m_design->atom("top|sub|r")->set_location(5, 7);
    EXPECT_NE(before, design->get_cookie());
}

TEST_F(FitEnvTest, AtmDumpIsDeterministicText) {
    open(DESIGN_BUILDER("duskar_t1")
             .lcell("top|a")
             .ff("top|r")
             .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
             .tie("top|r", CDB_IPORT_ENA, 0, CDB_ATOM_TIE_VCC));
    const std::string text = suite::fitcc_atm_text(m_design->top());
    // Anchored to the start by position 0, so the header must be the first line and an atom must
    // follow directly.
    EXPECT_EQ(0u, text.rfind("atm 1\natom ", 0));
    EXPECT_NE(std::string::npos, text.find("  in D[0] top|a.COMBOUT[0]\n"));
    // The tie is written as a lower-case word in the place where a source would stand.
    EXPECT_NE(std::string::npos, text.find("  in ENA[0] vcc\n"));
    const fs::path file = fs::temp_directory_path() / ("fit_env_atm_" + std::to_string(::getpid()) + ".atm");
    ASSERT_TRUE(m_env->get_design()->dump_current_atom_netlist_to_atm_file(file.string()));
    EXPECT_EQ(text, read_file(file.string()));
    fs::remove(file);
    // A path that cannot be opened is answered with false and not with an internal error.
    EXPECT_FALSE(m_env->get_design()->dump_current_atom_netlist_to_atm_file("/no/such/dir/x.atm"));
}

}  // namespace

// ---- Chip database entry -------------------------------------------------------

namespace {

TEST_F(FitEnvTest, ChipEntryMadeWithTheDesignFollowsTheTopNetlistWithAnEmptyRouting) {
    DESIGN_BUILDER b;
    b.lcell("top|a");
    open(b);
    CDB_CHIP_DB_ENTRY* chip = m_env->get_chip_db_entry();
    ASSERT_NE(nullptr, chip);
    EXPECT_EQ(m_design->top(), chip->get_atom_netlist());
    ASSERT_NE(nullptr, chip->get_routing());
    // The routing object exists from the start but holds no nodes, so callers may use it before
    // anything is routed.
    EXPECT_EQ(0, chip->get_routing()->num_nodes());
}

}  // namespace
