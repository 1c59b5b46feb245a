// The route environment of the staged fitter: nets from the placed netlist
// through the port maps, FITX_NC_ROUTER over them, and the write-back of the
// routed forest into the chip database entry; the route printing of
// fitx_print_route and the element-name lookup.
#include "fitter/fitx/fitx_router.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"

namespace {

const int NO_LINE = 2147483647;
// Every run of the package's router has this bound.
const int MAX_ITERATIONS = 100;
// Top bit of a 32-bit gid. Clearing it turns a routing element's gid into the node index the
// router works with: 0x80000012 becomes 0x12, node 18. node_gid goes the other way.
const unsigned ELEMENT_BIT = 0x80000000u;

// Declared apart from the definition because GCC does not take a trailing attribute on a function
// definition. The attribute has the compiler check each call's arguments against its format
// string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Bounds the result: text beyond 4095 characters is cut, since vsnprintf stops at the buffer's
    // size and still terminates the string. Very long hierarchical paths can therefore lose the
    // end of a message.
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The port name of a terminal as the port maps know it.
template <class TERM>
const char* port_name(const TERM* term) {
    return U2B2_LOGICAL_PORT_FACTORY::create(term).get_port().cname();
}

// The eight fields of a net line: source atom, id, output port, index, sink
// atom, id, input port, index.
std::string net_line(const char* what, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_NODE* source = oterm->get_node();
    const CDB_ATOM_NODE* sink = iterm->get_node();
    // Any temporary string behind the c_str() pointers lives until the whole call has finished, so
    // format can copy from it.
    return format("%s %s (%d) %s [%d] -> %s (%d) %s [%d]:", what, source->get_string_hpath().c_str(),
                  static_cast<int>(source->get_id()), port_name(oterm), static_cast<int>(oterm->get_literal_index()),
                  sink->get_string_hpath().c_str(), static_cast<int>(sink->get_id()), port_name(iterm),
                  static_cast<int>(iterm->get_literal_index()));
}

// Gives a routing graph holder that is never null, or throws. The first statement is there only
// for its exceptions: it reports a missing device or die in its own words before the general
// complaint about the routing graph, and its result is dropped.
DYGR_ROUTE_INFO* require_route_info(FITX_ROUTE_ENV& env) {
    FITX::require_die_info(FITX::require_device());
    if (env.get_route_info() == nullptr) throw FITX::COMMAND_ERROR("the current device has no routing graph");
    return env.get_route_info();
}

// The failing connection of a router run, as routing and printing name it.
std::string no_route_text(const FITX_ROUTE_ENV& env, const FITX_ROUTER::NO_ROUTE_EXCEPTION& e) {
    // The exception carries router node indices, while users know gids and element names, so both
    // ends are converted before they are printed.
    const unsigned from = env.node_gid(e.source);
    const unsigned to = env.node_gid(e.target);
    return format("Could not find route from %s (%u) to %s (%u)", env.element_name(from).c_str(), from,
                  env.element_name(to).c_str(), to);
}

// Used where the router returns no forest without throwing, which is a different failure from a
// sink that cannot be reached.
std::string not_converged_text() {
    return "routing did not converge in " + std::to_string(MAX_ITERATIONS) + " iterations";
}

// One line per router iteration, for the benchmark: a run that takes hours
// shows how its overuse shrinks (and where it sits) while it runs.
std::function<void(const FITX_ROUTER::RUN_STATS&)> iteration_printer(const DYGR_ROUTE_INFO& route_info) {
    // The figures of the previous iteration. The clock starts when the printer is made, so the
    // first line's time also covers whatever happens between that and the first callback.
    struct LAST {
        std::uint64_t expansions = 0, connections = 0;
        std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
    };
    // The callback holds route_info by reference, so it must not be called after that object is
    // gone. It is mutable because each call updates its own copy of the last figures.
    return [&route_info, last = LAST()](const FITX_ROUTER::RUN_STATS& stats) mutable {
        const auto now = std::chrono::steady_clock::now();
        // The router's counters run on over the whole run, so one iteration's share is a
        // difference: 1000 connections at the last call and 1300 now print as 300. The average
        // below falls back to 0.0 when no connection was routed, which avoids dividing by zero.
        const std::uint64_t connections = stats.connections - last.connections;
        fitx_debug_print(
            1,
            "FITX::route_all: iteration %d: %llu connections, %llu expansions (%.0f per connection), "
            "%.1f s, %zu overused nodes%s%s",
            stats.iterations - 1, static_cast<unsigned long long>(connections),
            static_cast<unsigned long long>(stats.expansions - last.expansions),
            connections > 0 ? static_cast<double>(stats.expansions - last.expansions) / static_cast<double>(connections)
                            : 0.0,
            std::chrono::duration<double>(now - last.time).count(), stats.overused,
            stats.overused_nodes.empty() ? "" : ": ", stats.overused_by_kind(*route_info.get_route_graph(0)).c_str());
        // These must be stored after printing; set earlier, they would make the differences above
        // come out as zero.
        last.expansions = stats.expansions;
        last.connections = stats.connections;
        last.time = now;
    };
}

// The router run's figures, for the benchmark; when it did not converge,
// the kinds of the nodes still shared.
void print_run_stats(const DYGR_ROUTE_INFO& route_info, const std::vector<FITX_ROUTER::NET>& nets,
                     const FITX_ROUTER::RUN_STATS& stats, std::chrono::steady_clock::duration time) {
    // The number of sinks asked for, summed over the nets. It is printed beside stats.connections,
    // the router's running total over its iterations, and the rate per second is taken from that
    // total.
    std::size_t connections = 0;
    for (const FITX_ROUTER::NET& net : nets) connections += net.size();
    const double seconds = std::chrono::duration<double>(time).count();
    fitx_debug_print(1,
                     "FITX::route_all: %zu nets, %zu connections, %d iterations, %llu connections routed in %.3f s "
                     "(%.0f per s), %llu expansions, %zu overused at the end",
                     nets.size(), connections, stats.iterations, static_cast<unsigned long long>(stats.connections),
                     seconds, seconds > 0 ? static_cast<double>(stats.connections) / seconds : 0.0,
                     static_cast<unsigned long long>(stats.expansions), stats.overused);
    if (stats.overused_nodes.empty()) return;
    fitx_debug_print(1, "FITX::route_all: overused nodes by kind: %s",
                     stats.overused_by_kind(*route_info.get_route_graph(0)).c_str());
}

// The written routing's size: routing elements in its trees and the tiles
// their wires span.
void print_wirelength(const DYGR_ROUTE_INFO& route_info, const CDB_CHIP_DB_ENTRY& entry) {
    // Without a converted routing in the entry there is nothing to measure and no line is printed.
    if (entry.get_routing() == nullptr) return;
    std::uint64_t elements = 0, tiles = 0;
    for (int n : entry.get_routing()->pre_order()) {
        const std::uint32_t v = entry.get_routing()->get_value(n);
        // The trees also hold values that are not routing elements; those add neither to the
        // element count nor to the tiles.
        if (!cdb_re_routing_is_element(v)) continue;
        ++elements;
        // An element the routing graph does not know is still counted above but adds no length.
        if (const DYGR_ROUTE_ELEMENT* e = route_info.get_route_element(static_cast<DEV_GID>(v))) tiles += e->get_length();
    }
    fitx_debug_print(1, "FITX::route_all: routed wirelength %llu element(s), %llu tile(s)",
                     static_cast<unsigned long long>(elements), static_cast<unsigned long long>(tiles));
}

}  // namespace

// Collects the pointers step by step, each taken only when the one it comes from exists. Nothing
// throws here for a missing piece; route_all, require_route_info and get_port_gid test what they
// need later.
FITX_ROUTE_ENV::FITX_ROUTE_ENV() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    m_atom_netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    m_device = DMGR_UTILITY::get_current_device();
    m_basic_info = m_device != nullptr ? m_device->get_basic_info() : nullptr;
    // Without a fitter device the third coordinate keeps its default from the class and the
    // translator stays null.
    if (FITCC_DEVICE* fitcc_device = env != nullptr ? env->get_device() : nullptr) {
        m_third_coordinate = fitcc_device->get_third_coordinate_enum();
        m_loc_translator = fitcc_device->get_loc_device();
    }
    DEV_DIE_INFO* die = m_device != nullptr ? m_device->get_die_info() : nullptr;
    m_die_info = die != nullptr ? die->get_dygr_die_info() : nullptr;
    m_place_info = m_die_info != nullptr ? m_die_info->get_place_info() : nullptr;
    m_route_info = m_die_info != nullptr ? m_die_info->get_route_info() : nullptr;
    if (env != nullptr) {
        m_dbcm_manager = DBCM_DB_MANAGER::get_or_create_instance();
        // The chip needs both a fitter environment and the device's basic information, because it
        // is looked up by part.
        if (m_basic_info != nullptr) m_dbcm_chip = m_dbcm_manager->read_or_create_chip(m_basic_info->get_part_enum());
        m_chip_db_entry = env->get_chip_db_entry();
    }
    // The translator from port map values to routing gids needs the die and the chip, so it has to
    // come after both. When it is absent, get_port_gid answers with the illegal gid for a port
    // that has a map.
    if (m_dbcm_chip != nullptr && m_die_info != nullptr)
        m_dygr_dbcm_util = cut_dev_obtain_dygr_dbcm_util(m_die_info, m_dbcm_chip->get_device());
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    m_port_map_db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    // A lasting effect on the fitter environment: the destructor does not take the mark back, so
    // building this object is enough to set it, even if nothing is routed afterwards.
    if (env != nullptr) env->set_fitx_routing(true);
}

// Releases only the share in m_dygr_dbcm_util; the raw pointers are left alone.
FITX_ROUTE_ENV::~FITX_ROUTE_ENV() = default;

// Wraps the terminal as a logical port so that input and output terminals go through the same
// lookup in get_port_gid.
boost::optional<unsigned> FITX_ROUTE_ENV::get_iterm_port_gid(const CDB_ATOM_ITERM* iterm) const {
    return get_port_gid(U2B2_LOGICAL_PORT_FACTORY::create(iterm));
}

boost::optional<unsigned> FITX_ROUTE_ENV::get_oterm_port_gid(const CDB_ATOM_OTERM* oterm) const {
    return get_port_gid(U2B2_LOGICAL_PORT_FACTORY::create(oterm));
}

// Has three outcomes that create_nets treats differently: no value when there is no database or no
// map for the port, the illegal gid when a map exists but cannot be translated, and otherwise the
// gid of the top-level pin.
boost::optional<unsigned> FITX_ROUTE_ENV::get_port_gid(const CDB_ATOM_LOGICAL_PORT& port) const {
    if (m_port_map_db == nullptr) return boost::none;
    const U2B2_PORT_MAP_RANGE range = m_port_map_db->get(port, true);
    if (range.empty()) return boost::none;
    // Only the first entry of the range counts; further maps of the same port are ignored. The
    // empty range must be ruled out before this dereference.
    const std::uint32_t value = U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
    return m_dygr_dbcm_util ? m_dygr_dbcm_util->get_top_level_dygr_port_gid(value) : DEV_ILLEGAL_GLOBAL_ID;
}

// Without a routing graph the decimal gid stands in for the name, so messages can still be built.
std::string FITX_ROUTE_ENV::element_name(unsigned gid) const {
    return m_route_info != nullptr ? m_route_info->get_name(gid) : std::to_string(gid);
}

// Turns a node of graph 0, the graph the router runs on, back into a gid. Without a routing graph
// it sets the top bit by hand, the reverse of the masking in create_nets: node 18 gives
// 0x80000012.
unsigned FITX_ROUTE_ENV::node_gid(int node) const {
    return m_route_info != nullptr ? m_route_info->get_global_id(0, static_cast<std::uint32_t>(node))
                                   : (ELEMENT_BIT | static_cast<unsigned>(node));
}

// Works in a fixed order: check the databases, build the nets, check that a write-back is
// possible, route, then write. Up to the write-back the chip database entry is not changed, so an
// exception before that point leaves it as it was.
void FITX_ROUTE_ENV::route_all() {
    CDB_ATOM_NETLIST* netlist = FITX::require_netlist(FITX::require_env());
    const DYGR_ROUTE_INFO* route_info = require_route_info(*this);
    if (m_port_map_db == nullptr) throw FITX::COMMAND_ERROR("no device bundle (fitx_load_stage loads one)");

    FITX_ROUTER router(MAX_ITERATIONS);
    std::vector<FITX_ROUTER::NET> nets;
    FITX::create_nets(*this, netlist, &nets);
    // A design with nothing to connect counts as success. It returns before the write-back checks,
    // so it neither fails on an entry that already holds routing nor turns off the switch below.
    if (nets.empty()) return;

    // The write-back's conditions hold before the router runs, so that a
    // refused write-back costs no routing.
    if (!CDB_RE_ROUTING_INI::use_cdb_re_routing())
        throw FITX::COMMAND_ERROR("this stage's routing was written back already (fitx_load_stage loads it again)");
    if (m_chip_db_entry == nullptr) throw FITX::COMMAND_ERROR("the design has no chip database entry");
    if (m_chip_db_entry->has_routing_information())
        throw FITX::COMMAND_ERROR("the chip database entry holds routing already (the loaded snapshot is routed)");

    boost::optional<KGL::FOREST<int, int>> routed;
    FITX_ROUTER::RUN_STATS stats;
    // The statistics go to the router in every run, but the callback is set only for debug output.
    // route_info stays alive through the run, as the callback needs.
    if (fitx_debug_is_on()) stats.on_iteration = iteration_printer(*route_info);
    const auto start = std::chrono::steady_clock::now();
    try {
        // Routing can fail in two ways: an unreachable sink arrives as an exception, and running
        // out of iterations as an empty result, which is tested further down.
        routed = router.route(*route_info->get_route_graph(0), nets, &stats);
    } catch (const FITX_ROUTER::NO_ROUTE_EXCEPTION& e) {
        throw FITX::COMMAND_ERROR(no_route_text(*this, e));
    }
    // Printed before the result is tested, so that a run that did not converge still shows its
    // figures and the nodes left overused.
    if (fitx_debug_is_on()) print_run_stats(*route_info, nets, stats, std::chrono::steady_clock::now() - start);
    if (!routed) throw FITX::COMMAND_ERROR(not_converged_text());
    if (fitx_debug_is_on()) FITX::print_route_forest(*this, *routed, true);

    // Once this is off, another route_all on the same stage stops at the check above instead of
    // adding its routing a second time.
    CDB_RE_ROUTING_INI::set_use_cdb_re_routing(false);
    KGL::FOREST<int, int>& crf = m_chip_db_entry->get_crf_re_network();
    // The forest has to be in the entry's own network before the conversion, which is handed only
    // the port map interface and no forest.
    KGL::FOREST<int, int>::merge(crf, *routed);
    if (!m_chip_db_entry->convert_to_cdb_re_routing(U2B2_PORT_MAP_INTERFACE::get_instance(m_port_map_db, nullptr))) {
        // Nothing of this run stays behind in the entry.
        crf.clear();
        throw FITX::COMMAND_ERROR("the routing could not be written into the chip database entry");
    }
    if (fitx_debug_is_on()) print_wirelength(*route_info, *m_chip_db_entry);
}

namespace FITX {

// Walks atoms, their output terminals and each terminal's fan-out. A skipped item is one that
// needs no routing, while an exception ends the whole build; nets finished before it remain in the
// caller's vector.
void create_nets(FITX_ROUTE_ENV& env, CDB_ATOM_NETLIST* netlist, std::vector<FITX_ROUTER::NET>* nets) {
    DYGR_PLACE_INFO* place = env.get_place_info();
    // Two atoms lie in the same block when this gives the same gid. An atom without a usable
    // location gives -1 and is left out, whether it is source or sink.
    const auto block_of = [place](const CDB_ATOM_NODE* atom) {
        return get_top_block_gid(static_cast<int>(atom->get_location_index()), place);
    };
    for (const CDB_ATOM_NODE* node : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        if (node->is_port()) continue;
        const int source_block = block_of(node);
        if (source_block == -1) continue;
        for (const CDB_ATOM_OTERM* oterm : node->coterms()) {
            if (!oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) continue;
            const boost::optional<unsigned> src = env.get_oterm_port_gid(oterm);
            // A source without a port map is passed over silently with all its sinks, unlike a
            // sink without one, which may be an error below.
            if (!src) continue;
            if (*src == DEV_ILLEGAL_GLOBAL_ID)
                throw COMMAND_ERROR(format("An illegal GID was found for oterm %s[%d] on atom %d. It probably doesn't "
                                           "have top level portmap or the routing graph doesn't have the port.",
                                           port_name(oterm), static_cast<int>(oterm->get_literal_index()),
                                           static_cast<int>(node->get_id())));
            FITX_ROUTER::NET net;
            for (const CDB_ATOM_ITERM* iterm : oterm->cfanout(CDB_TRAVERSE::FLATTEN)) {
                const CDB_ATOM_NODE* sink = iterm->get_node();
                if (sink->is_port()) continue;
                const int sink_block = block_of(sink);
                if (sink_block == -1) continue;
                const boost::optional<unsigned> dst = env.get_iterm_port_gid(iterm);
                // This must come before the next test: a missing map is acceptable only inside one
                // block, where the signal needs no top-level routing. After both tests dst holds a
                // value and may be dereferenced.
                if (!dst && sink_block == source_block) {
                    FITX_DEBUG("%s", net_line("Found potential internal Net", oterm, iterm).c_str());
                    continue;
                }
                if (!dst)
                    throw COMMAND_ERROR("net " + cdb_terminal_label(oterm) + ": its sink " + cdb_terminal_label(iterm) +
                                        " lies in another block and has no port map");
                if (*dst == DEV_ILLEGAL_GLOBAL_ID)
                    throw COMMAND_ERROR(format("An illegal GID was found for iterm %s[%d] on atom %d. It probably "
                                               "doesn't have top level portmap or the routing graph doesn't have the "
                                               "port.",
                                               port_name(iterm), static_cast<int>(iterm->get_literal_index()),
                                               static_cast<int>(sink->get_id())));
                // A connection from a pin to itself cannot be routed, so it is reported as a
                // mapping error with both terminals named.
                if (*dst == *src)
                    throw COMMAND_ERROR("net " + cdb_terminal_label(oterm) + ": its sink " + cdb_terminal_label(iterm) +
                                        " is mapped to the net's own source pin " + env.element_name(*src));
                // The router takes plain node indices, so the top bit is removed from target and
                // source alike.
                const int target = static_cast<int>(*dst & ~ELEMENT_BIT);
                bool known = false;
                // Several sinks may share one physical pin, and the router should get it once:
                // sinks on nodes 18, 25 and 18 give two connections. The scan is linear, so its
                // cost grows with the square of a net's distinct pins.
                for (const FITX_ROUTER::CONNECTION& c : net) known = known || c.target == target;
                if (known) continue;
                // The guard keeps the paths and names from being put together when no debug output
                // is wanted.
                if (fitx_debug_is_on()) {
                    fitx_debug_print(2, "%s", net_line("Creating net", oterm, iterm).c_str());
                    fitx_debug_print(2, "\tsrc %s, re %s (%u)", node->get_string_hpath().c_str(),
                                     env.element_name(*src).c_str(), *src);
                    fitx_debug_print(2, "\tdst %s, re %s (%u)", sink->get_string_hpath().c_str(),
                                     env.element_name(*dst).c_str(), *dst);
                }
                // All connections of one net carry the same source node, since src was fixed
                // before the loop over the fan-out.
                net.push_back(FITX_ROUTER::CONNECTION{static_cast<int>(*src & ~ELEMENT_BIT), target, {}});
            }
            // A net is empty when all its sinks were ports, unplaced or inside the source's block;
            // dropping it lets route_all recognise that there is nothing to route.
            if (!net.empty()) nets->push_back(std::move(net));
        }
    }
}

void print_route_forest(const FITX_ROUTE_ENV& env, const KGL::FOREST<int, int>& forest, bool debug) {
    // "<what><element name> (<gid>)"
    const auto line = [&env, debug](const char* what, unsigned gid) {
        // The text is passed on as an argument for "%s", never as the format itself, so a percent
        // sign in an element name is harmless.
        const std::string text = what + env.element_name(gid) + " (" + std::to_string(gid) + ")";
        if (debug)
            fitx_debug_print(2, "%s", text.c_str());
        else
            fitx_print_stdout("%s\n", text.c_str());
    };
    // The roots of the forest are chained as siblings, and -1 ends the chain; an empty forest
    // prints nothing.
    for (int root = forest.first_root(); root != -1; root = forest.next_sibling(root)) {
        line("Traverse routes from root ", env.node_gid(forest.value(root)));
        // Pre-order starts with the root itself, so a root with two children gives the header line
        // and then three node lines, the first repeating the root.
        for (int n : forest.pre_order(root)) line("\tPre-Order ", env.node_gid(forest.value(n)));
    }
}

// True is the only value returned; each failure route_all detects leaves as a COMMAND_ERROR. The
// profiler object covers the function until it returns.
bool route_auto() {
    GEN_PROFILER profile("FITX", "FITX::route_auto", NO_LINE);
    FITX_ROUTE_ENV env;
    env.route_all();
    return true;
}

int find_route_element_gid(const std::string& name) {
    DEV_DEVICE* device = require_device();
    DYGR_DIE_INFO* die_info = require_die_info(device);
    const DYGR_ROUTE_INFO* route_info = die_info->get_route_info();
    if (route_info == nullptr) throw COMMAND_ERROR("the current device has no routing graph");
    const DEV_GID gid = route_info->find_gid(name);
    // A gid with its top bit set becomes a negative int, so a caller has to compare with -1 and
    // not test for less than zero.
    return gid == DEV_ILLEGAL_GLOBAL_ID ? -1 : static_cast<int>(gid);
}

// Routes a single net for display and leaves the chip database entry and the write-back switch
// untouched, so it can be repeated. An unreachable target gives no value, while a bad gid or a run
// that does not converge throws.
boost::optional<KGL::FOREST<int, int>> print_route_trees(FITX_ROUTE_ENV& env, unsigned source_gid,
                                                         const std::vector<unsigned>& target_gids,
                                                         std::string* failure) {
    const DYGR_ROUTE_INFO* route_info = require_route_info(env);
    const auto node_of = [route_info](unsigned gid) {
        // Gids are accepted with or without the top bit: 18 and 0x80000012 both mean node 18. The
        // range check keeps an index typed by a user from reaching past the graph.
        const unsigned node = gid & ~ELEMENT_BIT;
        if (node >= route_info->get_node_count())
            throw COMMAND_ERROR("gid " + std::to_string(gid) + " names no routing element of the device");
        return static_cast<int>(node);
    };
    FITX_ROUTER router(MAX_ITERATIONS);
    FITX_ROUTER::NET net;
    const int source = node_of(source_gid);
    // All targets share one source and form one net, so their routes may branch from common wires.
    // Repeated targets are passed on as given, unlike in create_nets.
    for (unsigned target : target_gids) net.push_back(FITX_ROUTER::CONNECTION{source, node_of(target), {}});
    boost::optional<KGL::FOREST<int, int>> routed;
    try {
        routed = router.route(*route_info->get_route_graph(0), std::vector<FITX_ROUTER::NET>{net});
    } catch (const FITX_ROUTER::NO_ROUTE_EXCEPTION& e) {
        const std::string text = no_route_text(env, e);
        // Printed without a line break, so the same text can also go to the caller through
        // failure, which may be null.
        fitx_print_stdout("%s", text.c_str());
        if (failure != nullptr) *failure = text;
        return boost::none;
    }
    if (!routed) throw COMMAND_ERROR(not_converged_text());
    print_route_forest(env, *routed, false);
    return routed;
}

}  // namespace FITX
