#pragma once
// Port-map overrides of the test kit: terminals whose ports should map to
// no physical port or to several, which the fill from the placement never
// makes (it maps each terminal to one pin). Every fill applies them last.
#include <cstdint>
#include <map>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"

class U2B2_PORT_MAP_DB;

namespace suite {

// Each listed port maps to exactly these physical ports (none: no map).
struct U2B2_PORT_MAP_OVERRIDES {
    std::map<CDB_ATOM_LOGICAL_PORT, std::vector<std::uint32_t>> ports;
};

// The world's overrides (empty until a test sets some).
U2B2_PORT_MAP_OVERRIDES& u2b2_port_map_overrides();
void u2b2_apply_port_map_overrides(U2B2_PORT_MAP_DB& db);

}  // namespace suite
