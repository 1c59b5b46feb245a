#pragma once
// The fitter flow of the hosts: korvane_fit runs it on the project it opens,
// korvane_sh's execute_fit on the shell's open project. One run makes the
// device bundle, loads the stage driver library, runs its exported stages in
// the flow's order up to the first that fails or the stop stage, commits
// the snapshots, shuts the fitter down and writes the run's reports.
#include <string>
#include <vector>

namespace suite {

// Stages a run can stop after, in flow order: plan, place, route, retime,
// final.
const std::vector<std::string>& fit_flow_stop_names();
// Index into fit_flow_stop_names(), -1 for an unknown name.
int fit_flow_stop_index(const std::string& name);
// "plan, place, route, retime or final".
std::string fit_flow_stop_list();

// "Stats: <phase> <seconds> s, peak memory <MiB> MiB", the line --stats
// prints per phase.
void fit_flow_print_stats(const std::string& phase, double seconds);

struct FIT_FLOW_OPTIONS {
    // Prefix of the host's own lines on stderr ("<who>: ...").
    std::string who = "korvane_fit";
    int stop_after = -1;  // index into fit_flow_stop_names(), -1: the whole flow
    bool stats = false;   // "Stats:" lines per phase
    bool check = false;   // check the committed snapshots after the run
};

// Outcome of a run, as the hosts' exit codes: 0 fitted (or stopped as asked)
// without error messages, 1 a stage failed, errors were posted or the check
// failed, 2 the run could not start (no chip model, no stage driver).
enum FIT_FLOW_RESULT : int { FIT_FLOW_OK = 0, FIT_FLOW_FAILED = 1, FIT_FLOW_NOT_RUN = 2 };

// Runs the flow on the open project. The stage driver library, once
// loaded, stays loaded for the life of the process, as in a Tcl session
// that loaded its package: what it does once per process (settings read at
// load, records printed once, the fitx switch) happens once however many
// runs a shell makes.
class FIT_FLOW {
public:
    explicit FIT_FLOW(FIT_FLOW_OPTIONS options);
    ~FIT_FLOW();
    FIT_FLOW(const FIT_FLOW&) = delete;
    FIT_FLOW& operator=(const FIT_FLOW&) = delete;

    FIT_FLOW_RESULT run();
    // The reason when run() gave FIT_FLOW_NOT_RUN.
    const std::string& get_error() const { return m_error; }

    // The stage driver library's exported functions.
    struct LIBRARY;

private:
    FIT_FLOW_OPTIONS m_options;
    LIBRARY* m_library = nullptr;  // the process's
    std::string m_error;
};

// Unloads the stage driver libraries the runs loaded: for a host at the end
// of its life, after closing its project (the design may still hold what a
// library made), so that its report of objects left alive sees what the
// libraries' own statics release.
void fit_flow_unload_libraries();

}  // namespace suite
