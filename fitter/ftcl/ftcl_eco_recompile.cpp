// The rapid-recompile driver over the rapid-recompile Tcl package.
#include "fitter/ftcl/ftcl_eco_recompile.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/frpt.h"
#include "suite/fit/fstr.h"
#include "suite/fit/postroute_ops.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/sym/ksym.h"
#include "suite/tcl/vtcl.h"

namespace {

using CLOCK = std::chrono::steady_clock;

double ms_since(CLOCK::time_point start) {
    return std::chrono::duration<double, std::milli>(CLOCK::now() - start).count();
}

// "rr init_partition <name>" with the name as one list element, so that
// blanks, braces and brackets in it stay one word and do nothing.
std::string init_partition_command(const std::string& name) {
    Tcl_Obj* words[] = {Tcl_NewStringObj("rr", -1), Tcl_NewStringObj("init_partition", -1),
                        Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size()))};
    Tcl_Obj* list = Tcl_NewListObj(3, words);
    // A new Tcl object starts without references. Taking one and dropping it at the end frees the
    // list together with its words; the text is copied before that, because Tcl_GetString points
    // into the object.
    Tcl_IncrRefCount(list);
    std::string command = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return command;
}

// Partitions of the current design by the short path of their instance
// name (the root's is empty), in byte-wise order of the paths.
std::map<std::string, KHD_PARTITION*> partition_map() {
    std::map<std::string, KHD_PARTITION*> map;
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    // Without a design the map is empty, and run_rapid_recompile then goes from "rr init" to "rr
    // commit" with no partition in between.
    if (design == nullptr) return map;
    for (KHD_PARTITION* partition : design->get_partitions()) {
        const HDB_INSTANCE_NAME* name = partition != nullptr ? partition->get_instance_name() : nullptr;
        // emplace keeps the first partition found for a path; a later one with the same path does
        // not replace it.
        map.emplace(name != nullptr ? name->get_short_hpath() : std::string(), partition);
    }
    return map;
}

// Merges one partition; false when the package refused a step or a
// command failed.
bool merge_partition(Tcl_Interp* interp, bool debug) {
    // Works on the partition last chosen by "rr init_partition", and each step builds on what the
    // previous one left in the package. Three checks can refuse: netlist difference, cloud
    // difference and placement support. A refusal is only written to the debug log, while a failed
    // command has already posted its error in rr_eval.
    bool answer = false;
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr diff_netlist")) return false;
    // The debugging steps are part of the sequence: if one of them fails, the merge fails too.
    if (debug && !FTCL_ECO_RECOMPILE::rr_eval(interp, "rr get_info diff_html diff.html")) return false;
    if (!FTCL_ECO_RECOMPILE::rr_query(interp, "rr check netlist_diff", &answer)) return false;
    if (!answer) {
        ftcl_debug(2, "RR says netlist diff is too big!");
        return false;
    }
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr insert_fibs")) return false;
    if (debug && !FTCL_ECO_RECOMPILE::rr_eval(interp, "rr debug_dump fibs-1")) return false;
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr diff_clouds")) return false;
    if (debug && (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr get_info cloud_html cloud.html") ||
                  !FTCL_ECO_RECOMPILE::rr_eval(interp, "rr get_info cloud_dot cloud")))
        return false;
    if (!FTCL_ECO_RECOMPILE::rr_query(interp, "rr check cloud_diff", &answer)) return false;
    if (!answer) {
        ftcl_debug(2, "RR says cloud diff is too big!");
        return false;
    }
    // Takes out again what "rr insert_fibs" put in before the cloud comparison, so it has to
    // follow the replacement of the clouds.
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr replace_clouds_and_sweep") ||
        !FTCL_ECO_RECOMPILE::rr_eval(interp, "rr remove_fibs"))
        return false;
    if (debug && !FTCL_ECO_RECOMPILE::rr_eval(interp, "rr debug_dump fibs-2")) return false;
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "rr extract_placement_hints")) return false;
    if (!FTCL_ECO_RECOMPILE::rr_query(interp, "rr check placement_support", &answer)) return false;
    if (!answer) {
        ftcl_debug(2, "RR found unsupported block types in merged logic!");
        return false;
    }
    return true;
}

// The timing block after the legalisation; false when the port-map check
// fails.
bool update_timing(Tcl_Interp* interp, FITCC_ENV* env, CDB_ATOM_NETLIST* netlist) {
    GEN_PROFILER profile("FTCL", "rr_update_timing", 0);
    env->enable_u2b2_routing(true);
    const auto started = CLOCK::now();
    // A refused pre-check inside is posted there as a warning; the port-map
    // check below still stops an inconsistent design.
    if (!FTCL_ECO_RECOMPILE::rr_eval(interp, "eco full_update_timing")) return false;
    ftcl_debug(3, "rapid recompile: full timing update %.3f ms", ms_since(started));
    if (A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) {
        const KSYM use_wirelut = KSYM::use(KSYM_NS_PORT_NAME, "USE_WIRELUT");
        // Done ahead of the generator below, so the directives are produced after these entries
        // have been dropped from the modifiable flip-flops.
        for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            if (node->is_modifiable() && node->is_ff()) a2c->delete_atom_metadata(node, use_wirelut);
    }
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    KORVANE_CHECK_TEXT(bundle != nullptr, "bundle");
    // Owned by this function and deleted only after the check has run, on both outcomes.
    A2C_DIRECTIVE_GENERATOR* generator =
        A2C_DIRECTIVE_GENERATOR::create(env->get_base_family_code(), env->get_chip_db_entry(), bundle);
    generator->generate_directives();
    U2B2_CHECK_OP check(bundle);
    const bool consistent = check.work(env->get_chip_db_entry());
    // The stages are marked as successful only when the check has passed; otherwise an error is
    // posted and false goes up to the caller.
    if (consistent)
        FTCL_ECO_RECOMPILE::record_fitter_stages();
    else
        ftcl_eco_post_error("%s", "ECO: The port-map check failed after the rapid recompile.");
    delete generator;
    return consistent;
}

}  // namespace

// Posts the failure together with the interpreter's own message, so callers need only return
// false.
bool FTCL_ECO_RECOMPILE::rr_eval(Tcl_Interp* interp, const std::string& command) {
    if (vtcl_tcl_eval(interp, command) == TCL_OK) return true;
    ftcl_eco_post_error("ECO: The rapid recompile command \"%s\" failed: %s", command.c_str(),
                        Tcl_GetStringResult(interp));
    return false;
}

// The return value says whether the command ran, *answer what it said. A result that is no integer
// counts as no: "1" gives true, "0" and "yes" give false. Callers must test both, since a refusal
// is not an error.
bool FTCL_ECO_RECOMPILE::rr_query(Tcl_Interp* interp, const std::string& command, bool* answer) {
    *answer = false;
    if (!rr_eval(interp, command)) return false;
    int value = 0;
    // No interpreter is passed, so a failed conversion does not replace the command's result with
    // an error message.
    const int conversion = Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value);
    *answer = conversion == TCL_OK && value != 0;
    ftcl_debug(2, "TCL: %d (%d %d) [%s]", *answer ? 1 : 0, conversion, value, command.c_str());
    return true;
}

// Marks all five stages as started and passed without running them. Used both when there is
// nothing to recompile and after a consistent port-map check.
void FTCL_ECO_RECOMPILE::record_fitter_stages() {
    frpt_create_split_fit_message_report("finalize");
    FITCC_ENV* env = FITCC_ENV::s_env;
    CMP_FACADE* cmp = env != nullptr ? env->get_cmp() : nullptr;
    KORVANE_CHECK_TEXT(cmp != nullptr, "cmp");
    for (const char* stage : {FSTR_FLOW_APP_NAME_FIT_PLAN, FSTR_FLOW_APP_NAME_FIT_PLACE, FSTR_FLOW_APP_NAME_FIT_ROUTE,
                              FSTR_FLOW_APP_NAME_FIT_RETIME, FSTR_FLOW_APP_NAME_FIT_FINALIZE}) {
        cmp->start_stage(stage);
        cmp->set_stage_result(stage, true);
    }
}

// Merges all partitions through the Tcl package, carries the changed atoms over into the fitter's
// design, renews the engine and then legalizes and updates timing. The order matters: each part
// reads what the one before has left. The first failure or refusal returns false, and the steps
// already done are not undone here.
bool FTCL_ECO_RECOMPILE::run_rapid_recompile(Tcl_Interp* interp, VTCL_ARGS* args) {
    (void)args;
    GEN_PROFILER profile("FTCL", "FTCL_ECO_RECOMPILE::run_rapid_recompile", 0);
    const bool debug = cfg_is_on("eco_recompile_debug", false);
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    FITCC_DESIGN* design = env->get_design();
    KORVANE_CHECK_TEXT(design != nullptr, "design");
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");

    if (!rr_eval(interp, "load_package rapid_recompile")) return false;
    bool answer = false;
    if (!rr_query(interp, "rr pre_check", &answer)) return false;
    // Nothing to recompile counts as success, with the stages recorded as if they had run.
    if (!answer) {
        ftcl_debug(2, "Skip RR since all partitions skipped ksyn!");
        record_fitter_stages();
        return true;
    }

    auto started = CLOCK::now();
    // Taken before the package changes the netlist, so the two sides can be compared afterwards.
    // With next_id 500 and old ids 10 and 11, finding 10 and 500 later means that 500 is new and
    // goes into the design, while 11 is gone and gets cleaned up.
    const std::uint32_t next_id = CDB_ATOM_NODE::s_next_id;
    KTL_HASH_LITE<std::uint32_t, bool> old_ids;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)) old_ids.insert(node->get_id(), true);
    double bookkeeping_ms = ms_since(started);
    env->delete_tdc_utility_completely();
    const std::map<std::string, KHD_PARTITION*> partitions = partition_map();

    if (!rr_eval(interp, "rr init")) return false;
    const std::string debug_partition = cfg_get_value("rr_debug_partition");
    for (const auto& [path, partition] : partitions) {
        KORVANE_CHECK_TEXT(partition != nullptr, "partition");
        const std::string& name = partition->get_name();
        if (!debug_partition.empty() && debug_partition != name) {
            ftcl_debug(2, "Skipping partition %s because INI rr_debug_partition=%s", name.c_str(),
                       debug_partition.c_str());
            continue;
        }
        if (!rr_eval(interp, init_partition_command(name))) return false;
        if (debug && !rr_eval(interp, "rr debug_dump fibs-0")) return false;
        if (!rr_query(interp, "rr get_info ksyn_skipped", &answer)) return false;
        // A partition that skipped ksyn is not merged, but is still committed below like the
        // others.
        if (!answer && !merge_partition(interp, debug)) return false;
        if (!rr_eval(interp, "rr commit_partition")) return false;
    }
    if (!rr_eval(interp, "rr commit")) return false;
    // A debugging run stops with the package's commit: nothing of it goes
    // into the fitter's design or the snapshot.
    if (!debug_partition.empty()) {
        ftcl_debug(2, "Stopping after rr commit because INI rr_debug_partition=%s", debug_partition.c_str());
        return false;
    }

    started = CLOCK::now();
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)) {
        // Whatever is left in old_ids after the walk no longer exists among the modifiable nodes.
        old_ids.erase(node->get_id());
        if (node->get_id() >= next_id) design->insert_atom(node, true, true);
    }
    std::vector<std::uint32_t> gone;
    for (const auto& entry : old_ids) gone.push_back(entry.first);
    // Handed over by id, since the walk above no longer meets these nodes.
    for (std::uint32_t id : gone) design->cleanup_atom_before_deletion(id);
    bookkeeping_ms += ms_since(started);
    ftcl_debug(3, "rapid recompile: atom bookkeeping %.3f ms", bookkeeping_ms);

    started = CLOCK::now();
    // Comes after the atoms have been brought up to date, so that the engine fetched next starts
    // from the merged design. The skip option belongs to that new engine and has to be set after
    // the release. The name lookup is rebuilt for the same reason.
    FTCL_ECO_VCM::release();
    FTCL_ECO_VCM::get()->get_vcm()->set_implement_skip_iu2b2(true);
    ECO_NAME_LOOKUP::destroy();
    ECO_NAME_LOOKUP::create();
    ftcl_debug(3, "rapid recompile: engine renewal %.3f ms", ms_since(started));

    // Runs on the renewed engine. A "no" here is a refusal and goes to the debug log, and the
    // timing update is then not started.
    if (!rr_query(interp, "rr legalize", &answer)) return false;
    if (!answer) {
        ftcl_debug(2, "RR failed to find a legal placement/routing!");
        return false;
    }
    return update_timing(interp, env, netlist);
}
