// Load and unload sequence of ecoshell: static initialisers in the order
// below, destroyed in reverse order when the library unloads.
#include "fitter/ftcl/ftcl_packages.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"

namespace {

// Declares every package of the table as a static package of the process
// unless the Tcl command library is loading packages dynamically (Tcl's load
// then finds the Init itself). Under a Qt-based host the packages are
// withdrawn at exit.
class FTCL_TCL_STATIC_PACKAGES {
public:
    FTCL_TCL_STATIC_PACKAGES() {
        if (vtcl_is_dynamically_loading()) return;
        for (const FTCL_PACKAGE& p : ftcl_packages()) vtcl_declare_static_package(p.prefix, p.init);
    }
    ~FTCL_TCL_STATIC_PACKAGES() {
        for (const FTCL_PACKAGE& p : ftcl_packages()) {
            vtcl_withdraw_static_package(p.init);
            if (gen_get_is_qt()) ftcl_unregister_package(p);
        }
    }
    FTCL_TCL_STATIC_PACKAGES(const FTCL_TCL_STATIC_PACKAGES&) = delete;
    FTCL_TCL_STATIC_PACKAGES& operator=(const FTCL_TCL_STATIC_PACKAGES&) = delete;
};

// 1. The library's memory tag: built first, destroyed last.
MEM_INITIALIZER s_memory_tag("FTCL");

// 2. The Tcl packages and their exit hook.
FTCL_TCL_STATIC_PACKAGES s_packages;

}  // namespace
