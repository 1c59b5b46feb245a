#pragma once
// The parasitic hold fixer of Finalize as the run driver sees it. Until it
// is built it never writes the timing netlist.
class FDRGN_FINALIZE_PARASITICS {
public:
    // Whether the hold fixer has written the timing netlist in this
    // Finalize run.
    static bool has_written_out_tdb;
};
