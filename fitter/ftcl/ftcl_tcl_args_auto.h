#pragma once
// Generated from the command definitions of the three packages of ecoshell
// (::korvane::eco_advanced, ::korvane::eco, ::korvane::fitter_utilities):
// option and value names and their lookups, the command definitions, the
// command objects, the argument processing of each command, and the
// registration of ::korvane::fitter_utilities with its Tcl entry points.
#include <tcl.h>

#include "h/fdrgn_option_table_sys.h"
#include "suite/tcl/vtcl.h"

// Option names, in enumeration order.
#define FTCL_AUTO_ARGUMENTS(M)                                                                                   \
    M(H, h) M(HELP, help) M(LONG_HELP, long_help) M(ARG1, arg1) M(ARG2, arg2) M(ARG3, arg3) M(ARG4, arg4)          \
    M(ARG5, arg5) M(ATOM, atom) M(BEGID, begid) M(BYPASS_REMOVAL, bypass_removal) M(CLOCK, clock)                  \
    M(COMMAND, command) M(COUNT, count) M(CURRENT_STRENGTH, current_strength) M(DBG, dbg) M(DELAY, delay)          \
    M(DELAY_CHAIN, delay_chain) M(DEVICE, device) M(DNHILL, dnhill) M(DOWNHILL, downhill) M(DSTX, dstx)           \
    M(DSTY, dsty) M(DSTZ, dstz) M(DX, dx) M(DY, dy) M(ENDID, endid) M(EQN, eqn) M(FILE, file) M(FORCE, force)     \
    M(FROM, from) M(GID, gid) M(VELP_CLK_MUX, velp_clk_mux) M(I, i) M(IDX, idx) M(IN, in) M(ITERM, iterm)         \
    M(LEVELS, levels) M(LOCATION, location) M(MASK, mask) M(MUX_LOC, mux_loc) M(NAME, name) M(NETLIST, netlist)  \
    M(NEW_MCNT, new_mcnt) M(NUM, num) M(OUT, out) M(OUTPUT_FILE, output_file) M(P2P, p2p)                         \
    M(PARTITION, partition) M(PATIENT, patient) M(PORT, port) M(PRINT, print) M(PRINT_DETAILS, print_details)     \
    M(REFCLK, refclk) M(REPLACE, replace) M(REPORT_ILLEGAL, report_illegal) M(REROUTE, reroute)                   \
    M(RESYNTHESIS, resynthesis) M(RETIMING, retiming) M(RETURN_RESULT, return_result) M(RT_DETAIL, rt_detail)     \
    M(RT_SUMMARY, rt_summary) M(SAMPLE, sample) M(SLEW_RATE, slew_rate) M(SPEEDGRADE, speedgrade) M(SRCX, srcx)   \
    M(SRCY, srcy) M(SRCZ, srcz) M(T, t) M(TD_SUMMARY, td_summary) M(TERM, term) M(TIEOFF, tieoff)                 \
    M(TIMING_DRIVEN, timing_driven) M(TLPNAME, tlpname) M(TO, to) M(TYPE, type) M(UPHILL, uphill)                 \
    M(USE_MUX_LOC, use_mux_loc) M(VERIFY, verify) M(WX, wx) M(WY, wy) M(X, x) M(X1, x1) M(X2, x2) M(Y, y)         \
    M(Y1, y1) M(Y2, y2) M(Z, z)

#define FTCL_AUTO_ARGUMENT_ENTRY(id, name) FTCL_AUTO_ARGUMENT_##id,
enum FTCL_AUTO_ARGUMENT_ENUM : int {
    FTCL_AUTO_ARGUMENT_NONE = 0,  // a word that names no option of the command
    FTCL_AUTO_ARGUMENTS(FTCL_AUTO_ARGUMENT_ENTRY)
    FTCL_AUTO_ARGUMENT_END,  // 89: an empty or missing option word
};
#undef FTCL_AUTO_ARGUMENT_ENTRY
static_assert(FTCL_AUTO_ARGUMENT_H == 1 && FTCL_AUTO_ARGUMENT_Z == 88 && FTCL_AUTO_ARGUMENT_END == 89);

// Admitted values of the enumerated options.
enum FTCL_AUTO_VALUE_ENUM : int {
    FTCL_AUTO_VALUE_NONE = 0,  // a word that names no value
    FTCL_AUTO_VALUE_FF = 1,
    FTCL_AUTO_VALUE_INPUT = 2,
    FTCL_AUTO_VALUE_IO_12_LANE_INPUT_DATA = 3,
    FTCL_AUTO_VALUE_IO_12_LANE_INPUT_STROBE = 4,
    FTCL_AUTO_VALUE_LUT = 5,
    FTCL_AUTO_VALUE_OE = 6,
    FTCL_AUTO_VALUE_OUTPUT = 7,
    FTCL_AUTO_VALUE_END = 8,  // no value given
};

// The command vocabulary: slot, command name, package. The command-object
// table and the definitions are indexed by the slot.
#define FTCL_AUTO_COMMANDS(X)                                                                                       \
    X(ECO, eco, eco_advanced) X(ECO_LOAD_DESIGN, eco_load_design, eco)                                              \
    X(ECO_COMMIT_DESIGN, eco_commit_design, eco) X(MAKE_CONNECTION, make_connection, eco)                           \
    X(REMOVE_CONNECTION, remove_connection, eco) X(MODIFY_LUTMASK, modify_lutmask, eco)                             \
    X(ADJUST_PLL_REFCLK, adjust_pll_refclk, eco) X(MODIFY_PLL_MCNT, modify_pll_mcnt, eco)                           \
    X(MODIFY_IO_SLEW_RATE, modify_io_slew_rate, eco) X(MODIFY_IO_CURRENT_STRENGTH, modify_io_current_strength, eco) \
    X(MODIFY_IO_DELAY_CHAIN, modify_io_delay_chain, eco) X(CREATE_NEW_NODE, create_new_node, eco)                   \
    X(CREATE_WIRELUT, create_wirelut, eco) X(PLACE_NODE, place_node, eco)                                           \
    X(REPORT_LEGAL_LOCATIONS, report_legal_locations, eco) X(UPDATE_MIF_FILES, update_mif_files, eco)               \
    X(PHYSICAL_SYNTHESIS, physical_synthesis, eco) X(PRINT_TAPPABLE_REGISTERS, print_tappable_registers, eco)       \
    X(PRINT_TAPPABLE_ITERMS, print_tappable_iterms, eco) X(REPORT_PORTS, report_ports, eco)                         \
    X(REMOVE_NODE, remove_node, eco) X(UNPLACE_NODE, unplace_node, eco)                                             \
    X(REPORT_UNPLACED_NODES, report_unplaced_nodes, eco)                                                            \
    X(FIT_GET_NETLIST_COOKIE, fit_get_netlist_cookie, fitter_utilities)                                             \
    X(FIT_DUMP_ATOM_NETLIST, fit_dump_atom_netlist, fitter_utilities)                                               \
    X(FIT_RPT_SUMMARY, fit_rpt_summary, fitter_utilities) X(FIT_DEBUG, fit_debug, fitter_utilities)                 \
    X(FIT_RPT_GID, fit_rpt_gid, fitter_utilities) X(FIT_FIND_GID, fit_find_gid, fitter_utilities)                   \
    X(FIT_FIND_NODE_LOC, fit_find_node_loc, fitter_utilities) X(FIT_RPT_BLOCK, fit_rpt_block, fitter_utilities)     \
    X(FIT_RPT_BLOCKS, fit_rpt_blocks, fitter_utilities) X(FIT_RPT_ROUTE_NODES, fit_rpt_route_nodes, fitter_utilities) \
    X(FIT_RPT_BLOCK_ICD_PORTS, fit_rpt_block_icd_ports, fitter_utilities)                                           \
    X(FIT_RPT_OPT_DLY, fit_rpt_opt_dly, fitter_utilities) X(FIT_RPT_OPT_DLY_PATH, fit_rpt_opt_dly_path, fitter_utilities) \
    X(FIT_RPT_CONNECTIVITY, fit_rpt_connectivity, fitter_utilities) X(FIT_RPT_DEM_DLY, fit_rpt_dem_dly, fitter_utilities) \
    X(FIT_RPT_DEM_CMP, fit_rpt_dem_cmp, fitter_utilities)                                                           \
    X(FIT_REPORT_ROUTING_DELAYS, fit_report_routing_delays, fitter_utilities)                                       \
    X(FIT_RPT_PORTMAP, fit_rpt_portmap, fitter_utilities) X(FIT_PLACE_ATOM, fit_place_atom, fitter_utilities)       \
    X(FIT_RPT_SECTORS, fit_rpt_sectors, fitter_utilities) X(FIT_RPT_BCM_ATOMS, fit_rpt_bcm_atoms, fitter_utilities)

#define FTCL_AUTO_COMMAND_ENTRY(id, command, package) FTCL_AUTO_##id,
enum FTCL_AUTO_COMMAND : int {
    FTCL_AUTO_COMMANDS(FTCL_AUTO_COMMAND_ENTRY)
    FTCL_AUTO_COMMAND_COUNT,
};
#undef FTCL_AUTO_COMMAND_ENTRY
static_assert(FTCL_AUTO_FIT_GET_NETLIST_COOKIE == 23 && FTCL_AUTO_COMMAND_COUNT == 44);

// Name of an option value 1 to 88, of a value enumeration 1 to 7; anything
// else is an internal error.
const char* ftcl_auto_argument_name(int option);
const char* ftcl_auto_value_name(int value);
// Value of a whole value name (never a prefix); FTCL_AUTO_VALUE_END for a
// null or empty name, 0 for a name that is no value.
int ftcl_auto_value_lookup(const char* name);

// The two name tables (option name -> option, value name -> value), built
// together on first use.
struct FTCL_AUTO_NAME_TABLES {
    FTCL_AUTO_NAME_TABLES();
    FDRGN_OPTION_TABLE options;
    FDRGN_OPTION_TABLE values;
};
const FTCL_AUTO_NAME_TABLES& ftcl_auto_name_tables();

// One slot per command, null until the command is first processed; the
// table owns its command objects.
class FTCL_AUTO_COMMAND_TABLE {
public:
    FTCL_AUTO_COMMAND_TABLE() = default;
    ~FTCL_AUTO_COMMAND_TABLE();
    FTCL_AUTO_COMMAND_TABLE(const FTCL_AUTO_COMMAND_TABLE&) = delete;
    FTCL_AUTO_COMMAND_TABLE& operator=(const FTCL_AUTO_COMMAND_TABLE&) = delete;

    VTCL_CMD*& operator[](int slot) { return m_slots[slot]; }
    VTCL_CMD* at(int slot) const { return m_slots[slot]; }

private:
    VTCL_CMD* m_slots[FTCL_AUTO_COMMAND_COUNT] = {};
};
FTCL_AUTO_COMMAND_TABLE& ftcl_auto_command_table();

extern const VTCL_CMD_DEFINITION ftcl_auto_command_definitions[FTCL_AUTO_COMMAND_COUNT];

// Option lookups, one per command: the option word without its dash in; the
// exact name of an option of the command or of h, help, long_help, else an
// unambiguous proper prefix of one; 0 for any other word,
// FTCL_AUTO_ARGUMENT_END for a null or empty one.
#define FTCL_AUTO_LOOKUP_DECLARATION(id, command, package) int command##_option_lookup(const char* name);
FTCL_AUTO_COMMANDS(FTCL_AUTO_LOOKUP_DECLARATION)
#undef FTCL_AUTO_LOOKUP_DECLARATION

// Argument processing of a command: builds the command object on first use
// and returns the code of VTCL_ARGS::process_tcl_command_arguments; *done is
// set when help was shown, and the handler then stops. A null args is an
// internal error. The four forwarding commands (eco_load_design,
// eco_commit_design, adjust_pll_refclk, modify_pll_mcnt) have none: they
// run the same steps themselves.
#define FTCL_AUTO_PROCESS_DECLARATION(id, command) \
    int ftcl_process_##command##_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);
#define FTCL_AUTO_PROCESSED_COMMANDS(X) \
    X(ECO, eco) X(MAKE_CONNECTION, make_connection) X(REMOVE_CONNECTION, remove_connection)                   \
    X(MODIFY_LUTMASK, modify_lutmask) X(MODIFY_IO_SLEW_RATE, modify_io_slew_rate)                             \
    X(MODIFY_IO_CURRENT_STRENGTH, modify_io_current_strength) X(MODIFY_IO_DELAY_CHAIN, modify_io_delay_chain) \
    X(CREATE_NEW_NODE, create_new_node) X(CREATE_WIRELUT, create_wirelut) X(PLACE_NODE, place_node)           \
    X(REPORT_LEGAL_LOCATIONS, report_legal_locations) X(UPDATE_MIF_FILES, update_mif_files)                   \
    X(PHYSICAL_SYNTHESIS, physical_synthesis) X(PRINT_TAPPABLE_REGISTERS, print_tappable_registers)           \
    X(PRINT_TAPPABLE_ITERMS, print_tappable_iterms) X(REPORT_PORTS, report_ports) X(REMOVE_NODE, remove_node) \
    X(UNPLACE_NODE, unplace_node) X(REPORT_UNPLACED_NODES, report_unplaced_nodes)                             \
    X(FIT_GET_NETLIST_COOKIE, fit_get_netlist_cookie) X(FIT_DUMP_ATOM_NETLIST, fit_dump_atom_netlist)         \
    X(FIT_RPT_SUMMARY, fit_rpt_summary) X(FIT_DEBUG, fit_debug) X(FIT_RPT_GID, fit_rpt_gid)                   \
    X(FIT_FIND_GID, fit_find_gid) X(FIT_FIND_NODE_LOC, fit_find_node_loc) X(FIT_RPT_BLOCK, fit_rpt_block)     \
    X(FIT_RPT_BLOCKS, fit_rpt_blocks) X(FIT_RPT_ROUTE_NODES, fit_rpt_route_nodes)                             \
    X(FIT_RPT_BLOCK_ICD_PORTS, fit_rpt_block_icd_ports) X(FIT_RPT_OPT_DLY, fit_rpt_opt_dly)                   \
    X(FIT_RPT_OPT_DLY_PATH, fit_rpt_opt_dly_path) X(FIT_RPT_CONNECTIVITY, fit_rpt_connectivity)               \
    X(FIT_RPT_DEM_DLY, fit_rpt_dem_dly) X(FIT_RPT_DEM_CMP, fit_rpt_dem_cmp)                                   \
    X(FIT_REPORT_ROUTING_DELAYS, fit_report_routing_delays) X(FIT_RPT_PORTMAP, fit_rpt_portmap)               \
    X(FIT_PLACE_ATOM, fit_place_atom) X(FIT_RPT_SECTORS, fit_rpt_sectors)                                     \
    X(FIT_RPT_BCM_ATOMS, fit_rpt_bcm_atoms)
FTCL_AUTO_PROCESSED_COMMANDS(FTCL_AUTO_PROCESS_DECLARATION)
#undef FTCL_AUTO_PROCESS_DECLARATION

// ---- ::korvane::fitter_utilities ------------------------------------------------

// The 21 commands with their handlers, ended by an all-zero record.
extern const VTCL_CALLBACK ftcl_fitter_utilities_callbacks[];

// Registers the commands in the suite's interpreter and provides the package
// at version "1.0": the result of Tcl_PkgProvideEx. Without an interpreter:
// internal error.
int ftcl_fitter_utilities_register_tcl();
// Deletes the package's commands and forgets the package.
void ftcl_fitter_utilities_unregister_tcl();

extern "C" {
// Declares the library's other packages, registers this one; always 0.
int Fitter_utilities_Init(Tcl_Interp* interp);
int Fitter_utilities_Unload(Tcl_Interp* interp, int flags);
}

// ---- ::korvane::eco ----------------------------------------------------------------

// The 22 commands with their handlers, ended by an all-zero record. Four of
// them forward to the suite's commands of the same name with "_internal"
// (eco_load_design, eco_commit_design, adjust_pll_refclk, modify_pll_mcnt).
extern const VTCL_CALLBACK ftcl_eco_callbacks[];
int ftcl_eco_register_tcl();
void ftcl_eco_unregister_tcl();

int ftcl_eco_load_design(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_eco_commit_design(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_adjust_pll_refclk(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_pll_mcnt(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

extern "C" {
int Eco_Init(Tcl_Interp* interp);
int Eco_Unload(Tcl_Interp* interp, int flags);
}

// ---- ::korvane::eco_advanced ------------------------------------------------------

extern const VTCL_CALLBACK ftcl_eco_advanced_callbacks[];
int ftcl_eco_advanced_register_tcl();
void ftcl_eco_advanced_unregister_tcl();

extern "C" {
int Eco_advanced_Init(Tcl_Interp* interp);
int Eco_advanced_Unload(Tcl_Interp* interp, int flags);
}
