// Fan-out limits of routing elements: after the retimer or post-route
// repair changed the routing, no routing element may drive more branches
// of a net than its element kind allows.
#include <cstdint>
#include <vector>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "h/cdb_re_routing_sys.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/fdrgn_route_limits_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

// Only goes into the internal error report below, as the place the error is said to come from.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";
constexpr int CORE_FABRIC_GRAPH = 2;
constexpr DEV_FAMILY_ENUM FAMILY_WITH_LAB_OVERRIDES = static_cast<DEV_FAMILY_ENUM>(48);
// Device element datum holding a routing element kind's fan-out limit.
constexpr int FANOUT_LIMIT_DATUM = 21;

// Keyed by element kind.
using FANOUT_LIMIT_TABLE = KTL_HASH_LITE<unsigned, int>;

// Element kinds without the datum get no entry, and the check reads a missing entry as having no
// limit at all rather than a limit of zero.
void build_fanout_limit_table(const DEV_BASIC_INFO& info, FANOUT_LIMIT_TABLE* table) {
    for (const DEV_ELEMENT_DESC& desc : info.get_element_descs())
        if (desc.is_valid_int_enum(FANOUT_LIMIT_DATUM))
            (*table)[static_cast<unsigned>(desc.get_element_enum())] = desc.get_int_data(FANOUT_LIMIT_DATUM);
}

}  // namespace

// Walks every node of the chip routing but judges just those in the core fabric graph that have a
// legal global id and a limit for their kind. It changes nothing, so it can run after any routing
// change. With vpr_fanout_limit_loading on, the list comes back empty without a look at the
// routing.
std::vector<FDRGN_EXPERT::FANOUT_LIMIT_VIOLATION> FDRGN_EXPERT::collect_fanout_limit_violations(FITCC_ENV* env) {
    std::vector<FANOUT_LIMIT_VIOLATION> violations;
    if (cfg_is_on("vpr_fanout_limit_loading", false)) return violations;
    const CDB_RE_ROUTING* routing = env->get_chip_db_entry()->get_routing();
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_ROUTE_INFO* route_info = device->get_die_info()->get_dygr_die_info()->get_route_info();
    FANOUT_LIMIT_TABLE limits(60);  // buckets: ktl_hash_lite_get_next_prime(60)
    build_fanout_limit_table(*device->get_basic_info(), &limits);
    const bool family_overrides = device->get_basic_info()->get_family_enum() == FAMILY_WITH_LAB_OVERRIDES;

    const DYGR_ROUTE_INFO& graph = *routing->get_dygr_route_info();
    for (int n : routing->nodes()) {
        if (!routing->touches_graph(n, CORE_FABRIC_GRAPH, graph)) continue;
        // The stored value carries a tag bit that marks it as a routing element; the bit must come
        // off before the value can serve as a node id.
        const std::uint32_t gid = route_info->get_global_id(0, routing->get_value(n) & ~CDB_RE_ROUTING_ELEMENT_BIT);
        if (gid == DEV_ILLEGAL_GLOBAL_ID) continue;
        const std::uint16_t kind = static_cast<std::uint16_t>(route_info->get_route_element(gid)->get_element_enum());
        if (limits.empty()) continue;
        auto it = limits.find(kind);
        if (it == limits.end()) continue;
        int limit = it->second;
        if (family_overrides) {
            // True for a node with no parent inside this graph, which is where the net's routing
            // enters it. The override may depend on that.
            const bool leaves = routing->get_parent_in_graph(n, CORE_FABRIC_GRAPH, graph) == -1;
            const int override_limit = fdrgn_route_element_fanout_limit(gid, leaves);
            // An answer of -1 means no override, so the limit of the element kind stays.
            if (override_limit != -1) limit = override_limit;
        }
        int used = 0;
        for (int c = routing->get_first_child_in_graph(n, CORE_FABRIC_GRAPH, graph); c != -1;
             c = routing->get_next_in_graph(c, CORE_FABRIC_GRAPH, graph))
            ++used;
        // Using the limit in full is allowed: with a limit of 4, four children pass and five are
        // recorded as 5/4.
        if (used > limit) violations.push_back({gid, kind, limit, used});
    }
    return violations;
}

// True means no violation was found, or that BBIC is active and nothing was looked at. False can
// come back only with assert_on_violation off, because the error report does not return.
bool FDRGN_EXPERT::check_fanout_limits(FITCC_ENV* env, bool assert_on_violation) {
    if (fdrgn_bbic_is_active()) return true;
    const std::vector<FANOUT_LIMIT_VIOLATION> violations = collect_fanout_limit_violations(env);
    if (violations.empty()) return true;
    fdrgn_debug(2, "=== FANOUT LIMIT VIOLATION(S) FOUND ===\n");
    for (const FANOUT_LIMIT_VIOLATION& v : violations)
        fdrgn_debug(2, "    offending DEV_GID %u has %d/%d fanout used (element_enum=%s)\n", v.gid, v.used, v.limit,
                    device_element_name(static_cast<DEV_ELEMENT_ENUM>(v.element)));
    if (assert_on_violation)
        MSG_INTERNAL_ERROR::report("Fanout limits violated. See debug output for details.", "FDRGN", SOURCE_FILE,
                                   __LINE__);
    fdrgn_debug(2, "Fanout limit violations found, but I will not assert.\n");
    return false;
}
