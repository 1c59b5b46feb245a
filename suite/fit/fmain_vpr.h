#pragma once
// Placer facade of the fitter main library (recording). Made by
// FMAIN_ENV::set_vpr20k_facade(), kept in the ledger as FMAIN_VPR_FACADE,
// deleted by its user. Every operation journals "FMAIN_VPR_FACADE::<op>(<args>)";
// the bool operations answer the script of that name, default true, except
// place_route_and_finalize, which runs place, route and finalize and stops at
// the first that fails. Every operation may also be called after unload().
// The virtual operations are declared in the order of the facade's table.
#include "suite/base/world.h"

class FMAIN_VPR_FACADE : public suite::LEDGER_OBJECT {
public:
    FMAIN_VPR_FACADE() : LEDGER_OBJECT("FMAIN_VPR_FACADE") {}
    ~FMAIN_VPR_FACADE() override = default;  // slot 0

    virtual bool place_route_and_finalize();                  // slot 1
    virtual void unload();                                    // slot 2
    virtual void prepare_route();                             // slot 3
    virtual void prepare_fixup_route();                       // slot 4
    virtual void prepare_finalize();                          // slot 5
    virtual bool place();                                     // slot 6
    virtual bool global_route();                              // slot 7
    virtual bool route();                                     // slot 8
    virtual bool finalize();                                  // slot 9
    virtual bool post_place_operation();                      // slot 10
    virtual void begin_operation(int mode);                   // slot 11
    virtual void end_operation(int mode);                     // slot 12
    virtual void run_bsyn_step(const char* step);             // slot 13
    virtual bool run_place_fixup_bsyn();                      // slot 14
    // Out values: scripts "FMAIN_VPR_FACADE::run_post_route_fixup.a" / ".b",
    // default false.
    virtual bool run_post_route_fixup(bool* a, bool* b);      // slot 15
};
