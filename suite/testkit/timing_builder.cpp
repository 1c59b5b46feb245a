#include "suite/testkit/timing_builder.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_manager.h"

namespace suite_test {

TIMING_BUILDER::TIMING_BUILDER() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) throw std::invalid_argument("TIMING_BUILDER: no current device");
    m_models = TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
}

int TIMING_BUILDER::node(CDB_ATOM_ITERM* iterm, std::uint32_t flags) {
    if (iterm == nullptr) throw std::invalid_argument("TIMING_BUILDER::node: null input terminal");
    const CDB_ATOM_NODE* atom = iterm->get_node();
    // A top-level output pin's terminal is a port, as in a built netlist.
    const bool port = atom->is_port();
    if (port && (flags & TDB_NETLIST::NODE_ROLE_MASK) == 0) flags |= TDB_NETLIST::ROLE_OUTPUT_PORT;
    m_nodes.push_back({port ? TDB_NETLIST::PORT : TDB_NETLIST::CELL_INPUT, flags, atom->get_id(),
                       iterm->get_port_type(), iterm->get_literal_index()});
    m_atoms.push_back(const_cast<CDB_ATOM_NODE*>(atom));
    return static_cast<int>(m_nodes.size()) - 1;
}

int TIMING_BUILDER::node(CDB_ATOM_OTERM* oterm, std::uint32_t flags) {
    if (oterm == nullptr) throw std::invalid_argument("TIMING_BUILDER::node: null output terminal");
    const CDB_ATOM_NODE* atom = oterm->get_node();
    m_nodes.push_back({TDB_NETLIST::CELL_OUTPUT, flags, atom->get_id(), oterm->get_port_type(),
                       oterm->get_literal_index()});
    m_atoms.push_back(const_cast<CDB_ATOM_NODE*>(atom));
    return static_cast<int>(m_nodes.size()) - 1;
}

int TIMING_BUILDER::node(std::uint32_t flags) {
    m_nodes.push_back({TDB_NETLIST::CELL_OUTPUT, flags, 0xFFFFFFFFu, 0, 0});
    m_atoms.push_back(nullptr);
    return static_cast<int>(m_nodes.size()) - 1;
}

int TIMING_BUILDER::edge(int src, int dst, std::uint32_t flags, std::int32_t max_ps, std::int32_t min_ps) {
    const int n = static_cast<int>(m_nodes.size());
    if (src < 0 || src >= n || dst < 0 || dst >= n)
        throw std::invalid_argument("TIMING_BUILDER::edge: no node " + std::to_string(src < 0 || src >= n ? src : dst));
    const auto k = static_cast<std::size_t>(corners());
    m_edges.push_back({src, dst, flags, std::vector<std::int32_t>(k, max_ps), std::vector<std::int32_t>(k, min_ps),
                       std::vector<std::int32_t>(k, TDB_NO_SLACK), std::vector<std::int32_t>(k, TDB_NO_SLACK)});
    return static_cast<int>(m_edges.size()) - 1;
}

TIMING_BUILDER::EDGE& TIMING_BUILDER::at(int edge) {
    if (edge < 0 || edge >= static_cast<int>(m_edges.size()))
        throw std::invalid_argument("TIMING_BUILDER: no edge " + std::to_string(edge));
    return m_edges[static_cast<std::size_t>(edge)];
}

TIMING_BUILDER& TIMING_BUILDER::delay(int edge, int corner, std::int32_t max_ps, std::int32_t min_ps) {
    EDGE& e = at(edge);
    if (corner < 0 || corner >= corners()) throw std::invalid_argument("TIMING_BUILDER: no corner " + std::to_string(corner));
    e.max[corner] = max_ps;
    e.min[corner] = min_ps;
    return *this;
}

TIMING_BUILDER& TIMING_BUILDER::slack(int edge, std::int32_t setup_ps, std::int32_t hold_ps) {
    for (int c = 0; c < corners(); ++c) slack(edge, c, setup_ps, hold_ps);
    return *this;
}

TIMING_BUILDER& TIMING_BUILDER::slack(int edge, int corner, std::int32_t setup_ps, std::int32_t hold_ps) {
    EDGE& e = at(edge);
    if (corner < 0 || corner >= corners()) throw std::invalid_argument("TIMING_BUILDER: no corner " + std::to_string(corner));
    e.setup[corner] = setup_ps;
    e.hold[corner] = hold_ps;
    return *this;
}

TDB_NETLIST* TIMING_BUILDER::build() {
    TDB_BUILT_NETLIST built;
    built.netlist = std::make_unique<TDB_NETLIST>();
    TDB_NETLIST& tn = *built.netlist;
    for (int c = 0; c < corners(); ++c) built.part_corner.push_back(c);
    std::vector<CDB_ATOM_NODE*> atoms(CDB_ATOM_NODE::get_next_id(), nullptr);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NODE& n = m_nodes[i];
        tn.add_node(n.kind, n.flags, n.atom, n.port_type, n.index);
        if (m_atoms[i] != nullptr && n.atom < atoms.size()) atoms[n.atom] = m_atoms[i];
    }
    tn.set_atoms(std::move(atoms));
    tn.set_corner_count(corners());
    auto result = std::make_unique<STA_RESULT>();
    result->given_slacks = true;
    STA_CLOCK clock;
    clock.name = "clk";
    result->clocks.push_back(clock);
    result->node_count = tn.node_count();
    result->timed.assign(1, 1);
    result->relationship.assign(1, {0, 0});
    const auto nc = static_cast<std::size_t>(corners());
    result->edge_setup_slack.assign(nc, std::vector<std::int32_t>(m_edges.size(), TDB_NO_SLACK));
    result->edge_hold_slack = result->edge_setup_slack;
    result->node_setup_slack.assign(nc, std::vector<std::int32_t>(m_nodes.size(), TDB_NO_SLACK));
    result->node_hold_slack = result->node_setup_slack;
    result->worst_setup_by_clock.assign(nc, std::vector<std::int32_t>(1, TDB_NO_SLACK));
    result->worst_hold_by_clock = result->worst_setup_by_clock;
    result->tns_setup_by_clock.assign(nc, std::vector<std::int64_t>(1, 0));
    result->tns_hold_by_clock = result->tns_setup_by_clock;
    result->clock_of_node.assign(m_nodes.size(), -1);
    auto worse = [](std::int32_t& into, std::int32_t v) {
        if (v != TDB_NO_SLACK && (into == TDB_NO_SLACK || v < into)) into = v;
    };
    for (std::size_t i = 0; i < m_edges.size(); ++i) {
        const EDGE& e = m_edges[i];
        const int id = tn.add_edge(e.src, e.dst, e.flags);
        for (std::size_t c = 0; c < nc; ++c) {
            tn.set_edge_delay(static_cast<int>(c), id, e.max[c], e.min[c]);
            result->edge_setup_slack[c][i] = e.setup[c];
            result->edge_hold_slack[c][i] = e.hold[c];
            for (int v : {e.src, e.dst}) {
                worse(result->node_setup_slack[c][v], e.setup[c]);
                worse(result->node_hold_slack[c][v], e.hold[c]);
            }
            worse(result->worst_setup_by_clock[c][0], e.setup[c]);
            worse(result->worst_hold_by_clock[c][0], e.hold[c]);
        }
    }
    tn.finish_build();
    if (corners() > 0) tn.change_corner(0);
    TDB_MANAGER::get()->install_tdb_netlist(std::move(built), m_models, std::move(result));
    return TDB_MANAGER::get()->get_tdb_netlist();
}

}  // namespace suite_test
