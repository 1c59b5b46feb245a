/*
 * Reads and writes the LUT masks of logic cells through the store kept by each cell's netlist, and
 * builds small constant and wire cells. A mask travels as a CDB_LUTMASK, an input count plus one
 * output bit per truth-table row. The CUT_LCELL_UTIL mask queries rest on get_lutmask, where an
 * empty mask stands for a missing one. The create functions journal the request first and then
 * share make_cell, which creates, names, adds, masks and connects the cell.
 */
#include "suite/fit/cut_lcell.h"

#include <cstdio>

#include "suite/base/journal.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

void CUT_LCELL_UTIL::set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    char hex[24];
    // Sixteen digits with leading zeros make 18 characters plus the terminator, which fit in 24; a
    // mask of 2 prints as 0x0000000000000002.
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(mask.mask));
    suite::record("CUT_LCELL_UTIL::set_sum_lutmask", atom->get_string_hpath(), static_cast<int>(mask.inputs), hex,
                  flag);
    atom->get_parent_netlist()->set_lutmask(atom, mask);
}

// ---- LUT mask edits ----
CDB_LUTMASK CUT_LCELL_UTIL::get_lutmask(const CDB_ATOM_NODE* atom) {
    CDB_LUTMASK mask;
    const CDB_ATOM_NETLIST* netlist = atom != nullptr ? atom->get_parent_netlist() : nullptr;
    // A failed lookup returns a fresh mask rather than the local one, so callers get 0 inputs
    // whatever the lookup left behind.
    if (netlist == nullptr || !netlist->get_lutmask(atom, &mask)) return CDB_LUTMASK{};
    return mask;
}

int CUT_LCELL_UTIL::get_num_lut_inputs(const CDB_ATOM_NODE* atom) { return get_lutmask(atom).inputs; }

bool CUT_LCELL_UTIL::all_lutmask_inputs_connected(const CDB_ATOM_NODE* atom) {
    // A null atom yields 0 inputs here, so the loop below never runs, the atom is not dereferenced
    // and the answer is true.
    const CDB_LUTMASK mask = get_lutmask(atom);
    // Six inputs already need 64 rows, one per bit of a 64-bit mask; a larger count would shift
    // past its end.
    const unsigned inputs = mask.inputs < 6 ? mask.inputs : 6;
    const unsigned rows = 1u << inputs;
    for (unsigned k = 0; k < inputs; ++k) {
        bool used = false;
        // Input k matters when two rows that differ only in bit k give different outputs. With two
        // inputs and mask 0xA, rows 0 and 1 differ, so input 0 is used; rows 0 and 2 agree, as do
        // 1 and 3, so input 1 may stay open.
        for (unsigned row = 0; row < rows && !used; ++row)
            if (((row >> k) & 1u) == 0)
                used = ((mask.mask >> row) & 1u) != ((mask.mask >> (row | (1u << k))) & 1u);
        if (!used) continue;
        const CDB_ATOM_ITERM* in = atom->get_input_term_by_type(CDB_IPORT_DATAA + k, 0);
        if (in == nullptr || (in->get_source(CDB_TRAVERSE::LOCAL) == nullptr && !in->is_vcc_or_gnd())) return false;
    }
    return true;
}
// ---- end LUT mask edits ----

// ---- periphery-core transfers ----
bool CUT_LCELL_UTIL::atom_is_wire_lut(const CDB_ATOM_NODE* atom) { return atom != nullptr && atom->is_wire_lut(); }
bool CUT_LCELL_UTIL::atom_is_wire_lut_used_for_routing(const CDB_ATOM_NODE* atom) { return atom_is_wire_lut(atom); }

CDB_ATOM_ITERM* CUT_LCELL_UTIL::get_wire_lut_iterm(const CDB_ATOM_NODE* atom, int j) {
    if (!atom_is_wire_lut(atom) || j < 0) return nullptr;
    int n = 0;
    // The const_cast lets a const atom hand out a modifiable terminal. Counting starts at 0, and a
    // j past the last terminal falls through to null.
    for (CDB_ATOM_ITERM* t : const_cast<CDB_ATOM_NODE*>(atom)->iterms())
        if (n++ == j) return t;
    return nullptr;
}
// ---- end periphery-core transfers ----

// ---- constant and wire cells ----
namespace {

std::string name_text(const HDB_INSTANCE_NAME* name) { return name != nullptr ? name->get_hpath_to_root() : "null"; }

// A cell of the kind with the mask, named and added to the netlist; its
// output drives iterm when one is given.
CDB_ATOM_NODE* make_cell(CDB_ATOM_KIND kind, const CDB_LUTMASK& mask, const HDB_INSTANCE_NAME* name,
                         CDB_ATOM_ITERM* iterm, CDB_ATOM_NETLIST* netlist) {
    // Tested before anything is created, so a refused request leaves the netlist unchanged and
    // iterm on its old source.
    if (name == nullptr || netlist == nullptr) return nullptr;
    CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_node(kind, netlist);
    cell->set_instance_name(name);
    netlist->add_node(cell);
    netlist->set_lutmask(cell, mask);
    if (iterm != nullptr) iterm->set_source(cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
    return cell;
}

CDB_ATOM_NODE* make_constant(bool vcc, unsigned family, const HDB_INSTANCE_NAME* name,
                             const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_ITERM* iterm, CDB_ATOM_NETLIST* netlist) {
    // Recorded before make_cell can refuse, so a request without a name or netlist is journalled
    // too.
    suite::record(vcc ? "CUT_LCELL_UTIL::create_vcc_lcell_atom" : "CUT_LCELL_UTIL::create_gnd_lcell_atom", family,
                  name_text(name), name_text(hierarchy), cdb_terminal_label(iterm));
    CDB_LUTMASK mask;
    // With no inputs the table has the single row 0, so bit 0 is the constant itself.
    mask.set_value(0, vcc ? 1 : 0);
    return make_cell(CDB_ATOM_KIND::LCELL, mask, name, iterm, netlist);
}

}  // namespace

CDB_ATOM_NODE* CUT_LCELL_UTIL::create_gnd_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                     const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_ITERM* iterm,
                                                     CDB_ATOM_NETLIST* netlist) {
    return make_constant(false, family, name, hierarchy, iterm, netlist);
}

CDB_ATOM_NODE* CUT_LCELL_UTIL::create_vcc_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                     const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_ITERM* iterm,
                                                     CDB_ATOM_NETLIST* netlist) {
    return make_constant(true, family, name, hierarchy, iterm, netlist);
}

CDB_ATOM_NODE* CUT_LCELL_UTIL::create_wire_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                      const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_OTERM* oterm,
                                                      CDB_ATOM_ITERM* iterm, CDB_ATOM_NETLIST* netlist) {
    suite::record("CUT_LCELL_UTIL::create_wire_lcell_atom", family, name_text(name), name_text(hierarchy),
                  cdb_terminal_label(oterm), cdb_terminal_label(iterm));
    CDB_LUTMASK mask;
    // One input gives two rows: row 0 yields 0 and row 1 yields 1, so the output follows DATAA.
    mask.set_value(1, CDB_LUTMASK::imask(1, 0));
    CDB_ATOM_NODE* cell = make_cell(CDB_ATOM_KIND::WIRE_LUT, mask, name, iterm, netlist);
    if (cell != nullptr && oterm != nullptr) cell->get_input_term_by_type(CDB_IPORT_DATAA, 0)->set_source(oterm);
    return cell;
}
// ---- end constant and wire cells ----

// ---- logic modules ----
int CUT_LOGIC_MODULE_UTIL::get_num_lut_inputs(const CDB_ATOM_NODE* atom) {
    // Unlike the CUT_LCELL_UTIL function of the same name, this tests the atom's kind first: an
    // atom of another kind gives 0 even when it has a mask.
    if (atom == nullptr || !atom->is_logic_module()) return 0;
    CDB_LUTMASK mask;
    const CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    if (netlist == nullptr || !netlist->get_lutmask(atom, &mask)) return 0;
    return mask.inputs;
}
// ---- end logic modules ----
