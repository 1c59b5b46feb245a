/*
 * Shortens the longest register-to-register delays by moving unplaced registers across logic
 * cells, forward from the inputs to the output or backward the other way. A private graph is built
 * once from the timing netlist, and each move is first tried there with an undo log, retiming just
 * the cones it touched. A move that helps is then repeated on the real netlist, and the maps from
 * atoms and input terminals to graph indices are brought up to date with it. Building must come
 * before running, and the changed atoms are read out last for the caller.
 */
#include "suite/rtm/rtm_early.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/rtm/rtm_config.h"
#include "suite/rtm/rtm_depop.h"
#include "suite/rtm/rtm_retime.h"
#include "suite/rtm/rtm_route.h"
#include "suite/sym/ksym.h"
#include "suite/timing/tdb_build.h"

namespace suite {

namespace {

// Serves both as a missing index and as a missing time. input_arrival() starts its maximum from
// it, so a node without timed inputs hands it back unchanged.
constexpr int NONE = -1;

// The retiming graph: one node per leaf atom, one edge per timed data
// connection (clock connections are not timed), delays in ps as the
// timing netlist has them; connections made by moves take the unplaced
// estimate, registers made by moves the timing of the register they
// replace.
enum class KIND : std::uint8_t { COMB, REG, BOUNDARY };

// Two registers count as clocked alike when they share the clock's source terminal and its
// inversion. The source is looked up within one netlist, which is why register_node() also
// compares the parent netlists.
struct CLOCK_KEY {
    const CDB_ATOM_OTERM* source = nullptr;
    bool inverted = false;
    bool operator==(const CLOCK_KEY&) const = default;
};

struct NODE {
    CDB_ATOM_NODE* atom = nullptr;  // null while a trial register is not made yet
    KIND kind = KIND::COMB;
    bool alive = true;
    bool movable = false;    // a register the retiming may take away or copy
    bool crossable = false;  // a logic cell a register may move across
    bool on_loop = false;
    int cell = 0;  // logic: largest cell-arc delay
    // Clock-to-output delay and setup time. They stay 0 for nodes that are no registers and for
    // registers whose clock pin has no such arcs in the timing netlist.
    int tco = 0;
    int tsu = 0;
    CLOCK_KEY clock;
    std::vector<int> in;
    std::vector<int> out;
    int at = 0;     // arrival at the output
    int dt = 0;     // departure from the output to the farthest end point
    int end = NONE; // end point: arrival at its inputs (setup included); NONE when it is none
};

// Edges name their nodes by index and are not erased from m_edges when killed, just taken off the
// nodes' lists. An edge id held in the undo log or in m_edge_of therefore stays valid while moves
// are tried and undone.
struct EDGE {
    int src = NONE;
    int dst = NONE;
    int delay = 0;
    bool alive = true;
    bool loop = false;  // inside a combinational loop: not timed
};

// One graph change, undone in reverse order.
struct OP {
    enum TYPE { SET_SRC, ADD_EDGE, KILL_EDGE, ADD_NODE, KILL_NODE } type;
    // A node index for ADD_NODE and KILL_NODE, an edge index for the other types. The two old
    // values below are filled for SET_SRC, the one change that overwrites something.
    int id;
    int old_src = NONE;
    int old_delay = 0;
};

bool is_top_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_NETLIST* top) {
    return atom->is_port() && atom->get_parent_netlist() == top;
}

bool is_data_port(std::uint32_t port) { return port >= CDB_IPORT_DATAA && port <= CDB_IPORT_DATAF; }

// A clock connection: a register's clock input or a global-network sink.
bool is_clock_input(const CDB_ATOM_ITERM* in) {
    return (in->get_node()->is_ff() && in->get_port_type() == CDB_IPORT_CLK) || in->is_global();
}

// A move puts its register on the COMBOUT output alone, so a carry or share output with fan-out
// would be left without the matching delay. Such cells, and cells with a connected carry or share
// input, are not crossed.
bool has_carry_or_share(const CDB_ATOM_NODE* cell) {
    for (const CDB_ATOM_ITERM* in : cell->citerms())
        if ((in->get_port_type() == CDB_IPORT_CIN || in->get_port_type() == CDB_IPORT_SHAREIN) && in->is_connected())
            return true;
    for (const CDB_ATOM_OTERM* out : cell->coterms())
        if ((out->get_port_type() == CDB_OPORT_COUT || out->get_port_type() == CDB_OPORT_SHAREOUT) &&
            out->has_fanout(CDB_TRAVERSE::LOCAL))
            return true;
    return false;
}

// The cell gives 0 when every driven data input carries 0 (inversions and
// ties as they are): registers start at 0, so a move across it keeps the
// first cycle's values.
bool gives_zero_at_zero(const CDB_ATOM_NODE* cell) {
    CDB_LUTMASK mask;
    if (!cell->get_parent_netlist()->get_lutmask(cell, &mask)) return false;
    // The row is the LUT address seen when all registers hold 0. With the two-input mask 0110,
    // plain inputs select row 0, whose bit is 0, so the cell passes; with the first input inverted
    // the row is 1, whose bit is 1, and the cell fails. An unconnected input adds its bit when
    // tied to VCC. A cell whose mask cannot be read counts as failing.
    unsigned row = 0;
    for (const CDB_ATOM_ITERM* in : cell->citerms()) {
        if (!is_data_port(in->get_port_type())) continue;
        const unsigned bit = in->get_port_type() - CDB_IPORT_DATAA;
        if (bit >= mask.inputs) continue;
        const bool one = in->is_connected() ? in->is_inverted() : in->get_tie() == CDB_ATOM_TIE_VCC;
        if (one) row |= 1u << bit;
    }
    return ((mask.mask >> row) & 1u) == 0;
}

// Asks whether a value is there, not what it says, unlike rtm_is_retimer_locked(), which compares
// the text.
bool has_metadata(const CDB_ATOM_NODE* atom, const char* key) {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    return a2c != nullptr && static_cast<bool>(a2c->get_atom_metadata(atom, KSYM::use(KSYM_NS_METADATA, key)));
}

// Keeps references to the device and to both named sets, so these must outlive the object. Nodes
// and edges are addressed by index throughout, because both vectors grow while moves are tried.
class EARLY_RETIMER {
public:
    EARLY_RETIMER(RTM_ENV* env, CDB_ATOM_NETLIST* top, const DEV_DEVICE& device, const RTM_UTILITY::ITERM_SET& a,
                  const RTM_UTILITY::ITERM_SET& b)
        : m_env(env), m_top(top), m_device(device), m_named_a(a), m_named_b(b) {}

    // The order of steps matters. Every node must exist before edges are added, since a source is
    // looked up in m_index; loops must be marked before crossable() reads on_loop and before
    // full_timing() sorts the logic, which needs a graph without cycles.
    void build() {
        const std::vector<TDB_TIMING_MODEL> models = rtm_timing_models(m_env);
        FITCC_ENV* fenv = FITCC_ENV::get_env();
        CDB_CHIP_DB_ENTRY* chip = fenv ? fenv->get_chip_db_entry() : nullptr;
        // At most one timing model, the first, is handed over, and the delay lookups that follow
        // read index 0.
        const TDB_BUILT_NETLIST built = tdb_build_timing_netlist(
            *m_top, chip ? chip->get_routing() : nullptr, m_device,
            models.empty() ? models : std::vector<TDB_TIMING_MODEL>{models.front()});
        // The delay given to each connection a move makes, and to an input for which the timing
        // netlist has no interconnect edge.
        m_new_wire = tdb_wire_estimate(m_device, built.part_corner.empty() ? 0 : built.part_corner.front()).unplaced_ps;
        for (CDB_ATOM_NODE* atom : m_top->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (atom->is_port() && !is_top_pin(atom, m_top)) continue;
            const CDB_ATOM_BLACKBOX* box = atom->is_box() ? atom->as_blackbox() : nullptr;
            // A box with contents is represented by the leaf atoms inside it, which the flattened
            // walk visits too. A box with no child netlist, or an empty one, stays in the graph as
            // a boundary where paths start and end.
            if (box != nullptr && box->get_child_netlist() != nullptr && !box->get_child_netlist()->empty()) continue;
            add_atom_node(atom, built);
        }
        for (std::size_t n = 0; n < m_nodes.size(); ++n) add_input_edges(static_cast<int>(n), built);
        mark_loops();
        for (NODE& node : m_nodes)
            if (node.kind == KIND::COMB && node.atom->is_lcell()) node.crossable = crossable(node);
        full_timing();
    }

    // The set is sorted, so its last entry is the latest end point. A graph with no timed end
    // point has critical delay 0.
    int critical() const { return m_ends.empty() ? 0 : *m_ends.rbegin(); }
    int registers() const {
        int n = 0;
        for (const NODE& node : m_nodes) n += node.alive && node.kind == KIND::REG;
        return n;
    }

    // Passes over the registers until one keeps nothing or the cap is hit.
    void run(int max_moves) {
        while (m_forward + m_backward < max_moves) {
            int kept = 0;
            // The count is taken before the pass, so registers made during a pass are first looked
            // at in the next one.
            const int count = static_cast<int>(m_nodes.size());
            for (int r = 0; r < count && m_forward + m_backward < max_moves; ++r) {
                const NODE& reg = m_nodes[r];
                if (!reg.alive || reg.kind != KIND::REG || !reg.movable) continue;
                // The arrival side is compared with the launch side. With 430 ps into the register
                // and 200 ps out of it, a backward move takes the driving cell off the longer
                // side. A tie, or a register with no timed data input, goes forward.
                if (reg.end > reg.tco + reg.dt)
                    kept += try_backward(r);
                else
                    kept += try_forward(r);
            }
            if (kept == 0) break;
        }
    }

    int forward() const { return m_forward; }
    int backward() const { return m_backward; }

    // Made or modified atoms still in the netlist, each once, in order.
    std::vector<CDB_ATOM_NODE*> changed() const {
        std::vector<CDB_ATOM_NODE*> out;
        std::unordered_set<const CDB_ATOM_NODE*> seen;
        // The list may hold an atom twice, or one that a later move removed. Removed atoms are
        // still asked whether they are linked, so their objects have to stay readable until this
        // has run.
        for (CDB_ATOM_NODE* atom : m_changed)
            if (atom->is_linked() && seen.insert(atom).second) out.push_back(atom);
        return out;
    }

private:
    // ---- building ----
    void add_atom_node(CDB_ATOM_NODE* atom, const TDB_BUILT_NETLIST& built) {
        NODE node;
        node.atom = atom;
        const TDB_NETLIST& tn = *built.netlist;
        if (atom->is_ff()) {
            node.kind = KIND::REG;
            // clock -> Q arc and the clock -> D check
            if (const CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(CDB_IPORT_CLK, 0)) {
                const int cn = built.node_of(clk);
                // Walks the fan-out chain of the clock pin in the timing netlist; an index of -1
                // means the pin has no node there and the chain is empty. The largest arc of each
                // kind is kept.
                for (int e = cn >= 0 ? tn.first_fanout(cn) : -1; e >= 0; e = tn.get_edge(e)->next_fanout) {
                    const TDB_NETLIST::EDGE_KIND k = TDB_NETLIST::edge_kind(tn.get_edge(e)->flags);
                    if (k == TDB_NETLIST::CELL_ARC) node.tco = std::max(node.tco, tn.edge_max_delay(0, e));
                    if (k == TDB_NETLIST::CHECK) node.tsu = std::max(node.tsu, tn.edge_max_delay(0, e));
                }
                node.clock = {clk->get_source(CDB_TRAVERSE::LOCAL), clk->is_inverted()};
            }
            node.movable = movable(atom);
        } else if (is_top_pin(atom, m_top) || atom->is_box()) {
            node.kind = KIND::BOUNDARY;
        } else {
            // One number stands for the whole cell: with arcs of 80 and 200 ps, both inputs are
            // charged 200. This errs on the slow side for the faster input, and a node needs just
            // one arrival and one departure.
            for (const CDB_ATOM_ITERM* in : atom->citerms()) {
                const int pn = built.node_of(in);
                for (int e = pn >= 0 ? tn.first_fanout(pn) : -1; e >= 0; e = tn.get_edge(e)->next_fanout)
                    if (TDB_NETLIST::edge_kind(tn.get_edge(e)->flags) == TDB_NETLIST::CELL_ARC)
                        node.cell = std::max(node.cell, tn.edge_max_delay(0, e));
            }
        }
        m_index[atom] = static_cast<int>(m_nodes.size());
        m_nodes.push_back(std::move(node));
    }

    void add_input_edges(int n, const TDB_BUILT_NETLIST& built) {
        const TDB_NETLIST& tn = *built.netlist;
        for (CDB_ATOM_ITERM* in : m_nodes[n].atom->iterms()) {
            if (is_clock_input(in)) continue;
            // The flattened source joins leaf to leaf through the hierarchy, whereas the moves
            // look at local sources and so stay inside one netlist.
            const CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::FLATTEN);
            if (src == nullptr) continue;
            auto it = m_index.find(src->get_node());
            // An input left without an edge is also missing from m_edge_of, and both kinds of move
            // refuse a cell with such a driven input, because they could not model its
            // reconnection.
            if (it == m_index.end()) continue;
            int delay = m_new_wire;
            const int pn = built.node_of(in);
            for (int e = pn >= 0 ? tn.first_fanin(pn) : -1; e >= 0; e = tn.get_edge(e)->next_fanin)
                if (TDB_NETLIST::edge_kind(tn.get_edge(e)->flags) == TDB_NETLIST::DATA_INTERCONNECT)
                    delay = tn.edge_max_delay(0, e);
            m_edge_of[in] = add_edge(it->second, n, delay);
        }
    }

    bool movable(const CDB_ATOM_NODE* reg) const {
        // A register that already has a location is left alone, as is one in a mode other than the
        // core register mode.
        if (reg->get_mode() != CDB_MODE_FF || reg->get_location_index() != CDB_ATOM_UNPLACED) return false;
        if (!reg->is_modifiable() || !rtm_drives_only_data_and_clock(reg)) return false;
        if (rtm_is_retimer_locked(reg) || has_metadata(reg, "P2C_VELP")) return false;
        // A register assigned to a site keeps it: a move would delete it and
        // leave its assignment without an atom.
        const FITCC_ENV* fenv = FITCC_ENV::get_env();
        if (rtm_has_exact_location_constraint(fenv ? fenv->get_design() : nullptr, reg)) return false;
        // The data input must be a plain connection, so that its source can
        // take the register's place.
        const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        return d != nullptr && d->get_source(CDB_TRAVERSE::LOCAL) != nullptr && !d->is_inverted() &&
               clk != nullptr && clk->get_source(CDB_TRAVERSE::LOCAL) != nullptr;
    }

    bool named(const CDB_ATOM_ITERM* in) const {
        return m_named_a.find(in) != m_named_a.end() || m_named_b.find(in) != m_named_b.end();
    }

    // Worked out once in build() and read by cell_ok() for each trial. A cell with an input in
    // either named set is refused because a move reconnects the inputs of the cell it crosses.
    bool crossable(const NODE& node) const {
        const CDB_ATOM_NODE* cell = node.atom;
        if (node.on_loop || !cell->is_modifiable() || has_carry_or_share(cell) || !gives_zero_at_zero(cell))
            return false;
        for (const CDB_ATOM_ITERM* in : cell->citerms())
            if (named(in)) return false;
        return true;
    }

    // Logic on a combinational loop (Tarjan over the logic nodes): its
    // edges inside the loop are not timed and its cells are never crossed.
    void mark_loops() {
        const int n = static_cast<int>(m_nodes.size());
        std::vector<int> index(n, NONE), low(n, 0), comp(n, NONE);
        std::vector<bool> on_stack(n, false);
        std::vector<int> stack;
        int counter = 0, comps = 0;
        // Takes the place of recursion, so that long logic chains cannot exhaust the call stack.
        // Each entry holds a node and the position of the next fan-out edge to follow.
        std::vector<std::pair<int, std::size_t>> work;
        for (int s = 0; s < n; ++s) {
            if (index[s] != NONE || m_nodes[s].kind != KIND::COMB) continue;
            work.push_back({s, 0});
            while (!work.empty()) {
                auto& [v, i] = work.back();
                if (i == 0 && index[v] == NONE) {
                    index[v] = low[v] = counter++;
                    stack.push_back(v);
                    on_stack[v] = true;
                }
                const std::vector<int>& outs = m_nodes[v].out;
                if (i < outs.size()) {
                    const int w = m_edges[outs[i++]].dst;
                    if (m_nodes[w].kind != KIND::COMB) continue;
                    if (index[w] == NONE) {
                        // Adding to the work list may move its storage and leave v and i dangling;
                        // the continue below makes sure they are bound afresh before they are used
                        // again.
                        work.push_back({w, 0});
                    } else if (on_stack[w]) {
                        low[v] = std::min(low[v], index[w]);
                    }
                    continue;
                }
                // No earlier node on the stack can be reached from v, so v and everything stacked
                // above it form one component.
                if (low[v] == index[v]) {
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        on_stack[w] = false;
                        comp[w] = comps;
                    } while (w != v);
                    ++comps;
                }
                // v refers to the entry that is about to be popped, so its value is copied first.
                const int done = v;
                work.pop_back();
                if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
            }
        }
        std::vector<int> size(comps, 0);
        for (int v = 0; v < n; ++v)
            if (comp[v] != NONE) ++size[comp[v]];
        for (EDGE& e : m_edges) {
            // Registers and boundaries have no component, so a feedback path through a register is
            // not taken for a loop.
            if (comp[e.src] == NONE || comp[e.src] != comp[e.dst]) continue;
            // Cells 3 and 4 feeding each other form a component of size 2, and both edges are
            // marked. A cell alone in its component is on a loop only if an edge leads from it
            // back to itself.
            if (size[comp[e.src]] > 1 || e.src == e.dst) {
                e.loop = true;
                m_nodes[e.src].on_loop = m_nodes[e.dst].on_loop = true;
            }
        }
    }

    // ---- timing ----
    int required_at(int n) const {
        const NODE& node = m_nodes[n];
        if (node.kind == KIND::COMB) return node.cell + node.dt;
        return node.kind == KIND::REG ? node.tsu : 0;
    }
    int input_arrival(int n) const {
        int worst = NONE;
        for (int e : m_nodes[n].in)
            if (!m_edges[e].loop) worst = std::max(worst, m_nodes[m_edges[e].src].at + m_edges[e].delay);
        return worst;
    }
    // Recomputes the node's arrival (and end point); true when its output
    // arrival changed.
    bool compute_at(int n) {
        NODE& node = m_nodes[n];
        // A removed register must give up its end point, or critical() would go on counting it.
        if (!node.alive) {
            set_end(n, NONE);
            return false;
        }
        const int in = input_arrival(n);
        if (node.kind != KIND::COMB) {
            set_end(n, in == NONE ? NONE : in + (node.kind == KIND::REG ? node.tsu : 0));
            return false;
        }
        const int at = node.cell + std::max(in, 0);
        if (at == node.at) return false;
        node.at = at;
        return true;
    }
    bool compute_dt(int n) {
        NODE& node = m_nodes[n];
        int dt = 0;
        if (node.alive)
            for (int e : node.out)
                if (!m_edges[e].loop) dt = std::max(dt, m_edges[e].delay + required_at(m_edges[e].dst));
        if (dt == node.dt) return false;
        node.dt = dt;
        // What lies behind a register's output does not matter to the logic in front of it, so a
        // changed departure is passed on for logic nodes only.
        return node.kind == KIND::COMB;
    }
    void set_end(int n, int value) {
        NODE& node = m_nodes[n];
        if (node.end == value) return;
        // Erases through the iterator so that one entry goes. Erasing by value would drop every
        // end point with the same time, for example both of two registers ending at 430.
        if (node.end != NONE) m_ends.erase(m_ends.find(node.end));
        node.end = value;
        if (value != NONE) m_ends.insert(value);
    }

    void full_timing() {
        const int n = static_cast<int>(m_nodes.size());
        std::vector<int> pending(n, 0), order;
        for (int v = 0; v < n; ++v) {
            NODE& node = m_nodes[v];
            // Has to be set here, because compute_at() updates the end point of a register but
            // leaves its output arrival alone.
            node.at = node.kind == KIND::REG ? node.tco : 0;
            if (node.kind != KIND::COMB) continue;
            for (int e : node.in)
                if (!m_edges[e].loop && m_nodes[m_edges[e].src].kind == KIND::COMB) ++pending[v];
            if (pending[v] == 0) order.push_back(v);
        }
        // Logic cells become ready once all their timed logic inputs are in the order. Arrivals
        // and levels are then computed along the order and departures against it; registers and
        // boundaries follow each sweep, when the logic they look at is settled.
        for (std::size_t i = 0; i < order.size(); ++i)
            for (int e : m_nodes[order[i]].out)
                if (!m_edges[e].loop && m_nodes[m_edges[e].dst].kind == KIND::COMB && --pending[m_edges[e].dst] == 0)
                    order.push_back(m_edges[e].dst);
        m_level.assign(n, 0);
        for (int v : order) m_level[v] = lowest_level(v);
        for (int v : order) compute_at(v);
        for (int v = 0; v < n; ++v)
            if (m_nodes[v].kind != KIND::COMB) compute_at(v);
        for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) compute_dt(order[i]);
        for (int v = 0; v < n; ++v)
            if (m_nodes[v].kind != KIND::COMB) compute_dt(v);
    }

    // Times over the cones of the changed nodes, stopping where they no
    // longer change: logic nodes come off a queue in level order (lowest
    // first forward, highest first backward), so each is recomputed once,
    // after everything before it, and passes the walk on only when its time
    // changed. Registers and pins pass nothing on; they are recomputed last.
    void update(const std::vector<int>& at_seeds, const std::vector<int>& dt_seeds) {
        propagate(at_seeds, true);
        propagate(dt_seeds, false);
    }
    void propagate(const std::vector<int>& seeds, bool forward) {
        // Raising the stamp makes all old marks stale at once, with no need to clear the vector.
        // The marks are extended first for registers added since the last walk.
        ++m_stamp;
        if (m_mark.size() < m_nodes.size()) m_mark.resize(m_nodes.size(), 0);
        std::vector<std::pair<int, int>>& queue = m_queue;  // (priority, node), a heap
        std::vector<int>& last = m_last;
        queue.clear();
        last.clear();
        const auto enqueue = [&](int v) {
            if (m_mark[v] == m_stamp) return;
            m_mark[v] = m_stamp;
            if (m_nodes[v].kind != KIND::COMB) {
                last.push_back(v);
                return;
            }
            // The heap hands out its largest priority first, so the forward walk negates the
            // level: of levels 2 and 5, priority -2 comes before -5.
            queue.push_back({forward ? -m_level[v] : m_level[v], v});
            std::push_heap(queue.begin(), queue.end());
        };
        for (int v : seeds) enqueue(v);
        while (!queue.empty()) {
            std::pop_heap(queue.begin(), queue.end());
            const int v = queue.back().second;
            queue.pop_back();
            // A node is popped after all queued nodes that feed it in this direction, so one
            // computation is final. If its time did not change, nothing beyond it can change
            // because of it.
            if (!(forward ? compute_at(v) : compute_dt(v))) continue;
            for (int e : forward ? m_nodes[v].out : m_nodes[v].in)
                if (!m_edges[e].loop) enqueue(forward ? m_edges[e].dst : m_edges[e].src);
        }
        for (int v : last) forward ? compute_at(v) : compute_dt(v);
    }

    // Levels keep the logic in topological order: a timed connection
    // between logic nodes goes from a lower level to a higher one. A
    // connection made or restored that breaks this first lowers its source
    // as far as its own inputs allow (a cell a backward move leaves fed by
    // registers alone drops to 0), then raises its destination and what
    // follows it.
    void order_edge(int id) {
        const EDGE& edge = m_edges[id];
        if (edge.loop || m_nodes[edge.src].kind != KIND::COMB || m_nodes[edge.dst].kind != KIND::COMB) return;
        // With the source at level 4 and the destination at 3, the source first falls to its
        // lowest allowed level. If that is 0 the edge is in order again; if it is still 4, the
        // destination goes to 5 and its followers at 5 or below are raised in turn.
        if (m_level[edge.dst] > m_level[edge.src]) return;
        m_level[edge.src] = lowest_level(edge.src);
        if (m_level[edge.dst] > m_level[edge.src]) return;
        m_level[edge.dst] = m_level[edge.src] + 1;
        std::vector<int> work{edge.dst};
        while (!work.empty()) {
            const int v = work.back();
            work.pop_back();
            for (int e : m_nodes[v].out) {
                const int w = m_edges[e].dst;
                if (m_edges[e].loop || m_nodes[w].kind != KIND::COMB || m_level[w] > m_level[v]) continue;
                m_level[w] = m_level[v] + 1;
                work.push_back(w);
            }
        }
    }
    int lowest_level(int n) const {
        int level = 0;
        for (int e : m_nodes[n].in)
            if (!m_edges[e].loop && m_nodes[m_edges[e].src].kind == KIND::COMB)
                level = std::max(level, m_level[m_edges[e].src] + 1);
        return level;
    }

    // ---- graph edits, logged for undo ----
    int add_edge(int src, int dst, int delay) {
        EDGE e;
        e.src = src;
        e.dst = dst;
        e.delay = delay;
        m_edges.push_back(e);
        const int id = static_cast<int>(m_edges.size()) - 1;
        m_nodes[src].out.push_back(id);
        m_nodes[dst].in.push_back(id);
        return id;
    }
    // The id must be in the list: erasing at end() is undefined.
    static void drop(std::vector<int>& list, int id) { list.erase(std::find(list.begin(), list.end(), id)); }
    void touch_edge(const EDGE& e) {
        m_at_seeds.push_back(e.dst);
        m_dt_seeds.push_back(e.src);
    }
    void set_src(int id, int src) {
        EDGE& e = m_edges[id];
        // Called before and after the change, so that both the old source, which loses a sink, and
        // the new one, which gains it, have their departures recomputed. The destination is seeded
        // twice, which the visit stamp absorbs.
        touch_edge(e);
        m_log.push_back({OP::SET_SRC, id, e.src, e.delay});
        drop(m_nodes[e.src].out, id);
        e.src = src;
        e.delay = m_new_wire;
        m_nodes[src].out.push_back(id);
        order_edge(id);
        touch_edge(e);
    }
    int new_edge(int src, int dst) {
        const int id = add_edge(src, dst, m_new_wire);
        m_log.push_back({OP::ADD_EDGE, id});
        order_edge(id);
        touch_edge(m_edges[id]);
        return id;
    }
    void kill_edge(int id) {
        EDGE& e = m_edges[id];
        m_log.push_back({OP::KILL_EDGE, id});
        e.alive = false;
        drop(m_nodes[e.src].out, id);
        drop(m_nodes[e.dst].in, id);
        touch_edge(e);
    }
    // The vector may move when it grows, so callers must not hold a node reference across this
    // call. m_level grows in step with m_nodes because the two share their index.
    int new_register(int like) {
        NODE node;
        node.kind = KIND::REG;
        node.movable = true;
        node.tco = m_nodes[like].tco;
        node.tsu = m_nodes[like].tsu;
        node.clock = m_nodes[like].clock;
        node.at = node.tco;
        m_nodes.push_back(std::move(node));
        m_level.push_back(0);
        const int id = static_cast<int>(m_nodes.size()) - 1;
        m_log.push_back({OP::ADD_NODE, id});
        m_at_seeds.push_back(id);
        m_dt_seeds.push_back(id);
        return id;
    }
    void kill_register(int n) {
        // Loops over a copy, since kill_edge() takes entries out of the list itself. Outgoing
        // edges are not touched: the caller must have given them another source before.
        for (int e : std::vector<int>(m_nodes[n].in)) kill_edge(e);
        m_log.push_back({OP::KILL_NODE, n});
        m_nodes[n].alive = false;
        m_at_seeds.push_back(n);
    }
    // Reverse order puts each edge back between the nodes it had at that moment. A register made
    // in the trial keeps its slot but is marked dead, so no index shifts. The trial's seeds still
    // name every place that was changed, and walking from them again restores the times.
    void undo() {
        for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
            if (it->type == OP::SET_SRC) {
                EDGE& e = m_edges[it->id];
                drop(m_nodes[e.src].out, it->id);
                e.src = it->old_src;
                e.delay = it->old_delay;
                m_nodes[e.src].out.push_back(it->id);
                order_edge(it->id);
            } else if (it->type == OP::ADD_EDGE) {
                EDGE& e = m_edges[it->id];
                e.alive = false;
                drop(m_nodes[e.src].out, it->id);
                drop(m_nodes[e.dst].in, it->id);
            } else if (it->type == OP::KILL_EDGE) {
                EDGE& e = m_edges[it->id];
                e.alive = true;
                m_nodes[e.src].out.push_back(it->id);
                m_nodes[e.dst].in.push_back(it->id);
                order_edge(it->id);
            } else if (it->type == OP::ADD_NODE) {
                m_nodes[it->id].alive = false;
            } else {
                m_nodes[it->id].alive = true;
            }
        }
        update(m_at_seeds, m_dt_seeds);
    }
    // Must come before the first edit of a trial, because the log and the seeds of an earlier
    // trial are left standing until then.
    void begin_trial() {
        m_log.clear();
        m_at_seeds.clear();
        m_dt_seeds.clear();
    }
    // Keeps the trial when it shortens the longer side and the critical
    // delay does not grow; else undoes it.
    bool decide(int longer_before, int critical_before, const std::vector<int>& made) {
        update(m_at_seeds, m_dt_seeds);
        int longer_after = 0;
        for (int n : made) longer_after = std::max({longer_after, m_nodes[n].end, m_nodes[n].tco + m_nodes[n].dt});
        // With 900 ps before, new registers at 700 and 850 pass, provided the critical delay has
        // not grown. A result of 900 is undone: the gain has to be strict, so a move that merely
        // shifts the same delay about is not kept.
        if (longer_after < longer_before && critical() <= critical_before) return true;
        undo();
        return false;
    }

    // ---- moves ----
    int node_of(const CDB_ATOM_NODE* atom) const {
        auto it = m_index.find(atom);
        return it == m_index.end() ? NONE : it->second;
    }
    // The logic cell of node c, with the registers r takes part with: same
    // netlist as the register, crossable.
    bool cell_ok(int c, const CDB_ATOM_NODE* reg) const {
        const NODE& cell = m_nodes[c];
        return cell.alive && cell.crossable && cell.atom->get_parent_netlist() == reg->get_parent_netlist();
    }
    // The node of a movable register on the clock of `like`, in its netlist.
    int register_node(const CDB_ATOM_NODE* atom, const NODE& like) const {
        const int n = atom ? node_of(atom) : NONE;
        if (n == NONE) return NONE;
        const NODE& reg = m_nodes[n];
        if (!reg.alive || reg.kind != KIND::REG || !reg.movable || !(reg.clock == like.clock)) return NONE;
        if (reg.atom->get_parent_netlist() != like.atom->get_parent_netlist()) return NONE;
        return n;
    }
    std::string next_name(const CDB_ATOM_NODE* cell, const char* base) {
        int& k = m_names[{cell, base}];
        // For one cell the forward names run ~rtm_fwd, ~rtm_fwd1, ~rtm_fwd2, while the backward
        // names start at ~rtm_bwd0. Counting per cell and base keeps repeated moves over the same
        // cell from reusing a suffix.
        std::string suffix = std::string(base) + (k > 0 || std::string(base) == "~rtm_bwd" ? std::to_string(k) : "");
        ++k;
        return suffix;
    }
    // Makes a register with its clock connected like that of an existing one; the data input and
    // the fan-out are left to the caller. Returns null when the atom cannot be created.
    CDB_ATOM_NODE* make_register(const CDB_ATOM_NODE* cell, const CDB_ATOM_NODE* clocked_like, const char* base) {
        AMM_ATOM_MOD_UTILITY* amm = m_env->get_atom_mod_utility();
        CDB_ATOM_NODE* reg = amm->create_atom(CDB_MODE_FF, CDB_OPORT_Q, cell, next_name(cell, base));
        if (reg == nullptr) return nullptr;
        amm->copy_iterm_connection(clocked_like->get_input_term_by_type(CDB_IPORT_CLK, 0), reg, CDB_IPORT_CLK, 0);
        m_changed.push_back(reg);
        return reg;
    }
    // Ties a kept trial node to its new atom, so that later moves can find the register and its
    // data edge. The graph edit must be complete by then, as the edge is read from the node.
    void adopt(int n, CDB_ATOM_NODE* atom) {
        m_nodes[n].atom = atom;
        m_index[atom] = n;
        CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
        if (d != nullptr && !m_nodes[n].in.empty()) m_edge_of[d] = m_nodes[n].in.front();
    }
    void note_sinks(const CDB_ATOM_OTERM* out) {
        for (const CDB_ATOM_ITERM* sink : out->cfanout(CDB_TRAVERSE::LOCAL)) m_changed.push_back(sink->get_node());
    }

    // Forward across a fan-out cell of register r: the first cell whose move
    // is kept.
    int try_forward(int r) {
        const NODE reg = m_nodes[r];
        const CDB_ATOM_OTERM* q = reg.atom->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (q == nullptr) return 0;
        std::vector<int> cells;
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::LOCAL)) {
            const int c = node_of(sink->get_node());
            // A register may feed one cell on several inputs; the cell is tried once.
            if (c != NONE && std::find(cells.begin(), cells.end(), c) == cells.end() && cell_ok(c, reg.atom))
                cells.push_back(c);
        }
        const int longer = std::max(reg.end, reg.tco + reg.dt);
        for (int c : cells)
            if (forward_across(c, r, longer)) return 1;
        return 0;
    }

    bool forward_across(int c, int r, int longer) {
        CDB_ATOM_NODE* cell = m_nodes[c].atom;
        CDB_ATOM_OTERM* out = cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        if (out == nullptr || !out->has_fanout(CDB_TRAVERSE::LOCAL)) return false;
        // Every driven input of the cell comes from a movable register of r's
        // clock, whose data source is not the cell itself.
        std::vector<std::pair<CDB_ATOM_ITERM*, int>> inputs;
        for (CDB_ATOM_ITERM* in : cell->iterms()) {
            if (!in->is_connected()) continue;
            const CDB_ATOM_OTERM* s = in->get_source(CDB_TRAVERSE::LOCAL);
            const int reg = register_node(s ? s->get_node() : nullptr, m_nodes[r]);
            if (reg == NONE || m_edge_of.count(in) == 0) return false;
            const CDB_ATOM_ITERM* d = m_nodes[reg].atom->get_input_term_by_type(CDB_IPORT_D, 0);
            if (d->get_source(CDB_TRAVERSE::LOCAL)->get_node() == cell || m_edge_of.count(d) == 0) return false;
            inputs.push_back({in, reg});
        }
        if (inputs.empty()) return false;

        begin_trial();
        const int critical_before = critical();
        const int f = new_register(r);
        // The cell's sinks must be handed to the new register before the cell is connected to it.
        // In the other order the new edge would be among those moved, and the register would feed
        // itself.
        for (int e : std::vector<int>(m_nodes[c].out)) set_src(e, f);
        new_edge(c, f);
        for (auto& [in, reg] : inputs) {
            const int d_edge = m_edge_of.at(m_nodes[reg].atom->get_input_term_by_type(CDB_IPORT_D, 0));
            // Each input now takes what fed its register: A and B reaching the cell through
            // registers become A and B feeding it directly, with one register behind it.
            set_src(m_edge_of.at(in), m_edges[d_edge].src);
        }
        std::vector<int> emptied;
        for (auto& [in, reg] : inputs)
            if (m_nodes[reg].out.empty() && m_nodes[reg].alive &&
                std::find(emptied.begin(), emptied.end(), reg) == emptied.end()) {
                emptied.push_back(reg);
                kill_register(reg);
            }
        if (!decide(longer, critical_before, {f})) return false;

        // Kept: the same change on the netlist.
        AMM_ATOM_MOD_UTILITY* amm = m_env->get_atom_mod_utility();
        // The netlist is first touched after the graph has accepted the move, and this creation
        // comes before any reconnection. If it fails, undoing the graph is all that remains to do.
        CDB_ATOM_NODE* made = make_register(cell, m_nodes[r].atom, "~rtm_fwd");
        if (made == nullptr) {
            undo();
            return false;
        }
        // The sinks have to be noted now, because after the fan-out has moved the cell's output no
        // longer lists them.
        note_sinks(out);
        // As in the graph, the fan-out moves before the cell is connected to the register, or that
        // connection would move along with it.
        amm->move_fanout(cell, CDB_OPORT_COMBOUT, made, CDB_OPORT_Q);
        amm->connect(cell, CDB_OPORT_COMBOUT, 0, made, CDB_IPORT_D, 0);
        for (auto& [in, reg] : inputs) {
            AMM_CONNECTION request;
            // The source is read through the old register's data input, so the emptied registers
            // are removed only after this loop.
            request.oterm = m_nodes[reg].atom->get_input_term_by_type(CDB_IPORT_D, 0)->get_source(CDB_TRAVERSE::LOCAL);
            request.atom = cell;
            request.iport = in->get_port_type();
            request.index = in->get_literal_index();
            amm->connect(request);
        }
        adopt(f, made);
        m_changed.push_back(cell);
        for (int reg : emptied) remove_register(reg);
        for (auto& [in, reg] : inputs)
            if (m_nodes[reg].alive) m_changed.push_back(m_nodes[reg].atom);
        ++m_forward;
        return true;
    }

    // Backward across the cell driving register r's data input.
    int try_backward(int r) {
        const NODE& reg = m_nodes[r];
        const CDB_ATOM_ITERM* d = reg.atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
        const int c = src ? node_of(src->get_node()) : NONE;
        if (c == NONE || !cell_ok(c, reg.atom)) return 0;
        return backward_across(c, r, std::max(reg.end, reg.tco + reg.dt)) ? 1 : 0;
    }

    bool backward_across(int c, int r, int longer) {
        CDB_ATOM_NODE* cell = m_nodes[c].atom;
        CDB_ATOM_OTERM* out = cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        if (out == nullptr) return false;
        // Every fan-out of the cell is the data input of a movable register
        // of r's clock.
        std::vector<int> regs;
        for (const CDB_ATOM_ITERM* sink : out->cfanout(CDB_TRAVERSE::LOCAL)) {
            const int reg = register_node(sink->get_node(), m_nodes[r]);
            // After the move the cell works on registered inputs, so its output comes one cycle
            // later. A sink other than these registers would see that late value, so a single one
            // rules the move out.
            if (reg == NONE || sink->get_port_type() != CDB_IPORT_D) return false;
            if (std::find(regs.begin(), regs.end(), reg) == regs.end()) regs.push_back(reg);
        }
        if (regs.empty()) return false;
        // The cell's driven inputs, grouped by source in input order; a
        // source that is one of those registers would close the loop
        // through the cell.
        std::vector<std::pair<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>>> groups;
        for (CDB_ATOM_ITERM* in : cell->iterms()) {
            CDB_ATOM_OTERM* s = in->get_source(CDB_TRAVERSE::LOCAL);
            if (s == nullptr) continue;
            if (m_edge_of.count(in) == 0) return false;
            const int sn = node_of(s->get_node());
            if (sn != NONE && std::find(regs.begin(), regs.end(), sn) != regs.end()) return false;
            // One register is made per source, not per input: a cell fed by s, s and t needs two.
            auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == s; });
            if (g == groups.end()) groups.push_back({s, {in}});
            else g->second.push_back(in);
        }
        // With no driven input there is no connection to put a register on.
        if (groups.empty()) return false;

        begin_trial();
        const int critical_before = critical();
        std::vector<int> made;
        for (auto& [s, ins] : groups) {
            const int b = new_register(r);
            made.push_back(b);
            // The source is read from the group's first input edge, so this must come before the
            // loop below points that edge at the new register.
            new_edge(m_edges[m_edge_of.at(ins.front())].src, b);
            for (CDB_ATOM_ITERM* in : ins) set_src(m_edge_of.at(in), b);
        }
        for (int reg : regs) {
            // What the old registers fed now comes straight from the cell. Their outgoing edges
            // have to be gone before they are killed.
            for (int e : std::vector<int>(m_nodes[reg].out)) set_src(e, c);
            kill_register(reg);
        }
        if (!decide(longer, critical_before, made)) return false;

        AMM_ATOM_MOD_UTILITY* amm = m_env->get_atom_mod_utility();
        const CDB_ATOM_NODE* clocked_like = m_nodes[r].atom;
        std::vector<CDB_ATOM_NODE*> atoms;
        // All registers are created before anything is connected, so a failure part way leaves
        // just these fresh atoms to take out again.
        for (std::size_t i = 0; i < groups.size(); ++i) {
            CDB_ATOM_NODE* b = make_register(cell, clocked_like, "~rtm_bwd");
            if (b == nullptr) {
                // Nothing of the netlist changed yet beyond earlier copies.
                for (CDB_ATOM_NODE* atom : atoms) amm->remove_node(atom, false);
                undo();
                return false;
            }
            atoms.push_back(b);
        }
        for (std::size_t i = 0; i < groups.size(); ++i) {
            AMM_CONNECTION request;
            request.oterm = groups[i].first;
            request.atom = atoms[i];
            request.iport = CDB_IPORT_D;
            amm->connect(request);
            for (CDB_ATOM_ITERM* in : groups[i].second) {
                AMM_CONNECTION to_cell;
                to_cell.oterm = atoms[i]->get_output_term_by_type(CDB_OPORT_Q, 0);
                to_cell.atom = cell;
                to_cell.iport = in->get_port_type();
                to_cell.index = in->get_literal_index();
                amm->connect(to_cell);
            }
            adopt(made[i], atoms[i]);
        }
        for (int reg : regs) {
            // Sinks are noted before the fan-out moves, and the fan-out moves before the register
            // is removed, so that no sink is left without a source.
            note_sinks(m_nodes[reg].atom->get_output_term_by_type(CDB_OPORT_Q, 0));
            amm->move_fanout(m_nodes[reg].atom, CDB_OPORT_Q, cell, CDB_OPORT_COMBOUT);
            remove_register(reg);
        }
        m_changed.push_back(cell);
        ++m_backward;
        return true;
    }

    // The maps are keyed by address, so their entries go before the atom does, while its inputs
    // can still be listed. The graph node was already marked dead by kill_register(), which keeps
    // it from being used again.
    void remove_register(int n) {
        CDB_ATOM_NODE* atom = m_nodes[n].atom;
        for (CDB_ATOM_ITERM* in : atom->iterms()) m_edge_of.erase(in);
        m_index.erase(atom);
        m_env->get_atom_mod_utility()->remove_node(atom, false);
    }

    RTM_ENV* m_env;
    CDB_ATOM_NETLIST* m_top;
    const DEV_DEVICE& m_device;
    const RTM_UTILITY::ITERM_SET& m_named_a;
    const RTM_UTILITY::ITERM_SET& m_named_b;
    int m_new_wire = 0;
    std::vector<NODE> m_nodes;
    std::vector<EDGE> m_edges;
    // Holds atoms that are in the netlist; a trial register enters through adopt() once its move
    // is kept.
    std::unordered_map<const CDB_ATOM_NODE*, int> m_index;
    std::unordered_map<const CDB_ATOM_ITERM*, int> m_edge_of;
    // One entry for each node whose end is not NONE, equal times included. set_end() is the one
    // place that changes it, which keeps it in step with the nodes.
    std::multiset<int> m_ends;
    std::vector<OP> m_log;
    std::vector<int> m_at_seeds;
    std::vector<int> m_dt_seeds;
    std::vector<int> m_level;  // logic nodes: topological level
    // Cone walks: visit stamps, the queue of logic nodes, the rest.
    int m_stamp = 0;
    std::vector<int> m_mark;
    std::vector<std::pair<int, int>> m_queue;
    std::vector<int> m_last;
    std::map<std::pair<const CDB_ATOM_NODE*, std::string>, int> m_names;
    std::vector<CDB_ATOM_NODE*> m_changed;
    int m_forward = 0;
    int m_backward = 0;
};

}  // namespace

// Returns false, with nothing changed, when the netlist, the device or the modification utility is
// missing. True means that the retiming ran, even if it kept no move. Changed atoms are appended
// to what the caller's list already holds.
bool rtm_early_retime(RTM_ENV* env, const RTM_UTILITY::ITERM_SET& named_a, const RTM_UTILITY::ITERM_SET& named_b,
                      std::vector<CDB_ATOM_NODE*>& changed) {
    CDB_ATOM_NETLIST* top = env->get_atom_netlist();
    CMP_FACADE* cmp = env->get_cmp();
    DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    if (top == nullptr || device == nullptr || env->get_atom_mod_utility() == nullptr) {
        rtm_debug("rtm: early retiming: no netlist, device or atom-modification utility\n");
        return false;
    }
    const RTM_CONFIG& config = world_slot<RTM_CONFIG>();
    const int max_moves =
        config.early_max_moves ? *config.early_max_moves : cfg_get_int_value("suite_rtm_max_moves", 100000);

    EARLY_RETIMER retimer(env, top, *device, named_a, named_b);
    retimer.build();
    // Both figures must be taken between build() and run(), because the moves update them in
    // place.
    const int critical_before = retimer.critical();
    const int registers_before = retimer.registers();
    retimer.run(max_moves);
    for (CDB_ATOM_NODE* atom : retimer.changed()) changed.push_back(atom);

    char line[256];
    std::snprintf(line, sizeof line,
                  "rtm: early retiming: %d moves (%d forward, %d backward), critical delay %d ps -> %d ps, "
                  "registers %d -> %d",
                  retimer.forward() + retimer.backward(), retimer.forward(), retimer.backward(), critical_before,
                  retimer.critical(), registers_before, retimer.registers());
    journal_add(line);
    rtm_debug(std::string(line) + "\n");
    return true;
}

}  // namespace suite
