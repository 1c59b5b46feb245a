// The netlist change library's edits: connections, atoms, locations,
// parameters, and the queries the ECO engine asks of the editor.
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_velp_repop.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/legal/lale.h"
#include "suite/msg/msg.h"
#include "suite/route/route_design.h"
#include "suite/route/vcm.h"
#include "suite/route/vcm_journal.h"

namespace {

CDB_ATOM_NODE* find_below(CDB_ATOM_NETLIST* netlist, std::uint32_t id, int depth) {
    if (netlist == nullptr || depth > 64) return nullptr;
    if (CDB_ATOM_NODE* atom = netlist->get_atom_by_id(id)) return atom;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (node->is_box())
            if (CDB_ATOM_NODE* atom = find_below(node->as_blackbox()->get_child_netlist(), id, depth + 1))
                return atom;
    return nullptr;
}

CDB_CHIP_DB_ENTRY* chip_of(const FITCC_ENV* env) { return env != nullptr ? env->get_chip_db_entry() : nullptr; }

std::string label(const CDB_ATOM_NODE* node) { return cdb_atom_label(node); }
std::string label(const CDB_ATOM_ITERM* iterm) { return iterm != nullptr ? cdb_terminal_label(iterm) : "null"; }

// A change of an atom's mode (physical implementation) the editor makes.
class MODE_RECORD : public VCM_UNDO_RECORD {
public:
    MODE_RECORD(CDB_ATOM_NODE* atom, std::uint16_t old) : m_atom(atom), m_old(old) {}
    void undo() override { m_atom->set_mode(m_old); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
    std::uint16_t m_old;
};


}  // namespace

bool vcm_clock_reaches(FITCC_ENV* env, const CDB_ATOM_NODE* reg, int x, int y);
LBLK_RULE vcm_block_rule(FITCC_ENV* env, DEV_GID gid);

CDB_ATOM_NODE* vcm_find_atom(FITCC_ENV* env, std::uint32_t id) {
    return env != nullptr ? find_below(env->get_atom_netlist(), id, 0) : nullptr;
}

bool VCM::is_stale() const { return m_journal->is_closed(); }

// ---- parameters ---------------------------------------------------------------------

bool VCM::set_atom_parameter(CDB_ATOM_NODE* node, CGA_BOOL_DATA_ENUM parameter, bool value) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_atom_parameter", node->get_id(), static_cast<std::uint32_t>(parameter), value);
    return cga_current_interface()->set_bool_data(node, parameter, value);
}

bool VCM::set_atom_parameter(CDB_ATOM_NODE* node, CGA_UINT_DATA_ENUM parameter, std::uint32_t value) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_atom_parameter", node->get_id(), static_cast<std::uint32_t>(parameter), value);
    return cga_current_interface()->set_uint_data(node, parameter, value);
}

bool VCM::set_atom_parameter(CDB_ATOM_NODE* node, CGA_INT_DATA_ENUM parameter, std::int32_t value) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_atom_parameter", node->get_id(), static_cast<std::uint32_t>(parameter), value);
    return cga_current_interface()->set_int_data(node, parameter, value);
}

bool VCM::set_atom_parameter(CDB_ATOM_NODE* node, CGA_HDBID_DATA_ENUM parameter, std::uint32_t value) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_atom_parameter", node->get_id(), static_cast<std::uint32_t>(parameter), value);
    return cga_current_interface()->set_uint_data(node, static_cast<std::uint32_t>(CGA_UINT_HDBID_BASE) + static_cast<std::uint32_t>(parameter), value);
}

bool VCM::set_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) {
    if (node == nullptr || node->get_parent_netlist() == nullptr || is_stale()) return false;
    suite::record("VCM::set_lutmask", label(node), static_cast<unsigned>(mask.inputs), mask.mask);
    node->get_parent_netlist()->set_lutmask(node, mask);
    return true;
}

bool VCM::set_powers_up(CDB_ATOM_NODE* node, bool high) {
    if (node == nullptr || is_stale()) return false;
    suite::record("VCM::set_powers_up", label(node), high);
    return cga_current_interface()->set_bool_data(node, CGA_BOOL_POWERS_UP, high);
}

// ---- connections --------------------------------------------------------------------

VCM_CONNECTION VCM::disconnect(CDB_ATOM_ITERM* iterm, bool reroute_flag) {
    if (iterm == nullptr || is_stale()) return {};
    suite::record("VCM::disconnect", label(iterm), reroute_flag);
    VCM_CONNECTION removed(iterm->get_source(), iterm);
    removed.set_inverted(iterm->is_inverted());
    removed.set_global(iterm->is_global());
    if (removed.get_source() != nullptr) {
        m_journal->add_pending({iterm, removed.get_source(), reroute_flag});
        iterm->set_source(nullptr);
    } else if (iterm->get_tie() != CDB_ATOM_TIE_NONE) {
        // A tie is the terminal's driver too: disconnecting leaves it open.
        iterm->set_tie(CDB_ATOM_TIE_NONE);
    }
    return removed;
}

bool VCM::connect(const VCM_CONNECTION& connection) {
    CDB_ATOM_ITERM* iterm = connection.get_sink();
    CDB_ATOM_OTERM* source = connection.get_source();
    if (iterm == nullptr || source == nullptr || is_stale()) return false;
    suite::record("VCM::connect", label(iterm), connection.is_inverted(), connection.is_global());
    if (CDB_ATOM_OTERM* old = iterm->get_source(); old != source) {
        // The route from the former driver goes at implement.
        if (old != nullptr) m_journal->add_pending({iterm, old, true});
        iterm->set_source(source);
    }
    if (iterm->is_inverted() != connection.is_inverted()) iterm->set_invert(connection.is_inverted());
    if (iterm->is_global() != connection.is_global())
        iterm->set_global(connection.is_global() ? CDB_GLOBAL_GCLK : CDB_GLOBAL_NONE);
    return true;
}

bool VCM::connect(const CDB_ATOM_LOGICAL_PORT& src, const CDB_ATOM_LOGICAL_PORT& dst, bool invert, bool global) {
    if (is_stale()) return false;
    CDB_ATOM_NODE* from = vcm_find_atom(m_env, src.get_atom_id());
    CDB_ATOM_NODE* to = vcm_find_atom(m_env, dst.get_atom_id());
    if (from == nullptr || to == nullptr || from->get_parent_netlist() == nullptr ||
        to->get_parent_netlist() == nullptr)
        return false;
    CDB_ATOM_OTERM* oterm = from->get_parent_netlist()->find_oterm(src);
    CDB_ATOM_ITERM* iterm = to->get_parent_netlist()->find_iterm(dst);
    if (iterm == nullptr && dst.is_input()) {
        const std::uint32_t type = cdb_vocabulary_input_port_type(dst.get_port().name());
        if (type != CDB_VOCABULARY_NONE) iterm = to->create_input_term(type, dst.get_index());
    }
    if (oterm == nullptr || iterm == nullptr) return false;
    VCM_CONNECTION connection(oterm, iterm);
    connection.set_inverted(invert);
    connection.set_global(global);
    return connect(connection);
}

// ---- atoms --------------------------------------------------------------------------

void vcm_set_mode(VCM_JOURNAL& journal, CDB_ATOM_NODE* atom, DEV_PHYS_IMPL_ENUM impl) {
    if (atom == nullptr || impl == DEV_PHYS_IMPL_NONE || atom->get_mode() == impl) return;
    journal.push(std::make_unique<MODE_RECORD>(atom, atom->get_mode()), atom);
    atom->set_mode(static_cast<std::uint16_t>(impl));
}

CDB_ATOM_NODE* VCM::create_atom(std::uint32_t atom_type, std::uint32_t oport, const CDB_ATOM_NODE* model,
                                const HDB_INSTANCE_NAME* name, DEV_PHYS_IMPL_ENUM impl) {
    if (model == nullptr) return nullptr;
    return create_atom(atom_type, oport, name, model->get_parent_netlist(), impl);
}

CDB_ATOM_NODE* VCM::create_atom(std::uint32_t atom_type, std::uint32_t oport, const HDB_INSTANCE_NAME* name,
                                CDB_ATOM_NETLIST* netlist, DEV_PHYS_IMPL_ENUM impl) {
    if (netlist == nullptr || is_stale()) return nullptr;
    AMM_ATOM_MOD_UTILITY amu(netlist, AMM_ALGORITHM_INDEPENDENT, nullptr);
    CDB_ATOM_NODE* atom = amu.create_atom(atom_type, oport, name, netlist);
    vcm_set_mode(*m_journal, atom, impl);
    return atom;
}

CDB_ATOM_NODE* VCM::duplicate_atom(CDB_ATOM_NODE* node, const HDB_INSTANCE_NAME* name, DEV_PHYS_IMPL_ENUM impl) {
    if (node == nullptr || node->get_parent_netlist() == nullptr || is_stale()) return nullptr;
    AMM_ATOM_MOD_UTILITY amu(node->get_parent_netlist(), AMM_ALGORITHM_INDEPENDENT, nullptr);
    CDB_ATOM_NODE* copy = nullptr;
    if (!amu.duplicate_atom(node, copy) || copy == nullptr) return nullptr;
    if (name != nullptr) copy->set_instance_name(name);
    vcm_set_mode(*m_journal, copy, impl);
    return copy;
}

bool VCM::insert_atom(CDB_ATOM_NODE* node) {
    if (node == nullptr || node->get_parent_netlist() == nullptr || is_stale()) return false;
    suite::record("VCM::insert_atom", label(node));
    // Linked again after a delete_atom (the link is journalled), else
    // listed as one of the editor's changes.
    if (!node->is_linked())
        node->get_parent_netlist()->relink_node(node);
    else
        m_journal->node_linked_by_editor(node);
    return true;
}

bool VCM::delete_atom(CDB_ATOM_NODE* node) {
    if (node == nullptr || !node->is_linked() || node->get_parent_netlist() == nullptr || is_stale()) return false;
    suite::record("VCM::delete_atom", label(node));
    // The routing of its connections goes at implement.
    for (CDB_ATOM_ITERM* iterm : node->iterms())
        if (iterm->get_source() != nullptr) disconnect(iterm, true);
    for (CDB_ATOM_OTERM* oterm : node->oterms()) {
        std::vector<CDB_ATOM_ITERM*> fanout;
        for (CDB_ATOM_ITERM* t : oterm->fanout(CDB_TRAVERSE::LOCAL))
            fanout.push_back(t);
        for (CDB_ATOM_ITERM* t : fanout) disconnect(t, true);
    }
    if (node->get_location_index() != CDB_ATOM_UNPLACED) node->clear_location();
    node->get_parent_netlist()->remove_node(node);
    return true;
}

// ---- locations ----------------------------------------------------------------------

namespace {

const DEV_DEVICE* device_of(FITCC_ENV* env) {
    (void)env;
    return DMGR_UTILITY::get_current_device();
}

PLACE_DB& place_db(FITCC_ENV* env) {
    PLACE_DB& db = PLACE_DB::get();
    if (!db.is_initialized() && env != nullptr && env->get_atom_netlist() != nullptr)
        db.initialize(env->get_atom_netlist());
    return db;
}

// Whether the node may take the place gid: a site of its kind and mode.
bool site_takes(FITCC_ENV* env, const CDB_ATOM_NODE* node, DEV_GID gid) {
    const DEV_DEVICE* device = device_of(env);
    if (device == nullptr || env == nullptr || env->get_device() == nullptr) return false;
    const DEV_DEVICE_DATA& d = device->data();
    if (gid >= d.gid_count() || d.gid_sub[gid] == 0xFFFF) return false;
    return env->get_device()->can_atom_type_and_mode_be_placed_at_location(
        node->get_wysiwyg_type(), static_cast<DEV_PHYS_IMPL_ENUM>(node->is_ff() ? node->get_mode() : 0), d.gid_x[gid],
        d.gid_y[gid], d.gid_sub[gid]);
}

// Whether gid is the place gid of a clock-pulse block: the block of the
// tile holding its pulse elements.
bool is_clk_pulse_block(FITCC_ENV* env, DEV_GID gid) {
    const DEV_DEVICE* device = device_of(env);
    const DYGR_ROUTE_INFO* info = device != nullptr ? device->get_route_info() : nullptr;
    if (info == nullptr || gid >= device->data().gid_count()) return false;
    for (DEV_GID e : info->gids(DEV_ELEMENT_CLK_PULSE_OUTPUT))
        if (info->get_blc_place_block_gid(e) == gid) return true;
    return false;
}

bool site_free(FITCC_ENV* env, const CDB_ATOM_NODE* node, DEV_GID gid) {
    for (const CDB_ATOM_NODE* atom : place_db(env).get_atoms(gid))
        if (atom != node) return false;
    return true;
}

// The block's atoms by sub-location (null: free; several at one site:
// the first).
std::vector<const CDB_ATOM_NODE*> block_atoms(FITCC_ENV* env, const DEV_DEVICE_DATA& d, DEV_GID block) {
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (DEV_GID g = block + 1; g < d.gid_count() && d.gid_block[g] == block && d.gid_sub[g] != 0xFFFF; ++g) {
        const std::size_t sub = d.gid_sub[g];
        if (atoms.size() <= sub) atoms.resize(sub + 1, nullptr);
        const std::vector<CDB_ATOM_NODE*> here = place_db(env).get_atoms(g);
        if (!here.empty()) atoms[sub] = here.back();
    }
    return atoms;
}

bool is_ale_rule(LBLK_RULE rule) {
    return rule == LBLK_RULE::SITE_KIND || rule == LBLK_RULE::HALF_ALE_CONTROL || rule == LBLK_RULE::ALE_DATA_PINS ||
           rule == LBLK_RULE::ALE_OUTPUT_PINS;
}

}  // namespace

// The ALE and LAB rules of the block holding gid as the atoms stand:
// NONE when legal or when the block has no such rules.
LBLK_RULE vcm_block_rule(FITCC_ENV* env, DEV_GID gid) {
    const DEV_DEVICE* device = device_of(env);
    if (device == nullptr) return LBLK_RULE::NONE;
    const DEV_DEVICE_DATA& d = device->data();
    if (gid >= d.gid_count()) return LBLK_RULE::NONE;
    const DEV_GID block = d.gid_block[gid];
    const DEV_TILE_TYPE& type = d.type_at(d.gid_x[block], d.gid_y[block]);
    LBLK_RULES rules(type);
    if (rules.ale().get_ale_count() == 0) return LBLK_RULE::NONE;
    const std::vector<const CDB_ATOM_NODE*> atoms = block_atoms(env, d, block);
    const int count = std::min<int>(static_cast<int>(atoms.size()), rules.get_site_count());
    return rules.check(atoms.data(), count);
}

bool VCM::set_location(CDB_ATOM_NODE* node, std::uint32_t gid) {
    if (node == nullptr || is_stale()) return false;
    if (gid == VCM_NO_GID) {
        suite::record("VCM::set_location", label(node), "none", true);
        if (node->get_location_index() != CDB_ATOM_UNPLACED) node->clear_location();
        return true;
    }
    bool ok;
    if (dev_is_route_gid(gid)) {
        // An interconnect register on a routing element.
        ok = node->is_interconnect_reg();
        if (ok) {
            const DEV_DEVICE* device = device_of(m_env);
            const DYGR_ROUTE_INFO* info = device != nullptr ? device->get_route_info() : nullptr;
            ok = info != nullptr && info->is_velp_capable(gid);
        }
    } else if (node->is_clk_pulse()) {
        // A clock-pulse atom stands for its whole block: one per block.
        ok = is_clk_pulse_block(m_env, gid) && site_free(m_env, node, gid);
    } else {
        ok = !node->is_interconnect_reg() && site_takes(m_env, node, gid) && site_free(m_env, node, gid);
    }
    suite::record("VCM::set_location", label(node), gid, ok);
    if (ok) node->set_location(gid, node->get_location_element());
    return ok;
}

VCM_FIND_LOC_RESULT VCM::find_location_at_xy(CDB_ATOM_NODE* node, VCM_XY xy, int* tried) {
    VCM_FIND_LOC_RESULT result;
    const DEV_DEVICE* device = device_of(m_env);
    if (node == nullptr || device == nullptr || m_env == nullptr || m_env->get_device() == nullptr || is_stale()) {
        result.status.first = VCM_FIND_LOC_STATUS_UNSUPPORTED_KIND;
        return result;
    }
    const DEV_DEVICE_DATA& d = device->data();
    if (m_env->get_device()->get_compatible_element_enums(node->get_wysiwyg_type()).empty()) {
        result.status.first = VCM_FIND_LOC_STATUS_UNSUPPORTED_KIND;
        return result;
    }
    if (!d.in_grid(xy.x, xy.y) || d.tile_block[d.tile_index(xy.x, xy.y)] == DEV_ILLEGAL_GLOBAL_ID) {
        result.status.first = VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE;
        return result;
    }
    // A register's global clock must reach the tile.
    if (node->is_ff() && !vcm_clock_reaches(m_env, node, xy.x, xy.y)) {
        result.status.first = VCM_FIND_LOC_STATUS_CLOCK;
        return result;
    }
    const DEV_GID block = d.tile_block[d.tile_index(xy.x, xy.y)];
    bool compatible = false, free = false;
    const std::uint32_t old_index = node->get_location_index(), old_element = node->get_location_element();
    for (DEV_GID g = block + 1; g < d.gid_count() && d.gid_block[g] == block && d.gid_sub[g] != 0xFFFF; ++g) {
        if (!site_takes(m_env, node, g)) continue;
        compatible = true;
        if (tried != nullptr) ++*tried;
        if (!site_free(m_env, node, g)) continue;
        free = true;
        // Tried for real, then put back (the journal keeps none of it).
        node->set_location(g, old_element);
        const LBLK_RULE rule = vcm_block_rule(m_env, g);
        node->set_location(old_index, old_element);
        if (rule == LBLK_RULE::NONE) {
            result.gid = g;
            result.status = {VCM_FIND_LOC_STATUS_FOUND, VCM_IMPLEMENT_STATUS_OK};
            return result;
        }
        result.status = {VCM_FIND_LOC_STATUS_IMPLEMENT,
                         is_ale_rule(rule) ? VCM_IMPLEMENT_STATUS_ALE : VCM_IMPLEMENT_STATUS_LAB};
    }
    if (!compatible)
        result.status = {VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE, VCM_IMPLEMENT_STATUS_OK};
    else if (!free)
        result.status = {VCM_FIND_LOC_STATUS_NO_EMPTY_SITE, VCM_IMPLEMENT_STATUS_OK};
    return result;
}

bool VCM::check_placement_legality(std::uint32_t gid, bool ale_rules, bool lab_rules) {
    if (is_stale()) return false;
    const LBLK_RULE rule = vcm_block_rule(m_env, gid);
    const bool legal = rule == LBLK_RULE::NONE || (is_ale_rule(rule) ? !ale_rules : !lab_rules);
    suite::record("VCM::check_placement_legality", gid, legal);
    return legal;
}

// ---- queries --------------------------------------------------------------------------

VCM_MODIFICATION_INFO VCM::get_modified_atoms() const {
    VCM_MODIFICATION_INFO info;
    for (CDB_ATOM_NODE* atom : m_journal->modified())
        if (atom->is_linked()) info.nodes.push_back(atom);
    return info;
}

void VCM::set_implement_skip_iu2b2(bool skip) {
    suite::record("VCM::set_implement_skip_iu2b2", skip);
    m_skip_iu2b2 = skip;
}

bool VCM::is_timing_dont_touch(const CDB_ATOM_NODE* node) const {
    if (node == nullptr) return false;
    return suite::script_bool("VCM::is_timing_dont_touch(" + label(node) + ")", false);
}

VCM_VELP_LEGALITY& VCM::get_velp_legality() {
    // A legality view reads the clock routing once: a new one after the
    // routing changed.
    if (m_velp_legality == nullptr || m_velp_generation != m_journal->routing_generation()) {
        m_velp_legality = std::make_unique<VCM_VELP_LEGALITY>(chip_of(m_env));
        m_velp_generation = m_journal->routing_generation();
    }
    return *m_velp_legality;
}

// Whether the register's global clock reaches the tile at (x, y): true for
// a clock that is not global or not routed on the clock network.
bool vcm_clock_reaches(FITCC_ENV* env, const CDB_ATOM_NODE* reg, int x, int y) {
    const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    const CDB_ATOM_OTERM* driver = clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (driver == nullptr || !clk->is_global()) return true;
    LCHIP_VELP_MANAGER manager(chip_of(env));
    std::vector<DYGR_CLOCK_REGION> regions;
    if (!manager.get_routed_clock_region(driver, &regions)) return true;
    return std::any_of(regions.begin(), regions.end(), [&](const DYGR_CLOCK_REGION& r) { return r.contains(x, y); });
}

// ---- implement's checks ------------------------------------------------------------

namespace {
// Whether a placed interconnect register sits on the route of its data
// driver (seen through unplaced registers, which are wires): held by the
// element it names, or moved to another element of that route that may
// hold it (the repopulation rule's, implement moves it there); one with no
// driver has no connection through it to leave.
bool velp_on_its_route(CDB_RE_ROUTING& routing, FITCC_ENV* env, const CDB_ATOM_NODE* reg) {
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* driver = d != nullptr ? cdb_velp_routed_source(d) : nullptr;
    if (driver == nullptr) return true;
    const int holder = cdb_velp_holder_node(routing, reg->get_output_term_by_type(CDB_OPORT_Q, 0));
    if (holder < 0) return false;
    if (routing.get_value(holder) != reg->get_location_index()) {
        const DEV_DEVICE* device = device_of(env);
        const DYGR_ROUTE_INFO* info = device != nullptr ? device->get_route_info() : nullptr;
        if (info == nullptr) return false;
        // Judged with the registers moved along the same route beside it,
        // as they will stand once all of them moved.
        const CDB_VELP_ROUTE_PLACER rule(routing, *info, chip_of(env));
        return !rule.find_on_route(rule.moved_run(const_cast<CDB_ATOM_NODE*>(reg)), nullptr).empty();
    }
    int source = routing.find_source_node(driver, CDB_ATOM_LOGICAL_PORT(driver));
    if (source < 0) source = cdb_velp_source_node(routing, driver);
    int n = holder;
    while (n != source && routing.parent(n) >= 0) n = routing.parent(n);
    return source >= 0 && n == source;
}
}  // namespace

// Whether the placed interconnect register reg holds an element of the
// tree of the driver that a box's or hierarchy port's terminal in front of
// it left for another one: reached from that terminal across the boundary
// directly or through placed interconnect registers (a pipeline behind a
// boundary port) that hold elements of the same tree.
bool VCM::behind_retargeted_terminal(const CDB_RE_ROUTING& routing, const CDB_ATOM_NODE* reg) const {
    const auto holds_element_of = [&](const CDB_ATOM_NODE* atom, int root) {
        if (!atom->is_linked() || !atom->is_interconnect_reg() || !dev_is_route_gid(atom->get_location_index()))
            return false;
        const int holder = cdb_velp_holder_node(routing, atom->get_output_term_by_type(CDB_OPORT_Q, 0));
        return holder >= 0 && routing.find_root(holder) == root;
    };
    for (const VCM_PENDING_REMOVAL& r : m_journal->pending()) {
        const CDB_ATOM_NODE* box = r.iterm->get_node();
        if (!box->is_linked() || suite::route_is_fabric_atom(box) || r.old_source == nullptr ||
            r.iterm->get_source() == nullptr || r.iterm->get_source() == r.old_source)
            continue;
        // The routed source of the driver left: across a boundary too.
        const CDB_ATOM_OTERM* old = r.old_source;
        if (!suite::route_is_fabric_atom(old->get_node())) {
            const CDB_ATOM_ITERM* across = cdb_hier_get_equivalent_iterm(old);
            old = across != nullptr ? cdb_velp_routed_source(across) : nullptr;
        }
        if (old == nullptr) continue;
        int top = routing.find_source_node(old, CDB_ATOM_LOGICAL_PORT(old));
        if (top < 0) top = cdb_velp_source_node(routing, old);
        if (top < 0) continue;
        const int root = routing.find_root(top);
        const std::vector<CDB_ATOM_ITERM*> across = suite::route_sinks_across_boundary(r.iterm);
        std::unordered_set<const CDB_ATOM_NODE*> seen;
        for (const CDB_ATOM_NODE* atom = reg; atom != nullptr && holds_element_of(atom, root) &&
                                              seen.insert(atom).second;) {
            const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(CDB_IPORT_D, 0);
            if (d == nullptr) break;
            if (std::find(across.begin(), across.end(), d) != across.end()) return true;
            const CDB_ATOM_OTERM* source = d->get_source(CDB_TRAVERSE::FLATTEN);
            atom = source != nullptr ? source->get_node() : nullptr;
        }
    }
    return false;
}

bool VCM::beside_removed_register(const CDB_ATOM_NODE* reg) const {
    if (!reg->is_linked() || !reg->is_interconnect_reg() || !dev_is_route_gid(reg->get_location_index())) return false;
    const CDB_CHIP_DB_ENTRY* chip = chip_of(m_env);
    CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    if (routing == nullptr) return false;
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    const std::vector<VCM_PENDING_REMOVAL>& pending = m_journal->pending();
    const auto any = [&](const auto& test) { return std::any_of(pending.begin(), pending.end(), test); };
    // Its data input taken from a driver that left the netlist, and the
    // element it holds off the new driver's route (a removal that handed
    // the route over to the new driver keeps it)...
    if (d != nullptr && any([&](const VCM_PENDING_REMOVAL& r) {
            return r.iterm == d && r.old_source != nullptr && r.old_source != d->get_source() &&
                   !r.old_source->get_node()->is_linked();
        }))
        return !velp_on_its_route(*routing, m_env, reg);
    // ...or behind a box's or hierarchy port's terminal that took another
    // driver, holding an element of the route the terminal left (through
    // the placed interconnect registers between them, which sit there too)...
    if (d != nullptr && behind_retargeted_terminal(*routing, reg)) return true;
    // ...or its output taken from a sink that left it and given that sink's
    // loads, which its route does not reach.
    const int output = q != nullptr ? cdb_velp_source_node(*routing, q) : -1;
    const auto below_output = [&](const CDB_ATOM_ITERM* t) {
        int n = routing->find_sink(t, CDB_ATOM_LOGICAL_PORT(t));
        while (n >= 0 && n != output) n = routing->parent(n);
        return n >= 0;
    };
    return q != nullptr &&
           any([&](const VCM_PENDING_REMOVAL& r) { return r.old_source == q && !r.iterm->get_node()->is_linked(); }) &&
           any([&](const VCM_PENDING_REMOVAL& r) {
               return r.old_source != q && r.iterm->get_node()->is_linked() && r.iterm->get_source() == q &&
                      !below_output(r.iterm);
           });
}

std::uint8_t VCM::check_changes() const {
    std::vector<CDB_ATOM_NODE*> changed = get_modified_atoms().nodes;
    // A changed terminal of a box or a hierarchy port changes the inputs of
    // the atoms it reaches across the boundary: they are checked as changed.
    for (CDB_ATOM_ITERM* t : m_journal->changed_iterms()) {
        if (!t->get_node()->is_linked() || suite::route_is_fabric_atom(t->get_node())) continue;
        for (CDB_ATOM_ITERM* sink : suite::route_sinks_across_boundary(t))
            if (std::find(changed.begin(), changed.end(), sink->get_node()) == changed.end())
                changed.push_back(sink->get_node());
    }
    const DEV_DEVICE* device = device_of(m_env);
    const auto placed_at = [&](const CDB_ATOM_NODE* atom) {
        const std::uint32_t at = atom->get_location_index();
        return at != CDB_ATOM_UNPLACED && !dev_is_route_gid(at) && device != nullptr && at < device->data().gid_count();
    };
    // Periphery nodes take connection changes only: their place and
    // parameters are the periphery's.
    for (const CDB_ATOM_NODE* atom : changed)
        if ((atom->is_io_pad() || atom->is_io_ibuf() || atom->is_io_obuf() || atom->is_pll() || atom->is_clkbuf()) &&
            m_journal->changed_beyond_connections(atom))
            return VCM_IMPLEMENT_STATUS_PERIPHERY;
    for (const CDB_ATOM_NODE* atom : changed)
        if (is_timing_dont_touch(atom)) return VCM_IMPLEMENT_STATUS_DONT_TOUCH_NODE;
    std::vector<LBLK_RULE> rules;
    for (const CDB_ATOM_NODE* atom : changed)
        rules.push_back(placed_at(atom) ? vcm_block_rule(m_env, atom->get_location_index()) : LBLK_RULE::NONE);
    for (LBLK_RULE rule : rules)
        if (rule != LBLK_RULE::NONE && is_ale_rule(rule)) return VCM_IMPLEMENT_STATUS_ALE;
    for (LBLK_RULE rule : rules)
        if (rule != LBLK_RULE::NONE) return VCM_IMPLEMENT_STATUS_LAB;
    for (const CDB_ATOM_NODE* atom : changed)
        if (atom->is_ff() && !atom->is_interconnect_reg() && placed_at(atom)) {
            const DEV_DEVICE_DATA& d = device->data();
            const std::uint32_t at = atom->get_location_index();
            if (!vcm_clock_reaches(m_env, atom, d.gid_x[at], d.gid_y[at])) return VCM_IMPLEMENT_STATUS_CLOCK_REGION;
        }
    for (const CDB_ATOM_NODE* atom : changed)
        if (atom->is_interconnect_reg() && atom->get_input_term_by_type(CDB_IPORT_CLK, 0) != nullptr &&
            atom->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_source() != nullptr &&
            !LCHIP_VELP_MANAGER::supports_core_atom_clock(atom))
            return VCM_IMPLEMENT_STATUS_VELP_CLOCK;
    // A placed interconnect register must still sit on the route of the
    // connection through it: it may move along that route, but routing
    // grows no tree to an element off it, nor from a new driver to the
    // element it holds.
    const CDB_CHIP_DB_ENTRY* chip = chip_of(m_env);
    CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    if (m_state == VCM_STATE::ROUTED && routing != nullptr)
        for (const CDB_ATOM_NODE* atom : changed)
            if (atom->is_interconnect_reg() && dev_is_route_gid(atom->get_location_index()) &&
                !beside_removed_register(atom) && !velp_on_its_route(*routing, m_env, atom))
                return VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE;
    return VCM_IMPLEMENT_STATUS_OK;
}
