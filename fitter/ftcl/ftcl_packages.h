#pragma once
// The Tcl packages of ecoshell, one row each: the Tcl load prefix (whose
// <prefix>_Init and <prefix>_Unload the library exports), the namespace, the
// version and the command table. The start-up declares every row as a
// static package of the process; Init and Unload register and unregister
// the row's commands.
#include <tcl.h>

#include <span>

#include "suite/tcl/vtcl.h"

struct FTCL_PACKAGE {
    const char* prefix;
    const char* name_space;
    const char* version;
    Tcl_PackageInitProc* init;
    const VTCL_CALLBACK* callbacks;
};

// A constant table: no destructor, so the start-up object's exit hook can
// read it whatever the order of static destruction.
std::span<const FTCL_PACKAGE> ftcl_packages();

// Registers or unregisters the package's commands in vtcl_get_interpreter();
// registering provides the package. Without an interpreter: internal error.
int ftcl_register_package(const FTCL_PACKAGE& package);
void ftcl_unregister_package(const FTCL_PACKAGE& package);

// ---- ::korvane::eco_advanced --------------------------------------------------
extern "C" int Eco_advanced_Init(Tcl_Interp* interp);
extern "C" int Eco_advanced_Unload(Tcl_Interp* interp, int flags);
extern const VTCL_CALLBACK ftcl_eco_advanced_callbacks[];
