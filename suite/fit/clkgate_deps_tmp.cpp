// Bodies of the pieces that the clock-gate fanout rewirer needs from other
// work packages (see clkgate_deps_tmp.h); they move to their homes when
// those land.
#include "suite/fit/clkgate_deps_tmp.h"

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"

namespace {
// Builds the journal name of a terminal. An atom with an empty path is named by its id instead, so
// index 0 on atom 7 reads "#7.", the port label, then "[0]".
std::string terminal_label(const CDB_ATOM_NODE* atom, bool input, std::uint32_t port, std::uint16_t index) {
    std::string path = atom->get_string_hpath();
    if (path.empty()) path = "#" + std::to_string(atom->get_id());
    return path + "." + cdb_vocabulary_port_label(input, port) + "[" + std::to_string(index) + "]";
}
std::string label(const CDB_ATOM_ITERM* t) {
    return terminal_label(t->get_node(), true, t->get_port_type(), t->get_literal_index());
}
std::string label(const CDB_ATOM_OTERM* t) {
    return terminal_label(t->get_node(), false, t->get_port_type(), t->get_literal_index());
}
}  // namespace

bool FITCC_DESIGN::break_connection_between_iterm_and_oterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) {
    // Recorded before the check, so a refused call is journalled as well.
    suite::record("FITCC_DESIGN::break_connection_between_iterm_and_oterm", label(iterm), label(oterm));
    // The two terminals must be connected to each other right now; if iterm has another source or
    // none, the netlist stays unchanged and the caller gets false.
    if (iterm->get_source() != oterm) return false;
    iterm->disconnect_from_source();
    return true;
}

void FITCC_DESIGN::insert_fanout(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
    suite::record("FITCC_DESIGN::insert_fanout", label(oterm), label(iterm));
    oterm->insert_fanout(iterm);
}

// Flip-flops count only through is_periphery_ff, so one in an ordinary mode is not held to the
// periphery.
bool CUT_ATOM_UTIL::must_be_in_periphery(const CDB_ATOM_NODE* atom) {
    return atom->is_io_pad() || atom->is_io_ibuf() || atom->is_io_obuf() || atom->is_pll() || atom->is_clkbuf() ||
           is_periphery_ff(atom);
}

bool CUT_ATOM_UTIL::is_periphery_ff(const CDB_ATOM_NODE* atom) {
    const std::uint16_t mode = atom->get_mode();
    // The mode is compared only for flip-flops, so another kind of atom carrying an equal mode
    // value does not match.
    return atom->is_ff() && (mode == CDB_MODE_IO_INPUT_FF || mode == CDB_MODE_IO_OUTPUT_FF || mode == CDB_MODE_IO_OE_FF);
}
