#pragma once
// Clock-gate fanout rewiring: a clock gate may be present as a group of
// sector-level copies (metadata "SECTOR_LEVEL_CLK_GATE_GROUP", one copy
// marked "SECTOR_LEVEL_CLK_GATE" = "ORIGINAL"). Once atoms have locations,
// every clocked fanout moves to the gate of its group whose clock region
// holds it, so that each gate feeds only its own sector. The fitter main
// library drives the object: set_atom_location for each placed atom, work(),
// free_all_atom_locations().
#include <memory>

#include "suite/fit/fmain_clkgate.h"

class FITCC_ENV;
class FDRGN_CLKGATE_FANOUT_REWIRER_IMPL;

class FDRGN_CLKGATE_FANOUT_REWIRER : public FMAIN_CLKGATE_FANOUT_REWIRER {
public:
    explicit FDRGN_CLKGATE_FANOUT_REWIRER(FITCC_ENV* env);
    ~FDRGN_CLKGATE_FANOUT_REWIRER() override;

    // True when at least one fanout was moved.
    bool work() override;
    // Records or overwrites the atom's location.
    void set_atom_location(int atom_id, int x, int y) override;
    void free_all_atom_locations() override;

private:
    std::unique_ptr<FDRGN_CLKGATE_FANOUT_REWIRER_IMPL> m_impl;
};
