// The atom factory's numbered entry, LUT-mask values, the connection test and
// the labels of atoms and terminals.
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"

namespace {
// Factory codes of a logic cell and of a port.
const int FACTORY_CODE_LCELL = 9;
const int FACTORY_CODE_PORT = 2;
}  // namespace

// Bits beyond the table's rows are cut away, so masks of equal function compare equal. With 2
// inputs there are 1 << 2 = 4 rows and the kept bits are (1 << 4) - 1 = 0xF.
void CDB_LUTMASK::set_value(std::uint8_t input_count, std::uint64_t value) {
    inputs = input_count;
    // Six inputs fill all 64 bits; the row count would then be a shift by 64, which the language
    // leaves undefined, so the value is taken whole.
    mask = input_count >= 6 ? value : value & ((std::uint64_t{1} << (std::uint64_t{1} << input_count)) - 1);
}

// The mask of a LUT that passes one input through: a row's bit is set where that input is 1 in the
// row number. For 2 inputs and input 1 these are rows 2 and 3, which gives 0xC.
std::uint64_t CDB_LUTMASK::imask(std::uint8_t inputs, unsigned input) {
    if (inputs > 6 || input >= inputs) return 0;
    std::uint64_t mask = 0;
    for (unsigned row = 0; row < (1u << inputs); ++row)
        if ((row >> input) & 1u) mask |= std::uint64_t{1} << row;
    return mask;
}

// The bool has no effect on the result. A port comes back with its D input already made, a logic
// cell without terminals added here.
CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(int factory_code, bool) {
    if (factory_code == FACTORY_CODE_PORT) {
        CDB_ATOM_NODE* port = create_node(CDB_ATOM_KIND::PORT_IN, nullptr);
        port->create_input_term(CDB_IPORT_D, 0);
        return port;
    }
    if (factory_code != FACTORY_CODE_LCELL)
        KORVANE_FAIL_IN("SUITE", "unknown atom factory code " + std::to_string(factory_code));
    return create_node(CDB_ATOM_KIND::LCELL, nullptr);
}

// ---- ports made after the fit ----
CDB_ATOM_NODE* cdb_port_view(CDB_ATOM_NODE* atom) { return atom != nullptr && atom->is_port() ? atom : nullptr; }

void cdb_port_init(CDB_ATOM_NODE* port) { suite::record("CDB_ATOM_PORT::init", cdb_atom_label(port)); }

void cdb_port_finish(CDB_ATOM_NODE* port, std::uint32_t index, std::uint32_t gid) {
    suite::record("CDB_ATOM_PORT::finish", cdb_atom_label(port), index, gid);
}
// ---- end ports made after the fit ----

// ---- atoms by basic type ----
CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(std::uint32_t, CDB_ATOM_BASIC_TYPE basic_type) {
    // Kinds are tried in enum order, so where two share a basic type the lower one is made. The
    // first argument is ignored.
    for (unsigned k = 0; k < static_cast<unsigned>(CDB_ATOM_KIND::COUNT); ++k) {
        const CDB_ATOM_KIND kind = static_cast<CDB_ATOM_KIND>(k);
        if (cdb_vocabulary_kind(kind).basic_type == static_cast<std::uint16_t>(basic_type))
            return create_bare_node(kind, CDB_VOCABULARY_NONE, nullptr);
    }
    // No kind has this basic type, so callers must expect null.
    return nullptr;
}
// ---- end atoms by basic type ----

bool cdb_is_connected(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE traverse) {
    // An output counts as connected by its fan-out, an input by its source; a null terminal is
    // unconnected in both tests.
    return oterm != nullptr && oterm->has_fanout(traverse);
}

bool cdb_is_connected(const CDB_ATOM_ITERM* iterm, CDB_TRAVERSE traverse) {
    return iterm != nullptr && iterm->get_source(traverse) != nullptr;
}

std::string cdb_atom_label(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return "null";
    std::string path = atom->get_string_hpath();
    // An atom without a path still gets a usable label from its id: id 12 gives "#12".
    return path.empty() ? "#" + std::to_string(atom->get_id()) : path;
}

// Builds atom, port and index into one text: an atom without a path and with id 12, at index 3,
// gives "#12.", the port's label and "[3]".
std::string cdb_terminal_label(const CDB_ATOM_NODE* atom, bool input, std::uint32_t port_type, std::uint16_t index) {
    if (atom == nullptr) return "null";
    return cdb_atom_label(atom) + "." + cdb_vocabulary_port_label(input, port_type) + "[" + std::to_string(index) + "]";
}

std::string cdb_terminal_label(const CDB_ATOM_ITERM* iterm) {
    return iterm ? cdb_terminal_label(iterm->get_node(), true, iterm->get_port_type(), iterm->get_literal_index())
                 : "null";
}

std::string cdb_terminal_label(const CDB_ATOM_OTERM* oterm) {
    return oterm ? cdb_terminal_label(oterm->get_node(), false, oterm->get_port_type(), oterm->get_literal_index())
                 : "null";
}
