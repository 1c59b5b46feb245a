/*
 * Declares the messages of the fitter's stages as one function each, so a call names its message
 * and the compiler checks the number of arguments. The return type carries the severity: MSG_E for
 * errors, MSG_W for warnings, MSG_I for infos. Parameters are only numbered, so position alone
 * tells the values apart, and a call has to follow the order the factory's definition expects. The
 * tables at the end list the registered ids with their kinds for code that works on ids instead of
 * factories.
 */
#pragma once
// Fitter message catalogue: one factory per message of stagerun. A factory
// returns a new message object owned by the caller, who posts it
// (fdrgn_post_msg) and deletes it. Warnings and infos whose id the message
// index suppresses come back as silent objects; errors never do.
#include <cstddef>
#include <string>

#include "suite/msg/msg.h"

// ---- Fast preservation -----------------------------------------------------
MSG_W* fdrgn_bbic_disabled_all_partitions_preserved_msg();
MSG_W* fdrgn_bbic_disabled_top_partition_not_preserved_msg();
MSG_I* fdrgn_bbic_enabled_for_partitions_msg();
MSG_I* fdrgn_bbic_fast_forward_not_allowed_msg();
MSG_I* fdrgn_bbic_partition_msg(const std::string& arg1);
MSG_I* fdrgn_bbic_split_fit_not_allowed_msg();
MSG_W* fdrgn_bbic_unsupported_family_warning_msg(const std::string& arg1);
MSG_E* fdrgn_bbic_write_intermediate_snapshot_not_allowed_msg(const std::string& arg1);
// ---- Interconnect-register depopulation and retiming -----------------------
MSG_E* fdrgn_cannot_depop_velp_due_to_global_msg(const std::string& arg1, const std::string& arg2);
MSG_W* fdrgn_depop_enabled_with_hold_optimization_off_msg();
MSG_W* fdrgn_depop_enabled_with_vela_retimer_off_msg();
MSG_E* fdrgn_fdrgn_vela_retimer_failed_retming_preperation_msg();
MSG_E* fdrgn_forced_vela_register_has_c2p_and_p2c_constraint_msg(const std::string& arg1);
MSG_E* fdrgn_forced_vela_register_has_location_assignment_msg(const std::string& arg1, const std::string& arg2);
// ---- Stage driver ----------------------------------------------------------
MSG_W* fdrgn_fdrgn_fastforward_not_enabled_msg();
MSG_E* fdrgn_fdrgn_vela_fastforward_unsupported_device_msg(const std::string& arg1);
MSG_W* fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_finalize_msg();
MSG_W* fdrgn_fdrgn_vela_retimer_fast_forward_emulate_no_retime_msg();
MSG_W* fdrgn_fdrgn_vela_retimer_not_enabled_msg();
MSG_E* fdrgn_fdrgn_vela_retimer_unsupported_device_msg(const std::string& arg1);
MSG_E* fdrgn_fdrgn_illegal_raw_iopll_msg(const std::string& arg1);
MSG_I* fdrgn_fitcc_eco_skip_vpr_on_msg();
MSG_I* fdrgn_fitter_vela_retimer_end_msg(const std::string& arg1);
MSG_I* fdrgn_fitter_post_operation_end_msg(const std::string& arg1);
MSG_I* fdrgn_fitter_preparation_end_msg(const std::string& arg1);
MSG_I* fdrgn_fitter_route_fixup_end_msg(const std::string& arg1);
MSG_I* fdrgn_fitter_routing_end_msg(const std::string& arg1);
// Both parameters are strings, so a call with the two swapped still compiles; check the order
// against the definition when adding a call.
MSG_I* fdrgn_intermediate_fit_snapshot_msg(const std::string& arg1, const std::string& arg2);
MSG_E* fdrgn_iwap_fit_failed_msg();
// Three strings in a row: the compiler cannot notice an exchange of any two of them.
MSG_E* fdrgn_setting_cannot_be_used_msg(const std::string& arg1, const std::string& arg2, const std::string& arg3);
// ---- Delay chains ----------------------------------------------------------
MSG_I* fdrgn_fdrgn_auto_delay_chain_cant_optimize_io_timing_on_pll_compensated_pin_msg(const std::string& arg1);
MSG_W* fdrgn_fdrgn_auto_delay_chain_disable_high_input_pin_optimization_msg(const std::string& arg1, int arg2,
                                                                            int arg3);
MSG_W* fdrgn_fdrgn_auto_delay_chain_find_conflict_requirements_on_pll_compensated_pin_msg(const std::string& arg1);
// The four trailing ints share one type, so their order is not checked either. Adding or removing
// one means changing the definition and the calls together.
MSG_W* fdrgn_fdrgn_changed_invalid_delay_chain_value_to_default_msg(const std::string& arg1, const std::string& arg2,
                                                                    int arg3, int arg4, int arg5, int arg6);
MSG_E* fdrgn_fdrgn_delay_chain_not_used_msg(const std::string& arg1, int arg2, const std::string& arg3);
// Takes the same first three arguments as the error before it plus one more int, and returns a
// warning. The choice between the two is therefore a choice of severity, made by the caller.
MSG_W* fdrgn_fdrgn_delay_chain_not_used_set_to_zero_msg(const std::string& arg1, int arg2, const std::string& arg3,
                                                        int arg4);
MSG_E* fdrgn_fdrgn_invalid_delay_chain_value_msg(const std::string& arg1, const std::string& arg2, int arg3, int arg4,
                                                 int arg5);
// ---- Periphery-core transfer registers -------------------------------------
MSG_I* fdrgn_fdrgn_c2p_finish_info_msg(const std::string& arg1, const std::string& arg2);
MSG_I* fdrgn_fdrgn_c2p_start_info_msg(const std::string& arg1);
// Has the same parameter list as the p2c variant further down. Only the function name tells the
// two directions apart, so a copied call must have its name changed as well.
MSG_W* fdrgn_fdrgn_c2p_unsuccessful_msg(int arg1, int arg2, const std::string& arg3, int arg4);
MSG_E* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_msg();
// An info with four ints, separate from the argument-free error above it. The details and the
// error are distinct objects, so each has to be posted and deleted on its own.
MSG_I* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_list_msg(int arg1, int arg2, int arg3, int arg4);
MSG_I* fdrgn_fdrgn_p2c_c2p_velp_invalid_region_constraint_node_name_msg(const std::string& arg1);
MSG_E* fdrgn_fdrgn_p2c_c2p_periphery_placement_failed_msg(int arg1);
MSG_I* fdrgn_fdrgn_p2c_finish_info_msg(const std::string& arg1, const std::string& arg2);
MSG_I* fdrgn_fdrgn_p2c_result_info_msg(const std::string& arg1, int arg2, const std::string& arg3,
                                       const std::string& arg4);
MSG_I* fdrgn_fdrgn_p2c_start_info_msg(const std::string& arg1);
MSG_I* fdrgn_fdrgn_p2c_total_no_optimization_info_msg();
// Shares its signature with the place-and-route variant that follows; the caller selects the
// wording by the function it calls, not by an argument.
MSG_I* fdrgn_fdrgn_p2c_total_result_place_only_info_msg(int arg1, int arg2);
MSG_I* fdrgn_fdrgn_p2c_total_result_place_route_info_msg(int arg1, int arg2);
MSG_W* fdrgn_fdrgn_p2c_unsuccessful_msg(int arg1, int arg2, const std::string& arg3, int arg4);
MSG_I* fdrgn_fdrgn_p2c_unsuccessful_example_node_msg(const std::string& arg1);
MSG_W* fdrgn_fdrgn_p2c_wrong_core_register_msg(const std::string& arg1);
// Takes its values as text, unlike the wire variant after it, which takes ints. Numbers must be
// formatted first: a literal 0 given to a string parameter can compile as a null pointer, which
// std::string does not accept.
MSG_E* fdrgn_fdrgn_p2c_wrong_max_delay_value_msg(const std::string& arg1, const std::string& arg2);
MSG_E* fdrgn_fdrgn_p2c_wrong_max_wire_value_msg(int arg1, int arg2);
// ---- DSP blocks ------------------------------------------------------------
MSG_E* fdrgn_fdrgn_coef_sel_clk_mismatch_msg(const std::string& arg1);
MSG_E* fdrgn_fdrgn_illegal_dsp_atom_msg(const std::string& arg1);
MSG_I* fdrgn_fsv_atom_name_msg(const std::string& arg1);
// Takes a count, where the message before it takes one name, so a long list of atoms can be cut
// short and closed with a number.
MSG_I* fdrgn_fsv_atom_names_omitted_msg(int arg1);
MSG_I* fdrgn_fsv_locate_dsp_blocks_in_pwb_msg(const std::string& arg1);
MSG_E* fdrgn_fsv_mac_chain_length_too_long_msg(int arg1, int arg2);
MSG_W* fdrgn_fsv_mac_chain_spans_multiple_pwb_msg(int arg1);
// The string sits between two ints, so mixing up text and number is normally a compile error, but
// exchanging arg1 and arg3 is not.
MSG_E* fdrgn_fsv_mac_chain_too_long_for_pwb_msg(int arg1, const std::string& arg2, int arg3);
MSG_E* fdrgn_fsv_mac_could_not_place_macs_msg(int arg1);
MSG_E* fdrgn_fsv_mac_too_many_dsps_in_pwb_msg(int arg1, const std::string& arg2, int arg3);
MSG_E* fdrgn_fsv_mac_too_many_mac_blocks_msg(int arg1, int arg2);
// ---- Tcl commands ----------------------------------------------------------
MSG_W* fdrgn_fdrgn_removewirelut_eco_tcl_arg_type_failed_msg(int arg1, int arg2);

// Message ids registered at load with their post types (0 error, 1 info,
// 2 warning): the catalogue above and the ids of the suite's own messages
// of this library. Parallel tables.
extern const int fdrgn_registered_msg_ids[];
// Entry i gives the kind of entry i in the id table, so both tables must be extended at the same
// position. For example, a kind of 2 at index 5 makes the id at index 5 a warning.
extern const int fdrgn_registered_msg_kinds[];
// Loops over the tables need this count: the arrays are declared without a size, so sizeof cannot
// be applied to them here.
extern const std::size_t fdrgn_registered_msg_count;
