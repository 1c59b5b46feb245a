#pragma once
// Port-map netlist library: logical ports of atoms ({atom id, port symbol,
// index}) mapped to physical ports (the routing gids of block pins) by map
// type. The container layout is h/u2b2_port_map_detail_sys.h; the system's
// views over it (has_type, store decoding, the store iterator) are in
// h/u2b2_port_map_sys.h, which callers include.
//
// The database is empty until the port-map runs fill it from the placement;
// the test API adds and removes entries directly.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "h/u2b2_port_map_detail_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/kdb.h"

class DBCM_DEVICE;
class DEV_DEVICE;
enum class DEV_SITE_PORT : std::uint8_t;
class U2B2_PORT_MAP_STORE_ITERATOR;
struct U2B2_PORT_MAP_RANGE;

class U2B2_PORT_MAP_CONTAINER : public U2B2_PORT_MAP_CONTAINER_FIELDS {
public:
    // Lists longer than this live in a heap range; shorter ones in a tagged array.
    static constexpr std::size_t TAGGED_LIST_MAX = 4;

    U2B2_PORT_MAP_CONTAINER() = default;
    U2B2_PORT_MAP_CONTAINER(const U2B2_PORT_MAP_CONTAINER& other);
    U2B2_PORT_MAP_CONTAINER(U2B2_PORT_MAP_CONTAINER&& other) noexcept;
    U2B2_PORT_MAP_CONTAINER& operator=(const U2B2_PORT_MAP_CONTAINER& other);
    U2B2_PORT_MAP_CONTAINER& operator=(U2B2_PORT_MAP_CONTAINER&& other) noexcept;
    ~U2B2_PORT_MAP_CONTAINER() = default;

    // Views supplied by the system (h/u2b2_port_map_sys.h).
    static bool has_type(const U2B2_PORT_MAP_STORE& store, U2B2_PORT_MAP_TYPE_ENUM type);
    static std::uint32_t storage_to_value(const U2B2_PORT_MAP_STORE& store);
    bool is_single_elem() const;
    bool has_stores() const;
    const U2B2_PORT_MAP_STORE* list_begin() const;
    const U2B2_PORT_MAP_STORE* list_end() const;
    U2B2_PORT_MAP_STORE_ITERATOR begin(U2B2_PORT_MAP_TYPE_ENUM type) const;
    U2B2_PORT_MAP_STORE_ITERATOR end(U2B2_PORT_MAP_TYPE_ENUM type) const;

    // Stand-in: every store in order, and editing (the form follows the count:
    // none, single element, tagged array, heap range).
    std::vector<U2B2_PORT_MAP_STORE> stores() const;
    void add(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value);
    bool remove(U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value);
    void clear();
    bool empty() const { return !has_stores(); }

private:
    void set_stores(const std::vector<U2B2_PORT_MAP_STORE>& stores);

    // The list m_list points to; a heap range's stores follow its two
    // pointers in the same block.
    std::unique_ptr<std::uintptr_t[]> m_block;
};

// The logical port of an atom terminal: {atom id, port symbol, literal index}.
class U2B2_LOGICAL_PORT_FACTORY {
public:
    static CDB_ATOM_LOGICAL_PORT create(const CDB_ATOM_ITERM* iterm);
    static CDB_ATOM_LOGICAL_PORT create(const CDB_ATOM_OTERM* oterm);
};

class U2B2_PORT_MAP_DB {
public:
    struct ENTRY {
        CDB_ATOM_LOGICAL_PORT port;
        U2B2_PORT_MAP_CONTAINER container;
    };
    using const_iterator = std::deque<ENTRY>::const_iterator;

    U2B2_PORT_MAP_DB() = default;
    U2B2_PORT_MAP_DB(const U2B2_PORT_MAP_DB&) = default;
    U2B2_PORT_MAP_DB& operator=(const U2B2_PORT_MAP_DB&) = default;

    // Stores of the wanted type for the port (an empty range when none).
    U2B2_PORT_MAP_RANGE get(const CDB_ATOM_LOGICAL_PORT& port,
                            U2B2_PORT_MAP_TYPE_ENUM type = U2B2_PORT_MAP_TYPE_PHYSICAL) const;
    // The flag form asks for the physical map type.
    U2B2_PORT_MAP_RANGE get(const CDB_ATOM_LOGICAL_PORT& port, bool physical) const;
    const U2B2_PORT_MAP_CONTAINER* find(const CDB_ATOM_LOGICAL_PORT& port) const;

    // Ports with at least one store, in the order they were first mapped.
    const_iterator begin_port_maps() const { return m_entries.begin(); }
    const_iterator end_port_maps() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }

    void add(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value);
    bool remove(const CDB_ATOM_LOGICAL_PORT& port, U2B2_PORT_MAP_TYPE_ENUM type, std::uint32_t value);
    bool remove_port(const CDB_ATOM_LOGICAL_PORT& port);
    // Drops every port of the atoms the predicate names, in one pass.
    void remove_atom_ports(const std::function<bool(std::uint32_t atom_id)>& drop);
    void reset();
    // Adds the other database's stores that this one lacks.
    void merge(const U2B2_PORT_MAP_DB* other);
    // Writes the ports with stores of the type, one line each in map order,
    // "<atom id> <port label>[<index>]: <value> ...", values as 0x%08X and,
    // with a device, a routing gid's element name after it in parentheses.
    // False when the file cannot be opened (nothing else happens).
    bool debug_dump(const char* file, U2B2_PORT_MAP_TYPE_ENUM type, const DBCM_DEVICE* device) const;

private:
    void drop_entry(std::size_t index);
    // The table slot holding the port's entry, else the free slot where it
    // would go; the table must not be empty.
    std::size_t slot_of(const CDB_ATOM_LOGICAL_PORT& port) const;
    // A table of the given size (a power of two) over the entries.
    void rebuild_table(std::size_t size);

    // In blocks: filled one port at a time, it never holds twice its size
    // while growing.
    std::deque<ENTRY> m_entries;
    // The entries' places by port: open addressing with linear probing,
    // place + 1 per slot (0 for a free slot), at most half full. A million
    // atoms map some four million ports, in this database and again in
    // each partition's mapping model, so a port costs its entry and 4 to 8
    // bytes here rather than a hash node and two positions.
    std::vector<std::uint32_t> m_table;
};

// ---- mapping models and configuration locations ----
// A configuration location; a last component of -1 stands for none.
struct U2B2_COORD {
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t z = -1;
    bool operator==(const U2B2_COORD&) const = default;
};

// A partition state's port maps and configuration locations (model
// "U2B2_MAPPING_MODEL", under its type string), which the commit stores
// for each partition's DEFAULT state and fast preservation merges back.
class U2B2_MAPPING_MODEL : public KDB_MODEL {
public:
    static const char* const s_model_type_string;
    U2B2_MAPPING_MODEL();
    ~U2B2_MAPPING_MODEL() override;

    U2B2_PORT_MAP_DB* get_port_map_db() { return &m_port_maps; }
    const U2B2_PORT_MAP_DB* get_port_map_db() const { return &m_port_maps; }
    // By atom id.
    std::map<std::uint32_t, U2B2_COORD>& get_atom_locations() { return m_locations; }
    const std::map<std::uint32_t, U2B2_COORD>& get_atom_locations() const { return m_locations; }

private:
    U2B2_PORT_MAP_DB m_port_maps;
    std::map<std::uint32_t, U2B2_COORD> m_locations;
};

// Configuration locations of atoms by id, one per world (always there).
class U2B2_CFG_DB_MANAGER {
public:
    static U2B2_CFG_DB_MANAGER* get_instance();
    // Drops every location and the size.
    void reset();
    // Room for atom ids below size; locations of higher ids go.
    void set_atom_netlist_size(unsigned size);
    unsigned get_atom_netlist_size() const { return static_cast<unsigned>(m_locations.size()); }
    // An id at or past the size is the internal error "id < size" (SUITE).
    void set_location(unsigned id, const U2B2_COORD& coord);
    // None (all -1) for an id without one.
    U2B2_COORD get_location(unsigned id) const;

private:
    std::vector<U2B2_COORD> m_locations;
};
// ---- end mapping models and configuration locations ----

class A2C_DIRECTIVES;

// Port-map lookups of atom terminals over one port-map database (and the
// atom-to-cluster directives, none in the stand-in): what routing conversion
// and incremental routing ask of the port maps. One interface per database,
// kept in the world.
class U2B2_PORT_MAP_INTERFACE {
public:
    static constexpr std::uint32_t INVALID = 0xFFFFFFFFu;

    // Null for a null database.
    static U2B2_PORT_MAP_INTERFACE* get_instance(const U2B2_PORT_MAP_DB* db, const A2C_DIRECTIVES* directives);
    // Drops every interface (pointers to them go stale); the next
    // get_instance makes a new one. Journalled.
    static void destroy_instance();

    const U2B2_PORT_MAP_DB* get_port_map_db() const { return m_db; }
    // The ports mapped to the terminal's logical port (physical ones with
    // physical set, else every map type's); empty when none.
    U2B2_PORT_MAP_RANGE get_mapped_ports(const CDB_ATOM_ITERM* iterm, bool physical) const;
    // The first physical port of the terminal's logical port; INVALID when
    // it has none.
    std::uint32_t get_first_physical_port(const CDB_ATOM_LOGICAL_PORT& port) const;

    explicit U2B2_PORT_MAP_INTERFACE(const U2B2_PORT_MAP_DB* db) : m_db(db) {}

private:
    const U2B2_PORT_MAP_DB* m_db;
};

class CDB_CHIP_DB_ENTRY;

// Port-map queries of timing over one chip: the physical input ports an
// input terminal is mapped to.
class U2B2_TIMING_UTIL {
public:
    // A utility over the chip (not null); the caller owns it.
    static U2B2_TIMING_UTIL* create_util(CDB_CHIP_DB_ENTRY* chip);

    // The physical ports that the database maps the terminal's logical port
    // to, in map order; empty when it maps none.
    std::vector<std::uint32_t> get_physical_iports(const U2B2_PORT_MAP_DB& db, const CDB_ATOM_ITERM* iterm) const;
    CDB_CHIP_DB_ENTRY* get_chip() const { return m_chip; }

private:
    explicit U2B2_TIMING_UTIL(CDB_CHIP_DB_ENTRY* chip) : m_chip(chip) {}
    CDB_CHIP_DB_ENTRY* m_chip;
};

namespace suite {
// How atom terminals meet the pin table (dev_data.h), for the port-map fill,
// the router and the fit check:
// - the port through which an input terminal of a port type enters its
//   site: CLK clock, ENA enable, CLRN asynchronous clear, SCLR synchronous
//   clear, a register's D the direct inputs, everything else data;
DEV_SITE_PORT u2b2_input_site_port(std::uint32_t port_type);
// - an input terminal is fed by a link inside its block (no pin, no routing
//   element) when its source (seen through the hierarchy) is placed in the
//   same block and the block links the source's site to the terminal's site
//   (a register's D through a data link);
bool u2b2_is_block_link(const DEV_DEVICE& device, const CDB_ATOM_ITERM* sink);
//   the same for a source at place gid from and a terminal of the port type
//   at place gid to (an atom judged at a site it does not hold yet);
bool u2b2_is_block_link(const DEV_DEVICE& device, std::uint32_t from, std::uint32_t to, std::uint32_t port_type);
// - chain inputs (CIN, SHAREIN) come along the chain between neighbouring
//   blocks: no pin;
bool u2b2_is_chain_input(std::uint32_t port_type);
// - an input terminal needs a pin when it is no design port's and has a
//   source that is no design port (a design pin meets its buffer inside the
//   pad), is no chain input and is not fed by a link; an output terminal
//   when a sink (seen through
//   the hierarchy, design ports and chain inputs left out) does not reach it
//   by a link.
bool u2b2_iterm_needs_pin(const DEV_DEVICE& device, const CDB_ATOM_ITERM* iterm);
bool u2b2_oterm_needs_pin(const DEV_DEVICE& device, const CDB_ATOM_OTERM* oterm);
// The place gid of an atom placed on a site or block of the device; the
// illegal gid otherwise (unplaced, or placed on a routing element).
std::uint32_t u2b2_place_gid(const DEV_DEVICE& device, const CDB_ATOM_NODE* atom);
}  // namespace suite
