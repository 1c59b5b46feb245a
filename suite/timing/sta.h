#pragma once
// The static timing analysis over a built timing netlist: clocks and
// exceptions from the constraints file, setup and hold per corner, edge and
// node slacks, the worst setup and hold slack per capture clock.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "suite/timing/tdb_build.h"

class CDB_ATOM_NETLIST;

// The constraints of the subset the stand-in reads.
struct STA_CLOCK {
    std::string name;
    std::int64_t period_ps = 0;
    std::int64_t rise_ps = 0;
    std::int64_t fall_ps = 0;
    // Names of the ports or cells whose output carries the clock.
    std::vector<std::string> targets;
    bool implicit = false;  // a default clock of an unconstrained clock source
};

struct STA_IO_DELAY {
    std::string clock;
    std::int64_t delay_ps = 0;
};

// A port name given to get_ports, with where it was written.
struct STA_PORT_PATTERN {
    std::string pattern;
    std::string file;
    int line = 0;
};

struct STA_CONSTRAINTS {
    std::vector<STA_CLOCK> clocks;
    // Every get_ports operand, in reading order.
    std::vector<STA_PORT_PATTERN> port_patterns;
    std::map<std::string, STA_IO_DELAY> input_delays;   // port name -> delay
    std::map<std::string, STA_IO_DELAY> output_delays;  // port name -> delay
    std::set<std::pair<std::string, std::string>> false_paths;  // (from clock, to clock)
    std::vector<std::vector<std::vector<std::string>>> asynchronous_groups;  // per command, its groups

    int find_clock(const std::string& name) const;
};

namespace suite {

// Reads constraints text (file names the file in errors) in a safe
// interpreter knowing create_clock -name -period [-waveform {rise fall}]
// [get_ports ...], create_generated_clock -name -source <clock or port>
// -divide_by|-multiply_by <n> [get_ports|get_cells ...], set_input_delay and
// set_output_delay -clock <clock> <ns> [get_ports ...], set_false_path
// -from [get_clocks ...] -to [get_clocks ...], set_clock_groups
// -asynchronous -group {...} -group {...}. Times are in ns. On failure
// error is "<file>:<line>: <reason>".
bool sta_read_constraints(const std::string& text, const std::string& file, STA_CONSTRAINTS* out,
                          std::string* error);
// Reads the file; a missing file gives empty constraints.
bool sta_read_constraints_file(const std::string& path, STA_CONSTRAINTS* out, std::string* error);
// "<file>:<line>: port '<pattern>' matches no port of the design" for each
// get_ports operand that names no pin of the netlist.
std::vector<std::string> sta_unmatched_port_patterns(const STA_CONSTRAINTS& constraints, const CDB_ATOM_NETLIST& top);

}  // namespace suite

// Slacks of one analysis, per corner (index into the built netlist's
// corners). TDB_NO_SLACK marks an unconstrained edge or node.
struct STA_RESULT {
    std::vector<STA_CLOCK> clocks;  // constrained, then implicit clocks
    // [corner][edge] and [corner][node].
    std::vector<std::vector<std::int32_t>> edge_setup_slack;
    std::vector<std::vector<std::int32_t>> edge_hold_slack;
    std::vector<std::vector<std::int32_t>> node_setup_slack;
    std::vector<std::vector<std::int32_t>> node_hold_slack;
    // [corner][capture clock]: worst endpoint slack, TDB_NO_SLACK when the
    // clock captures nothing constrained.
    std::vector<std::vector<std::int32_t>> worst_setup_by_clock;
    std::vector<std::vector<std::int32_t>> worst_hold_by_clock;
    // [corner][capture clock]: total negative slack, the sum over the
    // clock's endpoints of each endpoint's worst slack below 0 (0 when none).
    std::vector<std::vector<std::int64_t>> tns_setup_by_clock;
    std::vector<std::vector<std::int64_t>> tns_hold_by_clock;
    // Clock of each register clock pin node (-1 none).
    std::vector<int> clock_of_node;
    // ---- clock network delay ----
    // [corner][node]: the delay of the clock network from the clock's
    // source to each register clock pin (latest and earliest), 0 for every
    // other node. A launch starts at the clock pin's latency, a capture's
    // required time moves by it (setup the earliest, hold the latest).
    std::vector<std::vector<std::int32_t>> clock_latency_max;
    std::vector<std::vector<std::int32_t>> clock_latency_min;
    // ---- end clock network delay ----
    // ---- time borrowing ----
    // [corner][node]: what a time-borrowing register borrows (sta_borrow.h),
    // on its data node and its clock-pin node; empty for a corner without
    // borrow. Its setup check is later and its launch (latest arrival) is
    // later by that much.
    std::vector<std::vector<std::int32_t>> borrow;
    std::int32_t borrow_at(int corner, int node) const {
        return corner < static_cast<int>(borrow.size()) && !borrow[corner].empty() ? borrow[corner][node] : 0;
    }
    // ---- end time borrowing ----

    // The times behind every slack, per corner, indexed [corner][clock *
    // nodes + node], STA_NO_TIME where none: the latest and earliest arrival
    // per launch clock, and per capture clock the offsets of the setup and
    // hold required times (required = the pair's relationship + offset).
    // Slacks per clock pair come from these (sta_edge_pair_slack).
    std::vector<std::vector<std::int32_t>> arrival_max;
    std::vector<std::vector<std::int32_t>> arrival_min;
    std::vector<std::vector<std::int32_t>> setup_offset;
    std::vector<std::vector<std::int32_t>> hold_offset;
    // [launch * clocks + capture]: setup and hold relationship, and whether
    // the pair is timed (not a false path, not asynchronous).
    std::vector<std::pair<std::int64_t, std::int64_t>> relationship;
    std::vector<char> timed;
    int node_count = 0;
    // ---- given slacks ----
    // A hand-made analysis (the test kit's TIMING_BUILDER) has no times:
    // its one clock pair's slacks are the worst-slack arrays above.
    bool given_slacks = false;
    // Per edge, the (launch, capture) clock indices its given slacks belong
    // to; an edge beyond the list has the first clock's pair (0, 0).
    std::vector<std::pair<int, int>> given_pair;
    // ---- end given slacks ----

    int clock_count() const { return static_cast<int>(clocks.size()); }
};

inline constexpr std::int32_t STA_NO_TIME = -2147483647 - 1;

namespace suite {

// Analyses every corner of built; the current corner's setup slack goes into
// each edge record. Registers whose clock no constraint names get an
// implicit clock named after its source with suite_default_clock_period (ns,
// default 10).
STA_RESULT sta_analyze(const TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top, const STA_CONSTRAINTS& constraints);

// Keeps an analysis up to date while edge delays change in place
// (tdb_refresh_interconnect_delays): arrivals are carried forward from the
// changed edges and required times back, in the analysis's topological
// order, a node worked out again only when a time it depends on moved;
// then the slacks of the edges and nodes around the times that moved. The
// nodes, edges, checks and clock network must stay those analysed. The
// worst and total slacks per clock are not kept (an analysis from scratch
// gives them).
class STA_UPDATER {
public:
    STA_UPDATER(const TDB_BUILT_NETLIST& built, STA_RESULT& result);
    // Brings the result up to date after the delays of edges changed;
    // false (and nothing done) when one is not a data edge: a clock
    // network's or a check's delay needs an analysis from scratch.
    bool update(const std::vector<int>& edges);

private:
    const TDB_BUILT_NETLIST& m_built;
    STA_RESULT& m_r;
    std::vector<int> m_rank;  // position in the topological order
};

// Slack of an edge or a node at one corner for one launch and capture
// clock (setup or hold); TDB_NO_SLACK when that pair does not time it. A
// data edge's slack is that of the worst path through it, a register's
// check edge the slack at its data pin, a node's the worst of its edges.
std::int32_t sta_edge_pair_slack(const TDB_NETLIST& tn, const STA_RESULT& r, int corner, bool setup, int edge,
                                 int launch, int capture);
std::int32_t sta_node_pair_slack(const TDB_NETLIST& tn, const STA_RESULT& r, int corner, bool setup, int node,
                                 int launch, int capture);

// Closest launch/capture edge pair of two clocks: the setup relationship
// (smallest positive capture - launch) and the hold relationship (largest
// capture - launch at or before the launch, next to a setup pair).
std::pair<std::int64_t, std::int64_t> sta_clock_relationship(const STA_CLOCK& launch, const STA_CLOCK& capture);

}  // namespace suite

// ---- loop marks before a re-route ----
// The analysis breaks combinational loops at marked edges; a re-route may
// change the loops, so a caller about to re-route says the marks may be
// stale. Every analysis here recomputes from scratch, so this is recording:
// journal "sta_mark_sccs_as_potentially_stale()".
void sta_mark_sccs_as_potentially_stale();
// ---- end loop marks before a re-route ----
