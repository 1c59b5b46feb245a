/*
 * Opens shared libraries, looks up their functions and closes them, with a ledger entry for each
 * successful load. thr_drl_load_beside picks a path from the caller's own folder and hands it to
 * thr_drl_load. Failure text is kept per thread; a successful load clears it, but a successful
 * lookup leaves it as it was.
 */
#include "suite/base/thr.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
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
    // dlerror clears the pending error as it reports it and may return null, so the text is copied
    // at once.
    const char* e = dlerror();
    last_error = e ? e : "unknown loading error";
}
}  // namespace

suite::THR_DRL_LIBRARY* thr_drl_load(const char* file_name, bool keep_loaded) {
    suite::record("thr_drl_load", file_name ? file_name : "");
    // Drops an error left by an earlier call, so that a failure below reports its own.
    dlerror();
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL | (keep_loaded ? RTLD_NODELETE : 0));
    if (!handle) {
        remember_error();
        return nullptr;
    }
    last_error.clear();
    auto* library = new suite::THR_DRL_LIBRARY{handle};
    suite::ledger_add("THR_DRL_LIBRARY", library);
    return library;
}

std::string thr_drl_own_dir(const void* anchor) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return std::string();
    std::error_code ec;
    // The host itself has no file name in its link map entry.
    std::filesystem::path file = map && map->l_name && *map->l_name
                                     ? std::filesystem::path(map->l_name)
                                     : std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || file.empty()) return std::string();
    // Resolving symbolic links gives the folder of the real file, not that of a link to it.
    file = std::filesystem::weakly_canonical(file, ec);
    return ec ? std::string() : file.parent_path().string();
}

suite::THR_DRL_LIBRARY* thr_drl_load_beside(const void* anchor, const std::string& name, bool named_explicitly,
                                            bool keep_loaded) {
    if (name.find('/') != std::string::npos) return thr_drl_load(name.c_str(), keep_loaded);
    const std::string dir = thr_drl_own_dir(anchor);
    std::string beside;
    if (!dir.empty()) {
        // The folders of the run path the hosts and libraries carry: the
        // lib folder beside the host's bin folder, then the caller's own.
        const std::filesystem::path own(dir);
        // From /opt/x/bin the name a.so is tried as /opt/x/lib/a.so, then /opt/x/bin/a.so. The
        // first file that exists decides the result, even if loading it fails.
        for (const std::filesystem::path& candidate : {own.parent_path() / "lib" / name, own / name}) {
            std::error_code ec;
            if (std::filesystem::exists(candidate, ec)) return thr_drl_load(candidate.c_str(), keep_loaded);
        }
        beside = (own / name).string();
    }
    if (named_explicitly) return thr_drl_load(name.c_str(), keep_loaded);
    // Nothing is opened on this path, so the journal entry and the error text that thr_drl_load
    // would have left are made by hand.
    suite::record("thr_drl_load", beside.empty() ? name : beside);
    last_error = name + ": cannot open shared object file: No such file or directory";
    return nullptr;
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
    // The ledger raises an internal error for a library that is not live, so this comes before the
    // handle is used.
    suite::ledger_remove("THR_DRL_LIBRARY", library);
    dlclose(library->handle);
    delete library;
}

// The pointer holds only until this thread's next loading call changes the text.
const char* thr_drl_get_error() { return last_error.c_str(); }
