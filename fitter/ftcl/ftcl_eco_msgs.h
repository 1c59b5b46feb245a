/*
 * Lets ECO code raise a message by calling a typed function instead of handling ids and texts. The
 * return type fixes the severity: MSG_E for errors, MSG_W for warnings, MSG_I for infos.
 * Parameters carry only numbers for names, and their meaning comes from the placeholders in the
 * text of the matching definition.
 */
#pragma once
// ECO message catalogue of ecoshell: one factory per message. A factory
// returns a new message object that the caller owns, posts and deletes.
// Warnings and infos whose id the message index suppresses come back as
// silent objects without text or id; errors never do.
#include <string>

#include "suite/msg/msg.h"

MSG_E* make_EFTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE();
MSG_E* make_EFTCL_ECO_ATOM_NOT_IN_SAME_NETLIST(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_CANNOT_REMOVE_TYPE(const std::string& arg1);
MSG_E* make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_CANNOT_TIE_TO_GND_VCC(const std::string& arg1);
// arg1 is a whole percentage and arg2 the cause.
MSG_W* make_WFTCL_ECO_CLOCK_FAILURE_SUB(int arg1, const std::string& arg2);
MSG_W* make_WFTCL_ECO_COMMAND_FAILED(const std::string& arg1);
MSG_E* make_EFTCL_ECO_DISCONNECT_CLK(const std::string& arg1);
MSG_E* make_EFTCL_ECO_DO_NOT_SUPPORT_VELP();
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT(const std::string& arg1, const std::string& arg2);
// Same argument pattern as the clock failure line: percentage, then cause.
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT_SUB(int arg1, const std::string& arg2);
// arg2 is a phrase that continues the sentence after the node name.
MSG_W* make_WFTCL_ECO_FAILED_PLACEMENT_TOP(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_INVALID_CURRENT_STRENGTH_VALUE();
MSG_E* make_EFTCL_ECO_INVALID_IO_TYPE(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_INVALID_MASK_VALUE(const std::string& arg1);
MSG_E* make_EFTCL_ECO_LUTMASK_MOD_FAIL(const std::string& arg1);
MSG_I* make_IFTCL_ECO_MIFS_PROCESSED();
MSG_W* make_WFTCL_ECO_MIF_NOT_FOUND(const std::string& arg1);
MSG_E* make_EFTCL_ECO_MODIFIED_NODES_UNPLACED();
MSG_W* make_WFTCL_ECO_MODIFIED_NODE_UNCONNECTED(const std::string& arg1);
MSG_E* make_EFTCL_ECO_MODIFIED_NODE_UNPLACED(const std::string& arg1);
MSG_E* make_EFTCL_ECO_NODE_NOT_FOUND(const std::string& arg1);
MSG_E* make_EFTCL_ECO_NODE_NOT_PLACED(const std::string& arg1);
MSG_E* make_EFTCL_ECO_NOT_LCELL(const std::string& arg1);
MSG_W* make_WFTCL_ECO_NO_MIFS_PROCESSED();
MSG_E* make_EFTCL_ECO_OTERM_NOT_FOUND(const std::string& arg1);
// The verb comes first, then the flip-flop's name.
MSG_E* make_EFTCL_ECO_PLACE_NODE_WITHOUT_CLOCK(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_PORT_NOT_FOUND(const std::string& arg1, const std::string& arg2);
MSG_E* make_EFTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT(const std::string& arg1, const std::string& arg2);
MSG_I* make_IFTCL_ECO_PROCESSED_MIF_CONTENT(const std::string& arg1);
// The region text comes first, then the size limit it exceeds.
MSG_E* make_EFTCL_ECO_REPORT_LEGAL_LOCATION_LARGE_SEARCH_REGION(const std::string& arg1, int arg2);
MSG_E* make_EFTCL_ECO_ROUTE_DOES_NOT_EXIST(const std::string& arg1, const std::string& arg2);
// The line number comes before the script name.
MSG_E* make_EFTCL_ECO_SCRIPT_FAIL(int arg1, const std::string& arg2);
// One node's line under the illegal ALE error.
MSG_I* make_IFTCL_ILLEGAL_ALE_NODE(const std::string& arg1);
MSG_I* make_IFTCL_PLACED_NODE(const std::string& arg1, const std::string& arg2);
