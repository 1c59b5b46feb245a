// No utility object is installed yet: the set-up checks the environment it
// would install into, and the tear-down does what it does for a run in which
// nothing was installed.
#include "fitter/fdrgn/fdrgn_callbacks.h"

#include <climits>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/base/gen.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/msg/msg.h"

namespace {
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_main";
}

void install_fitter_callbacks(CMP_FACADE*) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_EXPERT::Create fitter utilities", INT_MAX, "Prefit - Other");
    if (FITCC_ENV::get_env() == nullptr)
        MSG_INTERNAL_ERROR::report("FITCC_ENV::get_env() != NULL", "FDRGN", SOURCE_FILE, __LINE__);
    if (FITCC_ENV::get_env()->get_cmp() == nullptr)
        MSG_INTERNAL_ERROR::report("FITCC_ENV::get_env()->get_cmp() != NULL", "FDRGN", SOURCE_FILE, __LINE__);
}

void delete_fitter_callbacks() {
    fdrgn_debug(2, "Deleting all memory required to exist until the end of the fitter...\n");
    FITCC_ENV::set_fitcc_device_factory_fn(nullptr);
    if (FITCC_ENV::get_env() != nullptr) {
        static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 66200, "Remove regpacking hints for VPR");
        record.print_once();
    }
    if (FMAIN_ENV::has_allocated_interface_objects())
        MSG_INTERNAL_ERROR::report("!FMAIN_ENV::has_allocated_interface_objects()", "FDRGN", SOURCE_FILE, __LINE__);
}
