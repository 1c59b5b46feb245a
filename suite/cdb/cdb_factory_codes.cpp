// The atom factory's numbered entry, LUT-mask values and the connection test.
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"

namespace {
// Factory code of a logic cell.
const int FACTORY_CODE_LCELL = 9;
}  // namespace

void CDB_LUTMASK::set_value(std::uint8_t input_count, std::uint64_t value) {
    inputs = input_count;
    mask = input_count >= 6 ? value : value & ((std::uint64_t{1} << (std::uint64_t{1} << input_count)) - 1);
}

CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(int factory_code, bool) {
    if (factory_code != FACTORY_CODE_LCELL)
        KORVANE_FAIL_IN("SUITE", "unknown atom factory code " + std::to_string(factory_code));
    return create_node(CDB_ATOM_KIND::LCELL, nullptr);
}

bool cdb_is_connected(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE traverse) {
    return oterm != nullptr && oterm->has_fanout(traverse);
}

bool cdb_is_connected(const CDB_ATOM_ITERM* iterm, CDB_TRAVERSE traverse) {
    return iterm != nullptr && iterm->get_source(traverse) != nullptr;
}
