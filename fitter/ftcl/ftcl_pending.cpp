// Commands of ::korvane::fitter_utilities that are not built yet.
#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_dev_utils_tcl.h"

// For fit_debug this defines ftcl_fit_debug, which ignores its arguments and prints "fit_debug:
// not built yet"; TCL_ERROR then stops the calling script unless it catches the error.
#define FTCL_PENDING_HANDLER(command)                                    \
    int ftcl_##command(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) { \
        ftcl_print_line(#command ": not built yet");                     \
        return TCL_ERROR;                                                \
    }

// A command that gets its real handler must leave this list, or its function is defined twice.
FTCL_PENDING_HANDLER(fit_debug)
FTCL_PENDING_HANDLER(fit_rpt_gid)
FTCL_PENDING_HANDLER(fit_find_gid)
FTCL_PENDING_HANDLER(fit_find_node_loc)
FTCL_PENDING_HANDLER(fit_rpt_block)
FTCL_PENDING_HANDLER(fit_rpt_blocks)
FTCL_PENDING_HANDLER(fit_rpt_route_nodes)
FTCL_PENDING_HANDLER(fit_rpt_block_icd_ports)
FTCL_PENDING_HANDLER(fit_rpt_portmap)
FTCL_PENDING_HANDLER(fit_rpt_sectors)
FTCL_PENDING_HANDLER(fit_rpt_bcm_atoms)

#undef FTCL_PENDING_HANDLER
