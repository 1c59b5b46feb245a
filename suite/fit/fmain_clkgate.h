#pragma once
// Fitter main library: the clock-gate fanout rewirer interface. The host
// installs an object of a derived class; the placer reports every atom
// location to it, runs work() and releases the locations. Virtual slots in
// this order: destructor, work, set_atom_location, free_all_atom_locations.
// Objects are kept in the ledger as FMAIN_CLKGATE_FANOUT_REWIRER.
class FMAIN_CLKGATE_FANOUT_REWIRER {
public:
    FMAIN_CLKGATE_FANOUT_REWIRER();
    virtual ~FMAIN_CLKGATE_FANOUT_REWIRER();  // slot 0
    FMAIN_CLKGATE_FANOUT_REWIRER(const FMAIN_CLKGATE_FANOUT_REWIRER&) = delete;
    FMAIN_CLKGATE_FANOUT_REWIRER& operator=(const FMAIN_CLKGATE_FANOUT_REWIRER&) = delete;

    // Whether any fanout was moved.
    virtual bool work() = 0;                                          // slot 1
    virtual void set_atom_location(int atom_id, int x, int y) = 0;   // slot 2
    virtual void free_all_atom_locations() = 0;                       // slot 3
};
