// Hierarchical design database: partitions, states and snapshots of the open
// design; project open from src/ and from snapshots; the Tcl commands.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/suite/little_project.h"

namespace fs = std::filesystem;

namespace {

// Template arguments hold commas, which macro arguments cannot.
using BOOL_OPTION = HDB_DERIVED_OPTION<1, 0>;

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

// top: a cell and a register beside box "top|sub" (a partition), which holds
// a cell and box "top|sub|deep" (a partition of its own).
DESIGN two_level_design() {
    // The order of the partition calls sets the ids: the root partition is 0, sub becomes 1 and
    // deep 2. A parent has to be named before the partition inside it.
    return DESIGN_BUILDER()
        .lcell("top|a")
        .ff("top|r")
        .box("top|sub", {{"i", true}})
        .lcell("top|sub|c")
        .box("top|sub|deep", {})
        .ff("top|sub|deep|q")
        .partition("sub", "top|sub")
        .partition("deep", "top|sub|deep")
        .build();
}

using KhdTest = suite_test::WORLD_TEST;

TEST_F(KhdTest, BuilderDesignHasPartitionsInDesignOrder) {
    // Building a design also opens an in-memory project named "builder", which is why
    // KHD_ROOT::get() answers below without any project_open.
    DESIGN d = two_level_design();
    KHD_ROOT* root = KHD_ROOT::get();
    ASSERT_NE(nullptr, root);
    // An empty name stands for the open design; a name that is not its own gives null.
    KHD_DESIGN* design = root->get_design("");
    EXPECT_EQ(design, root->get_design("builder"));
    EXPECT_EQ(nullptr, root->get_design("other"));
    std::vector<std::string> names;
    // Writes each partition as id:name<parent>, with "-" for the one without a parent, so a single
    // comparison covers ids, order and nesting.
    for (const KHD_PARTITION* p : design->get_partitions())
        names.push_back(std::to_string(p->get_id()) + ":" + p->get_name() + "<" +
                        (p->get_parent() ? p->get_parent()->get_name() : "-") + ">");
    EXPECT_EQ((std::vector<std::string>{"0:root_partition<->", "1:sub<root_partition>", "2:deep<sub>"}), names);
    KHD_PARTITION* top = design->get_top_partition();
    KHD_PARTITION* sub = design->find_partition("sub");
    EXPECT_TRUE(top->is_top());
    EXPECT_FALSE(sub->is_top());
    EXPECT_EQ(nullptr, top->get_instance_name());
    // Names are interned, so one path gives one pointer and comparing pointers is enough. The top
    // partition has no box and so no instance name.
    EXPECT_EQ(HDB_INSTANCE_NAME::intern("top|sub"), sub->get_instance_name());
    EXPECT_EQ(std::vector<KHD_PARTITION*>{sub}, top->get_children());
    EXPECT_EQ(d.top(), top->get_netlist());
    EXPECT_EQ(d.netlist("top|sub"), sub->get_netlist());
    EXPECT_EQ(d.box("top|sub"), sub->get_box());
    EXPECT_TRUE(sub->has_routing());  // it drives no net
    // The path reads project, snapshot, partition, model, separated by slashes.
    EXPECT_EQ("builder/synthesized/sub/netlist",
              sub->get_state(KHD_PARTITION::s_unspecified)->get_db_state().get_model("netlist")->get_path().as_string());

    // A partition needs a box in an earlier partition's netlist; the open
    // project stays.
    EXPECT_THROW(DESIGN_BUILDER().box("top|x", {}).box("top|x|y", {}).partition("y", "top|x|y").build(),
                 std::invalid_argument);
    EXPECT_EQ(root, KHD_ROOT::get());
    // The project goes with the design that opened it.
    d = DESIGN();
    EXPECT_EQ(nullptr, KHD_ROOT::get());
}

// A partition may hold several states, of which one is active. Switching changes both what
// get_netlist() returns and which netlist the partition's box in the parent links to, so a walk
// down the hierarchy sees the active state.
TEST_F(KhdTest, ActiveStateDecidesTheNetlistInTheHierarchy) {
    DESIGN d = two_level_design();
    KHD_PARTITION* sub = KHD_ROOT::get()->get_design()->find_partition("sub");
    auto depopulated = std::make_unique<CDB_ATOM_NETLIST>();
    // Ownership moves on to the model and then to the state; the plain pointer stays behind for
    // the comparisons below.
    CDB_ATOM_NETLIST* kept = depopulated.get();
    KHD_PARTITION_STATE* state = sub->create_state(KHD_PARTITION::BBIC_DEPOPULATED);
    auto model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(depopulated));
    model->set_path(KHD_ROOT::get()->get_design()->model_path("sub", "netlist"));
    state->get_db_state().add_model(std::move(model));
    // Creating a state does not activate it: there are two now and DEFAULT is still the active
    // one.
    EXPECT_EQ(2, sub->get_state_count());
    EXPECT_EQ(KHD_PARTITION::DEFAULT, sub->get_active_state());

    sub->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    EXPECT_EQ(kept, sub->get_netlist());
    EXPECT_EQ(kept, d.box("top|sub")->get_child_netlist());
    // Three refusals: the active state cannot be removed, the unspecified value cannot be made
    // active, and a state that exists cannot be created again (DEFAULT is state 0 in the message).
    EXPECT_INTERNAL_ERROR(sub->remove_state(KHD_PARTITION::BBIC_DEPOPULATED), "state != get_active_state()");
    EXPECT_INTERNAL_ERROR(sub->set_active_state(KHD_PARTITION::s_unspecified), "state.has_value()");
    EXPECT_INTERNAL_ERROR(sub->create_state(KHD_PARTITION::DEFAULT), "!has_state(0)");

    // Switching back restores the box's link and is also what allows the removal below.
    sub->set_active_state(KHD_PARTITION::DEFAULT);
    EXPECT_EQ(d.netlist("top|sub"), d.box("top|sub")->get_child_netlist());
    KHD_UTILS::set_read_only_status(state->get_db_state(), true);
    // Looked up afresh through the partition, to show that the flag was set on the stored state
    // itself.
    EXPECT_TRUE(sub->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state().is_read_only());
    // The same call was refused above while this state was active.
    sub->remove_state(KHD_PARTITION::BBIC_DEPOPULATED);
    EXPECT_FALSE(sub->has_state(KHD_PARTITION::BBIC_DEPOPULATED));
}

// What fast preservation reads of a partition: its user name, its own
// FAST_PRESERVE (or the global one) as written, a preserved state at
// "final", and a read-only status that is its netlist's modifiable flag.
TEST_F(KhdTest, PreservedPartitionsAndTheirAssignments) {
    // The box of sub is built with false as its last argument, and sub comes out read-only at
    // "final"; deep, built without it, stays at "synthesized". The instance assignment names sub
    // only, and the global one has a different value so that the two cannot be mixed up.
    DESIGN d = DESIGN_BUILDER()
                   .lcell("top|a")
                   .box("top|sub", {{"i", true}}, false)
                   .box("top|sub|deep", {})
                   .partition("sub", "top|sub")
                   .partition("deep", "top|sub|deep")
                   .assignment("FAST_PRESERVE", "auto", "top|sub")
                   .assignment("FAST_PRESERVE", "Off")
                   .build();
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    KHD_PARTITION* sub = design->find_partition("sub");
    KHD_PARTITION* deep = design->find_partition("deep");
    EXPECT_EQ("root_partition", design->get_top_partition()->get_user_name());
    // The user name of a partition with a box is the path of that box, not the partition name
    // "deep".
    EXPECT_EQ("top|sub|deep", deep->get_user_name());

    auto own = KHD_UTILS::get_acf_instance_assignment("FAST_PRESERVE", sub->get_instance_name());
    ASSERT_TRUE(own.has_value());
    // The text comes back in the case it was written in, "auto" here and "Off" below.
    EXPECT_EQ("auto", own->get_unmodified_value(0));
    // No inheritance from the parent instance.
    EXPECT_FALSE(KHD_UTILS::get_acf_instance_assignment("FAST_PRESERVE", deep->get_instance_name()).has_value());
    EXPECT_EQ("Off", KHD_UTILS::get_acf_global_assignment("FAST_PRESERVE")->get_unmodified_value(0));
    // A name the assignment table does not know is an internal error, whereas a known name without
    // a value for the instance gives an empty result, as just seen for deep.
    EXPECT_INTERNAL_ERROR(KHD_UTILS::get_acf_global_assignment("NO_SUCH_NAME"), "acf_lookup_variable(NO_SUCH_NAME)");

    KDB_STATE& state = sub->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
    EXPECT_EQ("final", state.get_path().get_snapshot());
    EXPECT_TRUE(state.is_read_only());
    EXPECT_EQ("synthesized", deep->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path().get_snapshot());
    // The cookie shows whether the netlist was touched: setting a status it already has must leave
    // the cookie as it is.
    const std::uint64_t cookie = sub->get_netlist()->get_cookie();
    KHD_UTILS::set_read_only_status(state, true);
    EXPECT_EQ(cookie, sub->get_netlist()->get_cookie());
    // Changing the status of the state goes through to the netlist, in both directions.
    KHD_UTILS::set_read_only_status(state, false);
    EXPECT_TRUE(sub->get_netlist()->is_modifiable());
    KHD_UTILS::set_read_only_status(state, true);
    EXPECT_FALSE(sub->get_netlist()->is_modifiable());

    // The chip entry answers the top partition's netlist only.
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    // Handing over the netlist the entry already answers is accepted; another partition's is an
    // internal error.
    chip->set_atom_netlist(d.top());
    EXPECT_INTERNAL_ERROR(chip->set_atom_netlist(sub->get_netlist()), "netlist == get_atom_netlist()");
}

// A state set up from another holds the same models; dropping one from it
// leaves the other's. A project in memory reloads a model from the netlist
// at its path, numbered fresh.
TEST_F(KhdTest, StatesShareModelsAndReloadNumbersFresh) {
    DESIGN d = two_level_design();
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    KHD_PARTITION* sub = design->find_partition("sub");
    KDB_STATE& full = sub->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
    KDB_STATE& thin = sub->create_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state();
    // Set before take_over() so that the test can see the flag carried across to thin.
    full.set_read_only(true);
    // Afterwards both states list the same model objects, not copies; the path is set by a call of
    // its own.
    thin.take_over(full);
    thin.set_path(full.get_path());
    EXPECT_EQ(full.get_models(), thin.get_models());
    EXPECT_TRUE(thin.is_read_only());
    CDB_ATOM_NETLIST* netlist = sub->get_netlist();
    EXPECT_TRUE(thin.remove_model("netlist"));
    EXPECT_EQ(nullptr, thin.get_model("netlist"));
    // The netlist is still alive and still the one of the DEFAULT state, because only thin's share
    // in it was dropped.
    EXPECT_EQ(netlist, sub->get_state(KHD_PARTITION::DEFAULT)->get_netlist());

    // Read before loading, since the load takes its ids from this counter on.
    const std::uint32_t next = CDB_ATOM_NODE::get_next_id();
    // load_model() hands back a plain pointer that the caller owns.
    std::unique_ptr<KDB_MODEL> loaded(design->get_database()->load_model(full.get_model("netlist")->get_path(), 0, 0));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(CDB_ATOM_KDB_MODEL::s_model_type_string, loaded->get_type());
    EXPECT_EQ(full.get_model("netlist")->get_path(), loaded->get_path());
    std::vector<std::string> names;
    std::vector<std::uint32_t> ids;
    // A LOCAL walk stays in this netlist: the port i, the cell c and the box deep are visited, but
    // not the register inside deep.
    for (const CDB_ATOM_NODE* atom : static_cast<CDB_ATOM_KDB_MODEL*>(loaded.get())->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL)) {
        names.push_back(atom->get_string_hpath());
        ids.push_back(atom->get_id());
    }
    EXPECT_EQ((std::vector<std::string>{"top|sub|i", "top|sub|c", "top|sub|deep"}), names);
    // Three nodes take three consecutive ids in list order, starting from the counter's value
    // before the load.
    EXPECT_EQ((std::vector<std::uint32_t>{next, next + 1, next + 2}), ids);
    // Only netlists load.
    KDB_PATH routing = full.get_model("netlist")->get_path();
    routing.set(KDB_PATH::MODEL, "routing");
    EXPECT_EQ(nullptr, design->get_database()->load_model(routing, 0, 0));
}

// The design's current snapshot and the snapshot in each model's path are separate values. The
// last argument of set_current_snapshot() decides whether the models move along; the middle one
// asks for a reload from disk.
TEST_F(KhdTest, CurrentSnapshotMovesModelsOnlyWhenAsked) {
    DESIGN d = two_level_design();
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    KHD_DATABASE_UTILS utils = design->get_database_utils();
    // The design's own entry for the timing netlist.
    KDB_MODEL* tdb = design->get_current_settings()->get_db_state().get_model("timing_netlist", true);
    EXPECT_EQ("timing_netlist", tdb->get_type());
    // The timing netlist belongs to the design and to no partition, so the partition field between
    // the two slashes is empty.
    EXPECT_EQ("builder/synthesized//timing_netlist", tdb->get_path().as_string());
    // Looks the path up on every call, because the calls below change it.
    auto netlist_snapshot = [&] {
        const KDB_STATE& db = design->find_partition("deep")->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        return db.get_model("netlist")->get_path().get_snapshot();
    };
    EXPECT_EQ(KHD_SNAPSHOT_BASE::SYNTHESIZED, utils.get_current_snapshot().value());

    // With true at the end, the design's timing netlist and the partitions' netlists both move to
    // "routed".
    utils.set_current_snapshot(KHD_SNAPSHOT_BASE::ROUTED, false, true);
    EXPECT_EQ("routed", tdb->get_path().get_snapshot());
    EXPECT_EQ("routed", netlist_snapshot());
    // With false only the design's own path moves: it is at "fastforward" while the models stay at
    // "routed".
    utils.set_current_snapshot(KHD_SNAPSHOT_BASE::FASTFORWARD, false, false);
    EXPECT_EQ(KHD_SNAPSHOT_BASE::FASTFORWARD, utils.get_current_snapshot().value());
    EXPECT_EQ("builder/fastforward//", design->get_current_settings()->get_path().as_string());
    EXPECT_EQ("routed", tdb->get_path().get_snapshot());
    EXPECT_EQ("routed", netlist_snapshot());
    // Moves the models of one partition and nothing else.
    design->set_partition_snapshot(design->find_partition("deep"), KHD_SNAPSHOT_BASE::SYNTHESIZED);
    EXPECT_EQ("synthesized", netlist_snapshot());

    // A project in memory has no folder: the commit is only recorded.
    EXPECT_TRUE(utils.commit_design(true));
    EXPECT_EQ((std::vector<std::string>{"KHD_DATABASE_UTILS::set_current_snapshot(routed, false, true)",
                                        "KHD_DATABASE_UTILS::set_current_snapshot(fastforward, false, false)",
                                        "KHD_DATABASE_UTILS::commit_design(true) -> fastforward"}),
              suite_test::calls("KHD_DATABASE_UTILS::"));
    // Nothing to reload from without a folder.
    EXPECT_FALSE(utils.set_current_snapshot(KHD_SNAPSHOT_BASE::PLACED, true, true));
    // A refused change keeps the old snapshot; it is not left halfway at "placed".
    EXPECT_EQ(KHD_SNAPSHOT_BASE::FASTFORWARD, utils.get_current_snapshot().value());
    EXPECT_EQ(std::vector<std::string>{"Cannot load snapshot placed: the project has no folder"},
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    // ALL is no single stage, so it cannot be made current.
    EXPECT_INTERNAL_ERROR(utils.set_current_snapshot(KHD_SNAPSHOT_BASE::ALL, false, true), "snapshot stage _all");

    // A copied path made current, models left where they are.
    KDB_PATH routed = design->get_current_path();
    // Changes only the copy; the design moves when the path is handed back in the next line.
    routed.set_snapshot("routed");
    design->set_current_path(routed);
    EXPECT_EQ(KHD_SNAPSHOT_BASE::ROUTED, utils.get_current_snapshot().value());
    EXPECT_EQ("routed", tdb->get_path().get_snapshot());
    KDB_PATH other = routed;
    // A path may change the snapshot but not the revision, which has to stay that of the open
    // design.
    other.set(KDB_PATH::REVISION, "other");
    EXPECT_INTERNAL_ERROR(design->set_current_path(other), "path.get_revision() == builder");
}

// ---- Project directories -------------------------------------------------------------------

class ProjectTest : public suite_tests::LittleProjectTest {
protected:
    // A failed ASSERT leaves a test early with its project still open, so it is closed here, ahead
    // of the base class's own clean-up. Closing when nothing is open does no harm.
    void TearDown() override {
        suite::project_close();
        LittleProjectTest::TearDown();
    }
    // Appends after the set_part line. The file is read while the project opens, so call this
    // before project_open().
    void add_assignments(const std::string& text) { std::ofstream(m_root / "proj" / "little.kqsf", std::ios::app) << text; }
    // Walks the whole hierarchy by path and gives null if nothing matches. Tests call it again
    // after a reopen or reload instead of keeping a pointer, since the atoms are then new objects.
    static CDB_ATOM_NODE* atom(const std::string& name) {
        for (CDB_ATOM_NODE* a : KHD_ROOT::get()->get_design()->get_top_partition()->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (a->get_string_hpath() == name) return a;
        return nullptr;
    }
};

TEST_F(ProjectTest, OpenImportsSourceIntoSynthesized) {
    add_assignments("set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS On\n"
                    "set_instance_assignment -name LCELL_AS_VIO ON -to n\n"
                    "set_location_assignment FF_X1Y1N0 -to q~reg\n");
    std::string error;
    // An empty revision name lets the project choose; here that gives "little".
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    KHD_ROOT* root = KHD_ROOT::get();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("little", root->get_name());
    EXPECT_EQ(fs::canonical(dir()).string(), root->get_project_dir());
    EXPECT_EQ("duskar_t1", DMGR_UTILITY::get_current_device()->get_part_name());
    KHD_DESIGN* design = root->get_design();
    EXPECT_EQ("little", design->get_name());
    EXPECT_EQ("little/synthesized//", design->get_current_settings()->get_path().as_string());
    ASSERT_EQ(1u, design->get_partitions().size());
    EXPECT_NE(nullptr, atom("q~reg"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir()) / "db/little/synthesized/design.json"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir()) / "db/little/synthesized/root_partition.netlist.json"));

    // A global assignment is read through the option interface of the design's settings, an
    // instance assignment through the name of the atom it was made to.
    EXPECT_TRUE(BOOL_OPTION::get_single_option(design->get_current_settings()->get_option_interface(),
                                                            1173, true)->get_value());
    EXPECT_TRUE(BOOL_OPTION::get_single_option(atom("n")->get_instance_name(), 1175, true)->get_value());
    const HDB_OPTION* loc = HDB_LOCATION_OPTION::get_option(atom("q~reg")->get_instance_name(), true);
    ASSERT_NE(nullptr, loc);
    EXPECT_EQ("FF_X1Y1N0", loc->get_string_value());
    EXPECT_EQ(4, loc->get_assignment()->get_line());  // after the file's set_part line

    suite::project_close();
    EXPECT_EQ(nullptr, KHD_ROOT::get());
}

TEST_F(ProjectTest, CommittedSnapshotIsTheNewestAtTheNextOpen) {
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_GID site = DEV_ILLEGAL_GLOBAL_ID;
    // Counts down from the highest id and stops at the first match. The test g-- > 0 compares
    // before it decrements, so id 0 is still looked at and the loop ends there.
    for (DEV_GID g = place->get_gid_count(); g-- > 0 && site == DEV_ILLEGAL_GLOBAL_ID;)
        if (place->get_element(g) == 643) site = g;  // the last register site
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, site);
    atom("q~reg")->set_location(site, 643);
    // Kept to show that a committed snapshot brings its ids back, unlike a model load, which
    // numbers afresh.
    const std::uint32_t id = atom("q~reg")->get_id();
    KHD_DATABASE_UTILS utils = KHD_ROOT::get()->get_design()->get_database_utils();
    // The commit writes the snapshot that is current, so the stage has to be set first.
    utils.set_current_snapshot(KHD_SNAPSHOT_BASE::PLACED, false, true);
    ASSERT_TRUE(utils.commit_design(true));
    suite::project_close();

    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    // Two snapshots are on disk now, synthesized from the import and placed from the commit, and
    // the open picks the later stage.
    EXPECT_EQ("placed", design->get_current_settings()->get_path().get_snapshot());
    EXPECT_EQ("placed", design->get_top_partition()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path().get_snapshot());
    ASSERT_NE(nullptr, atom("q~reg"));
    EXPECT_EQ(site, atom("q~reg")->get_location_index());
    EXPECT_EQ(643u, atom("q~reg")->get_location_element());
    EXPECT_EQ(id, atom("q~reg")->get_id());
    // The imported snapshot is still there, older, and can be loaded again.
    EXPECT_TRUE(fs::is_regular_file(fs::path(dir()) / "db/little/synthesized/design.json"));
    KHD_DATABASE_UTILS again = design->get_database_utils();
    // With reload set, the netlist is read again from the older folder, so the placement made
    // above is gone.
    ASSERT_TRUE(again.set_current_snapshot(KHD_SNAPSHOT_BASE::SYNTHESIZED, true, true));
    EXPECT_EQ(CDB_ATOM_UNPLACED, atom("q~reg")->get_location_index());
    EXPECT_EQ("synthesized", design->get_top_partition()->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path().get_snapshot());
    // No routed snapshot was ever written. The reload fails, and both the current stage and the
    // loaded netlist stay as they were.
    EXPECT_FALSE(again.set_current_snapshot(KHD_SNAPSHOT_BASE::ROUTED, true, true));
    EXPECT_EQ(KHD_SNAPSHOT_BASE::SYNTHESIZED, again.get_current_snapshot().value());
    EXPECT_NE(nullptr, atom("q~reg"));

    // The latest stage is the newest, and only folders with a design.json
    // count; a snapshot must say it is the one its folder names.
    fs::remove_all(fs::path(dir()) / "db/little/synthesized");
    // The copied design.json still says "placed" while its folder is called routed. The open
    // chooses routed as the latest stage with a design.json and then refuses it for that mismatch.
    fs::copy(fs::path(dir()) / "db/little/placed", fs::path(dir()) / "db/little/routed");
    fs::create_directories(fs::path(dir()) / "db/little/final");  // no design.json: not a snapshot
    suite::project_close();
    ASSERT_FALSE(suite::project_open(dir(), "", &error));
    EXPECT_EQ(fs::canonical(dir()).string() + "/db/little/routed/design.json: names snapshot 'placed'", error);
}

// Each case adds one bad line to a valid assignment file and expects the exact message, with the
// file and, where there is one, the line number.
TEST_F(ProjectTest, OpenFailuresNameTheCauseAndLeaveNothingOpen) {
    struct CASE {
        std::string kqsf_tail;
        std::string error;
    };
    const std::string kqsf = fs::canonical(dir()).string() + "/little.kqsf";
    const std::vector<CASE> cases = {
        {"\nset_global_assignment -name NO_SUCH_THING 1\n", kqsf + ":3: unknown assignment name 'NO_SUCH_THING'"},
        {"set_instance_assignment -name LCELL_AS_VIO perhaps -to x\n",
         kqsf + ":2: 'perhaps' is not a boolean value for LCELL_AS_VIO"},
        {"\nset_instance_assignment -name #837 219 -to x\n", kqsf + ":3: '219' is not an admitted value for #837"},
        {"set_part nopart\n", kqsf + ": unknown part 'nopart'"},
        // The file knows the assignment commands only: no loop, no value builder.
        {"# comment\nwhile 1 {}\n", kqsf + ":3: invalid command name \"while\""},
        {"set_part [::tcl::string::repeat x 9]\n", kqsf + ":2: invalid command name \"::tcl::string::repeat\""},
    };
    for (const CASE& c : cases) {
        const std::string saved = "set_part {duskar_t1}\n";
        // Opening the stream empties the file, so cases do not pile up. The temporary stream
        // closes at the end of the statement, which puts the text on disk before the project is
        // opened.
        std::ofstream(m_root / "proj" / "little.kqsf") << saved << c.kqsf_tail;
        std::string error;
        EXPECT_FALSE(suite::project_open(dir(), "", &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(nullptr, KHD_ROOT::get());
    }
    // The errors come before the import writes anything, so not even the folder is created.
    EXPECT_FALSE(fs::exists(fs::path(dir()) / "db"));
}

TEST_F(ProjectTest, TclOpensAndClosesTheProject) {
    suite_test::TCL_SESSION tcl;
    auto r = tcl.eval("project_open " + dir() + " -revision little");
    EXPECT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    ASSERT_NE(nullptr, KHD_ROOT::get());
    // -rev is accepted as a short form of -revision. The project opened above is still open at
    // this point, and after the failure none is.
    r = tcl.eval("project_open " + dir() + " -rev other");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ("Error: project_open: " + fs::canonical(dir()).string() + "/little.kproj: no revision 'other'", r.result);
    EXPECT_EQ(nullptr, KHD_ROOT::get());
    EXPECT_EQ(TCL_OK, tcl.eval("project_open " + dir()).code);
    EXPECT_EQ(TCL_OK, tcl.eval("project_close").code);
    EXPECT_EQ(nullptr, KHD_ROOT::get());
    // Without a directory the command is an error.
    EXPECT_EQ(TCL_ERROR, tcl.eval("project_open").code);
}


// The imported snapshot has the root partition's netlist and routing; the
// timing netlist's file appears once written; other snapshots, partitions
// and models have none.
TEST_F(ProjectTest, ModelsExistWhereTheirSnapshotFilesAre) {
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    const KHD_DATABASE_UTILS utils = design->get_database_utils();
    // An empty partition name stands for the design itself, as with the timing netlist. Two rows
    // each have one wrong part, the partition or the model name.
    const struct {
        const char* partition;
        const char* model;
        bool exists;
    } cases[] = {
        {"root_partition", "netlist", true}, {"root_partition", "routing", true}, {"", "timing_netlist", false},
        {"other", "netlist", false},         {"root_partition", "bogus", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.exists, utils.model_exists(design->model_path(c.partition, c.model))) << c.model;
    KDB_PATH placed = design->model_path("root_partition", "netlist");
    // The same path with only the snapshot changed, which shows that the answer depends on the
    // folder of that snapshot.
    placed.set(KDB_PATH::SNAPSHOT, "placed");
    EXPECT_FALSE(utils.model_exists(placed));
    // The presence of the file is enough: the model counts as existing though nobody saved it. The
    // file is called timing.json, not after the model's name.
    std::ofstream(fs::path(dir()) / "db/little/synthesized/timing.json") << "{}";
    EXPECT_TRUE(utils.model_exists(design->model_path("", "timing_netlist")));
}

}  // namespace

namespace {

// A project of examples/fast_preserve whose final snapshot holds the
// earlier design (first/) and whose src/ holds the current one.
class PreservedOpenTest : public suite_test::WORLD_TEST {
protected:
    // Opens the earlier design, moves it to final, commits and closes, so each test starts with a
    // finished fit on disk and no open project. The current design is only read into m_current;
    // open() writes it, which lets a test alter the text first.
    void SetUp() override {
        WORLD_TEST::SetUp();
        // The process id keeps test processes that run side by side apart; the removal below
        // clears what an earlier run with the same id may have left.
        m_dir = fs::temp_directory_path() / ("korvane_preserved_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "src");
        const fs::path example = fs::path(KORVANE_SOURCE_DIR) / "examples" / "fast_preserve";
        for (const char* f : {"fast_preserve.kproj", "fast_preserve.kqsf"}) fs::copy_file(example / f, m_dir / f);
        fs::copy_file(example / "first" / "fast_preserve.json", m_dir / "src" / "fast_preserve.json");
        std::string error;
        ASSERT_TRUE(suite::project_open(m_dir.string(), "", &error)) << error;
        KHD_DESIGN* design = KHD_ROOT::get()->get_design();
        // The last argument moves the models to final as well; the open in the tests then finds
        // the preserved partitions there.
        ASSERT_TRUE(design->get_database_utils().set_current_snapshot(KHD_SNAPSHOT_BASE::FINAL, false, true));
        ASSERT_TRUE(design->get_database_utils().commit_design(true));
        suite::project_close();
        m_current = read_text(example / "src" / "fast_preserve.json");
    }
    void TearDown() override {
        // Closed before the folder is deleted, so that no open project is left without its files.
        suite::project_close();
        fs::remove_all(m_dir);
        WORLD_TEST::TearDown();
    }
    static std::string read_text(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the design in src/ and then opens. The stream is a temporary and is closed before
    // the open reads the file.
    bool open(const std::string& design, std::string* error) {
        std::ofstream(m_dir / "src" / "fast_preserve.json") << design;
        return suite::project_open(m_dir.string(), "", error);
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again. from must not be empty, as an empty string is found at every
        // position and the loop would not end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    fs::path m_dir;
    std::string m_current;
};

TEST_F(PreservedOpenTest, PreservedPartitionsComeFromFinalTheOthersFromSrc) {
    std::string error;
    ASSERT_TRUE(open(m_current, &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    ASSERT_EQ(3U, design->get_partitions().size());
    // The design as a whole is at synthesized, although two of its three partitions come from
    // final.
    EXPECT_EQ("synthesized", design->get_current_path().get_snapshot());
    for (const char* name : {"root_partition", "A"}) {
        SCOPED_TRACE(name);
        const KHD_PARTITION* p = design->find_partition(name);
        const KDB_STATE& state = p->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        EXPECT_EQ("final", state.get_path().get_snapshot());
        EXPECT_TRUE(state.is_read_only());
        EXPECT_FALSE(p->get_netlist()->is_modifiable());
        // The cast checks two things at once: routing is there, and it is a CDB_ROUTING_MODEL.
        EXPECT_NE(nullptr, dynamic_cast<const CDB_ROUTING_MODEL*>(p->get_routing()));
    }
    const KHD_PARTITION* a = design->find_partition("A");
    const KHD_PARTITION* b = design->find_partition("B");
    EXPECT_EQ("synthesized", b->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path().get_snapshot());
    EXPECT_TRUE(b->get_netlist()->is_modifiable());
    // B was read from src/ and has not been routed, so it has no routing to show.
    EXPECT_EQ(nullptr, b->get_routing());
    // B is the current design's (it gained b2), linked into the top's box.
    bool b2 = false;
    for (const CDB_ATOM_NODE* atom : b->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL))
        b2 = b2 || atom->get_string_hpath() == "top|b|b2";
    EXPECT_TRUE(b2);
    EXPECT_EQ(b->get_netlist(), b->get_box()->get_child_netlist());
    // Preserved atoms are read first; the current design's atoms get fresh
    // ids after them (its file's ids may be the earlier fit's ids of others).
    std::uint32_t preserved_max = 0;
    // The elements of a braced list in a range-for must share one type, hence the cast of the top
    // partition to a const pointer like a.
    for (const KHD_PARTITION* p : {static_cast<const KHD_PARTITION*>(design->get_top_partition()), a})
        for (const CDB_ATOM_NODE* atom : p->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL))
            preserved_max = std::max(preserved_max, atom->get_id());
    // Every id of B must lie above the highest preserved one, so no id can stand for two atoms.
    for (const CDB_ATOM_NODE* atom : b->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL))
        EXPECT_GT(atom->get_id(), preserved_max);
}

// The thin state's reload: the preserved netlist read again from final's
// file numbers fresh ids in list order, and the full netlist was numbered
// the same way at the open, so renumbering from its first id gives every
// atom the id of its full twin.
TEST_F(PreservedOpenTest, ReloadFromFinalRenumbersToTheFullIds) {
    std::string error;
    ASSERT_TRUE(open(m_current, &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    KHD_PARTITION* a = design->find_partition("A");
    const KDB_MODEL* full_model = a->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_model("netlist");
    ASSERT_EQ("final", full_model->get_path().get_snapshot());
    // Taken before the load, to show below that the copy really starts with fresh ids.
    const std::uint32_t next = CDB_ATOM_NODE::get_next_id();
    std::unique_ptr<KDB_MODEL> loaded(design->get_database()->load_model(full_model->get_path(), 0, 0));
    ASSERT_NE(nullptr, loaded);
    CDB_ATOM_NETLIST* copy = static_cast<CDB_ATOM_KDB_MODEL*>(loaded.get())->get_netlist();
    CDB_ATOM_NETLIST* full = a->get_netlist();
    // The copy must be a second netlist, otherwise the comparisons below would hold trivially.
    ASSERT_NE(full, copy);
    ASSERT_EQ(full->size(), copy->size());
    EXPECT_EQ(next, copy->begin_raw_node_list()->get_id());
    // Both lists have the same length and order, so shifting the first id lines up all the others:
    // the n-th atom of the copy gets the id of the n-th atom of the full netlist.
    copy->reindex_ids(full->begin_raw_node_list()->get_id(), {});
    for (const CDB_ATOM_NODE* atom : full->cnodes(CDB_TRAVERSE::LOCAL)) {
        // Found by id alone; the equal name and location then prove that it is the twin and not
        // just some atom with that number.
        const CDB_ATOM_NODE* twin = copy->get_atom_by_id(atom->get_id());
        ASSERT_NE(nullptr, twin) << atom->get_string_hpath();
        EXPECT_EQ(atom->get_instance_name_id(), twin->get_instance_name_id());
        EXPECT_EQ(atom->get_location_index(), twin->get_location_index());
    }
}

// A preserved partition final lacks, or a box whose ports no longer fit its
// partition, is an error naming the partition; nothing is open or written.
TEST_F(PreservedOpenTest, MissingPartitionOrChangedPortsAreProjectErrors) {
    struct CASE {
        std::string name, from, to, error;
    };
    // The first case renames partition A to C in the current design, and final holds no C. The
    // second renames port i of box top|b to j, so box and partition disagree.
    const std::vector<CASE> cases = {
        {"final lacks it", "\"name\": \"A\"", "\"name\": \"C\"", "partition C: preserved, but "},
        {"ports changed", "top|b|i", "top|b|j", "partition B: its ports no longer match box top|b"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // This file was written when SetUp opened the earlier design. An unchanged time after the
        // failed open shows that the import did not write over it.
        const auto before = fs::last_write_time(m_dir / "db" / "fast_preserve" / "synthesized" / "design.json");
        std::string error;
        EXPECT_FALSE(open(replaced(m_current, c.from, c.to), &error));
        // Only the start of the message is compared, since the first one goes on after the text
        // given in the table.
        EXPECT_EQ(0U, error.rfind(c.error, 0)) << error;
        EXPECT_EQ(nullptr, KHD_ROOT::get());
        EXPECT_EQ(before, fs::last_write_time(m_dir / "db" / "fast_preserve" / "synthesized" / "design.json"));
    }
}

}  // namespace
