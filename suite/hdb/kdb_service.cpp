/*
 * Answers lookups of paths and models against the open project's design. A path is answered for
 * when it has the revision of the open project and its snapshot was committed, which is known from
 * the design's own commits or from the files in the project folder. open_capsule repeats those
 * checks on the path it is given and wraps the project's namespace in a new model.
 */
#include "suite/hdb/kdb_service.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/hdb/khd.h"

const char* const HDB_MODEL::s_model_type_string = "HDB_MODEL";

HDB_MODEL::HDB_MODEL(HDB_NAMESPACE* name_space) : KDB_MODEL(s_model_type_string), m_namespace(name_space) {}

HDB_MODEL::~HDB_MODEL() = default;

namespace {

// The open project's design, when the path is of its revision.
KHD_DESIGN* design_of(const KDB_PATH& path) {
    KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || path.get_revision() != root->get_revision()) return nullptr;
    return root->get_design();
}

// The snapshot was committed: its folder in the project holds a complete
// snapshot, or this process committed it.
bool snapshot_committed(KHD_DESIGN* design, const std::string& snapshot) {
    if (snapshot.empty()) return false;
    if (design->has_committed(snapshot)) return true;
    // has_committed knows the commits made through this design object. For snapshots from earlier
    // runs the top partition's netlist file stands for the whole snapshot.
    const KHD_PARTITION* top = design->get_top_partition();
    if (top == nullptr) return false;
    KDB_PATH netlist = design->model_path(top->get_name(), "netlist");
    netlist.set_snapshot(snapshot);
    return design->get_database_utils().model_exists(netlist);
}

}  // namespace

KDB_PATH KDB_SERVICE::get_current_path(const std::string& model) const {
    suite::record("KDB_SERVICE::get_current_path", model);
    KDB_PATH path;
    // Without an open design the path stays empty except for the model name.
    if (KHD_ROOT* root = KHD_ROOT::get())
        if (KHD_DESIGN* design = root->get_design()) path = design->get_current_path();
    path.set(KDB_PATH::PARTITION, "");
    path.set(KDB_PATH::MODEL, model);
    return path;
}

bool KDB_SERVICE::get_previous_path(const KDB_PATH& path, int mode, KDB_PATH* previous) const {
    suite::record("KDB_SERVICE::get_previous_path", path.as_string(), mode);
    if (mode != KDB_LOOKUP_PREVIOUS_COMPILATION) return false;
    KHD_DESIGN* design = design_of(path);
    if (design == nullptr || !snapshot_committed(design, path.get_snapshot())) return false;
    // For "names" a committed snapshot is enough. Other models must have their file, so a project
    // without a folder finds only "names". *previous is written on success alone.
    if (path.get_model() != "names" && !design->get_database_utils().model_exists(path)) return false;
    *previous = path;
    return true;
}

std::unique_ptr<KDB_MODEL> KDB_SERVICE::open_capsule(const KDB_PATH& path) const {
    KHD_DESIGN* design = design_of(path);
    if (design == nullptr || path.get_model() != "names" || !snapshot_committed(design, path.get_snapshot()))
        return nullptr;
    auto model = std::make_unique<HDB_MODEL>(KHD_ROOT::get()->get_namespace());
    model->set_path(path);
    return model;
}

KDB_SERVICE* kdb_get_default_service() {
    if (KHD_ROOT::get() == nullptr) return nullptr;
    return &suite::world_slot<KDB_SERVICE>();
}
