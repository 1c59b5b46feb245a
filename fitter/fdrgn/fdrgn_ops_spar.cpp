// Placeholder until SPaR is built: the pass changes nothing and fails.
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_spar.h"

namespace {

class FDRGN_SPAR_IMPL : public FDRGN_SPAR {
public:
    bool run() override {
        fdrgn_debug(2, "FDRGN_SPAR::run: SPaR is not built yet\n");
        return false;
    }
};

}  // namespace

std::shared_ptr<FDRGN_SPAR> FDRGN_SPAR::create() { return std::make_shared<FDRGN_SPAR_IMPL>(); }

bool fdrgn_spar_run_once() { return FDRGN_SPAR::create()->run(); }
