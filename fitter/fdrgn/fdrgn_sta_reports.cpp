/*
 * Fills the timing part of the compilation report by evaluating a fixed list of Tcl report
 * commands against the timing netlist already in memory. The report stays locked from before its
 * load until after it is written, and the commands run between begin_report_timing and
 * end_report_timing. The order of the command table is the order of the panels.
 */
#include "fitter/fdrgn/fdrgn_sta_reports.h"

#include <climits>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/base/gen.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdc.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_sta_reports";

// The panels in report order; each command's result is not looked at: one
// that fails leaves its panel out and the next still runs.
const char* const REPORT_COMMANDS[] = {
    "report_clocks -panel_name \"Clocks\"",
    "report_clock_fmax_summary -panel_name \"Fmax Summary\"",
    "create_timing_summary -setup -panel_name \"Setup Summary\" -stdout",
    "create_timing_summary -hold -panel_name \"Hold Summary\" -stdout",
    "create_timing_summary -recovery -panel_name \"Recovery Summary\" -stdout",
    "create_timing_summary -removal -panel_name \"Removal Summary\" -stdout",
    "create_timing_summary -mpw -panel_name \"Minimum Pulse Width Summary\" -stdout",
};

}  // namespace

void fdrgn_finalize_create_sta_reports() {
    GEN_PROFILER profile("FDRGN", "fdrgn_finalize_create_sta_reports", INT_MAX);
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // Leaves before the report lock is taken, so this path has nothing to release.
    if (!accessories->has_tdb_netlist()) return;

    CMP_FACADE* cmp = FITCC_ENV::get_env()->get_cmp();
    const std::string section_name = cmp->get_option_interface()->get_name();

    RDB_CONCURRENT_ACCESS compilation_report_accessor;
    // The lock must come before the load; it is released only after write_report, so the report is
    // read, changed and written under one lock.
    compilation_report_accessor.lock(section_name, RDB_REPORT_TYPE(1, 0));
    if (!compilation_report_accessor.load())
        MSG_INTERNAL_ERROR::report("compilation_report_accessor.load()", "FDRGN", SOURCE_FILE, __LINE__);
    RDB_REPORT* report = compilation_report_accessor.get_report();

    RDB_LINK_RPT_OBJ* link = rdb_get_link_rpt_obj_by_name(report->get_main_folder(), "Timing Analyzer", true);
    rdb_create_link_report(link, section_name, rdb_report_type_to_string(RDB_REPORT_TYPE(3, 0)));
    link->set_creator_module("KSTA");
    report->set_current_folder(nullptr);

    accessories->begin_report_timing(cmp);
    const TDB_TIMING_MODEL default_model = TDB_TIMING_MODEL::create_default_timing_model(cmp, 0);
    TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
    // A default model without a corner leaves the current corner in place, and the panels are then
    // made for that one.
    if (corners->has_corner(default_model)) corners->change_corner(default_model);

    Tcl_Interp* interp = vtcl_get_interpreter();
    for (const char* command : REPORT_COMMANDS) (void)vtcl_tcl_eval(interp, command);

    // Closes what begin_report_timing opened. Command results are dropped above, so a failing
    // command still leads here.
    accessories->end_report_timing(cmp);
    cmp->set_timing_changed(false);

    static FDRGN_HACK_RECORD record("fitter/fdrgn/fdrgn_expert", 1225, "fdrgn", 471638,
                                    "Report linking should not infer ownership rules");
    record.print_once();

    report->write_report(section_name, RDB_REPORT_TYPE(8, 0));
    compilation_report_accessor.release();
}
