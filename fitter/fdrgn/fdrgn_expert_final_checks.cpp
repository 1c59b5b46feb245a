// The last checks of Finalize: registers that must live in interconnect
// registers sit in the one closest to the block they serve. "Closest" is
// what a breadth-first walk over the device routing graph from the block's
// port reaches first; interconnect registers are leaves of the walk, so a
// register further away behind another one is never taken for the closest.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_family.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/sym/ksym.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";

// LUT-RAM data input, register data input and output.
constexpr std::uint32_t LUTRAM_DATA_IN = CDB_IPORT_PORTADATAIN;
constexpr std::uint32_t FF_DATA_IN = CDB_IPORT_D;
constexpr std::uint32_t FF_DATA_OUT = CDB_OPORT_Q;
// The element of an interconnect register in a logic element's input mux.
constexpr DEV_ELEMENT_ENUM LEIM_VELP_ELEMENT = DEV_ELEMENT_LAB_RE;

[[noreturn]] void internal_error(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Hierarchical names have no length limit, so the texts are formatted into
// a string of the length they need.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// What the walks read of the device: the die's routing information and the
// port maps that turn an atom terminal into its routing element. Taken once
// there is something to check, so that a design without such registers
// needs neither device bundle nor port maps.
class DEVICE_VIEW {
public:
    DEVICE_VIEW() {
        DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        if (device == nullptr) internal_error("device != NULL", __LINE__);
        DEV_DIE_INFO* dev_die_info = device->get_die_info();
        if (dev_die_info == nullptr) internal_error("dev_die_info != NULL", __LINE__);
        m_die = dev_die_info->get_dygr_die_info();
        if (m_die == nullptr) internal_error("die_info != NULL", __LINE__);
        m_bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
        if (m_bundle == nullptr) internal_error("bundle != NULL", __LINE__);
        m_port_map_db = m_bundle->get_port_map_db();
        if (m_port_map_db == nullptr) internal_error("port_map_db != NULL", __LINE__);
        m_util = cut_dev_obtain_dygr_dbcm_util(m_die, m_bundle->get_device());
    }

    const DYGR_DIE_INFO* die() const { return m_die; }

    // The routing element of the terminal's one physical port.
    template <class TERM>
    DEV_GID port_gid(const TERM* term) const {
        const CDB_ATOM_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(term);
        const U2B2_PORT_MAP_RANGE ihc_bcm_port_ids = m_port_map_db->get(port, true);
        if (std::distance(ihc_bcm_port_ids.begin(), ihc_bcm_port_ids.end()) != 1)
            internal_error("std::distance(ihc_bcm_port_ids.begin(), ihc_bcm_port_ids.end()) == 1", __LINE__);
        return m_util->get_top_level_dygr_port_gid(
            U2B2_PORT_MAP_CONTAINER::storage_to_value(*ihc_bcm_port_ids.begin()));
    }

    // Breadth-first walk from start over fan-ins (upstream) or fan-outs.
    // Every interconnect-register id taken from the queue goes to
    // on_velp(id, driver), driver being the id it was first reached from (0
    // for the start, which no routing gid is); on_velp returns true to end
    // the walk. Interconnect registers are not expanded. False when the
    // queue runs empty first.
    template <class ON_VELP>
    bool walk(DEV_GID start, bool upstream, ON_VELP on_velp) const {
        std::deque<DEV_GID> queue{start};
        std::set<DEV_GID> visited{start};
        std::unordered_map<DEV_GID, DEV_GID> drivers;
        while (!queue.empty()) {
            const DEV_GID id = queue.front();
            queue.pop_front();
            if (CUT_DEV_VELP_UTIL::is_velp_gid(m_die, id)) {
                const auto driver = drivers.find(id);
                if (on_velp(id, driver == drivers.end() ? DEV_GID(0) : driver->second)) return true;
                continue;
            }
            for (const std::uint32_t number : upstream ? m_die->get_fanin_ids(id) : m_die->get_fanout_ids(id)) {
                const DEV_GID next = DEV_ROUTE_GID_BIT | number;
                if (!visited.insert(next).second) continue;
                queue.push_back(next);
                if (CUT_DEV_VELP_UTIL::is_velp_gid(m_die, next)) drivers.emplace(next, id);
            }
        }
        return false;
    }

    // The first interconnect register upstream of start; "found" when none.
    DEV_GID closest_upstream_velp(DEV_GID start) const {
        DEV_GID found = DEV_ILLEGAL_GLOBAL_ID;
        const bool reached = walk(start, true, [&found](DEV_GID id, DEV_GID) {
            found = id;
            return true;
        });
        if (!reached) internal_error("found", __LINE__);
        return found;
    }

private:
    DYGR_DIE_INFO* m_die = nullptr;
    DBCM_BUNDLE* m_bundle = nullptr;
    U2B2_PORT_MAP_DB* m_port_map_db = nullptr;
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> m_util;
};

int id_of(const CDB_ATOM_NODE* atom) { return static_cast<int>(atom->get_id()); }

}  // namespace

bool FDRGN_EXPERT::check_final_lutram_velps() {
    if (cfg_is_on("fdrgn_skip_final_lutarm_check", false)) return true;
    if (m_env->get_base_family_code() != FDRGN_FAMILY_BRISA) return true;

    std::unique_ptr<DEVICE_VIEW> device;
    for (CDB_ATOM_NODE* lutram : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!lutram->is_lutram()) continue;
        const CDB_ATOM_ITERM* data_in = lutram->get_input_term_by_type(LUTRAM_DATA_IN, 0);
        if (data_in == nullptr) continue;
        const CDB_ATOM_OTERM* source = data_in->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr) continue;
        const CDB_ATOM_NODE* ff = source->get_node();
        if (!CUT_VELP_UTIL::is_ff_atom_a_simple_ff(ff)) continue;

        const std::string lutram_path = lutram->get_string_hpath();
        const std::string ff_path = ff->get_string_hpath();
        if (ff->get_input_term_by_type(FF_DATA_IN, 0) == nullptr)
            internal_error(format_text("Final check failed: data in ff %d - %s of lutram %d - %s has no real driver",
                                       id_of(ff), ff_path.c_str(), id_of(lutram), lutram_path.c_str()),
                           __LINE__);
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(ff))
            internal_error(format_text("Final check failed: data in ff %d - %s of lutram %d - %s is not velp",
                                       id_of(ff), ff_path.c_str(), id_of(lutram), lutram_path.c_str()),
                           __LINE__);

        if (!device) device = std::make_unique<DEVICE_VIEW>();
        const DEV_GID loc = ff->get_location_index();
        const DEV_ELEMENT_DESC* dev_desc = device->die()->get_element_desc(loc);
        if (dev_desc == nullptr) internal_error("dev_desc != NULL", __LINE__);
        if (dev_desc->get_element_enum() != LEIM_VELP_ELEMENT)
            internal_error(
                format_text("Final check failed: data in ff %d - %s of lutram %d - %s is placed on %u which is not "
                            "LEIM velp",
                            id_of(ff), ff_path.c_str(), id_of(lutram), lutram_path.c_str(), loc),
                __LINE__);

        const DEV_GID found = device->closest_upstream_velp(device->port_gid(data_in));
        if (found != loc)
            internal_error(
                format_text("Final check failed: data in velp %d - %s of lutram %d - %s is not placed in the "
                            "closest leim velp %u, but placed at %u",
                            id_of(ff), ff_path.c_str(), id_of(lutram), lutram_path.c_str(), found, loc),
                __LINE__);
        if (cfg_is_on("lutram_velp_debug_verbose", false))
            fdrgn_debug(2, "Final check: verified data in velp %d of lutram %d is placed in the closest leim velp %u\n",
                        id_of(ff), id_of(lutram), found);
    }
    return true;
}

bool FDRGN_EXPERT::check_final_p2c2p_velps() {
    if (!cfg_is_on("fdrgn_run_p2c2p_velp_check", true)) return true;
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) internal_error("a2c", __LINE__);
    static const bool verbose = cfg_is_on("p2c_velp_debug_verbose", false);

    // The original of a UIB/ESRAM transfer register ("UIB_ESRAM_C2P_ORIG")
    // and every other value take no part.
    const KSYM key = KSYM::use(KSYM_NS_METADATA, "P2C_VELP");
    std::vector<CDB_ATOM_NODE*> p2c_list;
    std::vector<CDB_ATOM_NODE*> c2p_list;
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        const KSYM value = a2c->get_atom_metadata(atom, key);
        if (value.is_null()) continue;
        const std::string text = value.cname();
        if (text == "P2C") p2c_list.push_back(atom);
        else if (text == "C2P" || text == "UIB_ESRAM_C2P") c2p_list.push_back(atom);
    }
    if (p2c_list.empty() && c2p_list.empty()) return true;
    const DEVICE_VIEW device;

    for (CDB_ATOM_NODE* reg : p2c_list) {
        const int id = id_of(reg);
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg))
            internal_error(
                format_text("Final check failed: p2c ff %d - %s is not velp", id, reg->get_string_hpath().c_str()),
                __LINE__);
        const DEV_GID loc = reg->get_location_index();
        const CDB_ATOM_ITERM* din_iterm = reg->get_input_term_by_type(FF_DATA_IN, 0);
        if (din_iterm == nullptr) internal_error("din_iterm", __LINE__);
        const CDB_ATOM_OTERM* periphery_oterm = din_iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (periphery_oterm == nullptr) internal_error("periphery_oterm", __LINE__);
        const DEV_GID start = device.port_gid(periphery_oterm);
        fdrgn_debug(2, "working on p2c node %d\n", id);

        // The register may sit in the first interconnect register reached,
        // or in another one fed by the same element as the first: both are
        // one hop from that element.
        bool first = true;
        DEV_GID first_driver = 0;
        const bool verified = device.walk(start, false, [&](DEV_GID g, DEV_GID driver) {
            fdrgn_debug(2, "found velp %u\n", g);
            if (first) {
                first = false;
                if (g == loc) {
                    if (verbose)
                        fdrgn_debug(2, "Final check: verified p2c velp %d is placed in the closestvelp %u\n", id, g);
                    return true;
                }
                first_driver = driver;
                fdrgn_debug(2, " %u is driven by %u\n", g, first_driver);
                return false;
            }
            if (g != loc) return false;
            fdrgn_debug(2, " -- %u is driven by %u\n", g, driver);
            if (driver != first_driver)
                internal_error(
                    format_text("Final check failed: p2c velp %d is not placed in the closest velp, but placed at %u",
                                id, g),
                    __LINE__);
            if (verbose) fdrgn_debug(2, "Final check: verified p2c velp %d is placed in the closest velp %u\n", id, g);
            return true;
        });
        if (!verified) internal_error("found", __LINE__);
    }

    for (CDB_ATOM_NODE* reg : c2p_list) {
        const int id = id_of(reg);
        const std::string path = reg->get_string_hpath();
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg))
            internal_error(format_text("Final check failed: c2p ff %d - %s is not velp", id, path.c_str()), __LINE__);
        const DEV_GID loc = reg->get_location_index();
        CDB_ATOM_OTERM* dout_oterm = reg->get_output_term_by_type(FF_DATA_OUT, 0);
        if (dout_oterm == nullptr) internal_error("dout_oterm", __LINE__);
        const CDB_ATOM_ITERM* periphery_iterm = dout_oterm->get_only_fanout_or_die(CDB_TRAVERSE::FLATTEN);
        if (periphery_iterm == nullptr) internal_error("periphery_iterm", __LINE__);

        const DEV_GID found = device.closest_upstream_velp(device.port_gid(periphery_iterm));
        if (found != loc)
            internal_error(format_text("Final check failed: c2p velp %d - %s is not placed in the closest velp %u, but "
                                       "placed at %u",
                                       id, path.c_str(), found, loc),
                           __LINE__);
        if (verbose) fdrgn_debug(2, "Final check: verified c2p velp %d is placed in the closest velp %u\n", id, found);
    }
    return true;
}
