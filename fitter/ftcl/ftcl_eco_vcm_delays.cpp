// The timing view of a connection: TLP terminals, delays split at the
// interconnect registers, delay budgets and slacks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/sta_slack_maps.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"

namespace {

// Answers timing questions about netlist connections for the eco Tcl commands and leaves the reply
// in the interpreter result. A terminal name is resolved first, then followed forward to a TLP
// terminal, where the editor keeps one delay pair per segment; a walk back over the registers
// picks the segment that was asked for. Slack queries go from a terminal to its timing node and
// reduce that node's slacks to one number. The design, editor and timing netlist are process-wide
// objects that must be set up before a query. Commands return false after a debug line when they
// cannot answer.
CDB_CHIP_DB_ENTRY* chip_entry() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "chip_db_entry");
    return chip;
}

// The port-map timing utility, one per process; made again when the
// loaded design's chip entry is another than the one it was made for.
U2B2_TIMING_UTIL* timing_util(CDB_CHIP_DB_ENTRY* chip) {
    // A change of chip destroys the previous utility, so a returned pointer must not be kept
    // across calls. The comparison is by the address of the chip entry.
    static std::unique_ptr<U2B2_TIMING_UTIL> util;
    if (util == nullptr || util->get_chip() != chip) util.reset(U2B2_TIMING_UTIL::create_util(chip));
    return util.get();
}

// Both the eco engine and its editor must exist before a delay query; their absence trips a check
// and is not reported as an ordinary command failure.
VCM* editor() {
    FTCL_ECO_VCM* eco_vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(eco_vcm != nullptr, "eco_vcm");
    VCM* vcm = eco_vcm->get_vcm();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    return vcm;
}

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

CDB_ATOM_ITERM* first_fanout(CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return nullptr;
    // Returns in the first pass, so the traversal order of the flattened fan-out decides which
    // load is taken; an output without loads falls through to null.
    for (CDB_ATOM_ITERM* t : oterm->fanout(CDB_TRAVERSE::FLATTEN)) return t;
    return nullptr;
}

// The registers met walking back from a TLP terminal towards its TLP
// source: one hop per register, each entered by its data input. `at` is
// the hop at which the walk passed `mark` (0 for the TLP terminal itself).
struct HOP_WALK {
    // Counts the registers passed so far. With two registers between the source and the TLP
    // terminal, a complete walk ends with 2.
    std::uint32_t hops = 0;
    // Stays empty when the walk ends without meeting the mark, which callers must tell apart from
    // 0, the mark being the TLP terminal itself.
    std::optional<std::uint32_t> at;
};

// Gives the refusals of the walk one debug line and one empty result, so a caller can return or
// assign it directly.
std::optional<HOP_WALK> refuse_walk(const CDB_ATOM_ITERM* tlp, const char* why) {
    ftcl_debug(2, "Interconnect-register walk from %s stopped: %s", iterm_to_string(tlp).c_str(), why);
    return std::nullopt;
}

// Walks back from tlp until its TLP source, or until mark when
// stop_at_mark, one hop per register: a driver that is no register (a LUT
// on the way), a register without a data input, an open end or a loop of
// registers ends the walk in a refusal.
std::optional<HOP_WALK> walk_back(const CDB_ATOM_ITERM* tlp, const CDB_ATOM_ITERM* mark, bool stop_at_mark) {
    if (tlp == nullptr) return refuse_walk(tlp, "no TLP terminal");
    // Fetched once, before the loop: the source belongs to the whole connection and is the pointer
    // at which the walk stops.
    const CDB_ATOM_OTERM* tlp_source = ftcl_eco_get_tlp_source(tlp);
    HOP_WALK walk;
    std::unordered_set<const CDB_ATOM_NODE*> registers;
    for (const CDB_ATOM_ITERM* t = tlp;;) {
        // Tested before the driver is looked at, so a mark on the terminal next to the source is
        // still recorded. A null mark matches nothing, because t is not null here, and the walk
        // then simply counts the whole path.
        if (t == mark) {
            walk.at = walk.hops;
            if (stop_at_mark) return walk;
        }
        const CDB_ATOM_OTERM* src = t->get_source(CDB_TRAVERSE::FLATTEN);
        if (src == tlp_source) return walk;
        if (src == nullptr) return refuse_walk(tlp, "a terminal without a driver");
        const CDB_ATOM_NODE* reg = src->get_node();
        if (!reg->is_ff()) return refuse_walk(tlp, "driven by a node that is not a register");
        // Leaving through the data input keeps the walk on the signal path; the clock and control
        // inputs of a register lead elsewhere.
        const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        if (d == nullptr) return refuse_walk(tlp, "a register without a data input");
        // A second visit to a register means the chain feeds itself and would not reach the
        // source; without this test the loop would not end.
        if (!registers.insert(reg).second) return refuse_walk(tlp, "a loop of registers");
        ++walk.hops;
        t = d;
    }
}

// Worst setup slack of a timing node: the least of its map.
std::int32_t worst_setup(const TDB_NODE* node) {
    if (node == nullptr) return FTCL_ECO_BAD_SLACK;
    const STA_WNS_MAP map = sta_get_node_wns_map(node, 1);
    if (map.empty()) return FTCL_ECO_BAD_SLACK;
    std::int32_t worst = map.begin()->second;
    for (const auto& [clock, slack] : map) worst = std::min(worst, slack);
    return worst;
}

std::int32_t worst_hold(const TDB_NODE* node) {
    return node != nullptr ? sta_get_node_worst_hold_slack(node, 1) : FTCL_ECO_BAD_SLACK;
}

// For code that cannot go on without timing data. Callers that want a soft failure test the
// manager's netlist themselves before they come here.
TDB_NETLIST* timing_netlist() {
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    return netlist;
}

const TDB_NODE* node_of(const CDB_ATOM_ITERM* iterm) {
    // The netlist is fetched before the null test, so a missing netlist trips its check even for a
    // null terminal.
    TDB_NETLIST* netlist = timing_netlist();
    return iterm != nullptr ? netlist->get_tdb_node_from_iterm(iterm) : nullptr;
}

const TDB_NODE* node_of(const CDB_ATOM_OTERM* oterm) {
    TDB_NETLIST* netlist = timing_netlist();
    if (oterm == nullptr) return nullptr;
    // Outputs are found through the manager's built tables by index, unlike inputs, which the
    // netlist looks up itself. A negative index means that the output has no timing node.
    const int id = TDB_MANAGER::get()->get_built().node_of(oterm);
    return id >= 0 ? netlist->get_node(id) : nullptr;
}

}  // namespace

// ---- TLP terminals ---------------------------------------------------------------------

bool ftcl_eco_is_tlp_iterm(const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr) return false;
    // An interconnect register's data input ends its segment at the
    // register's element: it is no routed sink of the chip.
    if (CUT_ATOM_UTIL::is_velp_marked_reg(iterm->get_node()) && iterm->get_port_type() == CDB_IPORT_D) return false;
    CDB_CHIP_DB_ENTRY* chip = chip_entry();
    const CDB_RE_ROUTING* routing = chip->get_routing();
    if (routing != nullptr && routing->get_sink_id(iterm) >= 0) return true;
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    return db != nullptr && !timing_util(chip)->get_physical_iports(*db, iterm).empty();
}

// An output counts as a source unless it belongs to a marked interconnect register that is
// unplaced. Such a register still counts when the routing tree holds a source node for its logical
// port.
bool ftcl_eco_is_tlp_oterm(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return false;
    const CDB_ATOM_NODE* node = oterm->get_node();
    if (!CUT_ATOM_UTIL::is_velp_marked_reg(node) || node->get_location_index() != CDB_ATOM_UNPLACED) return true;
    const CDB_RE_ROUTING* routing = chip_entry()->get_routing();
    return routing != nullptr && routing->find_source_node(oterm, CDB_ATOM_LOGICAL_PORT(oterm)) >= 0;
}

// Prefers the routing tree, whose root lies behind the interconnect registers, over the netlist,
// whose direct driver may be one of those registers. The netlist driver is the fallback for an
// unrouted terminal or a root that is no output port, and it is returned just when it qualifies as
// a TLP source itself.
CDB_ATOM_OTERM* ftcl_eco_get_tlp_source(const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr) return nullptr;
    const CDB_RE_ROUTING* routing = chip_entry()->get_routing();
    const int sink = routing != nullptr ? routing->get_sink_id(iterm) : -1;
    if (sink >= 0) {
        // The root of the tree through the registers on the way (the skip
        // view): the net's driver.
        const int root = routing->find_root(sink);
        const std::uint32_t value = routing->get_value(root);
        if (cdb_re_routing_is_port(value) && routing->get_port_info(value).is_output_atom_port())
            return routing->get_port_oterm(value);
    }
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    return ftcl_eco_is_tlp_oterm(source) ? source : nullptr;
}

// Depth-first search forward from a terminal. A terminal that is an end point already is returned
// alone; otherwise the search enters its node and goes on from the loads of that node's outputs.
// The stack takes the last load pushed first, so the result does not follow fan-out order.
std::vector<CDB_ATOM_ITERM*> ftcl_eco_collect_tlp_iterms(CDB_ATOM_ITERM* iterm) {
    std::vector<CDB_ATOM_ITERM*> found;
    if (iterm == nullptr) return found;
    // Each node is expanded once: a cycle of terminals that are no end
    // points (registers feeding each other through LUTs) ends.
    std::unordered_set<const CDB_ATOM_NODE*> expanded;
    std::vector<CDB_ATOM_ITERM*> stack{iterm};
    while (!stack.empty()) {
        CDB_ATOM_ITERM* t = stack.back();
        stack.pop_back();
        if (ftcl_eco_is_tlp_iterm(t)) {
            found.push_back(t);
            continue;
        }
        CDB_ATOM_NODE* node = t->get_node();
        if (!expanded.insert(node).second) continue;
        for (CDB_ATOM_OTERM* oterm : node->oterms())
            for (CDB_ATOM_ITERM* fanout : oterm->fanout(CDB_TRAVERSE::FLATTEN)) stack.push_back(fanout);
    }
    return found;
}

// Counts the registers between the TLP source and a terminal on the path. With three registers on
// the way and `through` at the data input of the middle one, the walk has 3 hops and meets it at
// 2, so the answer is 1. A null `through` gives the full 3.
std::optional<std::uint32_t> ftcl_eco_count_velp_hops(const CDB_ATOM_ITERM* tlp_iterm, const CDB_ATOM_ITERM* through) {
    const std::optional<HOP_WALK> walk = walk_back(tlp_iterm, through, false);
    if (!walk) return std::nullopt;
    if (through == nullptr) return walk->hops;
    if (!walk->at) {
        ftcl_debug(2, "Interconnect-register walk from %s stopped: %s is not on its path",
                   iterm_to_string(tlp_iterm).c_str(), iterm_to_string(through).c_str());
        return std::nullopt;
    }
    return walk->hops - *walk->at;
}

// ---- delays and budgets ----------------------------------------------------------------

ZIZAD::DELAY_BUDGET ftcl_eco_parse_delay_budget_pair(const std::string& min_word, const std::string& max_word) {
    // Leading decimal digits with an optional sign ("-5", "+5", "12ab" is
    // 12), as a 32-bit value; "none", a text that does not start with a
    // number and a number beyond 32 bits are unset, never wrapped.
    // (Parsed by hand: the library's number parser would pin this library
    // in the process through its shared table.)
    const auto value = [](const std::string& word) {
        const bool signed_word = !word.empty() && (word[0] == '-' || word[0] == '+');
        std::size_t i = signed_word ? 1 : 0;
        const bool negative = signed_word && word[0] == '-';
        if (word == "none" || i >= word.size() || word[i] < '0' || word[i] > '9') return FTCL_ECO_NO_VALUE;
        std::int64_t v = 0;
        for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
            v = v * 10 + (word[i] - '0');
            // Stopping inside the loop keeps a long digit string from overflowing the 64-bit
            // value. The limit is one above INT32_MAX because 2147483648 is still valid behind a
            // minus sign.
            if (v > std::int64_t{INT32_MAX} + 1) return FTCL_ECO_NO_VALUE;
        }
        v = negative ? -v : v;
        // Rejects the one value that the loop lets through too generously: 2147483648 without a
        // minus sign.
        return v < INT32_MIN || v > INT32_MAX ? FTCL_ECO_NO_VALUE : static_cast<std::int32_t>(v);
    };
    return ZIZAD::DELAY_BUDGET{value(min_word), value(max_word)};
}

// Writes one line per terminal, such as "name { (3, 9) (2, 7) }", in the order of `iterms` and not
// of the map. A terminal missing from the map gets a single unset pair, while one with an empty
// list of budgets shows empty braces.
void ftcl_eco_delay_budgets_to_result(Tcl_Interp* interp, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                      const VCM_DELAY_BUDGETS& budgets) {
    std::string text;
    char pair[64];
    for (CDB_ATOM_ITERM* iterm : iterms) {
        if (!text.empty()) text += "\n";
        text += iterm_to_string(iterm);
        const auto it = budgets.find(iterm);
        if (it == budgets.end()) {
            std::snprintf(pair, sizeof pair, " { (%d, %d) }", FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE);
            text += pair;
            continue;
        }
        text += " {";
        for (const ZIZAD::DELAY_BUDGET& b : it->second) {
            std::snprintf(pair, sizeof pair, " (%d, %d)", b.min, b.max);
            text += pair;
        }
        text += " }";
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
}

bool ftcl_eco_get_current_delays(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string key = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    // Asks for the one segment at the named terminal even when that terminal is the end point; the
    // other keys give the full listing there.
    const bool single = key == "delay1" || key == "single_delay";
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
        return false;
    }
    // Forward to the end point: through each node's main output and its
    // first load, never over a terminal met before.
    CDB_ATOM_ITERM* tlp = iterm;
    std::unordered_set<const CDB_ATOM_ITERM*> met;
    while (!ftcl_eco_is_tlp_iterm(tlp)) {
        met.insert(tlp);
        tlp = first_fanout(tlp->get_node()->get_preferred_oterm());
        // The search gives up at a node without an output, an output without loads, or a terminal
        // seen before, which would otherwise repeat for ever.
        if (tlp == nullptr || met.count(tlp) != 0) {
            ftcl_debug(2, "Failed to find TLP iterm: %s", iterm_to_string(iterm).c_str());
            return false;
        }
    }
    VCM_DELAY_BUDGETS delays;
    if (!editor()->get_current_delays_for_connection(tlp, delays)) {
        ftcl_debug(2, "Failed to get current delays for connection: %s", iterm_to_string(tlp).c_str());
        return false;
    }
    // The full listing covers the end points that the editor returned, in the map's own order. A
    // terminal before the end point falls through to the single pair below.
    if (!single && iterm == tlp) {
        std::vector<CDB_ATOM_ITERM*> ends;
        for (const auto& entry : delays) ends.push_back(entry.first);
        ftcl_eco_delay_budgets_to_result(interp, ends, delays);
        return true;
    }
    // The segment that ends at the terminal: k registers before the end
    // point is entry n - 1 - k.
    const auto it = delays.find(tlp);
    std::optional<HOP_WALK> walk;
    if (it == delays.end())
        refuse_walk(tlp, "no delays for the end point");
    else
        walk = walk_back(tlp, iterm, true);
    // The forward search may leave a node from any of its inputs, but the walk back enters
    // registers by the data input. A register's clock input therefore leads to an end point
    // without being on the path back.
    if (walk && !walk->at) walk = refuse_walk(tlp, "the terminal is not on its path");
    // Keeps the index below from wrapping around, since it is computed in unsigned arithmetic.
    if (walk && *walk->at >= it->second.size()) walk = refuse_walk(tlp, "more registers than segments");
    if (!walk) {
        ftcl_debug(2, "Failed to get current delays for connection: %s", iterm_to_string(tlp).c_str());
        return false;
    }
    // Entries run from the source to the end point. With three entries, the end point itself (0
    // hops) reads entry 2, a terminal one register back reads entry 1, and two registers back
    // reads entry 0.
    const ZIZAD::DELAY_BUDGET& d = it->second[it->second.size() - 1 - *walk->at];
    char text[64];
    std::snprintf(text, sizeof text, "%d %d", d.min, d.max);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return true;
}

bool ftcl_eco_get_remove_node_delays(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", name.c_str());
        return false;
    }
    VCM_DELAY_BUDGETS delays;
    std::vector<CDB_ATOM_ITERM*> iterms;
    // The editor fills both containers: the terminal list fixes the order of the reply and the map
    // supplies the pairs, so a listed terminal without budgets still gets a line.
    if (!editor()->get_current_delays_for_remove_node(node, delays, &iterms)) {
        ftcl_debug(2, "Failed to get current delays for removing node %s", name.c_str());
        return false;
    }
    ftcl_eco_delay_budgets_to_result(interp, iterms, delays);
    return true;
}

// ---- slacks ------------------------------------------------------------------------------

std::int32_t ftcl_eco_get_input_setup_slack(const CDB_ATOM_ITERM* iterm) {
    return iterm != nullptr ? worst_setup(node_of(iterm)) : FTCL_ECO_BAD_SLACK;
}

std::int32_t ftcl_eco_get_input_hold_slack(const CDB_ATOM_ITERM* iterm) {
    return iterm != nullptr ? worst_hold(node_of(iterm)) : FTCL_ECO_BAD_SLACK;
}

std::int32_t ftcl_eco_get_output_setup_slack(const CDB_ATOM_OTERM* oterm) {
    return oterm != nullptr ? worst_setup(node_of(oterm)) : FTCL_ECO_BAD_SLACK;
}

std::int32_t ftcl_eco_get_output_hold_slack(const CDB_ATOM_OTERM* oterm) {
    return oterm != nullptr ? worst_hold(node_of(oterm)) : FTCL_ECO_BAD_SLACK;
}

std::vector<std::int32_t> ftcl_eco_get_node_slacks(const CDB_ATOM_NODE* node) {
    // The slots are worst input setup, worst input hold, output setup and output hold. Taking
    // minimums from this start value relies on FTCL_ECO_NO_VALUE being no less than a real slack;
    // a slot without data keeps it.
    std::vector<std::int32_t> slacks{FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE, FTCL_ECO_NO_VALUE};
    if (TDB_MANAGER::get()->get_tdb_netlist() == nullptr) {
        ftcl_debug(2, "No TDB netlist!");
        return slacks;
    }
    if (node == nullptr) return slacks;
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        const std::int32_t setup = ftcl_eco_get_input_setup_slack(iterm);
        const std::int32_t hold = ftcl_eco_get_input_hold_slack(iterm);
        // FTCL_ECO_BAD_SLACK is left out so that an input without timing cannot win the minimum.
        if (setup != FTCL_ECO_BAD_SLACK) slacks[0] = std::min(slacks[0], setup);
        if (hold != FTCL_ECO_BAD_SLACK) slacks[1] = std::min(slacks[1], hold);
    }
    if (const CDB_ATOM_OTERM* oterm = node->get_preferred_oterm()) {
        const std::int32_t setup = ftcl_eco_get_output_setup_slack(oterm);
        const std::int32_t hold = ftcl_eco_get_output_hold_slack(oterm);
        if (setup != FTCL_ECO_BAD_SLACK) slacks[2] = setup;
        if (hold != FTCL_ECO_BAD_SLACK) slacks[3] = hold;
    }
    return slacks;
}

bool ftcl_eco_get_slack(Tcl_Interp* interp, VTCL_ARGS* args) {
    std::string key = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string kind = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG3);
    if (TDB_MANAGER::get()->get_tdb_netlist() == nullptr) {
        ftcl_debug(2, "No TDB netlist!");
        return false;
    }
    if (kind != "setup" && kind != "hold") {
        ftcl_debug(2, "Error: must specify setup or hold");
        return false;
    }
    const bool setup = kind == "setup";
    // The plain key accepts either kind of name. A name that resolves to an input terminal is
    // treated as one; otherwise it is looked up as a node or an output.
    if (key == "slack" && ftcl_eco_find_iterm(name, true) != nullptr) key = "input_slack";
    std::int32_t slack = FTCL_ECO_BAD_SLACK;
    if (key == "input_slack") {
        const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
        if (iterm == nullptr) {
            ftcl_debug(2, "Can't find iterm %s", name.c_str());
            return false;
        }
        slack = setup ? ftcl_eco_get_input_setup_slack(iterm) : ftcl_eco_get_input_hold_slack(iterm);
    } else {
        const CDB_ATOM_NODE* node = get_node_by_name(name);
        // A node name stands for its preferred output. If the node has none, the lookup still
        // succeeds and the reply is FTCL_ECO_BAD_SLACK.
        const CDB_ATOM_OTERM* oterm = node != nullptr ? node->get_preferred_oterm() : get_oterm_by_name(name);
        if (node == nullptr && oterm == nullptr) {
            ftcl_debug(2, "Can't find node or oterm %s", name.c_str());
            return false;
        }
        slack = setup ? ftcl_eco_get_output_setup_slack(oterm) : ftcl_eco_get_output_hold_slack(oterm);
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(slack));
    return true;
}

// Adds up the negative worst slacks of the clocks: -120, 35 and -30 give -150, and a design that
// meets timing gives 0. Positive slack on one clock does not offset a violation on another. `cost`
// may be null and is left untouched on failure.
bool ftcl_eco_get_wns_cost(std::int64_t* cost) {
    const TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr) {
        ftcl_debug(2, "No TDB netlist!");
        return false;
    }
    std::int64_t sum = 0;
    for (const auto& [clock, slack] : sta_get_wns_map(netlist))
        if (slack < 0) sum += slack;
    if (cost != nullptr) *cost = sum;
    return true;
}
