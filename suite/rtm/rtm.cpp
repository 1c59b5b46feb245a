/*
 * Implements the retiming utility as a thin layer that journals a call, lets a script answer it,
 * and otherwise hands the work to the suite::rtm_* functions. The factory at the end makes the
 * utility over the caller's environment, which is passed on to most of those functions. Operations
 * that return a bool look for a script after recording the call and before doing any work, so a
 * scripted call still shows in the journal. The one state carried between calls is the list of
 * registers noted by prepare_repopulation(), which the next unscripted repopulate() uses up.
 */
#include "suite/rtm/rtm.h"

#include <optional>
#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/rtm/rtm_config.h"
#include "suite/rtm/rtm_depop.h"
#include "suite/rtm/rtm_early.h"
#include "suite/rtm/rtm_repop.h"
#include "suite/rtm/rtm_retime.h"
#include "suite/rtm/rtm_transfer.h"

namespace {

// "flags=<0|1><0|1><0|1>": the environment's switches as the call sees them.
std::string flags_seen(RTM_ENV* env) {
    // One digit per switch in index order: with switches 0 and 2 on and 1 off the text is
    // "flags=101".
    std::string out = "flags=";
    for (int i = 0; i < 3; ++i) out += env->get_flag(i) ? '1' : '0';
    return out;
}

// The noun is appended as given, with no singular form: one element gives "1 atoms".
std::string atom_count(const std::vector<CDB_ATOM_NODE*>& atoms, const char* what) {
    return std::to_string(atoms.size()) + " " + what;
}

// The scripted answer of an operation, which then stands in for a run.
std::optional<bool> scripted_result(const char* operation) {
    // An empty optional means no script; a scripted false is an optional that holds false. Callers
    // therefore test for presence first and only then dereference, or a scripted failure would
    // fall through to the real run.
    std::optional<suite::SCRIPT_VALUE> value = suite::script_take(operation);
    return value ? std::optional<bool>(value->as_bool()) : std::nullopt;
}

// The stand-in retiming utility. Each call is journalled
// "RTM_UTILITY::<op>(<args>, flags=<f0f1f2>)"; operations the stand-in
// does not model answer their script, else success.
class RTM_STANDIN_UTILITY final : public RTM_UTILITY {
public:
    explicit RTM_STANDIN_UTILITY(RTM_ENV* env) : m_env(env) {}
    // Undoes the ledger entry the factory made for this object, so deleting through RTM_UTILITY
    // keeps the two in balance.
    ~RTM_STANDIN_UTILITY() override { suite::ledger_remove("RTM_UTILITY", this); }

    bool run_early_retiming(const ITERM_SET& a, const ITERM_SET& b, std::vector<CDB_ATOM_NODE*>& changed) override {
        // The count is taken before the run, so it shows what the caller passed in `changed`, not
        // what retiming adds.
        suite::record("RTM_UTILITY::run_early_retiming", a.size(), b.size(), atom_count(changed, "atoms"),
                      flags_seen(m_env));
        if (std::optional<bool> scripted = scripted_result("RTM_UTILITY::run_early_retiming")) return *scripted;
        return suite::rtm_early_retime(m_env, a, b, changed);
    }
    bool retime() override {
        suite::record("RTM_UTILITY::retime", flags_seen(m_env));
        // A scripted result answers instead of a run.
        if (std::optional<suite::SCRIPT_VALUE> scripted = suite::script_take("RTM_UTILITY::retime")) {
            // Clears the summary of an earlier run. With `ran` back to false, rtm_summary_lines()
            // returns nothing, and the host does not print old moves for a call that moved no
            // register.
            suite::world_slot<suite::RTM_SUMMARY>() = suite::RTM_SUMMARY();
            return scripted->as_bool();
        }
        return suite::rtm_retime(m_env);
    }
    // ---- depopulation and the restriction report ----
    bool depopulate_netlist(TDC_ATOM_NETLIST_TAINT_MANAGER* taints) override {
        suite::record("RTM_UTILITY::depopulate_netlist", taints ? "taints" : "null", flags_seen(m_env));
        if (std::optional<bool> scripted = scripted_result("RTM_UTILITY::depopulate_netlist")) return *scripted;
        std::vector<CDB_ATOM_NODE*> registers = suite::rtm_depop_candidates(m_env);
        // Journalled before the move is tried: the number is that of the candidates, whatever
        // rtm_force_depopulate returns.
        suite::journal_add("RTM_UTILITY::depopulate_netlist -> " + atom_count(registers, "depopulated"));
        return suite::rtm_force_depopulate(registers, taints);
    }
    bool collect_candidates(TDC_ATOM_NETLIST_TAINT_MANAGER* taints,
                            std::vector<CDB_ATOM_NODE*>* candidates) override {
        suite::record("RTM_UTILITY::collect_candidates", taints ? "taints" : "null",
                      candidates ? "candidates" : "null", flags_seen(m_env));
        if (std::optional<bool> scripted = scripted_result("RTM_UTILITY::collect_candidates")) return *scripted;
        // Checked after the script, so a scripted answer holds even for a null list.
        if (candidates == nullptr) return false;
        // Appends to the caller's list and keeps what it already holds. `taints` is only
        // journalled here, as collecting changes no atom.
        for (CDB_ATOM_NODE* reg : suite::rtm_depop_candidates(m_env)) candidates->push_back(reg);
        return true;
    }
    void write_restriction_report(RDB_TABLE_OBJECT* table) override {
        suite::record("RTM_UTILITY::write_restriction_report", table ? "table" : "null", flags_seen(m_env));
        suite::rtm_write_restriction_report(m_env, table);
    }
    bool force_depopulate_ffs(std::vector<CDB_ATOM_NODE*>& registers,
                              TDC_ATOM_NETLIST_TAINT_MANAGER* taints) override {
        suite::record("RTM_UTILITY::force_depopulate_ffs", atom_count(registers, "registers"),
                      taints ? "taints" : "null", flags_seen(m_env));
        if (std::optional<bool> scripted = scripted_result("RTM_UTILITY::force_depopulate_ffs")) return *scripted;
        return suite::rtm_force_depopulate(registers, taints);
    }
    // ---- end depopulation and the restriction report ----
    // ---- repopulation ----
    bool repopulate(std::vector<CDB_ATOM_NODE*>& created) override {
        suite::record("RTM_UTILITY::repopulate", atom_count(created, "atoms"), flags_seen(m_env));
        if (std::optional<suite::SCRIPT_VALUE> scripted = suite::script_take("RTM_UTILITY::repopulate"))
            return scripted->as_bool();
        // A prepared list wins even when it is empty, since the optional tells "prepared, none
        // found" from "not prepared"; only the latter searches now. `pending` is a copy, so it
        // outlives the reset below.
        const std::vector<CDB_ATOM_NODE*> pending = m_prepared ? *m_prepared : suite::rtm_repop_pending(m_env);
        // The note serves one run: a second repopulate() without a new prepare searches again. A
        // scripted answer returns earlier and leaves the note in place.
        m_prepared.reset();
        return suite::rtm_repopulate(m_env, pending, created);
    }
    // ---- end repopulation ----
    // ---- periphery-core transfer registers ----
    // A scripted result answers instead of the work.
    bool repopulate_p2c_c2p_ffs(std::vector<CDB_ATOM_NODE*>& p2c, ATOM_GID_MAP& p2c_gids,
                                std::vector<CDB_ATOM_NODE*>& c2p, ATOM_GID_MAP& c2p_gids) override {
        suite::record("RTM_UTILITY::repopulate_p2c_c2p_ffs", atom_count(p2c, "registers"), p2c_gids.size(),
                      atom_count(c2p, "registers"), c2p_gids.size(), flags_seen(m_env));
        if (std::optional<suite::SCRIPT_VALUE> scripted = suite::script_take("RTM_UTILITY::repopulate_p2c_c2p_ffs"))
            return scripted->as_bool();
        return suite::rtm_repopulate_p2c_c2p_ffs(m_env, p2c, p2c_gids, c2p, c2p_gids);
    }
    void repopulate_uib_esram_c2p_core_atoms(std::vector<CDB_ATOM_NODE*>& created,
                                             const std::vector<CDB_ATOM_NODE*>& registers,
                                             CDB_RE_ROUTING_MODIFIER& modifier) override {
        suite::record("RTM_UTILITY::repopulate_uib_esram_c2p_core_atoms", atom_count(created, "atoms"),
                      atom_count(registers, "registers"), "modifier", flags_seen(m_env));
        suite::rtm_repopulate_uib_esram_c2p_core_atoms(m_env, created, registers, modifier);
    }
    // ---- end periphery-core transfer registers ----
    // ---- repopulation ----
    // Takes note of the registers the next repopulate() places.
    void prepare_repopulation() override {
        suite::record("RTM_UTILITY::prepare_repopulation", flags_seen(m_env));
        // Replaces any earlier note. The list holds plain pointers, so the noted atoms must stay
        // alive until repopulate() has used them.
        m_prepared = suite::rtm_repop_pending(m_env);
    }
    // ---- end repopulation ----
    std::vector<TDB_TIMING_MODEL> get_timing_models() override {
        suite::record("RTM_UTILITY::get_timing_models", flags_seen(m_env));
        return suite::rtm_timing_models(m_env);
    }

private:
    // Not owned: the environment must outlive the utility, as the methods read its switches for
    // the journal.
    RTM_ENV* m_env;
    std::optional<std::vector<CDB_ATOM_NODE*>> m_prepared;  // repopulation
};

}  // namespace

#ifndef KORVANE_RTM_NO_ENTRY
extern "C" RTM_UTILITY* rtm_utility_factory(RTM_ENV* env) {
    suite::record("rtm_utility_factory", env ? "env" : "null");
    // A null environment is refused before the script is asked; without a script the default true
    // lets the utility be made.
    if (env == nullptr || !suite::script_bool("rtm_utility_factory", true)) return nullptr;
    RTM_UTILITY* utility = new RTM_STANDIN_UTILITY(env);
    suite::ledger_add("RTM_UTILITY", utility);
    return utility;
}
#endif
