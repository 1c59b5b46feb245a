#include "suite/fit/cut_lcell.h"

#include <cstdio>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"

void CUT_LCELL_UTIL::set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(mask.mask));
    suite::record("CUT_LCELL_UTIL::set_sum_lutmask", atom->get_string_hpath(), static_cast<int>(mask.inputs), hex,
                  flag);
    atom->get_parent_netlist()->set_lutmask(atom, mask);
}
