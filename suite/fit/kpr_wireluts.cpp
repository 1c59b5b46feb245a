/*
 * Tells whether a wire LUT stands at the edge of a partial-reconfiguration partition. Both queries
 * first use a shared helper to match the atom's parent netlist to such a partition, then look one
 * connection away for a port.
 */
#include "suite/fit/kpr_wireluts.h"

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/khd.h"

namespace {

// A wire LUT whose netlist is a partial-reconfiguration partition's.
bool is_pr_partition_wirelut(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_wire_lut() || atom->get_parent_netlist() == nullptr) return false;
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    if (design == nullptr) return false;
    // The first partition with the atom's netlist decides, even when its answer is false.
    for (const KHD_PARTITION* p : design->get_partitions())
        if (p->get_netlist() == atom->get_parent_netlist()) return p->is_pr();
    return false;
}

}  // namespace

namespace KPR {

bool WIRELUTS::is_pr_input_wirelut(const CDB_ATOM_NODE* atom) {
    if (!is_pr_partition_wirelut(atom)) return false;
    for (const CDB_ATOM_ITERM* t : atom->citerms()) {
        // An input may have no source, so null is skipped; one port-driven input is enough.
        const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::LOCAL);
        if (source != nullptr && source->get_node()->is_port()) return true;
    }
    return false;
}

bool WIRELUTS::is_pr_output_wirelut(const CDB_ATOM_NODE* atom) {
    if (!is_pr_partition_wirelut(atom)) return false;
    for (const CDB_ATOM_OTERM* o : atom->coterms())
        for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t != nullptr; t = t->get_next_fanout(0))
            if (t->get_node()->is_port()) return true;
    return false;
}

}  // namespace KPR
