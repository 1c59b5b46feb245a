// Commands of ::korvane::fitter_utilities that are not built yet.
#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "fitter/ftcl/ftcl_dev_utils_tcl.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cmp_facade.h"

#define FTCL_PENDING_HANDLER(command)                                    \
    int ftcl_##command(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) { \
        ftcl_print_line(#command ": not built yet");                     \
        return TCL_ERROR;                                                \
    }

FTCL_PENDING_HANDLER(fit_rpt_opt_dly)
FTCL_PENDING_HANDLER(fit_rpt_opt_dly_path)
FTCL_PENDING_HANDLER(fit_rpt_connectivity)
FTCL_PENDING_HANDLER(fit_rpt_dem_dly)
FTCL_PENDING_HANDLER(fit_rpt_dem_cmp)
FTCL_PENDING_HANDLER(fit_report_routing_delays)

#undef FTCL_PENDING_HANDLER

// The netlist holder, until the delay estimation model is built: the
// current facade's chip netlist, read again on every call.
FTCL_DEM_WRAPPER* FTCL_DEM_WRAPPER::instance() {
    static FTCL_DEM_WRAPPER wrapper;
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    CDB_CHIP_DB_ENTRY* chip = facade ? facade->get_cmp_entry()->get_db_entries()->get_chip_db_entry() : nullptr;
    if (chip == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return nullptr;
    }
    wrapper.m_netlist = chip->get_atom_netlist();
    return &wrapper;
}
