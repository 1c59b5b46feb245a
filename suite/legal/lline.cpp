// Line classes of a LAB-kind block. Its input pins hang from local lines;
// pins hanging from the same lines form a class, and every signal a class's
// pins take needs a line of that class. An ALE's data pins lie in distinct
// classes, so an ALE's matching alone never sees the class its neighbours
// fill: ten ALEs could each put a different signal on one class of eight
// lines. The block's data signals are therefore given pins together, as
// a greedy list colouring: the control signals take their pins first, then
// the data signals with the fewest pins to choose from and those entering
// the most ALEs choose first, each one class (a line) with a free pin in
// every ALE it enters, the class holding it already or else the one with
// the most lines left; a signal no single class takes gets a pin per ALE,
// on its own classes first. Greedy: it may refuse a block another choice
// would fit, never admit one whose signals outnumber a class's lines.
#include <algorithm>
#include <bit>
#include <cstring>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/legal/lale.h"

namespace {
constexpr int PIN_BITS = 32;  // data pins of an ALE (bits of a demand's mask)
}  // namespace

void LBLK_RULES::read_line_classes(const DEV_TILE_TYPE& type) {
    m_pin_class.assign(type.pin_line_class.begin(), type.pin_line_class.end());
    m_class_lines.assign(type.line_class_lines.begin(), type.line_class_lines.end());
    m_fewest_lines = m_class_lines.empty() ? 0 : *std::min_element(m_class_lines.begin(), m_class_lines.end());
    m_data_pin_class.clear();
    m_same_first.clear();
    m_same_pins.clear();
    m_class_pins.clear();
    const int ales = m_ale.get_ale_count();
    if (m_class_lines.empty() || ales == 0) return;
    KORVANE_CHECK_TEXT_IN("SUITE", ales <= LINE_MAX_ALES, "line classes: more ALEs than the check holds");
    KORVANE_CHECK_TEXT_IN("SUITE", static_cast<int>(m_class_lines.size()) <= LINE_MAX_CLASSES,
                          "line classes: more classes than the check holds");
    KORVANE_CHECK_TEXT_IN("SUITE",
                          *std::max_element(m_class_lines.begin(), m_class_lines.end()) <= LINE_MAX_CLASS_LINES,
                          "line classes: more lines to a class than the check holds");
    for (const std::vector<int>& pins : m_control_pins)
        KORVANE_CHECK_TEXT_IN("SUITE", static_cast<int>(pins.size()) <= LINE_MAX_CONTROL_PINS,
                              "line classes: more control pins than the check holds");
    const auto classes = static_cast<int>(m_class_lines.size());
    m_data_pin_class.assign(static_cast<std::size_t>(ales * PIN_BITS), -1);
    m_class_pins.assign(static_cast<std::size_t>(ales * classes), 0);
    m_same_first.assign(static_cast<std::size_t>(ales * PIN_BITS + 1), 0);
    auto pin_at = [&](int a, int b) {
        const std::vector<int>& pins = m_ale.data_pins(a);
        return b < static_cast<int>(pins.size()) ? pins[static_cast<std::size_t>(b)] : -1;
    };
    for (int a = 0; a < ales; ++a)
        for (int b = 0; b < PIN_BITS; ++b) {
            const int pin = pin_at(a, b);
            const auto k = static_cast<std::size_t>(a * PIN_BITS + b);
            m_same_first[k] = static_cast<int>(m_same_pins.size());
            if (pin < 0) continue;
            const int c = pin < static_cast<int>(m_pin_class.size()) ? m_pin_class[static_cast<std::size_t>(pin)] : -1;
            m_data_pin_class[k] = static_cast<std::int16_t>(c);
            if (c >= 0) m_class_pins[static_cast<std::size_t>(a * classes + c)] |= 1u << b;
            for (int a2 = 0; a2 < ales; ++a2)
                for (int b2 = 0; b2 < PIN_BITS && a2 != a; ++b2)
                    if (pin_at(a2, b2) == pin) m_same_pins.push_back(static_cast<std::int16_t>(a2 * PIN_BITS + b2));
        }
    m_same_first.back() = static_cast<int>(m_same_pins.size());
}

namespace {

constexpr int MAX_USES = LBLK_RULES::LINE_MAX_ALES * LALE_ENGINE::MAX_DEMANDS;

// The distinct signals on each class's lines (at most its lines, and one
// more control signal that makes the refusal).
struct CLASS_FILL {
    const CDB_ATOM_OTERM* signals[LBLK_RULES::LINE_MAX_CLASSES][LBLK_RULES::LINE_MAX_CLASS_LINES + 1];
    int size[LBLK_RULES::LINE_MAX_CLASSES];
    bool holds(int c, const CDB_ATOM_OTERM* s) const {
        const CDB_ATOM_OTERM* const* v = signals[c];
        return std::find(v, v + size[c], s) != v + size[c];
    }
    void add(int c, const CDB_ATOM_OTERM* s) {
        if (!holds(c, s)) signals[c][size[c]++] = s;
    }
};

// A data signal's use in one ALE: the block pins serving it there (bits
// over the ALE's data pins); the uses of one signal are chained in ALE
// order.
struct USE {
    std::uint32_t mask;
    std::int16_t ale;
    std::int16_t next;  // -1: the signal's last
};

struct SIGNAL {
    const CDB_ATOM_OTERM* signal;
    std::int16_t first, last;  // its uses
    std::int16_t count;        // ALEs it enters
    std::int16_t fewest;       // fewest pins of a use
};

// Signals by address: open addressing over a power of two of slots.
struct SIGNAL_INDEX {
    static constexpr int SLOTS = 2 * MAX_USES;
    std::int16_t slot[SLOTS];
    unsigned mask = 0;
    explicit SIGNAL_INDEX(int signals) {
        const unsigned want = std::bit_ceil(static_cast<unsigned>(std::max(16, 2 * signals)));
        mask = want - 1;
        std::memset(slot, 0xff, want * sizeof(slot[0]));
    }
    // The slot of s: holding its index, or -1 where it would go.
    std::int16_t* find(const CDB_ATOM_OTERM* s, const SIGNAL* signals) {
        auto h = static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(s) >> 4) * 0x9E3779B97F4A7C15ull >> 40);
        for (;; ++h) {
            std::int16_t* at = &slot[h & mask];
            if (*at < 0 || signals[*at].signal == s) return at;
        }
    }
};

}  // namespace

LBLK_RULE LBLK_RULES::check_line_classes(const LALE_ATOM* const* atoms, int count, std::string* why,
                                         std::vector<std::vector<LALE_PIN_USE>>* uses) const {
    constexpr int SITES = LALE_ENGINE::SITES;
    const int ales = std::max(0, std::min(m_ale.get_ale_count(), count / SITES));
    if (uses) uses->assign(static_cast<std::size_t>(ales), {});
    if (!has_line_classes() || ales == 0) return LBLK_RULE::NONE;
    // The block's atoms are read port by port below: asked for all at once,
    // their first reads (most of them a block the caller did not change)
    // overlap instead of missing the caches one after the other.
    for (int s = 0; s < ales * SITES; ++s)
        if (const LALE_ATOM* a = atoms[s]) {
            const auto* bytes = reinterpret_cast<const char*>(a);
            for (std::size_t at = 0; at < sizeof(LALE_ATOM); at += 64) __builtin_prefetch(bytes + at);
        }
    CLASS_FILL fill;
    std::fill(fill.size, fill.size + m_class_lines.size(), 0);
    auto class_of = [&](int pin) {
        return pin >= 0 && pin < static_cast<int>(m_pin_class.size()) ? m_pin_class[static_cast<std::size_t>(pin)] : -1;
    };
    auto lines_left = [&](int c) { return m_class_lines[static_cast<std::size_t>(c)] - fill.size[c]; };
    // Control signals first: each port's distinct signals take its pins in
    // order (more of them than pins is the control rules' refusal).
    for (int port = 0; port < LALE_ATOM::CONTROLS; ++port) {
        const std::vector<int>& pins = m_control_pins[port];
        const CDB_ATOM_OTERM* seen[LINE_MAX_CONTROL_PINS + 1];
        std::size_t n = 0;
        for (int s = 0; s < ales * SITES; ++s) {
            const LALE_ATOM* a = atoms[s];
            if (a == nullptr || !a->reg || a->control[port] == nullptr) continue;
            if (std::find(seen, seen + n, a->control[port]) != seen + n) continue;
            seen[n++] = a->control[port];
            if (n > pins.size()) break;
            const int c = class_of(pins[n - 1]);
            if (c < 0) continue;
            fill.add(c, a->control[port]);
            if (lines_left(c) < 0) {
                if (why) *why = "line class " + std::to_string(c) + ": more control signals than lines";
                return LBLK_RULE::LINE_CLASSES;
            }
        }
    }
    // Each ALE's data demands, then the distinct signals in the order they
    // first appear, each with its uses.
    LALE_ENGINE::DATA_DEMAND demands[LINE_MAX_ALES][LALE_ENGINE::MAX_DEMANDS];
    int demand_count[LINE_MAX_ALES];
    int total = 0;
    for (int a = 0; a < ales; ++a) {
        const LALE_ATOM* const* ale = atoms + a * SITES;
        demand_count[a] = 0;
        if (std::all_of(ale, ale + SITES, [](const LALE_ATOM* n) { return n == nullptr; })) continue;
        // An ALE whose data find no pin each is its own rule's refusal.
        if (!m_ale.data_demands(a, ale, demands[a], &demand_count[a]) ||
            !LALE_ENGINE::demands_find_pins(demands[a], demand_count[a]))
            demand_count[a] = 0;
        total += demand_count[a];
    }
    USE use[MAX_USES];
    SIGNAL signals[MAX_USES];
    int signal_count = 0, use_count = 0;
    SIGNAL_INDEX index(total);
    for (int a = 0; a < ales; ++a)
        for (int k = 0; k < demand_count[a]; ++k) {
            const LALE_ENGINE::DATA_DEMAND& d = demands[a][k];
            const auto u = static_cast<std::int16_t>(use_count++);
            use[u] = {d.mask, static_cast<std::int16_t>(a), -1};
            const auto pins = static_cast<std::int16_t>(std::popcount(d.mask));
            std::int16_t* at = index.find(d.signal, signals);
            if (*at < 0) {
                *at = static_cast<std::int16_t>(signal_count);
                signals[signal_count++] = {d.signal, u, u, 1, std::min<std::int16_t>(32, pins)};
                continue;
            }
            SIGNAL& g = signals[*at];
            use[g.last].next = u;
            g.last = u;
            ++g.count;
            g.fewest = std::min(g.fewest, pins);
        }
    // Fewest pins first, then the most ALEs, then as they came: one key
    // each, so the order is a sort of plain numbers.
    static_assert(MAX_USES <= 1 << 10 && LINE_MAX_ALES < 1 << 6, "order keys");
    std::uint32_t order[MAX_USES];
    for (int k = 0; k < signal_count; ++k) {
        const SIGNAL& x = signals[k];
        order[k] = static_cast<std::uint32_t>(x.fewest) << 16 | static_cast<std::uint32_t>(LINE_MAX_ALES - x.count) << 10 |
                   static_cast<std::uint32_t>(k);
    }
    std::sort(order, order + signal_count);
    // Per signal, the classes whose lines carry it: data signals take
    // classes one at a time, and a control signal may be a data signal too.
    std::uint32_t on[MAX_USES];
    std::fill(on, on + signal_count, 0u);
    for (int c = 0; c < static_cast<int>(m_class_lines.size()); ++c)
        for (int k = 0; k < fill.size[c]; ++k)
            if (const std::int16_t at = *index.find(fill.signals[c][k], signals); at >= 0) on[at] |= 1u << c;
    // Per ALE, its data pins taken (bits over its data pins).
    std::uint32_t taken[LINE_MAX_ALES] = {};
    const auto classes = static_cast<int>(m_class_lines.size());
    auto pin_class = [&](const USE& u, int bit) { return int{m_data_pin_class[static_cast<std::size_t>(u.ale * PIN_BITS + bit)]}; };
    // A use's first free pin of class c (a bit of its mask), or -1.
    auto free_pin = [&](const USE& u, int c) {
        const std::uint32_t m = u.mask & ~taken[u.ale] & m_class_pins[static_cast<std::size_t>(u.ale * classes + c)];
        return m != 0 ? std::countr_zero(m) : -1;
    };
    auto take = [&](int gi, const USE& u, int bit) {
        const SIGNAL& g = signals[gi];
        const auto k = static_cast<std::size_t>(u.ale * PIN_BITS + bit);
        taken[u.ale] |= 1u << bit;
        for (int j = m_same_first[k]; j < m_same_first[k + 1]; ++j)
            taken[m_same_pins[static_cast<std::size_t>(j)] / PIN_BITS] |= 1u << (m_same_pins[static_cast<std::size_t>(j)] % PIN_BITS);
        if (const int c = pin_class(u, bit); c >= 0 && (on[gi] >> c & 1u) == 0) {
            on[gi] |= 1u << c;
            ++fill.size[c];
        }
        if (uses)
            (*uses)[static_cast<std::size_t>(u.ale)].push_back(
                {g.signal, m_ale.data_pins(u.ale)[static_cast<std::size_t>(bit)]});
    };
    for (int o = 0; o < signal_count; ++o) {
        const int gi = static_cast<int>(order[o] & 0x3ffu);
        const SIGNAL& g = signals[gi];
        // One class for all its uses.
        int best = -1, best_score = 0;
        const USE& front = use[g.first];
        for (std::uint32_t m = front.mask; m != 0; m &= m - 1) {
            const int c = pin_class(front, std::countr_zero(m));
            if (c < 0) continue;
            const int score = (on[gi] >> c & 1u) != 0 ? 1 << 16 : lines_left(c);
            if (score <= best_score && best >= 0) continue;
            if (score <= 0) continue;
            bool everywhere = true;
            for (int u = g.first; u >= 0 && everywhere; u = use[u].next) everywhere = free_pin(use[u], c) >= 0;
            if (!everywhere) continue;
            best = c, best_score = score;
        }
        if (best >= 0) {
            for (int u = g.first; u >= 0; u = use[u].next) take(gi, use[u], free_pin(use[u], best));
            continue;
        }
        // A pin per ALE: on its classes, then where most lines are left.
        for (int u = g.first; u >= 0; u = use[u].next) {
            int chosen = -1, chosen_score = 0;
            for (std::uint32_t m = use[u].mask & ~taken[use[u].ale]; m != 0; m &= m - 1) {
                const int bit = std::countr_zero(m);
                const int c = pin_class(use[u], bit);
                const int score = c < 0 ? 1 : (on[gi] >> c & 1u) != 0 ? 1 << 16 : lines_left(c);
                if (score > chosen_score) chosen = bit, chosen_score = score;
            }
            if (chosen < 0) {
                if (why)
                    *why = "ALE " + std::to_string(use[u].ale) + ": " + cdb_atom_label(g.signal->get_node()) +
                           " finds no pin on a line class with a line left";
                return LBLK_RULE::LINE_CLASSES;
            }
            take(gi, use[u], chosen);
        }
    }
    return LBLK_RULE::NONE;
}
