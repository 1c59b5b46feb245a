/*
 * Builds the ECO messages, each from a fixed id, a text and the caller's arguments. The first
 * letter of a key, E, W or I, agrees with the make_error, make_warning or make_info call and with
 * the return type. Each text ends in a slash and the key, which is the function's name without
 * make_. Placeholders count from 1 in argument order, with !s! for strings and !d! for integers,
 * so a text and its parameter list must change together. The functions stand in order of their
 * keys without the severity letter, not in order of id.
 */
#include "fitter/ftcl/ftcl_eco_msgs.h"

#include "h/msg_factory_sys.h"

using MSG_FACTORY::make_error;
using MSG_FACTORY::make_info;
using MSG_FACTORY::make_warning;

// A heading that ends in a colon and names no node; make_IFTCL_ILLEGAL_ALE_NODE supplies the line
// for a single node.
MSG_E* make_EFTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE() {
    return make_error(20803, "The following nodes are in an invalid ALM configuration after applying ECO modifications:/EFTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE");
}

// The driving end comes first and the receiving end second; swapped arguments would still compile,
// as both are strings.
MSG_E* make_EFTCL_ECO_ATOM_NOT_IN_SAME_NETLIST(const std::string& arg1, const std::string& arg2) {
    return make_error(20879, "ECO: Cannot make connection from %1!s! to %2!s! because they are not in the same partition./EFTCL_ECO_ATOM_NOT_IN_SAME_NETLIST", arg1, arg2);
}

MSG_E* make_EFTCL_ECO_CANNOT_REMOVE_TYPE(const std::string& arg1) {
    return make_error(21878, "ECO: Cannot remove node %1!s! since it is neither a LUT nor LAB FF./EFTCL_ECO_CANNOT_REMOVE_TYPE", arg1);
}

MSG_E* make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(const std::string& arg1, const std::string& arg2) {
    return make_error(20889, "ECO: Cannot make routing changes on dedicated connections from %1!s! to %2!s!/EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION", arg1, arg2);
}

// arg1 names the constant the port was to be tied to, for example GND.
MSG_E* make_EFTCL_ECO_CANNOT_TIE_TO_GND_VCC(const std::string& arg1) {
    return make_error(20890, "ECO: Cannot tie the specified input port to %1!s!/EFTCL_ECO_CANNOT_TIE_TO_GND_VCC", arg1);
}

// The percent sign after the placeholder is printed as it stands, so arg1 must already be a whole
// percentage: 40 with "region overlap" reads "40% of the clock legality failures are due to region
// overlap."
MSG_W* make_WFTCL_ECO_CLOCK_FAILURE_SUB(int arg1, const std::string& arg2) {
    return make_warning(21959, "%1!d!% of the clock legality failures are due to %2!s!./WFTCL_ECO_CLOCK_FAILURE_SUB", arg1, arg2);
}

MSG_W* make_WFTCL_ECO_COMMAND_FAILED(const std::string& arg1) {
    return make_warning(20810, "ECO command failed: %1!s!/WFTCL_ECO_COMMAND_FAILED", arg1);
}

MSG_E* make_EFTCL_ECO_DISCONNECT_CLK(const std::string& arg1) {
    return make_error(21948, "ECO: Unable to disconnect clock port on node %1!s!. Use make_connection instead to make a new connection to the clock port./EFTCL_ECO_DISCONNECT_CLK", arg1);
}

MSG_E* make_EFTCL_ECO_DO_NOT_SUPPORT_VELP() {
    return make_error(20881, "ECO: Cannot remove the connection with Vela-Registers on the path. Use the make_connection command to make connection changes to Vela-Registers./EFTCL_ECO_DO_NOT_SUPPORT_VELP");
}

// Reports one node and one reason, while the _SUB variant gives a reason's share of the failed
// locations and the _TOP variant opens the report for a node.
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT(const std::string& arg1, const std::string& arg2) {
    return make_warning(21943, "Failed to place node %1!s! due to %2!s!./WFTCL_ECO_FAILED_PLACEMENT", arg1, arg2);
}

// As with the clock failures, the caller works out the percentage; nothing is scaled here.
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT_SUB(int arg1, const std::string& arg2) {
    return make_warning(21935, "%1!d!% of the locations failed due to %2!s!./WFTCL_ECO_FAILED_PLACEMENT_SUB", arg1, arg2);
}

// arg2 follows the node name with no joining word, so it must bring its own, as in "in the given
// region".
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT_TOP(const std::string& arg1, const std::string& arg2) {
    return make_warning(21934, "ECO: Failed to find a valid location for node %1!s! %2!s!./WFTCL_ECO_FAILED_PLACEMENT_TOP", arg1, arg2);
}

MSG_E* make_EFTCL_ECO_INVALID_CURRENT_STRENGTH_VALUE() {
    return make_error(20892, "ECO: The specified Current Strength value is invalid./EFTCL_ECO_INVALID_CURRENT_STRENGTH_VALUE");
}

// arg1 is the setting and arg2 the kind of node it needs. The text puts "an" before arg2, so a
// word such as "output" fits.
MSG_E* make_EFTCL_ECO_INVALID_IO_TYPE(const std::string& arg1, const std::string& arg2) {
    return make_error(20891, "ECO: Cannot change the %1!s! setting on a node that is not an %2!s!/EFTCL_ECO_INVALID_IO_TYPE", arg1, arg2);
}

// The mask is passed as text, so a value that is no number at all can still be shown.
MSG_E* make_EFTCL_ECO_INVALID_MASK_VALUE(const std::string& arg1) {
    return make_error(20884, "ECO: Invalid LUT mask value %1!s!/EFTCL_ECO_INVALID_MASK_VALUE", arg1);
}

MSG_E* make_EFTCL_ECO_LUTMASK_MOD_FAIL(const std::string& arg1) {
    return make_error(20877, "ECO: Unable to modify lutmask on node %1!s!/EFTCL_ECO_LUTMASK_MOD_FAIL", arg1);
}

// Heading for the list of files; make_IFTCL_ECO_PROCESSED_MIF_CONTENT gives the line for one file.
MSG_I* make_IFTCL_ECO_MIFS_PROCESSED() {
    return make_info(20887, "Processed the following Memory Initialization File(s):/IFTCL_ECO_MIFS_PROCESSED");
}

// Concerns a single file that is skipped, unlike make_WFTCL_ECO_NO_MIFS_PROCESSED, which says that
// there was none to process.
MSG_W* make_WFTCL_ECO_MIF_NOT_FOUND(const std::string& arg1) {
    return make_warning(20886, "Cannot find the Memory Initialization File %1!s!. Skipped updates for this file./WFTCL_ECO_MIF_NOT_FOUND", arg1);
}

// Heading that promises a list below it; make_EFTCL_ECO_MODIFIED_NODE_UNPLACED words one entry of
// that list.
MSG_E* make_EFTCL_ECO_MODIFIED_NODES_UNPLACED() {
    return make_error(21762, "ECO: ECO-modified nodes must be placed before committing the design. See error messages below for a list of unplaced ECO-modified nodes./EFTCL_ECO_MODIFIED_NODES_UNPLACED");
}

// Only a warning, whereas an unplaced modified node is an error.
MSG_W* make_WFTCL_ECO_MODIFIED_NODE_UNCONNECTED(const std::string& arg1) {
    return make_warning(21763, "Detected unconnected ECO-modified node: %1!s!/WFTCL_ECO_MODIFIED_NODE_UNCONNECTED", arg1);
}

MSG_E* make_EFTCL_ECO_MODIFIED_NODE_UNPLACED(const std::string& arg1) {
    return make_error(21765, "ECO: Detected unplaced ECO-modified node: %1!s!/EFTCL_ECO_MODIFIED_NODE_UNPLACED", arg1);
}

MSG_E* make_EFTCL_ECO_NODE_NOT_FOUND(const std::string& arg1) {
    return make_error(20874, "ECO: Node with name %1!s! cannot be found in the netlist./EFTCL_ECO_NODE_NOT_FOUND", arg1);
}

MSG_E* make_EFTCL_ECO_NODE_NOT_PLACED(const std::string& arg1) {
    return make_error(21908, "ECO: Node %1!s! is not placed./EFTCL_ECO_NODE_NOT_PLACED", arg1);
}

MSG_E* make_EFTCL_ECO_NOT_LCELL(const std::string& arg1) {
    return make_error(20882, "ECO: The specified node %1!s! does not have a LUT mask./EFTCL_ECO_NOT_LCELL", arg1);
}

MSG_W* make_WFTCL_ECO_NO_MIFS_PROCESSED() {
    return make_warning(20885, "Cannot find a valid Memory Initialization File to process./WFTCL_ECO_NO_MIFS_PROCESSED");
}

// For a name looked up as an output signal; make_EFTCL_ECO_NODE_NOT_FOUND is the counterpart for a
// node name.
MSG_E* make_EFTCL_ECO_OTERM_NOT_FOUND(const std::string& arg1) {
    return make_error(20876, "ECO: Output signal with name %1!s! cannot be found in the netlist./EFTCL_ECO_OTERM_NOT_FOUND", arg1);
}

// arg1 is a verb set into the sentence: "place" and "ff1" give "Unable to place flip-flop ff1
// without CLK port."
MSG_E* make_EFTCL_ECO_PLACE_NODE_WITHOUT_CLOCK(const std::string& arg1, const std::string& arg2) {
    return make_error(21965, "ECO: Unable to %1!s! flip-flop %2!s! without CLK port. Use make_connection to connect to the CLK port and try again./EFTCL_ECO_PLACE_NODE_WITHOUT_CLOCK", arg1, arg2);
}

MSG_E* make_EFTCL_ECO_PORT_NOT_FOUND(const std::string& arg1, const std::string& arg2) {
    return make_error(20875, "ECO: Could not find WYSIWYG port %1!s! on node %2!s!/EFTCL_ECO_PORT_NOT_FOUND", arg1, arg2);
}

// The variant for a placed FF or LUT, which adds the way out: unplace the node, make the
// connections, place it again.
MSG_E* make_EFTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT(const std::string& arg1, const std::string& arg2) {
    return make_error(21972, "ECO: Could not find WYSIWYG port %1!s! on the placed node %2!s!. If a new signal needs to be introduced to an FF or LUT, unplace it with unplace_node first, make the connections, and place it with place_node. /EFTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT", arg1, arg2);
}

MSG_I* make_IFTCL_ECO_PROCESSED_MIF_CONTENT(const std::string& arg1) {
    return make_info(20888, "Processed Memory Initialization File %1!s!/IFTCL_ECO_PROCESSED_MIF_CONTENT", arg1);
}

// arg2 is the limit that was exceeded, not the number of locations found, since the text says
// "more than".
MSG_E* make_EFTCL_ECO_REPORT_LEGAL_LOCATION_LARGE_SEARCH_REGION(const std::string& arg1, int arg2) {
    return make_error(21952, "The region \"%1!s!\" contains more than %2!d! locations. Searching the region may take longer than desired. Either modify the region or append \"-patient\" to the command to override the region size restriction./EFTCL_ECO_REPORT_LEGAL_LOCATION_LARGE_SEARCH_REGION", arg1, arg2);
}

MSG_E* make_EFTCL_ECO_ROUTE_DOES_NOT_EXIST(const std::string& arg1, const std::string& arg2) {
    return make_error(20880, "ECO: Cannot remove the connection because the path from %1!s! to %2!s! does not exist./EFTCL_ECO_ROUTE_DOES_NOT_EXIST", arg1, arg2);
}

MSG_E* make_EFTCL_ECO_SCRIPT_FAIL(int arg1, const std::string& arg2) {
    return make_error(20878, "ECO: Failed to process the ECO command at line %1!d! of the TCL script %2!s!/EFTCL_ECO_SCRIPT_FAIL", arg1, arg2);
}

MSG_I* make_IFTCL_ILLEGAL_ALE_NODE(const std::string& arg1) {
    return make_info(20804, "Node %1!s!/IFTCL_ILLEGAL_ALE_NODE", arg1);
}

// arg1 is the node and arg2 its location, already turned into text by the caller.
MSG_I* make_IFTCL_PLACED_NODE(const std::string& arg1, const std::string& arg2) {
    return make_info(21987, "Successfully placed node %1!s! at %2!s!/IFTCL_PLACED_NODE", arg1, arg2);
}
