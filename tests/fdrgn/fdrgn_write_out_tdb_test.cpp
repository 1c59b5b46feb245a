// The timing-netlist write-out's decisions (what it passes on, when it
// skips, deletes or writes) and the taint listing of the post-retime debug
// flow; fast forward's port-map rebuild before the retime stage.
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// The journal entries of the write-out and the disk copy.
LIST tdb_calls() {
    // Matches by substring because entries start with differing class names.
    // "tdb_netlist_from_disk" is also how a deletion is caught, being part of
    // "delete_tdb_netlist_from_disk". Journal order is kept, so callers can compare sequences.
    LIST out;
    for (const std::string& c : calls())
        if (c.find("write_out_tdb_netlist") != std::string::npos || c.find("tdb_netlist_to_disk") != std::string::npos ||
            c.find("tdb_netlist_from_disk") != std::string::npos)
            out.push_back(c);
    return out;
}

// Opens a run on a chosen part and places the design in a chosen snapshot, the starting point for
// each write-out decision.
class WRITE_OUT_TDB : public fdrgn_test::RUN_TEST {
protected:
    void open_at(const char* part, KHD_SNAPSHOT_BASE::ENUM snapshot) {
        open_run(std::string(part));
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(KHD_SNAPSHOT(snapshot),
                                                                                             false, false));
        // Opening the run and switching snapshots may leave entries of their own; clearing last
        // means a test sees only what it triggers itself.
        suite_test::clear_calls();
    }
};

// One case of the write-out's decisions. Whether intermediate snapshots
// are written is decided once per process, so each test takes one value.
struct DECISION {
    // Label shown in the failure trace, which tells the rows of a table apart.
    const char* what;
    bool velp;
    KHD_SNAPSHOT_BASE::ENUM snapshot;
    // The flag "second" is the second argument of write_out_tdb_netlist, sta_reports becomes a
    // setting, and emulate goes into the suite's device state.
    bool second, sta_reports, emulate;
    // Expected journal entries in order; an empty list means that nothing is written or deleted.
    LIST calls;
};

// Needs a run already opened by open_at. Every row sets all its inputs afresh, so none inherits a
// value from the row before. The write-out must return true even when it decides to do nothing. A
// snapshot that cannot be set ends the loop, leaving later rows unchecked.
void run(const std::vector<DECISION>& cases) {
    for (const DECISION& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"fdrgn_finalize_create_sta_reports", k.sta_reports ? "on" : "off"}});
        suite_test::velp().velp_device = k.velp;
        suite_test::velp().fast_forward_emulate = k.emulate;
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(
            KHD_SNAPSHOT(k.snapshot), false, false));
        suite_test::clear_calls();
        EXPECT_TRUE(FDRGN_EXPERT::get().write_out_tdb_netlist(true, k.second));
        EXPECT_EQ(k.calls, tdb_calls());
    }
}

// The two outcomes differ only in the flag handed to FITCC_ENV; the disk copy follows in both.
const LIST WRITE_TRUE = {"FITCC_ENV::write_out_tdb_netlist(true)", "TDB_MANAGER::write_tdb_netlist_to_disk() -> none"};
const LIST WRITE_FALSE = {"FITCC_ENV::write_out_tdb_netlist(false)",
                          "TDB_MANAGER::write_tdb_netlist_to_disk() -> none"};

TEST_F(WRITE_OUT_TDB, DecisionsWithIntermediateSnapshots) {
    // Has to be in force before the first write-out, which would otherwise settle the choice
    // without it.
    SETTINGS_SCOPE settings({{"fit2_force_intermediate_snapshot_write", "on"}});
    open_at("duskar_s1", KHD_SNAPSHOT_BASE::ROUTED);
    // "second" is false throughout, yet the first two rows write, because intermediate snapshots
    // are on. The device flag turns the argument to false, and adding emulation suppresses the
    // write in both RETIMED and FINAL.
    const std::vector<DECISION> cases = {
        {"plain device", false, KHD_SNAPSHOT_BASE::ROUTED, false, false, false, WRITE_TRUE},
        {"interconnect-register device passes false", true, KHD_SNAPSHOT_BASE::ROUTED, false, false, false,
         WRITE_FALSE},
        {"fast-forward emulation in retimed", true, KHD_SNAPSHOT_BASE::RETIMED, false, false, true, {}},
        {"fast-forward emulation in final", true, KHD_SNAPSHOT_BASE::FINAL, false, false, true, {}},
        {"fastforward without its setting", false, KHD_SNAPSHOT_BASE::FASTFORWARD, false, false, false, {}},
    };
    run(cases);
}

TEST_F(WRITE_OUT_TDB, DecisionsWithoutIntermediateSnapshots) {
    open_at("duskar_s1", KHD_SNAPSHOT_BASE::ROUTED);
    // The first row has the same inputs as "plain device" in the previous test but writes nothing.
    // The last row keeps STA reports on outside FINAL and still writes, so the deletion needs both
    // the FINAL snapshot and the reports.
    const std::vector<DECISION> cases = {
        {"second false", false, KHD_SNAPSHOT_BASE::ROUTED, false, false, false, {}},
        {"final with STA reports deletes the disk copy", false, KHD_SNAPSHOT_BASE::FINAL, true, true, false,
         {"TDB_MANAGER::delete_tdb_netlist_from_disk()"}},
        {"final without STA reports", false, KHD_SNAPSHOT_BASE::FINAL, true, false, false, WRITE_TRUE},
        {"retimed still writes", false, KHD_SNAPSHOT_BASE::RETIMED, true, true, false, WRITE_TRUE},
    };
    run(cases);
}

TEST_F(WRITE_OUT_TDB, TheHoldFixersWriteInFinalizeIsKept) {
    open_at("duskar_s1", KHD_SNAPSHOT_BASE::FINAL);
    // Set by hand to stand for an earlier write. With "second" true, the FINAL rows above either
    // write or delete, so an empty journal here is due to this flag.
    FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = true;
    EXPECT_TRUE(FDRGN_EXPERT::get().write_out_tdb_netlist(true, true));
    // The flag is static and would carry over into later tests, so it is reset before the result
    // is checked.
    FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;
    EXPECT_EQ(LIST{}, tdb_calls());
}

TEST_F(WRITE_OUT_TDB, PostRetimeDebugFlowListsTaintsUpToTheLimitThenClearsThem) {
    SETTINGS_SCOPE settings({{"fit2_force_intermediate_snapshot_write", "on"}});
    suite_test::velp().debugging_flow = true;
    open_at("duskar_s1", KHD_SNAPSHOT_BASE::RETIMED);
    FITCC_ENV* env = FITCC_ENV::get_env();
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = env->tdc_get_atom_netlist_taint_manager();
    const std::uint32_t first = 1000000;  // no atom has these ids
    // Thirty taints are more than the 21 lines expected below, so the listing has to stop at its
    // limit.
    for (std::uint32_t i = 0; i < 30; ++i) taints->taint_atom(first + i);
    EXPECT_TRUE(FDRGN_EXPERT::get().write_out_tdb_netlist(true, true));
    EXPECT_EQ(1, count_fdrgn_debug("Ignoring taints for EA flow since we don't want to rebuild U2B2/DAT/TDB!"));
    int listed = 0;
    // Adds one for each line that begins with "Atom " and reports an unknown taint.
    for (const std::string& line : suite_test::debug_lines("FDRGN"))
        listed += line.rfind("Atom ", 0) == 0 && line.find(" was tainted: unknown") != std::string::npos;
    EXPECT_EQ(21, listed);
    // All thirty must be gone, including the nine that were never listed.
    EXPECT_TRUE(taints->get_set_of_tainted_atom_ids().empty());
}

TEST_F(WRITE_OUT_TDB, FastForwardRebuildsPortMapsThenRetimes) {
    open_at("brisa_s1", KHD_SNAPSHOT_BASE::FASTFORWARD);
    EXPECT_TRUE(FDRGN_EXPERT::get().fastforward());
    // The test taints nothing itself and still expects this line exactly once.
    EXPECT_EQ(1, count_fdrgn_debug("Rebuild U2B2 before FASTFORWARD if design is tainted!"));
    // open_at cleared the journal, so this entry can only come from the fastforward call.
    EXPECT_TRUE(fdrgn_test::in_order(calls(), {"FITCC_ENV::enable_u2b2_routing(true)"}));
}

}  // namespace
