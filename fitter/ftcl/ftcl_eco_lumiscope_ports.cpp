// Boundary ports for taps that cross partition levels, and their
// INTERFACES entries.
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_md5_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/hdb_if_json.h"
#include "suite/hdb/khd.h"

namespace {

// Brings a signal out of the partition netlist that drives it up to a netlist higher in the
// design, so that a tap there can use it. ftcl_lmsc_create_boundary_port climbs one level per
// pass: a port atom inside the level, an INTERFACES entry for it, then an output terminal on the
// level's box in the netlist above, which drives the next pass. Port atoms are found again through
// one process-wide index by instance name, filled on first use and kept until
// ftcl_lmsc_clear_port_index empties it.
constexpr const char* PORT_PREFIX = "KORVANE_CREATED_PORT_FOR_POSTFIT_TAP~";
constexpr const char* PORT_SUFFIX = "_bp";
constexpr const char* INTERFACE_TYPE = "vandrel:instrumentation:endpoint_monitor_post_fit:1.0";
constexpr const char* INTERFACE_ROLE = "endpoint_monitor_post_fit";
// Flag bits of the instance names made here.
constexpr std::uint32_t CREATED_NAME_FLAGS = 0x6000;
constexpr std::uint32_t ILLEGAL_GID = 0xFFFFFFFFu;

// Instance name to port node over all partition netlists of the design.
struct PORT_INDEX {
    // Holds plain node pointers, so an entry is good only as long as its node exists.
    KTL_HASH_LITE<const HDB_INSTANCE_NAME*, CDB_ATOM_NODE*> by_name{60};
    bool built = false;
};

PORT_INDEX& port_index() {
    static PORT_INDEX index;
    return index;
}

// The input terminal of type 20 a port node is entered through.
CDB_ATOM_ITERM* port_input(CDB_ATOM_NODE* node) { return node->get_input_term_by_type(CDB_IPORT_D, 0); }

// Whether the tap may cross out of the level whose netlist this is.
bool can_leave_level(const CDB_ATOM_NETLIST* netlist) {
    // The top netlist has no parent box and ends the climb here. Box and netlist must both be
    // modifiable, because a crossing adds a port atom to the netlist and an output terminal to the
    // box.
    const CDB_ATOM_BLACKBOX* box = netlist->get_parent_blackbox();
    if (box == nullptr || !box->is_modifiable() || !netlist->is_modifiable()) return false;
    const FITCC_KHD_PR_UTILITY* pr = FITCC_KHD_PR_UTILITY::get_existing_instance();
    // Without a PR utility instance no box counts as a PR partition box, so the crossing is
    // allowed.
    return pr == nullptr || !pr->is_pr_partition_box(box);
}

// Whether dst lies above the node's netlist and every level on the way up
// may be left.
bool is_reachable(CDB_ATOM_NETLIST* from, const CDB_ATOM_NETLIST* dst) {
    // Only the levels being left are tested, not dst itself. With dst two levels up, the start and
    // its parent are checked; with from equal to dst the loop does not run and the answer is true.
    for (CDB_ATOM_NETLIST* level = from; level != dst;) {
        if (!can_leave_level(level)) return false;
        // can_leave_level has just shown that the parent box is not null.
        level = level->get_parent_blackbox()->get_parent_netlist();
        if (level == nullptr) return false;
    }
    return true;
}

// The name a terminal is carried under: its own, else its atom's.
const HDB_INSTANCE_NAME* carried_name(const CDB_ATOM_OTERM* oterm) {
    const HDB_INSTANCE_NAME* name = oterm->get_instance_name();
    return name != nullptr ? name : oterm->get_node()->get_instance_name();
}

// The box's output terminal of that instance name; made (literal index one
// above the largest of the box's output terminals) when it has none.
CDB_ATOM_OTERM* box_oterm(CDB_ATOM_BLACKBOX* box, const HDB_INSTANCE_NAME* name) {
    // Literal indexes of new terminals start at 1: a box without output terminals gets 1, one
    // whose largest index is 4 gets 5.
    int max_index = -1;
    for (CDB_ATOM_OTERM* oterm : box->oterms()) {
        // Names are compared by pointer, so a terminal matches only if it carries the very same
        // name object.
        if (oterm->get_instance_name() == name) return oterm;
        max_index = std::max(max_index, static_cast<int>(oterm->get_literal_index()));
    }
    CDB_ATOM_OTERM* oterm =
        box->create_output_term(CDB_OPORT_PORTOUT, static_cast<std::uint16_t>(max_index < 0 ? 1 : max_index + 1));
    KORVANE_CHECK_TEXT(oterm != nullptr, "bbox_oterm");
    oterm->set_instance_name(name);
    return oterm;
}

}  // namespace

// Returns the terminal that carries the signal in dst_netlist: target itself when it already lives
// there, otherwise the output terminal of the last box crossed. Null means that dst_netlist cannot
// be reached.
CDB_ATOM_OTERM* ftcl_lmsc_create_boundary_port(const std::string& source_text, CDB_ATOM_OTERM* target,
                                               CDB_ATOM_NETLIST* dst_netlist, bool debug) {
    KORVANE_CHECK_TEXT(target != nullptr, "oterm");
    KORVANE_CHECK_TEXT(dst_netlist != nullptr, "netlist");
    CDB_ATOM_NODE* node = target->get_node();
    KORVANE_CHECK_TEXT(node != nullptr, "node");
    CDB_ATOM_NETLIST* level = node->get_parent_netlist();
    // The whole way up is tested before anything is created, so a refusal leaves no half-built
    // chain behind.
    if (level == nullptr || !is_reachable(level, dst_netlist)) return nullptr;

    // Hashing the target's path gives the same port name at every level and on every later call
    // for that target, which is what lets existing ports be found again. The name has a fixed
    // length of 37 + 32 + 3 = 72 characters.
    const std::string digest = KTL_MD5::hex_digest(target->get_string_hpath());
    KORVANE_CHECK_TEXT(digest.size() == 32, "name_ok");
    const std::string port_name = PORT_PREFIX + digest + PORT_SUFFIX;

    CDB_ATOM_OTERM* source = target;
    // For a target in C, with C inside B and B inside dst A, pass one makes a port in C and a
    // terminal on C's box in B; pass two makes a port in B and a terminal on B's box in A, which
    // is returned.
    while (level != dst_netlist) {
        HDB_NAMESPACE* name_space = level->get_namespace();
        KORVANE_CHECK_TEXT(name_space != nullptr, "name_space");
        const HDB_INSTANCE_NAME* source_name = carried_name(source);
        const HDB_SOURCE_COMPONENT* component = source_name != nullptr ? source_name->get_source_component() : nullptr;
        // The port takes entity, library and parent from the source's name, so it sits beside the
        // source in the hierarchy. A source without a name or component yields null and fails the
        // check below.
        const HDB_INSTANCE_NAME* bp_iname =
            component != nullptr ? name_space->create_instance_name(port_name, component->get_entity_name(),
                                                                    component->get_library_name(),
                                                                    source_name->get_parent())
                                 : nullptr;
        KORVANE_CHECK_TEXT(bp_iname != nullptr, "bp_iname");
        bp_iname->get_flags().set_flag(CREATED_NAME_FLAGS);

        CDB_ATOM_ITERM* bp_iterm = nullptr;
        CDB_ATOM_NODE* bp_atom = ftcl_lmsc_get_or_create_port_atom(bp_iname, level, nullptr, &bp_iterm);
        ftcl_lmsc_add_interfaces_json_port(name_space->get_root(), port_name);
        KORVANE_CHECK_TEXT(bp_atom != nullptr, "bp_atom");
        KORVANE_CHECK_TEXT(bp_iterm != nullptr, "bp_iterm");
        if (debug)
            ftcl_debug(2, "Created port %s (%d) for target %s", bp_atom->get_string_hpath().c_str(),
                       static_cast<int>(bp_atom->get_id()), source_text.c_str());
        // A port found from an earlier call may already be driven. It is connected only when it
        // has no source, and the check after it insists that the driver is this pass's source.
        if (bp_iterm->get_source(CDB_TRAVERSE::LOCAL) == nullptr) source->insert_fanout(bp_iterm);
        KORVANE_CHECK_TEXT(bp_iterm->get_source(CDB_TRAVERSE::LOCAL) == source,
                           "bp_iterm->get_source( CDB_TRAVERSE::LOCAL ) == oterm");

        // Box and upper netlist need no null test, since is_reachable walked this same path.
        CDB_ATOM_BLACKBOX* box = level->get_parent_blackbox();
        CDB_ATOM_NETLIST* upper = box->get_parent_netlist();
        HDB_NAMESPACE* upper_space = upper->get_namespace();
        KORVANE_CHECK_TEXT(upper_space != nullptr, "name_space");
        const HDB_INSTANCE_NAME* box_name = box->get_instance_name();
        const HDB_INSTANCE_NAME* oterm_iname =
            box_name != nullptr ? upper_space->create_instance_name(port_name, "", "", box_name->get_parent()) : nullptr;
        KORVANE_CHECK_TEXT(oterm_iname != nullptr, "oterm_iname");
        oterm_iname->get_flags().set_flag(CREATED_NAME_FLAGS);
        // No fanout is inserted across the boundary; the port inside and the terminal outside are
        // both named from port_name.
        CDB_ATOM_OTERM* oterm = box_oterm(box, oterm_iname);
        box->set_port_by_name(oterm, oterm_iname->get_unit_name());

        source = oterm;
        level = upper;
    }
    return source;
}

// Looks the name up over all indexed partitions; level is used only when a new atom must be made.
// iterm is written on both paths and must not be null.
CDB_ATOM_NODE* ftcl_lmsc_get_or_create_port_atom(const HDB_INSTANCE_NAME* name, CDB_ATOM_NETLIST* level,
                                                 const void* hierarchy, CDB_ATOM_ITERM** iterm) {
    ftcl_lmsc_build_port_index();
    PORT_INDEX& index = port_index();
    if (auto it = index.by_name.find(name); it != index.by_name.end()) {
        CDB_ATOM_NODE* node = it->second;
        CDB_ATOM_ITERM* in = port_input(node);
        // A port taken from the design may lack this input, so it is added on demand.
        if (in == nullptr) in = node->create_input_term(CDB_IPORT_D, 0);
        *iterm = in;
        return node;
    }
    CDB_ATOM_NODE* node = cdb_port_view(CDB_ATOM_FACTORY::create_node(2, false));
    KORVANE_CHECK_TEXT(node != nullptr, "new_atom");
    node->set_instance_name(name);
    cdb_port_init(node);
    level->add_node(node);
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    env->get_design()->insert_atom(node, false, true);
    CDB_ATOM_OTERM* out = node->create_output_term(CDB_OPORT_PORTOUT, 0);
    out->set_instance_name(name);
    CDB_ATOM_ITERM* in = node->create_input_term(CDB_IPORT_D, 0);
    node->set_bit(CDB_ATOM_BITS_CREATED_PORT);
    (void)hierarchy;  // created ports hang under no hierarchy node
    cdb_port_finish(node, 0, ILLEGAL_GID);
    // The index is not rebuilt after its first fill, so a new port must be entered by hand for the
    // next lookup to find it.
    index.by_name[name] = node;
    *iterm = in;
    return node;
}

void ftcl_lmsc_build_port_index() {
    PORT_INDEX& index = port_index();
    if (index.built) return;
    // Set before the design is looked up, so the scan is not repeated even when there was no
    // design to scan.
    index.built = true;
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    if (design == nullptr) return;
    for (const KHD_PARTITION* partition : design->get_partitions()) {
        CDB_ATOM_NETLIST* netlist = partition->get_netlist();
        if (netlist == nullptr) continue;
        // Ports without an instance name are left out. If two ports share a name, the one visited
        // last is kept.
        for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::LOCAL))
            if (node->is_port() && node->get_instance_name() != nullptr)
                index.by_name[node->get_instance_name()] = node;
    }
}

// After this the next lookup scans the design again, which is needed once indexed nodes have been
// deleted or replaced.
void ftcl_lmsc_clear_port_index() {
    PORT_INDEX& index = port_index();
    index.by_name = KTL_HASH_LITE<const HDB_INSTANCE_NAME*, CDB_ATOM_NODE*>(60);
    index.built = false;
}

void ftcl_lmsc_add_interfaces_json_port(const HDB_INSTANCE_NAME* root_name, const std::string& port_name) {
    KORVANE_CHECK_TEXT(root_name != nullptr, "iname");
    ftcl_debug(2, "Adding Post-Fit Lumiscope boundary port: %s to INTERFACES JSON @ iname: %s", port_name.c_str(),
               root_name->get_short_hpath().c_str());
    HDB_IF_JSON json(root_name);
    (void)json.init();
    // One port per call; the port name fills both the first and the last field of the entry.
    const std::vector<HDB_IF_JSON::PORT_PROPERTIES> ports = {{port_name, INTERFACE_ROLE, port_name}};
    const std::vector<HDB_IF_JSON::PARAMETER_PROPERTIES> parameters;
    json.add_type(INTERFACE_TYPE, ports, parameters);
    json.apply();
}
