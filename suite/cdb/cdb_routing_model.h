#pragma once
// The routing model of a partition state (model "routing"): the partition's
// stored routing, which fast preservation pushes into the partition and
// restores from it. It owns the three routing networks of the partition
// (0 BLC, 1 FCD, 2 CRF, each may be absent), its routing tree (may be
// absent), the partition's tile settings and usage and the supply voltages,
// and names the atom netlist the tree belongs to.
#include <cstdint>
#include <memory>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "suite/cdb/cdb_presslack.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/hdb/kdb.h"

class CDB_ATOM_NETLIST;

class CDB_ROUTING_MODEL : public KDB_MODEL {
public:
    using NETWORK = KGL::FOREST<int, int>;
    enum NETWORK_INDEX : unsigned { BLC = 0, FCD = 1, CRF = 2, NUM_NETWORKS = 3 };
    // Tile settings of the partition's tiles and the used tiles, one bit
    // per tile in 32-bit words.
    using TILE_SETTINGS = std::vector<std::uint32_t>;
    struct TILE_USAGE {
        std::uint32_t bit_count = 0;
        std::vector<std::uint32_t> words;
        bool operator==(const TILE_USAGE&) const = default;
    };
    using VOLTAGES = std::vector<double>;

    static const char* const s_model_type_string;
    // Takes the networks (index 0 to 2, null for an absent one; further
    // entries are an internal error of module SUITE). No routing tree yet.
    explicit CDB_ROUTING_MODEL(const std::vector<NETWORK*>& networks);
    // A model at path with an empty routing tree and no networks.
    explicit CDB_ROUTING_MODEL(const KDB_PATH& path);
    ~CDB_ROUTING_MODEL() override;

    // Network 0 to 2, null when absent (or out of range).
    NETWORK* get_network(unsigned index) const;

    // The routing tree; null when the model has none.
    CDB_RE_ROUTING* get_re_routing() const { return m_routing.get(); }
    void set_re_routing(std::unique_ptr<CDB_RE_ROUTING> routing) { m_routing = std::move(routing); }
    // The routing tree, made empty first when the model has none.
    CDB_RE_ROUTING& get_routing();
    // Routing gids (bit 31 set, as tree nodes hold them) of every routing
    // element of the tree, each once, in node order; none without a tree.
    std::vector<std::uint32_t> get_routing_element_ids() const;

    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    void set_atom_netlist(CDB_ATOM_NETLIST* netlist) { m_atom_netlist = netlist; }

    // Null when the model has none.
    const TILE_SETTINGS* get_tile_settings() const { return m_tile_settings.get(); }
    void set_tile_settings(const TILE_SETTINGS& settings) { m_tile_settings = std::make_unique<TILE_SETTINGS>(settings); }
    const TILE_USAGE* get_tile_usage() const { return m_tile_usage.get(); }
    void set_tile_usage(const TILE_USAGE& usage) { m_tile_usage = std::make_unique<TILE_USAGE>(usage); }
    const VOLTAGES& get_power_supply_voltages() const { return m_voltages; }
    void set_power_supply_voltages(const VOLTAGES& voltages) { m_voltages = voltages; }

    // Preserved router slacks of the tree's elements (an earlier fit's,
    // kept for the routing that stays).
    CDB_RE_PRESSLACK_CONTAINER* get_preserved_slacks() { return &m_slacks; }
    const CDB_RE_PRESSLACK_CONTAINER* get_preserved_slacks() const { return &m_slacks; }

private:
    std::unique_ptr<NETWORK> m_networks[NUM_NETWORKS];
    std::unique_ptr<CDB_RE_ROUTING> m_routing;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    std::unique_ptr<TILE_SETTINGS> m_tile_settings;
    std::unique_ptr<TILE_USAGE> m_tile_usage;
    VOLTAGES m_voltages;
    CDB_RE_PRESSLACK_CONTAINER m_slacks;
};
