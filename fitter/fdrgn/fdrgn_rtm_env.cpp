/*
 * Binds one retiming call to the running fitter and loads the library that makes the retiming
 * utility. create_rtm_utility collects the facade, netlist, modification utility and design,
 * insists on each, then loads the library and asks its factory for a utility bound to this object.
 * A failure ends in one of two ways: the suite's own library failing is an internal error, while a
 * library named by the setting is reported as that setting's error and leads to a null result. The
 * m_library_unusable mark carries that difference to create_checked_rtm_utility.
 */
#include "fitter/fdrgn/fdrgn_rtm_env.h"

#include <string>

#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/base/thr.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
// The suite's retiming library, unless a setting names another.
const char* const DEFAULT_RTM_LIBRARY = "libkorvane_rtm.so";
// Algorithm of the atom-modification utility that the retimer changes the
// netlist through.
const int RETIMER_AMU_ALGORITHM = 7;

[[noreturn]] void fail(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

}  // namespace

FDRGN_RTM_ENV::~FDRGN_RTM_ENV() {
    // Members are destroyed only after this body has run, so without the explicit reset the
    // modification utility would outlive the library handle released on the next line.
    m_amu.reset();
    thr_drl_unload(m_library);
}

FDRGN_RTM_UTILITY_PTR FDRGN_RTM_ENV::create_checked_rtm_utility(FITCC_RDB_TABLE* table, const char* source_file,
                                                                int line) {
    FDRGN_RTM_UTILITY_PTR utility(create_rtm_utility(table));
    // A null utility is the caller's internal error only when the library itself was usable;
    // otherwise the setting's error has already been raised.
    if (!utility && !m_library_unusable) MSG_INTERNAL_ERROR::report("rtm_util", "FDRGN", source_file, line);
    return utility;
}

RTM_UTILITY* FDRGN_RTM_ENV::create_rtm_utility(FITCC_RDB_TABLE* table) {
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr) fail("env", __LINE__);
    m_cmp = env->get_cmp();
    m_atom_netlist = env->get_atom_netlist();
    m_amu.reset(env->create_atom_mod_utility_for_algorithm(RETIMER_AMU_ALGORITHM, table));
    m_design = env->get_design();
    if (m_cmp == nullptr) fail("m_cmp", __LINE__);
    if (m_atom_netlist == nullptr) fail("m_atom_netlist", __LINE__);
    if (m_amu == nullptr) fail("m_amu", __LINE__);
    if (m_design == nullptr) fail("m_design", __LINE__);

    // Loaded on every call and never unloaded: what the library makes may
    // outlive the utility, so the environment lets go of its handle only.
    const std::string name = cfg_get_value("rtm_library_name");
    // A second call on the same environment gives up the handle of the first one before m_library
    // is overwritten.
    thr_drl_unload(m_library);
    // The address of fail, a function of this module, serves as the anchor for the load; the third
    // argument is true only when the setting names the library.
    m_library = thr_drl_load_beside(reinterpret_cast<const void*>(&fail),
                                    name.empty() ? std::string(DEFAULT_RTM_LIBRARY) : name, !name.empty(), true);
    if (m_library == nullptr) return library_unusable(name, __LINE__);
    auto factory = reinterpret_cast<RTM_UTILITY_FACTORY_FN>(thr_drl_find_function(m_library, "rtm_utility_factory"));
    if (factory == nullptr) return library_unusable(name, __LINE__);
    return factory(this);
}

RTM_UTILITY* FDRGN_RTM_ENV::library_unusable(const std::string& name, int line) {
    // fail does not return, so the lines below run only for a library named by the setting.
    if (name.empty()) fail(thr_drl_get_error(), line);
    // The loader's error text is read before the unload, which could replace it.
    fdrgn_setting_error("rtm_library_name", name,
                        std::string("the retiming library cannot be used: ") + thr_drl_get_error());
    thr_drl_unload(m_library);
    m_library = nullptr;
    m_library_unusable = true;
    return nullptr;
}

bool FDRGN_RTM_ENV::copy_atom_location_constraints(const CDB_ATOM_NODE* source, CDB_ATOM_NODE* target, bool a,
                                                   bool b) {
    return m_design->copy_atom_location_constraints(source, target, a, b);
}
