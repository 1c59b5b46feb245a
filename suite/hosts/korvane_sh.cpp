// Tcl shell of the suite: `korvane_sh` is interactive, `korvane_sh script.tcl
// args` runs a script. The suite's commands are there from the start.
#include <tcl.h>

#include <cstdio>

#include "suite/tcl/suite_tcl.h"

namespace {

int app_init(Tcl_Interp* interp) {
    // Without the Tcl library scripts the shell still works; packages that
    // need them fail when required.
    if (Tcl_Init(interp) != TCL_OK)
        std::fprintf(stderr, "korvane_sh: %s\n", Tcl_GetStringResult(interp));
    return Korvane_suite_Init(interp);
}

}  // namespace

int main(int argc, char** argv) {
    Tcl_Main(argc, argv, app_init);
    return 0;
}
