// Command handlers of ::korvane::fitter_utilities. Each topic has its own
// block; every handler starts with ftcl_begin_command.
#include "fitter/ftcl/ftcl_dev_utils_tcl.h"

#include <cstdint>
#include <string>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_netlist_dumps.h"
#include "suite/sym/dsym.h"
#include "suite/sym/dstr.h"

// ---- netlist commands ----

namespace {

// Set in gids that name routing elements; ftcl_fit_place_atom uses it to tell them from place
// blocks.
constexpr std::uint32_t ROUTING_GID_BIT = 0x80000000U;
constexpr std::uint32_t INVALID_GID = 0xFFFFFFFFU;
constexpr DEV_ELEMENT_ENUM LAB_ELEMENT = static_cast<DEV_ELEMENT_ENUM>(226);

CMP_FACADE* framework_facade() { return KCU_FRAMEWORK::get_kcu_instance()->get_facade(); }

}  // namespace

int ftcl_fit_get_netlist_cookie(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    // When this returns false the handler must stop and hand back code, which the call has filled
    // in.
    if (!ftcl_begin_command(ftcl_process_fit_get_netlist_cookie_args, &args, objc, objv, false, &code)) return code;
    // Stays 0 when there is no facade, so the script then gets "0" and TCL_OK, with just a debug
    // message to tell why.
    std::uint64_t cookie = 0;
    if (CMP_FACADE* facade = framework_facade())
        cookie = fitcc_get_atom_netlist_cookie(facade);
    else
        ftcl_debug(2, "Cannot create netlist cookie because facade is NULL");
    // Passed as decimal text because an unsigned 64-bit value above 2^63 - 1 does not fit Tcl's
    // signed wide integer.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(std::to_string(cookie).c_str(), -1));
    return TCL_OK;
}

int ftcl_fit_dump_atom_netlist(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_dump_atom_netlist_args, &args, objc, objv, false, &code)) return code;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    // The name ends up inside a file name: a path there would write elsewhere.
    if (name == "." || name == ".." || name.find('/') != std::string::npos)
        return ftcl_error_line("-name expects a name without a path, got '" + name + "'");
    CMP_FACADE* facade = framework_facade();
    // A missing facade is not a script error: the command returns TCL_OK and writes neither file.
    if (facade == nullptr) {
        ftcl_debug(2, "Cannot dump netlist because FACADE is NULL");
        return TCL_OK;
    }
    // A facade named top and -name x give top.x.atom_netlist and top.x.atm.
    const std::string base = facade->get_name() + "." + name;
    fitcc_dump_atom_netlist_to_txt_file(facade, base + ".atom_netlist");
    fitcc_dump_atom_netlist_to_atm_file(facade, base + ".atm");
    return TCL_OK;
}

int ftcl_fit_rpt_summary(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_summary_args, &args, objc, objv, true, &code)) return code;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK(device != nullptr);
    const DEV_PART_ENUM part = device->get_basic_info()->get_part_enum();
    ftcl_print_line(std::string("Device ") + dstr_get_user_string(part) + " (" + dstr_get_debug_string(part) + ")");
    const DYGR_ROUTE_INFO* route_info = device->get_route_info();
    KORVANE_CHECK(route_info != nullptr);
    ftcl_print_line("  Num routing elements: " + std::to_string(route_info->get_node_count()));
    const DEV_ELEMENT_ENUM lab = device_element_from_name("LAB");
    // The lookup can come back with the invalid value or with the generic element; both count as
    // not found.
    if (lab == DEV_ELEMENT_INVALID || lab == dsym_get_generic_dev_element_enum())
        ftcl_print_line("Failed to find enum for LAB");
    else if (lab == LAB_ELEMENT)
        ftcl_print_line(std::string("Found lab enum ") + device_element_name(LAB_ELEMENT));
    // The wrapper is asked for just when the netlist is wanted. If it is null, the command fails
    // after the device lines have already been printed; if it has no netlist, the heading stands
    // alone and the command succeeds.
    if (args.get_no_arg_option(FTCL_AUTO_ARGUMENT_NETLIST)) {
        ftcl_print_line("Netlist Summary:");
        FTCL_DEM_WRAPPER* dem = FTCL_DEM_WRAPPER::instance();
        if (dem == nullptr) return TCL_ERROR;
        if (dem->get_netlist() != nullptr) print_atom_netlist(dem->get_netlist());
    }
    return TCL_OK;
}

int ftcl_fit_place_atom(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_place_atom_args, &args, objc, objv, true, &code)) return code;
    const std::string atom = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_ATOM);
    std::uint32_t gid = INVALID_GID;
    // A gid that cannot be read ends the command before the request is echoed.
    if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_GID, &gid)) return TCL_ERROR;
    const std::string text = std::to_string(gid);
    ftcl_print_line("ftcl_place_atom " + atom + " at " + text);
    // INVALID_GID has the routing bit set as well, so it needs its own test: 2147483653 (the bit
    // plus 5) prints both lines, while 4294967295 prints the first one alone. Either way the
    // command returns TCL_OK.
    if ((gid & ROUTING_GID_BIT) != 0) {
        ftcl_print_line("Gid " + text + " is not a placeBlock");
        if (gid != INVALID_GID) ftcl_print_line("Gid " + text + " is actually a route Id");
    }
    return TCL_OK;
}
