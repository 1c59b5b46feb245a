/*
 * Runs and reports timing analysis on the netlist that TDB_MANAGER holds, and tracks which atoms
 * have changed since the timing view last matched. The accessories journal their calls and keep
 * options, settings and names between them; several hooks do nothing beyond the journal entry. An
 * analysis may first write clock skews into the edges, then stores the current corner and hands
 * over to the manager. Changed atoms are kept in a sparse bit set, next to a flag for a change to
 * the whole netlist and one for an exact match.
 */
#include "suite/timing/tdc.h"

#include <bit>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/msg/msg_post.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/tdb_manager.h"

// ---- accessories -----------------------------------------------------------------

TDB_NETLIST* TDC_ACCESSORIES::get_tdb_netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

// ---- early retiming ----
void TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments() {
    suite::record("TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments");
}
// ---- end early retiming ----

void TDC_ACCESSORIES::begin_report_timing(CMP_FACADE* cmp) {
    suite::record("TDC_ACCESSORIES::begin_report_timing", cmp ? "cmp" : "null");
}

void TDC_ACCESSORIES::end_report_timing(CMP_FACADE* cmp) {
    suite::record("TDC_ACCESSORIES::end_report_timing", cmp ? "cmp" : "null");
}

void TDC_ACCESSORIES::report_timing(const std::string& label, bool all_corners) {
    suite::record("TDC_ACCESSORIES::report_timing", label, all_corners);
}

void TDC_ACCESSORIES::prepare_routing_aware_delay_calculation() {
    suite::record("TDC_ACCESSORIES::prepare_routing_aware_delay_calculation");
}

void TDC_ACCESSORIES::set_calculation_options(const TDC_CALCULATION_OPTIONS& options) {
    // The one-byte flags promote to int, so they print as digits and not as characters: 1, 0, 1, 0
    // gives "1010".
    const std::string flags = std::to_string(options.use_routing_delays) + std::to_string(options.use_local_routing) +
                              std::to_string(options.estimate_unrouted) + std::to_string(options.router_mode);
    suite::record("TDC_ACCESSORIES::set_calculation_options", flags);
    m_options = options;
}

// ---- resynthesis ----

void TDC_RTM_UTILITY::clear(bool a, bool b) { suite::record("TDC_RTM_UTILITY::clear", a, b); }
void TDC_RTM_UTILITY::prepare_for_analysis() { suite::record("TDC_RTM_UTILITY::prepare_for_analysis"); }
void TDC_RTM_UTILITY::set_slack_balancing(bool on) {
    suite::record("TDC_RTM_UTILITY::set_slack_balancing", on);
    m_slack_balancing = on;
}
void TDC_RTM_UTILITY::finish_preparation() { suite::record("TDC_RTM_UTILITY::finish_preparation"); }

void TDC_ACCESSORIES::release_tdb_netlist() {
    suite::record("TDC_ACCESSORIES::release_tdb_netlist");
    // The manager owns the netlist, so a pointer taken from get_tdb_netlist() earlier must not be
    // used after this.
    TDB_MANAGER::get()->delete_tdb_netlist();
}

void TDC_ACCESSORIES::create_rtm_utility() {
    suite::record("TDC_ACCESSORIES::create_rtm_utility");
    // An existing utility is kept with its state, and the script is not consulted for it.
    if (!m_rtm && suite::script_bool("TDC_ACCESSORIES::create_rtm_utility", true))
        m_rtm = std::make_unique<TDC_RTM_UTILITY>();
}

void TDC_ACCESSORIES::release_rtm_utility() {
    suite::record("TDC_ACCESSORIES::release_rtm_utility");
    m_rtm.reset();
}

bool TDC_ACCESSORIES::run_analysis(const TDC_ANALYSIS_SETTINGS& settings) {
    const std::string field = settings.has_trailing_fields ? std::to_string(settings.retiming_aware) : "-";
    const std::string byte = settings.has_trailing_fields ? std::to_string(settings.trailing_byte) : "-";
    suite::record("TDC_ACCESSORIES::run_analysis", settings.setup, settings.hold, field, byte);
    // Kept before the netlist test, so the current settings are those of the last request even
    // when it returns false.
    m_current_settings = settings;
    TDB_NETLIST* tn = get_tdb_netlist();
    if (tn == nullptr) return false;
    if (settings.has_trailing_fields && settings.retiming_aware == 1) {
        const int fallback = cfg_get_int_value("suite_racad_skew_ps", 0);
        for (int n = 0; n < tn->node_count(); ++n) {
            const TDB_NODE* node = tn->get_node(n);
            // Skipped before the script is read, so a node without clock edges uses up no scripted
            // skew. One value serves all clock edges of a node.
            if (!node->has_clock_edges()) continue;
            const auto skew = static_cast<std::int32_t>(suite::script_int("TDC_ACCESSORIES::racad_skew_ps", fallback));
            for (auto it = node->begin_clock_edges(); it != node->end_clock_edges(); ++it)
                (*it)->set_4_delays(skew, skew, skew, skew);
        }
    }
    // Must follow the skew loop: the corner is stored from the edge records, which by then hold
    // the new skews.
    tn->store_current_corner_from_records();
    return TDB_MANAGER::get()->run_analysis();
}

// ---- analysis on request ----
bool TDC_ACCESSORIES::run_analysis(const std::string& name, int mode, const TDC_ANALYSIS_SETTINGS& settings,
                                   bool flag) {
    suite::record("TDC_ACCESSORIES::run_analysis", name, mode, flag);
    return run_analysis(settings);
}

void TDC_ACCESSORIES::print_fmax_summary(const std::string& title, bool flag) {
    suite::record("TDC_ACCESSORIES::print_fmax_summary", title, flag);
    MSG_I msg;
    msg.fill_args("%1!s!", title);
    msg.post();
    TDC_INCR::print_fmax_across_loaded_corners(title, flag, false);
}
// ---- end analysis on request ----

void TDC_ACCESSORIES::prepare_report_context() { suite::record("TDC_ACCESSORIES::prepare_report_context"); }

void TDC_ACCESSORIES::set_report_name(const std::string& name, bool flag) {
    suite::record("TDC_ACCESSORIES::set_report_name", name, flag);
    m_report_name = name;
}

int TDC_ACCESSORIES::evaluate_report_command(const std::string& command) {
    Tcl_Interp* interp = vtcl_get_interpreter();
    // Callers get TCL_ERROR both here and for a failed command; the journal tells them apart by
    // "-" in place of a code.
    if (interp == nullptr) {
        suite::record("TDC_ACCESSORIES::evaluate_report_command", command, "-");
        msg_local_debug("SUITE", 2, "report %s: no Tcl interpreter for: %s\n", m_report_name.c_str(), command.c_str());
        return TCL_ERROR;
    }
    // Length -1 makes Tcl read up to the terminating null, and the global flag keeps the command
    // from seeing the local variables of a calling procedure.
    const int code = Tcl_EvalEx(interp, command.c_str(), -1, TCL_EVAL_GLOBAL);
    suite::record("TDC_ACCESSORIES::evaluate_report_command", command, code);
    if (code != TCL_OK)
        msg_local_debug("SUITE", 2, "report %s: %s failed: %s\n", m_report_name.c_str(), command.c_str(),
                        Tcl_GetStringResult(interp));
    return code;
}
// ---- end resynthesis ----

TDC_ACCESSORIES* tdc_get_accessories() { return &suite::world_slot<TDC_ACCESSORIES>(); }

// ---- id set ----------------------------------------------------------------------

TDC_ATOM_ID_SET::const_iterator::const_iterator(CHUNK_ITER chunk, CHUNK_ITER end) : m_chunk(chunk), m_end(end) {
    settle(0);
}

// Moves to the first set bit at or above from_bit, going on to later chunks from bit 0. With ids
// 65 and 67 in chunk 1, stepping from 65 passes 2; the mask leaves bit 3, giving 1 * 64 + 3 = 67.
void TDC_ATOM_ID_SET::const_iterator::settle(int from_bit) {
    while (m_chunk != m_end) {
        // Stepping on from bit 63 passes 64, and shifting a 64-bit value by 64 is undefined, so
        // that case yields no bits.
        const std::uint64_t bits = from_bit >= 64 ? 0 : (m_chunk->second >> from_bit) << from_bit;
        if (bits != 0) {
            m_id = m_chunk->first * 64u + static_cast<std::uint32_t>(std::countr_zero(bits));
            return;
        }
        ++m_chunk;
        from_bit = 0;
    }
    // Equality compares the id too, so an exhausted iterator needs the same 0 that end() settles
    // on.
    m_id = 0;
}

TDC_ATOM_ID_SET::const_iterator& TDC_ATOM_ID_SET::const_iterator::operator++() {
    settle(static_cast<int>(m_id % 64u) + 1);
    return *this;
}

bool TDC_ATOM_ID_SET::contains(std::uint32_t id) const {
    auto it = m_chunks.find(id / 64u);
    return it != m_chunks.end() && ((it->second >> (id % 64u)) & 1u) != 0;
}

bool TDC_ATOM_ID_SET::insert(std::uint32_t id) {
    // Creates a zeroed chunk when missing, which can rehash the table, so do not insert while
    // walking the set. Id 130 lands in chunk 2, bit 2.
    std::uint64_t& bits = m_chunks[id / 64u];
    const std::uint64_t bit = std::uint64_t{1} << (id % 64u);
    // A duplicate leaves before the count is raised, keeping m_size equal to the number of set
    // bits.
    if ((bits & bit) != 0) return false;
    bits |= bit;
    ++m_size;
    return true;
}

void TDC_ATOM_ID_SET::clear() {
    m_chunks.clear();
    m_size = 0;
}

// ---- taint manager ---------------------------------------------------------------

void TDC_ATOM_NETLIST_TAINT_MANAGER::taint_atom(std::uint32_t atom_id) {
    m_ids.insert(atom_id);
    m_exact = false;
}

// Adds no ids, so code that walks the tainted set must also ask is_globally_tainted(), or it
// misses this change.
void TDC_ATOM_NETLIST_TAINT_MANAGER::indicate_that_atom_netlist_is_modified() {
    m_global = true;
    m_exact = false;
}

// Leaves m_exact alone: forgetting the taints does not declare the timing view exact, which takes
// a separate call.
void TDC_ATOM_NETLIST_TAINT_MANAGER::clear_tainted_atom_ids() {
    m_ids.clear();
    m_global = false;
}

TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager() {
    FITCC_ENV* env = FITCC_ENV::get_env();
    return env ? env->tdc_get_atom_netlist_taint_manager() : nullptr;
}

// ---- hold repair ----
bool TDC_ACCESSORIES::write_tdb_netlist(const std::string& path, bool with_delays, bool flag) {
    const TDB_NETLIST* tn = get_tdb_netlist();
    const bool ok = tn != nullptr && tn->dump_to_file(path, with_delays);
    // Journalled after the dump because the entry ends with its result; a missing netlist and a
    // failed write both read false.
    suite::journal_add(suite::journal_format("TDC_ACCESSORIES::write_tdb_netlist", path, with_delays, flag) + " -> " +
                       (ok ? "true" : "false"));
    return ok;
}

void TDC_ACCESSORIES::set_incremental_script_name(const std::string& name) {
    suite::record("TDC_ACCESSORIES::set_incremental_script_name", name);
    m_incremental_script = name;
}
// ---- end hold repair ----
