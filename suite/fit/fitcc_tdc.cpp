#include "suite/fit/fitcc_tdc.h"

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
    m_read = request == FITCC_ENV::READ_FROM_DISK && manager->read_tdb_netlist_from_disk();
    if (!m_read)
        m_analysis_errors =
            !manager->build_tdb_netlist_of_current_design(m_models, FITCC_TDC_RETIMER_MODE::is_active());
    if (!m_analysis_errors) m_analysis_errors = !manager->run_analysis();
    m_generation = manager->get_generation();
}

FITCC_TDC_UTILITY::~FITCC_TDC_UTILITY() {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (manager->has_tdb_netlist() && manager->get_generation() == m_generation) manager->delete_tdb_netlist();
}

void FITCC_TDC_UTILITY::prepare_for_retiming() {
    suite::record("FITCC_TDC_UTILITY::prepare_for_retiming");
    m_prepared_for_retiming = true;
}

// ---- retimer mode ------------------------------------------------------------------------

namespace {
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
        if (rebuild) delete_tdc_utility_completely();
        if (get_tdc_utility_or_create_if_necessary(MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3,
                                                   TDB_CORNER_MANAGER::get()->get_loaded_timing_models(), false,
                                                   false, false, false, nullptr, false, false) == nullptr)
            return false;
    }
    return TDB_MANAGER::get()->write_tdb_netlist_to_disk();
}
