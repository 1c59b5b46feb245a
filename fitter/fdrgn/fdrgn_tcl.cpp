#include "fitter/fdrgn/fdrgn_tcl.h"

#include "suite/base/gen.h"
#include "suite/tcl/vtcl.h"

FDRGN_TCL_STATIC_PACKAGE::FDRGN_TCL_STATIC_PACKAGE(const char* package, Tcl_PackageInitProc* init,
                                                   void (*unregister_package)())
    : m_unregister_package(unregister_package) {
    if (!vtcl_is_dynamically_loading()) Tcl_StaticPackage(nullptr, package, init, nullptr);
}

FDRGN_TCL_STATIC_PACKAGE::~FDRGN_TCL_STATIC_PACKAGE() {
    if (gen_get_is_qt()) m_unregister_package();
}
