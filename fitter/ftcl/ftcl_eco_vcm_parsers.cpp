// Parsers of the connection, removal and constraint words of the eco
// command: connect, disconnect (and disconnect_tlp), remove_node,
// clear_location_constraints (clear_loc) and check_placement_legality
// (check_pl, check_lab). Each checks its preconditions before it changes
// anything and edits through the engine object.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/fit/fitcc.h"
#include "suite/tcl/vtcl.h"

namespace {

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

}  // namespace

// Connects the input named by the second operand to the output named by the first. It returns
// false when either terminal is missing, when the two ends remain in different netlists, or when
// the destination is read-only. A pair that is already connected counts as success.
bool parse_connect(VTCL_ARGS* args) {
    GEN_PROFILER profile("FTCL", "connect_iterm", 0, "ECO");
    const std::string src_name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string dst_name = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const std::string options = operand(args, FTCL_AUTO_ARGUMENT_ARG3);
    ftcl_debug(2, "connect_iterm( %s, %s, %s )", src_name.c_str(), dst_name.c_str(), options.c_str());
    const std::vector<std::string> tokens = ftcl_eco_split_options(options);
    CDB_ATOM_ITERM* iterm = get_iterm_by_name(dst_name);
    CDB_ATOM_OTERM* oterm = get_oterm_by_name(src_name);
    bool clear_invert = false;
    // Either name may lead to a terminal on a port node, so both ends are replaced by what the
    // resolvers return, and a null from them is caught by the check that follows. The need to drop
    // an inversion is just noted in clear_invert here, because a refusal further down must leave
    // the terminal's inversion alone.
    if (iterm != nullptr && iterm->get_node()->is_port()) iterm = ftcl_eco_resolve_port_iterm(iterm, &clear_invert);
    if (oterm != nullptr && oterm->get_node()->is_port()) oterm = ftcl_eco_resolve_port_oterm(oterm);
    if (oterm == nullptr || iterm == nullptr) {
        ftcl_debug(2, "Failed to find oterm or iterm! %p %p", static_cast<void*>(oterm), static_cast<void*>(iterm));
        return false;
    }
    // This comparison has to follow port resolution, as it is the resolved terminals that would be
    // joined. It returns before the option tokens are consulted, so the terminal keeps its present
    // invert and global settings.
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == oterm) {
        ftcl_debug(2, "Already connected to src_oterm...");
        return true;
    }
    CDB_ATOM_NODE* dst_node = iterm->get_node();
    // A tap carries its target across partition levels through boundary
    // ports made on the way up.
    if (oterm->get_node()->get_parent_netlist() != dst_node->get_parent_netlist() &&
        ftcl_lmsc_tap_connect_in_progress()) {
        // A null port leaves oterm as it was, and the partition test that follows then refuses the
        // connect.
        if (CDB_ATOM_OTERM* port =
                ftcl_lmsc_create_boundary_port(src_name, oterm, dst_node->get_parent_netlist(), false)) {
            KORVANE_CHECK_TEXT(port->get_node()->get_parent_netlist() == dst_node->get_parent_netlist(),
                               "src_oterm->get_my_node()->get_parent_netlist() == "
                               "iterm->get_my_node()->get_parent_netlist()");
            oterm = port;
        }
    }
    // The node is taken from oterm at this point because oterm may now be the new boundary port.
    // Taken before the tap step, it would still name the node on the far side and the partition
    // test would fail.
    CDB_ATOM_NODE* src_node = oterm->get_node();
    if (src_node->get_parent_netlist() != dst_node->get_parent_netlist()) {
        ftcl_debug(2, "Unable to create connection across different partitions: %d %d",
                   static_cast<int>(src_node->get_id()), static_cast<int>(dst_node->get_id()));
        return false;
    }
    if (!dst_node->is_modifiable()) {
        ftcl_debug(2, "Connection from %s to %s is in a read-only partition", src_name.c_str(), dst_name.c_str());
        return false;
    }
    // Only now that the connect goes ahead does the output buffer lose its
    // inversion; the connect then starts from a plain input.
    if (clear_invert) iterm->clear_invert();
    // The terminal's current state is the default, read after the clear above so that a dropped
    // inversion is not carried into the new connection. "invert" is tested first and wins: tokens
    // holding both "invert" and "no_invert" give true, and tokens with neither keep the current
    // state.
    bool invert = iterm->is_inverted();
    if (ftcl_eco_option_present(tokens, "invert"))
        invert = true;
    else if (ftcl_eco_option_present(tokens, "no_invert"))
        invert = false;
    // Same scheme as for the inversion: the current state is the default, and "global" wins over
    // "no_global".
    bool global = iterm->is_global();
    if (ftcl_eco_option_present(tokens, "global"))
        global = true;
    else if (ftcl_eco_option_present(tokens, "no_global"))
        global = false;
    // True unless "keep_routing" is among the tokens, so a connect without options passes true.
    const bool disconnect = !ftcl_eco_option_present(tokens, "keep_routing");
    return FTCL_ECO_VCM::get()->connect(iterm, oterm, disconnect, invert, global);
}

// The tlp variant can be asked for by the command word itself or by an option token. An input that
// already has no source returns false here, whereas parse_connect reports an existing connection
// as success.
bool parse_disconnect(const std::string& word, VTCL_ARGS* args) {
    GEN_PROFILER profile("FTCL", "disconnect_iterm", 0, "ECO");
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string options = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "disconnect_iterm( %s )", name.c_str());
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
        return false;
    }
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) {
        ftcl_debug(2, "Already disconnected...");
        return false;
    }
    if (!iterm->get_node()->is_modifiable()) {
        ftcl_debug(2, "Iterm %s is in a read-only partition", name.c_str());
        return false;
    }
    const std::vector<std::string> tokens = ftcl_eco_split_options(options);
    const bool flag = !ftcl_eco_option_present(tokens, "keep_routing");
    const bool tlp = word == "disconnect_tlp" || ftcl_eco_option_present(tokens, "disconnect_tlp");
    // Recorded after the checks have passed, so a refused call leaves the last terminal as it was.
    ftcl_eco_set_last_iterm(iterm);
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    vcm->disconnect(iterm, flag);
    // The named terminal is skipped because it was disconnected just above. The other terminals
    // are passed true whatever the options said, so "keep_routing" affects the named terminal
    // alone.
    if (tlp)
        for (CDB_ATOM_ITERM* other : ftcl_eco_get_shared_tlp_iterms(iterm))
            if (other != iterm) vcm->disconnect(other, true);
    return true;
}

// Takes the name itself, where the other parsers here read it from the operands. A null lookup and
// a refused node type both return false before anything is deleted.
bool parse_remove_node(const std::string& name) {
    CDB_ATOM_NODE* node = ftcl_eco_find_modifiable_node(name);
    if (node == nullptr) return false;
    // Boxes and hierarchy ports hold the hierarchy the lookups rely on.
    if (node->is_box() || node->is_port()) {
        ftcl_debug(2, "Node %s cannot be removed", name.c_str());
        return false;
    }
    FTCL_ECO_VCM::get()->delete_node(node);
    return true;
}

// Works on the fitter's design object, not through FTCL_ECO_VCM. An unknown name is a user error
// and is posted as one, while an absent environment or design is an internal failure left to the
// checks.
bool parse_clear_location_constraints(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_eco_post_error("Failed to find node: \\\"%s\\\"", name.c_str());
        return false;
    }
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    FITCC_DESIGN* design = env->get_design();
    KORVANE_CHECK_TEXT(design != nullptr, "fit_design");
    design->clear_atom_constraints(node);
    return true;
}

// The return value and the verdict are separate. True means the check ran, and the Tcl result then
// holds 1 for legal or 0 for illegal. An unknown or unplaced node returns false, with no Tcl
// result set here.
bool parse_check_placement_legality(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    ftcl_debug(2, "parse_check_placement_legality( %s )", name.c_str());
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", name.c_str());
        return false;
    }
    // An unplaced node holds the CDB_ATOM_UNPLACED marker where a location index would be, so it
    // has to be stopped before that value is passed on as a place.
    if (node->get_location_index() == CDB_ATOM_UNPLACED) {
        ftcl_debug(2, "ERROR: can't check placement of unplaced node!");
        return false;
    }
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr, "impl");
    KORVANE_CHECK_TEXT(vcm->get_vcm() != nullptr, "vcm");
    const bool legal = vcm->get_vcm()->check_placement_legality(node->get_location_index(), true, true);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(legal ? 1 : 0));
    return true;
}
