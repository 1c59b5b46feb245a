// The small services the eco sub-commands share: option tokens and the node
// predicates, terminals across hierarchy ports, bypass registers, routing
// ownership, the partition of a new name, the filters of the internal test
// words, the evaluation of the engine's own commands and unique names.
#include <cstdio>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// Box or hierarchy port (design pins included).
bool is_hierarchy_node(const CDB_ATOM_NODE* node) {
    return node->get_basic_type() == 2 || node->get_basic_type() == 220;
}

CDB_ATOM_NETLIST* top_netlist() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    return env != nullptr ? env->get_atom_netlist() : nullptr;
}

// The output buffer that drives an I/O pad, or null.
CDB_ATOM_NODE* output_buffer_of_pad(const CDB_ATOM_NODE* pad) {
    // The first input driven by an output buffer decides. The search is local, so a buffer on the
    // far side of a hierarchy port is not found.
    for (const CDB_ATOM_ITERM* in : pad->citerms()) {
        const CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::LOCAL);
        if (src != nullptr && src->get_node()->is_io_obuf()) return src->get_node();
    }
    return nullptr;
}

bool is_velp(const CDB_ATOM_NODE* node) { return CUT_ATOM_UTIL::is_velp_marked_reg(node); }

bool is_periphery(const CDB_ATOM_NODE* node) { return CUT_ATOM_UTIL::must_be_in_periphery(node); }

CDB_ATOM_NODE* driver_node(const CDB_ATOM_ITERM* iterm, CDB_TRAVERSE traverse) {
    const CDB_ATOM_OTERM* src = iterm->get_source(traverse);
    return src != nullptr ? src->get_node() : nullptr;
}

// The register's data input, or null.
const CDB_ATOM_ITERM* data_input(const CDB_ATOM_NODE* node) {
    return node->get_input_term_by_type(CDB_IPORT_D, 0);
}

// Counts loads inside the node's own netlist; a hierarchy port counts as one load however many
// terminals lie behind it.
std::size_t fanout_count(const CDB_ATOM_NODE* node) { return node->get_number_of_fanout(CDB_TRAVERSE::LOCAL); }

// The driver of the pin test: the terminal's driver, stepped back over one
// interconnect register when the register and its driver have one
// fan-out each; null when that driver is itself an interconnect register.
CDB_ATOM_NODE* pin_test_driver(const CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* driver = driver_node(iterm, CDB_TRAVERSE::FLATTEN);
    if (driver == nullptr) return nullptr;
    // For A -> R -> terminal, with R an interconnect register and both fan-outs 1, the answer is
    // A. If A feeds two loads, the step back is not taken, the driver stays R and the last line
    // turns it into null.
    if (is_velp(driver) && fanout_count(driver) <= 1) {
        const CDB_ATOM_ITERM* d = data_input(driver);
        CDB_ATOM_NODE* before = d != nullptr ? driver_node(d, CDB_TRAVERSE::FLATTEN) : nullptr;
        if (before != nullptr && fanout_count(before) <= 1) driver = before;
    }
    return is_velp(driver) ? nullptr : driver;
}

// Shared by all callers for the life of the process, so two calls do not get the same number until
// it wraps.
std::uint32_t s_name_counter = 0;

std::string counted_leaf(const char* base) {
    char text[64];
    // Four digits is a minimum width: 7 gives "_0007" and 12345 gives "_12345".
    std::snprintf(text, sizeof text, "_%04u", s_name_counter++);
    return std::string(base) + text;
}

// Whether the held name is the name itself or lies below it.
bool at_or_below(const HDB_INSTANCE_NAME* held, const HDB_INSTANCE_NAME* name) {
    // Names are compared by pointer, which works because instance names are interned. A null held
    // name ends the loop at once and gives false.
    for (; held != nullptr; held = held->get_parent())
        if (held == name) return true;
    return false;
}

bool box_at_or_below(const HDB_INSTANCE_NAME* name, const CDB_ATOM_NETLIST* netlist) {
    // Boxes hang on their own linked list, and each child netlist is searched in turn, so a box
    // nested at any depth still keeps its name taken.
    for (CDB_ATOM_NODE* box = netlist->begin_blackboxes(); box != netlist->end_blackboxes();
         box = box->m_next_blackbox) {
        if (at_or_below(box->get_instance_name(), name)) return true;
        const CDB_ATOM_NETLIST* child = box->as_blackbox()->get_child_netlist();
        if (child != nullptr && box_at_or_below(name, child)) return true;
    }
    return false;
}

// Whether the loaded design uses the name: an atom, a named output terminal
// or a box holds it or lies below it. Instance names are interned for good,
// so a name outlives the node that held it (taken back by an undo, or
// removed): such a name is free again.
bool name_in_use(const HDB_INSTANCE_NAME* name, const CDB_ATOM_NETLIST* netlist) {
    // The lookup answers exact matches without a scan. A miss proves nothing, since the name may
    // still be the parent of something in use, so the walk below has to follow. Without a lookup
    // the walk decides alone.
    if (ECO_NAME_LOOKUP::get() != nullptr &&
        (ECO_NAME_LOOKUP::find_node(name) != nullptr || ECO_NAME_LOOKUP::find_oterm(name) != nullptr))
        return true;
    for (const CDB_ATOM_NODE* node : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        if (at_or_below(node->get_instance_name(), name)) return true;
        for (const CDB_ATOM_OTERM* oterm : node->coterms())
            if (at_or_below(oterm->get_instance_name(), name)) return true;
    }
    return box_at_or_below(name, netlist);
}

}  // namespace

// ---- option tokens and node predicates ------------------------------------------------

std::vector<std::string> ftcl_eco_split_options(const std::string& text) {
    // Empty tokens are kept and blanks are not trimmed: "a,,b" gives "a", "" and "b", "a," gives
    // "a" and "", and "a, b" gives "a" and " b". Empty text gives no tokens at all.
    std::vector<std::string> tokens;
    if (text.empty()) return tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        tokens.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return tokens;
        start = comma + 1;
    }
}

// The whole token must match, case included.
bool ftcl_eco_option_present(const std::vector<std::string>& tokens, const char* option) {
    for (const std::string& token : tokens)
        if (token == option) return true;
    return false;
}

// One open terminal on either side is enough, even if the others are connected. A node without
// terminals counts as connected.
bool ftcl_eco_is_unconnected_node(const CDB_ATOM_NODE* node) {
    for (const CDB_ATOM_ITERM* iterm : node->citerms())
        if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) return true;
    for (const CDB_ATOM_OTERM* oterm : node->coterms())
        if (!oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
    return false;
}

// Ports and boxes are ruled out before the location is read, so they do not count as unplaced
// whatever it holds.
bool ftcl_eco_is_unplaced_node(const CDB_ATOM_NODE* node, bool skip_velp_registers) {
    if (node->is_port() || node->is_box()) return false;
    if (node->get_location_index() != CDB_ATOM_UNPLACED) return false;
    return !(skip_velp_registers && is_velp(node));
}

// ---- terminal queries -------------------------------------------------------------------

CDB_ATOM_ITERM* ftcl_eco_resolve_port_iterm(CDB_ATOM_ITERM* iterm, bool* invert_to_clear) {
    // Cleared before anything else, so the caller reads a defined value on the null returns too.
    if (invert_to_clear != nullptr) *invert_to_clear = false;
    KORVANE_CHECK_TEXT(iterm != nullptr, "bp_iterm");
    CDB_ATOM_NODE* node = iterm->get_node();
    KORVANE_CHECK_TEXT(node->is_port(), "bp_node->is_port()");
    const bool nested = node->get_parent_netlist()->get_parent_blackbox() != nullptr;
    // Bit 5 splits the ports in two. With it set, a nested port's terminal is the answer itself,
    // while a top-level one is followed back to its output buffer. Without it, a nested port is
    // crossed to the equivalent terminal outside and a top-level one has no answer.
    if (node->test_bit(5)) {
        if (nested) return iterm;
        CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (src == nullptr) return nullptr;
        CDB_ATOM_NODE* pad = src->get_node();
        KORVANE_CHECK_TEXT(pad != nullptr, "output_pad");
        // The source may be the pad or the buffer itself. A pad is swapped for the buffer driving
        // it; anything that is still not an output buffer gives null.
        if (pad->is_io_pad()) pad = output_buffer_of_pad(pad);
        if (pad == nullptr || !pad->is_io_obuf()) return nullptr;
        CDB_ATOM_ITERM* in = pad->get_input_term_by_type(CDB_IPORT_I, 0);
        // A buffer input that is not inverted gives null, so a non-null answer at the top level
        // comes with the flag set.
        if (in == nullptr || !in->is_inverted()) return nullptr;
        // The caller clears the inversion when it goes on to connect.
        if (invert_to_clear != nullptr) *invert_to_clear = true;
        return in;
    }
    if (!nested) return nullptr;
    // An output port has no output terminal: nothing stands across it (a
    // name typed at the shell must not end the program).
    CDB_ATOM_OTERM* oterm = node->get_preferred_oterm();
    return oterm != nullptr ? cdb_hier_get_equivalent_iterm(oterm) : nullptr;
}

CDB_ATOM_OTERM* ftcl_eco_resolve_port_oterm(CDB_ATOM_OTERM* oterm) {
    KORVANE_CHECK_TEXT(oterm != nullptr, "bp_oterm");
    CDB_ATOM_NODE* node = oterm->get_node();
    KORVANE_CHECK_TEXT(node->is_port(), "bp_node->is_port()");
    // Crossing needs an enclosing box, so a top-level port gives null here, as does a port without
    // bit 5.
    if (!node->test_bit(5) || node->get_parent_netlist()->get_parent_blackbox() == nullptr) return nullptr;
    // An input port has no input terminal: none, as above.
    CDB_ATOM_ITERM* first = nullptr;
    // The loop is there just to fetch the first input terminal; it leaves first null when there is
    // none.
    for (CDB_ATOM_ITERM* iterm : node->iterms()) {
        first = iterm;
        break;
    }
    return first != nullptr ? cdb_hier_get_equivalent_oterm(first) : nullptr;
}

// Accepts a register with exactly two input terminals, both counted: a driven clock, and data
// whose local driver is no box or port. Its loads must not be boxes or ports either, and the node
// itself must be modifiable.
bool ftcl_eco_is_supported_bypass_ff(const CDB_ATOM_NODE* node) {
    int terminals = 0;
    int counted = 0;
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        // Undriven terminals are counted too, so a register with data, clock and an unconnected
        // third input has 3 terminals and is refused.
        ++terminals;
        const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
        if (src == nullptr) continue;
        if (iterm->get_port_type() == CDB_IPORT_D && !is_hierarchy_node(src->get_node())) ++counted;
        if (iterm->get_port_type() == CDB_IPORT_CLK) ++counted;
    }
    if (terminals != 2 || counted != 2) return false;
    for (const CDB_ATOM_OTERM* oterm : node->coterms())
        for (const CDB_ATOM_ITERM* load : oterm->cfanout(CDB_TRAVERSE::LOCAL))
            if (is_hierarchy_node(load->get_node())) return false;
    return node->is_modifiable();
}

// Walks from the terminal back to its real driver across boxes and ports, and asks the netlist of
// the deepest box entered on the way. If no box is entered below the starting level, the
// terminal's own netlist is asked.
bool ftcl_eco_is_routing_modifiable(const CDB_ATOM_ITERM* iterm) {
    KORVANE_CHECK_TEXT(iterm != nullptr, "iterm");
    const CDB_ATOM_NETLIST* judged = iterm->get_node()->get_parent_netlist();
    int depth = 0;
    int deepest = 0;
    const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
    while (src != nullptr && is_hierarchy_node(src->get_node())) {
        const CDB_ATOM_ITERM* across = cdb_hier_get_equivalent_iterm(src);
        // With nothing on the other side the walk stops, and the netlist chosen so far is judged.
        if (across == nullptr) break;
        const CDB_ATOM_NODE* box = src->get_node();
        if (box->is_box() && box->as_blackbox()->get_child_netlist() != nullptr) {
            // Into a box: its child netlist owns the wires down there.
            if (++depth > deepest) {
                deepest = depth;
                judged = across->get_node()->get_parent_netlist();
            }
        } else {
            --depth;
        }
        src = across->get_source(CDB_TRAVERSE::LOCAL);
    }
    return judged->is_modifiable();
}

CDB_ATOM_NETLIST* ftcl_eco_find_netlist_for_name(const std::string& name) {
    const std::string parent = ftcl_eco_split_instance_name(name).first;
    CDB_ATOM_NETLIST* top = top_netlist();
    // A name without a bar sits directly under the root, so it belongs to the top netlist.
    if (parent.empty()) return top;
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root != nullptr && root->get_design() != nullptr) {
        for (KHD_PARTITION* partition : root->get_design()->get_partitions()) {
            if (partition->is_top() || partition->get_instance_name() == nullptr) continue;
            const std::string path = partition->get_instance_name()->get_hpath_to_root();
            // The bar added to the path keeps the match on whole levels: for partition "a|b", the
            // parents "a|b" and "a|b|c" match but "a|bc" does not. The first partition that
            // matches wins.
            if (parent == path || parent.rfind(path + "|", 0) == 0) return partition->get_netlist();
        }
    }
    if (top == nullptr || top->get_namespace() == nullptr) return nullptr;
    // Outside the partitions the parent must already exist in the top namespace; an unknown parent
    // gives null rather than the top netlist.
    return HDB_INSTANCE_NAME::find_in_descendants(top->get_namespace()->get_root(), parent, 0, true) != nullptr
               ? top
               : nullptr;
}

bool ftcl_eco_routing_port_is_input(std::uint32_t node_id, KSYM port) {
    // An id with its highest bit set is answered false before the port is looked at.
    if ((node_id & 0x80000000u) != 0) return false;
    return port.get_namespace().id() == KSYM_NS_INPUT_PORT;
}

std::vector<CDB_ATOM_ITERM*> ftcl_eco_get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm) {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_CHIP_DB_ENTRY* entry = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(entry != nullptr, "chip_entry");
    // Needs a loaded chip database as well as a netlist environment; the checks above stop the
    // call if either is absent.
    return VCM_UTIL::get_shared_tlp_iterms(iterm, entry->get_routing());
}

// ---- filters of the internal test words ---------------------------------------------------

bool ftcl_eco_filter_reroute_velps(const CDB_ATOM_ITERM* iterm) {
    if (iterm->is_global()) return false;
    const CDB_ATOM_NODE* node = iterm->get_node();
    if (is_periphery(node)) return false;
    CDB_ATOM_NODE* driver = driver_node(iterm, CDB_TRAVERSE::FLATTEN);
    if (driver == nullptr) return false;
    // First case: the data enters an interconnect register from ordinary logic. In A -> R -> B the
    // input of R passes here, provided no Q load of R is another interconnect register.
    if (is_velp(node) && !is_velp(driver)) {
        bool reaches_velp = false;
        for (const CDB_ATOM_OTERM* oterm : node->coterms())
            if (oterm->get_port_type() == CDB_OPORT_Q)
                for (const CDB_ATOM_ITERM* load : oterm->cfanout(CDB_TRAVERSE::FLATTEN))
                    reaches_velp = reaches_velp || is_velp(load->get_node());
        if (!reaches_velp) return true;
    }
    // Second case: the terminal is fed by the first interconnect register of a chain. In A -> R1
    // -> R2 -> B, the input of R1 fails because it reaches R2, the input of R2 passes because A is
    // ordinary core logic, and the input of B fails because R2 is fed by R1.
    if (is_velp(driver)) {
        const CDB_ATOM_ITERM* d = data_input(driver);
        CDB_ATOM_NODE* before = d != nullptr ? driver_node(d, CDB_TRAVERSE::FLATTEN) : nullptr;
        return before != nullptr && !is_velp(before) && !is_periphery(before);
    }
    return false;
}

bool ftcl_eco_filter_reroute_pins(const CDB_ATOM_ITERM* iterm) {
    if (iterm->is_global()) return false;
    const CDB_ATOM_NODE* driver = pin_test_driver(iterm);
    // The two tests must differ: exactly one end lies in the periphery. Connections within the
    // core or within the periphery are dropped.
    return driver != nullptr && is_periphery(iterm->get_node()) != is_periphery(driver);
}

bool ftcl_eco_filter_periph_wirelut_connection(const CDB_ATOM_ITERM* iterm) {
    if (!ftcl_eco_filter_reroute_pins(iterm)) return false;
    const CDB_ATOM_NODE* node = iterm->get_node();
    if (node->is_port() || node->is_box()) return false;
    // The two sources differ when the connection crosses a hierarchy port, so equality keeps
    // connections that stay within one netlist.
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) != iterm->get_source(CDB_TRAVERSE::LOCAL)) return false;
    // The driver cannot be null here: the pin filter at the top has already refused that case.
    return !pin_test_driver(iterm)->is_port();
}

bool ftcl_eco_filter_periph_wirelut_removal(const CDB_ATOM_ITERM* iterm) {
    if (iterm->is_global()) return false;
    const CDB_ATOM_NODE* node = iterm->get_node();
    // Ports and boxes are sorted out before the wire LUT test is asked about the node.
    return !node->is_port() && !node->is_box() && CUT_LCELL_UTIL::atom_is_wire_lut(node);
}

// ---- the engine's own commands -------------------------------------------------------------

bool ftcl_eco_tcl_eval(Tcl_Interp* interp, const std::string& command) {
    const int code = vtcl_tcl_eval(interp, command);
    ftcl_debug(2, "TCL: %d [%s]", code, command.c_str());
    // Codes such as TCL_RETURN or TCL_BREAK count as failure too, not just TCL_ERROR.
    return code == TCL_OK;
}

bool ftcl_eco_tcl_eval_bool(Tcl_Interp* interp, const std::string& command) {
    const int code = vtcl_tcl_eval(interp, command);
    int value = 0;
    // The null interpreter keeps a failed conversion from overwriting the command's result with an
    // error message. The result must be an integer: "1" gives true, while "0", "yes" and an empty
    // result give false.
    const int conversion =
        code == TCL_OK ? Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) : TCL_ERROR;
    const bool answer = conversion == TCL_OK && value != 0;
    ftcl_debug(2, "TCL: %d (%d %d) [%s]", answer ? 1 : 0, conversion, value, command.c_str());
    return answer;
}

// ---- unique instance names -----------------------------------------------------------------

std::pair<std::string, std::string> ftcl_eco_split_instance_name(const std::string& name) {
    // Splits at the last bar: "a|b|c" gives "a|b" and "c", "c" gives an empty parent, and "a|"
    // gives an empty leaf.
    const std::size_t bar = name.rfind('|');
    if (bar == std::string::npos) return {"", name};
    return {name.substr(0, bar), name.substr(bar + 1)};
}

// Finds or creates the instance name for a new node. The name argument is filled in when it comes
// in empty, but a leaf replaced further down is not written back to it, so callers should take the
// final name from the returned pointer.
const HDB_INSTANCE_NAME* ftcl_eco_get_unique_instance_name(std::string& name, const char* base,
                                                           HDB_NAMESPACE* name_space) {
    if (name.empty()) {
        // Nothing to name the node by.
        if (base == nullptr) return nullptr;
        name = counted_leaf(base);
    }
    auto [parent_path, leaf] = ftcl_eco_split_instance_name(name);
    // A name that ends in a bar has no leaf and gives null.
    if (leaf.empty()) return nullptr;
    CDB_ATOM_NETLIST* netlist = top_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    if (name_space == nullptr) name_space = netlist->get_namespace();
    KORVANE_CHECK_TEXT(name_space != nullptr, "hdb");
    const HDB_INSTANCE_NAME* parent = name_space->get_root();
    // A parent path that is not found leaves the root as parent, so with "x" unknown, "x|y"
    // becomes "y" directly under the root.
    if (!parent_path.empty() && parent_path != parent->get_hpath_to_root()) {
        const HDB_INSTANCE_NAME* found = name_space->get_instance_name(parent_path);
        if (found != nullptr) parent = found;
    }
    KORVANE_CHECK_TEXT(parent != nullptr, "parent_iname");
    const HDB_INSTANCE_NAME* child = parent->find_in_children(leaf, true);
    // The base also selects the mode. With one, a name in use is replaced; without one, an
    // existing child is returned even if a node holds it.
    if (base != nullptr) {
        // A leaf is taken while the design uses its name; a name left over
        // from a node that is gone is used again as it stands.
        while (child != nullptr && name_in_use(child, netlist)) {
            // The new leaf is built from the base, not from the taken leaf: with base "eco", a
            // taken "foo" may become "eco_0007".
            leaf = counted_leaf(base);
            // The counted leaf may exist as well, so it is looked up again; the loop ends on a
            // leaf that is unknown or no longer in use.
            child = parent->find_in_children(leaf, true);
        }
        if (child != nullptr) return child;
    } else if (child != nullptr) {
        return child;
    }
    // Reached when the parent has no child with this leaf, so creation does not duplicate an
    // interned name.
    const HDB_INSTANCE_NAME* made = name_space->create_instance_name(leaf, "", "", parent);
    KORVANE_CHECK_TEXT(made != nullptr, "iname");
    return made;
}
