#pragma once
// Lifecycle of the timing netlist: TDB_MANAGER keeps the netlist in memory
// (built from the current design, optionally in retimer mode) with its last
// analysis, and its disk copy in the current snapshot's folder
// (timing.json: the design's cookie, the corners and the mode). Reading
// succeeds only when that file holds the current design's cookie; the
// netlist is then rebuilt from the design with the file's corners.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "suite/timing/sta.h"
#include "suite/timing/tdb_build.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class STA_SLACK_CALCULATOR;

inline constexpr const char* TDB_DISK_FORMAT = "korvane-timing";
inline constexpr int TDB_DISK_VERSION = 1;

class TDB_MANAGER {
public:
    // One per process (world slot).
    static TDB_MANAGER* get();

    // ---- in memory ----------------------------------------------------------
    bool has_tdb_netlist() const { return m_built.netlist != nullptr; }
    // Null when none.
    TDB_NETLIST* get_tdb_netlist() const { return m_built.netlist.get(); }
    const TDB_BUILT_NETLIST& get_built() const { return m_built; }
    bool is_retimer_mode() const { return m_retimer_mode; }
    // Raised by every build and delete: tells a holder whether the netlist
    // in memory is still the one it made.
    std::uint64_t get_generation() const { return m_generation; }
    // Builds over netlist, routing (may be null) and device with corners,
    // replacing the netlist in memory and its analysis (the TDB_NETLIST
    // object stays the same, with the new contents: a new generation).
    // The corners become the corner manager's; a rebuild of the same
    // design's netlist (a netlist in memory built over the same top
    // netlist of the same open project, whatever changed in it) keeps the
    // current corner when it is among them; any other build starts at the
    // first corner.
    void build_tdb_netlist(CDB_ATOM_NETLIST& top, const CDB_RE_ROUTING* routing, const DEV_DEVICE& device,
                           const std::vector<TDB_TIMING_MODEL>& corners, bool retimer_mode);
    // The same over the open design (root netlist, chip routing) and the
    // current device; false without them.
    bool build_tdb_netlist_of_current_design(const std::vector<TDB_TIMING_MODEL>& corners, bool retimer_mode);
    // Drops the netlist in memory and its analysis.
    void delete_tdb_netlist();
    // ---- rebuild of single terminals ----
    // Rebuilds the interconnect edges out of the output terminals from the
    // open design's netlist and chip routing (tdb_rebuild_interconnect_edges);
    // an analysis there was is run again with its constraints. The netlist
    // stays the one it was (same generation). False without a netlist in
    // memory or an open design.
    bool rebuild_interconnect_edges(const std::vector<CDB_ATOM_OTERM*>& oterms);
    // ---- end rebuild of single terminals ----
    // ---- delay pass ----
    // Sets every interconnect edge's delays again from the open design's
    // netlist, chip routing and the pads' current delay-chain settings, in
    // place (tdb_refresh_interconnect_delays: edges, ids and flags stay),
    // and runs an analysis there was again (not a hand-made one). False
    // without a netlist in memory, an open design or a device.
    bool refresh_all_interconnect_delays();
    // ---- end delay pass ----
    // ---- pulse levels ----
    // Re-times the hold checks of interconnect registers whose pulse level
    // changed (tdb_refresh_pulse_delays) and runs an analysis there was
    // again. Same generation. False without a netlist or device.
    bool refresh_pulse_delays(const std::vector<CDB_ATOM_NODE*>& atoms);
    // ---- end pulse levels ----
    // ---- hand-made timing graphs ----
    // Makes a netlist built elsewhere (the test kit's TIMING_BUILDER) the
    // one in memory at those corners (the corner manager's loaded corners),
    // with its analysis (may be null); a new generation, no disk copy.
    void install_tdb_netlist(TDB_BUILT_NETLIST built, const std::vector<TDB_TIMING_MODEL>& corners,
                             std::unique_ptr<STA_RESULT> analysis);
    // ---- end hand-made timing graphs ----
    // ---- corners for analysis ----
    // The corners (and per corner the path kinds: 1 long, 2 short, 3
    // both) that sta_set_corners_for_analysis selected; empty: every loaded
    // corner, both kinds. Dropped whenever the netlist is built or deleted.
    const std::vector<std::pair<TDB_TIMING_MODEL, int>>& get_corners_for_analysis() const {
        return m_corners_for_analysis;
    }
    void set_corners_for_analysis(std::vector<std::pair<TDB_TIMING_MODEL, int>> corners) {
        m_corners_for_analysis = std::move(corners);
    }
    // ---- end corners for analysis ----

    // ---- analysis -------------------------------------------------------------
    // Setup and hold at every corner with the constraints of the open
    // project's "<revision>.sdc" (none without a project folder). A
    // constraints error posts the error message "<file>:<line>: <reason>"
    // (once while the same error repeats) and gives false. Null result until an analysis ran on this netlist.
    bool run_analysis();
    bool run_analysis(const STA_CONSTRAINTS& constraints);
    const STA_RESULT* get_analysis() const { return m_analysis.get(); }
    // The constraints the last analysis ran with (empty before one ran).
    const STA_CONSTRAINTS& get_analysis_constraints() const { return m_analysis_constraints; }
    // ---- timing refresh (suite/timing/tdc_refresh.cpp) ----
    // Analyses again: with the constraints file read anew when asked or
    // when no analysis ran yet, else with those of the last analysis.
    // False without a netlist in memory. *reread says which it was.
    bool refresh_analysis(bool reread_constraints, bool* reread);
    // ---- end timing refresh ----
    // A new slack calculator over this netlist's analysis, owned by the
    // caller (delete releases it); using it after the netlist is rebuilt or
    // deleted is an internal error.
    STA_SLACK_CALCULATOR* create_slack_calculator() const;

    // ---- on disk ----------------------------------------------------------------
    // "<project>/db/<revision>/<current snapshot>/timing.json"; "" without a
    // project folder or current snapshot.
    static std::string get_disk_path();
    // Writes the disk copy of the netlist in memory (false without one, or
    // when the write fails: then the error message says why). Journal
    // "TDB_MANAGER::write_tdb_netlist_to_disk() -> <snapshot>".
    bool write_tdb_netlist_to_disk();
    // Writes the delays of the listed corners into the disk copy (the
    // stand-in's disk copy holds the corners and the design's cookie: the
    // file is written again). False without a netlist in memory. Journal
    // "TDB_MANAGER::write_tdb_corners_to_disk({<model>,...})"
    // (suite/timing/tdb_corner_disk.cpp).
    bool write_tdb_corners_to_disk(const std::vector<TDB_TIMING_MODEL>& corners);
    // True when the disk copy exists, is readable and holds the current
    // design's cookie; then the netlist is rebuilt with its corners and
    // mode. Journal "TDB_MANAGER::read_tdb_netlist_from_disk()".
    bool read_tdb_netlist_from_disk();
    // The same; the flag is the caller's (journalled as
    // "TDB_MANAGER::read_tdb_netlist_from_disk(<b>)").
    bool read_tdb_netlist_from_disk(bool flag);
    // Deletes the disk copy (true when none is left). Journal
    // "TDB_MANAGER::delete_tdb_netlist_from_disk()".
    static bool delete_tdb_netlist_from_disk();
    // The corners of a readable disk copy with the design's cookie.
    static bool read_corners_from_disk(std::vector<TDB_TIMING_MODEL>* corners);
    // Reads the delays of the given corners for the netlist in memory: false
    // without one or without a readable disk copy of the current design;
    // otherwise the netlist is rebuilt at those corners (its mode kept; the
    // delays come from the design as the disk copy's did) and they become
    // the corner manager's. Journal
    // "TDB_MANAGER::read_tdb_corners_from_disk({<model>,...})".
    bool read_tdb_corners_from_disk(const std::vector<TDB_TIMING_MODEL>& models);

private:
    struct DISK {
        std::uint64_t cookie = 0;
        bool retimer_mode = false;
        std::vector<TDB_TIMING_MODEL> corners;
        // The borrow databases (sta_borrow.h), by corner name.
        std::map<std::string, std::vector<std::array<int, 3>>> borrow;
    };
    static bool read_disk(DISK* disk);

    TDB_BUILT_NETLIST m_built;
    // What the netlist in memory was built over (build_tdb_netlist).
    const CDB_ATOM_NETLIST* m_built_top = nullptr;
    std::uint64_t m_built_project = 0;  // KHD_ROOT::get_serial, 0 without a project
    std::vector<TDB_TIMING_MODEL> m_corners;
    bool m_retimer_mode = false;
    std::uint64_t m_generation = 0;
    std::unique_ptr<STA_RESULT> m_analysis;
    STA_CONSTRAINTS m_analysis_constraints;  // those of m_analysis
    std::string m_last_constraints_error;
    std::set<std::string> m_port_warnings;  // unmatched port names already said
    std::vector<std::pair<TDB_TIMING_MODEL, int>> m_corners_for_analysis;
};

// The design's cookie as snapshots record it; 0 without an open design.
std::uint64_t tdb_current_design_cookie();
