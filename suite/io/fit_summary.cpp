/*
 * Builds a plain-text report of a fit from the open project's design and the current timing
 * analysis, and writes it to the project's output directory. Gathering, formatting and writing are
 * separate steps: fit_summary_timing copies slacks into rows, fit_summary_text renders those rows
 * with status, error count and device use, and fit_summary_write stores the finished text. The
 * design, device and analysis come from process-wide objects, so they must be loaded before the
 * call that reads them; where one is absent, its part of the report is left out or marked as not
 * analysed.
 */
#include "suite/io/fit_summary.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "h/tdb_netlist_edges_sys.h"
#include "suite/base/fio.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/khd.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace fs = std::filesystem;

namespace suite {

namespace {

// Turns picoseconds into nanoseconds with three decimals, so -1250 gives "-1.250". The
// TDB_NO_SLACK marker becomes "-" so that it is not printed as a number.
std::string ns(std::int32_t ps) {
    if (ps == TDB_NO_SLACK) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ps / 1000.0);
    return buf;
}

// Atoms by kind, then the sites and blocks holding an atom of the design
// against the device's.
void write_utilisation(std::ostream& out, const KHD_DESIGN& design) {
    std::size_t atoms = 0;
    const std::map<std::string, int> by_kind = fit_summary_atoms_by_kind(design, &atoms);
    out << "Atoms: " << atoms << "\n";
    for (const auto& [kind, n] : by_kind) out << "    " << kind << ": " << n << "\n";
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO* place = device ? device->get_place_info() : nullptr;
    // Without a current device or its place data the report keeps the atom counts and omits the
    // use lines.
    if (place == nullptr) return;
    // Sets, because many atoms can fall in one block and it must count once.
    std::set<DEV_GID> sites, blocks, dsp_blocks;
    for (const KHD_PARTITION* p : design.get_partitions()) {
        if (p->get_netlist() == nullptr) continue;
        for (const CDB_ATOM_NODE* a : p->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL)) {
            // The range test comes before is_block, which is therefore asked only about indices
            // below the gid count. A location that is itself a block is skipped too, so only atoms
            // on individual sites count.
            const std::uint32_t loc = a->get_location_index();
            // Atoms on routing elements (interconnect registers) take no site.
            if (loc == CDB_ATOM_UNPLACED || loc >= place->get_gid_count() || place->is_block(loc)) continue;
            sites.insert(loc);
            blocks.insert(place->get_block_gid(loc));
            if (place->get_element(place->get_block_gid(loc)) == DEV_ELEMENT_DSP)
                dsp_blocks.insert(place->get_block_gid(loc));
        }
    }
    std::uint32_t device_blocks = 0, device_sites = 0;
    fit_summary_device_places(*place, &device_blocks, &device_sites);
    out << "Blocks used: " << blocks.size() << " of " << device_blocks << "\n";
    out << "Sites used: " << sites.size() << " of " << device_sites << "\n";
    std::size_t device_dsp_blocks = 0;
    // The DSP gids are filtered with is_block so that the total is in blocks, the same unit as
    // dsp_blocks.
    for (DEV_GID g : place->gids(DEV_ELEMENT_DSP)) device_dsp_blocks += place->is_block(g) ? 1 : 0;
    out << "DSP blocks used: " << dsp_blocks.size() << " of " << device_dsp_blocks << "\n";
}

}  // namespace

// Overwrites *atoms with the total, which equals the sum of the returned counts. Partitions
// without a netlist add nothing, and kinds that share a vocabulary name share one entry.
std::map<std::string, int> fit_summary_atoms_by_kind(const KHD_DESIGN& design, std::size_t* atoms) {
    std::map<std::string, int> by_kind;
    *atoms = 0;
    for (const KHD_PARTITION* p : design.get_partitions()) {
        if (p->get_netlist() == nullptr) continue;
        for (const CDB_ATOM_NODE* a : p->get_netlist()->cnodes(CDB_TRAVERSE::LOCAL)) {
            ++by_kind[cdb_vocabulary_kind(a->get_kind()).name];
            ++*atoms;
        }
    }
    return by_kind;
}

// Each gid counts as either a block or a site, so the two results add up to the gid count.
void fit_summary_device_places(const DYGR_PLACE_INFO& place, std::uint32_t* blocks, std::uint32_t* sites) {
    *blocks = *sites = 0;
    for (DEV_GID g = 0; g < place.get_gid_count(); ++g) (place.is_block(g) ? *blocks : *sites) += 1;
}

FIT_SUMMARY_TIMING fit_summary_timing() {
    FIT_SUMMARY_TIMING timing;
    const STA_RESULT* analysis = TDB_MANAGER::get()->get_analysis();
    if (analysis == nullptr) return timing;
    timing.analysed = true;
    const std::vector<TDB_TIMING_MODEL> corners = tdb_loaded_timing_models();
    // Rows run clock by clock, with the corners inside each clock, while the slack tables are
    // indexed corner first. The setup table sets the corner count, so the hold table must have at
    // least as many corners. A corner without a loaded timing model is named by its index.
    for (int c = 0; c < analysis->clock_count(); ++c)
        for (std::size_t k = 0; k < analysis->worst_setup_by_clock.size(); ++k)
            timing.rows.push_back({analysis->clocks[c].name,
                                   k < corners.size() ? corners[k].get_debug_string() : std::to_string(k),
                                   analysis->worst_setup_by_clock[k][c], analysis->worst_hold_by_clock[k][c]});
    return timing;
}

// Returns an empty string when nothing is violated. Zero slack counts as met, and so does a
// missing one. Setup -120 and hold 35 for clock "clk" in corner "slow" give "Timing requirements
// not met: clk, slow: setup -0.120 ns"; further failing rows follow after "; ".
std::string fit_summary_unmet_timing(const FIT_SUMMARY_TIMING& timing) {
    std::string line;
    for (const FIT_SUMMARY_TIMING::ROW& r : timing.rows) {
        const bool setup = r.setup_ps != TDB_NO_SLACK && r.setup_ps < 0;
        const bool hold = r.hold_ps != TDB_NO_SLACK && r.hold_ps < 0;
        if (!setup && !hold) continue;
        line += (line.empty() ? "Timing requirements not met: " : "; ") + r.clock + ", " + r.corner + ":";
        if (setup) line += " setup " + ns(r.setup_ps) + " ns";
        if (setup && hold) line += ",";
        if (hold) line += " hold " + ns(r.hold_ps) + " ns";
    }
    return line;
}

// Also works with no project or design open: the status, errors and timing parts are still
// written.
std::string fit_summary_text(const std::string& status, int errors, const FIT_SUMMARY_TIMING& timing) {
    std::ostringstream out;
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (root != nullptr)
        out << "Project: " << root->get_project_name() << ", revision " << root->get_revision() << "\n";
    out << "Status: " << status << "\n";
    out << "Errors: " << errors << "\n";
    if (design != nullptr) {
        out << "Part: " << design->get_part() << "\n";
        out << "Design: " << design->get_name() << "\n";
        write_utilisation(out, *design);
    }
    if (!timing.analysed) {
        out << "Timing: not analysed\n";
        return out.str();
    }
    out << "Timing: worst slack per clock and corner (ns)\n";
    if (timing.rows.empty()) out << "    no clocks\n";
    for (const FIT_SUMMARY_TIMING::ROW& r : timing.rows)
        out << "    Clock " << r.clock << ", " << r.corner << ": setup " << ns(r.setup_ps) << ", hold "
            << ns(r.hold_ps) << "\n";
    if (const std::string unmet = fit_summary_unmet_timing(timing); !unmet.empty()) out << unmet << "\n";
    return out.str();
}

bool fit_summary_write(const std::string& text, std::string* error) {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_project_dir().empty()) {
        *error = "no open project";
        return false;
    }
    const fs::path dir = fs::path(root->get_project_dir()) / "output_files";
    // With an error code create_directories does not throw; ec is not read, so a missing directory
    // shows up only in the write that follows.
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fio_write_text_replacing((dir / (root->get_revision() + ".fit.summary")).string(), text, error);
}

}  // namespace suite
