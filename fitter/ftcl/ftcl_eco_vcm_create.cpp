// The node creation words: add_node, add_wirelut and add_wirelut_tlp.
#include <climits>
#include <cstdlib>
#include <cerrno>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/tcl/vtcl.h"

namespace {

// The atom type of a register (ordinary or interconnect register, by its
// physical implementation).
constexpr std::uint32_t REGISTER_ATOM_TYPE = 392;
// Samples of the whole-die search: every position.
constexpr std::int32_t ALL_SAMPLES = 2147483647;

std::string operand(VTCL_ARGS* args, FTCL_AUTO_ARGUMENT_ENUM which) { return args->get_one_arg_pos_option(which); }

FITCC_ENV* fitter_env() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    return env;
}

// Ends in false so that a caller can post the message and give up in one return statement;
// refuse_read_only works the same way.
bool refuse_name(const std::string& name) {
    ftcl_eco_post_error("ECO: Unable to create name \\\"%s\\\" under any name hierarchy.", name.c_str());
    return false;
}

bool refuse_read_only(const std::string& name) {
    ftcl_eco_post_error("ECO: Node \\\"%s\\\" cannot be created inside a read-only partition.", name.c_str());
    return false;
}

// Whether the unique-name call can make a name of the text: an empty text
// takes the base's generated name, an empty leaf none.
bool name_can_be_made(const std::string& name, const char* base) {
    // The base tested here has to be the one the creation step will use. For lut, ff, vcc and the
    // other kinds without a base, an empty name is refused here, before anything is created.
    if (name.empty()) return base != nullptr;
    return !ftcl_eco_split_instance_name(name).second.empty();
}

// Callers test the text with name_can_be_made first: a name that cannot be made stops at the check
// below instead of being refused with a message. The text is taken by value, so nothing done to it
// reaches the caller's string.
const HDB_INSTANCE_NAME* instance_name(std::string name, const char* base, CDB_ATOM_NETLIST* netlist) {
    const HDB_INSTANCE_NAME* iname = ftcl_eco_get_unique_instance_name(name, base, netlist->get_namespace());
    KORVANE_CHECK_TEXT(iname != nullptr, "iname");
    return iname;
}

enum class NEW_KIND { LUT, REGISTER, CONSTANT, WIRE_LUT, CLK_PULSE, COPY };

// The fixed words win over node names, and other texts fall through to COPY, where parse_add_node
// takes them either as the word duplicate or as the name of the node to copy. A node that is
// itself called lut can therefore be copied only through the duplicate form.
NEW_KIND kind_of(const std::string& type) {
    if (type == "lut") return NEW_KIND::LUT;
    if (type == "ff" || type == "vela_ff" || type == "velp") return NEW_KIND::REGISTER;
    if (type == "vcc" || type == "gnd") return NEW_KIND::CONSTANT;
    if (type == "wirelut") return NEW_KIND::WIRE_LUT;
    if (type == "clk_pulse") return NEW_KIND::CLK_PULSE;
    return NEW_KIND::COPY;
}

// A null base means that the user must supply the name. The wire LUT's text is also written out
// where its instance name is made, in both add_node and add_wirelut, so a change here has to be
// made there too.
const char* base_of(NEW_KIND kind) {
    switch (kind) {
    case NEW_KIND::WIRE_LUT: return "eco_wirelut";
    case NEW_KIND::CLK_PULSE: return "eco_clk_pulse";
    case NEW_KIND::COPY: return "eco_duplicate";
    default: return nullptr;
    }
}

// A register's only input made here: D, tied to the constant it reads when
// left open.
void tie_data_input(CDB_ATOM_NODE* reg) {
    // Made in the definition's D slot, the register's data input 0.
    CDB_ATOM_ITERM* d = reg->create_input_term(CDB_IPORT_D, 0);
    // The usage comes before the port_floats_high question below, which is asked with the usage
    // symbol read back from this terminal.
    d->set_usage_as(CDB_IPORT_D);
    d->set_literal_index(0);
    if (reg->port_floats_high(d->get_any_usage_as_symbol()))
        d->set_vcc();
    else
        d->set_gnd();
}

// Enters a new node into the name lookup and, unless the editor made it,
// into the editor's changes.
void enter(CDB_ATOM_NODE* node, bool insert) {
    ECO_NAME_LOOKUP::add_node(node);
    if (insert) FTCL_ECO_VCM::get()->get_vcm()->insert_atom(node);
}

// "X<x>Y<y>" anywhere in the text, numbers that fit an int; false otherwise.
bool point_in_text(const std::string& text, int* x, int* y) {
    // The search is not anchored, so a longer location text works as well: FF_X12Y7_N3 gives x =
    // 12 and y = 7.
    KTL_REGEXP pattern("X(\\d+)Y(\\d+)");
    if (!pattern.search(text)) return false;
    KORVANE_CHECK_TEXT(pattern.groups() == 2U, "regex.groups() == 2U");
    int values[2];
    for (unsigned g = 0; g < 2; ++g) {
        const std::string digits = pattern.group(g + 1);
        // strtoull sets errno only on failure, so a value left by an earlier call has to be
        // cleared first. ERANGE catches numbers beyond the 64-bit range, and the INT_MAX test
        // catches those that fit 64 bits but not an int, such as 4294967296. The outputs are
        // written only after both numbers pass, so a refusal leaves x and y as they were.
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(digits.c_str(), &end, 10);
        if (errno == ERANGE || value > static_cast<unsigned long long>(INT_MAX)) return false;
        values[g] = static_cast<int>(value);
    }
    *x = values[0];
    *y = values[1];
    return true;
}

// Whether a box of the design holds the name: the name lookup knows only
// the boxes without contents, and a node sharing a box's name would not
// read back.
bool box_holds(const HDB_INSTANCE_NAME* name, const CDB_ATOM_NETLIST* netlist) {
    // A null name is held by no box, and a box without a child netlist ends the recursion here.
    if (name == nullptr || netlist == nullptr) return false;
    for (CDB_ATOM_NODE* box = netlist->begin_blackboxes(); box != netlist->end_blackboxes(); box = box->m_next_blackbox) {
        // Names are compared by address, not by text, so the caller has to pass the design's own
        // name object, as find_design_instance_name looks it up.
        if (box->get_instance_name() == name) return true;
        if (box_holds(name, box->as_blackbox()->get_child_netlist())) return true;
    }
    return false;
}

// False for a null node or one whose location index yields no position. The callers chain on this
// to fall back from one node to the next.
bool node_point(const CDB_ATOM_NODE* node, int* x, int* y) {
    return node != nullptr && PLACE_DB::get().get_xy_from_gid(node->get_location_index(), x, y);
}

}  // namespace

// Refusals come before creation in each branch, so a refused command leaves no half-made node
// behind. The name is checked for clashes first, then the netlist it falls in, then whether it can
// be made for this kind; only then does the switch create the node. COPY leaves the switch and is
// finished below it.
bool parse_add_node(VTCL_ARGS* args) {
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string type = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    ftcl_debug(2, "add_node( %s, %s )", name.c_str(), type.c_str());
    // An empty type would otherwise count as COPY and start a lookup for a reference node without
    // a name.
    if (type.empty()) return false;
    if (get_node_by_name(name) != nullptr ||
        box_holds(find_design_instance_name(name), fitter_env()->get_atom_netlist())) {
        ftcl_eco_post_error("ECO: Node name %s already exists in the netlist.", name.c_str());
        return false;
    }
    CDB_ATOM_NETLIST* netlist = ftcl_eco_find_netlist_for_name(name);
    if (netlist == nullptr) return refuse_name(name);
    if (!netlist->is_modifiable()) return refuse_read_only(name);
    const NEW_KIND kind = kind_of(type);
    if (!name_can_be_made(name, base_of(kind))) return refuse_name(name);

    FITCC_ENV* env = fitter_env();
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    const unsigned family = env->get_internal_family_code();
    switch (kind) {
    case NEW_KIND::LUT: {
        std::string leaf = name;
        const HDB_INSTANCE_NAME* iname = ftcl_eco_get_unique_instance_name(leaf, nullptr, netlist->get_namespace());
        CDB_ATOM_NODE* node = CUT_LCELL_UTIL::create_gnd_lcell_atom(family, iname, nullptr, nullptr, netlist);
        KORVANE_CHECK_TEXT(node != nullptr, "new_node");
        enter(node, true);
        return true;
    }
    case NEW_KIND::REGISTER: {
        // The words vela_ff and velp both give the VELP implementation; only ff gives a LAB
        // register.
        const DEV_PHYS_IMPL_ENUM impl = type == "ff" ? DEV_PHYS_IMPL_LAB : DEV_PHYS_IMPL_VELP;
        CDB_ATOM_NODE* node = vcm->get_vcm()->create_atom(REGISTER_ATOM_TYPE, CDB_OPORT_Q,
                                                          instance_name(name, nullptr, netlist), netlist, impl);
        KORVANE_CHECK_TEXT(node != nullptr, "new_ff");
        tie_data_input(node);
        // The register came from the editor's own create_atom, so it goes into the name lookup
        // only; inserting it again would enter it twice. The cells from CUT_LCELL_UTIL are passed
        // with true instead.
        enter(node, false);
        return true;
    }
    case NEW_KIND::CONSTANT: {
        // The netlist of the node the driver serves, when one is named; it
        // must take changes as the name's does.
        CDB_ATOM_NETLIST* target = netlist;
        // A third operand that is empty or finds no node leaves the name's own netlist as the
        // target. The instance name is then made unique in the target's namespace, which may
        // differ from the one checked above.
        if (CDB_ATOM_NODE* user = get_node_by_name(operand(args, FTCL_AUTO_ARGUMENT_ARG3)))
            target = user->get_parent_netlist();
        if (!target->is_modifiable()) return refuse_read_only(name);
        const HDB_INSTANCE_NAME* iname = instance_name(name, nullptr, target);
        CDB_ATOM_NODE* node = type == "vcc"
                                  ? CUT_LCELL_UTIL::create_vcc_lcell_atom(family, iname, nullptr, nullptr, target)
                                  : CUT_LCELL_UTIL::create_gnd_lcell_atom(family, iname, nullptr, nullptr, target);
        KORVANE_CHECK_TEXT(node != nullptr, "constant_driver");
        enter(node, true);
        return true;
    }
    case NEW_KIND::WIRE_LUT: {
        CDB_ATOM_NODE* node = CUT_LCELL_UTIL::create_wire_lcell_atom(
            family, instance_name(name, "eco_wirelut", netlist), nullptr, nullptr, nullptr, netlist);
        KORVANE_CHECK_TEXT(node != nullptr, "wirelut");
        enter(node, true);
        return true;
    }
    case NEW_KIND::CLK_PULSE: {
        // Clock-pulse atoms live in the top netlist, wherever the name lies.
        CDB_ATOM_NETLIST* top = env->get_atom_netlist();
        KORVANE_CHECK_TEXT(top != nullptr, "netlist");
        // The check above covered the netlist the name falls in, which need not be the top one, so
        // the top netlist is tested on its own.
        if (!top->is_modifiable()) return refuse_read_only(name);
        ftcl_eco_create_clk_pulse(top, name);
        return true;
    }
    case NEW_KIND::COPY: break;
    }
    // The type operand is itself the reference name unless it is the word duplicate. For a node
    // n1, the operands "n2 n1" and "n2 duplicate n1" both copy n1 as n2.
    std::string ref_name = type;
    if (type == "duplicate") {
        ref_name = operand(args, FTCL_AUTO_ARGUMENT_ARG3);
        ftcl_debug(2, "add_node( %s, duplicate, %s )", name.c_str(), ref_name.c_str());
    }
    CDB_ATOM_NODE* ref = get_node_by_name(ref_name);
    if (ref == nullptr) {
        ftcl_debug(2, "Failed to find ref_node: %s", ref_name.c_str());
        return false;
    }
    return ftcl_eco_duplicate_node(vcm, name, ref);
}

// Puts a wire LUT between a source and a sink: the LUT's input is connected to the source, and the
// sink is moved to the LUT's output. With add_wirelut_tlp, the sinks sharing the top-level port
// move along. The operands and netlists are checked before the LUT is created; placement comes
// last and does not decide the result.
bool parse_add_wirelut(const std::string& word, VTCL_ARGS* args) {
    const std::string iterm_name = operand(args, FTCL_AUTO_ARGUMENT_ARG1);
    const std::string name = operand(args, FTCL_AUTO_ARGUMENT_ARG2);
    const std::string location = operand(args, FTCL_AUTO_ARGUMENT_ARG3);
    const std::string source_name = operand(args, FTCL_AUTO_ARGUMENT_ARG4);
    ftcl_debug(2, "add_wirelut( %s, %s, %s, %s )", iterm_name.c_str(), name.c_str(), location.c_str(),
               source_name.c_str());
    const bool tlp = word == "add_wirelut_tlp";
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(iterm_name, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", iterm_name.c_str());
        return false;
    }
    // A named source replaces the sink's present one, which also lets a sink without a source be
    // used. Only when no name is given must the sink already be connected.
    CDB_ATOM_OTERM* source =
        source_name.empty() ? iterm->get_source(CDB_TRAVERSE::LOCAL) : get_oterm_by_name(source_name);
    if (source == nullptr) {
        ftcl_debug(2, "Disconnected iterm: %s", iterm_name.c_str());
        return false;
    }
    CDB_ATOM_NETLIST* netlist = ftcl_eco_find_netlist_for_name(name);
    if (netlist == nullptr) return refuse_name(name);
    CDB_ATOM_NODE* source_node = source->get_node();
    // The LUT is created in the netlist its name falls in and is wired directly to both ends, so
    // the sink, the source and the name must all share one netlist.
    if (iterm->get_node()->get_parent_netlist() != netlist || source_node->get_parent_netlist() != netlist) {
        ftcl_eco_post_message(make_EFTCL_ECO_ATOM_NOT_IN_SAME_NETLIST(source_node->get_string_hpath(), name));
        return false;
    }
    if (!netlist->is_modifiable()) {
        ftcl_debug(2, "Wirelut %s cannot be created inside a read-only partition", name.c_str());
        return false;
    }
    if (!name_can_be_made(name, "eco_wirelut")) return refuse_name(name);

    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    // The end points sharing the iterm's top-level port, as routed now.
    const std::vector<CDB_ATOM_ITERM*> shared = tlp ? ftcl_eco_get_shared_tlp_iterms(iterm) : std::vector<CDB_ATOM_ITERM*>{};
    CDB_ATOM_NODE* wirelut = CUT_LCELL_UTIL::create_wire_lcell_atom(
        fitter_env()->get_internal_family_code(), instance_name(name, "eco_wirelut", netlist), nullptr, nullptr,
        nullptr, netlist);
    KORVANE_CHECK_TEXT(wirelut != nullptr, "wirelut");
    enter(wirelut, true);

    // Each sink keeps its own inversion: the wire LUT passes the signal as is.
    CDB_ATOM_OTERM* out = wirelut->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    // The inversion is read before the disconnect, while the old connection still stands, and
    // handed to the new one. A sink that inverted a source at 1 still reads 0, because the LUT
    // passes on the 1 and the sink inverts it as before.
    auto move_sink = [&](CDB_ATOM_ITERM* sink) {
        const bool inverted = sink->is_inverted();
        vcm->disconnect(sink, true);
        vcm->connect(sink, out, true, inverted, false);
    };
    vcm->connect(CUT_LCELL_UTIL::get_wire_lut_iterm(wirelut, 0), source, true, false, false);
    move_sink(iterm);
    for (CDB_ATOM_ITERM* other : shared)
        if (other != iterm) move_sink(other);

    ECO_PLACEMENT_FAILURE_COUNTER counter(wirelut);
    // Tries one position and reports whether the LUT was placed there. A search that finds no
    // location is added to the counter, from which the failure message is built if no attempt
    // succeeds.
    auto try_at = [&](int x, int y) {
        ftcl_debug(2, "find_location_at_xy(%d,%d)", x, y);
        const VCM_FIND_LOC_RESULT result = vcm->get_vcm()->find_location_at_xy(wirelut, VCM_XY{x, y}, nullptr);
        if (result.status.first == VCM_FIND_LOC_STATUS_FOUND && result.gid != VCM_NO_GID)
            return vcm->set_location(wirelut, result.gid);
        counter.add(result, x, y);
        return false;
    };
    int x = 0;
    int y = 0;
    // The points are tried in order: the one in the location text, the sink's, then the source's,
    // stopping at the first that takes the LUT. A text without a point, such as search_chip, goes
    // straight on to the sink. Each node_point call refills x and y, so nothing carries over from
    // the attempt before.
    bool placed = !location.empty() && point_in_text(location, &x, &y) && try_at(x, y);
    if (!placed && node_point(iterm->get_node(), &x, &y)) placed = try_at(x, y);
    if (!placed && node_point(source_node, &x, &y)) placed = try_at(x, y);
    if (!placed) {
        // The whole-die search is used only on request, after the nearby points have failed. The
        // box corners are inclusive, hence the minus one: a die with 100 columns and 80 rows is
        // searched from (0, 0) to (99, 79).
        if (location == "search_chip") {
            const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
            KORVANE_CHECK_TEXT(device != nullptr, "device");
            const DYGR_PLACE_INFO* place_info = device->get_place_info();
            KORVANE_CHECK_TEXT(place_info != nullptr, "place_info");
            place_in_box(wirelut, {0u, 0u},
                         {static_cast<unsigned>(place_info->get_nx() - 1), static_cast<unsigned>(place_info->get_ny() - 1)},
                         ALL_SAMPLES, false);
        } else {
            // The source's point names the place searched (the sink's when
            // the source has none).
            std::string place;
            // The source is asked first here, the reverse of the placement attempts. If neither
            // node has a point, the place stays empty in the message.
            if (node_point(source_node, &x, &y) || node_point(iterm->get_node(), &x, &y))
                place = region_to_string(ECO_BOX(x, y, x, y), true);
            ftcl_eco_post_message(make_placement_failure_message(counter, name, place));
        }
    }
    // Reached whether or not the LUT was placed: after a placement failure the new LUT and its
    // connections stay, and the command still returns true. The early returns above leave the last
    // iterm unchanged.
    ftcl_eco_set_last_iterm(iterm);
    return true;
}
