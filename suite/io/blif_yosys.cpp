/*
 * Decodes flip-flop cell names into BLIF_LATCH records, works out where registers that reset to
 * one need inversions, and folds constants through covers. blif_yosys_register is driven by
 * tables: the letters of a cell name give its edge, polarities and reset value, and decide which
 * ports it must have. blif_complements only reports on a model, while blif_fold_constant_covers
 * rewrites its covers. Folding removes cover inputs, so complements worked out before it would
 * count readers that are gone.
 */
#include "suite/io/blif_yosys.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace suite::io {

namespace {

enum class RESET { NONE, SYNC, ASYNC };

// The flip-flop cells the register can take. `fields` names the meaning of
// each letter between the prefix and the closing '_': C clock edge, R reset
// polarity, V reset value, E enable polarity.
struct FAMILY {
    const char* prefix;
    const char* fields;
    RESET reset;
};

// Entries can share a prefix because the number of letters tells them apart: $_DFF_P_ has one and
// fits C, $_DFF_PN0_ has three and fits CRV.
const FAMILY FAMILIES[] = {
    {"$_DFF_", "C", RESET::NONE},      {"$_DFFE_", "CE", RESET::NONE},
    {"$_DFF_", "CRV", RESET::ASYNC},   {"$_DFFE_", "CRVE", RESET::ASYNC},
    {"$_SDFF_", "CRV", RESET::SYNC},   {"$_SDFFE_", "CRVE", RESET::SYNC},
    {"$_SDFFCE_", "CRVE", RESET::SYNC},
};

// Cells no Yosys pass turns into the supported ones.
struct UNMAPPABLE {
    const char* prefix;
    const char* what;
};

// Each prefix includes its closing underscore, so $_DFFSR_ does not also catch $_DFFSRE_.
const UNMAPPABLE UNMAPPABLES[] = {
    {"$_DFFSR_", "asynchronous set and reset"},  {"$_DFFSRE_", "asynchronous set and reset"},
    {"$_ALDFF_", "asynchronous load"},           {"$_ALDFFE_", "asynchronous load"},
    {"$_DLATCH_", "latch"},                      {"$_DLATCHSR_", "latch"},
    {"$_SR_", "set-reset latch"},                {"$_FF_", "register without a clock"},
};

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The letters of `cell` after `family`'s prefix, when they fit its fields.
bool match(const std::string& cell, const FAMILY& family, std::string* letters) {
    // The name must be prefix, letters and one underscore, with nothing after it: $_DFFE_ with
    // CRVE needs 7 + 4 + 1 = 12 characters.
    const size_t p = std::strlen(family.prefix), n = std::strlen(family.fields);
    if (!starts_with(cell, family.prefix) || cell.size() != p + n + 1 || cell.back() != '_') return false;
    *letters = cell.substr(p, n);
    // The letters are already stored when one is refused here, so the caller may use them only
    // after a true return.
    for (size_t k = 0; k < n; ++k) {
        const char c = (*letters)[k];
        const bool ok = family.fields[k] == 'V' ? (c == '0' || c == '1') : (c == 'N' || c == 'P');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Builds the register in a local and hands it over at the end, so reg is untouched unless the
// result is REGISTER. For $_DFF_PN0_ the letters are C=P, R=N and V=0: a rising edge and an
// active-low asynchronous reset to 0.
BLIF_CELL_READ blif_yosys_register(const std::vector<std::string>& words, BLIF_LATCH* reg, std::string* reason) {
    if (words.size() < 2) return BLIF_CELL_READ::UNKNOWN;
    const std::string& cell = words[1];
    const std::string named = "cell '" + cell + "'";
    for (const UNMAPPABLE& u : UNMAPPABLES)
        if (starts_with(cell, u.prefix)) {
            *reason = named + " (" + u.what +
                      ") cannot be loaded, and neither 'dffunmap' nor 'dfflegalize' maps it to the supported "
                      "registers; change the design";
            return BLIF_CELL_READ::REFUSED;
        }
    const FAMILY* family = nullptr;
    std::string letters;
    for (const FAMILY& f : FAMILIES)
        if (match(cell, f, &letters)) {
            family = &f;
            break;
        }
    if (!family) return BLIF_CELL_READ::UNKNOWN;
    std::map<char, char> letter;  // field -> its letter
    for (size_t k = 0; k < letters.size(); ++k) letter[family->fields[k]] = letters[k];
    // Ports: always C, D and Q; E with an enable; R with a reset.
    std::map<char, std::string> ports{{'C', ""}, {'D', ""}, {'Q', ""}};
    // Indexing creates an empty entry, which makes the port both allowed and required in the
    // checks below.
    if (letter.count('E')) ports['E'];
    if (family->reset != RESET::NONE) ports['R'];
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        const size_t eq = w.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w.size()) {
            *reason = named + ": malformed connection '" + w + "'";
            return BLIF_CELL_READ::REFUSED;
        }
        // Port names are single letters, so a longer name goes straight to the error for an
        // unknown port.
        auto it = eq == 1 ? ports.find(w[0]) : ports.end();
        if (it == ports.end()) {
            *reason = named + " has no port '" + w.substr(0, eq) + "'";
            return BLIF_CELL_READ::REFUSED;
        }
        // An empty signal marks a port not yet connected. This holds because a connection with
        // nothing after the equals sign was refused above.
        if (!it->second.empty()) {
            *reason = named + " connects port '" + w.substr(0, eq) + "' twice";
            return BLIF_CELL_READ::REFUSED;
        }
        it->second = w.substr(eq + 1);
    }
    for (const auto& [port, signal] : ports)
        if (signal.empty()) {
            *reason = named + " leaves port '" + std::string(1, port) + "' unconnected";
            return BLIF_CELL_READ::REFUSED;
        }

    BLIF_LATCH r;
    r.input = ports['D'];
    r.output = ports['Q'];
    r.type = letter['C'] == 'N' ? "fe" : "re";
    r.control = ports['C'];
    if (letter.count('E')) r.enable = BLIF_CONTROL{ports['E'], letter['E'] == 'N'};
    // For a cell without a reset, letter['R'] creates a zero character, which is not N, so
    // active_low comes out false.
    const BLIF_CONTROL reset{family->reset == RESET::NONE ? "" : ports['R'], letter['R'] == 'N'};
    if (family->reset == RESET::SYNC) r.sync_reset = reset;
    if (family->reset == RESET::ASYNC) r.async_reset = reset;
    r.reset_to_one = letter.count('V') && letter['V'] == '1';
    *reg = std::move(r);
    return BLIF_CELL_READ::REGISTER;
}

// Collects the data signals of the registers that reset to one, counts their readers, then places
// one inversion per such register. The result is indexed by position in covers and latches, so it
// fits only while those lists keep their order. The local tables hold views into the model's
// strings.
BLIF_COMPLEMENTS blif_complements(const BLIF_MODEL& model) {
    BLIF_COMPLEMENTS out;
    out.cover_inverted.assign(model.covers.size(), false);
    out.data_inverted.assign(model.latches.size(), false);
    // Only the data signals of registers that reset to one are asked about:
    // their readers and driving covers are counted, no other signal's (a
    // table of every signal cost about 150 bytes per atom while loading).
    std::unordered_map<std::string_view, int> readers;
    for (const BLIF_LATCH& l : model.latches)
        if (l.reset_to_one) {
            out.stored.insert(l.output);
            readers.emplace(l.input, 0);
        }
    if (readers.empty()) return out;
    auto count = [&](const std::string& s) {
        if (auto it = readers.find(s); it != readers.end()) ++it->second;
    };
    // An output pin counts as a reader, since inverting the cover would invert the pin as well.
    for (const std::string& s : model.outputs) count(s);
    for (const BLIF_COVER& c : model.covers)
        for (const std::string& in : c.inputs) count(in);
    for (const BLIF_LATCH& l : model.latches)
        for (const std::string* s :
             {&l.input, &l.control, &l.enable.signal, &l.sync_reset.signal, &l.async_reset.signal})
            if (!s->empty()) count(*s);
    // Covers by output (the first of several; a signal with several drivers
    // is refused later).
    std::unordered_map<std::string_view, size_t> cover_of;
    for (size_t i = 0; i < model.covers.size(); ++i)
        if (readers.count(model.covers[i].output)) cover_of.emplace(model.covers[i].output, i);
    for (size_t li = 0; li < model.latches.size(); ++li) {
        const BLIF_LATCH& l = model.latches[li];
        if (!l.reset_to_one) continue;
        // A count of 1 is this register's own data input, so the driving cover can take the
        // inversion unseen by others. If the signal also feeds a pin or a second register, the
        // count is at least 2 and the inversion stays on the register's data. So it does for a
        // constant cover or a signal no cover drives.
        auto c = cover_of.find(l.input);
        if (c != cover_of.end() && !model.covers[c->second].inputs.empty() && readers.at(l.input) == 1)
            out.cover_inverted[c->second] = true;
        else
            out.data_inverted[li] = true;
    }
    return out;
}

// Bit c of the result is the old bit at c with bit k flipped. An AND of two inputs, mask 0x8,
// becomes 0x4 for k = 0: combination 2 now reads old bit 3. Needs k below inputs and at most six
// inputs.
std::uint64_t blif_mask_invert_input(std::uint64_t mask, unsigned inputs, unsigned k) {
    std::uint64_t out = 0;
    for (unsigned c = 0; c < (1u << inputs); ++c)
        if ((mask >> (c ^ (1u << k))) & 1u) out |= std::uint64_t(1) << c;
    return out;
}

// Runs a worklist that starts with the constant covers and gains the readers of each signal found
// constant. A cover with even one input not known to be constant is left as it is.
void blif_fold_constant_covers(BLIF_MODEL* model) {
    std::vector<size_t> work;
    for (size_t i = 0; i < model->covers.size(); ++i)
        if (model->covers[i].inputs.empty()) work.push_back(i);
    // Without a constant cover nothing folds: no tables of every signal
    // (about 200 bytes per atom while loading).
    if (work.empty()) return;

    // Model inputs and registers count as drivers too, so a constant cover that shares its signal
    // with one of them is not taken for the signal's value.
    std::unordered_map<std::string, int> drivers;
    for (const std::string& s : model->inputs) ++drivers[s];
    for (const BLIF_COVER& c : model->covers) ++drivers[c.output];
    for (const BLIF_LATCH& l : model->latches) ++drivers[l.output];

    std::unordered_map<std::string, std::vector<size_t>> readers;
    for (size_t i = 0; i < model->covers.size(); ++i)
        for (const std::string& in : model->covers[i].inputs) readers[in].push_back(i);
    std::unordered_map<std::string, bool> constant;  // signals whose one driver is a constant cover
    while (!work.empty()) {
        BLIF_COVER& c = model->covers[work.back()];
        work.pop_back();
        unsigned combination = 0;
        bool all_constant = true;
        // A cover comes back each time one of its inputs turns constant and folds once the last
        // has. A buffer with row 11 fed by constant 1 gets combination 1, and bit 1 of its mask
        // 0b10 makes it constant 1.
        for (size_t k = 0; k < c.inputs.size() && all_constant; ++k) {
            auto it = constant.find(c.inputs[k]);
            all_constant = it != constant.end();
            if (all_constant && it->second) combination |= 1u << k;
        }
        std::uint64_t mask = 0;
        std::string ignored;
        if (!all_constant || !blif_cover_mask(c, &mask, &ignored)) continue;
        const bool value = (mask >> combination) & 1u;
        c.inputs.clear();
        // Constant 0 is written as a cover without rows, which blif_cover_mask reads as mask 0.
        c.rows = value ? std::vector<std::string>{"1"} : std::vector<std::string>{};
        // emplace succeeds once per signal, so its readers are queued once and the loop ends, even
        // when a cover that lists a signal twice is taken up again.
        if (drivers[c.output] != 1 || !constant.emplace(c.output, value).second) continue;
        for (size_t r : readers[c.output]) work.push_back(r);
    }
}

}  // namespace suite::io
