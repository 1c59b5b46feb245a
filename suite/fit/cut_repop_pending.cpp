// Temporary until the netlist dump by path lands with depopulation.
#include <string>

#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/fit/cut.h"

bool cut_dump_atom_netlist(const std::string& path, CDB_ATOM_NETLIST* netlist, bool verbose) {
    suite::record("cut_dump_atom_netlist", path, verbose);
    return netlist != nullptr && suite::fio_write_text(path, suite::cut_atom_dump_text(netlist));
}
