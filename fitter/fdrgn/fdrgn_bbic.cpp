// Placeholder until fast preservation is built: never active, nothing to
// push or restore.
#include "fitter/fdrgn/fdrgn_bbic.h"

bool fdrgn_bbic_is_active() { return false; }

void bbic_push_routing_to_partitions() {}

void bbic_restore_all_partitions() {}
