/*
 * Keeps side data about atoms outside the netlist: symbols by atom id and key, port name lists by
 * logical port, and a growing list of clusters. The instance sits in a slot of the current world,
 * so each world has its own data. A setter or deleter first hands the open change journal, if
 * there is one, a closure that restores the old state, and only then changes its container.
 * Lookups return copies or null symbols for missing entries, except for clusters, which are
 * returned by reference.
 */
#include "suite/cdb/a2c.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/msg/msg.h"

namespace {

struct A2C_SLOT {
    std::unique_ptr<A2C_INTERFACE> instance;
};

std::string port_label(KSYM port, std::uint16_t index) {
    return std::string(port.cname()) + "[" + std::to_string(index) + "]";
}

}  // namespace

// Only the call that builds the instance is journalled; later calls return the same pointer, which
// the slot owns.
A2C_INTERFACE* A2C_INTERFACE::get_or_create_instance() {
    A2C_SLOT& slot = suite::world_slot<A2C_SLOT>();
    if (!slot.instance) {
        slot.instance = std::make_unique<A2C_INTERFACE>();
        suite::record("A2C_INTERFACE::get_or_create_instance");
    }
    return slot.instance.get();
}

// An open change journal gets the entry as it stands, to put back on undo.
void A2C_INTERFACE::metadata_will_change(std::uint32_t atom_id) {
    CDB_CHANGE_JOURNAL* journal = cdb_change_journal();
    if (journal == nullptr) return;
    // The optional tells an atom without an entry from one with a map: undo erases the entry in
    // the first case and writes the old map back in the second.
    std::optional<std::map<KSYM, KSYM>> saved;
    if (auto it = m_metadata.find(atom_id); it != m_metadata.end()) saved = it->second;
    // The closure holds this and its own copy of the map, so later edits do not alter what it
    // restores, but the instance must outlive it.
    journal->side_data_will_change([this, atom_id, saved]() {
        if (saved)
            m_metadata[atom_id] = *saved;
        else
            m_metadata.erase(atom_id);
    });
}

// Same scheme as metadata_will_change, for the whole name list of one port. It has to run before
// the list is touched, or the changed list would be saved as the old one.
void A2C_INTERFACE::mapping_will_change(const CDB_ATOM_LOGICAL_PORT& port) {
    CDB_CHANGE_JOURNAL* journal = cdb_change_journal();
    if (journal == nullptr) return;
    std::optional<MAPPING> saved;
    if (auto it = m_mappings.find(port); it != m_mappings.end()) saved = it->second;
    journal->side_data_will_change([this, port, saved]() {
        if (saved)
            m_mappings[port] = *saved;
        else
            m_mappings.erase(port);
    });
}

A2C_INTERFACE* A2C_INTERFACE::get_instance() {
    // find only looks the slot up, so asking for the instance does not create one.
    A2C_SLOT* slot = suite::world().find<A2C_SLOT>();
    return slot ? slot->instance.get() : nullptr;
}

void A2C_INTERFACE::set_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key, KSYM value) {
    set_atom_metadata(atom->get_id(), key, value);
}

void A2C_INTERFACE::set_atom_metadata(std::uint32_t atom_id, KSYM key, KSYM value) {
    metadata_will_change(atom_id);
    // Creates the atom's map on first use and overwrites an earlier value for the same key.
    m_metadata[atom_id][key] = value;
}

KSYM A2C_INTERFACE::get_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const {
    return get_atom_metadata(atom->get_id(), key);
}

KSYM A2C_INTERFACE::get_atom_metadata(std::uint32_t atom_id, KSYM key) const {
    auto it = m_metadata.find(atom_id);
    if (it == m_metadata.end()) return KSYM();
    auto v = it->second.find(key);
    return v == it->second.end() ? KSYM() : v->second;
}

bool A2C_INTERFACE::has_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const {
    // A key stored with a null value counts as absent here, since the test is on the value and not
    // on the key.
    return !get_atom_metadata(atom, key).is_null();
}

bool A2C_INTERFACE::delete_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) {
    auto it = m_metadata.find(atom->get_id());
    // Tested before the journal is told, so a call that deletes nothing leaves no undo entry.
    if (it == m_metadata.end() || !it->second.count(key)) return false;
    metadata_will_change(atom->get_id());
    it->second.erase(key);
    // An atom whose last key goes loses its entry too, so no empty maps remain in m_metadata.
    if (it->second.empty()) m_metadata.erase(it);
    return true;
}

std::map<KSYM, KSYM> A2C_INTERFACE::get_all_atom_metadata(std::uint32_t atom_id) const {
    auto it = m_metadata.find(atom_id);
    return it == m_metadata.end() ? std::map<KSYM, KSYM>() : it->second;
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_ITERM* iterm, KSYM port_name) {
    set_atom_mapping(iterm->get_logical_port(), port_name);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_OTERM* oterm, KSYM port_name) {
    set_atom_mapping(oterm->get_logical_port(), port_name);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port, KSYM port_name) {
    mapping_will_change(port);
    // Names are appended without a check for duplicates: setting the same name twice lists it
    // twice.
    m_mappings[port].push_back(port_name);
}

A2C_INTERFACE::MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_ITERM* iterm) const {
    return get_atom_mapping(iterm->get_logical_port());
}

A2C_INTERFACE::MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_OTERM* oterm) const {
    return get_atom_mapping(oterm->get_logical_port());
}

A2C_INTERFACE::MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port) const {
    auto it = m_mappings.find(port);
    return it == m_mappings.end() ? MAPPING() : it->second;
}

bool A2C_INTERFACE::delete_atom_mapping(const CDB_ATOM_LOGICAL_PORT& port) {
    if (!m_mappings.count(port)) return false;
    mapping_will_change(port);
    return m_mappings.erase(port) != 0;
}

std::uint32_t A2C_INTERFACE::add_cluster(std::vector<ATOM_AT> atoms) {
    // The count is captured before the push, so undo cuts the list back to it: with 3 clusters
    // present the new one gets index 3 and undo resizes to 3.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal())
        journal->side_data_will_change([this, count = m_clusters.size()]() { m_clusters.resize(count); });
    m_clusters.push_back(std::move(atoms));
    return static_cast<std::uint32_t>(m_clusters.size() - 1);
}

// The reference points into m_clusters, and a later add_cluster may reallocate that vector, so it
// should not be held across one.
const std::vector<A2C_INTERFACE::ATOM_AT>& A2C_INTERFACE::get_cluster_of_atoms(std::uint32_t cluster) const {
    KORVANE_CHECK_IN("SUITE", cluster < get_num_clusters());
    return m_clusters[cluster];
}

std::string A2C_INTERFACE::debug_dump_text(CDB_ATOM_NETLIST* netlist) const {
    std::ostringstream out;
    if (netlist == nullptr) return out.str();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        std::vector<std::string> lines;
        auto meta = m_metadata.find(atom->get_id());
        if (meta != m_metadata.end()) {
            std::vector<std::pair<std::string, std::string>> named;
            for (const auto& [k, v] : meta->second) named.emplace_back(k.cname(), v.cname());
            // The map is ordered by symbol, so the pairs are sorted as text to get the output in
            // name order.
            std::sort(named.begin(), named.end());
            for (const auto& [k, v] : named) lines.push_back("  meta " + k + "=" + v);
        }
        // m_mappings is walked in full for each atom, so the cost grows with atoms times mapped
        // ports.
        for (const auto& [port, names] : m_mappings)
            if (port.get_atom_id() == atom->get_id())
                for (const KSYM name : names)
                    lines.push_back("  map " + port_label(port.get_port(), port.get_index()) + " -> " + name.cname());
        if (lines.empty()) continue;
        out << "atom " << atom->get_string_hpath() << '\n';
        for (const auto& l : lines) out << l << '\n';
    }
    return out.str();
}

bool A2C_INTERFACE::debug_dump(CDB_ATOM_NETLIST* netlist, const std::string& path) const {
    suite::record("A2C_INTERFACE::debug_dump", path);
    return suite::fio_write_text(path, debug_dump_text(netlist));
}
