// Simulated annealing (see placer.h for the method) and its moves.
#include "suite/place/placer.h"

namespace suite::place {

namespace {

// The start temperature in spreads of random move costs. Colder (0.02) the
// range limit shrinks to one tile within a few temperatures and the rest of
// the budget only shuffles neighbours (longer wires at the default budget on
// the sample, the EPFL and the synthetic designs, and a sample that packed
// its LABs too tight to route); hotter (0.2 and up) the walk spreads small
// circuits over large devices, whose spread the device's size sets, and
// ends above the constructive placement.
constexpr double START_SPREAD = 0.1;

// The walk ends below this temperature whatever VPR's exit (0.005 of the
// cost per net) says: costs come in whole tiles (a tile of wire, a link, a
// signal past the share), and an uphill step of one tile is taken here with
// a chance of e^-10, so cooler temperatures are a quench. On the small
// circuits VPR's exit left a third of the budget on temperatures where
// nothing moved uphill; that share now goes to the temperatures where the
// placement takes shape. (0.2 placed router 3 % shorter still, but
// left examples/brisa_hold, drawn for a loose placement, without a hold
// failure small enough for the parasitic hold fixer.)
constexpr double FROZEN_TEMPERATURE = 0.1;

// Designs of fewer movable atoms (pad-group members counted) get the
// budget of this many: the time to gather their pins and logic in one
// corner of the device grows with the device, not with the design. At the
// default budget cavlc (49 LUTs, 21 pins) placed 43 % longer than at five
// times it, int2float 20 %, settling by seed into pins along one edge or
// round a corner; at 500 they come within 5 and 8 %, and a design this
// small places in well under a second (larger floors gained little more).
constexpr std::uint64_t BUDGET_FLOOR_ATOMS = 500;

// Moves in a hundred whose window is centred on the centre of the moved
// atom's nets (VPR's centroid move) instead of on the atom: a move towards
// where the atom's connections pull it is taken far more often than a
// random one, which a fixed budget needs (at the default budget, 30 took
// the generated designs of 1k to 10k atoms and adder 15 to 22 % shorter;
// 60 was worse than 30 on both).
constexpr int CENTROID_MOVES_PERCENT = 30;

// A centroid move looks this many tiles around its aim, whatever the range
// limit: with the window of the range, a centroid move made while the range
// was still wide landed anywhere on the device (adder's pins, ordered by
// the netlist around the ring, sorted themselves only as fast as random
// moves found their places).
constexpr int CENTROID_WINDOW = 3;

// Nets of more pins than this weigh in a centroid by their box's centre;
// smaller ones by each pin outside the moved unit (VPR's centroid leaves the
// moved block out: the pad's own net to its buffer held every pad-group aim
// on the pad itself).
constexpr std::uint32_t CENTROID_PINS = 16;

// Pad-group moves in a hundred aimed at the ring's pads towards the centre
// of the group's nets: at the default budget adder (385 pins around the
// ring in netlist order) placed 22 % shorter at 50 than without, i2c 8 %.
constexpr int PAD_CENTROID_PERCENT = 50;

// The analytic start's annealing refines: this part of the budget per atom
// of the constructive start's, on core moves starting within REFINE_RANGE
// tiles.
constexpr int REFINE_SHARE = 10;
constexpr int REFINE_RANGE = 4;
// Its start temperature in spreads of the costs of those moves: at 0.1 the
// refinement undid what the legalisation packed (generated 3 000 atoms on
// duskar_m1: 16 968 tiles legalised, 21 482 refined; at 0.03 19 701, at 0.01
// 19 780, at 0.003 20 742, against 20 289 from the constructive start).
constexpr double REFINE_SPREAD = 0.03;

// The refinement's final quench takes no move that leaves the cost as it
// is: at its low temperatures four in five of the moves the cost took were
// such moves (an atom to another site of its block, or between blocks whose
// boxes and signals come out even), each asking the rules' dearest check, a
// block's line classes. Refused at every temperature they saved a third of
// the refinement's time but left dense blocks above the input share (a
// tenth of generated 1 000 atoms' blocks at 19 outside signals or more):
// the walk over even ground is what lets it leave them.
//
// The refinement's moves are local, so it takes its units region by region
// of this many tiles a side (rows of regions, every other row backwards)
// instead of at random: a region's nets, blocks and bins stay in the caches
// while its atoms move, where random units at 100 000 atoms missed them on
// nearly every move (there: 43 % less time, the same cost within 0.01 %).
constexpr int SWEEP_REGION = 8;

// VPR's temperature update by acceptance rate: fast through the hot and the
// frozen ends, slow where the placement takes shape.
double cooling(double rate, double range) {
    if (rate > 0.96) return 0.5;
    if (rate > 0.8) return 0.9;
    // VPR keeps 0.95 here; with a fixed budget, fewer temperatures give
    // each more moves, and 0.85 placed the sample, the EPFL circuits and
    // the synthetic designs shorter at the default budget.
    if (rate > 0.15 || range > 1) return 0.85;
    return 0.8;
}

}  // namespace

bool PLACER::centroid_of_others(std::span<const int> unit, int group, int* x, int* y) const {
    long long sx = 0, sy = 0, count = 0;
    for (int i : unit)
        for (int net : nets_of(i)) {
            const NET& n = m_nets[static_cast<std::size_t>(net)];
            if (n.count > CENTROID_PINS) {
                sx += n.bb.xmin + n.bb.xmax, sy += n.bb.ymin + n.bb.ymax, count += 2;
                continue;
            }
            for (int p : pins_of(n)) {
                const auto k = static_cast<std::size_t>(p);
                if ((group >= 0 ? m_nodes[k].group == group : p == i) || m_pos[k].x < 0) continue;
                sx += m_pos[k].x, sy += m_pos[k].y, ++count;
            }
        }
    if (count == 0) return false;
    *x = static_cast<int>((sx + count / 2) / count), *y = static_cast<int>((sy + count / 2) / count);
    return true;
}

bool PLACER::propose_core(int i, int range, std::vector<MOVE>* moves) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    const auto from = static_cast<DEV_GID>(n.site);
    // The window is around the atom, or for a share of the moves around
    // the centre of its nets' boxes.
    const XY at = m_pos[static_cast<std::size_t>(i)];
    int ox = at.x, oy = at.y;
    const std::span<const int> nets = nets_of(i);
    if (pick(100) < CENTROID_MOVES_PERCENT && !nets.empty()) {
        const int unit[1] = {i};
        if (centroid_of_others(unit, -1, &ox, &oy)) range = std::min(range, CENTROID_WINDOW);
    }
    int x1 = ox - range, x2 = ox + range;
    int y1 = oy - range, y2 = oy + range;
    x1 = std::max(x1, n.boxed ? n.bx1 : 0), x2 = std::min(x2, n.boxed ? n.bx2 : m_d.nx - 1);
    y1 = std::max(y1, n.boxed ? n.by1 : 0), y2 = std::min(y2, n.boxed ? n.by2 : m_d.ny - 1);
    if (x1 > x2 || y1 > y2) return false;
    const int tx = x1 + pick(x2 - x1 + 1), ty = y1 + pick(y2 - y1 + 1);
    const std::uint32_t t = m_d.tile_index(tx, ty);
    const int type = m_block_type[t];
    if (type < 0) return false;
    const DEV_GID block = m_d.tile_block[t];
    if (m_subs.empty()) m_subs.resize(m_d.tile_types.size() << CLASSES);
    std::vector<int>& subs = m_subs[(static_cast<std::size_t>(type) << CLASSES) + n.classes];
    if (subs.empty()) {
        const DEV_TILE_TYPE& tt = m_d.tile_types[static_cast<std::size_t>(type)];
        for (int s = 0; s < static_cast<int>(tt.site_elements.size()); ++s)
            if (site_holds(m_d, block + 1 + static_cast<DEV_GID>(s), n.kind, n.mode)) subs.push_back(s);
        if (subs.empty()) subs.push_back(-1);
    }
    if (subs.front() < 0) return false;
    const DEV_GID to = block + 1 + static_cast<DEV_GID>(subs[static_cast<std::size_t>(pick(static_cast<int>(subs.size())))]);
    if (to == from || excluded(to) || !in_box(n, to)) return false;
    auto c = [](int v) { return static_cast<std::int16_t>(v); };
    const XY home = m_block_home[t];
    moves->push_back({i, from, to, c(at.x), c(at.y), c(home.x), c(home.y)});
    const std::int32_t j = m_occ[to];
    if (j >= 0) {
        const NODE& o = m_nodes[static_cast<std::size_t>(j)];
        if (o.role != ROLE::CORE || o.fixed || !in_box(o, from) || !site_holds(m_d, from, o.kind, o.mode)) return false;
        moves->push_back({j, to, from, c(home.x), c(home.y), c(at.x), c(at.y)});
    }
    return true;
}

bool PLACER::propose_group(int gi, int range, std::vector<MOVE>* moves) {
    const std::vector<int>& group = m_groups[static_cast<std::size_t>(gi)];
    const auto some = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(group.front())].site);
    const int stride = pad_stride(some);
    const DEV_GID base = pad_base(some);
    if (m_d.pads.size() < 2) return false;
    // A target among the pads around the ring that the range can reach, so
    // that few picks fall outside it once the range is small.
    const auto at = m_pad_at.find(base);
    if (at == m_pad_at.end()) return false;
    const int count = static_cast<int>(m_pad_ring.size());
    int reach = std::min(count / 2, 1 + static_cast<int>(std::ceil(range * m_pads_per_tile)));
    // Around the pad, or for a share of the moves around the ring's pad in
    // the direction of the centre of the group's nets (as the core's
    // centroid moves): pins in netlist order around the ring sit far from
    // what they connect to, and random steps along the ring find their
    // place slowly.
    int around = at->second;
    const int ox = m_d.gid_x[base], oy = m_d.gid_y[base];
    int cx = ox, cy = oy;
    if (pick(100) < PAD_CENTROID_PERCENT) {
        int gx = 0, gy = 0;
        if (centroid_of_others(group, gi, &gx, &gy)) {
            const double angle = std::atan2(gy - (m_d.ny - 1) / 2.0, gx - (m_d.nx - 1) / 2.0);
            around = static_cast<int>(std::lower_bound(m_pad_angle.begin(), m_pad_angle.end(), angle) - m_pad_angle.begin()) % count;
            const DEV_PAD& p = m_d.pads[static_cast<std::size_t>(m_pad_ring[static_cast<std::size_t>(around)])];
            cx = p.get_x(), cy = p.get_y();
            range = std::min(range, CENTROID_WINDOW);
            reach = std::min(count / 2, 1 + static_cast<int>(std::ceil(range * m_pads_per_tile)));
        }
    }
    const int offset = pick(2 * reach + 1) - reach;
    const DEV_PAD& pad =
        m_d.pads[static_cast<std::size_t>(m_pad_ring[static_cast<std::size_t>(((around + offset) % count + count) % count)])];
    const DEV_GID target = pad.get_global_id();
    if (target == base || std::abs(pad.get_x() - cx) > range || std::abs(pad.get_y() - cy) > range)
        return false;
    // The target pad holds nothing, or one whole movable group that swaps in.
    int other = -1;
    for (DEV_GID g = target; g < target + static_cast<DEV_GID>(stride); ++g) {
        const std::int32_t o = m_occ[g];
        if (o < 0) continue;
        const NODE& on = m_nodes[static_cast<std::size_t>(o)];
        if (on.group < 0 || (other >= 0 && on.group != other)) return false;
        other = on.group;
    }
    auto shift = [&](const std::vector<int>& members, DEV_GID from_base, DEV_GID to_base) {
        for (int i : members) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.fixed) return false;
            const auto from = static_cast<DEV_GID>(n.site);
            const DEV_GID to = to_base + (from - from_base);
            if (excluded(to) || !in_box(n, to) || !site_holds(m_d, to, n.kind, n.mode)) return false;
            moves->push_back(move_of(i, from, to));
        }
        return true;
    };
    if (!shift(group, base, target)) return false;
    if (other >= 0 && !shift(m_groups[static_cast<std::size_t>(other)], target, base)) return false;
    return true;
}

bool PLACER::propose(int unit, int range, std::vector<MOVE>* moves) {
    moves->clear();
    const int cores = static_cast<int>(m_nodes.size());
    return unit < cores ? propose_core(unit, range, moves) : propose_group(unit - cores, range, moves);
}

void PLACER::anneal(bool refine) {
    std::vector<int> units;
    std::size_t movable_atoms = 0;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].role == ROLE::CORE && !m_nodes[i].fixed && m_nodes[i].site >= 0) {
            units.push_back(static_cast<int>(i));
            ++movable_atoms;
        }
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const auto& group = m_groups[g];
        if (std::none_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].fixed; })) {
            units.push_back(static_cast<int>(m_nodes.size() + g));
            movable_atoms += group.size();
        }
    }
    const int per_atom = refine ? m_settings.moves_per_atom / REFINE_SHARE : m_settings.moves_per_atom;
    const std::uint64_t total = static_cast<std::uint64_t>(std::max(0, per_atom)) *
                                std::max<std::uint64_t>(movable_atoms, BUDGET_FLOOR_ATOMS);
    if (units.empty() || total == 0 || m_nets.empty()) return;
    if (m_pad_ring.empty() && !m_d.pads.empty()) {
        const double cx = (m_d.nx - 1) / 2.0, cy = (m_d.ny - 1) / 2.0;
        std::vector<std::pair<double, int>> ring;
        for (std::size_t k = 0; k < m_d.pads.size(); ++k)
            ring.emplace_back(std::atan2(m_d.pads[k].get_y() - cy, m_d.pads[k].get_x() - cx), static_cast<int>(k));
        std::sort(ring.begin(), ring.end());
        for (const auto& [angle, k] : ring) {
            m_pad_at.emplace(m_d.pads[static_cast<std::size_t>(k)].get_global_id(), static_cast<int>(m_pad_ring.size()));
            m_pad_ring.push_back(k);
            m_pad_angle.push_back(angle);
        }
        m_pads_per_tile = static_cast<double>(m_d.pads.size()) / (2.0 * (m_d.nx + m_d.ny));
    }
    std::vector<MOVE> moves;
    // Pad groups and core atoms keep a range limit each, from the
    // acceptance of their own moves: pads sit on the ring, far from most
    // of the core, and their moves are taken at another rate.
    const int cores = static_cast<int>(m_nodes.size());
    double range[2] = {0, 0};
    std::uint64_t tried[2] = {}, taken[2] = {};
    // The refinement visits the units region by region (see SWEEP_REGION),
    // in an order brought up to date at every temperature; each temperature
    // goes on where the last one stopped, so that a budget of fewer moves
    // than units per temperature still reaches every region.
    std::vector<int> sweep;
    std::size_t next = 0;
    auto order_sweep = [&]() {
        if (!refine) return;
        const auto across = static_cast<std::uint64_t>(m_d.nx / SWEEP_REGION + 1);
        std::vector<std::pair<std::uint64_t, int>> keyed;
        keyed.reserve(units.size());
        for (const int unit : units) {
            const int node = unit < cores ? unit : m_groups[static_cast<std::size_t>(unit - cores)].front();
            const XY at = m_pos[static_cast<std::size_t>(node)];
            const auto rx = static_cast<std::uint64_t>(std::max(0, at.x) / SWEEP_REGION);
            const auto ry = static_cast<std::uint64_t>(std::max(0, at.y) / SWEEP_REGION);
            // Regions in rows, each row the other way round from the last.
            const std::uint64_t region = ry * across + ((ry & 1) != 0 ? across - 1 - rx : rx);
            keyed.emplace_back(region << 32 | static_cast<std::uint32_t>(unit), unit);
        }
        std::sort(keyed.begin(), keyed.end());
        sweep.clear();
        for (const auto& [key, unit] : keyed) sweep.push_back(unit);
    };
    auto run_moves = [&](std::uint64_t count, double t) {
        std::uint64_t accepted = 0;
        tried[0] = tried[1] = taken[0] = taken[1] = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
            int unit = 0;
            if (refine) {
                unit = sweep[next];
                if (++next == sweep.size()) next = 0;
            } else {
                unit = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
            }
            const int kind = unit < cores ? 0 : 1;
            if (!propose(unit, std::max(1, static_cast<int>(range[kind])), &moves)) continue;
            // The range follows the acceptance of the moves weighed: a
            // window tile that holds no site for the atom says nothing of
            // the window's size, and counted as refused it shrank the core
            // range to a tile within a few temperatures while the cost was
            // still falling fast.
            ++tried[kind];
            // The rules are checked only for a move the cost would take:
            // most are refused on cost alone, and the check is the dearer.
            const double d = delta_cost(moves);
            const bool cost_takes = d < 0 || (d == 0 && (!refine || t > 0)) || (d > 0 && t > 0 && uniform() < std::exp(-d / t));
            if (cost_takes && blocks_legal(moves)) {
                commit(moves);
                ++accepted;
                ++taken[kind];
            } else {
                revert(moves);
            }
        }
        return accepted;
    };
    // Start temperature: a fraction of the spread of the costs of random
    // moves over the whole device (see the opening comment), of the core's
    // moves when there are core atoms to move: pad groups move at little
    // cost along the ring, and where pins outnumber the core (adder,
    // router) their moves held the start so low that the core was frozen
    // from the first temperature (2.5 % of router's core moves taken).
    const int range0 = std::max(m_d.nx, m_d.ny);
    // A refinement starts, and measures its temperature, on the core's
    // moves within a few tiles: the global placement has put atoms near
    // their places, and wide moves would undo that.
    const int core_range0 = refine ? std::min(range0, REFINE_RANGE) : range0;
    double sum = 0, sum2 = 0;
    std::size_t samples = 0;
    const auto core_units =
        static_cast<std::size_t>(std::count_if(units.begin(), units.end(), [&](int u) { return u < cores; }));
    const std::size_t sampled = core_units > 0 ? core_units : units.size();  // core units come first
    for (std::size_t k = 0; k < units.size(); ++k) {
        const int unit = units[static_cast<std::size_t>(pick(static_cast<int>(sampled)))];
        if (!propose(unit, unit < cores ? core_range0 : range0, &moves)) continue;
        const double d = delta_cost(moves);
        revert(moves);
        sum += d, sum2 += d * d, ++samples;
    }
    const double mean = samples ? sum / static_cast<double>(samples) : 0;
    double temperature =
        samples ? (refine ? REFINE_SPREAD : START_SPREAD) * std::sqrt(std::max(0.0, sum2 / static_cast<double>(samples) - mean * mean)) : 0;
    const double nets = static_cast<double>(m_nets.size());
    auto exit_temperature = [&]() { return std::max(FROZEN_TEMPERATURE, 0.005 * total_cost() / nets); };
    // Moves per temperature: what is left of the budget over the
    // temperatures still to go at the current rate of fall, plus the final
    // quench; re-planned after every temperature, so that the budget is
    // spent whole and the exit temperature is reached with it.
    range[0] = core_range0, range[1] = range0;
    std::uint64_t done = 0;
    double best_cost = total_cost();
    std::vector<std::int64_t> best(m_nodes.size());
    for (std::size_t k = 0; k < m_nodes.size(); ++k) best[k] = m_nodes[k].site;
    double alpha = 0.9;
    std::uint64_t per_step = 0;
    for (;;) {
        const double exit_t = exit_temperature();
        const double to_go = temperature > exit_t ? std::ceil(std::log(exit_t / temperature) / std::log(alpha)) : 0;
        per_step = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(total - done) / (to_go + 1)));
        if (to_go <= 0 || done + per_step >= total) break;
        order_sweep();
        const std::uint64_t accepted = run_moves(per_step, temperature);
        done += per_step;
        const double rate = static_cast<double>(accepted) / static_cast<double>(per_step);
        alpha = cooling(rate, std::max(range[0], range[1]));
        temperature *= alpha;
        for (int kind = 0; kind < 2; ++kind) {
            if (tried[kind] == 0) continue;
            const double taken_rate = static_cast<double>(taken[kind]) / static_cast<double>(tried[kind]);
            range[kind] = std::clamp(range[kind] * (1.0 - 0.44 + taken_rate), 1.0, static_cast<double>(range0));
        }
        progress("annealing", static_cast<int>(done * 100 / total));
        recount_demand();  // the large boxes' lag
        const double cost = total_cost();
        if (m_demand_target_moved) {
            m_demand_target_moved = false;
            best_cost = std::numeric_limits<double>::infinity();
        }
        if (cost < best_cost) {
            best_cost = cost;
            for (std::size_t k = 0; k < m_nodes.size(); ++k) best[k] = m_nodes[k].site;
        }
    }
    // The final quench: only improvements.
    order_sweep();
    run_moves(total - done, 0.0);
    progress("annealing", 100);
    // The walk may end above the best placement it passed: go back to that.
    if (total_cost() > best_cost) {
        for (const NODE& n : m_nodes)
            if (n.site >= 0) m_occ[static_cast<DEV_GID>(n.site)] = -1;
        for (std::size_t k = 0; k < m_nodes.size(); ++k) {
            m_nodes[k].site = best[k];
            if (best[k] < 0) {
                m_pos[k] = {-1, -1};
                continue;
            }
            const auto g = static_cast<DEV_GID>(best[k]);
            m_occ[g] = static_cast<std::int32_t>(k);
            m_pos[k].x = m_d.gid_x[g];
            m_pos[k].y = m_d.gid_y[g];
        }
        for (NET& n : m_nets) n.bb = box_of(n);
        recount_inputs();
        recount_demand();
        recount_tallies();
    }
    rejoin_pairs();
}

// Registers the walk left outside the half-ALE of the LUT feeding them go
// back beside it where that costs nothing and keeps the rules: a hot walk
// splits pairs that the quench, trying random targets, rarely rejoins.
void PLACER::rejoin_pairs() {
    std::vector<MOVE> moves;
    for (std::size_t i = 0; i < m_link_lut.size(); ++i) {
        const int lut = m_link_lut[i];
        const NODE& n = m_nodes[i];
        if (lut < 0 || n.fixed || n.site < 0 || m_nodes[static_cast<std::size_t>(lut)].site < 0) continue;
        const auto from = static_cast<DEV_GID>(n.site), at = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(lut)].site);
        if (linked(from, at) || !LALE_ENGINE::is_lut_position(m_d.gid_sub[at] % LALE_ENGINE::SITES)) continue;
        for (DEV_GID to : {at + 1, at + 2}) {
            if (excluded(to) || !in_box(n, to) || !site_holds(m_d, to, n.kind, n.mode)) continue;
            moves.assign(1, move_of(static_cast<int>(i), from, to));
            if (const std::int32_t j = m_occ[to]; j >= 0) {
                const NODE& o = m_nodes[static_cast<std::size_t>(j)];
                if (o.role != ROLE::CORE || o.fixed || !in_box(o, from) || !site_holds(m_d, from, o.kind, o.mode)) continue;
                moves.push_back(move_of(j, to, from));
            }
            if (delta_cost(moves) <= 0 && blocks_legal(moves)) {
                commit(moves);
                break;
            }
            revert(moves);
        }
    }
}
}  // namespace suite::place
