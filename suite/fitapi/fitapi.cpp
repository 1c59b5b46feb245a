#include "suite/fitapi/fitapi.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"

namespace {
// The fitter API object: it only marks its life in the journal and ledger.
struct FITAPI {
    FITCC_ENV* env;
};
}  // namespace

#ifndef KORVANE_FITAPI_NO_ENTRY
extern "C" void* fitapi_fitcc_factory(FITCC_ENV* env) {
    suite::record("fitapi_fitcc_factory", env ? "env" : "null");
    if (!suite::script_bool("fitapi_fitcc_factory", true)) return nullptr;
    FITAPI* api = new FITAPI{env};
    suite::ledger_add("FITAPI", api);
    return api;
}
#endif

extern "C" void fitapi_delete_fitapi(void* api) {
    suite::record("fitapi_delete_fitapi", api ? "FITAPI" : "null");
    if (api == nullptr) return;
    suite::ledger_remove("FITAPI", api);
    delete static_cast<FITAPI*>(api);
}
