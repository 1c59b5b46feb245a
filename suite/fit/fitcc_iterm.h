#pragma once
// Fitter common library: comparisons of the signals on input terminals.
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// Both terminals carry the same signal: the same source across the
// hierarchy, or the same tie, with the same inversion. Two missing
// terminals are identical; one missing terminal is not.
bool iterms_are_identical(const CDB_ATOM_NODE* atom1, const CDB_ATOM_NODE* atom2, const CDB_ATOM_ITERM* iterm1,
                          const CDB_ATOM_ITERM* iterm2);
// Both terminals are driven (without inversion) by two different registers
// of the same mode whose data, clock, enable and clear inputs are identical.
bool iterms_are_from_different_but_equivalent_registers(const CDB_ATOM_NODE* atom1, const CDB_ATOM_NODE* atom2,
                                                        const CDB_ATOM_ITERM* iterm1, const CDB_ATOM_ITERM* iterm2);
