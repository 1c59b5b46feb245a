#pragma once
// Routing a placed design: its nets from the port maps (a driver's output
// terminal at its pin, each sink terminal at its pin), the stand-in router
// over them, and the trees written into a CDB_RE_ROUTING.
//
// A sink that needs no pin (suite::u2b2_iterm_needs_pin: linked to its
// source inside the block by the pin table, or a design pin and its buffer,
// which meet inside the pad) has no connection and no node in the tree.
// Every other connected terminal needs a pin. Each driven net gets a tree: its source node, under it the source
// pin and the routing elements down to each sink pin, the sink's node under
// its pin.
#include <string>
#include <vector>

#include "suite/route/router.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class U2B2_PORT_MAP_DB;

namespace suite {

// An atom the fabric holds: not a box, not a hierarchy port inside a child
// netlist (design pins are). Only their terminals are routed; a terminal of
// a box or of a hierarchy port stands for the terminals it leads to.
bool route_is_fabric_atom(const CDB_ATOM_NODE* atom);

// The terminals of fabric atoms a connection into a box's or a hierarchy
// port's input terminal reaches across the boundary (through unplaced
// interconnect registers, as they are routed through), in fan-out order;
// empty for a leaf black box, which stands for logic outside the fabric and
// is routed to by no one, and for a terminal of a fabric atom.
std::vector<CDB_ATOM_ITERM*> route_sinks_across_boundary(const CDB_ATOM_ITERM* iterm);

// The name of the modifier that writes the routed trees.
inline constexpr const char* ROUTE_MODIFIER_NAME = "suite_router";

// Routes every driven net of netlist (across its hierarchy) on device and
// replaces those nets' trees in routing. On failure the routing is left as
// it was and error names the first failing connection.
bool route_design(CDB_ATOM_NETLIST& netlist, const U2B2_PORT_MAP_DB& db, const DEV_DEVICE& device,
                  CDB_RE_ROUTING& routing, const ROUTE_SETTINGS& settings, std::string* error,
                  ROUTE_STATS* stats = nullptr);

// route_design over the routing's netlist on the current device with the
// settings of this run.
bool route_current_design(const U2B2_PORT_MAP_DB& db, CDB_RE_ROUTING* routing, std::string* error);

}  // namespace suite
