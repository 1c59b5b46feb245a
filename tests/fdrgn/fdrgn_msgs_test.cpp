// The fitter message catalogue: every factory's name, id, kind and exact
// text, suppression of warnings and infos (never of errors), and the id
// registration made at load.
#include <functional>
#include <optional>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/testkit/suite_test.h"

namespace {

// One expected message. The three tests that loop over the table share these rows: one posts them,
// one suppresses their ids first, and one looks up their registered kinds. A new factory therefore
// needs a single row here, plus the totals in the posting test.
struct CATALOGUE_ROW {
    // Must match the name stored in the posted message; it also labels failures, so a broken row
    // can be found without counting through the table.
    const char* name;
    // Serves three checks: the kind of the posted message, the kind registered for the id at load,
    // and whether suppression may silence the row.
    int kind;
    // The id is the key for suppression and for the registration lookup. It has to be the one the
    // factory uses, or the suppression test would silence some other message and this row would
    // still be posted.
    int id;
    // A callable and not a ready message, because the state at the time of the call decides the
    // result: a warning or info whose id is suppressed by then comes back as a null message. The
    // table is built at load, long before a test can suppress anything.
    std::function<MSG_POST*()> make;
    // The numbered arguments make a swap visible. With "s1", "s2", 33, -44, 55, -66 the delay
    // chain warning must read "from -44 to 55" and end in "default -66"; two exchanged arguments
    // would give another text. The even ones are negative so that the sign has to survive
    // formatting too. Spacing is part of the check as well: "Placed s1-22s3 core register(s) s4"
    // shows that the text puts no blanks between its first three arguments.
    const char* text;  // with the arguments of make
};

// String arguments "s<n>", int arguments 11 * n (negative for even n).
const CATALOGUE_ROW CATALOGUE[] = {
    {"FDRGN_BBIC_DISABLED_ALL_PARTITIONS_PRESERVED", MSG_POST_TYPE_WARNING, 21646,
     [] { return fdrgn_bbic_disabled_all_partitions_preserved_msg(); },
     "Fast Preservation cannot be enabled if all partitions are preserved."},
    {"FDRGN_BBIC_DISABLED_TOP_PARTITION_NOT_PRESERVED", MSG_POST_TYPE_WARNING, 21645,
     [] { return fdrgn_bbic_disabled_top_partition_not_preserved_msg(); },
     "Fast Preservation was not enabled. Fast preservation can only be enabled in Partial Reconfiguration "
     "and Reserved Core flows, and only when the top-level partition is preserved."},
    {"FDRGN_BBIC_ENABLED_FOR_PARTITIONS", MSG_POST_TYPE_INFO, 19492,
     [] { return fdrgn_bbic_enabled_for_partitions_msg(); },
     "Fast Preservation is enabled for the following partitions."},
    {"FDRGN_BBIC_FAST_FORWARD_NOT_ALLOWED", MSG_POST_TYPE_INFO, 21911,
     [] { return fdrgn_bbic_fast_forward_not_allowed_msg(); },
     "Fast Preservation will not be enabled while performing a Fast Forward compile."},
    {"FDRGN_BBIC_PARTITION", MSG_POST_TYPE_INFO, 19493,
     [] { return fdrgn_bbic_partition_msg("s1"); },
     "Partition: s1"},
    {"FDRGN_BBIC_SPLIT_FIT_NOT_ALLOWED", MSG_POST_TYPE_INFO, 20734,
     [] { return fdrgn_bbic_split_fit_not_allowed_msg(); },
     "Fast Preservation will not be enabled while performing an Incremental Optimization flow."},
    {"FDRGN_BBIC_UNSUPPORTED_FAMILY_WARNING", MSG_POST_TYPE_WARNING, 20800,
     [] { return fdrgn_bbic_unsupported_family_warning_msg("s1"); },
     "Fast Preservation will not be enabled for s1 device family."},
    {"FDRGN_BBIC_WRITE_INTERMEDIATE_SNAPSHOT_NOT_ALLOWED", MSG_POST_TYPE_ERROR, 20572,
     [] { return fdrgn_bbic_write_intermediate_snapshot_not_allowed_msg("s1"); },
     "Fast Preservation cannot be enabled if intermediate Fitter snapshots are being committed. "
     "Intermediate snapshots were committed because s1 during compilation."},
    {"FDRGN_CANNOT_DEPOP_VELP_DUE_TO_GLOBAL", MSG_POST_TYPE_ERROR, 19306,
     [] { return fdrgn_cannot_depop_velp_due_to_global_msg("s1", "s2"); },
     "Vela-Register s1 must be driven by a global clock. Its clock signal is s2."},
    {"FDRGN_DEPOP_ENABLED_WITH_HOLD_OPTIMIZATION_OFF", MSG_POST_TYPE_WARNING, 18276,
     [] { return fdrgn_depop_enabled_with_hold_optimization_off_msg(); },
     "The fitter will not perform Vela Aware Register Chain Optimization because hold timing optimization "
     "has been disabled."},
    {"FDRGN_DEPOP_ENABLED_WITH_VELA_RETIMER_OFF", MSG_POST_TYPE_WARNING, 18881,
     [] { return fdrgn_depop_enabled_with_vela_retimer_off_msg(); },
     "The fitter will not perform Vela Aware Register Chain Optimization because the Vela Retimer has "
     "been disabled and optimization depends on that feature."},
    {"FDRGN_FDRGN_VELA_RETIMER_FAILED_RETMING_PREPERATION", MSG_POST_TYPE_ERROR, 18561,
     [] { return fdrgn_fdrgn_vela_retimer_failed_retming_preperation_msg(); },
     "The Fitter failed to successfully place Vela-Registers along a path."},
    {"FDRGN_FORCED_VELA_REGISTER_HAS_C2P_AND_P2C_CONSTRAINT", MSG_POST_TYPE_ERROR, 20777,
     [] { return fdrgn_forced_vela_register_has_c2p_and_p2c_constraint_msg("s1"); },
     "Register s1 is targeted with both FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER and "
     "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER assignments.  A core register can only be "
     "implemented as a Vela-Register for a single periphery transfer.  Remove at least one of these "
     "assignments."},
    {"FDRGN_FORCED_VELA_REGISTER_HAS_LOCATION_ASSIGNMENT", MSG_POST_TYPE_ERROR, 20776,
     [] { return fdrgn_forced_vela_register_has_location_assignment_msg("s1", "s2"); },
     "Register s1 is targeted with a s2 assignment, but also has an incompatible core location "
     "constraint.  Remove at least one of these assignments."},
    {"FDRGN_FDRGN_FASTFORWARD_NOT_ENABLED", MSG_POST_TYPE_WARNING, 19257,
     [] { return fdrgn_fdrgn_fastforward_not_enabled_msg(); },
     "Fast Forward Timing Closure Recommendations analysis is disabled.  Check the 'Optimize Timing' "
     "setting to ensure retiming optimizations and analysis are permitted, and re-run the Korvane Fitter "
     "to fully take advantage of the Velarch architecture."},
    {"FDRGN_FDRGN_VELA_FASTFORWARD_UNSUPPORTED_DEVICE", MSG_POST_TYPE_ERROR, 18774,
     [] { return fdrgn_fdrgn_vela_fastforward_unsupported_device_msg("s1"); },
     "Fast Forward Timing Closure Recommendations is not supported for device s1. This feature is only "
     "available for device families with Velarch architectures."},
    {"FDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_FINALIZE", MSG_POST_TYPE_WARNING, 18968,
     [] { return fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_finalize_msg(); },
     "Cannot run Fitter Finalize stage with Fast Forward Emulate INI (rtm_enable_fast_forward_emulate=on)"},
    {"FDRGN_FDRGN_VELA_RETIMER_FAST_FORWARD_EMULATE_NO_RETIME", MSG_POST_TYPE_WARNING, 18967,
     [] { return fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_retime_msg(); },
     "Cannot run Fitter Retime stage with Fast Forward Emulate INI (rtm_enable_fast_forward_emulate=on)"},
    {"FDRGN_FDRGN_VELA_RETIMER_NOT_ENABLED", MSG_POST_TYPE_WARNING, 19256,
     [] { return fdrgn_fdrgn_vela_retimer_not_enabled_msg(); },
     "Fitter Vela-Retiming optimizations are disabled.  Check the 'Optimize Timing' setting to ensure "
     "retiming optimizations and analysis are permitted, and re-run the Korvane Fitter to fully take "
     "advantage of the Velarch architecture."},
    {"FDRGN_FDRGN_VELA_RETIMER_UNSUPPORTED_DEVICE", MSG_POST_TYPE_ERROR, 18419,
     [] { return fdrgn_fdrgn_vela_retimer_unsupported_device_msg("s1"); },
     "The Vela-Retimer is not supported for device s1. This feature is only available for device families "
     "with Velarch architectures."},
    {"FDRGN_FDRGN_ILLEGAL_RAW_IOPLL", MSG_POST_TYPE_ERROR, 18327,
     [] { return fdrgn_fdrgn_illegal_raw_iopll_msg("s1"); },
     "Illegal IOPLL WYSIWYG found: s1. No raw user-instantiated IOPLL WYSIWYGs are allowed for the "
     "current part."},
    {"FDRGN_FITCC_ECO_SKIP_VPR_ON", MSG_POST_TYPE_INFO, 11877,
     [] { return fdrgn_fitcc_eco_skip_vpr_on_msg(); },
     "Engineering Change Order (ECO) Fitter is skipping Place and Route"},
    {"FDRGN_FITTER_VELA_RETIMER_END", MSG_POST_TYPE_INFO, 18821,
     [] { return fdrgn_fitter_vela_retimer_end_msg("s1"); },
     "Fitter Vela-Retimer operations ending: elapsed time is s1"},
    {"FDRGN_FITTER_POST_OPERATION_END", MSG_POST_TYPE_INFO, 16557,
     [] { return fdrgn_fitter_post_operation_end_msg("s1"); },
     "Fitter post-fit operations ending: elapsed time is s1"},
    {"FDRGN_FITTER_PREPARATION_END", MSG_POST_TYPE_INFO, 11165,
     [] { return fdrgn_fitter_preparation_end_msg("s1"); },
     "Fitter preparation operations ending: elapsed time is s1"},
    {"FDRGN_FITTER_ROUTE_FIXUP_END", MSG_POST_TYPE_INFO, 18822,
     [] { return fdrgn_fitter_route_fixup_end_msg("s1"); },
     "Fitter post-routing fixup operations ending: elapsed time is s1"},
    {"FDRGN_FITTER_ROUTING_END", MSG_POST_TYPE_INFO, 16607,
     [] { return fdrgn_fitter_routing_end_msg("s1"); },
     "Fitter routing operations ending: elapsed time is s1"},
    {"FDRGN_INTERMEDIATE_FIT_SNAPSHOT", MSG_POST_TYPE_INFO, 20273,
     [] { return fdrgn_intermediate_fit_snapshot_msg("s1", "s2"); },
     "Intermediate fitter snapshots will s1 because s2 during compilation."},
    {"FDRGN_IWAP_FIT_FAILED", MSG_POST_TYPE_ERROR, 11166,
     [] { return fdrgn_iwap_fit_failed_msg(); },
     "Previous compilation results are reused as part of this compilation and may cause the error on this "
     "compilation."},
    {"FDRGN_FDRGN_AUTO_DELAY_CHAIN_CANT_OPTIMIZE_IO_TIMING_ON_PLL_COMPENSATED_PIN", MSG_POST_TYPE_INFO, 16160,
     [] { return fdrgn_fdrgn_auto_delay_chain_cant_optimize_io_timing_on_pll_compensated_pin_msg("s1"); },
     "Auto delay chain can't change the delay chain setting on I/O pin s1 since it's a PLL compensated pin"},
    {"FDRGN_FDRGN_AUTO_DELAY_CHAIN_DISABLE_HIGH_INPUT_PIN_OPTIMIZATION", MSG_POST_TYPE_WARNING, 16165,
     [] { return fdrgn_fdrgn_auto_delay_chain_disable_high_input_pin_optimization_msg("s1", -22, 33); },
     "Input pin s1 has too many fanouts (number of fanouts is -22 which is larger than the threshold "
     "value of 33) -- the delay chains of the input pin will not be optimized"},
    {"FDRGN_FDRGN_AUTO_DELAY_CHAIN_FIND_CONFLICT_REQUIREMENTS_ON_PLL_COMPENSATED_PIN", MSG_POST_TYPE_WARNING, 16161,
     [] { return fdrgn_fdrgn_auto_delay_chain_find_conflict_requirements_on_pll_compensated_pin_msg("s1"); },
     "The I/O pin s1 cannot meet the timing constraints due to conflicting requirements. The I/O pin is a "
     "PLL compensated I/O, but the setup/hold requirements are in conflict with the source PLL "
     "mode(source synchronous or ZDB)."},
    {"FDRGN_FDRGN_CHANGED_INVALID_DELAY_CHAIN_VALUE_TO_DEFAULT", MSG_POST_TYPE_WARNING, 16159,
     [] { return fdrgn_fdrgn_changed_invalid_delay_chain_value_to_default_msg("s1", "s2", 33, -44, 55, -66); },
     "Can't set option s1 on pin s2 to 33 -- legal setting range is from -44 to 55 -- changed to the "
     "default -66"},
    {"FDRGN_FDRGN_DELAY_CHAIN_NOT_USED", MSG_POST_TYPE_ERROR, 16156,
     [] { return fdrgn_fdrgn_delay_chain_not_used_msg("s1", -22, "s3"); },
     "Can't set option s1 to -22 -- option is not used on pin s3"},
    {"FDRGN_FDRGN_DELAY_CHAIN_NOT_USED_SET_TO_ZERO", MSG_POST_TYPE_WARNING, 16157,
     [] { return fdrgn_fdrgn_delay_chain_not_used_set_to_zero_msg("s1", -22, "s3", -44); },
     "Can't set option s1 to -22 -- option is not used in pin s3 -- changed to -44"},
    {"FDRGN_FDRGN_INVALID_DELAY_CHAIN_VALUE", MSG_POST_TYPE_ERROR, 16158,
     [] { return fdrgn_fdrgn_invalid_delay_chain_value_msg("s1", "s2", 33, -44, 55); },
     "Can't set option s1 on pin s2 to 33 -- legal setting range is from -44 to 55"},
    {"FDRGN_FDRGN_C2P_FINISH_INFO", MSG_POST_TYPE_INFO, 16246,
     [] { return fdrgn_fdrgn_c2p_finish_info_msg("s1", "s2"); },
     "Register placement s1for core-periphery transfers ending: elapsed time is s2"},
    {"FDRGN_FDRGN_C2P_START_INFO", MSG_POST_TYPE_INFO, 16238,
     [] { return fdrgn_fdrgn_c2p_start_info_msg("s1"); },
     "Starting register placement s1for core-periphery transfers"},
    {"FDRGN_FDRGN_C2P_UNSUCCESSFUL", MSG_POST_TYPE_WARNING, 16657,
     [] { return fdrgn_fdrgn_c2p_unsuccessful_msg(11, -22, "s3", -44); },
     "Could not find solution for 11 of -22 core register(s) constrained s3. Placement and routing for "
     "these -44 connection(s) were not committed -- please relax the constraint."},
    {"FDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT", MSG_POST_TYPE_ERROR, 20368,
     [] { return fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_msg(); },
     "One or more registers required for periphery IP timing closure are constrained by an unsupported "
     "placement constraint. Remove location constraints from the registers listed in the Submessages, and "
     "ensure that any Place Region or Clock Region constraints fully cover the periphery interface these "
     "registers connect to. Refer to submessages for a list of affected registers."},
    {"FDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT_LIST", MSG_POST_TYPE_INFO, 20369,
     [] { return fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_list_msg(11, -22, 33, -44); },
     "List of registers constrained to region with bottom-left corner (11, -22) and top-right corner (33, "
     "-44): (Only the first 10 registers are listed)"},
    {"FDRGN_FDRGN_P2C_C2P_VELP_INVALID_REGION_CONSTRAINT_NODE_NAME", MSG_POST_TYPE_INFO, 20370,
     [] { return fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg("s1"); },
     "s1"},
    {"FDRGN_FDRGN_P2C_C2P_PERIPHERY_PLACEMENT_FAILED", MSG_POST_TYPE_ERROR, 20371,
     [] { return fdrgn_fdrgn_p2c_c2p_periphery_placement_failed_msg(11); },
     "Could not place and route 11 atom(s) required for periphery IP timing closure next to their periphery "
     "ports. Refer to submessages for a list of affected atoms."},
    {"FDRGN_FDRGN_P2C_FINISH_INFO", MSG_POST_TYPE_INFO, 16239,
     [] { return fdrgn_fdrgn_p2c_finish_info_msg("s1", "s2"); },
     "Register placement s1for periphery-core transfers ending: elapsed time is s2"},
    {"FDRGN_FDRGN_P2C_RESULT_INFO", MSG_POST_TYPE_INFO, 16240,
     [] { return fdrgn_fdrgn_p2c_result_info_msg("s1", -22, "s3", "s4"); },
     "Placed s1-22s3 core register(s) s4"},
    {"FDRGN_FDRGN_P2C_START_INFO", MSG_POST_TYPE_INFO, 16237,
     [] { return fdrgn_fdrgn_p2c_start_info_msg("s1"); },
     "Starting register placement s1for periphery-core transfers"},
    {"FDRGN_FDRGN_P2C_TOTAL_NO_OPTIMIZATION_INFO", MSG_POST_TYPE_INFO, 18270,
     [] { return fdrgn_fdrgn_p2c_total_no_optimization_info_msg(); },
     "No core registers were placed or routed"},
    {"FDRGN_FDRGN_P2C_TOTAL_RESULT_PLACE_ONLY_INFO", MSG_POST_TYPE_INFO, 18268,
     [] { return fdrgn_fdrgn_p2c_total_result_place_only_info_msg(11, -22); },
     "Placed (but not routed) 11 of -22 core register(s)"},
    {"FDRGN_FDRGN_P2C_TOTAL_RESULT_PLACE_ROUTE_INFO", MSG_POST_TYPE_INFO, 18269,
     [] { return fdrgn_fdrgn_p2c_total_result_place_route_info_msg(11, -22); },
     "Placed and routed 11 of -22 core register(s)"},
    {"FDRGN_FDRGN_P2C_UNSUCCESSFUL", MSG_POST_TYPE_WARNING, 16656,
     [] { return fdrgn_fdrgn_p2c_unsuccessful_msg(11, -22, "s3", -44); },
     "Could not find solution for 11 of -22 core registers(s) constrained s3. Placement and routing for "
     "these -44 connection(s) were not committed -- please relax the constraint."},
    {"FDRGN_FDRGN_P2C_UNSUCCESSFUL_EXAMPLE_NODE", MSG_POST_TYPE_INFO, 16658,
     [] { return fdrgn_fdrgn_p2c_unsuccessful_example_node_msg("s1"); },
     "Example Register Name: s1"},
    {"FDRGN_FDRGN_P2C_WRONG_CORE_REGISTER", MSG_POST_TYPE_WARNING, 16245,
     [] { return fdrgn_fdrgn_p2c_wrong_core_register_msg("s1"); },
     "Illegal constraints of performing periphery to core register paths optimization on register s1."},
    {"FDRGN_FDRGN_P2C_WRONG_MAX_DELAY_VALUE", MSG_POST_TYPE_ERROR, 16293,
     [] { return fdrgn_fdrgn_p2c_wrong_max_delay_value_msg("s1", "s2"); },
     "You specified maximum delay of s1 and minimum delay of s2 for periphery-core transfer on an atom. "
     "The minimum delay must be less than the maximum delay. Update either the Max Delay for Periphery "
     "Core Transfer or Min Delay for Periphery Core Transfer assignment to correct the conflict."},
    {"FDRGN_FDRGN_P2C_WRONG_MAX_WIRE_VALUE", MSG_POST_TYPE_ERROR, 16199,
     [] { return fdrgn_fdrgn_p2c_wrong_max_wire_value_msg(11, -22); },
     "You specified a maximum of 11 wires and a minimum of -22 wires for periphery-core transfer on an "
     "atom. The minimum number of wires must be less than the maximum number of wires. Update either the "
     "Max Wires for Periphery Core Transfer or Min Wires for Periphery Core Transfer assignment to "
     "correct the conflict."},
    {"FDRGN_FDRGN_COEF_SEL_CLK_MISMATCH", MSG_POST_TYPE_ERROR, 12474,
     [] { return fdrgn_fdrgn_coef_sel_clk_mismatch_msg("s1"); },
     "DSP \"s1\" in 27x27 mode has mismatching Coefficient Select clock and/or enables"},
    {"FDRGN_FDRGN_ILLEGAL_DSP_ATOM", MSG_POST_TYPE_ERROR, 12475,
     [] { return fdrgn_fdrgn_illegal_dsp_atom_msg("s1"); },
     "Illegal DSP atom s1 with unconnected inputs"},
    {"FDRGN_FSV_ATOM_NAME", MSG_POST_TYPE_INFO, 184037,
     [] { return fdrgn_fsv_atom_name_msg("s1"); },
     "Node \"s1\""},
    {"FDRGN_FSV_ATOM_NAMES_OMITTED", MSG_POST_TYPE_INFO, 18798,
     [] { return fdrgn_fsv_atom_names_omitted_msg(11); },
     "And 11 more similar nodes (full list omitted for brevity)"},
    {"FDRGN_FSV_LOCATE_DSP_BLOCKS_IN_PWB", MSG_POST_TYPE_INFO, 18797,
     [] { return fdrgn_fsv_locate_dsp_blocks_in_pwb_msg("s1"); },
     "Use the context menu (right click) on the previous error message to locate the DSP block locations "
     "contained in Plotwall region \"s1\" in Tessellon."},
    {"FDRGN_FSV_MAC_CHAIN_LENGTH_TOO_LONG", MSG_POST_TYPE_ERROR, 14704,
     [] { return fdrgn_fsv_mac_chain_length_too_long_msg(11, -22); },
     "The following DSP blocks form a DSP chain of length 11. Maximum allowed DSP chain length on the "
     "current device is -22."},
    {"FDRGN_FSV_MAC_CHAIN_SPANS_MULTIPLE_PWB", MSG_POST_TYPE_WARNING, 18729,
     [] { return fdrgn_fsv_mac_chain_spans_multiple_pwb_msg(11); },
     "The following DSP nodes form a chain of length 11, however these DSP blocks are constrained to more "
     "than one Plotwall region."},
    {"FDRGN_FSV_MAC_CHAIN_TOO_LONG_FOR_PWB", MSG_POST_TYPE_ERROR, 18728,
     [] { return fdrgn_fsv_mac_chain_too_long_for_pwb_msg(11, "s2", 33); },
     "The following DSP nodes form a DSP chain that requires 11 contiguous DSP locations. These DSP nodes "
     "are constrained to the Plotwall region s2, where the longest contiguous group of DSP locations has "
     "length 33."},
    {"FDRGN_FSV_MAC_COULD_NOT_PLACE_MACS", MSG_POST_TYPE_ERROR, 184036,
     [] { return fdrgn_fsv_mac_could_not_place_macs_msg(11); },
     "Cannot place the following 11 DSP cells -- a legal placement which satisfies all the DSP "
     "requirements could not be found"},
    {"FDRGN_FSV_MAC_TOO_MANY_DSPS_IN_PWB", MSG_POST_TYPE_ERROR, 18730,
     [] { return fdrgn_fsv_mac_too_many_dsps_in_pwb_msg(11, "s2", 33); },
     "The following DSP nodes require 11 DSP locations, but they are all confined to Plotwall region s2 "
     "which only contains 33 DSP locations."},
    {"FDRGN_FSV_MAC_TOO_MANY_MAC_BLOCKS", MSG_POST_TYPE_ERROR, 184035,
     [] { return fdrgn_fsv_mac_too_many_mac_blocks_msg(11, -22); },
     "Design uses 11 DSP blocks, but only -22 DSP blocks are available in the device"},
    {"FDRGN_FDRGN_REMOVEWIRELUT_ECO_TCL_ARG_TYPE_FAILED", MSG_POST_TYPE_WARNING, 21756,
     [] { return fdrgn_fdrgn_removewirelut_eco_tcl_arg_type_failed_msg(11, -22); },
     "Illegal argument type for setup guardband or hold guardband. The Fitter is using the default value "
     "for setup guardband (11) and hold guardband (-22)."},
};

using FDRGN_MSGS = suite_test::WORLD_TEST;

// Needs a world in which none of these ids is suppressed. A warning or info that was still
// suppressed would be null, add nothing to the list and stop the test at the count check.
TEST_F(FDRGN_MSGS, EveryFactoryPostsItsNameIdKindAndExactText) {
    // A change in the number of rows must be made here and in one of the three totals at the end,
    // which add up to the same figure: 22 + 18 + 26 = 66. The check is fatal because those totals
    // mean nothing for a table of another size.
    ASSERT_EQ(66u, std::size(CATALOGUE));
    for (const CATALOGUE_ROW& row : CATALOGUE) {
        // Taken before the factory runs, so that the difference of one covers making and posting
        // together. A factory that posted by itself would push the count to two and be caught.
        const size_t before = suite_test::messages().size();
        EXPECT_TRUE(fdrgn_post_msg(row.make())) << row.name;
        // A fresh copy after each post, since the checks below look at the newest entry and the
        // list grows with every row.
        auto posted = suite_test::messages();
        // Fatal on purpose. If nothing had been posted, back() would give the previous row's
        // message and produce misleading failures, or be undefined on an empty list in the first
        // pass.
        ASSERT_EQ(before + 1, posted.size()) << row.name;
        EXPECT_EQ(row.name, posted.back().name);
        EXPECT_EQ(row.kind, posted.back().kind) << row.name;
        EXPECT_EQ(row.id, posted.back().id) << row.name;
        // Compares the whole text after the arguments were put in, so punctuation, double blanks
        // and quotes count. Rewording a message in the catalogue always means changing its row
        // too.
        EXPECT_EQ(row.text, posted.back().text) << row.name;
    }
    // The totals come from the default report, a second path beside the message list, and show
    // that each post was counted there under its own kind. They are exact, so the report must hold
    // no messages from before this test.
    EXPECT_EQ(22, msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR));
    EXPECT_EQ(18, msg_get_default_report()->get_message_count(MSG_POST_TYPE_WARNING));
    EXPECT_EQ(26, msg_get_default_report()->get_message_count(MSG_POST_TYPE_INFO));
}

// Suppression is decided when the message is made and not when it is posted: the factory returns a
// null message for a silenced warning or info, and posting that still succeeds. Callers can thus
// post whatever a factory returns without checking for suppression first.
TEST_F(FDRGN_MSGS, SuppressedWarningsAndInfosComeSilentErrorsNever) {
    // A loop of its own, so that every id is suppressed before the first message is made. The
    // error ids are included deliberately; without that the test could not show that errors ignore
    // the setting.
    for (const CATALOGUE_ROW& row : CATALOGUE) suite_test::suppress(row.id);
    for (const CATALOGUE_ROW& row : CATALOGUE) {
        // The single condition that splits the expectations: an error gives a real message and one
        // new entry, while a warning or info gives a null message and no entry.
        const bool error = row.kind == MSG_POST_TYPE_ERROR;
        MSG_POST* msg = row.make();
        // Asked before posting, because the pointer is handed to fdrgn_post_msg next and is not
        // used again after that. The object itself exists in both cases, so is_null() is a
        // property of the message and not a test for a null pointer.
        EXPECT_EQ(!error, msg->is_null()) << row.name;
        const size_t before = suite_test::messages().size();
        // Also true for a null message. The result therefore does not tell whether anything was
        // shown; only the length of the list in the next check does.
        EXPECT_TRUE(fdrgn_post_msg(msg)) << row.name;
        // For an error the list grows from n to n + 1 in spite of the suppression, and for the
        // other kinds it stays at n. This catches a suppressed message that is null but would
        // still be listed.
        EXPECT_EQ(before + (error ? 1 : 0), suite_test::messages().size()) << row.name;
    }
}

// An empty argument is a valid value: it is replaced by nothing, and neither the placeholder nor
// the message is dropped.
TEST_F(FDRGN_MSGS, EmptyStringArgumentLeavesItsPlaceholderEmpty) {
    // This text has a blank before its placeholder and none after it. An empty argument thus gives
    // "placement for" with one blank, while "s1" gives "placement s1for", so a word passed here
    // has to bring its own trailing blank.
    fdrgn_post_msg(fdrgn_fdrgn_c2p_start_info_msg(""));
    // Here the placeholder ends the text, so the result is "Partition: " with its trailing blank
    // kept. Nothing trims the message after the argument is put in.
    fdrgn_post_msg(fdrgn_bbic_partition_msg(""));
    // Both messages are of the info kind and are expected in the order of posting. The list is
    // compared as a whole, so an extra info message from either call would fail the test as well.
    EXPECT_EQ((std::vector<std::string>{"Starting register placement for core-periphery transfers", "Partition: "}),
              suite_test::message_texts(MSG_POST_TYPE_INFO));
}

// Looks at the registration alone: no message is made or posted here, so the kinds must already be
// known from load. An id whose registered kind differs from the kind its factory posts would be
// found by this test together with the posting test, since both compare with the same row.
TEST_F(FDRGN_MSGS, LoadRegistersEveryCatalogueIdAndTheFurtherIdsWithTheirKinds) {
    // The lookup returns an optional. An empty one never equals a number, so an id that was not
    // registered fails here without a check of its own.
    for (const CATALOGUE_ROW& row : CATALOGUE) EXPECT_EQ(row.kind, suite::msg_registered_type(row.id)) << row.name;
    // Ids registered at load that have no row in the catalogue. Several fill gaps between rows:
    // 16162 to 16164 lie between 16161 and 16165, and 11167 to 11169 follow 11166. The second
    // number is the expected kind, written as a plain value, where 0 is the error kind.
    const std::pair<int, int> further[] = {
        {11164, 0}, {16162, 0}, {20483, 0}, {184038, 0}, {184060, 0},
        {11167, 1}, {11168, 1}, {16163, 1}, {16164, 1}, {11169, 2},
    };
    for (const auto& [id, kind] : further) EXPECT_EQ(kind, suite::msg_registered_type(id)) << id;
    // Fourteen consecutive ids of one kind, both ends included. The next id, 16156, already
    // belongs to a catalogue row and is an error, so extending this range by one would fail.
    for (int id = 16142; id <= 16155; ++id) EXPECT_EQ(2, suite::msg_registered_type(id)) << id;
    // The id just below the range must be unknown. This fixes the lower edge and also shows that
    // the lookup reports an unregistered id as empty and does not answer with some default kind,
    // which the checks above rely on.
    EXPECT_FALSE(suite::msg_registered_type(16141).has_value());
}

}  // namespace
