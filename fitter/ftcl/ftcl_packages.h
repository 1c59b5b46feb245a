#pragma once
// The Tcl packages of ecoshell, one row each, in the order the start-up
// declares them: the static package name (Tcl's load prefix, whose
// <name>_Init and <name>_Unload the library exports), the Tcl package, the
// prefix passed when unregistering, the init procedure, the unregister
// export and the command table. A new package is a new row.
#include <tcl.h>

#include <span>

#include "suite/tcl/vtcl.h"

struct FTCL_PACKAGE {
    const char* static_name;
    const char* tcl_package;
    const char* unregister_prefix;
    Tcl_PackageInitProc* init;
    void (*unregister)();
    const VTCL_CALLBACK* callbacks;
};

inline constexpr std::size_t FTCL_PACKAGE_COUNT = 3;

// A constant table: no destructor, so the start-up objects' exit hooks can
// read it whatever the order of static destruction.
std::span<const FTCL_PACKAGE, FTCL_PACKAGE_COUNT> ftcl_packages();

// The row of an init procedure; internal error for one that has none.
const FTCL_PACKAGE& ftcl_package_of(Tcl_PackageInitProc* init);

// An init procedure: declares every other row as a static package (table
// order), registers the row and returns 0 whatever the registration gave.
int ftcl_init_package(const FTCL_PACKAGE& package, Tcl_Interp* interp);

// Registers the row's commands in vtcl_get_interpreter() and provides the
// package at version "1.0": the result of Tcl_PkgProvideEx. Unregistering
// deletes them. Without an interpreter: internal error.
int ftcl_register_package(const FTCL_PACKAGE& package);
void ftcl_unregister_package(const FTCL_PACKAGE& package);
