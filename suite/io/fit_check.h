#pragma once
// The independent check of a fit: re-reads the placed and routed snapshots
// that a run committed and checks them with none of the placer's or router's
// code (sites, constraints, ALE and LAB rules, pins, routing trees).
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;

namespace suite {

// A location assignment: the atom's path and the location text.
struct FIT_CHECK_CONSTRAINT {
    std::string atom;
    std::string location;
};

// Checks one design (the root netlist with its locations, hierarchy
// included) on the part's device:
// - placement: every atom that has sites is on a compatible site, no site
//   twice, location assignments kept (an exact site, a block or tile, a box);
//   per LAB-kind block the ALE rules (LUTs and registers at their positions,
//   the registers of a half-ALE sharing clock, enable and clears with their
//   inversion, no more distinct data signals per ALE than its data pins) and
//   LAB rules (no more distinct clocks, enables, asynchronous and synchronous
//   clears than the block has pins for, at most 40 distinct signals entering
//   it, clocks left out); a pin serving every terminal that needs one;
// - with routing: every driven net has a tree that leaves the source's
//   block at a pin serving the source's output and reaches every sink that
//   needs a pin at a pin serving it, along edges of the routing graph (a
//   sink reached by a link inside its block may hang right under the
//   source); no element in two trees, nor twice in one;
// - interconnect registers (mode 401): each on a capable routing element,
//   one per element; with routing, each held as a hidden pair under that
//   element in its data net's tree, its output's net starting at the
//   element (its first elements fan-outs of it), and its clock arriving
//   from the element's pulse mux.
// Appends one line per failure, each starting with "<label>: ", to *report;
// true when there is none. An unknown part is one failure. Without pins, a
// terminal that no pin of its block serves is no failure.
bool check_fit(CDB_ATOM_NETLIST* root, const CDB_RE_ROUTING* routing, const std::string& part,
               const std::vector<FIT_CHECK_CONSTRAINT>& constraints, const std::string& label, std::string* report,
               bool pins = true);

// Checks the committed "placed" snapshot (placement), "routed" snapshot
// (placement and routing) and, when there are, the "retimed" and "final"
// snapshots (placement and routing) of the project's revision ("" = default), with the
// revision's location assignments. False with one line per failure in
// *report (a snapshot that cannot be read is one line).
bool check_committed_fit(const std::string& project_dir, const std::string& revision, std::string* report);

// The same checks over the open project's design in memory: its top
// partition's netlist, the chip routing when routed is set, the design's part
// and the project's location assignments. Label "memory".
bool check_open_fit(bool routed, std::string* report, bool pins = true);

}  // namespace suite
