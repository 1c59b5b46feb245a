#include "fitter/fdrgn/fdrgn_mac_merge_op.h"

#include <climits>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_mac_merge_op";

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

bool family_has_merge_rules(unsigned family) { return family == 28 || family == 48 || family == 15 || family == 50; }

}  // namespace

FDRGN_MAC_MERGE_OP::FDRGN_MAC_MERGE_OP(FITCC_ENV* env, bool estimate_only)
    : m_env(env), m_estimate_only(estimate_only) {
    if (m_env == nullptr) fail("m_env != nullptr", __LINE__);
    if (!family_has_merge_rules(m_env->get_base_family_code())) fail("unsupported family", __LINE__);
}

FDRGN_MAC_MERGE_OP::~FDRGN_MAC_MERGE_OP() = default;

std::uint64_t FDRGN_MAC_MERGE_OP::estimate_min_macs_required(const std::list<CDB_ATOM_NODE*>* atom_list) {
    GEN_PROFILER profiler("FDRGN", "FDRGN_MAC_MERGE_OP::estimate_min_macs_required", INT_MAX);
    if (!m_estimate_only) fail("m_estimate_only", __LINE__);
    if (atom_list == nullptr) fail("atom_list != nullptr", __LINE__);
    if (atom_list->empty()) fail("!atom_list->empty()", __LINE__);
    std::uint64_t locations = 0;
    for (const CDB_ATOM_NODE* atom : *atom_list)
        if (atom != nullptr && atom->is_mac()) ++locations;
    return locations;
}

bool FDRGN_MAC_MERGE_OP::work() {
    if (m_estimate_only) fail("!m_estimate_only", __LINE__);
    fdrgn_debug(2, "FDRGN_MAC_MERGE_OP::work: MAC merging is not built yet\n");
    return true;
}
