// Lookups and the connect / tie-off / disconnect edits of FTCL_ECO_BASIC.
#include "fitter/ftcl/ftcl_eco_basic.h"

#include <tcl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/legal/lchip.h"
#include "suite/tcl/vtcl.h"

namespace {

// Port words that name a port type of an unplaced LUT or register, in the
// order they are tried.
struct PORT_WORD {
    // Compared as a whole word without regard to case, so "datad" finds DATAD and is not caught by
    // "D".
    const char* word;
    std::uint32_t port_type;
};
const PORT_WORD PORT_WORDS[] = {
    {"DATAA", CDB_IPORT_DATAA}, {"DATAB", CDB_IPORT_DATAB}, {"DATAC", CDB_IPORT_DATAC}, {"DATAD", CDB_IPORT_DATAD},
    {"DATAE", CDB_IPORT_DATAE}, {"DATAF", CDB_IPORT_DATAF}, {"D", CDB_IPORT_D},         {"ENA", CDB_IPORT_ENA},
    {"CLK", CDB_IPORT_CLK},     {"SCLR", CDB_IPORT_SCLR},   {"CLRN", CDB_IPORT_CLRN},
};

// connect compares this with the facade's device family and then refuses to rewire the portadatain
// port of a LUTRAM.
constexpr std::uint32_t FAMILY_WITH_LUTRAM_DATA_REGISTER = 48;
// The graph number that each tested edge must carry to count as dedicated.
constexpr int TOP_LEVEL_GRAPH_DEDICATED = 3;

bool iequals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool is_lut(const CDB_ATOM_NODE* node) { return node->is_lcell(); }

// The pad test of the edits: a pad atom, or (the stand-in's designs hold no
// pad atom) a design pin's I/O buffer, whose direction is its pin's.
bool is_io_pad_or_pin_buffer(const CDB_ATOM_NODE* node) {
    return node->is_io_pad() || node->is_io_ibuf() || node->is_io_obuf();
}

// An edit on one of these nodes must also be passed on through propagate_ram_port_change, which
// connect, tieoff and disconnect do after changing the edited terminal.
bool is_ram_kind(const CDB_ATOM_NODE* node) { return node->is_ram() || node->is_lutram(); }

// Uses the terminal's own name and index and not the text the user typed, so the change records
// show the index even when it was left out of the command.
std::string port_label(const CDB_ATOM_ITERM* iterm) {
    return std::string(iterm->get_wysiwyg_port_name()) + "[" + std::to_string(iterm->get_literal_index()) + "]";
}

void record_connection_row(const std::string& action, const std::string& source, const std::string& node,
                           const std::string& port, const std::string& reason) {
    record_eco_change(make_connection_change_table(action, source, node, port, reason), vtcl_is_ipc_sh_mode());
}

// Takes the design back to the edit's checkpoint, with the checkpoint-stack
// entries that eco words evaluated by the edit pushed.
void roll_back(FTCL_ECO_VCM* vcm, FTCL_ECO_VCM::CHECKPOINT_ID id, std::size_t stack_depth) {
    // When the undo data is gone the design stays as the edit left it, and the checkpoint stack is
    // left alone too.
    if (!vcm->restore_checkpoint(id)) {
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped", static_cast<unsigned>(id));
        return;
    }
    // Only ever shortens the stack: with 2 entries before the edit and 3 now, one is dropped. A
    // plain resize could also grow it with made-up entries.
    if (vcm->checkpoints().size() > stack_depth) vcm->checkpoints().resize(stack_depth);
}

// A false answer makes the edit that called this roll back to its own checkpoint.
bool legalize_ok() { return legalize(FTCL_ECO_VCM::get(), nullptr).status == VCM_IMPLEMENT_STATUS_OK; }

// Evaluates the words as one list, so names reach the command unchanged.
int eval_words(Tcl_Interp* interp, const std::vector<std::string>& words) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // The reference keeps the list alive while the command runs and is dropped once the code is
    // known; the command's result lives in the interpreter and is not touched by that.
    Tcl_IncrRefCount(list);
    for (const std::string& w : words)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.c_str(), static_cast<int>(w.size())));
    const int code = Tcl_EvalObjEx(interp, list, TCL_EVAL_DIRECT);
    Tcl_DecrRefCount(list);
    return code;
}

// The integer result, or -1 when it is none.
int int_result(Tcl_Interp* interp) {
    int value = -1;
    // The null interpreter keeps a failed conversion from writing its message over the command's
    // result. Since -1 is not 0, callers that test for 0 do not take a result in words for a
    // refusal.
    if (Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) != TCL_OK) return -1;
    return value;
}

// Device, die, routing graph and chip-model utility of the current part.
struct DEVICE_VIEW {
    // port_map_db may be null after device_view; route_info and util come from views that were
    // checked.
    const DYGR_ROUTE_INFO* route_info = nullptr;
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> util;
    U2B2_PORT_MAP_DB* port_map_db = nullptr;
};

// Device, die, routing graph and chip must exist and are checked one by one before use. The bundle
// is optional.
DEVICE_VIEW device_view() {
    DEVICE_VIEW view;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "dev_device");
    DEV_DIE_INFO* die = device->get_die_info();
    KORVANE_CHECK_TEXT(die != nullptr, "di");
    DYGR_DIE_INFO* dygr = die->get_dygr_die_info();
    KORVANE_CHECK_TEXT(dygr != nullptr && dygr->get_route_info() != nullptr, "dy");
    DBCM_DB_MANAGER* manager = DBCM_DB_MANAGER::get_or_create_instance();
    KORVANE_CHECK_TEXT(manager != nullptr, "dbcm_db_manager");
    DBCM_CHIP* chip = manager->read_or_create_chip(device->get_basic_info()->get_part_enum());
    KORVANE_CHECK_TEXT(chip != nullptr, "dbcm_db_manager");
    view.route_info = dygr->get_route_info();
    view.util = cut_dev_obtain_dygr_dbcm_util(dygr, chip->get_device());
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    // Without a bundle the view has no port map, and can_be_rerouted then judges by the atom's
    // location.
    view.port_map_db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    return view;
}

// The dedicated-connection test of one direction: every port-map entry's
// routing port has a first edge (fan-in or fan-out) whose far element has
// no edge of its own that way, on the dedicated top-level graph.
bool uses_dedicated_connection(const U2B2_PORT_MAP_RANGE& entries, const CUT_DEV_DYGR_DBCM_UTIL& util,
                               const DYGR_ROUTE_INFO& route_info, bool fanin) {
    // No entries means not dedicated. From here on the first entry that fails a test settles the
    // answer as false, so true needs every entry to pass.
    if (entries.empty()) return false;
    for (const U2B2_PORT_MAP_STORE& store : entries) {
        const DEV_GID port = util.get_top_level_dygr_port_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(store));
        if (port == DEV_ILLEGAL_GLOBAL_ID) return false;
        auto first = fanin ? route_info.begin_fanin_gids(port) : route_info.begin_fanout_gids(port);
        auto last = fanin ? route_info.end_fanin_gids(port) : route_info.end_fanout_gids(port);
        if (first == last) return false;
        // The neighbour is turned into a full routing gid by setting the top bit, because the
        // iterator and graph calls below take gids.
        const DEV_GID edge = 0x80000000u | first.neighbour();
        const bool edge_has_more = fanin ? route_info.begin_fanin_gids(edge) != route_info.end_fanin_gids(edge)
                                         : route_info.begin_fanout_gids(edge) != route_info.end_fanout_gids(edge);
        if (edge_has_more) return false;
        // An edge runs from driver to sink, so the arguments swap with the direction: on the
        // fan-in side the neighbour drives the port, on the fan-out side the port drives the
        // neighbour.
        const int graph = fanin ? route_info.get_top_level_graph_from_edge(edge, port, 0)
                                : route_info.get_top_level_graph_from_edge(port, edge, 0);
        if (graph != TOP_LEVEL_GRAPH_DEDICATED) return false;
    }
    return true;
}

// True when the terminal reaches a routing port and the way there is not a dedicated connection.
// Port-map entries prove the first and are the input of the second test.
template <class TERM>
bool can_be_rerouted(const TERM* term, const char* which) {
    DEVICE_VIEW view = device_view();
    const CDB_ATOM_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(term);
    U2B2_PORT_MAP_RANGE entries{};
    bool has_entries = false;
    if (view.port_map_db != nullptr) {
        entries = view.port_map_db->get(port, true);
        has_entries = !entries.empty();
    }
    bool has_tlp = has_entries;
    // Without entries the location decides: it must be placed and have the top bit set. So
    // 0x80000010 passes, while 0x10 and CDB_ATOM_UNPLACED do not. An unplaced atom without entries
    // thus counts as not reroutable, which is why callers test for unplaced LUTs and registers
    // first.
    if (!has_entries) {
        const std::uint32_t location = term->get_node()->get_location_index();
        has_tlp = location != CDB_ATOM_UNPLACED && (location & 0x80000000u) != 0;
    }
    bool dedicated = false;
    if (has_entries) {
        // The terminal type picks the direction: an input terminal is tested along its fan-in, an
        // output terminal along its fan-out.
        constexpr bool input = std::is_same_v<TERM, CDB_ATOM_ITERM>;
        dedicated = input ? FTCL_ECO_BASIC::iterm_uses_dedicated_connection(entries, *view.util, *view.route_info)
                          : FTCL_ECO_BASIC::oterm_uses_dedicated_connection(entries, *view.util, *view.route_info);
    }
    ftcl_debug(2, "%s_has_tlp(%d), %s fcd(%d)", which, has_tlp ? 1 : 0, which, dedicated ? 1 : 0);
    return has_tlp && !dedicated;
}

// Walks the fan-out of an output terminal across hierarchy boundaries: a
// boundary terminal is not visited, its far side's fan-out is.
template <class VISIT>
bool any_hier_fanout(const CDB_ATOM_OTERM* oterm, const VISIT& visit) {
    // Stops at the first visit that answers true, so a visitor can serve as a search or simply
    // take the first sink. The loop steps locally and the recursion does the crossing, however
    // deep the hierarchy is nested.
    for (const CDB_ATOM_ITERM* iterm = oterm->get_first_fanout(); iterm != nullptr;
         iterm = iterm->get_next_fanout(static_cast<int>(CDB_TRAVERSE::LOCAL))) {
        if (const CDB_ATOM_OTERM* inner = cdb_hier_get_equivalent_oterm(iterm)) {
            if (any_hier_fanout(inner, visit)) return true;
            continue;
        }
        if (visit(iterm)) return true;
    }
    return false;
}

}  // namespace

// ---- lookups ---------------------------------------------------------------------------

CDB_ATOM_NODE* FTCL_ECO_BASIC::find_atom(const std::string& name, bool quiet) {
    // A miss leaves a debug line in any case; quiet holds back only the user's message.
    if (CDB_ATOM_NODE* node = get_node_by_name(name)) return node;
    ftcl_debug(2, "Cannot find atom - %s", name.c_str());
    if (!quiet) ftcl_eco_post_message(make_EFTCL_ECO_NODE_NOT_FOUND(name));
    return nullptr;
}

CDB_ATOM_OTERM* FTCL_ECO_BASIC::find_oterm(const std::string& name, bool quiet) {
    if (CDB_ATOM_OTERM* oterm = get_oterm_by_name(name)) return oterm;
    ftcl_debug(2, "Cannot find oterm - %s", name.c_str());
    if (!quiet) ftcl_eco_post_message(make_EFTCL_ECO_OTERM_NOT_FOUND(name));
    return nullptr;
}

// Works in two ways. On an unplaced LUT or register a known port word is matched by type, and a
// missing terminal is created, so this lookup can change the design and callers take their
// checkpoint before it. In all other cases existing terminals are searched by name and index, and
// none is made. A null answer means nothing was created.
CDB_ATOM_ITERM* FTCL_ECO_BASIC::find_iterm(const std::string& node_name, const std::string& port, bool quiet) {
    CDB_ATOM_NODE* node = find_atom(node_name, quiet);
    if (node == nullptr) return nullptr;
    if (is_unplaced_lut_or_ff(node)) {
        for (const PORT_WORD& w : PORT_WORDS) {
            if (!iequals(port, w.word)) continue;
            // An existing terminal is reused, so asking twice for the same port does not make a
            // second one.
            if (CDB_ATOM_ITERM* existing = node->get_input_term_by_type(w.port_type, 0)) return existing;
            // The stand-in's create_input_term puts the terminal in its
            // definition slot, or appends it for a port outside the
            // definition: the ordered or unordered place of the type.
            CDB_ATOM_ITERM* created = node->create_input_term(w.port_type, 0);
            // The usage and index are filled in at once because later steps read them: disconnect
            // asks for the usage and port_label prints the index.
            created->set_usage_as(w.port_type);
            created->set_literal_index(0);
            return created;
        }
    }
    // The indexed form must take the whole text: "DATA[1]0" is a name.
    std::string port_name = port;
    // A port without brackets means index 0, so "portadatain" and "portadatain[0]" find the same
    // terminal, while "portadatain[3]" splits into the name and index 3.
    std::uint16_t index = 0;
    KTL_REGEXP indexed("([0-9a-zA-Z_]*)\\[(\\d+)\\]");
    if (indexed.match(port) && indexed.groups() == 2 && indexed.group(0).size() == port.size()) {
        const unsigned long value = std::strtoul(indexed.group(2).c_str(), nullptr, 10);
        // The index has 16 bits, and without this test 65536 would wrap to 0 and find the wrong
        // terminal. Digits too long for strtoul give its largest value and fail here too. The
        // whole text is then searched as a name.
        if (value <= 0xFFFFu) {
            port_name = indexed.group(1);
            index = static_cast<std::uint16_t>(value);
        }
    }
    for (CDB_ATOM_ITERM* iterm : node->iterms())
        if (iequals(port_name, iterm->get_wysiwyg_port_name()) && iterm->get_literal_index() == index) return iterm;
    ftcl_debug(2, "Cannot find port %s in node %s", port.c_str(), node_name.c_str());
    if (quiet) return nullptr;
    // Placed LUTs and registers get a message of their own, since the port words above work only
    // while such a node is unplaced.
    if ((is_lut(node) || node->is_ff()) && node->get_location_index() != CDB_ATOM_UNPLACED)
        ftcl_eco_post_message(make_EFTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT(port, node_name));
    else
        ftcl_eco_post_message(make_EFTCL_ECO_PORT_NOT_FOUND(port, node_name));
    return nullptr;
}

// Accepts null and answers false. The answer decides whether port words apply, whether connect
// leaves out legalization, and whether an end needs the reroute test at all.
bool FTCL_ECO_BASIC::is_unplaced_lut_or_ff(const CDB_ATOM_NODE* node) {
    return node != nullptr && (is_lut(node) || node->is_ff()) && node->get_location_index() == CDB_ATOM_UNPLACED;
}

// Follows the pin to its input buffer, either directly or through one pad atom. Every hop must
// have exactly one sink; otherwise the answer is null and connect keeps the pin's own terminal.
CDB_ATOM_OTERM* FTCL_ECO_BASIC::get_ibuf_oterm_of_pin(CDB_ATOM_OTERM* pin_oterm) {
    KORVANE_CHECK_TEXT(pin_oterm != nullptr, "bp_oterm");
    // With exactly one sink in the flattened design, the first one the walk below meets is also
    // the only one.
    if (!pin_oterm->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
    CDB_ATOM_NODE* dest = nullptr;
    any_hier_fanout(pin_oterm, [&](const CDB_ATOM_ITERM* iterm) {
        dest = iterm->get_node();
        // Answering true ends the walk at the first sink.
        return true;
    });
    KORVANE_CHECK_TEXT(dest != nullptr, "dest_node");
    if (dest->is_io_ibuf()) return dest->get_output_term_by_type(CDB_OPORT_O, 0);
    if (dest->is_io_pad()) {
        CDB_ATOM_OTERM* pad_out = dest->get_output_term_by_type(CDB_OPORT_PADOUT, 0);
        // The pad's output gets the same single-sink test before the second hop.
        if (pad_out == nullptr || !pad_out->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
        CDB_ATOM_NODE* buffer = nullptr;
        any_hier_fanout(pad_out, [&](const CDB_ATOM_ITERM* iterm) {
            buffer = iterm->get_node();
            return true;
        });
        if (buffer != nullptr && buffer->is_io_ibuf()) return buffer->get_output_term_by_type(CDB_OPORT_O, 0);
    }
    return nullptr;
}

// ---- connections -----------------------------------------------------------------------

bool FTCL_ECO_BASIC::connect(const std::string& source, const std::string& node, const std::string& port,
                             bool quiet) {
    ftcl_debug(2, "ECO: connect - %s, %s:%s", source.c_str(), node.c_str(), port.c_str());
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    // The checkpoint and stack depth are taken before the lookups, because find_iterm may already
    // create a terminal that a refusal has to undo.
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    const std::size_t stack_depth = vcm->checkpoints().size();
    // Both lookups run, so both names can be reported.
    CDB_ATOM_ITERM* iterm = find_iterm(node, port, quiet);
    CDB_ATOM_OTERM* oterm = find_oterm(source, quiet);
    if (iterm == nullptr || oterm == nullptr) {
        // find_iterm may have made the terminal.
        if (iterm != nullptr) roll_back(vcm, checkpoint, stack_depth);
        return false;
    }
    CDB_ATOM_NODE* src_node = oterm->get_node();
    CDB_ATOM_NODE* dst_node = iterm->get_node();
    KORVANE_CHECK_TEXT(src_node != nullptr && dst_node != nullptr, "src_node && dst_node");
    if (src_node->is_port() && src_node->is_input()) {
        ftcl_debug(2, "Connecting %s's ibuf oterm instead of pin.", source.c_str());
        // If no buffer is found the pin's terminal stays the source. src_node remains the pin's
        // node either way, so the partition and placement tests below judge the pin.
        if (CDB_ATOM_OTERM* ibuf = get_ibuf_oterm_of_pin(oterm)) oterm = ibuf;
    }
    const std::string label = node + ":" + port;
    if (src_node->get_parent_netlist() != dst_node->get_parent_netlist()) {
        ftcl_debug(2, "Cannot modify atoms that are in different partitions.");
        if (!quiet)
            ftcl_eco_post_message(make_EFTCL_ECO_ATOM_NOT_IN_SAME_NETLIST(src_node->get_string_hpath(), node));
        roll_back(vcm, checkpoint, stack_depth);
        return false;
    }
    // An unplaced end has no location yet, so the edit is accepted without legalizing. tieoff
    // builds on this: it connects its new constant node while that is still unplaced, then places
    // it and legalizes once.
    const bool skip_legalize = is_unplaced_lut_or_ff(src_node) || is_unplaced_lut_or_ff(dst_node);
    if (dst_node->is_lutram() && iterm->get_port_type() == CDB_IPORT_PORTADATAIN) {
        const KCU_FACADE_UTIL* facade_util = KCU_FACADE_UTIL::get_instance();
        const CMP_FACADE* facade = facade_util != nullptr ? facade_util->get_facade() : nullptr;
        // Without a facade the family is unknown and the edit goes on.
        if (facade != nullptr && static_cast<std::uint32_t>(facade->get_device_family()) ==
                                     FAMILY_WITH_LUTRAM_DATA_REGISTER) {
            ftcl_debug(2,
                       "Unable to disconnect portadatain port on P10 LUTRAM becasue it needs to connect to a dedicated "
                       "VeLP register.");
            ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(source, label));
            roll_back(vcm, checkpoint, stack_depth);
            return false;
        }
    }
    bool global = false;
    // When the source already drives a global sink, the terminal is first joined as global, then
    // supports_core_atom_clock is asked about its node, and the call below joins it again with
    // that answer. Only the result of the last call counts.
    if (has_global_fanout(oterm)) {
        set_iterm_source(oterm, iterm, true);
        global = LCHIP_VELP_MANAGER::supports_core_atom_clock(iterm->get_node());
    }
    bool ok = set_iterm_source(oterm, iterm, global);
    // The siblings are touched only if the edited terminal itself was connected; a failure in
    // either step undoes both.
    if (is_ram_kind(dst_node)) ok = ok && propagate_ram_port_change(iterm, oterm, source);
    if (!ok) {
        roll_back(vcm, checkpoint, stack_depth);
        return false;
    }
    record_connection_row("Create", source, node, port_label(iterm), "ECO");
    if (skip_legalize) return true;
    if (legalize_ok()) return true;
    // The edit is lost by now; these tests only find out whether a dedicated connection is the
    // reason to report. Unplaced LUTs and registers pass without the test, which could fail them
    // for having no routing port.
    const bool dst_reroutable = is_unplaced_lut_or_ff(dst_node) || iterm_can_be_rerouted(iterm);
    const bool src_reroutable = is_unplaced_lut_or_ff(src_node) || oterm_can_be_rerouted(oterm);
    if (!dst_reroutable || !src_reroutable) {
        ftcl_debug(2, "Cannot make connection modifications when the port uses a dedicated connection");
        if (!quiet) ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(source, label));
    }
    ftcl_debug(2, "Legalization failed");
    roll_back(vcm, checkpoint, stack_depth);
    return false;
}

// Tries two ways. A port that can take the level by itself is set directly; otherwise a constant
// node of the partition is found or made and connected. If passing the direct tie on to the RAM
// siblings fails, the second way is tried, but a failed legalization of the direct tie ends the
// edit.
bool FTCL_ECO_BASIC::tieoff(bool to_vcc, const std::string& node, const std::string& port) {
    const char* level = to_vcc ? "VCC" : "GND";
    ftcl_debug(2, "ECO: connect - tieoff to %s, %s:%s", level, node.c_str(), port.c_str());
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    const std::size_t stack_depth = vcm->checkpoints().size();
    CDB_ATOM_ITERM* iterm = find_iterm(node, port, false);
    // No rollback is needed, as a null answer means that no terminal was made.
    if (iterm == nullptr) return false;
    CDB_ATOM_NODE* target = iterm->get_node();
    const std::string label = node + ":" + port;
    // Input buffers and output pads or buffers are refused as fixed connections.
    if (target->is_io_ibuf() || (is_io_pad_or_pin_buffer(target) && target->is_output())) {
        ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(level, label));
        roll_back(vcm, checkpoint, stack_depth);
        return false;
    }
    const KSYM usage = iterm->get_any_usage_as_symbol();
    const bool floats_high = target->port_floats_high(usage);
    const bool inversion = target->has_programmable_inversion(usage);
    const bool lut_or_ff = target->is_ff() || is_lut(target);
    // LUTs and registers always use the constant node. Other ports go direct if they float to the
    // wanted level or can invert: a port that floats low with inversion can take VCC, while one
    // that floats high without inversion cannot take GND this way.
    const bool direct = !lut_or_ff && (to_vcc ? (floats_high || inversion) : (!floats_high || inversion));
    if (direct) {
        if (to_vcc)
            ftcl_debug(2, "VCC - float to high (%d), has programmable invert(%d)", floats_high ? 1 : 0,
                       inversion ? 1 : 0);
        else
            ftcl_debug(2, "GND - float to low (%d), has programmable invert(%d)", floats_high ? 0 : 1,
                       inversion ? 1 : 0);
        // The old source goes first, then the level is set, and the siblings follow last, since
        // ram_sibling_tie reads its level from the edited terminal.
        set_iterm_source(nullptr, iterm, false);
        if (to_vcc)
            iterm->set_vcc();
        else
            iterm->set_gnd();
        const bool ok = !is_ram_kind(target) || propagate_ram_port_change(iterm, nullptr, "");
        record_connection_row("Create", to_vcc ? "Internal VCC" : "Internal GND", node, port_label(iterm), "ECO");
        if (ok) {
            if (legalize_ok()) return true;
            roll_back(vcm, checkpoint, stack_depth);
            ftcl_debug(2, "Legalization failed");
            return false;
        }
        // The constant node takes over from a clean start.
        roll_back(vcm, checkpoint, stack_depth);
        // The rollback may have removed a terminal made by the first lookup, so the old pointer is
        // not used again.
        iterm = find_iterm(node, port, false);
        if (iterm == nullptr) return false;
        target = iterm->get_node();
    }

    // The partition's constant node.
    CDB_ATOM_NETLIST* netlist = target->get_parent_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr && netlist->get_namespace() != nullptr, "hdb");
    // The name is fixed, so each partition needs one node per level and later tie-offs find it
    // again. In a partition whose root is "top|u1" the VCC node is "top|u1|VCC~ECO_INSERTED".
    std::string name = to_vcc ? "VCC~ECO_INSERTED" : "GND~ECO_INSERTED";
    if (const CDB_ATOM_BLACKBOX* box = netlist->get_parent_blackbox()) {
        const std::string root = box->get_string_hpath();
        if (!root.empty()) name = root + "|" + name;
    }
    // Goes back to the checkpoint from the start of the tie-off, so a node that was created,
    // connected or placed before the failure disappears with the rest.
    auto fail = [&]() {
        ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_TIE_TO_GND_VCC(level));
        roll_back(vcm, checkpoint, stack_depth);
        return false;
    };
    // The first tie-off of a level creates the node, connects it, places it and records it, in
    // that order. Later ones only connect to it.
    if (get_node_by_name(name) == nullptr) {
        Tcl_Interp* interp = vtcl_get_interpreter();
        KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
        const int code = eval_words(interp, {"eco", "add_node", name, to_vcc ? "vcc" : "gnd", node});
        // A word that answers 0 made nothing, whatever its code.
        if (code == TCL_ERROR || int_result(interp) == 0) {
            ftcl_debug(2, "VCC/GND node creation failed");
            return fail();
        }
        if (!connect(name, node, port, false)) {
            ftcl_debug(2, "connect failed after node creation");
            return fail();
        }
        const int place_code = eval_words(interp, {"eco", "place_node", name});
        if (place_code == TCL_ERROR || int_result(interp) == 0) {
            ftcl_debug(2, "VCC/GND node placement failed");
            return fail();
        }
        CDB_ATOM_NODE* created = get_node_by_name(name);
        KORVANE_CHECK_TEXT(created != nullptr, "created");
        int x = 0;
        int y = 0;
        // The records give the placement by location: a node at column 3, row 5 is written as
        // "X3_Y5".
        PLACE_DB::get().get_xy_from_gid(created->get_location_index(), &x, &y);
        record_eco_change(make_placement_change_table(created->get_string_hpath(),
                                                      "X" + std::to_string(x) + "_Y" + std::to_string(y)),
                          vtcl_is_ipc_sh_mode());
        record_eco_change(make_node_change_table("Create", created->get_string_hpath(), "LUT"),
                          vtcl_is_ipc_sh_mode());
    } else if (!connect(name, node, port, false)) {
        return fail();
    }
    // Covers both paths; after a new node was connected unplaced, this is the first legalization
    // that sees the connection.
    if (legalize_ok()) return true;
    ftcl_debug(2, "Legalization failed");
    return fail();
}

// All checks come before the change, and each refusal after the terminal was found rolls back.
// Unlike connect, the change is recorded only after legalization has succeeded.
bool FTCL_ECO_BASIC::disconnect(const std::string& source, const std::string& node, const std::string& port) {
    ftcl_debug(2, "ECO: disconnect - %s, %s:%s", source.c_str(), node.c_str(), port.c_str());
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    const std::size_t stack_depth = vcm->checkpoints().size();
    CDB_ATOM_ITERM* iterm = find_iterm(node, port, false);
    if (iterm == nullptr) return false;
    auto refuse = [&]() {
        // find_iterm may have made the terminal.
        roll_back(vcm, checkpoint, stack_depth);
        return false;
    };
    // A constant has no output terminal to look up, so the words vcc and gnd are handled before
    // find_oterm. Either word releases either level, and this path ends without legalization. If
    // the terminal is not constant, the word is looked up as an ordinary name.
    if ((iequals(source, "vcc") || iequals(source, "gnd")) && iterm->is_vcc_or_gnd()) {
        ftcl_debug(2, "iterm %s:%s is a constant", node.c_str(), port.c_str());
        set_iterm_source(nullptr, iterm, false);
        return true;
    }
    CDB_ATOM_OTERM* oterm = find_oterm(source, false);
    if (oterm == nullptr) return refuse();
    const std::string label = node + ":" + port;
    // The comparison looks through hierarchy boundaries, so the named source must be the real
    // driver and not a boundary terminal on the way.
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) != oterm) {
        ftcl_debug(2, "iterm %s:%s does not connect to oterm %s", node.c_str(), port.c_str(), source.c_str());
        ftcl_eco_post_message(make_EFTCL_ECO_ROUTE_DOES_NOT_EXIST(source, label));
        return refuse();
    }
    CDB_ATOM_NODE* dst_node = iterm->get_node();
    CDB_ATOM_NODE* src_node = oterm->get_node();
    if (CUT_ATOM_UTIL::is_velp_marked_reg(dst_node) || CUT_ATOM_UTIL::is_velp_marked_reg(src_node)) {
        ftcl_debug(2, "Not supported to disconnect if path has VelP.");
        ftcl_eco_post_message(make_EFTCL_ECO_DO_NOT_SUPPORT_VELP());
        return refuse();
    }
    // Tested before the edit here, while connect asks only after a failed legalization: removing a
    // dedicated connection is refused outright.
    const bool dst_reroutable = is_unplaced_lut_or_ff(dst_node) || iterm_can_be_rerouted(iterm);
    const bool src_reroutable = is_unplaced_lut_or_ff(src_node) || oterm_can_be_rerouted(oterm);
    if (!dst_reroutable || !src_reroutable) {
        ftcl_debug(2, "Cannot make connection modifications when the port uses a dedicated connection");
        ftcl_eco_post_message(make_EFTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION(source, label));
        return refuse();
    }
    // A placed register must keep its clock; an unplaced one may lose it.
    if (dst_node->is_ff() && dst_node->get_location_index() != CDB_ATOM_UNPLACED && iterm->is_used_as(CDB_IPORT_CLK)) {
        ftcl_eco_post_message(make_EFTCL_ECO_DISCONNECT_CLK(node));
        return refuse();
    }
    set_iterm_source(nullptr, iterm, false);
    if (is_ram_kind(dst_node) && !propagate_ram_port_change(iterm, nullptr, source)) return refuse();
    // The input of an output buffer is tied to VCC rather than left open, and this happens before
    // legalization so that it is part of what is judged.
    if (dst_node->is_io_obuf()) iterm->set_vcc();
    if (legalize_ok()) {
        record_connection_row("Remove", source, node, port_label(iterm), "ECO");
        return true;
    }
    ftcl_debug(2, "Legalization failed");
    return refuse();
}

// The edits change a terminal's driver through this method, so leftover VeLP registers are cleared
// up in one place. A null source means disconnect.
bool FTCL_ECO_BASIC::set_iterm_source(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, bool global) {
    KORVANE_CHECK_TEXT(iterm != nullptr, "iterm");
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    // Read before the change, because afterwards the terminal no longer leads to its old driver.
    CDB_ATOM_OTERM* old = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const bool ok = source != nullptr ? vcm->connect(iterm, source, true, false, global) : vcm->disconnect(iterm, true);
    // Walks back along registers that lost their last sink. With a source feeding r1, r1 feeding
    // r2 and r2 the terminal, r2 is deleted, then r1, and the loop ends at the unmarked source. If
    // the old driver still has a sink, for instance after a failed change or a reconnection to
    // itself, the fan-out test keeps it.
    while (old != nullptr && CUT_ATOM_UTIL::is_velp_marked_reg(old->get_node()) &&
           old->has_fanout_exactly(0, CDB_TRAVERSE::FLATTEN)) {
        CDB_ATOM_NODE* reg = old->get_node();
        ftcl_debug(2, "Removing iterm src that's driven by velp (%s)", reg->get_string_hpath().c_str());
        // The register's own driver must be fetched before the node is deleted, or the walk would
        // lose its next step.
        const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* next = d != nullptr ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        vcm->delete_node(reg);
        old = next;
    }
    return ok;
}

// One global sink anywhere below the terminal, across hierarchy, is enough; without fan-out the
// answer is false.
bool FTCL_ECO_BASIC::has_global_fanout(const CDB_ATOM_OTERM* oterm) {
    return any_hier_fanout(oterm, [](const CDB_ATOM_ITERM* iterm) { return iterm->is_global(); });
}

bool FTCL_ECO_BASIC::iterm_can_be_rerouted(const CDB_ATOM_ITERM* iterm) { return can_be_rerouted(iterm, "iterm"); }

bool FTCL_ECO_BASIC::oterm_can_be_rerouted(const CDB_ATOM_OTERM* oterm) { return can_be_rerouted(oterm, "oterm"); }

bool FTCL_ECO_BASIC::iterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE& entries,
                                                     const CUT_DEV_DYGR_DBCM_UTIL& util,
                                                     const DYGR_ROUTE_INFO& route_info) {
    return uses_dedicated_connection(entries, util, route_info, true);
}

bool FTCL_ECO_BASIC::oterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE& entries,
                                                     const CUT_DEV_DYGR_DBCM_UTIL& util,
                                                     const DYGR_ROUTE_INFO& route_info) {
    return uses_dedicated_connection(entries, util, route_info, false);
}

// ---- RAM sibling actions ------------------------------------------------------------------

namespace {
CDB_ATOM_ITERM* sibling_iterm(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited) {
    // Matches by port type and index, so bit 3 of a bus leads to bit 3 on the sibling. A sibling
    // without that port gives null, which the three actions below pass over.
    return sibling->get_input_term_by_type(edited->get_port_type(), edited->get_literal_index());
}
}  // namespace

// status is shared between the calls: once it is false, no further sibling is disconnected or
// recorded.
void FTCL_ECO_BASIC::ram_sibling_remove(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited, bool has_new_source,
                                        bool& status, const std::string& source, const std::string& port_label) {
    CDB_ATOM_ITERM* iterm = sibling_iterm(sibling, edited);
    if (status && iterm != nullptr) status = set_iterm_source(nullptr, iterm, false);
    // With a new source on its way the removal is only half a step, and ram_sibling_connect writes
    // the row. The edited terminal gets none here because the edit itself records it.
    if (status && !has_new_source && iterm != nullptr && iterm != edited)
        record_connection_row("Remove", source, sibling->get_string_hpath(), port_label, "Auto RAM ECO");
}

void FTCL_ECO_BASIC::ram_sibling_connect(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited,
                                         CDB_ATOM_OTERM* new_source, bool& status, const std::string& source,
                                         const std::string& port_label) {
    CDB_ATOM_ITERM* iterm = sibling_iterm(sibling, edited);
    // The sibling is joined without the global flag, whatever the edited terminal was given.
    if (status && iterm != nullptr) status = set_iterm_source(new_source, iterm, false);
    // The edited terminal is skipped, as connect writes its row under the reason "ECO".
    if (status && iterm != nullptr && iterm != edited)
        record_connection_row("Create", source, sibling->get_string_hpath(), port_label, "Auto RAM ECO");
}

// Sets the level straight on the sibling's terminal, without going through set_iterm_source, so
// status is neither read nor changed.
void FTCL_ECO_BASIC::ram_sibling_tie(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited, bool& status,
                                     const std::string& source, const std::string& port_label) {
    (void)status;
    (void)source;
    CDB_ATOM_ITERM* iterm = sibling_iterm(sibling, edited);
    if (iterm == nullptr) return;
    // The level is copied from the edited terminal, which must therefore be tied before this runs;
    // anything but VCC becomes GND.
    const bool vcc = edited->get_tie() == CDB_ATOM_TIE_VCC;
    if (vcc)
        iterm->set_vcc();
    else
        iterm->set_gnd();
    // The tie of the edited terminal is recorded by tieoff, so only real siblings get a row here.
    if (iterm != edited)
        record_connection_row("Create", vcc ? "Internal VCC" : "Internal GND", sibling->get_string_hpath(), port_label,
                              "Auto RAM ECO");
}
