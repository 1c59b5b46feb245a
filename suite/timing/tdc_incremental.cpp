// The accessories' incremental delay annotation: the connections of changed
// atoms get their delays again without a new timing netlist.
#include <string>
#include <vector>

#include "suite/base/journal.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdc.h"

bool TDC_ACCESSORIES::incremental_delay_annotation(const std::vector<CDB_ATOM_NODE*>& atoms, CMP_FACADE* cmp,
                                                   int timing_model, int mode, bool a, bool b) {
    std::string list;
    for (const CDB_ATOM_NODE* atom : atoms) list += (list.empty() ? "" : ",") + cdb_atom_label(atom);
    bool ok = get_tdb_netlist() != nullptr;
    // The stand-in keeps every corner's delays, so one rebuild serves every
    // model asked for.
    if (ok) {
        PTI_DELAY_ANNOTATOR annotator(cmp, true);
        ok = annotator.rebuild_netlist_for_atoms(atoms, {}, {}, {}, {});
    }
    suite::journal_add("TDC_ACCESSORIES::incremental_delay_annotation({" + list + "}, " + (cmp ? "cmp" : "null") +
                       ", " + std::to_string(timing_model) + ", " + std::to_string(mode) + ", " +
                       (a ? "true" : "false") + ", " + (b ? "true" : "false") + ") -> " + (ok ? "true" : "false"));
    return ok;
}
