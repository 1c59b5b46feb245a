#pragma once
// The placer's dynamic routing constraints for the periphery flow: one
// process-wide instance with its routing-constraint wrapper, made by the
// periphery placement utility of a fitter run and gone with it.
#include "suite/fit/fmain_utils.h"

class FDRGN_VPR_DYNAMIC_RCF_UTILITY : public FMAIN_VPR_DYNAMIC_RCF_UTILITY {
public:
    // The instance, made (without a wrapper) on first use.
    static FDRGN_VPR_DYNAMIC_RCF_UTILITY* get_or_create();
    // The instance or null.
    static FDRGN_VPR_DYNAMIC_RCF_UTILITY* get();
    // Deletes the instance with its wrapper.
    static void destroy();

    ~FDRGN_VPR_DYNAMIC_RCF_UTILITY() override;
    RCF_INTERFACE_WRAPPER* get_rcf_wrapper() const override { return m_wrapper; }
    // Takes the wrapper (owned from now on).
    void set_rcf_wrapper(RCF_INTERFACE_WRAPPER* wrapper) { m_wrapper = wrapper; }

private:
    FDRGN_VPR_DYNAMIC_RCF_UTILITY() = default;
    RCF_INTERFACE_WRAPPER* m_wrapper = nullptr;
};
