#include "fitter/ftcl/ftcl_packages.h"

#include <string>

#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/ftcl/ftcl_packages";
const char* const LIBRARY = "ecoshell";

Tcl_Interp* interpreter_for(const FTCL_PACKAGE& package, const char* what) {
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (interp == nullptr)
        MSG_INTERNAL_ERROR::report(
            (std::string("A Tcl interpreter must exist before ") + what + " " + package.name_space + "!").c_str(),
            "FTCL", SOURCE_FILE, __LINE__);
    return interp;
}

const FTCL_PACKAGE* package_of(Tcl_PackageInitProc* init) {
    for (const FTCL_PACKAGE& p : ftcl_packages())
        if (p.init == init) return &p;
    return nullptr;
}

}  // namespace

std::span<const FTCL_PACKAGE> ftcl_packages() {
    static const FTCL_PACKAGE packages[] = {
        {"Eco_advanced", "::korvane::eco_advanced", "1.0", Eco_advanced_Init, ftcl_eco_advanced_callbacks},
    };
    return packages;
}

int ftcl_register_package(const FTCL_PACKAGE& package) {
    vtcl_begin_package_setup(package.name_space, package.version, nullptr, nullptr, false);
    vtcl_register_callbacks(package.callbacks);
    vtcl_end_package_setup();
    return Tcl_PkgProvideEx(interpreter_for(package, "registering"), package.name_space, package.version, nullptr);
}

void ftcl_unregister_package(const FTCL_PACKAGE& package) {
    Tcl_Interp* interp = interpreter_for(package, "unregistering");
    vtcl_begin_package_setup(package.name_space, package.version, LIBRARY, package.prefix, true);
    vtcl_unregister_package(interp);
    vtcl_end_package_setup();
}

// ---- Tcl entry points ------------------------------------------------------------

extern "C" int Eco_advanced_Init(Tcl_Interp* interp) {
    vtcl_package_init(interp);
    return ftcl_register_package(*package_of(Eco_advanced_Init));
}

extern "C" int Eco_advanced_Unload(Tcl_Interp*, int) {
    ftcl_unregister_package(*package_of(Eco_advanced_Init));
    return TCL_OK;
}
