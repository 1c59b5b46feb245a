#pragma once
// Interconnect registers on routing trees: a register held by a routing
// element of its data net's route, as a hidden pair under that element.
#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class CDB_RE_ROUTING_MODIFIER;

// The hidden source node of an interconnect register's output, -1 when the
// output is not absorbed into a route.
int cdb_velp_source_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q);

// The routing element node holding the register whose output is q (the
// parent of its hidden data-input node), -1 when none.
int cdb_velp_holder_node(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* q);

// Puts the register on the routing element at node e of the tree that
// routes its data input's driver: everything below e moves under the
// register's hidden output, the register's hidden data input becomes e's
// only child, the register becomes an interconnect register (mode 401) and
// its location the element's routing gid; the site it held is free.
// The register's data input must have no sink node left and its output no
// visible source node (the caller takes away the routing the move makes
// stale). Refused (-1, nothing changes) when the atom is no register, e is
// no interconnect-register capable element of the current device, or e is
// not on the route of the register's data driver. Returns the hidden
// data-input node.
int cdb_put_register_on_route(CDB_RE_ROUTING_MODIFIER& modifier, CDB_ATOM_NODE* reg, int e);

// Erases a sink node and then every routing element above it that is left
// without children: the branch that led only to that sink.
void cdb_erase_sink_and_prune(CDB_RE_ROUTING_MODIFIER& modifier, int sink);

// ---- unplaced interconnect registers ----
// An interconnect register without a location (depopulated, waiting to be
// placed after routing). Routing treats it as a wire: its data net is routed
// on to its sinks through an element that can hold it, and its other inputs
// wait for its place.
bool cdb_is_unplaced_velp(const CDB_ATOM_NODE* atom);
// The source of a sink seen through unplaced interconnect registers: the
// first driver up their data inputs that is not one; null for none (an
// undriven one or a loop of them).
const CDB_ATOM_OTERM* cdb_velp_routed_source(const CDB_ATOM_ITERM* sink);
// The sinks the route of an output reaches: through unplaced interconnect
// registers' data inputs on to their sinks; their other inputs are left out.
std::vector<const CDB_ATOM_ITERM*> cdb_velp_routed_sinks(const CDB_ATOM_OTERM* source);
// ---- end unplaced interconnect registers ----
