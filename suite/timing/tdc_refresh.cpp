// Timing refresh of the delay calculator: the analysis brought up to date,
// with the constraints read again only when the delay calculator may not
// keep the ones it has.
#include <sstream>
#include <string>
#include <vector>

#include "suite/base/journal.h"
#include "suite/cfg/cfg.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/hdb/khd.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

// Brings the timing analysis up to date and puts its slacks where callers read them, then answers
// clock queries from the same result. The work goes through the one TDB_MANAGER: refresh_analysis
// decides between reading constraints, keeping slacks that were given, and analysing again with
// the cached constraints. Before update and run_hold_analysis refresh, they store the edge
// records' delays as the current corner's, since the analysis would otherwise miss edits made
// there. The edge filter is a list of ids kept beside this path. Without a timing netlist the
// analyses return false and is_clock answers no.
bool TDB_MANAGER::refresh_analysis(bool reread_constraints, bool* reread) {
    const bool read = reread_constraints || !m_analysis;
    if (reread != nullptr) *reread = read;
    if (!has_tdb_netlist()) return false;
    if (read) return run_analysis();
    if (m_analysis->given_slacks) return true;
    return run_analysis(STA_CONSTRAINTS(m_analysis_constraints));
}

// The result comes from the manager; cmp, netlist, object, a, b, request and mode reach just the
// journal line. The journal reports read_sdc=true when a read was chosen and the refresh
// succeeded, because refresh_analysis sets its out flag even when it then fails for want of a
// netlist.
bool TDC_ACCESSORIES::refresh_timing(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist, const void* object, bool a, bool b,
                                     const TDC_TIMING_REFRESH_REQUEST& request, int mode) {
    std::ostringstream req;
    req << '{' << request.limit << ", " << (request.flag ? "true" : "false") << ", " << request.a << ", " << request.b
        << ", " << request.c << '}';
    // The cached constraints serve unless the caller forbade skipping the read.
    const bool must_read = cfg_is_on("internal_tdc_disable_skipping_of_read_sdc_dont_cache", false);
    bool read = must_read;
    const bool ok = TDB_MANAGER::get()->refresh_analysis(must_read, &read);
    suite::journal_add(suite::journal_format("TDC_ACCESSORIES::refresh_timing", cmp ? "cmp" : "null",
                                             netlist ? "netlist" : "null", object ? "object" : "null", a, b,
                                             req.str(), mode) +
                       " -> read_sdc=" + (read && ok ? "true" : "false"));
    return ok;
}

bool TDC_ACCESSORIES::run_hold_analysis(const TDC_TAN_PARAMETERS& parameters) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    TDB_NETLIST* tn = manager->get_tdb_netlist();
    bool ok = tn != nullptr;
    if (ok) {
        // The records may hold delays someone changed: they are the corner's.
        tn->store_current_corner_from_records();
        ok = manager->refresh_analysis(false, nullptr);
    }
    const STA_RESULT* r = ok ? manager->get_analysis() : nullptr;
    const int corner = tn ? tn->current_corner() : -1;
    // The sign of corner is tested before the cast, as -1 would turn into a huge index.
    ok = ok && r != nullptr && corner >= 0 && static_cast<std::size_t>(corner) < r->edge_hold_slack.size();
    // Hold slack is written to worst_setup_slack, so that field means hold until something
    // rewrites it. An id past the end of the corner's list gets TDB_NO_SLACK: with 10 slacks, edge
    // 12 has none.
    if (ok)
        for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
            if (TDB_EDGE* e = tn->get_edge(static_cast<int>(id)))
                e->worst_setup_slack = id < r->edge_hold_slack[corner].size() ? r->edge_hold_slack[corner][id]
                                                                                : TDB_NO_SLACK;
    suite::journal_add(suite::journal_format("TDC_ACCESSORIES::run_hold_analysis", parameters.analyze_setup,
                                             parameters.analyze_hold) +
                       " -> " + (ok ? "true" : "false"));
    return ok;
}

// ---- analysis edge filter ----
void TDC_ACCESSORIES::reset_edge_filter() {
    m_filter_set = false;
    m_filter.clear();
    suite::journal_add("TDC_ACCESSORIES::reset_edge_filter()");
}

void TDC_ACCESSORIES::set_edge_filter(const std::vector<TDB_EDGE*>& edges) {
    m_filter.clear();
    std::ostringstream ids;
    ids << '{';
    for (const TDB_EDGE* e : edges) {
        // Ids are kept instead of pointers, and a null edge is recorded as -1.
        const int id = e ? e->id : -1;
        if (!m_filter.empty()) ids << ", ";
        ids << id;
        m_filter.push_back(id);
    }
    ids << '}';
    // Set even for an empty list, which keeps an empty filter distinct from no filter.
    m_filter_set = true;
    suite::journal_add("TDC_ACCESSORIES::set_edge_filter(" + ids.str() + ")");
}

bool TDC_ACCESSORIES::update() {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    TDB_NETLIST* tn = manager->get_tdb_netlist();
    bool ok = tn != nullptr;
    if (ok) {
        // Delays written into the records count as the current corner's.
        tn->store_current_corner_from_records();
        ok = manager->refresh_analysis(false, nullptr);
    }
    suite::journal_add(std::string("TDC_ACCESSORIES::update() -> ") + (ok ? "true" : "false"));
    return ok;
}
// ---- end analysis edge filter ----

// ---- clock utility ----
bool TDC_CLOCK_UTIL::is_clock(const TDB_NODE* node, bool) const {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    const TDB_NETLIST* tn = manager->get_tdb_netlist();
    const STA_RESULT* r = tn ? manager->get_analysis() : nullptr;
    // The id is checked against the node count before it is used for a lookup.
    if (node == nullptr || r == nullptr || node->get_id() < 0 || node->get_id() >= tn->node_count()) return false;
    const CDB_ATOM_NODE* atom = tn->get_atom(tn->node_atom(node->get_id()));
    if (atom == nullptr) return false;
    const auto is_target = [r](const CDB_ATOM_NODE* a) {
        const std::string name = a->get_string_hpath();
        for (const STA_CLOCK& clock : r->clocks)
            for (const std::string& target : clock.targets)
                if (target == name) return true;
        return false;
    };
    // The atom's full path may itself be a clock target; otherwise an input buffer is followed
    // back through its pad input to the pin that drives it.
    if (is_target(atom)) return true;
    // A clock enters through its pin's input buffer.
    if (!atom->is_io_ibuf()) return false;
    const CDB_ATOM_ITERM* padin = atom->get_input_term_by_type(CDB_IPORT_PADIN, 0);
    const CDB_ATOM_OTERM* pin = padin ? padin->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return pin != nullptr && is_target(pin->get_node());
}

TDC_CLOCK_UTIL* tdc_get_clock_util() {
    // Built on the first call and shared afterwards, so callers must not delete the pointer.
    static TDC_CLOCK_UTIL util;
    return &util;
}
// ---- end clock utility ----
