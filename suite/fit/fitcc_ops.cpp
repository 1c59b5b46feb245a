/*
 * Journals the fitter's netlist operations and takes their results from scripts, while the PLL
 * delay-chain part also does real work. Delay chain descriptions are gathered into groups, and
 * groups into a model per PLL kind, with copies made at each step. FITCC_PLL_DELAY_CHAINS_OP::work
 * then has its subclass build the models, walks the PLL atoms and hands each one the model its
 * kind selects.
 */
#include "suite/fit/fitcc_ops.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"

void FITCC_PR_POF_UTILITY::process_prpof_id() { suite::record("FITCC_PR_POF_UTILITY::process_prpof_id"); }

FITCC_USER_ATOM_DUP::FITCC_USER_ATOM_DUP(FITCC_ENV* env) : m_env(env) {
    // Only whether an environment was given is journalled, since a pointer value would differ from
    // run to run.
    suite::record("FITCC_USER_ATOM_DUP", env ? "env" : "null");
}

bool FITCC_USER_ATOM_DUP::work() { return suite::record_bool("FITCC_USER_ATOM_DUP::work", true); }

FITCC_MAC_LOCATION_CHECK::FITCC_MAC_LOCATION_CHECK(FITCC_ENV* env, const std::string& stage)
    : m_env(env), m_stage(stage) {
    // The stage appears in this entry only; work() journals just its flag, so the two entries are
    // read together.
    suite::record("FITCC_MAC_LOCATION_CHECK", stage);
}

bool FITCC_MAC_LOCATION_CHECK::work(bool post_errors) {
    return suite::record_bool("FITCC_MAC_LOCATION_CHECK::work", true, post_errors);
}

bool FITCC_PLL_DELAY_CHAINS_OP::work(int optimization_mode) {
    suite::record("FITCC_PLL_DELAY_CHAINS_OP::work", optimization_mode);
    // Runs before the environment is checked, so the models are set up even without a netlist. It
    // must also precede the loop, which checks each kind against the size of m_models.
    init_configurable_delay_models();
    if (m_env != nullptr && m_env->get_atom_netlist() != nullptr) {
        for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!atom->is_pll()) continue;
            const int kind = get_pll_kind(atom);
            // The limit is the actual number of models. With two models, kinds 0 and 1 go on while
            // -1 and 2 are skipped; with an empty list every PLL is skipped, and a skipped atom
            // gets no pll journal entry.
            if (kind < 0 || static_cast<std::size_t>(kind) >= m_models.size()) continue;
            std::size_t ports = 0;
            std::size_t oterms = 0;
            std::uint32_t port_type = 0;
            std::uint16_t port_index = 0;
            // ports is both the index asked for and the running count. The loop ends only when the
            // subclass answers false, so an override must do so for some index.
            while (get_delay_chain_port(ports, &port_type, &port_index)) {
                // Adds the number of terminals found for this port's type. Two ports whose types
                // have 1 and 3 terminals end with ports 2 and oterms 4.
                oterms += get_required_outclk_oterms(atom, port_type).size();
                ++ports;
            }
            // Starts at 0, which is the mode passed on if the lookup leaves it untouched.
            std::uint32_t mode = 0;
            cga_current_interface()->get_enum_data(atom, CGA_ENUM_PLL_COMPENSATION_MODE, &mode);
            suite::record("FITCC_PLL_DELAY_CHAINS_OP::pll", atom->get_string_hpath(), kind, ports, oterms);
            // The model is passed by const reference from m_models, so an override must not grow
            // or replace that list while using it.
            apply_engineering_delay_values(atom, static_cast<int>(mode), m_models[static_cast<std::size_t>(kind)]);
        }
    }
    // The call was already journalled at the top, so only the script is asked here. Answers from
    // apply_engineering_delay_values do not affect the result.
    return suite::script_bool("FITCC_PLL_DELAY_CHAINS_OP::work", true);
}

// ---- PLL configurable delay models ----

FITCC_DELAY_CHAIN_INFO::FITCC_DELAY_CHAIN_INFO(KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> symbol, const BIG_TIME& step,
                                               std::uint32_t steps, int range, float fast_cell_delay,
                                               float slow_cell_delay,
                                               const KTL_HASH_LITE<std::string, int>& corner_delays)
    : m_symbol(symbol), m_step(step), m_steps(steps), m_range(range), m_fast(fast_cell_delay),
      m_slow(slow_cell_delay), m_corners(corner_delays) {
    // A null symbol is journalled as "null" because it has no name to print. The corner delays
    // appear only as their count.
    suite::record("FITCC_DELAY_CHAIN_INFO", symbol.get().is_null() ? std::string("null") : symbol.get().name(),
                  step.to_string(2), steps, range, fast_cell_delay, slow_cell_delay, corner_delays.size());
}

void FITCC_DELAY_CHAIN_GROUP::add_delay_chain_info(const FITCC_DELAY_CHAIN_INFO& info) {
    suite::record("FITCC_DELAY_CHAIN_GROUP::add_delay_chain_info", info.symbol().is_null() ? "null" : info.symbol().cname());
    // Stores a copy, so the caller may reuse or destroy info afterwards.
    m_chains.push_back(info);
}

void FITCC_DELAY_CHAIN_GROUP::set_enable_key(KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> key) {
    suite::record("FITCC_DELAY_CHAIN_GROUP::set_enable_key", key.get().is_null() ? "null" : key.get().cname());
    m_enable_key = key;
}

bool FITCC_DELAY_CHAIN_GROUP::finalize() {
    // Set whatever the script answers, so a false result still leaves the group marked complete.
    m_complete = true;
    return suite::record_bool("FITCC_DELAY_CHAIN_GROUP::finalize", true, m_chains.size());
}

void FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_input_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group) {
    suite::record("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_input_delay_chains", group.chains().size());
    // Replaces any earlier input group. The copy includes the enable key and m_complete as they
    // are now, so later changes to the caller's group, finalize included, do not reach the model.
    m_input = group;
}

void FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_feedback_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group) {
    suite::record("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_feedback_delay_chains", group.chains().size());
    m_feedback = group;
}

void FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_output_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group) {
    suite::record("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_output_delay_chains", group.chains().size());
    // Output groups accumulate, unlike the input and feedback groups, so their order in
    // output_chains() is the order of the calls.
    m_outputs.push_back(group);
}

void FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_lvds_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group) {
    suite::record("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_lvds_delay_chains", group.chains().size());
    m_lvds.push_back(group);
}

bool FITCC_PLL_CONFIGURABLE_DELAY_MODEL::finalize() {
    // Marks only the model; the m_complete flags of the groups inside it stay as they were copied.
    m_complete = true;
    return suite::record_bool("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::finalize", true);
}

void FITCC_PLL_CONFIGURABLE_DELAY_MODEL::on_timing_corner_change() {
    suite::record("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::on_timing_corner_change");
}

bool FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay_chains_to_engineering_value(CDB_ATOM_NODE* atom,
                                                                               const BIG_TIME& value) const {
    // Neither the atom nor the model is changed; the atom's path and the value go to the journal.
    // A null atom is allowed and appears as "null".
    return suite::record_bool("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay_chains_to_engineering_value", true,
                              atom ? atom->get_string_hpath() : std::string("null"), value.to_string(2));
}

// ---- end PLL configurable delay models ----

std::vector<CDB_ATOM_OTERM*> FITCC_PLL_DELAY_CHAINS_OP::get_required_outclk_oterms(const CDB_ATOM_NODE* atom,
                                                                                   std::uint32_t port_type) const {
    std::vector<CDB_ATOM_OTERM*> oterms;
    if (atom == nullptr) return oterms;
    // Slots can be empty, hence the null test before the port type is read. The result keeps slot
    // order and is empty when nothing matches.
    for (std::size_t slot = 0; slot < atom->get_num_oterm_slots(); ++slot) {
        CDB_ATOM_OTERM* oterm = atom->get_oterm_in_slot(slot);
        if (oterm != nullptr && oterm->get_port_type() == port_type) oterms.push_back(oterm);
    }
    return oterms;
}
