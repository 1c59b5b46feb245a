// ALE legality of the atoms of one ALE, clock-pulse atoms and node
// duplication.
#include <memory>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/a2c.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lale_br.h"
#include "suite/sym/dsym.h"
#include "suite/tcl/vtcl.h"

namespace {

// Places in an ALE (sub-location modulo 6): LUT index of 0 and 3, register
// index of 1, 2, 4 and 5.
constexpr int ALE_SITES = 6;

// The environment must already exist: its absence fails the check instead of coming back as null,
// so callers use the result untested.
FITCC_ENV* fitter_env() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    return env;
}

// The port type of a port symbol of the atom netlist.
std::uint32_t port_type_of(KSYM_NAMESPACE_ENUM name_space, const char* name) {
    // KSYM::use gives the symbol, and the vocabulary maps it to the numeric port type that
    // terminals are created with. A name the vocabulary does not map fails the check, so callers
    // never receive CDB_VOCABULARY_NONE.
    const std::uint32_t type = cdb_vocabulary_port_type_of_symbol(KSYM::use(name_space, name));
    KORVANE_CHECK_TEXT(type != CDB_VOCABULARY_NONE, "this->is_initialized()");
    return type;
}

}  // namespace

// Needs a current device. A device for which the part manager reports no base counts as its own
// base, so the result is never DEV_DEVICE_INVALID.
std::uint32_t ftcl_eco_get_base_device() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_DEVICE_ENUM current = device != nullptr ? device->get_basic_info()->get_device_enum() : DEV_DEVICE_INVALID;
    KORVANE_CHECK_TEXT(current != DEV_DEVICE_INVALID, "device != DEV_DEVICE_INVALID");
    const DEV_DEVICE_ENUM base = DEV_PART_MANAGER::get_base_device_of(current);
    return base != DEV_DEVICE_INVALID ? base : current;
}

// Seats each atom in the LUT or register slot its placement implies, then asks the LALE engine for
// a verdict on the whole set. All atoms must be placed and lie in the same ALE, because only the
// remainder of the sub-location is used and nothing compares which ALE it came from.
bool ftcl_eco_check_ale_legality(const std::vector<CDB_ATOM_NODE*>& atoms) {
    const unsigned family = fitter_env()->get_base_family_code();
    const std::unique_ptr<LALE_ENGINE> engine(LALE_ENGINE::create(static_cast<DEV_FAMILY_ENUM>(family),
                                                                  static_cast<DEV_DEVICE_ENUM>(ftcl_eco_get_base_device())));
    // On families other than 28 and 48 true means "not checked", not "found legal". This return
    // comes before the engine check, so a null engine matters only for the two checked families.
    if (family != 28 && family != 48) {
        ftcl_debug(2, "ALE legality is not checked on family %u", family);
        return true;
    }
    KORVANE_CHECK_TEXT(engine != nullptr, "engine");
    const std::unique_ptr<LALE_BR_ARGS> args(new LALE_BR_ARGS(ALE_SITES));
    KORVANE_CHECK_TEXT(args != nullptr, "args");
    args->set_option(LALE_BR_OPTION_PLACED_ATOMS, true);
    args->set_option(LALE_BR_OPTION_NO_REPACKING, true);
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DEV_DIE_INFO* die_info = device->get_die_info();
    KORVANE_CHECK_TEXT(die_info != nullptr, "dev_die_info");
    for (CDB_ATOM_NODE* atom : atoms) {
        const std::uint32_t gid = atom->get_location_index();
        KORVANE_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        DEV_LOCATION location;
        KORVANE_CHECK_TEXT(die_info->get_location(gid, &location) && location.get_sub() >= 0, "location");
        // The slot follows from the location alone, not from the atom's kind. Sub-location 9 gives
        // 9 % 6 = 3, the second LUT (index 1); sub-location 10 gives 4, the third register (index
        // 2).
        switch (location.get_sub() % ALE_SITES) {
        case 0: args->add_lut_node(atom, 0); break;
        case 3: args->add_lut_node(atom, 1); break;
        case 1: args->add_ff_node(atom, 0); break;
        case 2: args->add_ff_node(atom, 1); break;
        case 4: args->add_ff_node(atom, 2); break;
        default: args->add_ff_node(atom, 3); break;
        }
    }
    // The A2C data is optional: without an instance the engine judges the atoms as seated above.
    if (const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) args->populate_from_a2c(a2c);
    const std::unique_ptr<LALE_BR_RESULT> result(engine->run(*args));
    KORVANE_CHECK_TEXT(result != nullptr, "result");
    return result->is_legal();
}

// base_name is taken by value because the naming call may write a generated name into it; an empty
// one becomes "eco_clk_pulse_" plus a counter of at least four digits, such as 0007. The node is
// returned unplaced and unconnected by this function.
CDB_ATOM_NODE* ftcl_eco_create_clk_pulse(CDB_ATOM_NETLIST* netlist, std::string base_name) {
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    CDB_ATOM_BASIC_TYPE type{};
    KORVANE_CHECK_TEXT(cdb_vocabulary_basic_type_of_symbol(
                           KSYM::use(KSYM_NAMESPACE(CDB_KSYM_NS_BASIC_TYPE), "CLK_PULSE"), &type),
                       "this->is_initialized()");
    CDB_ATOM_NODE* node = CDB_ATOM_FACTORY::create_node(fitter_env()->get_base_family_code(), type);
    KORVANE_CHECK_TEXT(node != nullptr, "clk_pulse");
    netlist->add_node(node);
    const HDB_INSTANCE_NAME* iname =
        ftcl_eco_get_unique_instance_name(base_name, "eco_clk_pulse", netlist->get_namespace());
    KORVANE_CHECK_TEXT(iname != nullptr, "iname");
    node->set_instance_name(iname);
    // Each input is the single terminal, index 0, of its port type, and its usage is set to that
    // same type.
    for (const char* usage : {"DB_IPORT_DIRECT_IN", "DB_IPORT_DELAY_IN"}) {
        const std::uint32_t port = port_type_of(KSYM_NS_INPUT_PORT, usage);
        node->create_input_term(port, 0)->set_usage_as(port);
    }
    node->create_output_term(port_type_of(KSYM_NS_OUTPUT_PORT, "DB_OPORT_PULSE"), 0)->set_instance_name(iname);
    // Registration comes last, once the node and its output carry their name and the terminals
    // exist. The get() call creates the engine if there is none yet.
    ECO_NAME_LOOKUP::add_node(node);
    FTCL_ECO_VCM::get()->get_vcm()->insert_atom(node);
    return node;
}

// Climbs the routing tree from the terminal's sink towards the root and returns the place block of
// the first clock-pulse input that a routing element on the way can reach. The candidate nearest
// the sink therefore wins. VCM_NO_GID means that the terminal is not a sink of this routing or
// that no such input was met.
std::uint32_t ftcl_eco_find_clk_pulse_location(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING* routing) {
    KORVANE_CHECK_TEXT(iterm != nullptr, "iterm");
    KORVANE_CHECK_TEXT(routing != nullptr, "routing");
    const int sink = routing->find_sink(iterm, iterm->get_logical_port());
    if (sink < 0) return VCM_NO_GID;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DYGR_ROUTE_INFO* route_info = device->get_route_info();
    KORVANE_CHECK_TEXT(route_info != nullptr, "route_info");
    const DEV_ELEMENT_ENUM pulse_input = dsym_symbol_to_enum(KSYM::use(KSYM_NS_DEV_ELEMENT, "CLK_PULSE_INPUT"));
    KORVANE_CHECK_TEXT(pulse_input != DEV_ELEMENT_INVALID, "this->is_initialized()");
    for (int n = routing->parent(sink); n >= 0; n = routing->parent(n)) {
        const std::uint32_t id = routing->get_value(n);
        // All ones needs its own test, since that value also has the routing bit set. Skipped
        // nodes do not end the climb: continue still moves on to the parent.
        if (id == 0xFFFFFFFFu || (id & DEV_ROUTE_GID_BIT) == 0) continue;
        for (auto it = route_info->begin_fanout_gids(id), end = route_info->end_fanout_gids(id); it != end; ++it) {
            // The routing bit is set on the neighbour so that it has the same form as the ids
            // accepted above before its element type is looked up.
            const DEV_GID fanout = it.neighbour() | DEV_ROUTE_GID_BIT;
            if (route_info->get_dev_element_from_gid(fanout) == pulse_input)
                return route_info->get_blc_place_block_gid(fanout);
        }
    }
    return VCM_NO_GID;
}

bool ftcl_eco_duplicate_node(FTCL_ECO_VCM* vcm, std::string base_name, CDB_ATOM_NODE* node) {
    KORVANE_CHECK_TEXT(node != nullptr, "node");
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    // Both refusals come before a name is requested, so a refused call changes nothing and uses up
    // no value of the process-wide name counter.
    if (!node->is_modifiable()) {
        ftcl_debug(2, "Node %s is read-only", node->get_string_hpath().c_str());
        return false;
    }
    // Boxes and hierarchy ports (design pins among them) hold the hierarchy:
    // the atom modification utility copies neither.
    if (node->is_box() || node->is_port()) {
        ftcl_debug(2, "Node %s cannot be duplicated", node->get_string_hpath().c_str());
        return false;
    }
    CDB_ATOM_NETLIST* netlist = node->get_parent_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    const HDB_INSTANCE_NAME* iname =
        ftcl_eco_get_unique_instance_name(base_name, "eco_duplicate", netlist->get_namespace());
    KORVANE_CHECK_TEXT(iname != nullptr, "new_iname");
    CDB_ATOM_NODE* copy = vcm->get_vcm()->duplicate_atom(node, iname, DEV_PHYS_IMPL_NONE);
    KORVANE_CHECK_TEXT(copy != nullptr, "new_node");
    // As with a new clock-pulse atom, the copy enters the name lookup first and then the engine,
    // here the one passed in rather than the process-wide instance.
    ECO_NAME_LOOKUP::add_node(copy);
    vcm->get_vcm()->insert_atom(copy);
    // The row names the copy as it was made (a generated name for an empty
    // base, the next free one for a taken leaf).
    record_eco_change(make_node_change_table("Create", copy->get_string_hpath(), copy->is_ff() ? "FF" : "LUT"),
                      vtcl_is_ipc_sh_mode());
    return true;
}
