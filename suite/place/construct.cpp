// Constructive placement: exact constraints, periphery planning, then
// breadth-first connectivity order at the nearest free compatible site.
#include "suite/place/placer.h"

namespace suite::place {

namespace {

// The signals an atom would add to a block's input side (a register's data
// counted as outside: where it goes in the block is not known yet).
int new_outside_signals(const LBLK_RULES::SUMMARY& summary, const LALE_ATOM& atom) {
    const CDB_ATOM_OTERM* seen[LALE_ATOM::MAX_DATA + LALE_ATOM::CONTROLS];
    int count = 0;
    auto add = [&](const CDB_ATOM_OTERM* s) {
        if (s == nullptr || std::find(seen, seen + count, s) != seen + count ||
            std::find(summary.outside.begin(), summary.outside.end(), s) != summary.outside.end())
            return;
        seen[count++] = s;
    };
    if (atom.lut) {
        for (int k = 0; k < atom.data_count; ++k) add(atom.data[k]);
    } else {
        add(atom.d);
        for (int c = LALE_ATOM::ENA; c < LALE_ATOM::CONTROLS; ++c) add(atom.control[c]);
    }
    return count;
}

}  // namespace

bool PLACER::place_exact(bool core, PLACE_RESULT* r) {
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        NODE& n = m_nodes[i];
        if (!n.exact || (!core && n.role == ROLE::CORE)) continue;
        const DEV_GID g = n.constraint_site;
        std::string reason;
        std::string why;
        if (g == DEV_ILLEGAL_GLOBAL_ID || g >= m_d.gid_count())
            reason = "the device has no such site";
        else if (excluded(g))
            reason = "the site is excluded";
        else if (!site_holds(m_d, g, n.kind, n.mode))
            reason = "the site cannot hold it";
        else if (m_occ[g] >= 0 && !may_share(g))
            reason = "the site is taken by " + cdb_atom_label(m_nodes[static_cast<std::size_t>(m_occ[g])].atom);
        else if (!shows_full_contents(g) && !blocks_legal({{static_cast<int>(i), DEV_ILLEGAL_GLOBAL_ID, g}}, &why))
            reason = "the LAB rules refuse it (" + why + ")";
        if (!reason.empty()) {
            auto c = m_in.constraints.find(n.atom->get_id());
            r->ok = false;
            r->failed = n.atom;
            r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                       (c != m_in.constraints.end() ? " at its constrained location " + c->second.to_string()
                                                    : std::string(" at its preserved location")) +
                       ": " + reason;
            return false;
        }
        put(static_cast<int>(i), g);
    }
    return true;
}

void PLACER::keep_existing(bool core) {
    for (NODE& n : m_nodes) n.fixed = n.exact;  // a second construction decides again
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        NODE& n = m_nodes[i];
        if (n.fixed || n.site >= 0 || (!core && n.role == ROLE::CORE)) continue;
        const DEV_GID g = n.atom->get_location_index();
        if (g < m_d.gid_count() && m_d.gid_sub[g] != 0xFFFF && may_take(static_cast<int>(i), g) &&
            blocks_legal({{static_cast<int>(i), DEV_ILLEGAL_GLOBAL_ID, g}}))
            put(static_cast<int>(i), g);
    }
    // A pad group stays only when it is whole in one pad, alone there.
    for (const std::vector<int>& group : m_groups) {
        std::set<DEV_GID> pads;
        bool all = true;
        for (int i : group) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.site < 0)
                all = false;
            else
                pads.insert(pad_base(static_cast<DEV_GID>(n.site)));
        }
        if (pads.size() > 1 || (!all && !pads.empty()))
            for (int i : group)
                if (!m_nodes[static_cast<std::size_t>(i)].fixed) lift(i);
    }
    // An atom kept on its site with pre-routed pins stays there: moved, its
    // pre-routed chains would belong to another pin. Its pad group stays
    // with it (annealing moves no group with a fixed member).
    if (m_in.prerouted.empty()) return;
    for (NODE& n : m_nodes)
        if (n.site >= 0 && (core || n.role != ROLE::CORE) && m_in.prerouted.count(n.atom->get_id()) != 0)
            n.fixed = true;
}

// The pads in order around the ring (counter-clockwise from the lower-left
// corner), each I/O block's pads together.
std::vector<DEV_GID> PLACER::pads_around_ring() const {
    const int w = m_d.nx - 1, h = m_d.ny - 1;
    auto key = [&](const DEV_PAD& p) {
        const int x = p.get_x(), y = p.get_y();
        if (y == 0) return x;
        if (x == w) return w + y;
        if (y == h) return w + h + (w - x);
        return 2 * w + h + (h - y);
    };
    std::vector<const DEV_PAD*> pads;
    for (const DEV_PAD& pad : m_d.pads) pads.push_back(&pad);
    std::stable_sort(pads.begin(), pads.end(), [&](const DEV_PAD* a, const DEV_PAD* b) {
        const int ka = key(*a), kb = key(*b);
        return ka != kb ? ka < kb : a->get_global_id() < b->get_global_id();
    });
    std::vector<DEV_GID> out;
    for (const DEV_PAD* p : pads) out.push_back(p->get_global_id());
    return out;
}

bool PLACER::seat_group(const std::vector<int>& group, DEV_GID base, bool whole_pad) {
    const int stride = pad_stride(base);
    std::vector<std::pair<int, DEV_GID>> plan;
    for (int i : group) {
        if (m_nodes[static_cast<std::size_t>(i)].site >= 0) continue;
        bool found = false;
        for (DEV_GID g = base; g < base + static_cast<DEV_GID>(stride) && g < m_d.gid_count(); ++g) {
            if (!may_take(i, g) || std::any_of(plan.begin(), plan.end(), [&](const auto& p) { return p.second == g; }))
                continue;
            plan.emplace_back(i, g);
            found = true;
            break;
        }
        if (!found) return false;
    }
    // A pad holds one group: the untouched sites of the pad must be free.
    if (whole_pad)
        for (DEV_GID g = base; g < base + static_cast<DEV_GID>(stride) && g < m_d.gid_count(); ++g)
            if (m_occ[g] >= 0) return false;
    for (const auto& [i, g] : plan) put(i, g);
    return true;
}

bool PLACER::plan_io(PLACE_RESULT* r) {
    // A pad holds one group: more groups than pads cannot fit, whatever
    // the order (said with both numbers rather than by the first group
    // left over).
    std::size_t usable = 0;
    for (const DEV_PAD& pad : m_d.pads) {
        const DEV_GID base = pad.get_global_id();
        for (DEV_GID g = base; g < base + static_cast<DEV_GID>(pad_stride(base)) && g < m_d.gid_count(); ++g)
            if (!excluded(g)) {
                ++usable;
                break;
            }
    }
    if (m_groups.size() > usable) {
        r->ok = false;
        r->error = "Cannot place the design's I/O: the design has " + std::to_string(m_groups.size()) +
                   " I/O atoms; " + m_in.device->get_part_name() + " has " + std::to_string(usable) + " usable pads";
        return false;
    }
    // Groups without a constrained member start at evenly spaced pads
    // around the ring and take the first free one from there: pins packed
    // into one corner pack the logic beside them, more than the wires there
    // carry.
    const std::vector<DEV_GID> ring = pads_around_ring();
    std::size_t open = 0, k = 0;
    for (const std::vector<int>& group : m_groups)
        if (std::none_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].site >= 0; }))
            ++open;
    for (const std::vector<int>& group : m_groups) {
        if (std::all_of(group.begin(), group.end(), [&](int i) { return m_nodes[static_cast<std::size_t>(i)].site >= 0; }))
            continue;
        // The pad of a placed (constrained) member, else every pad around
        // the ring from this group's start.
        std::vector<DEV_GID> bases;
        for (int i : group) {
            const NODE& n = m_nodes[static_cast<std::size_t>(i)];
            if (n.site < 0) continue;
            bases.push_back(pad_base(static_cast<DEV_GID>(n.site)));
            break;
        }
        if (bases.empty() && !ring.empty()) {
            const std::size_t start = open > 0 ? k++ * ring.size() / open : 0;
            for (std::size_t j = 0; j < ring.size(); ++j) bases.push_back(ring[(start + j) % ring.size()]);
        }
        bool placed = false;
        for (DEV_GID base : bases)
            if (seat_group(group, base, bases.size() > 1)) {
                placed = true;
                break;
            }
        if (!placed) {
            const NODE& first = m_nodes[static_cast<std::size_t>(group.front())];
            r->ok = false;
            r->failed = first.atom;
            r->error = "Cannot place atom " + cdb_atom_label(first.atom) +
                       ": no free pad takes its I/O group (pad, buffers and I/O registers)";
            return false;
        }
    }
    return true;
}

bool PLACER::plan_other_periphery(PLACE_RESULT* r) {
    std::map<DEV_ELEMENT_ENUM, std::vector<DEV_GID>> sites;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::PERIPHERY || m_nodes[i].site >= 0) continue;
        const std::vector<DEV_ELEMENT_ENUM>& elements = site_elements_of(m_nodes[i].kind, m_nodes[i].mode);
        // The device models no site for it at all (transceiver PLLs): it
        // stays unplaced instead of failing every fit of the design.
        if (elements.empty()) {
            msg_local_debug("SUITE", 2, "periphery planning: %s has no site kind on this device; left unplaced\n",
                            cdb_atom_label(m_nodes[i].atom).c_str());
            continue;
        }
        bool placed = false;
        for (DEV_ELEMENT_ENUM e : elements) {
            auto it = sites.find(e);
            if (it == sites.end()) it = sites.emplace(e, m_in.device->get_place_info()->gids(e)).first;
            for (DEV_GID g : it->second)
                if (may_take(static_cast<int>(i), g)) {
                    put(static_cast<int>(i), g);
                    placed = true;
                    break;
                }
            if (placed) break;
        }
        if (!placed) {
            r->ok = false;
            r->failed = m_nodes[i].atom;
            r->error = "Cannot place atom " + cdb_atom_label(m_nodes[i].atom) + ": no free compatible site";
            return false;
        }
    }
    return true;
}

// ---- sector clock-gate groups ----

void PLACER::load_sector_groups() {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const KSYM key = KSYM::get(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE_GROUP");
    if (a2c == nullptr || !key) return;
    std::map<int, SECTOR_GROUP> groups;
    std::map<int, std::unordered_set<const CDB_ATOM_NODE*>> fanouts_seen;
    for (const NODE& n : m_nodes) {
        if (n.kind != CDB_ATOM_KIND::SECTOR_CLOCK_GATE) continue;
        const KSYM value = a2c->get_atom_metadata(n.atom, key);
        if (value.is_null()) continue;
        // The rewirer takes whole decimal numbers only and ignores the rest.
        const std::string text = value.cname();
        const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
        if (text.size() == sign || text.size() - sign > 10 ||
            text.find_first_not_of("0123456789", sign) != std::string::npos)
            continue;
        const long long number = std::stoll(text);
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) continue;
        SECTOR_GROUP& group = groups[static_cast<int>(number)];
        std::unordered_set<const CDB_ATOM_NODE*>& seen = fanouts_seen[static_cast<int>(number)];
        group.gates.push_back(n.atom);
        for (CDB_ATOM_OTERM* o : n.atom->oterms()) {
            if (o->get_port_type() != CDB_OPORT_OUTCLK) continue;
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_NODE* a = t->get_node();
                if (node_of(a) < 0 || CUT_ATOM_UTIL::must_be_in_periphery(a) ||
                    CUT_ATOM_UTIL::is_periphery_ff(a) || !seen.insert(a).second)
                    continue;
                group.fanouts.push_back(a);
            }
        }
    }
    for (auto& [number, group] : groups) m_sector_groups.push_back(std::move(group));
}

bool PLACER::plan_sector_gates(bool core, PLACE_RESULT* r) {
    m_sector_tiles.clear();
    for (NODE& n : m_nodes) n.sectors = -1;
    if (m_sector_groups.empty()) return true;
    const DYGR_PLACE_INFO* place = m_in.device->get_place_info();
    const std::vector<DYGR_CLOCK_REGION> regions = place->get_clock_region_info()->get_clock_region_list(7);
    const int count = static_cast<int>(regions.size());
    auto contains = [&](int k, int x, int y) {
        const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
        return x >= c.get_lower_left_corner().first && x <= c.get_upper_right_corner().first &&
               y >= c.get_lower_left_corner().second && y <= c.get_upper_right_corner().second;
    };
    // A gate's region is the last one holding it, as the rewirer reads it.
    auto region_of = [&](DEV_GID g) {
        int found = -1;
        for (int k = 0; k < count; ++k)
            if (contains(k, m_d.gid_x[g], m_d.gid_y[g])) found = k;
        return found;
    };
    std::vector<std::vector<DEV_GID>> gate_sites(static_cast<std::size_t>(count));
    for (DEV_GID g : place->gids(DEV_ELEMENT_SECTOR_CLK_GATE))
        if (const int k = region_of(g); k >= 0) gate_sites[static_cast<std::size_t>(k)].push_back(g);
    // The groups' gates and fanouts are nodes (load_sector_groups took them so).
    auto index_at = [&](const CDB_ATOM_NODE* a) {
        const int i = node_of(a);
        KORVANE_CHECK_TEXT(i >= 0, "node_of(a) >= 0");
        return i;
    };
    auto node_at = [&](const CDB_ATOM_NODE* a) -> NODE& { return m_nodes[static_cast<std::size_t>(index_at(a))]; };
    // By fanout node: the regions every group of it allows.
    std::map<int, std::vector<char>> allowed;
    for (const SECTOR_GROUP& group : m_sector_groups) {
        std::vector<char> covered(static_cast<std::size_t>(count), 0);
        // Gates held at a site by their assignments stay; the others are
        // placed by this rule, wherever an earlier run put them.
        for (const CDB_ATOM_NODE* gate : group.gates) {
            const NODE& n = node_at(gate);
            if (n.site < 0) continue;
            if (const int k = region_of(static_cast<DEV_GID>(n.site)); k >= 0) covered[static_cast<std::size_t>(k)] = 1;
        }
        // The regions wanted, in order: those of fanouts held at a site,
        // one for each fanout held in a box that no wanted region meets,
        // then every region with gate sites.
        std::vector<int> wanted;
        auto want = [&](int k) {
            if (std::find(wanted.begin(), wanted.end(), k) == wanted.end()) wanted.push_back(k);
        };
        auto box_meets = [&](const NODE& n, int k) {
            const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
            return n.bx1 <= c.get_upper_right_corner().first && n.bx2 >= c.get_lower_left_corner().first &&
                   n.by1 <= c.get_upper_right_corner().second && n.by2 >= c.get_lower_left_corner().second;
        };
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            const NODE& n = node_at(f);
            if (!n.exact || n.constraint_site >= m_d.gid_count()) continue;
            for (int k = 0; k < count; ++k)
                if (!gate_sites[static_cast<std::size_t>(k)].empty() &&
                    contains(k, m_d.gid_x[n.constraint_site], m_d.gid_y[n.constraint_site])) {
                    want(k);
                    break;
                }
        }
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            const NODE& n = node_at(f);
            if (!n.boxed) continue;
            auto met = [&](int k) { return box_meets(n, k); };
            bool served = std::any_of(wanted.begin(), wanted.end(), met);
            for (int k = 0; k < count && !served; ++k) served = covered[static_cast<std::size_t>(k)] && met(k);
            if (served) continue;
            for (int k = 0; k < count; ++k)
                if (!covered[static_cast<std::size_t>(k)] && !gate_sites[static_cast<std::size_t>(k)].empty() &&
                    met(k)) {
                    want(k);
                    break;
                }
        }
        for (int k = 0; k < count; ++k)
            if (!gate_sites[static_cast<std::size_t>(k)].empty()) want(k);
        // Each gate not held by its own assignment takes the first wanted
        // region without a gate of the group; gates past the regions take
        // any free gate site.
        for (const CDB_ATOM_NODE* gate : group.gates) {
            const int i = index_at(gate);
            if (m_nodes[static_cast<std::size_t>(i)].site >= 0) continue;
            bool placed = false;
            for (int pass = 0; pass < 2 && !placed; ++pass)
                for (int k : wanted) {
                    if (pass == 0 && covered[static_cast<std::size_t>(k)]) continue;
                    for (DEV_GID g : gate_sites[static_cast<std::size_t>(k)])
                        if (may_take(i, g)) {
                            put(i, g);
                            covered[static_cast<std::size_t>(k)] = 1;
                            placed = true;
                            break;
                        }
                    if (placed) break;
                }
            if (!placed) {
                r->ok = false;
                r->failed = m_nodes[static_cast<std::size_t>(i)].atom;
                r->error = "Cannot place atom " + cdb_atom_label(r->failed) + ": no free compatible site";
                return false;
            }
        }
        for (const CDB_ATOM_NODE* f : group.fanouts) {
            auto [it, fresh] = allowed.emplace(index_at(f), covered);
            if (!fresh)
                for (int k = 0; k < count; ++k)
                    it->second[static_cast<std::size_t>(k)] &= covered[static_cast<std::size_t>(k)];
        }
    }
    // One tile table per distinct set of regions, and whether it has a tile.
    std::map<std::vector<char>, int> sets;
    std::vector<char> any_tile;
    for (auto& [i, mask] : allowed) {
        auto [it, fresh] = sets.emplace(mask, static_cast<int>(m_sector_tiles.size()));
        if (fresh) {
            std::vector<char>& tiles =
                m_sector_tiles.emplace_back(static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny), 0);
            for (int k = 0; k < count; ++k) {
                if (!mask[static_cast<std::size_t>(k)]) continue;
                const DYGR_CLOCK_REGION& c = regions[static_cast<std::size_t>(k)];
                for (int x = std::max(0, c.get_lower_left_corner().first);
                     x <= std::min(m_d.nx - 1, c.get_upper_right_corner().first); ++x)
                    for (int y = std::max(0, c.get_lower_left_corner().second);
                         y <= std::min(m_d.ny - 1, c.get_upper_right_corner().second); ++y)
                        tiles[m_d.tile_index(x, y)] = 1;
            }
            any_tile.push_back(std::find(tiles.begin(), tiles.end(), 1) != tiles.end());
        }
        m_nodes[static_cast<std::size_t>(i)].sectors = it->second;
    }
    if (!core) return true;
    // A fanout whose assignment leaves it outside every region of its gates
    // would stop the rewirer: refused here, by name.
    for (const auto& [i, mask] : allowed) {
        NODE& n = m_nodes[static_cast<std::size_t>(i)];
        const std::vector<char>& tiles = m_sector_tiles[static_cast<std::size_t>(n.sectors)];
        bool reachable = false;
        if (n.exact) {
            reachable = n.constraint_site >= m_d.gid_count() || in_sectors(n, n.constraint_site);
        } else if (n.boxed) {
            for (int x = std::max(0, n.bx1); x <= std::min(m_d.nx - 1, n.bx2) && !reachable; ++x)
                for (int y = std::max(0, n.by1); y <= std::min(m_d.ny - 1, n.by2) && !reachable; ++y)
                    reachable = tiles[m_d.tile_index(x, y)] != 0;
        } else {
            reachable = any_tile[static_cast<std::size_t>(n.sectors)] != 0;
        }
        if (reachable) continue;
        r->ok = false;
        r->failed = n.atom;
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                   ": no clock region that its location allows holds a gate of its sector clock-gate group";
        return false;
    }
    return true;
}

// ---- end of sector clock-gate groups ----

bool PLACER::try_site(int i, DEV_GID g) {
    if (!may_take(i, g) || !blocks_legal({{i, DEV_ILLEGAL_GLOBAL_ID, g}})) return false;
    put(i, g);
    return true;
}

void PLACER::neighbour_centre(int i, int* cx, int* cy) const {
    long long sx = 0, sy = 0, count = 0;
    for (int pass = 0; pass < 2 && count == 0; ++pass)
        for (int net : nets_of(i)) {
            const NET& n = m_nets[static_cast<std::size_t>(net)];
            // Wide nets say little about where an atom belongs.
            if (pass == 0 && n.count > 64) continue;
            for (int p : pins_of(n))
                if (p != i && m_nodes[static_cast<std::size_t>(p)].site >= 0) {
                    sx += m_pos[static_cast<std::size_t>(p)].x;
                    sy += m_pos[static_cast<std::size_t>(p)].y;
                    ++count;
                }
        }
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    if (count == 0) {
        *cx = n.boxed ? (n.bx1 + n.bx2) / 2 : m_d.nx / 2;
        *cy = n.boxed ? (n.by1 + n.by2) / 2 : m_d.ny / 2;
        return;
    }
    *cx = static_cast<int>(sx / count);
    *cy = static_cast<int>(sy / count);
}

bool PLACER::place_near(int i, int cx, int cy) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    std::uint32_t left = 0;
    for (int c = 0; c < CLASSES; ++c)
        if (n.classes & (1u << c)) left += m_free_total[c];
    if (left == 0) return false;
    // A register first joins the half-ALE of the LUT that drives it.
    if (n.kind == CDB_ATOM_KIND::FF) {
        const CDB_ATOM_ITERM* d = n.atom->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* s = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        const int k = s ? node_of(s->get_node()) : -1;
        if (k >= 0 && m_nodes[static_cast<std::size_t>(k)].site >= 0) {
            const auto lut = static_cast<DEV_GID>(m_nodes[static_cast<std::size_t>(k)].site);
            if (LALE_ENGINE::is_lut_position(m_d.gid_sub[lut] % LALE_ENGINE::SITES))
                for (DEV_GID g : {lut + 1, lut + 2})
                    if (try_site(i, g)) return true;
        }
    }
    // The best block so far: the fewest tiles from the centre, plus
    // m_signal_tiles per signal the atom adds to the block's input side.
    int best_score = std::numeric_limits<int>::max();
    DEV_GID best_site = DEV_ILLEGAL_GLOBAL_ID;
    auto visit = [&](int x, int y, int distance) {
        if (!m_d.in_grid(x, y)) return false;
        if (n.boxed && (x < n.bx1 || x > n.bx2 || y < n.by1 || y > n.by2)) return false;
        const std::uint32_t t = m_d.tile_index(x, y);
        const DEV_GID block = m_d.tile_block[t];
        if (block == DEV_ILLEGAL_GLOBAL_ID || m_d.gid_x[block] != x || m_d.gid_y[block] != y) return false;
        std::uint32_t here = 0;
        for (int c = 0; c < CLASSES; ++c)
            if (n.classes & (1u << c)) here += free_at(t, c);
        if (here == 0) return false;
        int score = distance;
        // A block whose limits the atom would break wherever it went is passed over whole.
        // A block whose input side is nearly full is closed to the search:
        // what little it could still take is left to the annealing.
        if (const LBLK_RULES::SUMMARY* summary = block_summary(block)) {
            if (static_cast<int>(summary->outside.size()) >= m_close_at) {
                close_tile(x, y);
                return false;
            }
            if (!m_rules_of_block->may_admit(*summary, m_sig[static_cast<std::size_t>(i)])) return false;
            score += m_signal_tiles * new_outside_signals(*summary, m_sig[static_cast<std::size_t>(i)]);
        }
        if (score >= best_score) return false;
        for (DEV_GID g = block + 1; g < m_d.gid_count() && m_d.gid_block[g] == block; ++g)
            if (may_take(i, g) && blocks_legal({{i, DEV_ILLEGAL_GLOBAL_ID, g}})) {
                best_score = score;
                best_site = g;
                return score == distance;  // nothing farther can do better
            }
        return false;
    };
    // Tiles with free sites come in region ring by region ring around the
    // centre's region, full regions skipped; a tile is tried once no tile
    // still unseen can be nearer (Chebyshev distance, ties by tile index).
    auto region_free_here = [&](std::size_t r) {
        for (int c = 0; c < CLASSES; ++c)
            if ((n.classes & (1u << c)) && m_region_free[r * CLASSES + static_cast<std::size_t>(c)] > 0) return true;
        return false;
    };
    auto free_here = [&](std::size_t t) {
        for (int c = 0; c < CLASSES; ++c)
            if ((n.classes & (1u << c)) && free_at(t, c) > 0) return true;
        return false;
    };
    const int rcx = std::clamp(cx, 0, m_d.nx - 1) / REGION, rcy = std::clamp(cy, 0, m_d.ny - 1) / REGION;
    const int max_k = std::max({rcx, m_rnx - 1 - rcx, rcy, m_rny - 1 - rcy});
    std::vector<std::pair<int, std::uint32_t>>& heap = m_candidates;
    heap.clear();
    auto gather = [&](int rx, int ry) {
        if (rx < 0 || ry < 0 || rx >= m_rnx || ry >= m_rny) return;
        if (!region_free_here(static_cast<std::size_t>(ry) * static_cast<std::size_t>(m_rnx) + static_cast<std::size_t>(rx)))
            return;
        const int x1 = rx * REGION, y1 = ry * REGION;
        const int x2 = std::min(x1 + REGION, m_d.nx), y2 = std::min(y1 + REGION, m_d.ny);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                const std::uint32_t t = m_d.tile_index(x, y);
                if (m_closed[t] || !free_here(t)) continue;
                heap.emplace_back(std::max(std::abs(x - cx), std::abs(y - cy)), t);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
    };
    for (int k = 0; k <= max_k; ++k) {
        if (k == 0) {
            gather(rcx, rcy);
        } else {
            for (int rx = rcx - k; rx <= rcx + k; ++rx) gather(rx, rcy - k), gather(rx, rcy + k);
            for (int ry = rcy - k + 1; ry <= rcy + k - 1; ++ry) gather(rcx - k, ry), gather(rcx + k, ry);
        }
        // Every tile within k * REGION of the centre lies in a region seen by now.
        const int complete = k == max_k ? std::numeric_limits<int>::max() : k * REGION;
        while (!heap.empty() && heap.front().first <= complete) {
            const auto [distance, t] = heap.front();
            // No tile this far or farther can beat the best.
            if (distance >= best_score) break;
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
            const auto ny = static_cast<std::uint32_t>(m_d.ny);
            if (visit(static_cast<int>(t / ny), static_cast<int>(t % ny), distance)) break;
        }
        if (best_site != DEV_ILLEGAL_GLOBAL_ID && (heap.empty() || heap.front().first >= best_score) &&
            (k == max_k || k * REGION >= best_score))
            break;
    }
    if (best_site == DEV_ILLEGAL_GLOBAL_ID) return false;
    put(i, best_site);
    return true;
}

bool PLACER::place_nearest(int i, int cx, int cy) {
    if (place_near(i, cx, cy)) return true;
    if (m_close_at >= LBLK_RULES::MAX_OUTSIDE_SIGNALS) return false;
    m_close_at = LBLK_RULES::MAX_OUTSIDE_SIGNALS;
    for (int x = 0; x < m_d.nx; ++x)
        for (int y = 0; y < m_d.ny; ++y) {
            const std::uint32_t t = m_d.tile_index(x, y);
            if (!m_closed[t]) continue;
            m_closed[t] = 0;
            for (int c = 0; c < CLASSES; ++c)
                m_region_free[region_of(x, y) * CLASSES + static_cast<std::size_t>(c)] += free_at(t, c);
        }
    return place_near(i, cx, cy);
}

bool PLACER::fail_no_site(int i, PLACE_RESULT* r) {
    const NODE& n = m_nodes[static_cast<std::size_t>(i)];
    std::uint32_t supply = 0;
    for (int c = 0; c < CLASSES; ++c)
        if (n.classes & (1u << c)) supply += m_supply[c];
    const auto demand = static_cast<std::uint32_t>(std::count_if(
        m_nodes.begin(), m_nodes.end(), [&](const NODE& o) { return o.role == ROLE::CORE && (o.classes & n.classes) != 0; }));
    r->ok = false;
    r->failed = n.atom;
    if (supply == 0)
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) + ": the device has no site of a compatible kind";
    else if (demand > supply)
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) + ": more atoms than sites (" +
                   std::to_string(demand) + " atoms need " + std::to_string(supply) + " compatible sites)";
    else
        r->error = "Cannot place atom " + cdb_atom_label(n.atom) +
                   (n.boxed ? ": no free compatible site inside its region keeps the LAB rules"
                            : ": no free compatible site keeps the LAB rules");
    return false;
}

bool PLACER::place_core(PLACE_RESULT* r) {
    std::size_t total = 0, done = 0;
    for (const NODE& n : m_nodes)
        if (n.role == ROLE::CORE && n.site < 0) ++total;
    auto report = [&]() {
        ++done;
        if (total > 0) progress("constructive", static_cast<int>(done * 100 / total));
    };
    // Box constraints first, nearest their neighbours inside the box.
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NODE& n = m_nodes[i];
        if (n.role != ROLE::CORE || n.site >= 0 || !n.boxed) continue;
        int cx, cy;
        neighbour_centre(static_cast<int>(i), &cx, &cy);
        cx = std::clamp(cx, n.bx1, n.bx2);
        cy = std::clamp(cy, n.by1, n.by2);
        if (!place_nearest(static_cast<int>(i), cx, cy) && !m_model) return fail_no_site(static_cast<int>(i), r);
        report();
    }
    // Breadth-first from the placed atoms; each net is expanded once.
    std::vector<char> queued(m_nodes.size(), 0);
    std::vector<char> expanded(m_nets.size(), 0);
    std::vector<int> queue;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].site >= 0) {
            queue.push_back(static_cast<int>(i));
            queued[i] = 1;
        }
    std::size_t head = 0, next_seed = 0;
    for (;;) {
        if (head == queue.size()) {
            while (next_seed < m_nodes.size() &&
                   (queued[next_seed] || m_nodes[next_seed].role != ROLE::CORE || m_nodes[next_seed].site >= 0))
                ++next_seed;
            if (next_seed == m_nodes.size()) break;
            queue.push_back(static_cast<int>(next_seed));
            queued[next_seed] = 1;
        }
        const int i = queue[head++];
        NODE& n = m_nodes[static_cast<std::size_t>(i)];
        if (n.site < 0 && n.role == ROLE::CORE) {
            int cx, cy;
            neighbour_centre(i, &cx, &cy);
            if (!place_nearest(i, cx, cy) && !m_model) return fail_no_site(i, r);
            report();
        }
        for (int net : nets_of(i)) {
            if (expanded[static_cast<std::size_t>(net)]) continue;
            expanded[static_cast<std::size_t>(net)] = 1;
            for (int p : pins_of(m_nets[static_cast<std::size_t>(net)]))
                if (!queued[static_cast<std::size_t>(p)]) {
                    queued[static_cast<std::size_t>(p)] = 1;
                    queue.push_back(p);
                }
        }
    }
    return true;
}
}  // namespace suite::place
