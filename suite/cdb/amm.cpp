#include "suite/cdb/amm.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"


AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist, int algorithm, FITCC_RDB_TABLE* table)
    : m_netlist(netlist), m_algorithm(algorithm), m_table(table) {
    suite::ledger_add("AMM_ATOM_MOD_UTILITY", this);
    suite::record("AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY", algorithm);
}

AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY() {
    suite::ledger_remove("AMM_ATOM_MOD_UTILITY", this);
    suite::record("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY", m_algorithm);
}

void AMM_ATOM_MOD_UTILITY::report_iterm_modification(CDB_ATOM_ITERM* iterm) {
    suite::record("AMM_ATOM_MOD_UTILITY::report_iterm_modification", cdb_terminal_label(iterm));
    if (iterm) m_modified.push_back(iterm);
}

void AMM_ATOM_MOD_UTILITY::disconnect_iterm(CDB_ATOM_ITERM* iterm, bool to_ground) {
    suite::record("AMM_ATOM_MOD_UTILITY::disconnect_iterm", cdb_terminal_label(iterm), to_ground);
    if (iterm == nullptr) return;
    iterm->disconnect_from_source(to_ground ? CDB_ATOM_TIE_GND : iterm->get_tie());
    m_modified.push_back(iterm);
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::copy_iterm_connection(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* atom,
                                                            std::uint32_t port, std::uint16_t index) {
    CDB_ATOM_ITERM* to = atom ? atom->create_input_term(port, index) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::copy_iterm_connection", cdb_terminal_label(from), cdb_terminal_label(to));
    if (from == nullptr || to == nullptr) return nullptr;
    if (from->get_source() != nullptr)
        to->set_source(from->get_source());
    else
        to->disconnect_from_source(from->get_tie());
    to->set_invert(from->is_inverted());
    m_modified.push_back(to);
    return to;
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::connect(CDB_ATOM_NODE* src, std::uint32_t oport, std::uint16_t oindex,
                                              CDB_ATOM_NODE* dst, std::uint32_t iport, std::uint16_t iindex) {
    CDB_ATOM_OTERM* out = src && dst ? src->create_output_term(oport, oindex) : nullptr;
    CDB_ATOM_ITERM* in = out ? dst->create_input_term(iport, iindex) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::connect", cdb_terminal_label(src, false, oport, oindex), cdb_terminal_label(in));
    if (in == nullptr) return nullptr;
    out->insert_fanout(in);
    m_modified.push_back(in);
    return in;
}

bool AMM_ATOM_MOD_UTILITY::reset(bool flag) {
    suite::record("AMM_ATOM_MOD_UTILITY::reset", flag);
    m_modified.clear();
    return true;
}
