/*
 * Owns the timing netlist in memory, its last analysis and its disk copy. A build or install puts
 * new contents into the existing netlist object, raises the generation and hands the corners to
 * the corner manager; the refresh functions change delays in place and renew the analysis with the
 * constraints stored by the last run. The disk file holds the cookie, mode, corners and borrow
 * entries but no delays, so reading it back ends in a rebuild from the open design.
 */
#include "suite/timing/tdb_manager.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dev.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/timing/sta_borrow.h"
#include "suite/timing/tdb_corner.h"

namespace fs = std::filesystem;

namespace {

// The text goes in as an argument and not as the template, so a percent sign in a path is not
// taken for a placeholder.
void post_error(const std::string& text) {
    MSG_E msg;
    msg.fill_args("%1!s!", text);
    msg.post();
}

}  // namespace

std::uint64_t tdb_current_design_cookie() {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    return design ? design->get_design_cookie() : 0;
}

TDB_MANAGER* TDB_MANAGER::get() { return &suite::world_slot<TDB_MANAGER>(); }

void TDB_MANAGER::build_tdb_netlist(CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing, const DEV_DEVICE& device,
                                    const std::vector<TDB_TIMING_MODEL>& corners, bool retimer_mode) {
    // A rebuild of the same design's netlist keeps the corner a user or a
    // step chose; a first build, or one of another design, starts at the
    // first corner.
    TDB_CORNER_MANAGER* corner_manager = TDB_CORNER_MANAGER::get();
    const KHD_ROOT* root = KHD_ROOT::get();
    const std::uint64_t project = root != nullptr ? root->get_serial() : 0;
    // Must be worked out before m_built and the two origin fields are overwritten below. The
    // project serial is compared as well because another project's netlist could come to lie at
    // the same address.
    const bool same_design = has_tdb_netlist() && m_built_top == &top && m_built_project == project;
    // Read now, since set_loaded_timing_models below moves the current corner back to the first.
    const TDB_TIMING_MODEL chosen = corner_manager->get_current_corner();
    m_analysis.reset();
    TDB_BUILT_NETLIST built = suite::tdb_build_timing_netlist(top, routing, device, corners);
    // The design's netlist object stays: holders of it see the new build.
    if (m_built.netlist) {
        // After the swap the old object holds the new contents; moving it back into built lets the
        // assignment below take over the other new members while the netlist's address stays the
        // same. The old contents go away with the newly built object.
        m_built.netlist->swap_contents(*built.netlist);
        built.netlist = std::move(m_built.netlist);
    }
    m_built = std::move(built);
    m_corners = corners;
    m_retimer_mode = retimer_mode;
    ++m_generation;
    m_corners_for_analysis.clear();
    m_built_top = &top;
    m_built_project = project;
    corner_manager->set_loaded_timing_models(corners);
    // With corners A, B, C and B chosen before, loading has just set A, and change_corner(B) sets
    // index 1. If the new list lacks B, A stays current. This has to follow the assignment of
    // m_built, because change_corner fetches the netlist from this manager to update its edge
    // records.
    if (same_design && corner_manager->has_corner(chosen) && !(corner_manager->get_current_corner() == chosen))
        (void)corner_manager->change_corner(chosen);
}

// ---- hand-made timing graphs ----
void TDB_MANAGER::install_tdb_netlist(TDB_BUILT_NETLIST built, const std::vector<TDB_TIMING_MODEL>& corners,
                                      std::unique_ptr<STA_RESULT> analysis) {
    // Swapping needs two netlists. With none in memory the new object is simply moved in, and with
    // none in built the manager ends up without a netlist.
    if (m_built.netlist && built.netlist) {
        m_built.netlist->swap_contents(*built.netlist);
        built.netlist = std::move(m_built.netlist);
    }
    m_built = std::move(built);
    // As a real top netlist never has a null address, the next build_tdb_netlist does not count as
    // a rebuild and starts at the first corner.
    m_built_top = nullptr;  // a hand-made graph is no design's build
    m_analysis = std::move(analysis);
    m_corners = corners;
    m_retimer_mode = false;
    ++m_generation;
    m_corners_for_analysis.clear();
    TDB_CORNER_MANAGER::get()->set_loaded_timing_models(corners);
}
// ---- end hand-made timing graphs ----

bool TDB_MANAGER::build_tdb_netlist_of_current_design(const std::vector<TDB_TIMING_MODEL>& corners,
                                                      bool retimer_mode) {
    const KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    // Design, netlist and device are required and nothing is changed when one is missing. Chip
    // routing is optional: without a chip entry the build gets a null routing.
    if (top == nullptr || top->get_netlist() == nullptr || device == nullptr) return false;
    const CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    build_tdb_netlist(*top->get_netlist(), chip ? chip->get_routing() : nullptr, *device, corners, retimer_mode);
    return true;
}

void TDB_MANAGER::delete_tdb_netlist() {
    m_analysis.reset();
    // Drops the netlist object itself, where a build would have kept it. A pointer taken earlier
    // from get_tdb_netlist must not be used after this; the raised generation is how a holder can
    // tell.
    m_built = TDB_BUILT_NETLIST();
    m_built_top = nullptr;
    m_corners.clear();
    m_retimer_mode = false;
    ++m_generation;
    m_corners_for_analysis.clear();
    TDB_CORNER_MANAGER::get()->set_loaded_timing_models({});
}

bool TDB_MANAGER::run_analysis() {
    // A hand-made graph's slacks were given; there is nothing to compute.
    if (m_analysis && m_analysis->given_slacks) return true;
    STA_CONSTRAINTS constraints;
    const KHD_ROOT* root = KHD_ROOT::get();
    // Without a project folder the constraints stay empty and the analysis still runs.
    if (root != nullptr && !root->get_project_dir().empty()) {
        std::string error;
        if (!suite::sta_read_constraints_file(root->get_project_dir() + "/" + root->get_revision() + ".sdc",
                                              &constraints, &error)) {
            // Every rebuild reads the file again: say it once.
            if (error != m_last_constraints_error) post_error(error);
            // Only the latest error text is kept for the comparison: errors A, A, B, A in a row
            // post A, B and A. The previous analysis is left in place on this path.
            m_last_constraints_error = error;
            return false;
        }
        // A port name that names no pin is likely a typing error; every
        // analysis reads the file again, so each is said once.
        if (const KHD_DESIGN* design = root->get_design(""); design != nullptr)
            if (const KHD_PARTITION* top = design->get_top_partition(); top != nullptr && top->get_netlist() != nullptr)
                for (const std::string& w : suite::sta_unmatched_port_patterns(constraints, *top->get_netlist()))
                    if (m_port_warnings.insert(w).second) {
                        MSG_W msg;
                        msg.fill_args("%1!s!", w);
                        msg.post();
                    }
    }
    return run_analysis(constraints);
}

bool TDB_MANAGER::run_analysis(const STA_CONSTRAINTS& constraints) {
    const KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    if (!has_tdb_netlist() || top == nullptr || top->get_netlist() == nullptr) return false;
    m_analysis = std::make_unique<STA_RESULT>(suite::sta_analyze(m_built, *top->get_netlist(), constraints));
    // Kept for the in-place refreshes below, which analyse again with these constraints and do not
    // read the file.
    m_analysis_constraints = constraints;
    return true;
}

// ---- rebuild of single terminals ----
bool TDB_MANAGER::rebuild_interconnect_edges(const std::vector<CDB_ATOM_OTERM*>& oterms) {
    const KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    if (!has_tdb_netlist() || top == nullptr || top->get_netlist() == nullptr || device == nullptr) return false;
    const CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    // Works on m_built directly, so the netlist object, the corners and the generation stay as
    // they were.
    suite::tdb_rebuild_interconnect_edges(m_built, *top->get_netlist(), chip ? chip->get_routing() : nullptr, *device,
                                          oterms);
    // The old slacks no longer match the rebuilt edges. A constraints file edited meanwhile has no
    // effect here; that takes run_analysis().
    if (m_analysis)
        m_analysis = std::make_unique<STA_RESULT>(
            suite::sta_analyze(m_built, *top->get_netlist(), m_analysis_constraints));
    return true;
}

// ---- delay pass ----
bool TDB_MANAGER::refresh_all_interconnect_delays() {
    const KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    if (!has_tdb_netlist() || top == nullptr || top->get_netlist() == nullptr || device == nullptr) return false;
    const CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    std::vector<CDB_ATOM_OTERM*> oterms;
    // The flattened traversal also reaches atoms inside lower partitions, so the output terminals
    // of the whole design are collected.
    for (CDB_ATOM_NODE* atom : top->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_OTERM* ot : atom->oterms()) oterms.push_back(ot);
    const std::vector<int> changed = suite::tdb_refresh_interconnect_delays(
        m_built, *top->get_netlist(), chip ? chip->get_routing() : nullptr, *device, oterms);
    // The analysis is costly enough to skip when no delay changed. Given slacks of a hand-made
    // graph are kept, as they were not computed from delays.
    if (!changed.empty() && m_analysis && !m_analysis->given_slacks)
        m_analysis = std::make_unique<STA_RESULT>(
            suite::sta_analyze(m_built, *top->get_netlist(), m_analysis_constraints));
    return true;
}
// ---- end delay pass ----

std::string TDB_MANAGER::get_disk_path() {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    // A design can only come from a root, so this test also covers a null root before it is
    // dereferenced.
    if (design == nullptr || root->get_project_dir().empty()) return "";
    const std::string snapshot = design->get_current_settings()->get_path().get_snapshot();
    if (snapshot.empty()) return "";
    return root->get_project_dir() + "/db/" + root->get_revision() + "/" + snapshot + "/timing.json";
}

bool TDB_MANAGER::write_tdb_netlist_to_disk() {
    const std::string path = get_disk_path();
    // Journalled before the checks, so a call that writes nothing is recorded too. The name shown
    // is the folder holding the file: for "db/r1/final/timing.json" it is "final".
    suite::journal_add(suite::journal_format("TDB_MANAGER::write_tdb_netlist_to_disk") + " -> " +
                       (path.empty() ? std::string("none") : fs::path(path).parent_path().filename().string()));
    if (!has_tdb_netlist()) return false;
    if (path.empty()) return true;  // nothing on disk to keep in step
    nlohmann::ordered_json j;
    j["format"] = TDB_DISK_FORMAT;
    j["version"] = TDB_DISK_VERSION;
    j["cookie"] = tdb_current_design_cookie();
    j["retimer_mode"] = m_retimer_mode;
    // Written from m_corners, which erase_corner does not touch, so erased corners remain in the
    // file.
    j["corners"] = nlohmann::json::array();
    for (const TDB_TIMING_MODEL& m : m_corners)
        j["corners"].push_back({{"type", m.type}, {"speed", m.speed}, {"mv", m.mv}, {"temperature", m.temperature}});
    // The borrow the analysis credits, so a reload gives the same slacks.
    const auto borrow = suite::sta_borrow_export();
    // The key is left out when there is nothing to store; read_disk treats it as optional.
    if (!borrow.empty()) {
        nlohmann::ordered_json b = nlohmann::ordered_json::object();
        for (const auto& db : borrow) b[db.first] = db.second;
        j["borrow"] = b;
    }
    std::error_code ec;
    // The error code keeps this from throwing and is not examined: if the folder could not be
    // made, the write below fails and reports it.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string error;
    if (!suite::fio_write_text_replacing(path, j.dump(1) + "\n", &error)) {
        post_error(path + ": cannot write the timing netlist");
        return false;
    }
    return true;
}

bool TDB_MANAGER::read_disk(DISK* disk) {
    const std::string path = get_disk_path();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        // A missing key or a wrong type throws in at() or get() and ends in the catch below as an
        // unreadable file. Only the mode and the borrow entries may be absent.
        if (j.at("format").get<std::string>() != TDB_DISK_FORMAT || j.at("version").get<int>() != TDB_DISK_VERSION)
            return false;
        disk->cookie = j.at("cookie").get<std::uint64_t>();
        disk->retimer_mode = j.value("retimer_mode", false);
        for (const auto& c : j.at("corners"))
            disk->corners.push_back(TDB_TIMING_MODEL{c.at("type").get<int>(), c.at("speed").get<int>(),
                                                     c.at("mv").get<int>(), c.at("temperature").get<int>()});
        if (j.contains("borrow"))
            for (const auto& [corner, entries] : j.at("borrow").items())
                disk->borrow[corner] = entries.get<std::vector<std::array<int, 3>>>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // Checked last, so disk is already filled when this gives false; callers must use its contents
    // only after true.
    return disk->cookie == tdb_current_design_cookie();
}

bool TDB_MANAGER::read_tdb_netlist_from_disk(bool flag) {
    suite::record("TDB_MANAGER::read_tdb_netlist_from_disk", flag);
    DISK disk;
    if (!read_disk(&disk)) return false;
    // Imported ahead of the rebuild so that the next analysis can credit it. The rebuild itself
    // leaves no analysis: get_analysis is null until one is run.
    suite::sta_borrow_import(disk.borrow);
    return build_tdb_netlist_of_current_design(disk.corners, disk.retimer_mode);
}

bool TDB_MANAGER::refresh_pulse_delays(const std::vector<CDB_ATOM_NODE*>& atoms) {
    const KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    if (!has_tdb_netlist() || device == nullptr) return false;
    // The refresh stands first in the condition so that it runs in any case; the rest only decides
    // whether to analyse again. A missing top netlist therefore skips the analysis but still gives
    // true. The free function is used for the models because the member would add a journal entry.
    if (suite::tdb_refresh_pulse_delays(m_built, *device, tdb_loaded_timing_models(), atoms) > 0 && m_analysis &&
        top != nullptr && top->get_netlist() != nullptr && !m_analysis->given_slacks)
        m_analysis = std::make_unique<STA_RESULT>(
            suite::sta_analyze(m_built, *top->get_netlist(), m_analysis_constraints));
    return true;
}

bool TDB_MANAGER::read_tdb_netlist_from_disk() {
    suite::record("TDB_MANAGER::read_tdb_netlist_from_disk");
    DISK disk;
    if (!read_disk(&disk)) return false;
    suite::sta_borrow_import(disk.borrow);
    return build_tdb_netlist_of_current_design(disk.corners, disk.retimer_mode);
}

bool TDB_MANAGER::delete_tdb_netlist_from_disk() {
    suite::record("TDB_MANAGER::delete_tdb_netlist_from_disk");
    const std::string path = get_disk_path();
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
    // Judged by whether the file is there and not by what remove returned, so a copy that never
    // existed counts as deleted, as does an empty path.
    return path.empty() || !fs::exists(path, ec);
}

bool TDB_MANAGER::read_tdb_corners_from_disk(const std::vector<TDB_TIMING_MODEL>& models) {
    std::string text = "{";
    for (std::size_t i = 0; i < models.size(); ++i) text += (i ? "," : "") + models[i].get_debug_string();
    suite::record("TDB_MANAGER::read_tdb_corners_from_disk", text + "}");
    DISK disk;
    // The disk copy serves only as a condition here: its corners and borrow entries are not used,
    // and the rebuild takes the models passed in.
    if (!has_tdb_netlist() || !read_disk(&disk)) return false;
    return build_tdb_netlist_of_current_design(models, m_retimer_mode);
}

bool TDB_MANAGER::read_corners_from_disk(std::vector<TDB_TIMING_MODEL>* corners) {
    DISK disk;
    // On failure the caller's list is left as it was.
    if (!read_disk(&disk)) return false;
    *corners = disk.corners;
    return true;
}
