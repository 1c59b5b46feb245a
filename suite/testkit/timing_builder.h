#pragma once
// TIMING_BUILDER: a timing graph by hand, for tests of algorithms that walk
// the timing netlist and read its slacks (slack allocation) without placing
// and routing a design.
//
//   DESIGN d = DESIGN_BUILDER().lcell("a").lcell("b")...build();
//   TIMING_BUILDER t;
//   int a = t.node(d.atom("a")->get_oterm(...)), b = t.node(d.iterm("b", CDB_IPORT_DATAA));
//   int e = t.edge(a, b, TIMING_BUILDER::DATA, 120, 80);
//   t.slack(e, 300, -40);
//   TDB_NETLIST* tn = t.build();
//
// Nodes stand for the terminals of the open design's atoms (or for none),
// so TDB_NETLIST::get_tdb_node_from_iterm and TDB_NODE::get_atom_iterm
// answer as on a built netlist. build() makes the graph the timing
// manager's netlist in memory at the current device's part's corners
// (the corner manager's loaded corners), with an analysis
// whose slacks are the ones given: a slack calculator visits, per corner,
// each given setup and hold slack of an edge for its clock pair ((1, 1)
// unless clocks() says otherwise), and a node's as the worst of its edges'.
// Slacks not given are none. Each edge record keeps its setup slack at the
// first corner (the current one), as after an analysis.
#include <cstdint>
#include <vector>

#include "suite/timing/tdb.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

namespace suite_test {

class TIMING_BUILDER {
public:
    // Edge flags of the usual kinds.
    static constexpr std::uint32_t DATA = 1u << TDB_NETLIST::EDGE_KIND_SHIFT;
    static constexpr std::uint32_t CELL = 0u;

    TIMING_BUILDER();

    // A node for an input terminal (a cell input pin, or a port for a
    // top-level output pin's terminal), an output terminal (a cell output
    // pin), or for no terminal; flags as TDB_NETLIST's node flags.
    int node(CDB_ATOM_ITERM* iterm, std::uint32_t flags = 0);
    int node(CDB_ATOM_OTERM* oterm, std::uint32_t flags = 0);
    int node(std::uint32_t flags = 0);
    // An edge with the same maximum and minimum delay at every corner.
    int edge(int src, int dst, std::uint32_t flags = DATA, std::int32_t max_ps = 0, std::int32_t min_ps = 0);
    TIMING_BUILDER& delay(int edge, int corner, std::int32_t max_ps, std::int32_t min_ps);
    // An edge's setup and hold slack at every corner, or at one (index
    // among the part's corners); TDB_NO_SLACK for none.
    TIMING_BUILDER& slack(int edge, std::int32_t setup_ps, std::int32_t hold_ps);
    TIMING_BUILDER& slack(int edge, int corner, std::int32_t setup_ps, std::int32_t hold_ps);

    // The clock pair of an edge's slacks, ids counting from 1 (default 1, 1);
    // the analysis has as many clocks as the largest id given.
    TIMING_BUILDER& clocks(int edge, int launch_id, int capture_id);

    // Marks of the pins' I/O atoms that the delay-chain utilities answer
    // (suite::delay_chain_config): a pad a PLL compensates, a pad's I/O
    // companion, DQ, DQS and DQSN membership. They last until world reset.
    TIMING_BUILDER& pll_compensated(const CDB_ATOM_NODE* pad);
    TIMING_BUILDER& companion(const CDB_ATOM_NODE* pad, const CDB_ATOM_NODE* companion);
    TIMING_BUILDER& dq(const CDB_ATOM_NODE* pad);
    TIMING_BUILDER& dqs(const CDB_ATOM_NODE* pad);
    TIMING_BUILDER& dqsn(const CDB_ATOM_NODE* pad);

    // Installs the graph (see above) and returns the netlist in memory.
    // Misuse (no current device, a node or corner out of range) throws
    // std::invalid_argument.
    TDB_NETLIST* build();

private:
    struct NODE {
        TDB_NETLIST::NODE_KIND kind;
        std::uint32_t flags;
        std::uint32_t atom;
        std::uint32_t port_type;
        std::uint16_t index;
    };
    struct EDGE {
        int src, dst;
        std::uint32_t flags;
        std::vector<std::int32_t> max, min, setup, hold;  // per corner
        int launch = 1, capture = 1;
    };
    int corners() const { return static_cast<int>(m_models.size()); }
    EDGE& at(int edge);
    int corner_index(int corner) const;  // the corner, or throws

    std::vector<TDB_TIMING_MODEL> m_models;
    std::vector<NODE> m_nodes;
    std::vector<CDB_ATOM_NODE*> m_atoms;  // per node, null for none
    std::vector<EDGE> m_edges;
};

}  // namespace suite_test
