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

bool PLACER::place_analytic(PLACE_RESULT* r) {
    std::vector<double> gx, gy;
    global_place(&gx, &gy, 0, 50);
    return legalise(gx, gy, r);
}

}  // namespace suite::place
