// Placement without optimisation: every atom at its location assignment.
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

namespace FITX {

// Nothing checks whether the location is taken or the atom already placed:
// the assignment wins.
void place_constrained_atoms(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die_info) {
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (const boost::optional<LOCATION> location = get_constrained_location(atom, die_info))
            set_atom_location(atom, *location);
}

}  // namespace FITX
