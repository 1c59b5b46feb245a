// The eco command of ::korvane::eco_advanced with the ECO design lifecycle,
// its checks and support operations, and the ::korvane::eco handlers.
#include "fitter/ftcl/ftcl_eco_tcl.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_legality.h"
#include "suite/fit/fit_checks.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/frpt.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/acf_manager.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/rdb/rdb.h"
#include "suite/sym/dstr.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

std::string ftcl_eco_words_text(const std::vector<std::string>& words) {
    // The words as a Tcl list: its text parses back into exactly these
    // words, whatever braces, brackets, dollars or backslashes they hold.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // A new Tcl object starts with a reference count of zero. Taking a reference here lets the
    // matching decrement below free the list together with its elements.
    Tcl_IncrRefCount(list);
    for (const std::string& word : words)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(word.c_str(), static_cast<int>(word.size())));
    // Copied into a std::string first, because the text returned by Tcl_GetString belongs to the
    // list and goes with it. The words "set", "x" and "a b" give the text: set x {a b}.
    std::string text = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return text;
}

int ftcl_eco_eval_words(Tcl_Interp* interp, const std::vector<std::string>& words) {
    // Quoting the words as a list first means that Tcl sees each word as exactly one argument,
    // with no further substitution inside it.
    return vtcl_tcl_eval(interp, ftcl_eco_words_text(words).c_str());
}

std::optional<int> ftcl_eco_int_result(Tcl_Interp* interp) {
    int value = 0;
    // The null interpreter keeps Tcl from writing a conversion error, so a result that is not an
    // integer stays in place for the caller while nullopt is returned.
    if (Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) != TCL_OK) return std::nullopt;
    return value;
}

int ftcl_eco_command_not_available(Tcl_Interp* interp, const char* command) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj((std::string(command) + ": not available in this build").c_str(), -1));
    return TCL_ERROR;
}

// ---- The eco command and the ECO design lifecycle ------------------------------------

namespace {

// Stands for a design loaded through the eco command, for the fitter
// environment it was made for.
class FTCL_ECO_DESIGN_MARKER {
public:
    // Needs an open fitter environment with a compiler facade; create_eco_design_marker tests for
    // the environment before it constructs a marker. The serial is stored so that
    // drop_stale_design can later tell whether this environment is still the open one.
    FTCL_ECO_DESIGN_MARKER() {
        FITCC_ENV* env = FITCC_ENV::s_env;
        KORVANE_CHECK_TEXT(env != nullptr, "env");
        CMP_FACADE* cmp = env->get_cmp();
        KORVANE_CHECK_TEXT(cmp != nullptr, "cmp");
        m_env_serial = env->get_serial();
        // For this one part a configuration switch is turned on as a side effect of making the
        // marker.
        if (cmp->get_part() == dstr_get_dev_part_enum_by_string("BR_ORBEK_45_PART1")) {
            ftcl_debug(2, "Detected ORBEK device - disabling ZIZAD delay manager...");
            cfg_set_on("zizad_ir_use_dumb_delay_manager");
        }
        ECO_NAME_LOOKUP::create();
    }
    std::uint64_t env_serial() const { return m_env_serial; }

private:
    std::uint8_t m_byte = 0;
    std::uint64_t m_env_serial = 0;
};

// The one marker of the process. Null means that no design is loaded for ECO work, which is what
// check_design_loaded tests.
FTCL_ECO_DESIGN_MARKER* s_marker = nullptr;

// After delete_fitter_netlist (and perhaps a new create_fitter_netlist)
// the marker, the engine and the lookup would speak for a design that is
// gone: drop whatever was made for another environment than the open one.
void drop_stale_design() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    // Without an open environment the serial to compare with is 0. As an example, a marker made
    // under serial 3 goes once the open environment has serial 4.
    const std::uint64_t serial = env != nullptr ? env->get_serial() : 0;
    if (s_marker != nullptr && s_marker->env_serial() != serial) {
        delete s_marker;
        s_marker = nullptr;
    }
    // Each of the three objects carries its own serial and is tested on its own, so an engine or
    // lookup left without a marker is still dropped.
    if (FTCL_ECO_VCM::peek() != nullptr && FTCL_ECO_VCM::peek()->env_serial() != serial) FTCL_ECO_VCM::release();
    if (ECO_NAME_LOOKUP::get() != nullptr && ECO_NAME_LOOKUP::get()->env_serial() != serial)
        ECO_NAME_LOOKUP::destroy();
}


int int_result_ok(Tcl_Interp* interp, int value) {
    ftcl_eco_set_int_result(interp, value);
    return TCL_OK;
}

int text_error(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

// Stage of the netlist creation command for a snapshot operand.
const char* stage_of_snapshot(const std::string& snapshot) {
    if (snapshot == "retimed") return "retime";
    if (snapshot == "routed") return "route";
    if (snapshot == "placed") return "place";
    if (snapshot == "planned") return "plan";
    return nullptr;
}

}  // namespace

// Opens a fitter netlist if there is none, makes the marker and prepares the design for edits. The
// status passed in does not survive: it is replaced by the answer of check_design_loaded, which is
// also what the caller gets back.
int ftcl_eco_load_design(Tcl_Interp* interp, const std::string& snapshot, int status) {
    // With a netlist already open this block is skipped, so the snapshot argument has no effect
    // and the open design is taken over as it is.
    if (FITCC_ENV::s_env == nullptr) {
        frpt_create_split_fit_message_report("finalize");
        std::vector<std::string> commands;
        if (snapshot.empty()) {
            commands.emplace_back("create_fitter_netlist -stage finalize -snapshot final");
        } else if (const char* stage = stage_of_snapshot(snapshot)) {
            // The snapshot "routed" gives: create_fitter_netlist -stage route -snapshot routed
            // -eco_internal_flow.
            commands.push_back(std::string("create_fitter_netlist -stage ") + stage + " -snapshot " + snapshot +
                               " -eco_internal_flow");
        } else {
            // No command is queued, so no environment is opened, no marker is made below and the
            // load ends with the status of check_design_loaded, which is 1.
            ftcl_debug(2, "Unsupported snapshot %s", snapshot.c_str());
        }
        eval_tcl_commands(interp, &status, commands);
    }
    // Must come before the check, which counts a design as loaded only when both the marker and
    // the environment exist.
    create_eco_design_marker();
    status = check_design_loaded();
    const bool loaded = status == TCL_OK;
    // Done before the early return below, so the report panels are reset after a failed load as
    // well.
    reset_eco_report_panels();
    // Timing is read from disk only when the manager has no timing netlist yet; one already in
    // memory is kept.
    if (loaded && TDB_MANAGER::get()->get_tdb_netlist() == nullptr) load_timing_from_disk();
    if (loaded && cfg_is_on("ftcl_fixup_pr_read_only", true) && KHD_ROOT::get() != nullptr &&
        KHD_ROOT::get()->get_design() != nullptr) {
        for (KHD_PARTITION* partition : KHD_ROOT::get()->get_design()->get_partitions()) {
            // A partition without this state is skipped. Of the others, only imported ones are set
            // read-only, and the rest keep the status they have.
            KHD_PARTITION_STATE* state = partition->get_state(KHD_PARTITION::s_unspecified);
            if (state == nullptr) continue;
            ftcl_debug(2, "Partition \"%s\", imported=%d, path=%s", partition->get_name().c_str(),
                       state->is_imported() ? 1 : 0, state->get_db_state().get_path().as_string().c_str());
            if (state->is_imported()) {
                ftcl_debug(2, " -> set partition read_only: %s", partition->get_name().c_str());
                KHD_UTILS::set_read_only_status(state->get_db_state(), true);
            }
        }
    }
    if (loaded && cfg_is_on("eco_clear_tbff_on_load", true)) fdrgn_revert_tbff(FITCC_ENV::s_env);
    if (!loaded) return status;
    FITCC_ENV* env = FITCC_ENV::s_env;
    // The family comparison supplies the default, so the setting can switch this step on for other
    // families or off for this one.
    if (cfg_is_on("ftcl_eco_load_design_dk_full_u2b2", env->get_base_family_code() == 28)) {
        ftcl_debug(2, "ECO: load design calling full U2B2 with routing, default for Duskar.");
        env->run_u2b2(false, {}, {}, nullptr, nullptr, nullptr);
    }
    return status;
}

namespace {

// Returns the integer 1 on success. A missing netlist and an unwritable file are told apart by the
// error text.
int dump_routing(Tcl_Interp* interp, const std::string& path) {
    CDB_RE_ROUTING* routing = find_eco_routing();
    if (routing == nullptr) return text_error(interp, "no fitter netlist is open");
    if (!ftcl_dump_re_routing_to_file(routing, path)) return text_error(interp, "cannot write " + path);
    return int_result_ok(interp, 1);
}

int debug_dump(Tcl_Interp* interp, const std::string& prefix) {
    CDB_RE_ROUTING* routing = find_eco_routing();
    if (routing == nullptr) return text_error(interp, "no fitter netlist is open");
    FITCC_ENV* env = FITCC_ENV::s_env;
    CUT_ATOM_DUMPER dumper(env->get_chip_db_entry());
    if (!dumper.dump_current_atom_netlist(prefix + ".netlist", true))
        return text_error(interp, "cannot write " + prefix + ".netlist");
    if (!ftcl_dump_re_routing_to_file(routing, prefix + ".rt")) return text_error(interp, "cannot write " + prefix + ".rt");
    // Without an A2C instance the directives file is left out and the command still succeeds.
    if (A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) {
        if (!a2c->debug_dump(env->get_atom_netlist(), prefix + ".directives"))
            return text_error(interp, "cannot write " + prefix + ".directives");
    }
    return int_result_ok(interp, 1);
}

}  // namespace

// Parses the arguments, then picks the handler by the command word. Words handled here act on the
// design's lifecycle, settings, reports and checks; a word that matches none of them falls through
// to ftcl_eco_forward_word.
int eco_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    GEN_PROFILER profile("FTCL", "eco_command", 0, "ECO");
    VTCL_ARGS args;
    bool finished = false;
    int status = ftcl_process_eco_args(&args, &finished, objc, objv);
    // The argument parser has already settled the call, so its status is the answer and no command
    // word is read.
    if (finished) return status;
    const std::string word = args.get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_COMMAND);
    const std::string arg1 = args.get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "ECO_COMMAND: %s", word.c_str());
    ftcl_debug(2, "ECO_COMMAND_ARG: %s", arg1.c_str());

    // The dispatcher's true after the usage text is handed on as the code.
    if (word == "help") return FTCL_ECO_VCM::process_command(word, interp, &args) ? 1 : 0;
    if (word == "load_design") return ftcl_eco_load_design(interp, arg1, status);
    // check_design_loaded answers 0 for loaded, hence the comparison: a loaded design gives the
    // result 1 with TCL_OK, otherwise 0 with TCL_ERROR.
    if (word == "check_design_loaded") return set_tcl_bool_result(interp, check_design_loaded() == 0);
    if (word == "commit_design" || word == "process_script" || word == "lumiscope_fitter_flow" ||
        word == "rapid_recompile_fitter_flow" || word == "tried_rapid_recompile_fitter_flow")
        return ftcl_eco_flow_word(interp, word, &args, status);
    if (word == "unload_design") {
        // Has no effect when no design is loaded, and the status of the argument parser is
        // returned in either case.
        delete_eco_design_marker();
        return status;
    }
    if (word == "init_design") {
        // Without a fitter netlist no marker is made: answer as the load check.
        create_eco_design_marker();
        return set_tcl_bool_result(interp, check_design_loaded() == 0);
    }
    if (word == "write_report") {
        std::string path;
        // Only a failed write is an error. Having nothing to report counts as success, just like a
        // written file.
        if (write_eco_change_report_file(&path) == ECO_REPORT_WRITE::FAILED) return text_error(interp, "cannot write " + path);
        return status;
    }
    if (word == "dump_routing") return dump_routing(interp, arg1);
    if (word == "debug_dump") return debug_dump(interp, arg1);
    if (word == "set_ini_off") {
        cfg_set_off(arg1.c_str());
        return int_result_ok(interp, 1);
    }
    if (word == "set_ini_on") {
        cfg_set_on(arg1.c_str());
        return int_result_ok(interp, 1);
    }
    // The checks need a loaded design: no answer of "passed" without one.
    if (word == "check_netlist" || word == "check_placement" || word == "check_netlist_and_placement") {
        status = check_design_loaded();
        if (status != TCL_OK) return status;
        if (word == "check_netlist") return set_tcl_bool_result(interp, check_eco_netlist());
        if (word == "check_placement") return set_tcl_bool_result(interp, check_placement());
        // The placement check runs only when the netlist check has passed, so a netlist failure
        // hides any placement messages.
        return set_tcl_bool_result(interp, check_eco_netlist() && check_placement());
    }
    return ftcl_eco_forward_word(interp, word, &args);
}

// Every word passed on needs a loaded design. Timing words go to their own handler; the others go
// to the change engine's dispatcher.
int ftcl_eco_forward_word(Tcl_Interp* interp, const std::string& word, VTCL_ARGS* args) {
    const int status = check_design_loaded();
    if (status != TCL_OK) return status;
    if (word == "full_update_timing" || word == "update_timing" || word == "begin_report_timing" ||
        word == "end_report_timing")
        return ftcl_eco_timing_word(interp, word, args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1), status);
    const bool ok = FTCL_ECO_VCM::process_command(word, interp, args);
    if (!ok) {
        ftcl_debug(2, "ECO command failed: %s", word.c_str());
        // rfind with start position 0 is a prefix test. Only words with this prefix get the extra
        // failure message; for the others the failure goes to the debug log here.
        if (word.rfind("__legacy_", 0) == 0) ftcl_eco_post_with_report(make_WFTCL_ECO_COMMAND_FAILED(word), nullptr);
    }
    // While a script runs, a failed command becomes a Tcl error. Outside a script the command
    // returns TCL_OK even after a failure, so callers cannot judge by the return code alone.
    if (ftcl_eco_running_script()) return ok ? TCL_OK : TCL_ERROR;
    return TCL_OK;
}

const VTCL_CALLBACK ftcl_eco_advanced_callbacks[] = {
    {0, "eco", eco_command},
    {0, nullptr, nullptr},
};

// ---- Design marker and checks ----------------------------------------------------------

void create_eco_design_marker() {
    // Replaces any marker, also one made for the environment that is still open. The engine and
    // the lookup are released here only if they belong to another environment.
    drop_stale_design();
    delete s_marker;
    s_marker = nullptr;
    // The last input terminal and implement result speak of the design
    // before: a new marker starts without them.
    ftcl_eco_reset_design_state();
    // Without an environment the marker stays null, and check_design_loaded then reports that
    // nothing is loaded.
    if (FITCC_ENV::s_env != nullptr) s_marker = new FTCL_ECO_DESIGN_MARKER();
}

// Stale objects go first, whoever made them. If a marker for the open environment remains, it is
// deleted and the change engine is released with it; a second call then finds no marker and
// returns.
void delete_eco_design_marker() {
    drop_stale_design();
    if (s_marker == nullptr) return;
    delete s_marker;
    s_marker = nullptr;
    FTCL_ECO_VCM::release();
}

// Returns 0 when a design is loaded and 1 when not. These equal TCL_OK and TCL_ERROR, so callers
// use the value both as a Tcl status and in a comparison with 0. It also drops stale objects, so a
// marker seen here belongs to the open environment.
int check_design_loaded() {
    drop_stale_design();
    if (s_marker != nullptr && FITCC_ENV::s_env != nullptr) return 0;
    ftcl_debug(2, "check_design_loaded: 0");
    return 1;
}

// Runs the checks one after another and stops at the first that fails, so later ones give no
// messages in that case. Without an environment it answers true, which is why eco_command asks
// check_design_loaded first.
bool check_eco_netlist() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (cfg_is_on("ftcl_eco_skip_check_netlist", false) || env == nullptr) return true;
    CMP_FACADE* cmp = env->get_cmp();
    const std::optional<int> limit = cut_get_drc_detail_message_limit_from_global_namespace(cmp->get_project_namespace());
    if (!cut_legality_check_atom_netlist(cmp->get_device_family(), limit, env->get_atom_netlist(), nullptr, false,
                                         false))
        return false;
    if (!check_all_nodes_placed(env->get_atom_netlist())) return false;
    if (!FSAC_NETLIST_CHECK_OP(env).netlist_is_ok()) return false;
    return FITCC_CHECK_LUTRAM_LEGALITY_OP(env).check();
}

bool check_all_nodes_placed(CDB_ATOM_NETLIST* netlist) {
    bool all = true;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // Only flip-flops and logic cells must have a location; other atoms may lack one without
        // failing the check.
        if (!node->is_ff() && !node->is_lcell()) continue;
        // All bits set means that the atom has no location. The loop goes on after a find, so one
        // run reports every unplaced node of these kinds.
        if (node->get_location_index() != 0xFFFFFFFFu) continue;
        ftcl_eco_post_error("ECO: Node %s is not placed.", node->get_string_hpath().c_str());
        all = false;
    }
    return all;
}

// Visits each ALE once, through the first of its atoms that passes the filter below, and tests all
// of its atoms together. Illegal ALEs are gathered as submessages of a single error.
bool check_placement() {
    GEN_PROFILER profile("FTCL", "check_placement", 0, "ECO");
    if (cfg_is_on("ftcl_eco_skip_check_placement", false)) return true;
    KHD_DESIGN* design = KHD_ROOT::get() != nullptr ? KHD_ROOT::get()->get_design() : nullptr;
    // Each step tolerates a null from the one before, so a break anywhere in the chain ends in the
    // single check on netlist.
    CDB_CHIP_DB_ENTRY* chip = design != nullptr ? design->get_current_settings()->get_chip_entry() : nullptr;
    CDB_ATOM_NETLIST* netlist = chip != nullptr ? chip->get_atom_netlist() : nullptr;
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    const PLACE_DB& place_db = PLACE_DB::get();
    KORVANE_CHECK_TEXT(place_db.is_initialized(), "place_db");
    // Locations whose ALE has already been taken up, whether it proved legal or not.
    KTL_HASH_LITE<std::uint32_t, bool> examined(60);
    unsigned ales = 0;
    unsigned illegal = 0;
    MSG_E* error = nullptr;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const std::uint32_t location = node->get_location_index();
        // The filter decides only which atoms may start an ALE. The atoms then come from the
        // placement database, so the legality check can also see ones that are skipped here.
        if (CUT_ATOM_UTIL::is_velp_marked_reg(node) || node->is_lutram() || location == 0xFFFFFFFFu ||
            examined.find(location) != examined.end())
            continue;
        const std::vector<CDB_ATOM_NODE*> atoms = place_db.get_ale_atoms_of(location);
        if (atoms.empty()) continue;
        // Marks the whole ALE and not just the current location. If its atoms sit at 100, 101 and
        // 102, reaching the atom at 100 marks all three, and the other two are passed over later
        // instead of being counted again.
        for (CDB_ATOM_NODE* atom : atoms) examined.insert(atom->get_location_index(), true);
        ++ales;
        if (ftcl_eco_check_ale_legality(atoms)) continue;
        ftcl_debug(2, "FAILED due to an illegal ALE!");
        // Made at the first illegal ALE and reused for the later ones, so a legal design creates
        // no message.
        if (error == nullptr) error = make_EFTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE();
        for (CDB_ATOM_NODE* atom : atoms) {
            const std::string path = atom->get_instance_name() != nullptr ? atom->get_instance_name()->get_short_hpath() : "";
            ftcl_debug(2, "ATOM %d: %s", static_cast<int>(atom->get_id()), path.c_str());
            error->add_msg(make_IFTCL_ILLEGAL_ALE_NODE(path));
        }
        ++illegal;
    }
    ftcl_debug(2, "Found %u illegal ALEs after checking %u ales", illegal, ales);
    if (error != nullptr) ftcl_eco_post_message(error);
    return illegal == 0;
}

// Compares, for each connected input terminal, the number of routing entries with the number of
// physical input ports. With two ports and one routing entry the terminal is logged and the result
// is false, unless its node must be in the periphery. The loop never stops early, so the log lists
// every mismatch.
bool tlp_check() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "chip_db_entry");
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    KORVANE_CHECK_TEXT(bundle != nullptr, "bundle != NULL");
    const U2B2_PORT_MAP_DB* port_map_db = bundle->get_port_map_db();
    KORVANE_CHECK_TEXT(port_map_db != nullptr, "m_port_map_db != NULL");
    const std::unique_ptr<U2B2_TIMING_UTIL> util(U2B2_TIMING_UTIL::create_util(chip));
    const CDB_RE_ROUTING* routing = chip->get_routing();
    CDB_ATOM_NETLIST* netlist = chip->get_atom_netlist();
    bool result = true;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            // Terminals that are absent or have no source need no routing and are not compared.
            if (iterm == nullptr || iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) continue;
            const std::vector<std::uint32_t> u2b2 = util->get_physical_iports(*port_map_db, iterm);
            // No physical port for this terminal means that there is no count to compare with.
            if (u2b2.empty()) continue;
            const auto routed = static_cast<unsigned>(routing->get_sink_entry(iterm).size());
            if (routed == u2b2.size()) continue;
            ftcl_debug(2, "TLP_CHECK: routing=%u != u2b2=%u for iterm %s", routed, static_cast<unsigned>(u2b2.size()),
                       iterm_to_string(iterm).c_str());
            // A periphery atom's pins may differ from its routing by design.
            if (!CUT_ATOM_UTIL::must_be_in_periphery(node)) result = false;
        }
    }
    return result;
}

// ---- Support operations ------------------------------------------------------------------

ECO_REPORT_WRITE write_eco_change_report_file(std::string* path_out) {
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr) return ECO_REPORT_WRITE::NOTHING;
    const std::string& name = env->get_cmp()->get_name();
    RDB_REPORT* report = RDB_REPORT::get_report(name, RDB_REPORT_TYPE(8));
    KORVANE_CHECK_TEXT(report != nullptr, "fit_report");
    // Looked up without creating it, so asking for a report does not add an empty folder.
    RDB_FOLDER* folder = rdb_get_folder_by_name(report->get_main_folder(), RDB_ECO_CHANGE_FOLDER_NAME, false);
    if (folder == nullptr || folder->empty()) return ECO_REPORT_WRITE::NOTHING;
    char title[512];
    // For a design named top the title is "Fitter ECO Change Report for top". A very long name is
    // cut to fit the buffer, while the file name below is built from the full name.
    std::snprintf(title, sizeof title, "%s %s Change Report for %s", "Fitter", "ECO", name.c_str());
    RDB_REPORT_GEN generator(folder, title);
    generator.add_toc_entry(folder);
    char extension[64];
    std::snprintf(extension, sizeof extension, "%s.%s%s", "fit", "eco",
                  FIO_EXTENSION_TYPE_INFO::get_extension_string(122).c_str());
    // A design named top gives top.fit.eco followed by the registered extension, in the project's
    // output directory.
    const std::string path = (FIO_PATH(gen_get_project_output_directory()) / (name + "." + extension)).str();
    // Set before writing, so the caller can name the file when the write fails.
    if (path_out != nullptr) *path_out = path;
    return generator.write_report_files(path, false) ? ECO_REPORT_WRITE::WROTE : ECO_REPORT_WRITE::FAILED;
}

// For callers that know a netlist is open: each missing piece is an internal error, so the result
// is never null. Use find_eco_routing where a missing netlist is an ordinary case.
CDB_RE_ROUTING* get_eco_routing() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    KORVANE_CHECK_TEXT(env->get_atom_netlist() != nullptr, "atom_netlist");
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "chip_db_entry");
    KORVANE_CHECK_TEXT(chip->get_routing() != nullptr, "routing");
    return chip->get_routing();
}

// Returns 0 when no project is open, the read lock is not obtained or the value is not found.
// Callers must therefore treat 0 as no family known.
int get_project_device_family() {
    ACF_MANAGER* manager = ACF_MANAGER::get_acf_manager();
    if (manager == nullptr || !manager->is_project_open()) return 0;
    if (!ACF_REVISION_MANAGER::read_lock(true)) return 0;
    ACF_INPUT_PARAMS params;
    params.set_variable_type(379);
    std::string value;
    int family = 0;
    if (manager->get_value(params, &value)) family = static_cast<int>(dstr_get_dev_family_enum_by_string(value.c_str()));
    // Once the lock is held there is no return before this point. An early exit added in between
    // would have to release it too.
    ACF_REVISION_MANAGER::read_unlock();
    return family;
}

// The counterpart of get_eco_routing that answers null instead of failing; dump_routing and
// debug_dump turn that into a Tcl error.
CDB_RE_ROUTING* find_eco_routing() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr || env->get_atom_netlist() == nullptr || env->get_chip_db_entry() == nullptr) return nullptr;
    return env->get_chip_db_entry()->get_routing();
}

bool ftcl_dump_re_routing_to_file(const CDB_RE_ROUTING* routing, const std::string& path) {
    vandrel_ofstream out(path, std::ios::out | std::ios::trunc, VANDREL_SHARE_FLAG_SHARED);
    if (!out) return false;
    routing->debug_dump(out, CDB_RE_ROUTING_VELP_SKIP());
    // Closed before the stream state is read, because buffered data may fail to reach the disk
    // only at this point. Testing earlier would report success for an incomplete file.
    out.close();
    return static_cast<bool>(out);
}

void eval_tcl_commands(Tcl_Interp* interp, int* status, const std::vector<std::string>& commands) {
    // An empty list leaves both the status and the interpreter's result as they were.
    if (commands.empty()) return;
    for (const std::string& command : commands) *status = vtcl_tcl_eval(interp, command, false);
    // The result is cleared only on success, so the text of a failed last command stays available
    // to the caller.
    if (*status == TCL_OK) Tcl_ResetResult(interp);
}

void ftcl_eco_set_int_result(Tcl_Interp* interp, int value) { Tcl_SetObjResult(interp, Tcl_NewIntObj(value)); }

// A false answer is both the result 0 and a TCL_ERROR, so a Tcl script has to catch the command to
// go on after a negative check.
int set_tcl_bool_result(Tcl_Interp* interp, bool b) {
    ftcl_eco_set_int_result(interp, b ? 1 : 0);
    return b ? TCL_OK : TCL_ERROR;
}

void drop_velp_marked_nodes(std::vector<CDB_ATOM_NODE*>& nodes) {
    // Removes pointers from the list only; the nodes themselves stay in the netlist. The order of
    // the remaining entries is kept.
    std::erase_if(nodes, [](const CDB_ATOM_NODE* node) { return CUT_ATOM_UTIL::is_velp_marked_reg(node); });
}
