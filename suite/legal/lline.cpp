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

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/legal/lale.h"

void LBLK_RULES::read_line_classes(const DEV_TILE_TYPE& type) {
    m_pin_class.assign(type.pin_line_class.begin(), type.pin_line_class.end());
    m_class_lines.assign(type.line_class_lines.begin(), type.line_class_lines.end());
    m_fewest_lines = m_class_lines.empty() ? 0 : *std::min_element(m_class_lines.begin(), m_class_lines.end());
}

namespace {

// The distinct signals on each class's lines.
struct CLASS_FILL {
    std::vector<std::vector<const CDB_ATOM_OTERM*>> signals;
    bool holds(int c, const CDB_ATOM_OTERM* s) const {
        const auto& v = signals[static_cast<std::size_t>(c)];
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    void add(int c, const CDB_ATOM_OTERM* s) {
        if (!holds(c, s)) signals[static_cast<std::size_t>(c)].push_back(s);
    }
};

}  // namespace

LBLK_RULE LBLK_RULES::check_line_classes(const LALE_ATOM* const* atoms, int count, std::string* why,
                                         std::vector<std::vector<LALE_PIN_USE>>* uses) const {
    constexpr int SITES = LALE_ENGINE::SITES;
    const int ales = std::max(0, std::min(m_ale.get_ale_count(), count / SITES));
    if (uses) uses->assign(static_cast<std::size_t>(ales), {});
    if (!has_line_classes()) return LBLK_RULE::NONE;
    CLASS_FILL fill;
    fill.signals.resize(m_class_lines.size());
    auto class_of = [&](int pin) {
        return pin >= 0 && pin < static_cast<int>(m_pin_class.size()) ? m_pin_class[static_cast<std::size_t>(pin)] : -1;
    };
    auto lines_left = [&](int c) {
        return m_class_lines[static_cast<std::size_t>(c)] - static_cast<int>(fill.signals[static_cast<std::size_t>(c)].size());
    };
    auto refuse = [&](const std::string& text) {
        if (why) *why = text;
        return LBLK_RULE::LINE_CLASSES;
    };
    // Control signals first: each port's distinct signals take its pins in
    // order (more of them than pins is the control rules' refusal).
    for (int port = 0; port < LALE_ATOM::CONTROLS; ++port) {
        std::vector<const CDB_ATOM_OTERM*> seen;
        for (int s = 0; s < ales * SITES; ++s) {
            const LALE_ATOM* a = atoms[s];
            if (a == nullptr || !a->reg || a->control[port] == nullptr) continue;
            if (std::find(seen.begin(), seen.end(), a->control[port]) != seen.end()) continue;
            seen.push_back(a->control[port]);
            if (seen.size() > m_control_pins[port].size()) break;
            const int c = class_of(m_control_pins[port][seen.size() - 1]);
            if (c < 0) continue;
            fill.add(c, a->control[port]);
            if (lines_left(c) < 0) return refuse("line class " + std::to_string(c) + ": more control signals than lines");
        }
    }
    // The data signals and, per ALE they enter, the block pins serving them.
    struct USE {
        int ale;
        std::uint32_t mask;  // over m_ale.data_pins(ale)
    };
    struct SIGNAL {
        const CDB_ATOM_OTERM* signal;
        std::vector<USE> uses;
        int fewest = 32;  // fewest pins of a use
    };
    std::vector<SIGNAL> signals;
    for (int a = 0; a < ales; ++a) {
        const LALE_ATOM* const* ale = atoms + a * SITES;
        if (std::all_of(ale, ale + SITES, [](const LALE_ATOM* n) { return n == nullptr; })) continue;
        LALE_ENGINE::DATA_DEMAND demands[LALE_ENGINE::MAX_DEMANDS];
        int n = 0;
        // An ALE whose data find no pin each is its own rule's refusal.
        if (!m_ale.data_demands(a, ale, demands, &n) || !m_ale.assign_data_pins(a, ale, nullptr)) continue;
        for (int k = 0; k < n; ++k) {
            auto it = std::find_if(signals.begin(), signals.end(),
                                   [&](const SIGNAL& g) { return g.signal == demands[k].signal; });
            if (it == signals.end()) it = signals.insert(signals.end(), SIGNAL{demands[k].signal, {}});
            it->uses.push_back({a, demands[k].mask});
            it->fewest = std::min(it->fewest, std::popcount(demands[k].mask));
        }
    }
    std::stable_sort(signals.begin(), signals.end(), [](const SIGNAL& x, const SIGNAL& y) {
        return x.fewest != y.fewest ? x.fewest < y.fewest : x.uses.size() > y.uses.size();
    });
    std::vector<char> taken(m_pin_class.size(), 0);
    // A use's free pin of class c (any class: c = -2), or -1.
    auto free_pin = [&](const USE& u, int c) {
        const std::vector<int>& pins = m_ale.data_pins(u.ale);
        for (std::uint32_t m = u.mask; m != 0; m &= m - 1) {
            const int pin = pins[static_cast<std::size_t>(std::countr_zero(m))];
            if (!taken[static_cast<std::size_t>(pin)] && (c == -2 || class_of(pin) == c)) return pin;
        }
        return -1;
    };
    auto take = [&](const SIGNAL& g, const USE& u, int pin) {
        taken[static_cast<std::size_t>(pin)] = 1;
        if (const int c = class_of(pin); c >= 0) fill.add(c, g.signal);
        if (uses) (*uses)[static_cast<std::size_t>(u.ale)].push_back({g.signal, pin});
    };
    for (const SIGNAL& g : signals) {
        // One class for all its uses.
        int best = -1, best_score = 0;
        const std::vector<int>& first = m_ale.data_pins(g.uses.front().ale);
        for (std::uint32_t m = g.uses.front().mask; m != 0; m &= m - 1) {
            const int c = class_of(first[static_cast<std::size_t>(std::countr_zero(m))]);
            if (c < 0) continue;
            const int score = fill.holds(c, g.signal) ? 1 << 16 : lines_left(c);
            if (score <= best_score && best >= 0) continue;
            if (score <= 0) continue;
            if (!std::all_of(g.uses.begin(), g.uses.end(), [&](const USE& u) { return free_pin(u, c) >= 0; })) continue;
            best = c, best_score = score;
        }
        if (best >= 0) {
            for (const USE& u : g.uses) take(g, u, free_pin(u, best));
            continue;
        }
        // A pin per ALE: on its classes, then where most lines are left.
        for (const USE& u : g.uses) {
            const std::vector<int>& pins = m_ale.data_pins(u.ale);
            int chosen = -1, chosen_score = 0;
            for (std::uint32_t m = u.mask; m != 0; m &= m - 1) {
                const int pin = pins[static_cast<std::size_t>(std::countr_zero(m))];
                if (taken[static_cast<std::size_t>(pin)]) continue;
                const int c = class_of(pin);
                const int score = c < 0 ? 1 : fill.holds(c, g.signal) ? 1 << 16 : lines_left(c);
                if (score > chosen_score) chosen = pin, chosen_score = score;
            }
            if (chosen < 0)
                return refuse("ALE " + std::to_string(u.ale) + ": " + cdb_atom_label(g.signal->get_node()) +
                              " finds no pin on a line class with a line left");
            take(g, u, chosen);
        }
    }
    return LBLK_RULE::NONE;
}
