/*
 * Answers the build-kind query through the journal, false by default.
 */
#include "suite/fit/gen_debug.h"

#include "suite/base/journal.h"

bool gen_debug_is_customer_build() { return suite::record_bool("gen_debug_is_customer_build", false); }
