// The ECO change engine object over the netlist change editor, the
// dispatcher of the eco words that the eco command passes on, and legalize.
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_recompile.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/gen_debug.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// The one engine of the process. get() makes it on demand, release() deletes it, and peek() hands
// it out without making one, so it can be null between designs.
FTCL_ECO_VCM* s_vcm = nullptr;

// Printed for "eco help" without a word, one posted message per entry. The tabs belong to the
// text, and the entries holding just a tab give the blank rows between sections.
const char* const OVERVIEW[] = {
    "\tGeneral",
    "\t\teco help command        help on a specific command",
    "\t\teco load_design         load design from disk",
    "\t\teco commit_design       commit design to disk",
    "\t\teco process_script      source legacy eco script (timing updates disabled)",
    "\t",
    "\tDebug",
    "\t\teco debug_dump          dump *.netlist, *.directives and *.rt",
    "\t\teco dump_routing        dump rt to disk",
    "\t\teco set_ini_on          cfg_set_on",
    "\t\teco set_ini_off         cfg_set_off",
    "\t\teco get_info            query info",
    "\t",
    "\t",
    "\tLegalize",
    "\t\teco legalize            legalize pending changes",
    "\t\teco set_auto_legalize   immediately legalize after every modification",
    "\t\teco disable_idat        disable legalize delay and timing updates",
    "\t\teco disable_ista        disable legalize timing updates",
    "\t\teco enable_idat         enable legalize delay and timing updates",
    "\t\teco enable_ista         enable legalize timing updates",
    "\t",
    "\t",
    "\tModification",
    "\t\teco undo                   undo previous change",
    "\t\teco checkpoint             get current checkpoint # (can be passed as an argument to undo)",
    "\t\teco move_node              move a node",
    "\t\teco clear_loc              clear location constraints for a node",
    "\t\teco check_lab              check lab legality for a node",
    "\t\teco move_to_velp           move ALE FF to VELP location",
    "\t\teco move_to_ale            move VELP FF to ALE location",
    "\t\teco add_node               create a node",
    "\t\teco remove_node            remove a node",
    "\t\teco add_wirelut            add a wirelut atom: <iterm> [wirelut_name] [gid]",
    "\t\teco remove_wirelut         remove a wirelut atom: <wirelut_name>",
    "\t\teco remove_bypass_ff       remove a bypass FF: <bypass_ff_name>",
    "\t\teco reroute                reroute a connection",
    "\t\teco disconnect             disconnect a port",
    "\t\teco connect                connect a port",
    "\t\teco run alg1,alg2,...      run specified algorithms: resynthesis, retiming, optimize_velps, reroute, replace, bypass_removal",
    "\t",
    "\tTiming",
    "\t\teco set_corner             set active timing corner",
    "\t\teco get_corner             get active timing corner",
    "\t\teco get_available_corners  list available timing corners",
    "\t\teco set_delay_budget       set delay budget for a connection: <iterm> { (min_db, max_db) (min_db, max_db) ... }",
    "\t\teco get_delay_budget       get delay budget for a connection: <iterm>",
    "\t\teco set_single_db          set delay budget for a single connection: <iterm> min_db max_db",
    "\t\teco get_single_db          get delay budget for a single connection: <iterm>",
    "\t\teco update_timing          timing update",
    "\t\teco full_update_timing     full timing update",
};

// Printed for "eco help get_info", the one word with a page of its own in ftcl_eco_help_lines().
// It has to be kept in step with the keys get_info() takes.
const char* const GET_INFO_USAGE[] = {
    "\tUsage:",
    "\t\teco get_info <key> [arg1] [arg2]",
    "\t",
    "\tSupported Keys:",
    "\t\tlast_iterm                 return string representing the last modified iterm",
    "\t\tis_wirelut <node>          return 1 if node is a wirelut, 0 otherwise",
    "\t\tis_timing_dt <node>        return 1 if node is a timing do-not-touch, 0 otherwise",
    "\t\txy <node>                  return XY location of node",
    "\t\tgid <node>                 return GID of node",
    "\t\titerms <node>              list iterms of node",
    "\t\toterms <node>              list oterms of node",
    "\t\tfanin <iterm>              list the fanin oterm of an iterm, if it is connected",
    "\t\tfanout <oterm>             list fanout iterms of an oterm",
    "\t\tnode_ids                   list all node ids from the netlist",
    "\t\tnode_name <node_id>        return a node name, given a node id",
    "\t\ttlp_iterms <iterm>         list of tlp end points for connections through iterm",
    "\t\trouting_id <terminal>      return the 'routing id' of an iterm or oterm",
    "\t\trouting_fanin <id>         return the fanin 'routing id' of another 'routing id'",
    "\t\trouting_fanout <id>        list of fanout 'routing ids' of a 'routing id'",
    "\t\trouting_path <iterm>       list the 'routing ids' of a route path terminating on an iterm",
    "\t\tdescribe_routing_id <id>   return the iterm/oterm name or routing GID of a 'routing id' (add quiet to silence info message)",
    "\t\trouting_dests <id>         return the destination 'routing ids' of a 'routing id' (leaves of the tree rooted at the id)",
};


// A word whose parser this build does not have.
bool not_available(Tcl_Interp* interp, const std::string& word) {
    // Sets the Tcl result to 0 and returns false in one go, so that process_command can return the
    // value directly or use it as the word's outcome.
    ftcl_debug(2, "%s: not available in this build", word.c_str());
    ftcl_eco_set_int_result(interp, 0);
    return false;
}

// Compares whole words, with regard to case.
bool one_of(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// Queries run without a checkpoint.
bool is_query(const std::string& word) {
    // process_command asks this after its own query branches and before it pushes a checkpoint. A
    // word listed here without a branch there is therefore answered by not_available and leaves
    // the checkpoint stack alone.
    return one_of(word, {"get_info", "set_delay_budget", "get_delay_budget", "set_single_db", "get_single_db",
                         "check_placement_legality", "check_pl", "check_lab", "set_corner", "get_corner",
                         "get_available_corners", "report_legal_locations", "report_unplaced_nodes"});
}

// Recorded words with a parser (each pushes a checkpoint first).
bool is_recorded_parser_word(const std::string& word) {
    // This list and the branches of run_parser() must agree. A word with a branch there but no
    // entry here is refused as unsupported before its parser is reached; a word with an entry here
    // but no branch there ends in not_available. The rfind at position 0 is a prefix test, so
    // whatever starts with "__legacy_" passes and is left to the legacy parser to judge.
    return one_of(word, {"move_to_velp",
                         "move_to_ale",
                         "move_node",
                         "remove_bypass_ff",
                         "remove_all_bypass_ff",
                         "remove_internal_bypass_ff",
                         "remove_all_internal_bypass_ff",
                         "reroute",
                         "disconnect",
                         "disconnect_tlp",
                         "connect",
                         "add_node",
                         "remove_node",
                         "add_wirelut",
                         "add_wirelut_tlp",
                         "remove_wirelut",
                         "place_node",
                         "set_powers_up",
                         "taint",
                         "run",
                         "route_clk_pulse",
                         "insert_clk_pulse",
                         "reduce",
                         "clear_location_constraints",
                         "clear_loc",
                         "check_lmsc",
                         "process_lmsc",
                         "report_lmsc",
                         "rapid_recompile_fitter_flow",
                         "__internal_test",
                         "__internal_test_plc",
                         "__internal_test_reroute_pins",
                         "__internal_test_reroute_velps",
                         "__internal_test_periph_wireluts"}) ||
           word.rfind("__legacy_", 0) == 0;
}

// The snapshot names in the order of their enumeration; up to "placed" an
// editor of placed designs.
const char* const SNAPSHOTS[] = {"none",   "source",      "elaborated", "partitioned", "wysiwyg", "synthesized",
                                 "planned", "early_placed", "placed",     "routed",      "retimed", "fastforward",
                                 "final",   "_all",         "legacy",     "live",        "invalid"};
// The index of "placed" in SNAPSHOTS: "none" is 0, "early_placed" 7, "placed" 8, "routed" 9. A
// name inserted before "placed" must move this number too, or the constructor picks the wrong
// editor state.
constexpr int SNAPSHOT_PLACED = 8;

// Gives the position of the name in SNAPSHOTS, compared with regard to case. An empty name fails
// the check first; an unknown one runs out of the loop into the failure at the end, which is why
// no return follows it.
int snapshot_index(const std::string& name) {
    KORVANE_CHECK_TEXT(!name.empty(), "!str.empty()");
    for (int i = 0; i < static_cast<int>(std::size(SNAPSHOTS)); ++i)
        if (name == SNAPSHOTS[i]) return i;
    KORVANE_FAIL_IN(KORVANE_MODULE, "Parse error: invalid enum string '" + name + "'.");
}

std::string current_snapshot() {
    // Empty when no root or no design is loaded. The constructor passes the text on to
    // snapshot_index(), which refuses an empty name, so an engine can be made just when a design
    // is loaded.
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_design() == nullptr) return "";
    return root->get_design()->get_current_path().get_snapshot();
}

// Undoes to entry `index` of the stack and keeps the entries below it; a
// refused restore leaves the stack (and everything else) as it was.
bool undo_to_entry(FTCL_ECO_VCM* vcm, std::size_t index) {
    // The index counts entries of the stack, while the entry's value is the editor's own
    // checkpoint id; the two are different numbers. The caller must pass an index below the
    // stack's size. The id is copied out before the stack shrinks.
    std::vector<FTCL_ECO_VCM::CHECKPOINT_ID>& stack = vcm->checkpoints();
    const FTCL_ECO_VCM::CHECKPOINT_ID target = stack[index];
    ftcl_debug(2, "Restoring VCM checkpoint to %u from %u", static_cast<unsigned>(target),
               static_cast<unsigned>(vcm->get_checkpoint_id()));
    // Goes through FTCL_ECO_VCM::restore_checkpoint and not straight to the editor, so that the
    // change log steps back too and the name lookup is marked stale.
    if (!vcm->restore_checkpoint(target)) {
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped", static_cast<unsigned>(target));
        return false;
    }
    // Drops the restored entry as well, since the design is now in the state before the word that
    // pushed it. With 5 entries and index 2, entries 0 and 1 stay and "eco checkpoint" answers 2.
    stack.resize(index);
    // Rebuilds the names at once, instead of leaving it to the next lookup by name as the stale
    // mark alone would.
    ECO_NAME_LOOKUP::create();
    return true;
}

bool undo(FTCL_ECO_VCM* vcm, Tcl_Interp* interp, const std::string& operand) {
    std::vector<FTCL_ECO_VCM::CHECKPOINT_ID>& stack = vcm->checkpoints();
    // Without an operand the last entry is meant. On an empty stack the subtraction wraps to a
    // huge value, which is harmless because stack.empty() is tested before the index is used.
    std::size_t index = stack.size() - 1;
    // The operand is the depth to go back to, as "eco checkpoint" reported it earlier. With 3
    // entries, "undo 1" restores entry 1 and leaves a depth of 1, while a plain "undo" restores
    // entry 2 and leaves 2.
    if (!operand.empty()) {
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise refuse a good number.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(operand.c_str(), &end, 10);
        // When no digits were read, end still points at the start of the text. The INT_MIN and
        // INT_MAX limits keep the narrowing to int below exact where long is wider.
        if (end == operand.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            ftcl_debug(2, "Invalid undo checkpoint %s", operand.c_str());
            ftcl_eco_set_int_result(interp, 0);
            return false;
        }
        // A negative number turns into a very large unsigned one, -1 into 4294967295, and so falls
        // to the "greater than depth" refusal below without a test of its own.
        const auto n = static_cast<std::uint32_t>(static_cast<int>(value));
        const auto depth = static_cast<std::uint32_t>(stack.size());
        // Being there already counts as success and touches neither the netlist nor the stack.
        // This also makes "undo 0" succeed on an empty stack.
        if (n == depth) {
            ftcl_debug(2, "Already at checkpoint %u, nothing to do", n);
            ftcl_eco_set_int_result(interp, 1);
            return true;
        }
        if (n > depth) {
            ftcl_debug(2, "Invalid undo checkpoint %u", n);
            ftcl_eco_set_int_result(interp, 0);
            return false;
        }
        // Here n is less than the depth, so it is a valid index.
        index = n;
    }
    // The empty test must come first: it covers a plain undo with nothing recorded, where the
    // index has wrapped. A refused restore gives the same result 0.
    if (stack.empty() || !undo_to_entry(vcm, index)) {
        ftcl_eco_set_int_result(interp, 0);
        return false;
    }
    ftcl_eco_set_int_result(interp, 1);
    return true;
}

// The delay and timing update words: the editor takes the call the word
// names, the other changes wait for the next engine.
void update_words(FTCL_ECO_VCM* vcm, const std::string& word, const std::string& operand) {
    // In batch mode these words change nothing: neither the editor nor the settings are touched,
    // and the current values are merely logged. The settings outlive the engine, and
    // FTCL_ECO_VCM::get() applies them to each engine it makes.
    FTCL_ECO_ENGINE_SETTINGS& s = ftcl_eco_engine_settings();
    if (!s.batch_mode) {
        VCM* editor = vcm->get_vcm();
        if (word == "disable_idat") {
            // The running editor is told about the skip alone. The sta_mode of 0 goes into the
            // settings and reaches the next engine. Since enable_idat leaves sta_mode as it is,
            // the 0 stays there until enable_ista or end_batch_mode sets another value.
            editor->set_implement_skip_iu2b2(true);
            s.idat = false;
            s.sta_mode = 0;
        } else if (word == "enable_idat") {
            editor->set_implement_skip_iu2b2(false);
            s.idat = true;
        } else if (word == "disable_ista") {
            editor->set_implement_sta_option(0);
            s.sta_mode = 0;
        } else {
            // What is left here is enable_ista. Its operand picks the mode, and an empty or
            // unknown operand keeps 3: "INCREMENTAL" gives 4, "INCR_ONLY" 1. Operands are matched
            // with regard to case. The word also turns idat back on in the settings, though not in
            // the running editor.
            std::uint8_t mode = 3;
            if (operand == "PERFORM_ANALYSIS")
                mode = 2;
            else if (operand == "INCREMENTAL")
                mode = 4;
            else if (operand == "INCR_ONLY")
                mode = 1;
            if (!operand.empty()) ftcl_debug(2, "STA_MODE: %d (%s)", mode, operand.c_str());
            editor->set_implement_sta_option(mode);
            s.idat = true;
            s.sta_mode = mode;
        }
    }
    ftcl_debug(2, "run_idat=%d, run_sta=%d", s.idat ? 1 : 0, static_cast<int>(s.sta_mode));
}

// The parser of a recorded word of this build; false when it has none.
bool run_parser(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args, const std::string& arg1, bool* ok) {
    // Two answers come back: the return value says whether the word has a branch here, and *ok
    // holds what its parser reported. *ok is not written when the return is false, so the caller
    // must set it beforehand. Parsers that take arg1 see just the first positional argument, the
    // others read their operands from args. The prefix test for legacy words comes last, after the
    // exact names.
    if (word == "disconnect" || word == "disconnect_tlp")
        *ok = parse_disconnect(word, args);
    else if (word == "connect")
        *ok = parse_connect(args);
    else if (word == "remove_node")
        *ok = parse_remove_node(arg1);
    else if (word == "clear_location_constraints" || word == "clear_loc")
        *ok = parse_clear_location_constraints(args);
    else if (word == "add_node")
        *ok = parse_add_node(args);
    else if (word == "add_wirelut" || word == "add_wirelut_tlp")
        *ok = parse_add_wirelut(word, args);
    else if (word == "move_node")
        *ok = parse_move_node(args);
    else if (word == "move_to_ale")
        *ok = parse_move_to_ale(args);
    else if (word == "move_to_velp")
        *ok = parse_move_to_velp(args);
    else if (word == "place_node")
        *ok = parse_place_node(args);
    else if (word == "insert_clk_pulse")
        *ok = parse_insert_clk_pulse(args);
    else if (word == "route_clk_pulse")
        *ok = parse_route_clk_pulse(args);
    else if (word == "reroute")
        *ok = parse_reroute(arg1);
    else if (word == "remove_bypass_ff")
        *ok = parse_remove_bypass_ff(arg1);
    else if (word == "remove_all_bypass_ff")
        *ok = parse_remove_all_bypass_ff(interp, arg1);
    else if (word == "remove_internal_bypass_ff")
        *ok = parse_remove_internal_bypass_ff(arg1);
    else if (word == "remove_all_internal_bypass_ff")
        *ok = parse_remove_all_internal_bypass_ff();
    else if (word == "reduce")
        *ok = parse_reduce(args);
    else if (word == "remove_wirelut")
        *ok = parse_remove_wirelut(args);
    else if (word == "set_powers_up")
        *ok = parse_set_powers_up(args);
    else if (word == "taint")
        *ok = parse_taint(args);
    else if (word == "check_lmsc")
        *ok = FTCL_ECO_LUMISCOPE::precheck_lmsc_changes(interp, args);
    else if (word == "process_lmsc")
        *ok = FTCL_ECO_LUMISCOPE::process_lmsc_changes(interp, args);
    else if (word == "report_lmsc")
        *ok = generate_spam_reports(interp, args);
    else if (word == "run")
        *ok = parse_run(args);
    else if (word == "__internal_test")
        *ok = parse_internal_test(arg1);
    else if (word == "__internal_test_plc")
        *ok = parse_internal_test_plc(arg1);
    else if (word == "__internal_test_reroute_pins")
        *ok = parse_internal_test_reroute_pins(arg1);
    else if (word == "__internal_test_reroute_velps")
        *ok = parse_internal_test_reroute_velps(arg1);
    else if (word == "__internal_test_periph_wireluts")
        *ok = parse_internal_test_periph_wireluts(arg1);
    else if (word == "rapid_recompile_fitter_flow")
        *ok = ftcl_eco_rapid_recompile_sequence(interp, args);
    else if (word.rfind("__legacy_", 0) == 0)
        *ok = FTCL_ECO_BASIC::process_legacy_command(word, interp, args);
    else
        return false;
    return true;
}

// Kept as a logical port and not as a pointer, because an undo or a deletion can take the iterm
// away. ftcl_eco_get_last_iterm() looks it up anew on each call.
std::optional<CDB_ATOM_LOGICAL_PORT> s_last_iterm;
// Whether the latest legalize() put its work off because nodes were still unplaced. The caller
// cannot tell this from the status, which reads as success in that case.
bool s_last_legalize_deferred = false;

}  // namespace

CDB_ATOM_NODE* ftcl_eco_design_atom(std::uint32_t id) {
    // Looks in the environment's netlist first and then in the design. Without an environment or a
    // netlist the answer is null, and the design is not asked. An atom that is found but no longer
    // linked counts as gone, so callers may keep ids over an edit and test for null here.
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr || env->get_atom_netlist() == nullptr) return nullptr;
    CDB_ATOM_NODE* node = env->get_atom_netlist()->get_atom_by_id(id);
    if (node == nullptr && env->get_design() != nullptr) node = env->get_design()->get_atom(id);
    return node != nullptr && node->is_linked() ? node : nullptr;
}

FTCL_ECO_VCM::FTCL_ECO_VCM() {
    // Needs a fitter environment and a loaded design with a known snapshot name; the checks here
    // and in snapshot_index() fail otherwise. Code that may run without a design should therefore
    // use peek() and not get().
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "m_env");
    m_env_serial = env->get_serial();
    const std::string snapshot = current_snapshot();
    // The order of SNAPSHOTS decides: "planned" (6) and "placed" (8) give the PLACED state,
    // "routed" (9) and whatever comes after it, "live" included, give ROUTED.
    if (snapshot_index(snapshot) <= SNAPSHOT_PLACED) {
        ftcl_debug(2, "Creating VCM using VCM_STATE::PLACED... (ss=%s)", snapshot.c_str());
        m_state = VCM_STATE::PLACED;
    } else {
        ftcl_debug(2, "Creating VCM using VCM_STATE::ROUTED... (ss=%s)", snapshot.c_str());
        m_state = VCM_STATE::ROUTED;
    }
    m_vcm = std::make_unique<VCM>(m_state, true, env);
    KORVANE_CHECK_TEXT(m_vcm != nullptr, "m_vcm");
}

// The log's undo records go with the checkpoints; its rows stay.
FTCL_ECO_VCM::~FTCL_ECO_VCM() { ftcl_eco_log_drop_undo_records(); }

FTCL_ECO_VCM* FTCL_ECO_VCM::get() {
    // A new engine starts from the shared settings, so a disable_ista given to an earlier engine
    // still holds after release() and a new get(). The settings are applied in this block alone;
    // later changes to them do not reach an existing engine by themselves.
    if (s_vcm == nullptr) {
        s_vcm = new FTCL_ECO_VCM();
        const FTCL_ECO_ENGINE_SETTINGS& s = ftcl_eco_engine_settings();
        s_vcm->m_vcm->set_implement_sta_option(s.sta_mode);
        s_vcm->m_vcm->set_implement_skip_iu2b2(!s.idat);
        // Batch mode wins over idat: the skip is on even if idat reads true.
        if (s.batch_mode) s_vcm->m_vcm->set_implement_skip_iu2b2(true);
    }
    return s_vcm;
}

// For callers that must cope without an engine, such as modified_nodes(). It runs none of the
// constructor's checks.
FTCL_ECO_VCM* FTCL_ECO_VCM::peek() { return s_vcm; }

void FTCL_ECO_VCM::release() {
    // The destructor also drops the change log's undo records. Pointers that get() handed out
    // before are dead afterwards. Deleting null does nothing, so a repeated release() is harmless,
    // and the next get() builds a new engine.
    delete s_vcm;
    s_vcm = nullptr;
}

// The change log notes every id handed out and goes back with a restore,
// so its rows follow the netlist.
FTCL_ECO_VCM::CHECKPOINT_ID FTCL_ECO_VCM::get_checkpoint_id() const {
    const CHECKPOINT_ID id = m_vcm->get_checkpoint_id();
    ftcl_eco_log_note_checkpoint(id);
    return id;
}

bool FTCL_ECO_VCM::restore_checkpoint(CHECKPOINT_ID id) {
    // The editor goes first: when it refuses, the log and the name lookup are left as they are and
    // still match the netlist. undo_to_entry() and process_command rely on this when they keep
    // their stack after a false.
    if (!m_vcm->restore_checkpoint(id)) return false;
    ftcl_eco_log_restore_checkpoint(id);
    // Atoms the restore took out or brought back: names found before it may
    // name nothing now.
    ECO_NAME_LOOKUP::mark_stale();
    return true;
}

bool FTCL_ECO_VCM::connect(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm, bool disconnect, bool invert, bool global) {
    // An iterm already fed by this oterm is not disconnected first, but connect still runs, so
    // invert and global are passed on for it as well. An iterm with another source is taken off
    // that one beforehand. The disconnect parameter does not decide whether this happens; it is
    // handed on as the flag of the editor's call. Both pointers must be non-null.
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) != oterm) m_vcm->disconnect(iterm, disconnect);
    m_vcm->connect(oterm->get_logical_port(), iterm->get_logical_port(), invert, global);
    return true;
}

bool FTCL_ECO_VCM::disconnect(CDB_ATOM_ITERM* iterm, bool flag) {
    // Returns true once the editor has been called, as connect() does. Whether the pending change
    // can be carried out shows later, in the status that legalize() gets from implement.
    m_vcm->disconnect(iterm, flag);
    return true;
}

void FTCL_ECO_VCM::delete_node(CDB_ATOM_NODE* node) {
    // The name has to leave the lookup before the atom is deleted, while the node can still be
    // asked for it. Code that deletes through the editor directly skips this step.
    if (ECO_NAME_LOOKUP::get() != nullptr) ECO_NAME_LOOKUP::remove_node(node);
    m_vcm->delete_atom(node);
}

bool FTCL_ECO_VCM::set_location(CDB_ATOM_NODE* node, std::uint32_t gid) { return m_vcm->set_location(node, gid); }

FTCL_ECO_ENGINE_SETTINGS& ftcl_eco_engine_settings() {
    // Made at the first call and kept for the rest of the process. Neither release() nor
    // ftcl_eco_reset_design_state() resets it, and callers get a reference they can write through.
    static FTCL_ECO_ENGINE_SETTINGS settings;
    return settings;
}

bool ftcl_eco_is_idat_enabled() { return ftcl_eco_engine_settings().idat; }

CDB_ATOM_ITERM* ftcl_eco_get_last_iterm() {
    // Finds the atom by id first and then the port in that atom's own netlist, because
    // ftcl_eco_design_atom() may have found it through the design and not in the environment's
    // netlist. Null when nothing was recorded or the atom is gone.
    if (!s_last_iterm) return nullptr;
    CDB_ATOM_NODE* node = ftcl_eco_design_atom(s_last_iterm->get_atom_id());
    return node != nullptr ? node->get_parent_netlist()->find_iterm(*s_last_iterm) : nullptr;
}

void ftcl_eco_set_last_iterm(const CDB_ATOM_ITERM* iterm) {
    // Null forgets the recorded iterm.
    if (iterm == nullptr)
        s_last_iterm.reset();
    else
        s_last_iterm = iterm->get_logical_port();
}

void ftcl_eco_reset_design_state() {
    // To be called when the loaded design changes: the recorded port holds an atom id, which could
    // name an unrelated atom in another design. The engine and its settings are not touched here.
    s_last_iterm.reset();
    s_last_legalize_deferred = false;
    ftcl_eco_get_last_implement_result() = VCM_RESULT();
}

CDB_ATOM_NODE* ftcl_eco_find_modifiable_node(const std::string& name) {
    // Null stands for both "not found" and "read-only", and just the debug log tells them apart.
    // No error is posted, unlike in ftcl_eco_find_iterm(), so reporting it to the user is left to
    // the caller.
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", name.c_str());
        return nullptr;
    }
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Node %s is read-only", name.c_str());
        return nullptr;
    }
    return node;
}

CDB_ATOM_ITERM* ftcl_eco_find_iterm(const std::string& name, bool quiet) {
    // An empty name or "-" means the iterm modified last, which lets a script go on from its
    // previous command without naming it again. With quiet set, a failure is neither posted nor
    // logged, and null is the sole sign of it.
    CDB_ATOM_ITERM* iterm = name.empty() || name == "-" ? ftcl_eco_get_last_iterm() : get_iterm_by_name(name);
    if (iterm == nullptr && !quiet) {
        // The doubled escapes are needed because the posting resolves backslash sequences once
        // more: the text goes out as \"a/b\" and is shown as "a/b".
        ftcl_eco_post_error("Failed to find iterm: \\\"%s\\\"", name.c_str());
        ftcl_debug(2, "Failed to find iterm! %s", name.c_str());
    }
    return iterm;
}

// ---- legalize ------------------------------------------------------------------------

namespace {

// Indexed by the status byte of the implement result, so the order must follow the status values:
// 0 is the rowclock text, 4 "no-route", 11 "success!". A new status needs its text at the matching
// place.
const char* const STATUS_TEXTS[] = {
    "rowclock overuse or Vela-register clock overuse or outside of clock region",
    "ALM legality failure",
    "LAB legality failure (likely due to control signal legality)",
    "the Incremental Router does not support this type of route",
    "no-route",
    "non-global Vela-register clock not supported",
    "global source was not routed on the clock network",
    "failure to place Vela-register on existing routing",
    "incremental timing don't touch on an affected node",
    "incremental timing don't touch on affected routing",
    "only connection changes are supported for periphery nodes",
    "success!",
};

std::vector<CDB_ATOM_NODE*> modified_nodes() {
    // Uses peek() so that asking for changes does not create an engine; without one there are
    // none. The list is returned by value and its nodes belong to the netlist.
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::peek();
    if (vcm == nullptr) return {};
    return vcm->get_vcm()->get_modified_atoms().nodes;
}

std::string short_name(const CDB_ATOM_NODE* node) {
    // Falls back to the atom id as text for a node without an instance name, so that the debug
    // lists in legalize() can still tell such nodes apart.
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : std::to_string(node->get_id());
}

}  // namespace

const char* ftcl_eco_implement_status_text(std::uint8_t status) {
    // The bound keeps a status beyond the table, 12 or more, from reading past its end.
    return status < std::size(STATUS_TEXTS) ? STATUS_TEXTS[status] : "unknown status";
}

std::vector<CDB_ATOM_NODE*> ftcl_eco_get_unconnected_modified_nodes() {
    // These nodes are listed for the log; legalize() goes on in spite of them. Unplaced nodes, by
    // contrast, hold it up.
    std::vector<CDB_ATOM_NODE*> nodes;
    for (CDB_ATOM_NODE* node : modified_nodes())
        if (ftcl_eco_is_unconnected_node(node)) nodes.push_back(node);
    return nodes;
}

std::vector<CDB_ATOM_NODE*> ftcl_eco_get_unplaced_modified_nodes(bool skip_velp_registers) {
    // The flag goes straight to ftcl_eco_is_unplaced_node(). legalize() passes true, so another
    // caller passing false may get a list that differs from the one that decides about deferral.
    std::vector<CDB_ATOM_NODE*> nodes;
    for (CDB_ATOM_NODE* node : modified_nodes())
        if (ftcl_eco_is_unplaced_node(node, skip_velp_registers)) nodes.push_back(node);
    return nodes;
}

bool ftcl_eco_last_legalize_deferred() { return s_last_legalize_deferred; }

VCM_RESULT legalize(FTCL_ECO_VCM* vcm, Tcl_Interp* interp) {
    // The configuration switch can turn the mode on but not off. The flag stays in the engine, and
    // process_command clears it at the next "eco legalize" word.
    if (cfg_is_on("eco_zizad_aggressive_routability_mode", true)) vcm->aggressive_routability = true;
    for (CDB_ATOM_NODE* node : ftcl_eco_get_unconnected_modified_nodes())
        ftcl_debug(2, "ECO modified but did not connect node %s", short_name(node).c_str());
    VCM_RESULT answer;
    // One unplaced node is enough to put off the whole set of pending changes, including those to
    // nodes that are placed.
    const std::vector<CDB_ATOM_NODE*> unplaced = ftcl_eco_get_unplaced_modified_nodes(true);
    if (!unplaced.empty()) {
        // Success with the changes still pending: the flag byte and the
        // deferral mark tell the callers that care.
        ftcl_debug(2, "Deferring legalization until the following nodes have been placed:");
        for (CDB_ATOM_NODE* node : unplaced) ftcl_debug(2, "\t%s", short_name(node).c_str());
        // The mark stays until a later legalize() gets past this test or the design state is
        // reset. The stored implement result is not replaced, so it still describes the last run
        // that took place.
        s_last_legalize_deferred = true;
        answer.flags = 1;
        return answer;
    }
    s_last_legalize_deferred = false;
    VCM_IMPLEMENT_ARGS& args = vcm->vcm_args();
    // The order counts: aggressive_routability first, then report_no_routes. Both are plain
    // switches, so nothing would point out a swap.
    args.flags = {vcm->aggressive_routability, vcm->report_no_routes};
    const auto started = std::chrono::steady_clock::now();
    VCM_RESULT result = vcm->get_vcm()->implement(args);
    // The ECO bench's share of legalize in an edit.
    ftcl_debug(3, "legalize: implement %.3f ms",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    const char* text = ftcl_eco_implement_status_text(result.status);
    ftcl_debug(2, "VCM implement result: %s", text);
    // Without an interpreter the failure text goes to the debug log alone. Customer builds get the
    // bare message; the reason in parentheses is for the others. Nothing is rolled back here: on a
    // failure the caller has to restore its checkpoint.
    if (result.status != VCM_IMPLEMENT_STATUS_OK && interp != nullptr) {
        const std::string message = gen_debug_is_customer_build() ? std::string("eco legalize: failed")
                                                                  : std::string("eco legalize: failed (") + text + ")";
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), -1));
    }
    // Atoms that implement created are entered one by one, which saves rebuilding the whole
    // lookup. When no lookup exists nothing is lost, since create() fills a new one from the
    // netlist.
    if (result.status == VCM_IMPLEMENT_STATUS_OK && ECO_NAME_LOOKUP::get() != nullptr) {
        for (std::uint32_t id : result.created_atom_ids) {
            CDB_ATOM_NODE* node = ftcl_eco_design_atom(id);
            KORVANE_CHECK_TEXT(node != nullptr, "atom");
            ECO_NAME_LOOKUP::add_node(node);
        }
    }
    // The status must be copied before the result is moved away in the next line. The caller gets
    // the status alone; the full result, with the created atom ids, is read through
    // ftcl_eco_get_last_implement_result().
    answer.status = result.status;
    ftcl_eco_get_last_implement_result() = std::move(result);
    return answer;
}

// ---- help and the dispatcher ---------------------------------------------------------

std::vector<std::string> ftcl_eco_help_lines(const std::string& word) {
    // No word gives the overview, "get_info" its usage, and any other word a single line saying
    // that it is unsupported, even if process_command knows it.
    if (word.empty()) return {std::begin(OVERVIEW), std::end(OVERVIEW)};
    if (word == "get_info") return {std::begin(GET_INFO_USAGE), std::end(GET_INFO_USAGE)};
    return {"Unsupported command: " + word};
}

void ftcl_eco_print_help(VTCL_ARGS* args) {
    const std::vector<std::string> lines = ftcl_eco_help_lines(args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1));
    // Posting goes through the interpreter, so it must exist before the first line is sent.
    KORVANE_CHECK_TEXT(vtcl_get_interpreter() != nullptr, "tcl_interp");
    for (const std::string& line : lines) ftcl_eco_post_typed_message("info", "%s", line.c_str());
}

bool FTCL_ECO_VCM::process_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args) {
    // Answered before get(), whose constructor needs a loaded design; this way help works without
    // one.
    if (word == "help") {
        ftcl_eco_print_help(args);
        return true;
    }
    FTCL_ECO_VCM* vcm = get();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
    // Read before the word runs: a word that runs nested eco words could change the setting on the
    // way, and the value at its start decides.
    const bool auto_legalize = settings.auto_legalize;
    const std::string arg1 = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);

    if (word == "undo") return undo(vcm, interp, arg1);
    if (word == "checkpoint") {
        // This is the depth of the stack and not the editor's checkpoint id. It is the number that
        // "eco undo" takes as its operand.
        ftcl_debug(2, "current checkpoint is %u", static_cast<unsigned>(vcm->checkpoints().size()));
        ftcl_eco_set_int_result(interp, static_cast<int>(vcm->checkpoints().size()));
        return true;
    }
    if (word == "set_auto_legalize") {
        // Anything but exactly "on" turns it off, an empty operand included.
        settings.auto_legalize = arg1 == "on";
        ftcl_debug(2, "set_auto_legalize: %d", settings.auto_legalize ? 1 : 0);
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    // Settings are no netlist changes: no checkpoint is pushed, so "eco undo" does not bring the
    // old values back.
    if (one_of(word, {"disable_idat", "enable_idat", "disable_ista", "enable_ista"})) {
        update_words(vcm, word, arg1);
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    if (word == "begin_batch_mode") {
        // The running editor gets the skip, while sta_mode 0 reaches engines made later. From here
        // to end_batch_mode the idat and ista words have no effect, and a failed legalization
        // leaves its message as the Tcl result.
        vcm->m_vcm->set_implement_skip_iu2b2(true);
        settings.batch_mode = true;
        settings.idat = false;
        settings.sta_mode = 0;
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    if (word == "end_batch_mode") {
        // Sets fixed values and not those from before begin_batch_mode: a disable_ista given
        // earlier is not brought back, and sta_mode is 3 afterwards.
        vcm->m_vcm->set_implement_sta_option(3);
        settings.batch_mode = false;
        settings.idat = true;
        settings.sta_mode = 3;
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    if (word == "check_netlist_structure") {
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    if (word == "check_placement_legality" || word == "check_pl" || word == "check_lab")
        return parse_check_placement_legality(interp, args);
    // The two reports set their own result and push no checkpoint.
    if (word == "report_legal_locations") return parse_report_legal_locations(interp, args);
    // From here to set_single_db the parsers' answers are returned as they are, and no checkpoint
    // is pushed here. The set words among them are thus no separate step for "eco undo".
    if (word == "report_unplaced_nodes") return parse_report_unplaced_nodes(interp, args);
    if (word == "get_info") return get_info(interp, args);
    // The last argument separates the two words that share this parser: false for get_corner, true
    // for get_available_corners.
    if (word == "get_corner") return parse_get_corner(interp, args, false);
    if (word == "get_available_corners") return parse_get_corner(interp, args, true);
    if (word == "get_delay_budget") return parse_get_delay_budget(interp, args);
    if (word == "get_single_db") return parse_get_single_db(interp, args);
    if (word == "set_corner") return parse_set_corner(interp, args);
    if (word == "set_delay_budget") return parse_set_delay_budget(args);
    if (word == "set_single_db") return parse_set_single_db(args);
    if (is_query(word)) return not_available(interp, word);

    // Recorded words: the checkpoint before the word stays, also after a
    // failure; only a failed legalization afterwards takes it back.
    const std::size_t entry = vcm->checkpoints().size();
    // The id must be taken before the word changes anything. The entry is remembered by index
    // because nested eco words may push more entries and move the vector's storage. At depth 3 the
    // word's own entry is 3; should nested words add 4 and 5, a failed legalization still restores
    // entry 3 and cuts the depth back to 3.
    vcm->checkpoints().push_back(vcm->get_checkpoint_id());
    if (word == "legalize") {
        // Both switches start from false for each "eco legalize" and are set by its options;
        // unknown options are ignored. Other recorded words do not reset them, so an automatic
        // legalization runs with the values left by the last "eco legalize".
        vcm->aggressive_routability = false;
        vcm->report_no_routes = false;
        for (const std::string& token : ftcl_eco_split_options(arg1)) {
            if (token == "report_no_routes") vcm->report_no_routes = true;
            if (token == "aggressive_routability") vcm->aggressive_routability = true;
        }
        ftcl_debug(2, "VCM_ARGS: report_no_routes=%d", vcm->report_no_routes ? 1 : 0);
        ftcl_debug(2, "VCM_ARGS: aggressive_routability=%d", vcm->aggressive_routability ? 1 : 0);
    } else {
        // The entry pushed above stays, as it does for the unsupported words below.
        if (one_of(word, {"create_iterm", "create_oterm"})) {
            ftcl_eco_set_int_result(interp, 0);
            return false;
        }
        if (!is_recorded_parser_word(word)) {
            ftcl_debug(2, "Unsupported command: %s %s", word.c_str(), arg1.c_str());
            ftcl_eco_set_int_result(interp, 0);
            return false;
        }
        bool ok = false;
        if (!run_parser(word, interp, args, arg1, &ok)) ok = not_available(interp, word);
        // These words report their parser's outcome as their own, even with auto legalize on.
        // Every other recorded word goes on to legalize() if it succeeded.
        const bool legalize_after =
            !one_of(word, {"run", "check_lmsc", "process_lmsc", "report_lmsc", "rapid_recompile_fitter_flow"});
        // A failed word is not rolled back: changes its parser had already made stay pending, and
        // "eco undo" can take them back through the entry pushed above. With auto legalize off, a
        // good word also leaves its changes pending, for a later "eco legalize".
        if (!ok || !legalize_after || !auto_legalize) {
            ftcl_eco_set_int_result(interp, ok ? 1 : 0);
            return ok;
        }
    }
    // The interpreter is passed in batch mode alone, where the message that legalize() writes
    // stays as the result. A deferral for unplaced nodes comes back as success, so the word
    // answers 1 and keeps its checkpoint.
    if (legalize(vcm, settings.batch_mode ? interp : nullptr).status == VCM_IMPLEMENT_STATUS_OK) {
        ftcl_eco_set_int_result(interp, 1);
        return true;
    }
    // Outside batch mode nothing else says what happened: the result is 0.
    if (!settings.batch_mode) ftcl_eco_set_int_result(interp, 0);
    // The word and every entry its nested eco words pushed go: none of
    // them names a state that still exists. A refused restore keeps all.
    if (vcm->restore_checkpoint(vcm->checkpoints()[entry]))
        vcm->checkpoints().resize(entry);
    else
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped",
                   static_cast<unsigned>(vcm->checkpoints()[entry]));
    // Unlike after "eco undo", the name lookup has not been rebuilt here; the restore marked it
    // stale, and the next lookup by name does the work.
    return false;
}
