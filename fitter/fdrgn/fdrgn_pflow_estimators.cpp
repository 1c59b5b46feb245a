/*
 * Adapters that answer the periphery flow's resource questions by forwarding its atom list: one to
 * a merge operation built once and reused by later calls, the other to library functions whose
 * state the destructor releases.
 */
#include "fitter/fdrgn/fdrgn_pflow_estimators.h"

#include "suite/fit/fitcc.h"
#include "suite/fit/fsac_utils.h"

PFLOW_MAC_MERGE_ESTIMATOR_IMPL::PFLOW_MAC_MERGE_ESTIMATOR_IMPL()
    : m_merge_op(std::make_unique<FDRGN_MAC_MERGE_OP>(FITCC_ENV::get_env(), true)) {}

PFLOW_MAC_MERGE_ESTIMATOR_IMPL::~PFLOW_MAC_MERGE_ESTIMATOR_IMPL() = default;

std::uint64_t PFLOW_MAC_MERGE_ESTIMATOR_IMPL::estimate(const std::list<CDB_ATOM_NODE*>* atoms) {
    return m_merge_op->estimate_min_macs_required(atoms);
}

PFLOW_RAM_ESTIMATOR_IMPL::~PFLOW_RAM_ESTIMATOR_IMPL() { fsac_uninit_ram_estimator(); }

int PFLOW_RAM_ESTIMATOR_IMPL::estimate(const std::list<CDB_ATOM_NODE*>* atoms) {
    return fsac_estimate_num_rams_required(atoms);
}
