#pragma once
// The post-fit tap flow's driver, as far as the eco command asks it.

class FTCL_ECO_LUMISCOPE {
public:
    // Whether the post-fit tap flow must run now. No tap is ever needed
    // until the tap flow is built, unless a test says otherwise.
    static bool should_run_spam();
    // Test-only: makes should_run_spam answer needed, to reach the steps
    // of "lumiscope_fitter_flow" after the question.
    static void set_needed_for_tests(bool needed);
};
