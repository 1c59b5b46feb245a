/*
 * Installs the routing-constraint wrapper, the MAC merge estimator and the RAM estimator in the
 * shared PFLOW_ENV for the lifetime of one object. The destructor first clears the three pointers
 * in the environment and only then deletes the estimators and destroys the constraint utility.
 */
#include "fitter/fdrgn/fdrgn_periphery_placement_util.h"

#include "fitter/fdrgn/fdrgn_pflow_estimators.h"
#include "fitter/fdrgn/fdrgn_vpr_dynamic_rcf_utility.h"
#include "suite/fit/fsac_utils.h"
#include "suite/fit/pflow.h"

FDRGN_PERIPHERY_PLACEMENT_UTIL::FDRGN_PERIPHERY_PLACEMENT_UTIL() {
    PFLOW_ENV* pflow = PFLOW_ENV::get();

    // Making the fitter's wrapper must not change which wrapper the
    // routing-constraints library treats as current.
    FDRGN_VPR_DYNAMIC_RCF_UTILITY* rcf = FDRGN_VPR_DYNAMIC_RCF_UTILITY::get_or_create();
    // An existing wrapper is reused; the factory runs only when there is none.
    if (rcf->get_rcf_wrapper() == nullptr) {
        RCF_INTERFACE_WRAPPER* current = rcf_drl_get_rcf_wrapper_ptr();
        rcf->set_rcf_wrapper(rcf_drl_rcf_wrapper_factory());
        rcf_drl_set_rcf_wrapper_ptr(current);
    }
    pflow->set_dynamic_router_constraints(rcf->get_rcf_wrapper());

    // Kept in a member because this object, not the environment, deletes it.
    m_mac_merge_estimator = new PFLOW_MAC_MERGE_ESTIMATOR_IMPL();
    pflow->set_mac_merge_estimator(m_mac_merge_estimator);

    m_ram_estimator = new PFLOW_RAM_ESTIMATOR_IMPL();
    fsac_init_ram_estimator();
    pflow->set_ram_estimator(m_ram_estimator);
}

FDRGN_PERIPHERY_PLACEMENT_UTIL::~FDRGN_PERIPHERY_PLACEMENT_UTIL() {
    // The environment outlives the run: nothing stale may stay installed.
    PFLOW_ENV* pflow = PFLOW_ENV::get();
    pflow->set_mac_merge_estimator(nullptr);
    pflow->set_ram_estimator(nullptr);
    pflow->set_dynamic_router_constraints(nullptr);

    delete m_mac_merge_estimator;
    m_mac_merge_estimator = nullptr;
    delete m_ram_estimator;
    m_ram_estimator = nullptr;
    // Comes last, after the environment has let go of the wrapper obtained from this utility.
    FDRGN_VPR_DYNAMIC_RCF_UTILITY::destroy();
}
