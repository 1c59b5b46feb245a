// Set-up of the placer's state, the LAB rules over it, its output and run.
#include "suite/place/placer.h"

namespace suite::place {

ROLE role_of(const CDB_ATOM_NODE* a) {
    switch (a->get_kind()) {
    case CDB_ATOM_KIND::LCELL:
    case CDB_ATOM_KIND::WIRE_LUT:
    case CDB_ATOM_KIND::LOGIC_MODULE:
    case CDB_ATOM_KIND::LUTRAM:
    case CDB_ATOM_KIND::RAM:
    case CDB_ATOM_KIND::MAC:
    case CDB_ATOM_KIND::OTHER_DSP: return ROLE::CORE;
    case CDB_ATOM_KIND::FF:
        return a->get_mode() == CDB_MODE_FF ? ROLE::CORE
                                            : (a->get_mode() == CDB_MODE_INTERCONNECT_REG ? ROLE::OTHER : ROLE::IO);
    case CDB_ATOM_KIND::IO_PAD:
    case CDB_ATOM_KIND::IO_IBUF:
    case CDB_ATOM_KIND::IO_OBUF: return ROLE::IO;
    // PLLs, clock buffers and gates, EMIF and transfer atoms; ports, boxes,
    // interconnect registers (the retimer's) and clock pulses are other.
    default: return a->is_peripheral() ? ROLE::PERIPHERY : ROLE::OTHER;
    }
}

int class_of(DEV_ELEMENT_ENUM e) {
    for (int c = 0; c < CLASSES; ++c)
        if (CLASS_ELEMENTS[c] == e) return c;
    return -1;
}

bool pad_partners(const CDB_ATOM_NODE* driver, const CDB_ATOM_ITERM* term) {
    const CDB_ATOM_NODE* sink = term->get_node();
    const CDB_ATOM_KIND dk = driver->get_kind(), sk = sink->get_kind();
    if (dk == CDB_ATOM_KIND::IO_PAD) return sk == CDB_ATOM_KIND::IO_IBUF;
    if (sk == CDB_ATOM_KIND::IO_PAD) return dk == CDB_ATOM_KIND::IO_OBUF;
    if (dk == CDB_ATOM_KIND::IO_IBUF)
        return sk == CDB_ATOM_KIND::FF && sink->get_mode() == CDB_MODE_IO_INPUT_FF &&
               term->get_port_type() == CDB_IPORT_D;
    if (sk == CDB_ATOM_KIND::IO_OBUF)
        return dk == CDB_ATOM_KIND::FF &&
               (driver->get_mode() == CDB_MODE_IO_OUTPUT_FF || driver->get_mode() == CDB_MODE_IO_OE_FF);
    return false;
}

void NODE_INDEX::build(const std::vector<NODE>& nodes) {
    m_hashed = false;
    m_by_id.clear();
    m_by_atom.clear();
    if (nodes.empty()) return;
    std::uint32_t first = std::numeric_limits<std::uint32_t>::max(), last = 0;
    for (const NODE& n : nodes) first = std::min(first, n.atom->get_id()), last = std::max(last, n.atom->get_id());
    // Ids far apart would make the table larger than the map.
    const std::uint64_t range = static_cast<std::uint64_t>(last) - first + 1;
    if (range <= 4 * static_cast<std::uint64_t>(nodes.size()) + 1024) {
        m_first = first;
        m_by_id.assign(static_cast<std::size_t>(range), -1);
        bool repeated = false;
        for (std::size_t i = 0; i < nodes.size() && !repeated; ++i) {
            std::int32_t& slot = m_by_id[nodes[i].atom->get_id() - first];
            repeated = slot >= 0;
            slot = static_cast<std::int32_t>(i);
        }
        if (!repeated) return;
        std::vector<std::int32_t>().swap(m_by_id);
    }
    m_hashed = true;
    m_by_atom.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) m_by_atom.emplace(nodes[i].atom, static_cast<int>(i));
}

void NODE_INDEX::renumber(const std::vector<int>& new_of) {
    for (std::int32_t& i : m_by_id)
        if (i >= 0) i = new_of[static_cast<std::size_t>(i)];
    for (auto& entry : m_by_atom) entry.second = new_of[static_cast<std::size_t>(entry.second)];
}

void PLACER::load_nodes() {
    // Held at the atoms' count (ports and boxes are the few atoms that are
    // no nodes), not grown by doubling: the rules' view of a node alone is
    // 144 bytes.
    const std::size_t atoms = m_in.netlist->size(CDB_TRAVERSE::FLATTEN);
    m_nodes.reserve(atoms), m_sig.reserve(atoms);
    for (CDB_ATOM_NODE* atom : m_in.netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const ROLE role = role_of(atom);
        if (role == ROLE::OTHER) continue;
        NODE n;
        n.atom = atom;
        n.role = role;
        n.kind = atom->get_kind();
        n.mode = atom->get_mode();
        for (DEV_ELEMENT_ENUM e : site_elements_of(n.kind, n.mode))
            if (const int c = class_of(e); c >= 0 && role == ROLE::CORE) n.classes |= static_cast<std::uint8_t>(1u << c);
        auto it = m_in.constraints.find(atom->get_id());
        if (it != m_in.constraints.end()) {
            const FMAIN_LOCKED_CONSTRAINT& c = it->second;
            if (c.is_exact()) {
                n.fixed = n.exact = true;
                n.constraint_site = m_in.device->get_place_info()->get_site_gid(c.x, c.y, c.sub);
            } else {
                n.boxed = true;
                n.bx1 = c.x, n.by1 = c.y, n.bx2 = c.x2, n.by2 = c.y2;
            }
        } else if (!atom->is_modifiable() && atom->get_location_index() != CDB_ATOM_UNPLACED &&
                   (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) == 0) {
            // A preserved partition keeps its fit: its placed atoms stay
            // where they are, as locked ones do.
            n.fixed = n.exact = true;
            n.constraint_site = atom->get_location_index();
        }
        n.original = static_cast<int>(m_nodes.size());
        m_sig.emplace_back(role == ROLE::CORE ? atom : nullptr);
        m_nodes.push_back(std::move(n));
    }
    m_index.build(m_nodes);
    // Pad groups by union of pad partners.
    std::vector<int> parent(m_nodes.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        return x;
    };
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::IO) continue;
        for (CDB_ATOM_OTERM* o : m_nodes[i].atom->oterms())
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                const int k = node_of(t->get_node());
                if (k < 0 || !pad_partners(m_nodes[i].atom, t)) continue;
                const int a = find(static_cast<int>(i)), b = find(k);
                if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
    }
    std::vector<int> group_of_root(m_nodes.size(), -1);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].role != ROLE::IO) continue;
        const int root = find(static_cast<int>(i));
        int& g = group_of_root[static_cast<std::size_t>(root)];
        if (g < 0) {
            g = static_cast<int>(m_groups.size());
            m_groups.emplace_back();
        }
        m_groups[static_cast<std::size_t>(g)].push_back(static_cast<int>(i));
        m_nodes[i].group = g;
    }
}

void PLACER::load_hidden() {
    if (m_in.hidden.empty()) return;
    // A full atom's signals as the netlist's own atoms see them: a driver
    // that the netlist keeps (a kept atom carries its full twin's id) by the
    // kept atom's terminal, and a partition port (a full netlist reads its
    // inputs from its own port atoms) by what drives the kept port across
    // its box. Else one signal would count twice in a block that atoms of
    // both views, or of two partitions, share.
    std::unordered_map<std::uint32_t, const CDB_ATOM_NODE*> kept;
    for (const CDB_ATOM_NODE* atom : m_in.netlist->cnodes(CDB_TRAVERSE::FLATTEN)) kept.emplace(atom->get_id(), atom);
    auto as_seen = [&](const CDB_ATOM_OTERM* s) -> const CDB_ATOM_OTERM* {
        if (s == nullptr) return s;
        auto it = kept.find(s->get_node()->get_id());
        if (it == kept.end()) return s;
        const CDB_ATOM_OTERM* twin = it->second->get_output_term_by_type(s->get_port_type(), s->get_literal_index());
        if (twin == nullptr) return s;
        if (!twin->get_node()->is_port() && !twin->get_node()->is_box()) return twin;
        const CDB_ATOM_ITERM* across = cdb_hier_get_equivalent_iterm(twin);
        const CDB_ATOM_OTERM* driver = across != nullptr ? across->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        return driver != nullptr ? driver : twin;
    };
    for (const auto& [g, atom] : m_in.hidden) {
        if (g >= m_d.gid_count() || role_of(atom) != ROLE::CORE) continue;
        if (m_hidden_at.empty()) m_hidden_at.assign(m_d.gid_count(), -1);
        m_hidden_at[g] = static_cast<std::int32_t>(m_hidden_sig.size());
        LALE_ATOM& sig = m_hidden_sig.emplace_back(atom);
        // Distinct data signals stay distinct once seen as the netlist does.
        std::uint8_t count = 0;
        for (std::uint8_t k = 0; k < sig.data_count; ++k) {
            const CDB_ATOM_OTERM* d = as_seen(sig.data[k]);
            if (std::find(sig.data, sig.data + count, d) == sig.data + count) sig.data[count++] = d;
        }
        std::fill(sig.data + count, sig.data + sig.data_count, nullptr);
        sig.data_count = count;
        sig.set_d(as_seen(sig.d));
        for (const CDB_ATOM_OTERM*& c : sig.control) c = as_seen(c);
        sig.out = as_seen(sig.out);
    }
}

void PLACER::load_closed_out_pins() {
    m_open_out_loaded = true;
    if (m_in.closed_out_pins.empty()) return;
    std::map<DEV_GID, std::set<int>> closed;  // block -> closed pins
    for (const auto& [block, pin] : m_in.closed_out_pins) closed[block].insert(pin);
    for (const auto& [block, pins] : closed) {
        if (block >= m_d.gid_count()) continue;
        const std::uint32_t t = m_d.tile_index(m_d.gid_x[block], m_d.gid_y[block]);
        const LBLK_RULES* rules = m_rules[m_d.tile_type[t]].get();
        if (rules == nullptr) continue;
        const DEV_TILE_TYPE& type = m_d.tile_types[m_d.tile_type[t]];
        std::set<int> ales;  // ALE numbers of the sites a closed pin serves
        for (int pin : pins)
            for (int sub : type.sites_served(pin, DEV_SITE_PORT::OUT))
                if (sub < rules->get_site_count()) ales.insert(sub / LALE_ENGINE::SITES);
        for (int k : ales) {
            std::array<std::uint8_t, LALE_ENGINE::SITES> open{};
            std::vector<int> out;  // the ALE's output pins, in order met
            for (int p = 0; p < LALE_ENGINE::SITES; ++p)
                for (int pin : type.pins_serving(k * LALE_ENGINE::SITES + p, DEV_SITE_PORT::OUT)) {
                    auto it = std::find(out.begin(), out.end(), pin);
                    if (it == out.end()) it = out.insert(out.end(), pin);
                    const auto bit = static_cast<int>(it - out.begin());
                    if (bit < 8 && pins.count(pin) == 0) open[static_cast<std::size_t>(p)] |= static_cast<std::uint8_t>(1u << bit);
                }
            if (m_open_out_at.empty()) m_open_out_at.assign(m_d.gid_count(), -1);
            m_open_out_at[block + 1 + static_cast<DEV_GID>(k * LALE_ENGINE::SITES)] = static_cast<std::int32_t>(m_open_out.size());
            m_open_out.push_back(open);
        }
    }
}

namespace {
bool match_open_pin(const std::uint8_t* demands, int d, int* owner, std::uint8_t& seen) {
    for (int pin = 0; pin < 8; ++pin) {
        const auto bit = static_cast<std::uint8_t>(1u << pin);
        if ((demands[d] & bit) == 0 || (seen & bit) != 0) continue;
        seen |= bit;
        if (owner[pin] < 0 || match_open_pin(demands, owner[pin], owner, seen)) {
            owner[pin] = d;
            return true;
        }
    }
    return false;
}
}  // namespace

bool PLACER::outputs_find_open_pins(DEV_GID ale, const LALE_ATOM* const atoms[LALE_ENGINE::SITES]) const {
    if (m_open_out_at.empty() || m_open_out_at[ale] < 0) return true;
    const auto& open = m_open_out[static_cast<std::size_t>(m_open_out_at[ale])];
    std::uint8_t demands[LALE_ENGINE::SITES];
    int count = 0;
    for (int p = 0; p < LALE_ENGINE::SITES; ++p) {
        const LALE_ATOM* a = atoms[p];
        // Read-only atoms keep the pins their trees start at.
        if (a == nullptr || a->out == nullptr || a->sinks == 0 || a->atom == nullptr || !a->atom->is_modifiable())
            continue;
        std::uint32_t linked = 0;  // as the ALE rules count an output that stays in its half-ALE
        if (a->lut && p % 3 == 0)
            for (int r = p + 1; r <= p + 2; ++r)
                if (atoms[r] != nullptr && atoms[r]->d == a->out) ++linked;
        if (a->sinks > linked) demands[count++] = open[static_cast<std::size_t>(p)];
    }
    int owner[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (int d = 0; d < count; ++d) {
        std::uint8_t seen = 0;
        if (!match_open_pin(demands, d, owner, seen)) return false;
    }
    return true;
}

std::vector<DEV_GID> PLACER::hidden_ales() const {
    std::vector<DEV_GID> ales;
    for (const auto& [g, atom] : m_in.hidden) {
        DEV_GID ale = 0;
        if (g < m_hidden_at.size() && m_hidden_at[g] >= 0 && ale_of(g, &ale) != nullptr) ales.push_back(ale);
    }
    std::sort(ales.begin(), ales.end());
    ales.erase(std::unique(ales.begin(), ales.end()), ales.end());
    return ales;
}

void PLACER::load_nets() {
    std::vector<std::uint32_t> seen(m_nodes.size(), 0);  // net number + 1 that holds the node
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        for (CDB_ATOM_OTERM* o : m_nodes[i].atom->oterms()) {
            NET net;
            net.first = static_cast<std::uint32_t>(m_pins.size());
            const auto mark = static_cast<std::uint32_t>(m_nets.size() + 1);
            m_pins.push_back(static_cast<int>(i));
            seen[i] = mark;
            bool weighed = false;
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                const int k = node_of(t->get_node());
                if (k < 0) continue;
                // Global clocks ride the clock network, not the wires.
                if (!t->is_global()) weighed = true;
                if (seen[static_cast<std::size_t>(k)] != mark) {
                    seen[static_cast<std::size_t>(k)] = mark;
                    m_pins.push_back(k);
                }
            }
            net.count = static_cast<std::uint32_t>(m_pins.size()) - net.first;
            if (!weighed || net.count < 2) {
                m_pins.resize(net.first);
                continue;
            }
            m_nets.push_back(std::move(net));
        }
    // They stay for the whole run: without the slack of their growth.
    m_nets.shrink_to_fit(), m_pins.shrink_to_fit();
    index_nets_of_nodes();
}

// Each node's nets in one flat array (a move reads them together), in net order.
void PLACER::index_nets_of_nodes() {
    m_node_net_first.assign(m_nodes.size() + 1, 0);
    for (const NET& net : m_nets)
        for (int p : pins_of(net)) ++m_node_net_first[static_cast<std::size_t>(p) + 1];
    for (std::size_t i = 0; i < m_nodes.size(); ++i) m_node_net_first[i + 1] += m_node_net_first[i];
    m_node_nets.assign(m_node_net_first.back(), 0);
    std::vector<std::uint32_t> fill(m_node_net_first.begin(), m_node_net_first.end() - 1);
    for (std::size_t k = 0; k < m_nets.size(); ++k)
        for (int p : pins_of(m_nets[k])) m_node_nets[fill[static_cast<std::size_t>(p)]++] = static_cast<int>(k);
    for (NET& net : m_nets) net.stamp = 0;
}

namespace {

// Puts (*v)[order[k]] at k for every k, in place: each cycle of the
// permutation moves its entries along, one held aside.
template <class T>
void permute_in_place(std::vector<T>& v, const std::vector<int>& order, std::vector<char>* done) {
    done->assign(v.size(), 0);
    for (std::size_t start = 0; start < v.size(); ++start) {
        if ((*done)[start]) continue;
        T held = std::move(v[start]);
        for (std::size_t k = start;;) {
            (*done)[k] = 1;
            const auto from = static_cast<std::size_t>(order[k]);
            if (from == start) {
                v[k] = std::move(held);
                break;
            }
            v[k] = std::move(v[from]);
            k = from;
        }
    }
}

}  // namespace

void PLACER::renumber_by_site() {
    const std::size_t count = m_nodes.size();
    std::vector<int> order(count);  // new number -> old
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int i) {
        const std::int64_t site = m_nodes[static_cast<std::size_t>(i)].site;
        return site < 0 ? std::numeric_limits<std::int64_t>::max() : site;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    std::vector<int> new_of(count);
    for (std::size_t k = 0; k < count; ++k) new_of[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    // In place: copies of the nodes, their rules' views and places were the
    // placement's peak (208 bytes a node).
    std::vector<char> done;
    permute_in_place(m_nodes, order, &done);
    permute_in_place(m_sig, order, &done);
    permute_in_place(m_pos, order, &done);
    m_index.renumber(new_of);
    for (std::vector<int>& group : m_groups) {
        for (int& i : group) i = new_of[static_cast<std::size_t>(i)];
        std::sort(group.begin(), group.end());
    }
    for (std::size_t k = 0; k < count; ++k)
        if (m_nodes[k].site >= 0) m_occ[static_cast<DEV_GID>(m_nodes[k].site)] = static_cast<std::int32_t>(k);
    // Nets by their driver's new number (a net's first pin is its driver).
    std::vector<int> nets(m_nets.size());
    std::iota(nets.begin(), nets.end(), 0);
    auto driver = [&](int k) { return new_of[static_cast<std::size_t>(m_pins[m_nets[static_cast<std::size_t>(k)].first])]; };
    std::stable_sort(nets.begin(), nets.end(), [&](int a, int b) { return driver(a) < driver(b); });
    permute_in_place(m_nets, nets, &done);
    std::vector<int> pins;
    pins.reserve(m_pins.size());
    for (NET& net : m_nets) {
        const auto first = static_cast<std::uint32_t>(pins.size());
        for (int p : pins_of(net)) pins.push_back(new_of[static_cast<std::size_t>(p)]);
        net.first = first;
    }
    m_pins = std::move(pins);
    index_nets_of_nodes();
    load_links();
}

void PLACER::init_sites() {
    const std::size_t tiles = static_cast<std::size_t>(m_d.nx) * static_cast<std::size_t>(m_d.ny);
    const auto ny = static_cast<std::size_t>(m_d.ny);
    const int ff = class_of(DEV_ELEMENT_FF), mac = class_of(DEV_ELEMENT_MAC);
    // The class a site counts in, -1 none: register sites only where they
    // hold core registers. The early pass's DSP sites take two atoms.
    auto class_at = [&](DEV_GID g) {
        const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
        return c < 0 || (c == ff && !site_holds(m_d, g, CDB_ATOM_KIND::FF, CDB_MODE_FF)) ? -1 : c;
    };
    auto weight = [&](int c) { return m_model && c == mac ? 2u : 1u; };
    // Each tile type's sites by class, read from its first block (a block's
    // sites follow it in its type's order), once a placer.
    if (m_tile_sites.empty()) {
        m_tile_sites.assign(tiles, 0);
        m_type_sites.assign((m_d.tile_types.size() + 1) * CLASSES, 0);
        std::vector<char> type_read(m_d.tile_types.size(), 0);
        for (std::size_t t = 0; t < tiles; ++t) {
            const DEV_GID block = m_d.tile_block[t];
            if (block == DEV_ILLEGAL_GLOBAL_ID || static_cast<std::size_t>(tile_of(block)) != t) continue;
            const std::size_t type = m_d.tile_type[t];
            m_tile_sites[t] = static_cast<std::uint16_t>(type + 1);
            if (type_read[type]) continue;
            type_read[type] = 1;
            for (std::size_t sub = 0; sub < m_d.tile_types[type].site_elements.size(); ++sub)
                if (const int c = class_at(block + 1 + static_cast<DEV_GID>(sub)); c >= 0)
                    m_type_sites[(type + 1) * CLASSES + static_cast<std::size_t>(c)] += weight(c);
        }
    }
    // Zero-filled by the system: a placement writes the pages of the sites
    // and tiles it takes, not the device's (594 204 sites on duskar_m1).
    m_occ.reset(m_d.gid_count());
    m_used.assign_zero(tiles * CLASSES);
    m_rnx = (m_d.nx + REGION - 1) / REGION, m_rny = (m_d.ny + REGION - 1) / REGION;
    m_region_free.assign(static_cast<std::size_t>(m_rnx) * static_cast<std::size_t>(m_rny) * CLASSES, 0);
    m_closed.assign_zero(tiles);
    // A placement started again (a second construction, or the
    // constructive start after the analytic one) counts the sites afresh.
    std::fill(std::begin(m_free_total), std::end(m_free_total), 0u);
    std::fill(std::begin(m_supply), std::end(m_supply), 0u);
    const bool exclusions = (m_in.blacklist != nullptr && m_in.blacklist->size() != 0) || !m_in.reserved.empty();
    for (std::size_t t = 0; t < tiles; ++t) {
        const std::size_t k = m_tile_sites[t];
        if (k == 0) continue;
        const std::size_t region = region_of(static_cast<int>(t / ny), static_cast<int>(t % ny));
        for (int c = 0; c < CLASSES; ++c) {
            const std::uint32_t n = m_type_sites[k * CLASSES + static_cast<std::size_t>(c)];
            m_region_free[region * CLASSES + static_cast<std::size_t>(c)] += n;
            m_free_total[c] += n;
            m_supply[c] += n;
        }
        if (!exclusions) continue;
        // Excluded sites count as used, and in no total.
        const DEV_GID block = m_d.tile_block[t];
        for (std::size_t sub = 0; sub < m_d.tile_types[k - 1].site_elements.size(); ++sub) {
            const DEV_GID g = block + 1 + static_cast<DEV_GID>(sub);
            const int c = class_at(g);
            if (c < 0 || !excluded(g)) continue;
            const std::uint32_t n = weight(c);
            m_used[t * CLASSES + static_cast<std::size_t>(c)] += n;
            m_region_free[region * CLASSES + static_cast<std::size_t>(c)] -= n;
            m_free_total[c] -= n;
            m_supply[c] -= n;
        }
    }
    if (m_model) m_second.reset(m_d.gid_count());
    // What follows from the device alone, made once.
    if (m_rules.empty()) {
        for (const DEV_TILE_TYPE& t : m_d.tile_types) {
            auto rules = std::make_unique<LBLK_RULES>(t);
            m_rules.push_back(rules->ale().get_ale_count() > 0 ? std::move(rules) : nullptr);
        }
        m_block_type.assign(tiles, -1);
        m_lab_tile.assign(tiles, -1);
        m_block_home.assign(tiles, {-1, -1});
        for (std::size_t t = 0; t < tiles; ++t) {
            const DEV_GID block = m_d.tile_block[t];
            if (block != DEV_ILLEGAL_GLOBAL_ID) {
                m_block_type[t] = m_d.tile_type[static_cast<std::size_t>(tile_of(block))];
                m_block_home[t] = {m_d.gid_x[block], m_d.gid_y[block]};
            }
            if (m_rules[m_d.tile_type[t]]) m_lab_tile[t] = static_cast<std::int32_t>(t);
        }
    }
    if (!m_open_out_loaded) load_closed_out_pins();
    m_pos.assign(m_nodes.size(), {-1, -1});
    m_inputs.assign(tiles, {});
    m_input_count.assign(tiles, 0);
    m_block_state_at.assign_zero(tiles);
    m_block_states.clear();
    for (DEV_GID ale : hidden_ales()) tally_ale(ale, 1);
}

void PLACER::put(int i, DEV_GID g) {
    NODE& n = m_nodes[static_cast<std::size_t>(i)];
    n.site = g;
    if (m_model && m_occ[g] >= 0) {
        // The early pass's second DSP atom on a DSP site.
        m_second[g] = i;
        m_pos[static_cast<std::size_t>(i)] = {m_d.gid_x[g], m_d.gid_y[g]};
        count_free(g, class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g])), false);
        return;
    }
    DEV_GID ale = 0;
    const bool lab = ale_of(g, &ale) != nullptr;
    if (lab) tally_ale(ale, -1);
    m_occ[g] = i;
    if (lab) tally_ale(ale, 1);
    block_changed(g);
    m_pos[static_cast<std::size_t>(i)].x = m_d.gid_x[g];
    m_pos[static_cast<std::size_t>(i)].y = m_d.gid_y[g];
    const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
    if (c >= 0 && n.role == ROLE::CORE) count_free(g, c, false);
    count_inputs(i, g, 1);
}

void PLACER::lift(int i) {
    NODE& n = m_nodes[static_cast<std::size_t>(i)];
    if (n.site < 0) return;
    const auto g = static_cast<DEV_GID>(n.site);
    DEV_GID ale = 0;
    const bool lab = ale_of(g, &ale) != nullptr;
    if (lab) tally_ale(ale, -1);
    m_occ[g] = -1;
    if (lab) tally_ale(ale, 1);
    block_changed(g);
    count_inputs(i, g, -1);
    const int c = class_of(static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[g]));
    if (c >= 0 && n.role == ROLE::CORE) count_free(g, c, true);
    n.site = -1;
    m_pos[static_cast<std::size_t>(i)] = {-1, -1};
}

// The rules' view of a block's sites (m_block), with the moves applied.
const LBLK_RULES* PLACER::block_view(DEV_GID block, const std::vector<MOVE>& moves) const {
    const LBLK_RULES* rules = m_rules[m_d.tile_type[m_d.tile_index(m_d.gid_x[block], m_d.gid_y[block])]].get();
    if (rules == nullptr) return nullptr;
    const int count = rules->get_site_count();
    m_block.assign(static_cast<std::size_t>(count), nullptr);
    for (int s = 0; s < count; ++s) {
        m_block[static_cast<std::size_t>(s)] = sig_at(block + 1 + static_cast<DEV_GID>(s));
    }
    for (const MOVE& m : moves)
        if (m.from != DEV_ILLEGAL_GLOBAL_ID && m_d.gid_block[m.from] == block && m_d.gid_sub[m.from] < count &&
            m_block[m_d.gid_sub[m.from]] == &m_sig[static_cast<std::size_t>(m.node)])
            m_block[m_d.gid_sub[m.from]] = nullptr;
    for (const MOVE& m : moves)
        if (m_d.gid_block[m.to] == block && m_d.gid_sub[m.to] < count)
            m_block[m_d.gid_sub[m.to]] = &m_sig[static_cast<std::size_t>(m.node)];
    return rules;
}

const LBLK_RULES::SUMMARY* PLACER::block_summary(DEV_GID block) {
    m_rules_of_block = m_rules[m_d.tile_type[m_d.tile_index(m_d.gid_x[block], m_d.gid_y[block])]].get();
    if (m_rules_of_block == nullptr) return nullptr;
    const auto t = static_cast<std::size_t>(tile_of(block));
    BLOCK_STATE& state = block_state(t);
    if (!state.summary_valid) {
        block_view(block, {});
        m_rules_of_block->summarize(m_block.data(), m_rules_of_block->get_site_count(), &state.summary);
        state.summary_valid = true;
    }
    return &state.summary;
}

void PLACER::tally_ale(DEV_GID ale, int by) {
    const LALE_ATOM* atoms[LALE_ENGINE::SITES];
    for (int p = 0; p < LALE_ENGINE::SITES; ++p) atoms[p] = sig_at(ale + static_cast<DEV_GID>(p));
    LBLK_RULES::tally_ale(atoms, by, &block_state(static_cast<std::size_t>(tile_of(ale))).tally);
}

int PLACER::ales_of(const std::vector<MOVE>& moves, DEV_GID* ales, int capacity) const {
    int count = 0;
    for (const MOVE& m : moves)
        for (DEV_GID g : {m.from, m.to}) {
            DEV_GID ale = 0;
            if (g == DEV_ILLEGAL_GLOBAL_ID || ale_of(g, &ale) == nullptr || std::find(ales, ales + count, ale) != ales + count)
                continue;
            if (count == capacity) return -1;
            ales[count++] = ale;
        }
    return count;
}

void PLACER::recount_tallies() {
    for (BLOCK_STATE& b : m_block_states) b.tally = {};
    std::vector<DEV_GID> ales = hidden_ales();
    for (const NODE& n : m_nodes) {
        DEV_GID ale = 0;
        if (n.site >= 0 && ale_of(static_cast<DEV_GID>(n.site), &ale) != nullptr) ales.push_back(ale);
    }
    std::sort(ales.begin(), ales.end());
    ales.erase(std::unique(ales.begin(), ales.end()), ales.end());
    for (DEV_GID ale : ales) tally_ale(ale, 1);
}

bool PLACER::blocks_legal(const std::vector<MOVE>& moves, std::string* why) const {
    if (why != nullptr) return blocks_legal_whole(moves, why);
    constexpr int SITES = LALE_ENGINE::SITES, MAX = LBLK_RULES::MAX_CHANGED_ALES;
    DEV_GID ales[MAX];
    const int count = ales_of(moves, ales, MAX);
    if (count < 0) return blocks_legal_whole(moves, why);
    // The touched ALEs before and after the moves, each block's together.
    const LALE_ATOM* before[MAX * SITES];
    const LALE_ATOM* after[MAX * SITES];
    for (int k = 0; k < count; ++k)
        for (int p = 0; p < SITES; ++p)
            before[k * SITES + p] = after[k * SITES + p] = sig_at(ales[k] + static_cast<DEV_GID>(p));
    auto slot = [&](DEV_GID g) -> const LALE_ATOM** {
        DEV_GID ale = 0;
        if (g == DEV_ILLEGAL_GLOBAL_ID || ale_of(g, &ale) == nullptr) return nullptr;
        const int k = static_cast<int>(std::find(ales, ales + count, ale) - ales);
        return &after[k * SITES + static_cast<int>(g - ale)];
    };
    for (const MOVE& m : moves)
        if (const LALE_ATOM** s = slot(m.from); s != nullptr && *s == &m_sig[static_cast<std::size_t>(m.node)]) *s = nullptr;
    for (const MOVE& m : moves)
        if (const LALE_ATOM** s = slot(m.to)) *s = &m_sig[static_cast<std::size_t>(m.node)];
    // Per block: its changed ALEs against its tally.
    bool done[MAX] = {};
    for (int k = 0; k < count; ++k) {
        if (done[k]) continue;
        const int tile = tile_of(ales[k]);
        int numbers[MAX];
        const LALE_ATOM* b[MAX * SITES];
        const LALE_ATOM* a[MAX * SITES];
        int n = 0;
        for (int j = k; j < count; ++j) {
            if (done[j] || tile_of(ales[j]) != tile) continue;
            done[j] = true;
            numbers[n] = m_d.gid_sub[ales[j]] / SITES;
            std::copy(before + j * SITES, before + (j + 1) * SITES, b + n * SITES);
            std::copy(after + j * SITES, after + (j + 1) * SITES, a + n * SITES);
            ++n;
        }
        const LBLK_RULES* rules = m_rules[m_d.tile_type[static_cast<std::size_t>(tile)]].get();
        const LBLK_RULES::TALLY& tally = tally_of(static_cast<std::size_t>(tile));
        if (rules->check_change(tally, numbers, n, b, a) != LBLK_RULE::NONE) return false;
        for (int j = 0; j < n; ++j)
            if (!outputs_find_open_pins(m_d.gid_block[ales[k]] + 1 + static_cast<DEV_GID>(numbers[j] * SITES),
                                        a + j * SITES))
                return false;
        if (rules->has_line_classes() && may_fill_a_line_class(*rules, tally, a, n)) {
            block_view(m_d.gid_block[ales[k]], moves);
            if (rules->check_line_classes(m_block.data(), rules->get_site_count()) != LBLK_RULE::NONE) return false;
        }
    }
    return true;
}

// Whether a block counted in tally may, after its changed ALEs take the
// atoms after[0 .. changed ALEs), bring more distinct signals than its
// fewest class lines (else no class can be overfull, whatever its pins).
bool PLACER::may_fill_a_line_class(const LBLK_RULES& rules, const LBLK_RULES::TALLY& tally, const LALE_ATOM* const* after,
                                   int ales) {
    std::size_t bound = tally.outside.size() + tally.wide;
    for (int s = 0; s < ales * LALE_ENGINE::SITES; ++s)
        if (const LALE_ATOM* a = after[s]) bound += a->data_count + (a->d ? 1u : 0u) + LALE_ATOM::CONTROLS;
    return bound > static_cast<std::size_t>(rules.get_fewest_class_lines());
}

bool PLACER::blocks_legal_whole(const std::vector<MOVE>& moves, std::string* why) const {
    DEV_GID done[4];
    int blocks = 0;
    for (const MOVE& m : moves)
        for (DEV_GID g : {m.from, m.to}) {
            if (g == DEV_ILLEGAL_GLOBAL_ID) continue;
            const DEV_GID block = m_d.gid_block[g];
            if (std::find(done, done + blocks, block) != done + blocks) continue;
            if (blocks < 4) done[blocks++] = block;
            const LBLK_RULES* rules = block_view(block, moves);
            if (rules == nullptr) continue;
            // Only the ALEs the moves touch can break their own rules.
            std::uint32_t ales = 0;
            for (const MOVE& o : moves)
                for (DEV_GID h : {o.from, o.to})
                    if (h != DEV_ILLEGAL_GLOBAL_ID && m_d.gid_block[h] == block && m_d.gid_sub[h] < rules->get_site_count())
                        ales |= 1u << std::min(31, m_d.gid_sub[h] / LALE_ENGINE::SITES);
            if (rules->check(m_block.data(), rules->get_site_count(), why, ales) != LBLK_RULE::NONE) return false;
            // An atom held exactly where it is asked for is not refused for
            // closed pins (why: the exact placement's check).
            if (why == nullptr)
                for (int k = 0; k < 32 && (k + 1) * LALE_ENGINE::SITES <= rules->get_site_count(); ++k)
                    if ((ales >> k & 1u) != 0 &&
                        !outputs_find_open_pins(block + 1 + static_cast<DEV_GID>(k * LALE_ENGINE::SITES),
                                                m_block.data() + k * LALE_ENGINE::SITES))
                        return false;
        }
    return true;
}

// ---- output ---------------------------------------------------------------------

void PLACER::progress(const char* phase, int percent) {
    // Every tenth of a phase.
    if (m_last_phase == phase && percent / 10 == m_last_percent / 10 && percent != 100) return;
    if (m_last_phase == phase && percent == m_last_percent) return;
    m_last_phase = phase;
    m_last_percent = percent;
    FIT_PROGRESS p;
    p.source = FIT_PROGRESS::SOURCE::PLACER;
    p.phase = phase;
    p.percent = percent;
    fit_report_progress(p);
}

void PLACER::write(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer, std::vector<CDB_ATOM_NODE*>* moved) {
    // In netlist order, whatever the annealing's numbering.
    std::vector<const NODE*> nodes(m_nodes.size());
    for (const NODE& n : m_nodes) nodes[static_cast<std::size_t>(n.original)] = &n;
    for (const NODE* p : nodes) {
        const NODE& n = *p;
        if (n.site < 0 || (!core && n.role == ROLE::CORE)) continue;
        const auto g = static_cast<DEV_GID>(n.site);
        if (n.atom->get_location_index() == g) continue;
        // Routing made before placement for an unplaced atom is no stale
        // routing of an old site, nor is that of an atom held at a whole
        // block (a logic cell locked at a LAB) and now given a site in it.
        const DEV_GID old = n.atom->get_location_index();
        if (old != CDB_ATOM_UNPLACED && old < m_d.gid_element.size() && m_d.gid_element[old] == m_d.gid_element[g])
            moved->push_back(n.atom);
        n.atom->set_location(g, m_d.gid_element[g]);
    }
    if (rewirer == nullptr) return;
    for (const NODE* n : nodes)
        if (n->site >= 0)
            rewirer->set_atom_location(static_cast<int>(n->atom->get_id()), m_d.gid_x[static_cast<DEV_GID>(n->site)],
                                       m_d.gid_y[static_cast<DEV_GID>(n->site)]);
    rewirer->work();
    rewirer->free_all_atom_locations();
}

PLACE_RESULT PLACER::run(bool core, FMAIN_CLKGATE_FANOUT_REWIRER* rewirer) {
    PLACE_RESULT r;
    auto start = [&]() {
        for (NODE& n : m_nodes) n.site = -1;
        m_close_at = PLACE_CONSTRUCTION_OUTSIDE_SIGNALS;
        init_sites();
        if (!place_exact(core, &r) || !plan_sector_gates(core, &r)) return false;
        keep_existing(core);
        return plan_io(&r) && plan_other_periphery(&r);
    };
    if (!start()) return r;
    if (core) {
        // The analytic start falls back to the constructive one when its
        // legalisation leaves an atom without a site.
        bool analytic = m_settings.start == PLACE_START::ANALYTIC;
        if (analytic && !place_analytic(&r)) {
            analytic = false;
            r = PLACE_RESULT{};
            if (!start()) return r;
        }
        // Nearest first fills blocks with whatever comes next; when that
        // leaves the last atoms no block with inputs to spare, construct
        // again weighing the signals each atom adds to a block.
        if (!analytic && !place_core(&r)) {
            const PLACE_RESULT first = r;  // the cause reported when both fail
            r = PLACE_RESULT{};
            m_signal_tiles = 1;
            if (!start() || !place_core(&r)) return first;
        }
        renumber_by_site();
        for (NET& n : m_nets) n.bb = box_of(n);
        recount_demand();
        r.initial_wirelength = wirelength();
        r.initial_cost = total_cost();
        anneal(analytic);
        log_demand();
        r.final_wirelength = wirelength();
        r.final_cost = total_cost();
        progress("done", 100);
    }
    write(core, rewirer, &r.moved);
    return r;
}

PLACE_RESULT PLACER::run_early() {
    PLACE_RESULT r;
    m_model = true;
    for (NODE& n : m_nodes) n.site = -1;
    m_close_at = PLACE_CONSTRUCTION_OUTSIDE_SIGNALS;
    init_sites();
    if (!place_exact(true, &r) || !plan_sector_gates(true, &r)) return r;
    keep_existing(true);
    if (!plan_io(&r) || !plan_other_periphery(&r)) return r;
    // An atom that finds no site keeps no position (the model goes on).
    place_core(&r);
    for (const NODE& n : m_nodes) {
        if (n.role != ROLE::CORE) continue;
        if (n.site >= 0)
            n.atom->set_eplace_location(m_d.gid_x[static_cast<DEV_GID>(n.site)], m_d.gid_y[static_cast<DEV_GID>(n.site)]);
        else
            n.atom->clear_eplace_location();
    }
    progress("done", 100);
    return r;
}

double PLACER::wirelength_of_netlist() {
    init_sites();
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const DEV_GID g = m_nodes[i].atom->get_location_index();
        if (g >= m_d.gid_count()) continue;
        m_nodes[i].site = g;
        m_pos[i].x = m_d.gid_x[g];
        m_pos[i].y = m_d.gid_y[g];
    }
    double c = 0;
    for (const NET& n : m_nets) c += box_of(n).cost();
    return c;
}
}  // namespace suite::place
