// The retime stage: its early exits, the choice of the timing view it hands
// the retimer (with the disk copy's deletes and write-backs), the retimer's
// view in the fast-forward snapshot, the retiming library environment (its
// loader errors and flags) and Finalize's post-fit DAT refresh.
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_snapshot.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb_manager.h"

namespace {

using fdrgn_test::in_order;
using fdrgn_test::message_names;
using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;
using SNAP = KHD_SNAPSHOT_BASE;

// Journal entries that contain any of the words.
LIST calls_with(std::initializer_list<const char*> words) {
    // Entries come back in journal order, so callers can compare the list with an exact sequence
    // as well as count it.
    LIST out;
    for (const std::string& c : calls())
        for (const char* w : words)
            if (c.find(w) != std::string::npos) {
                out.push_back(c);
                // One matching word is enough. Going on would list an entry twice when it contains
                // two of the words, and the exact counts and lists below would be off.
                break;
            }
    return out;
}

// Fixture for the stage tests. A test opens a run, sets flags and settings, makes a snapshot
// current with set_snapshot, calls the stage and then reads the journal and the debug lines. Flags
// and netlists are prepared before set_snapshot where the test looks at the journal, so that it
// holds only what the stage did.
class RETIME : public fdrgn_test::RUN_TEST {
protected:
    // The run has to be open first, because set_snapshot works on the current design. What opening
    // writes to the journal and the debug output is thereby left out of the checks too.
    void open_at(const std::string& part, SNAP::ENUM snapshot) {
        open_run(part);
        set_snapshot(snapshot);
    }
    // Makes the snapshot current and starts the journal and debug lines that
    // the checks below look at afresh.
    void set_snapshot(SNAP::ENUM snapshot) {
        // A fatal assertion leaves only the function it stands in. If the switch fails, the
        // journal and the mark stay as they were and the calling test still goes on, with the
        // failure recorded.
        ASSERT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().set_current_snapshot(KHD_SNAPSHOT(snapshot),
                                                                                             false, false));
        // Cleared after the switch, since the switch itself is journaled as
        // KHD_DATABASE_UTILS::set_current_snapshot and would otherwise show up among the stage's
        // own calls.
        suite_test::clear_calls();
        // The debug lines are not cleared but skipped: with 12 lines present the mark is 12, and
        // debug_count starts at index 12, the first line written afterwards.
        m_debug_mark = suite_test::debug_lines("FDRGN").size();
    }
    // FDRGN debug lines since set_snapshot: exactly the line, or starting with
    // the prefix.
    int debug_count(const std::string& line, bool prefix = false) const {
        const LIST lines = suite_test::debug_lines("FDRGN");
        int n = 0;
        // For a prefix, rfind with position 0 can match only at the start of the line, so the same
        // text further along does not count.
        for (std::size_t i = m_debug_mark; i < lines.size(); ++i)
            n += prefix ? lines[i].rfind(line, 0) == 0 : lines[i] == line;
        return n;
    }

    // Until set_snapshot has run, the mark is 0 and debug_count looks at the whole output.
    std::size_t m_debug_mark = 0;
};

// ---- early exits -----------------------------------------------------------

struct EXIT_CASE {
    const char* what;
    SNAP::ENUM snapshot;
    // Inputs, copied into the scripted device state before the stage runs.
    bool velp, enabled, emulate;
    // What retime() must return. An early exit is not by itself a failure: a disabled retimer
    // gives true, a device without interconnect registers gives false.
    bool result;
    LIST messages;  // names, in post order
    bool continues;  // reaches the timing view
};

TEST_F(RETIME, EarlyExitsBySnapshotAndRetimerState) {
    open_run("brisa_t1");
    // The emulation rows also have the device and the retimer switched on, so emulation alone
    // causes their exit. The final snapshot exits without a message in the last two groups, where
    // retimed and fastforward each post their own.
    const std::vector<EXIT_CASE> cases = {
        {"emulation in retimed", SNAP::RETIMED, true, true, true, true,
         {"FDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_RETIME"}, false},
        {"emulation in final", SNAP::FINAL, true, true, true, true,
         {"FDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_RETIME"}, false},
        {"emulation in placed goes on", SNAP::PLACED, true, true, true, true, {}, true},
        {"no interconnect registers in retimed", SNAP::RETIMED, false, false, false, false,
         {"FDRGN_FDRGN_VELA_RETIMER_UNSUPPORTED_DEVICE"}, false},
        {"no interconnect registers in fastforward", SNAP::FASTFORWARD, false, false, false, false,
         {"FDRGN_FDRGN_VELA_FASTFORWARD_UNSUPPORTED_DEVICE"}, false},
        {"no interconnect registers in final", SNAP::FINAL, false, false, false, false, {}, false},
        {"retimer disabled in retimed", SNAP::RETIMED, true, false, false, true,
         {"FDRGN_FDRGN_VELA_RETIMER_NOT_ENABLED"}, false},
        {"retimer disabled in fastforward", SNAP::FASTFORWARD, true, false, false, true,
         {"FDRGN_FDRGN_FASTFORWARD_NOT_ENABLED"}, false},
        {"retimer disabled in final", SNAP::FINAL, true, false, false, true, {}, false},
    };
    for (const EXIT_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        suite_test::velp().velp_device = k.velp;
        suite_test::velp().retimer_enabled = k.enabled;
        suite_test::velp().fast_forward_emulate = k.emulate;
        // The debug flow keeps the continuing case short of the clock routing.
        suite_test::velp().debugging_flow = true;
        set_snapshot(k.snapshot);
        // Messages pile up over the cases, as set_snapshot restarts only the journal and the debug
        // mark. With 3 messages already there, the first 3 names are dropped below and the rest
        // belong to this case.
        const std::size_t before = suite_test::messages().size();
        EXPECT_EQ(k.result, FDRGN_EXPERT::get().retime());
        LIST posted = message_names();
        posted.erase(posted.begin(), posted.begin() + static_cast<long>(before));
        // The end message is left out of the comparison, so the table names only the messages that
        // tell the exits apart.
        std::erase(posted, "FDRGN_FITTER_VELA_RETIMER_END");
        EXPECT_EQ(k.messages, posted);
        // The request for the timing view is the first sign looked for that the stage got past its
        // exits; an early exit must leave no such journal entry.
        EXPECT_EQ(k.continues, !calls_with({"get_tdc_utility_or_create_if_necessary"}).empty());
    }
}

TEST_F(RETIME, SkipsWhenItsSettingSaysSo) {
    open_at("brisa_t1", SNAP::RETIMED);
    SETTINGS_SCOPE settings({{"flow_skip_retime_stage", "on"}});
    suite_test::velp().velp_device = false;  // would fail if it went on
    EXPECT_TRUE(FDRGN_EXPERT::get().retime());
    // No name is filtered out here, so even the stage's end message would fail the test.
    EXPECT_TRUE(suite_test::messages().empty());
}

// ---- the timing view -------------------------------------------------------

struct VIEW_CASE {
    // The first five flags set up the case; request and the four flags after it are what the stage
    // must then do.
    const char* what;
    bool always_rebuild, to_routed;
    // Before the stage: a timing netlist in memory, and in retimer mode.
    bool in_memory, retimer_mode;
    bool unmodifiable;
    // First argument of the timing view request. In the cases below, 0 goes with deleting the disk
    // copy and 2 with keeping it.
    int request;
    bool disk_read, disk_delete, write_back, routed_write;
};

TEST_F(RETIME, TheTimingViewRequestWithDiskDeletesAndWriteBacks) {
    open_run("brisa_t1");
    suite_test::velp().debugging_flow = true;  // the retimer runs, the clock routing does not
    // Request 0 has three separate causes here: the always-rebuild setting, a netlist in memory
    // outside retimer mode, and an unmodifiable partition. A netlist already in retimer mode is
    // used without a write-back, and then the routed setting has no effect. The unmodifiable row
    // has that setting on and does write back, yet must not write to routed.
    const std::vector<VIEW_CASE> cases = {
        {"nothing in memory: read from disk", false, false, false, false, false, 2, true, false, true, false},
        {"always rebuild", true, false, true, false, false, 0, false, true, true, false},
        {"in memory, not in retimer mode", false, false, true, false, false, 0, false, true, true, false},
        {"in memory in retimer mode: no write-back", false, true, true, true, false, 2, false, false, false, false},
        {"an unmodifiable partition", false, true, false, false, true, 0, false, true, true, false},
        {"written to routed too", false, true, false, false, false, 2, true, false, true, true},
    };
    for (const VIEW_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"fit_retime_always_rebuild_netlist", k.always_rebuild ? "on" : "off"},
                                 {"fdrgn_retimer_write_netlist_to_routed_snapshot", k.to_routed ? "on" : "off"}});
        // The cases share one run, so the timing utility and the netlist left by the previous case
        // have to go before this one sets up its own starting state.
        FITCC_ENV::get_env()->delete_tdc_utility_completely();
        TDB_MANAGER* tdb = TDB_MANAGER::get();
        tdb->delete_tdb_netlist();
        // retimer_mode matters only inside this branch; with nothing in memory there is no netlist
        // for it to describe.
        if (k.in_memory) {
            ASSERT_TRUE(tdb->build_tdb_netlist_of_current_design({}, k.retimer_mode));
        }
        m_design.top()->set_modifiable(!k.unmodifiable);
        // Comes after the preparation, so that the deletes and the build above are not counted as
        // the stage's work.
        set_snapshot(SNAP::RETIMED);

        EXPECT_TRUE(FDRGN_EXPERT::get().retime());
        // Put back before the checks, because the ASSERT below can leave the test body early.
        m_design.top()->set_modifiable(true);

        const LIST requests = calls_with({"FITCC_ENV::get_tdc_utility_or_create_if_necessary"});
        // Fatal, because requests[0] is read next and an empty list has no such element.
        ASSERT_EQ(1u, requests.size());
        // Only the beginning of the entry is compared: the request and the 3 after it. The
        // remaining arguments are left open.
        EXPECT_EQ(0u, requests[0].rfind("FITCC_ENV::get_tdc_utility_or_create_if_necessary(" +
                                            std::to_string(k.request) + ", 3, ",
                                        0))
            << requests[0];
        // Made while the retimer mode lasts, so the view is the retimer's.
        EXPECT_TRUE(in_order(calls(), {"FITCC_TDC_RETIMER_MODE::FITCC_TDC_RETIMER_MODE()", requests[0],
                                       "FITCC_TDC_RETIMER_MODE::~FITCC_TDC_RETIMER_MODE()",
                                       "FITCC_TDC_UTILITY::prepare_for_retiming()"}));
        // Holds in each case, including the one that started with a netlist outside retimer mode,
        // so the stage has to change the mode there.
        EXPECT_TRUE(tdb->is_retimer_mode());
        // The attempt is recognised by its failure line. The case must still end with a view, and
        // the table expects that view to be written back.
        EXPECT_EQ(k.disk_read ? 1 : 0, debug_count("Reading tdb netlist from disk: failed"));
        EXPECT_EQ(k.disk_delete, !calls_with({"TDB_MANAGER::delete_tdb_netlist_from_disk"}).empty());
        EXPECT_EQ(k.write_back ? 1 : 0, debug_count("Writing back tdb netlist to current snapshot"));
        // Writing to routed moves the design path there and must move it back to retimed, in that
        // order. In the other cases the path must not be touched at all.
        const LIST paths = calls_with({"KHD_DESIGN::set_current_path"});
        if (k.routed_write)
            EXPECT_EQ((LIST{"KHD_DESIGN::set_current_path(builder/routed//)",
                            "KHD_DESIGN::set_current_path(builder/retimed//)"}),
                      paths);
        else
            EXPECT_EQ(LIST{}, paths);
    }
}

// ---- the retimer's view in fastforward ---------------------------------------

TEST_F(RETIME, TheRetimersViewGoesToFastforwardAndTheRunComesBackToRetimed) {
    open_run("brisa_t1");
    SETTINGS_SCOPE settings({{"fdrgn_write_rtm_view_to_disk", "on"}});
    KDB_STATE& state = KHD_ROOT::get()->get_design()->get_top_partition()->get_state(KHD_PARTITION::s_unspecified)
                           ->get_db_state();
    struct CASE {
        const char* what;
        SNAP::ENUM snapshot;
        // Turning this on must suppress the write although the snapshot is retimed and the setting
        // is on.
        bool debugging_flow;
        bool written;
    };
    const CASE cases[] = {
        {"retimed", SNAP::RETIMED, false, true},
        {"fastforward keeps its own", SNAP::FASTFORWARD, false, false},
        {"the post-retime debug flow", SNAP::RETIMED, true, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        suite_test::velp().debugging_flow = k.debugging_flow;
        // Set again for each case, since a case that writes leaves the state writable. Starting
        // from read-only is what lets the checks tell whether the stage lifted it.
        state.set_read_only(true);
        set_snapshot(k.snapshot);
        EXPECT_TRUE(FDRGN_EXPERT::get().retime());
        // Narrowed to snapshot switches, commits and netlist writes, which are the steps whose
        // order decides where the view ends up.
        const LIST sequence = calls_with({"KHD_DATABASE_UTILS::", "TDB_MANAGER::write_tdb_netlist_to_disk"});
        if (!k.written) {
            EXPECT_EQ(0, debug_count("Update TDB_MODEL path: builder/fastforward//timing_netlist"));
            EXPECT_TRUE(state.is_read_only());
            continue;
        }
        // The write and the commit must fall between the switch to fastforward and the next switch
        // to routed; the commit's entry names the snapshot it went to. The way back passes through
        // routed before retimed.
        EXPECT_TRUE(in_order(sequence, {"KHD_DATABASE_UTILS::set_current_snapshot(routed, false, true)",
                                        "KHD_DATABASE_UTILS::set_current_snapshot(fastforward, false, false)",
                                        "TDB_MANAGER::write_tdb_netlist_to_disk() -> none",
                                        "KHD_DATABASE_UTILS::commit_design(true) -> fastforward",
                                        "KHD_DATABASE_UTILS::set_current_snapshot(routed, false, true)",
                                        "KHD_DATABASE_UTILS::set_current_snapshot(retimed, false, true)"}));
        EXPECT_EQ(1, debug_count("Update TDB_MODEL path: builder/fastforward//timing_netlist"));
        // The journal shows the switches requested; this checks the snapshot that is really
        // current afterwards, which is the one the case started in.
        EXPECT_EQ(SNAP::RETIMED, fdrgn_get_current_snapshot().value());
        // The setting must not be left on once the stage has returned.
        EXPECT_FALSE(cfg_is_on("khd_skip_cached_model_copy", false));
        EXPECT_FALSE(state.is_read_only());
    }
}

// ---- Finalize's post-fit DAT refresh -----------------------------------------

TEST_F(RETIME, PostFitDatRefreshRebuildsAndRetimesOnlyWhenAsked) {
    open_at("brisa_t1", SNAP::FINAL);
    struct CASE {
        const char* what;
        bool velp, refresh, post_route_rtm;
        // The exact timing view requests expected; an empty list means that the stage must make
        // none.
        LIST requests;
        bool retimed;
    };
    const std::string rebuild =
        "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, set 5, false, false, true, true, null, false, false)";
    // The first row has both settings on, so the device alone must be what stops the work. The
    // last two rows turn on one setting each, which shows that the rebuild and the retiming do not
    // depend on each other.
    const std::vector<CASE> cases = {
        {"no retiming environment", false, true, true, {}, false},
        {"defaults", true, false, false, {}, false},
        {"refresh", true, true, false, {rebuild}, false},
        {"post-route retiming", true, false, true, {}, true},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"fdrgn_enable_post_fit_dat_refresh", k.refresh ? "on" : "off"},
                                 {"fitcc_enable_post_route_rtm", k.post_route_rtm ? "on" : "off"}});
        suite_test::velp().velp_device = k.velp;
        // Repeated for each case to start the journal and the debug mark again; otherwise the
        // rebuild of the refresh case would still be listed in the next one.
        set_snapshot(SNAP::FINAL);
        EXPECT_TRUE(FDRGN_EXPERT::get().post_fit_dat_refresh());
        EXPECT_EQ(k.requests, calls_with({"FITCC_ENV::get_tdc_utility_or_create_if_necessary"}));
        if (!k.requests.empty()) {
            // The netlist has to be marked as modified before the view is requested, so the order
            // is checked and not just the presence of both calls.
            EXPECT_TRUE(in_order(calls(), {"FITCC_ENV::indicate_that_atom_netlist_is_modified()", rebuild}));
        }
        // do_retime writes this line once per call, which makes it the sign that retiming ran. It
        // is matched as a prefix because a value follows.
        EXPECT_EQ(k.retimed ? 1 : 0, debug_count("before do_retime cookie: ", true));
    }
}

// ---- the retiming library environment -----------------------------------------

TEST_F(RETIME, AFreshEnvironmentHasItsFlagsOffAndPassesConstraintCopiesThrough) {
    // The region gives top|a a location constraint to copy, while top|x~input is given none.
    open_run(fdrgn_test::small_design_builder("brisa_t1").region("top|a", "X1Y1"));
    FDRGN_RTM_ENV env;
    for (int i = 0; i < FDRGN_RTM_ENV::FLAG_COUNT; ++i) EXPECT_FALSE(env.get_flag(i));
    // Declared after env and owned by the test, so it is destroyed before the environment it was
    // made from. The stage keeps the same order.
    std::unique_ptr<RTM_UTILITY> utility(env.create_rtm_utility(nullptr));
    ASSERT_NE(nullptr, utility);
    EXPECT_EQ(FITCC_ENV::get_env()->get_atom_netlist(), env.get_atom_netlist());
    EXPECT_EQ(m_cmp.get(), env.get_cmp());
    EXPECT_NE(nullptr, env.get_atom_mod_utility());
    EXPECT_TRUE(in_order(calls(), {"FITCC_ENV::create_atom_mod_utility_for_algorithm(7, null)"}));

    FITCC_DESIGN* design = FITCC_ENV::get_env()->get_design();
    // The atom constraints compared below belong to this load, so it must succeed before anything
    // is copied.
    ASSERT_TRUE(design->load_atom_information_which_requires_basic_information_load());
    CDB_ATOM_NODE* a = m_design.atom("top|a");
    CDB_ATOM_NODE* r = m_design.atom("top|r");
    EXPECT_TRUE(env.copy_atom_location_constraints(a, r, true, false));
    // There is nothing to copy from this source, and the false result must reach the caller. As
    // top|a is the target here, the comparison that follows also shows that the failed copy left
    // its constraint alone.
    EXPECT_FALSE(env.copy_atom_location_constraints(m_design.atom("top|x~input"), a, false, true));
    EXPECT_EQ(design->get_atom_location_constraint(a->get_id())->locked_constraints(),
              design->get_atom_location_constraint(r->get_id())->locked_constraints());
    // Each call must reach the design exactly once, with the atoms, both flags and the result
    // unchanged.
    EXPECT_EQ((LIST{"FITCC_DESIGN::copy_atom_location_constraints(top|a, top|r, true, false) -> true",
                    "FITCC_DESIGN::copy_atom_location_constraints(top|x~input, top|a, false, true) -> false"}),
              calls_with({"copy_atom_location_constraints"}));
}

TEST_F(RETIME, MissingRunPartsAreInternalErrorsAndALibraryTheSettingNamesIsTheSettingsError) {
    const std::string missing = "/nonexistent/libkorvane_rtm_missing.so";
    {
        SCOPED_TRACE("no fitter environment");
        // Opens a design without a run, so no fitter environment exists when the utility is
        // requested.
        open_design("brisa_t1");
        FDRGN_RTM_ENV env;
        EXPECT_INTERNAL_ERROR((void)env.create_rtm_utility(nullptr), "env");
    }
    {
        SCOPED_TRACE("no fitter design: found before the library is loaded");
        // The switch is on only while the environment is made. Left on, it would also take the
        // design from the run opened further down.
        suite_test::fitcc().without_design = true;
        // Held in a local so that the environment lasts through the check and is gone before
        // open_run sets up its own.
        auto env_without_design = suite_test::make_fitter_env(m_design, m_cmp.get());
        suite_test::fitcc().without_design = false;
        // The unusable library name makes the order visible: if loading came first, the error
        // would be about the library and not about m_design.
        SETTINGS_SCOPE settings({{"rtm_library_name", missing}});
        FDRGN_RTM_ENV env;
        EXPECT_INTERNAL_ERROR((void)env.create_rtm_utility(nullptr), "m_design");
    }
    // Opened only now, because the two blocks above depend on there being no complete run.
    open_run("brisa_t1");
    set_snapshot(SNAP::RETIMED);
    {
        SCOPED_TRACE("a null utility");
        // Scripts the library's factory to fail once, so the library loads but hands back no
        // utility.
        suite_test::script("rtm_utility_factory", {false});
        EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_retime(), "rtm_util");
    }
    // A library the user named that cannot be used: the setting's error,
    // the stage fails, nothing of the library is called.
    const std::string noentry = suite_test::build_library("libkorvane_rtm_noentry.so");
    // The two ways a named library can fail: the file cannot be opened, or it opens but lacks the
    // factory symbol. The texts are the dynamic loader's own, which the error message must pass on
    // unchanged.
    const struct {
        std::string library;
        std::string loader_text;
    } cases[] = {
        {missing, missing + ": cannot open shared object file: No such file or directory"},
        {noentry, noentry + ": undefined symbol: rtm_utility_factory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        SETTINGS_SCOPE settings({{"rtm_library_name", c.library}});
        suite_test::clear_calls();
        // Errors from the previous library remain in the list, so the check is for exactly one
        // more than before.
        const std::size_t errors = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        EXPECT_FALSE(fdrgn_retime());
        const std::vector<std::string> texts = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        ASSERT_EQ(errors + 1, texts.size());
        EXPECT_EQ("Cannot use setting rtm_library_name=" + c.library + ": the retiming library cannot be used: " +
                      c.loader_text,
                  texts.back());
        EXPECT_TRUE(calls("RTM_UTILITY::").empty());
        // Drops the recorded setting error so that it does not carry over to the next library.
        fdrgn_clear_setting_error();
    }
}

// ---- delay-calculation debug runs instead of retiming -------------------------

TEST_F(RETIME, DebugRacadRunsReplaceTheRetimerAndFinishAfterTheLastRun) {
    open_at("brisa_t1", SNAP::RETIMED);
    // Two additional calls make three runs: DEBUG-RACAD, DEBUG-RACAD-1 and DEBUG-RACAD-2. The
    // calculation options are therefore set three times, and the reporting is ended once, just
    // before the last report.
    SETTINGS_SCOPE settings({{"fdrgn_debug_run_racad_instead_of_retime", "on"},
                             {"fdrgn_debug_run_additional_racad_calls", "2"},
                             {"fdrgn_debug_run_racad_router_mode", "on"}});
    EXPECT_TRUE(FDRGN_EXPERT::get().retime());
    EXPECT_EQ((LIST{"TDC_ACCESSORIES::report_timing(Pre-DEBUG-RACAD, true)",
                    "TDC_ACCESSORIES::prepare_routing_aware_delay_calculation()",
                    "TDC_ACCESSORIES::set_calculation_options(1101)", "TDC_ACCESSORIES::report_timing(DEBUG-RACAD, true)",
                    "TDC_ACCESSORIES::set_calculation_options(1101)",
                    "TDC_ACCESSORIES::report_timing(DEBUG-RACAD-1, true)",
                    "TDC_ACCESSORIES::set_calculation_options(1101)", "TDC_ACCESSORIES::end_report_timing(cmp)",
                    "TDC_ACCESSORIES::report_timing(DEBUG-RACAD-2, true)"}),
              calls_with({"TDC_ACCESSORIES::"}));
    // The debug runs take the place of the retimer, so do_retime must not be entered.
    EXPECT_EQ(0, debug_count("before do_retime cookie: ", true));
    // The runs leave the design as it was.
    LIST cookies;
    // Only the part from the first colon on is kept, since the words before it may differ between
    // the line written before the runs and the one after.
    for (const std::string& line : suite_test::debug_lines("FDRGN"))
        if (line.find("do_debug_racad cookie: ") != std::string::npos) cookies.push_back(line.substr(line.find(": ")));
    // Fatal, because both elements are read next: one cookie from before the runs and one from
    // after.
    ASSERT_EQ(2u, cookies.size());
    EXPECT_EQ(cookies[0], cookies[1]);
    EXPECT_EQ(1, debug_count("DEBUG-RACAD-2 elapsed time = ", true));

    // The debug runs need a timing netlist in memory. Without one, do_debug_racad must stop with
    // an internal error and not build its own.
    TDB_MANAGER::get()->delete_tdb_netlist();
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().do_debug_racad(), "tdb_netlist");
}

TEST_F(RETIME, TheRetimerSeesItsFlagsAsTheStageSetsThem) {
    struct CASE {
        const char* what;
        SNAP::ENUM snapshot;
        const char* spar_flow;
        const char* expand_labs;
        const char* seen;
    };
    // Read the three digits from left to right. The first is 1 when LAB expansion is on, the
    // second when the SPaR flow is on in retimed, the third when it is on in final. So final with
    // both settings on gives 101, and turning LAB expansion off leaves 001.
    const CASE cases[] = {
        {"retimed", SNAP::RETIMED, "on", "on", "RTM_UTILITY::retime(flags=110)"},
        {"final", SNAP::FINAL, "on", "on", "RTM_UTILITY::retime(flags=101)"},
        {"routed", SNAP::ROUTED, "on", "on", "RTM_UTILITY::retime(flags=100)"},
        {"without the SPaR flow", SNAP::RETIMED, "off", "on", "RTM_UTILITY::retime(flags=100)"},
        {"without LAB expansion", SNAP::FINAL, "on", "off", "RTM_UTILITY::retime(flags=001)"},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        // The driver reads the SPaR switch when it is made.
        SETTINGS_SCOPE settings({{"fdrgn_finalize_spar_flow", k.spar_flow},
                                 {"fitcc_tdc_util_expand_labs_for_retimer", k.expand_labs}});
        // Reopened for each case, after the settings are in place, so that a driver made for this
        // run sees this case's switch.
        open_at("brisa_t1", k.snapshot);
        EXPECT_TRUE(FDRGN_EXPERT::get().do_retime());
        // Comparing the whole list also requires that the retimer is called exactly once.
        EXPECT_EQ(LIST{k.seen}, calls_with({"RTM_UTILITY::retime("}));
        // One utility per call, deleted before its environment.
        EXPECT_TRUE(in_order(calls(), {"rtm_utility_factory(env)", k.seen,
                                       "AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(7)"}));
        EXPECT_EQ(1, debug_count("before do_retime cookie: ", true));
    }
}

}  // namespace
