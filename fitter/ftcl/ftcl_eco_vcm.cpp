// The ECO change engine object and the dispatcher of the eco words that the
// eco command passes on. The netlist change editor under the engine is not
// part of this build: the words that need it answer "not available".
#include "fitter/ftcl/ftcl_eco_vcm.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/fit/fitcc.h"
#include "suite/tcl/vtcl.h"

namespace {

FTCL_ECO_VCM* s_vcm = nullptr;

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

// Legalization of the pending changes: without an editor nothing is
// pending, so it answers the status of the last implement.
std::uint8_t legalize(Tcl_Interp*) { return ftcl_eco_get_last_implement_result().status; }

void set_int_result(Tcl_Interp* interp, int value) { Tcl_SetIntObj(Tcl_GetObjResult(interp), value); }

// A word whose parser this build does not have.
bool not_available(Tcl_Interp* interp, const std::string& word) {
    ftcl_debug(2, "%s: not available in this build", word.c_str());
    set_int_result(interp, 0);
    return false;
}

bool one_of(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// Queries run without a checkpoint.
bool is_query(const std::string& word) {
    return one_of(word, {"get_info", "set_delay_budget", "get_delay_budget", "set_single_db", "get_single_db",
                         "check_placement_legality", "check_pl", "check_lab", "set_corner", "get_corner",
                         "get_available_corners", "report_legal_locations", "report_unplaced_nodes"});
}

// Recorded words with a parser (each pushes a checkpoint first).
bool is_recorded_parser_word(const std::string& word) {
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

bool undo(FTCL_ECO_VCM* vcm, Tcl_Interp* interp, const std::string& operand) {
    std::vector<FTCL_ECO_VCM::CHECKPOINT_ID>& stack = vcm->checkpoints();
    if (!operand.empty()) {
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(operand.c_str(), &end, 10);
        if (end == operand.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            ftcl_debug(2, "Invalid undo checkpoint %s", operand.c_str());
            set_int_result(interp, 0);
            return false;
        }
        const auto n = static_cast<std::uint32_t>(static_cast<int>(value));
        const auto depth = static_cast<std::uint32_t>(stack.size());
        if (n == depth) {
            ftcl_debug(2, "Already at checkpoint %u, nothing to do", n);
            set_int_result(interp, 1);
            return true;
        }
        if (n > depth) {
            ftcl_debug(2, "Invalid undo checkpoint %u", n);
            set_int_result(interp, 0);
            return false;
        }
        stack.resize(n + 1);
    }
    if (stack.empty()) {
        set_int_result(interp, 0);
        return false;
    }
    ftcl_debug(2, "Restoring VCM checkpoint to %u from %u", static_cast<unsigned>(stack.back()),
               static_cast<unsigned>(vcm->get_checkpoint_id()));
    vcm->restore_checkpoint(stack.back());
    stack.pop_back();
    if (ECO_NAME_LOOKUP::get() != nullptr) ECO_NAME_LOOKUP::destroy();
    ECO_NAME_LOOKUP::create();
    set_int_result(interp, 1);
    return true;
}

// The delay and timing update words; the editor calls have no editor to go
// to in this build, the settings are kept.
void update_words(const std::string& word, const std::string& operand) {
    FTCL_ECO_ENGINE_SETTINGS& s = ftcl_eco_engine_settings();
    if (!s.batch_mode) {
        if (word == "disable_idat") {
            s.idat = false;
            s.sta_mode = 0;
        } else if (word == "enable_idat") {
            s.idat = true;
        } else if (word == "disable_ista") {
            s.sta_mode = 0;
        } else {
            std::uint8_t mode = 3;
            if (operand == "PERFORM_ANALYSIS")
                mode = 2;
            else if (operand == "INCREMENTAL")
                mode = 4;
            else if (operand == "INCR_ONLY")
                mode = 1;
            if (!operand.empty()) ftcl_debug(2, "STA_MODE: %d (%s)", mode, operand.c_str());
            s.idat = true;
            s.sta_mode = mode;
        }
    }
    ftcl_debug(2, "run_idat=%d, run_sta=%d", s.idat ? 1 : 0, static_cast<int>(s.sta_mode));
}

}  // namespace

FTCL_ECO_VCM::FTCL_ECO_VCM() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "m_env");
    m_env_serial = env->get_serial();
}

FTCL_ECO_VCM* FTCL_ECO_VCM::get() {
    if (s_vcm == nullptr) s_vcm = new FTCL_ECO_VCM();
    return s_vcm;
}

FTCL_ECO_VCM* FTCL_ECO_VCM::peek() { return s_vcm; }

void FTCL_ECO_VCM::release() {
    delete s_vcm;
    s_vcm = nullptr;
}

FTCL_ECO_VCM::CHECKPOINT_ID FTCL_ECO_VCM::get_checkpoint_id() const { return 0; }

void FTCL_ECO_VCM::restore_checkpoint(CHECKPOINT_ID) {}

FTCL_ECO_ENGINE_SETTINGS& ftcl_eco_engine_settings() {
    static FTCL_ECO_ENGINE_SETTINGS settings;
    return settings;
}

bool ftcl_eco_is_idat_enabled() { return ftcl_eco_engine_settings().idat; }

std::vector<std::string> ftcl_eco_help_lines(const std::string& word) {
    if (word.empty()) return {std::begin(OVERVIEW), std::end(OVERVIEW)};
    if (word == "get_info") return {std::begin(GET_INFO_USAGE), std::end(GET_INFO_USAGE)};
    return {"Unsupported command: " + word};
}

void ftcl_eco_print_help(VTCL_ARGS* args) {
    const std::vector<std::string> lines = ftcl_eco_help_lines(args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1));
    KORVANE_CHECK_TEXT(vtcl_get_interpreter() != nullptr, "tcl_interp");
    for (const std::string& line : lines) ftcl_eco_post_typed_message("info", "%s", line.c_str());
}

bool FTCL_ECO_VCM::process_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args) {
    if (word == "help") {
        ftcl_eco_print_help(args);
        return true;
    }
    FTCL_ECO_VCM* vcm = get();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    FTCL_ECO_ENGINE_SETTINGS& settings = ftcl_eco_engine_settings();
    const bool auto_legalize = settings.auto_legalize;
    const std::string arg1 = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);

    if (word == "undo") return undo(vcm, interp, arg1);
    if (word == "checkpoint") {
        ftcl_debug(2, "current checkpoint is %u", static_cast<unsigned>(vcm->checkpoints().size()));
        set_int_result(interp, static_cast<int>(vcm->checkpoints().size()));
        return true;
    }
    if (word == "set_auto_legalize") {
        settings.auto_legalize = arg1 == "on";
        ftcl_debug(2, "set_auto_legalize: %d", settings.auto_legalize ? 1 : 0);
        set_int_result(interp, 1);
        return true;
    }
    if (one_of(word, {"disable_idat", "enable_idat", "disable_ista", "enable_ista"})) {
        update_words(word, arg1);
        set_int_result(interp, 1);
        return true;
    }
    if (word == "begin_batch_mode") {
        settings.batch_mode = true;
        settings.idat = false;
        settings.sta_mode = 0;
        set_int_result(interp, 1);
        return true;
    }
    if (word == "end_batch_mode") {
        settings.batch_mode = false;
        settings.idat = true;
        settings.sta_mode = 3;
        set_int_result(interp, 1);
        return true;
    }
    if (word == "check_netlist_structure") {
        set_int_result(interp, 1);
        return true;
    }
    if (is_query(word)) return not_available(interp, word);

    // Recorded words: the checkpoint before the word stays, also after a
    // failure; only a failed legalization afterwards takes it back.
    vcm->checkpoints().push_back(vcm->get_checkpoint_id());
    if (word == "legalize") {
        vcm->aggressive_routability = false;
        vcm->report_no_routes = false;
        std::stringstream tokens(arg1);
        std::string token;
        while (std::getline(tokens, token, ',')) {
            if (token == "report_no_routes") vcm->report_no_routes = true;
            if (token == "aggressive_routability") vcm->aggressive_routability = true;
        }
        ftcl_debug(2, "VCM_ARGS: report_no_routes=%d", vcm->report_no_routes ? 1 : 0);
        ftcl_debug(2, "VCM_ARGS: aggressive_routability=%d", vcm->aggressive_routability ? 1 : 0);
        return not_available(interp, word);
    }
    if (one_of(word, {"create_iterm", "create_oterm"})) {
        set_int_result(interp, 0);
        return false;
    }
    if (!is_recorded_parser_word(word)) {
        ftcl_debug(2, "Unsupported command: %s %s", word.c_str(), arg1.c_str());
        set_int_result(interp, 0);
        return false;
    }
    const bool ok = not_available(interp, word);
    const bool legalize_after =
        !one_of(word, {"run", "check_lmsc", "process_lmsc", "report_lmsc", "rapid_recompile_fitter_flow"});
    if (!ok || !legalize_after || !auto_legalize) {
        set_int_result(interp, ok ? 1 : 0);
        return ok;
    }
    if (legalize(settings.batch_mode ? interp : nullptr) == VCM_IMPLEMENT_STATUS_OK) {
        set_int_result(interp, 1);
        return true;
    }
    vcm->restore_checkpoint(vcm->checkpoints().back());
    vcm->checkpoints().pop_back();
    return false;
}
