// Analytic global placement: where the movable core atoms would like to
// sit, with the density of each site kind spread to what the device holds.
//
// Method: quadratic placement after HeAP (Gort and Anderson, "Analytical
// placement for heterogeneous FPGAs", 2012) and SimPL (Kim, Lee and Markov,
// 2012), as nextpnr's heap placer does it: the bound-to-bound net model
// (Spindler, Schlichtmann and Johannes, "Kraftwerk2", 2008), solved per axis
// by conjugate gradient with a Jacobi preconditioner, the two axes at once;
// placed atoms (exact constraints, locks, kept placements, the planned
// periphery but for the pad groups planning placed) are the fixed anchors;
// those pad groups move as one atom each and spread over the free pads. After each solve the atoms of each site
// kind are spread by recursive cuts over the free sites of that kind, and
// the next solve pulls each atom towards its spread place with a weight that
// grows with the iteration.
// Departures: the spreading cuts the whole device in halves down to single
// tiles and moves atoms across a cut only where a side holds more than its
// share (HeAP grows windows around overfull regions instead); a kind's
// share of a LAB is a part of its sites (LOGIC_FILL), so that the
// legalisation finds room under the block's input limit; box constraints
// clamp the positions; the iterations stop once the solved placement's wire
// comes within GAP of the spread one's, or after MAX_ITERATIONS; a pass
// with free pins starts several times and keeps its shortest spread
// placement (MAX_STARTS, STARTS_WORK), its starts run side by side on
// oneTBB, and a pass may start from the places an earlier one left (the
// core solved again once the pads are seated).
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "suite/place/placer.h"

namespace suite::place {

namespace {

// The share of a LAB's sites of a kind the spreading counts on: the block
// takes at most 40 signals, which logic of four-input LUTs uses up at half
// its LUT sites. On the generated design of 3 000 atoms on duskar_m1 the
// legalised wire was 21 273 tiles at 0.8, 17 305 at 0.5, 16 968 at 0.4 and
// 17 278 at 0.35 (the spread placement itself about 10 300 at each).
constexpr double LOGIC_FILL = 0.4;

// Bound-to-bound weights divide by the pins' distance, at least this many
// tiles (pins on one tile would weigh without bound).
constexpr double MIN_DISTANCE = 1.0;

constexpr int CG_ITERATIONS = 100;
constexpr double CG_TOLERANCE = 1e-6;  // of the residual, relative to the right-hand side

// Solves before any spreading: the net model's weights follow the placement.
constexpr int FIRST_SOLVES = 5;
constexpr int MAX_ITERATIONS = 100;
// The pull towards the spread places: this much more each iteration. A
// design without fixed pins solves first to a point, and its first spread
// places are arbitrary: a pull that grows slowly lets the nets undo that
// over many iterations (0.02, stopping at a gap of 0.1, left i2c at 5 959
// tiles, priority 1 681, cavlc 174, router 328, the generated 3 000 atoms
// 20 681; 0.002 with a gap of 0.01: 5 563, 1 376, 115, 287 and 19 641).
constexpr double ANCHOR_STEP = 0.002;
// Stop once the solved placement's wire is within this part of the spread one's.
constexpr double GAP = 0.01;
// Starts of a pass with free pins: at most MAX_STARTS, and at most
// STARTS_WORK movable atoms over all of them. Mean placement wire over
// seeds 1 to 6 after the refinement, one start against 16: adder 2 341
// against 1 673 tiles, i2c 4 847 / 4 435, priority 1 375 / 1 244, router
// 328 / 269, cavlc 132 / 118, int2float 79 / 66; a start costs about a
// tenth of a second at adder's 514 movable atoms.
constexpr std::size_t MAX_STARTS = 16;
constexpr std::size_t STARTS_WORK = 8192;
// After PRUNE_AT rounds a start goes on only when its spread placement is
// at most PRUNE_RATIO times the shortest one's then, or among the
// PRUNE_KEEP shortest. Traced over all starts to the end (adder, i2c,
// priority and router seeds 1 to 4, ctrl, int2float and cavlc seeds 1 to
// 6), the start that ended shortest was always among them; on the larger
// circuits, whose starts cost most, it was the shortest or the second at
// round 30 already, and the rounds of the other starts were spent for
// nothing (adder kept 42 % of the rounds, i2c 70 %, priority 74 %). Keeping
// the four shortest alone lost ctrl's shortest start for three seeds in six.
constexpr int PRUNE_AT = 30;
constexpr double PRUNE_RATIO = 1.2;
constexpr std::size_t PRUNE_KEEP = 4;

// Below this many movable atoms a start works its two axes and its site
// kinds in turn on one thread: handing a solve of a few hundred atoms to
// another thread cost more than the solve, and the idle threads spun
// through every one of a start's hundred-odd solves.
constexpr std::size_t PARALLEL_ATOMS = 4096;
// Systems of this many atoms multiply by rows in parallel, this many rows
// to a task; cuts of this many atoms cut their two sides in parallel.
constexpr std::size_t PARALLEL_ROWS = 32768;
constexpr std::size_t ROW_GRAIN = 4096;
constexpr std::size_t PARALLEL_CUT = 16384;
// From this many movable atoms the starts of a pass run side by side, each
// on a thread of its own. Smaller starts take a few milliseconds each, and
// on a loaded machine side by side they waited for the slowest thread:
// ctrl's place stage (83 movable atoms, 16 starts) took 1.4 times as long
// as one after the other, i2c's (667 atoms, 12 starts) 0.8 times.
constexpr std::size_t SIDE_BY_SIDE_ATOMS = 256;

// One axis of the quadratic system over the movable atoms: a diagonal, the
// off-diagonal connections between movable atoms, and the right-hand side;
// with the conjugate gradient's working vectors, kept from solve to solve.
struct SYSTEM {
    std::vector<double> diag, rhs;
    std::vector<std::pair<int, int>> edges;
    std::vector<double> weight;
    std::vector<double> r, z, p, q;
    // The connections by row (CSR), for the product.
    std::vector<std::size_t> row, fill;
    std::vector<std::uint32_t> column;
    std::vector<double> value;
};

void solve(SYSTEM& s, std::vector<double>& x) {
    const std::size_t n = x.size();
    // The connections by row, each row in the order of the edges: a row's
    // product subtracts in that order, to the same bits whether the rows
    // are multiplied one after the other or (large systems) in parallel.
    s.row.assign(n + 1, 0);
    for (const auto& [a, b] : s.edges) ++s.row[static_cast<std::size_t>(a) + 1], ++s.row[static_cast<std::size_t>(b) + 1];
    for (std::size_t i = 0; i < n; ++i) s.row[i + 1] += s.row[i];
    s.column.resize(s.row[n]), s.value.resize(s.row[n]);
    s.fill.assign(s.row.begin(), s.row.end() - 1);
    for (std::size_t e = 0; e < s.edges.size(); ++e) {
        const auto a = static_cast<std::size_t>(s.edges[e].first), b = static_cast<std::size_t>(s.edges[e].second);
        s.column[s.fill[a]] = static_cast<std::uint32_t>(b), s.value[s.fill[a]++] = s.weight[e];
        s.column[s.fill[b]] = static_cast<std::uint32_t>(a), s.value[s.fill[b]++] = s.weight[e];
    }
    // Row i of A times v, its edges subtracted in their order.
    auto row_product = [&](const std::vector<double>& v, std::size_t i) {
        double sum = s.diag[i] * v[i];
        for (std::size_t k = s.row[i]; k < s.row[i + 1]; ++k) sum -= s.value[k] * v[s.column[k]];
        return sum;
    };
    auto multiply_rows = [&](const std::vector<double>& v, std::vector<double>& out, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) out[i] = row_product(v, i);
    };
    // q = A p and the sum of p[i] q[i], in the order of the rows: a small
    // system takes the sum as it multiplies (one pass over the vectors
    // instead of two, the same sum to the bit).
    auto multiply_and_dot = [&](const std::vector<double>& v, std::vector<double>& out) {
        double dot = 0;
        if (n < PARALLEL_ROWS) {
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = row_product(v, i);
                dot += v[i] * out[i];
            }
            return dot;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, ROW_GRAIN),
                          [&](const tbb::blocked_range<std::size_t>& r) { multiply_rows(v, out, r.begin(), r.end()); });
        for (std::size_t i = 0; i < n; ++i) dot += v[i] * out[i];
        return dot;
    };
    std::vector<double>& r = s.r;
    std::vector<double>& z = s.z;
    std::vector<double>& p = s.p;
    std::vector<double>& q = s.q;
    r.resize(n), z.resize(n), p.resize(n), q.resize(n);
    (void)multiply_and_dot(x, q);
    // The residual's squared norm is summed where the residual is made,
    // in the same order as a pass of its own would.
    double norm_b = 0, rz = 0, rr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = s.rhs[i] - q[i];
        z[i] = r[i] / s.diag[i];
        p[i] = z[i];
        rz += r[i] * z[i];
        norm_b += s.rhs[i] * s.rhs[i];
        rr += r[i] * r[i];
    }
    const double limit = CG_TOLERANCE * CG_TOLERANCE * std::max(norm_b, 1e-12);
    for (int k = 0; k < CG_ITERATIONS; ++k) {
        if (rr <= limit) break;
        const double pq = multiply_and_dot(p, q);
        if (pq <= 0) break;
        const double alpha = rz / pq;
        double next = 0, next_rr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            z[i] = r[i] / s.diag[i];
            next += r[i] * z[i];
            next_rr += r[i] * r[i];
        }
        const double beta = next / rz;
        rz = next;
        rr = next_rr;
        for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    }
}

// One start of a pass: its places as solved and as spread, its systems and
// its site kinds' atoms (their order is the spreading's to change).
struct START {
    std::vector<double> x, y, sx, sy;
    SYSTEM sys_x, sys_y;
    std::vector<SPREAD_KIND> kinds;
    int iterations = 0;  // spreads made
    double anchor = 0;   // the pull towards the spread places
    // No more rounds: the solved places came close to the spread ones, or
    // the rounds ran out.
    bool settled = false;
    double wire = std::numeric_limits<double>::infinity();  // of the spread places
};

// The recursive cuts of one site kind's atoms over its capacity.
struct CUTTER {
    const std::vector<double>& sum;  // capacity summed from the lower-left corner, (nx + 1) x (ny + 1)
    std::size_t row;                 // nx + 1
    std::vector<int>& atoms;
    std::vector<double>& x;
    std::vector<double>& y;

    double cell(std::size_t cx, std::size_t cy) const { return sum[cy * row + cx]; }
    double capacity(int x1, int y1, int x2, int y2) const {  // tiles inclusive
        const auto a = static_cast<std::size_t>(x1), b = static_cast<std::size_t>(y1);
        const auto c = static_cast<std::size_t>(x2) + 1, d = static_cast<std::size_t>(y2) + 1;
        return cell(c, d) - cell(a, d) - cell(c, b) + cell(a, b);
    }
    void cut(int x1, int y1, int x2, int y2, std::size_t from, std::size_t to) {
        if (from == to) return;
        if (x1 == x2 && y1 == y2) {
            for (std::size_t k = from; k < to; ++k) {
                const auto a = static_cast<std::size_t>(atoms[k]);
                x[a] = std::clamp(x[a], x1 - 0.5, x1 + 0.5), y[a] = std::clamp(y[a], y1 - 0.5, y1 + 0.5);
            }
            return;
        }
        const bool horizontal = x2 - x1 >= y2 - y1;
        const std::vector<double>& v = horizontal ? x : y;
        const int mid = horizontal ? (x1 + x2) / 2 : (y1 + y2) / 2;
        const double ca = horizontal ? capacity(x1, y1, mid, y2) : capacity(x1, y1, x2, mid);
        const double cb = horizontal ? capacity(mid + 1, y1, x2, y2) : capacity(x1, mid + 1, x2, y2);
        const std::size_t total = to - from;
        // The atoms on the near side of the cut as they are.
        std::size_t na = 0;
        for (std::size_t k = from; k < to; ++k) na += v[static_cast<std::size_t>(atoms[k])] < mid + 0.5 ? 1 : 0;
        if (ca + cb <= 0) {
            na = total / 2;
        } else if (ca + cb < static_cast<double>(total)) {
            na = static_cast<std::size_t>(std::llround(static_cast<double>(total) * ca / (ca + cb)));
        } else {
            const auto most_a = static_cast<std::size_t>(std::floor(ca + 1e-9));
            const auto most_b = static_cast<std::size_t>(std::floor(cb + 1e-9));
            na = std::min(na, most_a);
            if (total - na > most_b) na = total - most_b;
        }
        // The na first by position (ties by number: one order whatever the
        // atoms' order now) go to the near side; each side orders its own.
        if (na > 0 && na < total)
            std::nth_element(atoms.begin() + static_cast<std::ptrdiff_t>(from),
                             atoms.begin() + static_cast<std::ptrdiff_t>(from + na),
                             atoms.begin() + static_cast<std::ptrdiff_t>(to), [&](int a, int b) {
                                 const double va = v[static_cast<std::size_t>(a)], vb = v[static_cast<std::size_t>(b)];
                                 return va != vb ? va < vb : a < b;
                             });
        // The sides hold their own atoms and places: large ones are cut in parallel.
        auto near_side = [&] {
            if (horizontal) cut(x1, y1, mid, y2, from, from + na);
            else cut(x1, y1, x2, mid, from, from + na);
        };
        auto far_side = [&] {
            if (horizontal) cut(mid + 1, y1, x2, y2, from + na, to);
            else cut(x1, mid + 1, x2, y2, from + na, to);
        };
        if (total >= PARALLEL_CUT) tbb::parallel_invoke(near_side, far_side);
        else near_side(), far_side();
    }
};

}  // namespace

void PLACER::global_place(std::vector<double>* gx, std::vector<double>* gy, int percent_from, int percent_to) {
    const std::size_t count = m_nodes.size();
    // Movable atoms are the variables; every other placed node is an anchor.
    std::vector<int> var_of(count, -1);
    std::vector<int> movable;
    for (std::size_t i = 0; i < count; ++i)
        if (m_nodes[i].role == ROLE::CORE && m_nodes[i].site < 0) {
            var_of[i] = static_cast<int>(movable.size());
            movable.push_back(static_cast<int>(i));
        }
    // A lifted pad group moves as one.
    for (const std::vector<int>& group : m_groups) {
        if (std::any_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].site >= 0; }))
            continue;
        for (int i : group) var_of[static_cast<std::size_t>(i)] = static_cast<int>(movable.size());
        movable.push_back(group.front());
    }
    // Places an earlier pass left (by node) are where the solves start.
    const bool warm = gx->size() == count && gy->size() == count;
    const std::vector<double> before_x = warm ? *gx : std::vector<double>{}, before_y = warm ? *gy : std::vector<double>{};
    gx->assign(count, -1), gy->assign(count, -1);
    if (movable.empty()) return;
    const std::size_t n = movable.size();
    // Nets with a movable pin.
    std::vector<int> nets;
    for (std::size_t k = 0; k < m_nets.size(); ++k)
        for (int p : pins_of(m_nets[k]))
            if (var_of[static_cast<std::size_t>(p)] >= 0) {
                nets.push_back(static_cast<int>(k));
                break;
            }
    auto clamp_to_boxes = [&](std::vector<double>& v, bool horizontal) {
        for (std::size_t k = 0; k < n; ++k) {
            const NODE& node = m_nodes[static_cast<std::size_t>(movable[k])];
            const double lo = node.boxed ? (horizontal ? node.bx1 : node.by1) : 0;
            const double hi = node.boxed ? (horizontal ? node.bx2 : node.by2) : (horizontal ? m_d.nx : m_d.ny) - 1;
            v[k] = std::clamp(v[k], lo, hi);
        }
    };
    // A net of p pins connects at most 2p - 3 pairs: the systems' edges are
    // held at that from the first build (grown by doubling, they kept up to
    // twice as much, and three times while growing).
    std::size_t most_edges = 0;
    for (int k : nets) most_edges += 2 * std::size_t{m_nets[static_cast<std::size_t>(k)].count} - 3;
    // The system of one axis at places v, pulled by anchor towards the
    // spread places (none yet: empty).
    auto build = [&](bool horizontal, const std::vector<double>& v, const std::vector<double>& spread, double anchor,
                     SYSTEM& s) {
        s.diag.assign(n, 0), s.rhs.assign(n, 0), s.edges.clear(), s.weight.clear();
        s.edges.reserve(most_edges), s.weight.reserve(most_edges);
        auto at = [&](int p) {
            const int k = var_of[static_cast<std::size_t>(p)];
            if (k >= 0) return v[static_cast<std::size_t>(k)];
            const XY& xy = m_pos[static_cast<std::size_t>(p)];
            return static_cast<double>(horizontal ? xy.x : xy.y);
        };
        auto connect = [&](int a, int b, double w) {
            const int ka = var_of[static_cast<std::size_t>(a)], kb = var_of[static_cast<std::size_t>(b)];
            if (ka >= 0 && ka == kb) return;
            if (ka >= 0 && kb >= 0) {
                s.diag[static_cast<std::size_t>(ka)] += w, s.diag[static_cast<std::size_t>(kb)] += w;
                s.edges.emplace_back(ka, kb), s.weight.push_back(w);
            } else if (ka >= 0) {
                s.diag[static_cast<std::size_t>(ka)] += w, s.rhs[static_cast<std::size_t>(ka)] += w * at(b);
            } else if (kb >= 0) {
                s.diag[static_cast<std::size_t>(kb)] += w, s.rhs[static_cast<std::size_t>(kb)] += w * at(a);
            }
        };
        for (int k : nets) {
            const NET& net = m_nets[static_cast<std::size_t>(k)];
            const std::span<const int> pins = pins_of(net);
            // Pins not yet placed anywhere (unplanned periphery) say nothing.
            int lo = -1, hi = -1;
            int live = 0;
            for (int p : pins) {
                if (var_of[static_cast<std::size_t>(p)] < 0 && m_pos[static_cast<std::size_t>(p)].x < 0) continue;
                ++live;
                if (lo < 0 || at(p) < at(lo)) lo = p;
                if (hi < 0 || at(p) > at(hi)) hi = p;
            }
            if (live < 2) continue;
            if (lo == hi) hi = pins[0] == lo ? pins[1] : pins[0];
            const double base = 2.0 / (live - 1);
            auto weigh = [&](int a, int b) { connect(a, b, base / std::max(MIN_DISTANCE, std::abs(at(a) - at(b)))); };
            weigh(lo, hi);
            for (int p : pins) {
                if (p == lo || p == hi || (var_of[static_cast<std::size_t>(p)] < 0 && m_pos[static_cast<std::size_t>(p)].x < 0))
                    continue;
                weigh(p, lo), weigh(p, hi);
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            // A little pull to where it is keeps atoms without nets in place.
            double w = 1e-6, target = v[k];
            if (!spread.empty()) w += anchor, target = (1e-6 * v[k] + anchor * spread[k]) / w;
            s.diag[k] += w, s.rhs[k] += w * target;
        }
    };
    // The axes are independent: solved at once or in turn, they come out the same.
    const bool parallel = n >= PARALLEL_ATOMS;
    auto solve_both = [&](START& st, double anchor) {
        auto axis_x = [&] {
            build(true, st.x, st.sx, anchor, st.sys_x);
            solve(st.sys_x, st.x);
            clamp_to_boxes(st.x, true);
        };
        auto axis_y = [&] {
            build(false, st.y, st.sy, anchor, st.sys_y);
            solve(st.sys_y, st.y);
            clamp_to_boxes(st.y, false);
        };
        if (parallel) {
            tbb::parallel_invoke(axis_x, axis_y);
        } else {
            axis_x();
            axis_y();
        }
    };
    auto wire = [&](const std::vector<double>& vx, const std::vector<double>& vy) {
        double total = 0;
        for (int k : nets) {
            double x1 = 1e18, x2 = -1e18, y1 = 1e18, y2 = -1e18;
            for (int p : pins_of(m_nets[static_cast<std::size_t>(k)])) {
                const int v = var_of[static_cast<std::size_t>(p)];
                double px, py;
                if (v >= 0) {
                    px = vx[static_cast<std::size_t>(v)], py = vy[static_cast<std::size_t>(v)];
                } else {
                    if (m_pos[static_cast<std::size_t>(p)].x < 0) continue;
                    px = m_pos[static_cast<std::size_t>(p)].x, py = m_pos[static_cast<std::size_t>(p)].y;
                }
                x1 = std::min(x1, px), x2 = std::max(x2, px), y1 = std::min(y1, py), y2 = std::max(y2, py);
            }
            if (x2 >= x1) total += (x2 - x1) + (y2 - y1);
        }
        return total;
    };
    // Free pins make the outcome hang on how the first spreading breaks
    // the start's symmetry (which pins go to which side of the ring): a
    // design with free pad groups starts several times, each from its own
    // scatter about the centre, as many as STARTS_WORK movable atoms allow,
    // and keeps the pass whose spread placement has the shortest wire.
    const bool pins_free = std::any_of(movable.begin(), movable.end(), [&](int i) {
        return m_nodes[static_cast<std::size_t>(i)].role != ROLE::CORE;
    });
    const int attempts =
        warm || !pins_free ? 1 : static_cast<int>(std::clamp<std::size_t>(STARTS_WORK / n, 1, MAX_STARTS));
    const int span = percent_to - percent_from;
    auto report = [&](int attempt, int iteration) {
        progress("constructive", percent_from + (attempt * span + iteration * span / MAX_ITERATIONS) / attempts);
    };
    // Each start's scatter, drawn in the order of the starts.
    const std::vector<SPREAD_KIND> kinds = spread_kinds(movable);
    std::vector<START> starts(static_cast<std::size_t>(attempts));
    std::mt19937 rng(m_settings.seed);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    for (START& st : starts) {
        st.x.resize(n), st.y.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(movable[k]);
            const NODE& node = m_nodes[i];
            st.x[k] = (node.boxed ? (node.bx1 + node.bx2) / 2.0 : (m_d.nx - 1) / 2.0) + jitter(rng);
            st.y[k] = (node.boxed ? (node.by1 + node.by2) / 2.0 : (m_d.ny - 1) / 2.0) + jitter(rng);
            if (warm && before_x[i] >= 0) st.x[k] = before_x[i], st.y[k] = before_y[i];
        }
        st.kinds = kinds;
    }
    // One start: solves, then rounds of spreading and solving with a
    // growing pull towards the spread places, up to round last (progress
    // reported as it goes when live); it goes on where it stopped.
    auto run_start = [&](int attempt, bool live, int last) {
        START& st = starts[static_cast<std::size_t>(attempt)];
        if (st.iterations == 0)
            for (int k = 0; k < FIRST_SOLVES; ++k) solve_both(st, st.anchor);
        while (!st.settled && st.iterations < last) {
            const int iteration = ++st.iterations;
            st.sx = st.x, st.sy = st.y;
            spread(st.kinds, st.sx, st.sy, parallel);
            if (live) report(attempt, iteration);
            const double solved = wire(st.x, st.y);
            st.wire = wire(st.sx, st.sy);
            if (solved >= (1.0 - GAP) * st.wire) {
                st.settled = true;
                break;
            }
            st.anchor += ANCHOR_STEP * iteration;
            solve_both(st, st.anchor);
        }
        st.settled = st.settled || st.iterations == MAX_ITERATIONS;
        if (st.settled) st.sys_x = SYSTEM{}, st.sys_y = SYSTEM{}, st.x = {}, st.y = {};
    };
    std::vector<int> kept(static_cast<std::size_t>(attempts));
    std::iota(kept.begin(), kept.end(), 0);
    if (attempts == 1) {
        run_start(0, true, MAX_ITERATIONS);
    } else {
        // The starts to round PRUNE_AT, side by side when large enough,
        // each on one thread; the shortest then go on (the others are
        // left), and the progress they made is told afterwards in their
        // order, as one after the other.
        const bool side_by_side = n >= SIDE_BY_SIDE_ATOMS;
        auto each = [&](std::size_t count, const std::function<void(std::size_t)>& work) {
            if (side_by_side)
                tbb::parallel_for(std::size_t{0}, count, work);
            else
                for (std::size_t k = 0; k < count; ++k) work(k);
        };
        each(static_cast<std::size_t>(attempts), [&](std::size_t a) { run_start(static_cast<int>(a), false, PRUNE_AT); });
        std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
            return starts[static_cast<std::size_t>(a)].wire < starts[static_cast<std::size_t>(b)].wire;
        });
        const double shortest = starts[static_cast<std::size_t>(kept.front())].wire;
        std::size_t keep = std::min(kept.size(), PRUNE_KEEP);
        while (keep < kept.size() && starts[static_cast<std::size_t>(kept[keep])].wire <= PRUNE_RATIO * shortest) ++keep;
        kept.resize(keep);
        std::sort(kept.begin(), kept.end());
        each(kept.size(), [&](std::size_t k) { run_start(kept[k], false, MAX_ITERATIONS); });
        for (int attempt = 0; attempt < attempts; ++attempt)
            for (int iteration = 1; iteration <= starts[static_cast<std::size_t>(attempt)].iterations; ++iteration)
                report(attempt, iteration);
    }
    // The first of the shortest spread placements.
    int best = kept.front();
    for (int a : kept)
        if (starts[static_cast<std::size_t>(a)].wire < starts[static_cast<std::size_t>(best)].wire) best = a;
    const START& st = starts[static_cast<std::size_t>(best)];
    for (std::size_t i = 0; i < count; ++i)
        if (const int k = var_of[i]; k >= 0) {
            (*gx)[i] = st.sx[static_cast<std::size_t>(k)];
            (*gy)[i] = st.sy[static_cast<std::size_t>(k)];
        }
}

std::vector<SPREAD_KIND> PLACER::spread_kinds(const std::vector<int>& movable) {
    // By the site classes; pad groups (no core class) take pads.
    constexpr std::uint8_t PADS = 0x80;
    std::map<std::uint8_t, std::vector<int>> by_classes;  // kind -> places in movable
    for (std::size_t k = 0; k < movable.size(); ++k) {
        const NODE& node = m_nodes[static_cast<std::size_t>(movable[k])];
        by_classes[node.role == ROLE::CORE ? node.classes : PADS].push_back(static_cast<int>(k));
    }
    // Each kind's capacity by tile, summed from the lower-left corner: the
    // free sites stay as they are through a global placement.
    const auto nx = static_cast<std::size_t>(m_d.nx), ny = static_cast<std::size_t>(m_d.ny);
    m_capacity_sums.clear();
    std::vector<SPREAD_KIND> kinds;
    for (auto& [classes, atoms] : by_classes) {
        std::vector<double>& sum = m_capacity_sums[classes];
        sum.assign((nx + 1) * (ny + 1), 0.0);
        auto cell = [&](std::size_t cx, std::size_t cy) -> double& { return sum[cy * (nx + 1) + cx]; };
        for (std::size_t tx = 0; tx < nx; ++tx)
            for (std::size_t ty = 0; ty < ny; ++ty) {
                const std::uint32_t t = m_d.tile_index(static_cast<int>(tx), static_cast<int>(ty));
                double c = classes == PADS ? m_free_pads[t] : 0;
                for (int k = 0; k < CLASSES; ++k)
                    if (classes & (1u << k)) c += free_at(t, k);
                if (m_lab_tile[t] >= 0) c *= LOGIC_FILL;
                cell(tx + 1, ty + 1) = c;
            }
        for (std::size_t cy = 1; cy <= ny; ++cy)
            for (std::size_t cx = 1; cx <= nx; ++cx)
                cell(cx, cy) += cell(cx - 1, cy) + cell(cx, cy - 1) - cell(cx - 1, cy - 1);
        kinds.push_back({&sum, std::move(atoms)});
    }
    return kinds;
}

// Spreads the atoms of each site kind (the same site classes) over the
// free sites of that kind, by recursive cuts of the device.
void PLACER::spread(std::vector<SPREAD_KIND>& kinds, std::vector<double>& x, std::vector<double>& y, bool parallel) const {
    auto one = [&](std::size_t w) {
        CUTTER cutter{*kinds[w].sum, static_cast<std::size_t>(m_d.nx) + 1, kinds[w].atoms, x, y};
        cutter.cut(0, 0, m_d.nx - 1, m_d.ny - 1, 0, kinds[w].atoms.size());
    };
    if (parallel) {
        tbb::parallel_for(std::size_t{0}, kinds.size(), one);
    } else {
        for (std::size_t w = 0; w < kinds.size(); ++w) one(w);
    }
}

}  // namespace suite::place
