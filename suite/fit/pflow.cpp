/*
 * Journals the periphery steps and wrapper calls, keeps the services a host installs, and answers
 * location questions from the fitter design. The current wrapper and the flow environment sit in
 * separate world slots. The constraint queries share one lookup through FITCC_ENV::s_env, and the
 * placement test adds device compatibility and occupancy to it.
 */
#include "suite/fit/pflow.h"

#include "suite/base/journal.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"

namespace {

// This wrapper is separate from the one installed in PFLOW_ENV: setting either leaves the other
// unchanged.
struct RCF_STATE {
    RCF_INTERFACE_WRAPPER* current = nullptr;
};

struct PFLOW_SLOT {
    PFLOW_ENV env;
};

}  // namespace

RCF_INTERFACE_WRAPPER* rcf_drl_rcf_wrapper_factory() {
    suite::record("rcf_drl_rcf_wrapper_factory");
    return new RCF_INTERFACE_WRAPPER();
}

void rcf_drl_rcf_wrapper_delete(RCF_INTERFACE_WRAPPER* wrapper) {
    suite::record("rcf_drl_rcf_wrapper_delete", wrapper ? "wrapper" : "null");
    RCF_STATE& st = suite::world_slot<RCF_STATE>();
    // Cleared before the delete so that the current pointer does not dangle. A null wrapper passes
    // through harmlessly, and a wrapper that is not current leaves the slot alone.
    if (st.current == wrapper) st.current = nullptr;
    delete wrapper;
}

RCF_INTERFACE_WRAPPER* rcf_drl_get_rcf_wrapper_ptr() {
    suite::record("rcf_drl_get_rcf_wrapper_ptr");
    return suite::world_slot<RCF_STATE>().current;
}

void rcf_drl_set_rcf_wrapper_ptr(RCF_INTERFACE_WRAPPER* wrapper) {
    suite::record("rcf_drl_set_rcf_wrapper_ptr", wrapper ? "wrapper" : "null");
    suite::world_slot<RCF_STATE>().current = wrapper;
}

PFLOW_ENV* PFLOW_ENV::get() { return &suite::world_slot<PFLOW_SLOT>().env; }

void PFLOW_ENV::set_dynamic_router_constraints(RCF_INTERFACE_WRAPPER* wrapper) {
    m_rcf.set("PFLOW_ENV::set_dynamic_router_constraints", "RCF_INTERFACE_WRAPPER", wrapper);
}

void PFLOW_ENV::set_mac_merge_estimator(PFLOW_MAC_MERGE_ESTIMATOR* estimator) {
    m_mac.set("PFLOW_ENV::set_mac_merge_estimator", "PFLOW_MAC_MERGE_ESTIMATOR", estimator);
}

void PFLOW_ENV::set_ram_estimator(PFLOW_RAM_ESTIMATOR* estimator) {
    m_ram.set("PFLOW_ENV::set_ram_estimator", "PFLOW_RAM_ESTIMATOR", estimator);
}

RCF_INTERFACE_WRAPPER* PFLOW_ENV::get_dynamic_router_constraints() const { return m_rcf.get(); }
PFLOW_MAC_MERGE_ESTIMATOR* PFLOW_ENV::get_mac_merge_estimator() const { return m_mac.get(); }
PFLOW_RAM_ESTIMATOR* PFLOW_ENV::get_ram_estimator() const { return m_ram.get(); }

bool PCC_PERIPH_FLOW::pre_regpack() {
    return suite::record_bool("PCC_PERIPH_FLOW::pre_regpack", true);
}

bool PCC_PERIPH_FLOW::post_plan_rerun_fpp() {
    return suite::record_bool("PCC_PERIPH_FLOW::post_plan_rerun_fpp", true);
}

bool PCC_PERIPH_FLOW::early_place_load() {
    return suite::record_bool("PCC_PERIPH_FLOW::early_place_load", true);
}

bool PCC_PERIPH_FLOW::late_place_load() { return suite::record_bool("PCC_PERIPH_FLOW::late_place_load", true); }

// A default box, which is empty, prints as "(0, 0) - (-1, -1)".
std::string FPP_BBOX::describe() const {
    return "(" + std::to_string(x1) + ", " + std::to_string(y1) + ") - (" + std::to_string(x2) + ", " +
           std::to_string(y2) + ")";
}

// ---- location constraints ------------------------------------------------------------------

namespace {

// Null covers a missing atom, environment or design as well as an atom without a constraint, so
// callers cannot tell these apart.
const FMAIN_LOCATION_CONSTRAINT* constraint_of(const CDB_ATOM_NODE* atom) {
    const FITCC_ENV* env = FITCC_ENV::s_env;
    if (atom == nullptr || env == nullptr || env->get_design() == nullptr) return nullptr;
    return env->get_design()->get_atom_location_constraint(atom->get_id());
}

}  // namespace

bool PFLOW_LOCATION_CONSTRAINTS::knows_atom(const CDB_ATOM_NODE* atom) const { return constraint_of(atom) != nullptr; }

bool PFLOW_LOCATION_CONSTRAINTS::get_fixed_location(const CDB_ATOM_NODE* atom, int* x, int* y, int* z) const {
    const FMAIN_LOCATION_CONSTRAINT* c = constraint_of(atom);
    if (c == nullptr) return false;
    // The first exact entry with non-negative x and y wins. The outputs are written only then, and
    // z takes l.sub unchecked, so it can be negative.
    for (const FMAIN_LOCKED_CONSTRAINT& l : c->locked_constraints())
        if (l.is_exact() && l.x >= 0 && l.y >= 0) {
            *x = l.x;
            *y = l.y;
            *z = l.sub;
            return true;
        }
    return false;
}

bool PFLOW_LOCATION_CONSTRAINTS::allows_atom_at(const CDB_ATOM_NODE* atom, DEV_GID gid) const {
    FITCC_ENV* env = FITCC_ENV::s_env;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The gid must be proved below gid_count here, because the code below indexes the device
    // arrays with it directly.
    if (atom == nullptr || env == nullptr || device == nullptr || !dev_is_place_gid(gid) ||
        gid >= device->data().gid_count() || env->get_device() == nullptr)
        return false;
    const DEV_DEVICE_DATA& d = device->data();
    // Only flip-flops pass their own mode to the compatibility check; other atoms pass
    // DEV_PHYS_IMPL_NONE.
    const DEV_PHYS_IMPL_ENUM mode = atom->is_ff() ? static_cast<DEV_PHYS_IMPL_ENUM>(atom->get_mode()) : DEV_PHYS_IMPL_NONE;
    const auto site_allows = [&](DEV_GID site) {
        const int x = d.gid_x[site], y = d.gid_y[site], sub = d.gid_sub[site];
        if (!env->get_device()->can_atom_type_and_mode_be_placed_at_location(atom->get_wysiwyg_type(), mode, x, y, sub))
            return false;
        // Free: no other atom sits there.
        if (PLACE_DB::get().is_initialized()) {
            // The atom itself is skipped, so the site it already occupies still counts as free.
            for (const CDB_ATOM_NODE* other : PLACE_DB::get().get_atoms(site))
                if (other != atom) return false;
        } else if (CDB_ATOM_NETLIST* top = env->get_atom_netlist()) {
            // Until the placement database is initialized, occupancy comes from the locations
            // stored on the atoms. This walks the whole flattened netlist for each site tried,
            // which adds up when a LAB's sites are tested in turn.
            for (const CDB_ATOM_NODE* other : top->nodes(CDB_TRAVERSE::FLATTEN))
                if (other != atom && other->get_location_element() != DEV_ELEMENT_INVALID &&
                    other->get_location_index() == site)
                    return false;
        }
        if (const FMAIN_LOCATION_CONSTRAINT* c = constraint_of(atom))
            for (const FMAIN_LOCKED_CONSTRAINT& l : c->locked_constraints()) {
                // An entry without boxes restricts nothing. All the others must hold together, so
                // one failing box refuses the site. Bounds are inclusive: a box with x from 3 to 5
                // takes 5 and refuses 6.
                if (l.get_box_count() == 0) continue;
                if (x < l.get_xmin() || x > l.get_xmax() || y < l.get_ymin() || y > l.get_ymax()) return false;
                // A negative sub in an exact entry leaves the sub-location open.
                if (l.is_exact() && l.sub >= 0 && l.sub != sub) return false;
            }
        return true;
    };
    // A sub-location other than 0xFFFF means the gid is itself a site and is tested directly.
    if (d.gid_sub[gid] != 0xFFFF) return site_allows(gid);
    // A logic cell may sit on a LAB's block (the site follows from its
    // route once the LAB's sites are assigned) when one of the block's
    // sites would take it.
    if (!atom->is_lcell() || device->get_place_info()->get_element(gid) != DEV_ELEMENT_LAB) return false;
    // Relies on a block's sites directly following it in gid order, as the scan stops at the first
    // gid of another block. For block 100 with sites 101 to 110 it ends at 111, or earlier at the
    // first site that accepts the atom.
    for (DEV_GID site = gid + 1; site < d.gid_count() && d.gid_block[site] == gid; ++site)
        if (site_allows(site)) return true;
    return false;
}
