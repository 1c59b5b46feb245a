// Debug hooks of the late stages: the delay annotation's one-shot design
// snapshot, the final placement echo and the routing-aware delay
// calculation runs that replace retiming. All do nothing under default
// settings.
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/base/gen.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {
// Produces extra dumps and timing runs for debugging the late stages. The snapshot hook switches a
// setting on just long enough to build the timing utility, and the placement hook is called by
// check_and_report before its checks. do_debug_racad tests no enabling setting of its own, so
// whether it runs is up to its caller.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
}  // namespace

void FDRGN_EXPERT::generate_single_pti_dump_design_snapshot() {
    if (!cfg_is_on("generate_single_pti_dump_design_snapshot", false)) return;
    fdrgn_debug(2, "generate_single_pti_dump_design_snapshot set, enabling pti_dump_design_snapshot\n");
    // The setting asks for the dump already.
    if (cfg_is_on("pti_dump_design_snapshot", false)) return;
    // Switched on only for the build below and off again at the end, so that later builds do not
    // write the snapshot too. The early return above leaves a setting that was already on
    // untouched.
    cfg_set_on("pti_dump_design_snapshot");
    // The delay annotation writes its snapshot while the utility is built.
    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3, 5, m_cmp->get_boolean_query(), false,
        true, false, nullptr, false, false);
    if (tdc == nullptr) MSG_INTERNAL_ERROR::report("tdc_utility != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    // The build must leave the setting as it was; finding it off here means something else changed
    // it in the meantime.
    if (!cfg_is_on("pti_dump_design_snapshot", false))
        MSG_INTERNAL_ERROR::report("cfg_is_on(\"pti_dump_design_snapshot\")", "FDRGN", SOURCE_FILE, __LINE__);
    cfg_set_off("pti_dump_design_snapshot");
}

// Either setting triggers both the echo file and the netlist dump.
void FDRGN_EXPERT::dump_final_placement() {
    if (!cfg_is_on("fitcc_dump_final_placement", false) && !cfg_is_on("vpr_print_placement_echo_files", false))
        return;
    fdrgn_debug(2, "Dumping final placement annotated on atoms to file fitcc_final_placement.echo...\n");
    m_design->dump_locations_annotated_on_atoms("fitcc_final_placement.echo");
    dump_netlist("post_place", "");
}

void FDRGN_EXPERT::do_debug_racad() {
    const long long start = gen_get_current_time_seconds();
    fdrgn_debug(2, "before do_debug_racad cookie: %llu\n", static_cast<unsigned long long>(m_design->get_cookie()));
    if (TDB_MANAGER::get()->get_tdb_netlist() == nullptr)
        MSG_INTERNAL_ERROR::report("tdb_netlist", "FDRGN", SOURCE_FILE, __LINE__);
    TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
    const TDB_TIMING_MODEL corner = TDB_TIMING_MODEL::create_default_timing_model(m_cmp, 0);
    // The corner is changed only when it differs from the default model, and it is not put back
    // afterwards.
    if (!(corners->get_current_corner() == corner)) (void)corners->change_corner(corner);

    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // Taken before any option changes, as the baseline for the later reports.
    accessories->report_timing("Pre-DEBUG-RACAD", true);
    accessories->prepare_routing_aware_delay_calculation();
    // A local set of options, adjusted once and applied again by each calculate() call, so
    // repeated runs use identical settings.
    TDC_CALCULATION_OPTIONS options = accessories->get_calculation_options();
    options.use_routing_delays = 1;
    options.use_local_routing = 1;
    options.estimate_unrouted = 0;
    options.router_mode = cfg_is_on("fdrgn_debug_run_racad_router_mode", false) ? 1 : 0;
    // The calculation runs with the options set; the end of the report
    // session finishes it.
    auto calculate = [&] { accessories->set_calculation_options(options); };
    auto finish = [&] { accessories->end_report_timing(m_cmp); };
    calculate();
    const int additional = cfg_get_int_value("fdrgn_debug_run_additional_racad_calls", 0);
    // The session is finished after the last calculation only. With 0 additional runs that is
    // here; with 2, the first run and DEBUG-RACAD-1 leave it open and DEBUG-RACAD-2 closes it just
    // before its own report.
    if (additional == 0) finish();
    accessories->report_timing("DEBUG-RACAD", true);
    // This time counts from the top of the method, baseline report and preparation included,
    // whereas each additional run below is timed on its own.
    fdrgn_debug(2, "DEBUG-RACAD elapsed time = %s\n",
                gen_format_elapsed_time(gen_get_current_time_seconds() - start).c_str());
    for (int i = 1; i <= additional; ++i) {
        const std::string label = "DEBUG-RACAD-" + std::to_string(i);
        const long long run_start = gen_get_current_time_seconds();
        calculate();
        if (i == additional) finish();
        accessories->report_timing(label, true);
        fdrgn_debug(2, "%s elapsed time = %s\n", label.c_str(),
                    gen_format_elapsed_time(gen_get_current_time_seconds() - run_start).c_str());
    }
    fdrgn_debug(2, "after do_debug_racad cookie: %llu\n", static_cast<unsigned long long>(m_design->get_cookie()));
}
