#pragma once
// FDRGN_POSTROUTE_OPS: the route stage's post-route operations for flows
// outside these libraries (static operations only, no state).
class FDRGN_POSTROUTE_OPS {
public:
    // Interconnect-register repopulation (unless skipped), clock-skew and
    // delay-chain settings, register power-up and transceiver TX deskew on
    // the current fitter environment. Only the repopulation decides the result.
    static bool run_route_stage_ops(bool skip_repopulation);
    static void reset_rapid_recompile_to_current();
};
