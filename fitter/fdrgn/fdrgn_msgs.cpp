/*
 * Turns conditions met by the fitter into message objects: a small builder per message hands the
 * factory a fixed id, a text template and the caller's values. The factory function chosen sets
 * the severity. Each text ends in a slash, the letter E, W or I, and the builder's name in
 * capitals without _msg; texts can hold slashes of their own, as in "I/O", so the key follows the
 * last one. Builders keep no state and test nothing, so callers check the condition and order the
 * submessages. The tables at the end repeat ids and severities at matching indexes and must change
 * together with the builders.
 */
#include "fitter/fdrgn/fdrgn_msgs.h"

#include "h/msg_factory_sys.h"

using MSG_FACTORY::make_error;
using MSG_FACTORY::make_info;
using MSG_FACTORY::make_warning;

// ---- Fast preservation -----------------------------------------------------
MSG_W* fdrgn_bbic_disabled_all_partitions_preserved_msg() {
    // Covers the case where every partition is preserved; 21645 below covers the opposite end,
    // where the top-level partition is not. The text takes no values, so it does not name the
    // partitions.
    return make_warning(21646,
                        "Fast Preservation cannot be enabled if all partitions are "
                        "preserved./WFDRGN_BBIC_DISABLED_ALL_PARTITIONS_PRESERVED");
}

MSG_W* fdrgn_bbic_disabled_top_partition_not_preserved_msg() {
    return make_warning(21645,
                        "Fast Preservation was not enabled. Fast preservation can only be enabled in Partial "
                        "Reconfiguration and Reserved Core flows, and only when the top-level partition is "
                        "preserved./WFDRGN_BBIC_DISABLED_TOP_PARTITION_NOT_PRESERVED");
}

// Heading of a list: the text stops at "the following partitions", so it makes sense only when
// followed by one fdrgn_bbic_partition_msg per partition.
MSG_I* fdrgn_bbic_enabled_for_partitions_msg() {
    return make_info(19492,
                     "Fast Preservation is enabled for the following "
                     "partitions./IFDRGN_BBIC_ENABLED_FOR_PARTITIONS");
}

// Information rather than a warning, like the Incremental Optimization case below: the chosen flow
// rules the feature out. An unsupported device family gives a warning instead, and committed
// snapshots an error.
MSG_I* fdrgn_bbic_fast_forward_not_allowed_msg() {
    return make_info(21911,
                     "Fast Preservation will not be enabled while performing a Fast Forward "
                     "compile./IFDRGN_BBIC_FAST_FORWARD_NOT_ALLOWED");
}

// One entry of the list opened by fdrgn_bbic_enabled_for_partitions_msg. It carries a single name,
// so several partitions need several calls.
MSG_I* fdrgn_bbic_partition_msg(const std::string& arg1) {
    return make_info(19493, "Partition: %1!s!/IFDRGN_BBIC_PARTITION", arg1.c_str());
}

MSG_I* fdrgn_bbic_split_fit_not_allowed_msg() {
    return make_info(20734,
                     "Fast Preservation will not be enabled while performing an Incremental Optimization "
                     "flow./IFDRGN_BBIC_SPLIT_FIT_NOT_ALLOWED");
}

MSG_W* fdrgn_bbic_unsupported_family_warning_msg(const std::string& arg1) {
    return make_warning(20800,
                        "Fast Preservation will not be enabled for %1!s! device "
                        "family./WFDRGN_BBIC_UNSUPPORTED_FAMILY_WARNING",
                        arg1.c_str());
}

// arg1 is set between "because" and "during compilation", so it must be a clause without a capital
// or full stop. "a debug setting is on" gives "...were committed because a debug setting is on
// during compilation."
MSG_E* fdrgn_bbic_write_intermediate_snapshot_not_allowed_msg(const std::string& arg1) {
    return make_error(20572,
                      "Fast Preservation cannot be enabled if intermediate Fitter snapshots are being committed. "
                      "Intermediate snapshots were committed because %1!s! during "
                      "compilation./EFDRGN_BBIC_WRITE_INTERMEDIATE_SNAPSHOT_NOT_ALLOWED",
                      arg1.c_str());
}

// ---- Interconnect-register depopulation and retiming -----------------------
MSG_E* fdrgn_cannot_depop_velp_due_to_global_msg(const std::string& arg1, const std::string& arg2) {
    // The register comes first and its clock signal second. Both are strings, so swapping them
    // still compiles and yields a message that blames the wrong node.
    return make_error(19306,
                      "Vela-Register %1!s! must be driven by a global clock. Its clock signal is "
                      "%2!s!./EFDRGN_CANNOT_DEPOP_VELP_DUE_TO_GLOBAL",
                      arg1.c_str(), arg2.c_str());
}

// Shares its outcome with the next warning, that the register chain optimization is skipped, but
// gives disabled hold timing optimization as the cause. The separate ids let a user see which
// setting to change.
MSG_W* fdrgn_depop_enabled_with_hold_optimization_off_msg() {
    return make_warning(18276,
                        "The fitter will not perform Vela Aware Register Chain Optimization because hold timing "
                        "optimization has been disabled./WFDRGN_DEPOP_ENABLED_WITH_HOLD_OPTIMIZATION_OFF");
}

// Same outcome as 18276, but the cause is the disabled retimer, which the optimization depends on.
// If both settings are off, each message is true by itself.
MSG_W* fdrgn_depop_enabled_with_vela_retimer_off_msg() {
    return make_warning(18881,
                        "The fitter will not perform Vela Aware Register Chain Optimization because the Vela "
                        "Retimer has been disabled and optimization depends on that "
                        "feature./WFDRGN_DEPOP_ENABLED_WITH_VELA_RETIMER_OFF");
}

// Takes no argument, so the text does not say which path or register failed; a caller that knows
// must report it in another message.
MSG_E* fdrgn_fdrgn_vela_retimer_failed_retming_preperation_msg() {
    return make_error(18561,
                      "The Fitter failed to successfully place Vela-Registers along a "
                      "path./EFDRGN_FDRGN_VELA_RETIMER_FAILED_RETMING_PREPERATION");
}

// Both assignment names are literals in the text because the conflict is between exactly these
// two. If either assignment is renamed, this text has to follow.
MSG_E* fdrgn_forced_vela_register_has_c2p_and_p2c_constraint_msg(const std::string& arg1) {
    return make_error(20777,
                      "Register %1!s! is targeted with both FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER and "
                      "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER assignments.  A core register can only be "
                      "implemented as a Vela-Register for a single periphery transfer.  Remove at least one of "
                      "these assignments./EFDRGN_FORCED_VELA_REGISTER_HAS_C2P_AND_P2C_CONSTRAINT",
                      arg1.c_str());
}

// Unlike the message above, the assignment name arrives as arg2, so one id can serve more than one
// forcing assignment. arg1 is the register; swapped strings would still compile.
MSG_E* fdrgn_forced_vela_register_has_location_assignment_msg(const std::string& arg1, const std::string& arg2) {
    return make_error(20776,
                      "Register %1!s! is targeted with a %2!s! assignment, but also has an incompatible core "
                      "location constraint.  Remove at least one of these "
                      "assignments./EFDRGN_FORCED_VELA_REGISTER_HAS_LOCATION_ASSIGNMENT",
                      arg1.c_str(), arg2.c_str());
}

// ---- Stage driver ----------------------------------------------------------
MSG_W* fdrgn_fdrgn_fastforward_not_enabled_msg() {
    // A warning, because the analysis is merely switched off by a setting. The error below is for
    // a device that cannot run it at all. The retimer has the same pair in 19256 and 18419.
    return make_warning(19257,
                        "Fast Forward Timing Closure Recommendations analysis is disabled.  Check the 'Optimize "
                        "Timing' setting to ensure retiming optimizations and analysis are permitted, and re-run "
                        "the Korvane Fitter to fully take advantage of the Velarch "
                        "architecture./WFDRGN_FDRGN_FASTFORWARD_NOT_ENABLED");
}

// arg1 completes "for device ...", so it should name the device, not the family, which the second
// sentence speaks of in general terms.
MSG_E* fdrgn_fdrgn_vela_fastforward_unsupported_device_msg(const std::string& arg1) {
    return make_error(18774,
                      "Fast Forward Timing Closure Recommendations is not supported for device %1!s!. This "
                      "feature is only available for device families with Velarch "
                      "architectures./EFDRGN_FDRGN_VELA_FASTFORWARD_UNSUPPORTED_DEVICE",
                      arg1.c_str());
}

// The ids run against the order of the functions: 18968 is for Finalize and 18967, in the next
// builder, for Retime. The two texts differ just in the stage name, so they are easily mixed up.
MSG_W* fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_finalize_msg() {
    return make_warning(18968,
                        "Cannot run Fitter Finalize stage with Fast Forward Emulate INI "
                        "(rtm_enable_fast_forward_emulate=on)/WFDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_FINALIZE");
}

MSG_W* fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_retime_msg() {
    return make_warning(18967,
                        "Cannot run Fitter Retime stage with Fast Forward Emulate INI "
                        "(rtm_enable_fast_forward_emulate=on)/WFDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_RETIME");
}

// Retimer counterpart of 19257. It reports a setting that the user can change, hence a warning,
// while 18419 below is the error for an unsupported device.
MSG_W* fdrgn_fdrgn_vela_retimer_not_enabled_msg() {
    return make_warning(19256,
                        "Fitter Vela-Retiming optimizations are disabled.  Check the 'Optimize Timing' setting to "
                        "ensure retiming optimizations and analysis are permitted, and re-run the Korvane Fitter to "
                        "fully take advantage of the Velarch architecture./WFDRGN_FDRGN_VELA_RETIMER_NOT_ENABLED");
}

MSG_E* fdrgn_fdrgn_vela_retimer_unsupported_device_msg(const std::string& arg1) {
    return make_error(18419,
                      "The Vela-Retimer is not supported for device %1!s!. This feature is only available for "
                      "device families with Velarch architectures./EFDRGN_FDRGN_VELA_RETIMER_UNSUPPORTED_DEVICE",
                      arg1.c_str());
}

MSG_E* fdrgn_fdrgn_illegal_raw_iopll_msg(const std::string& arg1) {
    return make_error(18327,
                      "Illegal IOPLL WYSIWYG found: %1!s!. No raw user-instantiated IOPLL WYSIWYGs are allowed "
                      "for the current part./EFDRGN_FDRGN_ILLEGAL_RAW_IOPLL",
                      arg1.c_str());
}

MSG_I* fdrgn_fitcc_eco_skip_vpr_on_msg() {
    return make_info(11877,
                     "Engineering Change Order (ECO) Fitter is skipping Place and "
                     "Route/IFDRGN_FITCC_ECO_SKIP_VPR_ON");
}

// First of five closing messages with an elapsed time. The time comes as ready-made text for a
// %1!s! placeholder, so the caller chooses its unit and format and should use the same one for all
// five.
MSG_I* fdrgn_fitter_vela_retimer_end_msg(const std::string& arg1) {
    return make_info(18821,
                     "Fitter Vela-Retimer operations ending: elapsed time is "
                     "%1!s!/IFDRGN_FITTER_VELA_RETIMER_END",
                     arg1.c_str());
}

// The ids of the elapsed-time messages do not follow the order of the stages (18821, 16557, 11165,
// 18822, 16607), so one cannot be computed from another.
MSG_I* fdrgn_fitter_post_operation_end_msg(const std::string& arg1) {
    return make_info(16557,
                     "Fitter post-fit operations ending: elapsed time is %1!s!/IFDRGN_FITTER_POST_OPERATION_END",
                     arg1.c_str());
}

MSG_I* fdrgn_fitter_preparation_end_msg(const std::string& arg1) {
    return make_info(11165,
                     "Fitter preparation operations ending: elapsed time is %1!s!/IFDRGN_FITTER_PREPARATION_END",
                     arg1.c_str());
}

MSG_I* fdrgn_fitter_route_fixup_end_msg(const std::string& arg1) {
    return make_info(18822,
                     "Fitter post-routing fixup operations ending: elapsed time is "
                     "%1!s!/IFDRGN_FITTER_ROUTE_FIXUP_END",
                     arg1.c_str());
}

MSG_I* fdrgn_fitter_routing_end_msg(const std::string& arg1) {
    return make_info(16607,
                     "Fitter routing operations ending: elapsed time is %1!s!/IFDRGN_FITTER_ROUTING_END",
                     arg1.c_str());
}

// Both values are sentence parts. arg1 follows "will" and so needs a verb phrase, and arg2 is a
// clause after "because": "not be committed" and "a debug setting is on" give "Intermediate fitter
// snapshots will not be committed because a debug setting is on during compilation."
MSG_I* fdrgn_intermediate_fit_snapshot_msg(const std::string& arg1, const std::string& arg2) {
    return make_info(20273,
                     "Intermediate fitter snapshots will %1!s! because %2!s! during "
                     "compilation./IFDRGN_INTERMEDIATE_FIT_SNAPSHOT",
                     arg1.c_str(), arg2.c_str());
}

// Has error severity, yet the text says only that reused results "may cause" the failure. It names
// no failing step, so it explains another error rather than replacing it.
MSG_E* fdrgn_iwap_fit_failed_msg() {
    return make_error(11166,
                      "Previous compilation results are reused as part of this compilation and may cause the "
                      "error on this compilation./EFDRGN_IWAP_FIT_FAILED");
}

// The order is setting, value, reason. "X", "on" and "device not supported" give "Cannot use
// setting X=on: device not supported". All three are strings, so the compiler cannot catch a wrong
// order.
MSG_E* fdrgn_setting_cannot_be_used_msg(const std::string& arg1, const std::string& arg2, const std::string& arg3) {
    return make_error(21990, "Cannot use setting %1!s!=%2!s!: %3!s!/EFDRGN_SETTING_CANNOT_BE_USED", arg1.c_str(),
                      arg2.c_str(), arg3.c_str());
}

// ---- Delay chains ----------------------------------------------------------
MSG_I* fdrgn_fdrgn_auto_delay_chain_cant_optimize_io_timing_on_pll_compensated_pin_msg(const std::string& arg1) {
    // Information only: the pin's setting is left as it is. When the pin's requirements also
    // conflict with the PLL mode, 16161 is the warning for it.
    return make_info(16160,
                     "Auto delay chain can't change the delay chain setting on I/O pin %1!s! since it's a PLL "
                     "compensated "
                     "pin/IFDRGN_FDRGN_AUTO_DELAY_CHAIN_CANT_OPTIMIZE_IO_TIMING_ON_PLL_COMPENSATED_PIN",
                     arg1.c_str());
}

// arg2 is the pin's fanout count and arg3 the threshold. The text says "larger than", so the
// message is true only for a strictly greater count: 120 against 100 fits, 100 against 100 does
// not. Both are int and can be swapped unnoticed.
MSG_W* fdrgn_fdrgn_auto_delay_chain_disable_high_input_pin_optimization_msg(const std::string& arg1, int arg2,
                                                                            int arg3) {
    return make_warning(16165,
                        "Input pin %1!s! has too many fanouts (number of fanouts is %2!d! which is larger than the "
                        "threshold value of %3!d!) -- the delay chains of the input pin will not be "
                        "optimized/WFDRGN_FDRGN_AUTO_DELAY_CHAIN_DISABLE_HIGH_INPUT_PIN_OPTIMIZATION",
                        arg1.c_str(), arg2, arg3);
}

// Stronger than 16160: here the timing constraints cannot be met, because the setup and hold
// requirements contradict the source PLL mode.
MSG_W* fdrgn_fdrgn_auto_delay_chain_find_conflict_requirements_on_pll_compensated_pin_msg(const std::string& arg1) {
    return make_warning(16161,
                        "The I/O pin %1!s! cannot meet the timing constraints due to conflicting requirements. The "
                        "I/O pin is a PLL compensated I/O, but the setup/hold requirements are in conflict with the "
                        "source PLL mode(source synchronous or "
                        "ZDB)./WFDRGN_FDRGN_AUTO_DELAY_CHAIN_FIND_CONFLICT_REQUIREMENTS_ON_PLL_COMPENSATED_PIN",
                        arg1.c_str());
}

// The four integers are, in order, the rejected value, the lowest legal value, the highest legal
// value and the default put in its place. 70, 0, 63, 5 reads "to 70 -- legal setting range is from
// 0 to 63 -- changed to the default 5". The caller makes the change; this only reports it.
MSG_W* fdrgn_fdrgn_changed_invalid_delay_chain_value_to_default_msg(const std::string& arg1, const std::string& arg2,
                                                                    int arg3, int arg4, int arg5, int arg6) {
    return make_warning(16159,
                        "Can't set option %1!s! on pin %2!s! to %3!d! -- legal setting range is from %4!d! to %5!d! "
                        "-- changed to the default %6!d!/WFDRGN_FDRGN_CHANGED_INVALID_DELAY_CHAIN_VALUE_TO_DEFAULT",
                        arg1.c_str(), arg2.c_str(), arg3, arg4, arg5, arg6);
}

// The pin comes last here, after the value, whereas the two range messages take it second. Since
// the value is an int and the pin a string, exchanging them does not compile.
MSG_E* fdrgn_fdrgn_delay_chain_not_used_msg(const std::string& arg1, int arg2, const std::string& arg3) {
    return make_error(16156,
                      "Can't set option %1!s! to %2!d! -- option is not used on pin "
                      "%3!s!/EFDRGN_FDRGN_DELAY_CHAIN_NOT_USED",
                      arg1.c_str(), arg2, arg3.c_str());
}

// Warning form of 16156 for callers that replace the value and carry on. The key speaks of zero,
// but the printed replacement is whatever arg4 holds, so it must be the value really set.
MSG_W* fdrgn_fdrgn_delay_chain_not_used_set_to_zero_msg(const std::string& arg1, int arg2, const std::string& arg3,
                                                        int arg4) {
    return make_warning(16157,
                        "Can't set option %1!s! to %2!d! -- option is not used in pin %3!s! -- changed to "
                        "%4!d!/WFDRGN_FDRGN_DELAY_CHAIN_NOT_USED_SET_TO_ZERO",
                        arg1.c_str(), arg2, arg3.c_str(), arg4);
}

// Error form of 16159: same option, pin, value and range, but no default, because nothing is put
// in place of the bad value.
MSG_E* fdrgn_fdrgn_invalid_delay_chain_value_msg(const std::string& arg1, const std::string& arg2, int arg3, int arg4,
                                                 int arg5) {
    return make_error(16158,
                      "Can't set option %1!s! on pin %2!s! to %3!d! -- legal setting range is from %4!d! to "
                      "%5!d!/EFDRGN_FDRGN_INVALID_DELAY_CHAIN_VALUE",
                      arg1.c_str(), arg2.c_str(), arg3, arg4, arg5);
}

// ---- Periphery-core transfer registers -------------------------------------
MSG_I* fdrgn_fdrgn_c2p_finish_info_msg(const std::string& arg1, const std::string& arg2) {
    // There is no space between %1!s! and "for", so a non-empty arg1 must end in one. "and routing
    // " gives "Register placement and routing for core-periphery transfers", and an empty string
    // gives "Register placement for core-periphery transfers". The start message and both
    // periphery-core twins work the same way.
    return make_info(16246,
                     "Register placement %1!s!for core-periphery transfers ending: elapsed time is "
                     "%2!s!/IFDRGN_FDRGN_C2P_FINISH_INFO",
                     arg1.c_str(), arg2.c_str());
}

MSG_I* fdrgn_fdrgn_c2p_start_info_msg(const std::string& arg1) {
    return make_info(16238,
                     "Starting register placement %1!s!for core-periphery transfers/IFDRGN_FDRGN_C2P_START_INFO",
                     arg1.c_str());
}

// The order is failed registers, all registers considered, constraint, connections. 3, 10, "to 2
// wires", 4 reads "3 of 10 core register(s) constrained to 2 wires", then "these 4 connection(s)".
// Connections are counted apart from registers, so arg4 need not equal arg1. The sentence does not
// state the transfer direction; only the id and key tell it from 16656.
MSG_W* fdrgn_fdrgn_c2p_unsuccessful_msg(int arg1, int arg2, const std::string& arg3, int arg4) {
    return make_warning(16657,
                        "Could not find solution for %1!d! of %2!d! core register(s) constrained %3!s!. Placement "
                        "and routing for these %4!d! connection(s) were not committed -- please relax the "
                        "constraint./WFDRGN_FDRGN_C2P_UNSUCCESSFUL",
                        arg1, arg2, arg3.c_str(), arg4);
}

// Top of a three-level report: this error, then 20369 for a constraint region, then 20370 for a
// register in it. The text refers to its submessages twice, so it is incomplete without them.
MSG_E* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_msg() {
    return make_error(20368,
                      "One or more registers required for periphery IP timing closure are constrained by an "
                      "unsupported placement constraint. Remove location constraints from the registers listed in "
                      "the Submessages, and ensure that any Place Region or Clock Region constraints fully cover "
                      "the periphery interface these registers connect to. Refer to submessages for a list of "
                      "affected registers./EFDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT");
}

// The numbers form two corners, bottom-left then top-right: 10, 20, 30, 40 gives (10, 20) and (30,
// 40). The remark about the first 10 registers is fixed text and nothing here counts, so the
// caller has to stop after ten names.
MSG_I* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_list_msg(int arg1, int arg2, int arg3, int arg4) {
    return make_info(20369,
                     "List of registers constrained to region with bottom-left corner (%1!d!, %2!d!) and "
                     "top-right corner (%3!d!, %4!d!): (Only the first 10 registers are "
                     "listed)/IFDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT_LIST",
                     arg1, arg2, arg3, arg4);
}

// The text is the bare name, which makes sense only beneath the region heading 20369.
MSG_I* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg(const std::string& arg1) {
    return make_info(20370, "%1!s!/IFDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT_NODE_NAME", arg1.c_str());
}

// arg1 counts atoms, not connections, and should be the full number of failures even if fewer
// names follow as submessages.
MSG_E* fdrgn_fdrgn_p2c_c2p_periphery_placement_failed_msg(int arg1) {
    return make_error(20371,
                      "Could not place and route %1!d! atom(s) required for periphery IP timing closure next to "
                      "their periphery ports. Refer to submessages for a list of affected "
                      "atoms./EFDRGN_FDRGN_P2C_C2P_PERIPHERY_PLACEMENT_FAILED",
                      arg1);
}

MSG_I* fdrgn_fdrgn_p2c_finish_info_msg(const std::string& arg1, const std::string& arg2) {
    return make_info(16239,
                     "Register placement %1!s!for periphery-core transfers ending: elapsed time is "
                     "%2!s!/IFDRGN_FDRGN_P2C_FINISH_INFO",
                     arg1.c_str(), arg2.c_str());
}

// Four pieces are joined, with no space around the number, so arg1 must bring its own trailing
// space and arg3 its own leading one. "", 5, " of 8", "within 2 wires" gives "Placed 5 of 8 core
// register(s) within 2 wires".
MSG_I* fdrgn_fdrgn_p2c_result_info_msg(const std::string& arg1, int arg2, const std::string& arg3,
                                       const std::string& arg4) {
    return make_info(16240,
                     "Placed %1!s!%2!d!%3!s! core register(s) %4!s!/IFDRGN_FDRGN_P2C_RESULT_INFO",
                     arg1.c_str(), arg2, arg3.c_str(), arg4.c_str());
}

MSG_I* fdrgn_fdrgn_p2c_start_info_msg(const std::string& arg1) {
    return make_info(16237,
                     "Starting register placement %1!s!for periphery-core transfers/IFDRGN_FDRGN_P2C_START_INFO",
                     arg1.c_str());
}

// One of three alternative totals: nothing done, placed only (18268), or placed and routed
// (18269). Using this one for zero registers avoids a line such as "0 of 0".
MSG_I* fdrgn_fdrgn_p2c_total_no_optimization_info_msg() {
    return make_info(18270, "No core registers were placed or routed/IFDRGN_FDRGN_P2C_TOTAL_NO_OPTIMIZATION_INFO");
}

// arg1 is the part that succeeded and arg2 the total, so arg1 should not exceed arg2. Failure
// message 16656 also starts with a part and a total, but there the part is the failures.
MSG_I* fdrgn_fdrgn_p2c_total_result_place_only_info_msg(int arg1, int arg2) {
    return make_info(18268,
                     "Placed (but not routed) %1!d! of %2!d! core "
                     "register(s)/IFDRGN_FDRGN_P2C_TOTAL_RESULT_PLACE_ONLY_INFO",
                     arg1, arg2);
}

MSG_I* fdrgn_fdrgn_p2c_total_result_place_route_info_msg(int arg1, int arg2) {
    return make_info(18269,
                     "Placed and routed %1!d! of %2!d! core "
                     "register(s)/IFDRGN_FDRGN_P2C_TOTAL_RESULT_PLACE_ROUTE_INFO",
                     arg1, arg2);
}

// Periphery-core twin of 16657 with the same argument order. As the sentences hardly differ and
// name no direction, picking the wrong builder shows only in the id and key.
MSG_W* fdrgn_fdrgn_p2c_unsuccessful_msg(int arg1, int arg2, const std::string& arg3, int arg4) {
    return make_warning(16656,
                        "Could not find solution for %1!d! of %2!d! core registers(s) constrained %3!s!. Placement "
                        "and routing for these %4!d! connection(s) were not committed -- please relax the "
                        "constraint./WFDRGN_FDRGN_P2C_UNSUCCESSFUL",
                        arg1, arg2, arg3.c_str(), arg4);
}

// Offers one register as a sample of those counted in 16656, so it is no full list and belongs
// after that warning.
MSG_I* fdrgn_fdrgn_p2c_unsuccessful_example_node_msg(const std::string& arg1) {
    return make_info(16658, "Example Register Name: %1!s!/IFDRGN_FDRGN_P2C_UNSUCCESSFUL_EXAMPLE_NODE", arg1.c_str());
}

MSG_W* fdrgn_fdrgn_p2c_wrong_core_register_msg(const std::string& arg1) {
    return make_warning(16245,
                        "Illegal constraints of performing periphery to core register paths optimization on "
                        "register %1!s!./WFDRGN_FDRGN_P2C_WRONG_CORE_REGISTER",
                        arg1.c_str());
}

// The maximum is passed first, then the minimum. The delays are strings, so the caller formats
// them and can include a unit. The text demands a minimum below the maximum, so equal delays are a
// conflict too.
MSG_E* fdrgn_fdrgn_p2c_wrong_max_delay_value_msg(const std::string& arg1, const std::string& arg2) {
    return make_error(16293,
                      "You specified maximum delay of %1!s! and minimum delay of %2!s! for periphery-core "
                      "transfer on an atom. The minimum delay must be less than the maximum delay. Update either "
                      "the Max Delay for Periphery Core Transfer or Min Delay for Periphery Core Transfer "
                      "assignment to correct the conflict./EFDRGN_FDRGN_P2C_WRONG_MAX_DELAY_VALUE",
                      arg1.c_str(), arg2.c_str());
}

// Wire-count form of the check above, again maximum first. 2 and 2 is already a conflict, as is 1
// and 3. Both are plain integers, so a swap compiles and would describe a legal pair as an error.
MSG_E* fdrgn_fdrgn_p2c_wrong_max_wire_value_msg(int arg1, int arg2) {
    return make_error(16199,
                      "You specified a maximum of %1!d! wires and a minimum of %2!d! wires for periphery-core "
                      "transfer on an atom. The minimum number of wires must be less than the maximum number of "
                      "wires. Update either the Max Wires for Periphery Core Transfer or Min Wires for Periphery "
                      "Core Transfer assignment to correct the conflict./EFDRGN_FDRGN_P2C_WRONG_MAX_WIRE_VALUE",
                      arg1, arg2);
}

// ---- DSP blocks ------------------------------------------------------------
MSG_E* fdrgn_fdrgn_coef_sel_clk_mismatch_msg(const std::string& arg1) {
    // The caller must have established that the block is in 27x27 mode, since the mode is fixed in
    // the text. The same id covers a clock mismatch, an enable mismatch or both.
    return make_error(12474,
                      "DSP \"%1!s!\" in 27x27 mode has mismatching Coefficient Select clock and/or "
                      "enables/EFDRGN_FDRGN_COEF_SEL_CLK_MISMATCH",
                      arg1.c_str());
}

MSG_E* fdrgn_fdrgn_illegal_dsp_atom_msg(const std::string& arg1) {
    return make_error(12475,
                      "Illegal DSP atom %1!s! with unconnected inputs/EFDRGN_FDRGN_ILLEGAL_DSP_ATOM",
                      arg1.c_str());
}

// General-purpose list entry for the DSP messages below that speak of "the following" nodes or
// blocks. It is issued once per node, after the message that opens the list.
MSG_I* fdrgn_fsv_atom_name_msg(const std::string& arg1) {
    return make_info(184037, "Node \"%1!s!\"/IFDRGN_FSV_ATOM_NAME", arg1.c_str());
}

// Closes a shortened list. arg1 is the number left out, not the total: with 25 nodes of which 10
// were listed, pass 15. With nothing left out the line would read "And 0 more", so the caller
// should omit it.
MSG_I* fdrgn_fsv_atom_names_omitted_msg(int arg1) {
    return make_info(18798,
                     "And %1!d! more similar nodes (full list omitted for brevity)/IFDRGN_FSV_ATOM_NAMES_OMITTED",
                     arg1);
}

// Refers to "the previous error message", so it must come right after the error it belongs to;
// anything issued in between would send the user to the wrong place. arg1 should be the same
// region as in that error.
MSG_I* fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(const std::string& arg1) {
    return make_info(18797,
                     "Use the context menu (right click) on the previous error message to locate the DSP block "
                     "locations contained in Plotwall region \"%1!s!\" in "
                     "Tessellon./IFDRGN_FSV_LOCATE_DSP_BLOCKS_IN_PWB",
                     arg1.c_str());
}

// Compares a chain with the device limit whatever the region constraints are: actual length first,
// allowed length second.
MSG_E* fdrgn_fsv_mac_chain_length_too_long_msg(int arg1, int arg2) {
    return make_error(14704,
                      "The following DSP blocks form a DSP chain of length %1!d!. Maximum allowed DSP chain "
                      "length on the current device is %2!d!./EFDRGN_FSV_MAC_CHAIN_LENGTH_TOO_LONG",
                      arg1, arg2);
}

// Only a warning, since the text reports a chain spread over several regions without claiming that
// it cannot be placed. The two single-region cases, 18728 and 18730, are errors.
MSG_W* fdrgn_fsv_mac_chain_spans_multiple_pwb_msg(int arg1) {
    return make_warning(18729,
                        "The following DSP nodes form a chain of length %1!d!, however these DSP blocks are "
                        "constrained to more than one Plotwall region./WFDRGN_FSV_MAC_CHAIN_SPANS_MULTIPLE_PWB",
                        arg1);
}

// Concerns contiguous locations, not their total. A chain of 6 in a region with 12 DSP locations
// whose longest run is 5 fails here with 6, the region and 5, although the total needed for 18730
// would suffice.
MSG_E* fdrgn_fsv_mac_chain_too_long_for_pwb_msg(int arg1, const std::string& arg2, int arg3) {
    return make_error(18728,
                      "The following DSP nodes form a DSP chain that requires %1!d! contiguous DSP locations. "
                      "These DSP nodes are constrained to the Plotwall region %2!s!, where the longest contiguous "
                      "group of DSP locations has length %3!d!./EFDRGN_FSV_MAC_CHAIN_TOO_LONG_FOR_PWB",
                      arg1, arg2.c_str(), arg3);
}

// The general failure, for when no legal placement was found. It states no single cause, so the
// chain and capacity messages tell the user more wherever one of them applies.
MSG_E* fdrgn_fsv_mac_could_not_place_macs_msg(int arg1) {
    return make_error(184036,
                      "Cannot place the following %1!d! DSP cells -- a legal placement which satisfies all the "
                      "DSP requirements could not be found/EFDRGN_FSV_MAC_COULD_NOT_PLACE_MACS",
                      arg1);
}

// The capacity case: all the nodes are confined to one region that has fewer DSP locations than
// they need, contiguous or not. arg1 is the need and arg3 the supply, so arg1 is the larger.
MSG_E* fdrgn_fsv_mac_too_many_dsps_in_pwb_msg(int arg1, const std::string& arg2, int arg3) {
    return make_error(18730,
                      "The following DSP nodes require %1!d! DSP locations, but they are all confined to Plotwall "
                      "region %2!s! which only contains %3!d! DSP locations./EFDRGN_FSV_MAC_TOO_MANY_DSPS_IN_PWB",
                      arg1, arg2.c_str(), arg3);
}

// Compares the whole design with the whole device, so it names no region and promises no node
// list. The number used comes first.
MSG_E* fdrgn_fsv_mac_too_many_mac_blocks_msg(int arg1, int arg2) {
    return make_error(184035,
                      "Design uses %1!d! DSP blocks, but only %2!d! DSP blocks are available in the "
                      "device/EFDRGN_FSV_MAC_TOO_MANY_MAC_BLOCKS",
                      arg1, arg2);
}

// ---- Tcl commands ----------------------------------------------------------
MSG_W* fdrgn_fdrgn_removewirelut_eco_tcl_arg_type_failed_msg(int arg1, int arg2) {
    // One message covers a bad setup argument, a bad hold argument or both, and says that both
    // defaults are in use. The caller must therefore fall back on both values even if just one was
    // illegal. arg1 is the setup default and arg2 the hold default.
    return make_warning(21756,
                        "Illegal argument type for setup guardband or hold guardband. The Fitter is using the "
                        "default value for setup guardband (%1!d!) and hold guardband "
                        "(%2!d!)./WFDRGN_FDRGN_REMOVEWIRELUT_ECO_TCL_ARG_TYPE_FAILED",
                        arg1, arg2);
}

// ---- Registration --------------------------------------------------------
// The catalogue in order, then the ids without a message of this library.
const int fdrgn_registered_msg_ids[] = {
    21646, 21645, 19492, 21911, 19493, 20734, 20800, 20572,
    19306, 18276, 18881, 18561, 20777, 20776, 19257, 18774,
    18968, 18967, 19256, 18419, 18327, 11877, 18821, 16557,
    11165, 18822, 16607, 20273, 11166, 21990, 16160, 16165,
    16161, 16159, 16156, 16157, 16158, 16246, 16238, 16657,
    20368, 20369, 20370, 20371, 16239, 16240, 16237, 18270,
    18268, 18269, 16656, 16658, 16245, 16293, 16199, 12474,
    12475, 184037, 18798, 18797, 14704, 18729, 18728, 184036,
    18730, 184035, 21756, 11164, 16162, 20483, 184038, 184060,
    11167, 11168, 16163, 16164, 11169, 16142, 16143, 16144,
    16145, 16146, 16147, 16148, 16149, 16150, 16151, 16152,
    16153, 16154, 16155,
};

// Severity of the id at the same index above: 0 is an error, 1 information, 2 a warning. For
// example, index 7 pairs id 20572 with 0, and its builder calls make_error. The first 67 entries
// must agree with the builders; the last 24 have none, so this table is the only place here that
// gives their severity.
const int fdrgn_registered_msg_kinds[] = {
    2, 2, 1, 1, 1, 1, 2, 0, 0, 2, 2, 0, 0, 0, 2, 0,
    2, 2, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 2,
    2, 2, 0, 2, 0, 1, 1, 2, 0, 1, 1, 0, 1, 1, 1, 1,
    1, 1, 2, 1, 2, 0, 0, 0, 0, 1, 1, 1, 0, 2, 0, 0,
    0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
};

// Works out to 91 entries, and serves as the length of both tables. Dividing by sizeof(int) is
// right only while the id table holds int; a change of element type has to be made here too.
const std::size_t fdrgn_registered_msg_count = sizeof(fdrgn_registered_msg_ids) / sizeof(int);
// Stops the build if an id is added without a severity, or the reverse, which would let a loop
// over the count run past the shorter table. It compares sizes only: an entry inserted at
// different positions in the two tables passes and shifts the severities in between.
static_assert(sizeof(fdrgn_registered_msg_ids) == sizeof(fdrgn_registered_msg_kinds));
