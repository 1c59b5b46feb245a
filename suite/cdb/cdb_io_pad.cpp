/*
 * Decides whether an atom acts as a pad, in which direction, and which output buffer drives it.
 * Each question splits the same way: a real pad atom is judged by which of its two sides is
 * connected, another atom by the design pin that cdb_pad_pin reaches through it. Connections are
 * followed with LOCAL traversal, and nothing is stored, so the answers follow the netlist as it
 * stands.
 */
#include "suite/cdb/cdb_io_pad.h"

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

namespace {

// A design pin: a port atom of a netlist without parent box.
bool is_design_pin(const CDB_ATOM_NODE* atom) {
    return atom != nullptr && atom->is_port() && atom->get_parent_netlist() != nullptr &&
           atom->get_parent_netlist()->get_parent_blackbox() == nullptr;
}

// Reads index 0 of the port type; a missing terminal and an undriven one both give null.
CDB_ATOM_NODE* driver(const CDB_ATOM_NODE* atom, std::uint32_t port_type) {
    const CDB_ATOM_ITERM* in = atom->get_input_term_by_type(port_type, 0);
    const CDB_ATOM_OTERM* src = in != nullptr ? in->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    return src != nullptr ? src->get_node() : nullptr;
}

// Pad atom sides: driven on PADIN (output side), PADOUT with a fan-out
// (input side).
std::pair<bool, bool> pad_atom_sides(const CDB_ATOM_NODE* pad) {
    const CDB_ATOM_OTERM* out = pad->get_output_term_by_type(CDB_OPORT_PADOUT, 0);
    // The order is input side, then output side, and the callers unpack it by position as [in,
    // out].
    return {out != nullptr && out->has_fanout(CDB_TRAVERSE::LOCAL), driver(pad, CDB_IPORT_PADIN) != nullptr};
}

}  // namespace

CDB_ATOM_NODE* cdb_pad_pin(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return nullptr;
    if (atom->is_io_ibuf()) {
        CDB_ATOM_NODE* pin = driver(atom, CDB_IPORT_PADIN);
        // The driver may be another kind of node or a pin inside a box; both leave the buffer
        // without a pin.
        return is_design_pin(pin) && (pin->is_input() || pin->is_bidir()) ? pin : nullptr;
    }
    if (atom->is_io_obuf()) {
        const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(CDB_OPORT_PADOUT, 0);
        if (out == nullptr) return nullptr;
        // The first matching output pin in fan-out order is the answer; other sinks on the net are
        // passed over.
        for (const CDB_ATOM_ITERM* t : out->cfanout(CDB_TRAVERSE::LOCAL))
            if (is_design_pin(t->get_node()) && t->get_node()->is_output()) return t->get_node();
    }
    return nullptr;
}

bool cdb_atom_is_pad(const CDB_ATOM_NODE* atom) {
    return atom != nullptr && (atom->is_io_pad() || cdb_pad_pin(atom) != nullptr);
}

bool cdb_pad_is_input(const CDB_ATOM_NODE* pad) {
    if (pad != nullptr && pad->is_io_pad()) {
        const auto [in, out] = pad_atom_sides(pad);
        // A pad with both sides connected is neither input nor output here, just bidirectional;
        // one with no side connected fails all three tests.
        return in && !out;
    }
    const CDB_ATOM_NODE* pin = cdb_pad_pin(pad);
    return pin != nullptr && pin->is_input();
}

bool cdb_pad_is_output(const CDB_ATOM_NODE* pad) {
    if (pad != nullptr && pad->is_io_pad()) {
        const auto [in, out] = pad_atom_sides(pad);
        return out && !in;
    }
    const CDB_ATOM_NODE* pin = cdb_pad_pin(pad);
    return pin != nullptr && pin->is_output();
}

bool cdb_pad_is_bidir(const CDB_ATOM_NODE* pad) {
    if (pad != nullptr && pad->is_io_pad()) {
        const auto [in, out] = pad_atom_sides(pad);
        return in && out;
    }
    const CDB_ATOM_NODE* pin = cdb_pad_pin(pad);
    return pin != nullptr && pin->is_bidir();
}

CDB_ATOM_NODE* cdb_pad_output_buffer(const CDB_ATOM_NODE* pad) {
    if (pad == nullptr) return nullptr;
    CDB_ATOM_NODE* buffer = nullptr;
    if (pad->is_io_pad()) {
        buffer = driver(pad, CDB_IPORT_PADIN);
    } else if (CDB_ATOM_NODE* pin = cdb_pad_pin(pad)) {
        // An atom with a pin that is not an output buffer is an input buffer, so the way leads
        // over the pin to what drives its D input.
        buffer = pad->is_io_obuf() ? const_cast<CDB_ATOM_NODE*>(pad) : driver(pin, CDB_IPORT_D);
    }
    // The driver found can be an ordinary cell, hence the kind test at the end.
    return buffer != nullptr && buffer->is_io_obuf() ? buffer : nullptr;
}
