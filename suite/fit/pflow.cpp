#include "suite/fit/pflow.h"

#include "suite/base/journal.h"

namespace {

struct RCF_STATE {
    RCF_INTERFACE_WRAPPER* current = nullptr;
};

struct PFLOW_SLOT {
    PFLOW_ENV env;
};

template <class T>
T* checked(T* object, const suite::LEDGER_REF& ref) {
    if (object) suite::ledger_check(ref);
    return object;
}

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
    m_rcf = wrapper;
    m_rcf_ref = suite::ledger_ref(wrapper);
    suite::record("PFLOW_ENV::set_dynamic_router_constraints", wrapper ? "RCF_INTERFACE_WRAPPER" : "null");
}

void PFLOW_ENV::set_mac_merge_estimator(PFLOW_MAC_MERGE_ESTIMATOR* estimator) {
    m_mac = estimator;
    m_mac_ref = suite::ledger_ref(estimator);
    suite::record("PFLOW_ENV::set_mac_merge_estimator", estimator ? "PFLOW_MAC_MERGE_ESTIMATOR" : "null");
}

void PFLOW_ENV::set_ram_estimator(PFLOW_RAM_ESTIMATOR* estimator) {
    m_ram = estimator;
    m_ram_ref = suite::ledger_ref(estimator);
    suite::record("PFLOW_ENV::set_ram_estimator", estimator ? "PFLOW_RAM_ESTIMATOR" : "null");
}

RCF_INTERFACE_WRAPPER* PFLOW_ENV::get_dynamic_router_constraints() const { return checked(m_rcf, m_rcf_ref); }
PFLOW_MAC_MERGE_ESTIMATOR* PFLOW_ENV::get_mac_merge_estimator() const { return checked(m_mac, m_mac_ref); }
PFLOW_RAM_ESTIMATOR* PFLOW_ENV::get_ram_estimator() const { return checked(m_ram, m_ram_ref); }

bool PCC_PERIPH_FLOW::pre_regpack() {
    return suite::record_bool("PCC_PERIPH_FLOW::pre_regpack", true);
}

bool PCC_PERIPH_FLOW::post_plan_rerun_fpp() {
    return suite::record_bool("PCC_PERIPH_FLOW::post_plan_rerun_fpp", true);
}

std::string FPP_BBOX::describe() const {
    return "(" + std::to_string(x1) + ", " + std::to_string(y1) + ") - (" + std::to_string(x2) + ", " +
           std::to_string(y2) + ")";
}
