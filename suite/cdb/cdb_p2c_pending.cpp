// Temporary bodies of netlist queries that the depopulation work owns; they
// go when its versions land.
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

bool CDB_ATOM_OTERM::has_fanout_exactly(std::size_t count, CDB_TRAVERSE traverse) const {
    std::size_t seen = 0;
    for (const CDB_ATOM_ITERM* sink : cfanout(traverse)) {
        (void)sink;
        if (++seen > count) return false;
    }
    return seen == count;
}

bool CDB_ATOM_ITERM::is_logical_gnd() const { return m_source == nullptr && get_tie() == CDB_ATOM_TIE_GND; }
