#pragma once
// Delay calculator library: the taint manager of the atom netlist (the atoms
// changed since the timing view and the port maps last reflected the
// netlist) and the invoke modes of the delay-calculation accessories.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CMP_FACADE;
class CDB_ATOM_NODE;
class CDB_ATOM_NETLIST;
class TDB_NETLIST;
class TDB_NODE;
struct TDB_EDGE;

// What a timing refresh is asked to do (opaque to the stand-in beyond the
// journal).
struct TDC_TIMING_REFRESH_REQUEST {
    std::int32_t limit = 1000;
    bool flag = false;
    std::int32_t a = -2147483647;
    std::int32_t b = -2147483647;
    std::int32_t c = -2147483647;
};

// ---- timing-analysis parameters (suite/timing/tdc_refresh.cpp) ----
// The delay calculator's timing-analysis parameter record. The stand-in
// analysis reads none of it; it is kept and printed.
struct TDC_TAN_PARAMETERS {
    int corner_type = 0;
    int speed_grade = 6;
    double clock_uncertainty_setup_ns = 0.0;
    double clock_uncertainty_hold_ns = 0.0;
    int max_paths = 1;
    int max_depth = 0;
    double default_period_ns = 10.0;
    double default_duty_cycle = 0.5;
    double input_delay_max_ns = 0.0, input_delay_min_ns = 0.0, output_delay_max_ns = 0.0, output_delay_min_ns = 0.0;
    double setup_guardband_ns = 0.0, hold_guardband_ns = 0.0, recovery_guardband_ns = 0.0,
           removal_guardband_ns = 0.0;
    double derate_early = 1.0, derate_late = 1.0, derate_clock = 1.0;
    int pessimism_removal = 1;
    double slack_threshold_ns = 0.0;
    // Option flags.
    int analyze_setup = 1;
    int analyze_hold = 0;
    int analyze_recovery = 0;
    int analyze_removal = 0;
    int use_routing_delays = 0;
    int report_paths = 1;
    int multicorner = 1;
    // Null when the record has no name.
    const char* name = nullptr;
};
// ---- end timing-analysis parameters ----

// Delay-calculation options; the routing-aware calculation reads the four
// one-byte flags at the end.
struct TDC_CALCULATION_OPTIONS {
    std::int32_t invoke_mode = 0;
    std::int32_t corner_count = 0;
    std::uint8_t use_routing_delays = 0;
    std::uint8_t use_local_routing = 0;
    std::uint8_t estimate_unrouted = 0;
    std::uint8_t router_mode = 0;
};

// ---- retiming utility and analysis settings (resynthesis) ----
// The delay calculator's retiming utility: what a retiming-aware analysis
// reads. Recording: each call is journalled as "TDC_RTM_UTILITY::<op>(...)".
class TDC_RTM_UTILITY {
public:
    void clear(bool a, bool b);
    void prepare_for_analysis();
    void set_slack_balancing(bool on);
    bool is_slack_balancing() const { return m_slack_balancing; }
    void finish_preparation();

private:
    bool m_slack_balancing = false;
};

// Settings of one analysis. The defaults time setup at the current corner;
// a caller may append the two trailing fields (a 16-bit field, 1 asks for
// the retiming-aware analysis, and a byte), which the defaults lack.
struct TDC_ANALYSIS_SETTINGS {
    bool setup = true;
    bool hold = false;
    bool has_trailing_fields = false;
    std::uint16_t retiming_aware = 0;
    std::uint8_t trailing_byte = 0;

    void append_trailing_fields(std::uint16_t field, std::uint8_t byte) {
        has_trailing_fields = true;
        retiming_aware = field;
        trailing_byte = byte;
    }
};
// ---- end retiming utility and analysis settings ----

// The delay calculator's accessories: the timing netlist in memory and the
// analysis and report hooks around it. Report and preparation calls are
// recorded.
class TDC_ACCESSORIES {
public:
    enum INVOKE_MODE : int {
        INVOKE_MODE_0 = 0,
        INVOKE_MODE_1 = 1,
        INVOKE_MODE_2 = 2,
        INVOKE_MODE_3 = 3,
    };

    // The timing manager's netlist; null when none is built.
    TDB_NETLIST* get_tdb_netlist() const;
    bool has_tdb_netlist() const { return get_tdb_netlist() != nullptr; }
    // Journal "TDC_ACCESSORIES::begin_report_timing(<cmp|null>)" and
    // "TDC_ACCESSORIES::end_report_timing(<cmp|null>)".
    void begin_report_timing(CMP_FACADE* cmp);
    void end_report_timing(CMP_FACADE* cmp);
    // Journal "TDC_ACCESSORIES::report_timing(<label>, <b>)".
    void report_timing(const std::string& label, bool all_corners);
    // ---- early retiming ----
    // Recording: journal "TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments()".
    void delete_tan_utility_nodes_and_assignments();
    // ---- end early retiming ----
    // The edge-list selector its walks use (h/tdb_edge_compound_iter_sys.h;
    // 8 walks fan-outs); 7, every edge, unless a test sets another.
    int get_edge_list_mask() const { return m_edge_list_mask; }
    void set_edge_list_mask(int mask) { m_edge_list_mask = mask; }
    // Journal "TDC_ACCESSORIES::prepare_routing_aware_delay_calculation()".
    void prepare_routing_aware_delay_calculation();
    const TDC_CALCULATION_OPTIONS& get_calculation_options() const { return m_options; }
    // Journal "TDC_ACCESSORIES::set_calculation_options(<flags as 4 digits>)".
    void set_calculation_options(const TDC_CALCULATION_OPTIONS& options);

    // ---- resynthesis ----
    // Drops the timing netlist in memory. Journal
    // "TDC_ACCESSORIES::release_tdb_netlist()".
    void release_tdb_netlist();
    // The retiming utility, null until created and after release.
    TDC_RTM_UTILITY* get_rtm_utility() const { return m_rtm.get(); }
    // Creates it when missing (script "TDC_ACCESSORIES::create_rtm_utility"
    // false leaves it missing). Journal "TDC_ACCESSORIES::create_rtm_utility()".
    void create_rtm_utility();
    // Journal "TDC_ACCESSORIES::release_rtm_utility()".
    void release_rtm_utility();
    // A fresh copy of the default settings.
    TDC_ANALYSIS_SETTINGS get_default_analysis_settings() const { return TDC_ANALYSIS_SETTINGS(); }
    // Runs the analysis of the timing netlist in memory (its edge records
    // are the current corner's delays) and keeps the worst setup slack in
    // every edge. A retiming-aware one first sets each register clock
    // input's skew on every clock edge of the input: the next value of
    // script "TDC_ACCESSORIES::racad_skew_ps" in node order, else setting
    // suite_racad_skew_ps (default 0). False without a timing netlist.
    // Journal "TDC_ACCESSORIES::run_analysis(<setup>, <hold>, <field>|-, <byte>|-)".
    bool run_analysis(const TDC_ANALYSIS_SETTINGS& settings);
    // ---- analysis on request ----
    // The settings of the last run_analysis (the defaults before one).
    TDC_ANALYSIS_SETTINGS get_current_analysis_settings() const { return m_current_settings; }
    // The same analysis, asked for by name and mode (both journalled only).
    // Journal "TDC_ACCESSORIES::run_analysis(<name>, <mode>, <b>)", then
    // run_analysis(settings)'s.
    bool run_analysis(const std::string& name, int mode, const TDC_ANALYSIS_SETTINGS& settings, bool flag);
    // Posts the title as an info message, then the lines of
    // TDC_INCR::print_fmax_across_loaded_corners(title, flag, false).
    // Journal "TDC_ACCESSORIES::print_fmax_summary(<title>, <b>)".
    void print_fmax_summary(const std::string& title, bool flag);
    // ---- end analysis on request ----
    // The named report context: a Tcl command evaluated in
    // vtcl_get_interpreter(). Journal "TDC_ACCESSORIES::prepare_report_context()",
    // "TDC_ACCESSORIES::set_report_name(<name>, <b>)" and
    // "TDC_ACCESSORIES::evaluate_report_command(<command>) -> <code>". Without
    // an interpreter, or when Tcl fails, a SUITE debug line says so.
    void prepare_report_context();
    void set_report_name(const std::string& name, bool flag);
    int evaluate_report_command(const std::string& command);
    const std::string& get_report_name() const { return m_report_name; }
    // ---- end resynthesis ----

    // ---- hold repair ----
    // Writes the timing netlist in memory as text (TDB_NETLIST::dump_to_file,
    // with delays when with_delays). False without a netlist or when the
    // file cannot be written. Journal
    // "TDC_ACCESSORIES::write_tdb_netlist(<path>, <b>, <b>) -> <b>".
    bool write_tdb_netlist(const std::string& path, bool with_delays, bool flag);
    // The name of a script an incremental pass hands over before each of its
    // iterations; kept and journalled only (the stand-in runs no such
    // script). Journal "TDC_ACCESSORIES::set_incremental_script_name(<name>)".
    void set_incremental_script_name(const std::string& name);
    const std::string& get_incremental_script_name() const { return m_incremental_script; }
    // ---- end hold repair ----
    // ---- timing refresh (suite/timing/tdc_refresh.cpp) ----
    // Brings the analysis of the timing netlist in memory up to date. The
    // constraints are read again only when the setting
    // internal_tdc_disable_skipping_of_read_sdc_dont_cache is on (or no
    // analysis ran yet); otherwise the cached ones serve. False without a
    // timing netlist. Journal "TDC_ACCESSORIES::refresh_timing(<cmp|null>,
    // <netlist|null>, <object|null>, <b>, <b>, {<limit>, <b>, <i>, <i>, <i>},
    // <n>) -> read_sdc=<b>".
    bool refresh_timing(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist, const void* object, bool a, bool b,
                        const TDC_TIMING_REFRESH_REQUEST& request, int mode);
    // The current timing-analysis parameter record.
    const TDC_TAN_PARAMETERS& get_tan_parameters() const { return m_tan; }
    TDC_TAN_PARAMETERS& get_tan_parameters() { return m_tan; }
    // Hold analysis of the current corner with these parameters: the
    // analysis brought up to date (cached constraints), then the current
    // corner's worst hold slack of each edge (ps; 2147483647 none) in the
    // edge records. False without a timing netlist or analysis. Journal
    // "TDC_ACCESSORIES::run_hold_analysis(<setup>, <hold>) -> <b>".
    bool run_hold_analysis(const TDC_TAN_PARAMETERS& parameters);
    // ---- end timing refresh ----
    // ---- analysis edge filter ----
    // The edges an incremental analysis is asked to look at. The filter is
    // stored and journalled; the stand-in's analysis stays a full
    // recomputation. Journal "TDC_ACCESSORIES::reset_edge_filter()" and
    // "TDC_ACCESSORIES::set_edge_filter({<edge ids>})".
    bool is_edge_filter_set() const { return m_filter_set; }
    void reset_edge_filter();
    void set_edge_filter(const std::vector<TDB_EDGE*>& edges);
    const std::vector<int>& get_edge_filter() const { return m_filter; }
    // The update operation: brings the analysis of the timing netlist in
    // memory up to date (cached constraints); false without a timing
    // netlist. Journal "TDC_ACCESSORIES::update() -> <b>".
    bool update();
    // ---- end analysis edge filter ----
    // ---- incremental delay annotation (suite/timing/tdc_incremental.cpp) ----
    // Re-annotates the delays of the listed atoms' connections in the timing
    // netlist in memory (PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms over
    // the changed atoms: every corner's delays, the analysis run again). The
    // model, the mode and the two flags are journalled only. False without
    // a timing netlist. Journal "TDC_ACCESSORIES::incremental_delay_annotation({<atoms>},
    // <cmp|null>, <model>, <mode>, <b>, <b>) -> <b>".
    bool incremental_delay_annotation(const std::vector<CDB_ATOM_NODE*>& atoms, CMP_FACADE* cmp, int timing_model,
                                      int mode, bool a, bool b);
    // ---- end incremental delay annotation ----

private:
    bool m_filter_set = false;
    std::vector<int> m_filter;
    TDC_TAN_PARAMETERS m_tan;
    TDC_CALCULATION_OPTIONS m_options;
    int m_edge_list_mask = 7;
    std::unique_ptr<TDC_RTM_UTILITY> m_rtm;
    TDC_ANALYSIS_SETTINGS m_current_settings;
    std::string m_report_name;
    std::string m_incremental_script;
};

// The accessories of this process (always present).
TDC_ACCESSORIES* tdc_get_accessories();

// ---- clock utility ----
// The delay calculator's clock queries over the timing netlist in memory.
class TDC_CLOCK_UTIL {
public:
    // A clock source: a node the analysis starts a clock at (a clock
    // target of the constraints, or the source an implicit clock is named
    // after) or a node of such a pin's input buffer. The flag asks for
    // generated clocks too; the stand-in's answer does not depend on it.
    // False without an analysis.
    bool is_clock(const TDB_NODE* node, bool include_generated) const;
};
// The clock utility of this process (always present).
TDC_CLOCK_UTIL* tdc_get_clock_util();
// ---- end clock utility ----

// Atom ids in chunks of 64 (chunk = id / 64, one bit per id) held in a hashed
// table; walked chunk by chunk in table order, by increasing id in a chunk.
class TDC_ATOM_ID_SET {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::uint32_t*;
        using reference = std::uint32_t;

        const_iterator() = default;
        std::uint32_t operator*() const { return m_id; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_chunk == o.m_chunk && m_id == o.m_id; }

    private:
        friend class TDC_ATOM_ID_SET;
        using CHUNK_ITER = std::unordered_map<std::uint32_t, std::uint64_t>::const_iterator;
        const_iterator(CHUNK_ITER chunk, CHUNK_ITER end);
        void settle(int from_bit);
        CHUNK_ITER m_chunk{};
        CHUNK_ITER m_end{};
        std::uint32_t m_id = 0;
    };

    const_iterator begin() const { return const_iterator(m_chunks.begin(), m_chunks.end()); }
    const_iterator end() const { return const_iterator(m_chunks.end(), m_chunks.end()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool contains(std::uint32_t id) const;
    // Whether the id was new.
    bool insert(std::uint32_t id);
    void clear();

private:
    std::unordered_map<std::uint32_t, std::uint64_t> m_chunks;
    std::size_t m_size = 0;
};

// Fed by every FITCC_ENV::indicate_that_atom_netlist_is_modified and by the
// location setter of the environment's netlist (an atom that moved is tainted).
class TDC_ATOM_NETLIST_TAINT_MANAGER {
public:
    // The atom changed.
    void taint_atom(std::uint32_t atom_id);
    // The whole netlist changed (no atom named).
    void indicate_that_atom_netlist_is_modified();

    const TDC_ATOM_ID_SET& get_set_of_tainted_atom_ids() const { return m_ids; }
    bool is_tainted(std::uint32_t atom_id) const { return m_global || m_ids.contains(atom_id); }
    // Set by indicate_that_atom_netlist_is_modified() until the next clear.
    bool is_globally_tainted() const { return m_global; }
    // Forgets the tainted ids and the global taint.
    void clear_tainted_atom_ids();
    // The timing view matches the netlist again; any taint undoes it.
    void indicate_tdc_reflects_atom_netlist_exactly() { m_exact = true; }
    bool tdc_reflects_atom_netlist_exactly() const { return m_exact; }

private:
    TDC_ATOM_ID_SET m_ids;
    bool m_global = false;
    bool m_exact = false;
};

// The taint manager of the current fitter environment; null without one.
TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager();

// ---- fmax across the loaded corners ----
class TDC_INCR {
public:
    // Posts, as info messages, one line per loaded corner and capture clock
    // of the last analysis: "<label>: <clock> <corner>: Fmax <MHz> MHz,
    // worst setup slack <ps> ps, worst hold slack <ps> ps" ("-" for what the
    // corner does not time), or "<label>: no timing analysis" without one.
    // The flags are journalled only.
    // Journal "TDC_INCR::print_fmax_across_loaded_corners(<label>, <b>, <b>)".
    static void print_fmax_across_loaded_corners(const std::string& label, bool flag1, bool flag2);
    // Recording: journal "TDC_INCR::enable_timing_on_all_corners(<netlist|null>,
    // <cmp|null>, <b>)" (every loaded corner is timed already).
    static void enable_timing_on_all_corners(TDB_NETLIST* netlist, CMP_FACADE* cmp, bool flag);
};
// ---- end fmax across the loaded corners ----
