#pragma once
// Partition states for tests of fast preservation: a thin (BBIC_DEPOPULATED)
// state without building one, and a text of a state to compare switches by;
// the dump of a design with what its snapshot lacks, for byte comparisons
// around edits and their undo.
#include <memory>
#include <string>

#include "suite/hdb/khd.h"

class CDB_ATOM_NETLIST;
class VCM;

namespace suite_test {

// Gives the partition a BBIC_DEPOPULATED state holding the netlist (owned
// by the state's "netlist" model), with the DEFAULT state's path and
// read-only flag. The active state stays.
KHD_PARTITION_STATE* add_depopulated_state(KHD_PARTITION* partition, std::unique_ptr<CDB_ATOM_NETLIST> netlist);

// The state as the snapshot writer writes its netlist (the partition's
// document), after a line with its path and read-only flag; "" for a state
// the partition lacks.
std::string dump_partition_state(const KHD_PARTITION* partition, KHD_PARTITION::STATE_ENUM state);

// What a snapshot does not hold: the change editor whose modified list to
// write (none: no line) and the ECO engine's last input terminal (a label;
// "" writes "-").
struct UNSAVED_STATE {
    const VCM* vcm = nullptr;
    std::string last_iterm;
};

// The design as the snapshot writer writes it (each partition's active
// state, in the design's partition order, as dump_partition_state), then
// what a snapshot lacks: the current fitter environment's location
// constraints by atom id ("constraint <atom> <constraint> source <n>",
// "region <atom> <id>"), the atom-to-cluster data (clusters in order, then
// its directives of the top netlist), the modified list and the last input
// terminal.
std::string dump_design_state(const KHD_DESIGN* design, const UNSAVED_STATE& unsaved = {});

}  // namespace suite_test
