/*
 * Turns a parsed BLIF model into a design of one root partition. A first pass creates the input
 * pins with their buffers, the LUT atoms and the registers, and records in `signals` what drives
 * each signal name. A second pass connects the loads through `connect`, so a cover may read a
 * signal that the model defines further down. Output buffers and pins follow, and clock marking
 * comes last because it looks at finished connections. Registers that hold the complement of their
 * signal are compensated wherever they are read: in the LUT mask of a cover, or by an inverted
 * terminal elsewhere.
 */
#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/blif.h"
#include "suite/io/blif_yosys.h"
#include "suite/io/design_json.h"

namespace suite::io {

namespace {

// A signal is driven by an output terminal or is a constant.
struct SIGNAL {
    // Null for a constant signal; `connect` tests this field first and looks at `constant` only
    // when it is null.
    CDB_ATOM_OTERM* driver = nullptr;
    int constant = -1;  // 0 or 1 for constant covers
};

// Indexed by an input's position in its cover, the same k that blif_mask_invert_input receives, so
// terminals and mask share one numbering.
const std::uint32_t LUT_INPUTS[6] = {CDB_IPORT_DATAA, CDB_IPORT_DATAB, CDB_IPORT_DATAC,
                                     CDB_IPORT_DATAD, CDB_IPORT_DATAE, CDB_IPORT_DATAF};

// Atoms get only the terminals the circuit uses (a cover of two inputs
// needs two data inputs, not six).
CDB_ATOM_NODE* make_atom(CDB_ATOM_NETLIST* netlist, CDB_ATOM_KIND kind, const HDB_INSTANCE_NAME* name,
                         std::initializer_list<std::uint32_t> inputs, std::initializer_list<std::uint32_t> outputs) {
    CDB_ATOM_NODE* node = CDB_ATOM_FACTORY::create_bare_node(kind, CDB_VOCABULARY_NONE, netlist);
    for (std::uint32_t t : inputs) node->create_input_term(t, 0);
    for (std::uint32_t t : outputs) node->create_output_term(t, 0);
    node->set_instance_name(name);
    netlist->add_node(node);
    return node;
}

}  // namespace

// Works on the local `built` and moves it to *design only at the end, so a failed build leaves the
// caller's design as it was and puts "file:line: reason" in *error.
bool blif_build_design(const BLIF_MODEL& model, const std::string& file, DESIGN_DATA* design, std::string* error) {
    // Returns false so that a caller can report and leave in one statement.
    auto fail = [&](int line, const std::string& why) {
        *error = file + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    // Its cover_inverted and data_inverted are indexed like model.covers and model.latches, while
    // `stored` asks by signal name.
    const BLIF_COMPLEMENTS complements = blif_complements(model);
    auto stored = [&](const std::string& s) { return complements.stored.count(s) != 0; };
    DESIGN_DATA built;
    built.name = model.name;
    built.partitions.emplace_back();
    built.partitions[0].name = "root_partition";
    built.partitions[0].netlist = std::make_unique<CDB_ATOM_NETLIST>();
    CDB_ATOM_NETLIST* nl = built.partitions[0].netlist.get();

    struct DRIVEN {
        SIGNAL signal;
        int line;  // of its driver
    };
    // Keyed by the model's own strings, which outlive the build.
    std::unordered_map<std::string_view, DRIVEN> signals;
    // Each input, cover and latch drives one signal, so this is the largest number of entries the
    // map can reach.
    signals.reserve(model.inputs.size() + model.covers.size() + model.latches.size());
    std::unordered_set<std::string> input_names;
    // emplace keeps the first driver, and a false result means the signal already had one. The key
    // is a view of `s`, so pass a string of the model and not a temporary.
    auto drive = [&](const std::string& s, SIGNAL sig, int line) { return signals.emplace(s, DRIVEN{sig, line}).second; };
    // Only for use after `drive` has returned false, since at() needs the entry of the first
    // driver.
    auto driven_again = [&](const std::string& s, int line) {
        const int first = signals.at(s).line;
        if (input_names.count(s))
            return fail(line, "primary input '" + s + "' is driven again (listed at line " + std::to_string(first) + ")");
        return fail(line, "signal '" + s + "' has several drivers (first at line " + std::to_string(first) + ")");
    };
    auto line_of = [](const std::vector<int>& lines, size_t i) { return i < lines.size() ? lines[i] : 0; };

    // Atom names are the circuit's names with the reader's suffixes; two
    // atoms of one name (input "a~input" beside the buffer of input "a")
    // could not be told apart. Equal names are one interned name, so a bit
    // per name id tells.
    std::vector<bool> named;
    // Set this before calling `atom`, which copies it to clash_line when it meets a repeated name.
    int naming_line = 0;
    std::string clash;  // the first name of two atoms
    int clash_line = 0;
    auto atom = [&](CDB_ATOM_KIND kind, const std::string& name, std::initializer_list<std::uint32_t> inputs,
                    std::initializer_list<std::uint32_t> outputs) {
        // A clash is only noted here and the atom is still made; the caller asks `names_clash`
        // afterwards. Later clashes do not replace the first.
        const HDB_INSTANCE_NAME* interned = HDB_INSTANCE_NAME::intern(name);
        // No name (id 0) is one more name here, as before.
        const std::size_t id = interned != nullptr ? static_cast<std::size_t>(interned->get_id()) : 0;
        // Growing to at least double the size keeps repeated growth cheap: with 100 entries, id
        // 100 gives 200 and id 500 gives 501.
        if (id >= named.size()) named.resize(std::max(2 * named.size(), id + 1), false);
        if (named[id] && clash.empty()) {
            clash = name;
            clash_line = naming_line;
        }
        named[id] = true;
        return make_atom(nl, kind, interned, inputs, outputs);
    };
    // True when a clash was noted. `fail` returns false, so its negation fills *error and still
    // yields true.
    auto names_clash = [&] { return !clash.empty() && !fail(clash_line, "'" + clash + "' names two atoms"); };

    // A cell driving a primary output would share the output pin's name.
    const std::unordered_set<std::string> output_names(model.outputs.begin(), model.outputs.end());
    auto cell_name = [&](const std::string& signal, const char* suffix) {
        // If a LUT drives output "y", the LUT is named "y~lut" and the pin keeps "y"; a signal
        // that is no output gives its cell the plain name.
        return output_names.count(signal) ? signal + suffix : signal;
    };

    // Clock of latches that name none: the single control the model uses.
    std::unordered_set<std::string> controls;
    // Indexed by cover. An entry stays null for a constant cover, which gets no atom, and the
    // connection pass skips it.
    std::vector<CDB_ATOM_NODE*> luts(model.covers.size(), nullptr);
    std::vector<CDB_ATOM_NODE*> ffs;
    ffs.reserve(model.latches.size());
    for (const BLIF_LATCH& l : model.latches)
        if (!l.control.empty() && l.control != "NIL") controls.insert(l.control);

    std::unordered_set<std::string> seen_outputs;
    for (size_t oi = 0; oi < model.outputs.size(); ++oi)
        if (!seen_outputs.insert(model.outputs[oi]).second)
            return fail(line_of(model.output_lines, oi), "output '" + model.outputs[oi] + "' listed twice");
    // The path is pin, then "~input" buffer, then signal: loads connect to the buffer's output,
    // not to the pin.
    for (size_t ii = 0; ii < model.inputs.size(); ++ii) {
        const std::string& in = model.inputs[ii];
        const int line = line_of(model.input_lines, ii);
        if (!input_names.insert(in).second) return fail(line, "input '" + in + "' listed twice");
        naming_line = line;
        CDB_ATOM_NODE* pin = atom(CDB_ATOM_KIND::PORT_IN, in, {}, {CDB_OPORT_PORTOUT});
        CDB_ATOM_NODE* buf = atom(CDB_ATOM_KIND::IO_IBUF, in + "~input", {CDB_IPORT_PADIN}, {CDB_OPORT_O});
        if (names_clash()) return false;
        buf->get_input_term_by_type(CDB_IPORT_PADIN, 0)->set_source(pin->get_output_term_by_type(CDB_OPORT_PORTOUT, 0));
        // The result needs no check, because only inputs have been recorded so far and a repeated
        // input was refused above.
        drive(in, SIGNAL{buf->get_output_term_by_type(CDB_OPORT_O, 0), -1}, line);
    }
    for (size_t ci = 0; ci < model.covers.size(); ++ci) {
        const BLIF_COVER& c = model.covers[ci];
        SIGNAL sig;
        // A cover without inputs is a constant: bit 0 of its mask is the value, and `connect`
        // later ties the loads instead of wiring them.
        if (c.inputs.empty()) {
            std::uint64_t mask = 0;
            std::string reason;
            if (!blif_cover_mask(c, &mask, &reason)) return fail(c.line, reason);
            sig.constant = static_cast<int>(mask & 1u);
        } else {
            naming_line = c.line;
            // Made without inputs; the connection pass creates one terminal for each cover input.
            CDB_ATOM_NODE* lut = luts[ci] = atom(CDB_ATOM_KIND::LCELL, cell_name(c.output, "~lut"), {}, {CDB_OPORT_COMBOUT});
            std::uint64_t mask = 0;
            std::string reason;
            if (!blif_cover_mask(c, &mask, &reason)) return fail(c.line, reason);
            const unsigned n = static_cast<unsigned>(c.inputs.size());
            // Ones for the 2^n rows of the mask: n = 2 gives (1 << 4) - 1 = 0xF. Six inputs need
            // all 64 bits, and shifting a 64-bit value by 64 is undefined, hence the separate
            // case.
            const std::uint64_t all = n == 6 ? ~std::uint64_t(0) : (std::uint64_t(1) << (1u << n)) - 1;
            // Inverts the output within the used rows, so a two-input AND, 0x8, becomes 0x7.
            if (complements.cover_inverted[ci]) mask = ~mask & all;
            // Inputs read from complemented registers are corrected in the mask, which is why the
            // connection pass gives covers no inversion.
            for (unsigned k = 0; k < n; ++k)
                if (stored(c.inputs[k])) mask = blif_mask_invert_input(mask, n, k);
            nl->set_lutmask(lut, CDB_LUTMASK{static_cast<std::uint8_t>(n), mask});
            sig.driver = lut->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        }
        // Checked ahead of the name clash: two covers of one signal also produce two atoms of one
        // name, and the message about several drivers says more.
        if (!drive(c.output, sig, c.line)) return driven_again(c.output, c.line);
        if (names_clash()) return false;
    }
    for (const BLIF_LATCH& l : model.latches) {
        if (l.type == "as") return fail(l.line, "asynchronous latches are not supported");
        // Registers are edge-triggered; a transparent latch (Yosys writes its
        // $_DLATCH_ cells this way) would silently change the design.
        if (l.type == "ah" || l.type == "al")
            return fail(l.line, "level-sensitive latches ('" + l.type + "') are not supported; registers are edge-triggered");
        naming_line = l.line;
        CDB_ATOM_NODE* ff = atom(CDB_ATOM_KIND::FF, cell_name(l.output, "~reg"), {CDB_IPORT_D, CDB_IPORT_CLK}, {CDB_OPORT_Q});
        ffs.push_back(ff);
        if (!drive(l.output, SIGNAL{ff->get_output_term_by_type(CDB_OPORT_Q, 0), -1}, l.line))
            return driven_again(l.output, l.line);
        if (names_clash()) return false;
    }

    // Connect loads once every driver is known; `invert` reads the signal
    // inverted (a constant as the other constant).
    auto connect = [&](const std::string& s, CDB_ATOM_ITERM* term, int line, bool invert) {
        // Fails on a name that nothing drives. Otherwise the terminal gets either a source or a
        // tie, with the inversion already included in a tie.
        auto it = signals.find(s);
        if (it == signals.end()) return fail(line, "signal '" + s + "' has no driver");
        const SIGNAL& sig = it->second.signal;
        if (sig.driver) {
            term->set_source(sig.driver);
            if (invert) term->set_invert(true);
        } else if ((sig.constant == 1) != invert) {
            // Reached for constant 1 read plainly or constant 0 read inverted.
            term->set_vcc();
        } else {
            term->set_gnd();
        }
        return true;
    };
    for (size_t ci = 0; ci < model.covers.size(); ++ci) {
        const BLIF_COVER& c = model.covers[ci];
        CDB_ATOM_NODE* lut = luts[ci];
        if (!lut) continue;
        for (size_t k = 0; k < c.inputs.size(); ++k)
            if (!connect(c.inputs[k], lut->create_input_term(LUT_INPUTS[k], 0), c.line, false)) return false;
    }
    // `ffs` was filled in latch order, so li selects the atom of the same latch. The two
    // inversions of the data input cancel when both the source and this register hold complements.
    for (size_t li = 0; li < model.latches.size(); ++li) {
        const BLIF_LATCH& l = model.latches[li];
        CDB_ATOM_NODE* ff = ffs[li];
        // A register holding its complement takes its data inverted; a
        // reader of such a register reads it inverted.
        if (!connect(l.input, ff->get_input_term_by_type(CDB_IPORT_D, 0), l.line,
                     complements.data_inverted[li] != stored(l.input)))
            return false;
        // "NIL" and an empty control both mean that the latch names no clock.
        std::string clock = l.control == "NIL" ? "" : l.control;
        if (clock.empty()) {
            if (controls.size() != 1)
                return fail(l.line, "latch '" + l.output + "' names no clock and the model has no single clock");
            clock = *controls.begin();
        }
        CDB_ATOM_ITERM* clk = ff->get_input_term_by_type(CDB_IPORT_CLK, 0);
        if (!connect(clock, clk, l.line, stored(clock))) return false;
        // Toggled rather than set: a falling-edge latch whose clock comes from a complemented
        // register is inverted twice, which is no inversion.
        if (l.type == "fe") clk->set_invert(!clk->is_inverted());
        // Controls of flip-flop cells; CLRN clears when low, so an active-high
        // reset drives it inverted.
        const struct {
            // Refers into the current latch `l`, so the table is valid only within this iteration.
            const BLIF_CONTROL& control;
            std::uint32_t port;
            bool invert;
        } cell_controls[] = {{l.enable, CDB_IPORT_ENA, l.enable.active_low},
                             {l.sync_reset, CDB_IPORT_SCLR, l.sync_reset.active_low},
                             {l.async_reset, CDB_IPORT_CLRN, !l.async_reset.active_low}};
        for (const auto& c : cell_controls) {
            if (c.control.signal.empty()) continue;
            CDB_ATOM_ITERM* term = ff->create_input_term(c.port, 0);
            if (!connect(c.control.signal, term, l.line, stored(c.control.signal))) return false;
            // Combines the port's polarity with any inversion `connect` has set. An active-low
            // enable read from a complemented register ends up not inverted.
            term->set_invert(term->is_inverted() != c.invert);
        }
    }
    // Mirrors the inputs: signal, then "~output" buffer, then a pin with the output's own name.
    for (size_t oi = 0; oi < model.outputs.size(); ++oi) {
        const std::string& out = model.outputs[oi];
        naming_line = line_of(model.output_lines, oi);
        CDB_ATOM_NODE* buf = atom(CDB_ATOM_KIND::IO_OBUF, out + "~output", {CDB_IPORT_I}, {CDB_OPORT_PADOUT});
        CDB_ATOM_NODE* pin = atom(CDB_ATOM_KIND::PORT_OUT, out, {CDB_IPORT_D}, {});
        if (names_clash()) return false;
        pin->get_input_term_by_type(CDB_IPORT_D, 0)->set_source(buf->get_output_term_by_type(CDB_OPORT_PADOUT, 0));
        if (!connect(out, buf->get_input_term_by_type(CDB_IPORT_I, 0), line_of(model.output_lines, oi), stored(out)))
            return false;
    }
    // Needs the clock terminals connected, since it looks at what drives them.
    design_mark_global_clocks(built);
    *design = std::move(built);
    return true;
}

}  // namespace suite::io
