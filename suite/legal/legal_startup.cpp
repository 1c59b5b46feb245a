/*
 * Each start-up call only journals its own name, changing nothing here.
 */
#include "suite/legal/legal_startup.h"

#include "suite/base/journal.h"

void lale_initialize_threads() { suite::record("lale_initialize_threads"); }
void lab_dummy() { suite::record("lab_dummy"); }
