// Placeholder until retiming support is built.
#include "fitter/fdrgn/fdrgn_retimer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/rtm/rtm.h"
#include "suite/sym/ksym.h"

namespace {

bool not_built(const char* operation) {
    fdrgn_debug(2, "FDRGN_RETIMER::%s: retiming support is not built yet\n", operation);
    return true;
}

}  // namespace

// ---- depopulation and the restriction report -------------------------------

bool FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(CMP_FACADE*, FITCC_ENV*) {
    return not_built("depopulate_netlist_for_retiming_flow");
}

bool FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV*) { return not_built("force_depop_ffs_for_velp"); }

bool FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV*) {
    return not_built("generate_vela_reg_restriction_report");
}

// ---- early retiming --------------------------------------------------------

bool FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV*) { return not_built("run_prefit_early_retiming_flow"); }

// ---- repopulation and merging ----------------------------------------------

namespace {
namespace repop {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_retimer";
// A register's data input.
const std::uint32_t FF_DATA_IN = 20;
// Atom-modification algorithm of merging.
const int AMM_ALGORITHM_MERGE = 9;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// A negative location index, read signed: not at a site.
bool is_unplaced(const CDB_ATOM_NODE* atom) { return static_cast<std::int32_t>(atom->get_location_index()) < 0; }

KSYM metadata_symbol(const char* text) { return KSYM::use(KSYM_NS_METADATA, text); }

bool has_metadata(const A2C_INTERFACE* a2c, const CDB_ATOM_NODE* atom, const char* key, const char* value) {
    const KSYM found = a2c->get_atom_metadata(atom, metadata_symbol(key));
    return !found.is_null() && std::string(found.cname()) == value;
}

// The merge walks. Each walk from a driver looks at an interconnect
// register once, so that a loop made only of interconnect registers ends.
class VELP_MERGER {
public:
    VELP_MERGER(AMM_ATOM_MOD_UTILITY* amu, const A2C_INTERFACE* a2c) : m_amu(amu), m_a2c(a2c) {}

    // Some interconnect register downstream of the driver, directly or
    // through a chain of interconnect registers, is not on an element that
    // holds interconnect registers.
    bool unplaced_downstream(CDB_ATOM_OTERM* driver) {
        m_seen_downstream.clear();
        return has_unplaced_velp_downstream(driver);
    }
    void merge_fanout(CDB_ATOM_OTERM* driver) {
        m_seen_merge.clear();
        merge_velp_fanout(driver);
    }

    unsigned checks = 0;
    unsigned merges = 0;

private:
    bool has_unplaced_velp_downstream(CDB_ATOM_OTERM* driver) {
        for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
            CDB_ATOM_NODE* reg = sink->get_node();
            if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg)) continue;
            if (reg->get_location_index() == CDB_ATOM_UNPLACED) return true;
            if (!RAPID_RECOMPILE_OP::is_routing_resource_containing_velps(reg->get_location_index())) return true;
            if (!m_seen_downstream.insert(reg->get_id()).second) continue;
            CDB_ATOM_OTERM* out = reg->get_single_oterm(false);
            if (out != nullptr && has_unplaced_velp_downstream(out)) return true;
        }
        return false;
    }

    void merge_velp_fanout(CDB_ATOM_OTERM* driver) {
        static const bool manage_p2c = cfg_is_on("route_velp_manage_p2c_velp", true);
        std::vector<CDB_ATOM_NODE*> kept;
        std::vector<CDB_ATOM_NODE*> locked;
        // Merging changes the fan-out, so it is read first.
        std::vector<CDB_ATOM_NODE*> sinks;
        for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) sinks.push_back(sink->get_node());
        for (CDB_ATOM_NODE* reg : sinks) {
            if (!reg->is_linked() || !CUT_ATOM_UTIL::is_velp_marked_reg(reg) || !reg->is_modifiable() ||
                !is_unplaced(reg))
                continue;
            if (!m_seen_merge.insert(reg->get_id()).second) continue;
            if (has_metadata(m_a2c, reg, "RETIMER_NO_TOUCH", "LOCKED") &&
                !(manage_p2c && has_metadata(m_a2c, reg, "P2C_VELP", "P2C"))) {
                locked.push_back(reg);
                continue;
            }
            bool merged = false;
            for (CDB_ATOM_NODE*& k : kept) {
                ++checks;
                if (m_amu->merge_registers(k, reg)) {
                    // The merge keeps its second register: k is gone.
                    k = reg;
                    ++merges;
                    merged = true;
                    break;
                }
            }
            if (!merged) kept.push_back(reg);
        }
        for (CDB_ATOM_NODE* reg : kept)
            if (CDB_ATOM_OTERM* out = reg->get_single_oterm(false)) merge_velp_fanout(out);
        for (CDB_ATOM_NODE* reg : locked)
            if (CDB_ATOM_OTERM* out = reg->get_single_oterm(false)) merge_velp_fanout(out);
    }

    AMM_ATOM_MOD_UTILITY* m_amu;
    const A2C_INTERFACE* m_a2c;
    std::unordered_set<std::uint32_t> m_seen_downstream;
    std::unordered_set<std::uint32_t> m_seen_merge;
};

void dump_netlist(CDB_ATOM_NETLIST* netlist, const char* name) {
    cut_dump_atom_netlist((std::filesystem::current_path() / name).string(), netlist, true);
}

}  // namespace repop
}  // namespace

void FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "retimer_merge_velps", INT_MAX);
    if (env->get_rtm_env() == nullptr) return;
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    const bool verbose = cfg_is_on("route_fixup_flow_verbose", false);
    if (verbose) repop::dump_netlist(netlist, "fdrgn_retimer_merge_velps_before.echo");

    std::vector<CDB_ATOM_OTERM*> drivers;
    for (CDB_ATOM_NODE* reg : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg)) continue;
        const CDB_ATOM_ITERM* din = reg->get_input_term_by_type(repop::FF_DATA_IN, 0);
        CDB_ATOM_OTERM* driver_oterm = din ? din->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        const CDB_ATOM_NODE* driver_atom = driver_oterm ? driver_oterm->get_node() : nullptr;
        if (!(driver_oterm && driver_atom)) repop::fail("driver_oterm && driver_atom", __LINE__);
        if (CUT_ATOM_UTIL::is_velp_marked_reg(driver_atom) && repop::is_unplaced(driver_atom)) continue;
        drivers.push_back(driver_oterm);
    }
    std::sort(drivers.begin(), drivers.end(), [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
        return a->get_node()->get_id() < b->get_node()->get_id();
    });

    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        env->create_atom_mod_utility_for_algorithm(repop::AMM_ALGORITHM_MERGE, nullptr));
    if (!amu) repop::fail("atom_mod_util", __LINE__);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    if (a2c == nullptr) repop::fail("a2c", __LINE__);
    repop::VELP_MERGER merger(amu.get(), a2c);
    for (CDB_ATOM_OTERM* driver : drivers)
        if (merger.unplaced_downstream(driver)) merger.merge_fanout(driver);
    fdrgn_debug(2, "Info: VELP FF merge performed %d checks and %d merges\n", merger.checks, merger.merges);
    if (verbose) repop::dump_netlist(netlist, "fdrgn_retimer_merge_velps_after.echo");
}

bool FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(bool repop_on_device, FITCC_ENV* env) {
    if (env->get_rtm_env() == nullptr) return true;
    FDRGN_RTM_ENV rtm_env;
    FDRGN_RTM_UTILITY_PTR utility(rtm_env.create_rtm_utility(nullptr));
    if (!utility) repop::fail("rtm_util", __LINE__);
    utility->prepare_repopulation();

    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    bool any = false;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom)) {
            any = true;
            break;
        }
    if (!any) return true;

    GEN_PROFILER profiler("FDRGN", "Depopulation Atom Netlist Modifications", INT_MAX);
    const bool velp_device = CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), 0);
    static const bool force_repop = cfg_is_on("rtm_depopulate_force_repop_ea", true);
    bool ok = true;
    std::vector<CDB_ATOM_NODE*> created;
    if ((repop_on_device && velp_device) || (!repop_on_device && force_repop)) {
        ok = utility->repopulate(created);
        if (!ok) {
            fdrgn_debug(2, "Error: Repopulation failed to find locations for depop FF!\n");
            fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_failed_retming_preperation_msg());
        }
    }
    for (CDB_ATOM_NODE* atom : created) env->get_design()->insert_atom(atom, false, true);
    utility.reset();

    if (ok && velp_device) {
        if (cfg_is_on("fdrgn_post_repop_global_taint", true)) {
            env->indicate_that_atom_netlist_is_modified();
        } else {
            for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
                if (CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
            // The core registers the library made in place of interconnect
            // registers: without them the timing netlist never learns of them.
            for (CDB_ATOM_NODE* atom : created)
                if (atom->is_linked() && !CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
        }
    }
    return ok;
}

// ---- periphery-core transfer registers -------------------------------------

bool FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV*) {
    return not_built("dedicated_depop_repop_for_p2c2p_velp");
}
