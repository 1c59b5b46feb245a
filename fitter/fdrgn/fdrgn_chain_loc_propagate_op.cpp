/*
 * Answers two questions about logic-cell chains: whether a cell starts one, and which cell follows
 * it. Both answers come from the chain and share terminals of the cell at literal index 0. The
 * base operation gets them through the two overrides during its walk, which run starts by building
 * an operation on the environment and calling work. The class keeps no state of its own.
 */
#include "fitter/fdrgn/fdrgn_chain_loc_propagate_op.h"

#include <climits>

#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_chain_loc_propagate_op";
// Chain outputs and inputs of a logic cell (literal index 0 each).
const std::uint32_t CHAIN_OUT = 0;
const std::uint32_t SHARE_OUT = 252;
const std::uint32_t CHAIN_IN = 2;
const std::uint32_t SHARE_IN = 273;

bool drives_something(const CDB_ATOM_OTERM* oterm) {
    return oterm != nullptr && oterm->has_fanout(CDB_TRAVERSE::FLATTEN);
}

// Missing, unconnected, or tied to a constant.
bool carries_no_signal(const CDB_ATOM_ITERM* iterm) {
    return iterm == nullptr || !iterm->is_connected() || iterm->is_vcc_or_gnd();
}

}  // namespace

bool FDRGN_CHAIN_LOC_PROPAGATE_OP::is_chain_head(CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_lcell()) return false;
    // Outputs are tested first, so an isolated cell with open chain inputs is not taken for the
    // head of a chain.
    if (!drives_something(atom->get_output_term_by_type(CHAIN_OUT, 0)) &&
        !drives_something(atom->get_output_term_by_type(SHARE_OUT, 0)))
        return false;
    if (!carries_no_signal(atom->get_input_term_by_type(CHAIN_IN, 0))) return false;
    return carries_no_signal(atom->get_input_term_by_type(SHARE_IN, 0));
}

CDB_ATOM_NODE* FDRGN_CHAIN_LOC_PROPAGATE_OP::get_next_in_chain(CDB_ATOM_NODE* atom) {
    // Null is an internal error here, whereas is_chain_head simply answers false for it.
    if (atom == nullptr) MSG_INTERNAL_ERROR::report("atom != 0", "FDRGN", SOURCE_FILE, __LINE__);
    for (const std::uint32_t port : {CHAIN_OUT, SHARE_OUT}) {
        CDB_ATOM_OTERM* out = atom->get_output_term_by_type(port, 0);
        // drives_something has shown that there is at least one fanout, so dereferencing begin()
        // is valid. The share output is looked at only when the carry output drives nothing.
        if (drives_something(out)) return (*out->fanout(CDB_TRAVERSE::FLATTEN).begin())->get_node();
    }
    return nullptr;
}

bool FDRGN_CHAIN_LOC_PROPAGATE_OP::run(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "Propagate Chain Assignments", INT_MAX);
    FDRGN_CHAIN_LOC_PROPAGATE_OP op(env);
    return op.work();
}
