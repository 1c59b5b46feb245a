#pragma once
// The fitter's periphery-flow object: made once per fitter run, it creates
// the placer's dynamic routing constraints and the two estimators and
// installs them in the periphery flow environment; its destructor takes them
// out again and deletes them.
#include "suite/fit/fitcc_utils.h"

class PFLOW_MAC_MERGE_ESTIMATOR_IMPL;
class PFLOW_RAM_ESTIMATOR_IMPL;

class FDRGN_PERIPHERY_PLACEMENT_UTIL : public FITCC_PERIPHERY_FLOW {
public:
    FDRGN_PERIPHERY_PLACEMENT_UTIL();
    ~FDRGN_PERIPHERY_PLACEMENT_UTIL() override;

private:
    PFLOW_RAM_ESTIMATOR_IMPL* m_ram_estimator = nullptr;
    PFLOW_MAC_MERGE_ESTIMATOR_IMPL* m_mac_merge_estimator = nullptr;
};
