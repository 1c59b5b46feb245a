// The physical DSP merge as the suite's flow reaches it: a library linked
// against the stage driver library, as an outside caller of its exported
// classes is, opened by the flow after that library.
#include "fitter/fdrgn/fdrgn_mac_merge_physical_op.h"

class FITCC_ENV;

// One operation on the run's environment, run once and destroyed; false when
// the DSP atoms do not fit (the errors are posted, nothing is merged).
extern "C" bool korvane_physical_mac_merge(FITCC_ENV* env) {
    FDRGN_MAC_MERGE_PHYSICAL_OP op(env);
    return op.do_transformation();
}
