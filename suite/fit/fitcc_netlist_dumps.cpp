// The fitter common library's netlist cookie and dumps of a compiler facade.
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_netlist_dumps.h"

namespace {

// Walks from the facade through its compiler entry and chip entry to the atom netlist. A null
// facade, compiler entry or chip entry gives null, which the callers below treat as having no
// netlist.
CDB_ATOM_NETLIST* facade_netlist(CMP_FACADE* facade) {
    if (facade == nullptr || facade->get_cmp_entry() == nullptr) return nullptr;
    CDB_CHIP_DB_ENTRY* chip = facade->get_cmp_entry()->get_db_entries()->get_chip_db_entry();
    return chip ? chip->get_atom_netlist() : nullptr;
}

}  // namespace

std::uint64_t fitcc_get_atom_netlist_cookie(CMP_FACADE* facade) {
    suite::record("fitcc_get_atom_netlist_cookie");
    // The script is asked before the facade is looked at, so a scripted cookie is returned even
    // for a null facade. The cast wraps a negative number: -1 becomes 18446744073709551615.
    if (std::optional<suite::SCRIPT_VALUE> scripted = suite::script_take("fitcc_get_atom_netlist_cookie"))
        return static_cast<std::uint64_t>(scripted->as_int());
    CDB_ATOM_NETLIST* netlist = facade_netlist(facade);
    return netlist == nullptr ? 0 : suite::fitcc_netlist_cookie_sum(netlist);
}

bool fitcc_dump_atom_netlist_to_txt_file(CMP_FACADE* facade, const std::string& file) {
    suite::record("fitcc_dump_atom_netlist_to_txt_file", file);
    CDB_ATOM_NETLIST* netlist = facade_netlist(facade);
    // The && stops at a null netlist, so no text is built and no file is written in that case.
    return netlist != nullptr && suite::fio_write_text(file, suite::cut_atom_dump_text(netlist));
}

bool fitcc_dump_atom_netlist_to_atm_file(CMP_FACADE* facade, const std::string& file) {
    suite::record("fitcc_dump_atom_netlist_to_atm_file", file);
    CDB_ATOM_NETLIST* netlist = facade_netlist(facade);
    // Same order as the text dump, with the journal entry made even when there is no netlist.
    return netlist != nullptr && suite::fio_write_text(file, suite::fitcc_atm_text(netlist));
}
