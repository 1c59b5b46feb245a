/*
 * Keeps the single instance behind a file-local pointer without locking, so calls that make, use
 * or destroy it must not overlap.
 */
#include "fitter/fdrgn/fdrgn_vpr_dynamic_rcf_utility.h"

#include "suite/fit/pflow.h"

namespace {
FDRGN_VPR_DYNAMIC_RCF_UTILITY* s_utility = nullptr;
}

FDRGN_VPR_DYNAMIC_RCF_UTILITY* FDRGN_VPR_DYNAMIC_RCF_UTILITY::get_or_create() {
    if (s_utility == nullptr) s_utility = new FDRGN_VPR_DYNAMIC_RCF_UTILITY();
    return s_utility;
}

FDRGN_VPR_DYNAMIC_RCF_UTILITY* FDRGN_VPR_DYNAMIC_RCF_UTILITY::get() { return s_utility; }

void FDRGN_VPR_DYNAMIC_RCF_UTILITY::destroy() {
    delete s_utility;
    // Cleared so that get() reports null and get_or_create() can build a fresh instance
    // afterwards.
    s_utility = nullptr;
}

FDRGN_VPR_DYNAMIC_RCF_UTILITY::~FDRGN_VPR_DYNAMIC_RCF_UTILITY() {
    if (m_wrapper != nullptr) rcf_drl_rcf_wrapper_delete(m_wrapper);
}
