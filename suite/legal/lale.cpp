/*
 * Decides whether atoms may sit together in a logic block, first ALE by ALE and then for the block
 * as a whole. Netlist atoms are reduced to LALE_ATOMs, which hold the distinct signals the rules
 * ask about. LALE_ENGINE turns one ALE's signals into pin demands and solves them as a bipartite
 * matching; LBLK_RULES runs it on the ALEs, then counts distinct control and outside signals
 * against limits. The full check gathers those counts afresh, while a TALLY of uses, kept up
 * through tally_ale, lets check_change judge a few changed ALEs without visiting the rest.
 */
#include "suite/legal/lale.h"

#include <algorithm>
#include <bit>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"

namespace {

// Positions 1 and 2 share a half-ALE with the LUT at position 0, positions 4 and 5 with the LUT at
// position 3.
constexpr int REGISTER_POSITIONS[LALE_ENGINE::REGISTERS_PER_ALE] = {1, 2, 4, 5};
// Index c means the same control here, in CONTROL_RULES, in the port list of the LBLK_RULES
// constructor and in the bits of LALE_ATOM::inverted, so a change of order must be made in all of
// them.
constexpr std::uint32_t CONTROL_PORTS[LALE_ATOM::CONTROLS] = {CDB_IPORT_CLK, CDB_IPORT_ENA, CDB_IPORT_CLRN,
                                                              CDB_IPORT_SCLR};

// A small set of signals; holds at most N, counting what it could not hold.
template <int N>
struct SIGNAL_SET {
    const CDB_ATOM_OTERM* items[N];
    int size = 0;
    // A signal that finds the set full is not remembered and is counted again each time it comes.
    // count() is therefore exact up to N and an upper bound past it, which is enough to tell that
    // a limit of N or less is broken.
    int overflow = 0;
    bool contains(const CDB_ATOM_OTERM* s) const { return std::find(items, items + size, s) != items + size; }
    void add(const CDB_ATOM_OTERM* s) {
        if (s == nullptr || contains(s)) return;
        if (size < N)
            items[size++] = s;
        else
            ++overflow;
    }
    int count() const { return size + overflow; }
};

// A signal with the pins it may take (the intersection over its uses).
using DEMAND = LALE_ENGINE::DATA_DEMAND;

// Kuhn's augmenting paths: signals to distinct pins (at most 32 pins).
bool augment(int s, const DEMAND* demands, int* pin_owner, std::uint32_t& seen) {
    // Example: signal 0 with mask 0b11 holds pin 0, and signal 1 has mask 0b01. Signal 1 asks for
    // pin 0, the recursion finds pin 1 free for signal 0 and moves it there, and signal 1 takes
    // pin 0.
    for (std::uint32_t m = demands[s].mask & ~seen; m != 0; m &= m - 1) {
        const int p = std::countr_zero(m);
        // Marked before the recursion and shared by the whole search, so that a displaced signal
        // does not ask for the same pin back and the search ends.
        seen |= 1u << p;
        if (pin_owner[p] < 0 || augment(pin_owner[p], demands, pin_owner, seen)) {
            // Owners change only on the way back from a success; a failed search leaves the
            // assignment as it was.
            pin_owner[p] = s;
            return true;
        }
    }
    return false;
}

// Matches every demand to a pin of its own; pin_owner[32] gets the demand
// index per pin (-1 free).
bool match_all(const DEMAND* demands, int count, int* pin_owner) {
    std::fill(pin_owner, pin_owner + 32, -1);
    for (int s = 0; s < count; ++s) {
        // Each signal starts with no pin seen. One failure settles the answer: a signal without an
        // augmenting path now gets none after later signals are placed, so no complete matching
        // exists. A demand with an empty mask fails at once, and no demands at all succeed.
        std::uint32_t seen = 0;
        if (!augment(s, demands, pin_owner, seen)) return false;
    }
    return true;
}

// The caller builds the text even when why is null; only the storing is skipped.
void set_why(std::string* why, const std::string& text) {
    if (why) *why = text;
}

std::string label(const LALE_ATOM* a) { return cdb_atom_label(a ? a->atom : nullptr); }

}  // namespace

// LBLK_RULES::check puts these names into its messages, as in "3 distinct clocks, 2 pins", so the
// control rules are named in the plural.
const char* lblk_rule_name(LBLK_RULE rule) {
    switch (rule) {
    case LBLK_RULE::NONE: return "legal";
    case LBLK_RULE::SITE_KIND: return "site kind";
    case LBLK_RULE::HALF_ALE_CONTROL: return "half-ALE control";
    case LBLK_RULE::ALE_DATA_PINS: return "ALE data pins";
    case LBLK_RULE::ALE_OUTPUT_PINS: return "ALE output pins";
    case LBLK_RULE::CLOCKS: return "clocks";
    case LBLK_RULE::ENABLES: return "enables";
    case LBLK_RULE::ACLRS: return "asynchronous clears";
    case LBLK_RULE::SCLRS: return "synchronous clears";
    case LBLK_RULE::OUTSIDE_SIGNALS: return "outside signals";
    case LBLK_RULE::LINE_CLASSES: return "line classes";
    }
    return "?";
}

// ---- atoms ----------------------------------------------------------------------

LALE_ATOM::LALE_ATOM(const CDB_ATOM_NODE* node) : atom(node) {
    // An empty position keeps the members' defaults; the rules skip such positions by their null
    // pointer.
    if (node == nullptr) return;
    lut = node->is_lcell() || node->is_lutram();
    logic_module = node->is_logic_module();
    // An FF atom in any other mode is not a register here. With lut false as well, none of its
    // signals are collected and may_admit refuses it.
    reg = node->get_kind() == CDB_ATOM_KIND::FF && node->get_mode() == CDB_MODE_FF;
    for (const CDB_ATOM_ITERM* t : node->citerms()) {
        const std::uint32_t port = t->get_port_type();
        const CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::FLATTEN);
        if (lut) {
            // Chain inputs come by dedicated links, not by pins.
            const bool data = node->is_lutram() || (port >= CDB_IPORT_DATAA && port <= CDB_IPORT_DATAF);
            // A signal on several inputs of the LUT is kept once, since it needs only one pin.
            // may_admit relies on this when it adds up new signals without comparing them with
            // each other.
            if (!data || s == nullptr || std::find(this->data, this->data + data_count, s) != this->data + data_count)
                continue;
            // A signal past MAX_DATA is not stored, only flagged. data_demands then rejects the
            // ALE, and the block-wide counts add one for the atom.
            if (data_count == MAX_DATA)
                too_wide = true;
            else
                this->data[data_count++] = s;
        } else if (reg) {
            if (port == CDB_IPORT_D) set_d(s);
            for (int c = 0; c < CONTROLS; ++c)
                if (port == CONTROL_PORTS[c]) {
                    control[c] = s;
                    // Bit c belongs to control c. The polarity matters only between the two
                    // registers of a half-ALE; the block-wide sets compare the signal alone.
                    if (t->is_inverted()) inverted |= static_cast<std::uint8_t>(1u << c);
                }
        }
    }
    if (!lut && !reg) return;
    for (const CDB_ATOM_OTERM* o : node->coterms()) {
        const std::uint32_t port = o->get_port_type();
        // Chain outputs take no part in the output pin matching, so an atom with no other output
        // asks for no output pin.
        if (port == CDB_OPORT_COUT || port == CDB_OPORT_SHAREOUT) continue;
        out = o;
        for (const CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
            (void)t;
            // Counts input terminals, not atoms, so that assign_output_pins can subtract the
            // register inputs reached inside the half-ALE.
            ++sinks;
        }
    }
}

// d and d_atom must change together: outside_register_data compares the driving atom, while the
// pin demands and the block counts use the signal.
void LALE_ATOM::set_d(const CDB_ATOM_OTERM* signal) {
    d = signal;
    d_atom = signal != nullptr ? signal->get_node() : nullptr;
}

// ---- ALE ------------------------------------------------------------------------

LALE_ENGINE::LALE_ENGINE(const DEV_TILE_TYPE& type) {
    const int subs = static_cast<int>(type.site_elements.size());
    // ALEs are taken as consecutive groups of SITES from the front of the tile. The first group
    // that does not start with a LUT site ends the list, and an incomplete last group is ignored.
    for (int base = 0; base + SITES <= subs; base += SITES) {
        const DEV_ELEMENT_ENUM e = type.site_elements[static_cast<std::size_t>(base)];
        if (e != DEV_ELEMENT_LCELL_COMB && e != DEV_ELEMENT_LUTRAM) break;
        ALE_LAYOUT layout;
        // Turns the tile pins serving a site port into a mask over this ALE's own pin list, adding
        // pins as they first appear. A pin that serves both LUTs thus has the same bit in both
        // masks, which is what lets the masks be intersected.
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
        // Bit p of a mask stands for pins[p]. Pins past the 32nd got no bit above, so they are cut
        // off here to keep the pin count in line with what the masks can express.
        if (layout.pins.size() > 32) layout.pins.resize(32);
        for (int p = 0; p < SITES; ++p)
            for (int pin : type.pins_serving(base + p, DEV_SITE_PORT::OUT)) {
                auto it = std::find(layout.out_pins.begin(), layout.out_pins.end(), pin);
                if (it == layout.out_pins.end()) it = layout.out_pins.insert(layout.out_pins.end(), pin);
                const auto bit = static_cast<int>(it - layout.out_pins.begin());
                if (bit < 32) layout.out_mask[p] |= 1u << bit;
            }
        m_ales.push_back(std::move(layout));
    }
}

// A register fed by the LUT of its own half-ALE gets its data inside the ALE and needs no pin. The
// same register beside another LUT, or none, does need one, so the answer depends on the placement
// and is not stored in the LALE_ATOM.
const CDB_ATOM_OTERM* LALE_ENGINE::outside_register_data(const LALE_ATOM& reg, const LALE_ATOM* lut) {
    if (reg.d == nullptr || (lut != nullptr && lut->atom != nullptr && reg.d_atom == lut->atom)) return nullptr;
    return reg.d;
}

// Lists one demand per distinct signal entering the ALE. False when no assignment can exist: a LUT
// is too wide, a 33rd signal comes up, or there are more signals than pins. True is not yet a
// solution; the masks still have to be matched.
bool LALE_ENGINE::data_demands(int ale, const LALE_ATOM* const atoms[SITES], DATA_DEMAND demands[MAX_DEMANDS],
                               int* demand_count) const {
    const ALE_LAYOUT& layout = m_ales.at(static_cast<std::size_t>(ale));
    int& count = *demand_count;
    count = 0;
    auto add = [&](const CDB_ATOM_OTERM* s, std::uint32_t mask) {
        for (int k = 0; k < count; ++k)
            if (demands[k].signal == s) {
                // One pin has to serve every use of the signal, so only pins common to all uses
                // remain. With masks 0b0111 and 0b1110 for the two LUTs, a shared signal is left
                // with 0b0110. An empty result is kept and makes the matching fail.
                demands[k].mask &= mask;
                return true;
            }
        // The matcher works on 32-bit pin masks, so more than 32 distinct signals could never each
        // have a pin.
        if (count == 32) return false;
        demands[count++] = {s, mask};
        return true;
    };
    for (int l = 0; l < LUTS_PER_ALE; ++l) {
        const LALE_ATOM* lut = atoms[l * 3];
        if (lut == nullptr) continue;
        if (lut->too_wide) return false;
        for (int k = 0; k < lut->data_count; ++k)
            if (!add(lut->data[k], layout.lut_mask[l])) return false;
    }
    for (int r = 0; r < REGISTERS_PER_ALE; ++r) {
        const int position = REGISTER_POSITIONS[r];
        if (atoms[position] == nullptr) continue;
        if (const CDB_ATOM_OTERM* s = outside_register_data(*atoms[position], atoms[half_ale_lut(position)]))
            if (!add(s, layout.direct_mask[r])) return false;
    }
    // More signals than pins cannot be matched, so this saves the search.
    return count <= static_cast<int>(layout.pins.size());
}

bool LALE_ENGINE::demands_find_pins(const DATA_DEMAND* demands, int count) {
    int pin_owner[32];
    return match_all(demands, count, pin_owner);
}

bool LALE_ENGINE::assign_data_pins(int ale, const LALE_ATOM* const atoms[SITES],
                                   std::vector<LALE_PIN_USE>* uses) const {
    const ALE_LAYOUT& layout = m_ales.at(static_cast<std::size_t>(ale));
    DEMAND demands[MAX_DEMANDS];
    int count = 0;
    if (!data_demands(ale, atoms, demands, &count)) return false;
    const int pins = static_cast<int>(layout.pins.size());
    int pin_owner[32];
    if (!match_all(demands, count, pin_owner)) return false;
    // uses is written only after a complete matching; on failure the caller's list keeps its old
    // content.
    if (uses) {
        uses->clear();
        for (int p = 0; p < pins; ++p)
            if (pin_owner[p] >= 0) uses->push_back({demands[pin_owner[p]].signal, layout.pins[static_cast<std::size_t>(p)]});
    }
    return true;
}

// Matches the outputs that need a pin. Atoms without an ordinary output or without sinks ask for
// none.
bool LALE_ENGINE::assign_output_pins(const ALE_LAYOUT& layout, const LALE_ATOM* const atoms[SITES]) const {
    DEMAND demands[SITES];
    int count = 0;
    for (int p = 0; p < SITES; ++p) {
        const LALE_ATOM* a = atoms[p];
        if (a == nullptr || a->out == nullptr || a->sinks == 0) continue;
        std::uint32_t linked = 0;
        // A LUT output can reach the two registers of its half-ALE directly. With 2 sinks, both of
        // them those registers' data, linked is 2 and no pin is needed; a third sink elsewhere
        // makes sinks 3 and adds a demand.
        if (a->lut && p % 3 == 0)
            for (int r = p + 1; r <= p + 2; ++r)
                if (atoms[r] != nullptr && atoms[r]->d == a->out) ++linked;
        if (a->sinks > linked) demands[count++] = {a->out, layout.out_mask[p]};
    }
    int pin_owner[32];
    return match_all(demands, count, pin_owner);
}

// Returns the first broken rule, with the simple comparisons before the two pin matchings. Null
// positions are empty, and why is left alone when the ALE is legal.
LBLK_RULE LALE_ENGINE::check(int ale, const LALE_ATOM* const atoms[SITES], std::string* why) const {
    for (int p = 0; p < SITES; ++p)
        if (atoms[p] != nullptr && !position_holds(p, *atoms[p])) {
            set_why(why, "ALE " + std::to_string(ale) + " position " + std::to_string(p) + " cannot hold " +
                             label(atoms[p]));
            return LBLK_RULE::SITE_KIND;
        }
    // A logic module fills the ALE's LUT half alone.
    if (atoms[0] != nullptr && atoms[3] != nullptr && atoms[0]->logic_module && atoms[3]->logic_module) {
        set_why(why, "ALE " + std::to_string(ale) + " holds two logic modules: " + label(atoms[0]) + " and " +
                         label(atoms[3]));
        return LBLK_RULE::SITE_KIND;
    }
    for (int half = 0; half < 2; ++half) {
        const LALE_ATOM* a = atoms[half * 3 + 1];
        const LALE_ATOM* b = atoms[half * 3 + 2];
        if (a == nullptr || b == nullptr) continue;
        // Pointers are compared, nulls included: a register without an enable cannot share a
        // half-ALE with one that has an enable, and neither can two that use the same signal with
        // opposite polarity.
        for (int c = 0; c < LALE_ATOM::CONTROLS; ++c)
            if (a->control[c] != b->control[c] || ((a->inverted ^ b->inverted) & (1u << c)) != 0) {
                set_why(why, "ALE " + std::to_string(ale) + ": " + label(a) + " and " + label(b) +
                                 " share a half-ALE but not its " + cdb_vocabulary_input_port_name(CONTROL_PORTS[c]));
                return LBLK_RULE::HALF_ALE_CONTROL;
            }
    }
    if (!assign_data_pins(ale, atoms, nullptr)) {
        set_why(why, "ALE " + std::to_string(ale) + ": its data signals find no data pin each");
        return LBLK_RULE::ALE_DATA_PINS;
    }
    // Sites without output pins (hand-made block types) leave outputs unchecked.
    const ALE_LAYOUT& layout = m_ales.at(static_cast<std::size_t>(ale));
    if (!layout.out_pins.empty() && !assign_output_pins(layout, atoms)) {
        set_why(why, "ALE " + std::to_string(ale) + ": its outputs leaving the block find no output pin each");
        return LBLK_RULE::ALE_OUTPUT_PINS;
    }
    return LBLK_RULE::NONE;
}

namespace {
// LALE_ATOMs of netlist atoms and the pointer array the rules read.
struct ATOM_VIEW {
    std::vector<LALE_ATOM> atoms;
    // Points into atoms, with null for an empty position. atoms gets its full size in the
    // constructor and must not grow afterwards, and the view has to outlive the call that reads
    // the pointers.
    std::vector<const LALE_ATOM*> pointers;
    ATOM_VIEW(const CDB_ATOM_NODE* const* nodes, int count) : atoms(static_cast<std::size_t>(count)) {
        for (int k = 0; k < count; ++k) {
            atoms[static_cast<std::size_t>(k)] = LALE_ATOM(nodes[k]);
            pointers.push_back(nodes[k] ? &atoms[static_cast<std::size_t>(k)] : nullptr);
        }
    }
};
}  // namespace

// Builds LALE_ATOMs for the whole ALE on each call, walking the terminals and fan-out of its
// atoms. Code that checks the same atoms repeatedly can keep the LALE_ATOMs and call the other
// overload.
LBLK_RULE LALE_ENGINE::check(int ale, const CDB_ATOM_NODE* const atoms[SITES], std::string* why) const {
    const ATOM_VIEW view(atoms, SITES);
    return check(ale, view.pointers.data(), why);
}

bool LALE_ENGINE::assign_data_pins(int ale, const CDB_ATOM_NODE* const atoms[SITES],
                                   std::vector<LALE_PIN_USE>* uses) const {
    const ATOM_VIEW view(atoms, SITES);
    return assign_data_pins(ale, view.pointers.data(), uses);
}

// ---- LAB ------------------------------------------------------------------------

LBLK_RULES::LBLK_RULES(const DEV_TILE_TYPE& type) : m_ale(type) {
    m_sites = m_ale.get_ale_count() * LALE_ENGINE::SITES;
    const DEV_SITE_PORT ports[LALE_ATOM::CONTROLS] = {DEV_SITE_PORT::CLOCK, DEV_SITE_PORT::ENABLE,
                                                      DEV_SITE_PORT::ACLR, DEV_SITE_PORT::SCLR};
    // The limit of a control is the number of distinct tile pins that serve it at any register of
    // the block. If all registers are served by the same two clock pins, the list holds each pin
    // many times, sort and unique leave two, and the block may use two clocks.
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c) {
        std::vector<int> pins;
        for (int a = 0; a < m_ale.get_ale_count(); ++a)
            for (int r : REGISTER_POSITIONS)
                for (int pin : type.pins_serving(a * LALE_ENGINE::SITES + r, ports[c])) pins.push_back(pin);
        std::sort(pins.begin(), pins.end());
        pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
        m_limits[c] = static_cast<int>(pins.size());
        m_control_pins[c] = std::move(pins);
    }
    read_line_classes(type);
}

namespace {
// The rule reported when control c has more distinct signals than m_limits[c].
constexpr LBLK_RULE CONTROL_RULES[LALE_ATOM::CONTROLS] = {LBLK_RULE::CLOCKS, LBLK_RULE::ENABLES, LBLK_RULE::ACLRS,
                                                          LBLK_RULE::SCLRS};
using OUTSIDE = SIGNAL_SET<LBLK_RULES::MAX_OUTSIDE_SIGNALS + 1>;
using CONTROL_SET = SIGNAL_SET<8>;

// The block-wide signals of one atom; a register's data only when it does
// not come from the LUT of its half-ALE (lut: that LUT, or null).
void add_block_signals(const LALE_ATOM& a, const LALE_ATOM* lut, bool with_data, OUTSIDE& outside,
                       CONTROL_SET* controls) {
    // A LUT contributes only input-side signals. A too wide one adds one to the overflow for what
    // its list does not hold, even if the set still has room.
    if (a.lut) {
        for (int k = 0; k < a.data_count; ++k) outside.add(a.data[k]);
        if (a.too_wide) ++outside.overflow;
        return;
    }
    if (with_data) outside.add(LALE_ENGINE::outside_register_data(a, lut));
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c) {
        controls[c].add(a.control[c]);
        // Enables and clears also count among the signals entering the block, the clock does not.
        // A signal that serves as both data and enable is still one entry in outside.
        if (c != LALE_ATOM::CLK) outside.add(a.control[c]);
    }
}
}  // namespace

namespace {

// Each block-wide signal one atom brings (its half-ALE's LUT: lut, or
// null): visit(control port or -1 for the input side, signal); the
// input-side signals of a LUT past the pins count by wide().
template <typename VISIT, typename WIDE>
void visit_block_signals(const LALE_ATOM& a, const LALE_ATOM* lut, VISIT visit, WIDE wide) {
    // Must select the same signals as add_block_signals, or check and check_change would disagree.
    // It reports every use, repeats included, and filters out nulls itself because the tally
    // functions do not.
    if (a.lut) {
        for (int k = 0; k < a.data_count; ++k) visit(-1, a.data[k]);
        if (a.too_wide) wide();
        return;
    }
    if (const CDB_ATOM_OTERM* d = LALE_ENGINE::outside_register_data(a, lut)) visit(-1, d);
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c) {
        if (a.control[c] == nullptr) continue;
        visit(c, a.control[c]);
        if (c != LALE_ATOM::CLK) visit(-1, a.control[c]);
    }
}

// Adds by to a signal's uses in a counted set, dropping it at none.
void tally_signal(std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>>& uses, const CDB_ATOM_OTERM* s, int by) {
    // A removal of a signal that is not in the list has no effect, so additions and removals must
    // be paired by the caller.
    auto it = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == s; });
    if (it == uses.end()) {
        if (by > 0) uses.emplace_back(s, static_cast<std::uint32_t>(by));
        return;
    }
    // Widened to a signed type so that a removal cannot wrap the unsigned count before it is
    // compared with zero.
    const auto now = static_cast<std::int64_t>(it->second) + by;
    if (now > 0) {
        it->second = static_cast<std::uint32_t>(now);
    } else {
        *it = uses.back();
        // The last entry has filled the gap, so the order of the list carries no meaning.
        uses.pop_back();
    }
}

std::uint32_t uses_of(const std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>>& uses, const CDB_ATOM_OTERM* s) {
    for (const auto& u : uses)
        if (u.first == s) return u.second;
    return 0;
}

// A change of uses per signal, for at most N signals.
template <int N>
struct USE_CHANGES {
    // Changes of one signal are merged, so a use taken out and put back sums to zero. N must cover
    // the distinct signals of a change, as add does not grow the arrays.
    const CDB_ATOM_OTERM* signal[N];
    int by[N];
    int size = 0;
    void add(const CDB_ATOM_OTERM* s, int b) {
        for (int k = 0; k < size; ++k)
            if (signal[k] == s) {
                by[k] += b;
                return;
            }
        signal[size] = s, by[size] = b, ++size;
    }
    // The distinct signals of uses after the change.
    int count_after(const std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>>& uses) const {
        // Only signals that appear or vanish alter the count. With uses a:2 and b:1 and the
        // changes a -1, b -1, c +1, a stays, b goes and c comes: 2 - 1 + 1 = 2.
        int count = static_cast<int>(uses.size());
        for (int k = 0; k < size; ++k) {
            if (by[k] == 0) continue;
            const auto before = static_cast<int>(uses_of(uses, signal[k]));
            count += (before == 0 && before + by[k] > 0) - (before > 0 && before + by[k] <= 0);
        }
        return count;
    }
};

}  // namespace

LBLK_RULE LBLK_RULES::check(const LALE_ATOM* const* atoms, int count, std::string* why, std::uint32_t ale_mask) const {
    CONTROL_SET controls[LALE_ATOM::CONTROLS];
    OUTSIDE outside;
    // Works on whole ALEs only; atoms beyond the block's last ALE, or in an incomplete group at
    // the end, are not looked at.
    const int ales = std::min(m_ale.get_ale_count(), count / LALE_ENGINE::SITES);
    for (int a = 0; a < ales; ++a) {
        const LALE_ATOM* const* ale = atoms + a * LALE_ENGINE::SITES;
        if (std::all_of(ale, ale + LALE_ENGINE::SITES, [](const LALE_ATOM* n) { return n == nullptr; })) continue;
        // The mask lets a caller leave out the ALE rules for ALEs it already knows to be legal.
        // ALEs from 32 on have no bit and are checked regardless. The signals below are gathered
        // from every occupied ALE whatever the mask says, since the block-wide limits need them
        // all.
        if (a >= 32 || (ale_mask & (1u << a)) != 0) {
            const LBLK_RULE r = m_ale.check(a, ale, why);
            if (r != LBLK_RULE::NONE) return r;
        }
        for (int p = 0; p < LALE_ENGINE::SITES; ++p)
            if (ale[p] != nullptr) add_block_signals(*ale[p], ale[LALE_ENGINE::half_ale_lut(p)], true, outside, controls);
    }
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c)
        if (controls[c].count() > m_limits[c]) {
            set_why(why, std::to_string(controls[c].count()) + " distinct " + lblk_rule_name(CONTROL_RULES[c]) + ", " +
                             std::to_string(m_limits[c]) + " pins");
            return CONTROL_RULES[c];
        }
    // The set holds one signal more than the limit, so it can overflow only when the limit is
    // already broken. Past that point the count may be too high, which is why the message says
    // "more than" and gives no exact number.
    if (outside.count() > MAX_OUTSIDE_SIGNALS) {
        set_why(why, "more than " + std::to_string(MAX_OUTSIDE_SIGNALS) + " distinct signals enter the block");
        return LBLK_RULE::OUTSIDE_SIGNALS;
    }
    // The line classes come last and are looked at only when more than m_fewest_lines signals
    // enter the block.
    if (has_line_classes() && outside.count() > m_fewest_lines) return check_line_classes(atoms, count, why);
    return LBLK_RULE::NONE;
}

LBLK_RULE LBLK_RULES::check(const CDB_ATOM_NODE* const* atoms, int count, std::string* why) const {
    const ATOM_VIEW view(atoms, count);
    return check(view.pointers.data(), count, why);
}

void LBLK_RULES::summarize(const LALE_ATOM* const* atoms, int count, SUMMARY* summary) const {
    CONTROL_SET controls[LALE_ATOM::CONTROLS];
    OUTSIDE outside;
    const int sites = std::min(count, m_sites);
    // The LUT is found from the start of the site's own ALE. With six sites per ALE, site 10 is
    // position 4 of the ALE starting at 6, and its half-ALE LUT is at 6 + 3 = 9.
    for (int s = 0; s < sites; ++s)
        if (atoms[s] != nullptr)
            add_block_signals(*atoms[s], atoms[s - s % LALE_ENGINE::SITES + LALE_ENGINE::half_ale_lut(s % LALE_ENGINE::SITES)],
                              true, outside, controls);
    // The vector's size is the count that may_admit reads, so signals that found no room are
    // padded with nulls. The padding never matches a signal, because may_admit passes over null
    // signals before it searches.
    summary->outside.assign(outside.items, outside.items + outside.size);
    // Past the limit the count is all that matters.
    summary->outside.resize(static_cast<std::size_t>(outside.count()), nullptr);
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c) {
        summary->controls[c].assign(controls[c].items, controls[c].items + controls[c].size);
        summary->controls[c].resize(static_cast<std::size_t>(controls[c].count()), nullptr);
    }
}

// A quick filter ahead of a full check. It adds the atom's new signals to the summary but tries no
// position, so the ALE rules are not covered. A register's data is not counted either, since it
// may come from the LUT of the half-ALE where the register ends up.
bool LBLK_RULES::may_admit(const SUMMARY& summary, const LALE_ATOM& atom) const {
    if (!atom.lut && !atom.reg) return false;
    auto is_new = [](const std::vector<const CDB_ATOM_OTERM*>& set, const CDB_ATOM_OTERM* s) {
        return s != nullptr && std::find(set.begin(), set.end(), s) == set.end();
    };
    int outside = static_cast<int>(summary.outside.size());
    if (atom.lut) {
        for (int k = 0; k < atom.data_count; ++k) outside += is_new(summary.outside, atom.data[k]) ? 1 : 0;
        if (atom.too_wide) ++outside;
    } else {
        const CDB_ATOM_OTERM* seen[LALE_ATOM::CONTROLS] = {};
        for (int c = 0; c < LALE_ATOM::CONTROLS; ++c) {
            const CDB_ATOM_OTERM* s = atom.control[c];
            // A control signal the block already uses costs nothing; a new one needs a free place
            // under that control's limit.
            if (is_new(summary.controls[c], s) && static_cast<int>(summary.controls[c].size()) + 1 > m_limits[c])
                return false;
            // seen prevents counting one new signal twice when it drives several controls: a
            // signal used as both enable and synchronous clear enters the block once.
            if (c != LALE_ATOM::CLK && is_new(summary.outside, s) && std::find(seen, seen + c, s) == seen + c) {
                ++outside;
                seen[c] = s;
            }
        }
    }
    return outside <= MAX_OUTSIDE_SIGNALS;
}

// Adds (by 1) or removes (by -1) the uses of one ALE. A removal must see the ALE as it was when
// added: with another LUT in the half-ALE, a register's data could change between inside and
// outside, and the tally would no longer match the block.
void LBLK_RULES::tally_ale(const LALE_ATOM* const* ale, int by, TALLY* tally) {
    for (int p = 0; p < LALE_ENGINE::SITES; ++p) {
        if (ale[p] == nullptr) continue;
        visit_block_signals(
            *ale[p], ale[LALE_ENGINE::half_ale_lut(p)],
            [&](int port, const CDB_ATOM_OTERM* s) { tally_signal(port < 0 ? tally->outside : tally->controls[port], s, by); },
            [&]() { tally->wide = static_cast<std::uint32_t>(static_cast<int>(tally->wide) + by); });
    }
}

// Judges a change without touching the tally, which must describe the block before it. before and
// after hold SITES positions for each entry of ales, in the same order. ALEs that are not listed
// are not checked again, and line classes are not considered, so NONE does not cover that rule.
LBLK_RULE LBLK_RULES::check_change(const TALLY& tally, const int* ales, int count, const LALE_ATOM* const* before,
                                   const LALE_ATOM* const* after) const {
    constexpr int SITES = LALE_ENGINE::SITES;
    count = count < MAX_CHANGED_ALES ? count : MAX_CHANGED_ALES;  // by value: bound to a reference, the member becomes a unique symbol
    for (int k = 0; k < count; ++k) {
        const LALE_ATOM* const* ale = after + k * SITES;
        // An ALE emptied by the change has no ALE rule to break; its old signals are still taken
        // off below.
        if (std::all_of(ale, ale + SITES, [](const LALE_ATOM* n) { return n == nullptr; })) continue;
        const LBLK_RULE r = m_ale.check(ales[k], ale, nullptr);
        if (r != LBLK_RULE::NONE) return r;
    }
    // Per ALE and side: two LUTs of 8 data signals, or four registers of
    // data and three controls, on the input side.
    USE_CHANGES<MAX_CHANGED_ALES * 2 * 2 * LALE_ATOM::MAX_DATA> outside;
    USE_CHANGES<MAX_CHANGED_ALES * 2 * LALE_ENGINE::REGISTERS_PER_ALE> controls[LALE_ATOM::CONTROLS];
    int wide = static_cast<int>(tally.wide);
    for (int k = 0; k < count; ++k)
        for (int side = 0; side < 2; ++side) {
            const LALE_ATOM* const* atoms = (side == 0 ? before : after) + k * SITES;
            // Each side is read with its own LUTs, so a register that stays while its LUT moves
            // away is seen to gain an outside data signal.
            const int by = side == 0 ? -1 : 1;
            for (int p = 0; p < SITES; ++p) {
                if (atoms[p] == nullptr) continue;
                visit_block_signals(
                    *atoms[p], atoms[LALE_ENGINE::half_ale_lut(p)],
                    [&](int port, const CDB_ATOM_OTERM* s) {
                        if (port < 0)
                            outside.add(s, by);
                        else
                            controls[port].add(s, by);
                    },
                    [&]() { wide += by; });
            }
        }
    // Example with a limit of two clocks: the tally holds a:4 and b:1, and the register on b is
    // replaced by one on c. b drops out and c comes in, the count stays 2 and the change passes.
    for (int c = 0; c < LALE_ATOM::CONTROLS; ++c)
        if (controls[c].count_after(tally.controls[c]) > m_limits[c]) return CONTROL_RULES[c];
    // Each too wide LUT counts as one signal more, as it does in the full check.
    if (outside.count_after(tally.outside) + wide > MAX_OUTSIDE_SIGNALS) return LBLK_RULE::OUTSIDE_SIGNALS;
    return LBLK_RULE::NONE;
}
