#pragma once
// Slack allocation of SPaR: the connected timing components of one
// iteration's failing connections, the shares of each path deficit (or
// margin) that every connection on the path takes, and the GraphML dump of
// a component. The work itself is code of FDRGN_SPAR_IMPL (fdrgn_spar.h).
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "h/kgl_adjacency_list_detail_sys.h"

class CDB_ATOM_ITERM;
class FDRGN_SPAR_IMPL;
class TDB_NODE;

// Index of every two-valued slack field.
enum SLACK_MODE : int { SETUP = 0, HOLD = 1 };

// Payload of a component edge. An arc edge ends at the timing node of a
// connection SPaR records (iterm set); an internal edge lies between arcs.
struct SLACK_EDGE {
    CDB_ATOM_ITERM* iterm = nullptr;
    bool filtered = false;
    bool setup_locked = false;
    bool hold_locked = false;
    // As timing analysis found it.
    std::int32_t slack[2] = {2147483647, 2147483647};
    // Slack of the worst path through the edge after the shares given so far.
    std::int32_t cur[2] = {2147483647, 2147483647};
    // Share taken so far, as a delay change: positive is slack to gain,
    // negative is margin the edge may give up.
    std::int32_t db_adj[2] = {0, 0};
    std::int32_t scratch = 0;

    bool is_locked(SLACK_MODE mode) const { return mode == SETUP ? setup_locked : hold_locked; }
};

// Per timing node reached from a seed.
struct COMPONENT_NODE_INFO {
    int id = -1;
    CDB_ATOM_ITERM* arc = nullptr;
    bool fwd = false;
    bool bwd = false;
};

struct SLACK_COMPONENT {
    KGL::ADJACENCY_LIST<TDB_NODE*, SLACK_EDGE> graph;
    // Topological order of the graph's nodes.
    std::vector<int> order;
    std::uint32_t id = 0;
    int arc_count = 0;
};

// A seed path, or a pool (whose slack holds its weight until allocation).
struct SLACK_PATH {
    std::vector<int> edges;
    std::int32_t slack = 2147483647;
};

// Graph context of the GraphML writer.
struct SLACK_COMPONENT_GRAPH_CONTEXT {
    const KGL::ADJACENCY_LIST<TDB_NODE*, SLACK_EDGE>* graph;
    const FDRGN_SPAR_IMPL* spar;
};

// Writes the component as one GraphML document.
void write_component_graphml(std::ostream& out, const SLACK_COMPONENT& component,
                             const SLACK_COMPONENT_GRAPH_CONTEXT& context);
