/*
 * Creates and destroys the process-wide expert object and binds it to a fitter API library loaded
 * at run time. Create publishes the object in s_expert once its constructor has finished, and get
 * and exists read that pointer until destroy clears it. The constructor takes the design from the
 * environment, loads the library, looks up its factory and delete functions, calls the factory and
 * last reads the finalize settings. A library named by a setting that fails to load posts that
 * setting's error and ends construction early; the default library failing is an internal error.
 */
#include "fitter/fdrgn/fdrgn_expert.h"

#include <climits>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/timing/pti.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// The fitter API library of the suite, unless a setting names another.
const char* const DEFAULT_FITAPI_LIBRARY = "libkorvane_fitapi.so";

FDRGN_EXPERT* s_expert = nullptr;

// Beside this library, whatever object's run path dlopen would search.
suite::THR_DRL_LIBRARY* load_fitapi_library() {
    const std::string name = cfg_get_value("fitapi_library_name");
    // The address of this function tells the loader which library to look beside, and the last
    // argument is true only when the name came from the setting.
    return thr_drl_load_beside(reinterpret_cast<const void*>(&load_fitapi_library),
                               name.empty() ? std::string(DEFAULT_FITAPI_LIBRARY) : name, !name.empty());
}

// A constructor that stops never reaches the destructor: the library it
// loaded goes first.
[[noreturn]] void stop_construction(suite::THR_DRL_LIBRARY** library, const std::string& condition, int line) {
    thr_drl_unload(*library);
    *library = nullptr;
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

[[noreturn]] void loader_error(suite::THR_DRL_LIBRARY** library, int line) {
    // The loader's error text is fetched as an argument, so before stop_construction makes the
    // unload call that could replace it.
    stop_construction(library, thr_drl_get_error(), line);
}

// A library the user named that does not load or lacks an entry point is
// that setting's error (the run does not open); the suite's own library
// failing is a broken installation and stays an internal error.
bool named_library_error(suite::THR_DRL_LIBRARY** library) {
    const std::string name = cfg_get_value("fitapi_library_name");
    if (name.empty()) return false;
    fdrgn_setting_error("fitapi_library_name", name,
                        std::string("the fitter API library cannot be used: ") + thr_drl_get_error());
    // Clearing the caller's pointer after the unload matters because construction then ends
    // normally: the destructor will run later and must not unload the same library twice.
    thr_drl_unload(*library);
    *library = nullptr;
    return true;
}

}  // namespace

int fdrgn_count_errors() { return msg_get_default_report()->get_message_count(MSG_POST_TYPE_ERROR); }

void FDRGN_EXPERT::Create(CMP_FACADE* cmp, FITCC_ENV* env) {
    if (exists()) MSG_INTERNAL_ERROR::report("!exists()", "FDRGN", SOURCE_FILE, __LINE__);
    s_expert = new FDRGN_EXPERT(cmp, env);
    if (!exists()) MSG_INTERNAL_ERROR::report("exists()", "FDRGN", SOURCE_FILE, __LINE__);
}

FDRGN_EXPERT& FDRGN_EXPERT::get() {
    if (!exists()) MSG_INTERNAL_ERROR::report("exists()", "FDRGN", SOURCE_FILE, __LINE__);
    return *s_expert;
}

bool FDRGN_EXPERT::exists() { return s_expert != nullptr; }

void FDRGN_EXPERT::destroy() {
    if (!s_expert) return;
    // The pointer is cleared only after the delete, so get and exists still work while the
    // destructor runs.
    delete s_expert;
    s_expert = nullptr;
}

// With a starting count of 3, a total of 3 gives false and 4 gives true. The start is 0 until
// set_initial_error_count is called.
bool FDRGN_EXPERT::has_new_errors() const { return fdrgn_count_errors() > m_initial_error_count; }

FDRGN_EXPERT::FDRGN_EXPERT(CMP_FACADE* cmp, FITCC_ENV* env) : m_cmp(cmp), m_env(env) {
    m_prep_start_time = 0;
    m_initial_error_count = 0;
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::FDRGN_EXPERT", INT_MAX, "Prefit - Other");
    if (m_env == nullptr) MSG_INTERNAL_ERROR::report("m_env != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    m_design = m_env->get_design();
    if (m_design == nullptr) MSG_INTERNAL_ERROR::report("m_design != NULL", "FDRGN", SOURCE_FILE, __LINE__);

    FITCC_ECO* eco = m_env->get_eco();
    m_is_eco_compile = eco->is_eco_compile();
    m_skip_vpr = m_is_eco_compile && eco->eco_skip_vpr();

    fdrgn_debug(2, "***** FDRGN_EXPERT is dynamically loading FITAPI *****\n");
    m_fitapi_library = load_fitapi_library();
    if (m_fitapi_library == nullptr) {
        // Returning here leaves an object that exists but has no fitter API object, and whose
        // finalize flags keep their in-class defaults.
        if (named_library_error(&m_fitapi_library)) return;
        loader_error(&m_fitapi_library, __LINE__);
    }
    m_fitapi_factory =
        reinterpret_cast<void* (*)(FITCC_ENV*)>(thr_drl_find_function(m_fitapi_library, "fitapi_fitcc_factory"));
    if (m_fitapi_factory == nullptr) {
        if (named_library_error(&m_fitapi_library)) return;
        loader_error(&m_fitapi_library, __LINE__);
    }
    m_fitapi_delete =
        reinterpret_cast<void (*)(void*)>(thr_drl_find_function(m_fitapi_library, "fitapi_delete_fitapi"));
    if (m_fitapi_delete == nullptr) {
        if (named_library_error(&m_fitapi_library)) return;
        loader_error(&m_fitapi_library, __LINE__);
    }
    // Called only after both functions are found, so whatever the factory makes can later be
    // handed back to the library.
    m_fit_api = m_fitapi_factory(m_env);
    if (m_fit_api == nullptr) stop_construction(&m_fitapi_library, "m_fit_api != 0", __LINE__);

    if (A2C_INTERFACE::get_or_create_instance() == nullptr)
        MSG_INTERNAL_ERROR::report("Could not create A2C interface", "FDRGN", SOURCE_FILE, __LINE__);

    m_finalize_irspar = cfg_is_on("fdrgn_finalize_irspar", true);
    m_finalize_spar_flow = cfg_is_on("fdrgn_finalize_spar_flow", true);
    // The test router setting counts only when fdrgn_finalize_irspar is off: with both settings
    // on, the flag is still false.
    if (m_finalize_irspar) {
        fdrgn_debug(2, "fdrgn_finalize_irspar=on -> zizad_test_incremental_router=off, zizad_incremental_router=on\n");
        fdrgn_debug(2, "VPR SPaR disabled, using IRSPaR.\n");
        m_zizad_test_incremental_router = false;
    } else {
        fdrgn_debug(2, "fdrgn_finalize_irspar=off, read INI for zizad_test_incremental_router\n");
        m_zizad_test_incremental_router = cfg_is_on("zizad_test_incremental_router", false);
    }
}

FDRGN_EXPERT::~FDRGN_EXPERT() {
    PTI_DEM::shutdown();
    // Null when the library a setting named could not be used.
    if (m_fitapi_delete != nullptr) m_fitapi_delete(m_fit_api);
    // The library goes after m_fitapi_delete has run, because that function's code lives in it.
    thr_drl_unload(m_fitapi_library);
    static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 66797, "Implement FF modes, maybe");
    record.print_once();
}
