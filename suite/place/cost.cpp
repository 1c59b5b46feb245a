// The annealing cost: half-perimeter wire, unused LUT-register links, LAB
// input pressure and wire demand by region, with their incremental updates.
#include "suite/place/placer.h"

namespace suite::place {

BBOX PLACER::box_of(const NET& net) const {
    BBOX b;
    bool first = true;
    for (int p : pins_of(net)) {
        if (m_pos[static_cast<std::size_t>(p)].x < 0) continue;
        const int x = m_pos[static_cast<std::size_t>(p)].x, y = m_pos[static_cast<std::size_t>(p)].y;
        if (first) {
            b = {x, x, y, y, 1, 1, 1, 1};
            first = false;
            continue;
        }
        if (x < b.xmin) b.xmin = x, b.nxmin = 1;
        else if (x == b.xmin) ++b.nxmin;
        if (x > b.xmax) b.xmax = x, b.nxmax = 1;
        else if (x == b.xmax) ++b.nxmax;
        if (y < b.ymin) b.ymin = y, b.nymin = 1;
        else if (y == b.ymin) ++b.nymin;
        if (y > b.ymax) b.ymax = y, b.nymax = 1;
        else if (y == b.ymax) ++b.nymax;
    }
    return b;
}

// One pin moves from (ox, oy) to (nx, ny); false when an edge empties and
// the box must be recomputed.
bool PLACER::update_box(BBOX& b, int ox, int oy, int nx, int ny) const {
    auto axis = [](int& lo, int& hi, int& nlo, int& nhi, int o, int v) {
        if (v < o) {
            if (o == hi) {
                if (nhi == 1) return false;
                --nhi;
            }
            if (v < lo) lo = v, nlo = 1;
            else if (v == lo) ++nlo;
        } else if (v > o) {
            if (o == lo) {
                if (nlo == 1) return false;
                --nlo;
            }
            if (v > hi) hi = v, nhi = 1;
            else if (v == hi) ++nhi;
        }
        return true;
    };
    return axis(b.xmin, b.xmax, b.nxmin, b.nxmax, ox, nx) && axis(b.ymin, b.ymax, b.nymin, b.nymax, oy, ny);
}

double PLACER::wirelength() const {
    double c = 0;
    for (const NET& n : m_nets) c += n.bb.cost();
    return c;
}

double PLACER::total_cost() const {
    double c = wirelength() + pressure_cost() + demand_cost();
    for (std::size_t i = 0; i < m_link_lut.size(); ++i) {
        const int lut = m_link_lut[i];
        if (lut < 0 || m_nodes[i].site < 0 || m_nodes[static_cast<std::size_t>(lut)].site < 0) continue;
        c += link_cost(static_cast<int>(i), static_cast<DEV_GID>(m_nodes[i].site),
                       static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(lut)].site));
    }
    return c;
}

// A register fed by a LUT costs a routed connection unless it sits in that
// LUT's half-ALE, where the block links them without a wire: annealing on
// wire length alone would pull such pairs apart for nothing.
constexpr double LINK_COST = 4.0;

void PLACER::load_links() {
    m_link_lut.assign(m_nodes.size(), -1);
    m_link_first.assign(m_nodes.size() + 1, 0);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NODE& n = m_nodes[i];
        if (n.role != ROLE::CORE || n.kind != CDB_ATOM_KIND::FF) continue;
        const CDB_ATOM_ITERM* d = n.atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        const int k = src ? node_of(src->get_node()) : -1;
        if (k < 0) continue;
        const NODE& lut = m_nodes[static_cast<std::size_t>(k)];
        if (lut.role != ROLE::CORE || lut.kind == CDB_ATOM_KIND::FF) continue;
        m_link_lut[i] = k;
        ++m_link_first[static_cast<std::size_t>(k) + 1];
    }
    // Each LUT's registers together, in register order.
    for (std::size_t i = 0; i < m_nodes.size(); ++i) m_link_first[i + 1] += m_link_first[i];
    m_link_regs.assign(m_link_first.back(), 0);
    {
        std::vector<std::uint32_t> fill(m_link_first.begin(), m_link_first.end() - 1);
        for (std::size_t i = 0; i < m_nodes.size(); ++i)
            if (const int lut = m_link_lut[i]; lut >= 0) m_link_regs[fill[static_cast<std::size_t>(lut)]++] = static_cast<int>(i);
    }
    m_input_first.assign(m_nodes.size() + 1, 0);
    m_input_signals.clear();
    const CDB_ATOM_OTERM* signals[LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS];
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role == ROLE::CORE) {
            const int count = inputs_of(static_cast<int>(i), signals);
            m_input_signals.insert(m_input_signals.end(), signals, signals + count);
        }
        m_input_first[i + 1] = static_cast<std::uint32_t>(m_input_signals.size());
    }
}

bool PLACER::linked(DEV_GID reg, DEV_GID lut) const {
    return m_d.gid_block[reg] == m_d.gid_block[lut] &&
           LALE_ENGINE::is_lut_position(m_d.gid_sub[lut] % LALE_ENGINE::SITES) && (reg == lut + 1 || reg == lut + 2);
}

double PLACER::link_cost(int, DEV_GID reg_site, DEV_GID lut_site) const {
    return linked(reg_site, lut_site) ? 0.0 : LINK_COST;
}

// ---- input pressure ----------------------------------------------------------------

// A LAB takes in at most 40 distinct signals, but the wires around a region
// of such blocks carry far fewer: on wire length alone the generated design
// of 3 000 atoms packed into 221 blocks taking a median of 37 each, and the
// region did not route. Each signal past this share costs as much as four
// tiles of wire (VPR's routability-driven placers weigh demand against
// capacity alike), so that dense logic spreads over more blocks: 317 blocks
// at a median of 26, for 21 % more wire; a weight of 1 left a median of 29
// and a tenth of the blocks at 38 and more.
constexpr int PRESSURE_TARGET_SIGNALS = PLACE_ANNEALING_OUTSIDE_SIGNALS;
constexpr double PRESSURE_WEIGHT = 4.0;  // tiles of wire per signal past the share

double pressure_of(int count) {
    const int over = count - PRESSURE_TARGET_SIGNALS;
    return over > 0 ? PRESSURE_WEIGHT * over : 0.0;
}

// The signals an atom takes in on its block's input side (the rules' count):
// a LUT's data, a register's enable and clears, and its data unless a LUT
// drives it (then it sits beside that LUT, which feeds it inside the ALE).
int PLACER::inputs_of(int i, const CDB_ATOM_OTERM** out) const {
    const LALE_ATOM& a = m_sig[static_cast<std::size_t>(i)];
    int count = 0;
    auto add = [&](const CDB_ATOM_OTERM* s) {
        if (s != nullptr && std::find(out, out + count, s) == out + count) out[count++] = s;
    };
    if (a.lut) {
        for (int k = 0; k < a.data_count; ++k) add(a.data[k]);
    } else if (a.reg) {
        if (m_link_lut[static_cast<std::size_t>(i)] < 0) add(a.d);
        for (int c = LALE_ATOM::ENA; c < LALE_ATOM::CONTROLS; ++c) add(a.control[c]);
    }
    return count;
}

void PLACER::count_inputs(int i, DEV_GID g, int by) {
    if (m_nodes[static_cast<std::size_t>(i)].role != ROLE::CORE || m_inputs.empty()) return;
    const int t = lab_tile_of(g);
    if (t < 0) return;
    auto& uses = m_inputs[static_cast<std::size_t>(t)];
    for (const CDB_ATOM_OTERM* signal : input_signals(i)) {
        auto it = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == signal; });
        if (by > 0) {
            if (it == uses.end()) {
                uses.emplace_back(signal, 1u);
                ++m_input_count[static_cast<std::size_t>(t)];
            } else {
                ++it->second;
            }
        } else if (it != uses.end() && --it->second == 0) {
            *it = uses.back();
            uses.pop_back();
            --m_input_count[static_cast<std::size_t>(t)];
        }
    }
}

void PLACER::recount_inputs() {
    for (auto& uses : m_inputs) uses.clear();
    std::fill(m_input_count.begin(), m_input_count.end(), 0);
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].site >= 0) count_inputs(static_cast<int>(i), static_cast<DEV_GID>(m_nodes[i].site), 1);
}

double PLACER::pressure_cost() const {
    double c = 0;
    for (std::uint16_t count : m_input_count) c += pressure_of(count);
    return c;
}

double PLACER::pressure_delta(const std::vector<MOVE>& moves) const {
    // Blocks that stay within the share whatever signals the moves bring
    // them cost nothing: most moves, answered without looking at a signal.
    {
        std::size_t incoming = 0;
        for (const MOVE& m : moves)
            if (m.from != DEV_ILLEGAL_GLOBAL_ID && m_nodes[static_cast<std::size_t>(m.node)].role == ROLE::CORE)
                incoming += input_signals(m.node).size();
        bool may_cost = false;
        for (const MOVE& m : moves)
            for (const int t : {lab_tile_at(m.fx, m.fy), lab_tile_at(m.tx, m.ty)}) {
                if (t >= 0 && m_input_count[static_cast<std::size_t>(t)] + incoming > PRESSURE_TARGET_SIGNALS)
                    may_cost = true;
            }
        if (!may_cost) return 0;
    }
    // Per block the moves touch: each signal's change of users.
    struct ENTRY {
        const CDB_ATOM_OTERM* first;
        int second;
    };
    struct CHANGE {
        int tile;
        int size;
        ENTRY signals[2 * (LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS)];  // the first size in use
    };
    CHANGE changes[4];
    int blocks = 0;
    auto change_of = [&](int tile) -> CHANGE* {
        for (int b = 0; b < blocks; ++b)
            if (changes[b].tile == tile) return &changes[b];
        if (blocks == 4) return nullptr;
        changes[blocks].tile = tile;
        changes[blocks].size = 0;
        return &changes[blocks++];
    };
    for (const MOVE& m : moves) {
        if (m.from == DEV_ILLEGAL_GLOBAL_ID || m_nodes[static_cast<std::size_t>(m.node)].role != ROLE::CORE) continue;
        const int from = lab_tile_at(m.fx, m.fy), to = lab_tile_at(m.tx, m.ty);
        if (from == to) continue;
        const std::span<const CDB_ATOM_OTERM* const> signals = input_signals(m.node);
        for (const auto& [tile, by] : {std::pair{from, -1}, std::pair{to, 1}}) {
            if (tile < 0) continue;
            CHANGE* c = change_of(tile);
            if (c == nullptr) continue;
            for (const CDB_ATOM_OTERM* signal : signals) {
                ENTRY* end = c->signals + c->size;
                ENTRY* it = std::find_if(c->signals, end, [&](const ENTRY& s) { return s.first == signal; });
                if (it == end) *end = {signal, 0}, ++c->size;
                it->second += by;
            }
        }
    }
    double delta = 0;
    for (int b = 0; b < blocks; ++b) {
        const auto t = static_cast<std::size_t>(changes[b].tile);
        const auto& uses = m_inputs[t];
        int count = m_input_count[t];
        for (int k = 0; k < changes[b].size; ++k) {
            const auto signal = changes[b].signals[k].first;
            const auto by = changes[b].signals[k].second;
            if (by == 0) continue;
            auto it = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == signal; });
            const int before = it == uses.end() ? 0 : static_cast<int>(it->second);
            count += (before == 0 && before + by > 0) - (before > 0 && before + by <= 0);
        }
        delta += pressure_of(count) - pressure_of(m_input_count[t]);
    }
    return delta;
}

// ---- wire demand by region ----------------------------------------------------------

// The input share keeps each block's signals down, but not the wire that a
// region of such blocks asks of the fabric. Each net spreads its
// half-perimeter evenly over its box (RUDY, as routability-driven placers
// estimate demand), summed by bin of DEMAND_BIN x DEMAND_BIN tiles, and each
// tile of wire a bin asks past its share (PLACE_SETTINGS::
// wire_demand_per_tile a tile) costs DEMAND_WEIGHT tiles of wire, so that
// dense regions spread into free ones. What runs short is the short wires
// near the pins: a net counts at most DEMAND_NET_WIRE tiles (the rest of a
// long net rides the longer wires, and counting it whole made the nets to
// the pads on the ring crowd the middle of every design), and nets of more
// than DEMAND_NET_PINS pins are left out. A net's count never falls as its
// box grows, so no move gains by stretching a net (leaving boxes past 400
// tiles out instead, the annealing stretched nets past that and the
// placement of 10 000 generated atoms came out 28 % longer).
//
// Generated 10 000 atoms on duskar_m1: without it the router took 28 rounds
// and 254 s and 558 443 tiles of wire (the placement 82 782); with a share
// of 30 it takes 13 rounds, 18 s and 353 543 tiles (placement 113 726).
constexpr int DEMAND_BIN = 4;
constexpr std::int64_t DEMAND_UNIT = 256;  // fixed point: a tile of wire
constexpr std::int64_t DEMAND_NET_WIRE = 16;
constexpr std::uint32_t DEMAND_NET_PINS = 16;
constexpr double DEMAND_WEIGHT = 4.0;
// A box of more tiles than this spreads its count thin over many bins: it
// is brought up to date when the box shrinks below it and at every
// temperature, not on each move that reshapes it.
constexpr std::int64_t DEMAND_LAGGING_TILES = 400;
// A design that asks more than the share of the whole device on the mean
// has nowhere to spread: every region then pays, and the annealing bought
// shorter short nets with longer long ones (generated 100 000 atoms on
// duskar_m1: 1.70 million tiles of wire against 1.32 million without the
// charge; routed on the fabric of 48 length-1 tracks, one local line stayed
// shared from the fifteenth round on). The share is then the mean the
// design asks, followed at each temperature once it moves by more than
// this part of itself, so that only the regions above it pay (1.56 million
// tiles, 13 rounds). Designs within the share place as before.
constexpr double DEMAND_TARGET_STEP = 0.02;

void PLACER::demand_of(int x1, int x2, int y1, int y2, int sign, bool apply) {
    if (x2 < x1) return;  // not counted
    const std::int64_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    const std::int64_t wire = std::min<std::int64_t>((w - 1) + (h - 1), DEMAND_NET_WIRE);
    if (wire == 0) return;
    for (int bx = x1 / DEMAND_BIN; bx <= x2 / DEMAND_BIN; ++bx) {
        const std::int64_t ox = std::min(x2, bx * DEMAND_BIN + DEMAND_BIN - 1) - std::max(x1, bx * DEMAND_BIN) + 1;
        for (int by = y1 / DEMAND_BIN; by <= y2 / DEMAND_BIN; ++by) {
            const std::int64_t oy = std::min(y2, by * DEMAND_BIN + DEMAND_BIN - 1) - std::max(y1, by * DEMAND_BIN) + 1;
            // The same box always gives the same amounts, so taking a box
            // away undoes adding it exactly. (Both sides fit 32 bits: at
            // most 16 x 4 x 4 x 256 over the device's tiles, and a 32-bit
            // division is the cheaper.)
            static_assert(DEMAND_NET_WIRE * DEMAND_BIN * DEMAND_BIN * DEMAND_UNIT <= 0xFFFFFFFFll, "32-bit demand");
            const auto part = static_cast<std::uint32_t>(wire * ox * oy * DEMAND_UNIT) / static_cast<std::uint32_t>(w * h);
            const std::int64_t amount = sign * static_cast<std::int64_t>(part);
            const auto bin = static_cast<std::uint32_t>(by * m_bnx + bx);
            if (apply) {
                m_demand[bin] += amount;
                continue;
            }
            if (m_bin_stamp[bin] != m_stamp) {
                m_bin_stamp[bin] = m_stamp;
                m_bin_slot[bin] = static_cast<std::uint32_t>(m_bin_change.size());
                m_bin_change.emplace_back(bin, 0);
            }
            m_bin_change[m_bin_slot[bin]].second += amount;
        }
    }
}

void PLACER::recount_demand() {
    if (m_settings.wire_demand_per_tile <= 0) return;  // no charge: no bins, nothing to pay
    if (m_demand_cap.empty()) {  // the bins, once
        m_bnx = (m_d.nx + DEMAND_BIN - 1) / DEMAND_BIN, m_bny = (m_d.ny + DEMAND_BIN - 1) / DEMAND_BIN;
        const auto bins = static_cast<std::size_t>(m_bnx) * static_cast<std::size_t>(m_bny);
        m_demand_cap.assign(bins, 0);
        m_bin_stamp.assign(bins, 0);
        m_bin_slot.assign(bins, 0);
    }
    m_demand.assign(m_demand_cap.size(), 0);
    m_bin_change.clear();
    for (NET& n : m_nets) {
        if (n.count > DEMAND_NET_PINS) continue;
        n.dx1 = static_cast<std::int16_t>(n.bb.xmin), n.dx2 = static_cast<std::int16_t>(n.bb.xmax);
        n.dy1 = static_cast<std::int16_t>(n.bb.ymin), n.dy2 = static_cast<std::int16_t>(n.bb.ymax);
        demand_of(n.dx1, n.dx2, n.dy1, n.dy2, 1, true);
    }
    std::int64_t total = 0;
    for (const std::int64_t d : m_demand) total += d;
    // The share, unless the design asks more than that of the whole device
    // on the mean: then that mean, so that only the regions above it pay.
    const double mean = static_cast<double>(total) / static_cast<double>(DEMAND_UNIT) /
                        (static_cast<double>(m_d.nx) * static_cast<double>(m_d.ny));
    const double target = std::max(m_settings.wire_demand_per_tile, mean);
    if (std::abs(target - m_demand_target) <= DEMAND_TARGET_STEP * m_demand_target) return;
    m_demand_target_moved = m_demand_target > 0;
    m_demand_target = target;
    for (int by = 0; by < m_bny; ++by)
        for (int bx = 0; bx < m_bnx; ++bx) {
            const int tiles = (std::min(m_d.nx, (bx + 1) * DEMAND_BIN) - bx * DEMAND_BIN) *
                              (std::min(m_d.ny, (by + 1) * DEMAND_BIN) - by * DEMAND_BIN);
            m_demand_cap[static_cast<std::size_t>(by * m_bnx + bx)] =
                static_cast<std::int64_t>(target * static_cast<double>(DEMAND_UNIT) * tiles);
        }
}

double PLACER::demand_cost() const {
    std::int64_t over = 0;
    for (std::size_t b = 0; b < m_demand.size(); ++b) over += std::max<std::int64_t>(0, m_demand[b] - m_demand_cap[b]);
    return DEMAND_WEIGHT * static_cast<double>(over) / static_cast<double>(DEMAND_UNIT);
}

// The change of demand_cost the boxes of the move's nets make; the bins'
// changes are kept for commit.
double PLACER::demand_delta() {
    m_bin_change.clear();
    m_demand_moved.assign(m_touched.size(), 0);
    if (m_demand.empty()) return 0;
    for (std::size_t k = 0; k < m_touched.size(); ++k) {
        const NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        const BBOX& b = m_new_bb[k];
        if (n.count > DEMAND_NET_PINS || (n.dx1 == b.xmin && n.dx2 == b.xmax && n.dy1 == b.ymin && n.dy2 == b.ymax))
            continue;
        const auto tiles = [](int x1, int x2, int y1, int y2) {
            return static_cast<std::int64_t>(x2 - x1 + 1) * static_cast<std::int64_t>(y2 - y1 + 1);
        };
        if (tiles(n.dx1, n.dx2, n.dy1, n.dy2) > DEMAND_LAGGING_TILES &&
            tiles(b.xmin, b.xmax, b.ymin, b.ymax) > DEMAND_LAGGING_TILES)
            continue;
        demand_of(n.dx1, n.dx2, n.dy1, n.dy2, -1, false);
        demand_of(b.xmin, b.xmax, b.ymin, b.ymax, 1, false);
        m_demand_moved[k] = 1;
    }
    std::int64_t over = 0;
    for (const auto& [bin, by] : m_bin_change) {
        if (by == 0) continue;
        const std::int64_t d = m_demand[bin], cap = m_demand_cap[bin];
        over += std::max<std::int64_t>(0, d + by - cap) - std::max<std::int64_t>(0, d - cap);
    }
    return DEMAND_WEIGHT * static_cast<double>(over) / static_cast<double>(DEMAND_UNIT);
}

// The wire demand the placement leaves, as a debug line.
void PLACER::log_demand() const {
    std::int64_t most = 0, over = 0;
    int bins_over = 0, used = 0;
    for (std::size_t b = 0; b < m_demand.size(); ++b) {
        most = std::max(most, m_demand[b]);
        if (m_demand[b] > 0) ++used;
        if (m_demand[b] > m_demand_cap[b]) ++bins_over, over += m_demand[b] - m_demand_cap[b];
    }
    msg_local_debug("SUITE", 2,
                    "placer: wire demand by bin of %d x %d tiles: %d bin(s) used, %d over the share of %.0f "
                    "a tile by %.0f tiles of wire in all, the most %.1f a tile\n",
                    DEMAND_BIN, DEMAND_BIN, used, bins_over, m_demand_target,
                    static_cast<double>(over) / DEMAND_UNIT,
                    static_cast<double>(most) / DEMAND_UNIT / (DEMAND_BIN * DEMAND_BIN));
}

double PLACER::delta_cost(const std::vector<MOVE>& moves) {
    ++m_stamp;
    m_touched.clear();
    m_new_bb.clear();
    // The input pressure reads the moved atoms' signals and the blocks'
    // lists last: asked for now, they come while the boxes are measured
    // (at a million atoms their first reads missed the caches).
    for (const MOVE& m : moves) {
        __builtin_prefetch(m_input_signals.data() + m_input_first[static_cast<std::size_t>(m.node)]);
        if (m.fx < 0 || m.tx < 0) continue;
        for (const int t : {lab_tile_at(m.fx, m.fy), lab_tile_at(m.tx, m.ty)})
            if (t >= 0) __builtin_prefetch(m_inputs[static_cast<std::size_t>(t)].data());
    }
    for (const MOVE& m : moves) m_pos[static_cast<std::size_t>(m.node)] = {m.tx, m.ty};
    // Each moved pin updates its nets' boxes in turn (the edge counts
    // follow any number of moved pins, so a swap inside one net needs no
    // walk over the net's pins); a box whose edge empties, and small nets,
    // are measured again.
    m_box_stale.clear();
    for (const MOVE& m : moves)
        for (int net : nets_of(m.node)) {
            NET& n = m_nets[static_cast<std::size_t>(net)];
            if (n.stamp != m_stamp) {
                n.stamp = m_stamp;
                n.slot = static_cast<std::uint32_t>(m_touched.size());
                m_touched.push_back(net);
                m_new_bb.push_back(n.bb);
                m_box_stale.push_back(n.count <= 3);
            }
            const std::uint32_t slot = n.slot;
            if (!m_box_stale[slot] &&
                !update_box(m_new_bb[slot], m.fx, m.fy, m.tx, m.ty))
                m_box_stale[slot] = 1;
        }
    double delta = 0;
    for (std::size_t k = 0; k < m_touched.size(); ++k) {
        const NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        if (m_box_stale[k]) m_new_bb[k] = box_of(n);
        delta += m_new_bb[k].cost() - n.bb.cost();
    }
    // Links of the registers and LUTs moved (a pair with both moved counts once).
    auto site_after = [&](int node) {
        for (const MOVE& m : moves)
            if (m.node == node) return static_cast<std::int64_t>(m.to);
        return m_nodes[static_cast<std::size_t>(node)].site;
    };
    auto pair_delta = [&](int reg, int lut) {
        const std::int64_t r0 = m_nodes[static_cast<std::size_t>(reg)].site, l0 = m_nodes[static_cast<std::size_t>(lut)].site;
        const std::int64_t r1 = site_after(reg), l1 = site_after(lut);
        if (r0 < 0 || l0 < 0 || r1 < 0 || l1 < 0) return 0.0;
        return link_cost(reg, static_cast<DEV_GID>(r1), static_cast<DEV_GID>(l1)) -
               link_cost(reg, static_cast<DEV_GID>(r0), static_cast<DEV_GID>(l0));
    };
    auto moved = [&](int node) {
        return std::any_of(moves.begin(), moves.end(), [&](const MOVE& m) { return m.node == node; });
    };
    for (const MOVE& m : moves) {
        if (m.node >= static_cast<int>(m_link_lut.size())) continue;
        if (const int lut = m_link_lut[static_cast<std::size_t>(m.node)]; lut >= 0 && !moved(lut))
            delta += pair_delta(m.node, lut);
        for (int reg : link_regs(m.node)) delta += pair_delta(reg, m.node);
    }
    return delta + pressure_delta(moves) + demand_delta();
}

void PLACER::commit(const std::vector<MOVE>& moves) {
    // The touched ALEs leave their blocks' tallies and come back changed.
    // (Moves over more ALEs than that, which the proposals never make,
    // count every block again.)
    DEV_GID ales[8];
    const int count = ales_of(moves, ales, 8);
    for (int k = 0; k < count; ++k) tally_ale(ales[k], -1);
    for (const MOVE& m : moves) {
        m_occ[m.from] = -1;
        block_changed(m.from);
        block_changed(m.to);
        count_inputs(m.node, m.from, -1);
    }
    for (const MOVE& m : moves) {
        m_occ[m.to] = m.node;
        m_nodes[static_cast<std::size_t>(m.node)].site = m.to;
        count_inputs(m.node, m.to, 1);
    }
    for (int k = 0; k < count; ++k) tally_ale(ales[k], 1);
    if (count < 0) recount_tallies();
    for (const auto& [bin, by] : m_bin_change) m_demand[bin] += by;
    m_bin_change.clear();
    for (std::size_t k = 0; k < m_demand_moved.size() && k < m_touched.size(); ++k) {
        if (m_demand_moved[k] == 0) continue;
        NET& n = m_nets[static_cast<std::size_t>(m_touched[k])];
        n.dx1 = static_cast<std::int16_t>(m_new_bb[k].xmin), n.dx2 = static_cast<std::int16_t>(m_new_bb[k].xmax);
        n.dy1 = static_cast<std::int16_t>(m_new_bb[k].ymin), n.dy2 = static_cast<std::int16_t>(m_new_bb[k].ymax);
    }
    m_demand_moved.clear();
    for (std::size_t k = 0; k < m_touched.size(); ++k) m_nets[static_cast<std::size_t>(m_touched[k])].bb = m_new_bb[k];
}

void PLACER::revert(const std::vector<MOVE>& moves) {
    for (const MOVE& m : moves) m_pos[static_cast<std::size_t>(m.node)] = {m.fx, m.fy};
}

}  // namespace suite::place
