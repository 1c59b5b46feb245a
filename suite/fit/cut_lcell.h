#pragma once
// Compiler utilities on logic cells.
struct CDB_LUTMASK;
class CDB_ATOM_NODE;

class CUT_LCELL_UTIL {
public:
    // Sets the cell's LUT mask in its netlist's LUT-mask store. Journal
    // "CUT_LCELL_UTIL::set_sum_lutmask(<path>, <inputs>, 0x<mask>, <b>)".
    static void set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag);
};
