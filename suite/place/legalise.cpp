// Legalisation of the global placement: each movable core atom goes to the
// free compatible site nearest its global place that keeps the ALE and LAB
// rules, by the constructive start's search (place_nearest), so that every
// rule, box, sector and exclusion it keeps holds here too.
// Order: scarce kinds first (RAM, MAC: few sites, far apart), then logic in
// connectivity order (breadth-first over the nets, as the constructive
// start), so that related atoms meet in the same blocks and share their
// inputs; registers after the logic cells, so that each finds the LUT
// feeding it placed and joins its half-ALE.
#include "suite/place/placer.h"

namespace suite::place {

namespace {

// The legalisation closes a block at this many outside signals, fewer than
// the construction's: packed nearer the rule's limit, the refinement's
// short moves leave dense logic above the annealing's share (generated 1 000
// atoms on duskar_s1: a tenth of the blocks at 19 signals and more at 32,
// at most 18 at 28; the generated 3 000 atoms on duskar_m1 placed 19 855
// tiles at 32 and 21 455 at 24 from one start of the global placement; with
// the core solved again against the seated pads, means over seeds 1 to 6,
// 18 639 at 32, 18 902 at 30 and 19 240 at 28).
constexpr int ANALYTIC_CLOSE_SIGNALS = 28;

int order_rank(const NODE& n) {
    switch (n.kind) {
    case CDB_ATOM_KIND::RAM:
    case CDB_ATOM_KIND::MAC:
    case CDB_ATOM_KIND::OTHER_DSP: return 0;
    case CDB_ATOM_KIND::FF: return 2;
    default: return 1;
    }
}

}  // namespace

bool PLACER::legalise(const std::vector<double>& gx, const std::vector<double>& gy, PLACE_RESULT* r) {
    std::vector<int> order;
    std::vector<char> queued(m_nodes.size(), 0);
    std::vector<char> expanded(m_nets.size(), 0);
    std::size_t head = 0;
    for (std::size_t seed = 0; seed < m_nodes.size(); ++seed) {
        if (queued[seed] || m_nodes[seed].role != ROLE::CORE || m_nodes[seed].site >= 0) continue;
        order.push_back(static_cast<int>(seed));
        queued[seed] = 1;
        for (; head < order.size(); ++head)
            for (int net : nets_of(order[head])) {
                if (expanded[static_cast<std::size_t>(net)]) continue;
                expanded[static_cast<std::size_t>(net)] = 1;
                for (int p : pins_of(m_nets[static_cast<std::size_t>(net)])) {
                    const NODE& n = m_nodes[static_cast<std::size_t>(p)];
                    if (queued[static_cast<std::size_t>(p)] || n.role != ROLE::CORE || n.site >= 0) continue;
                    queued[static_cast<std::size_t>(p)] = 1;
                    order.push_back(p);
                }
            }
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return order_rank(m_nodes[static_cast<std::size_t>(a)]) < order_rank(m_nodes[static_cast<std::size_t>(b)]);
    });
    std::size_t done = 0;
    m_close_at = ANALYTIC_CLOSE_SIGNALS;
    for (int i : order) {
        const NODE& n = m_nodes[static_cast<std::size_t>(i)];
        int cx = static_cast<int>(std::lround(gx[static_cast<std::size_t>(i)]));
        int cy = static_cast<int>(std::lround(gy[static_cast<std::size_t>(i)]));
        cx = n.boxed ? std::clamp(cx, n.bx1, n.bx2) : std::clamp(cx, 0, m_d.nx - 1);
        cy = n.boxed ? std::clamp(cy, n.by1, n.by2) : std::clamp(cy, 0, m_d.ny - 1);
        if (!place_nearest(i, cx, cy)) return fail_no_site(i, r);
        progress("constructive", 50 + static_cast<int>(++done * 50 / order.size()));
    }
    return true;
}

bool PLACER::group_moves(int g) const {
    const std::vector<int>& group = m_groups[static_cast<std::size_t>(g)];
    return std::none_of(group.begin(), group.end(), [&](int i) {
               const NODE& n = m_nodes[static_cast<std::size_t>(i)];
               return n.fixed || n.boxed || n.sectors >= 0;
           });
}

bool PLACER::seat_pads(const std::vector<double>& gx, const std::vector<double>& gy) {
    std::vector<std::pair<double, DEV_GID>> pads;
    for (const std::vector<int>& group : m_groups) {
        const auto first = static_cast<std::size_t>(group.front());
        if (m_nodes[first].site >= 0) continue;
        pads.clear();
        for (const DEV_PAD& pad : m_d.pads)
            pads.emplace_back(std::abs(pad.get_x() - gx[first]) + std::abs(pad.get_y() - gy[first]), pad.get_global_id());
        std::sort(pads.begin(), pads.end());
        if (std::none_of(pads.begin(), pads.end(), [&](const auto& p) { return seat_group(group, p.second, true); }))
            return false;
    }
    return true;
}

bool PLACER::place_analytic(PLACE_RESULT* r) {
    // Pad groups that planning spread around the ring would hold the logic
    // apart: they join the global placement and then take the free pads
    // nearest their places.
    // (A design whose core is placed keeps its pads: only the annealing
    // refines it.)
    const bool core_left = std::any_of(m_nodes.begin(), m_nodes.end(),
                                       [](const NODE& n) { return n.role == ROLE::CORE && n.site < 0; });
    for (std::size_t g = 0; g < m_groups.size() && core_left; ++g)
        if (group_moves(static_cast<int>(g)))
            for (int i : m_groups[g]) lift(i);
    m_free_pads.assign(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny), 0);
    for (const DEV_PAD& pad : m_d.pads) {
        const DEV_GID base = pad.get_global_id();
        bool free = true, usable = false;
        for (DEV_GID g = base; g < base + static_cast<DEV_GID>(pad_stride(base)) && g < m_d.gid_count(); ++g)
            free = free && m_occ[g] < 0, usable = usable || !excluded(g);
        if (free && usable) ++m_free_pads[m_d.tile_index(pad.get_x(), pad.get_y())];
    }
    const bool pads_move = std::any_of(m_groups.begin(), m_groups.end(), [&](const std::vector<int>& group) {
        return m_nodes[static_cast<std::size_t>(group.front())].site < 0;
    });
    std::vector<double> gx, gy;
    global_place(&gx, &gy, 0, pads_move ? 25 : 50);
    if (!seat_pads(gx, gy)) {
        r->ok = false;
        r->error = "no free pad for an I/O group";
        return false;
    }
    // The core followed pads that moved with it; seated, they are anchors
    // the core solves again against, from where it was.
    if (pads_move) global_place(&gx, &gy, 25, 50);
    return legalise(gx, gy, r);
}

}  // namespace suite::place
