// The tappable-signal lists: from the output terminal that drives a clock,
// follow its fan-out through non-global connections to the nodes the global
// clock network feeds, collect there the input terminals (or register
// outputs) a logic analyser could be attached to, and write a repeatable
// random selection of them to a text file. Nothing in the design changes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"

namespace {

// Traversals through non-global fan-out before a clock counts as reached.
constexpr unsigned ITERM_TRAVERSAL_LIMIT = 1000;
constexpr unsigned REGISTER_TRAVERSAL_LIMIT = 100;
// Top-level graph of the dedicated connections of the routing graph.
constexpr int DEDICATED_GRAPH = 3;
constexpr std::uint32_t SEED = 1234;

// The 15-bit generator behind the draw, the same on every platform, seeded
// afresh for each list.
class RAND15 {
public:
    explicit RAND15(std::uint32_t seed) : m_next(seed) {}
    std::uint32_t next() {
        m_next = m_next * 1103515245u + 12345u;
        return (m_next / 65536u) % 32768u;
    }

private:
    std::uint32_t m_next;
};

// A uniform value below k (k >= 1): 15-bit values stacked until their range
// covers k - 1, a value in the incomplete last block of that range drawn
// again.
std::uint64_t draw_below(RAND15& rand, std::uint64_t k) {
    for (;;) {
        std::uint64_t value = 0;
        std::uint64_t range = 0;
        do {
            value = (value << 15) | rand.next();
            range = (range << 15) | 32767u;
        } while (range < k - 1);
        if (value / k < range / k || range % k == k - 1) return value % k;
    }
}

// Forward shuffle of the whole list.
template <class T>
void shuffle(std::vector<T>& list) {
    RAND15 rand(SEED);
    for (std::size_t i = 1; i < list.size(); ++i) {
        const std::size_t j = static_cast<std::size_t>(draw_below(rand, i + 1));
        std::swap(list[i], list[j]);
    }
}

// The name of the signal an output terminal drives: its own instance name,
// else the node's for its main output (the design readers name no signal,
// so a node's name stands for the signal it drives); null otherwise.
const HDB_INSTANCE_NAME* signal_name(const CDB_ATOM_OTERM* oterm) {
    if (oterm->get_instance_name() != nullptr) return oterm->get_instance_name();
    const CDB_ATOM_NODE* node = oterm->get_node();
    if (node->is_box() || node->get_preferred_oterm() != oterm) return nullptr;
    return node->get_instance_name();
}

std::string short_path(const HDB_INSTANCE_NAME* name) { return name != nullptr ? name->get_short_hpath() : ""; }

// A path as one argument of a posted text, whose backslash sequences are
// resolved: its backslashes doubled.
std::string posted_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// What the lists read of the current design.
struct TAPPABLE_DESIGN {
    CDB_ATOM_NETLIST* netlist = nullptr;
    const CDB_RE_ROUTING* routing = nullptr;
    const U2B2_PORT_MAP_DB* port_maps = nullptr;
    const DYGR_ROUTE_INFO* route_info = nullptr;
};

// The current design's netlist and, for the input-terminal list, its
// routing tree, port maps and route information. Without any of them: an
// error naming what is missing, and false.
bool find_design(const char* operation, bool with_device, TAPPABLE_DESIGN* design) {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* khd = root != nullptr ? root->get_design("") : nullptr;
    if (khd == nullptr) {
        ftcl_eco_post_error("ECO: %s needs an open project with a current design.", operation);
        return false;
    }
    const CDB_CHIP_DB_ENTRY* chip = khd->get_current_settings()->get_chip_entry();
    design->netlist = chip != nullptr ? chip->get_atom_netlist() : nullptr;
    if (design->netlist == nullptr) {
        ftcl_eco_post_error("ECO: %s: the current design has no atom netlist.", operation);
        return false;
    }
    if (!with_device) return true;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    design->port_maps = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    design->routing = chip->get_routing();
    if (device == nullptr || design->port_maps == nullptr || design->routing == nullptr) {
        ftcl_eco_post_error("ECO: %s needs the design's device, port maps and routing; load the design first.",
                            operation);
        return false;
    }
    design->route_info = device->get_route_info();
    return true;
}

// The last output terminal in netlist order whose signal's short path is
// the clock's name; null when none is.
CDB_ATOM_OTERM* find_clock_oterm(CDB_ATOM_NETLIST* netlist, const std::string& clk) {
    CDB_ATOM_OTERM* found = nullptr;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_OTERM* oterm : node->oterms()) {
            const HDB_INSTANCE_NAME* name = signal_name(oterm);
            if (name != nullptr && name->get_short_hpath() == clk) found = oterm;
        }
    return found;
}

// The four tests of a candidate input terminal.
bool is_port_mapped_iterm(const TAPPABLE_DESIGN& design, const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(iterm);
    if (!design.port_maps->get(port, U2B2_PORT_MAP_TYPE_PHYSICAL).empty()) return true;
    // Without a port map only an atom on a routing element (an interconnect
    // register: its location reads negative) is reached.
    const std::uint32_t location = iterm->get_node()->get_location_index();
    return static_cast<std::int32_t>(location) < 0 && location != CDB_ATOM_UNPLACED;
}

bool is_two_hop_graph3_route(const TAPPABLE_DESIGN& design, const CDB_ATOM_ITERM* iterm) {
    const CDB_RE_ROUTING& routing = *design.routing;
    const int sink = routing.get_sink_id(iterm);
    if (sink < 0) return false;
    const int p1 = routing.parent(sink);
    const int p2 = p1 >= 0 ? routing.parent(p1) : -1;
    const int p3 = p2 >= 0 ? routing.parent(p2) : -1;
    if (p3 < 0) return false;
    const CDB_RE_ROUTING::VALUE source = routing.get_value(p3);
    if (!cdb_re_routing_is_port(source) || !routing.get_port_info(source).is_output_atom_port()) return false;
    return design.route_info->get_top_level_graph_from_edge(routing.get_value(p2), routing.get_value(p1), 0) ==
           DEDICATED_GRAPH;
}

bool all_sinks_are_lone_leaves(const TAPPABLE_DESIGN& design, const CDB_ATOM_ITERM* iterm) {
    for (const int n : design.routing->get_sink_entry(iterm))
        if (design.routing->first_child(n) >= 0 || design.routing->next_sibling(n) >= 0) return false;
    return true;
}

// The search of both lists; COLLECT examines a node reached (and decides
// nothing about going through it).
struct SEARCH_COUNTS {
    unsigned considered = 0;
    unsigned examined = 0;
    unsigned rejected = 0;
};

template <class GO_THROUGH, class COLLECT>
void search_fanout(CDB_ATOM_OTERM* clock, unsigned limit, GO_THROUGH go_through, COLLECT collect,
                   SEARCH_COUNTS* counts) {
    KTL_HASH_LITE<const CDB_ATOM_NODE*, bool> visited(60);
    std::vector<CDB_ATOM_OTERM*> stack{clock};
    unsigned traversals = 0;
    while (!stack.empty()) {
        CDB_ATOM_OTERM* oterm = stack.back();
        stack.pop_back();
        for (CDB_ATOM_ITERM* fanout : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
            CDB_ATOM_NODE* node = fanout->get_node();
            ++counts->considered;
            if (visited.find(node) != visited.end()) continue;
            visited.insert(node, true);
            if (traversals < limit && go_through(fanout, node)) {
                // A node whose main output is missing ends its branch here.
                if (CDB_ATOM_OTERM* next = node->get_preferred_oterm()) stack.push_back(next);
                ftcl_debug(2, "Traverse through non-global fanout %d %s", static_cast<int>(node->get_id()),
                           short_path(node->get_instance_name()).c_str());
                ++traversals;
                continue;
            }
            collect(node);
        }
    }
}

// Writes the first n lines (all with n negative). False, with no file left
// behind, when the file cannot be opened or written.
bool write_lines(const std::string& fname, const std::vector<std::string>& lines, int n) {
    std::FILE* file = std::fopen(fname.c_str(), "wt");
    if (file == nullptr) return false;
    bool ok = true;
    std::size_t written = 0;
    for (const std::string& line : lines) {
        if (n >= 0 && written >= static_cast<std::size_t>(n)) break;
        if (std::fputs(line.c_str(), file) < 0) {
            ok = false;
            break;
        }
        ++written;
    }
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(fname.c_str());
    return ok;
}

bool write_list(const char* operation, const std::string& fname, const std::vector<std::string>& lines, int n) {
    if (write_lines(fname, lines, n)) return true;
    ftcl_debug(2, "%s: cannot write file %s: %s", operation, fname.c_str(), std::strerror(errno));
    ftcl_eco_post_error("ECO: Cannot write file \\\"%s\\\".", posted_text(fname).c_str());
    return false;
}

}  // namespace

bool print_tappable_iterms(int n, const std::string& clk, const std::string& fname) {
    ftcl_debug(2, "print_tappable_iterms: n=%d, clk=%s, fname=%s", n, clk.c_str(), fname.c_str());
    if (n == 0) return true;
    TAPPABLE_DESIGN design;
    if (!find_design("print_tappable_iterms", true, &design)) return false;
    CDB_ATOM_OTERM* clock = find_clock_oterm(design.netlist, clk);
    if (clock == nullptr) {
        ftcl_debug(2, "Failed to find clk_oterm: %s", clk.c_str());
        return true;
    }
    SEARCH_COUNTS counts;
    std::vector<CDB_ATOM_ITERM*> found;
    search_fanout(
        clock, ITERM_TRAVERSAL_LIMIT, [](const CDB_ATOM_ITERM* fanout, const CDB_ATOM_NODE*) { return !fanout->is_global(); },
        [&](CDB_ATOM_NODE* node) {
            for (CDB_ATOM_ITERM* iterm : node->iterms()) {
                ++counts.examined;
                if (is_port_mapped_iterm(design, iterm) && !iterm->is_global() &&
                    !is_two_hop_graph3_route(design, iterm) && all_sinks_are_lone_leaves(design, iterm))
                    found.push_back(iterm);
                else
                    ++counts.rejected;
            }
        },
        &counts);
    ftcl_debug(2, "Found %u tappable iterms after considering %u fanout (iterms=%u, non-tappable=%u)",
               static_cast<unsigned>(found.size()), counts.considered, counts.examined, counts.rejected);
    if (!found.empty()) shuffle(found);
    std::vector<std::string> lines;
    lines.reserve(found.size());
    for (const CDB_ATOM_ITERM* iterm : found) {
        std::string line = iterm->get_node()->get_string_hpath() + ", " + iterm->get_wysiwyg_port_name();
        if (iterm->get_literal_index() != 0) line += "[" + std::to_string(iterm->get_literal_index()) + "]";
        lines.push_back(line + "\n");
    }
    return write_list("print_tappable_iterms", fname, lines, n);
}

bool print_tappable_registers(int n, const std::string& clk, const std::string& fname) {
    ftcl_debug(2, "print_tappable_registers: n=%d, clk=%s, fname=%s", n, clk.c_str(), fname.c_str());
    if (n == 0) return true;
    TAPPABLE_DESIGN design;
    if (!find_design("print_tappable_registers", false, &design)) return false;
    CDB_ATOM_OTERM* clock = find_clock_oterm(design.netlist, clk);
    if (clock == nullptr) {
        ftcl_debug(2, "Failed to find clk_oterm: %s", clk.c_str());
        return true;
    }
    SEARCH_COUNTS counts;
    std::vector<const HDB_INSTANCE_NAME*> found;
    search_fanout(
        clock, REGISTER_TRAVERSAL_LIMIT,
        [](const CDB_ATOM_ITERM* fanout, const CDB_ATOM_NODE* node) { return !fanout->is_global() && !node->is_ff(); },
        [&](CDB_ATOM_NODE* node) {
            if (!node->is_ff()) return;
            for (CDB_ATOM_OTERM* oterm : node->oterms()) {
                ++counts.examined;
                const HDB_INSTANCE_NAME* name = signal_name(oterm);
                if (name != nullptr && name->get_flags().test_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE))
                    found.push_back(name);
                else
                    ++counts.rejected;
            }
        },
        &counts);
    ftcl_debug(2, "Found %u tappable FFs after considering %u fanout (oterms=%u, non-tappable=%u)",
               static_cast<unsigned>(found.size()), counts.considered, counts.examined, counts.rejected);
    if (!found.empty()) shuffle(found);
    std::vector<std::string> lines;
    lines.reserve(found.size());
    for (const HDB_INSTANCE_NAME* name : found) lines.push_back(name->get_short_hpath() + "\n");
    return write_list("print_tappable_registers", fname, lines, n);
}
