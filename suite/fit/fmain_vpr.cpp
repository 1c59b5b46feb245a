#include "suite/fit/fmain_vpr.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace {
bool answer(const char* op) {
    suite::record(op);
    return suite::script_bool(op, true);
}
}  // namespace

FMAIN_VPR_FACADE::FMAIN_VPR_FACADE() {
    suite::ledger_add("FMAIN_VPR_FACADE", this);
    suite::record("FMAIN_VPR_FACADE::FMAIN_VPR_FACADE");
}

FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE() {
    suite::ledger_remove("FMAIN_VPR_FACADE", this);
    suite::record("FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE");
}

bool FMAIN_VPR_FACADE::place_route_and_finalize() { return answer("FMAIN_VPR_FACADE::place_route_and_finalize"); }
void FMAIN_VPR_FACADE::unload() { suite::record("FMAIN_VPR_FACADE::unload"); }
void FMAIN_VPR_FACADE::prepare_route() { suite::record("FMAIN_VPR_FACADE::prepare_route"); }
void FMAIN_VPR_FACADE::prepare_fixup_route() { suite::record("FMAIN_VPR_FACADE::prepare_fixup_route"); }
void FMAIN_VPR_FACADE::prepare_finalize() { suite::record("FMAIN_VPR_FACADE::prepare_finalize"); }
bool FMAIN_VPR_FACADE::place() { return answer("FMAIN_VPR_FACADE::place"); }
bool FMAIN_VPR_FACADE::global_route() { return answer("FMAIN_VPR_FACADE::global_route"); }
bool FMAIN_VPR_FACADE::route() { return answer("FMAIN_VPR_FACADE::route"); }
bool FMAIN_VPR_FACADE::finalize() { return answer("FMAIN_VPR_FACADE::finalize"); }
bool FMAIN_VPR_FACADE::post_place_operation() { return answer("FMAIN_VPR_FACADE::post_place_operation"); }
void FMAIN_VPR_FACADE::begin_operation(int mode) { suite::record("FMAIN_VPR_FACADE::begin_operation", mode); }
void FMAIN_VPR_FACADE::end_operation(int mode) { suite::record("FMAIN_VPR_FACADE::end_operation", mode); }
void FMAIN_VPR_FACADE::run_bsyn_step(const char* step) { suite::record("FMAIN_VPR_FACADE::run_bsyn_step", step); }
bool FMAIN_VPR_FACADE::run_place_fixup_bsyn() { return answer("FMAIN_VPR_FACADE::run_place_fixup_bsyn"); }

bool FMAIN_VPR_FACADE::run_post_route_fixup(bool* a, bool* b) {
    const bool ok = answer("FMAIN_VPR_FACADE::run_post_route_fixup");
    if (a) *a = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.a", false);
    if (b) *b = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.b", false);
    return ok;
}
