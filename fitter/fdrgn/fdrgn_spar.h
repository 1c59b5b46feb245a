#pragma once
// FDRGN_SPAR: one SPaR pass (incremental re-routing of hold failures under
// delay budgets) on the design of the current fitter run. Callers hold it
// through its abstract base; the last pointer released destroys it.
#include <memory>

class FDRGN_SPAR {
public:
    static std::shared_ptr<FDRGN_SPAR> create();
    virtual ~FDRGN_SPAR() = default;
    // One pass; whether it succeeded.
    virtual bool run() = 0;
};
