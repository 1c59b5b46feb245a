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

// A PLL's configurable delay chains (opaque here: only passed back to the
// family's override).
class FITCC_PLL_CONFIGURABLE_DELAY_MODEL {};

// PLL delay-chain operation; the family's subclass answers the virtuals.
// work(mode): journal "FITCC_PLL_DELAY_CHAINS_OP::work(<mode>)"; asks
// init_configurable_delay_models once, then get_pll_kind for every PLL atom
// of the environment's netlist in hierarchical order, and for an atom of a
// model kind (0 or 1) apply_engineering_delay_values with compensation mode
// 0 and that model. Result: script "FITCC_PLL_DELAY_CHAINS_OP::work",
// default true.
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

protected:
    FITCC_ENV* m_env;
    std::vector<FITCC_PLL_CONFIGURABLE_DELAY_MODEL> m_models;
};
