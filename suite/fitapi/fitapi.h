#pragma once
// The fitter API library (libkorvane_fitapi.so), loaded at run time by the
// stage driver. Its object journals its creation and deletion and does
// nothing else; it lives in the ledger as FITAPI.
//
// libkorvane_fitapi_noentry.so (tests only) lacks fitapi_fitcc_factory.
class FITCC_ENV;

// Entry points, looked up by name.
extern "C" {
// A new fitter API object for the environment. Journal
// "fitapi_fitcc_factory(env|null)"; the script "fitapi_fitcc_factory"
// (default true) false makes it return null.
void* fitapi_fitcc_factory(FITCC_ENV* env);
// Deletes an object of the factory. Journal "fitapi_delete_fitapi(FITAPI|null)".
void fitapi_delete_fitapi(void* api);
}

using FITAPI_FACTORY_FN = void* (*)(FITCC_ENV*);
using FITAPI_DELETE_FN = void (*)(void*);
