#pragma once
// The fit summary: output_files/<revision>.fit.summary, a short text the
// hosts write at the end of a run (status, part, utilisation, worst slacks).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DYGR_PLACE_INFO;
class KHD_DESIGN;

namespace suite {

// Atoms of the design's partitions by kind name; *atoms gets their number.
std::map<std::string, int> fit_summary_atoms_by_kind(const KHD_DESIGN& design, std::size_t* atoms);
// The device's blocks and sites (every other place gid).
void fit_summary_device_places(const DYGR_PLACE_INFO& place, std::uint32_t* blocks, std::uint32_t* sites);

// Worst setup and hold slack of each clock at each corner, as the last
// timing analysis of the run left them.
struct FIT_SUMMARY_TIMING {
    struct ROW {
        std::string clock;
        std::string corner;  // the timing model's debug string
        std::int32_t setup_ps = 0;
        std::int32_t hold_ps = 0;  // either TDB_NO_SLACK: nothing constrained
    };
    bool analysed = false;
    std::vector<ROW> rows;  // per clock in the analysis's order, corners inside
};

// The slacks of the timing manager's last analysis; not analysed when it
// holds none. The analysis goes with the timing netlist, so a host takes
// this before the fitter shuts down.
FIT_SUMMARY_TIMING fit_summary_timing();

// One line naming each clock and corner whose worst setup or hold slack is
// negative, with those slacks: "Timing requirements not met: <clock>,
// <corner>: hold -0.039 ns; ..."; "" when there is none.
std::string fit_summary_unmet_timing(const FIT_SUMMARY_TIMING& timing);

// The summary's text over the open project: "Status: <status>", the error
// count, the part, atoms by kind, the device's blocks and sites in use, then
// the slacks (and the unmet timing line when there is one) or "Timing: not
// analysed".
std::string fit_summary_text(const std::string& status, int errors, const FIT_SUMMARY_TIMING& timing);

// Writes the text to <project>/output_files/<revision>.fit.summary through a
// temporary file and a rename. False with the reason when it cannot.
bool fit_summary_write(const std::string& text, std::string* error);

}  // namespace suite
