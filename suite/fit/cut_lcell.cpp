#include "suite/fit/cut_lcell.h"

#include <cstdio>

#include "suite/base/journal.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

void CUT_LCELL_UTIL::set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(mask.mask));
    suite::record("CUT_LCELL_UTIL::set_sum_lutmask", atom->get_string_hpath(), static_cast<int>(mask.inputs), hex,
                  flag);
    atom->get_parent_netlist()->set_lutmask(atom, mask);
}

// ---- periphery-core transfers ----
bool CUT_LCELL_UTIL::atom_is_wire_lut(const CDB_ATOM_NODE* atom) { return atom != nullptr && atom->is_wire_lut(); }
bool CUT_LCELL_UTIL::atom_is_wire_lut_used_for_routing(const CDB_ATOM_NODE* atom) { return atom_is_wire_lut(atom); }

CDB_ATOM_ITERM* CUT_LCELL_UTIL::get_wire_lut_iterm(const CDB_ATOM_NODE* atom, int j) {
    if (!atom_is_wire_lut(atom) || j < 0) return nullptr;
    int n = 0;
    for (CDB_ATOM_ITERM* t : const_cast<CDB_ATOM_NODE*>(atom)->iterms())
        if (n++ == j) return t;
    return nullptr;
}
// ---- end periphery-core transfers ----

// ---- logic modules ----
int CUT_LOGIC_MODULE_UTIL::get_num_lut_inputs(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_logic_module()) return 0;
    CDB_LUTMASK mask;
    const CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    if (netlist == nullptr || !netlist->get_lutmask(atom, &mask)) return 0;
    return mask.inputs;
}
// ---- end logic modules ----
