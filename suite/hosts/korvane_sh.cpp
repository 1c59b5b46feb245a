// Tcl shell of the suite: `korvane_sh` is interactive, `korvane_sh script.tcl
// args` runs a script. The suite's commands are there from the start, and
// the shell's own execute_fit.
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "suite/fit/fit2.h"
#include "suite/hdb/khd.h"
#include "suite/hosts/fit_flow.h"
#include "suite/tcl/suite_tcl.h"

namespace {

int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("Error: execute_fit: " + text).c_str(), -1));
    return TCL_ERROR;
}

// execute_fit [-stop_after <stage>]: korvane_fit's flow on the open
// project, which stays open.
int execute_fit_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    suite::FIT_FLOW_OPTIONS options;
    options.who = "execute_fit";
    if (objc == 3 && std::strcmp(Tcl_GetString(objv[1]), "-stop_after") == 0) {
        const std::string stage = Tcl_GetString(objv[2]);
        options.stop_after = suite::fit_flow_stop_index(stage);
        if (options.stop_after < 0)
            return fail(interp, "unknown stage \"" + stage + "\" for -stop_after (" + suite::fit_flow_stop_list() + ")");
    } else if (objc != 1) {
        return fail(interp, "usage: execute_fit [-stop_after <stage>]");
    }
    if (KHD_ROOT::get() == nullptr) return fail(interp, "no open project (open one with project_open)");
    // The run makes its own fitter environment, and there is one per process.
    if (const FIT2_ENV* staged = FIT2_ENV::get(nullptr); staged != nullptr && staged->has_fitter_netlist())
        return fail(interp, "a fitter netlist is open (delete_fitter_netlist first)");
    suite::FIT_FLOW flow(options);
    switch (flow.run()) {
        case suite::FIT_FLOW_OK:
            Tcl_ResetResult(interp);
            return TCL_OK;
        case suite::FIT_FLOW_NOT_RUN:
            return fail(interp, flow.get_error());
        default:
            return fail(interp, "the fit failed");
    }
}

int app_init(Tcl_Interp* interp) {
    // Without the Tcl library scripts the shell still works; packages that
    // need them fail when required.
    if (Tcl_Init(interp) != TCL_OK)
        std::fprintf(stderr, "korvane_sh: %s\n", Tcl_GetStringResult(interp));
    const int code = Korvane_suite_Init(interp);
    if (code == TCL_OK) suite::vtcl_create_command(interp, "::execute_fit", execute_fit_cmd);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Tcl writes its stdout channel a line at a time, the suite's messages
    // and debug lines go through C stdio to the same descriptor: fully
    // buffered, a 4 KiB block of debug lines came out after later puts
    // lines, cut mid-line. Line buffering keeps every line whole and in
    // the order it was written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Tcl_Main(argc, argv, app_init);
    return 0;
}
