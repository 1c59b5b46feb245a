// The node commands of ::korvane::eco: create_wirelut, remove_node, unplace_node.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/tcl/vtcl.h"

namespace {

// What a suppressible handler hands back: TCL_OK while errors are
// suppressed, else the code; the result is reset either way.
int suppressible_return(Tcl_Interp* interp, int code) {
    Tcl_ResetResult(interp);
    return ftcl_eco_suppressing_errors() ? TCL_OK : code;
}

// One step of create_wirelut: the words evaluated, and whether they did
// what was asked (TCL_OK and the integer 1).
struct STEP {
    int code = TCL_OK;
    bool done = false;
};

STEP eval_step(Tcl_Interp* interp, const std::vector<std::string>& words) {
    STEP step;
    step.code = ftcl_eco_eval_words(interp, words);
    const std::optional<int> value = ftcl_eco_int_result(interp);
    step.done = step.code == TCL_OK && value && *value == 1;
    return step;
}

// The node of the name, the remove and unplace commands' type rule
// applied: an ordinary register or a logic cell. Null after posting why not.
CDB_ATOM_NODE* find_removable_node(const std::string& name) {
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_message(make_EFTCL_ECO_NODE_NOT_FOUND(name));
        return nullptr;
    }
    const bool lab_ff = node->is_ff() && node->get_mode() == DEV_PHYS_IMPL_LAB;
    if (!lab_ff && !node->is_lcell()) {
        ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_REMOVE_TYPE(name));
        return nullptr;
    }
    return node;
}

}  // namespace

int ftcl_create_wirelut(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_create_wirelut_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    const std::string from = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_FROM);
    const std::string to = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_TO);
    const std::string port = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_PORT);
    const std::string location = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_LOCATION);
    ftcl_debug(2, "ECO: create_wirelut node(%s), oterm(%s), to(%s), port(%s), loc(%s)", name.c_str(), from.c_str(),
               to.c_str(), port.c_str(), location.c_str());

    // Without a checkpoint (no design loaded) nothing was done and nothing
    // can be undone.
    const int checkpoint_code = ftcl_eco_eval_words(interp, {"eco", "checkpoint"});
    const std::optional<int> checkpoint = ftcl_eco_int_result(interp);
    if (checkpoint_code != TCL_OK || !checkpoint) {
        ftcl_eco_post_error("ECO: create_wirelut command failed.");
        return suppressible_return(interp, checkpoint_code != TCL_OK ? checkpoint_code : TCL_ERROR);
    }

    // Each step runs only when the one before did what it was asked; the
    // sequence counts as done only when every step it needs did.
    STEP step = eval_step(interp, {"eco", "add_node", name, "wirelut"});
    if (step.done) step = eval_step(interp, {"eco", "__legacy_make_connection", from, name, "DATAA"});
    if (step.done) step = eval_step(interp, {"eco", "__legacy_make_connection", name, to, port});
    // The placement is a step like the connections: the eco word with the
    // operands place_node passes for a location alone.
    if (step.done && !location.empty()) step = eval_step(interp, {"eco", "place_node", name, location, "0", "0", ""});
    // The placement row names the node where it now stands.
    CDB_ATOM_NODE* placed = step.done && !location.empty() ? get_node_by_name(name) : nullptr;
    if (!step.done || (!location.empty() && placed == nullptr)) {
        ftcl_eco_eval_words(interp, {"eco", "undo", std::to_string(*checkpoint)});
        ftcl_eco_post_error("ECO: create_wirelut command failed.");
        return suppressible_return(interp, step.code);
    }
    if (placed != nullptr)
        record_eco_change(make_placement_change_table(placed->get_string_hpath(),
                                                      ftcl_eco_node_location_name(placed, nullptr)),
                          vtcl_is_ipc_sh_mode());
    record_eco_change(make_node_change_table("Create", name, "Wire LUT"), vtcl_is_ipc_sh_mode());
    return suppressible_return(interp, step.code);
}

int ftcl_remove_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_remove_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    // The name lookup and the change engine exist only with a loaded design.
    if (check_design_loaded() != 0) return TCL_ERROR;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    CDB_ATOM_NODE* node = find_removable_node(name);
    if (node == nullptr) return TCL_ERROR;
    const char* type = node->is_ff() ? "FF" : "LUT";

    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    const std::size_t depth = vcm->checkpoints().size();
    const std::vector<CDB_ATOM_NODE*> unplaced_before = ftcl_eco_get_unplaced_modified_nodes();

    const int remove_code = ftcl_eco_eval_words(interp, {"eco", "remove_node", name});
    if (remove_code != TCL_OK) {
        Tcl_ResetResult(interp);
        return remove_code;
    }
    // The word refused (or its own legalization took it back): nothing was
    // removed, so there is nothing to log.
    if (ftcl_eco_int_result(interp) != std::optional<int>(1)) {
        ftcl_debug(2, "remove_node: %s was not removed", name.c_str());
        Tcl_ResetResult(interp);
        return TCL_ERROR;
    }
    // The nodes the removal left without a place go with it.
    for (CDB_ATOM_NODE* left : ftcl_eco_get_unplaced_modified_nodes())
        if (std::find(unplaced_before.begin(), unplaced_before.end(), left) == unplaced_before.end())
            vcm->delete_node(left);

    if (legalize(vcm, nullptr).status == VCM_IMPLEMENT_STATUS_OK) {
        record_eco_change(make_node_change_table("Remove", name, type), vtcl_is_ipc_sh_mode());
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    ftcl_debug(2, "Legalization failed");
    // The checkpoint entries the word pushed name states the restore undoes:
    // they go with it, so eco undo still reaches the states before.
    if (vcm->restore_checkpoint(checkpoint))
        vcm->checkpoints().resize(std::min(depth, vcm->checkpoints().size()));
    Tcl_ResetResult(interp);
    return TCL_ERROR;
}

int ftcl_unplace_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_unplace_node_args(&args, &done, objc, objv);
    if (code != TCL_OK || done) return code;
    if (check_design_loaded() != 0) return TCL_ERROR;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    CDB_ATOM_NODE* node = find_removable_node(name);
    if (node == nullptr) return TCL_ERROR;
    if (node->get_location_index() == CDB_ATOM_UNPLACED) {
        ftcl_eco_post_message(make_EFTCL_ECO_NODE_NOT_PLACED(name));
        return TCL_ERROR;
    }
    const std::string location = ftcl_eco_node_location_name(node, nullptr);
    // A refused unplacement leaves the node where it stands: no row.
    if (!FTCL_ECO_VCM::get()->set_location(node, CDB_ATOM_UNPLACED)) {
        ftcl_debug(2, "unplace_node: %s cannot be unplaced", name.c_str());
        return TCL_ERROR;
    }
    record_eco_change(make_placement_change_table(name, "Unplaced from " + location), vtcl_is_ipc_sh_mode());
    Tcl_ResetResult(interp);
    return TCL_OK;
}
