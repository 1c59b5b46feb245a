#pragma once
// The two estimates the periphery flow asks the fitter for.
#include <cstdint>
#include <list>
#include <memory>

#include "fitter/fdrgn/fdrgn_mac_merge_op.h"
#include "suite/fit/pflow.h"

// DSP locations after merging, by an estimate-only merge operation on the
// current environment.
class PFLOW_MAC_MERGE_ESTIMATOR_IMPL : public PFLOW_MAC_MERGE_ESTIMATOR {
public:
    PFLOW_MAC_MERGE_ESTIMATOR_IMPL();
    ~PFLOW_MAC_MERGE_ESTIMATOR_IMPL() override;
    std::uint64_t estimate(const std::list<CDB_ATOM_NODE*>* atoms) override;

private:
    std::unique_ptr<FDRGN_MAC_MERGE_OP> m_merge_op;
};

// RAM blocks, by the fitter operation library's RAM estimator (initialised
// by the maker, released by the destructor).
class PFLOW_RAM_ESTIMATOR_IMPL : public PFLOW_RAM_ESTIMATOR {
public:
    PFLOW_RAM_ESTIMATOR_IMPL() = default;
    ~PFLOW_RAM_ESTIMATOR_IMPL() override;
    int estimate(const std::list<CDB_ATOM_NODE*>* atoms) override;
};
