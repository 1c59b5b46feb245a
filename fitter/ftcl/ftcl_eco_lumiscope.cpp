// The post-fit tap flow's driver: whether it runs, the three eco words and
// the tap state of the process.
#include "fitter/ftcl/ftcl_eco_lumiscope.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/khd_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/spam.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/kdb_service.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdc.h"

namespace {

// Replaces only the library's answer on whether taps are needed; the other conditions of
// should_run_spam still apply in a test.
bool s_tap_flow_needed_for_tests = false;
// The one tap state of the process, made by the first process_lmsc.
std::unique_ptr<FTCL_ECO_LUMISCOPE> l_spam_state;
// True only around the eco connect of one tap.
bool s_tap_connect_in_progress = false;

constexpr int LMSC_FILE_VARIABLE = 1517;
constexpr int LMSC_SECTION_TYPE = 20;
// Implement options of the editor's timing update.
constexpr std::uint8_t STA_PERFORM_ANALYSIS = 2;
constexpr std::uint8_t STA_INCREMENTAL = 4;
// Bounds the rounds of run_attempts, which count from 0, so round 9 is the last.
constexpr unsigned MAX_ATTEMPTS = 10;

FITCC_ENV* checked_env() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    KORVANE_CHECK_TEXT(env->get_cmp() != nullptr, "cmp");
    return env;
}

// The current design's snapshot; none without an open project.
KHD_SNAPSHOT current_snapshot() {
    // Returned as constructed when there is no root, no design or no snapshot name in the current
    // path.
    KHD_SNAPSHOT snapshot;
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_design() == nullptr) return snapshot;
    const std::string name = root->get_design()->get_current_path().get_snapshot();
    if (!name.empty()) snapshot.from_string(name);
    return snapshot;
}

// Compares numerically, so it depends on the snapshot values being in flow order, with the earlier
// stages below FINAL.
bool is_early(KHD_SNAPSHOT snapshot) { return static_cast<int>(snapshot.value()) < KHD_SNAPSHOT_BASE::FINAL; }

bool eval_driver(Tcl_Interp* interp, const std::string& command) {
    return ftcl_lmsc_eval_bool(interp, command, LMSC_EVAL_FORM::DRIVER);
}

// Null arguments read as an empty operand, the same as a word called without one.
std::string operand(VTCL_ARGS* args) {
    return args != nullptr ? args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1) : std::string();
}

// Compares the last five characters and folds only A to Z, independent of the locale: "top.LMSC"
// and a bare ".lmsc" both match. process_lmsc_changes uses this to tell a file name from a list of
// taps.
bool ends_with_lmsc(const std::string& text) {
    static const char SUFFIX[] = ".lmsc";
    const std::size_t n = sizeof(SUFFIX) - 1;
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[text.size() - n + i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != SUFFIX[i]) return false;
    }
    return true;
}

// Keeps empty pieces, so n separators give n + 1 pieces: "a,,b" gives three and an empty text
// gives one. parse_explicit_list depends on this to count the fields of a tap.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

// Points LMSC_FILE at the operand; false (after its debug line) when the
// project has no such assignment.
bool change_lmsc_file(CMP_FACADE* cmp, const std::string& file) {
    HDB_SECTION* global = cmp->get_option_interface();
    HDB_SECTION* section = global != nullptr ? global->find_section(LMSC_SECTION_TYPE, "") : nullptr;
    if (section != nullptr) {
        const auto option =
            HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(section, LMSC_FILE_VARIABLE, true);
        if (option && option->get_assignment() != nullptr) {
            // Copied for the debug line before the assignment is overwritten.
            const std::string old_value = option->get_value();
            option->get_assignment()->set_value(file, nullptr);
            ftcl_debug(2, "Changed LMSC_FILE from %s to %s", old_value.c_str(), file.c_str());
            return true;
        }
    }
    ftcl_debug(2, "Error: failed to modify LMSC_FILE to %s", file.c_str());
    return false;
}

// "bp/target,bp/target,...": the taps of an explicit list, in its order.
std::vector<LMSC_TAP_CONNECTION> parse_explicit_list(const std::string& text) {
    std::vector<LMSC_TAP_CONNECTION> taps;
    // A bad entry is dropped and the rest go on: with known ports a and c, "a/x,b,c/y" gives two
    // taps. Each entry needs exactly one slash, so "a/x/y" splits into three fields and is
    // dropped. The port must also resolve, which needs the boundary ports entered beforehand.
    for (const std::string& piece : split(text, ',')) {
        const std::vector<std::string> fields = split(piece, '/');
        if (fields.size() != 2) {
            ftcl_debug(2, "Unrecognized format: %s", piece.c_str());
            continue;
        }
        if (ftcl_lmsc_resolve_boundary_port(fields[0]) == nullptr) continue;
        taps.push_back({fields[0], fields[1]});
    }
    return taps;
}

// Goes back to the attempt's checkpoint: entries the nested eco words
// pushed on the undo stack since then name states that are gone, and so
// does every port the attempt put into the port index.
void restore_attempt(FTCL_ECO_VCM* vcm, FTCL_ECO_VCM::CHECKPOINT_ID id, std::size_t undo_depth) {
    // The stack is cut only if the restore worked, and the size test keeps resize from growing it
    // with empty entries when it is already shorter.
    if (vcm->restore_checkpoint(id)) {
        if (vcm->checkpoints().size() > undo_depth) vcm->checkpoints().resize(undo_depth);
    } else {
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped", static_cast<unsigned>(id));
    }
    ftcl_lmsc_clear_port_index();
}

// Notes the terminals the last implement listed as failing to route;
// the number that were not noted before.
unsigned note_failing_iterms(LMSC_CONNECT_RUN& run, unsigned attempt) {
    // This is the result of the latest implement, so it must be read before the attempt is rolled
    // back or another legalisation runs.
    const VCM_RESULT& result = ftcl_eco_get_last_implement_result();
    ftcl_debug(2, "ITER%03u had %u failing iterms", attempt, static_cast<unsigned>(result.ports_1.size()));
    unsigned fresh = 0;
    for (const CDB_ATOM_LOGICAL_PORT& port : result.ports_1) {
        // A port whose atom or terminal is gone by now names nothing to avoid.
        CDB_ATOM_NODE* atom = ftcl_eco_design_atom(port.get_atom_id());
        CDB_ATOM_ITERM* iterm = atom != nullptr ? atom->get_parent_netlist()->find_iterm(port) : nullptr;
        if (iterm == nullptr) {
            ftcl_debug(2, "Failed to route iterm of atom %u: no longer in the design", port.get_atom_id());
            continue;
        }
        ftcl_debug(2, "Failed to route iterm: %s", iterm_to_string(iterm).c_str());
        // The sets live in the run and gather over the attempts. If 5 terminals fail and 3 of them
        // were noted earlier, the answer is 2; an answer of 0 tells run_attempts that this round
        // taught it nothing.
        if (run.failing_iterms.insert(port).second) ++fresh;
        const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
        // When a port drives the failing terminal, the port's atom is noted as well, so it is
        // known apart from the terminal it failed to reach.
        if (src != nullptr && src->get_node()->is_port()) run.failing_ports.insert(src->get_node()->get_id());
    }
    return fresh;
}

// The attempts: connect, legalise, and on a failure note what failed and
// go back to the attempt's start. use_idat follows "eco disable_idat".
void run_attempts(LMSC_CONNECT_RUN& run, bool* use_idat) {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    // Turned on when a round fails without a newly failing terminal. The round that follows is
    // then the closing one, whether it succeeds or not. For example, round 0 notes 5 terminals,
    // round 1 fails on the same 5, and round 2 connects one by one and ends the loop.
    bool one_by_one = false;
    for (unsigned attempt = 0;; ++attempt) {
        // The counts describe a single round; without the reset they would include flip-flops of
        // rounds that were rolled back.
        run.num_found_ffs = 0;
        run.num_replaced_ffs = 0;
        // Both marks are taken before any tap is connected, so a restore removes the whole round:
        // its netlist changes and the undo entries its nested words pushed.
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        const std::size_t undo_depth = vcm->checkpoints().size();
        const bool untouched_periphery = ftcl_lmsc_make_connections(run, one_by_one);
        ftcl_debug(2, "make_connections use_idat=%d num_replaced_ffs=%u/%u", *use_idat ? 1 : 0, run.num_replaced_ffs,
                   run.num_found_ffs);
        // An early run only makes the connections and leaves them in place: it neither legalises
        // nor retries.
        if (run.early) return;
        // Sent at most once from here, as the flag stays false for later rounds. The caller reads
        // the same flag to choose its timing update and to switch the option back on.
        if (!untouched_periphery && *use_idat) {
            eval_driver(run.interp, "eco disable_idat");
            *use_idat = false;
        }
        bool legal = eval_driver(run.interp, "eco legalize report_no_routes");
        // A deferred legalisation routed nothing: it counts as failed.
        const bool deferred = legal && ftcl_eco_last_legalize_deferred();
        if (deferred) {
            ftcl_debug(2, "Legalization was deferred: counted as failed");
            legal = false;
        }
        if (legal) return;
        const bool last = attempt + 1 >= MAX_ATTEMPTS;
        if (one_by_one) {
            // Every tap was legalised on its own: what is left is a change
            // no retry can route.
            ftcl_debug(2, "Closing legalization failed in one-by-one mode");
            restore_attempt(vcm, checkpoint, undo_depth);
            ftcl_debug(2, "VCM failed to find a legal routing solution after %u iterations... aborting!",
                       attempt + 1);
            return;
        }
        // A deferred legalisation has no list of failed routes of its own, so none is read. The
        // zero then moves the loop to one-by-one mode, just like a failure that names nothing new.
        const unsigned fresh = deferred ? 0 : note_failing_iterms(run, attempt);
        if (fresh == 0) {
            ftcl_debug(2, "VCM failed but reported 0 new no-routes!");
            one_by_one = true;
            eval_driver(run.interp, "eco disable_idat");
            *use_idat = false;
        }
        // Done on the last round as well, so giving up leaves the design as it was before that
        // round instead of half connected.
        restore_attempt(vcm, checkpoint, undo_depth);
        if (last) {
            ftcl_debug(2, "VCM failed to find a legal routing solution after %u iterations... aborting!",
                       MAX_ATTEMPTS);
            return;
        }
    }
}

}  // namespace

FTCL_ECO_LUMISCOPE::FTCL_ECO_LUMISCOPE() = default;
FTCL_ECO_LUMISCOPE::~FTCL_ECO_LUMISCOPE() {
    // The factory ends the facade.
    m_spam_factory.reset();
    // The pointer does not own the facade, which is gone once the factory has been reset.
    m_spam_iface = nullptr;
}

void FTCL_ECO_LUMISCOPE::set_needed_for_tests(bool needed) { s_tap_flow_needed_for_tests = needed; }
// Null until process_lmsc_changes has made a state, and again after the test reset.
FTCL_ECO_LUMISCOPE* FTCL_ECO_LUMISCOPE::state() { return l_spam_state.get(); }
void ftcl_lmsc_reset_state_for_tests() { l_spam_state.reset(); }

// Asks in turn whether an environment exists, whether taps are needed, whether an early run should
// wait for the final stage, and whether the work was already done. The first test that fails
// settles it, and the run counter is touched only when all the earlier ones passed.
bool FTCL_ECO_LUMISCOPE::should_run_spam() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr || env->get_cmp() == nullptr) return false;
    if (!s_tap_flow_needed_for_tests && !SPAM_FACTORY::is_spam_needed(env->get_cmp())) {
        ftcl_debug(2, "SPAM says not needed!");
        return false;
    }
    const bool early = is_early(current_snapshot());
    if (early && !cfg_is_on("ftcl_enable_early_lmsc", true)) {
        ftcl_debug(2, "Defer SPAM to finalize stage due to INI!");
        return false;
    }
    // Waits only if all three hold: the user's recompile flow is on and both the routed and the
    // retimed stage can be skipped for all partitions. One stage that has to run is enough to keep
    // the early taps.
    if (early && RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() &&
        RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::ROUTED) &&
        RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions(KHD_SNAPSHOT_BASE::RETIMED)) {
        ftcl_debug(2, "Defer SPAM to finalize stage due to RR!");
        return false;
    }
    if (l_spam_state == nullptr) return true;
    // Asking has a side effect: it raises the same counter that process_lmsc_changes raises. After
    // one run the counter is 1, so an early query is answered no, while a query at the final
    // snapshot is still answered yes.
    const std::uint64_t runs = l_spam_state->m_num_runs++;
    if (runs == 0 || !early) return true;
    ftcl_debug(2, "SPAM says already ran!");
    return false;
}

// True says that an earlier compilation left a final names model and that it opened with a rooted
// instance. It does not say that a tap changed.
bool FTCL_ECO_LUMISCOPE::precheck_lmsc_changes(Tcl_Interp*, VTCL_ARGS*) {
    GEN_PROFILER profile("FTCL", "FTCL_ECO_LUMISCOPE::precheck_lmsc_changes", 0);
    KDB_SERVICE* service = kdb_get_default_service();
    KORVANE_CHECK_TEXT(service != nullptr, "kdb");
    KDB_PATH path = service->get_current_path("");
    // Starts from the current path and swaps only snapshot and model, so the lookup of the
    // previous compilation keeps the other parts of the path.
    path.set(KDB_PATH::SNAPSHOT, "final");
    path.set(KDB_PATH::MODEL, "names");
    KDB_PATH previous;
    if (!service->get_previous_path(path, KDB_LOOKUP_PREVIOUS_COMPILATION, &previous)) {
        // A first compilation left no names model to check.
        ftcl_debug(2, "No previous HDB names model for %s: nothing to check", path.as_string().c_str());
        return false;
    }
    ftcl_debug(2, "Previous HDB path: %s", previous.as_string().c_str());
    // The capsule owns the model; the names pointer taken from it is valid only as long as this
    // variable lives.
    const std::unique_ptr<KDB_MODEL> capsule = service->open_capsule(previous);
    const auto* names = dynamic_cast<const HDB_MODEL*>(capsule.get());
    KORVANE_CHECK_TEXT(capsule != nullptr && capsule->get_type() == HDB_MODEL::s_model_type_string &&
                           names != nullptr && names->get_namespace() != nullptr,
                       "old_cap");
    const HDB_INSTANCE_NAME* root = names->get_namespace()->get_rooted_at();
    KORVANE_CHECK_TEXT(root != nullptr, "root_iname");
    KORVANE_CHECK_TEXT(root->get_source_component() != nullptr, "root_sc");
    // Called for its checks alone; the environment itself is not used here.
    checked_env();
    return true;
}

// Sets up the taps on the first run, connects them through run_attempts, then brings timing and
// options back in order. The operand may be empty, a file name ending in .lmsc, or an explicit
// list of taps. Later runs reuse the taps of the first.
bool FTCL_ECO_LUMISCOPE::process_lmsc_changes(Tcl_Interp* interp, VTCL_ARGS* args) {
    GEN_PROFILER profile("FTCL", "FTCL_ECO_LUMISCOPE::process_lmsc_changes", 0);
    FITCC_ENV* env = checked_env();
    const KHD_SNAPSHOT snapshot = current_snapshot();
    const bool early = is_early(snapshot);
    ftcl_debug(2, "is_early_lmsc: %d (%s)", early ? 1 : 0, snapshot.to_string());
    // Every legalisation would defer while an edit waits for placement.
    if (!early && !ftcl_eco_check_no_other_unplaced_modified_nodes(nullptr)) return false;
    const std::string first = operand(args);
    const bool file_operand = !first.empty() && ends_with_lmsc(first);
    if (!first.empty() && !file_operand && l_spam_state != nullptr) {
        // The taps of the process were fixed by its first run.
        ftcl_debug(2, "Error: the post-fit taps of this process are already set; ignoring %s", first.c_str());
        return false;
    }

    if (early)
        env->enable_u2b2_routing(false);
    else
        ftcl_lmsc_dump_taints(env, "before");

    // Changed before init_spam below, so a first run sets up its taps with the new file already
    // assigned.
    if (file_operand && !change_lmsc_file(env->get_cmp(), first)) return false;
    if (!first.empty() && !file_operand) {
        // The ports have to be entered before the list is parsed, because each entry is resolved
        // by name and dropped if that fails.
        ftcl_lmsc_enter_boundary_ports();
        l_spam_state = std::make_unique<FTCL_ECO_LUMISCOPE>();
        l_spam_state->m_connections = parse_explicit_list(first);
    }
    if (l_spam_state == nullptr) {
        auto state = std::make_unique<FTCL_ECO_LUMISCOPE>();
        if (!state->init_spam()) {
            // Not kept: a later run asks the library again instead of
            // making the taps of a refused file.
            ftcl_debug(2, "Error: SPAM detected unsupported LMSC file changes!");
            return false;
        }
        l_spam_state = std::move(state);
    }
    FTCL_ECO_LUMISCOPE* state = l_spam_state.get();
    // The counter rises before the test, for repeated runs too. A first early run finds 0 and
    // works, a second early run finds 1 and returns at once, and a run at the final snapshot goes
    // on whatever the count, as early runs do not legalise.
    if (state->m_num_runs++ != 0 && early) {
        ftcl_debug(2, "SPAM says already ran!");
        return true;
    }
    if (state->m_connections.empty()) {
        ftcl_debug(2, "SPAM says there's no work to do!");
        return true;
    }

    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    LMSC_CONNECT_RUN run;
    run.gnd_name = "~GND";
    // The instance's short path is preferred, with the node path for a driver without an instance
    // name. The name set above stays only if the netlist has no ground driver.
    if (const CDB_ATOM_OTERM* gnd = netlist->get_gnd_oterm())
        run.gnd_name = gnd->get_instance_name() != nullptr ? gnd->get_instance_name()->get_short_hpath()
                                                           : ftcl_lmsc_node_path(gnd->get_node());
    ftcl_debug(2, "SPAM using GND=%s", run.gnd_name.c_str());
    const bool debug_dumps = cfg_is_on("ftcl_eco_lumiscope_debug", false) || cfg_is_on("fitcc_spam_debug", false);
    run.replace = cfg_is_on("ftcl_lmsc_replace_ffs", true);
    run.dont_tap = cfg_is_on("ftcl_lmsc_dont_tap_timing_dt", false);
    ftcl_debug(2, "SPAM replace_pipeline_ffs=%d", run.replace ? 1 : 0);
    run.connections = &state->m_connections;
    run.early = early;
    run.interp = interp;
    run.env = env;

    if (debug_dumps) eval_driver(interp, "eco debug_dump lmsc-pre");
    // Not const, unlike the next flag, because run_attempts may turn it off while connecting.
    bool use_idat = cfg_is_on("rr_lmsc_use_idat", true);
    const bool use_ista = cfg_is_on("rr_lmsc_use_ista", true);
    if (!use_idat)
        eval_driver(interp, "eco disable_idat");
    else if (!use_ista)
        eval_driver(interp, "eco disable_ista");
    else
        FTCL_ECO_VCM::get()->get_vcm()->set_implement_sta_option(
            cfg_is_on("rr_lmsc_use_increm_sta", false) ? STA_INCREMENTAL : STA_PERFORM_ANALYSIS);

    // The run is one undo step: the entries its own eco words pushed go.
    FTCL_ECO_VCM* engine = FTCL_ECO_VCM::get();
    const std::size_t undo_depth = engine->checkpoints().size();
    // Returns nothing, so giving up does not make this word fail; what was achieved shows in the
    // debug output and in the connection check near the end.
    run_attempts(run, &use_idat);

    // Left to the final stage, and pointless unless the run was allowed to replace flip-flops.
    if (!early && run.replace && cfg_is_on("ftcl_lmsc_use_velp_fixup", true)) fixup_velp_pipeline_locations(interp);
    if (debug_dumps) eval_driver(interp, "eco debug_dump lmsc-post");
    // Picks the cheapest update that is still right. With both options on, legalisation has kept
    // timing up to date, so the taints are only cleared. If idat is off, perhaps since the middle
    // of the run, a full update is needed; with only ista off, the ordinary update is enough.
    if (!early) {
        GEN_PROFILER timing("FTCL", "rr_lmsc_update_timing", 0);
        TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
        if (cfg_is_on("ftcl_lmsc_full_update_timing", false)) {
            GEN_PROFILER full("FTCL", "FTCL_ECO_LUMISCOPE::full_update_timing", 0);
            eval_driver(interp, "eco full_update_timing");
        } else if (!use_idat) {
            eval_driver(interp, "eco full_update_timing");
        } else if (!use_ista) {
            eval_driver(interp, "eco update_timing");
        } else if (taints == nullptr) {
            // No timing view to mark as exact: build one.
            eval_driver(interp, "eco full_update_timing");
        } else {
            // Dumped first, because the next call empties the set that the dump lists.
            ftcl_lmsc_dump_taints(env, "after");
            taints->clear_tainted_atom_ids();
            taints->indicate_tdc_reflects_atom_netlist_exactly();
        }
    }
    // Puts the options back for later eco words. The second flag is read after the attempts, so a
    // switch-off made during a retry is undone as well.
    if (!use_ista) eval_driver(interp, "eco enable_ista");
    if (!use_idat) eval_driver(interp, "eco enable_idat");
    // A full timing update releases the engine: its successor has no entries.
    if (FTCL_ECO_VCM* now = FTCL_ECO_VCM::peek(); now == engine && now->checkpoints().size() > undo_depth)
        now->checkpoints().resize(undo_depth);
    // Without a result vector the check hands nothing back; generate_spam_reports repeats it later
    // to collect the answers.
    ftcl_lmsc_check_connections(state->m_connections, nullptr);
    ftcl_lmsc_clear_port_index();
    return true;
}

// Has nothing to report before a first run or at an early snapshot, and returns true in those
// cases too. The connections are checked afresh instead of being remembered from the run, so the
// report reflects the netlist as it is now.
bool generate_spam_reports(Tcl_Interp*, VTCL_ARGS*) {
    GEN_PROFILER profile("FTCL", "generate_spam_reports", 0);
    FTCL_ECO_LUMISCOPE* state = l_spam_state.get();
    if (state == nullptr) return true;
    if (is_early(current_snapshot())) return true;
    std::vector<LMSC_CONNECTION_RESULT> results;
    ftcl_lmsc_check_connections(state->m_connections, &results);
    // A state from an explicit list has no library to report to.
    if (state->m_spam_iface == nullptr) return true;
    std::vector<SPAM_CONNECTION_RESULT> report;
    report.reserve(results.size());
    for (const LMSC_CONNECTION_RESULT& r : results) report.push_back({r.bp_node, r.connected});
    state->m_spam_iface->report_post_fit_taps(report);
    return true;
}

bool ftcl_lmsc_tap_connect_in_progress() { return s_tap_connect_in_progress; }

// A plain flag and not a counter: if two users overlap, the first to switch it off ends it for
// both.
void ftcl_lmsc_set_tap_connect_in_progress(bool on) { s_tap_connect_in_progress = on; }

// True needs both a TCL_OK return and a result that reads as a nonzero integer. An empty result or
// a word such as "done" counts as false, so a command used here has to answer with a number.
bool ftcl_lmsc_eval_bool(Tcl_Interp* interp, const std::string& command, LMSC_EVAL_FORM form) {
    const int code = vtcl_tcl_eval(interp, command);
    if (code != TCL_OK) {
        ftcl_debug(2, "TCL: code %d (%s) [%s]", code, Tcl_GetStringResult(interp), command.c_str());
        return false;
    }
    int value = 0;
    // The null interpreter keeps a failed conversion from replacing the command's result with an
    // error message.
    const int conversion = Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value);
    const bool answer = conversion == TCL_OK && value != 0;
    if (form == LMSC_EVAL_FORM::SHORT)
        ftcl_debug(2, "TCL: %d (%s)", answer ? 1 : 0, command.c_str());
    else
        ftcl_debug(2, "TCL: %d (%d %d) [%s]", answer ? 1 : 0, conversion, value, command.c_str());
    return answer;
}

bool ftcl_lmsc_eval_words(Tcl_Interp* interp, const std::vector<std::string>& words, LMSC_EVAL_FORM form) {
    return ftcl_lmsc_eval_bool(interp, ftcl_eco_words_text(words), form);
}

// Reads the taints and leaves them as they are. It writes nothing when there is no manager or when
// timing already matches the netlist, so the design is required only once there is something to
// list.
void ftcl_lmsc_dump_taints(FITCC_ENV* env, const char* stage) {
    const TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
    if (taints == nullptr || taints->tdc_reflects_atom_netlist_exactly()) return;
    ftcl_debug(2, "DUMP_TAINTS stage=%s: found unresolved taints in the design!", stage);
    KORVANE_CHECK_TEXT(env != nullptr && env->get_design() != nullptr, "design");
    for (const std::uint32_t id : taints->get_set_of_tainted_atom_ids()) {
        // A tainted id can outlive its atom; such an entry is listed as "unknown" instead of being
        // looked into.
        const CDB_ATOM_NODE* node = env->get_design()->get_cdb_atom_node(id);
        ftcl_debug(2, "Atom %d was tainted: %s", static_cast<int>(id),
                   node != nullptr ? ftcl_lmsc_node_path(node).c_str() : "unknown");
    }
}
