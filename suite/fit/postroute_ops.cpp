/*
 * Records the calls of the port-map check and the directive generator, noting pointers only as
 * present or null. A generator comes from create(), because its constructor is private, and its
 * caller must delete it.
 */
#include "suite/fit/postroute_ops.h"

#include "suite/base/journal.h"

bool U2B2_CHECK_OP::work(CDB_CHIP_DB_ENTRY* chip) {
    return suite::record_bool("U2B2_CHECK_OP::work", true, chip ? "chip" : "null");
}

A2C_DIRECTIVE_GENERATOR* A2C_DIRECTIVE_GENERATOR::create(unsigned family, CDB_CHIP_DB_ENTRY* chip,
                                                         DBCM_BUNDLE* bundle) {
    suite::record("A2C_DIRECTIVE_GENERATOR::create", family, chip ? "chip" : "null", bundle ? "bundle" : "null");
    return new A2C_DIRECTIVE_GENERATOR();
}

bool A2C_DIRECTIVE_GENERATOR::generate_directives() {
    return suite::record_bool("A2C_DIRECTIVE_GENERATOR::generate_directives", true);
}
