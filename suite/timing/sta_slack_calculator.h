#pragma once
// The slack calculator of the static timing analysis: hands the slacks of
// an edge or a node, one per corner, analysis type and clock pair, to a
// callback. It reads the timing manager's last analysis (no analysis of its
// own), so a caller asks for a new calculator after every timing update.
#include <cstdint>
#include <vector>

#include "suite/base/world.h"
#include "suite/timing/tdb.h"

class TDB_CORNER;
struct STA_RESULT;

// Analysis types, combined as a mask by set_analysis_types. The stand-in
// times setup and hold; recovery and removal select nothing.
enum STA_ANALYSIS_TYPE : int { STA_SETUP = 1, STA_HOLD = 2, STA_RECOVERY = 4, STA_REMOVAL = 8 };

// One slack being visited.
class STA_SLACK_CALCULATOR_HELPER {
public:
    std::int32_t compute_slack(TDB_DELAY_EDGE delay_edge) const;
    TDB_CORNER* get_internal_corner() const { return m_corner; }
    const TDB_TIMING_MODEL& get_timing_model() const;
    STA_ANALYSIS_TYPE get_analysis_type() const { return m_type; }
    // Setup (and recovery) are long-path analyses, hold (and removal) short.
    bool is_long_path() const { return m_type == STA_SETUP || m_type == STA_RECOVERY; }
    // Clock ids count from 1 in the order of the analysis's clocks
    // (constrained, then implicit); every slack has both.
    int get_src_clock_id() const { return m_launch + 1; }
    int get_dst_clock_id() const { return m_capture + 1; }
    // The edge (-1 for a node's slack) and the node (-1 for an edge's).
    int get_edge() const { return m_edge; }
    int get_node() const { return m_node; }

private:
    friend class STA_SLACK_CALCULATOR;
    TDB_CORNER* m_corner = nullptr;
    STA_ANALYSIS_TYPE m_type = STA_SETUP;
    int m_launch = 0;
    int m_capture = 0;
    int m_edge = -1;
    int m_node = -1;
    std::int32_t m_slack = TDB_NO_SLACK;
};

namespace STA_ZR2 {
// A slack the analysis computed (neither "none" nor the illegal value).
bool is_valid_slack_for_tdc(const STA_SLACK_CALCULATOR_HELPER& helper);
// The same test: the stand-in has no slacks that only the delay calculator
// takes.
bool is_valid_slack_for_signoff(const STA_SLACK_CALCULATOR_HELPER& helper);
}  // namespace STA_ZR2

// The callbacks the system derives; the slot order is relied on.
class STA_SLACK_CALCULATOR_CALLBACK_BASE {
public:
    // slot 0
    virtual void visit(STA_SLACK_CALCULATOR_HELPER& helper) = 0;
    // slot 1: STA_ZR2::is_valid_slack_for_tdc
    virtual bool is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper);
    // slots 2 and 3
    virtual ~STA_SLACK_CALCULATOR_CALLBACK_BASE();
};

class STA_SLACK_CALCULATOR_SIGNOFF_CALLBACK_BASE : public STA_SLACK_CALCULATOR_CALLBACK_BASE {
public:
    // slot 1: STA_ZR2::is_valid_slack_for_signoff
    bool is_valid_slack(STA_SLACK_CALCULATOR_HELPER& helper) override;
};

// Made by TDB_MANAGER::create_slack_calculator, released by delete (a
// ledger entry of type "STA_SLACK_CALCULATOR"). Until set_analysis_types
// selects them it visits setup and hold at every loaded corner.
class STA_SLACK_CALCULATOR : public suite::LEDGER_OBJECT {
public:
    ~STA_SLACK_CALCULATOR() override;

    // The analysis types (mask of STA_ANALYSIS_TYPE) and the corners to
    // visit, in the order given; a corner not loaded is an internal error.
    // The flag is kept as given (journalled).
    void set_analysis_types(int types, const std::vector<TDB_TIMING_MODEL>& models, bool flag);
    // Every valid slack of the edge: per corner, analysis type, launch and
    // capture clock, in that order of nesting.
    void iterate_over_node_or_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback, const TDB_EDGE* edge);
    // The same for a node: the worst of its edges' slacks per corner, type
    // and clock pair. The stand-in's node slacks do not depend on the two
    // flags.
    void iterate_over_node_or_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback, int node, bool flag1,
                                          bool flag2);
    // ---- endpoints ----
    // The timing endpoints, ascending node ids: register data and control
    // pins and output ports that a capture clock times (those with a
    // constrained slack in the analysis). Every clock pair of an edge slack
    // is among the pairs of the endpoints downstream of it.
    std::vector<int> get_endpoints() const;
    // ---- end endpoints ----

private:
    friend class TDB_MANAGER;
    explicit STA_SLACK_CALCULATOR(std::uint64_t generation);
    // Checks that the netlist is still the one the calculator was made for
    // and returns the analysis (null when none ran).
    const STA_RESULT* analysis() const;
    template <typename SLACK>
    void iterate(STA_SLACK_CALCULATOR_CALLBACK_BASE& callback, int edge, int node, SLACK slack);

    std::uint64_t m_generation;
    int m_types = STA_SETUP | STA_HOLD;
    std::vector<TDB_CORNER*> m_corners;  // empty: every loaded corner
};
