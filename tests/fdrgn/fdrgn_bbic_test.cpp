// Fast preservation: the checks that decide whether it runs, partition
// selection, the switching of partition states, slacks, dumps and the
// listing. Thin states come from the test kit until they are built.
#include <algorithm>
#include <filesystem>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_bbic.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_manager.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::message_names;
using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Both values are passed as the family argument of initialize. With DUSKAR the run goes ahead;
// with CORVEL it is refused with a warning unless assignment 1164 is on, whatever device the
// design itself was built for.
const DEV_FAMILY_ENUM DUSKAR = static_cast<DEV_FAMILY_ENUM>(28);
const DEV_FAMILY_ENUM CORVEL = static_cast<DEV_FAMILY_ENUM>(50);
const KHD_SNAPSHOT SYNTHESIZED(KHD_SNAPSHOT_BASE::SYNTHESIZED);

// The defaults describe a design that fast preservation accepts: the top and A preserved, B
// recompiled, and A selected by its own assignment. A test changes just the fields whose effect it
// checks, so changing a default here shifts the starting point of nearly the whole suite.
struct SHAPE {
    bool top_preserved = true;
    bool a_preserved = true;
    bool b_preserved = false;
    std::string a_assignment = "AUTO";  // FAST_PRESERVE on top|a; "" none
    std::string global_assignment;      // FAST_PRESERVE global; "" none
    bool intermediate_snapshots = false;
    bool any_family = false;  // assignment 1164
};

// Top with a logic cell and boxes A (top|a) and B (top|b), each holding a
// logic cell behind an input port.
DESIGN_BUILDER shaped(const SHAPE& s) {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x").lcell("top|t", 0xAAAA).connect("top|x~input", CDB_OPORT_O, 0, "top|t", CDB_IPORT_DATAA);
    // The last argument of box is the negated preserved flag: it is true for a partition that is
    // to be recompiled. With the defaults A gets false and B gets true.
    b.box("top|a", {{"i", true}}, !s.a_preserved).lcell("top|a|l", 0x5555);
    b.box("top|b", {{"i", true}}, !s.b_preserved).lcell("top|b|l", 0x5555);
    b.partition("A", "top|a").partition("B", "top|b");
    if (s.top_preserved) b.preserved_top();
    // An empty string makes no assignment at all, which differs from assigning another value. An
    // instance value such as OFF keeps the global assignment from reaching the partition, whereas
    // a missing one lets it through.
    if (!s.a_assignment.empty()) b.assignment("FAST_PRESERVE", s.a_assignment, "top|a");
    if (!s.global_assignment.empty()) b.assignment("FAST_PRESERVE", s.global_assignment);
    if (s.intermediate_snapshots) b.assignment("ENABLE_INTERMEDIATE_SNAPSHOTS", "ON");
    if (s.any_family) b.assignment("#1164", "ON");
    return b;
}

// A setting for the scope of a table row; none for an empty name.
std::unique_ptr<SETTINGS_SCOPE> scoped(const std::pair<std::string, std::string>& setting) {
    // The setting holds as long as the returned object lives, so a caller has to keep it in a
    // local variable across the call under test. Dropping the result would undo the setting at
    // once. A null result is fine to hold and changes nothing.
    if (setting.first.empty()) return nullptr;
    return std::make_unique<SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{setting});
}

class BBIC : public fdrgn_test::RUN_TEST {
protected:
    // A test may end while fast preservation is still active, for example after an expected
    // internal error or a failed assertion. The shutdown is skipped when no FITCC_ENV exists, and
    // it comes before the base class takes the run down.
    void TearDown() override {
        // The flag lives as long as the library: leave it off for the next test.
        if (fdrgn_bbic_is_active() && FITCC_ENV::get_env() != nullptr) fdrgn_bbic_shutdown();
        fdrgn_test::RUN_TEST::TearDown();
    }
    KHD_DESIGN* design() const { return KHD_ROOT::get()->get_design(); }
    KHD_PARTITION* partition(const std::string& name) const { return design()->find_partition(name); }
    // A's thin state, made active as the build steps do: the one initialize
    // built, else one holding an empty netlist.
    CDB_ATOM_NETLIST* depopulate_a() {
        // The state that initialize built is preferred, so the returned pointer is the netlist a
        // later empty must link again. The stand-by branch serves a partition that has no such
        // state, and gives it one with an unmodifiable netlist.
        if (partition("A")->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) {
            partition("A")->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
            return partition("A")->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_netlist();
        }
        auto thin = std::make_unique<CDB_ATOM_NETLIST>();
        thin->set_modifiable(false);
        // The raw pointer is taken before the move, which leaves thin empty. The netlist then
        // belongs to the partition's state, so the caller borrows the pointer and may use it just
        // until that state is removed.
        CDB_ATOM_NETLIST* kept = thin.get();
        suite_test::add_depopulated_state(partition("A"), std::move(thin));
        partition("A")->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
        return kept;
    }
    // The defaults are the accepted call: no split fit, no fast forward and the supported family.
    // The bundle is loaded when there is none yet, so a test that has loaded it beforehand keeps
    // its own.
    bool initialize(bool split_fit = false, bool fast_forward = false, DEV_FAMILY_ENUM family = DUSKAR) {
        // The push after the build refreshes the bundle's port maps, as a
        // fitter run has them.
        if (DBCM_BUNDLE_SINGLETON::get_bundle() == nullptr) fdrgn_test::load_bundle();
        return fdrgn_bbic_initialize(SYNTHESIZED, split_fit, fast_forward, family);
    }
};

// Each rung of the ladder stops fast preservation with its own message or
// line, changing nothing; the run goes on (true) except for committed
// intermediate snapshots.
TEST_F(BBIC, InitializeGuardLadder) {
    // The fields result and active are separate on purpose. Most rungs return true and leave fast
    // preservation off, so the run carries on without it; a false result means the run itself has
    // to stop. Messages are compared by name and in order, the debug line by how often it was
    // logged.
    struct CASE {
        std::string name;
        SHAPE shape;
        std::pair<std::string, std::string> setting;  // name "": none
        bool split_fit, fast_forward;
        DEV_FAMILY_ENUM family;
        LIST messages;
        std::string debug_line;  // "" none expected
        bool result, active;
    };
    SHAPE none;
    none.a_assignment = "";
    SHAPE all_preserved;
    all_preserved.b_preserved = true;
    SHAPE top_recompiled;
    top_recompiled.top_preserved = false;
    SHAPE snapshots;
    snapshots.intermediate_snapshots = true;
    SHAPE any_family;
    any_family.any_family = true;
    // The row with both split fit and fast forward expects the fast-forward message alone, which
    // fixes the order of those two checks. Rows that forbid snapshots expect the listing of
    // partitions first, because that check comes after selection. The two snapshot rows must keep
    // their order, since the second relies on the decision made in the first.
    const std::vector<CASE> cases = {
        {"nothing selected", none, {}, false, false, DUSKAR, {}, "Nothing to BBIC!", true, false},
        {"off by setting", {}, {"khd_disable_bbic", "on"}, false, false, DUSKAR, {}, "BBIC off due to INI", true,
         false},
        {"fast forward before split fit", {}, {}, true, true, DUSKAR, {"FDRGN_BBIC_FAST_FORWARD_NOT_ALLOWED"}, "", true,
         false},
        {"split fit", {}, {}, true, false, DUSKAR, {"FDRGN_BBIC_SPLIT_FIT_NOT_ALLOWED"}, "", true, false},
        {"test mode", {}, {"bbic_test_blackboxify", "on"}, false, false, DUSKAR, {}, "", true, false},
        {"top recompiled", top_recompiled, {}, false, false, DUSKAR, {"FDRGN_BBIC_DISABLED_TOP_PARTITION_NOT_PRESERVED"},
         "BBIC is not active, and warning was outputted", true, false},
        {"all preserved", all_preserved, {}, false, false, DUSKAR, {"FDRGN_BBIC_DISABLED_ALL_PARTITIONS_PRESERVED"},
         "BBIC is not active, and warning was outputted", true, false},
        {"other family", {}, {}, false, false, CORVEL, {"FDRGN_BBIC_UNSUPPORTED_FAMILY_WARNING"}, "", true, false},
        {"snapshots forbid it", snapshots, {"khd_bbic_allow_splitfit", "off"}, false, false, DUSKAR,
         {"FDRGN_BBIC_ENABLED_FOR_PARTITIONS", "FDRGN_BBIC_WRITE_INTERMEDIATE_SNAPSHOT_NOT_ALLOWED"}, "", false, false},
        // The process keeps the snapshot decision of the row above.
        {"snapshots allowed", snapshots, {}, false, false, DUSKAR, {"FDRGN_BBIC_ENABLED_FOR_PARTITIONS"},
         "BBIC activated - buckle up!", true, true},
        {"other family admitted", any_family, {}, false, false, CORVEL, {"FDRGN_BBIC_ENABLED_FOR_PARTITIONS"},
         "BBIC activated - buckle up!", true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        open_run(shaped(c.shape));
        // Opening the run makes calls of its own. They are cleared here so that a stopped row can
        // later demand that set_atom_netlist was not called at all.
        suite_test::clear_calls();
        // Messages are counted after open_run and that many are cut from the front afterwards, so
        // a row sees what initialize itself posted. The debug lines work the same way: the count
        // must grow by exactly one, whatever earlier rows have logged.
        const std::size_t before = suite_test::messages().size();
        const int lines_before = c.debug_line.empty() ? 0 : count_fdrgn_debug(c.debug_line);
        {
            // The inner block ends the setting right after initialize, so the checks, the shutdown
            // and the next row run without it.
            const auto settings = scoped(c.setting);
            EXPECT_EQ(c.result, initialize(c.split_fit, c.fast_forward, c.family));
        }
        LIST posted = message_names();
        posted.erase(posted.begin(), posted.begin() + static_cast<long>(before));
        // The snapshot decision's own message comes once per process.
        std::erase(posted, "FDRGN_INTERMEDIATE_FIT_SNAPSHOT");
        EXPECT_EQ(c.messages, posted);
        if (!c.debug_line.empty()) {
            EXPECT_EQ(lines_before + 1, count_fdrgn_debug(c.debug_line));
        }
        EXPECT_EQ(c.active, fdrgn_bbic_is_active());
        // Stopped: the databases were never touched.
        if (!c.active) {
            EXPECT_TRUE(calls("CDB_CHIP_DB_ENTRY::set_atom_netlist").empty());
        }
        // An active row is shut down before the loop below, because the thin states stay until
        // then. In a stopped row none may exist in the first place, so one check covers both kinds
        // of row. The shutdown also clears the flag, which would otherwise carry over into the
        // next row.
        if (c.active) fdrgn_bbic_shutdown();
        for (KHD_PARTITION* p : design()->get_partitions())
            EXPECT_FALSE(p->has_state(KHD_PARTITION::BBIC_DEPOPULATED));
    }
}

TEST_F(BBIC, UnsupportedFamilyWarningNamesTheFamily) {
    open_run(shaped({}));
    // The design is built for a duskar device and yet the warning speaks of Corvel: the family
    // comes from the argument and not from the device. The ladder compares message names; here the
    // text with the family filled in is checked.
    EXPECT_TRUE(initialize(false, false, CORVEL));
    EXPECT_EQ(LIST{"Fast Preservation will not be enabled for Corvel device family."},
              suite_test::message_texts(MSG_POST_TYPE_WARNING));
}

TEST_F(BBIC, IntermediateSnapshotErrorGivesTheReasonAfterTheListing) {
    SHAPE s;
    s.intermediate_snapshots = true;
    open_run(shaped(s));
    SETTINGS_SCOPE off({{"khd_bbic_allow_splitfit", "off"}});
    EXPECT_FALSE(initialize());
    const auto posted = suite_test::messages();
    // The listing stands first and the error last, so the partitions have already been announced
    // when the snapshot check stops the run. The message between them is counted but not examined.
    ASSERT_EQ(3U, posted.size());
    ASSERT_EQ(1U, posted[0].subs.size());
    EXPECT_EQ("Partition: top|a", posted[0].subs[0].text);
    EXPECT_EQ("Fast Preservation cannot be enabled if intermediate Fitter snapshots are being committed. "
              "Intermediate snapshots were committed because ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is "
              "enabled during compilation.",
              posted[2].text);
}

// Which partitions a FAST_PRESERVE assignment selects.
TEST_F(BBIC, SelectionByAssignment) {
    struct CASE {
        std::string name;
        std::string instance, global;
        LIST selected;
    };
    // In the second row OFF on top|a shields A from the global AUTO, while the top has no
    // assignment of its own and follows it. In the third row A follows it as well. B is missing
    // from both because it is recompiled. The last row shows that the whole value is compared, so
    // AUTOMATIC does not pass for AUTO.
    const std::vector<CASE> cases = {
        {"instance AUTO in any case", "auto", "", {"A"}},
        {"another instance value beside a global AUTO", "OFF", "AUTO", {"root_partition"}},
        // The top and B fail eligibility (B is recompiled).
        {"no instance assignment follows the global one", "", "Auto", {"A", "root_partition"}},
        {"no assignment", "", "", {}},
        {"longer value", "AUTOMATIC", "", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SHAPE s;
        s.a_assignment = c.instance;
        s.global_assignment = c.global;
        open_design(shaped(s));
        const BBIC_PARTITION_SET selected = bbic_select_partitions();
        LIST names;
        for (KHD_PARTITION* p : design()->get_partitions())
            if (selected.find(p) != selected.end()) names.push_back(p->get_name());
        // The names are gathered by walking the design's partitions and then sorted, so the
        // comparison depends neither on the order inside the set nor on that in the design. The
        // expected lists must therefore be written in sorted order, capitals first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(c.selected, names);
    }
}

TEST_F(BBIC, WorkAroundRecordsOnlyOnceEligibilityIsReached) {
    SHAPE s;
    s.a_assignment = "";
    open_design(shaped(s));
    // With no assignment and no enabling setting, selection gives up before it looks at any
    // partition's eligibility, so nothing is recorded yet.
    EXPECT_TRUE(bbic_select_partitions().empty());
    EXPECT_EQ(0, count_fdrgn_debug("****** HACK WARNING ******"));
    s.a_assignment = "AUTO";
    open_design(shaped(s));
    EXPECT_EQ(1U, bbic_select_partitions().size());
    // Selection runs a second time to show that the records are not repeated: after both calls
    // there are two warning headers, and each of the two descriptions has been logged once.
    EXPECT_EQ(1U, bbic_select_partitions().size());
    EXPECT_EQ(2, count_fdrgn_debug("****** HACK WARNING ******"));
    const LIST lines = suite_test::debug_lines("FDRGN");
    EXPECT_EQ(1, fdrgn_test::count(lines, "\tDescription: User message when BBIC cannot be applied on partition."));
    EXPECT_EQ(1, fdrgn_test::count(lines, "\tDescription: Forbid split-fit + BBIC."));
}

TEST_F(BBIC, EnableAllSelectsEveryEligiblePartition) {
    SHAPE s;
    s.a_assignment = "";
    open_design(shaped(s));
    SETTINGS_SCOPE on({{"khd_enable_bbic", "on"}});
    const BBIC_PARTITION_SET selected = bbic_select_partitions();
    // The setting replaces the missing assignments but not the eligibility check: of the three
    // partitions, the recompiled B is still left out.
    EXPECT_EQ(2U, selected.size());
    EXPECT_TRUE(selected.find(partition("A")) != selected.end());
    EXPECT_TRUE(selected.find(design()->get_top_partition()) != selected.end());
}

// Eligibility: preserved at "final", the top by setting, and no netlist.
TEST_F(BBIC, Eligibility) {
    open_design(shaped({}));
    KHD_PARTITION* top = design()->get_top_partition();
    EXPECT_TRUE(bbic_partition_supported(partition("A")));
    EXPECT_TRUE(bbic_partition_supported(top));
    EXPECT_FALSE(bbic_partition_supported(partition("B")));
    // The count also covers the two calls before, for A and the top: an accepted partition logs no
    // such line for B, and B logs it once.
    EXPECT_EQ(1, count_fdrgn_debug("BBIC skipping partition top|b because it is not preserved @ final"));
    {
        // With this setting preservation at an earlier snapshot is enough, so the same B that was
        // refused above is accepted until the block ends.
        SETTINGS_SCOPE any({{"fdrgn_bbic_support_any_preserved", "on"}});
        EXPECT_TRUE(bbic_partition_supported(partition("B")));
    }
    // A state without a netlist is never eligible.
    KHD_PARTITION_STATE* hollow = partition("A")->create_state(KHD_PARTITION::BBIC_DEPOPULATED);
    hollow->get_db_state().set_path(partition("A")->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path());
    partition("A")->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    {
        SETTINGS_SCOPE any({{"fdrgn_bbic_support_any_preserved", "on"}});
        EXPECT_FALSE(bbic_partition_supported(partition("A")));
    }
    // A missing netlist is logged with the same words as missing preservation, so this line in a
    // log does not tell the two cases apart.
    EXPECT_EQ(1, count_fdrgn_debug("BBIC skipping partition top|a because it is not preserved @ final"));
    // DEFAULT is made active again before the extra state is removed; in the other order the
    // partition's active state would name one that is gone.
    partition("A")->set_active_state(KHD_PARTITION::DEFAULT);
    partition("A")->remove_state(KHD_PARTITION::BBIC_DEPOPULATED);

    // The top by setting, and not preserved either: both lines.
    SHAPE s;
    s.top_preserved = false;
    open_design(shaped(s));
    SETTINGS_SCOPE no_root({{"fdrgn_bbic_support_root", "off"}});
    EXPECT_FALSE(bbic_partition_supported(design()->get_top_partition()));
    EXPECT_EQ(1, count_fdrgn_debug("BBIC skipping top partition root_partition"));
    EXPECT_EQ(1, count_fdrgn_debug("BBIC skipping partition root_partition because it is not preserved @ final"));
}

TEST_F(BBIC, FlowChecks) {
    struct CASE {
        std::string name;
        SHAPE shape;
        std::pair<std::string, std::string> setting;  // name "": none
        bool result;
        LIST messages;
    };
    SHAPE top_recompiled;
    top_recompiled.top_preserved = false;
    SHAPE all_preserved;
    all_preserved.b_preserved = true;
    // Two rules are checked, each with the setting that lifts it: the top must be preserved, and
    // at least one partition must be recompiled, as otherwise there is nothing to gain. A lifted
    // rule also posts no message.
    const std::vector<CASE> cases = {
        {"B recompiled", {}, {}, true, {}},
        {"top recompiled", top_recompiled, {}, false, {"FDRGN_BBIC_DISABLED_TOP_PARTITION_NOT_PRESERVED"}},
        {"top recompiled, allowed", top_recompiled, {"khd_bbic_allow_recompile_top", "on"}, true, {}},
        {"nothing recompiled", all_preserved, {}, false, {"FDRGN_BBIC_DISABLED_ALL_PARTITIONS_PRESERVED"}},
        {"nothing recompiled, allowed", all_preserved, {"khd_bbic_allow_no_change_flow", "on"}, true, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        open_design(shaped(c.shape));
        const std::size_t before = suite_test::messages().size();
        const auto settings = scoped(c.setting);
        EXPECT_EQ(c.result, bbic_flow_supported());
        LIST posted = message_names();
        posted.erase(posted.begin(), posted.begin() + static_cast<long>(before));
        EXPECT_EQ(c.messages, posted);
    }
}

TEST_F(BBIC, ListingNamesSelectedPartitionsInDesignOrder) {
    open_design(shaped({}));
    BBIC_PARTITION_SET selected(60);
    // An empty set posts nothing, not even the heading without entries.
    bbic_post_enabled_partitions(selected);
    EXPECT_TRUE(suite_test::messages().empty());
    // B goes in before the top but is listed after it, so the order comes from the design and not
    // from the insertion. B is recompiled and still listed: the listing takes the set as it is and
    // does not check eligibility again. The top appears under its partition name, B under its
    // instance path.
    selected.insert(partition("B"));
    selected.insert(design()->get_top_partition());
    bbic_post_enabled_partitions(selected);
    const auto posted = suite_test::messages();
    ASSERT_EQ(1U, posted.size());
    EXPECT_EQ("Fast Preservation is enabled for the following partitions.", posted[0].text);
    ASSERT_EQ(2U, posted[0].subs.size());
    EXPECT_EQ("Partition: root_partition", posted[0].subs[0].text);
    EXPECT_EQ("Partition: top|b", posted[0].subs[1].text);
}

// Restore and empty switch between the states while active; the restore at
// "final" ends it.
TEST_F(BBIC, StateMachineOnThinStates) {
    open_run(shaped({}));
    fdrgn_test::load_bundle();
    // Nothing happens before a successful initialize.
    fdrgn_bbic_empty_state();
    fdrgn_bbic_restore_state();
    EXPECT_TRUE(calls("CDB_CHIP_DB_ENTRY::set_atom_netlist").empty());

    ASSERT_TRUE(initialize());
    ASSERT_TRUE(fdrgn_bbic_is_active());
    EXPECT_EQ(1, count_fdrgn_debug("create_bbic_states_for_partition: 1 A"));
    EXPECT_EQ(1, count_fdrgn_debug("Blackboxed 1 partitions"));
    // A keeps nothing of its logic: its thin state drops its cell.
    EXPECT_EQ(1, count_fdrgn_debug("|             (_  B B i C 75% (_                |"));
    EXPECT_EQ(1, count_fdrgn_debug("| Before: 4"));
    EXPECT_EQ(1, count_fdrgn_debug("| After : 3"));
    // Both pointers are kept to compare identity later: a switch has to link these very netlists
    // to the box again, and a copy with equal contents would fail the checks.
    CDB_ATOM_NETLIST* full = partition("A")->get_state(KHD_PARTITION::DEFAULT)->get_netlist();
    CDB_ATOM_NETLIST* thin = depopulate_a();
    CDB_ATOM_BLACKBOX* box = m_design.box("top|a");
    // The placement database is set up by hand so that the switches have one to deal with. Without
    // it the checks of is_initted and of the push line further down would have nothing to show.
    PLACE_DB::get().initialize(design()->get_top_partition()->get_netlist());

    // The current snapshot decides what a restore means. At "placed" the full netlist comes back
    // for the time being and fast preservation stays active, so a later empty can switch to the
    // thin state again.
    m_design.set_snapshot("placed");
    suite_test::clear_calls();
    fdrgn_bbic_restore_state();
    EXPECT_TRUE(fdrgn_bbic_is_active());
    EXPECT_EQ(KHD_PARTITION::DEFAULT, partition("A")->get_active_state());
    EXPECT_EQ(full, box->get_child_netlist());
    EXPECT_TRUE(PLACE_DB::is_initted());
    // The port maps are left alone here, so this restore did not go through the preparation that
    // SwitchPreparation tests: with a placement database present, that one calls destroy_instance.
    EXPECT_TRUE(calls("U2B2_PORT_MAP_INTERFACE::destroy_instance").empty());

    fdrgn_bbic_empty_state();
    EXPECT_EQ(KHD_PARTITION::BBIC_DEPOPULATED, partition("A")->get_active_state());
    EXPECT_EQ(thin, box->get_child_netlist());
    // After the switch the bundle has to refer to the top's netlist, not to that of the partition
    // just switched.
    EXPECT_EQ(design()->get_top_partition()->get_netlist(), DBCM_BUNDLE_SINGLETON::get_bundle()->get_atom_netlist());

    m_design.set_snapshot("final");
    fdrgn_bbic_restore_state();
    EXPECT_FALSE(fdrgn_bbic_is_active());
    EXPECT_EQ(KHD_PARTITION::DEFAULT, partition("A")->get_active_state());
    // Every box is relinked and the placement database indexes the design again.
    EXPECT_EQ(full, box->get_child_netlist());
    // B was never selected and has no thin state, but its box is checked too, since the final
    // switch has to leave the whole hierarchy linked.
    EXPECT_EQ(partition("B")->get_netlist(), m_design.box("top|b")->get_child_netlist());
    EXPECT_TRUE(PLACE_DB::is_initted());
    // The count runs over the whole test, so a result of one also shows that the earlier restore
    // and the empty did not push to the placement database.
    EXPECT_EQ(1, count_fdrgn_debug("BBIC is pushing new data to the PLACE_DB Singleton."));

    // A second restore does nothing.
    suite_test::clear_calls();
    // The final restore has cleared the active flag, which turns this call into a no-op just like
    // the ones before initialize.
    fdrgn_bbic_restore_state();
    EXPECT_TRUE(calls("CDB_CHIP_DB_ENTRY::set_atom_netlist").empty());

    fdrgn_bbic_shutdown();
    // Ending fast preservation does not by itself drop the thin state's data; the check is made
    // after shutdown, which has to remove it even though the flag is already off.
    EXPECT_FALSE(partition("A")->has_state(KHD_PARTITION::BBIC_DEPOPULATED));
    EXPECT_EQ(1, count_fdrgn_debug("        BBiC"));
}

TEST_F(BBIC, ShutdownBeforeInitializeAndWhileActive) {
    open_run(shaped({}));
    // Shutdown has to work without an earlier initialize: it logs its summary and leaves the flag
    // off.
    fdrgn_bbic_shutdown();
    EXPECT_EQ(1, count_fdrgn_debug("        BBiC"));
    EXPECT_FALSE(fdrgn_bbic_is_active());

    ASSERT_TRUE(initialize());
    depopulate_a();
    // A run that stopped before Finalize: the final switch first, then the
    // thin states go.
    fdrgn_bbic_shutdown();
    // No snapshot is set to "final" in this test, so shutdown has to force the final switch
    // itself. It must come before the thin states are removed, or A and its box would be left with
    // a netlist that no longer exists.
    EXPECT_FALSE(fdrgn_bbic_is_active());
    EXPECT_EQ(KHD_PARTITION::DEFAULT, partition("A")->get_active_state());
    EXPECT_FALSE(partition("A")->has_state(KHD_PARTITION::BBIC_DEPOPULATED));
    EXPECT_EQ(partition("A")->get_netlist(), m_design.box("top|a")->get_child_netlist());
    EXPECT_EQ(2, count_fdrgn_debug("        BBiC"));
}

// The final restore makes the preserved parent of a recompiled partition
// writable, unless preservation is inherited.
TEST_F(BBIC, FinalRestoreOfTheParentsReadOnlyStatus) {
    for (const bool inherit : {false, true}) {
        SCOPED_TRACE(inherit ? "inherit" : "no inherit");
        open_run(shaped({}));
        ASSERT_TRUE(initialize());
        depopulate_a();
        m_design.set_snapshot("final");
        // The setting is made after initialize and so is read by the restore, not remembered from
        // the start.
        SETTINGS_SCOPE setting({{"khd_inherit_preservation", inherit ? "on" : "off"}});
        fdrgn_bbic_restore_state();
        const KHD_PARTITION* top = design()->get_top_partition();
        // The top is the parent of the recompiled B. Without inheritance its state loses the
        // read-only mark and its netlist becomes modifiable; with it both stay as they were. The
        // two must change together, so both are checked.
        EXPECT_EQ(inherit, top->get_state(KHD_PARTITION::s_unspecified)->get_db_state().is_read_only());
        EXPECT_EQ(!inherit, top->get_netlist()->is_modifiable());
        // A itself has no recompiled child: it stays preserved.
        EXPECT_TRUE(partition("A")->get_state(KHD_PARTITION::DEFAULT)->get_db_state().is_read_only());
        // Each pass shuts down before the next one opens a run, which removes A's thin state along
        // with the old design.
        fdrgn_bbic_shutdown();
    }
}

TEST_F(BBIC, FinalRestoreIgnoresPartialReconfigurationAndRejectsTwoParents) {
    // B is a partial-reconfiguration partition: its parent stays read-only.
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|t").box("top|a", {{"i", true}}, false).box("top|b", {{"i", true}}, true);
    // B is recompiled as in the default shape, where the top would become writable. The one
    // difference that matters is pr_partition, which takes B out of the search for recompiled
    // children.
    b.partition("A", "top|a").pr_partition("B", "top|b").preserved_top().assignment("FAST_PRESERVE", "AUTO", "top|a");
    open_run(b);
    ASSERT_TRUE(initialize());
    m_design.set_snapshot("final");
    fdrgn_bbic_restore_state();
    EXPECT_TRUE(design()->get_top_partition()->get_state(KHD_PARTITION::s_unspecified)->get_db_state().is_read_only());

    // Two preserved parents of recompiled partitions.
    DESIGN_BUILDER two("duskar_s1");
    // C is recompiled below the preserved A, and B below the preserved top. That gives two parents
    // to make writable, A and the top, where the restore accepts at most one.
    two.lcell("top|t").box("top|a", {}, false).box("top|a|c", {{"i", true}}, true);
    two.box("top|b", {{"i", true}}, true);
    two.partition("A", "top|a").partition("C", "top|a|c").partition("B", "top|b").preserved_top();
    two.assignment("FAST_PRESERVE", "AUTO", "top|a");
    open_run(two);
    ASSERT_TRUE(initialize());
    m_design.set_snapshot("final");
    EXPECT_INTERNAL_ERROR(fdrgn_bbic_restore_state(), "work.size() <= 1U");
}

// The switch preparation: in order, and a timing netlist left in memory is
// an internal error.
TEST_F(BBIC, SwitchPreparation) {
    open_run(shaped({}));
    fdrgn_test::load_bundle();  // the push refreshes its port maps
    PLACE_DB::get().initialize(design()->get_top_partition()->get_netlist());
    suite_test::clear_calls();
    // The preparation is called directly, without initialize, and returns the flags of what it
    // reset. They have to be handed to bbic_push_to_place_db afterwards, which rebuilds the
    // placement database from them.
    const std::set<int> flags = bbic_prepare_partition_switch();
    EXPECT_EQ(std::set<int>{0}, flags);
    EXPECT_FALSE(PLACE_DB::is_initted());
    EXPECT_TRUE(fdrgn_test::in_order(calls(), {"FITCC_ENV::delete_tdc_utility_completely()",
                                               "U2B2_PORT_MAP_INTERFACE::destroy_instance()"}));
    // The links are cut for B as well as for A, so no box keeps pointing to a netlist during the
    // switch. Until the push, code that descends through a box finds null.
    EXPECT_EQ(nullptr, m_design.box("top|a")->get_child_netlist());
    EXPECT_EQ(nullptr, m_design.box("top|b")->get_child_netlist());
    // Without a placement database nothing is reset; the push then leaves
    // it alone.
    EXPECT_TRUE(bbic_prepare_partition_switch().empty());
    // With empty flags the push still links the boxes to their netlists again but creates no
    // placement database. The call after it, with the saved flags, does create one, and it indexes
    // the top's netlist.
    bbic_push_to_place_db({}, true);
    EXPECT_FALSE(PLACE_DB::is_initted());
    EXPECT_EQ(partition("A")->get_netlist(), m_design.box("top|a")->get_child_netlist());
    bbic_push_to_place_db(flags, true);
    EXPECT_TRUE(PLACE_DB::is_initted());
    EXPECT_EQ(design()->get_top_partition()->get_netlist(), PLACE_DB::get().get_netlist());
}

TEST_F(BBIC, SwitchWithATimingNetlistLeftIsAnInternalError) {
    open_design(shaped({}));
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_s1"));
    // Building the timing netlist creates the very condition that the preparation refuses. A
    // caller has to get rid of that netlist before it switches partitions; having no manager at
    // all is also accepted.
    ASSERT_TRUE(TDB_MANAGER::get()->build_tdb_netlist_of_current_design({}, false));
    EXPECT_INTERNAL_ERROR(bbic_prepare_partition_switch(),
                          "TDB_MANAGER::get() == nullptr || TDB_MANAGER::get()->get_tdb_netlist() == nullptr");
}

// Initialize, the final switch and shutdown give the full state back as it was.
TEST_F(BBIC, SwitchingIsLossless) {
    open_run(shaped({}));
    const std::string a_before = suite_test::dump_partition_state(partition("A"), KHD_PARTITION::DEFAULT);
    // An empty dump would make the comparisons below pass without showing anything, so the test
    // stops here in that case.
    ASSERT_FALSE(a_before.empty());
    const std::uint32_t next = CDB_ATOM_NODE::get_next_id();
    ASSERT_TRUE(initialize());
    // The thin state's reload takes no ids for good.
    EXPECT_EQ(next, CDB_ATOM_NODE::get_next_id());
    // The dump is compared after initialize, after the final restore and after shutdown, so a
    // failure tells which of the three steps altered the full state.
    EXPECT_EQ(a_before, suite_test::dump_partition_state(partition("A"), KHD_PARTITION::DEFAULT));
    depopulate_a();
    m_design.set_snapshot("final");
    fdrgn_bbic_restore_state();
    EXPECT_EQ(a_before, suite_test::dump_partition_state(partition("A"), KHD_PARTITION::DEFAULT));
    fdrgn_bbic_shutdown();
    EXPECT_EQ(a_before, suite_test::dump_partition_state(partition("A"), KHD_PARTITION::DEFAULT));
}

// Slacks of partition routing models merge, one per element; a partition
// routed only in the chip routing has no model to give any.
TEST_F(BBIC, SlackMergeAndHiddenSlacks) {
    open_design(shaped({}));
    KHD_PARTITION* a = partition("A");
    auto model = std::make_unique<CDB_ROUTING_MODEL>(design()->model_path("A", "routing"));
    *model->get_preserved_slacks() = {{0x80000001u, 1.0f, 2.0f}, {0x80000002u, 3.0f, 4.0f}, {0x80000001u, 9.0f, 9.0f}};
    a->get_state(KHD_PARTITION::s_unspecified)->get_db_state().add_model(std::move(model));
    // B drives nothing: has_routing holds without a model.
    ASSERT_TRUE(partition("B")->has_routing());
    // These two lines secure the case being tested: has_routing is true and yet get_routing gives
    // null. The merge must test the pointer itself, as relying on has_routing would make it follow
    // a null one.
    ASSERT_EQ(nullptr, partition("B")->get_routing());

    const CDB_RE_PRESSLACK_CONTAINER merged = bbic_merge_partition_slacks();
    // The model holds three records for two elements. The first record of an element wins:
    // 0x80000001 keeps 1.0 and 2.0, and the later 9.0 and 9.0 are dropped.
    EXPECT_EQ((CDB_RE_PRESSLACK_CONTAINER{{0x80000001u, 1.0f, 2.0f}, {0x80000002u, 3.0f, 4.0f}}), merged);

    BBIC_ROUTING_TO_KEEP keep(60);
    // Routing in the keep set stays visible, so its slack needs no saving. Of the two merged
    // records 0x80000002 is skipped for that reason, and 0x80000001 alone goes into the chip's
    // container for hidden routing.
    keep.insert(0x80000002u);
    CDB_CHIP_DB_ENTRY* chip = design()->get_current_settings()->get_chip_entry();
    bbic_preserve_hidden_slacks(chip, keep, merged);
    EXPECT_EQ((CDB_RE_PRESSLACK_CONTAINER{{0x80000001u, 1.0f, 2.0f}}),
              *chip->get_preserved_slacks_on_routing_hidden_by_bbic());
    EXPECT_EQ(1, count_fdrgn_debug("BBIC Preserved 1 slack records on hidden routing"));
    bbic_preserve_hidden_slacks(chip, keep, {});
    EXPECT_EQ(1, count_fdrgn_debug("BBIC Preserved 0 slack records on hidden routing"));
}

TEST_F(BBIC, DumpsOffWriteNothing) {
    // The temporary directory is entered before the run opens, so a dump written under a relative
    // name would land there and be found by the check at the end.
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    open_run(shaped({}));
    const BBIC_DUMP_COUNTERS before = bbic_dump_counters();
    ASSERT_TRUE(initialize());
    m_design.set_snapshot("final");
    fdrgn_bbic_restore_state();
    const BBIC_DUMP_COUNTERS after = bbic_dump_counters();
    // The counters are compared with their values before the run, so the test does not need them
    // to start at zero.
    EXPECT_EQ(before.netlist, after.netlist);
    EXPECT_EQ(before.routing, after.routing);
    EXPECT_EQ(before.directives, after.directives);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.dir()));
}

TEST_F(BBIC, DumpsOnAreNumberedByKind) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE debug({{"khd_bbic_debug", "on"}});
    open_run(shaped({}));
    ASSERT_TRUE(initialize());
    m_design.set_snapshot("final");
    fdrgn_bbic_restore_state();
    // Numbers run separately for each kind of dump: the netlists go from 000 to 002, while the
    // directives start at 000 on their own. The suffix names the moment: initial, bboxed after the
    // thin states are in place, and done after the final restore.
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::debug_lines("FDRGN"),
                                     {"Dumping netlist to bbic-netlist-000-initial.dump",
                                      "Dumping directives to bbic-directives-000-initial.dump",
                                      "Dumping netlist to bbic-netlist-001-bboxed.dump",
                                      "Dumping netlist to bbic-netlist-002-done.dump"}));
    for (const char* file : {"bbic-routing-000-initial.rt", "bbic-routing-001-bboxed.rt", "bbic-routing-002-done.rt"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_FALSE(calls("CUT_ATOM_DUMPER::dump_atom_netlist(").empty());
}

// With the root-only debug setting the run ends after the top's states;
// the keep sets are owned, so nothing leaks or is freed twice.
TEST_F(BBIC, RootOnlyDebugEndsTheRun) {
    open_run(shaped({}));
    SETTINGS_SCOPE root_only({{"khd_bbic_debug_root_only", "on"}});
    EXPECT_INTERNAL_ERROR(initialize(), "!ini_debug_top");
    // The top's states come first and the run stops right after them, so the line for A must not
    // appear.
    EXPECT_EQ(0, count_fdrgn_debug("create_bbic_states_for_partition: 1 A"));
}

TEST_F(BBIC, RestoreAllPartitionsRenewsThePartialReconfigurationUtility) {
    open_run(shaped({}));
    ASSERT_TRUE(initialize());
    m_design.set_snapshot("final");
    suite_test::clear_calls();
    bbic_restore_all_partitions();
    EXPECT_FALSE(fdrgn_bbic_is_active());
    EXPECT_EQ(1, count_fdrgn_debug("BBIC: Done - restored all original partition contents!"));
    // The order matters: the basic atom information is loaded again before the
    // partial-reconfiguration utility is replaced, and the netlist is marked as modified last,
    // once the new utility exists.
    EXPECT_TRUE(fdrgn_test::in_order(calls(), {"FITCC_DESIGN::load_basic_atom_information()",
                                               "FITCC_KHD_PR_UTILITY::destroy_instance()",
                                               "FITCC_KHD_PR_UTILITY::get_new_instance()",
                                               "FITCC_ENV::indicate_that_atom_netlist_is_modified()"}));
    EXPECT_NE(nullptr, FITCC_KHD_PR_UTILITY::get_existing_instance());
}

}  // namespace
