#pragma once
// Threads-and-loading library: run-time loading of shared libraries.
namespace suite {
struct THR_DRL_LIBRARY;
}

// Opens a library (dlopen with RTLD_NOW | RTLD_LOCAL); null on failure, with
// the reason in thr_drl_get_error().
suite::THR_DRL_LIBRARY* thr_drl_load(const char* file_name);
// Address of an exported function, or null.
void* thr_drl_find_function(suite::THR_DRL_LIBRARY* library, const char* name);
void thr_drl_unload(suite::THR_DRL_LIBRARY* library);
// Text of the last failure of this thread's loading calls ("" when none).
const char* thr_drl_get_error();
