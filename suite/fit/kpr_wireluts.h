#pragma once
// Partial-reconfiguration library: the wire LUTs that stand at the boundary
// of a partial-reconfiguration partition (behaving, read from the design).
// An input wire LUT sits in such a partition's netlist and is fed by one of
// its hierarchy input ports; an output wire LUT sits there and drives one of
// its hierarchy output ports. Other atoms, and wire LUTs of other
// partitions, are neither.
class CDB_ATOM_NODE;

namespace KPR {

class WIRELUTS {
public:
    static bool is_pr_input_wirelut(const CDB_ATOM_NODE* atom);
    static bool is_pr_output_wirelut(const CDB_ATOM_NODE* atom);
};

}  // namespace KPR
