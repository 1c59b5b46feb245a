#pragma once
// Operations of the later subsystems (post-route timing repair, port
// translation) that the Tcl commands of stagerun
// run. Each returns whether it succeeded. A subsystem that is not built yet
// has a placeholder body (fdrgn_ops_*.cpp) that says so on the debug channel
// and fails.
class FITCC_ENV;

// TBFF pulse-width optimisation of the environment's design, and its
// reversal (exported; other libraries may ignore the result).
bool fdrgn_optimize_tbff(FITCC_ENV* env);
bool fdrgn_revert_tbff(FITCC_ENV* env);

// One SPaR pass on the current fitter run: FDRGN_SPAR::create(), run, release.
bool fdrgn_spar_run_once();

// Port translation of the environment's design: FDRGN_PORT_TRANSLATION on
// the environment, then its run.
bool fdrgn_port_translation_run(FITCC_ENV* env);

