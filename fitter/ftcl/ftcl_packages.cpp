/*
 * Holds the fixed table of the three Tcl packages and carries a row through loading, registering
 * and unregistering. An init procedure finds its row by its own address and hands it to
 * ftcl_init_package, which prepares the interpreter, declares the other rows and registers this
 * one. Registering and unregistering put their work between vtcl_begin_package_setup and
 * vtcl_end_package_setup and take the interpreter from vtcl_get_interpreter, so it must exist by
 * then.
 */
#include "fitter/ftcl/ftcl_packages.h"

#include <string>

#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"

namespace {

const char* const VERSION = "1.0";
const char* const LIBRARY = "ecoshell";

const FTCL_PACKAGE PACKAGES[FTCL_PACKAGE_COUNT] = {
    {"Eco", "::korvane::eco", "ftcl_eco", Eco_Init, ftcl_eco_unregister_tcl, ftcl_eco_callbacks},
    {"Eco_advanced", "::korvane::eco_advanced", "ftcl_eco_advanced", Eco_advanced_Init,
     ftcl_eco_advanced_unregister_tcl, ftcl_eco_advanced_callbacks},
    {"Fitter_utilities", "::korvane::fitter_utilities", "ftcl_fitter_utilities", Fitter_utilities_Init,
     ftcl_fitter_utilities_unregister_tcl, ftcl_fitter_utilities_callbacks},
};

Tcl_Interp* interpreter_for(const FTCL_PACKAGE& package, const char* what) {
    Tcl_Interp* interp = vtcl_get_interpreter();
    KORVANE_CHECK_TEXT(interp != nullptr,
                       std::string("A Tcl interpreter must exist before ") + what + " " + package.tcl_package + "!");
    return interp;
}

}  // namespace

std::span<const FTCL_PACKAGE, FTCL_PACKAGE_COUNT> ftcl_packages() { return PACKAGES; }

const FTCL_PACKAGE& ftcl_package_of(Tcl_PackageInitProc* init) {
    for (const FTCL_PACKAGE& p : PACKAGES)
        if (p.init == init) return p;
    KORVANE_FAIL_IN(KORVANE_MODULE, "init procedure of no package");
}

int ftcl_init_package(const FTCL_PACKAGE& package, Tcl_Interp* interp) {
    // A plain load in stock tclsh: the suite gets this interpreter first.
    vtcl_package_init(interp);
    // The comparison is by address, so package must be a row of PACKAGES itself; a copy would be
    // declared as well.
    for (const FTCL_PACKAGE& p : PACKAGES)
        if (&p != &package) vtcl_declare_static_package(p.static_name, p.init);
    ftcl_register_package(package);
    return TCL_OK;
}

int ftcl_register_package(const FTCL_PACKAGE& package) {
    vtcl_begin_package_setup(package.tcl_package, VERSION, nullptr, nullptr, false);
    vtcl_register_callbacks(package.callbacks);
    vtcl_end_package_setup();
    return Tcl_PkgProvideEx(interpreter_for(package, "registering"), package.tcl_package, VERSION, nullptr);
}

void ftcl_unregister_package(const FTCL_PACKAGE& package) {
    // Fetched first, so that a missing interpreter fails before the setup is opened.
    Tcl_Interp* interp = interpreter_for(package, "unregistering");
    vtcl_begin_package_setup(package.tcl_package, VERSION, LIBRARY, package.unregister_prefix, true);
    vtcl_unregister_package(interp);
    vtcl_end_package_setup();
}
