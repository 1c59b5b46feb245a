#pragma once
// I/O atom utilities of the suite's atom library.
class CDB_ATOM_NODE;

class CUT_ATOM_IO {
public:
    // The output buffer driving an I/O pad (the source of one of the pad's
    // inputs that is an output buffer); null when none or for a null node.
    static CDB_ATOM_NODE* get_output_buffer(const CDB_ATOM_NODE* pad);
};
