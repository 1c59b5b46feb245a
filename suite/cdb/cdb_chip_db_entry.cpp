/*
 * Turns the chip's networks of routing-graph nodes into routing trees over its atom netlist, and
 * answers which netlist, family and routing the chip has. Conversion indexes the netlist's
 * terminals by pin, checks every tree, and only then edits the routing and empties the networks.
 * The netlist and family answers depend on whether the entry was built over a design or over a
 * netlist of its own. The switch for using routing trees is a separate world value that the
 * conversion does not read.
 */
#include "suite/cdb/cdb_chip_db_entry.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/khd.h"

namespace {

// The name of the edit scope that writes converted trees.
const char* const CONVERT_MODIFIER_NAME = "cdb_chip_networks";

struct CDB_RE_ROUTING_INI_SLOT {
    bool use = true;
};

// The terminals of a netlist by the pin their first port map names.
struct PIN_TERMINALS {
    std::unordered_map<std::uint32_t, CDB_ATOM_OTERM*> driver;
    std::unordered_map<CDB_ATOM_OTERM*, std::vector<std::pair<std::uint32_t, CDB_ATOM_ITERM*>>> sinks;
};

PIN_TERMINALS pin_terminals(CDB_ATOM_NETLIST* netlist, const U2B2_PORT_MAP_INTERFACE& maps) {
    PIN_TERMINALS out;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            const std::uint32_t pin = maps.get_first_physical_port(oterm->get_logical_port());
            if (pin == U2B2_PORT_MAP_INTERFACE::INVALID) continue;
            // emplace keeps the first terminal found for a pin: if A and then B map to pin 40,
            // driver[40] stays A.
            out.driver.emplace(pin, oterm);
            // Makes the entry even when no sink is mapped, so each terminal in driver also has a
            // list in sinks and the conversion's at() finds it.
            auto& sinks = out.sinks[oterm];
            for (CDB_ATOM_ITERM* sink : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
                const std::uint32_t sink_pin = maps.get_first_physical_port(sink->get_logical_port());
                if (sink_pin != U2B2_PORT_MAP_INTERFACE::INVALID) sinks.emplace_back(sink_pin, sink);
            }
        }
    return out;
}

}  // namespace

CDB_CHIP_DB_ENTRY::CDB_CHIP_DB_ENTRY(const KHD_DESIGN* design)
    : m_design(design), m_routing(std::make_unique<CDB_RE_ROUTING>()) {}

CDB_CHIP_DB_ENTRY::CDB_CHIP_DB_ENTRY(std::unique_ptr<CDB_ATOM_NETLIST> netlist)
    : m_design(nullptr), m_own_netlist(std::move(netlist)), m_routing(std::make_unique<CDB_RE_ROUTING>()) {}

// Defined here because the header only forward-declares the netlist and routing types, and
// unique_ptr needs them complete to delete them.
CDB_CHIP_DB_ENTRY::~CDB_CHIP_DB_ENTRY() = default;

// ---- chip family ----
DEV_FAMILY_ENUM CDB_CHIP_DB_ENTRY::get_base_family_enum() const {
    // A design whose part is not found answers invalid; it does not fall back to the current
    // device.
    if (m_design != nullptr) {
        const DEV_PART_RECORD* part = suite::dev_find_part(m_design->get_part());
        return part != nullptr ? part->base_family : DEV_FAMILY_INVALID;
    }
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_basic_info()->get_base_family_enum() : DEV_FAMILY_INVALID;
}
// ---- end chip family ----

CDB_ATOM_NETLIST* CDB_CHIP_DB_ENTRY::get_atom_netlist() const {
    if (m_own_netlist) return m_own_netlist.get();
    const KHD_PARTITION* top = m_design ? m_design->get_top_partition() : nullptr;
    return top ? top->get_netlist() : nullptr;
}

void CDB_CHIP_DB_ENTRY::set_atom_netlist(CDB_ATOM_NETLIST* netlist) {
    suite::journal_add("CDB_CHIP_DB_ENTRY::set_atom_netlist()");
    if (netlist != get_atom_netlist()) KORVANE_FAIL_IN("SUITE", "netlist == get_atom_netlist()");
}

bool CDB_CHIP_DB_ENTRY::has_routing_information() const {
    for (const NETWORK& network : m_networks)
        if (!network.empty()) return true;
    const CDB_RE_ROUTING& routing = *m_routing;
    // Erased nodes keep their index in the forest, so they are skipped before their value is read.
    for (int n = 0; n < routing.forest().size(); ++n)
        if (!routing.is_erased(n) && cdb_re_routing_is_element(routing.get_value(n))) return true;
    return false;
}

bool CDB_CHIP_DB_ENTRY::convert_to_cdb_re_routing(const U2B2_PORT_MAP_INTERFACE* port_maps) {
    // Counted before the checks because the call is recorded even when it then returns false.
    // Networks with 2, 0 and 1 roots record 3.
    int trees = 0;
    for (const NETWORK& network : m_networks)
        for (int r = network.first_root(); r != -1; r = network.next_sibling(r)) ++trees;
    suite::record("CDB_CHIP_DB_ENTRY::convert_to_cdb_re_routing", trees);
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (netlist == nullptr || port_maps == nullptr || port_maps->get_port_map_db() == nullptr || device == nullptr)
        return false;
    const DYGR_ROUTE_INFO& route = *device->get_route_info();
    const PIN_TERMINALS pins = pin_terminals(netlist, *port_maps);
    // Maps a node id outside the graph to the illegal id instead of looking it up: with 100 nodes,
    // -1 and 100 are illegal and 99 is looked up.
    const auto gid_of = [&route](int node) -> std::uint32_t {
        if (node < 0 || static_cast<std::uint32_t>(node) >= route.get_node_count()) return DEV_ILLEGAL_GLOBAL_ID;
        return route.get_global_id(static_cast<std::uint32_t>(node));
    };
    // Everything is checked before the routing changes.
    for (const NETWORK& network : m_networks)
        for (int r = network.first_root(); r != -1; r = network.next_sibling(r)) {
            for (int n : network.pre_order(r))
                if (gid_of(network.value(n)) == DEV_ILLEGAL_GLOBAL_ID) return false;
            // Guarantees that the driver lookup in the writing pass below succeeds.
            if (!pins.driver.count(gid_of(network.value(r)))) return false;
        }

    if (m_routing->get_atom_netlist() != netlist) m_routing->attach_atom_netlist(netlist, CDB_TRAVERSE::FLATTEN);
    CDB_RE_ROUTING_MODIFIER modifier(*m_routing, CONVERT_MODIFIER_NAME);
    std::unordered_map<std::uint32_t, int> node_of_pin;
    for (const NETWORK& network : m_networks)
        for (int r = network.first_root(); r != -1; r = network.next_sibling(r)) {
            CDB_ATOM_OTERM* driver = pins.driver.at(gid_of(network.value(r)));
            // Trees whose roots share a pin share a driver, so the one converted later replaces
            // the earlier.
            modifier.erase(driver);
            const int source = modifier.insert_source(driver);
            std::unordered_map<int, int> copy;  // network node -> routing node
            node_of_pin.clear();
            // Pre-order visits a parent before its children, so copy already holds the parent. The
            // root pin gets its own node below the source: root 7 with child 9 becomes source,
            // then 7's global id, then 9's.
            for (int n : network.pre_order(r)) {
                const int parent = network.parent(n);
                const std::uint32_t gid = gid_of(network.value(n));
                const int id = modifier.append_child(n == r ? source : copy.at(parent), gid);
                copy.emplace(n, id);
                // If an id occurs twice in a tree, the first node in pre-order keeps it and takes
                // the sinks. The map is cleared per tree so that pins of another net cannot match.
                node_of_pin.emplace(gid, id);
            }
            for (const auto& [pin, sink] : pins.sinks.at(driver)) {
                auto it = node_of_pin.find(pin);
                if (it != node_of_pin.end()) modifier.insert_sink(it->second, sink);
            }
        }
    // Emptied only after all trees are written, so repeating the call finds no roots and does not
    // replace the trees again.
    for (NETWORK& network : m_networks) network.clear();
    return true;
}

bool CDB_RE_ROUTING_INI::use_cdb_re_routing() { return suite::world_slot<CDB_RE_ROUTING_INI_SLOT>().use; }

void CDB_RE_ROUTING_INI::set_use_cdb_re_routing(bool use) {
    bool& current = suite::world_slot<CDB_RE_ROUTING_INI_SLOT>().use;
    if (current == use) return;
    suite::record("CDB_RE_ROUTING_INI::set_use_cdb_re_routing", use);
    current = use;
}

// ---- compilation entry ----

CDB_DB_ENTRIES::CDB_DB_ENTRIES(std::unique_ptr<CDB_CHIP_DB_ENTRY> own) : m_own(std::move(own)) {}

CDB_DB_ENTRIES::~CDB_DB_ENTRIES() = default;

// An own chip wins even while a design is open. Otherwise the lookup runs on each call, so the
// answer follows the current settings.
CDB_CHIP_DB_ENTRY* CDB_DB_ENTRIES::get_chip_db_entry() const {
    if (m_own) return m_own.get();
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    return design ? design->get_current_settings()->get_chip_entry() : nullptr;
}
