#pragma once
// Exported stage functions of stagerun. The fitter flow opens one run with
// fdrgn_initialize_fitter, calls the stages in the order it chooses and
// closes the run with fdrgn_shutdown_fitter (also after a failed
// initialisation, which leaves the run half open). Every export but the
// last returns whether it succeeded. The names are unmangled so that hosts
// can look them up after loading the library.
#include <string>

class CMP_FACADE;

extern "C" {
bool fdrgn_initialize_fitter(CMP_FACADE* cmp);
bool fdrgn_load_user_constraints(bool run_clock_skew);
bool fdrgn_process_design_without_device();
bool fdrgn_run_u2b2_prefit();
bool fdrgn_perform_port_translation();
bool fdrgn_convert_lutram();
bool fdrgn_perform_user_logic_duplication();
bool fdrgn_perform_p2c();
bool fdrgn_pack_registers();
bool fdrgn_post_plan_ops(bool flag);
bool fdrgn_place();
bool fdrgn_post_place_operation();
bool fdrgn_global_route();
bool fdrgn_route();
bool fdrgn_retime();
bool fdrgn_fastforward();
bool fdrgn_write_out_tdb_netlist(bool a, bool b);
bool fdrgn_finalize();
bool fdrgn_bsyn(const char* strategy);
bool fdrgn_bsyn_post_route_fixup_iter(bool a, bool b, bool& c, bool& d);
void fdrgn_check_and_report(bool report, bool full_checks);
bool fdrgn_write_intermediate_snapshot(std::string* reason);
bool fdrgn_cio_translate_current_strengths();
bool fdrgn_clear_and_reload_plotwall_constraints();
void fdrgn_shutdown_fitter();
}
