// Load and unload sequence of tilewalk: static initialisers in the order
// below, destroyed in reverse order when the library unloads. Nothing else
// runs when the library loads.
#include <tcl.h>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_hdb_util.h"
#include "fitter/fitx/fitx_tcl_args_auto.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"
#include "suite/cfg/cfg.h"
#include "suite/tcl/vtcl.h"

namespace {

// Declares ::korvane::fitx as a static package of the process unless the Tcl
// command library is loading packages dynamically (Tcl's load then finds
// Fitx_Init itself); the command library hands the declaration to Tcl once
// no load holds Tcl's package lock. Under a Qt-based host the package is
// withdrawn at exit.
class FITX_TCL_STATIC_PACKAGE {
public:
    FITX_TCL_STATIC_PACKAGE() {
        if (!vtcl_is_dynamically_loading()) vtcl_declare_static_package("Fitx", Fitx_Init);
    }
    ~FITX_TCL_STATIC_PACKAGE() {
        vtcl_withdraw_static_package(Fitx_Init);
        if (gen_get_is_qt()) fitx_fitx_unregister_tcl();
    }
    FITX_TCL_STATIC_PACKAGE(const FITX_TCL_STATIC_PACKAGE&) = delete;
    FITX_TCL_STATIC_PACKAGE& operator=(const FITX_TCL_STATIC_PACKAGE&) = delete;
};

// 1. The library's memory tag: built first, destroyed last.
MEM_INITIALIZER s_memory_tag("FITX");

// 2. The Tcl package and its exit hook.
FITX_TCL_STATIC_PACKAGE s_fitx_package;

// 3. The static tables of the operations.
[[maybe_unused]] const bool s_atom_setting_tables_ready = !fitx_atom_setting_tables().bool_table.empty();

// 4. The debug flag that gates every debug print of the package.
const bool s_fitx_debug = cfg_is_on("fitx_debug", false);

}  // namespace

bool fitx_debug_is_on() { return s_fitx_debug; }
