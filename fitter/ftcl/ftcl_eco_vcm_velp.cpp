// Moves of a register between its ALE and interconnect (Vela-) registers on
// its inputs or fan-out.
//
// None of the moves legalises: the caller runs legalize and restores its
// own checkpoint on failure. Each refusal comes before the netlist is
// touched; a location the editor refuses for an explicit gid takes back
// everything the move did through the checkpoint taken at its start.
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"

namespace {

// The enumerated atom parameter that holds a node's physical implementation.
constexpr CGA_ENUM_DATA_ENUM PHYS_IMPL_PARAMETER = static_cast<CGA_ENUM_DATA_ENUM>(71);
// Sub-locations of a half-ALE's secondary-signal interconnect registers:
// base + 2 h for the synchronous clear, one more for the enable.
constexpr int SECONDARY_SITE_BASE = 60;

int s_backward_calls = 0;
int s_forward_calls = 0;
int s_to_ale_calls = 0;

std::string short_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : node->get_string_hpath();
}

bool is_bypass(const CDB_ATOM_NODE* node) {
    bool value = false;
    return cga_current_interface()->get_bool_data(node, CGA_BOOL_BYPASS, &value) && value;
}

bool is_secondary_usage(std::uint32_t usage) { return usage == CDB_IPORT_SCLR || usage == CDB_IPORT_ENA; }

CDB_ATOM_ITERM* input_used_as(const CDB_ATOM_NODE* node, std::uint32_t usage) {
    for (CDB_ATOM_ITERM* iterm : const_cast<CDB_ATOM_NODE*>(node)->iterms())
        if (iterm->get_usage() == usage) return iterm;
    return nullptr;
}

CDB_ATOM_OTERM* register_output(const CDB_ATOM_NODE* node) { return node->get_output_term_by_type(CDB_OPORT_Q, 0); }

const CDB_RE_ROUTING* chip_routing() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    const CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
    KORVANE_CHECK_TEXT(chip != nullptr && chip->get_routing() != nullptr, "routing");
    return chip->get_routing();
}

const DEV_DIE_INFO* die_info() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DEV_DIE_INFO* die = device->get_die_info();
    KORVANE_CHECK_TEXT(die != nullptr, "dev_die_info");
    return die;
}

// The register's own site on the placer grid; false for anything but a
// register at a place gid.
bool register_site(const CDB_ATOM_NODE* node, DEV_LOCATION* site) {
    const std::uint32_t gid = node->get_location_index();
    if (!node->is_ff() || gid == VCM_NO_GID || !dev_is_place_gid(gid)) return false;
    return die_info()->get_location(gid, site) && site->get_sub() >= 0;
}

// The place gid of a sub-location of the register's tile; VCM_NO_GID when
// the tile has no such site.
std::uint32_t site_gid(const DEV_LOCATION& site, int sub) {
    const DEV_GID gid = die_info()->get_gid(DEV_LOCATION(site.get_x(), site.get_y(), sub));
    return gid == DEV_ILLEGAL_GLOBAL_ID ? VCM_NO_GID : gid;
}

// Whether the register that shares the half-ALE also uses the secondary
// signal of this usage. A register without a site has no partner.
bool shared_with_half_ale_partner(const CDB_ATOM_NODE* node, std::uint32_t usage) {
    DEV_LOCATION site;
    if (!register_site(node, &site)) return false;
    const int sub = site.get_sub();
    if (sub % 3 == 0) return false;
    const std::uint32_t partner = site_gid(site, sub % 3 == 1 ? sub + 1 : sub - 1);
    if (partner == VCM_NO_GID) return false;
    for (const CDB_ATOM_NODE* other : PLACE_DB::get().get_atoms(partner)) {
        if (other == node) continue;
        for (const CDB_ATOM_ITERM* iterm : other->citerms())
            if (iterm->is_connected() && iterm->get_usage() == usage) return true;
    }
    return false;
}

// The place gid of the secondary-signal interconnect register of the
// register's half-ALE; VCM_NO_GID without a site or when the tile has none.
std::uint32_t secondary_site(const CDB_ATOM_NODE* node, std::uint32_t usage) {
    DEV_LOCATION site;
    if (!register_site(node, &site)) return VCM_NO_GID;
    const int half = site.get_sub() / 3;
    return site_gid(site, SECONDARY_SITE_BASE + 2 * half + (usage == CDB_IPORT_ENA ? 1 : 0));
}

// Takes back the move after the editor refused an explicit location.
bool refuse_location(FTCL_ECO_VCM* vcm, FTCL_ECO_VCM::CHECKPOINT_ID checkpoint, const char* operation,
                     std::uint32_t gid) {
    KORVANE_CHECK_TEXT(vcm->restore_checkpoint(checkpoint), "restore_checkpoint");
    ftcl_debug(2, "%s: location %u refused", operation, gid);
    return false;
}

// A new interconnect register beside the node, named after the input it
// takes over.
CDB_ATOM_NODE* create_input_register(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, const CDB_ATOM_ITERM* iterm) {
    std::string name = node->get_string_hpath() + "~" + iterm->get_wysiwyg_port_name();
    const HDB_INSTANCE_NAME* iname = ftcl_eco_get_unique_instance_name(
        name, "eco_velp",
        node->get_parent_netlist() != nullptr ? node->get_parent_netlist()->get_namespace() : nullptr);
    CDB_ATOM_NODE* reg = vcm->get_vcm()->create_atom(cdb_vocabulary_kind(CDB_ATOM_KIND::FF).atom_type, CDB_OPORT_Q,
                                                     node, iname, DEV_PHYS_IMPL_VELP);
    KORVANE_CHECK_TEXT(reg != nullptr, "b_velp");
    ECO_NAME_LOOKUP::add_node(reg);
    return reg;
}

// A copy of the register as an interconnect register, entered by name.
CDB_ATOM_NODE* duplicate_register(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node) {
    CDB_ATOM_NODE* copy = vcm->get_vcm()->duplicate_atom(node, nullptr, DEV_PHYS_IMPL_VELP);
    KORVANE_CHECK_TEXT(copy != nullptr, "b_velp");
    ECO_NAME_LOOKUP::add_node(copy);
    return copy;
}

// The copy's data input taken from the register's output.
void feed_from(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM* output) {
    CDB_ATOM_ITERM* d = input_used_as(copy, CDB_IPORT_D);
    KORVANE_CHECK_TEXT(d != nullptr, "b_velp_iterm");
    VCM* editor = vcm->get_vcm();
    editor->disconnect(d, false);
    editor->connect(output->get_logical_port(), d->get_logical_port(), false, false);
}

// Moves the fan-out terminal over to the source, keeping its inversion and
// global kind.
void move_fanout(VCM* editor, CDB_ATOM_ITERM* fanout, CDB_ATOM_OTERM* source) {
    VCM_CONNECTION connection = editor->disconnect(fanout, false);
    connection.set_source(source);
    editor->connect(connection);
}

}  // namespace

// ---- moves between ALE and interconnect registers ----------------------------------------

bool move_backward_to_velp(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "ECO_VCM[%03d]: move_backward_to_velp(%d,%u) %s", s_backward_calls++,
               static_cast<int>(node->get_id()), gid, short_name(node).c_str());
    if (is_bypass(node)) {
        ftcl_debug(2, "Cannot convert to velp: is a bypass");
        return false;
    }
    std::vector<CDB_ATOM_ITERM*> inputs;
    CDB_ATOM_ITERM* clock = nullptr;
    for (CDB_ATOM_ITERM* iterm : node->iterms()) {
        if (!iterm->is_connected()) continue;
        if (iterm->is_used_as(CDB_IPORT_CLK)) {
            clock = iterm;
            continue;
        }
        inputs.push_back(iterm);
    }
    const CDB_RE_ROUTING* routing = chip_routing();
    for (CDB_ATOM_ITERM* iterm : inputs) {
        if (routing->find_sink(iterm, iterm->get_logical_port()) < 0) {
            ftcl_debug(2, "Skipping move backward to velp: unlikely to pass since there is an internal connection");
            return false;
        }
        const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (driver != nullptr && driver->get_node()->get_parent_netlist() != node->get_parent_netlist()) {
            ftcl_debug(2, "Cannot move backward to velp: has cross-partition fanin");
            return false;
        }
        const std::uint32_t usage = iterm->get_usage();
        if (usage != CDB_IPORT_D && !is_secondary_usage(usage)) {
            ftcl_debug(2, "Cannot move backward to velp: unsupported iterm type");
            return false;
        }
        if (usage != CDB_IPORT_D && shared_with_half_ale_partner(node, usage)) {
            ftcl_debug(2, "Cannot move backward to velp: secondary signal is shared with other half-ALE ff");
            return false;
        }
    }

    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    VCM* editor = vcm->get_vcm();
    for (CDB_ATOM_ITERM* input : inputs) {
        const std::uint32_t usage = input->get_usage();
        CDB_ATOM_NODE* reg = create_input_register(vcm, node, input);
        if (usage == CDB_IPORT_D && !editor->set_location(reg, gid))
            return refuse_location(vcm, checkpoint, "move_backward_to_velp", gid);
        if (clock != nullptr) {
            VCM_CONNECTION clocked(clock->get_source(),
                                   reg->create_input_term(clock->get_port_type(), clock->get_literal_index()));
            clocked.set_inverted(clock->is_inverted());
            clocked.set_global(clock->is_global());
            editor->connect(clocked);
        }
        // In front of a chain of single-fan-out interconnect registers,
        // next to the driver at its head. A ring of them closes at the moved
        // register, which then heads the chain.
        CDB_ATOM_ITERM* at = input;
        for (;;) {
            CDB_ATOM_OTERM* driver = at->get_source();
            if (driver == nullptr || driver->get_node() == node ||
                !driver->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL) ||
                !CUT_ATOM_UTIL::is_velp_marked_reg(driver->get_node()))
                break;
            CDB_ATOM_ITERM* d = input_used_as(driver->get_node(), CDB_IPORT_D);
            if (d == nullptr) break;
            at = d;
        }
        CDB_ATOM_OTERM* output = register_output(reg);
        KORVANE_CHECK_TEXT(output != nullptr, "b_velp");
        VCM_CONNECTION taken = editor->disconnect(at, false);
        CDB_ATOM_OTERM* head = taken.get_source();
        taken.set_source(output);
        editor->connect(taken);
        if (head != nullptr) editor->connect(VCM_CONNECTION(head, reg->create_input_term(CDB_IPORT_D, 0)));
        if (usage != CDB_IPORT_D && input->get_source() == output) {
            const std::uint32_t site = secondary_site(node, usage);
            // Taken only when free; otherwise (or when the editor does not
            // take it) implement places the register on its route.
            if (site != VCM_NO_GID && PLACE_DB::get().get_atoms(site).empty()) editor->set_location(reg, site);
        }
    }
    editor->set_atom_parameter(node, CGA_BOOL_BYPASS, true);
    return true;
}

bool move_forward_to_velp(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "ECO_VCM[%03d]: move_forward_to_velp(%d,%u) %s", s_forward_calls++, static_cast<int>(node->get_id()),
               gid, short_name(node).c_str());
    CDB_ATOM_OTERM* output = register_output(node);
    if (output == nullptr) {
        ftcl_debug(2, "Cannot convert to velp: no oterm");
        return false;
    }
    if (!output->has_fanout(CDB_TRAVERSE::FLATTEN)) {
        ftcl_debug(2, "Cannot convert to velp: no fanout");
        return false;
    }
    if (is_bypass(node)) {
        ftcl_debug(2, "Cannot convert to velp: is a bypass");
        return false;
    }
    int terminals = 0;
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        (void)iterm;
        ++terminals;
    }
    if (terminals == 0) {
        ftcl_debug(2, "Cannot convert to velp: requires clock and data-in iterms");
        return false;
    }
    int counted = 0;
    for (const CDB_ATOM_ITERM* iterm : node->citerms()) {
        if (!iterm->is_connected()) continue;
        const std::uint32_t type = iterm->get_port_type();
        if (type == CDB_IPORT_D || type == CDB_IPORT_CLK) {
            ++counted;
        } else if (!is_secondary_usage(type)) {
            ftcl_debug(2, "Cannot convert to velp: unsupported iterm");
            return false;
        }
    }
    if (counted != 2) {
        ftcl_debug(2, "Cannot convert to velp: requires clock and data-in iterms");
        return false;
    }
    std::vector<CDB_ATOM_ITERM*> fanouts;
    for (CDB_ATOM_ITERM* fanout : output->fanout(CDB_TRAVERSE::FLATTEN)) {
        if (fanout->get_node()->get_parent_netlist() != node->get_parent_netlist()) {
            ftcl_debug(2, "Cannot move forward to velp: has cross-partition fanout");
            return false;
        }
        fanouts.push_back(fanout);
    }

    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    VCM* editor = vcm->get_vcm();
    if (gid != VCM_NO_GID) {
        CDB_ATOM_NODE* copy = duplicate_register(vcm, node);
        if (!editor->set_location(copy, gid)) return refuse_location(vcm, checkpoint, "move_forward_to_velp", gid);
        feed_from(vcm, copy, output);
        CDB_ATOM_OTERM* source = register_output(copy);
        for (CDB_ATOM_ITERM* fanout : fanouts) move_fanout(editor, fanout, source);
    } else {
        // One interconnect register per last routing element before the
        // sinks; a sink without one gets its own.
        const CDB_RE_ROUTING* routing = chip_routing();
        KTL_HASH_LITE<std::uint32_t, CDB_ATOM_NODE*> by_element;
        for (CDB_ATOM_ITERM* fanout : fanouts) {
            std::uint32_t element = VCM_NO_GID;
            const int sink = routing->find_sink(fanout, fanout->get_logical_port());
            const int parent = sink >= 0 ? routing->parent(sink) : -1;
            if (parent >= 0) {
                const std::uint32_t value = routing->get_value(parent);
                if (value != VCM_NO_GID && (value & DEV_ROUTE_GID_BIT) != 0) element = value;
            }
            CDB_ATOM_NODE* copy = nullptr;
            if (element != VCM_NO_GID) {
                const auto found = by_element.find(element);
                if (found != by_element.end()) copy = found->second;
            }
            if (copy == nullptr) {
                copy = duplicate_register(vcm, node);
                if (element != VCM_NO_GID) by_element.insert(element, copy);
                feed_from(vcm, copy, output);
            }
            move_fanout(editor, fanout, register_output(copy));
        }
    }
    editor->set_atom_parameter(node, CGA_BOOL_BYPASS, true);
    return true;
}

bool move_to_ale(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "ECO_VCM[%03d]: move_to_ale(%d,%u) %s", s_to_ale_calls++, static_cast<int>(node->get_id()), gid,
               short_name(node).c_str());
    CDB_ATOM_OTERM* output = register_output(node);
    if (output == nullptr) {
        ftcl_debug(2, "Cannot convert to ale: no oterm");
        return false;
    }
    CDB_ATOM_ITERM* data = input_used_as(node, CDB_IPORT_D);
    if (data == nullptr) {
        ftcl_debug(2, "Cannot convert to ale: no data-in iterm");
        return false;
    }
    CDB_ATOM_ITERM* clock = input_used_as(node, CDB_IPORT_CLK);
    if (clock == nullptr) {
        ftcl_debug(2, "Cannot convert to ale: no clock iterm");
        return false;
    }
    if (!CUT_ATOM_UTIL::is_velp_marked_reg(node)) {
        ftcl_debug(2, "Cannot convert to ale: not a velp");
        return false;
    }

    struct HELD {
        CDB_ATOM_OTERM* source;
        CDB_ATOM_LOGICAL_PORT port;
        bool invert;
        bool global;
    };
    const HELD data_in{data->get_source(), data->get_logical_port(), data->is_inverted(), false};
    const HELD clock_in{clock->get_source(), clock->get_logical_port(), clock->is_inverted(), clock->is_global()};
    // Secondary signals the register takes: deleting it drops them, so
    // they come back with it, each as it was.
    std::vector<HELD> others;
    for (CDB_ATOM_ITERM* iterm : node->iterms())
        if (iterm != data && iterm != clock && iterm->get_source() != nullptr)
            others.push_back(
                {iterm->get_source(), iterm->get_logical_port(), iterm->is_inverted(), iterm->is_global()});
    std::vector<HELD> fanouts;
    for (CDB_ATOM_ITERM* fanout : output->fanout(CDB_TRAVERSE::LOCAL))
        fanouts.push_back({nullptr, fanout->get_logical_port(), fanout->is_inverted(), false});
    const CDB_ATOM_LOGICAL_PORT output_port = output->get_logical_port();

    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
    VCM* editor = vcm->get_vcm();
    editor->disconnect(data, true);
    std::vector<CDB_ATOM_ITERM*> loads;
    for (CDB_ATOM_ITERM* fanout : output->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(fanout);
    for (CDB_ATOM_ITERM* fanout : loads) editor->disconnect(fanout, true);

    editor->delete_atom(node);
    editor->set_atom_parameter(node, PHYS_IMPL_PARAMETER, DEV_PHYS_IMPL_LAB);
    if (gid == VCM_NO_GID) node->set_location(CDB_ATOM_UNPLACED, 0);
    editor->insert_atom(node);

    for (const HELD& fanout : fanouts) editor->connect(output_port, fanout.port, fanout.invert, false);
    if (data_in.source != nullptr)
        editor->connect(data_in.source->get_logical_port(), data_in.port, data_in.invert, false);
    if (clock_in.source != nullptr)
        editor->connect(clock_in.source->get_logical_port(), clock_in.port, clock_in.invert, clock_in.global);
    for (const HELD& other : others)
        editor->connect(other.source->get_logical_port(), other.port, other.invert, other.global);
    if (!editor->set_location(node, gid)) return refuse_location(vcm, checkpoint, "move_to_ale", gid);
    return true;
}
