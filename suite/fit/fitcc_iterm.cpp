/*
 * Compares input terminals by what drives them, looking through the hierarchy with FLATTEN. The
 * register comparison builds on the plain one, applying it to the registers' own inputs one level
 * back.
 */
#include "suite/fit/fitcc_iterm.h"

#include "suite/cdb/cdb_atom_netlist.h"

bool iterms_are_identical(const CDB_ATOM_NODE*, const CDB_ATOM_NODE*, const CDB_ATOM_ITERM* iterm1,
                          const CDB_ATOM_ITERM* iterm2) {
    // Two nulls compare equal, which lets a port absent from both registers count as a match
    // below.
    if (iterm1 == nullptr || iterm2 == nullptr) return iterm1 == iterm2;
    if (iterm1->is_inverted() != iterm2->is_inverted()) return false;
    const CDB_ATOM_OTERM* s1 = iterm1->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_OTERM* s2 = iterm2->get_source(CDB_TRAVERSE::FLATTEN);
    // Ties are compared only when neither terminal has a source; a driven terminal never matches
    // an undriven one.
    if (s1 != nullptr || s2 != nullptr) return s1 == s2;
    return iterm1->get_tie() == iterm2->get_tie();
}

bool iterms_are_from_different_but_equivalent_registers(const CDB_ATOM_NODE*, const CDB_ATOM_NODE*,
                                                        const CDB_ATOM_ITERM* iterm1, const CDB_ATOM_ITERM* iterm2) {
    if (iterm1 == nullptr || iterm2 == nullptr || iterm1->is_inverted() || iterm2->is_inverted()) return false;
    const CDB_ATOM_OTERM* s1 = iterm1->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_OTERM* s2 = iterm2->get_source(CDB_TRAVERSE::FLATTEN);
    // A shared source means the same register output, not a different one.
    if (s1 == nullptr || s2 == nullptr || s1 == s2) return false;
    const CDB_ATOM_NODE* r1 = s1->get_node();
    const CDB_ATOM_NODE* r2 = s2->get_node();
    if (!r1->is_ff() || !r2->is_ff() || r1->get_mode() != r2->get_mode()) return false;
    if (s1->get_port_type() != CDB_OPORT_Q || s2->get_port_type() != CDB_OPORT_Q) return false;
    // Only index 0 of these five ports is compared; one mismatch is enough to reject the pair.
    for (std::uint32_t port : {CDB_IPORT_D, CDB_IPORT_CLK, CDB_IPORT_ENA, CDB_IPORT_CLRN, CDB_IPORT_SCLR})
        if (!iterms_are_identical(r1, r2, r1->get_input_term_by_type(port, 0), r2->get_input_term_by_type(port, 0)))
            return false;
    return true;
}
