#pragma once
// Merging of small MAC atoms into shared DSP locations. Built so far: the
// operation's set-up for the environment's family and the estimate of the
// DSP locations a list of atoms needs (one per MAC atom until merging
// itself is built); work() succeeds without merging.
#include <cstdint>
#include <list>

class CDB_ATOM_NODE;
class FITCC_ENV;

class FDRGN_MAC_MERGE_OP {
public:
    // Internal errors "m_env != nullptr" and "unsupported family" (base
    // family codes 28, 48, 15 and 50 have merge rules).
    FDRGN_MAC_MERGE_OP(FITCC_ENV* env, bool estimate_only);
    ~FDRGN_MAC_MERGE_OP();
    FDRGN_MAC_MERGE_OP(const FDRGN_MAC_MERGE_OP&) = delete;
    FDRGN_MAC_MERGE_OP& operator=(const FDRGN_MAC_MERGE_OP&) = delete;

    // DSP locations the listed atoms need; atoms that are not MACs are
    // skipped. Only on an estimate-only operation ("m_estimate_only"); the
    // list must be neither null nor empty.
    std::uint64_t estimate_min_macs_required(const std::list<CDB_ATOM_NODE*>* atom_list);
    // Merges the design's MAC atoms; not on an estimate-only operation
    // ("!m_estimate_only").
    bool work();

private:
    FITCC_ENV* m_env;
    bool m_estimate_only;
};
