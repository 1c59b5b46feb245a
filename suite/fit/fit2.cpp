#include "suite/fit/fit2.h"

#include <filesystem>
#include <memory>

#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_place.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb_manager.h"

namespace {

using SNAP = KHD_SNAPSHOT_BASE;

struct STAGE_RECORD {
    const char* name;
    std::vector<SNAP::ENUM> loads;  // by preference
    SNAP::ENUM commits;
};

// Indexed by stage number. Finalize and fast-forward prefer the retimed
// design and fall back to the routed one on devices without retiming.
const STAGE_RECORD& stage_record(FIT2_ENV::STAGE stage) {
    static const STAGE_RECORD records[FIT2_ENV::STAGE_COUNT] = {
        {"none", {}, SNAP::NONE},
        {"plan", {SNAP::SYNTHESIZED}, SNAP::PLANNED},
        {"post_plan", {SNAP::PLANNED}, SNAP::PLANNED},
        {"early_place", {SNAP::PLANNED}, SNAP::EARLY_PLACED},
        {"place", {SNAP::PLANNED}, SNAP::PLACED},
        {"post_place", {SNAP::PLACED}, SNAP::PLACED},
        {"route", {SNAP::PLACED}, SNAP::ROUTED},
        {"retime", {SNAP::ROUTED}, SNAP::RETIMED},
        {"fastforward", {SNAP::RETIMED, SNAP::ROUTED}, SNAP::FASTFORWARD},
        {"finalize", {SNAP::RETIMED, SNAP::ROUTED}, SNAP::FINAL},
    };
    const int n = static_cast<int>(stage);
    if (n <= FIT2_ENV::STAGE_NONE || n >= FIT2_ENV::STAGE_COUNT) KORVANE_FAIL_IN("SUITE", "stage " + std::to_string(n));
    return records[n];
}

struct FIT2_SLOT {
    std::unique_ptr<FIT2_ENV> env;
};

const char* snapshot_name(SNAP::ENUM s) { return SNAP::names[s]; }

bool snapshot_on_disk(const KHD_ROOT& root, SNAP::ENUM s) {
    return std::filesystem::is_regular_file(std::filesystem::path(root.get_project_dir()) / "db" /
                                            root.get_revision() / snapshot_name(s) / "design.json");
}

// Deletes an object made here unless it went away through another owner.
template <class T>
void release(T*& object, suite::LEDGER_REF& ref) {
    const suite::LEDGER_REF now = suite::ledger_ref(object);
    if (object != nullptr && now && now.serial == ref.serial) delete object;
    object = nullptr;
    ref = suite::LEDGER_REF();
}

}  // namespace

FIT2_ENV* FIT2_ENV::get(Tcl_Interp* interp) {
    if (interp == nullptr) {
        FIT2_SLOT* slot = suite::world().find<FIT2_SLOT>();
        return slot ? slot->env.get() : nullptr;
    }
    FIT2_SLOT& slot = suite::world_slot<FIT2_SLOT>();
    if (!slot.env) slot.env = std::make_unique<FIT2_ENV>();
    return slot.env.get();
}

FIT2_ENV::STAGE FIT2_ENV::parse_stage_name(const std::string& name, bool* ok) {
    for (int s = STAGE_PLAN; s < STAGE_COUNT; ++s)
        if (name == stage_record(static_cast<STAGE>(s)).name) {
            if (ok) *ok = true;
            return static_cast<STAGE>(s);
        }
    if (ok) *ok = false;
    return STAGE_NONE;
}

const char* FIT2_ENV::stage_name(STAGE stage) {
    if (stage == STAGE_NONE) return "none";
    if (stage < STAGE_NONE || stage >= STAGE_COUNT) return "";
    return stage_record(stage).name;
}

std::vector<KHD_SNAPSHOT_BASE::ENUM> FIT2_ENV::get_load_snapshots(STAGE stage) { return stage_record(stage).loads; }

KHD_SNAPSHOT_BASE::ENUM FIT2_ENV::get_commit_snapshot(STAGE stage) { return stage_record(stage).commits; }

// A fitter netlist still open here when the world resets stays a reported
// leak: the ledger may already be gone, so nothing is deleted.
FIT2_ENV::~FIT2_ENV() = default;

namespace {

// Snapshots keep locations, not the early-placement estimates: a placed
// stage takes each atom's site as its early-placement location, so delay
// estimates and inspection see the loaded placement.
void set_eplace_locations_from_sites(CDB_ATOM_NETLIST* netlist) {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (netlist == nullptr || device == nullptr) return;
    const DYGR_PLACE_INFO* place = device->get_place_info();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const std::uint32_t gid = atom->get_location_index();
        if (gid == CDB_ATOM_UNPLACED || (gid & 0x80000000u) != 0 || gid >= place->get_gid_count()) continue;
        atom->set_eplace_location(place->get_x(gid), place->get_y(gid));
    }
}

}  // namespace

bool FIT2_ENV::create_fitter_netlist(STAGE stage, const std::string& snapshot, bool eco_internal_flow,
                                     std::string* error) {
    const std::vector<SNAP::ENUM> loads = get_load_snapshots(stage);
    // The old netlist goes first: a reload replaces the netlists it refers to.
    delete_fitter_netlist();
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr) {
        *error = "no open project";
        return false;
    }
    const bool on_disk = !root->get_project_dir().empty();
    SNAP::ENUM load = SNAP::NONE;
    if (!snapshot.empty()) {
        KHD_SNAPSHOT named;
        bool ok = false;
        named.from_string(snapshot, &ok);
        if (!ok || named.value() < SNAP::SOURCE || named.value() > SNAP::FINAL) {
            *error = "unknown snapshot \"" + snapshot + "\"";
            return false;
        }
        load = named.value();
        if (on_disk && !snapshot_on_disk(*root, load)) {
            *error = "revision " + root->get_revision() + " has no snapshot " + snapshot;
            return false;
        }
    } else if (!on_disk) {
        load = loads.front();
    } else {
        for (SNAP::ENUM s : loads)
            if (snapshot_on_disk(*root, s)) {
                load = s;
                break;
            }
        if (load == SNAP::NONE) {
            std::string names;
            for (SNAP::ENUM s : loads) names += (names.empty() ? "" : " or ") + std::string(snapshot_name(s));
            *error = "revision " + root->get_revision() + " has no snapshot " + names + " for stage " +
                     stage_name(stage);
            return false;
        }
    }
    // A project kept in memory has no snapshots to read: its design is taken
    // as the loaded one.
    KHD_DATABASE_UTILS utils = design->get_database_utils();
    if (!utils.set_current_snapshot(load, on_disk, true)) {
        *error = std::string("cannot load snapshot ") + snapshot_name(load);
        return false;
    }
    m_cmp = new CMP_FACADE();
    m_cmp_ref = suite::ledger_ref(m_cmp);
    m_env = new FITCC_ENV(m_cmp, 0, fsac_device_factory_fn);
    m_env_ref = suite::ledger_ref(m_env);
    if (suite::dbcm_load_bundle(m_env->get_atom_netlist(), design->get_part()) == nullptr) {
        *error = "no chip model for part " + design->get_part();
        delete_fitter_netlist();
        return false;
    }
    // ---- port maps and placement database of the loaded netlist ----
    // What a fit left in memory is rebuilt from the loaded locations, so
    // inspection sees the stage as the fit left it. Port maps exist as soon
    // as anything is placed (a fit fills them after planning), so that
    // passes before placement find the periphery's pins.
    m_env->refill_port_maps();
    if (load >= SNAP::PLACED) {
        // The estimates follow from the snapshot's own sites: the design is
        // still the one read, and keeps the cookie its snapshot and the
        // timing netlist's disk copy were written with (else that copy is
        // taken for a stale one and never read).
        const bool as_read = design->get_snapshot_cookie() != 0 &&
                             design->get_design_cookie() == design->get_snapshot_cookie();
        set_eplace_locations_from_sites(m_env->get_atom_netlist());
        if (as_read) design->set_snapshot_cookie(design->get_snapshot_cookie());
    }
    if (PLACE_DB::get().get_netlist() != m_env->get_atom_netlist()) PLACE_DB::get().initialize(m_env->get_atom_netlist());
    // ---- end of port maps and placement database ----
    // The placer facade of the stage, unless one is installed already.
    if (FMAIN_ENV::get_vpr_facade() == nullptr) {
        FMAIN_ENV::set_vpr20k_facade();
        m_vpr = FMAIN_ENV::get_vpr_facade();
        m_vpr_ref = suite::ledger_ref(m_vpr);
    }
    m_current_stage = stage;
    m_commit_flag = false;
    m_loaded = load;
    // Each stage's netlist may have its routing written back once.
    CDB_RE_ROUTING_INI::set_use_cdb_re_routing(true);
    m_eco_internal_flow = eco_internal_flow;
    // ---- timing netlist of the loaded snapshot ----
    // The snapshot's timing netlist comes with it (rebuilt over the loaded
    // design at its corners). Without one, a netlist still in memory refers
    // to the netlists the load replaced and goes.
    if (on_disk && !TDB_MANAGER::get()->read_tdb_netlist_from_disk() && TDB_MANAGER::get()->has_tdb_netlist())
        TDB_MANAGER::get()->delete_tdb_netlist();
    // ---- end timing netlist of the loaded snapshot ----
    suite::record("FIT2_ENV::create_fitter_netlist", stage_name(stage), snapshot_name(load), eco_internal_flow);
    // Planning places the periphery of the netlist the plan stage starts from.
    if (stage == STAGE_PLAN && !suite::plan_periphery(error)) {
        *error = "periphery planning: " + *error;
        delete_fitter_netlist();
        return false;
    }
    if (stage == STAGE_PLAN) m_env->refill_port_maps();  // the planned periphery's pins
    return true;
}

bool FIT2_ENV::commit_fitter_netlist(std::string* error) {
    if (!has_fitter_netlist() || m_current_stage == STAGE_NONE) {
        *error = "no fitter netlist";
        return false;
    }
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr) {
        *error = "no open project";
        return false;
    }
    const SNAP::ENUM target = get_commit_snapshot(m_current_stage);
    suite::record("FIT2_ENV::commit_fitter_netlist", stage_name(m_current_stage), snapshot_name(target));
    KHD_DATABASE_UTILS utils = design->get_database_utils();
    const KHD_SNAPSHOT before = utils.get_current_snapshot();
    utils.set_current_snapshot(target, false, true);
    if (!utils.commit_design(true)) {
        // The design stays where it was: nothing of it is in the target.
        if (before.value() >= SNAP::SOURCE && before.value() <= SNAP::FINAL)
            utils.set_current_snapshot(before, false, true);
        *error = std::string("cannot write snapshot ") + snapshot_name(target);
        return false;
    }
    // A loaded timing netlist goes with the snapshot (corners and the
    // design's cookie as committed): a reload then has it back, also when
    // the commit changed the design or made a snapshot that had no copy.
    if (TDB_MANAGER::get()->has_tdb_netlist()) (void)TDB_MANAGER::get()->write_tdb_netlist_to_disk();
    m_commit_flag = true;
    return true;
}

void FIT2_ENV::delete_fitter_netlist() {
    if (!has_fitter_netlist()) return;
    suite::record("FIT2_ENV::delete_fitter_netlist", stage_name(m_current_stage));
    // The environment refers to the facade.
    if (m_vpr != nullptr && FMAIN_ENV::get_vpr_facade() == m_vpr) {
        m_vpr->unload();
        FMAIN_ENV::clear_vpr_facade();
    }
    release(m_vpr, m_vpr_ref);
    release(m_env, m_env_ref);
    release(m_cmp, m_cmp_ref);
    m_current_stage = STAGE_NONE;
    m_commit_flag = false;
    m_loaded = SNAP::NONE;
    m_eco_internal_flow = false;
}
