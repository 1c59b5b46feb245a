#pragma once
// The chip database entry of a design: made with the design (KHD_DESIGN) and
// reached through its current settings. It answers the design's top netlist
// as it is now (a reload from a snapshot shows), the chip's routing trees
// (CDB_RE_ROUTING, what snapshots keep) and three chip networks (CRF, BLC,
// FCD): forests of routing-graph node ids, one tree per net rooted at the
// net's source pin, which a router fills and convert_to_cdb_re_routing turns
// into routing trees.
#include <memory>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/cdb/cdb_presslack.h"
#include "suite/cdb/cdb_pwr_tile.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class KHD_DESIGN;
class U2B2_PORT_MAP_INTERFACE;

class CDB_CHIP_DB_ENTRY {
public:
    using NETWORK = KGL::FOREST<int, int>;

    explicit CDB_CHIP_DB_ENTRY(const KHD_DESIGN* design);
    // A chip of no design over a netlist of its own (a fake compilation).
    explicit CDB_CHIP_DB_ENTRY(std::unique_ptr<CDB_ATOM_NETLIST> netlist);
    ~CDB_CHIP_DB_ENTRY();
    CDB_CHIP_DB_ENTRY(const CDB_CHIP_DB_ENTRY&) = delete;
    CDB_CHIP_DB_ENTRY& operator=(const CDB_CHIP_DB_ENTRY&) = delete;

    // The top partition's netlist (the entry's own netlist for a chip of no
    // design); null without one.
    CDB_ATOM_NETLIST* get_atom_netlist() const;
    // The entry always answers the top partition's netlist: giving it that
    // netlist is journalled ("CDB_CHIP_DB_ENTRY::set_atom_netlist()"),
    // any other netlist is the internal error
    // "netlist == get_atom_netlist()".
    void set_atom_netlist(CDB_ATOM_NETLIST* netlist);
    CDB_RE_ROUTING* get_routing() const { return m_routing.get(); }

    NETWORK& get_crf_re_network() { return m_networks[CRF]; }
    NETWORK& get_blc_re_network() { return m_networks[BLC]; }
    NETWORK& get_fcd_re_network() { return m_networks[FCD]; }

    // Whether the chip holds routing: a routing tree with a routing element,
    // or a chip network with a tree not converted yet.
    bool has_routing_information() const;

    // Turns the chip networks into routing trees of the entry's netlist, the
    // networks in the order CRF, BLC, FCD, through the port maps: a tree's
    // root pin becomes the source node of the output terminal mapped to it
    // (its former tree is replaced), the tree's nodes routing elements under
    // it, and every sink of that terminal whose pin is on the tree a sink
    // node under its pin. Sinks whose pin is not on the tree get no node (a
    // link inside their block needs none). The networks are emptied on
    // success. False, with the routing and the networks unchanged, without
    // netlist, port maps or current device, or when a tree holds a node that
    // is no routing element or a root pin that no output terminal is mapped
    // to. Journal "CDB_CHIP_DB_ENTRY::convert_to_cdb_re_routing(<trees>)".
    bool convert_to_cdb_re_routing(const U2B2_PORT_MAP_INTERFACE* port_maps);

    // ---- chip family ----
    // The base family of the chip: of the design's part, or of the current
    // device for a chip of no design; DEV_FAMILY_INVALID without either.
    DEV_FAMILY_ENUM get_base_family_enum() const;
    // ---- end chip family ----

    // ---- routing constraints ----
    // Routing-graph node ids of published routing marked hard: the router
    // routes around them and never rips them up. Snapshots keep them.
    KTL_HASH_SET_LITE<int>& get_crf_routing_constraint_nodes_explicitly_marked_as_hard() { return m_hard_nodes; }
    const KTL_HASH_SET_LITE<int>& get_crf_routing_constraint_nodes_explicitly_marked_as_hard() const {
        return m_hard_nodes;
    }
    // ---- end routing constraints ----

    // ---- power tiles ----
    // Empty unless the test API lists tiles.
    CDB_PWR_TILE_SETTING_INFO& get_pwr_tile_setting_info() { return m_pwr_tiles; }
    const CDB_PWR_TILE_SETTING_INFO& get_pwr_tile_setting_info() const { return m_pwr_tiles; }
    // ---- end power tiles ----

    // ---- preserved router slacks ----
    // In the order added; snapshots keep them.
    CDB_RE_PRESSLACK_CONTAINER* get_preserved_router_slacks() { return &m_preserved_slacks; }
    const CDB_RE_PRESSLACK_CONTAINER* get_preserved_router_slacks() const { return &m_preserved_slacks; }
    // Slacks on routing that fast preservation hides in thin partitions.
    CDB_RE_PRESSLACK_CONTAINER* get_preserved_slacks_on_routing_hidden_by_bbic() { return &m_hidden_slacks; }
    // ---- end preserved router slacks ----

private:
    enum { CRF, BLC, FCD, NETWORK_COUNT };

    const KHD_DESIGN* m_design;
    std::unique_ptr<CDB_ATOM_NETLIST> m_own_netlist;
    std::unique_ptr<CDB_RE_ROUTING> m_routing;
    NETWORK m_networks[NETWORK_COUNT];
    CDB_PWR_TILE_SETTING_INFO m_pwr_tiles;  // power tiles
    CDB_RE_PRESSLACK_CONTAINER m_preserved_slacks;
    CDB_RE_PRESSLACK_CONTAINER m_hidden_slacks;
    KTL_HASH_SET_LITE<int> m_hard_nodes;
};

// ---- compilation entry ----
// The database entries of a compilation: its chip entry.
class CDB_DB_ENTRIES {
public:
    // own: the chip of a compilation of no design; null for the open design.
    explicit CDB_DB_ENTRIES(std::unique_ptr<CDB_CHIP_DB_ENTRY> own = nullptr);
    ~CDB_DB_ENTRIES();
    CDB_DB_ENTRIES(const CDB_DB_ENTRIES&) = delete;
    CDB_DB_ENTRIES& operator=(const CDB_DB_ENTRIES&) = delete;

    // The own chip, else the current settings' chip entry of the open
    // design (the one FITCC_ENV answers); null without a project.
    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const;

private:
    std::unique_ptr<CDB_CHIP_DB_ENTRY> m_own;
};

// A compilation as the compiler facade holds it.
class CDB_CMP_ENTRY {
public:
    explicit CDB_CMP_ENTRY(std::unique_ptr<CDB_CHIP_DB_ENTRY> own_chip = nullptr) : m_entries(std::move(own_chip)) {}
    CDB_DB_ENTRIES* get_db_entries() { return &m_entries; }

private:
    CDB_DB_ENTRIES m_entries;
};
// ---- end compilation entry ----

// Whether routing is written into chip entries as routing trees (on unless
// switched off; the staged fitter switches it on again whenever it makes a
// stage's fitter netlist). A world value, on after a world reset. Journal
// "CDB_RE_ROUTING_INI::set_use_cdb_re_routing(<b>)" when the value changes.
class CDB_RE_ROUTING_INI {
public:
    static bool use_cdb_re_routing();
    static void set_use_cdb_re_routing(bool use);
};
