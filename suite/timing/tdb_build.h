#pragma once
// The delay annotator's build of the timing netlist from the atom netlist,
// its routing and the device: nodes for connected terminals and top-level
// pads, cell arcs inside atoms, interconnect edges source pin -> sink pin,
// and every loaded corner's delays.
#include <cstdint>
#include <memory>
#include <vector>

#include "suite/timing/tdb.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DEV_DEVICE;

// A built timing netlist with the terminal lookup the analysis needs.
struct TDB_BUILT_NETLIST {
    std::unique_ptr<TDB_NETLIST> netlist;
    // Part model index of each loaded corner (the delay tables' column).
    std::vector<int> part_corner;
    // Terminal -> node in flat arrays: per atom id the start of its block in
    // slot_node (-1 for atoms without one); a block holds the atom's input
    // and output slot counts, then one node (or -1) per input slot and per
    // output slot.
    std::vector<std::int32_t> atom_block;
    std::vector<std::int32_t> slot_node;
    // How each interconnect edge of the full build got its delay, counted.
    int routed_connections = 0;
    int block_connections = 0;
    int estimated_connections = 0;

    // Node of a terminal, -1 when it has none.
    int node_of(const CDB_ATOM_ITERM* t) const;
    int node_of(const CDB_ATOM_OTERM* t) const;
};

class DYGR_ROUTE_INFO;

namespace suite {

// Builds the timing netlist of top (across its hierarchy). Interconnect
// delays come from routing's trees where a connection has a sink node
// (summed element and switch delays up to the net's source or an
// interconnect register's hidden output), the block's internal delay for a
// connection inside one block or between a design pin and its buffer, else
// a + b x Manhattan distance when both ends are placed, else a fixed
// estimate. routing may be null or empty. Corners not among the part's
// models are an internal error.
TDB_BUILT_NETLIST tdb_build_timing_netlist(CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing,
                                           const DEV_DEVICE& device, const std::vector<TDB_TIMING_MODEL>& corners);

// Replaces the interconnect edges out of each output terminal (those with a
// node; each once) by edges built from the netlist and routing as they are
// now; a sink that has no node gets no edge. Nodes, cell arcs and the
// build's connection counts stay; a connection keeps its loop-breaking
// mark. The current corner's delays are copied into the new records.
void tdb_rebuild_interconnect_edges(TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing,
                                    const DEV_DEVICE& device, const std::vector<CDB_ATOM_OTERM*>& oterms);

// Sets the delays of the interconnect edges out of each output terminal
// (those with a node; each once) from the netlist and routing as they are
// now, in place: edges, ids and flags stay, so an analysis of built can be
// brought up to date (sta_update) after edits that moved routes or places
// but neither connected nor cut a terminal. Returns the edges whose delay
// changed at some corner.
std::vector<int> tdb_refresh_interconnect_delays(TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top,
                                                 const CDB_RE_ROUTING* routing, const DEV_DEVICE& device,
                                                 const std::vector<CDB_ATOM_OTERM*>& oterms);

// The interconnect delay estimates of one part corner: a + b x distance.
struct TDB_WIRE_ESTIMATE {
    int block_ps = 0;  // a connection inside a block
    int a_ps = 0;
    int b_ps = 0;      // per tile of Manhattan distance
    int unplaced_ps = 0;
};
TDB_WIRE_ESTIMATE tdb_wire_estimate(const DEV_DEVICE& device, int part_corner);

// ---- dangling wires ----
// The load a dangling routing element (a tree leaf, or a subtree, that
// reaches no sink) adds to every path through the node it hangs from: a
// quarter of its own element and switch delay at the part corner, at
// least 1 ps.
int tdb_dangling_load_ps(const DYGR_ROUTE_INFO& info, std::uint32_t gid, int part_corner);
// ---- end dangling wires ----
// ---- pulse levels ----
// Sets the hold requirement of each interconnect register's data check from
// its pulse level as it is now (tdb_pulse.h), at every loaded corner; the
// number of checks set.
int tdb_refresh_pulse_delays(TDB_BUILT_NETLIST& built, const DEV_DEVICE& device,
                             const std::vector<TDB_TIMING_MODEL>& corners, const std::vector<CDB_ATOM_NODE*>& atoms);
// ---- end pulse levels ----

}  // namespace suite
