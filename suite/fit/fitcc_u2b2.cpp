// FITCC_ENV: port maps from the placement, taints and the delay calculator.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "suite/base/zeroed.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/base/world.h"
#include "suite/msg/msg.h"

#include "suite/cfg/cfg.h"
#include "suite/base/journal.h"
#include "suite/timing/tdb_manager.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/u2b2_overrides.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_port_maps.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fmain_place.h"
#include "suite/hdb/khd.h"
#include "suite/timing/tdb.h"

// ---- pins of fast-preserved partitions ----
// From fast preservation's initialize to its shutdown a preserved partition
// has a depopulated state, and its full (DEFAULT) routing is what the
// restore gives back. The terminals that routing reaches keep the pins its
// trees end at (a kept atom of a thin state carries its full twin's id), and
// no other terminal takes a pin those trees hold: a fill after placement, or
// the refills after the final switch, match a whole block again and would
// move a preserved input to another pin than its restored tree ends at, and
// hand that pin to a new atom.
struct FULL_ROUTING_PINS {
    std::map<CDB_ATOM_LOGICAL_PORT, std::uint32_t> fixed;  // terminal -> pin (graph node)
    std::unordered_set<std::uint32_t> held;                // every element of those trees (graph nodes)
    // The pins those trees end at, by the driver of the tree (its output
    // terminal): a terminal of the same net may share such a pin.
    std::unordered_map<std::uint32_t, CDB_ATOM_LOGICAL_PORT> net_of_pin;
    // The trees read, with their change counts: read again when they differ.
    std::vector<std::pair<const CDB_RE_ROUTING*, unsigned>> read;
    bool empty() const { return read.empty(); }
};

namespace {
std::vector<const CDB_RE_ROUTING*> full_routing_of_depopulated_partitions() {
    std::vector<const CDB_RE_ROUTING*> out;
    const KHD_DESIGN* design = KHD_ROOT::get() ? KHD_ROOT::get()->get_design() : nullptr;
    if (design == nullptr) return out;
    for (const KHD_PARTITION* p : design->get_partitions()) {
        if (!p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) continue;
        const KHD_PARTITION_STATE* full = p->get_state(KHD_PARTITION::DEFAULT);
        const auto* model =
            full != nullptr ? dynamic_cast<const CDB_ROUTING_MODEL*>(full->get_db_state().get_model("routing")) : nullptr;
        if (model != nullptr && model->get_re_routing() != nullptr) out.push_back(model->get_re_routing());
    }
    return out;
}

void read_full_routing_pins(FULL_ROUTING_PINS& pins) {
    const std::vector<const CDB_RE_ROUTING*> trees = full_routing_of_depopulated_partitions();
    std::vector<std::pair<const CDB_RE_ROUTING*, unsigned>> read;
    for (const CDB_RE_ROUTING* t : trees) read.emplace_back(t, t->get_change_count());
    if (read == pins.read) return;
    pins = FULL_ROUTING_PINS();
    pins.read = std::move(read);
    constexpr std::uint32_t TAG = CDB_RE_ROUTING_ELEMENT_BIT;
    for (const CDB_RE_ROUTING* t : trees)
        for (int n : t->nodes()) {
            const std::uint32_t v = t->get_value(n);
            if (cdb_re_routing_is_element(v)) {
                pins.held.insert(v & ~TAG);
                continue;
            }
            if (v == CDB_RE_ROUTING_NONE_VALUE) continue;
            const CDB_RE_ROUTING::PORT_INFO& info = t->get_port_info(v);
            int pin = -1;
            if (info.is_input_atom_port()) {
                pin = t->parent(n);
            } else if (info.is_output_atom_port() && t->parent(n) == -1) {
                for (int c = t->first_child(n); c != -1 && pin == -1; c = t->next_sibling(c))
                    if (!t->is_hidden(c) && t->is_routing_element(c)) pin = c;
            }
            if (pin >= 0 && t->is_routing_element(pin)) pins.fixed.emplace(info.get_logical_port(), t->get_value(pin) & ~TAG);
            if (pin >= 0 && t->is_routing_element(pin) && info.is_input_atom_port()) {
                int root = n;
                while (t->parent(root) != -1) root = t->parent(root);
                const std::uint32_t rv = t->get_value(root);
                if (!t->is_hidden(root) && cdb_re_routing_is_port(rv) && rv != CDB_RE_ROUTING_NONE_VALUE &&
                    t->get_port_info(rv).is_output_atom_port())
                    pins.net_of_pin.emplace(t->get_value(pin) & ~TAG, t->get_port_info(rv).get_logical_port());
            }
        }
}
}  // namespace
// ---- end pins of fast-preserved partitions ----

// What the last fills mapped: the block each atom's ports went to, by atom
// id (an incremental fill asks it of every atom of the netlist).
struct FITCC_ENV::U2B2_STATE {
    FULL_ROUTING_PINS full_routing_pins;  // pins of fast-preserved partitions
    static constexpr std::uint32_t NO_BLOCK = 0xFFFFFFFFu;
    std::vector<std::uint32_t> block_of_atom;
    std::uint32_t block(std::uint32_t atom) const {
        return atom < block_of_atom.size() ? block_of_atom[atom] : NO_BLOCK;
    }
    void set(std::uint32_t atom, std::uint32_t block) {
        if (atom >= block_of_atom.size()) block_of_atom.resize(static_cast<std::size_t>(atom) + 1, NO_BLOCK);
        block_of_atom[atom] = block;
    }
    void unset(std::uint32_t atom) {
        if (atom < block_of_atom.size()) block_of_atom[atom] = NO_BLOCK;
    }
};

namespace {
// Flags by id for the sets an incremental fill asks of every atom and port.
// Block gids run to the device's size: the flags live in zero-filled pages,
// so a fill writes the pages of the ids it sets (growing a vector to the
// highest block copied and zeroed it over and over).
struct ID_FLAGS {
    suite::ZEROED_VECTOR<std::uint8_t> bits;
    void insert(std::uint32_t id) {
        if (id >= bits.size()) bits.resize(static_cast<std::size_t>(id) + 1);
        bits[id] = 1;
    }
    bool count(std::uint32_t id) const { return id < bits.size() && bits[id] != 0; }
};
}  // namespace

namespace {

// One pin to choose: the uses of one signal (an input) or one output terminal
// that can share a pin, with the pins all of them accept.
struct PIN_GROUP {
    const void* signal = nullptr;
    std::vector<int> pins;  // ascending
    std::vector<CDB_ATOM_LOGICAL_PORT> ports;
    std::string first;  // the first terminal, for the debug line
    bool fixed = false;  // the pin a fast-preserved partition's full routing ends at
};

// Positions of pins shared by a and b.
std::vector<int> intersect(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<int> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// A use whose pin is fixed by routing shares that pin's group whatever
// signal it names: one routed pin is one net (a thin state's terminal may
// name its partition's port rather than the net's driver).
void add_use(std::vector<PIN_GROUP>& groups, const void* signal, std::vector<int> pins,
             const CDB_ATOM_LOGICAL_PORT& port, const std::string& label, bool fixed = false) {
    std::sort(pins.begin(), pins.end());
    for (PIN_GROUP& g : groups) {
        if (fixed && g.fixed && g.pins == pins) {
            g.ports.push_back(port);
            return;
        }
        if (g.signal != signal) continue;
        std::vector<int> both = intersect(g.pins, pins);
        if (both.empty()) continue;
        g.pins = std::move(both);
        g.ports.push_back(port);
        g.fixed = g.fixed || fixed;
        return;
    }
    groups.push_back(PIN_GROUP{signal, std::move(pins), {port}, label, fixed});
}

// Augmenting-path matching of groups to pins, groups in order, pins ascending.
bool augment(const std::vector<PIN_GROUP>& groups, std::size_t g, std::unordered_map<int, std::size_t>& owner,
             std::unordered_set<int>& seen) {
    for (int pin : groups[g].pins) {
        if (!seen.insert(pin).second) continue;
        auto it = owner.find(pin);
        if (it == owner.end() || augment(groups, it->second, owner, seen)) {
            owner[pin] = g;
            return true;
        }
    }
    return false;
}

// ---- explicit port mappings ----
// A terminal the atom-to-cluster interface maps to a port name takes only
// the block pins of that name: an input mapped to a LEIM name ("leime0_",
// "leimf") its direct input of that name, an output mapped to "b<h>leout[<i>]"
// the LAB output at position 2h + i of its ALE. A name the block has no pin
// for leaves the pins as they are. Of a terminal's list of names the latest
// decides: a later mapping overrides an earlier one.
std::vector<int> mapped_pins(const DEV_TILE_TYPE& type, std::vector<int> pins, KSYM mapping) {
    if (!mapping || pins.empty()) return pins;
    std::string name = mapping.cname();
    std::vector<int> kept;
    int half = -1, position = -1;
    if (std::sscanf(name.c_str(), "b%dleout[%d]", &half, &position) == 2) {
        int offset = -1;
        for (const DEV_TILE_PIN& pin : type.pins)
            if (pin.port_type == DYGR_PORT_OUT && pin.name.rfind("labout", 0) == 0 && (offset < 0 || pin.index < offset))
                offset = pin.index;
        if (offset >= 0)
            for (int p : pins)
                if ((type.pins[static_cast<std::size_t>(p)].index - offset) % 4 == 2 * half + position) kept.push_back(p);
    } else {
        while (!name.empty() && name.back() == '_') name.pop_back();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (int p : pins)
            if (type.pins[static_cast<std::size_t>(p)].name.rfind(name + "[", 0) == 0) kept.push_back(p);
    }
    return kept.empty() ? pins : kept;
}
// The latest entry of a terminal's mapping list; a null symbol when unmapped.
template <class TERM>
KSYM latest_mapping(const A2C_INTERFACE* a2c, const TERM* term) {
    const A2C_INTERFACE::MAPPING mapping = a2c->get_atom_mapping(term);
    return mapping.empty() ? KSYM() : mapping.back();
}
// ---- end explicit port mappings ----

class PORT_MAP_FILL {
public:
    PORT_MAP_FILL(const DEV_DEVICE& device, U2B2_PORT_MAP_DB& db, const FULL_ROUTING_PINS* full)
        : m_device(device), m_data(device.data()), m_db(db), m_a2c(A2C_INTERFACE::get_instance()),
          m_full(full != nullptr && !full->empty() ? full : nullptr) {}

    // Maps the ports of the atoms of one block (sorted by site); false when a
    // terminal found no pin.
    // With a fast-preserved partition's full routing, first with its pins
    // kept. A block that cannot be filled so (a new atom that the placer put
    // beside preserved ones needs a pin they hold) is matched again with the
    // input pins of its own atoms free (the run routes the preserved inputs
    // it moves again) and the others kept. Each first with new outputs on
    // open pins, then without that wish (after the final switch the full
    // contents are back beside the new ones, and a block the placer filled
    // under the rules may match its preserved pins only so). A block that
    // cannot be filled even so is matched whole as without it.
    bool fill_block(std::uint32_t block, const std::vector<CDB_ATOM_NODE*>& atoms) {
        if (m_full != nullptr) {
            m_movable.clear();
            for (const CDB_ATOM_NODE* atom : atoms) {
                for (const CDB_ATOM_ITERM* t : atom->citerms())
                    if (auto it = m_full->fixed.find(t->get_logical_port()); it != m_full->fixed.end())
                        m_movable.insert(it->second);
            }
            // New outputs on open pins where the block allows it, else
            // anywhere: an open pin is worth less than a preserved one.
            for (KEEP keep : {KEEP::ALL, KEEP::HIDDEN})
                for (bool open : {true, false}) {
                    const std::size_t unserved_before = unserved.size();
                    m_keep = keep;
                    m_open = open;
                    m_dry = true;
                    const bool kept = fill_block_once(block, atoms);
                    m_dry = false;
                    unserved.resize(unserved_before);
                    if (kept) {
                        const bool ok = fill_block_once(block, atoms);
                        m_keep = KEEP::NONE;
                        m_open = true;
                        return ok;
                    }
                }
            m_keep = KEEP::NONE;
            m_open = true;
            msg_local_debug("SUITE", 2, "port maps: block %u: the pins of preserved contents cannot be kept\n", block);
        }
        return fill_block_once(block, atoms);
    }

private:
    bool fill_block_once(std::uint32_t block, const std::vector<CDB_ATOM_NODE*>& atoms) {
        m_block = block;
        const DEV_TILE_TYPE& type = m_data.type_at(m_data.gid_x[block], m_data.gid_y[block]);
        const std::uint32_t first_pin = m_data.tile_first_pin[m_data.tile_index(m_data.gid_x[block], m_data.gid_y[block])];
        std::vector<PIN_GROUP> groups;
        bool ok = true;
        for (CDB_ATOM_NODE* atom : atoms) {
            const std::uint16_t sub = m_data.gid_sub[atom->get_location_index()];
            if (sub == 0xFFFF) continue;  // placed on the block itself: no site, no pin table entry
            for (const CDB_ATOM_ITERM* iterm : atom->citerms()) {
                if (!suite::u2b2_iterm_needs_pin(m_device, iterm)) continue;
                const DEV_SITE_PORT port = suite::u2b2_input_site_port(iterm->get_port_type());
                std::vector<int> pins = type.pins_serving(sub, port);
                if (pins.empty() && port == DEV_SITE_PORT::DIRECT) pins = type.pins_serving(sub, DEV_SITE_PORT::DATA);
                if (m_a2c != nullptr) pins = mapped_pins(type, std::move(pins), latest_mapping(m_a2c, iterm));
                if (pins.empty()) {
                    ok = no_pin(cdb_terminal_label(iterm));
                    continue;
                }
                const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
                const bool fixed = full_routing_pins(&pins, iterm->get_logical_port(), first_pin, source);
                add_use(groups, source, std::move(pins), iterm->get_logical_port(), cdb_terminal_label(iterm), fixed);
            }
            for (const CDB_ATOM_OTERM* oterm : atom->coterms()) {
                if (!suite::u2b2_oterm_needs_pin(m_device, oterm)) continue;
                std::vector<int> pins = type.pins_serving(sub, DEV_SITE_PORT::OUT);
                if (m_a2c != nullptr) pins = mapped_pins(type, std::move(pins), latest_mapping(m_a2c, oterm));
                if (pins.empty()) {
                    ok = no_pin(cdb_terminal_label(oterm));
                    continue;
                }
                const bool fixed = full_routing_pins(&pins, oterm->get_logical_port(), first_pin);
                add_use(groups, oterm, std::move(pins), oterm->get_logical_port(), cdb_terminal_label(oterm), fixed);
            }
        }
        std::unordered_map<int, std::size_t> owner;
        if (!assign_by_line_class(groups, first_pin, &owner)) {
            owner.clear();
            ok = match_all(groups, &owner) && ok;
        }
        // Pins in ascending order, so the database's order follows the block's pins.
        if (m_dry) return ok;
        std::vector<std::pair<int, std::size_t>> chosen(owner.begin(), owner.end());
        std::sort(chosen.begin(), chosen.end());
        for (const auto& [pin, g] : chosen)
            for (const CDB_ATOM_LOGICAL_PORT& port : groups[g].ports)
                m_db.add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, (first_pin + static_cast<std::uint32_t>(pin)) | 0x80000000u);
        return ok;
    }

    // A terminal the full routing of a fast-preserved partition reaches
    // keeps its pin there (true); others leave that routing's pins alone
    // unless no other pin serves them, but for the pins that routing brings
    // their own net to (source: an input's driver), which they may share.
    bool full_routing_pins(std::vector<int>* pins, const CDB_ATOM_LOGICAL_PORT& port, std::uint32_t first_pin,
                           const CDB_ATOM_OTERM* source = nullptr) const {
        if (m_full == nullptr || m_keep == KEEP::NONE) return false;
        // An output keeps its pin even so: its whole tree starts there.
        auto it = m_keep == KEEP::ALL || !port.is_input() ? m_full->fixed.find(port) : m_full->fixed.end();
        if (it != m_full->fixed.end() && it->second >= first_pin) {
            const int own = static_cast<int>(it->second - first_pin);
            if (std::find(pins->begin(), pins->end(), own) != pins->end()) {
                *pins = {own};
                return true;
            }
        }
        std::vector<int> free;
        for (int p : *pins) {
            const std::uint32_t node = first_pin + static_cast<std::uint32_t>(p);
            if (m_full->held.count(node) == 0 || (m_keep == KEEP::HIDDEN && m_movable.count(node) != 0)) {
                free.push_back(p);
                continue;
            }
            auto net = source != nullptr ? m_full->net_of_pin.find(node) : m_full->net_of_pin.end();
            if (net != m_full->net_of_pin.end() && net->second == CDB_ATOM_LOGICAL_PORT(source)) free.push_back(p);
        }
        if (!free.empty()) *pins = std::move(free);
        // A new output takes an open pin (suite::output_pin_is_open) where
        // it has one: the preserved nets' trees never move, and a pin whose
        // ways out they hold leaves its net stuck on theirs.
        if (!port.is_input() && m_open) {
            const DYGR_ROUTE_GRAPH* graph = m_device.get_route_info()->get_route_graph(0);
            std::vector<int> open;
            for (int p : *pins) {
                const std::uint32_t node = first_pin + static_cast<std::uint32_t>(p);
                if (suite::output_pin_is_open(*graph, node, m_full->held)) open.push_back(p);
            }
            if (!open.empty()) *pins = std::move(open);
        }
        return false;
    }

    // Local lines and their classes. A block's input pins hang from local
    // lines; pins hanging from the same lines form a class, and a signal
    // that takes pins of one class in several ALEs enters the block on one
    // line. A class carries at most as many signals as it has lines.
    static constexpr std::uint32_t NO_CLASS = 0xFFFFFFFFu;
    std::uint32_t pin_class(std::uint32_t pin) {
        const std::vector<std::uint32_t>& lines = pin_lines(pin);
        return lines.empty() ? NO_CLASS : lines.front();
    }
    // The class of the lines an output pin feeds inside its own block (the
    // signal comes back into the block on that line without a wire).
    std::uint32_t home_class(std::uint32_t out_pin, std::uint32_t first_pin, std::size_t pin_count) {
        const DYGR_ROUTE_GRAPH* graph = m_device.get_route_info()->get_route_graph(0);
        for (std::uint32_t i = 0, n = graph->get_fanout_size(out_pin); i < n; ++i) {
            const std::uint32_t line = graph->get_fanout_node(out_pin, i);
            for (std::uint32_t k = 0, m = graph->get_fanout_size(line); k < m; ++k) {
                const std::uint32_t pin = graph->get_fanout_node(line, k);
                if (pin >= first_pin && pin < first_pin + pin_count) return pin_class(pin);
            }
        }
        return NO_CLASS;
    }

    // Outputs first (augmenting matching), then each input signal, most
    // constrained first, into one line class that every ALE it enters still
    // has a free pin of: its own output's class when it is fed back, else
    // the class with the most lines left. A signal that no single class
    // takes spreads over the classes it uses already, then the emptiest.
    // False when some group finds no free pin (the caller falls back to the
    // plain matching).
    bool assign_by_line_class(const std::vector<PIN_GROUP>& groups, std::uint32_t first_pin,
                              std::unordered_map<int, std::size_t>* owner) {
        const std::size_t pin_count = m_data.type_at(m_data.gid_x[m_block], m_data.gid_y[m_block]).pins.size();
        std::unordered_map<const void*, std::vector<std::size_t>> inputs;
        std::vector<const void*> order;
        std::unordered_map<const void*, std::uint32_t> home;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].pins.empty()) return false;
            const bool out = m_data.type_at(m_data.gid_x[m_block], m_data.gid_y[m_block])
                                 .pins[static_cast<std::size_t>(groups[g].pins.front())]
                                 .port_type == DYGR_PORT_OUT;
            if (out) {
                std::unordered_set<int> seen;
                if (!augment(groups, g, *owner, seen)) return false;
                continue;
            }
            auto [it, fresh] = inputs.try_emplace(groups[g].signal);
            if (fresh) order.push_back(groups[g].signal);
            it->second.push_back(g);
        }
        for (const auto& [pin, g] : *owner) {
            const std::uint32_t c = home_class(first_pin + static_cast<std::uint32_t>(pin), first_pin, pin_count);
            if (c != NO_CLASS) home[groups[g].signal] = c;
        }
        // Fewest candidate pins first (control and direct inputs), then the
        // signals entering most ALEs.
        auto fewest = [&](const void* s) {
            std::size_t f = SIZE_MAX;
            for (std::size_t g : inputs[s]) f = std::min(f, groups[g].pins.size());
            return f;
        };
        std::stable_sort(order.begin(), order.end(), [&](const void* a, const void* b) {
            const std::size_t fa = fewest(a), fb = fewest(b);
            if (fa != fb) return fa < fb;
            return inputs[a].size() > inputs[b].size();
        });
        std::unordered_map<std::uint32_t, int> left;  // class -> lines not yet taken
        auto lines_left = [&](std::uint32_t c, std::uint32_t pin) -> int& {
            auto it = left.find(c);
            if (it == left.end()) it = left.emplace(c, static_cast<int>(pin_lines(pin).size())).first;
            return it->second;
        };
        // Lines fed back from the block's outputs are taken by their signals.
        for (const auto& [signal, line_class] : home) {
            if (!inputs.count(signal)) continue;
            const std::uint32_t c = line_class;
            const std::vector<int>& pins = groups[inputs[signal].front()].pins;
            auto it = std::find_if(pins.begin(), pins.end(), [&](int pin) {
                return pin_class(first_pin + static_cast<std::uint32_t>(pin)) == c;
            });
            if (it != pins.end()) --lines_left(c, first_pin + static_cast<std::uint32_t>(*it));
        }
        auto free_pin = [&](std::size_t g, std::uint32_t c) {
            for (int pin : groups[g].pins)
                if (!owner->count(pin) && (c == NO_CLASS || pin_class(first_pin + static_cast<std::uint32_t>(pin)) == c))
                    return pin;
            return -1;
        };
        for (const void* signal : order) {
            const std::vector<std::size_t>& mine = inputs[signal];
            auto h = home.find(signal);
            const std::uint32_t own = h == home.end() ? NO_CLASS : h->second;
            // One class for all the signal's groups.
            std::uint32_t best = NO_CLASS;
            int best_score = INT_MIN;
            for (int pin : groups[mine.front()].pins) {
                const std::uint32_t node = first_pin + static_cast<std::uint32_t>(pin);
                const std::uint32_t c = pin_class(node);
                if (c == NO_CLASS || owner->count(pin)) continue;
                if (!std::all_of(mine.begin(), mine.end(), [&](std::size_t g) { return free_pin(g, c) >= 0; })) continue;
                const int score = c == own ? INT_MAX : lines_left(c, node);
                if (score > best_score || (score == best_score && c < best)) best = c, best_score = score;
            }
            std::vector<std::uint32_t> used;
            if (best != NO_CLASS && (best == own || best_score > 0)) {
                for (std::size_t g : mine) (*owner)[free_pin(g, best)] = g;
                if (best != own) --left[best];  // scored above, so counted
                continue;
            }
            // Spread over classes: those it has, its own, then the emptiest.
            for (std::size_t g : mine) {
                int chosen = -1, chosen_score = INT_MIN;
                std::uint32_t chosen_class = NO_CLASS;
                for (int pin : groups[g].pins) {
                    if (owner->count(pin)) continue;
                    const std::uint32_t node = first_pin + static_cast<std::uint32_t>(pin);
                    const std::uint32_t c = pin_class(node);
                    const bool have = c == own || std::find(used.begin(), used.end(), c) != used.end();
                    const int score = c == NO_CLASS ? 0 : have ? INT_MAX : lines_left(c, node);
                    if (score > chosen_score) chosen = pin, chosen_score = score, chosen_class = c;
                }
                if (chosen < 0) return false;
                (*owner)[chosen] = g;
                if (chosen_class != NO_CLASS && chosen_class != own &&
                    std::find(used.begin(), used.end(), chosen_class) == used.end()) {
                    --lines_left(chosen_class, first_pin + static_cast<std::uint32_t>(chosen));
                    used.push_back(chosen_class);
                }
            }
        }
        for (const auto& [c, n] : left)
            if (n < 0)
                msg_local_debug("SUITE", 2, "port maps: block %u: %d signal(s) more than the lines of class %u\n",
                                m_block, -n, c);
        return true;
    }

    // Plain augmenting matching of every group; false when one found no pin.
    bool match_all(const std::vector<PIN_GROUP>& groups, std::unordered_map<int, std::size_t>* owner) {
        bool ok = true;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::unordered_set<int> seen;
            if (!augment(groups, g, *owner, seen)) ok = no_pin(groups[g].first);
        }
        return ok;
    }

    // The elements feeding a pin element (its local lines), ascending.
    const std::vector<std::uint32_t>& pin_lines(std::uint32_t node) {
        auto it = m_pin_lines.find(node);
        if (it != m_pin_lines.end()) return it->second;
        std::vector<std::uint32_t> lines;
        const DYGR_ROUTE_GRAPH* graph = m_device.get_route_info()->get_route_graph(0);
        for (std::uint32_t i = 0, n = graph->get_fanin_size(node); i < n; ++i) lines.push_back(graph->get_fanin_node(node, i));
        std::sort(lines.begin(), lines.end());
        return m_pin_lines.emplace(node, std::move(lines)).first->second;
    }

    bool no_pin(const std::string& terminal) {
        if (!m_dry) msg_local_debug("SUITE", 2, "port maps: no free pin serves %s\n", terminal.c_str());
        unserved.push_back(terminal);
        return false;
    }

public:
    // The terminals no pin served, in the order found.
    std::vector<std::string> unserved;

private:
    const DEV_DEVICE& m_device;
    const DEV_DEVICE_DATA& m_data;
    U2B2_PORT_MAP_DB& m_db;
    const A2C_INTERFACE* m_a2c;  // explicit port mappings, when the interface exists
    const FULL_ROUTING_PINS* m_full;  // null without a fast-preserved partition
    // Which of m_full's pins this match keeps: none, all, or all but the
    // input pins of the block's own atoms (m_movable).
    enum class KEEP { NONE, ALL, HIDDEN };
    KEEP m_keep = KEEP::NONE;
    std::unordered_set<std::uint32_t> m_movable;
    bool m_open = true;               // new outputs take open pins where they have one
    bool m_dry = false;               // match only, write nothing
    std::uint32_t m_block = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_pin_lines;
};

// The reason of the last failed fill (suite::fitcc_port_map_error).
struct PORT_MAP_ERROR {
    std::string text;
};

}  // namespace

const std::string& suite::fitcc_port_map_error() { return suite::world_slot<PORT_MAP_ERROR>().text; }

// Fills the blocks (every block when all, else the blocks the stale atoms are
// in or were last mapped to) from the placement, after dropping the ports of
// their atoms and of the stale atoms.
bool FITCC_ENV::fill_port_maps(bool all, const TDC_ATOM_ID_SET* stale) {
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DEV_DEVICE* device = bundle && bundle->get_device() ? bundle->get_device()->get_dev_device() : nullptr;
    std::string& error = suite::world_slot<PORT_MAP_ERROR>().text;
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    if (device == nullptr || netlist == nullptr) {
        error = device ? "no netlist" : "no device bundle";
        msg_local_debug("SUITE", 2, "port maps: %s\n", error.c_str());
        return false;
    }
    if (!m_u2b2) m_u2b2 = std::make_shared<U2B2_STATE>();
    U2B2_STATE& mapped_blocks = *m_u2b2;
    constexpr std::uint32_t NO_BLOCK = U2B2_STATE::NO_BLOCK;
    U2B2_PORT_MAP_DB& db = *bundle->get_port_map_db();
    const DEV_DEVICE_DATA& d = device->data();

    ID_FLAGS blocks;
    // Atoms whose ports go: stale, moved or in a block filled again.
    ID_FLAGS dropped;
    if (!all) {
        for (std::uint32_t id : *stale) {
            dropped.insert(id);
            const std::uint32_t block = mapped_blocks.block(id);
            if (block == NO_BLOCK) continue;
            blocks.insert(block);
            mapped_blocks.unset(id);
        }
        // Atoms that left the block they were mapped in, or were placed
        // since, are stale too: the taints that would name them may have
        // been cleared in between (a timing utility made after a pass placed
        // them), and their pins must follow their locations all the same.
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            const std::uint32_t gid = suite::u2b2_place_gid(*device, atom);
            const std::uint32_t mapped = mapped_blocks.block(atom->get_id());
            if (gid != DEV_ILLEGAL_GLOBAL_ID && dropped.count(atom->get_id())) {
                blocks.insert(d.gid_block[gid]);
            } else if (gid != DEV_ILLEGAL_GLOBAL_ID ? mapped == NO_BLOCK || mapped != d.gid_block[gid]
                                                    : mapped != NO_BLOCK) {
                if (gid != DEV_ILLEGAL_GLOBAL_ID) blocks.insert(d.gid_block[gid]);
                if (mapped != NO_BLOCK) {
                    blocks.insert(mapped);
                    mapped_blocks.unset(atom->get_id());
                }
                dropped.insert(atom->get_id());
            }
        }
    }
    std::map<std::uint32_t, std::vector<CDB_ATOM_NODE*>> by_block;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const std::uint32_t gid = suite::u2b2_place_gid(*device, atom);
        if (gid == DEV_ILLEGAL_GLOBAL_ID || (!all && !blocks.count(d.gid_block[gid]))) continue;
        by_block[d.gid_block[gid]].push_back(atom);
        if (!all) dropped.insert(atom->get_id());
    }
    if (all) {
        db.reset();
        mapped_blocks.block_of_atom.clear();
    } else {
        db.remove_atom_ports([&](std::uint32_t id) { return dropped.count(id); });
    }
    read_full_routing_pins(mapped_blocks.full_routing_pins);
    PORT_MAP_FILL fill(*device, db, &mapped_blocks.full_routing_pins);
    bool ok = true;
    for (auto& [block, atoms] : by_block) {
        std::stable_sort(atoms.begin(), atoms.end(), [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
            return a->get_location_index() < b->get_location_index();
        });
        for (CDB_ATOM_NODE* atom : atoms) mapped_blocks.set(atom->get_id(), block);
        if (!fill.fill_block(block, atoms)) ok = false;
    }
    suite::u2b2_apply_port_map_overrides(db);
    error.clear();
    if (!fill.unserved.empty()) {
        error = "no free pin serves " + fill.unserved.front();
        if (fill.unserved.size() > 1)
            error += " (nor " + std::to_string(fill.unserved.size() - 1) + " other terminal(s))";
    }
    return ok;
}

void FITCC_ENV::watch_atom_locations() {
    struct WATCH {
        bool added = false;
    };
    WATCH& watch = suite::world_slot<WATCH>();
    if (watch.added) return;
    watch.added = true;
    cdb_add_location_listener([](CDB_ATOM_NODE* atom, std::uint32_t, std::uint32_t) {
        if (FITCC_ENV* env = FITCC_ENV::get_env()) env->m_taints.taint_atom(atom->get_id());
    });
}

bool FITCC_ENV::run_u2b2_prefit() {
    const bool ok = fill_port_maps(true, nullptr);
    return suite::record_bool("FITCC_ENV::run_u2b2_prefit", ok);
}

bool FITCC_ENV::fill_port_maps_of_tainted(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager, std::string* what) {
    if (taint_manager == nullptr || taint_manager->is_globally_tainted()) {
        *what = taint_manager != nullptr ? "all" : "null";
        return fill_port_maps(true, nullptr);
    }
    *what = std::to_string(taint_manager->get_set_of_tainted_atom_ids().size());
    return fill_port_maps(false, &taint_manager->get_set_of_tainted_atom_ids());
}

bool FITCC_ENV::run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER* taint_manager) {
    std::string what;
    const bool ok = fill_port_maps_of_tainted(taint_manager, &what);
    return suite::record_bool("FITCC_ENV::run_u2b2", ok, what);
}

bool FITCC_ENV::refill_port_maps_of_tainted_atoms() {
    std::string what;
    return fill_port_maps_of_tainted(tdc_get_atom_netlist_taint_manager(), &what);
}

bool FITCC_ENV::run_u2b2_postfit() {
    const bool ok = fill_port_maps(true, nullptr);
    return suite::record_bool("FITCC_ENV::run_u2b2_postfit", ok);
}

void FITCC_ENV::enable_u2b2_routing(bool enable) {
    suite::record("FITCC_ENV::enable_u2b2_routing", enable);
    m_u2b2_routing = enable;
}

bool FITCC_ENV::tdc_is_on() const { return cfg_is_on("suite_timing_driven_compile", false); }

FITCC_TDC_UTILITY* FITCC_ENV::get_tdc_utility_or_create_if_necessary(FITCC_TDC_UTILITY_REQUEST_TYPE request,
                                                                     TDC_ACCESSORIES::INVOKE_MODE mode,
                                                                     int timing_model_set, bool a, bool b, bool c,
                                                                     bool d, const CDB_RE_ROUTING* forest, bool e,
                                                                     bool f) {
    if (!suite::record_bool("FITCC_ENV::get_tdc_utility_or_create_if_necessary", true, static_cast<int>(request),
                            static_cast<int>(mode), "set " + std::to_string(timing_model_set), a, b, c, d,
                            forest ? "forest" : "null", e, f))
        return nullptr;
    if (!m_tdc || (request == MUST_REFLECT_NETLIST_CHANGES && !m_taints.tdc_reflects_atom_netlist_exactly()))
        m_tdc = std::make_unique<FITCC_TDC_UTILITY>(request, mode, timing_model_set, std::vector<TDB_TIMING_MODEL>{});
    m_taints.clear_tainted_atom_ids();
    m_taints.indicate_tdc_reflects_atom_netlist_exactly();
    return m_tdc.get();
}

FITCC_TDC_UTILITY* FITCC_ENV::get_tdc_utility_or_create_if_necessary(
    FITCC_TDC_UTILITY_REQUEST_TYPE request, TDC_ACCESSORIES::INVOKE_MODE mode,
    const std::vector<TDB_TIMING_MODEL>& timing_models, bool a, bool b, bool c, bool d, const CDB_RE_ROUTING* forest,
    bool e, bool f) {
    if (!suite::record_bool("FITCC_ENV::get_tdc_utility_or_create_if_necessary", true, static_cast<int>(request),
                            static_cast<int>(mode), tdb_models_debug_text(timing_models), a, b, c, d, forest ? "forest" : "null",
                            e, f))
        return nullptr;
    if (!m_tdc || (request == MUST_REFLECT_NETLIST_CHANGES && !m_taints.tdc_reflects_atom_netlist_exactly()))
        m_tdc = std::make_unique<FITCC_TDC_UTILITY>(request, mode, -1, timing_models);
    m_taints.clear_tainted_atom_ids();
    m_taints.indicate_tdc_reflects_atom_netlist_exactly();
    return m_tdc.get();
}

void FITCC_ENV::delete_tdc_utility_completely() {
    suite::record("FITCC_ENV::delete_tdc_utility_completely");
    m_tdc.reset();
    // Completely: the timing netlist in memory goes too.
    if (TDB_MANAGER* tdb = TDB_MANAGER::get(); tdb != nullptr && tdb->has_tdb_netlist()) tdb->delete_tdb_netlist();
}

bool FITCC_ENV::tdc_utility_reflects_atom_netlist_exactly() const {
    return m_tdc != nullptr && m_taints.tdc_reflects_atom_netlist_exactly();
}

bool FITCC_TDC_UTILITY::get_had_tdc_init_errors() const {
    return suite::script_bool("FITCC_TDC_UTILITY::get_had_tdc_init_errors", m_analysis_errors);
}
