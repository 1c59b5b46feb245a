/*
 * Answers get_routing with one shared, empty routing that is built at the first call.
 */
#include "suite/cdb/cdb_chip_regpack_tmp.h"

#include "suite/cdb/cdb_re_routing.h"

const CDB_RE_ROUTING& CDB_CHIP_DB_ENTRY::get_routing() const {
    static const CDB_RE_ROUTING empty;
    return empty;
}
