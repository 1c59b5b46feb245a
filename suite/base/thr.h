#pragma once
// Threads-and-loading library: run-time loading of shared libraries.
#include <string>

namespace suite {
struct THR_DRL_LIBRARY;
}

// Opens a library (dlopen with RTLD_NOW | RTLD_LOCAL); null on failure, with
// the reason in thr_drl_get_error(). With keep_loaded the library stays
// loaded for the life of the process (RTLD_NODELETE): unloading releases
// the handle only, so objects the library made may outlive it.
suite::THR_DRL_LIBRARY* thr_drl_load(const char* file_name, bool keep_loaded = false);
// Opens a library of the installation, found beside the caller: in the
// folders of the run path ($ORIGIN/../lib, $ORIGIN) of the host or library
// that holds `anchor` (one of the caller's own functions), not through the
// loader's search, which depends on the run path of whichever object calls
// dlopen. A name with a '/' is opened as given. Only
// a bare name that a setting or environment variable gave explicitly falls
// back to the loader's search when it is not beside the caller; a library
// of the installation that is missing fails as the bare name would.
suite::THR_DRL_LIBRARY* thr_drl_load_beside(const void* anchor, const std::string& name, bool named_explicitly,
                                            bool keep_loaded = false);
// Folder of the host or library holding `anchor` ("" when unknown).
std::string thr_drl_own_dir(const void* anchor);
// Address of an exported function, or null.
void* thr_drl_find_function(suite::THR_DRL_LIBRARY* library, const char* name);
void thr_drl_unload(suite::THR_DRL_LIBRARY* library);
// Text of the last failure of this thread's loading calls ("" when none).
const char* thr_drl_get_error();

// ---- mutexes ----
// A mutex of the threads library over a standard mutex: made by
// thr_mutex_create, released by thr_mutex_destroy (null is ignored).
namespace suite {
struct THR_MUTEX;
}
suite::THR_MUTEX* thr_mutex_create();
void thr_mutex_lock(suite::THR_MUTEX* mutex);
void thr_mutex_unlock(suite::THR_MUTEX* mutex);
void thr_mutex_destroy(suite::THR_MUTEX* mutex);
// ---- end mutexes ----
