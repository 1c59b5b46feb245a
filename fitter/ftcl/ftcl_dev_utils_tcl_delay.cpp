// Handlers of the delay commands of ::korvane::fitter_utilities: the
// optimistic-delay search and connectivity, the delay estimation model and
// the routing and cell delay report.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_delay_report.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "fitter/ftcl/ftcl_dev_utils_tcl.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/base/fio.h"
#include "suite/dev/dygr.h"

namespace {

// Whether the option was given at all (a value of 0 counts).
bool given(const VTCL_ARGS& args, int option) { return args.get_tcl_obj_one_arg_option(option) != nullptr; }

// Whether a file can be written at path without creating it first: an
// existing file that may be written, or a new one in a writable folder.
bool can_write(const std::string& path) {
    namespace fs = std::filesystem;
    // The folder test below needs a full path, because parent_path of a bare name such as out.txt
    // is empty.
    const fs::path full(fio_get_unc_full_path(path));
    std::error_code ec;
    // The overloads taking an error code return false instead of throwing, so a path that cannot
    // be examined is treated as not existing and is judged by its folder. An existing directory is
    // refused even if it is writable.
    if (fs::exists(full, ec)) return !fs::is_directory(full, ec) && access(full.c_str(), W_OK) == 0;
    const fs::path folder = full.parent_path();
    // Creating a file takes both write and search permission on the folder.
    return fs::is_directory(folder, ec) && access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

// ---- optimistic-delay search and connectivity ----

int ftcl_fit_rpt_opt_dly(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    (void)interp;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_opt_dly_args, &args, objc, objv, true, &code)) return code;
    int wx = 0;
    int wy = 0;
    std::uint32_t begid = DEV_ILLEGAL_GLOBAL_ID;
    if (!ftcl_int_option(args, FTCL_AUTO_ARGUMENT_WX, &wx) || !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_WY, &wy) ||
        !ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_BEGID, &begid))
        return TCL_ERROR;
    const bool print = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_PRINT);
    // Passing false demands an annotator, so the command fails here if one cannot be built.
    FTCL_OPTDLY* search = FTCL_OPTDLY::instance(false);
    if (search == nullptr) return TCL_ERROR;
    const DYGR_ROUTE_INFO& route = *search->route_info();
    // Tested before start_search, which clears the previous search first; a bad gid therefore
    // leaves the earlier stored paths usable.
    if (route.get_route_element(begid) == nullptr)
        return ftcl_error_line("-begid " + std::to_string(begid) + " names no routing element");
    search->start_search(begid, wx, wy);
    ftcl_print_line("ftcl_rpt_opt_dly from " + describe_routing_element(&route, begid));
    FTCL_OPTDLY_DELAY delay;
    std::uint32_t gid = 0;
    int count = 0;
    // Runs to the end even without -print, because popping the nodes is what makes them final, and
    // ftcl_fit_rpt_opt_dly_path can only read final nodes. Stopping early would leave the farther
    // targets without a path.
    while (search->next_reachable(delay, gid)) {
        ++count;
        if (!print) continue;
        std::ostringstream line;
        line << "  ";
        print_delay_pair(line, delay.d0, delay.d1);
        line << " " << gid << " " << describe_routing_element(&route, gid);
        ftcl_print_line(line.str());
    }
    ftcl_print_line("ftcl_rpt_opt_dly found " + std::to_string(count) +
                    " reachable leims. Use rpt_opt_dly_path to get path+delay");
    return TCL_OK;
}

int ftcl_fit_rpt_opt_dly_path(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_opt_dly_path_args, &args, objc, objv, true, &code)) return code;
    std::uint32_t endid = DEV_ILLEGAL_GLOBAL_ID;
    if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_ENDID, &endid)) return TCL_ERROR;
    ftcl_print_line("ftcl_rpt_opt_dly_path to " + std::to_string(endid));
    int dx = 0;
    int dy = 0;
    if (!ftcl_int_option(args, FTCL_AUTO_ARGUMENT_DX, &dx) || !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_DY, &dy))
        return TCL_ERROR;
    // Normally this is the searcher that the last ftcl_fit_rpt_opt_dly filled. If none was made
    // yet, or another device has been loaded since, it is a new one with a zeroed table, and the
    // lookup below fails with a "not popped" message.
    FTCL_OPTDLY* search = FTCL_OPTDLY::instance(false);
    if (search == nullptr) return TCL_ERROR;
    FTCL_OPTDLY_PATH path;
    // Giving either option, even as 0, selects the path that is timed again. So -dx 0 reports sums
    // that begin at 0, whereas leaving out both options reports the delays stored by the search,
    // start delay included.
    const bool moved = given(args, FTCL_AUTO_ARGUMENT_DX) || given(args, FTCL_AUTO_ARGUMENT_DY);
    // An unknown path is reported in print and still returns TCL_OK, so a script cannot detect it
    // from the return code.
    if (!(moved ? search->xlatePath(endid, dx, dy, path) : search->get_stored_path(endid, path))) {
        ftcl_print_line("ERROR: failed to find stored-path");
        return TCL_OK;
    }
    print_stored_path(std::cout, *search->route_info(), path);
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // Both lookups put the end element first and add at least one entry when they succeed, so
    // front() exists and holds the delay of the whole path.
    for (float d : {path.front().d0, path.front().d1}) {
        code = Tcl_ListObjAppendElement(interp, list, Tcl_NewDoubleObj(d));
        if (code != TCL_OK) {
            ftcl_print_line("Error occurred when adding to Tcl list.");
            // The list has no owner until Tcl_SetObjResult takes it, so it has to be released
            // here.
            Tcl_DecrRefCount(list);
            return code;
        }
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

int ftcl_fit_rpt_connectivity(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    (void)interp;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_connectivity_args, &args, objc, objv, true, &code)) return code;
    std::uint32_t gid = DEV_ILLEGAL_GLOBAL_ID;
    unsigned levels = 0;
    if (!ftcl_gid_option(args, FTCL_AUTO_ARGUMENT_GID, &gid) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_LEVELS, &levels))
        return TCL_ERROR;
    const bool delay = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_DELAY);
    // Downhill wins when both directions are given, and is also the choice when neither is.
    const bool uphill =
        args.get_no_arg_option(FTCL_AUTO_ARGUMENT_UPHILL) && !args.get_no_arg_option(FTCL_AUTO_ARGUMENT_DOWNHILL);
    // Only -delay needs the annotator. Without it an NTD searcher is enough, which avoids building
    // the timing data just to list neighbours; a searcher that already has an annotator is reused
    // as it is.
    FTCL_OPTDLY* search = FTCL_OPTDLY::instance(!delay);
    if (search == nullptr) return TCL_ERROR;
    if (uphill) print_uphill_connectivity(std::cout, *search, gid, levels, delay);
    else print_downhill_connectivity(std::cout, *search, gid, levels, delay);
    return TCL_OK;
}

// ---- delay estimation model ----

int ftcl_fit_rpt_dem_dly(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    (void)interp;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_dem_dly_args, &args, objc, objv, true, &code)) return code;
    const std::string atom = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_ATOM);
    const std::string iterm = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_ITERM);
    unsigned srcx = 0, srcy = 0, dstx = 0, dsty = 0, srcz = 0, dstz = 0, p2p = 0;
    if (!ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_SRCX, &srcx) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_SRCY, &srcy) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_DSTX, &dstx) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_DSTY, &dsty) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_SRCZ, &srcz) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_DSTZ, &dstz) || !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_P2P, &p2p))
        return TCL_ERROR;
    const bool debug = args.get_no_arg_option(FTCL_AUTO_ARGUMENT_DBG);
    FTCL_DEM_WRAPPER* dem = FTCL_DEM_WRAPPER::instance();
    if (dem == nullptr) return TCL_ERROR;
    // Leaving out -p2p keeps the wrapper's setting, while -p2p 0 turns it off. The number alone
    // cannot tell the two apart because p2p starts at 0, hence the test for the option itself.
    if (given(args, FTCL_AUTO_ARGUMENT_P2P)) {
        if (p2p != 0) dem->enable_p2p();
        else dem->disable_p2p();
    }
    // The setting above is changed before this lookup, so -p2p takes effect even if the iterm is
    // not found.
    CDB_ATOM_ITERM* t = find_iterm_by_name(*dem, atom, iterm);
    if (t == nullptr) {
        ftcl_print_line("ERROR: failed to find iterm " + atom + "|" + iterm);
        return TCL_OK;
    }
    std::ostringstream line;
    line << "DEM: " << atom << "|" << iterm << " src (" << srcx << "," << srcy << "," << srcz << ") dst (" << dstx
         << "," << dsty << "," << dstz << ")";
    ftcl_print_line(line.str());
    PTI_DEM::DELAY d;
    if (!dem_estimate_delay(*dem, d, t, srcx, srcy, srcz, dstx, dsty, dstz, debug)) {
        ftcl_print_line("ERROR: DEM getEstDly failed");
        return TCL_OK;
    }
    std::ostringstream result;
    // The estimate holds the minimum pair at 0 and 1 and the maximum pair at 2 and 3; the maximum
    // is printed first.
    result << "DEM Dly: Max (" << d.values[2] << "," << d.values[3] << ") Min (" << d.values[0] << "," << d.values[1]
           << ")";
    ftcl_print_line(result.str());
    return TCL_OK;
}

int ftcl_fit_rpt_dem_cmp(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    (void)interp;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_rpt_dem_cmp_args, &args, objc, objv, true, &code)) return code;
    unsigned x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int wx = 4;
    int wy = 4;
    if (!ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_X1, &x1) || !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_X2, &x2) ||
        !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Y1, &y1) || !ftcl_uint_option(args, FTCL_AUTO_ARGUMENT_Y2, &y2) ||
        !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_WX, &wx) || !ftcl_int_option(args, FTCL_AUTO_ARGUMENT_WY, &wy))
        return TCL_ERROR;
    // The comparator lives just for this command. Failing to create it and a false result from
    // compare both become TCL_ERROR, unlike ftcl_fit_rpt_dem_dly, where a failed estimate is
    // printed and returns TCL_OK.
    std::unique_ptr<FTCL_DEM_COMPARATOR> comparator = FTCL_DEM_COMPARATOR::create();
    if (!comparator) return TCL_ERROR;
    return comparator->compare(x1, x2, y1, y2, wx, wy, args.get_no_arg_option(FTCL_AUTO_ARGUMENT_DBG)) ? TCL_OK
                                                                                                       : TCL_ERROR;
}

// ---- routing and cell delay report ----

int ftcl_fit_report_routing_delays(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    (void)data;
    (void)interp;
    VTCL_ARGS args;
    int code = TCL_OK;
    if (!ftcl_begin_command(ftcl_process_fit_report_routing_delays_args, &args, objc, objv, false, &code)) return code;
    const std::string output = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_OUTPUT_FILE);
    // Nothing is set up or written for a report that cannot be written.
    if (!can_write(output)) return ftcl_error_line("cannot write " + output);
    std::unique_ptr<FTCL_DELAY_REPORTER> reporter =
        FTCL_DELAY_REPORTER::create(args.get_one_arg_option(FTCL_AUTO_ARGUMENT_SPEEDGRADE));
    if (!reporter) return TCL_ERROR;
    // Both steps are given the same output path, routing elements first, and the cell delays are
    // attempted only once the first step has succeeded.
    if (!reporter->process_routing_elements(output)) return TCL_ERROR;
    return reporter->write_cell_delays(output) ? TCL_OK : TCL_ERROR;
}
