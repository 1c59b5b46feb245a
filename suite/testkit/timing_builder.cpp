/*
 * Collects timing nodes and edges with hand-given delays and slacks, then turns them into an
 * installed timing netlist with matching analysis results. Tests first add nodes, then edges
 * between the returned node numbers, then adjust edges by their returned numbers; build() reads
 * all of this and derives the node and clock slacks from the edge slacks. The result goes to the
 * shared TDB_MANAGER. The delay-chain marks at the end bypass build() and write to the suite's
 * shared configuration at once.
 */
#include "suite/testkit/timing_builder.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_manager.h"

namespace suite_test {

TIMING_BUILDER::TIMING_BUILDER() {
    // The timing models are chosen by the current device's part, so a device has to be current
    // before the builder is made.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) throw std::invalid_argument("TIMING_BUILDER: no current device");
    m_models = TDB_TIMING_MODEL::get_list_of_timing_models(device->get_basic_info()->get_part_enum());
}

int TIMING_BUILDER::node(CDB_ATOM_ITERM* iterm, std::uint32_t flags) {
    if (iterm == nullptr) throw std::invalid_argument("TIMING_BUILDER::node: null input terminal");
    const CDB_ATOM_NODE* atom = iterm->get_node();
    // A top-level output pin's terminal is a port, as in a built netlist.
    const bool port = atom->is_port();
    // The output role is only a default: a role bit the caller passed is kept, and other flags do
    // not prevent the default from being added.
    if (port && (flags & TDB_NETLIST::NODE_ROLE_MASK) == 0) flags |= TDB_NETLIST::ROLE_OUTPUT_PORT;
    m_nodes.push_back({port ? TDB_NETLIST::PORT : TDB_NETLIST::CELL_INPUT, flags, atom->get_id(),
                       iterm->get_port_type(), iterm->get_literal_index()});
    // m_atoms runs parallel to m_nodes, one entry for each node, and build() reads both with the
    // same index. Every node() overload has to push to both.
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
    // A node without an atom carries an all-ones id and a null atom pointer. build() tests the
    // pointer, so the id is never used as an index.
    m_nodes.push_back({TDB_NETLIST::CELL_OUTPUT, flags, 0xFFFFFFFFu, 0, 0});
    m_atoms.push_back(nullptr);
    return static_cast<int>(m_nodes.size()) - 1;
}

int TIMING_BUILDER::edge(int src, int dst, std::uint32_t flags, std::int32_t max_ps, std::int32_t min_ps) {
    const int n = static_cast<int>(m_nodes.size());
    // Nodes must be added before the edges that join them. The message names src when src is out
    // of range, and dst otherwise.
    if (src < 0 || src >= n || dst < 0 || dst >= n)
        throw std::invalid_argument("TIMING_BUILDER::edge: no node " + std::to_string(src < 0 || src >= n ? src : dst));
    const auto k = static_cast<std::size_t>(corners());
    // The two delays are copied to each corner and may be changed later for one corner by delay().
    // With 2 corners and a max_ps of 100, max starts as 100, 100. Both slacks start as
    // TDB_NO_SLACK, which build() treats as not given.
    m_edges.push_back({src, dst, flags, std::vector<std::int32_t>(k, max_ps), std::vector<std::int32_t>(k, min_ps),
                       std::vector<std::int32_t>(k, TDB_NO_SLACK), std::vector<std::int32_t>(k, TDB_NO_SLACK)});
    return static_cast<int>(m_edges.size()) - 1;
}

TIMING_BUILDER::EDGE& TIMING_BUILDER::at(int edge) {
    if (edge < 0 || edge >= static_cast<int>(m_edges.size()))
        throw std::invalid_argument("TIMING_BUILDER: no edge " + std::to_string(edge));
    return m_edges[static_cast<std::size_t>(edge)];
}

int TIMING_BUILDER::corner_index(int corner) const {
    if (corner < 0 || corner >= corners()) throw std::invalid_argument("TIMING_BUILDER: no corner " + std::to_string(corner));
    return corner;
}

TIMING_BUILDER& TIMING_BUILDER::delay(int edge, int corner, std::int32_t max_ps, std::int32_t min_ps) {
    EDGE& e = at(edge);
    // corner_index() throws on a bad corner before anything is written, which is why the next line
    // can use the plain number.
    e.max[corner_index(corner)] = max_ps;
    e.min[corner] = min_ps;
    return *this;
}

TIMING_BUILDER& TIMING_BUILDER::slack(int edge, std::int32_t setup_ps, std::int32_t hold_ps) {
    // Overwrites the slack of each corner, so a value meant for one corner has to be set after
    // this call.
    for (int c = 0; c < corners(); ++c) slack(edge, c, setup_ps, hold_ps);
    return *this;
}

TIMING_BUILDER& TIMING_BUILDER::slack(int edge, int corner, std::int32_t setup_ps, std::int32_t hold_ps) {
    EDGE& e = at(edge);
    e.setup[corner_index(corner)] = setup_ps;
    e.hold[corner] = hold_ps;
    return *this;
}

TIMING_BUILDER& TIMING_BUILDER::clocks(int edge, int launch_id, int capture_id) {
    // Clock ids are 1-based here and build() subtracts 1 to index its tables; an id of 0 would
    // become -1.
    if (launch_id < 1 || capture_id < 1) throw std::invalid_argument("TIMING_BUILDER::clocks: ids count from 1");
    EDGE& e = at(edge);
    e.launch = launch_id;
    e.capture = capture_id;
    return *this;
}

TDB_NETLIST* TIMING_BUILDER::build() {
    TDB_BUILT_NETLIST built;
    built.netlist = std::make_unique<TDB_NETLIST>();
    TDB_NETLIST& tn = *built.netlist;
    for (int c = 0; c < corners(); ++c) built.part_corner.push_back(c);
    // This table is indexed by atom id, not by node number, so it is sized by the next id to be
    // given out. Several nodes on one atom write the same entry.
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
    // Starts at 1 so that a netlist without edges still has one clock. The highest id used sets
    // the count: launch 1 and capture 3 give three clocks, clk, clk2 and clk3, even though no edge
    // uses clk2.
    std::size_t clock_count = 1;
    for (const EDGE& e : m_edges) clock_count = std::max({clock_count, std::size_t(e.launch), std::size_t(e.capture)});
    for (std::size_t k = 0; k < clock_count; ++k) {
        STA_CLOCK clock;
        clock.name = k == 0 ? "clk" : "clk" + std::to_string(k + 1);
        result->clocks.push_back(clock);
    }
    result->node_count = tn.node_count();
    // One entry for each pair of clocks, so 3 clocks give 9 entries, all marked as timed with a
    // relationship of 0, 0.
    result->timed.assign(clock_count * clock_count, 1);
    result->relationship.assign(clock_count * clock_count, {0, 0});
    const auto nc = static_cast<std::size_t>(corners());
    result->edge_setup_slack.assign(nc, std::vector<std::int32_t>(m_edges.size(), TDB_NO_SLACK));
    result->edge_hold_slack = result->edge_setup_slack;
    result->node_setup_slack.assign(nc, std::vector<std::int32_t>(m_nodes.size(), TDB_NO_SLACK));
    result->node_hold_slack = result->node_setup_slack;
    result->worst_setup_by_clock.assign(nc, std::vector<std::int32_t>(clock_count, TDB_NO_SLACK));
    result->worst_hold_by_clock = result->worst_setup_by_clock;
    result->tns_setup_by_clock.assign(nc, std::vector<std::int64_t>(clock_count, 0));
    result->tns_hold_by_clock = result->tns_setup_by_clock;
    result->clock_of_node.assign(m_nodes.size(), -1);
    // Keeps the smaller slack and treats TDB_NO_SLACK as absent, not as a number. Starting from no
    // slack, 50 is taken, then -20 replaces it, and a later 30 or TDB_NO_SLACK changes nothing.
    auto worse = [](std::int32_t& into, std::int32_t v) {
        if (v != TDB_NO_SLACK && (into == TDB_NO_SLACK || v < into)) into = v;
    };
    for (std::size_t i = 0; i < m_edges.size(); ++i) {
        const EDGE& e = m_edges[i];
        // Edges are added in builder order. The delays use the id returned here, while the slack
        // tables use the position i, so this order must stay as it is.
        const int id = tn.add_edge(e.src, e.dst, e.flags);
        result->given_pair.emplace_back(e.launch - 1, e.capture - 1);
        for (std::size_t c = 0; c < nc; ++c) {
            tn.set_edge_delay(static_cast<int>(c), id, e.max[c], e.min[c]);
            result->edge_setup_slack[c][i] = e.setup[c];
            result->edge_hold_slack[c][i] = e.hold[c];
            // An edge's slack counts for the nodes at both its ends. A node with one edge at 30
            // and another at -5 ends up with -5.
            for (int v : {e.src, e.dst}) {
                worse(result->node_setup_slack[c][v], e.setup[c]);
                worse(result->node_hold_slack[c][v], e.hold[c]);
            }
            // The worst slack is booked to the capturing clock; the launching clock's entry is not
            // touched by this edge.
            worse(result->worst_setup_by_clock[c][e.capture - 1], e.setup[c]);
            worse(result->worst_hold_by_clock[c][e.capture - 1], e.hold[c]);
        }
    }
    tn.finish_build();
    // Corner 0 is selected and its setup slack read below, so a builder without corners skips this
    // step.
    if (corners() > 0) {
        tn.change_corner(0);
        // As after an analysis: each edge record keeps its setup slack at
        // the current corner.
        for (std::size_t i = 0; i < m_edges.size(); ++i)
            if (TDB_EDGE* record = tn.get_edge(static_cast<int>(i))) record->worst_setup_slack = m_edges[i].setup[0];
    }
    // Ownership of the netlist and the results moves to the manager here, so neither local may be
    // used afterwards. The pointer returned below is not the caller's to delete.
    TDB_MANAGER::get()->install_tdb_netlist(std::move(built), m_models, std::move(result));
    return TDB_MANAGER::get()->get_tdb_netlist();
}

}  // namespace suite_test

namespace suite_test {

// ---- delay-chain marks ----
TIMING_BUILDER& TIMING_BUILDER::pll_compensated(const CDB_ATOM_NODE* pad) {
    // Marks are stored under the atom's label, not its pointer, and outside the builder, so they
    // hold whether or not build() is called.
    suite::delay_chain_config().pll_compensated_atoms.insert(cdb_atom_label(pad));
    return *this;
}
TIMING_BUILDER& TIMING_BUILDER::companion(const CDB_ATOM_NODE* pad, const CDB_ATOM_NODE* companion) {
    // The link goes one way, from pad to companion. A second call for the same pad replaces its
    // companion, and a link back needs its own call.
    suite::delay_chain_config().companions[cdb_atom_label(pad)] = cdb_atom_label(companion);
    return *this;
}
// dq, dqs and dqsn fill three separate collections, and marking a pad in one does not remove it
// from another.
TIMING_BUILDER& TIMING_BUILDER::dq(const CDB_ATOM_NODE* pad) {
    suite::delay_chain_config().dq_atoms.insert(cdb_atom_label(pad));
    return *this;
}
TIMING_BUILDER& TIMING_BUILDER::dqs(const CDB_ATOM_NODE* pad) {
    suite::delay_chain_config().dqs_atoms.insert(cdb_atom_label(pad));
    return *this;
}
TIMING_BUILDER& TIMING_BUILDER::dqsn(const CDB_ATOM_NODE* pad) {
    suite::delay_chain_config().dqsn_atoms.insert(cdb_atom_label(pad));
    return *this;
}
// ---- end delay-chain marks ----

}  // namespace suite_test
