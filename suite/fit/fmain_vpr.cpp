#include "suite/fit/fmain_vpr.h"

#include "suite/base/journal.h"

// The three runs in order; the first that fails ends it.
bool FMAIN_VPR_FACADE::place_route_and_finalize() {
    suite::record("FMAIN_VPR_FACADE::place_route_and_finalize");
    return place() && route() && finalize();
}
void FMAIN_VPR_FACADE::unload() { suite::record("FMAIN_VPR_FACADE::unload"); }
void FMAIN_VPR_FACADE::prepare_route() { suite::record("FMAIN_VPR_FACADE::prepare_route"); }
void FMAIN_VPR_FACADE::prepare_fixup_route() { suite::record("FMAIN_VPR_FACADE::prepare_fixup_route"); }
void FMAIN_VPR_FACADE::prepare_finalize() { suite::record("FMAIN_VPR_FACADE::prepare_finalize"); }
bool FMAIN_VPR_FACADE::place() { return suite::record_bool("FMAIN_VPR_FACADE::place", true); }
bool FMAIN_VPR_FACADE::global_route() { return suite::record_bool("FMAIN_VPR_FACADE::global_route", true); }
bool FMAIN_VPR_FACADE::route() { return suite::record_bool("FMAIN_VPR_FACADE::route", true); }
bool FMAIN_VPR_FACADE::finalize() { return suite::record_bool("FMAIN_VPR_FACADE::finalize", true); }
bool FMAIN_VPR_FACADE::post_place_operation() {
    return suite::record_bool("FMAIN_VPR_FACADE::post_place_operation", true);
}
void FMAIN_VPR_FACADE::begin_operation(int mode) { suite::record("FMAIN_VPR_FACADE::begin_operation", mode); }
void FMAIN_VPR_FACADE::end_operation(int mode) { suite::record("FMAIN_VPR_FACADE::end_operation", mode); }
void FMAIN_VPR_FACADE::run_bsyn_step(const char* step) { suite::record("FMAIN_VPR_FACADE::run_bsyn_step", step); }
bool FMAIN_VPR_FACADE::run_place_fixup_bsyn() {
    return suite::record_bool("FMAIN_VPR_FACADE::run_place_fixup_bsyn", true);
}

bool FMAIN_VPR_FACADE::run_post_route_fixup(bool* a, bool* b) {
    const bool ok = suite::record_bool("FMAIN_VPR_FACADE::run_post_route_fixup", true);
    if (a) *a = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.a", false);
    if (b) *b = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.b", false);
    return ok;
}
