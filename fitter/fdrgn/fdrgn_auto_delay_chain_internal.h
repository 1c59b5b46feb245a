#pragma once
// Helpers shared by the automatic delay-chain optimiser's source files.
#include <string>

class CDB_ATOM_NODE;

namespace fdrgn_auto_delay_chain {

// The optimiser's internal error, reported against its one source name.
[[noreturn]] void internal_error(const char* condition, int line);
// The atom's short hierarchical name (its label without one); "(null)" for none.
std::string atom_name(const CDB_ATOM_NODE* atom);

}  // namespace fdrgn_auto_delay_chain
