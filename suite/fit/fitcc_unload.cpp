/*
 * Both calls journal just their name and the stage; no device data moves.
 */
#include "suite/fit/fitcc_unload.h"

#include "suite/base/journal.h"

void FITCC_UNLOAD::unload_device_data(int stage) { suite::record("FITCC_UNLOAD::unload_device_data", stage); }

void FITCC_UNLOAD::reload_device_data(int stage) { suite::record("FITCC_UNLOAD::reload_device_data", stage); }
