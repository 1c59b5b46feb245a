#include "suite/rtm/rtm_transfer.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace suite {
namespace {

void debug(const std::string& line) { msg_local_debug("SUITE", 2, "%s\n", line.c_str()); }

bool is_routing_location(std::uint32_t index) {
    return index != CDB_ATOM_UNPLACED && (index & DEV_ROUTE_GID_BIT) != 0;
}

// Breadth first from start over fan-outs (downstream) or fan-ins; capable
// elements end their branch. Calls take(element, driver) for each capable
// element in the order the walk reaches them, driver being the element it
// was first reached from; take returns true to stop.
template <class TAKE>
void walk_capable(const DYGR_DIE_INFO& die, DEV_GID start, bool downstream, TAKE take) {
    const DYGR_ROUTE_INFO& info = *die.get_route_info();
    std::deque<DEV_GID> queue{start};
    std::unordered_set<DEV_GID> visited{start};
    std::unordered_map<DEV_GID, DEV_GID> drivers;
    while (!queue.empty()) {
        const DEV_GID id = queue.front();
        queue.pop_front();
        if (id != start && info.is_velp_capable(id)) {
            if (take(id, drivers[id])) return;
            continue;
        }
        for (const std::uint32_t number : downstream ? die.get_fanout_ids(id) : die.get_fanin_ids(id)) {
            const DEV_GID next = DEV_ROUTE_GID_BIT | number;
            if (!visited.insert(next).second) continue;
            drivers.emplace(next, id);
            queue.push_back(next);
        }
    }
}

class TRANSFER_PLACER {
public:
    TRANSFER_PLACER(RTM_ENV* env, const DYGR_DIE_INFO& die) : m_die(die), m_info(*die.get_route_info()) {
        // Elements already holding an interconnect register are taken.
        for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (atom->is_ff() && is_routing_location(atom->get_location_index()))
                m_taken.insert(atom->get_location_index());
    }

    bool place(CDB_ATOM_NODE* reg, const RTM_UTILITY::ATOM_GID_MAP& gids, bool p2c) {
        const auto it = gids.find(reg);
        const std::string label = cdb_atom_label(reg);
        if (it == gids.end() || m_info.get_route_element(it->second) == nullptr) {
            debug("repopulate_p2c_c2p_ffs: " + label + " has no port");
            return false;
        }
        // A P2C register may also take an element fed by the one that feeds
        // the first capable element reached; a C2P register only the first.
        DEV_GID chosen = DEV_ILLEGAL_GLOBAL_ID;
        DEV_GID first_driver = DEV_ILLEGAL_GLOBAL_ID;
        bool first = true;
        walk_capable(m_die, it->second, p2c, [&](DEV_GID element, DEV_GID driver) {
            if (first) {
                first = false;
                first_driver = driver;
            } else if (!p2c || driver != first_driver) {
                return !p2c;
            }
            if (m_taken.count(element) != 0) return !p2c;
            chosen = element;
            return true;
        });
        if (chosen == DEV_ILLEGAL_GLOBAL_ID) {
            debug("repopulate_p2c_c2p_ffs: no free interconnect register next to the port of " + label);
            return false;
        }
        m_taken.insert(chosen);
        if (reg->get_mode() != CDB_MODE_INTERCONNECT_REG) reg->set_mode(CDB_MODE_INTERCONNECT_REG);
        reg->set_location(chosen, m_info.get_dev_element_from_gid(chosen));
        debug("repopulate_p2c_c2p_ffs: " + label + " -> " + m_info.get_name(chosen));
        return true;
    }

private:
    const DYGR_DIE_INFO& m_die;
    const DYGR_ROUTE_INFO& m_info;
    std::unordered_set<std::uint32_t> m_taken;
};

}  // namespace

bool rtm_repopulate_p2c_c2p_ffs(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& p2c, RTM_UTILITY::ATOM_GID_MAP& p2c_gids,
                                std::vector<CDB_ATOM_NODE*>& c2p, RTM_UTILITY::ATOM_GID_MAP& c2p_gids) {
    if (p2c.empty() && c2p.empty()) return true;
    CMP_FACADE* cmp = env->get_cmp();
    DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    if (device == nullptr) return false;
    TRANSFER_PLACER placer(env, *device->get_dygr_die_info());
    for (CDB_ATOM_NODE* reg : p2c)
        if (!placer.place(reg, p2c_gids, true)) return false;
    for (CDB_ATOM_NODE* reg : c2p)
        if (!placer.place(reg, c2p_gids, false)) return false;
    return true;
}

void rtm_repopulate_uib_esram_c2p_core_atoms(RTM_ENV* env, std::vector<CDB_ATOM_NODE*>& created,
                                             const std::vector<CDB_ATOM_NODE*>& registers,
                                             CDB_RE_ROUTING_MODIFIER& modifier) {
    AMM_ATOM_MOD_UTILITY* amu = env->get_atom_mod_utility();
    for (CDB_ATOM_NODE* reg : registers) {
        if (reg == nullptr || !reg->is_ff() || !reg->is_linked()) continue;
        const HDB_INSTANCE_NAME* name = reg->get_instance_name();
        const HDB_INSTANCE_NAME* core_name =
            name ? HDB_INSTANCE_NAME::intern(name->get_hpath_to_root() + "~uib_esram_c2p_core") : nullptr;
        CDB_ATOM_NODE* core = amu->create_atom(CDB_MODE_FF, CDB_OPORT_Q, core_name, reg->get_parent_netlist());
        if (core == nullptr) continue;
        for (const CDB_ATOM_ITERM* in : reg->citerms())
            if (in->is_connected() || in->get_tie() != CDB_ATOM_TIE_NONE)
                amu->copy_iterm_connection(in, core, in->get_port_type(), in->get_literal_index());
        CDB_ATOM_OTERM* from = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_OTERM* to = core->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (from != nullptr && to != nullptr) {
            // The route the register drove is the new register's from now on.
            if (modifier.get_routing().find_source_node(from, from->get_logical_port()) >= 0)
                modifier.replace_source(from, to);
            amu->move_fanout(from, to);
        }
        env->copy_atom_location_constraints(reg, core, false, false);
        const std::uint32_t site = reg->get_location_index();
        const std::uint32_t element = reg->get_location_element();
        modifier.erase(reg);
        amu->remove_node(reg, false);
        if (site != CDB_ATOM_UNPLACED && !is_routing_location(site)) core->set_location(site, element);
        created.push_back(core);
    }
}

}  // namespace suite
