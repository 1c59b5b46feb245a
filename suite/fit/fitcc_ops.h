#pragma once
// Fitter common library: the netlist operations the post-plan chain and
// placement pre-processing call (partial-reconfiguration programming-file
// ids, user logic duplication, the DSP location check) and
// the PLL delay-chain operation's base. Recording: each call is journalled
// as "<TYPE>::<operation>(<args>)" and answers the script of that name,
// default true.
#include <cstdint>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/base/big_time.h"
#include "suite/cdb/cga.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_ENV;

// Partial-reconfiguration programming-file ids. Journal
// "FITCC_PR_POF_UTILITY::process_prpof_id()"; no result.
class FITCC_PR_POF_UTILITY {
public:
    static void process_prpof_id();
};

// Duplication of user logic that asks for it. Construction and work() are
// journalled ("FITCC_USER_ATOM_DUP(env)", "FITCC_USER_ATOM_DUP::work()").
class FITCC_USER_ATOM_DUP {
public:
    explicit FITCC_USER_ATOM_DUP(FITCC_ENV* env);
    virtual ~FITCC_USER_ATOM_DUP() = default;
    bool work();

private:
    FITCC_ENV* m_env;
};

// Check of the DSP locations at a named point of the flow. Journal
// "FITCC_MAC_LOCATION_CHECK(<stage>)" and "FITCC_MAC_LOCATION_CHECK::work(<b>)".
class FITCC_MAC_LOCATION_CHECK {
public:
    FITCC_MAC_LOCATION_CHECK(FITCC_ENV* env, const std::string& stage);
    virtual ~FITCC_MAC_LOCATION_CHECK() = default;
    bool work(bool post_errors);
    // Legality of the user's DSP location constraints. Journal and script
    // "FITCC_MAC_LOCATION_CHECK::check_legality(<stage>, <b>)", default true.
    static bool check_legality(FITCC_ENV* env, const std::string& stage, bool post_errors);

private:
    FITCC_ENV* m_env;
    std::string m_stage;
};

// ---- PLL configurable delay models ----
// One delay chain of a PLL: its parameter symbol, step, step count, range
// figure, the cell delays of the fast and the slow timing model (seconds)
// and its delay per timing corner (ps). Construction is journalled
// "FITCC_DELAY_CHAIN_INFO(<symbol>, <time>, <unsigned>, <int>, <fast>,
// <slow>, <corners>)"; the description keeps copies.
class FITCC_DELAY_CHAIN_INFO {
public:
    FITCC_DELAY_CHAIN_INFO(KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> symbol, const BIG_TIME& step,
                           std::uint32_t steps, int range, float fast_cell_delay, float slow_cell_delay,
                           const KTL_HASH_LITE<std::string, int>& corner_delays);

    KSYM symbol() const { return m_symbol.get(); }
    const BIG_TIME& step() const { return m_step; }
    std::uint32_t steps() const { return m_steps; }
    int range() const { return m_range; }
    float fast_cell_delay() const { return m_fast; }
    float slow_cell_delay() const { return m_slow; }
    const KTL_HASH_LITE<std::string, int>& corner_delays() const { return m_corners; }

private:
    KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> m_symbol;
    BIG_TIME m_step;
    std::uint32_t m_steps;
    int m_range;
    float m_fast;
    float m_slow;
    KTL_HASH_LITE<std::string, int> m_corners;
};

// Chains set together. Journal "FITCC_DELAY_CHAIN_GROUP::<op>(<args>)";
// finalize completes the group (and answers its script, default true).
class FITCC_DELAY_CHAIN_GROUP {
public:
    void add_delay_chain_info(const FITCC_DELAY_CHAIN_INFO& info);
    void set_enable_key(KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> key);
    bool finalize();

    const std::vector<FITCC_DELAY_CHAIN_INFO>& chains() const { return m_chains; }
    KSYM enable_key() const { return m_enable_key.get(); }

    // Set by finalize, or directly by a builder that completes the group
    // itself.
    bool m_complete = false;

private:
    std::vector<FITCC_DELAY_CHAIN_INFO> m_chains;
    KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> m_enable_key;
};

// A PLL kind's configurable delay chains, from the groups it was given
// (copies). Journal "FITCC_PLL_CONFIGURABLE_DELAY_MODEL::<op>(<args>)", a
// group by its chain count.
class FITCC_PLL_CONFIGURABLE_DELAY_MODEL {
public:
    void set_input_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group);
    void set_feedback_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group);
    void add_output_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group);
    void add_lvds_delay_chains(const FITCC_DELAY_CHAIN_GROUP& group);
    // Completes the model; script, default true.
    bool finalize();
    void on_timing_corner_change();
    // Sets the atom's chains to the engineering value. Journal
    // "...::set_delay_chains_to_engineering_value(<atom name>, <value>)";
    // script, default true.
    bool set_delay_chains_to_engineering_value(CDB_ATOM_NODE* atom, const BIG_TIME& value) const;

    const FITCC_DELAY_CHAIN_GROUP& input_chains() const { return m_input; }
    const FITCC_DELAY_CHAIN_GROUP& feedback_chains() const { return m_feedback; }
    const std::vector<FITCC_DELAY_CHAIN_GROUP>& output_chains() const { return m_outputs; }
    const std::vector<FITCC_DELAY_CHAIN_GROUP>& lvds_chains() const { return m_lvds; }

    // Set by finalize, or directly by a builder that completes the model
    // itself.
    bool m_complete = false;

private:
    FITCC_DELAY_CHAIN_GROUP m_input;
    FITCC_DELAY_CHAIN_GROUP m_feedback;
    std::vector<FITCC_DELAY_CHAIN_GROUP> m_outputs;
    std::vector<FITCC_DELAY_CHAIN_GROUP> m_lvds;
};
// ---- end PLL configurable delay models ----

// PLL delay-chain operation; the family's subclass answers the virtuals.
// work(mode): journal "FITCC_PLL_DELAY_CHAINS_OP::work(<mode>)"; asks
// init_configurable_delay_models once, then for every PLL atom of the
// environment's netlist in hierarchical order get_pll_kind, and for an atom
// of a model kind (0 or 1) get_delay_chain_port from index 0 until it
// answers false, get_required_outclk_oterms of each port's type, and
// apply_engineering_delay_values with the atom's compensation mode
// (parameter PLL_COMPENSATION_MODE) and that model. Journal
// "FITCC_PLL_DELAY_CHAINS_OP::pll(<atom>, <kind>, <ports>, <oterms>)" per
// such atom. Result: script "FITCC_PLL_DELAY_CHAINS_OP::work", default true.
class FITCC_PLL_DELAY_CHAINS_OP {
public:
    explicit FITCC_PLL_DELAY_CHAINS_OP(FITCC_ENV* env) : m_env(env) {}
    virtual ~FITCC_PLL_DELAY_CHAINS_OP() = default;
    FITCC_PLL_DELAY_CHAINS_OP(const FITCC_PLL_DELAY_CHAINS_OP&) = delete;
    FITCC_PLL_DELAY_CHAINS_OP& operator=(const FITCC_PLL_DELAY_CHAINS_OP&) = delete;

    bool work(int optimization_mode);

    virtual void init_configurable_delay_models() = 0;
    virtual bool get_delay_chain_port(std::uint64_t index, std::uint32_t* port_type, std::uint16_t* port_index) = 0;
    // 0 and 1 index the model list; any other value: no model.
    virtual int get_pll_kind(CDB_ATOM_NODE* atom) = 0;
    // The atom's output terminals of the port type.
    virtual std::vector<CDB_ATOM_OTERM*> get_required_outclk_oterms(const CDB_ATOM_NODE* atom,
                                                                    std::uint32_t port_type) const;
    virtual bool apply_engineering_delay_values(CDB_ATOM_NODE* atom, int compensation_mode,
                                                const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& model) = 0;

    const std::vector<FITCC_PLL_CONFIGURABLE_DELAY_MODEL>& get_models() const { return m_models; }

protected:
    FITCC_ENV* m_env;
    std::vector<FITCC_PLL_CONFIGURABLE_DELAY_MODEL> m_models;
};
