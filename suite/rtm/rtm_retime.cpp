#include "suite/rtm/rtm_retime.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lchip.h"
#include "suite/rtm/rtm.h"
#include "suite/rtm/rtm_config.h"
#include "suite/rtm/rtm_route.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"

namespace suite {

std::vector<TDB_TIMING_MODEL> rtm_timing_models(RTM_ENV* env) {
    const RTM_CONFIG& config = world_slot<RTM_CONFIG>();
    if (config.timing_models) return *config.timing_models;
    std::vector<TDB_TIMING_MODEL> out;
    CMP_FACADE* cmp = env->get_cmp();
    DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    if (device == nullptr) return out;
    for (const DEV_TIMING_MODEL_INFO& m : device->get_basic_info()->get_timing_models())
        out.push_back(TDB_TIMING_MODEL{m.type, m.speed, m.mv, m.temperature});
    return out;
}

bool rtm_drives_only_data_and_clock(const CDB_ATOM_NODE* reg) {
    for (const CDB_ATOM_ITERM* in : reg->citerms())
        if (in->get_source(CDB_TRAVERSE::FLATTEN) != nullptr && in->get_port_type() != CDB_IPORT_D &&
            in->get_port_type() != CDB_IPORT_CLK)
            return false;
    return true;
}

bool rtm_has_exact_location_constraint(const FITCC_DESIGN* design, const CDB_ATOM_NODE* reg) {
    const FMAIN_LOCATION_CONSTRAINT* c = design ? design->get_atom_location_constraint(reg->get_id()) : nullptr;
    if (c != nullptr)
        for (const FMAIN_LOCKED_CONSTRAINT& l : c->locked_constraints())
            if (l.is_exact()) return true;
    return false;
}

namespace {

constexpr std::int32_t NO_SLACK = RTM_SUMMARY::no_slack;

void debug(const std::string& line) { rtm_debug(line); }

// The timing analysis of the design as it stands, kept up to date through
// the moves.
struct TIMING {
    TDB_BUILT_NETLIST built;
    STA_RESULT result;
    std::unique_ptr<STA_UPDATER> updater;  // over built and result

    // Worst setup slack over the corners at the terminal's node.
    template <class TERM>
    std::int32_t slack(const TERM* t) const {
        const int node = t ? built.node_of(t) : -1;
        std::int32_t worst = NO_SLACK;
        if (node < 0) return worst;
        for (const auto& corner : result.node_setup_slack)
            worst = std::min(worst, corner[static_cast<std::size_t>(node)]);
        return worst;
    }
    std::int32_t clock_worst(std::size_t clock) const {
        std::int32_t worst = NO_SLACK;
        for (const auto& corner : result.worst_setup_by_clock)
            if (clock < corner.size()) worst = std::min(worst, corner[clock]);
        return worst;
    }
};

class RETIMER {
public:
    RETIMER(RTM_ENV* env, CDB_ATOM_NETLIST* top, CDB_CHIP_DB_ENTRY* chip, const DEV_DEVICE& device)
        : m_env(env), m_top(top), m_chip(chip), m_routing(chip->get_routing()), m_device(device),
          m_info(*device.get_route_info()), m_velp(chip) {}

    bool read_constraints() {
        const KHD_ROOT* root = KHD_ROOT::get();
        if (root == nullptr || root->get_project_dir().empty()) return true;
        std::string error;
        if (sta_read_constraints_file(root->get_project_dir() + "/" + root->get_revision() + ".sdc", &m_constraints,
                                      &error))
            return true;
        debug("retime: " + error);
        return false;
    }

    // Analyses the design from scratch.
    void analyse() {
        m_now.updater.reset();
        m_now.built = tdb_build_timing_netlist(*m_top, m_routing, m_device, rtm_timing_models(m_env));
        m_now.result = sta_analyze(m_now.built, *m_top, m_constraints);
        m_now.updater = std::make_unique<STA_UPDATER>(m_now.built, m_now.result);
    }
    const TIMING& now() const { return m_now; }

    // Registers the library may move, in netlist order.
    std::vector<CDB_ATOM_NODE*> eligible() const {
        std::vector<CDB_ATOM_NODE*> out;
        FITCC_ENV* fenv = FITCC_ENV::get_env();
        FITCC_DESIGN* design = fenv ? fenv->get_design() : nullptr;
        for (CDB_ATOM_NODE* reg : m_top->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!reg->is_ff() || CUT_ATOM_UTIL::is_velp_marked_reg(reg)) continue;
            if (!rtm_drives_only_data_and_clock(reg) || !LCHIP_VELP_MANAGER::supports_core_atom_clock(reg)) continue;
            if (rtm_has_exact_location_constraint(design, reg)) continue;
            out.push_back(reg);
        }
        return out;
    }

    // Tries the best places for the register, keeps the first move that
    // routes and raises the worse of its two slacks. Returns whether it
    // moved.
    bool try_register(CDB_ATOM_NODE* reg) {
        const TIMING& now = m_now;
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (d == nullptr || clk == nullptr || q == nullptr) return false;
        const std::int32_t in = now.slack(d), out = now.slack(q);
        if (in == NO_SLACK || out == NO_SLACK) return false;
        const std::int32_t before = std::min(in, out);
        const CDB_ATOM_OTERM* clock = clk->get_source(CDB_TRAVERSE::FLATTEN);
        const int corner = now.built.part_corner.empty() ? 0 : now.built.part_corner[0];

        std::vector<CANDIDATE> candidates;
        const auto consider = [&](int e, bool inward, int shift) {
            const std::uint32_t gid = m_routing->get_value(e);
            if (!m_info.is_velp_capable(gid) || !m_velp.can_place(gid, clock, false)) return;
            const std::int32_t est = inward ? std::min(in + shift, out - shift) : std::min(in - shift, out + shift);
            if (est > before) candidates.push_back({gid, inward, est});
        };
        for (bool inward : {true, false}) {
            int shift = 0;
            walk(d, q, inward, [&](int e) {
                // Each step in moves that much delay out of the data path
                // into the register; each step out the other way.
                if (!inward) shift += element_delay(m_routing->get_value(e), corner);
                consider(e, inward, shift);
                if (inward) shift += element_delay(m_routing->get_value(e), corner);
                return false;
            });
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const CANDIDATE& a, const CANDIDATE& b) { return a.estimate > b.estimate; });
        if (candidates.size() > MAX_TRIES) candidates.resize(MAX_TRIES);
        for (const CANDIDATE& c : candidates)
            if (move(reg, c, before)) return true;
        return false;
    }

    const std::vector<RTM_SUMMARY::MOVE>& moves() const { return m_moves; }

private:
    struct CANDIDATE {
        std::uint32_t gid;  // the element, by gid: an undone move builds the routing's nodes anew
        bool inward;
        std::int32_t estimate;
    };
    // Candidates tried per register, best estimate first.
    static constexpr std::size_t MAX_TRIES = 3;

    // Calls at(e) for the elements a register may move onto, nearest it
    // first, until at returns true; returns that element, else -1. In: the
    // elements of its data route below the route's last branch; out: those
    // of its output route above the first branch.
    template <class AT>
    int walk(const CDB_ATOM_ITERM* d, const CDB_ATOM_OTERM* q, bool inward, AT at) const {
        if (inward) {
            const CDB_RE_ROUTING::SINK_ENTRY& sinks = m_routing->find_sink_nodes(d, CDB_ATOM_LOGICAL_PORT(d));
            if (sinks.size() != 1) return -1;
            for (int c = *sinks.begin(), e = m_routing->parent(c);
                 e >= 0 && m_routing->is_routing_element(e) && only_child(e) == c; c = e, e = m_routing->parent(e))
                if (at(e)) return e;
            return -1;
        }
        const int src = m_routing->find_source_node(q, CDB_ATOM_LOGICAL_PORT(q));
        if (src < 0) return -1;
        for (int e = only_child(src); e >= 0 && m_routing->is_routing_element(e); e = only_child(e))
            if (at(e)) return e;
        return -1;
    }

    // The one child of n, -1 when n has none or several.
    int only_child(int n) const {
        const int c = m_routing->first_child(n);
        return c >= 0 && m_routing->next_sibling(c) < 0 ? c : -1;
    }
    int element_delay(std::uint32_t gid, int corner) const { return rtm_element_delay(m_info, gid, corner); }
    std::string site_name(std::uint32_t loc) const {
        if (loc == CDB_ATOM_UNPLACED) return "UNPLACED";
        if ((loc & CDB_RE_ROUTING_ELEMENT_BIT) != 0) return m_info.get_name(loc);
        return m_device.get_place_info()->get_name(loc);
    }

    // Moves the register onto the candidate and re-routes the side the move
    // cut off; undoes it unless it routes and raises the register's worse
    // slack above before. The analysis follows the move and its undoing.
    bool move(CDB_ATOM_NODE* reg, const CANDIDATE& c, std::int32_t before) {
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        const std::uint32_t gid = c.gid;
        const int element = walk(d, q, c.inward, [&](int e) { return m_routing->get_value(e) == gid; });
        if (element < 0) return false;
        // The move changes the routes of the register's two nets and its
        // place (its clock's delay stays where the clock is routed to it):
        // undoing it puts back the two nets' trees.
        const std::vector<CDB_ATOM_OTERM*> nets = {d->get_source(CDB_TRAVERSE::FLATTEN), q};
        const CDB_RE_ROUTING_SAVED_TREES saved = m_routing->save_trees(nets);
        const std::uint16_t mode = reg->get_mode();
        const std::uint32_t loc = reg->get_location_index(), elem = reg->get_location_element();
        const std::string from = site_name(loc);
        const bool clock_stays = clk != nullptr && m_routing->find_sink(clk, CDB_ATOM_LOGICAL_PORT(clk)) >= 0;
        bool timed = false;
        int holder = -1;  // where an outward move parks the branches below its element
        const auto undo = [&](const char* why) {
            CDB_RE_ROUTING_MODIFIER(*m_routing, "retime").restore_trees(saved, holder);
            reg->set_mode(mode);
            reg->set_location(loc, elem);
            if (timed) follow(nets, clock_stays);
            debug("retime: " + reg->get_string_hpath() + " not moved to " + m_info.get_name(gid) + ": " + why);
            return false;
        };
        if (c.inward) {
            // The register's old output route goes; its sinks are routed
            // again from the element.
            std::vector<CDB_ATOM_ITERM*> cut;
            {
                CDB_RE_ROUTING_MODIFIER modifier(*m_routing, "retime");
                for (CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::FLATTEN)) cut.push_back(sink);
                modifier.erase(q);
                while (m_routing->first_child(element) >= 0) modifier.erase(m_routing->first_child(element));
                if (cdb_put_register_on_route(modifier, reg, element) < 0) return undo("refused");
            }
            if (!reroute(q, cut)) return undo("the output does not route");
        } else {
            // The output route above the element goes, the branches below it
            // wait under a virtual root; the data input is routed again up
            // to the element, and the branches hang below the register there.
            {
                CDB_RE_ROUTING_MODIFIER modifier(*m_routing, "retime");
                holder = modifier.insert_virtual_source();
                while (m_routing->first_child(element) >= 0)
                    modifier.move_tree_under(holder, m_routing->first_child(element));
                modifier.erase(q);
                const auto& sinks = m_routing->find_sink_nodes(d, CDB_ATOM_LOGICAL_PORT(d));
                for (int s : std::vector<int>(sinks.begin(), sinks.end())) cdb_erase_sink_and_prune(modifier, s);
            }
            reg->set_mode(CDB_MODE_INTERCONNECT_REG);
            reg->set_location(gid, static_cast<std::uint32_t>(m_info.get_dev_element_from_gid(gid)));
            CDB_ATOM_OTERM* driver = d->get_source(CDB_TRAVERSE::FLATTEN);
            if (driver == nullptr || !reroute(driver, {d})) return undo("the data input does not route to it");
            CDB_RE_ROUTING_MODIFIER modifier(*m_routing, "retime");
            const auto& sinks = m_routing->find_sink_nodes(d, CDB_ATOM_LOGICAL_PORT(d));
            const int e = sinks.size() == 1 ? m_routing->parent(*sinks.begin()) : -1;
            if (e < 0 || !modifier.erase_leaf(*sinks.begin())) return undo("refused");
            while (m_routing->first_child(holder) >= 0) modifier.move_tree_under(e, m_routing->first_child(holder));
            modifier.erase(holder);
            holder = -1;
            if (cdb_put_register_on_route(modifier, reg, e) < 0) return undo("refused");
        }
        follow(nets, clock_stays);
        timed = true;
        const std::int32_t worse = std::min(m_now.slack(d), m_now.slack(q));
        if (worse <= before) return undo("no better");
        m_moves.push_back({reg->get_string_hpath(), from, m_info.get_name(gid)});
        debug("retime: " + reg->get_string_hpath() + " moved to " + m_info.get_name(gid) + " (" +
              std::to_string(before) + " -> " + std::to_string(worse) + " ps)");
        return true;
    }

    // Brings the analysis up to date after the routes of nets changed: their
    // delays in place and the times they reach, or from scratch when a
    // clock's delay may have changed.
    void follow(const std::vector<CDB_ATOM_OTERM*>& nets, bool clock_stays) {
        if (clock_stays &&
            m_now.updater->update(tdb_refresh_interconnect_delays(m_now.built, *m_top, m_routing, m_device, nets)))
            return;
        analyse();
    }

    // Routes the connections from source again with the incremental router.
    bool reroute(CDB_ATOM_OTERM* source, const std::vector<CDB_ATOM_ITERM*>& sinks) {
        return rtm_reroute(m_routing, m_info, source, sinks);
    }

    RTM_ENV* m_env;
    CDB_ATOM_NETLIST* m_top;
    CDB_CHIP_DB_ENTRY* m_chip;
    CDB_RE_ROUTING* m_routing;
    const DEV_DEVICE& m_device;
    const DYGR_ROUTE_INFO& m_info;
    LCHIP_VELP_MANAGER m_velp;
    STA_CONSTRAINTS m_constraints;
    TIMING m_now;
    std::vector<RTM_SUMMARY::MOVE> m_moves;
};

bool setting_on(const std::optional<bool>& o, const char* name, bool fallback) {
    return o ? *o : static_cast<bool>(cfg_is_on(name, fallback));
}
int setting_int(const std::optional<int>& o, const char* name, int fallback) {
    return o ? *o : cfg_get_int_value(name, fallback);
}

}  // namespace

bool rtm_retime(RTM_ENV* env) {
    const RTM_CONFIG& config = world_slot<RTM_CONFIG>();
    RTM_SUMMARY& summary = world_slot<RTM_SUMMARY>();
    summary = RTM_SUMMARY();
    summary.ran = true;
    RTM_RUN run;
    if (!run.bind(env)) return false;
    CDB_ATOM_NETLIST* top = run.top;
    CDB_CHIP_DB_ENTRY* chip = run.chip;
    DEV_DEVICE* device = run.device;
    const std::string snapshot = KHD_ROOT::get()->get_design()->get_current_settings()->get_path().get_snapshot();
    // Registers move only in the retimed snapshot outside the debugging
    // flow; fast forward and the post-fit refresh only report.
    summary.moving = snapshot == "retimed" && !CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled() &&
                     setting_on(config.move, "suite_rtm_move", true);
    const int cap = setting_int(config.route_max_moves, "suite_rtm_route_max_moves", -1);

    RETIMER retimer(env, top, chip, *device);
    if (!retimer.read_constraints()) return false;
    retimer.analyse();
    const TIMING& now = retimer.now();
    for (std::size_t k = 0; k < now.result.clocks.size(); ++k)
        summary.clocks.push_back({now.result.clocks[k].name, now.clock_worst(k), now.clock_worst(k)});
    if (summary.moving)
        for (CDB_ATOM_NODE* reg : retimer.eligible()) {
            if (cap >= 0 && static_cast<int>(retimer.moves().size()) >= cap) break;
            retimer.try_register(reg);
        }
    summary.moves = retimer.moves();
    // The worst slacks per clock after the moves come from scratch.
    if (!summary.moves.empty()) retimer.analyse();
    for (std::size_t k = 0; k < summary.clocks.size() && k < now.result.clocks.size(); ++k)
        summary.clocks[k].after = now.clock_worst(k);
    journal_add("RTM_UTILITY::retime -> " + std::to_string(summary.moves.size()) + " moved");
    return true;
}

}  // namespace suite
