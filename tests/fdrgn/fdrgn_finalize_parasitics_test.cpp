// The incremental timing update after SPaR and the parasitic hold fixer on
// a placed and routed Brisa design: what each setting changes, the wires
// hung off the routing, the partitions' dangling-wire lists, the preserved
// router slacks, the failure limit and the worker counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_finalize_parasitics.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_manager.h"

namespace {

using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Everything up to the read_sdc flag, so cutting this prefix off a journal entry leaves "true" or
// "false". If an argument of the call changes, no entry matches and the lists of refreshes come
// out empty.
const std::string REFRESH =
    "TDC_ACCESSORIES::refresh_timing(cmp, netlist, null, false, false, {1000, false, -2147483647, -2147483647, "
    "-2147483647}, 0) -> read_sdc=";
const std::string SCCS = "sta_mark_sccs_as_potentially_stale()";

// Compares whole entries, so a line with an extra blank or a different id does not count.
bool has(const LIST& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Searching backwards from position 0 can match at the start alone, which makes rfind a prefix
// test.
int count_prefix(const LIST& entries, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Input pins through chains of logic cells into registers and on into a
// second register and an output pin: enough routed connections between
// blocks to hang wires off.
suite_test::DESIGN_BUILDER chains_builder() {
    // Builds three independent lanes, each going from x through a and b into r, and from r to both
    // s and y. The shared clock times the r to s connections.
    suite_test::DESIGN_BUILDER b("brisa_t1");
    b.io_in("top|clk");
    for (int lane = 0; lane < 3; ++lane) {
        const std::string l = std::to_string(lane);
        b.io_in("top|x" + l).lcell("top|a" + l, 0xAAAA).lcell("top|b" + l, 0xAAAA).ff("top|r" + l).ff("top|s" + l);
        b.io_out("top|y" + l);
        // Register to register: a timed hold path.
        b.connect("top|r" + l, CDB_OPORT_Q, 0, "top|s" + l, CDB_IPORT_D)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|r" + l, CDB_IPORT_CLK)
            .connect("top|clk~input", CDB_OPORT_O, 0, "top|s" + l, CDB_IPORT_CLK);
        // The pins are reached by the names of their buffer atoms, with ~input or ~output added to
        // the pin's name.
        b.connect("top|x" + l + "~input", CDB_OPORT_O, 0, "top|a" + l, CDB_IPORT_DATAA)
            .connect("top|a" + l, CDB_OPORT_COMBOUT, 0, "top|b" + l, CDB_IPORT_DATAA)
            .connect("top|b" + l, CDB_OPORT_COMBOUT, 0, "top|r" + l, CDB_IPORT_D)
            .connect("top|r" + l, CDB_OPORT_Q, 0, "top|y" + l + "~output", CDB_IPORT_I);
    }
    return b;
}

// Gives the tests a routed run and a clean view of what the call under test did. The journal is
// emptied after routing, while the debug lines are kept and skipped by a mark.
class PARASITICS : public fdrgn_test::RUN_TEST {
protected:
    // The chains placed and routed on brisa_t1, the journal and debug
    // lines starting afresh.
    void open_routed() { open_routed(chains_builder()); }
    // Place and route need the opened run and its bundle, and the marks are set last so that
    // routing's own entries stay out of the comparisons. A failed ASSERT leaves this function but
    // not the calling test.
    void open_routed(suite_test::DESIGN_BUILDER builder) {
        open_run(builder);
        fdrgn_test::load_bundle();
        ASSERT_TRUE(fdrgn_place());
        ASSERT_TRUE(fdrgn_route());
        suite_test::clear_calls();
        m_mark = suite_test::debug_lines("FDRGN").size();
    }
    FITCC_ENV* env() const { return FITCC_ENV::get_env(); }
    // The reference belongs to the current run's chip entry, so it has to be fetched again after a
    // shutdown.
    CDB_RE_ROUTING& routing() const { return *env()->get_chip_db_entry()->get_routing(); }
    // Returns the lines added since open_routed. Trailing newlines go, so that whole lines can be
    // compared; trailing blanks stay.
    LIST debug() const {
        LIST lines = suite_test::debug_lines("FDRGN");
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(m_mark));
        for (std::string& line : lines)
            while (!line.empty() && line.back() == '\n') line.pop_back();
        return lines;
    }
    // The element leaves of the chip routing: the dangling wires.
    std::set<std::uint32_t> leaf_elements() const {
        // A finished route ends in something that is not a routing element, so an element without
        // children is a wire that leads nowhere. The values are global ids, not route node ids.
        std::set<std::uint32_t> leaves;
        const CDB_RE_ROUTING& r = routing();
        for (int n : r.nodes())
            if (cdb_re_routing_is_element(r.get_value(n)) && r.first_child(n) < 0) leaves.insert(r.get_value(n));
        return leaves;
    }
    // Number of debug lines present before the call under test. A test that opens its run without
    // open_routed has to set it itself.
    std::size_t m_mark = 0;
};

// ---- incremental timing after SPaR --------------------------------------------------

TEST_F(PARASITICS, IncrementalTimingAfterSparRefreshesAsTheSettingsSay) {
    // One row of settings and state with the outcome it must give.
    struct CASE {
        const char* what;
        // enabled is the recompile switch for the update; modified decides whether top|a0 is
        // listed as changed by SPaR.
        bool enabled, modified;
        const char* force;
        const char* verify;
        const char* skip_setting;  // internal_tdc_disable_skipping_of_read_sdc_dont_cache before the call
        // True when the update did its work, which several of the checks below use as their
        // condition.
        bool result;
        LIST refreshes;  // read_sdc flags, in order
        bool sccs;
    };
    // A plain update refreshes without reading the SDC, and verifying adds a second refresh that
    // reads it. Forcing without changes gives a single reading refresh, and forcing together with
    // verifying still gives two.
    const CASE cases[] = {
        {"disabled", false, true, "off", "off", "", false, {}, false},
        {"nothing modified", true, false, "off", "off", "", false, {}, false},
        {"modified", true, true, "off", "off", "", true, {"false"}, true},
        {"forced without changes", true, false, "on", "off", "", true, {"true"}, false},
        {"forced, setting already on", true, false, "on", "off", "on", true, {"true"}, false},
        {"verified", true, true, "off", "on", "off", true, {"false", "true"}, true},
        {"verified and forced", true, true, "on", "on", "", true, {"false", "true"}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_SCOPE settings({{"fdrgn_force_read_sdc_after_post_spar_incremental_dat", c.force},
                                 {"fdrgn_verify_skipped_read_sdc", c.verify},
                                 {"internal_tdc_disable_skipping_of_read_sdc_dont_cache", c.skip_setting}});
        // Opened afresh for each row, since the row before it ended with a shutdown.
        open_routed();
        const std::uint32_t a0 = m_design.atom("top|a0")->get_id();
        suite_test::rapid_recompile().post_spar_incremental_dat = c.enabled;
        // Cleared first because a row that does no work leaves its list filled: the "disabled" row
        // would otherwise pass top|a0 on to "nothing modified".
        suite_test::rapid_recompile().spar_modified_atom_ids.clear();
        if (c.modified) suite_test::rapid_recompile().spar_modified_atom_ids = {a0};
        EXPECT_EQ(c.result, FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(env()));
        // Copied straight after the call, so the checks see one fixed list.
        const LIST journal = calls();
        EXPECT_EQ(c.enabled, has(debug(), "Incremental DAT after SPAR."));
        LIST refreshes;
        for (const std::string& e : journal)
            if (e.rfind(REFRESH, 0) == 0) refreshes.push_back(e.substr(REFRESH.size()));
        EXPECT_EQ(c.refreshes, refreshes);
        EXPECT_EQ(c.sccs, has(journal, SCCS));
        // Needs both conditions: the row forced without changes does its work but has no listed
        // atom to report.
        EXPECT_EQ(c.result && c.modified,
                  has(journal, "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|a0, false, true)"));
        EXPECT_EQ(c.result, has(journal, "FITCC_ENV::enable_u2b2_routing(true)"));
        // The list is consumed only by a run that did its work.
        EXPECT_EQ(c.result || !c.modified, suite_test::rapid_recompile().spar_modified_atom_ids.empty());
        // The setting is back as it was (off when it was unset).
        EXPECT_EQ(std::string(c.skip_setting) == "on",
                  static_cast<bool>(cfg_is_on("internal_tdc_disable_skipping_of_read_sdc_dont_cache", false)));
        fdrgn_shutdown_fitter();
    }
}

TEST_F(PARASITICS, ACookieMismatchIsAnInternalErrorUnlessTheReadWasForced) {
    for (const char* force : {"off", "on"}) {
        SCOPED_TRACE(force);
        SETTINGS_SCOPE settings({{"fdrgn_force_read_sdc_after_post_spar_incremental_dat", force},
                                 {"fdrgn_verify_skipped_read_sdc", "on"}});
        open_routed();
        suite_test::rapid_recompile().post_spar_incremental_dat = true;
        suite_test::rapid_recompile().spar_modified_atom_ids = {m_design.atom("top|a0")->get_id()};
        // Scripts the answers 1 and 2, so the cookie from before the SDC is read differs from the
        // one after.
        suite_test::script("sta_debug_compute_outgoing_slack_cookie", {1, 2});
        if (std::string(force) == "off") {
            // Caught by hand so that the text of the condition can be compared, which tells this
            // error from another internal error.
            try {
                (void)FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(env());
                // Reached when the call returns normally, which would mean the mismatch went
                // unnoticed.
                ADD_FAILURE() << "no internal error";
            } catch (const suite::INTERNAL_ERROR& e) {
                EXPECT_EQ("cookies don't match before/after skipping read_sdc", e.condition);
            }
        } else {
            EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(env()));
            // The expected text ends in a blank, which debug() leaves in place.
            EXPECT_TRUE(has(debug(), "cookies don't match, but not asserting because we detected this case and "
                                     "forced a read_sdc "));
        }
        // Needed after the caught error as well, because the second pass opens a new run.
        fdrgn_shutdown_fitter();
    }
}

TEST_F(PARASITICS, OnlyPlacedInterconnectRegistersThatMovedAreMarked) {
    open_routed();
    // Made an interconnect register: one at the location the recompile
    // remembers for another atom, one without a location.
    CDB_ATOM_NODE* moved = m_design.atom("top|r0");
    CDB_ATOM_NODE* unplaced = m_design.atom("top|r1");
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    // The first H4 element serves as the place; the test needs a known routing element and no
    // particular one.
    const std::uint32_t place = info->gids(DEV_ELEMENT_H4).front();
    moved->set_mode(401);
    moved->set_location(place, DEV_ELEMENT_H4);
    unplaced->set_mode(401);
    unplaced->clear_location();
    // Maps the place of top|r0 to the id of top|r1. Since the place is remembered for another
    // atom, top|r0 counts as moved.
    suite_test::rapid_recompile().placed_velp_atoms = {{place, unplaced->get_id()}};
    suite_test::rapid_recompile().post_spar_incremental_dat = true;
    // No atom is listed as modified here, so forcing is what gets the update past the point where
    // it would stop with nothing to do.
    SETTINGS_SCOPE settings({{"fdrgn_force_read_sdc_after_post_spar_incremental_dat", "on"}});
    EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::run_incremental_dat_after_spar(env()));
    const LIST journal = calls();
    // The last flag is false here, while an atom listed by SPaR is reported with true.
    EXPECT_TRUE(has(journal, "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r0, false, false)"));
    // Without a location there is nothing to compare with the remembered places, even though the
    // atom's id is among them.
    EXPECT_FALSE(has(journal, "FITCC_ENV::indicate_that_atom_netlist_is_modified(top|r1, false, false)"));
    EXPECT_TRUE(has(debug(), "SPAR found modified VELP atom id " + std::to_string(moved->get_id()) + ": top|r0"));
}

// ---- the hold fixer --------------------------------------------------------------

TEST_F(PARASITICS, AfterSparGaveUpNothingIsExamined) {
    open_routed();
    // The flag is used up by the run, as the check on it further down shows.
    suite_test::rapid_recompile().spar_gave_up = true;
    // An atom is tainted by hand so that the empty set afterwards proves that the run cleared it.
    env()->tdc_get_atom_netlist_taint_manager()->taint_atom(m_design.atom("top|a0")->get_id());
    // A static member that outlives a run, so it is reset here to make the later true meaningful.
    FDRGN_FINALIZE_PARASITICS::has_written_out_tdb = false;
    EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0));
    EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::has_written_out_tdb);
    EXPECT_FALSE(suite_test::rapid_recompile().spar_gave_up);
    EXPECT_TRUE(env()->tdc_get_atom_netlist_taint_manager()->get_set_of_tainted_atom_ids().empty());
    EXPECT_TRUE(env()->tdc_get_atom_netlist_taint_manager()->tdc_reflects_atom_netlist_exactly());
    EXPECT_FALSE(has(debug(), "Performing post finalize hold fixing operations..."));
    // Even the slacks are not preserved on this path, unlike a fixing run that merely finds
    // nothing to fix.
    EXPECT_TRUE(env()->get_chip_db_entry()->get_preserved_router_slacks()->empty());
}

// Forced fixing treats every timed connection as failing: each gets the
// first wire offered.
struct FIXED {
    bool result = false;
    // The whole routing as text, so two runs can be compared after the first has been shut down.
    std::string tree;
    // Route node ids from the top partition, in the order in which they were added.
    std::vector<std::uint32_t> dangling;
    std::size_t preserved = 0;
    LIST lines;
};

// Runs the fixer with forcing on and copies out the results. The run stays open afterwards so a
// test can look at its routing, and a test that calls fix again shuts it down first.
class PARASITICS_FIXER : public PARASITICS {
protected:
    // A fresh routed run fixed with the settings (set for the call only);
    // prepare changes the routed run first.
    FIXED fix(const std::vector<std::pair<std::string, std::string>>& extra = {},
              const std::function<void()>& prepare = {},
              suite_test::DESIGN_BUILDER builder = chains_builder()) {
        SETTINGS_SCOPE force({{"force_hold_parasitics_fixing", "on"}});
        // Old values are kept by hand because the extra settings come as a list. Keys must be
        // distinct: values are put back in the order they were saved, so a repeated key would end
        // up with an intermediate value.
        std::vector<std::pair<std::string, std::string>> saved;
        for (const auto& kv : extra) {
            saved.emplace_back(kv.first, cfg_get_value(kv.first.c_str()));
            cfg_set_value(kv.first.c_str(), kv.second.c_str());
        }
        // The extra settings are already in force here, so they act on opening, placing and
        // routing as well as on the fixer.
        open_routed(std::move(builder));
        // Runs after routing and before the fixer, which lets a test alter the routed design
        // without affecting how it was routed.
        if (prepare) prepare();
        FIXED f;
        f.result = FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0);
        f.tree = routing().debug_dump_string();
        f.dangling = KHD_ROOT::get()->get_design()->get_top_partition()->get_dangling_wires();
        f.preserved = env()->get_chip_db_entry()->get_preserved_router_slacks()->size();
        f.lines = debug();
        // Put back before returning although the run is still open, so a test that needs a setting
        // while it inspects the result has to set it again.
        for (const auto& kv : saved) cfg_set_value(kv.first.c_str(), kv.second.c_str());
        return f;
    }
};

TEST_F(PARASITICS_FIXER, WiresHangOffTheRoutingAndTheSecondRoundSeesThem) {
    // Measured on a separate run without fixing, so that leaves found later can be put down to the
    // fixer.
    const std::set<std::uint32_t> before = [&] {
        open_routed();
        return leaf_elements();
    }();
    EXPECT_TRUE(before.empty()) << "the router leaves no dangling wires";
    // Every hold slack below 100 ns is sensitive.
    const FIXED f = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"},
                         {"route_fixup_flow_parasitics_sensitive_hold_slack_ps", "100000"}});
    const std::set<std::uint32_t> leaves = leaf_elements();
    ASSERT_FALSE(leaves.empty());
    // The partition's list: the route node ids of each round's wires, in
    // gid order, the second round's after the first's.
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    // leaf_elements gives global ids and the partition holds route node ids, so one side has to be
    // converted before they can be compared.
    std::set<std::uint32_t> expected;
    for (std::uint32_t gid : leaves) expected.insert(info->get_node_id(gid));
    EXPECT_EQ(expected, std::set<std::uint32_t>(f.dangling.begin(), f.dangling.end()));
    std::vector<int> rounds;
    for (const std::string& l : f.lines) {
        int n = 0;
        // sscanf returns 1 once the number is read, whatever follows it. The count of two rounds
        // below therefore also shows that no other line starts with a number.
        if (std::sscanf(l.c_str(), "%d dangling wires were added to fix hold failures.", &n) == 1) rounds.push_back(n);
    }
    ASSERT_EQ(2u, rounds.size());
    // The two reported counts must add up to the list, which also lets the first count serve as
    // the boundary between the rounds.
    ASSERT_EQ(f.dangling.size(), static_cast<std::size_t>(rounds[0] + rounds[1]));
    EXPECT_GT(rounds[0], 0);
    // With counts of 4 and 3, entries 0 to 3 and entries 4 to 6 are each in order, but the list as
    // a whole need not be.
    EXPECT_TRUE(std::is_sorted(f.dangling.begin(), f.dangling.begin() + rounds[0]));
    EXPECT_TRUE(std::is_sorted(f.dangling.begin() + rounds[0], f.dangling.end()));
    EXPECT_EQ("Performing post finalize hold fixing operations...", f.lines.front());
    // Three chosen corners, each checked in both rounds; the second round
    // finds the wires in place and adds as many again on top.
    EXPECT_EQ(6, count_prefix(f.lines, "Checking corner "));
    EXPECT_TRUE(has(f.lines, "Checking corner slow_0.9V_100cc"));
    EXPECT_TRUE(has(f.lines, "Checking corner fast_0.9V_-40cc"));
    EXPECT_EQ(2, count_prefix(f.lines, "Performing post finalize hold fixing operations..."));
    EXPECT_GT(f.preserved, 0u);
    // Every tree that got wires was marked and found changed.
    const LIST journal = calls();
    const int marked = count_prefix(journal, "CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing(");
    EXPECT_GT(marked, 0);
    // One comparison for each round, so the changes of the second round are not lumped together
    // with those of the first.
    EXPECT_EQ(2, count_prefix(journal, "CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff() -> "));
}

TEST_F(PARASITICS_FIXER, EveryWorkerCountFindsTheSameFixes) {
    // A single worker gives the reference order that larger counts have to reproduce.
    const FIXED one = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
    fdrgn_shutdown_fitter();
    for (const char* workers : {"2", "8", "40"}) {
        SCOPED_TRACE(workers);
        const FIXED many = fix({{"route_fixup_flow_parasitics_num_parallel_threads", workers}});
        EXPECT_EQ(one.result, many.result);
        // Equal text means the same wires under the same parents. The debug lines are not
        // compared, since some of them carry a thread number.
        EXPECT_EQ(one.tree, many.tree);
        EXPECT_EQ(one.dangling, many.dangling);
        EXPECT_EQ(one.preserved, many.preserved);
        fdrgn_shutdown_fitter();
    }
}

TEST_F(PARASITICS_FIXER, NoWorkersFindNothingButSlacksArePreserved) {
    // A negative count has to behave like 0 and not start workers or fail.
    for (const char* workers : {"0", "-3"}) {
        SCOPED_TRACE(workers);
        // The wide slack limit makes sure there would be something to fix, so finding nothing is
        // due to the missing workers.
        const FIXED f = fix({{"route_fixup_flow_parasitics_num_parallel_threads", workers},
                             {"route_fixup_flow_parasitics_sensitive_hold_slack_ps", "100000"}});
        EXPECT_TRUE(f.result);
        EXPECT_TRUE(f.dangling.empty());
        EXPECT_TRUE(leaf_elements().empty());
        EXPECT_TRUE(has(f.lines, "0 dangling wires were added to fix hold failures."));
        // Three corners checked once: with no wire added there is no reason for a second round.
        EXPECT_EQ(3, count_prefix(f.lines, "Checking corner "));
        EXPECT_GT(f.preserved, 0u);
        fdrgn_shutdown_fitter();
    }
}

TEST_F(PARASITICS_FIXER, ExactlyTheFailureLimitIsAppliedOneMoreStopsTheCorner) {
    // The fixes the first corner finds.
    const FIXED all = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "2"}});
    // The line that sums up the first corner. Lines before it belong to that corner, so later
    // corners do not enter the count.
    const auto first_corner_end =
        std::find_if(all.lines.begin(), all.lines.end(),
                     [](const std::string& l) { return l.rfind("Added ", 0) == 0 && l.find("this corner") != std::string::npos; });
    const int found = static_cast<int>(std::count_if(all.lines.begin(), first_corner_end, [](const std::string& l) {
        return l.rfind("Fixing hold slack of ", 0) == 0;
    }));
    // With at least 2 fixes found, the reduced limit used below is still at least 1.
    ASSERT_GT(found, 1);
    fdrgn_shutdown_fitter();

    // A limit equal to the number found must let them all through, so the limit is inclusive.
    const FIXED exact = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "2"},
                             {"route_fixup_flow_parasitics_max_num_failures_to_fix", std::to_string(found)}});
    // Two workers are used, so the message has to be absent for both thread numbers.
    EXPECT_FALSE(has(exact.lines, "Thread 0: Exceeded maximum number of failures to fix. Stop parasitics.") ||
                 has(exact.lines, "Thread 1: Exceeded maximum number of failures to fix. Stop parasitics."));
    EXPECT_FALSE(exact.dangling.empty());
    fdrgn_shutdown_fitter();

    const FIXED over = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "2"},
                            {"route_fixup_flow_parasitics_max_num_failures_to_fix", std::to_string(found - 1)}});
    // One failure above the limit fails the whole run and not just the corner.
    EXPECT_FALSE(over.result);
    EXPECT_EQ(1, count_prefix(over.lines, "Checking corner "));
    // Takes the per-fix lines of both threads away from the lines that start with Thread. The one
    // left is the limit message, so a single thread reports it.
    EXPECT_EQ(1, count_prefix(over.lines, "Thread ") - count_prefix(over.lines, "Thread 0: Fixing") -
                     count_prefix(over.lines, "Thread 1: Fixing"));
    EXPECT_TRUE(has(over.lines, "Added 0 wires to fix this corner."));
    // Fixes already found in the corner are dropped together: the list and the routing both stay
    // without new wires.
    EXPECT_TRUE(over.dangling.empty());
    EXPECT_TRUE(leaf_elements().empty());
}

TEST_F(PARASITICS_FIXER, ExcludedWiresAndOtherRegionsAreLeftAlone) {
    const FIXED base = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
    ASSERT_FALSE(base.dangling.empty());
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    // The list holds route node ids, while the exclusion setting takes global ids.
    const std::uint32_t first = info->get_global_id(base.dangling.front());
    fdrgn_shutdown_fitter();

    // An excluded wire is never hung, and says so when it was offered first.
    const FIXED excluded = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"},
                                {"suite_blacklist_gids", std::to_string(first)}});
    EXPECT_FALSE(std::count(excluded.dangling.begin(), excluded.dangling.end(), base.dangling.front()));
    // Wires are still hung, so excluding one leads to other choices and does not end the fixing.
    EXPECT_FALSE(excluded.dangling.empty());
    fdrgn_shutdown_fitter();

    // Regions split at every column where a wire was hung: no wire hangs
    // from a parent in another region.
    const int column = info->get_route_element(first)->get_x();
    const FIXED split = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"},
                             {"suite_pr_region_boundary_x", std::to_string(column)}});
    // fix has put the setting back by now, and the region lookups below need the same boundary as
    // the run had.
    SETTINGS_SCOPE regions({{"suite_pr_region_boundary_x", std::to_string(column)}});
    const FITCC_KHD_PR_UTILITY* pr = FITCC_KHD_PR_UTILITY::get_existing_instance();
    const CDB_RE_ROUTING& r = routing();
    for (int n : r.nodes()) {
        const std::uint32_t v = r.get_value(n);
        // Keeps the hung wires alone: nodes that are not elements and elements with children are
        // passed over.
        if (!cdb_re_routing_is_element(v) || r.first_child(n) >= 0) continue;
        EXPECT_EQ(pr->get_region_of_gid(r.get_value(r.parent(n))), pr->get_region_of_gid(v)) << v;
    }
    // Without this the loop above could pass with no wire to look at.
    EXPECT_FALSE(split.dangling.empty());
}

// ---- corner choice ---------------------------------------------------------------

TEST_F(PARASITICS, CornersFollowTheVoltageFilterAndTheVariableVoltageSettings) {
    // The reference corners are slow 0.9 V 100 C and fast 0.9 V -40 C; more
    // at 0.8 V, and one at 0 C that no choice takes.
    const std::vector<DEV_TIMING_MODEL_INFO> models = {
        {0, 1, 900, 100, 1.0}, {0, 1, 900, -40, 1.0}, {1, 47, 900, -40, 1.0}, {0, 1, 800, 100, 1.0},
        {0, 1, 800, -40, 1.0}, {1, 47, 800, -40, 1.0}, {1, 47, 800, 100, 1.0}, {0, 1, 900, 0, 1.0}};
    // The names read as speed, voltage and temperature: S or F, then 9 or 8 for 0.9 V or 0.8 V,
    // then H for 100 C or C for -40 C.
    const std::string S9H = "slow_0.9V_100cc", S9C = "slow_0.9V_-40cc", F9C = "fast_0.9V_-40cc";
    const std::string S8H = "slow_0.8V_100cc", S8C = "slow_0.8V_-40cc", F8C = "fast_0.8V_-40cc",
                      F8H = "fast_0.8V_100cc";
    // One choice of settings and the corners it must select. An empty text leaves a setting
    // without a value.
    struct CASE {
        const char* what;
        bool variable;  // the part has the variable-voltage trait
        const char* slow_cold;
        const char* slow_hot;
        const char* voltage;
        const char* all;
        // Compared in order, and the order is that of the models above.
        LIST corners;
    };
    // With the trait, slow_hot brings in F8H and slow_cold brings in S8H, S8C and F8C; slow_cold 2
    // also drops S9C. Turning all corners on does not widen the choice there: with slow_hot alone
    // the result is still four corners.
    const CASE cases[] = {
        {"slow_cold > 0 lifts the filter", false, "", "", "", "", {S9H, S9C, F9C, S8H, S8C, F8C, F8H}},
        {"the reference voltages", false, "0", "", "", "", {S9H, S9C, F9C}},
        {"one voltage", false, "0", "", "800", "", {S8H, S8C, F8C, F8H}},
        {"all corners", false, "0", "", "", "on", {S9H, S9C, F9C, S8H, S8C, F8C, F8H}},
        {"variable, both on", true, "1", "1", "", "", {S9H, S9C, F9C, S8H, S8C, F8C, F8H}},
        {"variable, slow_hot only", true, "0", "1", "", "on", {S9H, S9C, F9C, F8H}},
        {"variable, slow_cold only", true, "1", "0", "", "", {S9H, S9C, F9C, S8H, S8C, F8C}},
        {"variable, slow_cold 2", true, "2", "1", "", "", {S9H, F9C, S8H, S8C, F8C, F8H}},
        {"variable, reference voltages", true, "0", "1", "-1", "", {S9H, S9C, F9C}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A Brisa part (the fitter runs on its family) with these corners.
        const auto brisa = static_cast<DEV_FAMILY_ENUM>(48);
        suite_test::DEVICE_BUILDER device(c.variable ? "vid_corners" : "fixed_corners");
        device.family(brisa).base_family(brisa).internal_family(brisa).family_trait(153);
        for (const DEV_TIMING_MODEL_INFO& m : models) device.timing_model(m);
        // The part trait is the one difference between the two devices, since both have the same
        // family and models.
        if (c.variable) device.part_trait(32);
        device.register_part();
        // With no workers nothing is added, so there is one round and each chosen corner is
        // reported once.
        SETTINGS_SCOPE settings({{"route_fixup_flow_analyze_vid_corners_slow_cold", c.slow_cold},
                                 {"route_fixup_flow_analyze_vid_corners_slow_hot", c.slow_hot},
                                 {"route_fixup_flow_analyze_voltage", c.voltage},
                                 {"route_fixup_analyze_all_corners", c.all},
                                 {"route_fixup_flow_parasitics_num_parallel_threads", "0"}});
        // Opened without placing and routing, as the choice of corners can be seen without any
        // routed connection.
        open_run(fdrgn_test::small_design_builder(c.variable ? "vid_corners" : "fixed_corners"));
        // open_routed is not used, so the mark is set here. Otherwise lines from earlier rows
        // would be read as corners of this one.
        m_mark = suite_test::debug_lines("FDRGN").size();
        EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0));
        LIST checked;
        // "Checking corner " is 16 characters long, so the rest of the line is the name of the
        // corner.
        for (const std::string& l : debug())
            if (l.rfind("Checking corner ", 0) == 0) checked.push_back(l.substr(16));
        EXPECT_EQ(c.corners, checked);
        fdrgn_shutdown_fitter();
    }
}

// ---- serialised corners ------------------------------------------------------------

// The disk writes and erasures of the serialised mode, in order: "N" the
// netlist, "C <corner>" one corner, "E <corner>" an erased corner.
LIST disk_steps(const LIST& journal) {
    // Reduces the journal to short steps so that a whole sequence can be compared at once; entries
    // of other calls are dropped.
    LIST steps;
    for (const std::string& e : journal) {
        if (e.rfind("TDB_MANAGER::write_tdb_netlist_to_disk(", 0) == 0) steps.push_back("N");
        const std::pair<std::string, std::string> kinds[] = {{"TDB_MANAGER::write_tdb_corners_to_disk(", "C "},
                                                             {"TDB_CORNER_MANAGER::erase_corner(", "E "}};
        for (const auto& call : kinds) {
            if (e.rfind(call.first, 0) != 0) continue;
            std::string corner = e.substr(call.first.size());
            // Removes the list and quote marks around the argument, so an ending such as {"x"})
            // leaves x.
            corner.erase(std::remove_if(corner.begin(), corner.end(),
                                        [](char ch) { return ch == '{' || ch == '}' || ch == ')' || ch == '"'; }),
                         corner.end());
            steps.push_back(call.second + corner);
        }
    }
    return steps;
}

TEST_F(PARASITICS_FIXER, SerialisedCornersGoToDiskAndEachRoundStopsAtItsFirstCornerWithWires) {
    {
        // Nothing found: one round; the first corner writes the netlist,
        // each later one its own corner, which is then erased.
        SETTINGS_SCOPE settings({{"parasitic_fixup_serialize_tdb_corners", "on"},
                                 {"route_fixup_flow_parasitics_num_parallel_threads", "0"}});
        open_routed();
        // The expected steps use the part's own models, so the corner names need not be written
        // out here.
        const std::vector<TDB_TIMING_MODEL> part =
            TDB_TIMING_MODEL::get_list_of_timing_models(env()->get_cmp()->get_part());
        ASSERT_EQ(3u, part.size());
        const std::string c1 = part[1].get_debug_string(), c2 = part[2].get_debug_string();
        EXPECT_TRUE(FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0));
        // The first corner is neither written nor erased by name. The second and third each give
        // the same three steps: the corner is written, the netlist is written, the corner is
        // erased.
        EXPECT_EQ((LIST{"N", "C " + c1, "N", "E " + c1, "C " + c2, "N", "E " + c2}), disk_steps(calls()));
        EXPECT_EQ(3, count_prefix(debug(), "Checking corner "));
        fdrgn_shutdown_fitter();
    }
    {
        // Every corner adds wires: each round stops after its first corner
        // and the next starts at the following one, round the doubled list.
        const FIXED f = fix({{"parasitic_fixup_serialize_tdb_corners", "on"},
                             {"route_fixup_parasitics_run_incremental_dat", "off"},
                             {"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
        LIST checked;
        for (const std::string& l : f.lines)
            if (l.rfind("Checking corner ", 0) == 0) checked.push_back(l.substr(16));
        // Two passes over three corners, with one corner to a round.
        ASSERT_EQ(6u, checked.size());
        // The second half repeats the first in the same order, so a round takes up where the one
        // before it stopped and wraps at the end.
        EXPECT_EQ(LIST(checked.begin(), checked.begin() + 3), LIST(checked.begin() + 3, checked.end()));
        EXPECT_EQ(3u, std::set<std::string>(checked.begin(), checked.end()).size());
        EXPECT_EQ(6, count_prefix(f.lines, "Stop this round of hold parasitic fixing"));
        EXPECT_EQ(6, count_prefix(f.lines, "Performing post finalize hold fixing operations..."));
        // Nothing goes to disk when each round ends at its first corner, unlike the run above that
        // moves from corner to corner.
        EXPECT_TRUE(disk_steps(calls()).empty());
        EXPECT_FALSE(f.dangling.empty());
        fdrgn_shutdown_fitter();
    }
    // With the incremental delay annotation on, the first added wire ends
    // the pass with the setting's error, and the run is failed.
    SETTINGS_SCOPE settings({{"force_hold_parasitics_fixing", "on"},
                             {"parasitic_fixup_serialize_tdb_corners", "on"},
                             {"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
    // Run directly and not through fix, since the expected result is an error and the setting
    // error flag is checked before and after the shutdown.
    open_routed();
    EXPECT_FALSE(FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0));
    EXPECT_EQ((LIST{"Cannot use setting parasitic_fixup_serialize_tdb_corners=on: the incremental timing update after "
                    "hold fixing does not work with serialized timing corners (turn "
                    "route_fixup_parasitics_run_incremental_dat off to use it)"}),
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_TRUE(fdrgn_has_setting_error());
    fdrgn_shutdown_fitter();
    // The shutdown clears the flag, so the error does not carry over into a later run.
    EXPECT_FALSE(fdrgn_has_setting_error());
}

// ---- effective sources ---------------------------------------------------------------

TEST_F(PARASITICS, EffectiveSourcesStepBackThroughInterconnectRegistersWithoutAPlace) {
    // r0 drives s0 and the output pin; its own input may be cut, so that a
    // walk back through it finds no source.
    enum PLACE { PLACE_KEPT, PLACE_NONE, PLACE_WIRE };
    // One state of top|r0 before the fixer runs. The first three fields describe the change and
    // the last the outcome.
    struct CASE {
        const char* what;
        bool interconnect;
        PLACE place;
        // Cutting the input makes the walk visible: if it steps back through r0 it finds nothing,
        // and if it stops at r0 the cut has no effect.
        bool cut;
        bool no_source;  // the walk goes back through r0 and finds nothing
    };
    // No source is found when three things hold together: r0 is an interconnect register, it has
    // no place of its own or sits on a wire, and its input is cut. The other rows each lack one of
    // these.
    const CASE cases[] = {
        {"placed interconnect register, input cut", true, PLACE_KEPT, true, false},
        {"interconnect register without a place", true, PLACE_NONE, false, false},
        {"interconnect register without a place, input cut", true, PLACE_NONE, true, true},
        {"interconnect register on a wire, input cut", true, PLACE_WIRE, true, true},
        {"plain register without a place, input cut", false, PLACE_NONE, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SETTINGS_SCOPE settings({{"force_hold_parasitics_fixing", "on"},
                                 {"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
        // r0 is changed after routing, so the design is placed and routed as an ordinary one and
        // the fixer meets the changed atom.
        open_routed();
        CDB_ATOM_NODE* r0 = m_design.atom("top|r0");
        if (c.interconnect) r0->set_mode(CDB_MODE_INTERCONNECT_REG);
        if (c.place == PLACE_NONE) r0->clear_location();
        if (c.place == PLACE_WIRE)
            r0->set_location(DMGR_UTILITY::get_current_device()->get_route_info()->gids(DEV_ELEMENT_H4).front(),
                             DEV_ELEMENT_H4);
        // Cutting the net at this point leaves the existing routes of r0's output in place, so its
        // hold failures are still examined.
        if (c.cut) m_design.iterm("top|r0", CDB_IPORT_D)->disconnect_from_source();
        (void)FDRGN_FINALIZE_PARASITICS::run(env(), {}, 0);
        const LIST lines = debug();
        EXPECT_EQ(c.no_source, has(lines, "No effective source for this hold failure. Skip."));
        // The other failures still get wires.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Added ", 0) == 0 && l.rfind("Added 0 ", 0) != 0 && l.find("this failure.") != std::string::npos;
        }));
        fdrgn_shutdown_fitter();
    }
}

// ---- partitions and fan-out limits -------------------------------------------------

// The outcome of applying the first fix found for the sink of `sink_atom`
// whose source is `source_atom`: the line that ends it.
std::string applied(const LIST& lines, const CDB_ATOM_NODE* sink_atom, const CDB_ATOM_NODE* source_atom) {
    // The dots after the second id are part of the pattern: they stop id 12 from matching a line
    // for id 123.
    char head[160];
    std::snprintf(head, sizeof head, "at iterm node id = %u with source node id = %u...", sink_atom->get_id(),
                  source_atom->get_id());
    const std::string ends[] = {"This hold failure is not fixable by PR requirement. Skip.",
                                "This hold failure is not fixable in this partition. Skip.",
                                "No partition owns both ends of this hold failure. Skip.",
                                "No effective source for this hold failure. Skip."};
    // Finds the fix of this connection and then takes the first line after it that closes a fix.
    // With several fixes of the same connection, the earliest one with a closing line decides.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->rfind("Fixing hold slack of ", 0) != 0 || it->find(head) == std::string::npos) continue;
        for (auto next = it + 1; next != lines.end(); ++next) {
            if (next->rfind("Added ", 0) == 0 && next->find("this failure.") != std::string::npos) return *next;
            if (std::find(std::begin(ends), std::end(ends), *next) != std::end(ends)) return *next;
        }
    }
    // Matches none of the endings, so went_in gives false and the text appears in the failure
    // output.
    return "(not applied)";
}

// A fix that went in; it may add no wire when an earlier fix of the same
// net already hung the wire it would take.
bool went_in(const std::string& outcome) {
    // The check on "this failure." keeps the summary of a corner from being taken for a fix.
    return outcome.rfind("Added ", 0) == 0 && outcome.find("wires to fix this failure.") != std::string::npos;
}

// The chains with partition p over box top|p: register t inside takes x0's
// pin through port i and drives register u inside and, through port o,
// register s3 outside.
suite_test::DESIGN_BUILDER partition_builder(bool modifiable) {
    suite_test::DESIGN_BUILDER b = chains_builder();
    // The ports are numbered in this order, so i is 0, clk is 1 and o is 2; the connections to
    // top|p below use these numbers.
    b.box("top|p", {{"i", true}, {"clk", true}, {"o", false}}, modifiable).partition("p", "top|p");
    b.ff("top|p|t").ff("top|p|u");
    b.ff("top|s3");
    b.connect("top|x0~input", CDB_OPORT_O, 0, "top|p", 20, 0)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|p", 20, 1)
        .connect("top|p|i", CDB_OPORT_PORTOUT, 0, "top|p|t", CDB_IPORT_D)
        .connect("top|p|clk", CDB_OPORT_PORTOUT, 0, "top|p|t", CDB_IPORT_CLK)
        .connect("top|p|clk", CDB_OPORT_PORTOUT, 0, "top|p|u", CDB_IPORT_CLK)
        .connect("top|p|t", CDB_OPORT_Q, 0, "top|p|u", CDB_IPORT_D)
        .connect("top|p|t", CDB_OPORT_Q, 0, "top|p|o", 20, 0)
        .connect("top|p", 3, 2, "top|s3", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|s3", CDB_IPORT_CLK);
    return b;
}

// The chains with an empty partition p.
suite_test::DESIGN_BUILDER empty_partition_builder() {
    // The box has no ports and no atoms, so the chains stay outside p and p can be given other
    // contents later.
    suite_test::DESIGN_BUILDER b = chains_builder();
    b.box("top|p", {}).partition("p", "top|p");
    return b;
}

// Returns null for an unknown name. The callers use the result at once, so the name has to exist
// in the design.
KHD_PARTITION* partition_named(const std::string& name) {
    for (KHD_PARTITION* p : KHD_ROOT::get()->get_design()->get_partitions())
        if (p->get_name() == name) return p;
    return nullptr;
}

TEST_F(PARASITICS_FIXER, FixesBelongToTheCommonAncestorAndAFrozenPartitionKeepsItsRouting) {
    // Expected outcomes for the three connections of t, told apart by which end lies inside p.
    struct CASE {
        bool modifiable;
        bool inside;    // t -> u, both ends in p
        bool leaving;   // t -> s3 through port o
        bool entering;  // x0's pin -> t through port i
    };
    // Freezing p blocks a connection whose source t is inside, whether it stays in p or leaves it.
    // The entering one still gets its fix, because its source is the pin outside.
    for (const CASE& c : {CASE{true, true, true, true}, CASE{false, false, false, true}}) {
        SCOPED_TRACE(c.modifiable ? "modifiable" : "not modifiable");
        const FIXED f = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "2"}}, {},
                            partition_builder(c.modifiable));
        const CDB_ATOM_NODE* t = m_design.atom("top|p|t");
        // Arguments are the sink and then the source, so this reads the fix of t driving u.
        const std::string inside = applied(f.lines, m_design.atom("top|p|u"), t);
        const std::string leaving = applied(f.lines, m_design.atom("top|s3"), t);
        const std::string entering = applied(f.lines, t, m_design.atom("top|x0~input"));
        EXPECT_EQ(c.inside, went_in(inside)) << inside;
        EXPECT_EQ(c.leaving, went_in(leaving)) << leaving;
        EXPECT_EQ(c.entering, went_in(entering)) << entering;
        if (!c.modifiable) {
            // The two refusals differ: with both ends inside, p itself may not be changed, while
            // for the leaving connection the common ancestor is the root and the source's
            // partition stands in the way.
            EXPECT_EQ("This hold failure is not fixable by PR requirement. Skip.", inside);
            EXPECT_EQ("This hold failure is not fixable in this partition. Skip.", leaving);
        }
        // Wires of a failure inside p are p's; the others the root's.
        EXPECT_EQ(c.inside, !partition_named("p")->get_dangling_wires().empty());
        EXPECT_FALSE(f.dangling.empty());
        fdrgn_shutdown_fitter();
    }
}

TEST_F(PARASITICS_FIXER, APartitionWithoutANetlistKeepsTheWiresItsRoutingHolds) {
    // An empty partition p; the wire the fixer hangs first in the root.
    const FIXED base = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"}}, {},
                           empty_partition_builder());
    ASSERT_FALSE(base.dangling.empty());
    // The first wire of an undisturbed run. The fixer would take it again in the second run if
    // nothing held it.
    const std::uint32_t wire = base.dangling.front();
    fdrgn_shutdown_fitter();

    // p now has no netlist, only routing over that wire.
    const auto depopulate = [&] {
        KHD_DESIGN* khd = KHD_ROOT::get()->get_design();
        KHD_PARTITION* p = partition_named("p");
        KHD_PARTITION_STATE* state = p->create_state(KHD_PARTITION::BBIC_DEPOPULATED);
        // The model is filled before it is handed to the state, because after the move this
        // pointer is empty.
        auto model = std::make_unique<CDB_ROUTING_MODEL>(khd->model_path("p", "routing"));
        {
            // The inner block ends the routing builder, which works on the model's routing, before
            // the model is moved away.
            suite_test::ROUTING_BUILDER rb(model->get_routing(), m_design);
            rb.path(rb.virtual_source(), {wire});
        }
        state->get_db_state().add_model(std::move(model));
        // Done last, so p switches to a state that already has its routing.
        p->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
        ASSERT_FALSE(p->has_netlist());
    };
    // Passed as the prepare step, so p loses its netlist after routing and before the fixer looks
    // at it.
    const FIXED f = fix({{"route_fixup_flow_parasitics_num_parallel_threads", "1"}}, depopulate,
                        empty_partition_builder());
    // The run reports false although other wires were added, as the list checked below shows.
    EXPECT_FALSE(f.result);
    EXPECT_TRUE(has(f.lines, "This hold failure is not fixable in this partition. Skip."));
    // The held wire goes to neither list: the root leaves it alone, and p gets no entry for it.
    EXPECT_FALSE(std::count(f.dangling.begin(), f.dangling.end(), wire));
    EXPECT_FALSE(f.dangling.empty());
    EXPECT_TRUE(partition_named("p")->get_dangling_wires().empty());
}

TEST_F(PARASITICS_FIXER, TheArchitecturesFanOutLimitBoundsTheWiresHungFromOneElement) {
    namespace fs = std::filesystem;
    // The most children of a wire (a routing element with a length) in the
    // routing. Unbounded, the first round hangs one wire below a wire of the
    // path and the second round one more.
    const auto widest = [&] {
        // Counts the children of each wire and keeps the largest count, which is 0 for a routing
        // without wires.
        int most = 0;
        const CDB_RE_ROUTING& r = routing();
        const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
        for (int n : r.nodes()) {
            if (!cdb_re_routing_is_element(r.get_value(n))) continue;
            const DYGR_ROUTE_ELEMENT* e = info->get_route_element(r.get_value(n));
            // Pins and other elements without a length are left out, so a large fan-out there does
            // not hide the result for wires.
            if (e == nullptr || e->get_length() <= 0) continue;
            int children = 0;
            // Children form a linked list that a negative id ends.
            for (int c = r.first_child(n); c >= 0; c = r.next_sibling(c)) ++children;
            most = std::max(most, children);
        }
        return most;
    };
    // The architecture with a fan-out limit of 2 (datum 21) on every wire
    // kind (the process makes the part's device once, from this copy).
    std::string text = suite_test::architecture_text();
    for (const char* kind : {"H1", "V1", "H2", "H4", "V4", "H6", "V8", "H12"}) {
        // The text up to the value of datum 20, where the new datum is to be inserted.
        const std::string key = std::string("\"") + kind + "\": {\"20\": ";
        const std::size_t at = text.find(key);
        ASSERT_NE(std::string::npos, at) << kind;
        // Skips one character after the key, which is the value of datum 20. With a value of 3,
        // {"20": 3 becomes {"20": 3, "21": 2, so the value must be a single digit.
        text.insert(at + key.size() + 1, ", \"21\": 2");
    }
    const fs::path dir = suite_test::data_dir_with_architecture("korvane_fanout", text);
    // The directory is passed as an extra setting so that it is in force before the run is opened
    // and the device is made.
    const FIXED bounded = fix({{"suite_data_dir", dir.string()},
                               {"route_fixup_flow_parasitics_num_parallel_threads", "1"}});
    // Can go once fix has returned, since the run is complete and the routing examined below is in
    // memory.
    fs::remove_all(dir);
    // The limit counts the children that were there before as well: a wire of the path with one
    // child may take one more, and a third is refused.
    EXPECT_LE(widest(), 2);
    // Shows that the limit was really met, so the bound above is not met just because few wires
    // were hung.
    EXPECT_TRUE(std::any_of(bounded.lines.begin(), bounded.lines.end(), [](const std::string& l) {
        return l.rfind("Seeing fanout limit of 2 for node id ", 0) == 0;
    }));
    EXPECT_FALSE(bounded.dangling.empty());
}

}  // namespace
