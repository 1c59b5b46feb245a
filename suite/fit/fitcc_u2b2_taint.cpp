// Port maps of the tainted atoms, and the atoms an incremental delay
// annotation must visit for them.
#include <set>
#include <string>
#include <vector>

#include "suite/base/journal.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdc.h"

// Refills port maps through the taint manager, then turns its tainted ids into the list of atoms
// to visit. Each tainted atom brings in the atoms driving its inputs: if atom 7 is tainted and
// driven by 3 and 9, the list is 3, 7, 9. The result reports the refill alone.
bool FITCC_ENV::run_u2b2_and_expand_taint_list(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager,
                                               std::vector<CDB_ATOM_NODE*>* atoms) {
    std::string what;
    const bool ok = fill_port_maps_of_tainted(taint_manager, &what);
    std::set<std::uint32_t> ids;
    FITCC_DESIGN* design = get_design();
    if (taint_manager != nullptr && design != nullptr) {
        // Under global taint the whole netlist is taken, so no driver search is needed.
        if (taint_manager->is_globally_tainted()) {
            if (CDB_ATOM_NETLIST* netlist = get_atom_netlist())
                for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) ids.insert(atom->get_id());
        } else {
            for (const std::uint32_t id : taint_manager->get_set_of_tainted_atom_ids()) {
                CDB_ATOM_NODE* atom = design->get_atom(id);
                if (atom == nullptr) continue;
                ids.insert(id);
                // A chain on an input delays the connection from its driver.
                for (CDB_ATOM_ITERM* t : atom->iterms())
                    if (const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::FLATTEN))
                        if (source->get_node() != nullptr) ids.insert(source->get_node()->get_id());
            }
        }
        // Must stay after the loop above, which reads these ids.
        taint_manager->clear_tainted_atom_ids();
    }
    if (atoms != nullptr) {
        atoms->clear();
        // With a null design ids is empty, so design is not dereferenced here. The set gives
        // ascending order without duplicates.
        for (const std::uint32_t id : ids)
            if (CDB_ATOM_NODE* atom = design->get_atom(id)) atoms->push_back(atom);
    }
    suite::journal_add("FITCC_ENV::run_u2b2_and_expand_taint_list(" + what + ", " + std::to_string(ids.size()) +
                       ") -> " + (ok ? "true" : "false"));
    return ok;
}
