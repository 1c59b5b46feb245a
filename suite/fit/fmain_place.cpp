// The stand-in placer's entry points and periphery planning; the placer's
// steps are in suite/place.

#include "suite/fit/fmain_place.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/fit_progress.h"
#include "suite/fit/fmain_clkgate.h"
#include "suite/hdb/khd.h"
#include "suite/legal/lale.h"
#include "suite/legal/lsite.h"
#include "suite/msg/msg.h"
#include "suite/place/placer.h"

namespace suite {

using place::PLACER;
using place::ROLE;
using place::role_of;

PLACE_SETTINGS PLACE_SETTINGS::read() {
    PLACE_SETTINGS s;
    const std::string start = cfg_get_value("suite_place_start");
    if (start == "analytic") s.start = PLACE_START::ANALYTIC;
    if (start == "constructive") s.start = PLACE_START::CONSTRUCTIVE;
    s.moves_per_atom = cfg_get_int_value("suite_place_moves_per_atom", 2000);
    s.seed = static_cast<std::uint32_t>(cfg_get_int_value("suite_seed", 1));
    return s;
}

namespace {

// A logic cell that the transfer placement put on a LAB (it chose the LAB
// output its route starts at, and gave the cell the LAB's block or one of
// its sites) takes the LUT site of the half-ALE that drives that output.
void assign_lab_block_cells(const CDB_RE_ROUTING& routing, const DEV_DEVICE& device, CDB_ATOM_NETLIST& netlist) {
    const DEV_DEVICE_DATA& d = device.data();
    const DYGR_ROUTE_INFO* route = device.get_route_info();
    const DYGR_PLACE_INFO* place = device.get_place_info();
    for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
        const DEV_GID g = atom->get_location_index();
        if (!atom->is_lcell() || g >= d.gid_count() || place->get_element(place->get_block_gid(g)) != DEV_ELEMENT_LAB)
            continue;
        const int x = d.gid_x[g], y = d.gid_y[g];
        int offset = -1;
        for (const DEV_TILE_PIN& pin : d.type_at(x, y).pins)
            if (pin.port_type == DYGR_PORT_OUT && pin.name.rfind("labout", 0) == 0 && (offset < 0 || pin.index < offset))
                offset = pin.index;
        for (CDB_ATOM_OTERM* out : atom->oterms()) {
            const int source = routing.find_source_node(out, out->get_logical_port());
            if (source < 0 || offset < 0) continue;
            for (int c = routing.first_child(source); c != -1; c = routing.next_sibling(c)) {
                if (!cdb_re_routing_is_element(routing.get_value(c))) continue;
                const DYGR_ROUTE_ELEMENT* e = route->get_route_element(routing.get_value(c));
                if (e == nullptr || e->get_element_enum() != DEV_ELEMENT_LAB_RE || e->get_x() != x || e->get_y() != y ||
                    e->get_index() < offset || e->get_index() >= offset + 40)
                    continue;
                const int k = e->get_index() - offset;
                const DEV_GID site = place->get_site_gid(x, y, 6 * (k / 4) + (k % 4 < 2 ? 0 : 3));
                if (site != DEV_ILLEGAL_GLOBAL_ID && site != g) atom->set_location(site, place->get_element(site));
                break;
            }
            break;
        }
    }
}

}  // namespace

// What the full (DEFAULT) netlists of partitions whose depopulated state is
// active hold while they are away. Reserved: their atoms' sites, less those
// the netlist's own read-only atoms hold (the kept atoms stay where they
// are); so are the free sites of their blocks whose only output pins, or
// only direct input pins, the full routing holds: a new atom there takes a
// pin that a preserved net starts or ends at (a register beside a preserved
// LUT whose output it would share), and that net's full tree, which the
// restore gives back, would lead elsewhere. Hidden: every placed atom of
// those full netlists on its site, kept atoms' full twins included: the
// block rules read the full contents there, so that a block the placer
// fills keeps a pin for every terminal beside the pins they hold (a kept
// atom read from its thin netlist lacks the links to the hidden atoms
// beside it, and the two would ask pins the full contents never needed).
static void read_hidden_partition_contents(const KHD_DESIGN* design, CDB_ATOM_NETLIST* netlist,
                                           const DEV_DEVICE& device, PLACE_INPUT* input) {
    std::unordered_set<DEV_GID>& sites = input->reserved;
    sites.clear();
    input->hidden.clear();
    input->closed_out_pins.clear();
    if (design == nullptr) return;
    auto placed = [](const CDB_ATOM_NODE* atom) {
        return atom->get_location_index() != CDB_ATOM_UNPLACED &&
               (atom->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT) == 0;
    };
    const DEV_DEVICE_DATA& d = device.data();
    std::unordered_set<DEV_GID> blocks;
    std::unordered_set<std::uint32_t> held;  // graph nodes of the full routing
    std::vector<std::pair<DEV_GID, const CDB_ATOM_NODE*>> atoms;
    for (const KHD_PARTITION* p : design->get_partitions()) {
        if (p->get_active_state() != KHD_PARTITION::BBIC_DEPOPULATED) continue;
        const KHD_PARTITION_STATE* full = p->get_state(KHD_PARTITION::DEFAULT);
        const CDB_ATOM_NETLIST* hidden = full != nullptr ? full->get_netlist() : nullptr;
        if (hidden == nullptr || hidden->is_modifiable()) continue;
        for (const CDB_ATOM_NODE* atom : hidden->cnodes(CDB_TRAVERSE::LOCAL))
            if (placed(atom)) {
                sites.insert(atom->get_location_index());
                atoms.emplace_back(atom->get_location_index(), atom);
                if (atom->get_location_index() < d.gid_block.size()) blocks.insert(d.gid_block[atom->get_location_index()]);
            }
        const auto* model = dynamic_cast<const CDB_ROUTING_MODEL*>(full->get_db_state().get_model("routing"));
        if (model != nullptr)
            for (std::uint32_t gid : model->get_routing_element_ids()) held.insert(gid & ~CDB_RE_ROUTING_ELEMENT_BIT);
    }
    if (sites.empty()) return;
    // A new atom whose output finds no open pin at its site gets stuck on
    // the preserved trees' wires.
    const DYGR_ROUTE_GRAPH* graph = device.get_route_info()->get_route_graph(0);
    for (DEV_GID block : blocks) {
        const std::uint32_t first_pin = d.tile_first_pin[d.tile_index(d.gid_x[block], d.gid_y[block])];
        if (first_pin == ~0u) continue;
        const DEV_TILE_TYPE& type = d.type_at(d.gid_x[block], d.gid_y[block]);
        for (DEV_GID g = block + 1; g < d.gid_block.size() && d.gid_block[g] == block; ++g) {
            if (sites.count(g) != 0 || d.gid_sub[g] == 0xFFFF) continue;
            for (DEV_SITE_PORT port : {DEV_SITE_PORT::OUT, DEV_SITE_PORT::DIRECT}) {
                const std::vector<int> pins = type.pins_serving(d.gid_sub[g], port);
                if (!pins.empty() && std::all_of(pins.begin(), pins.end(), [&](int pin) {
                        const std::uint32_t node = first_pin + static_cast<std::uint32_t>(pin);
                        return held.count(node) != 0 || (port == DEV_SITE_PORT::OUT && !output_pin_is_open(*graph, node, held));
                    })) {
                    sites.insert(g);
                    break;
                }
            }
        }
    }
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
        if (!atom->is_modifiable() && placed(atom)) sites.erase(atom->get_location_index());
    input->hidden = std::move(atoms);
    // Every block's closed output pins, not only those of blocks with hidden
    // atoms: preserved trees pass the output pins of blocks the recompiled
    // partitions had to themselves too. (A site whose every output pin is
    // closed may still take an atom whose output stays in its ALE.)
    for (DEV_GID block = 0; block < d.gid_block.size(); ++block) {
        if (d.gid_block[block] != block || d.gid_sub[block] != 0xFFFF) continue;
        const std::uint32_t first_pin = d.tile_first_pin[d.tile_index(d.gid_x[block], d.gid_y[block])];
        if (first_pin == ~0u) continue;
        const DEV_TILE_TYPE& type = d.type_at(d.gid_x[block], d.gid_y[block]);
        for (std::size_t pin = 0; pin < type.pins.size(); ++pin) {
            if (type.pins[pin].port_type != DYGR_PORT_OUT) continue;
            const std::uint32_t node = first_pin + static_cast<std::uint32_t>(pin);
            if (!output_pin_is_open(*graph, node, held)) input->closed_out_pins.emplace_back(block, static_cast<int>(pin));
        }
    }
}

bool output_pin_is_open(const DYGR_ROUTE_GRAPH& graph, std::uint32_t pin, const std::unordered_set<std::uint32_t>& held) {
    if (held.count(pin) != 0) return false;
    int ways = 0;
    for (std::uint32_t i = 0, n = graph.get_fanout_size(pin); i < n && ways < 3; ++i) {
        const std::uint32_t wire = graph.get_fanout_node(pin, i);
        if (held.count(wire) != 0) continue;
        int on = 0;
        for (std::uint32_t k = 0, m = graph.get_fanout_size(wire); k < m && on < 2; ++k)
            on += held.count(graph.get_fanout_node(wire, k)) == 0 ? 1 : 0;
        ways += on >= 2 ? 1 : 0;
    }
    return ways >= 3;
}

bool place_input_of_bound_design(PLACE_INPUT* input) {
    const FITCC_BOUND_DESIGN bound = fitcc_current_design();
    if (bound.netlist == nullptr) return false;
    DEV_DEVICE* device =
        bound.part.empty() ? DMGR_UTILITY::get_current_device() : DMGR_UTILITY::create_device(bound.part);
    if (device == nullptr) return false;
    input->netlist = bound.netlist;
    input->device = device;
    input->constraints.clear();
    // The location assignments, under the fitter environment's constraints
    // where it has some for an atom (its design holds them once loaded).
    fitcc_read_location_assignments(bound.netlist, device, [&](CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& c) {
        input->constraints.insert_or_assign(atom->get_id(), c);
    });
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env != nullptr && env->get_design() != nullptr && env->get_atom_netlist() == bound.netlist)
        for (std::uint32_t id : env->get_design()->get_constrained_atom_ids())
            if (const FMAIN_LOCKED_CONSTRAINT* c =
                    env->get_design()->get_atom_location_constraint(id)->get_locked_constraint())
                input->constraints.insert_or_assign(id, *c);
    DYGR_DIE_INFO* die = device->get_dygr_die_info();
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    input->blacklist = die->get_blacklisting();
    input->prerouted.clear();
    const KHD_DESIGN* design = KHD_ROOT::get() ? KHD_ROOT::get()->get_design() : nullptr;
    read_hidden_partition_contents(design, bound.netlist, *device, input);
    const CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() == bound.netlist) {
        // A pin at a published hard chain stays: moved, the chain the router
        // keeps would lead to another pin.
        const KTL_HASH_SET_LITE<int>& hard = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        const DYGR_ROUTE_INFO* route = device->get_route_info();
        input->prerouted = prerouted_atoms(*chip->get_routing(), [&](std::uint32_t value) {
            return !hard.empty() && hard.find(static_cast<int>(route->get_node_id(value))) != hard.end();
        });
    }
    if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() == bound.netlist)
        assign_lab_block_cells(*chip->get_routing(), *device, *bound.netlist);
    // Registers the transfer placement locked stay where it put them, as
    // atoms with pre-routed pins do.
    if (const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance(); a2c != nullptr) {
        const KSYM lock = KSYM::get(KSYM_NS_METADATA, "LOCATION_LOCK");
        const KSYM locked = KSYM::get(KSYM_NS_METADATA, "LOCKED");
        if (lock && locked)
            for (CDB_ATOM_NODE* atom : bound.netlist->nodes(CDB_TRAVERSE::FLATTEN))
                if (a2c->get_atom_metadata(atom, lock) == locked) input->prerouted.insert(atom->get_id());
        // A transfer register placed in the interconnect register at a
        // periphery pin holds that pin's atom (and its pad group) where it
        // is: moved, the register would sit beside another pad's port.
        if (const KSYM mark = KSYM::get(KSYM_NS_METADATA, "P2C_VELP"); mark)
            for (CDB_ATOM_NODE* reg : bound.netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
                if (reg->get_mode() != CDB_MODE_INTERCONNECT_REG || reg->get_location_index() == CDB_ATOM_UNPLACED)
                    continue;
                const KSYM side = a2c->get_atom_metadata(reg, mark);
                if (!side) continue;
                auto hold = [&](const CDB_ATOM_NODE* atom) {
                    if (role_of(atom) != ROLE::CORE) input->prerouted.insert(atom->get_id());
                };
                if (side.name() == "P2C") {
                    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
                    if (const CDB_ATOM_OTERM* source = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr)
                        hold(source->get_node());
                } else if (side.name() == "C2P" || side.name() == "UIB_ESRAM_C2P") {
                    if (CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0))
                        for (CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::FLATTEN)) hold(sink->get_node());
                }
            }
    }
    return true;
}

std::unordered_set<std::uint32_t> prerouted_atoms(const CDB_RE_ROUTING& routing,
                                                  const std::function<bool(std::uint32_t)>& hard) {
    std::unordered_set<std::uint32_t> atoms;
    const CDB_RE_ROUTING::FOREST& forest = routing.forest();
    auto root_of = [&](int n) {
        while (forest.parent(n) != -1) n = forest.parent(n);
        return n;
    };
    std::unordered_set<int> gapped;  // roots of trees holding a virtual or hard node
    for (int n : forest.nodes()) {
        const std::uint32_t v = routing.get_value(n);
        if (v == CDB_RE_ROUTING_NONE_VALUE || (hard && cdb_re_routing_is_element(v) && hard(v)))
            gapped.insert(root_of(n));
    }
    if (gapped.empty()) return atoms;
    for (int n : forest.nodes()) {
        const std::uint32_t v = routing.get_value(n);
        if (!cdb_re_routing_is_port(v) || routing.is_hidden(n)) continue;
        const CDB_RE_ROUTING_PORT_INFO& info = routing.get_port_info(v);
        bool at_element = false;
        if (info.is_output_atom_port()) {
            for (int c = forest.first_child(n); c != -1 && !at_element; c = forest.next_sibling(c))
                at_element = cdb_re_routing_is_element(routing.get_value(c));
        } else if (info.is_input_atom_port()) {
            at_element = forest.parent(n) != -1 && cdb_re_routing_is_element(routing.get_value(forest.parent(n)));
        }
        if (at_element && gapped.count(root_of(n)) != 0) atoms.insert(info.atom_id);
    }
    return atoms;
}

void drop_routing_of_moved_atoms(CDB_RE_ROUTING& routing, const std::vector<CDB_ATOM_NODE*>& moved,
                                 const KTL_HASH_SET_LITE<int>* hard) {
    if (moved.empty()) return;
    CDB_RE_ROUTING_MODIFIER modifier(routing, "place_drop_moved");
    // Trees with a virtual node are pre-routing that the router completes
    // and keeps, trees with a hard node published routing that it keeps as
    // well; only whole routes of an earlier fit go.
    const CDB_RE_ROUTING::FOREST& forest = routing.forest();
    const DYGR_ROUTE_INFO* info = routing.get_dygr_route_info();
    const bool any_hard = hard != nullptr && !hard->empty() && info != nullptr;
    auto whole_route = [&](int n) {
        while (forest.parent(n) != -1) n = forest.parent(n);
        for (int m : forest.pre_order(n)) {
            const std::uint32_t v = routing.get_value(m);
            if (v == CDB_RE_ROUTING_NONE_VALUE) return false;
            if (any_hard && cdb_re_routing_is_element(v) &&
                hard->find(static_cast<int>(info->get_node_id(v))) != hard->end())
                return false;
        }
        return true;
    };
    for (CDB_ATOM_NODE* atom : moved) {
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            const int source = routing.find_source_node(oterm, oterm->get_logical_port());
            if (source >= 0 && !routing.is_hidden(source) && whole_route(source)) modifier.erase(source);
        }
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            std::vector<int> sinks;
            for (int s : routing.find_sink_nodes(iterm, iterm->get_logical_port()))
                if (!routing.is_hidden(s) && whole_route(s)) sinks.push_back(s);
            for (int s : sinks) {
                // The sink and the wires above it that carry nothing else.
                int top = s;
                for (int p = routing.parent(top); p != -1 && cdb_re_routing_is_element(routing.get_value(p)) &&
                                                  !routing.is_hidden(p) && routing.first_child(p) == top &&
                                                  routing.next_sibling(top) == -1;
                     p = routing.parent(top))
                    top = p;
                modifier.erase(top);
            }
        }
    }
}

PLACE_RESULT plan_periphery(const PLACE_INPUT& input) { return PLACER(input, PLACE_SETTINGS{}).run(false, nullptr); }

PLACE_RESULT place_design(const PLACE_INPUT& input, const PLACE_SETTINGS& settings,
                          FMAIN_CLKGATE_FANOUT_REWIRER* rewirer) {
    return PLACER(input, settings).run(true, rewirer);
}

PLACE_RESULT early_place(const PLACE_INPUT& input, const PLACE_SETTINGS& settings) {
    return PLACER(input, settings).run_early();
}

bool early_place(std::string* error) {
    PLACE_INPUT input;
    if (!place_input_of_bound_design(&input)) {
        if (error) *error = "no design or device is bound";
        return false;
    }
    const PLACE_RESULT r = early_place(input, PLACE_SETTINGS::read());
    if (!r.ok && error) *error = r.error;
    return r.ok;
}

double placement_wirelength(const PLACE_INPUT& input) {
    return PLACER(input, PLACE_SETTINGS{}).wirelength_of_netlist();
}

bool plan_periphery(std::string* error) {
    PLACE_INPUT input;
    if (!place_input_of_bound_design(&input)) {
        if (error) *error = "no design or device is bound";
        return false;
    }
    const PLACE_RESULT r = plan_periphery(input);
    if (!r.ok && error) *error = r.error;
    return r.ok;
}

}  // namespace suite
