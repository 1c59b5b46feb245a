#include "suite/rtm/rtm_repop.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_velp_repop.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lchip.h"
#include "suite/rtm/rtm.h"
#include "suite/rtm/rtm_route.h"
#include "suite/rtm/rtm_transfer.h"

namespace suite {

std::vector<CDB_ATOM_NODE*> rtm_repop_pending(RTM_ENV* env) {
    std::vector<CDB_ATOM_NODE*> out;
    CDB_ATOM_NETLIST* top = env->get_atom_netlist();
    if (top == nullptr) return out;
    for (CDB_ATOM_NODE* atom : top->nodes(CDB_TRAVERSE::FLATTEN))
        if (cdb_is_unplaced_velp(atom)) out.push_back(atom);
    return out;
}

namespace {

// Register sites a core register standing in for an interconnect register
// tries, nearest first: each failed one costs the incremental router's full
// run, so only a few.
constexpr std::size_t CORE_SITES = 8;

class REPOPULATOR {
public:
    explicit REPOPULATOR(const RTM_RUN& run)
        : m_top(run.top), m_device(*run.device), m_routing(*run.routing), m_info(*run.device->get_route_info()),
          m_placer(*run.routing, m_info, run.chip) {}

    // On an element of its driver's route (the repopulation rule), or false.
    bool place_on_route(CDB_ATOM_NODE* reg) {
        std::string reason;
        if (!m_placer.place(reg, "repopulate", &reason)) return why(reg, reason.c_str());
        return true;
    }

    // A core register in place of the interconnect register: made through
    // the atom-modification utility, put at the nearest register site the
    // LAB rules accept and routed with the incremental router. False when
    // any of it fails.
    bool place_as_core(CDB_ATOM_NODE* reg, AMM_ATOM_MOD_UTILITY* amu, std::vector<CDB_ATOM_NODE*>& created) {
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        FITCC_ENV* fenv = FITCC_ENV::get_env();
        if (amu == nullptr || fenv == nullptr || driver == nullptr || q == nullptr)
            return why(reg, "no core register can be made for it", "core");
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (cdb_is_unplaced_velp(sink->get_node()))
                return why(reg, "it feeds a register that waits for its place", "core");
        CDB_ATOM_NODE* core = amu->create_atom(CDB_MODE_FF, CDB_OPORT_Q, reg, "~REPOP_CORE");
        if (core == nullptr) return why(reg, "the register was not made", "core");
        for (CDB_ATOM_ITERM* in : reg->iterms())
            amu->copy_iterm_connection(in, core, in->get_port_type(), in->get_literal_index());
        const std::vector<DEV_GID> sites = nearest_register_sites(core, driver, q);
        if (sites.empty()) {
            amu->remove_node(core, false);
            return why(reg, "no register site takes it", "core");
        }
        created.push_back(core);

        // Its branch of the driver's route goes; the core register routes anew.
        {
            CDB_RE_ROUTING_MODIFIER modifier(m_routing, "repopulate");
            const std::vector<const CDB_ATOM_ITERM*> sinks = routed_sinks(reg);
            for (const CDB_ATOM_ITERM* sink : sinks) {
                const CDB_RE_ROUTING::SINK_ENTRY& nodes = m_routing.find_sink_nodes(sink, CDB_ATOM_LOGICAL_PORT(sink));
                if (nodes.size() != 0) cdb_erase_sink_and_prune(modifier, *nodes.begin());
            }
            // Without sinks its branch ends at the element that was to hold
            // it, with nothing below: no sink to erase it by.
            if (sinks.empty()) {
                int root = m_routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
                if (root < 0) root = cdb_velp_source_node(m_routing, driver);
                std::vector<int> ends;
                if (root >= 0)
                    for (int n : m_routing.pre_order(root))
                        if (m_routing.is_routing_element(n) && m_routing.first_child(n) < 0) ends.push_back(n);
                for (int n : ends) cdb_erase_sink_and_prune(modifier, n);
            }
        }
        amu->move_fanout(q, core->get_output_term_by_type(CDB_OPORT_Q, 0));
        amu->remove_node(reg, false);
        // Routes committed around the nearest site can leave its block no
        // way in or out; the next sites may still have one. Where none has,
        // the sites are tried again making room: the branches of other nets
        // that shut a connection in are routed again around it.
        std::string tried;
        for (const bool make_room : {false, true})
            for (DEV_GID site : sites) {
                core->set_location(site, m_device.data().gid_element[site]);
                if (map_and_route_core(core, site, make_room)) {
                    rtm_debug("repopulate: " + core->get_string_hpath() + " in the core at " + site_name(site));
                    return true;
                }
                if (!make_room) tried += " " + site_name(site);
            }
        const DEV_GID from = u2b2_place_gid(m_device, driver->get_node());
        return why(core,
                   ("no register site routes (driver at " +
                    (from == DEV_ILLEGAL_GLOBAL_ID ? std::string("none") : site_name(from)) + "; tried" + tried + ")")
                       .c_str(),
                   "core");
    }

    // Pins for the new core register's own terminals, each routed as it
    // gets one. A refill of every port map would map the whole block again
    // in another order, and the register could take a pin that another
    // net's committed route ends at. An input takes the pin its signal
    // already enters the block by, else the first free pin serving its port
    // that the incremental router reaches; the output the first free
    // output pin its connections route from.
    // The block's pins at the site: the node of its first pin, how many,
    // and those some port map holds. False for a site without pins.
    struct BLOCK_PINS {
        std::uint32_t first = 0, count = 0;
        std::unordered_set<int> taken;
        std::uint32_t value_of(int pin) const { return (first + static_cast<std::uint32_t>(pin)) | 0x80000000u; }
        int pin_of(std::uint32_t value) const {
            const std::uint32_t v = value & 0x7FFFFFFFu;
            return v >= first && v < first + count ? static_cast<int>(v - first) : -1;
        }
    };
    bool block_pins(const U2B2_PORT_MAP_DB& db, DEV_GID site, BLOCK_PINS* out) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        out->first = d.tile_first_pin[d.tile_index(d.gid_x[site], d.gid_y[site])];
        out->count = static_cast<std::uint32_t>(d.type_at(d.gid_x[site], d.gid_y[site]).pins.size());
        if (out->first == 0xFFFFFFFFu || d.gid_sub[site] == 0xFFFF) return false;
        // A terminal maps to pins of the block its atom sits in: the maps of
        // the block's atoms are all that can hold its pins.
        const auto take = [&](const CDB_ATOM_LOGICAL_PORT& port) {
            if (const U2B2_PORT_MAP_CONTAINER* maps = db.find(port))
                for (const U2B2_PORT_MAP_STORE& store : maps->stores()) {
                    const int pin = out->pin_of(U2B2_PORT_MAP_CONTAINER::storage_to_value(store));
                    if (pin >= 0) out->taken.insert(pin);
                }
        };
        std::vector<CDB_ATOM_NODE*> atoms;
        PLACE_DB::get().get_atoms_in_bcm(site, atoms);
        for (const CDB_ATOM_NODE* atom : atoms) {
            for (const CDB_ATOM_ITERM* in : atom->citerms()) take(CDB_ATOM_LOGICAL_PORT(in));
            for (const CDB_ATOM_OTERM* o : atom->coterms()) take(CDB_ATOM_LOGICAL_PORT(o));
        }
        return true;
    }
    // The pins an input of the register at the site may take: the pin by
    // which its signal enters the block already, if it serves the port, else
    // the free pins serving it.
    std::vector<int> input_pins(const U2B2_PORT_MAP_DB& db, const BLOCK_PINS& block, DEV_GID site,
                                const CDB_ATOM_ITERM* in) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        const DEV_TILE_TYPE& type = d.type_at(d.gid_x[site], d.gid_y[site]);
        const DEV_SITE_PORT port = u2b2_input_site_port(in->get_port_type());
        std::vector<int> serving = type.pins_serving(d.gid_sub[site], port);
        if (serving.empty() && port == DEV_SITE_PORT::DIRECT) serving = type.pins_serving(d.gid_sub[site], DEV_SITE_PORT::DATA);
        std::vector<int> pins;
        for (const CDB_ATOM_ITERM* other : in->get_source(CDB_TRAVERSE::FLATTEN)->cfanout(CDB_TRAVERSE::FLATTEN)) {
            if (other == in) continue;
            for (const U2B2_PORT_MAP_STORE& store : db.get(CDB_ATOM_LOGICAL_PORT(other))) {
                const int pin = block.pin_of(U2B2_PORT_MAP_CONTAINER::storage_to_value(store));
                if (pin >= 0 && std::find(serving.begin(), serving.end(), pin) != serving.end() &&
                    std::find(pins.begin(), pins.end(), pin) == pins.end())
                    pins.push_back(pin);
            }
        }
        if (pins.empty())
            for (int pin : serving)
                if (block.taken.count(pin) == 0) pins.push_back(pin);
        return pins;
    }
    // Whether every terminal of the register that needs a pin with the
    // register at the site finds one there. The register is not placed yet
    // and its output takes over the sinks of q only later, so both are
    // judged as they will be at the site: beside the LUT that drives it, its
    // data comes over the block's link and takes no pin (the only way in
    // when every wire from that LUT's output pin is another net's).
    bool pins_left_for(const CDB_ATOM_NODE* core, DEV_GID site, const CDB_ATOM_OTERM* q) const {
        const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
        const U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
        BLOCK_PINS block;
        if (db == nullptr || !block_pins(*db, site, &block)) return false;
        for (const CDB_ATOM_ITERM* in : core->citerms()) {
            const CDB_ATOM_OTERM* from = in->get_source(CDB_TRAVERSE::FLATTEN);
            if (from == nullptr || from->get_node()->is_port() || u2b2_is_chain_input(in->get_port_type()) ||
                u2b2_is_block_link(m_device, u2b2_place_gid(m_device, from->get_node()), site, in->get_port_type()))
                continue;
            if (input_pins(*db, block, site, in).empty()) return false;
        }
        bool out_needs_pin = false;
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (!sink->get_node()->is_port() && !u2b2_is_chain_input(sink->get_port_type()) &&
                !u2b2_is_block_link(m_device, site, u2b2_place_gid(m_device, sink->get_node()), sink->get_port_type()))
                out_needs_pin = true;
        if (!out_needs_pin) return true;
        const DEV_DEVICE_DATA& d = m_device.data();
        for (int pin : d.type_at(d.gid_x[site], d.gid_y[site]).pins_serving(d.gid_sub[site], DEV_SITE_PORT::OUT))
            if (block.taken.count(pin) == 0) return true;
        return false;
    }

    bool map_and_route_core(CDB_ATOM_NODE* core, DEV_GID site, bool make_room) {
        const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
        U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
        BLOCK_PINS block;
        if (db == nullptr || !block_pins(*db, site, &block)) return why(core, "its ports have no pins", "core");
        const DEV_DEVICE_DATA& d = m_device.data();
        const DEV_TILE_TYPE& type = d.type_at(d.gid_x[site], d.gid_y[site]);
        const std::uint16_t sub = d.gid_sub[site];
        // Maps the port to each pin in turn until the connections route: the
        // pin, or -1.
        const auto place_pin = [&](const CDB_ATOM_LOGICAL_PORT& port, const std::vector<int>& pins,
                                   const std::function<bool()>& route) {
            for (int pin : pins) {
                db->add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, block.value_of(pin));
                if (route()) {
                    block.taken.insert(pin);
                    return pin;
                }
                db->remove(port, U2B2_PORT_MAP_TYPE_PHYSICAL, block.value_of(pin));
            }
            return -1;
        };
        // The inputs mapped and routed so far, taken back when a later
        // connection fails, so that the register can try another site.
        std::vector<std::pair<CDB_ATOM_ITERM*, int>> mapped;
        const auto fail = [&](const char* reason) {
            CDB_RE_ROUTING_MODIFIER modifier(m_routing, "repopulate");
            for (const auto& [in, pin] : mapped) {
                const CDB_RE_ROUTING::SINK_ENTRY& nodes = m_routing.find_sink_nodes(in, CDB_ATOM_LOGICAL_PORT(in));
                if (nodes.size() != 0) cdb_erase_sink_and_prune(modifier, *nodes.begin());
                db->remove(CDB_ATOM_LOGICAL_PORT(in), U2B2_PORT_MAP_TYPE_PHYSICAL, block.value_of(pin));
            }
            return why(core, reason, "core");
        };
        for (CDB_ATOM_ITERM* in : core->iterms()) {
            CDB_ATOM_OTERM* from = in->get_source(CDB_TRAVERSE::FLATTEN);
            if (from == nullptr || !u2b2_iterm_needs_pin(m_device, in)) continue;
            const std::vector<int> pins = input_pins(*db, block, site, in);
            const int pin =
                place_pin(CDB_ATOM_LOGICAL_PORT(in), pins, [&] { return rtm_reroute(&m_routing, m_info, from, {in}, make_room); });
            if (pin < 0) return fail(pins.empty() ? "its ports have no pins" : "a connection does not route");
            mapped.emplace_back(in, pin);
        }
        CDB_ATOM_OTERM* out = core->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (!u2b2_oterm_needs_pin(m_device, out)) return true;
        std::vector<CDB_ATOM_ITERM*> sinks;
        for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN))
            if (u2b2_iterm_needs_pin(m_device, sink)) sinks.push_back(sink);
        std::vector<int> pins;
        for (int pin : type.pins_serving(sub, DEV_SITE_PORT::OUT))
            if (block.taken.count(pin) == 0) pins.push_back(pin);
        if (place_pin(CDB_ATOM_LOGICAL_PORT(out), pins, [&] { return rtm_reroute(&m_routing, m_info, out, sinks, make_room); }) < 0)
            return fail(pins.empty() ? "its ports have no pins" : "a connection does not route");
        return true;
    }


private:
    std::string site_name(DEV_GID g) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        return "X" + std::to_string(d.gid_x[g]) + "Y" + std::to_string(d.gid_y[g]) + "N" + std::to_string(d.gid_sub[g]);
    }
    bool why(const CDB_ATOM_NODE* reg, const char* reason, const char* what = "on a routing element") const {
        rtm_debug("repopulate: " + reg->get_string_hpath() + " not " + what + ": " + reason);
        return false;
    }

    // The register sites nearest the middle of the register's driver and its
    // first sink that the LAB rules accept a register at, nearest first, one
    // per block and at most CORE_SITES of them.
    std::vector<DEV_GID> nearest_register_sites(CDB_ATOM_NODE* core, const CDB_ATOM_OTERM* driver,
                                                const CDB_ATOM_OTERM* q) const {
        std::vector<DEV_GID> sites;
        const DEV_DEVICE_DATA& d = m_device.data();
        PLACE_DB& place_db = PLACE_DB::get();
        if (!place_db.is_initialized()) place_db.initialize(m_top);
        LBLK_LAB::initialize_cache(m_top);
        const auto where = [&](const CDB_ATOM_NODE* atom, int* x, int* y) {
            // ---- interconnect registers driving interconnect registers ----
            // A driver that is itself an interconnect register sits on its
            // routing element: the element's tile is where it is.
            if (const DYGR_ROUTE_ELEMENT* e = (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) != 0
                                                  ? m_info.get_route_element(atom->get_location_index())
                                                  : nullptr) {
                *x = e->get_x();
                *y = e->get_y();
                return true;
            }
            // ---- end interconnect registers driving interconnect registers ----
            const DEV_GID g = u2b2_place_gid(m_device, atom);
            if (g == DEV_ILLEGAL_GLOBAL_ID || g >= d.gid_count()) return false;
            *x = d.gid_x[g];
            *y = d.gid_y[g];
            return true;
        };
        int x = 0, y = 0, sx = 0, sy = 0;
        if (!where(driver->get_node(), &x, &y)) return sites;
        for (const CDB_ATOM_ITERM* sink : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (where(sink->get_node(), &sx, &sy)) {
                x = (x + sx) / 2;
                y = (y + sy) / 2;
                break;
            }
        for (int r = 0; r <= d.nx + d.ny; ++r)
            for (int dx = -r; dx <= r; ++dx) {
                const int rest = r - std::abs(dx);
                for (int dy : {-rest, rest}) {
                    const DEV_GID site = register_site_in(core, q, x + dx, y + dy);
                    if (site != DEV_ILLEGAL_GLOBAL_ID) sites.push_back(site);
                    if (sites.size() == CORE_SITES) return sites;
                    if (rest == 0) break;
                }
            }
        return sites;
    }

    // A free register site of the LAB-kind block at (x, y) that its rules
    // accept one more register at.
    DEV_GID register_site_in(CDB_ATOM_NODE* core, const CDB_ATOM_OTERM* q, int x, int y) const {
        const DEV_DEVICE_DATA& d = m_device.data();
        if (!d.in_grid(x, y)) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_TILE_TYPE& type = d.type_at(x, y);
        const DEV_GID block = d.tile_block[d.tile_index(x, y)];
        if ((type.block_impl != DEV_PHYS_IMPL_LAB && type.block_impl != DEV_PHYS_IMPL_MLAB) ||
            block == DEV_ILLEGAL_GLOBAL_ID || d.gid_x[block] != x || d.gid_y[block] != y)
            return DEV_ILLEGAL_GLOBAL_ID;
        LBLK_TX_ON_ATOMS tx;
        for (CDB_ATOM_NODE* atom : PLACE_DB::get().get_block_atoms(block))
            tx.add_atom(atom, d.gid_sub[atom->get_location_index()]);
        tx.add_atom(core);
        LBLK_LAB lab;
        if (!lab.apply(tx)) return DEV_ILLEGAL_GLOBAL_ID;
        const int sub = lab.get_atom_location(core, -1);
        if (sub < 0) return DEV_ILLEGAL_GLOBAL_ID;
        const DEV_GID site = block + 1 + static_cast<DEV_GID>(sub);
        if (d.gid_element[site] != DEV_ELEMENT_FF || !PLACE_DB::get().is_free(site)) return DEV_ILLEGAL_GLOBAL_ID;
        // The other terminals of the block keep their pins: the register's
        // inputs must find theirs among what is left.
        if (!pins_left_for(core, site, q)) return DEV_ILLEGAL_GLOBAL_ID;
        return site;
    }

    static std::vector<const CDB_ATOM_ITERM*> routed_sinks(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
        return q ? cdb_velp_routed_sinks(q) : std::vector<const CDB_ATOM_ITERM*>();
    }

    CDB_ATOM_NETLIST* m_top;
    const DEV_DEVICE& m_device;
    CDB_RE_ROUTING& m_routing;
    const DYGR_ROUTE_INFO& m_info;
    CDB_VELP_ROUTE_PLACER m_placer;
};

}  // namespace

bool rtm_repopulate(RTM_ENV* env, const std::vector<CDB_ATOM_NODE*>& pending, std::vector<CDB_ATOM_NODE*>& created) {
    std::vector<CDB_ATOM_NODE*> left;
    for (CDB_ATOM_NODE* reg : pending)
        if (reg->is_linked() && cdb_is_unplaced_velp(reg)) left.push_back(reg);
    if (left.empty()) {
        journal_add("RTM_UTILITY::repopulate -> 0 on elements, 0 in the core");
        return true;
    }
    RTM_RUN run;
    if (!run.bind(env)) {
        journal_add("RTM_UTILITY::repopulate -> no routed design");
        return false;
    }
    REPOPULATOR repop(run);
    bool ok = true;
    int in_core = 0;
    // Transfer registers the post-plan step left unplaced go beside their
    // periphery ports, as it would have put them.
    int on_elements = rtm_place_transfer_ffs_after_routing(env, run, left, &ok);
    // Each register after its driver: a chain goes in order along its path.
    while (!left.empty()) {
        const std::unordered_set<const CDB_ATOM_NODE*> waiting(left.begin(), left.end());
        std::vector<CDB_ATOM_NODE*> later;
        std::unordered_set<const CDB_ATOM_NODE*> deferred;
        for (CDB_ATOM_NODE* reg : left) {
            const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* driver = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (driver != nullptr && waiting.count(driver->get_node()) != 0 && cdb_is_unplaced_velp(driver->get_node())) {
                later.push_back(reg);
                deferred.insert(reg);
            }
        }
        // A loop of unplaced registers has no first one: all of them now.
        if (later.size() == left.size()) {
            later.clear();
            deferred.clear();
        }
        for (CDB_ATOM_NODE* reg : left) {
            if (deferred.count(reg) != 0) continue;
            if (repop.place_on_route(reg))
                ++on_elements;
            else if (repop.place_as_core(reg, env->get_atom_mod_utility(), created))
                ++in_core;
            else
                ok = false;
        }
        left.swap(later);
    }
    if (on_elements > 0 && !LCHIP_VELP_MANAGER(run.chip).commit_clock_routing()) ok = false;
    journal_add("RTM_UTILITY::repopulate -> " + std::to_string(on_elements) + " on elements, " +
                std::to_string(in_core) + " in the core" + (ok ? "" : ", failed"));
    return ok;
}

}  // namespace suite
