// The staged fitter environment: stage names and snapshots, the fitter
// netlist of a stage (load, commit, delete) through the environment and the
// suite's Tcl commands, and the environment's atom-modification pieces that
// a stage change refreshes.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "suite/rdb/rdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/suite/little_project.h"

namespace fs = std::filesystem;

namespace {

using suite_test::TCL_SESSION;
using SNAP = KHD_SNAPSHOT_BASE;

// ---- Stages ------------------------------------------------------------------------------

using Fit2StageTest = suite_test::WORLD_TEST;

// Turns each stage into its name and back and pins its number. The numbers run from 1 to 9 and 0
// is STAGE_NONE, so the range checks at the end probe the first values outside, -1 and 10.
TEST_F(Fit2StageTest, StagesHaveNamesAndSnapshots) {
    struct CASE {
        FIT2_ENV::STAGE stage;
        int number;
        const char* name;
        std::vector<SNAP::ENUM> loads;
        SNAP::ENUM commits;
    };
    // The snapshots to load stand in order of preference: finalize takes the retimed design if
    // there is one and the routed one otherwise. post_plan and post_place commit into the snapshot
    // they loaded, and place starts from planned, not from early_placed.
    const std::vector<CASE> cases = {
        {FIT2_ENV::STAGE_PLAN, 1, "plan", {SNAP::SYNTHESIZED}, SNAP::PLANNED},
        {FIT2_ENV::STAGE_POST_PLAN, 2, "post_plan", {SNAP::PLANNED}, SNAP::PLANNED},
        {FIT2_ENV::STAGE_EARLY_PLACE, 3, "early_place", {SNAP::PLANNED}, SNAP::EARLY_PLACED},
        {FIT2_ENV::STAGE_PLACE, 4, "place", {SNAP::PLANNED}, SNAP::PLACED},
        {FIT2_ENV::STAGE_POST_PLACE, 5, "post_place", {SNAP::PLACED}, SNAP::PLACED},
        {FIT2_ENV::STAGE_ROUTE, 6, "route", {SNAP::PLACED}, SNAP::ROUTED},
        {FIT2_ENV::STAGE_RETIME, 7, "retime", {SNAP::ROUTED}, SNAP::RETIMED},
        {FIT2_ENV::STAGE_FASTFORWARD, 8, "fastforward", {SNAP::RETIMED, SNAP::ROUTED}, SNAP::FASTFORWARD},
        {FIT2_ENV::STAGE_FINALIZE, 9, "finalize", {SNAP::RETIMED, SNAP::ROUTED}, SNAP::FINAL},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.number, static_cast<int>(c.stage));
        EXPECT_STREQ(c.name, FIT2_ENV::stage_name(c.stage));
        // Set to the opposite of what is expected, here and for the bad names, so that the parser
        // is seen to write it.
        bool ok = false;
        EXPECT_EQ(c.stage, FIT2_ENV::parse_stage_name(c.name, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.loads, FIT2_ENV::get_load_snapshots(c.stage));
        EXPECT_EQ(c.commits, FIT2_ENV::get_commit_snapshot(c.stage));
    }
    // Names are exact; "none" names no stage to load.
    for (const char* bad : {"none", "", "Plan", "plan ", "pla", "final", "routed"}) {
        bool ok = true;
        EXPECT_EQ(FIT2_ENV::STAGE_NONE, FIT2_ENV::parse_stage_name(bad, &ok)) << bad;
        EXPECT_FALSE(ok) << bad;
    }
    EXPECT_EQ(FIT2_ENV::STAGE_PLACE, FIT2_ENV::parse_stage_name("place", nullptr));
    EXPECT_STREQ("none", FIT2_ENV::stage_name(FIT2_ENV::STAGE_NONE));
    // A number outside the stages has an empty name, but asking for its snapshots is an internal
    // error. STAGE_NONE sits between: it has a name and still no snapshot to commit.
    EXPECT_STREQ("", FIT2_ENV::stage_name(static_cast<FIT2_ENV::STAGE>(10)));
    EXPECT_STREQ("", FIT2_ENV::stage_name(static_cast<FIT2_ENV::STAGE>(-1)));
    EXPECT_INTERNAL_ERROR(FIT2_ENV::get_commit_snapshot(FIT2_ENV::STAGE_NONE), "stage 0");
    EXPECT_INTERNAL_ERROR(FIT2_ENV::get_load_snapshots(static_cast<FIT2_ENV::STAGE>(10)), "stage 10");
}

TEST_F(Fit2StageTest, TheSuiteShellMakesTheOneEnvironment) {
    EXPECT_EQ(nullptr, FIT2_ENV::get(nullptr));
    // Making the shell is what brings the environment into being; before that the lookup gives
    // null. Tests have to make the session first and look up the environment afterwards.
    TCL_SESSION tcl;
    FIT2_ENV* env = FIT2_ENV::get(nullptr);
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(env, FIT2_ENV::get(tcl.interp()));
    EXPECT_EQ(FIT2_ENV::STAGE_NONE, env->m_current_stage);
    EXPECT_FALSE(env->m_commit_flag);
    EXPECT_FALSE(env->has_fitter_netlist());
}

// ---- Fitter netlists of a project on disk --------------------------------------------------

class Fit2NetlistTest : public suite_tests::LittleProjectTest {
protected:
    void SetUp() override {
        LittleProjectTest::SetUp();
        // A fatal failure in the base class only returns from its own SetUp, so it is asked for
        // here. m_tcl then stays null, which TearDown allows for.
        if (HasFatalFailure()) return;
        m_tcl = std::make_unique<TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("project_open " + dir()).code);
        // Looked up after the shell exists, as there is no environment before it. Clearing the log
        // next keeps the opening of the project out of the calls the tests compare.
        m_env = FIT2_ENV::get(nullptr);
        suite_test::clear_calls();
    }
    void TearDown() override {
        // Goes from the inside out: netlist and project are closed while the shell still lives,
        // then the shell goes, then the base class has its turn. The result is ignored, because a
        // test may have closed either one already.
        if (m_tcl) eval("delete_fitter_netlist; project_close");
        m_tcl.reset();
        LittleProjectTest::TearDown();
    }
    fs::path snapshot(const std::string& name) const { return fs::path(dir()) / "db/little" / name / "design.json"; }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // Reads the snapshot the open design currently stands on, which a commit moves forward. It
    // needs an open project, since each step of the chain is dereferenced.
    static std::string current_snapshot() {
        return KHD_ROOT::get()->get_design()->get_current_settings()->get_path().get_snapshot();
    }

    static std::size_t count_atoms(CDB_ATOM_NETLIST* netlist) {
        std::size_t n = 0;
        for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::FLATTEN)) n += a != nullptr;
        return n;
    }

    std::unique_ptr<TCL_SESSION> m_tcl;
    FIT2_ENV* m_env = nullptr;
};

TEST_F(Fit2NetlistTest, StagesLoadTheirSnapshotAndCommitTheNext) {
    auto r = eval("create_fitter_netlist -stage plan");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    EXPECT_EQ(FIT2_ENV::STAGE_PLAN, m_env->m_current_stage);
    EXPECT_FALSE(m_env->m_commit_flag);
    EXPECT_EQ(SNAP::SYNTHESIZED, m_env->get_loaded_snapshot());
    FITCC_ENV* plan_env = FITCC_ENV::s_env;
    ASSERT_NE(nullptr, plan_env);
    // The environment, its facade and its netlist can each be reached in more than one way,
    // through globals and through m_env. These ways must lead to the same objects.
    EXPECT_EQ(plan_env, m_env->get_fitcc_env());
    EXPECT_EQ(m_env->get_cmp(), plan_env->get_cmp());
    EXPECT_EQ(m_env->get_cmp(), KCU_FACADE_UTIL::get_instance()->get_facade());
    EXPECT_EQ(KHD_ROOT::get()->get_design()->get_top_partition()->get_netlist(), plan_env->get_atom_netlist());
    EXPECT_EQ("duskar_t1", plan_env->get_part_name());
    // Loading a stage writes nothing; the target snapshot appears with the commit, which also
    // moves the design's current snapshot on to it.
    EXPECT_FALSE(fs::exists(snapshot("planned")));

    r = eval("commit_fitter_netlist -khd");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_TRUE(m_env->m_commit_flag);
    EXPECT_TRUE(fs::is_regular_file(snapshot("planned")));
    EXPECT_EQ("planned", current_snapshot());

    // The next stage replaces the netlist with the one its snapshot holds.
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage place").code);
    EXPECT_EQ(FIT2_ENV::STAGE_PLACE, m_env->m_current_stage);
    EXPECT_FALSE(m_env->m_commit_flag);
    EXPECT_EQ(SNAP::PLANNED, m_env->get_loaded_snapshot());
    // s_env has to be read again here: the environment kept in plan_env was destroyed when this
    // stage replaced the plan netlist.
    ASSERT_NE(nullptr, FITCC_ENV::s_env);
    EXPECT_EQ(KHD_ROOT::get()->get_design()->get_top_partition()->get_netlist(), FITCC_ENV::s_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist").code);
    EXPECT_TRUE(fs::is_regular_file(snapshot("placed")));
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage route; commit_fitter_netlist -khd").code);
    // Without a retimed design the final stage takes the routed one.
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage finalize").code);
    EXPECT_EQ(SNAP::ROUTED, m_env->get_loaded_snapshot());
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist -khd").code);
    EXPECT_TRUE(fs::is_regular_file(snapshot("final")));

    ASSERT_EQ(TCL_OK, eval("delete_fitter_netlist").code);
    EXPECT_EQ(nullptr, FITCC_ENV::s_env);
    EXPECT_EQ(FIT2_ENV::STAGE_NONE, m_env->m_current_stage);
    EXPECT_FALSE(m_env->m_commit_flag);
    EXPECT_FALSE(m_env->has_fitter_netlist());
    EXPECT_EQ(TCL_OK, eval("delete_fitter_netlist").code);  // nothing left to delete

    // A create over an existing netlist deletes that one first, under the old stage's name; three
    // of the four deletes come about that way. The second delete command found nothing and left no
    // entry.
    EXPECT_EQ((std::vector<std::string>{
                  "FIT2_ENV::create_fitter_netlist(plan, synthesized, false)",
                  "FIT2_ENV::commit_fitter_netlist(plan, planned)",
                  "FIT2_ENV::delete_fitter_netlist(plan)",
                  "FIT2_ENV::create_fitter_netlist(place, planned, false)",
                  "FIT2_ENV::commit_fitter_netlist(place, placed)",
                  "FIT2_ENV::delete_fitter_netlist(place)",
                  "FIT2_ENV::create_fitter_netlist(route, placed, false)",
                  "FIT2_ENV::commit_fitter_netlist(route, routed)",
                  "FIT2_ENV::delete_fitter_netlist(route)",
                  "FIT2_ENV::create_fitter_netlist(finalize, routed, false)",
                  "FIT2_ENV::commit_fitter_netlist(finalize, final)",
                  "FIT2_ENV::delete_fitter_netlist(finalize)",
              }),
              suite_test::calls("FIT2_ENV::"));
    // Each replaced netlist took its facade and environment with it.
    EXPECT_EQ(4u, suite_test::calls("FITCC_ENV::~FITCC_ENV").size());
    EXPECT_EQ(4u, suite_test::calls("CMP_FACADE::~CMP_FACADE").size());
}

TEST_F(Fit2NetlistTest, PlanStagePlacesThePeripheryAndEachNetlistHasAPlacerFacade) {
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    ASSERT_NE(nullptr, facade);
    // Planning placed the I/O buffers and left the core to the placer; the
    // buffers' terminals map to their pins at once, the core's wait.
    const U2B2_PORT_MAP_DB& maps = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    // The counts keep the checks in the loop from passing on an empty walk: five buffers must be
    // seen, and at least one mapped output.
    int buffers = 0, mapped = 0;
    for (CDB_ATOM_NODE* a : FITCC_ENV::s_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        const CDB_ATOM_KIND kind = a->get_kind();
        const bool placed = a->get_location_index() != CDB_ATOM_UNPLACED;
        if (kind == CDB_ATOM_KIND::IO_IBUF || kind == CDB_ATOM_KIND::IO_OBUF) {
            ++buffers;
            EXPECT_TRUE(placed) << a->get_string_hpath();
        } else if (kind == CDB_ATOM_KIND::LCELL || kind == CDB_ATOM_KIND::FF) {
            EXPECT_FALSE(placed) << a->get_string_hpath();
        }
        const CDB_ATOM_OTERM* o = a->get_output_term_by_type(CDB_OPORT_O, 0);
        // The kind is tested first, because an atom of another kind may have no O terminal to ask
        // about. Outputs that need no pin are passed over, so only those that do must have a
        // mapping.
        if (kind == CDB_ATOM_KIND::IO_IBUF && suite::u2b2_oterm_needs_pin(*DMGR_UTILITY::get_current_device(), o)) {
            EXPECT_FALSE(maps.get(CDB_ATOM_LOGICAL_PORT(o)).empty()) << a->get_string_hpath();
            ++mapped;
        }
        if (kind == CDB_ATOM_KIND::LCELL) {
            EXPECT_TRUE(maps.get(CDB_ATOM_LOGICAL_PORT(a->get_output_term_by_type(CDB_OPORT_COMBOUT, 0))).empty())
                << a->get_string_hpath();
        }
    }
    EXPECT_EQ(5, buffers);
    EXPECT_GT(mapped, 0);
    ASSERT_EQ(TCL_OK, eval("delete_fitter_netlist").code);
    EXPECT_EQ(nullptr, FMAIN_ENV::get_vpr_facade());

    // A facade installed already is the netlist's and stays.
    FMAIN_ENV::set_vpr20k_facade();
    facade = FMAIN_ENV::get_vpr_facade();
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    EXPECT_EQ(facade, FMAIN_ENV::get_vpr_facade());
    ASSERT_EQ(TCL_OK, eval("delete_fitter_netlist").code);
    EXPECT_EQ(facade, FMAIN_ENV::get_vpr_facade());
    // The netlist did not make this facade, so deleting the netlist left it standing. The test has
    // to delete it itself and then clear the pointer, which would otherwise dangle.
    delete facade;
    FMAIN_ENV::clear_vpr_facade();
    // For a facade made with the netlist the order is unload, clear, destroy, so the global no
    // longer points at it when it is destroyed. The second group shows no unload, as that netlist
    // only used a facade it found.
    EXPECT_EQ((std::vector<std::string>{
                  "FMAIN_VPR_FACADE::FMAIN_VPR_FACADE()",
                  "FMAIN_ENV::set_vpr20k_facade(FMAIN_VPR_FACADE)",
                  "FMAIN_VPR_FACADE::unload()",
                  "FMAIN_ENV::clear_vpr_facade()",
                  "FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE()",
                  // The test's own.
                  "FMAIN_VPR_FACADE::FMAIN_VPR_FACADE()",
                  "FMAIN_ENV::set_vpr20k_facade(FMAIN_VPR_FACADE)",
                  "FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE()",
                  "FMAIN_ENV::clear_vpr_facade()",
              }),
              suite_test::calls("FMAIN_"));
}

TEST_F(Fit2NetlistTest, CommittedChangesReachTheNextStage) {
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    CDB_ATOM_NETLIST* netlist = FITCC_ENV::s_env->get_atom_netlist();
    const std::size_t atoms = count_atoms(netlist);
    CDB_ATOM_NODE* reg = nullptr;
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (a->get_string_hpath() == "q~reg") reg = a;
    ASSERT_NE(nullptr, reg);
    // The id is kept because it survives writing and loading, while the pointer belongs to the
    // netlist that the next stage replaces. It finds the same register again below.
    const std::uint32_t id = reg->get_id();
    ASSERT_TRUE(FITCC_ENV::s_env->get_design()->get_atom(id) != nullptr);
    reg->set_location(7, 643);
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist -khd").code);
    // Changed after the commit: not in planned.
    reg->set_location(9, 643);

    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage place").code);
    CDB_ATOM_NODE* loaded = FITCC_ENV::s_env->get_design()->get_atom(id);
    ASSERT_NE(nullptr, loaded);
    // The index 7 was set before the commit and 9 after it; finding 7 shows that the netlist comes
    // from the snapshot and not from memory. The atom count must also come back unchanged.
    EXPECT_EQ(7u, loaded->get_location_index());
    EXPECT_EQ(atoms, count_atoms(FITCC_ENV::s_env->get_atom_netlist()));
}

// With -khd the report database is written before the snapshot, which
// takes it along; without, the revision's file stays as it was.
TEST_F(Fit2NetlistTest, CommitWithKhdWritesTheReportDatabaseFirstAndWriteFitterReportTheText) {
    const fs::path database = fs::path(dir()) / "db/little/report.json";
    const auto add_table = [](const char* name) {
        // The last argument asks for the table to be made if it is missing; the lookup at the end
        // of the test passes false and so finds only what was loaded.
        RDB_TABLE_OBJECT* table = rdb_get_table_by_name(suite::rdb_compilation_report()->get_main_folder_r(), name, true);
        table->add_row({"Column"});
        table->add_row({"cell"});
    };
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    add_table("Unsaved");
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist").code);
    EXPECT_FALSE(fs::exists(database));
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage place").code);
    add_table("Kept");
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist -khd").code);
    const std::string written = suite_test::read_file(database.string());
    EXPECT_NE(std::string::npos, written.find("Kept"));
    // The copy inside the snapshot has to equal the revision's file byte for byte; a snapshot made
    // before the database was written could not contain the new table.
    EXPECT_EQ(written, suite_test::read_file((fs::path(dir()) / "db/little/placed/report.json").string()));

    const fs::path text = fs::path(dir()) / "output_files/little.fit.rpt";
    EXPECT_FALSE(fs::exists(text));
    ASSERT_EQ(TCL_OK, eval("write_fitter_report").code);
    EXPECT_NE(std::string::npos, suite_test::read_file(text.string()).find("; Kept\n"));
    ASSERT_EQ(TCL_OK, eval("delete_fitter_netlist; project_close").code);
    const suite_test::TCL_RESULT refused = eval("write_fitter_report");
    EXPECT_EQ(TCL_ERROR, refused.code);
    EXPECT_EQ("Error: write_fitter_report: no open project", refused.result);
    EXPECT_EQ(TCL_OK, eval("project_open " + dir()).code);
    // Reopening loads the tables from disk: Kept was saved by the commit with -khd and is found
    // without being made anew.
    EXPECT_NE(nullptr, rdb_get_table_by_name(suite::rdb_compilation_report()->get_main_folder_r(), "Kept", false));
}

// The loaded snapshot's timing netlist comes with it; a snapshot without
// one leaves none (the one in memory referred to the replaced netlists).
TEST_F(Fit2NetlistTest, TheSnapshotsTimingNetlistComesWithIt) {
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan; commit_fitter_netlist -khd").code);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const std::vector<TDB_TIMING_MODEL> part = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
    ASSERT_EQ(3u, part.size());
    // Models 0 and 2 of the three are a choice that loading all of them, or just the first ones,
    // would not give by chance. The build comes after the commit, because the write goes to the
    // design's current snapshot, which is planned from then on.
    ASSERT_TRUE(manager->build_tdb_netlist_of_current_design({part[0], part[2]}, false));
    ASSERT_TRUE(manager->write_tdb_netlist_to_disk());  // into planned

    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage place").code);  // loads planned
    ASSERT_TRUE(manager->has_tdb_netlist());
    EXPECT_EQ((std::vector<TDB_TIMING_MODEL>{part[0], part[2]}), tdb_loaded_timing_models());
    const TDB_NETLIST* tn = manager->get_tdb_netlist();
    // Guards the loop below, which would pass on a netlist without nodes. Each node must point at
    // the atom of the newly loaded design; an atom left from the replaced netlist could have the
    // same id but not the same address.
    ASSERT_GT(tn->node_count(), 0);
    for (int n = 0; n < tn->node_count(); ++n) {
        const CDB_ATOM_NODE* atom = tn->get_atom(tn->node_atom(n));
        ASSERT_NE(nullptr, atom);
        EXPECT_EQ(atom, FITCC_ENV::s_env->get_design()->get_atom(atom->get_id())) << n;
    }

    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan -snapshot synthesized").code);  // none there
    EXPECT_FALSE(manager->has_tdb_netlist());
}

TEST_F(Fit2NetlistTest, SnapshotChoice) {
    // Explicit snapshots, as the engineering-change flow asks for them.
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan; commit_fitter_netlist -khd").code);
    // By itself the route stage would load placed, which has not been written at this point;
    // -snapshot overrides that choice.
    auto r = eval("create_fitter_netlist -stage route -snapshot planned -eco_internal_flow");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(SNAP::PLANNED, m_env->get_loaded_snapshot());
    EXPECT_TRUE(m_env->is_eco_internal_flow());
    EXPECT_EQ(FIT2_ENV::STAGE_ROUTE, m_env->m_current_stage);
    // The stage decides where the commit goes.
    ASSERT_EQ(TCL_OK, eval("commit_fitter_netlist -khd").code);
    EXPECT_TRUE(fs::is_regular_file(snapshot("routed")));

    // A retimed design wins over the routed one.
    fs::copy(snapshot("routed").parent_path(), snapshot("retimed").parent_path());
    {
        // The copy must name its own snapshot.
        std::ifstream in(snapshot("retimed"));
        // Reads the whole file with its blanks. The extra brackets around the first iterator
        // matter: without them the line would declare a function instead of a string.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Searches from the start each time and still ends, because the replacement does not
        // contain the text looked for. The 8 is the length of "routed" with its two quotes.
        for (std::size_t at; (at = text.find("\"routed\"")) != std::string::npos;) text.replace(at, 8, "\"retimed\"");
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the next command reads the snapshot.
        std::ofstream(snapshot("retimed")) << text;
    }
    r = eval("create_fitter_netlist -stage finalize");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(SNAP::RETIMED, m_env->get_loaded_snapshot());
    // The flag belongs to one create: the option given for the route stage does not carry over to
    // the next netlist.
    EXPECT_FALSE(m_env->is_eco_internal_flow());

    struct CASE {
        std::string command;
        std::string error;
    };
    // The message depends on where the snapshot came from: one chosen by the stage is reported
    // with the stage, one given by name without it. Names are compared exactly, so Routed is
    // unknown, while final is known but has not been written.
    const std::vector<CASE> failures = {
        {"create_fitter_netlist -stage post_place",
         "Error: create_fitter_netlist: revision little has no snapshot placed for stage post_place"},
        {"create_fitter_netlist -stage finalize -snapshot final",
         "Error: create_fitter_netlist: revision little has no snapshot final"},
        {"create_fitter_netlist -stage finalize -snapshot _all",
         "Error: create_fitter_netlist: unknown snapshot \"_all\""},
        {"create_fitter_netlist -stage finalize -snapshot Routed",
         "Error: create_fitter_netlist: unknown snapshot \"Routed\""},
        {"create_fitter_netlist -stage Plan",
         "Error: create_fitter_netlist: unknown stage \"Plan\" (known: plan, post_plan, early_place, place, "
         "post_place, route, retime, fastforward, finalize)"},
    };
    for (const CASE& c : failures) {
        // Makes a fresh netlist for each row, because a failed load in the row before has taken
        // the old one away.
        ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
        r = eval(c.command);
        EXPECT_EQ(TCL_ERROR, r.code) << c.command;
        EXPECT_EQ(c.error, r.result);
        // A failed load leaves no fitter netlist, except a refused stage
        // name, which changes nothing.
        const bool bad_stage = c.command.find("Plan") != std::string::npos;
        // Only the last row contains Plan with a capital P. Its stage is refused before anything
        // is deleted, so the plan netlist is still there; in the other rows it is gone.
        EXPECT_EQ(bad_stage, m_env->has_fitter_netlist()) << c.command;
        EXPECT_EQ(bad_stage, FITCC_ENV::s_env != nullptr) << c.command;
    }
    // These refusals are reported as Tcl results only and post no error message, unlike a failed
    // commit.
    EXPECT_TRUE(suite_test::message_texts(MSG_POST_TYPE_ERROR).empty());
}

TEST_F(Fit2NetlistTest, CommandsRefuseWithoutProjectOrNetlist) {
    // The project is open here, but no stage has been loaded. The refusal must also leave the
    // commit flag clear, since nothing was committed.
    auto r = eval("commit_fitter_netlist -khd");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: commit_fitter_netlist: no fitter netlist", r.result);
    EXPECT_FALSE(m_env->m_commit_flag);

    // Closing the project takes the fitter netlist along.
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    ASSERT_EQ(TCL_OK, eval("project_close").code);
    EXPECT_FALSE(m_env->has_fitter_netlist());
    EXPECT_EQ(nullptr, FITCC_ENV::s_env);
    r = eval("create_fitter_netlist -stage plan");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: create_fitter_netlist: no open project", r.result);
    // The refused create must not record its stage: the value stays at the none that closing the
    // project left.
    EXPECT_EQ(FIT2_ENV::STAGE_NONE, m_env->m_current_stage);

    // Opening a project does too.
    ASSERT_EQ(TCL_OK, eval("project_open " + dir()).code);
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    ASSERT_EQ(TCL_OK, eval("project_open " + dir()).code);
    EXPECT_EQ(nullptr, FITCC_ENV::s_env);

    r = eval("create_fitter_netlist");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_NE(std::string::npos, r.result.find("stage")) << r.result;
    r = eval("commit_fitter_netlist -force");
    EXPECT_EQ(TCL_ERROR, r.code);
    r = eval("delete_fitter_netlist now");
    EXPECT_EQ(TCL_ERROR, r.code);
}

TEST_F(Fit2NetlistTest, FailedCommitKeepsTheDesignWhereItWas) {
    ASSERT_EQ(TCL_OK, eval("create_fitter_netlist -stage plan").code);
    // The revision's folder cannot be made any more.
    fs::remove_all(fs::path(dir()) / "db/little");
    // A plain file takes the place of the folder, so the folder cannot be made on either attempt
    // below. The design itself is already in memory and is not affected.
    std::ofstream(fs::path(dir()) / "db/little") << "in the way\n";
    m_env->m_commit_flag = true;  // as the staged flow sets it before committing
    auto r = eval("commit_fitter_netlist");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: commit_fitter_netlist: cannot write snapshot planned", r.result);
    EXPECT_TRUE(m_env->m_commit_flag);  // clearing it is the committer's business
    EXPECT_EQ("synthesized", current_snapshot());
    ASSERT_EQ(1u, suite_test::message_texts(MSG_POST_TYPE_ERROR).size());
    EXPECT_EQ(0u, suite_test::message_texts(MSG_POST_TYPE_ERROR)[0].find("Cannot commit the design into snapshot planned"));
    EXPECT_TRUE(m_env->has_fitter_netlist());
    // With -khd the report database fails first and nothing is committed.
    r = eval("commit_fitter_netlist -khd");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: commit_fitter_netlist: cannot write the report database", r.result);
    EXPECT_EQ("synthesized", current_snapshot());
    // One more message than before, as the report database's failure is posted too. The netlist
    // outlives both failures, so a failed commit does not cost the loaded design.
    EXPECT_EQ(2u, suite_test::message_texts(MSG_POST_TYPE_ERROR).size());
    EXPECT_TRUE(m_env->has_fitter_netlist());
}

// ---- A project kept in memory ----------------------------------------------------------------

TEST_F(Fit2StageTest, ProjectInMemoryIsTakenAsItIs) {
    suite_test::DESIGN design = suite_test::DESIGN_BUILDER("duskar_t1").lcell("top|a").build();
    TCL_SESSION tcl;
    FIT2_ENV* env = FIT2_ENV::get(nullptr);
    auto r = tcl.eval("create_fitter_netlist -stage route");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    // Route asks for placed, and that is what is reported, although the test never commits such a
    // snapshot. The netlist is the very one the builder made, not a loaded copy.
    EXPECT_EQ(SNAP::PLACED, env->get_loaded_snapshot());
    ASSERT_NE(nullptr, FITCC_ENV::s_env);
    EXPECT_EQ(design.top(), FITCC_ENV::s_env->get_atom_netlist());
    r = tcl.eval("commit_fitter_netlist -khd");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_TRUE(env->m_commit_flag);
    EXPECT_EQ((std::vector<std::string>{"KHD_DATABASE_UTILS::commit_design(true) -> routed"}),
              suite_test::calls("KHD_DATABASE_UTILS::commit_design"));
    EXPECT_EQ(TCL_OK, tcl.eval("delete_fitter_netlist").code);
}

// ---- Atom-modification pieces of the fitter environment --------------------------------------

TEST_F(Fit2StageTest, EnvironmentOwnsOneAlgorithmIndependentUtility) {
    suite_test::DESIGN design = suite_test::DESIGN_BUILDER("duskar_t1")
                                    .lcell("top|a")
                                    .lcell("top|b")
                                    .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
                                    .build();
    TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("create_fitter_netlist -stage plan").code);
    FITCC_ENV* env = FITCC_ENV::s_env;
    ASSERT_NE(nullptr, env);
    // Cleared after the environment exists, so the constructor entry expected below shows that the
    // utility is made on first request and not with the environment. The second request returns
    // the same object and adds no entry.
    suite_test::clear_calls();
    AMM_ATOM_MOD_UTILITY* amu = env->get_algorithm_independent_amu();
    ASSERT_NE(nullptr, amu);
    EXPECT_EQ(amu, env->get_algorithm_independent_amu());
    EXPECT_EQ(AMM_ALGORITHM_INDEPENDENT, amu->get_algorithm());
    EXPECT_EQ(design.top(), amu->get_atom_netlist());
    EXPECT_EQ(nullptr, amu->get_report_table());

    CDB_ATOM_ITERM* in = design.atom("top|b")->get_input_term_by_type(CDB_IPORT_DATAA, 0);
    ASSERT_NE(nullptr, in);
    amu->disconnect_iterm(in, true);
    ASSERT_EQ(1u, amu->get_modified_iterms().size());
    // reset() empties the list of modified terminals but does not restore the connection, so it
    // cannot serve as an undo.
    EXPECT_TRUE(amu->reset(false));
    EXPECT_TRUE(amu->get_modified_iterms().empty());
    EXPECT_FALSE(in->is_connected());  // the netlist keeps the change
    env->get_atom_mod_drc()->refresh_if_necessary(false);

    // The utility goes with its environment.
    ASSERT_EQ(TCL_OK, tcl.eval("delete_fitter_netlist").code);
    std::vector<std::string> calls;
    // rfind with position 0 is a test for a prefix. Only these two groups of entries are kept, so
    // other calls logged during the delete do not matter.
    for (const std::string& c : suite_test::calls())
        if (c.rfind("AMM_", 0) == 0 || c.rfind("FITCC_ATOM_MOD_DRC::", 0) == 0) calls.push_back(c);
    EXPECT_EQ((std::vector<std::string>{
                  "AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(65535)",
                  "AMM_ATOM_MOD_UTILITY::disconnect_iterm(top|b.DATAA[0], true)",
                  "AMM_ATOM_MOD_UTILITY::reset(false)",
                  "FITCC_ATOM_MOD_DRC::refresh_if_necessary(false)",
                  "AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(65535)",
              }),
              calls);
}

}  // namespace
