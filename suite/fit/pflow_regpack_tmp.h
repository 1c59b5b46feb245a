#pragma once
// Periphery placement library: the two steps around register packing
// (recording: journal "PCC_PERIPH_FLOW::<op>()", script of that name,
// default true).
class PCC_PERIPH_FLOW {
public:
    // Whether the periphery is ready for register packing.
    static bool pre_regpack();
    // Re-runs the periphery floorplan after registers went into I/O cells.
    static bool post_plan_rerun_fpp();
};
