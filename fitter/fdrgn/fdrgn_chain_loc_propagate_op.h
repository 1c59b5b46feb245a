#pragma once
// Propagation of location assignments along logic-cell chains: the base
// operation walks the chains; this class tells it how chains are formed in
// this netlist (carry and share outputs feeding the next cell).
#include "suite/fit/fsac.h"

class CDB_ATOM_NODE;
class FITCC_ENV;

class FDRGN_CHAIN_LOC_PROPAGATE_OP : public FSAC_CHAIN_LOC_PROPAGATE_OP {
public:
    explicit FDRGN_CHAIN_LOC_PROPAGATE_OP(FITCC_ENV* env) : FSAC_CHAIN_LOC_PROPAGATE_OP(env) {}

    // A logic cell that drives a chain output and whose chain inputs carry
    // no signal.
    bool is_chain_head(CDB_ATOM_NODE* atom) override;
    // The cell that the first fan-out of the carry output (else of the share
    // output) belongs to; null at the end of the chain.
    CDB_ATOM_NODE* get_next_in_chain(CDB_ATOM_NODE* atom) override;

    // Builds the operation on the environment, propagates, and returns the
    // result of the walk.
    static bool run(FITCC_ENV* env);
};
