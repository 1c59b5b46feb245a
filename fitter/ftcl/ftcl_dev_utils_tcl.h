#pragma once
// Command handlers of ::korvane::fitter_utilities, in the order of the
// package's command table. Each has the Tcl object-command form.
#include <tcl.h>

#define FTCL_HANDLER(name) int name(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])

// netlist commands
FTCL_HANDLER(ftcl_fit_get_netlist_cookie);
FTCL_HANDLER(ftcl_fit_dump_atom_netlist);
FTCL_HANDLER(ftcl_fit_rpt_summary);
// routing-element inspection
FTCL_HANDLER(ftcl_fit_debug);
FTCL_HANDLER(ftcl_fit_rpt_gid);
FTCL_HANDLER(ftcl_fit_find_gid);
FTCL_HANDLER(ftcl_fit_find_node_loc);
// place blocks and sectors
FTCL_HANDLER(ftcl_fit_rpt_block);
FTCL_HANDLER(ftcl_fit_rpt_blocks);
// routing-element inspection
FTCL_HANDLER(ftcl_fit_rpt_route_nodes);
// place blocks
FTCL_HANDLER(ftcl_fit_rpt_block_icd_ports);
// optimistic-delay search and connectivity
FTCL_HANDLER(ftcl_fit_rpt_opt_dly);
FTCL_HANDLER(ftcl_fit_rpt_opt_dly_path);
FTCL_HANDLER(ftcl_fit_rpt_connectivity);
// delay estimation model
FTCL_HANDLER(ftcl_fit_rpt_dem_dly);
FTCL_HANDLER(ftcl_fit_rpt_dem_cmp);
// routing and cell delay report
FTCL_HANDLER(ftcl_fit_report_routing_delays);
// port maps and the placement database
FTCL_HANDLER(ftcl_fit_rpt_portmap);
// netlist commands
FTCL_HANDLER(ftcl_fit_place_atom);
// sectors
FTCL_HANDLER(ftcl_fit_rpt_sectors);
// placement database
FTCL_HANDLER(ftcl_fit_rpt_bcm_atoms);

#undef FTCL_HANDLER
