#pragma once
// Compiler utilities on logic cells.
struct CDB_LUTMASK;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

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
};

// ---- logic modules ----
class CUT_LOGIC_MODULE_UTIL {
public:
    // The input count of the logic module's LUT mask; 0 for an atom that is
    // no logic module or has no mask.
    static int get_num_lut_inputs(const CDB_ATOM_NODE* atom);
};
// ---- end logic modules ----
