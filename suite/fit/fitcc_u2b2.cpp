// FITCC_ENV: port maps from the placement, taints and the delay calculator.
#include <sstream>

#include "suite/cfg/cfg.h"
#include "suite/base/journal.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/timing/tdb.h"

struct FITCC_ENV::U2B2_STATE {};

bool FITCC_ENV::run_u2b2_prefit() { return suite::record_bool("FITCC_ENV::run_u2b2_prefit", true); }

bool FITCC_ENV::run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager) {
    std::string what = "null";
    if (taint_manager != nullptr)
        what = taint_manager->is_globally_tainted() ? std::string("all")
                                                    : std::to_string(taint_manager->get_set_of_tainted_atom_ids().size());
    return suite::record_bool("FITCC_ENV::run_u2b2", true, what);
}

bool FITCC_ENV::run_u2b2_postfit() { return suite::record_bool("FITCC_ENV::run_u2b2_postfit", true); }

void FITCC_ENV::enable_u2b2_routing(bool enable) {
    suite::record("FITCC_ENV::enable_u2b2_routing", enable);
    m_u2b2_routing = enable;
}

bool FITCC_ENV::tdc_is_on() const { return cfg_is_on("suite_timing_driven_compile", false); }

namespace {
std::string models_text(const std::vector<TDB_TIMING_MODEL>& models) {
    std::string text = "{";
    for (std::size_t i = 0; i < models.size(); ++i) text += (i ? "," : "") + models[i].get_debug_string();
    return text + "}";
}
}  // namespace

FITCC_TDC_UTILITY* FITCC_ENV::get_tdc_utility_or_create_if_necessary(FITCC_TDC_UTILITY_REQUEST_TYPE request,
                                                                     TDC_ACCESSORIES::INVOKE_MODE mode,
                                                                     int timing_model_set, bool a, bool b, bool c,
                                                                     bool d, const CDB_RE_ROUTING* forest, bool e,
                                                                     bool f) {
    if (!suite::record_bool("FITCC_ENV::get_tdc_utility_or_create_if_necessary", true, static_cast<int>(request),
                            static_cast<int>(mode), "set " + std::to_string(timing_model_set), a, b, c, d,
                            forest ? "forest" : "null", e, f))
        return nullptr;
    if (!m_tdc || (request == MUST_REFLECT_NETLIST_CHANGES && !m_taints.tdc_reflects_atom_netlist_exactly()))
        m_tdc = std::make_unique<FITCC_TDC_UTILITY>(request, mode, timing_model_set, std::vector<TDB_TIMING_MODEL>{});
    m_taints.clear_tainted_atom_ids();
    m_taints.indicate_tdc_reflects_atom_netlist_exactly();
    return m_tdc.get();
}

FITCC_TDC_UTILITY* FITCC_ENV::get_tdc_utility_or_create_if_necessary(
    FITCC_TDC_UTILITY_REQUEST_TYPE request, TDC_ACCESSORIES::INVOKE_MODE mode,
    const std::vector<TDB_TIMING_MODEL>& timing_models, bool a, bool b, bool c, bool d, const CDB_RE_ROUTING* forest,
    bool e, bool f) {
    if (!suite::record_bool("FITCC_ENV::get_tdc_utility_or_create_if_necessary", true, static_cast<int>(request),
                            static_cast<int>(mode), models_text(timing_models), a, b, c, d, forest ? "forest" : "null",
                            e, f))
        return nullptr;
    if (!m_tdc || (request == MUST_REFLECT_NETLIST_CHANGES && !m_taints.tdc_reflects_atom_netlist_exactly()))
        m_tdc = std::make_unique<FITCC_TDC_UTILITY>(request, mode, -1, timing_models);
    m_taints.clear_tainted_atom_ids();
    m_taints.indicate_tdc_reflects_atom_netlist_exactly();
    return m_tdc.get();
}

void FITCC_ENV::delete_tdc_utility_completely() {
    suite::record("FITCC_ENV::delete_tdc_utility_completely");
    m_tdc.reset();
}

bool FITCC_ENV::tdc_utility_reflects_atom_netlist_exactly() const {
    return m_tdc != nullptr && m_taints.tdc_reflects_atom_netlist_exactly();
}

bool FITCC_TDC_UTILITY::get_had_tdc_init_errors() const {
    return suite::script_bool("FITCC_TDC_UTILITY::get_had_tdc_init_errors", false);
}
