/*
 * Finds an I/O pad's output buffer by checking the local source of each input in turn; inputs
 * without a source are skipped and the first match wins.
 */
#include "suite/fit/cut_io.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

CDB_ATOM_NODE* CUT_ATOM_IO::get_output_buffer(const CDB_ATOM_NODE* pad) {
    if (pad == nullptr) return nullptr;
    for (const CDB_ATOM_ITERM* t : pad->citerms()) {
        const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::LOCAL);
        if (source != nullptr && source->get_node()->is_io_obuf()) return source->get_node();
    }
    return nullptr;
}
