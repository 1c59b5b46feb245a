#pragma once
// Timing netlist library: the edge store of TDB_NETLIST. Nodes, corners and
// the analysis build on it later.
#include <cstdint>
#include <string>
#include <vector>

#include "h/tdb_netlist_edges_sys.h"

class TDB_NETLIST : public TDB_NETLIST_EDGE_FIELDS {
public:
    TDB_NETLIST() = default;
    ~TDB_NETLIST();
    TDB_NETLIST(const TDB_NETLIST&) = delete;
    TDB_NETLIST& operator=(const TDB_NETLIST&) = delete;

    // Null for ids out of range, in missing chunks or not in use.
    TDB_EDGE* get_edge(int id);
    const TDB_EDGE* get_edge(int id) const;

    // Appends an edge and links it into the fan-out and fan-in chains of its
    // nodes; returns its id.
    int add_edge(int src_node, int dst_node, std::uint32_t flags);
    // Marks the record not in use and unlinks it; the id is not reused.
    void erase_edge(int id);
    // Drops a whole chunk (as a store that never filled it would have).
    void drop_chunk(std::uint32_t chunk);
    std::uint32_t edge_count() const { return m_edge_count; }

    int first_fanout(int node) const;
    int first_fanin(int node) const;

private:
    void ensure_node(int node);
    std::vector<TDB_EDGE*> m_chunk_table;
    std::vector<std::int32_t> m_first_fanout;
    std::vector<std::int32_t> m_first_fanin;
};

inline const TDB_EDGE* TDB_NETLIST::get_edge(int id) const { return tdb_detail::get_edge(*this, id); }
inline TDB_EDGE* TDB_NETLIST::get_edge(int id) { return const_cast<TDB_EDGE*>(tdb_detail::get_edge(*this, id)); }

// One timing corner: type 0 slow, 1 fast, 2 fastest slow, 3 typical; model
// speed (1..3 for slow models, 47 MIN for fast ones); voltage in mV and
// temperature in degrees C.
struct TDB_TIMING_MODEL {
    int type = 0;
    int speed = 1;
    int mv = 900;
    int temperature = 100;

    // "<speed>_<slow|fast|...>_<mv>mv_<t>c", speed 47 as "MIN".
    std::string get_debug_string() const;
    bool operator==(const TDB_TIMING_MODEL& o) const = default;
};
