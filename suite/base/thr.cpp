#include "suite/base/thr.h"

#include <dlfcn.h>

#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"

// One record per successful load, so that loading a library twice gives two
// ledger entries (and two references on the shared object).
struct suite::THR_DRL_LIBRARY {
    void* handle;
};

namespace {
thread_local std::string last_error;

void remember_error() {
    const char* e = dlerror();
    last_error = e ? e : "unknown loading error";
}
}  // namespace

suite::THR_DRL_LIBRARY* thr_drl_load(const char* file_name) {
    suite::record("thr_drl_load", file_name ? file_name : "");
    dlerror();
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        remember_error();
        return nullptr;
    }
    last_error.clear();
    auto* library = new suite::THR_DRL_LIBRARY{handle};
    suite::ledger_add("THR_DRL_LIBRARY", library);
    return library;
}

void* thr_drl_find_function(suite::THR_DRL_LIBRARY* library, const char* name) {
    dlerror();
    void* f = library ? dlsym(library->handle, name) : nullptr;
    if (!f) remember_error();
    return f;
}

void thr_drl_unload(suite::THR_DRL_LIBRARY* library) {
    if (!library) return;
    suite::record("thr_drl_unload");
    suite::ledger_remove("THR_DRL_LIBRARY", library);
    dlclose(library->handle);
    delete library;
}

const char* thr_drl_get_error() { return last_error.c_str(); }
