#include "suite/cdb/amm.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"

namespace {
// "<atom path>.<port>[<index>]" of an input terminal.
std::string iterm_label(const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr) return "null";
    const CDB_ATOM_NODE* atom = iterm->get_node();
    std::string path = atom ? atom->get_string_hpath() : std::string();
    if (path.empty() && atom) path = "#" + std::to_string(atom->get_id());
    const char* port = cdb_vocabulary_input_port_name(iterm->get_port_type());
    std::string p = (port && *port) ? port : "#" + std::to_string(iterm->get_port_type());
    return path + "." + p + "[" + std::to_string(iterm->get_literal_index()) + "]";
}
}  // namespace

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
    suite::record("AMM_ATOM_MOD_UTILITY::report_iterm_modification", iterm_label(iterm));
    if (iterm) m_modified.push_back(iterm);
}

void AMM_ATOM_MOD_UTILITY::disconnect_iterm(CDB_ATOM_ITERM* iterm, bool to_ground) {
    suite::record("AMM_ATOM_MOD_UTILITY::disconnect_iterm", iterm_label(iterm), to_ground);
    if (iterm == nullptr) return;
    iterm->disconnect_from_source(to_ground ? CDB_ATOM_TIE_GND : iterm->get_tie());
    m_modified.push_back(iterm);
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::copy_iterm_connection(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* atom,
                                                            std::uint32_t port, std::uint16_t index) {
    CDB_ATOM_ITERM* to = atom ? atom->create_input_term(port, index) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::copy_iterm_connection", iterm_label(from), iterm_label(to));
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
    const std::string from = src ? src->get_string_hpath() + "." + cdb_vocabulary_port_label(false, oport) + "[" +
                                       std::to_string(oindex) + "]"
                                 : std::string("null");
    suite::record("AMM_ATOM_MOD_UTILITY::connect", from, in ? iterm_label(in) : std::string("null"));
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
