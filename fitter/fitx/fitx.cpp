// The staged fitter's operations on what a loaded stage holds: what the
// commands require, placement by hand and by constraint, and the netlist
// operations behind fitx_insert_virtual_ios, fitx_run_u2b and
// fitx_populate_a2c_carry_chains.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_port_maps.h"
#include "suite/fit/prefit_libs.h"
#include "suite/sym/dsym.h"
#include "suite/timing/tdc.h"

namespace {

const int NO_LINE = 2147483647;

std::string atom_key(unsigned id) { return std::to_string(id); }
const std::string& atom_key(const std::string& name) { return name; }

boost::optional<CDB_ATOM_NODE*> find_atom(unsigned id, CDB_ATOM_NETLIST* netlist) {
    return FITX::find_atom_by_id(id, netlist);
}
boost::optional<CDB_ATOM_NODE*> find_atom(const std::string& name, CDB_ATOM_NETLIST* netlist) {
    return FITX::find_atom_by_name(name, netlist);
}

// The element of a typed name; an unknown name lists the valid ones.
DEV_ELEMENT_ENUM checked_element(const std::string& name) {
    const DEV_ELEMENT_ENUM element = FITX::element_from_name(name);
    if (element != DEV_ELEMENT_INVALID) return element;
    FITX_DEBUG("dev element %s not found", name.c_str());
    FITX_DEBUG("Valid Dev ELEMENTS:");
    if (fitx_debug_is_on()) {
        const unsigned end = std::min<unsigned>(dsym_get_generic_dev_element_enum(), dsym_get_max_dev_element_enum());
        for (unsigned e = 1; e < end; ++e)
            fitx_debug_print(2, "%s", dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(e)).cname());
    }
    return DEV_ELEMENT_INVALID;
}

// The atom of the loaded netlist, the debug line naming the key when absent.
template <class KEY>
boost::optional<CDB_ATOM_NODE*> loaded_atom(const KEY& key, const char* missing_format) {
    CDB_ATOM_NETLIST* netlist = FITX::require_netlist(FITX::require_env());
    boost::optional<CDB_ATOM_NODE*> atom = find_atom(key, netlist);
    if (!atom) FITX_DEBUG(missing_format, atom_key(key).c_str());
    return atom;
}

template <class KEY>
bool place_at_coordinates(const KEY& key, const std::string& dev_element, int x, int y, int z, int i) {
    const boost::optional<CDB_ATOM_NODE*> atom = loaded_atom(key, "could not find atom %s");
    if (!atom) return false;
    const DEV_ELEMENT_ENUM element = checked_element(dev_element);
    if (element == DEV_ELEMENT_INVALID) return false;
    DYGR_DIE_INFO* die_info = FITX::require_die_info(FITX::require_device());
    DEV_GID gid = DEV_ILLEGAL_GLOBAL_ID;
    if (i < 0) {
        gid = die_info->get_place_info()->get_gid(element, x, y, z);
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            FITX_DEBUG("No valid place gid found for dev elem %s and x %d, y %d , z %d", dev_element.c_str(), x, y, z);
            return false;
        }
    } else {
        gid = die_info->get_route_info()->get_gid(element, x, y, z, i);
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            FITX_DEBUG("No valid route gid found for dev elem %s and x %d, y %d , z %d, i %d", dev_element.c_str(), x,
                       y, z, i);
            return false;
        }
    }
    (*atom)->set_location(gid, element);
    return true;
}

// A gid is taken as typed, but it must name a location or a routing element
// of the die: anything else would leave the atom at no place at all.
template <class KEY>
bool place_at_gid(const KEY& key, const std::string& dev_element, unsigned gid) {
    const boost::optional<CDB_ATOM_NODE*> atom = loaded_atom(key, "could not find atom %s");
    if (!atom) return false;
    const DEV_ELEMENT_ENUM element = checked_element(dev_element);
    if (element == DEV_ELEMENT_INVALID) return false;
    DYGR_DIE_INFO* die_info = FITX::require_die_info(FITX::require_device());
    const bool known = dev_is_place_gid(gid) ? gid < die_info->get_place_info()->get_gid_count()
                                             : die_info->get_route_info()->get_route_element(gid) != nullptr;
    if (!known)
        throw FITX::COMMAND_ERROR("gid " + std::to_string(gid) + " names no location or routing element of the device");
    (*atom)->set_location(gid, element);
    return true;
}

template <class KEY>
bool place_at_text(const KEY& key, const std::string& text) {
    DYGR_DIE_INFO* die_info = FITX::require_die_info(FITX::require_device());
    const boost::optional<CDB_ATOM_NODE*> atom = loaded_atom(key, "atom %s not found");
    if (!atom) return false;
    const boost::optional<FITX::LOCATION> location = FITX::parse_location(text, die_info);
    if (!location) {
        FITX_DEBUG("location %s not found", text.c_str());
        return false;
    }
    FITX::set_atom_location(*atom, *location);
    return true;
}

// The source of a bidirectional port's input when that source drives other
// atoms too; null otherwise. Seen as after the port is cut off: a fan-out
// into a hierarchy boundary counts when the far side has loads.
const CDB_ATOM_OTERM* shared_bidir_source(const CDB_ATOM_NODE* port) {
    const CDB_ATOM_OTERM* out = port->get_output_term_by_type(CDB_OPORT_PORTOUT, 0);
    const CDB_ATOM_ITERM* in = port->get_input_term_by_type(CDB_IPORT_D, 0);
    if (!cdb_is_connected(out, CDB_TRAVERSE::FLATTEN) || in == nullptr || !in->is_connected()) return nullptr;
    const CDB_ATOM_OTERM* source = in->get_source();
    for (const CDB_ATOM_ITERM* f = source->get_first_fanout(); f != nullptr; f = f->get_next_fanout(0)) {
        if (f == in) continue;
        const CDB_ATOM_OTERM* far = cdb_hier_get_equivalent_oterm(f);
        if (far == nullptr || far->has_fanout(CDB_TRAVERSE::FLATTEN)) return source;
    }
    return nullptr;
}

}  // namespace

namespace FITX {

FITCC_ENV* require_env() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    if (env == nullptr) throw COMMAND_ERROR("no fitter netlist is loaded (fitx_load_stage loads one)");
    return env;
}

CDB_ATOM_NETLIST* require_netlist(FITCC_ENV* env) {
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    if (netlist == nullptr) throw COMMAND_ERROR("the loaded fitter netlist has no atom netlist");
    return netlist;
}

DEV_DEVICE* require_device() {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) throw COMMAND_ERROR("no current device (fitx_load_stage makes one)");
    return device;
}

DYGR_DIE_INFO* require_die_info(DEV_DEVICE* device) {
    DEV_DIE_INFO* die = device->get_die_info();
    DYGR_DIE_INFO* die_info = die != nullptr ? die->get_dygr_die_info() : nullptr;
    if (die_info == nullptr) throw COMMAND_ERROR("the current device has no die information");
    return die_info;
}

bool place_atom(unsigned atom_id, const std::string& dev_element, int x, int y, int z, int i) {
    return place_at_coordinates(atom_id, dev_element, x, y, z, i);
}

bool place_atom(const std::string& atom_name, const std::string& dev_element, int x, int y, int z, int i) {
    return place_at_coordinates(atom_name, dev_element, x, y, z, i);
}

bool place_atom(unsigned atom_id, const std::string& dev_element, unsigned gid) {
    return place_at_gid(atom_id, dev_element, gid);
}

bool place_atom(const std::string& atom_name, const std::string& dev_element, unsigned gid) {
    return place_at_gid(atom_name, dev_element, gid);
}

bool place_atom(unsigned atom_id, const std::string& location) { return place_at_text(atom_id, location); }

bool place_atom(const std::string& atom_name, const std::string& location) {
    return place_at_text(atom_name, location);
}

bool place_constrained() {
    GEN_PROFILER profile("FITX", "FITX::place_constrained", NO_LINE);
    FITCC_ENV* env = require_env();
    DYGR_DIE_INFO* die_info = require_die_info(require_device());
    place_constrained_atoms(require_netlist(env), die_info);
    return true;
}

bool insert_virtual_ios() {
    GEN_PROFILER profile("FITX", "FIX::insert_virtual_ios", NO_LINE);
    FITCC_ENV* env = require_env();
    CDB_ATOM_NETLIST* netlist = require_netlist(env);
    AMM_ATOM_MOD_UTILITY* amu = env->get_algorithm_independent_amu();
    std::vector<CDB_ATOM_NODE*> ports;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->is_port()) ports.push_back(atom);
    // A source that also drives other atoms cannot move behind the virtual
    // I/O of a bidirectional pin: every port is checked before anything changes.
    for (const CDB_ATOM_NODE* port : ports)
        if (const CDB_ATOM_OTERM* source = shared_bidir_source(port))
            throw COMMAND_ERROR("bidirectional port " + port->get_string_hpath() + ": its input source " +
                                cdb_terminal_label(source) + " drives other atoms too; no virtual I/O was inserted");
    for (CDB_ATOM_NODE* port : ports) insert_virtual_io(port, amu);
    return true;
}

// The mode names one of the port-map runs, exactly; a run that fails says
// why (virtual I/Os inserted after the plan stage, say, leave the I/O
// buffers' pad terminals to a fabric that has no pins for them).
bool run_u2b(const std::string& mode) {
    bool ok = false;
    if (mode == "prefit")
        ok = require_env()->run_u2b2_prefit();
    else if (mode == "incremental")
        ok = run_u2b2_incremental();
    else if (mode == "postfit")
        ok = require_env()->run_u2b2_postfit();
    else
        return false;
    if (!ok && !suite::fitcc_port_map_error().empty())
        throw COMMAND_ERROR("the " + mode + " port-map run failed: " + suite::fitcc_port_map_error());
    return ok;
}

// Every atom counts as changed, so the run refills every block.
bool run_u2b2_incremental() {
    FITCC_ENV* env = require_env();
    TDC_ATOM_NETLIST_TAINT_MANAGER* taint = tdc_get_atom_netlist_taint_manager();
    KORVANE_CHECK_TEXT(taint != nullptr, "tdc_taint_manager");
    taint->indicate_that_atom_netlist_is_modified();
    return env->run_u2b2(taint);
}

// Whether every atom but the design's pins has a compatible element kind with
// locations on the device.
bool check_ip_available(CDB_ATOM_NETLIST* netlist) {
    FITCC_ENV* env = require_env();
    FITCC_DEVICE* device = env->get_device();
    if (device == nullptr) throw COMMAND_ERROR("the fitter environment has no device");
    const DYGR_PLACE_INFO* place = require_die_info(require_device())->get_place_info();
    std::unordered_map<int, bool> has_locations;  // by element kind, looked up once
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->is_port() && (atom->is_input() || atom->is_output() || atom->is_bidir())) continue;
        bool available = false;
        for (DEV_ELEMENT_ENUM kind : device->get_compatible_element_enums(atom->get_wysiwyg_type())) {
            auto [it, fresh] = has_locations.try_emplace(kind, false);
            if (fresh) it->second = !place->gids(kind).empty();
            if ((available = it->second)) break;
        }
        if (!available) return false;
    }
    return true;
}

bool populate_a2c_carry_chains() {
    FITCC_ENV* env = require_env();
    U2B2_CONFIG_CREATOR_MODULE::process_carry_chains(env->get_chip_db_entry());
    return true;
}

}  // namespace FITX
