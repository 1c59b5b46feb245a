#include "suite/timing/tdb_build.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/timing/tdb_pulse.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut_delay_chain.h"

int TDB_BUILT_NETLIST::node_of(const CDB_ATOM_ITERM* t) const {
    const CDB_ATOM_NODE* a = t->get_node();
    const std::uint32_t id = a->get_id();
    if (id >= atom_block.size() || atom_block[id] < 0) return -1;
    const std::int32_t base = atom_block[id];
    for (std::int32_t slot = 0; slot < slot_node[base]; ++slot)
        if (static_cast<std::size_t>(slot) < a->get_num_iterm_slots() && a->get_iterm_in_slot(slot) == t)
            return slot_node[base + 2 + slot];
    return -1;
}

int TDB_BUILT_NETLIST::node_of(const CDB_ATOM_OTERM* t) const {
    const CDB_ATOM_NODE* a = t->get_node();
    const std::uint32_t id = a->get_id();
    if (id >= atom_block.size() || atom_block[id] < 0) return -1;
    const std::int32_t base = atom_block[id];
    for (std::int32_t slot = 0; slot < slot_node[base + 1]; ++slot)
        if (static_cast<std::size_t>(slot) < a->get_num_oterm_slots() && a->get_oterm_in_slot(slot) == t)
            return slot_node[base + 2 + slot_node[base] + slot];
    return -1;
}

namespace suite {

namespace {

constexpr std::uint32_t ROUTING_BIT = 0x80000000u;

int class_delay(const DEV_DEVICE_DATA& d, const char* name, int corner) {
    for (std::size_t c = 0; c < d.delay_class_names.size(); ++c)
        if (d.delay_class_names[c] == name && corner < static_cast<int>(d.delay_ps[c].size()))
            return d.delay_ps[c][corner];
    return 0;
}

int cell_delay(const DEV_DEVICE_DATA& d, const char* name, int corner) {
    auto it = d.cell_delay_ps.find(name);
    return it != d.cell_delay_ps.end() && corner < static_cast<int>(it->second.size()) ? it->second[corner] : 0;
}

bool is_top_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_NETLIST* top) {
    return atom->is_port() && atom->get_parent_netlist() == top;
}

bool is_register(const CDB_ATOM_NODE* atom) { return atom->is_ff(); }

// ---- I/O delay chains ----
// On devices without the newer I/O delay chains (device boolean 77) a pin's
// I/O cell is timed inside, where those devices' chains act: the pad input
// reaches the cell's input registers straight (the input buffer's arc on
// the way), and an output buffer's data and output-enable inputs reach the
// pin straight (the buffer's arc and its connection to the pin on the way).
// Devices with the newer chains keep the buffers' outputs and inputs as the
// ends of the cell.
bool io_cells_timed_inside(const DEV_DEVICE& device) { return !device.get_basic_info()->get_bool_data(77); }

// The pin an output buffer drives: its pad output's top-level pin load, or
// null.
const CDB_ATOM_ITERM* obuf_pin_load(const CDB_ATOM_NODE* obuf, const CDB_ATOM_NETLIST* top) {
    const CDB_ATOM_OTERM* padout = obuf->get_output_term_by_type(CDB_OPORT_PADOUT, 0);
    if (padout == nullptr) return nullptr;
    for (const CDB_ATOM_ITERM* t : padout->cfanout(CDB_TRAVERSE::FLATTEN))
        if (is_top_pin(t->get_node(), top)) return t;
    return nullptr;
}

// The chain kinds on one connection (0: none).
using CHAIN_KINDS = std::uint32_t[6];

// The delay the pad's chains of the kinds add at a corner.
int pad_chains_ps(const DEV_DEVICE& device, const CDB_ATOM_NODE* pad, const CHAIN_KINDS& kinds, int corner) {
    bool horizontal = false;
    if (pad->get_location_index() != 0xFFFFFFFFu)
        if (const DEV_PAD* p = device.get_pad_info()->get_pad_by_global_id(pad->get_location_index()))
            horizontal = p->get_orientation() == 1 || p->get_orientation() == 2;
    int ps = 0;
    for (const std::uint32_t kind : kinds) {
        std::uint32_t setting = 0;
        if (kind != 0 && cga_current_interface()->get_uint_data(pad, kind, &setting))
            ps += cut_delay_chain_setting_ps(device.data(), kind, setting, corner, horizontal);
    }
    return ps;
}

// The chains of an output buffer's input: the data input's output chains,
// the output-enable input's enable chains.
void obuf_input_kinds(const CDB_ATOM_ITERM* input, CHAIN_KINDS& kinds) {
    if (input->get_port_type() == CDB_IPORT_I) {
        kinds[0] = CUT_DELAY_CHAIN_TCO;
        kinds[1] = CUT_DELAY_CHAIN_LINKED_OUTPUT;
    } else if (input->get_port_type() == CDB_IPORT_OE) {
        kinds[0] = CUT_DELAY_CHAIN_TCOE;
        kinds[1] = CUT_DELAY_CHAIN_LINKED_OE;
    }
}

// The delay the pad's delay chains add to a connection at a corner: an input
// buffer's pad-to-register chains on its way into an input register's data
// input, its pad-to-core chain 0 or 1 into the core input linked to it; an
// output buffer's output chains on the way from its data driver, its
// output-enable chains on the way from its output-enable driver (with the
// I/O cell timed inside: on the way from those inputs to the pin). With the
// linked input chains (device boolean 114) the input buffer's D1, D2 and
// D3_0 chains add theirs where the delay-chain operation finds them: all
// three into an input register, D2 and D3_0 into another I/O register or the
// core input linked to pad-to-core chain 0, D2 into the one linked to chain
// 1. Each setting adds what the delay model gives it
// (cut_delay_chain_setting_ps), so the settings of 0 that a fit writes by
// default add nothing.
int io_delay_chain_ps(const DEV_DEVICE& device, const CDB_ATOM_OTERM* ot, const CDB_ATOM_ITERM* sink, int corner,
                      bool inside) {
    const CDB_ATOM_NODE* from = ot->get_node();
    const CDB_ATOM_NODE* to = sink->get_node();
    CHAIN_KINDS kinds = {0, 0, 0, 0, 0, 0};
    int n = 0;
    if (from->is_io_ibuf() && ot->get_port_type() == CDB_OPORT_O) {
        const bool linked = device.get_basic_info()->get_bool_data(114);
        const bool connected = sink->is_connected_to_delay_chain(8);
        const bool second = connected && sink->get_delay_chain_index(8) == 1;
        if (to->is_input_register() && sink->get_port_type() == CDB_IPORT_D) {
            kinds[n++] = CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER;
            kinds[n++] = CUT_DELAY_CHAIN_NEW_PAD_TO_INPUT_REGISTER;
        } else if (connected) {
            kinds[n++] = second ? CUT_DELAY_CHAIN_PAD_TO_CORE_1 : CUT_DELAY_CHAIN_PAD_TO_CORE_0;
        }
        if (linked && to->is_input_register()) {
            kinds[n++] = CUT_DELAY_CHAIN_D1;
            kinds[n++] = CUT_DELAY_CHAIN_D2;
            kinds[n++] = CUT_DELAY_CHAIN_D3_0;
        } else if (linked && (to->is_io_register() || connected)) {
            kinds[n++] = CUT_DELAY_CHAIN_D2;
            if (!second) kinds[n++] = CUT_DELAY_CHAIN_D3_0;
        }
        if (linked && (to->is_input_register() || connected)) kinds[n++] = CUT_DELAY_CHAIN_LINKED_INPUT;
        return n == 0 ? 0 : pad_chains_ps(device, from, kinds, corner);
    }
    if (!inside && to->is_io_obuf()) {
        obuf_input_kinds(sink, kinds);
        return kinds[0] == 0 ? 0 : pad_chains_ps(device, to, kinds, corner);
    }
    return 0;
}
// ---- end I/O delay chains ----

// ---- unplaced interconnect registers ----
// An interconnect register that has no place yet (no location element): the
// route it will sit on is not known, so its connections are estimated even
// where its driver's tree already reaches its loads.
bool is_unplaced_velp(const CDB_ATOM_NODE* atom) {
    return atom->is_interconnect_reg() && atom->get_location_element() == 0;
}
// ---- end unplaced interconnect registers ----

std::uint32_t register_flag(const CDB_ATOM_NODE* atom) {
    const std::uint16_t mode = atom->get_mode();
    if (atom->is_interconnect_reg() || mode == 396 || mode == 397 || mode == 398 || atom->is_io_register())
        return TDB_NETLIST::NODE_OUTER_REGISTER;
    return TDB_NETLIST::NODE_LAB_REGISTER;
}

// The combinational arc of an atom kind ("" for none).
// The cell tables' arcs; ARC_NONE has no delay.
enum ARC : int { ARC_NONE, ARC_LCELL, ARC_IBUF, ARC_OBUF, ARC_RAM, ARC_DSP, ARC_TCO, ARC_TSU, ARC_TH, ARC_COUNT };
constexpr const char* ARC_NAMES[ARC_COUNT] = {"",    "LCELL_COMB", "IO_IBUF", "IO_OBUF", "RAM_TCO",
                                              "DSP", "FF_TCO",     "FF_TSU",  "FF_TH"};

ARC arc_of(const CDB_ATOM_NODE* atom) {
    if (atom->is_lcell()) return ARC_LCELL;
    if (atom->is_io_ibuf()) return ARC_IBUF;
    if (atom->is_io_obuf()) return ARC_OBUF;
    if (atom->is_ram() || atom->is_lutram()) return ARC_RAM;
    if (atom->is_mac()) return ARC_DSP;
    return ARC_NONE;
}

struct POSITION {
    bool placed = false;
    int x = 0;
    int y = 0;
    DEV_GID block = DEV_ILLEGAL_GLOBAL_ID;
};

POSITION position_of(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device) {
    POSITION p;
    const std::uint32_t loc = atom->get_location_index();
    if (loc == 0xFFFFFFFFu) return p;
    if ((loc & ROUTING_BIT) != 0) {
        const DYGR_ROUTE_ELEMENT* e = device.get_route_info()->get_route_element(loc);
        if (e == nullptr) return p;
        p.placed = true;
        p.x = e->get_x();
        p.y = e->get_y();
        p.block = device.get_route_info()->get_blc_place_block_gid(loc);
        return p;
    }
    const DEV_DEVICE_DATA& d = device.data();
    if (loc >= d.gid_x.size()) return p;
    p.placed = true;
    p.x = d.gid_x[loc];
    p.y = d.gid_y[loc];
    p.block = d.gid_block[loc];
    return p;
}

// Element and switch delays from an element node up to the first node that
// is not a routing element (the net's source, or the hidden output of an
// interconnect register on the route, which splits the path there), with the
// load of the wires hung off the path without sinks, at every corner given.
// Each tree node is worked out once: the sinks of a net share the nodes near
// its source and the dangling subtrees hung off them, which a walk per sink
// would go over again for every sink. The tree must not change meanwhile.
class PATH_DELAYS {
public:
    // dense: a slot per node of the whole forest, for builds that visit much
    // of it; else a map of the nodes visited, for rebuilds of a few nets.
    PATH_DELAYS(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& info, const std::vector<int>& corners, bool dense)
        : m_routing(routing), m_info(info), m_corners(corners), m_path(dense), m_subtree(dense) {}

    // The delays of element's path, one per corner (zeros when element is
    // no routing element: a sink right under its source); valid until the
    // next call.
    const int* of(int element) {
        if (element < 0 || !cdb_re_routing_is_element(m_routing.get_value(element))) {
            m_zeros.assign(m_corners.size(), 0);
            return m_zeros.data();
        }
        m_path.size_for(m_routing);
        m_subtree.size_for(m_routing);
        // Up to the first node already known (or the path's end), then down.
        std::vector<int>& up = m_up;
        up.clear();
        int above = -1;
        for (int n = element; n >= 0; n = m_routing.parent(n)) {
            if (!cdb_re_routing_is_element(m_routing.get_value(n))) break;
            if (m_path.get(n) != UNKNOWN) {
                above = n;
                break;
            }
            up.push_back(n);
        }
        const std::size_t nc = m_corners.size();
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            const int n = *it;
            const std::uint32_t v = m_routing.get_value(n);
            const std::size_t offset = m_values.size();
            const int from = above >= 0 ? m_path.get(above) : -1;
            for (std::size_t c = 0; c < nc; ++c)
                m_values.push_back(m_info.get_delay_ps(v, m_corners[c]) + m_info.get_switch_delay_ps(m_corners[c]) +
                                   (from >= 0 ? m_values[static_cast<std::size_t>(from) + c] : 0));
            for (int ch = m_routing.first_child(n); ch >= 0; ch = m_routing.next_sibling(ch)) {
                const int load = subtree_load(ch);
                if (load == ROUTED) continue;
                for (std::size_t c = 0; c < nc; ++c)
                    m_values[offset + c] += m_values[static_cast<std::size_t>(load) + c];
            }
            m_path.set(n, static_cast<int>(offset));
            above = n;
        }
        return &m_values[static_cast<std::size_t>(m_path.get(element))];
    }

private:
    static constexpr int UNKNOWN = -1;
    static constexpr int ROUTED = -2;

    // A value per tree node, UNKNOWN until set.
    class NODE_MEMO {
    public:
        explicit NODE_MEMO(bool dense) : m_dense(dense) {}
        void size_for(const CDB_RE_ROUTING& routing) {
            if (m_dense && m_slots.empty()) m_slots.assign(static_cast<std::size_t>(routing.forest().size()), UNKNOWN);
        }
        int get(int n) const {
            if (m_dense) return m_slots[static_cast<std::size_t>(n)];
            const auto it = m_map.find(n);
            return it != m_map.end() ? it->second : UNKNOWN;
        }
        void set(int n, int value) {
            if (m_dense) m_slots[static_cast<std::size_t>(n)] = value;
            else m_map[n] = value;
        }

    private:
        bool m_dense;
        std::vector<int> m_slots;
        std::unordered_map<int, int> m_map;
    };

    // The offset of the dangling load of the subtree at node top (one value
    // per corner), or ROUTED when a sink (or any node that is not a routing
    // element) lies in it.
    int subtree_load(int top) {
        if (m_subtree.get(top) != UNKNOWN) return m_subtree.get(top);
        const std::size_t nc = m_corners.size();
        // Children first, each node once.
        std::vector<std::pair<int, int>>& stack = m_stack;
        stack.assign(1, {top, m_routing.first_child(top)});
        while (!stack.empty()) {
            const int n = stack.back().first;
            const int child = stack.back().second;
            if (child >= 0) {
                stack.back().second = m_routing.next_sibling(child);
                if (m_subtree.get(child) == UNKNOWN) stack.emplace_back(child, m_routing.first_child(child));
                continue;
            }
            stack.pop_back();
            const std::uint32_t v = m_routing.get_value(n);
            bool dangling = cdb_re_routing_is_element(v);
            for (int ch = m_routing.first_child(n); dangling && ch >= 0; ch = m_routing.next_sibling(ch))
                dangling = m_subtree.get(ch) != ROUTED;
            if (!dangling) {
                m_subtree.set(n, ROUTED);
                continue;
            }
            const int offset = static_cast<int>(m_values.size());
            for (std::size_t c = 0; c < nc; ++c) m_values.push_back(tdb_dangling_load_ps(m_info, v, m_corners[c]));
            for (int ch = m_routing.first_child(n); ch >= 0; ch = m_routing.next_sibling(ch))
                for (std::size_t c = 0; c < nc; ++c)
                    m_values[static_cast<std::size_t>(offset) + c] +=
                        m_values[static_cast<std::size_t>(m_subtree.get(ch)) + c];
            m_subtree.set(n, offset);
        }
        return m_subtree.get(top);
    }

    const CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    const std::vector<int>& m_corners;
    // Per tree node: offset into m_values, UNKNOWN or ROUTED.
    NODE_MEMO m_path;
    NODE_MEMO m_subtree;
    std::vector<int> m_values;
    std::vector<int> m_zeros;
    std::vector<int> m_up;
    std::vector<std::pair<int, int>> m_stack;
};

// The node of element gid in the tree under root (raw forest), -1 if none.
int find_element_node(const CDB_RE_ROUTING& routing, int root, std::uint32_t gid) {
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (routing.get_value(n) == gid && cdb_re_routing_is_element(gid)) return n;
        for (int c = routing.first_child(n); c >= 0; c = routing.next_sibling(c)) stack.push_back(c);
    }
    return -1;
}

// Interconnect edges from output terminals to their sinks across the
// hierarchy, with every loaded corner's delays: shared by the full build
// and the rebuild of single terminals.
class INTERCONNECT_EDGES {
public:
    // dense: see PATH_DELAYS.
    INTERCONNECT_EDGES(TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing,
                       const DEV_DEVICE& device, bool dense)
        : m_built(built),
          m_top(top),
          m_routing(routing),
          m_use_routing(routing != nullptr && routing->num_nodes() > 0 && routing->get_atom_netlist() != nullptr),
          m_device(device),
          m_info(device.get_route_info()),
          m_inside(io_cells_timed_inside(device)),
          m_delays(built.part_corner.size()) {
        for (int pc : built.part_corner) m_estimates.push_back(tdb_wire_estimate(device, pc));
        if (m_use_routing) m_paths = std::make_unique<PATH_DELAYS>(*routing, *m_info, built.part_corner, dense);
    }

    // Adds an edge per sink of ot that has a node. keep_flags (may be null)
    // gives flags to keep on the edge into a node (a rebuild's loop-breaking
    // marks); count adds each edge to the built netlist's counts.
    void add_edges_of(CDB_ATOM_OTERM* ot, const std::unordered_map<int, std::uint32_t>* keep_flags, bool count) {
        TDB_NETLIST& tn = *m_built.netlist;
        const std::size_t nc = m_built.part_corner.size();
        connections_of(ot, [&](int src, int dst, std::uint32_t flags, int* counter) {
            if (keep_flags != nullptr) {
                auto kept = keep_flags->find(dst);
                if (kept != keep_flags->end()) flags |= kept->second;
            }
            if (count) ++*counter;
            const int e = tn.add_edge(src, dst, flags);
            for (std::size_t c = 0; c < nc; ++c) tn.set_edge_delay(static_cast<int>(c), e, m_delays[c], m_delays[c]);
        });
    }

    // Sets the delays of the interconnect edges out of ot to what its
    // connections have now; appends to changed each edge whose delay moved.
    void refresh_delays_of(CDB_ATOM_OTERM* ot, std::vector<int>* changed) {
        TDB_NETLIST& tn = *m_built.netlist;
        const int current = tn.current_corner();
        const std::size_t nc = m_built.part_corner.size();
        // The interconnect edge of each connection (source and sink node),
        // found once for the net.
        std::unordered_map<std::uint64_t, int> into;
        const auto key = [](int src, int dst) {
            return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(src)) << 32) | static_cast<std::uint32_t>(dst);
        };
        for (const int from : net_source_nodes(ot))
            for (int e = tn.first_fanout(from); e >= 0; e = tn.get_edge(e)->next_fanout) {
                const auto kind = TDB_NETLIST::edge_kind(tn.get_edge(e)->flags);
                if (kind == TDB_NETLIST::DATA_INTERCONNECT || kind == TDB_NETLIST::CLOCK_INTERCONNECT)
                    into.emplace(key(from, tn.get_edge(e)->dst_node), e);
            }
        connections_of(ot, [&](int src, int dst, std::uint32_t, int*) {
            if (const auto found = into.find(key(src, dst)); found != into.end()) {
                const int e = found->second;
                TDB_EDGE* edge = tn.get_edge(e);
                bool moved = false;
                for (std::size_t c = 0; c < nc; ++c) {
                    const int corner = static_cast<int>(c);
                    moved = moved || tn.edge_max_delay(corner, e) != m_delays[c] ||
                            tn.edge_min_delay(corner, e) != m_delays[c];
                    tn.set_edge_delay(corner, e, m_delays[c], m_delays[c]);
                }
                if (current >= 0) {
                    edge->delay[0] = edge->delay[1] = edge->delay[2] = edge->delay[3] =
                        m_delays[static_cast<std::size_t>(current)];
                }
                if (moved) changed->push_back(e);
            }
        });
    }

    // The nodes the interconnect edges of ot's connections start at: its
    // own and, for an I/O buffer timed inside its cell, the buffer's inputs.
    std::vector<int> net_source_nodes(const CDB_ATOM_OTERM* ot) const {
        std::vector<int> nodes;
        const int own = m_built.node_of(ot);
        if (own >= 0) nodes.push_back(own);
        const CDB_ATOM_NODE* atom = ot->get_node();
        if (own >= 0 && m_inside && (atom->is_io_ibuf() || atom->is_io_obuf()))
            for (const CDB_ATOM_ITERM* input : atom->citerms())
                if (m_built.node_of(input) >= 0) nodes.push_back(m_built.node_of(input));
        return nodes;
    }

private:
    // Calls emit(src, dst, flags, counter) for each sink of ot that has a
    // node, with the connection's delays per corner in m_delays and the
    // build's count it belongs to.
    template <class EMIT>
    void connections_of(CDB_ATOM_OTERM* ot, EMIT emit) {
        const int src = m_built.node_of(ot);
        if (src < 0) return;
        const std::size_t nc = m_built.part_corner.size();
        const CDB_ATOM_NODE* atom = ot->get_node();
        const POSITION from = position_of(atom, m_device);
        const int source_node = m_use_routing ? m_routing->find_source_node(ot, ot->get_logical_port()) : -1;
        // A net's routed paths end at sink nodes; an interconnect register's
        // data input is a hidden sink under the element holding it, which
        // the sink table does not list.
        auto routed_end = [&](const CDB_ATOM_ITERM* sink) {
            if (!m_use_routing) return -1;
            const int node = m_routing->find_sink(sink, sink->get_logical_port());
            if (node >= 0) return m_routing->parent(node);
            const std::uint32_t loc = sink->get_node()->get_location_index();
            if (source_node < 0 || !sink->get_node()->is_interconnect_reg() || (loc & ROUTING_BIT) == 0 ||
                sink->get_port_type() != CDB_IPORT_D)
                return -1;
            return find_element_node(*m_routing, source_node, loc);
        };
        for (CDB_ATOM_ITERM* sink : ot->fanout(CDB_TRAVERSE::FLATTEN)) {
            const int dst = m_built.node_of(sink);
            if (dst < 0) continue;
            const CDB_ATOM_NODE* to_atom = sink->get_node();
            const bool into_clock = is_register(to_atom) && sink->get_port_type() == CDB_IPORT_CLK;
            std::uint32_t flags = TDB_NETLIST::edge_kind_flags(into_clock ? TDB_NETLIST::CLOCK_INTERCONNECT
                                                                          : TDB_NETLIST::DATA_INTERCONNECT);
            if (into_clock) flags |= TDB_NETLIST::EDGE_INTO_CLOCK_PIN | TDB_NETLIST::EDGE_CLOCK_NETWORK;
            else if (sink->is_global()) flags |= TDB_NETLIST::EDGE_CLOCK_NETWORK;
            const bool unplaced_velp = is_unplaced_velp(atom) || is_unplaced_velp(to_atom);
            const int end = unplaced_velp ? -1 : routed_end(sink);
            const POSITION to = position_of(to_atom, m_device);
            int* counter = nullptr;
            if (end >= 0) {
                counter = &m_built.routed_connections;
                const int* path = m_paths->of(end);
                for (std::size_t c = 0; c < nc; ++c) m_delays[c] = path[c];
            } else if (!unplaced_velp && (is_top_pin(atom, &m_top) || is_top_pin(to_atom, &m_top) ||
                                          (from.placed && to.placed && from.block == to.block))) {
                counter = &m_built.block_connections;
                for (std::size_t c = 0; c < nc; ++c) m_delays[c] = m_estimates[c].block_ps;
            } else {
                counter = &m_built.estimated_connections;
                const int dist = std::abs(from.x - to.x) + std::abs(from.y - to.y);
                for (std::size_t c = 0; c < nc; ++c)
                    m_delays[c] = from.placed && to.placed ? m_estimates[c].a_ps + m_estimates[c].b_ps * dist
                                                           : m_estimates[c].unplaced_ps;
            }
            for (std::size_t c = 0; c < nc; ++c)
                m_delays[c] += io_delay_chain_ps(m_device, ot, sink, m_built.part_corner[c], m_inside);
            if (m_inside && atom->is_io_ibuf() && ot->get_port_type() == CDB_OPORT_O && to_atom->is_input_register() &&
                sink->get_port_type() == CDB_IPORT_D) {
                // Into the cell's input register from the pad input.
                const CDB_ATOM_ITERM* padin = atom->get_input_term_by_type(CDB_IPORT_PADIN, 0);
                const int from_pad = padin ? m_built.node_of(padin) : -1;
                if (from_pad >= 0) {
                    for (std::size_t c = 0; c < nc; ++c)
                        m_delays[c] += cell_delay(m_device.data(), "IO_IBUF", m_built.part_corner[c]);
                    emit(from_pad, dst, flags, counter);
                    continue;
                }
            }
            if (m_inside && atom->is_io_obuf() && ot->get_port_type() == CDB_OPORT_PADOUT && is_top_pin(to_atom, &m_top)) {
                // To the pin from the buffer's data and output-enable inputs.
                const std::vector<int> base = m_delays;
                bool emitted = false;
                for (const CDB_ATOM_ITERM* input : atom->citerms()) {
                    const int from_input = m_built.node_of(input);
                    CHAIN_KINDS kinds = {0, 0, 0, 0, 0, 0};
                    obuf_input_kinds(input, kinds);
                    if (from_input < 0 || kinds[0] == 0) continue;
                    for (std::size_t c = 0; c < nc; ++c)
                        m_delays[c] = base[c] + cell_delay(m_device.data(), "IO_OBUF", m_built.part_corner[c]) +
                                      pad_chains_ps(m_device, atom, kinds, m_built.part_corner[c]);
                    emit(from_input, dst, flags, counter);
                    emitted = true;
                }
                if (emitted) continue;
                m_delays = base;
            }
            emit(src, dst, flags, counter);
        }
    }

    TDB_BUILT_NETLIST& m_built;
    CDB_ATOM_NETLIST& m_top;
    const CDB_RE_ROUTING* m_routing;
    bool m_use_routing;
    const DEV_DEVICE& m_device;
    const DYGR_ROUTE_INFO* m_info;
    bool m_inside;  // I/O cells timed inside (io_cells_timed_inside)
    std::vector<TDB_WIRE_ESTIMATE> m_estimates;
    std::vector<int> m_delays;  // one edge's delays per corner
    std::unique_ptr<PATH_DELAYS> m_paths;  // with routing only
};

}  // namespace

int tdb_dangling_load_ps(const DYGR_ROUTE_INFO& info, std::uint32_t gid, int part_corner) {
    return std::max(1, (info.get_delay_ps(gid, part_corner) + info.get_switch_delay_ps(part_corner)) / 4);
}

TDB_WIRE_ESTIMATE tdb_wire_estimate(const DEV_DEVICE& device, int corner) {
    const DEV_DEVICE_DATA& d = device.data();
    const int sw = corner < static_cast<int>(d.switch_ps.size()) ? d.switch_ps[corner] : 0;
    TDB_WIRE_ESTIMATE e;
    e.block_ps = class_delay(d, "LOCAL", corner);
    // Out through a block pin, in through the sink's LAB input, one short
    // wire per tile in between.
    e.a_ps = 2 * sw + class_delay(d, "LAB_RE", corner) + class_delay(d, "LOCAL", corner);
    e.b_ps = sw + class_delay(d, "H1", corner);
    e.unplaced_ps = e.a_ps + 4 * e.b_ps;
    return e;
}

TDB_BUILT_NETLIST tdb_build_timing_netlist(CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing,
                                           const DEV_DEVICE& device, const std::vector<TDB_TIMING_MODEL>& corners) {
    TDB_BUILT_NETLIST built;
    built.netlist = std::make_unique<TDB_NETLIST>();
    TDB_NETLIST& tn = *built.netlist;
    const DEV_DEVICE_DATA& data = device.data();
    const auto& part_models = device.get_basic_info()->get_timing_models();
    for (const TDB_TIMING_MODEL& m : corners) {
        int found = -1;
        for (std::size_t i = 0; i < part_models.size(); ++i)
            if (part_models[i].type == m.type && part_models[i].speed == m.speed && part_models[i].mv == m.mv &&
                part_models[i].temperature == m.temperature)
                found = static_cast<int>(i);
        KORVANE_CHECK_IN("SUITE", found >= 0);
        built.part_corner.push_back(found);
    }

    // Nodes: every connected terminal of a leaf atom; a top-level pin's
    // terminal is its port node.
    std::vector<CDB_ATOM_NODE*> leaves;
    built.atom_block.assign(CDB_ATOM_NODE::get_next_id(), -1);
    for (CDB_ATOM_NODE* atom : top.nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->is_box() || (atom->is_port() && !is_top_pin(atom, &top))) continue;
        leaves.push_back(atom);
        const bool pin = is_top_pin(atom, &top);
        const bool reg = is_register(atom);
        const auto ins = static_cast<std::int32_t>(atom->get_num_iterm_slots());
        const auto outs = static_cast<std::int32_t>(atom->get_num_oterm_slots());
        const auto base = static_cast<std::int32_t>(built.slot_node.size());
        if (atom->get_id() >= built.atom_block.size()) built.atom_block.resize(atom->get_id() + 1, -1);
        built.atom_block[atom->get_id()] = base;
        built.slot_node.push_back(ins);
        built.slot_node.push_back(outs);
        built.slot_node.resize(built.slot_node.size() + ins + outs, -1);
        for (std::int32_t slot = 0; slot < ins; ++slot) {
            CDB_ATOM_ITERM* it = atom->get_iterm_in_slot(slot);
            if (it == nullptr || !it->is_connected()) continue;
            std::uint32_t flags = TDB_NETLIST::ROLE_NONE;
            if (pin) {
                flags = TDB_NETLIST::ROLE_OUTPUT_PORT;
            } else if (reg) {
                const std::uint32_t pt = it->get_port_type();
                flags = register_flag(atom) | (pt == CDB_IPORT_CLK ? TDB_NETLIST::ROLE_REG_CLOCK
                                               : pt == CDB_IPORT_D ? TDB_NETLIST::ROLE_REG_DATA
                                                                   : TDB_NETLIST::ROLE_REG_CONTROL);
            }
            built.slot_node[base + 2 + slot] =
                tn.add_node(pin ? TDB_NETLIST::PORT : TDB_NETLIST::CELL_INPUT, flags, atom->get_id(),
                            it->get_port_type(), it->get_literal_index());
        }
        for (std::int32_t slot = 0; slot < outs; ++slot) {
            CDB_ATOM_OTERM* ot = atom->get_oterm_in_slot(slot);
            if (ot == nullptr) continue;
            if (!ot->has_fanout(CDB_TRAVERSE::FLATTEN) && !(reg && ot->get_port_type() == CDB_OPORT_Q)) continue;
            std::uint32_t flags = pin ? TDB_NETLIST::ROLE_INPUT_PORT
                                      : reg ? register_flag(atom) | TDB_NETLIST::ROLE_REG_OUTPUT : TDB_NETLIST::ROLE_NONE;
            built.slot_node[base + 2 + ins + slot] =
                tn.add_node(pin ? TDB_NETLIST::PORT : TDB_NETLIST::CELL_OUTPUT, flags, atom->get_id(),
                            ot->get_port_type(), ot->get_literal_index());
        }
    }

    // Edges, each with its delays at every corner.
    const std::size_t nc = built.part_corner.size();
    tn.set_corner_count(static_cast<int>(nc));
    auto add = [&](int src, int dst, std::uint32_t flags, const std::vector<int>& max, const std::vector<int>& min) {
        const int e = tn.add_edge(src, dst, flags);
        for (std::size_t c = 0; c < nc; ++c) tn.set_edge_delay(static_cast<int>(c), e, max[c], min[c]);
    };
    // Each arc's delay per loaded corner, looked up once.
    std::vector<std::vector<int>> arc_delay(ARC_COUNT, std::vector<int>(nc, 0));
    for (int a = ARC_NONE + 1; a < ARC_COUNT; ++a)
        for (std::size_t c = 0; c < nc; ++c) arc_delay[a][c] = cell_delay(data, ARC_NAMES[a], built.part_corner[c]);

    INTERCONNECT_EDGES interconnect(built, top, routing, device, true);
    const std::vector<int> no_delay(nc, 0);
    const bool inside = io_cells_timed_inside(device);

    for (CDB_ATOM_NODE* atom : leaves) {
        // Cell arcs.
        if (is_register(atom)) {
            CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(CDB_IPORT_CLK, 0);
            CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
            CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
            const int nclk = clk ? built.node_of(clk) : -1;
            if (nclk >= 0) {
                if (q && built.node_of(q) >= 0) {
                    // ---- output delay chains ----
                    // A register on a delay-chain site: its parameter 72 adds
                    // that many chain steps to the clock-to-output arc.
                    std::vector<int> tco = arc_delay[ARC_TCO];
                    std::uint32_t steps = 0;
                    if (atom->get_location_element() == DEV_ELEMENT_DELAY_CHAIN_REG &&
                        cga_current_interface()->get_enum_data(atom, CGA_ENUM_DELAY_CHAIN_STEPS, &steps) && steps > 0)
                        for (std::size_t c = 0; c < nc; ++c)
                            tco[c] += static_cast<int>(steps) *
                                      std::max(0, cell_delay(data, "DELAY_CHAIN_STEP", built.part_corner[c]));
                    // ---- end output delay chains ----
                    add(nclk, built.node_of(q), TDB_NETLIST::edge_kind_flags(TDB_NETLIST::CELL_ARC), tco, tco);
                }
                if (d && built.node_of(d) >= 0) {
                    // An interconnect register's pulse level widens its hold window.
                    std::vector<int> th = arc_delay[ARC_TH];
                    if (atom->is_interconnect_reg())
                        for (std::size_t c = 0; c < nc; ++c) th[c] += tdb_pulse_hold_increase(atom, corners[c]);
                    add(nclk, built.node_of(d), TDB_NETLIST::edge_kind_flags(TDB_NETLIST::CHECK), arc_delay[ARC_TSU],
                        th);
                }
                // The clock input's skew, 0 until a retiming-aware analysis
                // sets it; the analysis itself does not time this edge.
                if (q && built.node_of(q) >= 0)
                    add(nclk, built.node_of(q),
                        TDB_NETLIST::edge_kind_flags(TDB_NETLIST::CHECK) | TDB_NETLIST::EDGE_DISABLED |
                            TDB_NETLIST::EDGE_CLOCK_SKEW,
                        no_delay, no_delay);
            }
        } else if (inside && atom->is_io_obuf() && obuf_pin_load(atom, &top) != nullptr) {
            // Timed inside: the buffer's inputs reach the pin straight.
        } else if (!is_top_pin(atom, &top)) {
            const std::vector<int>& delay = arc_delay[arc_of(atom)];
            for (CDB_ATOM_ITERM* it : atom->iterms())
                for (CDB_ATOM_OTERM* ot : atom->oterms())
                    if (built.node_of(it) >= 0 && built.node_of(ot) >= 0)
                        add(built.node_of(it), built.node_of(ot), TDB_NETLIST::edge_kind_flags(TDB_NETLIST::CELL_ARC),
                            delay, delay);
        }
        // Interconnect from each output terminal to its sinks across the hierarchy.
        for (CDB_ATOM_OTERM* ot : atom->oterms()) interconnect.add_edges_of(ot, nullptr, true);
    }

    if (nc > 0) tn.change_corner(0);
    tn.finish_build();
    {
        std::vector<CDB_ATOM_NODE*> by_id(built.atom_block.size(), nullptr);
        for (CDB_ATOM_NODE* atom : leaves) by_id[atom->get_id()] = atom;
        tn.set_atoms(std::move(by_id));
    }
    built.slot_node.shrink_to_fit();

    // Loop-breaking: the back edges of a depth-first walk over the data edges.
    const int n = tn.node_count();
    std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 on the stack, 2 done
    std::vector<std::pair<int, int>> stack;  // node, next fan-out edge to look at
    auto data_edge = [](const TDB_EDGE* e) {
        const auto kind = TDB_NETLIST::edge_kind(e->flags);
        return kind == TDB_NETLIST::CELL_ARC || kind == TDB_NETLIST::DATA_INTERCONNECT;
    };
    for (int root = 0; root < n; ++root) {
        if (state[root]) continue;
        state[root] = 1;
        stack.emplace_back(root, tn.first_fanout(root));
        while (!stack.empty()) {
            auto& [node, e] = stack.back();
            if (e < 0) {
                state[node] = 2;
                stack.pop_back();
                continue;
            }
            TDB_EDGE* edge = tn.get_edge(e);
            e = edge->next_fanout;
            if (!data_edge(edge)) continue;
            if (state[edge->dst_node] == 1) {
                edge->flags |= TDB_NETLIST::EDGE_LOOP_BREAKING;
            } else if (state[edge->dst_node] == 0) {
                state[edge->dst_node] = 1;
                stack.emplace_back(edge->dst_node, tn.first_fanout(edge->dst_node));
            }
        }
    }
    return built;
}

void tdb_rebuild_interconnect_edges(TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing,
                                    const DEV_DEVICE& device, const std::vector<CDB_ATOM_OTERM*>& oterms) {
    TDB_NETLIST& tn = *built.netlist;
    // A net's tree holds a few dozen nodes: from about one net in 64 of
    // the forest's size on, the rebuild visits enough of it that a slot per
    // node costs less than a map.
    const bool dense = routing != nullptr && static_cast<std::size_t>(routing->forest().size()) <= oterms.size() * 64;
    INTERCONNECT_EDGES interconnect(built, top, routing, device, dense);
    std::unordered_set<const CDB_ATOM_OTERM*> done;
    for (CDB_ATOM_OTERM* ot : oterms) {
        const int src = built.node_of(ot);
        if (src < 0 || !done.insert(ot).second) continue;
        // The loop-breaking marks stay with the connection they broke.
        std::unordered_map<int, std::uint32_t> keep;
        std::vector<int> old_edges;
        for (const int from : interconnect.net_source_nodes(ot))
            for (int e = tn.first_fanout(from); e >= 0; e = tn.get_edge(e)->next_fanout) {
                const TDB_EDGE* edge = tn.get_edge(e);
                const auto kind = TDB_NETLIST::edge_kind(edge->flags);
                if (kind != TDB_NETLIST::DATA_INTERCONNECT && kind != TDB_NETLIST::CLOCK_INTERCONNECT) continue;
                old_edges.push_back(e);
                keep[edge->dst_node] |= edge->flags & TDB_NETLIST::EDGE_LOOP_BREAKING;
            }
        for (int e : old_edges) tn.erase_edge(e);
        interconnect.add_edges_of(ot, &keep, false);
    }
    if (tn.current_corner() >= 0) tn.change_corner(tn.current_corner());
}


std::vector<int> tdb_refresh_interconnect_delays(TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top,
                                                 const CDB_RE_ROUTING* routing, const DEV_DEVICE& device,
                                                 const std::vector<CDB_ATOM_OTERM*>& oterms) {
    INTERCONNECT_EDGES interconnect(built, top, routing, device, false);
    std::unordered_set<const CDB_ATOM_OTERM*> done;
    std::vector<int> changed;
    for (CDB_ATOM_OTERM* ot : oterms)
        if (ot != nullptr && done.insert(ot).second) interconnect.refresh_delays_of(ot, &changed);
    return changed;
}


// ---- pulse levels ----
int tdb_refresh_pulse_delays(TDB_BUILT_NETLIST& built, const DEV_DEVICE& device,
                             const std::vector<TDB_TIMING_MODEL>& corners, const std::vector<CDB_ATOM_NODE*>& atoms) {
    TDB_NETLIST& tn = *built.netlist;
    const DEV_DEVICE_DATA& data = device.data();
    const std::size_t nc = built.part_corner.size();
    int changed = 0;
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr || !atom->is_interconnect_reg()) continue;
        const CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(CDB_IPORT_CLK, 0);
        const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const int nclk = clk ? built.node_of(clk) : -1, nd = d ? built.node_of(d) : -1;
        if (nclk < 0 || nd < 0) continue;
        for (int e = tn.first_fanout(nclk); e >= 0; e = tn.get_edge(e)->next_fanout) {
            const TDB_EDGE* edge = tn.get_edge(e);
            if (edge->dst_node != nd || TDB_NETLIST::edge_kind(edge->flags) != TDB_NETLIST::CHECK ||
                (edge->flags & TDB_NETLIST::EDGE_DISABLED))
                continue;
            for (std::size_t c = 0; c < nc && c < corners.size(); ++c) {
                const int th = cell_delay(data, ARC_NAMES[ARC_TH], built.part_corner[c]) +
                               tdb_pulse_hold_increase(atom, corners[c]);
                tn.set_edge_delay(static_cast<int>(c), e, tn.edge_max_delay(static_cast<int>(c), e), th);
            }
            ++changed;
        }
    }
    if (changed > 0 && tn.current_corner() >= 0) tn.change_corner(tn.current_corner());
    return changed;
}
// ---- end pulse levels ----

}  // namespace suite
