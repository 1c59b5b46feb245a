/*
 * Enters each rewirer in the ledger under one name and removes it when it is destroyed.
 */
#include "suite/fit/fmain_clkgate.h"

#include "suite/base/world.h"

FMAIN_CLKGATE_FANOUT_REWIRER::FMAIN_CLKGATE_FANOUT_REWIRER() {
    suite::ledger_add("FMAIN_CLKGATE_FANOUT_REWIRER", this);
}

FMAIN_CLKGATE_FANOUT_REWIRER::~FMAIN_CLKGATE_FANOUT_REWIRER() {
    suite::ledger_remove("FMAIN_CLKGATE_FANOUT_REWIRER", this);
}
