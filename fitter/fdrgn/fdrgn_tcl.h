#pragma once
// Declaration of a Tcl package of stagerun as a static package of the
// process while the library loads, and its withdrawal when it unloads.
#include <tcl.h>

class FDRGN_TCL_STATIC_PACKAGE {
public:
    // Declares the package (no interpreter, no safe init) unless the Tcl
    // command library is loading packages dynamically: Tcl's load then finds
    // the entry points itself. The Tcl command library hands the declaration
    // to Tcl once no load holds Tcl's package lock.
    FDRGN_TCL_STATIC_PACKAGE(const char* package, Tcl_PackageInitProc* init, void (*unregister_package)());
    // Under a Qt-based host, unregisters the package; otherwise it stays
    // registered with the interpreter.
    ~FDRGN_TCL_STATIC_PACKAGE();
    FDRGN_TCL_STATIC_PACKAGE(const FDRGN_TCL_STATIC_PACKAGE&) = delete;
    FDRGN_TCL_STATIC_PACKAGE& operator=(const FDRGN_TCL_STATIC_PACKAGE&) = delete;

private:
    Tcl_PackageInitProc* m_init;
    void (*m_unregister_package)();
};
