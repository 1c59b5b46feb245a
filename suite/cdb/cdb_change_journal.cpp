/*
 * Holds one global journal pointer without owning it; installing returns the old one for later
 * restoring.
 */
#include "suite/cdb/cdb_change_journal.h"

namespace {
CDB_CHANGE_JOURNAL* g_journal = nullptr;
}  // namespace

CDB_CHANGE_JOURNAL* cdb_change_journal() { return g_journal; }

CDB_CHANGE_JOURNAL* cdb_set_change_journal(CDB_CHANGE_JOURNAL* journal) {
    CDB_CHANGE_JOURNAL* old = g_journal;
    g_journal = journal;
    return old;
}
