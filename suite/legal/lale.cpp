#include "suite/legal/lale.h"

#include <algorithm>
#include <bit>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"

namespace {

constexpr int REGISTER_POSITIONS[LALE_ENGINE::REGISTERS_PER_ALE] = {1, 2, 4, 5};

int register_index(int position) { return position < 3 ? position - 1 : position - 2; }

bool is_lut_data_port(const CDB_ATOM_NODE* lut, const CDB_ATOM_ITERM* t) {
    if (lut->is_lutram()) return true;
    const std::uint32_t p = t->get_port_type();
    return p >= CDB_IPORT_DATAA && p <= CDB_IPORT_DATAF;
}

const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* atom, std::uint32_t port) {
    const CDB_ATOM_ITERM* t = atom->get_input_term_by_type(port, 0);
    return t ? t->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

struct CONTROL {
    const CDB_ATOM_OTERM* source = nullptr;
    bool inverted = false;
    bool operator==(const CONTROL&) const = default;
};

CONTROL control_of(const CDB_ATOM_NODE* reg, std::uint32_t port) {
    const CDB_ATOM_ITERM* t = reg->get_input_term_by_type(port, 0);
    if (t == nullptr) return {};
    return {t->get_source(CDB_TRAVERSE::FLATTEN), t->is_inverted()};
}

constexpr std::uint32_t CONTROL_PORTS[] = {CDB_IPORT_CLK, CDB_IPORT_ENA, CDB_IPORT_CLRN, CDB_IPORT_SCLR};

// A signal with the pins it may take (the intersection over its uses).
struct DEMAND {
    const CDB_ATOM_OTERM* signal;
    std::uint32_t mask;
};

void add_demand(std::vector<DEMAND>& demands, const CDB_ATOM_OTERM* signal, std::uint32_t mask) {
    for (DEMAND& d : demands)
        if (d.signal == signal) {
            d.mask &= mask;
            return;
        }
    demands.push_back({signal, mask});
}

// Kuhn's augmenting paths: signals to distinct pins (at most 32 pins).
bool augment(int s, const std::vector<DEMAND>& demands, std::vector<int>& pin_owner, std::uint32_t& seen) {
    for (std::uint32_t m = demands[static_cast<std::size_t>(s)].mask & ~seen; m != 0; m &= m - 1) {
        const int p = std::countr_zero(m);
        seen |= 1u << p;
        if (pin_owner[static_cast<std::size_t>(p)] < 0 ||
            augment(pin_owner[static_cast<std::size_t>(p)], demands, pin_owner, seen)) {
            pin_owner[static_cast<std::size_t>(p)] = s;
            return true;
        }
    }
    return false;
}

void set_why(std::string* why, const std::string& text) {
    if (why) *why = text;
}

}  // namespace

const char* lblk_rule_name(LBLK_RULE rule) {
    switch (rule) {
    case LBLK_RULE::NONE: return "legal";
    case LBLK_RULE::SITE_KIND: return "site kind";
    case LBLK_RULE::HALF_ALE_CONTROL: return "half-ALE control";
    case LBLK_RULE::ALE_DATA_PINS: return "ALE data pins";
    case LBLK_RULE::CLOCKS: return "clocks";
    case LBLK_RULE::ENABLES: return "enables";
    case LBLK_RULE::ACLRS: return "asynchronous clears";
    case LBLK_RULE::SCLRS: return "synchronous clears";
    case LBLK_RULE::OUTSIDE_SIGNALS: return "outside signals";
    }
    return "?";
}

// ---- ALE ------------------------------------------------------------------------

LALE_ENGINE::LALE_ENGINE(const DEV_TILE_TYPE& type) {
    const int subs = static_cast<int>(type.site_elements.size());
    for (int base = 0; base + SITES <= subs; base += SITES) {
        const DEV_ELEMENT_ENUM e = type.site_elements[static_cast<std::size_t>(base)];
        if (e != DEV_ELEMENT_LCELL_COMB && e != DEV_ELEMENT_LUTRAM) break;
        ALE_LAYOUT layout;
        auto mask_of = [&](int sub, DEV_SITE_PORT port) {
            std::uint32_t mask = 0;
            for (int pin : type.pins_serving(sub, port)) {
                auto it = std::find(layout.pins.begin(), layout.pins.end(), pin);
                if (it == layout.pins.end()) it = layout.pins.insert(layout.pins.end(), pin);
                const auto bit = static_cast<int>(it - layout.pins.begin());
                if (bit < 32) mask |= 1u << bit;
            }
            return mask;
        };
        layout.lut_mask[0] = mask_of(base, DEV_SITE_PORT::DATA);
        layout.lut_mask[1] = mask_of(base + 3, DEV_SITE_PORT::DATA);
        for (int r = 0; r < REGISTERS_PER_ALE; ++r)
            layout.direct_mask[r] = mask_of(base + REGISTER_POSITIONS[r], DEV_SITE_PORT::DIRECT);
        m_ales.push_back(std::move(layout));
    }
}

bool LALE_ENGINE::position_holds(int position, const CDB_ATOM_NODE* atom) {
    if (is_lut_position(position)) return atom->is_lcell() || atom->is_lutram();
    return atom->get_kind() == CDB_ATOM_KIND::FF && atom->get_mode() == CDB_MODE_FF;
}

const CDB_ATOM_OTERM* LALE_ENGINE::outside_register_data(const CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* lut) {
    const CDB_ATOM_OTERM* d = source_of(reg, CDB_IPORT_D);
    if (d == nullptr || (lut != nullptr && d->get_node() == lut)) return nullptr;
    return d;
}

bool LALE_ENGINE::assign_data_pins(int ale, const CDB_ATOM_NODE* const atoms[SITES],
                                   std::vector<LALE_PIN_USE>* uses) const {
    const ALE_LAYOUT& layout = m_ales.at(static_cast<std::size_t>(ale));
    std::vector<DEMAND> demands;
    for (int l = 0; l < LUTS_PER_ALE; ++l) {
        const CDB_ATOM_NODE* lut = atoms[l * 3];
        if (lut == nullptr) continue;
        for (const CDB_ATOM_ITERM* t : lut->citerms()) {
            const CDB_ATOM_OTERM* s = is_lut_data_port(lut, t) ? t->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (s != nullptr) add_demand(demands, s, layout.lut_mask[l]);
        }
    }
    for (int r = 0; r < REGISTERS_PER_ALE; ++r) {
        const int position = REGISTER_POSITIONS[r];
        const CDB_ATOM_NODE* reg = atoms[position];
        if (reg == nullptr) continue;
        if (const CDB_ATOM_OTERM* s = outside_register_data(reg, atoms[half_ale_lut(position)]))
            add_demand(demands, s, layout.direct_mask[r]);
    }
    if (demands.size() > layout.pins.size()) return false;
    std::vector<int> pin_owner(layout.pins.size(), -1);
    for (int s = 0; s < static_cast<int>(demands.size()); ++s) {
        std::uint32_t seen = 0;
        if (!augment(s, demands, pin_owner, seen)) return false;
    }
    if (uses) {
        uses->clear();
        for (std::size_t p = 0; p < pin_owner.size(); ++p)
            if (pin_owner[p] >= 0) uses->push_back({demands[static_cast<std::size_t>(pin_owner[p])].signal, layout.pins[p]});
    }
    return true;
}

LBLK_RULE LALE_ENGINE::check(int ale, const CDB_ATOM_NODE* const atoms[SITES], std::string* why) const {
    for (int p = 0; p < SITES; ++p)
        if (atoms[p] != nullptr && !position_holds(p, atoms[p])) {
            set_why(why, "ALE " + std::to_string(ale) + " position " + std::to_string(p) + " cannot hold " +
                             cdb_atom_label(atoms[p]));
            return LBLK_RULE::SITE_KIND;
        }
    for (int half = 0; half < 2; ++half) {
        const CDB_ATOM_NODE* a = atoms[half * 3 + 1];
        const CDB_ATOM_NODE* b = atoms[half * 3 + 2];
        if (a == nullptr || b == nullptr) continue;
        for (std::uint32_t port : CONTROL_PORTS)
            if (!(control_of(a, port) == control_of(b, port))) {
                set_why(why, "ALE " + std::to_string(ale) + ": " + cdb_atom_label(a) + " and " + cdb_atom_label(b) +
                                 " share a half-ALE but not its " + cdb_vocabulary_input_port_name(port));
                return LBLK_RULE::HALF_ALE_CONTROL;
            }
    }
    if (!assign_data_pins(ale, atoms, nullptr)) {
        set_why(why, "ALE " + std::to_string(ale) + ": its data signals find no data pin each");
        return LBLK_RULE::ALE_DATA_PINS;
    }
    return LBLK_RULE::NONE;
}

// ---- LAB ------------------------------------------------------------------------

LBLK_RULES::LBLK_RULES(const DEV_TILE_TYPE& type) : m_ale(type) {
    m_sites = m_ale.get_ale_count() * LALE_ENGINE::SITES;
    auto pins_of = [&](DEV_SITE_PORT port) {
        std::vector<int> pins;
        for (int a = 0; a < m_ale.get_ale_count(); ++a)
            for (int r : REGISTER_POSITIONS)
                for (int pin : type.pins_serving(a * LALE_ENGINE::SITES + r, port)) pins.push_back(pin);
        std::sort(pins.begin(), pins.end());
        return static_cast<int>(std::unique(pins.begin(), pins.end()) - pins.begin());
    };
    m_clock_pins = pins_of(DEV_SITE_PORT::CLOCK);
    m_enable_pins = pins_of(DEV_SITE_PORT::ENABLE);
    m_aclr_pins = pins_of(DEV_SITE_PORT::ACLR);
    m_sclr_pins = pins_of(DEV_SITE_PORT::SCLR);
}

LBLK_RULE LBLK_RULES::check(const CDB_ATOM_NODE* const* atoms, int count, std::string* why) const {
    std::vector<const CDB_ATOM_OTERM*> controls[4];
    std::vector<const CDB_ATOM_OTERM*> outside;
    auto add = [](std::vector<const CDB_ATOM_OTERM*>& set, const CDB_ATOM_OTERM* s) {
        if (s != nullptr && std::find(set.begin(), set.end(), s) == set.end()) set.push_back(s);
    };
    const int ales = std::min(m_ale.get_ale_count(), count / LALE_ENGINE::SITES);
    for (int a = 0; a < ales; ++a) {
        const CDB_ATOM_NODE* const* ale = atoms + a * LALE_ENGINE::SITES;
        if (std::all_of(ale, ale + LALE_ENGINE::SITES, [](const CDB_ATOM_NODE* n) { return n == nullptr; })) continue;
        const LBLK_RULE r = m_ale.check(a, ale, why);
        if (r != LBLK_RULE::NONE) return r;
        for (int p = 0; p < LALE_ENGINE::SITES; ++p) {
            const CDB_ATOM_NODE* atom = ale[p];
            if (atom == nullptr) continue;
            if (LALE_ENGINE::is_lut_position(p)) {
                for (const CDB_ATOM_ITERM* t : atom->citerms())
                    if (is_lut_data_port(atom, t)) add(outside, t->get_source(CDB_TRAVERSE::FLATTEN));
                continue;
            }
            add(outside, LALE_ENGINE::outside_register_data(atom, ale[LALE_ENGINE::half_ale_lut(p)]));
            for (int c = 0; c < 4; ++c) {
                const CDB_ATOM_OTERM* s = source_of(atom, CONTROL_PORTS[c]);
                add(controls[c], s);
                if (CONTROL_PORTS[c] != CDB_IPORT_CLK) add(outside, s);
            }
        }
    }
    const struct {
        LBLK_RULE rule;
        int limit;
    } limits[4] = {{LBLK_RULE::CLOCKS, m_clock_pins},
                   {LBLK_RULE::ENABLES, m_enable_pins},
                   {LBLK_RULE::ACLRS, m_aclr_pins},
                   {LBLK_RULE::SCLRS, m_sclr_pins}};
    for (int c = 0; c < 4; ++c)
        if (static_cast<int>(controls[c].size()) > limits[c].limit) {
            set_why(why, std::to_string(controls[c].size()) + " distinct " + lblk_rule_name(limits[c].rule) + ", " +
                             std::to_string(limits[c].limit) + " pins");
            return limits[c].rule;
        }
    if (static_cast<int>(outside.size()) > MAX_OUTSIDE_SIGNALS) {
        set_why(why, std::to_string(outside.size()) + " distinct signals enter the block, at most " +
                         std::to_string(MAX_OUTSIDE_SIGNALS));
        return LBLK_RULE::OUTSIDE_SIGNALS;
    }
    return LBLK_RULE::NONE;
}
