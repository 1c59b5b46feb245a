// Debug hooks of the late stages: the delay annotation's one-shot design
// snapshot and the final placement echo. Both do nothing under default
// settings.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
}

void FDRGN_EXPERT::generate_single_pti_dump_design_snapshot() {
    if (!cfg_is_on("generate_single_pti_dump_design_snapshot", false)) return;
    fdrgn_debug(2, "generate_single_pti_dump_design_snapshot set, enabling pti_dump_design_snapshot\n");
    // The setting asks for the dump already.
    if (cfg_is_on("pti_dump_design_snapshot", false)) return;
    cfg_set_on("pti_dump_design_snapshot");
    // The delay annotation writes its snapshot while the utility is built.
    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3, 5, m_cmp->get_boolean_query(), false,
        true, false, nullptr, false, false);
    if (tdc == nullptr) MSG_INTERNAL_ERROR::report("tdc_utility != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    if (!cfg_is_on("pti_dump_design_snapshot", false))
        MSG_INTERNAL_ERROR::report("cfg_is_on(\"pti_dump_design_snapshot\")", "FDRGN", SOURCE_FILE, __LINE__);
    cfg_set_off("pti_dump_design_snapshot");
}

void FDRGN_EXPERT::dump_final_placement() {
    if (!cfg_is_on("fitcc_dump_final_placement", false) && !cfg_is_on("vpr_print_placement_echo_files", false))
        return;
    fdrgn_debug(2, "Dumping final placement annotated on atoms to file fitcc_final_placement.echo...\n");
    m_design->dump_locations_annotated_on_atoms("fitcc_final_placement.echo");
    dump_netlist("post_place", "");
}
