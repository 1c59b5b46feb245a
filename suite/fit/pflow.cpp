#include "suite/fit/pflow.h"

#include "suite/base/journal.h"

namespace {

struct RCF_STATE {
    RCF_INTERFACE_WRAPPER* current = nullptr;
};

struct PFLOW_SLOT {
    PFLOW_ENV env;
};

}  // namespace

RCF_INTERFACE_WRAPPER* rcf_drl_rcf_wrapper_factory() {
    suite::record("rcf_drl_rcf_wrapper_factory");
    return new RCF_INTERFACE_WRAPPER();
}

void rcf_drl_rcf_wrapper_delete(RCF_INTERFACE_WRAPPER* wrapper) {
    suite::record("rcf_drl_rcf_wrapper_delete", wrapper ? "wrapper" : "null");
    RCF_STATE& st = suite::world_slot<RCF_STATE>();
    if (st.current == wrapper) st.current = nullptr;
    delete wrapper;
}

RCF_INTERFACE_WRAPPER* rcf_drl_get_rcf_wrapper_ptr() {
    suite::record("rcf_drl_get_rcf_wrapper_ptr");
    return suite::world_slot<RCF_STATE>().current;
}

void rcf_drl_set_rcf_wrapper_ptr(RCF_INTERFACE_WRAPPER* wrapper) {
    suite::record("rcf_drl_set_rcf_wrapper_ptr", wrapper ? "wrapper" : "null");
    suite::world_slot<RCF_STATE>().current = wrapper;
}

PFLOW_ENV* PFLOW_ENV::get() { return &suite::world_slot<PFLOW_SLOT>().env; }

void PFLOW_ENV::set_dynamic_router_constraints(RCF_INTERFACE_WRAPPER* wrapper) {
    m_rcf.set("PFLOW_ENV::set_dynamic_router_constraints", "RCF_INTERFACE_WRAPPER", wrapper);
}

void PFLOW_ENV::set_mac_merge_estimator(PFLOW_MAC_MERGE_ESTIMATOR* estimator) {
    m_mac.set("PFLOW_ENV::set_mac_merge_estimator", "PFLOW_MAC_MERGE_ESTIMATOR", estimator);
}

void PFLOW_ENV::set_ram_estimator(PFLOW_RAM_ESTIMATOR* estimator) {
    m_ram.set("PFLOW_ENV::set_ram_estimator", "PFLOW_RAM_ESTIMATOR", estimator);
}

RCF_INTERFACE_WRAPPER* PFLOW_ENV::get_dynamic_router_constraints() const { return m_rcf.get(); }
PFLOW_MAC_MERGE_ESTIMATOR* PFLOW_ENV::get_mac_merge_estimator() const { return m_mac.get(); }
PFLOW_RAM_ESTIMATOR* PFLOW_ENV::get_ram_estimator() const { return m_ram.get(); }

bool PCC_PERIPH_FLOW::pre_regpack() {
    return suite::record_bool("PCC_PERIPH_FLOW::pre_regpack", true);
}

bool PCC_PERIPH_FLOW::post_plan_rerun_fpp() {
    return suite::record_bool("PCC_PERIPH_FLOW::post_plan_rerun_fpp", true);
}

bool PCC_PERIPH_FLOW::early_place_load() {
    return suite::record_bool("PCC_PERIPH_FLOW::early_place_load", true);
}

bool PCC_PERIPH_FLOW::late_place_load() { return suite::record_bool("PCC_PERIPH_FLOW::late_place_load", true); }

std::string FPP_BBOX::describe() const {
    return "(" + std::to_string(x1) + ", " + std::to_string(y1) + ") - (" + std::to_string(x2) + ", " +
           std::to_string(y2) + ")";
}
