#pragma once
// Compiler utilities on logic cells.
struct CDB_LUTMASK;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;

class CUT_LCELL_UTIL {
public:
    // Sets the cell's LUT mask in its netlist's LUT-mask store. Journal
    // "CUT_LCELL_UTIL::set_sum_lutmask(<path>, <inputs>, 0x<mask>, <b>)".
    static void set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag);
    // ---- LUT mask edits ----
    // The cell's mask from its netlist's LUT-mask store; the empty mask
    // (0 inputs, value 0) for a null atom or one without a mask.
    static CDB_LUTMASK get_lutmask(const CDB_ATOM_NODE* atom);
    // The input count of that mask.
    static int get_num_lut_inputs(const CDB_ATOM_NODE* atom);
    // Whether every data input the mask depends on (DATAA for bit 0 of the
    // row number, ...) has a terminal with a source or a constant tie. An
    // atom without a mask depends on nothing.
    static bool all_lutmask_inputs_connected(const CDB_ATOM_NODE* atom);
    // ---- end LUT mask edits ----
    // ---- periphery-core transfers ----
    // Whether the atom is a wire LUT (a cell that passes one input through).
    static bool atom_is_wire_lut(const CDB_ATOM_NODE* atom);
    // Whether the atom is a wire LUT that routing placed: every wire LUT of
    // the stand-in is one.
    static bool atom_is_wire_lut_used_for_routing(const CDB_ATOM_NODE* atom);
    // The wire LUT's input terminal number j (its input terminals in order);
    // null when it has no such input or the atom is no wire LUT.
    static CDB_ATOM_ITERM* get_wire_lut_iterm(const CDB_ATOM_NODE* atom, int j);
    // ---- end periphery-core transfers ----
    // ---- constant and wire cells ----
    // A new logic cell named `name`, added at the end of the netlist: a LUT
    // of no inputs driving constant 0 (mask 0) or 1 (mask 1), or a wire LUT
    // (kind WIRE_LUT) passing its first data input (DATAA, one-input mask
    // 0x2). A given iterm becomes a fan-out of the new cell's output (taken
    // from its source); a given oterm drives the wire LUT's first input. The
    // family and the hierarchy (the instance the cell is reported under) are
    // journalled only. Null, nothing made, without a name or a netlist.
    // Journal "CUT_LCELL_UTIL::create_<gnd|vcc>_lcell_atom(<family>, <name>,
    // <hierarchy>, <iterm>)" and "CUT_LCELL_UTIL::create_wire_lcell_atom(
    // <family>, <name>, <hierarchy>, <oterm>, <iterm>)", names as paths and
    // terminals as labels ("null" for none).
    static CDB_ATOM_NODE* create_gnd_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_ITERM* iterm,
                                                CDB_ATOM_NETLIST* netlist);
    static CDB_ATOM_NODE* create_vcc_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_ITERM* iterm,
                                                CDB_ATOM_NETLIST* netlist);
    static CDB_ATOM_NODE* create_wire_lcell_atom(unsigned family, const HDB_INSTANCE_NAME* name,
                                                 const HDB_INSTANCE_NAME* hierarchy, CDB_ATOM_OTERM* oterm,
                                                 CDB_ATOM_ITERM* iterm, CDB_ATOM_NETLIST* netlist);
    // ---- end constant and wire cells ----
};

// ---- logic modules ----
class CUT_LOGIC_MODULE_UTIL {
public:
    // The input count of the logic module's LUT mask; 0 for an atom that is
    // no logic module or has no mask.
    static int get_num_lut_inputs(const CDB_ATOM_NODE* atom);
};
// ---- end logic modules ----
