// Generated from the command definitions of ecoshell's three packages.
#include "fitter/ftcl/ftcl_tcl_args_auto.h"

#include <vector>

#include "fitter/ftcl/ftcl_dev_utils_tcl.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_packages.h"
#include "h/korvane_check_sys.h"

namespace {

// Indexed by FTCL_AUTO_ARGUMENT_ENUM.
#define FTCL_AUTO_ARGUMENT_NAME(id, name) #name,
// Row 0 is the empty text, because option number 0 stands for no option and ends the option lists.
// The remaining rows must keep the order of the enum, since ftcl_auto_argument_name uses the
// option number as the index.
const char* const ARGUMENT_NAMES[FTCL_AUTO_ARGUMENT_END] = {"", FTCL_AUTO_ARGUMENTS(FTCL_AUTO_ARGUMENT_NAME)};
#undef FTCL_AUTO_ARGUMENT_NAME

// Indexed by FTCL_AUTO_VALUE_ENUM.
const char* const VALUE_NAMES[FTCL_AUTO_VALUE_END] = {
    "", "ff", "input", "io_12_lane_input_data", "io_12_lane_input_strobe", "lut", "oe", "output",
};

// Admitted values of the enumerated options, each list ended by 0.
const int DELAY_CHAIN_TYPES[] = {
    FTCL_AUTO_VALUE_INPUT, FTCL_AUTO_VALUE_OUTPUT, FTCL_AUTO_VALUE_OE, FTCL_AUTO_VALUE_IO_12_LANE_INPUT_DATA,
    FTCL_AUTO_VALUE_IO_12_LANE_INPUT_STROBE, 0,
};
// These are enum numbers, so their order need not follow VALUE_NAMES, where ff comes before lut. A
// text such as "input" is a known value too, but it is not admitted for the type of
// create_new_node.
const int NODE_TYPES[] = {FTCL_AUTO_VALUE_LUT, FTCL_AUTO_VALUE_FF, 0};

// Exactly one of two options: the same lists serve as exclusive and as
// one-required groups.
const int FROM_OR_TIEOFF_OPTIONS[] = {FTCL_AUTO_ARGUMENT_FROM, FTCL_AUTO_ARGUMENT_TIEOFF, 0};
// The inner list ends in option number 0, the outer one in nullptr. For make_connection, from
// alone or tieoff alone satisfies both readings of the group; giving both breaks the exclusive
// one, giving neither the one-required one.
const int* const FROM_OR_TIEOFF[] = {FROM_OR_TIEOFF_OPTIONS, nullptr};
// Both options are marked optional in MODIFY_LUTMASK_OPTIONS, so this group is what demands one of
// them.
const int EQN_OR_MASK_OPTIONS[] = {FTCL_AUTO_ARGUMENT_EQN, FTCL_AUTO_ARGUMENT_MASK, 0};
const int* const EQN_OR_MASK[] = {EQN_OR_MASK_OPTIONS, nullptr};

// A row with option number 0 ends a list. is_named_option and prefix_candidates have no count and
// walk until they meet it, so a list without this row would be read past its end.
#define END_OF_OPTIONS \
    { 0, 0, 0, 0, nullptr, nullptr }

// Option lists: named options first, then the positional operands in order.
const VTCL_CMD_OPTION ECO_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_COMMAND, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ARG1, VTCL_OPTION_STRING, 1, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ARG2, VTCL_OPTION_STRING, 1, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ARG3, VTCL_OPTION_STRING, 1, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ARG4, VTCL_OPTION_STRING, 1, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ARG5, VTCL_OPTION_STRING, 1, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Just the end row, for commands without options of their own, such as eco_load_design and
// fit_rpt_sectors. Their prefix tables therefore hold h, help and long_help and nothing else.
const VTCL_CMD_OPTION NO_OPTIONS[] = {
    END_OF_OPTIONS,
};
// In a row, 1 in the third field makes the option positional and 1 in the fourth lets it be left
// out. Here port and to are required, while from and tieoff are marked optional because
// FROM_OR_TIEOFF asks for exactly one of them.
const VTCL_CMD_OPTION MAKE_CONNECTION_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_FROM, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PORT, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TIEOFF, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Unlike in make_connection, from is required: there is no tieoff to replace it, so this command
// has no group table.
const VTCL_CMD_OPTION REMOVE_CONNECTION_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_FROM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PORT, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// num may be absent whichever of eqn and mask is given, as it belongs to no group.
const VTCL_CMD_OPTION MODIFY_LUTMASK_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_EQN, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_MASK, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NUM, VTCL_OPTION_UINT, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION ADJUST_PLL_REFCLK_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_REFCLK, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION MODIFY_PLL_MCNT_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_NEW_MCNT, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// slew_rate is positional and typed as a signed integer. It is given as a bare word, so its name
// is not among the candidates for prefix matching.
const VTCL_CMD_OPTION MODIFY_IO_SLEW_RATE_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SLEW_RATE, VTCL_OPTION_INT, 1, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// The strength is typed as a string, not as a number like the slew rate, so interpreting the text
// is left to the handler.
const VTCL_CMD_OPTION MODIFY_IO_CURRENT_STRENGTH_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_CURRENT_STRENGTH, VTCL_OPTION_STRING, 1, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// type is limited to DELAY_CHAIN_TYPES, so the definition of this command must also supply the two
// value functions, which FTCL_DEFINITION would leave null.
const VTCL_CMD_OPTION MODIFY_IO_DELAY_CHAIN_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TYPE, VTCL_OPTION_STRING, 0, 0, DELAY_CHAIN_TYPES, nullptr},
    {FTCL_AUTO_ARGUMENT_DELAY_CHAIN, VTCL_OPTION_UINT, 1, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// partition is the one option that may be left out. type has a list of admitted values, hence the
// definition with value functions.
const VTCL_CMD_OPTION CREATE_NEW_NODE_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PARTITION, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TYPE, VTCL_OPTION_STRING, 0, 0, NODE_TYPES, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION CREATE_WIRELUT_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_FROM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_LOCATION, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PORT, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TO, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// name is the one required option. No group table ties location, sample and the two flags
// together, so the definition admits them in any mix and a rule between them would have to be
// checked by the handler.
const VTCL_CMD_OPTION PLACE_NODE_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_FORCE, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_LOCATION, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SAMPLE, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TIMING_DRIVEN, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION REPORT_LEGAL_LOCATIONS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_LOCATION, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PATIENT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_REPORT_ILLEGAL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RETURN_RESULT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Five optional flags and no group: calling the command with none of them passes the definition as
// well, and what that means is decided by the handler.
const VTCL_CMD_OPTION PHYSICAL_SYNTHESIS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_BYPASS_REMOVAL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_REPLACE, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_REROUTE, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RESYNTHESIS, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RETIMING, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Shared by print_tappable_registers and print_tappable_iterms, so a change here alters both.
// count is typed as a string, so a handler that needs a number has to convert it.
const VTCL_CMD_OPTION TAPPABLE_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_CLOCK, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_COUNT, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_FILE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION REPORT_PORTS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RETURN_RESULT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Shared by remove_node, unplace_node and fit_dump_atom_netlist, which belong to two different
// packages. An option added here appears in all three.
const VTCL_CMD_OPTION NAME_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION REPORT_UNPLACED_NODES_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_RETURN_RESULT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_SUMMARY_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_NETLIST, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// The handler that now answers fit_debug ignores its arguments, so this list takes effect once a
// handler parses through the command's definition.
const VTCL_CMD_OPTION FIT_DEBUG_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_DEVICE, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RT_DETAIL, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_RT_SUMMARY, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TD_SUMMARY, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// name and type are flags here, while create_new_node gives the same two option numbers a string
// value. The value type belongs to the row, not to the option number, so one enum can serve all
// commands.
const VTCL_CMD_OPTION FIT_RPT_GID_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_DNHILL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_MUX_LOC, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TLPNAME, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TYPE, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_FIND_GID_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_I, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_IN, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_OUT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_T, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_X, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Z, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_FIND_NODE_LOC_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_VELP_CLK_MUX, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_NAME, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_BLOCK_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_BLOCKS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_X, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Z, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_ROUTE_NODES_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_PRINT_DETAILS, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_USE_MUX_LOC, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_X, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_BLOCK_ICD_PORTS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_PORT, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_X, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Z, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_OPT_DLY_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_BEGID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_PRINT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_WX, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_WY, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_OPT_DLY_PATH_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_DX, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DY, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ENDID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// levels is a required string rather than a VTCL_OPTION_UINT, so the definition itself does not
// demand a number.
const VTCL_CMD_OPTION FIT_RPT_CONNECTIVITY_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_DELAY, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DOWNHILL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_LEVELS, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_UPHILL, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// dbg is the one flag; the other nine options carry text, and a handler that needs numbers has to
// convert them.
const VTCL_CMD_OPTION FIT_RPT_DEM_DLY_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_ATOM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DBG, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DSTX, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DSTY, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_DSTZ, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_ITERM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_P2P, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SRCX, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SRCY, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SRCZ, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};
// wx and wy may be left out here but are required in fit_rpt_opt_dly: like the value type, the
// optional mark is set per list.
const VTCL_CMD_OPTION FIT_RPT_DEM_CMP_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_DBG, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_WX, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_WY, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_X1, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_X2, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y1, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_Y2, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_REPORT_ROUTING_DELAYS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_OUTPUT_FILE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_SPEEDGRADE, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_RPT_PORTMAP_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_ATOM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_IDX, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_OUT, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_TERM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
const VTCL_CMD_OPTION FIT_PLACE_ATOM_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_ATOM, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 0, nullptr, nullptr},
    END_OF_OPTIONS,
};
// Both options may be left out, so the command can be called bare; in fit_rpt_block gid is
// required.
const VTCL_CMD_OPTION FIT_RPT_BCM_ATOMS_OPTIONS[] = {
    {FTCL_AUTO_ARGUMENT_GID, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FTCL_AUTO_ARGUMENT_VERIFY, VTCL_OPTION_FLAG, 0, 1, nullptr, nullptr},
    END_OF_OPTIONS,
};

#undef END_OF_OPTIONS

// Whether the option is a named (non-positional) option of the list.
bool is_named_option(int option, const VTCL_CMD_OPTION* options) {
    // The first row with this number decides. A positional operand gives false although it is in
    // the list, so its name cannot be used as an option name: for eco this holds for command and
    // arg1 to arg5.
    for (const VTCL_CMD_OPTION* o = options; o->option != 0; ++o)
        if (o->option == option) return o->positional == 0;
    // Reached for a number that is not in the list and also for 0, because the end row stops the
    // loop before it is compared.
    return false;
}

// The names a command's prefixes are taken from: h, help, long_help and the
// command's named options.
std::vector<int> prefix_candidates(const VTCL_CMD_OPTION* options) {
    // The help options are added here because no option list contains them. For place_node the
    // result is these three followed by its five named options, eight candidates in all.
    std::vector<int> names = {FTCL_AUTO_ARGUMENT_H, FTCL_AUTO_ARGUMENT_HELP, FTCL_AUTO_ARGUMENT_LONG_HELP};
    // Positional operands are passed over: modify_io_slew_rate adds to but not slew_rate, which
    // makes four candidates.
    for (const VTCL_CMD_OPTION* o = options; o->option != 0; ++o)
        if (o->positional == 0) names.push_back(o->option);
    return names;
}

// An exact name of the command's own (or help) options, else 0; END for no name.
int exact_option(const char* name, const VTCL_CMD_OPTION* options) {
    // END differs from 0, so the lookups return it at once and do not try the empty text as a
    // prefix, which every name would begin with. The null test has to come before the dereference.
    if (name == nullptr || *name == '\0') return FTCL_AUTO_ARGUMENT_END;
    // The shared table covers the options of all commands, so a hit may belong to another command
    // and still has to be checked against this list.
    const int exact = ftcl_auto_name_tables().options.value_of(name);
    // Accepted by range, without a look in the list. This relies on h, help and long_help standing
    // together in the enum, with no other option between them.
    if (exact >= FTCL_AUTO_ARGUMENT_H && exact <= FTCL_AUTO_ARGUMENT_LONG_HELP) return exact;
    // For remove_connection, tieoff is a known name but not in its list, so the answer is 0 and
    // the lookup goes on to prefix matching.
    return is_named_option(exact, options) ? exact : 0;
}

}  // namespace

// A command's prefix table, built the first time its lookup consults it.
struct ftcl_option_prefix_table : FDRGN_OPTION_PREFIX_TABLE {
    // The base class gets the complete name array and the option numbers that may match.
    // Restricting them to one command keeps other commands' names out of the match: for
    // remove_connection, a leading "t" can lead to the option to, but not to tieoff or type.
    explicit ftcl_option_prefix_table(const VTCL_CMD_OPTION* options)
        : FDRGN_OPTION_PREFIX_TABLE(ARGUMENT_NAMES, prefix_candidates(options)) {}
};

// ---- Names ------------------------------------------------------------------------

const char* ftcl_auto_argument_name(int option) {
    // Row 0 exists but is refused, since 0 stands for no option; END is refused because it is one
    // past the last row.
    KORVANE_CHECK_TEXT(option >= FTCL_AUTO_ARGUMENT_H && option < FTCL_AUTO_ARGUMENT_END,
                       "The calling function has passed an illegal FTCL_AUTO_ARGUMENT_ENUM");
    return ARGUMENT_NAMES[option];
}

// Reaches the parser through FTCL_DEFINITION_WITH_VALUES, so it serves modify_io_delay_chain and
// create_new_node, the two commands with lists of admitted values.
const char* ftcl_auto_value_name(int value) {
    // FF is the row after the empty text, so 0, which ends the lists of admitted values, is
    // refused here.
    KORVANE_CHECK_TEXT(value >= FTCL_AUTO_VALUE_FF && value < FTCL_AUTO_VALUE_END,
                       "The calling function has passed an illegal FTCL_AUTO_VALUE_ENUM");
    return VALUE_NAMES[value];
}

// The search does not depend on the command and has no prefix table behind it. "lut" is therefore
// found for modify_io_delay_chain too; that it is not admitted there follows from
// DELAY_CHAIN_TYPES.
int ftcl_auto_value_lookup(const char* name) {
    // A missing or empty text gives END, which is neither 0 nor the number of a value.
    if (name == nullptr || *name == '\0') return FTCL_AUTO_VALUE_END;
    return ftcl_auto_name_tables().values.value_of(name);
}

// Inverts the two name arrays, so that a name leads to its row number. Both loops start after row
// 0, which keeps the empty text from being entered as a name.
FTCL_AUTO_NAME_TABLES::FTCL_AUTO_NAME_TABLES() {
    for (int option = FTCL_AUTO_ARGUMENT_H; option < FTCL_AUTO_ARGUMENT_END; ++option)
        options.insert(ARGUMENT_NAMES[option], option);
    for (int value = FTCL_AUTO_VALUE_FF; value < FTCL_AUTO_VALUE_END; ++value) values.insert(VALUE_NAMES[value], value);
}

const FTCL_AUTO_NAME_TABLES& ftcl_auto_name_tables() {
    // Built at the first call and shared from then on; the language runs this initialisation once
    // even if several threads arrive together. Being local to the function, it cannot be met
    // unbuilt by a caller that runs during static initialisation.
    static const FTCL_AUTO_NAME_TABLES tables;
    return tables;
}

// ---- Option lookups ------------------------------------------------------------------

#define FTCL_OPTION_LOOKUP(command, options)                             \
    int command##_option_lookup(const char* name) {                      \
        const int exact = exact_option(name, options);                   \
        if (exact != 0) return exact;                                    \
        static const ftcl_option_prefix_table prefixes(options);         \
        return prefixes.value_of(name);                                  \
    }

// A definition stores a plain function pointer that receives just the name, so the macro writes
// one function per command with its option list built in. A non-zero exact result returns first: h
// is a full name and also the beginning of help, and it must mean h. The prefix table is a local
// static, built at the first name without an exact match. Commands that share a list, such as
// remove_node and unplace_node, still have separate tables.
FTCL_OPTION_LOOKUP(eco, ECO_OPTIONS)
FTCL_OPTION_LOOKUP(eco_load_design, NO_OPTIONS)
FTCL_OPTION_LOOKUP(eco_commit_design, NO_OPTIONS)
FTCL_OPTION_LOOKUP(make_connection, MAKE_CONNECTION_OPTIONS)
FTCL_OPTION_LOOKUP(remove_connection, REMOVE_CONNECTION_OPTIONS)
FTCL_OPTION_LOOKUP(modify_lutmask, MODIFY_LUTMASK_OPTIONS)
FTCL_OPTION_LOOKUP(adjust_pll_refclk, ADJUST_PLL_REFCLK_OPTIONS)
FTCL_OPTION_LOOKUP(modify_pll_mcnt, MODIFY_PLL_MCNT_OPTIONS)
FTCL_OPTION_LOOKUP(modify_io_slew_rate, MODIFY_IO_SLEW_RATE_OPTIONS)
FTCL_OPTION_LOOKUP(modify_io_current_strength, MODIFY_IO_CURRENT_STRENGTH_OPTIONS)
FTCL_OPTION_LOOKUP(modify_io_delay_chain, MODIFY_IO_DELAY_CHAIN_OPTIONS)
FTCL_OPTION_LOOKUP(create_new_node, CREATE_NEW_NODE_OPTIONS)
FTCL_OPTION_LOOKUP(create_wirelut, CREATE_WIRELUT_OPTIONS)
FTCL_OPTION_LOOKUP(place_node, PLACE_NODE_OPTIONS)
FTCL_OPTION_LOOKUP(report_legal_locations, REPORT_LEGAL_LOCATIONS_OPTIONS)
FTCL_OPTION_LOOKUP(update_mif_files, NO_OPTIONS)
FTCL_OPTION_LOOKUP(physical_synthesis, PHYSICAL_SYNTHESIS_OPTIONS)
FTCL_OPTION_LOOKUP(print_tappable_registers, TAPPABLE_OPTIONS)
FTCL_OPTION_LOOKUP(print_tappable_iterms, TAPPABLE_OPTIONS)
FTCL_OPTION_LOOKUP(report_ports, REPORT_PORTS_OPTIONS)
FTCL_OPTION_LOOKUP(remove_node, NAME_OPTIONS)
FTCL_OPTION_LOOKUP(unplace_node, NAME_OPTIONS)
FTCL_OPTION_LOOKUP(report_unplaced_nodes, REPORT_UNPLACED_NODES_OPTIONS)
FTCL_OPTION_LOOKUP(fit_get_netlist_cookie, NO_OPTIONS)
FTCL_OPTION_LOOKUP(fit_dump_atom_netlist, NAME_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_summary, FIT_RPT_SUMMARY_OPTIONS)
FTCL_OPTION_LOOKUP(fit_debug, FIT_DEBUG_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_gid, FIT_RPT_GID_OPTIONS)
FTCL_OPTION_LOOKUP(fit_find_gid, FIT_FIND_GID_OPTIONS)
FTCL_OPTION_LOOKUP(fit_find_node_loc, FIT_FIND_NODE_LOC_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_block, FIT_RPT_BLOCK_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_blocks, FIT_RPT_BLOCKS_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_route_nodes, FIT_RPT_ROUTE_NODES_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_block_icd_ports, FIT_RPT_BLOCK_ICD_PORTS_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_opt_dly, FIT_RPT_OPT_DLY_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_opt_dly_path, FIT_RPT_OPT_DLY_PATH_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_connectivity, FIT_RPT_CONNECTIVITY_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_dem_dly, FIT_RPT_DEM_DLY_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_dem_cmp, FIT_RPT_DEM_CMP_OPTIONS)
FTCL_OPTION_LOOKUP(fit_report_routing_delays, FIT_REPORT_ROUTING_DELAYS_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_portmap, FIT_RPT_PORTMAP_OPTIONS)
FTCL_OPTION_LOOKUP(fit_place_atom, FIT_PLACE_ATOM_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_sectors, NO_OPTIONS)
FTCL_OPTION_LOOKUP(fit_rpt_bcm_atoms, FIT_RPT_BCM_ATOMS_OPTIONS)

#undef FTCL_OPTION_LOOKUP

// ---- Command definitions -----------------------------------------------------------------

#define FTCL_DEFINITION(package, command, options)                                                          \
    {#package, #command, ftcl_auto_argument_name, command##_option_lookup, nullptr, nullptr, options, nullptr, \
     nullptr, nullptr}
#define FTCL_DEFINITION_WITH_VALUES(package, command, options)                                  \
    {#package,      #command, ftcl_auto_argument_name, command##_option_lookup, ftcl_auto_value_name, \
     ftcl_auto_value_lookup, options, nullptr, nullptr, nullptr}
#define FTCL_DEFINITION_WITH_GROUPS(package, command, options, groups)                                    \
    {#package, #command, ftcl_auto_argument_name, command##_option_lookup, nullptr, nullptr, options, groups, \
     groups, nullptr}

const VTCL_CMD_DEFINITION ftcl_auto_command_definitions[FTCL_AUTO_COMMAND_COUNT] = {
    FTCL_DEFINITION(eco_advanced, eco, ECO_OPTIONS),
    FTCL_DEFINITION(eco, eco_load_design, NO_OPTIONS),
    FTCL_DEFINITION(eco, eco_commit_design, NO_OPTIONS),
    FTCL_DEFINITION_WITH_GROUPS(eco, make_connection, MAKE_CONNECTION_OPTIONS, FROM_OR_TIEOFF),
    FTCL_DEFINITION(eco, remove_connection, REMOVE_CONNECTION_OPTIONS),
    FTCL_DEFINITION_WITH_GROUPS(eco, modify_lutmask, MODIFY_LUTMASK_OPTIONS, EQN_OR_MASK),
    FTCL_DEFINITION(eco, adjust_pll_refclk, ADJUST_PLL_REFCLK_OPTIONS),
    FTCL_DEFINITION(eco, modify_pll_mcnt, MODIFY_PLL_MCNT_OPTIONS),
    FTCL_DEFINITION(eco, modify_io_slew_rate, MODIFY_IO_SLEW_RATE_OPTIONS),
    FTCL_DEFINITION(eco, modify_io_current_strength, MODIFY_IO_CURRENT_STRENGTH_OPTIONS),
    FTCL_DEFINITION_WITH_VALUES(eco, modify_io_delay_chain, MODIFY_IO_DELAY_CHAIN_OPTIONS),
    FTCL_DEFINITION_WITH_VALUES(eco, create_new_node, CREATE_NEW_NODE_OPTIONS),
    FTCL_DEFINITION(eco, create_wirelut, CREATE_WIRELUT_OPTIONS),
    FTCL_DEFINITION(eco, place_node, PLACE_NODE_OPTIONS),
    FTCL_DEFINITION(eco, report_legal_locations, REPORT_LEGAL_LOCATIONS_OPTIONS),
    FTCL_DEFINITION(eco, update_mif_files, NO_OPTIONS),
    FTCL_DEFINITION(eco, physical_synthesis, PHYSICAL_SYNTHESIS_OPTIONS),
    FTCL_DEFINITION(eco, print_tappable_registers, TAPPABLE_OPTIONS),
    FTCL_DEFINITION(eco, print_tappable_iterms, TAPPABLE_OPTIONS),
    FTCL_DEFINITION(eco, report_ports, REPORT_PORTS_OPTIONS),
    FTCL_DEFINITION(eco, remove_node, NAME_OPTIONS),
    FTCL_DEFINITION(eco, unplace_node, NAME_OPTIONS),
    FTCL_DEFINITION(eco, report_unplaced_nodes, REPORT_UNPLACED_NODES_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_get_netlist_cookie, NO_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_dump_atom_netlist, NAME_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_summary, FIT_RPT_SUMMARY_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_debug, FIT_DEBUG_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_gid, FIT_RPT_GID_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_find_gid, FIT_FIND_GID_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_find_node_loc, FIT_FIND_NODE_LOC_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_block, FIT_RPT_BLOCK_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_blocks, FIT_RPT_BLOCKS_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_route_nodes, FIT_RPT_ROUTE_NODES_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_block_icd_ports, FIT_RPT_BLOCK_ICD_PORTS_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_opt_dly, FIT_RPT_OPT_DLY_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_opt_dly_path, FIT_RPT_OPT_DLY_PATH_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_connectivity, FIT_RPT_CONNECTIVITY_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_dem_dly, FIT_RPT_DEM_DLY_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_dem_cmp, FIT_RPT_DEM_CMP_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_report_routing_delays, FIT_REPORT_ROUTING_DELAYS_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_portmap, FIT_RPT_PORTMAP_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_place_atom, FIT_PLACE_ATOM_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_sectors, NO_OPTIONS),
    FTCL_DEFINITION(fitter_utilities, fit_rpt_bcm_atoms, FIT_RPT_BCM_ATOMS_OPTIONS),

};

#undef FTCL_DEFINITION
#undef FTCL_DEFINITION_WITH_VALUES
#undef FTCL_DEFINITION_WITH_GROUPS

// ---- Command objects and argument processing -------------------------------------------

FTCL_AUTO_COMMAND_TABLE::~FTCL_AUTO_COMMAND_TABLE() {
    // The table owns the objects that process and forward create with new. A slot still holding
    // nullptr is harmless here, as deleting a null pointer does nothing. The loop takes the
    // pointer by reference so that the slot itself is cleared.
    for (VTCL_CMD*& slot : m_slots) {
        delete slot;
        slot = nullptr;
    }
}

FTCL_AUTO_COMMAND_TABLE& ftcl_auto_command_table() {
    // Made at the first call and destroyed with the other static objects, which is when the
    // commands are deleted. Calling this function creates no command; the slots are filled as
    // commands are parsed.
    static FTCL_AUTO_COMMAND_TABLE table;
    return table;
}

namespace {

// Commands run on the interpreter's thread: a slot is filled without a lock.
int process(FTCL_AUTO_COMMAND slot, VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    // Checked before the table is touched, because args is dereferenced below. It belongs to the
    // caller, who reads the option values from it after the call.
    KORVANE_CHECK_TEXT(args != nullptr, "args != 0");
    // slot indexes both this table and ftcl_auto_command_definitions, so the definition rows must
    // stand in the order of the enum. A row out of place would have a command parsed with the
    // options of another. The reference makes the assignment below reach the table.
    VTCL_CMD*& command = ftcl_auto_command_table()[slot];
    // Created at the first use and kept for later calls. The definition is passed by address,
    // which is sound for the object's whole life because the definitions are constants with static
    // storage.
    if (command == nullptr) command = new VTCL_CMD(&ftcl_auto_command_definitions[slot]);
    // There are two answers: the returned code tells whether parsing failed, done whether a
    // successful parse has already settled the call. A handler has to look at both before it reads
    // option values, as forward does.
    return args->process_tcl_command_arguments(command, done, objc, objv);
}

}  // namespace

// Turns a slot id and a command name into a wrapper around process, so that a handler in another
// source file can parse its words by name. A pair of MAKE_CONNECTION and make_connection would
// give ftcl_process_make_connection_args, which passes FTCL_AUTO_MAKE_CONNECTION.
#define FTCL_PROCESS_DEFINITION(id, command)                                                       \
    int ftcl_process_##command##_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) { \
        return process(FTCL_AUTO_##id, args, done, objc, objv);                                       \
    }
// The list macro receives the macro above as its argument and applies it to its pairs, so a pair
// added to that list gets its wrapper here.
FTCL_AUTO_PROCESSED_COMMANDS(FTCL_PROCESS_DEFINITION)
#undef FTCL_PROCESS_DEFINITION

// ---- ::korvane::fitter_utilities ----------------------------------------------------------

const VTCL_CALLBACK ftcl_fitter_utilities_callbacks[] = {
    {0, "fit_get_netlist_cookie", ftcl_fit_get_netlist_cookie},
    {0, "fit_dump_atom_netlist", ftcl_fit_dump_atom_netlist},
    {0, "fit_rpt_summary", ftcl_fit_rpt_summary},
    {0, "fit_debug", ftcl_fit_debug},
    {0, "fit_rpt_gid", ftcl_fit_rpt_gid},
    {0, "fit_find_gid", ftcl_fit_find_gid},
    {0, "fit_find_node_loc", ftcl_fit_find_node_loc},
    {0, "fit_rpt_block", ftcl_fit_rpt_block},
    {0, "fit_rpt_blocks", ftcl_fit_rpt_blocks},
    {0, "fit_rpt_route_nodes", ftcl_fit_rpt_route_nodes},
    {0, "fit_rpt_block_icd_ports", ftcl_fit_rpt_block_icd_ports},
    {0, "fit_rpt_opt_dly", ftcl_fit_rpt_opt_dly},
    {0, "fit_rpt_opt_dly_path", ftcl_fit_rpt_opt_dly_path},
    {0, "fit_rpt_connectivity", ftcl_fit_rpt_connectivity},
    {0, "fit_rpt_dem_dly", ftcl_fit_rpt_dem_dly},
    {0, "fit_rpt_dem_cmp", ftcl_fit_rpt_dem_cmp},
    {0, "fit_report_routing_delays", ftcl_fit_report_routing_delays},
    {0, "fit_rpt_portmap", ftcl_fit_rpt_portmap},
    {0, "fit_place_atom", ftcl_fit_place_atom},
    {0, "fit_rpt_sectors", ftcl_fit_rpt_sectors},
    {0, "fit_rpt_bcm_atoms", ftcl_fit_rpt_bcm_atoms},
    {0, nullptr, nullptr},
};

// The row is found by the address of the init procedure, so it does not depend on the order of
// PACKAGES. Unlike Fitter_utilities_Init, this returns the result of providing the package, so a
// caller can see a failure.
int ftcl_fitter_utilities_register_tcl() { return ftcl_register_package(ftcl_package_of(Fitter_utilities_Init)); }

// Its address is the unregister field of the package's row, which the start-up object's destructor
// calls under a Qt-based host; the signature must therefore stay without arguments.
void ftcl_fitter_utilities_unregister_tcl() { ftcl_unregister_package(ftcl_package_of(Fitter_utilities_Init)); }

// C linkage keeps the symbol name unmangled, so Tcl's load can find it as the static name followed
// by _Init. Renaming the function or changing static_name in the row alone would break that match.
extern "C" int Fitter_utilities_Init(Tcl_Interp* interp) {
    return ftcl_init_package(ftcl_package_of(Fitter_utilities_Init), interp);
}

// Tcl's unload passes an interpreter and flags, and both are ignored: unregistering works on the
// interpreter that vtcl_get_interpreter returns.
extern "C" int Fitter_utilities_Unload(Tcl_Interp*, int) {
    ftcl_fitter_utilities_unregister_tcl();
    return TCL_OK;
}

// ---- ::korvane::eco ------------------------------------------------------------------------

namespace {

// A forwarding command: its words parsed against its definition, then one
// list evaluated: the internal command and the option values as the caller's
// own objects (an empty object for an option not given), so no word is
// parsed again.
int forward(FTCL_AUTO_COMMAND slot, const char* internal, int first, int second, Tcl_Interp* interp, int objc,
            Tcl_Obj* const objv[]) {
    // Lives until the function returns, so the value objects obtained from it are still there when
    // they are appended to the list.
    VTCL_ARGS args;
    bool done = false;
    // The same creation at first use as in process, on the same table, so a command has one object
    // whichever of the two functions reaches it first.
    VTCL_CMD*& command = ftcl_auto_command_table()[slot];
    if (command == nullptr) command = new VTCL_CMD(&ftcl_auto_command_definitions[slot]);
    const int code = args.process_tcl_command_arguments(command, &done, objc, objv);
    // A parse failure goes back unchanged and the internal command is not run.
    if (code != TCL_OK) return code;
    // Parsing can succeed and still leave nothing to forward; the command then ends as a success.
    if (done) return TCL_OK;
    Tcl_Obj* call = Tcl_NewListObj(0, nullptr);
    // A new object starts with reference count 0. The count is raised to 1 so that the list
    // survives its own evaluation, and it must not go higher before the appends, since Tcl appends
    // to unshared lists only.
    Tcl_IncrRefCount(call);
    // The length -1 makes Tcl read up to the terminating null. The name carries no namespace, so
    // Tcl looks it up from the namespace current at the call and falls back on the global one.
    Tcl_ListObjAppendElement(interp, call, Tcl_NewStringObj(internal, -1));
    // The order is that of the internal command's parameters, not the one the caller typed. With
    // to given as p and new_mcnt as 8, in either order, modify_pll_mcnt evaluates
    // eco_modify_pll_mcnt_internal 8 p.
    for (int option : {first, second}) {
        // 0 marks an unused place. eco_load_design passes 0 twice, so its list is the internal
        // command name alone.
        if (option == 0) continue;
        Tcl_Obj* value = args.get_tcl_obj_one_arg_option(option);
        // The empty object holds the place of a missing option; without it the second value would
        // slide into the first position. The list takes its own reference, so a new object is
        // freed together with the list.
        Tcl_ListObjAppendElement(interp, call, value != nullptr ? value : Tcl_NewObj());
    }
    // A list object is run with its elements as the words, so a value containing spaces, brackets
    // or a dollar sign arrives as one word and is not substituted. Flag 0 evaluates in the
    // caller's context rather than at global level.
    const int result = Tcl_EvalObjEx(interp, call, 0);
    // Released on success and failure alike, which is why the code is kept in result first. The
    // interpreter's own result stays as the internal command left it.
    Tcl_DecrRefCount(call);
    return result;
}

}  // namespace

// Without options to pass on, the parse serves to check the words and handle the help options
// before the internal command runs.
int ftcl_eco_load_design(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return forward(FTCL_AUTO_ECO_LOAD_DESIGN, "eco_load_design_internal", 0, 0, interp, objc, objv);
}

int ftcl_eco_commit_design(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return forward(FTCL_AUTO_ECO_COMMIT_DESIGN, "eco_commit_design_internal", 0, 0, interp, objc, objv);
}

// refclk becomes the first argument and to the second. The internal name leaves out refclk, so a
// search for adjust_pll_refclk does not lead to it.
int ftcl_adjust_pll_refclk(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return forward(FTCL_AUTO_ADJUST_PLL_REFCLK, "eco_adjust_pll_internal", FTCL_AUTO_ARGUMENT_REFCLK,
                   FTCL_AUTO_ARGUMENT_TO, interp, objc, objv);
}

// new_mcnt is typed as a string and handed on as the caller's object, so checking that it is a
// usable number is left to the internal command.
int ftcl_modify_pll_mcnt(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    return forward(FTCL_AUTO_MODIFY_PLL_MCNT, "eco_modify_pll_mcnt_internal", FTCL_AUTO_ARGUMENT_NEW_MCNT,
                   FTCL_AUTO_ARGUMENT_TO, interp, objc, objv);
}

// The row with a null name ends the table, as vtcl_register_callbacks gets no length. A new
// command needs a row here besides its definition: the definition describes how its words are
// parsed, this row makes the command exist in Tcl. The two tables are not matched by position; a
// handler names its own slot.
const VTCL_CALLBACK ftcl_eco_callbacks[] = {
    {0, "eco_load_design", ftcl_eco_load_design},
    {0, "eco_commit_design", ftcl_eco_commit_design},
    {0, "make_connection", ftcl_make_connection},
    {0, "remove_connection", ftcl_remove_connection},
    {0, "modify_lutmask", ftcl_modify_lutmask},
    {0, "adjust_pll_refclk", ftcl_adjust_pll_refclk},
    {0, "modify_pll_mcnt", ftcl_modify_pll_mcnt},
    {0, "modify_io_slew_rate", ftcl_modify_io_slew_rate},
    {0, "modify_io_current_strength", ftcl_modify_io_current_strength},
    {0, "modify_io_delay_chain", ftcl_modify_io_delay_chain},
    {0, "create_new_node", ftcl_create_new_node},
    {0, "create_wirelut", ftcl_create_wirelut},
    {0, "place_node", ftcl_place_node},
    {0, "report_legal_locations", ftcl_report_legal_locations},
    {0, "update_mif_files", ftcl_update_mif_files},
    {0, "physical_synthesis", ftcl_physical_synthesis},
    {0, "print_tappable_registers", ftcl_print_tappable_registers},
    {0, "print_tappable_iterms", ftcl_print_tappable_iterms},
    {0, "report_ports", ftcl_report_ports},
    {0, "remove_node", ftcl_remove_node},
    {0, "unplace_node", ftcl_unplace_node},
    {0, "report_unplaced_nodes", ftcl_report_unplaced_nodes},
    {0, nullptr, nullptr},
};

// Registers the commands without the preparation that Eco_Init adds, so the interpreter must
// already be the one vtcl_get_interpreter returns.
int ftcl_eco_register_tcl() { return ftcl_register_package(ftcl_package_of(Eco_Init)); }

// Reached from Eco_Unload and, through the unregister field of the row, from the start-up object's
// destructor. Without an interpreter it ends in an internal error.
void ftcl_eco_unregister_tcl() { ftcl_unregister_package(ftcl_package_of(Eco_Init)); }

// Its own address is the key to its row. Loading Eco also declares Eco_advanced and
// Fitter_utilities as static packages, but registers the commands of Eco alone.
extern "C" int Eco_Init(Tcl_Interp* interp) { return ftcl_init_package(ftcl_package_of(Eco_Init), interp); }

// Undoes the registration, not the static package declarations made by Eco_Init; those are
// withdrawn by the start-up objects when the library unloads.
extern "C" int Eco_Unload(Tcl_Interp*, int) {
    ftcl_eco_unregister_tcl();
    return TCL_OK;
}

// ---- ::korvane::eco_advanced ------------------------------------------------------------

int ftcl_eco_advanced_register_tcl() { return ftcl_register_package(ftcl_package_of(Eco_advanced_Init)); }

// If the row were removed from PACKAGES, the lookup would end in the internal error of
// ftcl_package_of before anything is unregistered.
void ftcl_eco_advanced_unregister_tcl() { ftcl_unregister_package(ftcl_package_of(Eco_advanced_Init)); }

// For this row, ftcl_init_package declares Eco and then Fitter_utilities, skipping the middle row
// of the table because it is the one being registered.
extern "C" int Eco_advanced_Init(Tcl_Interp* interp) {
    return ftcl_init_package(ftcl_package_of(Eco_advanced_Init), interp);
}

// The unregister function returns nothing, so TCL_OK tells Tcl that the procedure ran to its end,
// not that the removal was verified.
extern "C" int Eco_advanced_Unload(Tcl_Interp*, int) {
    ftcl_eco_advanced_unregister_tcl();
    return TCL_OK;
}
