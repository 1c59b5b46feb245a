#pragma once
// The rapid-recompile driver: merges the partitions whose synthesis changed
// into the loaded ECO design through the rapid-recompile Tcl package (rr),
// one package command at a time, then brings the fitter design, the change
// engine, the name lookup and timing up to date and records the fitter
// stages as run.
#include <tcl.h>

#include <string>

class VTCL_ARGS;

class FTCL_ECO_RECOMPILE {
public:
    // True when the run finished or had nothing to do; false when the
    // package refused a step, a package command failed or the port-map
    // check failed after the update (each said so: a debug line for a
    // refusal, a posted error for a failure). The arguments are not used.
    static bool run_rapid_recompile(Tcl_Interp* interp, VTCL_ARGS* args);

    // An action of the package: whether the command answered TCL_OK; when
    // it did not, an error naming it with the interpreter's result is posted.
    static bool rr_eval(Tcl_Interp* interp, const std::string& command);
    // A question to the package: *answer is true when the command answered
    // TCL_OK with a non-zero integer result (a result that is no integer is
    // false). The bool returned is rr_eval's.
    static bool rr_query(Tcl_Interp* interp, const std::string& command, bool* answer);

    // The five fitter stages recorded as run, after the finalize message
    // report (also the whole of a run that has nothing to do).
    static void record_fitter_stages();
};

// Runs the dispatcher's rapid-recompile sequence for the eco word
// "rapid_recompile_fitter_flow": the driver, the unload after a failure,
// the tap flow when it is due and the commit. Sets the integer result
// (1 or 0) and returns it as a bool. The engine fetched before the word is
// released inside it.
bool ftcl_eco_rapid_recompile_sequence(Tcl_Interp* interp, VTCL_ARGS* args);
