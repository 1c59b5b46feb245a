#pragma once
// Partition states for tests of fast preservation: a thin (BBIC_DEPOPULATED)
// state without building one, and a text of a state to compare switches by.
#include <memory>
#include <string>

#include "suite/hdb/khd.h"

class CDB_ATOM_NETLIST;

namespace suite_test {

// Gives the partition a BBIC_DEPOPULATED state holding the netlist (owned
// by the state's "netlist" model), with the DEFAULT state's path and
// read-only flag. The active state stays.
KHD_PARTITION_STATE* add_depopulated_state(KHD_PARTITION* partition, std::unique_ptr<CDB_ATOM_NETLIST> netlist);

// The state as the snapshot writer writes its netlist (the partition's
// document), after a line with its path and read-only flag; "" for a state
// the partition lacks.
std::string dump_partition_state(const KHD_PARTITION* partition, KHD_PARTITION::STATE_ENUM state);

}  // namespace suite_test
