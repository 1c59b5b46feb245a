// The eco word get_info: node, terminal, delay and slack keys. The keys on
// the routing tree and the last implement result are answered first, by
// ftcl_eco_get_routing_info.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// Answers a get_info request by matching its key against a fixed chain and handing the remaining
// operands to a small handler. A handler resolves the name to a node or terminal, reads one
// property from the netlist, placement, partition or timing data, and sets the Tcl result. The
// return value tells whether the question could be answered, so a valid question with nothing to
// show returns true with an empty result. Failures leave a debug line and return false. One key
// writes a file instead of setting a result.
void set_text(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
}

// One element per rendering: names holding blanks or braces stay whole.
void set_text_list(Tcl_Interp* interp, const std::vector<std::string>& texts) {
    // The list is built completely before it becomes the result. The appends get no interpreter
    // for error messages, as a freshly made list object cannot fail to be a list.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const std::string& text : texts)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
    Tcl_SetObjResult(interp, list);
}

// Returns false so that a handler can log the failure and leave in one statement.
bool node_not_found(const std::string& name) {
    ftcl_debug(2, "Error: Node not found %s", name.c_str());
    return false;
}

// A node without an instance name gives an empty path, which shows up as a blank line in the
// written file.
std::string short_path(const CDB_ATOM_NODE* node) {
    return node->get_instance_name() != nullptr ? node->get_instance_name()->get_short_hpath() : "";
}

FITCC_ENV* environment() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    return env;
}

// The partition of the hierarchy instance that owns the netlist: the
// nearest box above it that is a partition's, else the top partition.
const KHD_PARTITION* owning_partition(const CDB_ATOM_NETLIST* netlist) {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    if (design == nullptr) return nullptr;
    // Climbs one hierarchy level per pass, from a netlist to its parent box and on to the netlist
    // holding that box. If box B lies in box A and just A belongs to a partition, the first pass
    // finds no match for B and the second returns A's partition.
    for (const CDB_ATOM_NETLIST* n = netlist; n != nullptr;) {
        const CDB_ATOM_BLACKBOX* box = n->get_parent_blackbox();
        if (box == nullptr) break;
        for (const KHD_PARTITION* partition : design->get_partitions())
            if (partition->get_box() == box) return partition;
        n = box->get_parent_netlist();
    }
    return design->get_top_partition();
}

// Every written node is a supported ordinary register with its bypass flag
// whose data input ends in the routing tree.
bool is_listed_bypass_ff(CDB_ATOM_NODE* node, const CDB_RE_ROUTING* routing) {
    if (!node->is_ff() || node->get_mode() != CDB_MODE_FF) return false;
    const CGA_INTERFACE* cga = cga_current_interface();
    bool bypass = false;
    // Two separate conditions: the call must succeed in reading the flag, and the flag must be
    // set. The initial false covers a read that leaves it alone.
    if (cga == nullptr || !cga->get_bool_data(node, CGA_BOOL_BYPASS, &bypass) || !bypass) return false;
    if (!ftcl_eco_is_supported_bypass_ff(node)) return false;
    const CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
    // Without routing data no register qualifies, so the file is still created but stays empty.
    return d != nullptr && routing != nullptr && routing->get_sink_id(d) >= 0;
}

// The posted text resolves backslash sequences: the path's own
// backslashes are doubled so that it shows as given.
std::string posted_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Adds the extra backslash before the character itself is copied, so a\b becomes a\\b.
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Writes the short path of each qualifying register on its own line, in netlist order. An existing
// problem with the file is reported twice on purpose: as a debug line and as a posted error.
bool print_bypass_ff(const std::string& path) {
    if (path.empty()) {
        ftcl_debug(2, "Error: must specify filename!");
        return false;
    }
    FITCC_ENV* env = environment();
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    const CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    vandrel_ofstream out(path);
    if (out) {
        for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            if (is_listed_bypass_ff(node, routing)) out << short_path(node) << '\n';
        // Flushing and closing come before the test below, so that write errors still held back by
        // buffering show up in the stream state. A failed open skips this block and is caught by
        // the same test.
        out.flush();
        out.close();
    }
    if (out.fail()) {
        ftcl_debug(2, "Error: cannot write file %s", path.c_str());
        ftcl_eco_post_error("ECO: Cannot write file \\\"%s\\\".", posted_path(path).c_str());
        return false;
    }
    return true;
}

// An unsigned decimal atom id; none for any other text (an empty one, a
// sign, trailing letters, more than 32 bits).
std::optional<std::uint32_t> parse_atom_id(const std::string& text) {
    // The largest 32-bit value, 4294967295, has ten digits. The length limit keeps the 64-bit sum
    // from overflowing, and it also refuses longer texts made up of leading zeros.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still be too large: 4294967296 passes the length test and is refused here.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool node_name(Tcl_Interp* interp, const std::string& text) {
    const std::optional<std::uint32_t> id = parse_atom_id(text);
    // A text that is no id and an id without an atom end in the same failure, so the lookup is
    // skipped for the former.
    CDB_ATOM_NODE* node = id ? ftcl_eco_design_atom(*id) : nullptr;
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find atom by id: %s", text.c_str());
        return false;
    }
    set_text(interp, node->get_string_hpath());
    return true;
}

bool node_ids(Tcl_Interp* interp) {
    CDB_ATOM_NETLIST* netlist = environment()->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // Ids are stored as wide integers, so one above 2147483647 does not turn negative in the Tcl
    // list.
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(node->get_id())));
    Tcl_SetObjResult(interp, list);
    return true;
}

bool gid(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        // A name that is no node may still be a terminal, in which case the location of the
        // terminal's node is reported. The position lookup below has no such fallback.
        const CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
        if (iterm == nullptr) return node_not_found(name);
        node = iterm->get_node();
    }
    const std::uint32_t location = node->get_location_index();
    ftcl_debug(2, "Found gid for node %s=%u", name.c_str(), location);
    // Passed as text because the unsigned index may not fit a signed Tcl integer. An unplaced node
    // is not refused; its index is reported as it stands.
    set_text(interp, std::to_string(location));
    return true;
}

bool xy(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) return node_not_found(name);
    const PLACE_DB::XY at = PLACE_DB::get().get_base_xy_from_atom(node);
    // Coordinates are joined into one word, so column 12 and row 7 become X12Y7.
    const std::string text = "X" + std::to_string(at.x) + "Y" + std::to_string(at.y);
    ftcl_debug(2, "Found gid for node %s=%s", name.c_str(), text.c_str());
    set_text(interp, text);
    return true;
}

bool partition(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_NODE* node = get_node_by_name(name);
    const KHD_PARTITION* owner = node != nullptr && node->get_parent_netlist() != nullptr
                                     ? owning_partition(node->get_parent_netlist())
                                     : nullptr;
    // An unknown node, a node without a parent netlist and a session without a design all end in
    // this one message.
    if (owner == nullptr) return node_not_found(name);
    ftcl_debug(2, "Partition for node %s=%s", name.c_str(), owner->get_name().c_str());
    set_text(interp, owner->get_name());
    return true;
}

bool is_wirelut(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) return node_not_found(name);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(CUT_LCELL_UTIL::atom_is_wire_lut(node) ? 1 : 0));
    return true;
}

bool is_timing_dt(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) return node_not_found(name);
    // The flag is kept by the timing editor and not by the netlist, so the eco engine must be
    // running; a missing engine or editor trips a check.
    FTCL_ECO_VCM* engine = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(engine != nullptr, "impl");
    const VCM* vcm = engine->get_vcm();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    Tcl_SetObjResult(interp, Tcl_NewIntObj(vcm->is_timing_dont_touch(node) ? 1 : 0));
    return true;
}

// Shared ending of the terminal listings. An empty input still succeeds and gives an empty Tcl
// list.
bool iterm_list(Tcl_Interp* interp, const std::vector<CDB_ATOM_ITERM*>& iterms) {
    std::vector<std::string> texts;
    for (const CDB_ATOM_ITERM* iterm : iterms) {
        texts.push_back(iterm_to_string(iterm));
        ftcl_debug(2, "ITERM: %s", texts.back().c_str());
    }
    set_text_list(interp, texts);
    return true;
}

bool tlp_iterms(Tcl_Interp* interp, const std::string& name) {
    // Uses the plain name lookup, not the last-iterm rule that the driver queries below follow.
    CDB_ATOM_ITERM* iterm = get_iterm_by_name(name);
    if (iterm == nullptr) return node_not_found(name);
    return iterm_list(interp, ftcl_eco_collect_tlp_iterms(iterm));
}

bool iterms(Tcl_Interp* interp, const std::string& name) {
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) return node_not_found(name);
    std::vector<CDB_ATOM_ITERM*> all;
    for (CDB_ATOM_ITERM* iterm : node->iterms()) all.push_back(iterm);
    return iterm_list(interp, all);
}

bool oterms(Tcl_Interp* interp, const std::string& name) {
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) return node_not_found(name);
    std::vector<std::string> texts;
    for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
        texts.push_back(oterm_to_string(oterm));
        ftcl_debug(2, "OTERM: %s", texts.back().c_str());
    }
    set_text_list(interp, texts);
    return true;
}

bool fanout(Tcl_Interp* interp, const std::string& name) {
    CDB_ATOM_OTERM* oterm = get_oterm_by_name(name);
    if (oterm == nullptr) {
        ftcl_debug(2, "Error: Oterm not found %s", name.c_str());
        return false;
    }
    std::vector<CDB_ATOM_ITERM*> loads;
    // The flattened traversal lists loads across hierarchy boundaries, not ports of the boxes in
    // between.
    for (CDB_ATOM_ITERM* iterm : oterm->fanout(CDB_TRAVERSE::FLATTEN)) loads.push_back(iterm);
    return iterm_list(interp, loads);
}

// The terminal by the last-iterm rule; its debug line when there is none.
CDB_ATOM_ITERM* find_iterm(const std::string& name) {
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(name, false);
    if (iterm == nullptr) ftcl_debug(2, "Failed to find iterm: %s", name.c_str());
    return iterm;
}

bool iterm_driver(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_ITERM* iterm = find_iterm(name);
    if (iterm == nullptr) return false;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    // An undriven terminal is a valid answer: the result is empty and the command succeeds, unlike
    // an unknown name.
    set_text(interp, source != nullptr ? oterm_to_string(source) : "");
    return true;
}

// Steps back over one interconnect register: if the terminal is driven by a marked register, the
// reply is that register's data input. Passing the reply in again moves one register further,
// until a driver of another kind gives an empty result.
bool velp_driver(Tcl_Interp* interp, const std::string& name) {
    const CDB_ATOM_ITERM* iterm = find_iterm(name);
    if (iterm == nullptr) return false;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* driver = source != nullptr ? source->get_node() : nullptr;
    const CDB_ATOM_ITERM* d = driver != nullptr && driver->is_ff() && CUT_ATOM_UTIL::is_velp_marked_reg(driver)
                                  ? driver->get_input_term_by_type(CDB_IPORT_D, 0)
                                  : nullptr;
    set_text(interp, d != nullptr ? iterm_to_string(d) : "");
    return true;
}

bool wns_cost(Tcl_Interp* interp) {
    std::int64_t cost = 0;
    if (!ftcl_eco_get_wns_cost(&cost)) return false;
    // The sum is 64 bits wide, so it needs a wide integer object to reach the script uncut.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(cost)));
    return true;
}

}  // namespace

bool get_info(Tcl_Interp* interp, VTCL_ARGS* args) {
    const std::string key = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    // The local names are shifted by one against the positional operands, because the first
    // operand is the key.
    const std::string arg1 = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG2);
    const std::string arg2 = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG3);
    // An engaged optional is final even when it holds false: the key was recognised and its query
    // failed. The chain below is reached when the optional is empty.
    if (const std::optional<bool> answer = ftcl_eco_get_routing_info(interp, key, arg1, arg2)) return *answer;

    if (key == "gid") return gid(interp, arg1);
    if (key == "xy") return xy(interp, arg1);
    if (key == "partition") return partition(interp, arg1);
    if (key == "print_bypass_ff") return print_bypass_ff(arg1);
    if (key == "is_wirelut") return is_wirelut(interp, arg1);
    if (key == "is_timing_dt") return is_timing_dt(interp, arg1);
    if (key == "last_iterm") {
        const CDB_ATOM_ITERM* last = ftcl_eco_get_last_iterm();
        set_text(interp, last != nullptr ? iterm_to_string(last) : "");
        return true;
    }
    if (key == "tlp_iterms") return tlp_iterms(interp, arg1);
    if (key == "iterms") return iterms(interp, arg1);
    if (key == "oterms") return oterms(interp, arg1);
    // The delay and slack handlers take the whole argument set and read the operands again,
    // because their behaviour also depends on the key or on a third operand.
    if (key == "remove_node_delay" || key == "remove_node_delays") return ftcl_eco_get_remove_node_delays(interp, args);
    // The first two spellings behave alike; delay1 asks for the single segment at the terminal.
    if (key == "delay" || key == "delays" || key == "delay1") return ftcl_eco_get_current_delays(interp, args);
    if (key == "input_slack" || key == "output_slack" || key == "slack") return ftcl_eco_get_slack(interp, args);
    if (key == "wns_cost") return wns_cost(interp);
    if (key == "iterm_driver" || key == "fanin") return iterm_driver(interp, arg1);
    if (key == "fanout") return fanout(interp, arg1);
    if (key == "node_ids") return node_ids(interp);
    if (key == "node_name") return node_name(interp, arg1);
    if (key == "velp_driver") return velp_driver(interp, arg1);
    // Reached when no handler claimed the key, so a misspelt key fails with a debug line and
    // leaves the result unset.
    ftcl_debug(2, "Unsupported key %s", key.c_str());
    return false;
}
