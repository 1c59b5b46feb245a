/*
 * Ties the static declaration of one Tcl package to an object's lifetime: the constructor declares
 * the init procedure, and the destructor withdraws it by that same pointer.
 */
#include "fitter/fdrgn/fdrgn_tcl.h"

#include "suite/base/gen.h"
#include "suite/tcl/vtcl.h"

FDRGN_TCL_STATIC_PACKAGE::FDRGN_TCL_STATIC_PACKAGE(const char* package, Tcl_PackageInitProc* init,
                                                   void (*unregister_package)())
    : m_init(init), m_unregister_package(unregister_package) {
    if (!vtcl_is_dynamically_loading()) vtcl_declare_static_package(package, init);
}

FDRGN_TCL_STATIC_PACKAGE::~FDRGN_TCL_STATIC_PACKAGE() {
    vtcl_withdraw_static_package(m_init);
    if (gen_get_is_qt()) m_unregister_package();
}
