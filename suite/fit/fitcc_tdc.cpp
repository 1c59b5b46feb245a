/*
 * Builds or reads the timing netlist, analyses it, and then answers or changes the timing of
 * single input terminals. The netlist lives in TDB_MANAGER; a utility ties itself to it only by a
 * generation number, taken at construction and compared at destruction. The constructor and
 * switch_annotated_timing_model both choose corners through get_timing_models_of_set. Annotating a
 * delay runs no analysis, so a quick one has to follow before get_iterm_slack can show the effect.
 * Retimer mode has to be entered before a utility is made, because the constructor asks for it
 * only while building.
 */
#include "suite/fit/fitcc_tdc.h"

#include <map>
#include <tuple>

#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"

#include "suite/base/journal.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

FITCC_TDC_UTILITY::FITCC_TDC_UTILITY(int request, int invoke_mode, int timing_model_set,
                                     std::vector<TDB_TIMING_MODEL> models)
    : m_request(request), m_invoke_mode(invoke_mode), m_set(timing_model_set), m_models(std::move(models)) {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    // A rebuild keeps the corners loaded; the first build takes the part's.
    if (m_models.empty()) m_models = tdb_loaded_timing_models();
    // Only a successful read skips the build; a failed one falls through to it. The analysis below
    // runs in both cases, unless the build failed, which leaves the error flag set.
    m_read = request == FITCC_ENV::READ_FROM_DISK && manager->read_tdb_netlist_from_disk();
    if (!m_read)
        m_analysis_errors =
            !manager->build_tdb_netlist_of_current_design(m_models, FITCC_TDC_RETIMER_MODE::is_active());
    if (!m_analysis_errors) m_analysis_errors = !manager->run_analysis();
    // The sets that name corners time their first one.
    if (!m_analysis_errors && (m_set == 0 || m_set == 5)) {
        const std::vector<TDB_TIMING_MODEL> set = get_timing_models_of_set(m_set);
        if (!set.empty()) TDB_CORNER_MANAGER::get()->change_corner(set.front());
    }
    // Taken after the read or build, so that the number belongs to the netlist this utility works
    // on.
    m_generation = manager->get_generation();
}

// ---- slack estimation of periphery-core transfers ----------------------------------------

namespace {

// Test-API slacks by (atom id, port type, literal index).
struct TDC_SLACK_OVERRIDES {
    std::map<std::tuple<std::uint32_t, int, int>, int> slack;
};

// Finds the edge through the terminal. The upper bound on literal_index protects the cast to 16
// bits: 0x10000 would otherwise wrap to 0 and name another terminal.
TDB_EDGE* edge_into(const CDB_ATOM_NODE* atom, int port_type, int literal_index) {
    TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    if (tn == nullptr || atom == nullptr || port_type < 0 || literal_index < 0 || literal_index > 0xFFFF) return nullptr;
    const CDB_ATOM_ITERM* iterm =
        atom->get_input_term_by_type(static_cast<std::uint32_t>(port_type), static_cast<std::uint16_t>(literal_index));
    return iterm == nullptr ? nullptr : tn->get_ic_edge_to_iterm(iterm);
}

}  // namespace

void suite::tdc_set_iterm_slack_override(std::uint32_t atom_id, int port_type, int literal_index, int slack_ps) {
    // Stored by plain numbers without looking the terminal up; a second call for the same key
    // replaces the first slack.
    suite::world_slot<TDC_SLACK_OVERRIDES>().slack[{atom_id, port_type, literal_index}] = slack_ps;
}

std::vector<TDB_TIMING_MODEL> FITCC_TDC_UTILITY::get_timing_models_of_set(int timing_model_set) {
    std::vector<TDB_TIMING_MODEL> loaded = tdb_loaded_timing_models();
    if (timing_model_set != 0 && timing_model_set != 5) return loaded;
    // The part's default slow corner first, then (set 5) its first fast one.
    std::vector<TDB_TIMING_MODEL> set;
    // Walks the types in order and takes the first loaded model of each, whatever order they were
    // loaded in: loaded types 1, 0, 0 give 0, 1 for set 5 and just 0 for set 0. A type that is not
    // loaded is left out, so the result can be shorter or empty.
    for (int type : {0, 1}) {
        if (type == 1 && timing_model_set != 5) break;
        for (const TDB_TIMING_MODEL& m : loaded)
            if (static_cast<int>(m.type) == type) {
                set.push_back(m);
                break;
            }
    }
    return set;
}

bool FITCC_TDC_UTILITY::perform_quick_min_timing_analysis() {
    suite::record("FITCC_TDC_UTILITY::perform_quick_min_timing_analysis");
    // Goes straight to the unjournalled analysis, so the journal gets this method's entry and not
    // a second one from perform_quick_timing_analysis.
    return run_quick_analysis(true);
}

bool FITCC_TDC_UTILITY::annotate_delays_of_connection(const CDB_ATOM_NODE* atom, int port_type, int literal_index,
                                                      int max_ps, int min_ps) {
    suite::record("FITCC_TDC_UTILITY::annotate_delays_of_connection",
                  atom ? atom->get_string_hpath() : std::string("null"), port_type, literal_index, max_ps, min_ps);
    TDB_EDGE* edge = edge_into(atom, port_type, literal_index);
    if (edge == nullptr) return false;
    TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    // Each value fills two of the four delays: 120 and 80 become 120, 120, 80, 80. The current
    // corner's own delays are written as well, to agree with the edge; a negative corner means
    // none is current, and only the edge changes.
    edge->set_4_delays(max_ps, max_ps, min_ps, min_ps);
    if (tn->current_corner() >= 0) tn->set_edge_delay(tn->current_corner(), edge->id, max_ps, min_ps);
    return true;
}

int FITCC_TDC_UTILITY::get_iterm_slack(const CDB_ATOM_NODE* atom, int port_type, int literal_index) const {
    if (atom != nullptr) {
        // Overrides are looked up before the netlist, so they answer even when there is no netlist
        // or edge. A null atom has no id to look up and ends at TDB_NO_SLACK.
        const auto& overrides = suite::world_slot<TDC_SLACK_OVERRIDES>().slack;
        auto it = overrides.find({atom->get_id(), port_type, literal_index});
        if (it != overrides.end()) return it->second;
    }
    const TDB_EDGE* edge = edge_into(atom, port_type, literal_index);
    return edge == nullptr ? TDB_NO_SLACK : edge->worst_setup_slack;
}

FITCC_TDC_UTILITY::~FITCC_TDC_UTILITY() {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    // When FITCC_ENV replaces its utility, the new one is constructed before the old one is
    // destroyed. Without the generation check the old destructor would delete the netlist just
    // built.
    if (manager->has_tdb_netlist() && manager->get_generation() == m_generation) manager->delete_tdb_netlist();
}

void FITCC_TDC_UTILITY::prepare_for_retiming() {
    suite::record("FITCC_TDC_UTILITY::prepare_for_retiming");
    m_prepared_for_retiming = true;
}

// ---- retimer mode ------------------------------------------------------------------------

namespace {
// A depth rather than a flag, so that nested guards work: when the inner of two ends, the depth
// falls from 2 to 1 and the mode stays on.
int& retimer_mode_depth() {
    static int depth = 0;
    return depth;
}
}  // namespace

FITCC_TDC_RETIMER_MODE::FITCC_TDC_RETIMER_MODE() {
    suite::record("FITCC_TDC_RETIMER_MODE::FITCC_TDC_RETIMER_MODE");
    ++retimer_mode_depth();
}

FITCC_TDC_RETIMER_MODE::~FITCC_TDC_RETIMER_MODE() {
    --retimer_mode_depth();
    suite::record("FITCC_TDC_RETIMER_MODE::~FITCC_TDC_RETIMER_MODE");
}

bool FITCC_TDC_RETIMER_MODE::is_active() { return retimer_mode_depth() > 0; }

// ---- FITCC_ENV: the timing netlist's write-out ------------------------------------------

bool FITCC_ENV::write_out_tdb_netlist(bool rebuild) {
    suite::record("FITCC_ENV::write_out_tdb_netlist", rebuild);
    if (rebuild || !tdc_utility_reflects_atom_netlist_exactly() || !TDB_MANAGER::get()->has_tdb_netlist()) {
        // The getter below keeps a utility that still matches the netlist, so a forced rebuild has
        // to remove it first. A null answer from the getter ends the call before anything is
        // written.
        if (rebuild) delete_tdc_utility_completely();
        if (get_tdc_utility_or_create_if_necessary(MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                   TDB_CORNER_MANAGER::get()->get_loaded_timing_models(), false,
                                                   false, false, false, nullptr, false, false) == nullptr)
            return false;
    }
    return TDB_MANAGER::get()->write_tdb_netlist_to_disk();
}

// Neither env nor flag affects the refresh; both only appear in the journal entry.
bool fitcc_re_annotate_delay_with_full_routing_information(FITCC_ENV* env, bool flag) {
    const bool ok = TDB_MANAGER::get()->refresh_all_interconnect_delays();
    suite::journal_add(suite::journal_format("fitcc_re_annotate_delay_with_full_routing_information",
                                             env ? "env" : "null", flag) +
                       " -> " + (ok ? "true" : "false"));
    return ok;
}

// ---- annotated timing model ----
bool FITCC_TDC_UTILITY::switch_annotated_timing_model(FITCC_ENV* env, int model) {
    bool ok = false;
    if (model == 0 || model == 1) {
        const std::vector<TDB_TIMING_MODEL> set = get_timing_models_of_set(5);
        if (!set.empty()) {
            // With a single entry in the set, model 1 falls back to index 0 instead of reading
            // past the end.
            const std::size_t index = static_cast<std::size_t>(model) < set.size() ? model : 0;
            ok = TDB_CORNER_MANAGER::get()->change_corner(set[index]);
        }
    }
    suite::journal_add(std::string("FITCC_TDC_UTILITY::switch_annotated_timing_model(") + (env ? "env" : "null") +
                       ", " + std::to_string(model) + ") -> " + (ok ? "true" : "false"));
    return ok;
}
// ---- end annotated timing model ----
