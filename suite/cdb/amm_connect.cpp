// Connections made through the atom-modification utility.
#include <string>

#include "suite/base/journal.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"

namespace {
std::string terminal_label(const CDB_ATOM_NODE* atom, bool input, std::uint32_t port, std::uint16_t index) {
    std::string path = atom->get_string_hpath();
    // An atom without a name has an empty path, so its id stands in for it: input index 0 of an
    // unnamed atom 12 is labelled "#12.<port>[0]".
    if (path.empty()) path = "#" + std::to_string(atom->get_id());
    return path + "." + cdb_vocabulary_port_label(input, port) + "[" + std::to_string(index) + "]";
}
}  // namespace

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::copy_iterm_connection(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* atom,
                                                            std::uint32_t port, std::uint16_t index) {
    // Both labels are built from port types and indices alone, so the entry reads the same whether
    // create_input_term then finds the terminal or makes it.
    suite::record("AMM_ATOM_MOD_UTILITY::copy_iterm_connection",
                  terminal_label(from->get_node(), true, from->get_port_type(), from->get_literal_index()),
                  terminal_label(atom, true, port, index));
    CDB_ATOM_ITERM* to = atom->create_input_term(port, index);
    if (CDB_ATOM_OTERM* source = from->get_source()) {
        // set_source clears a tie, and the other branch hands the tie over instead, so the copy
        // ends with either a source or a tie.
        to->set_source(source);
    } else {
        to->disconnect_from_source(from->get_tie());
    }
    to->set_invert(from->is_inverted());
    m_modified.push_back(to);
    return to;
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::connect(CDB_ATOM_NODE* src, std::uint32_t oport, std::uint16_t oindex,
                                              CDB_ATOM_NODE* dst, std::uint32_t iport, std::uint16_t iindex) {
    suite::record("AMM_ATOM_MOD_UTILITY::connect", terminal_label(src, false, oport, oindex),
                  terminal_label(dst, true, iport, iindex));
    CDB_ATOM_OTERM* o = src->create_output_term(oport, oindex);
    CDB_ATOM_ITERM* i = dst->create_input_term(iport, iindex);
    // insert_fanout goes through set_source, so an input that already had a driver leaves that
    // driver's chain and lands at the end of this one.
    o->insert_fanout(i);
    m_modified.push_back(i);
    return i;
}
