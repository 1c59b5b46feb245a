/*
 * Stores which values, such as physical ports, each logical port of an atom is mapped to, and
 * decides which terminals need a pin. The database keeps its entries in first-mapped order and
 * finds them through a separate hash table of entry numbers, so a change to the entries has to be
 * carried into the table. Each entry owns a container that packs its mappings as nothing, one
 * inline store or a heap block, and rebuilds that form on every change. The terminal helpers
 * compare place gids and tile types to tell links inside a block from connections that need a pin.
 * Interface objects and configuration locations are world values with their own reset calls.
 */
#include "suite/dev/u2b2.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/world.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/base/world.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev_vocabulary.h"

// ---- container -------------------------------------------------------------------

U2B2_PORT_MAP_CONTAINER::U2B2_PORT_MAP_CONTAINER(const U2B2_PORT_MAP_CONTAINER& other) { set_stores(other.stores()); }

// Copying the fields copies m_list, which points into the heap block; moving m_block keeps that
// block at its address, so the pointer stays right. The source must then forget its list, or it
// would read a block it no longer owns. A copy cannot do this and packs a new block through
// set_stores.
U2B2_PORT_MAP_CONTAINER::U2B2_PORT_MAP_CONTAINER(U2B2_PORT_MAP_CONTAINER&& other) noexcept
    : U2B2_PORT_MAP_CONTAINER_FIELDS(other), m_block(std::move(other.m_block)) {
    other.m_list = nullptr;
    other.m_is_single = false;
}

U2B2_PORT_MAP_CONTAINER& U2B2_PORT_MAP_CONTAINER::operator=(const U2B2_PORT_MAP_CONTAINER& other) {
    if (&other != this) set_stores(other.stores());
    return *this;
}

U2B2_PORT_MAP_CONTAINER& U2B2_PORT_MAP_CONTAINER::operator=(U2B2_PORT_MAP_CONTAINER&& other) noexcept {
    // Without this test a self-move would end by clearing m_list and lose the mappings.
    if (&other != this) {
        static_cast<U2B2_PORT_MAP_CONTAINER_FIELDS&>(*this) = other;
        m_block = std::move(other.m_block);
        other.m_list = nullptr;
        other.m_is_single = false;
    }
    return *this;
}

std::vector<U2B2_PORT_MAP_STORE> U2B2_PORT_MAP_CONTAINER::stores() const {
    if (m_is_single) return {m_single};
    return std::vector<U2B2_PORT_MAP_STORE>(list_begin(), list_end());
}

// Packs the stores into the smallest fitting form: none, one inline, a short list behind a tag
// word, or a long list behind two pointers. Everything is reset first so that no field of the
// former form survives. Callers in this class pass a separate vector, so freeing m_block here does
// not destroy the input.
void U2B2_PORT_MAP_CONTAINER::set_stores(const std::vector<U2B2_PORT_MAP_STORE>& stores) {
    m_list = nullptr;
    m_is_single = false;
    m_single = {U2B2_PORT_MAP_TYPE_NONE, 0};
    m_block.reset();
    if (stores.empty()) return;
    if (stores.size() == 1) {
        m_is_single = true;
        m_single = stores[0];
        return;
    }
    if (stores.size() <= TAGGED_LIST_MAX) {
        // Tag word, then the stores (two stores per word).
        std::size_t words =
            1 + (stores.size() * sizeof(U2B2_PORT_MAP_STORE) + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t);
        m_block.reset(new std::uintptr_t[words]());
        // The count sits above a low bit of 1, so three stores give 7. In the long form this word
        // is an aligned address with a low bit of 0, which tells the two forms apart. Three stores
        // take four words in all, the tag included.
        m_block[0] = (static_cast<std::uintptr_t>(stores.size()) << 1) | 1u;
        std::copy(stores.begin(), stores.end(), reinterpret_cast<U2B2_PORT_MAP_STORE*>(m_block.get() + 1));
    } else {
        // Begin and end pointers, then the stores (one per word).
        static_assert(sizeof(U2B2_PORT_MAP_STORE) == sizeof(std::uintptr_t), "a store is one word");
        // The two pointers refer to the block's own memory, so this form must not be copied word
        // by word to another address.
        m_block.reset(new std::uintptr_t[2 + stores.size()]);
        U2B2_PORT_MAP_STORE* heap = reinterpret_cast<U2B2_PORT_MAP_STORE*>(m_block.get() + 2);
        std::copy(stores.begin(), stores.end(), heap);
        m_block[0] = reinterpret_cast<std::uintptr_t>(heap);
        m_block[1] = reinterpret_cast<std::uintptr_t>(heap + stores.size());
    }
    m_list = m_block.get();
}

// Appends without looking for duplicates; merge checks for them itself. Each call unpacks and
// repacks the whole list, so its cost grows with the number of mappings of the port.
void U2B2_PORT_MAP_CONTAINER::add(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    std::vector<U2B2_PORT_MAP_STORE> all = stores();
    all.push_back({type, value});
    set_stores(all);
}

// Takes out the first match only. If the same pair was added twice, one stays and a second call is
// needed.
bool U2B2_PORT_MAP_CONTAINER::remove(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    std::vector<U2B2_PORT_MAP_STORE> all = stores();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const U2B2_PORT_MAP_STORE& s) { return s.type == type && s.value == value; });
    if (it == all.end()) return false;
    all.erase(it);
    set_stores(all);
    return true;
}

// An empty list makes set_stores stop after its reset steps, which frees the block as well.
void U2B2_PORT_MAP_CONTAINER::clear() { set_stores({}); }

// ---- database ------------------------------------------------------------------

U2B2_PORT_MAP_RANGE U2B2_PORT_MAP_DB::get(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type) const {
    // The range is made from the container's own iterators, and a change to the port's mappings
    // frees the block behind them. Do not hold a range across add or remove.
    const U2B2_PORT_MAP_CONTAINER* c = find(port);
    if (c == nullptr) return U2B2_PORT_MAP_RANGE{};
    return U2B2_PORT_MAP_RANGE{c->begin(type), c->end(type)};
}

U2B2_PORT_MAP_RANGE U2B2_PORT_MAP_DB::get(const CDB_ATOM_LOGICAL_PORT& port, bool physical) const {
    return get(port, physical ? U2B2_PORT_MAP_TYPE_PHYSICAL : U2B2_PORT_MAP_TYPE_NONE);
}

namespace {

// std::hash of a logical port mixes too little for a power-of-two table.
std::size_t port_hash(const CDB_ATOM_LOGICAL_PORT& port) {
    // The slot is taken from the low bits, while a multiplication carries differences upward; the
    // shift and xor bring them back down.
    const std::uint64_t h = std::hash<CDB_ATOM_LOGICAL_PORT>()(port) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

// Linear probing: returns the slot that holds the port, or else the free slot where it would go.
// The table must not be empty, its size must be a power of two for the mask to work, and one slot
// must be free or the loop would not end. With 16 slots and home 14, if 14 and 15 hold other ports
// the search goes on at 0.
std::size_t U2B2_PORT_MAP_DB::slot_of(const CDB_ATOM_LOGICAL_PORT& port) const {
    const std::size_t mask = m_table.size() - 1;
    std::size_t slot = port_hash(port) & mask;
    while (m_table[slot] != 0 && m_entries[m_table[slot] - 1].port != port) slot = (slot + 1) & mask;
    return slot;
}

// The size must be 0 or a power of two larger than the number of entries. Slots hold the entry
// index plus one, which leaves 0 to mean free.
void U2B2_PORT_MAP_DB::rebuild_table(std::size_t size) {
    std::vector<std::uint32_t>(size, 0).swap(m_table);
    if (size == 0) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) m_table[slot_of(m_entries[i].port)] = static_cast<std::uint32_t>(i + 1);
}

const U2B2_PORT_MAP_CONTAINER* U2B2_PORT_MAP_DB::find(const CDB_ATOM_LOGICAL_PORT& port) const {
    if (m_table.empty()) return nullptr;
    const std::uint32_t place = m_table[slot_of(port)];
    return place == 0 ? nullptr : &m_entries[place - 1].container;
}

void U2B2_PORT_MAP_DB::add(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    // The entry number plus one has to fit in 32 bits.
    KORVANE_CHECK_TEXT_IN("SUITE", m_entries.size() < 0xFFFFFFFFu, "port maps < 2^32 - 1");
    // Keeps the table at most half full, so probing meets a free slot. The first add makes 16
    // slots; with 8 entries, 2 * 9 exceeds 16 and the table grows to 32. This has to come before
    // slot_of, since growing moves the slots.
    if (2 * (m_entries.size() + 1) > m_table.size()) rebuild_table(std::max<std::size_t>(16, 2 * m_table.size()));
    const std::size_t slot = slot_of(port);
    if (m_table[slot] == 0) {
        m_entries.push_back(ENTRY{port, U2B2_PORT_MAP_CONTAINER()});
        // Taken after the push, so the size is already the new entry's index plus one.
        m_table[slot] = static_cast<std::uint32_t>(m_entries.size());
    }
    m_entries[m_table[slot] - 1].container.add(type, value);
}

// False means that nothing changed. When the last mapping goes, the entry goes too, so remove
// leaves no port with an empty container behind.
bool U2B2_PORT_MAP_DB::remove(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value) {
    if (m_table.empty()) return false;
    const std::uint32_t place = m_table[slot_of(port)];
    if (place == 0) return false;
    if (!m_entries[place - 1].container.remove(type, value)) return false;
    if (m_entries[place - 1].container.empty()) drop_entry(place - 1);
    return true;
}

// Drops the port with all its mappings, whatever their types.
bool U2B2_PORT_MAP_DB::remove_port(const CDB_ATOM_LOGICAL_PORT& port) {
    if (m_table.empty()) return false;
    const std::uint32_t place = m_table[slot_of(port)];
    if (place == 0) return false;
    drop_entry(place - 1);
    return true;
}

// Keeps the first-mapped order of the remaining ports.
void U2B2_PORT_MAP_DB::drop_entry(std::size_t index) {
    const std::size_t mask = m_table.size() - 1;
    // Out of the table, moving up every later entry of its probe run that
    // may not stay behind the hole.
    std::size_t hole = slot_of(m_entries[index].port);
    m_table[hole] = 0;
    for (std::size_t slot = (hole + 1) & mask; m_table[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t home = port_hash(m_entries[m_table[slot] - 1].port) & mask;
        // It stays when its home lies cyclically in (hole, slot].
        const bool stays = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
        if (stays) continue;
        m_table[hole] = m_table[slot];
        m_table[slot] = 0;
        hole = slot;
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    // Entries behind the erased one moved down by one, and their numbers follow: after erasing
    // index 2, place 5 becomes 4. This passes over the whole table, so remove_atom_ports rebuilds
    // once instead of calling drop_entry for each port.
    for (std::uint32_t& place : m_table)
        if (place > index + 1) --place;
}

// Asks drop once per entry and closes the gaps in place, keeping the order. If the second of four
// entries goes, the third and fourth move to indexes 1 and 2 and the size becomes 3.
void U2B2_PORT_MAP_DB::remove_atom_ports(const std::function<bool(std::uint32_t atom_id)>& drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (drop(m_entries[i].port.get_atom_id())) continue;
        if (kept != i) m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    // Nothing was dropped, so nothing was moved and the table still fits. This also covers an
    // empty database, which may have no table.
    if (kept == m_entries.size()) return;
    m_entries.resize(kept);
    // The same size will do, because there are now fewer entries than before.
    rebuild_table(m_table.size());
}

// Swapping with empty containers gives the memory back, which clear would not promise.
void U2B2_PORT_MAP_DB::reset() {
    std::deque<ENTRY>().swap(m_entries);
    std::vector<std::uint32_t>().swap(m_table);
}

// Writes one line per port that has a mapping of the given type, in first-mapped order, for
// example 7 NAME[2]: 0x00000010. An existing file is replaced, and false means that it could not
// be opened. Without a device the element names are left out.
bool U2B2_PORT_MAP_DB::debug_dump(const char* file, U2B2_PORT_MAP_TYPE_ENUM type, const DBCM_DEVICE* device) const {
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) return false;
    const DEV_DEVICE* dev = device != nullptr ? device->get_dev_device() : nullptr;
    for (const ENTRY& e : m_entries) {
        std::string line;
        for (const U2B2_PORT_MAP_STORE& st : e.container.stores()) {
            if (st.type != type) continue;
            char value[16];
            std::snprintf(value, sizeof value, " 0x%08X", st.value);
            line += value;
            // An element name is looked up only for values with the top bit set, and all ones is
            // excluded although it has that bit.
            if (dev != nullptr && (st.value & 0x80000000u) != 0 && st.value != 0xFFFFFFFFu)
                if (const DEV_ELEMENT_ENUM element = dev->get_route_info()->get_dev_element_from_gid(st.value);
                    element != 0)
                    line += std::string(" (") + dev_element_name(element) + ")";
        }
        if (line.empty()) continue;
        std::fprintf(out, "%u %s[%u]:%s\n", e.port.get_atom_id(), e.port.get_port().cname(), e.port.get_index(),
                     line.c_str());
    }
    std::fclose(out);
    return true;
}

// ---- mapping models and configuration locations ----

const char* const U2B2_MAPPING_MODEL::s_model_type_string = "U2B2_MAPPING_MODEL";

U2B2_MAPPING_MODEL::U2B2_MAPPING_MODEL() : KDB_MODEL(s_model_type_string) {}
U2B2_MAPPING_MODEL::~U2B2_MAPPING_MODEL() = default;

U2B2_CFG_DB_MANAGER* U2B2_CFG_DB_MANAGER::get_instance() { return &suite::world_slot<U2B2_CFG_DB_MANAGER>(); }

void U2B2_CFG_DB_MANAGER::reset() { m_locations.clear(); }

// Has to come before set_location, and again after reset. Growing keeps the stored locations and
// adds default ones; shrinking drops those past the new size.
void U2B2_CFG_DB_MANAGER::set_atom_netlist_size(unsigned size) { m_locations.resize(size); }

void U2B2_CFG_DB_MANAGER::set_location(unsigned id, const U2B2_COORD& coord) {
    KORVANE_CHECK_TEXT_IN("SUITE", id < m_locations.size(), "id < size");
    m_locations[id] = coord;
}

// An id past the size yields a default coordinate, while set_location checks the same bound with
// KORVANE_CHECK_TEXT_IN.
U2B2_COORD U2B2_CFG_DB_MANAGER::get_location(unsigned id) const {
    return id < m_locations.size() ? m_locations[id] : U2B2_COORD{};
}
// ---- end mapping models and configuration locations ----

void U2B2_PORT_MAP_DB::merge(const U2B2_PORT_MAP_DB* other) {
    // Merging a database into itself would add to the entries while the loop walks them.
    if (other == nullptr || other == this) return;
    for (const ENTRY& e : other->m_entries) {
        const U2B2_PORT_MAP_CONTAINER* mine = find(e.port);
        // Works on a copy, because add repacks the container and may move entries, so mine must
        // not be used after the first add.
        std::vector<U2B2_PORT_MAP_STORE> have = mine ? mine->stores() : std::vector<U2B2_PORT_MAP_STORE>();
        for (const U2B2_PORT_MAP_STORE& s : e.container.stores()) {
            bool present = std::any_of(have.begin(), have.end(), [&](const U2B2_PORT_MAP_STORE& h) {
                return h.type == s.type && h.value == s.value;
            });
            if (!present) {
                add(e.port, static_cast<U2B2_PORT_MAP_TYPE_ENUM>(s.type), s.value);
                // Recorded here too, so a pair that occurs twice in the other database is added
                // once.
                have.push_back(s);
            }
        }
    }
}

std::uint32_t U2B2_PORT_MAP_INTERFACE::get_first_physical_port(const CDB_ATOM_LOGICAL_PORT& port) const {
    const U2B2_PORT_MAP_RANGE range = m_db->get(port);
    return range.empty() ? INVALID : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
}

CDB_ATOM_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_ITERM* iterm) {
    return CDB_ATOM_LOGICAL_PORT(iterm);
}

CDB_ATOM_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_OTERM* oterm) {
    return CDB_ATOM_LOGICAL_PORT(oterm);
}

// The object comes from new and is not kept here, so the caller is left holding it.
U2B2_TIMING_UTIL* U2B2_TIMING_UTIL::create_util(CDB_CHIP_DB_ENTRY* chip) {
    KORVANE_CHECK_TEXT_IN("U2B2", chip != nullptr, "chip != NULL");
    return new U2B2_TIMING_UTIL(chip);
}

std::vector<std::uint32_t> U2B2_TIMING_UTIL::get_physical_iports(const U2B2_PORT_MAP_DB& db,
                                                                 const CDB_ATOM_ITERM* iterm) const {
    std::vector<std::uint32_t> ports;
    for (const U2B2_PORT_MAP_STORE& store : db.get(U2B2_LOGICAL_PORT_FACTORY::create(iterm), true))
        ports.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(store));
    return ports;
}

// ---- terminals and the pin table -------------------------------------------------

namespace suite {

// Port types without a case of their own count as DATA.
DEV_SITE_PORT u2b2_input_site_port(std::uint32_t port_type) {
    switch (port_type) {
        case CDB_IPORT_CLK: return DEV_SITE_PORT::CLOCK;
        case CDB_IPORT_ENA: return DEV_SITE_PORT::ENABLE;
        case CDB_IPORT_CLRN: return DEV_SITE_PORT::ACLR;
        case CDB_IPORT_SCLR: return DEV_SITE_PORT::SCLR;
        case CDB_IPORT_D: return DEV_SITE_PORT::DIRECT;
        case CDB_IPORT_OE: return DEV_SITE_PORT::OE;
        default: return DEV_SITE_PORT::DATA;
    }
}

bool u2b2_is_chain_input(std::uint32_t port_type) {
    return port_type == CDB_IPORT_CIN || port_type == CDB_IPORT_SHAREIN;
}

// One comparison sorts out a null atom, an unplaced atom and a location beyond the device's place
// gids; each gives DEV_ILLEGAL_GLOBAL_ID.
std::uint32_t u2b2_place_gid(const DEV_DEVICE& device, const CDB_ATOM_NODE* atom) {
    const std::uint32_t index = atom ? atom->get_location_index() : CDB_ATOM_UNPLACED;
    return index < device.data().gid_count() ? index : DEV_ILLEGAL_GLOBAL_ID;
}

// True when both gids are sites of the same block and the tile type lists a link from one to the
// other for this port.
bool u2b2_is_block_link(const DEV_DEVICE& device, std::uint32_t from, std::uint32_t to, std::uint32_t port_type) {
    const DEV_DEVICE_DATA& d = device.data();
    // The illegal ids are tested first because the gids index the arrays in the rest of the
    // condition. Sub-location 0xFFFF would not name a site that the tile type could look up.
    if (to == DEV_ILLEGAL_GLOBAL_ID || from == DEV_ILLEGAL_GLOBAL_ID || d.gid_block[to] != d.gid_block[from] ||
        d.gid_sub[to] == 0xFFFF || d.gid_sub[from] == 0xFFFF)
        return false;
    const DEV_TILE_TYPE& type = d.type_at(d.gid_x[to], d.gid_y[to]);
    DEV_SITE_PORT port = u2b2_input_site_port(port_type);
    // Links are looked up with DATA for the D input as well, so DIRECT never reaches the tile
    // type.
    if (port == DEV_SITE_PORT::DIRECT) port = DEV_SITE_PORT::DATA;
    return type.is_block_link(d.gid_sub[from], d.gid_sub[to], port);
}

bool u2b2_is_block_link(const DEV_DEVICE& device, const CDB_ATOM_ITERM* sink) {
    const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
    if (source == nullptr) return false;
    return u2b2_is_block_link(device, u2b2_place_gid(device, source->get_node()),
                              u2b2_place_gid(device, sink->get_node()), sink->get_port_type());
}

// An input needs a pin unless it belongs to a port atom, is a chain input, has no source, is
// driven by a port atom, or is fed by a link inside its block.
bool u2b2_iterm_needs_pin(const DEV_DEVICE& device, const CDB_ATOM_ITERM* iterm) {
    if (iterm->get_node()->is_port() || u2b2_is_chain_input(iterm->get_port_type())) return false;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    return source != nullptr && !source->get_node()->is_port() && !u2b2_is_block_link(device, iterm);
}

// One qualifying sink is enough, so the loop stops at the first. An output without fanout, or with
// only port, chain and block-link sinks, needs no pin.
bool u2b2_oterm_needs_pin(const DEV_DEVICE& device, const CDB_ATOM_OTERM* oterm) {
    for (const CDB_ATOM_ITERM* sink : oterm->cfanout(CDB_TRAVERSE::FLATTEN))
        if (!sink->get_node()->is_port() && !u2b2_is_chain_input(sink->get_port_type()) &&
            !u2b2_is_block_link(device, sink))
            return true;
    return false;
}

}  // namespace suite

// ---- U2B2_PORT_MAP_INTERFACE ---------------------------------------------------------

namespace {
struct U2B2_INTERFACES {
    std::map<const U2B2_PORT_MAP_DB*, std::unique_ptr<U2B2_PORT_MAP_INTERFACE>> by_db;
};
}  // namespace

// Returns one interface per database, keyed by the database's address and made on first request.
// The directives are not used, so calls that differ only in them get the same object.
U2B2_PORT_MAP_INTERFACE* U2B2_PORT_MAP_INTERFACE::get_instance(const U2B2_PORT_MAP_DB* db, const A2C_DIRECTIVES*) {
    if (db == nullptr) return nullptr;
    std::unique_ptr<U2B2_PORT_MAP_INTERFACE>& slot = suite::world_slot<U2B2_INTERFACES>().by_db[db];
    if (!slot) slot = std::make_unique<U2B2_PORT_MAP_INTERFACE>(db);
    return slot.get();
}

// Destroys the interfaces of all databases at once, so pointers from get_instance must not be used
// afterwards; the next call makes a new one.
void U2B2_PORT_MAP_INTERFACE::destroy_instance() {
    suite::record("U2B2_PORT_MAP_INTERFACE::destroy_instance");
    suite::world_slot<U2B2_INTERFACES>().by_db.clear();
}

U2B2_PORT_MAP_RANGE U2B2_PORT_MAP_INTERFACE::get_mapped_ports(const CDB_ATOM_ITERM* iterm, bool physical) const {
    return m_db->get(CDB_ATOM_LOGICAL_PORT(iterm), physical);
}
