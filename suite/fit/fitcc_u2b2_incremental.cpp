// Port maps after routing edits: the blocks of the atoms whose trees changed.
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing_incremental.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdc.h"

// Gathers the ids of atoms whose port maps need refilling into one set and passes it to
// fill_port_maps. The first method merges three sources: atoms at the given locations, ids named
// directly, and atoms owning changed oterms. The second takes ids only and writes no journal
// record.
bool FITCC_ENV::run_u2b2(bool incremental, const std::set<std::uint32_t>& locations,
                         const std::set<std::uint32_t>& atoms_b, const CDB_RE_ROUTING_INCREMENTAL_DB* routing_db,
                         std::set<std::uint32_t>* out_a, std::set<std::uint32_t>* out_b) {
    TDC_ATOM_ID_SET stale;
    if (!locations.empty() && get_atom_netlist() != nullptr)
        for (CDB_ATOM_NODE* atom : get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (locations.count(atom->get_location_index()) != 0) stale.insert(atom->get_id());
    for (std::uint32_t id : atoms_b) stale.insert(id);
    if (routing_db != nullptr)
        for (const CDB_ATOM_OTERM* oterm : routing_db->get_changed_oterms()) stale.insert(oterm->get_node()->get_id());
    // The flag is inverted: an incremental run passes false, as the refill method below does.
    const bool ok = fill_port_maps(!incremental, &stale);
    // Ids are added to what the out sets already hold, even when ok is false.
    for (std::uint32_t id : stale) {
        if (out_a != nullptr) out_a->insert(id);
        if (out_b != nullptr) out_b->insert(id);
    }
    return suite::record_bool(
        "FITCC_ENV::run_u2b2", ok, incremental, static_cast<int>(locations.size()), static_cast<int>(atoms_b.size()),
        routing_db ? std::to_string(routing_db->get_changed_oterms().size()) : std::string("null"),
        out_a ? "set" : "null", out_b ? "set" : "null");
}

bool FITCC_ENV::refill_port_maps_of_atoms(const std::set<std::uint32_t>& atom_ids) {
    // True can also mean that nothing was refilled.
    if (!m_u2b2 || atom_ids.empty()) return true;
    TDC_ATOM_ID_SET stale;
    for (std::uint32_t id : atom_ids) stale.insert(id);
    return fill_port_maps(false, &stale);
}
