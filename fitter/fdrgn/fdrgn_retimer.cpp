// FDRGN_RETIMER: depopulation into interconnect registers, early retiming,
// repopulation and merging, the restriction report and the periphery-core
// transfer registers. Each section keeps its helpers in its own namespace.
#include "fitter/fdrgn/fdrgn_retimer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_dedicated_repopulation_manager.h"
#include "fitter/fdrgn/fdrgn_dup_reg_for_retiming.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/drc.h"
#include "suite/fit/ffv.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/prefit_libs.h"
#include "suite/fit/watm.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/rtm/rtm.h"
#include "suite/sym/ksym.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

// ---- depopulation and the restriction report -------------------------------

namespace {
namespace depop {

// Handed with __LINE__ to the error reporter and to create_checked_rtm_utility, so a failure can
// be traced to the place in this file that asked for it.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_retimer";
// Atom-modification algorithm of the fitter's own netlist edits.
const int AMU_ALGORITHM_FITTER = 9;
// The netlist-modification report of depopulation: algorithm and reason.
const int RDB_ALGORITHM_DEPOPULATION = 5;
const int RDB_REASON_DEPOPULATION = 17;
// Registers the user asked for (assignment 1183 = 421).
const int ASSIGNMENT_FORCE_VELP = 1183;
const int FORCE_VELP_ON = 421;
// Hold-timing optimisation (enumeration assignment 803; 3 is off).
const int ASSIGNMENT_HOLD_OPTIMIZATION = 803;
const int HOLD_OPTIMIZATION_OFF = 3;
// Traits that turn the LUT-RAM switch on by default.
const int FAMILY_TRAIT_LUTRAM_DEPOP = 204;
const int DEVICE_TRAIT_LUTRAM_DEPOP = 42;
// A core register's atom type.
const std::uint16_t ATOM_TYPE_CORE_FF = 392;
// The constant logic cell: atom type and output port, name suffix, inputs.
const std::uint32_t LCELL_ATOM_TYPE = 201;
const std::uint32_t LCELL_OUTPUT_PORT = 9;
const char* const CONSTANT_LCELL_SUFFIX = "~FITTER_INSERTED";
// A function of 6 inputs has 2^6 = 64 truth-table rows, which is exactly what the 64-bit mask
// value in insert_constant_lut holds. Changing this count means changing how that value is built.
const std::uint8_t CONSTANT_LCELL_INPUTS = 6;
// Connect state of a terminal taken off its source.
const CDB_ATOM_TIE DISCONNECTED_STATE = CDB_ATOM_TIE_GND;

// Being noreturn, it lets callers use a pointer straight after its null test without an else
// branch. The condition is passed as text and the line is the caller's.
[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Asks for a timing utility that must reflect the netlist as edited so far, so callers run it
// after their own edits and before they create the retiming utility. The line is a parameter so
// that an error names the calling flow instead of this helper.
void ensure_tdc_utility(FITCC_ENV* env, int line) {
    if (env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                    TDC_ACCESSORIES::INVOKE_MODE_2, 0, false, false, false, false,
                                                    nullptr, false, false) == nullptr)
        fail("tdc_utility", line);
}

KSYM metadata_symbol(const char* text) { return KSYM::use(KSYM_NS_METADATA, text); }

// A register the user asked to be an interconnect register.
bool has_force_velp_assignment(const CDB_ATOM_NODE* reg) {
    // The assignment is looked up under the instance name of the Q output when there is one, and
    // under the register's own name otherwise. A register without a Q terminal, or with an unnamed
    // one, therefore still gets a lookup.
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    const HDB_INSTANCE_NAME* name = q && q->get_instance_name() ? q->get_instance_name() : reg->get_instance_name();
    // No assignment gives an empty option and reads as not requested; so does a value other than
    // 421.
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(name, ASSIGNMENT_FORCE_VELP, true);
    return option && option->get_value() == FORCE_VELP_ON;
}

// Gives the default for the LUT-RAM switch when the configuration doesn't set it. The family trait
// is tested first, so the device is looked up just for families without it. With no facade or no
// device the answer is false.
bool lutram_switch_default(FITCC_ENV* env) {
    if (DEV_FAMILY_MANAGER::test_trait_of(env->get_base_family_code(), FAMILY_TRAIT_LUTRAM_DEPOP)) return true;
    const CMP_FACADE* cmp = env->get_cmp();
    const DEV_DEVICE* device = cmp ? DMGR_UTILITY::create_device(cmp->get_part_name()) : nullptr;
    return device != nullptr && device->get_basic_info()->has_device_trait(DEVICE_TRAIT_LUTRAM_DEPOP);
}

// The registers forced into interconnect registers, each once, in the
// order the walk first reached them.
struct FORCED {
    // The vector keeps the order handed to the library, while the set beside it answers the
    // duplicate test without a search. Both are changed together in add, so go through add when
    // listing a register.
    std::vector<CDB_ATOM_NODE*> registers;
    std::unordered_set<const CDB_ATOM_NODE*> listed;
    int lutram = 0;
    int user = 0;
    bool clock_failure = false;

    // False when the register is listed already.
    bool add(CDB_ATOM_NODE* reg) {
        // The caller's counters depend on this result: a register reached twice is counted for the
        // first visit alone, which keeps lutram + user equal to the size of the list.
        if (!listed.insert(reg).second) return false;
        registers.push_back(reg);
        return true;
    }
};

// The LUT-RAM case: the register in front of the LUT-RAM's port-A data
// input is locked, and depopulated when it is a core register.
void visit_lutram(FITCC_ENV* env, A2C_INTERFACE* a2c, CDB_ATOM_NODE* lutram, bool verbose, FORCED* forced) {
    // Looks at index 0 of the port, so one data register is considered for each LUT-RAM atom. The
    // tests that follow run from cheap exits to edits: nothing is changed until the register is
    // known to be modifiable, simple and fed by something.
    const CDB_ATOM_ITERM* data = lutram->get_input_term_by_type(CDB_IPORT_PORTADATAIN, 0);
    const CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (source == nullptr) return;  // absent, unconnected or tied
    CDB_ATOM_NODE* ff = source->get_node();
    const int id = static_cast<int>(ff->get_id());
    if (!ff->is_modifiable()) {
        if (verbose) fdrgn_debug(2, "lutram depop: input ff %d is not modifiable\n", id);
        return;
    }
    if (!CUT_VELP_UTIL::is_ff_atom_a_simple_ff(ff)) {
        if (verbose) fdrgn_debug(2, "lutram depop: input ff %d is not a simple ff\n", id);
        return;
    }
    const CDB_ATOM_ITERM* d = ff->get_input_term_by_type(CDB_IPORT_D, 0);
    // A tied input passes this test although it isn't connected: with D at VCC, is_connected() is
    // false but is_vcc_or_gnd() is true, so the whole condition is false and the walk goes on. An
    // input with neither a source nor a tie stops here.
    if (d == nullptr || (!d->is_connected() && !d->is_vcc_or_gnd())) {
        if (verbose) fdrgn_debug(2, "lutram depop: input ff %d is unconnected or gnd\n", id);
        return;
    }
    // Gives a tied D a real driver by putting a constant cell in front of it. The tie is read as
    // an argument, before the callee takes the terminal off it; reading it afterwards would lose
    // the value. If a second LUT-RAM shares this register, D is connected by then and no second
    // cell is made.
    if (d->is_vcc_or_gnd()) FDRGN_RETIMER::insert_constant_lut(env, ff, d->get_tie() == CDB_ATOM_TIE_VCC);
    // Two LUT-RAMs fed by one register reach this point twice; add refuses the second, so the
    // register is listed and counted once.
    if (ff->get_atom_type() == ATOM_TYPE_CORE_FF) {
        if (forced->add(ff)) {
            if (verbose) fdrgn_debug(2, "preparing to depop lutram input register %d\n", id);
            ++forced->lutram;
        }
    } else if (verbose) {
        fdrgn_debug(2, "lutram depop: input ff %d is already velp\n", id);
    }
    // Sits outside the type test on purpose of effect: a register that is already an interconnect
    // register is locked too. The merge walk further down reads this same key and value and sets
    // such registers aside instead of merging them.
    a2c->set_atom_metadata(ff, metadata_symbol("RETIMER_NO_TOUCH"), metadata_symbol("LOCKED"));
}

// The user case: a register with assignment 1183 = 421, whose clock must be
// global.
void visit_user_register(CDB_ATOM_NODE* reg, FORCED* forced) {
    if (!has_force_velp_assignment(reg)) return;
    // The register is listed before its clock is checked. That does no harm to the result, because
    // a clock failure makes force_depop_ffs_for_velp return before the list is used.
    if (forced->add(reg)) ++forced->user;
    const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    const CDB_ATOM_OTERM* clock = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    // A register whose clock has no source passes, as there is no signal to judge. Otherwise
    // either sign of a global clock is enough: the terminal's own is_global(), or a global setting
    // equal to 1.
    if (clock == nullptr || clk->is_global() || clk->get_global() == 1) return;
    fdrgn_post_msg(fdrgn_cannot_depop_velp_due_to_global_msg(reg->get_string_hpath(), clock->get_string_hpath()));
    // Recorded as a flag instead of ending the walk, so one run posts a message for each offending
    // register before the flow gives up.
    forced->clock_failure = true;
}

}  // namespace depop
}  // namespace

// The result is about failure, not about whether work was done: the skipped cases return true,
// with or without a message, and false comes from an unusable retiming library or from a
// depopulation that failed.
bool FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(CMP_FACADE* cmp, FITCC_ENV* env) {
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    const bool enabled = CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled(cmp, netlist);
    if (env->get_rtm_env() == nullptr || !enabled) return true;
    // Depopulation may be switched on for the whole design or by instance. With the retimer off,
    // the instance setting is enough to go on; the design-wide one alone ends here with a message.
    if (!CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(cmp) &&
        !CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled_by_instance(cmp, netlist)) {
        fdrgn_post_msg(fdrgn_depop_enabled_with_vela_retimer_off_msg());
        return true;
    }
    const auto hold = HDB_DERIVED_OPTION<ACF_VALUE_ENUM>::get_single_option(cmp->get_option_interface(),
                                                                            depop::ASSIGNMENT_HOLD_OPTIMIZATION, true);
    // An absent assignment isn't treated as off; the flow stops just for an explicit value of 3.
    if (hold && hold->get_value() == depop::HOLD_OPTIMIZATION_OFF) {
        fdrgn_post_msg(fdrgn_depop_enabled_with_hold_optimization_off_msg());
        return true;
    }
    GEN_PROFILER profiler("FDRGN", "Depopulate Netlist", INT_MAX);
    // The retiming utility below works with the timing data and its taint manager, so the timing
    // utility has to be in place first.
    depop::ensure_tdc_utility(env, __LINE__);

    FITCC_RDB_TABLE table(env);
    table.set_algorithm(depop::RDB_ALGORITHM_DEPOPULATION);
    // The reason stays on the table while the library edits the netlist and is popped once the
    // edits and the fan-out update are done, so keep edits meant for this report between the push
    // and the pop.
    table.push_reason(depop::RDB_REASON_DEPOPULATION);
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
    FDRGN_RTM_ENV rtm_env;
    FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(&table, depop::SOURCE_FILE, __LINE__);
    if (!utility) return false;  // the retiming library a setting names cannot be used
    const bool ok = utility->depopulate_netlist(taints);
    // The configuration is read after ok, so a failed depopulation skips this update whatever the
    // setting says.
    if (ok && cfg_is_on("duplicate_high_fanout_depop_signals", false))
        env->get_design()->update_atom_info_for_high_fanout_depop();
    table.pop_reason();
    utility.reset();  // before the environment
    return ok;
}

// Walks the netlist once to collect registers from two sources, LUT-RAM inputs and user
// assignments, then hands the whole list to the library in one call. Finding nothing counts as
// success; a user register with a non-global clock or an unusable library gives false.
bool FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "Force Depopulate Netlist (early)", INT_MAX);
    static const bool verbose = cfg_is_on("lutram_velp_debug_verbose", false);
    // Stays on for the process once an instance-enabled run turned it on.
    static bool user_switch = cfg_is_on("rtm_depopulate_force_user_depop", false);
    // Initialised on the first call, including the default taken from that call's env, and kept
    // for the life of the process. Later calls with another env see the same value.
    static const bool lutram_switch =
        cfg_is_on("fdrgn_depop_lutram_port_a_data_in_register", depop::lutram_switch_default(env));
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    if (a2c == nullptr) depop::fail("a2c", __LINE__);
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    if (CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled_by_instance(env->get_cmp(), netlist)) user_switch = true;
    if (!lutram_switch && !user_switch) return true;

    depop::FORCED forced;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // The LUT-RAM test comes first and is tied to its switch, so with that switch off a
        // LUT-RAM falls through to the is_ff() test like other atoms.
        if (lutram_switch && atom->is_lutram())
            depop::visit_lutram(env, a2c, atom, verbose, &forced);
        else if (user_switch && atom->is_ff())
            depop::visit_user_register(atom, &forced);
    }
    if (forced.clock_failure) return false;
    if (forced.registers.empty()) return true;
    fdrgn_debug(2, "Force Depop flow depoped %d LUTRAM data in ff, and %d user assignments\n", forced.lutram,
                forced.user);

    FDRGN_RTM_ENV rtm_env;
    // No report table is passed here, unlike in depopulate_netlist_for_retiming_flow, so these
    // edits aren't given a table to be recorded in.
    FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, depop::SOURCE_FILE, __LINE__);
    if (!utility) return false;
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
    if (verbose && FDRGN_EXPERT::exists()) FDRGN_EXPERT::get().dump_netlist("", "after_lutram_depop");
    const bool ok = utility->force_depopulate_ffs(forced.registers, taints);
    utility.reset();
    return ok;
}

// Replaces a tie on the register's D by a logic cell with a constant output, in the order create,
// constrain, untie, connect, set mask. The register's D must be tied to VCC or GND on entry;
// anything else is an internal error. The returned cell belongs to the netlist.
CDB_ATOM_NODE* FDRGN_RETIMER::insert_constant_lut(FITCC_ENV* env, CDB_ATOM_NODE* ff, bool one) {
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        env->create_atom_mod_utility_for_algorithm(depop::AMU_ALGORITHM_FITTER, nullptr));
    CDB_ATOM_NODE* cell =
        amu->create_atom(depop::LCELL_ATOM_TYPE, depop::LCELL_OUTPUT_PORT, ff, depop::CONSTANT_LCELL_SUFFIX);
    // Gives the new cell the register's location constraints, so the pair isn't constrained to
    // different places.
    env->get_design()->copy_atom_location_constraints(ff, cell, false, false);
    CDB_ATOM_ITERM* d = ff->get_input_term_by_type(CDB_IPORT_D, 0);
    if (d == nullptr || !d->is_vcc_or_gnd()) depop::fail("ff_iterm->is_vcc_or_gnd()", __LINE__);
    // The tie has to go before the connection is requested, since the terminal is about to get the
    // cell's output as its source.
    d->disconnect_from_source(depop::DISCONNECTED_STATE);

    AMM_CONNECTION request;
    request.oterm = cell->get_output_term_by_type(depop::LCELL_OUTPUT_PORT, 0);
    request.atom = ff;
    request.iport = CDB_IPORT_D;
    amu->connect(request);

    CDB_LUTMASK mask;
    // Filling all 64 rows with the same bit makes the output independent of the inputs, so the
    // cell needs none connected. For one = true the value is 64 set bits and the output is 1 in
    // each row; for false it is 0 in each row.
    mask.set_value(depop::CONSTANT_LCELL_INPUTS, one ? ~std::uint64_t(0) : 0);
    CUT_LCELL_UTIL::set_sum_lutmask(cell, mask, false);
    return cell;
}

bool FDRGN_RETIMER::collect_candidate_list(CMP_FACADE*, FITCC_ENV* env, std::vector<CDB_ATOM_NODE*>* candidates) {
    // Without a retiming environment this is a success that leaves the caller's list as it was, so
    // callers shouldn't take true to mean the list was filled.
    if (env->get_rtm_env() == nullptr) return true;
    GEN_PROFILER profiler("FDRGN", "Collect Candidate List", INT_MAX);
    depop::ensure_tdc_utility(env, __LINE__);
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = tdc_get_atom_netlist_taint_manager();
    FDRGN_RTM_ENV rtm_env;
    FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, depop::SOURCE_FILE, __LINE__);
    if (!utility) return false;
    const bool ok = utility->collect_candidates(taints, candidates);
    utility.reset();
    return ok;
}

bool FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "Generate_vela_reg_restrictions_report", INT_MAX);
    static const bool statistics = cfg_is_on("dump_retiming_capability_register_statistics", false);
    CMP_FACADE* cmp = env->get_cmp();
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    const bool enabled = CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled(cmp, netlist) ||
                         CUT_DEV_VELP_UTIL::is_rfpar_enabled(cmp, netlist);
    // Needs timing analysis, and then either the statistics switch or one of the two retiming
    // features. Skipping the report counts as success.
    if (!env->tdc_is_on() || !(statistics || enabled)) return true;
    depop::ensure_tdc_utility(env, __LINE__);

    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_table(RDB_VELA_REGISTER_RESTRICTIONS_TABLE));
    if (table == nullptr) depop::fail("table_object != nullptr", __LINE__);
    table->set_creator_module("FIT");
    FDRGN_RTM_ENV rtm_env;
    FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, depop::SOURCE_FILE, __LINE__);
    if (!utility) return false;
    // The table is filled while this function still owns it. The move further down gives it to the
    // report folder and leaves the local pointer empty, so later writes would have to go before
    // that move.
    utility->write_restriction_report(table.get());
    RDB_REPORT* report = cmp->get_rdb_report();
    // A missing report and a missing current folder both end as a null folder, so the one check
    // below covers the two cases.
    RDB_FOLDER* folder = report ? report->get_current_folder() : nullptr;
    if (folder == nullptr) depop::fail("folder", __LINE__);
    folder->add(std::move(table));
    utility.reset();
    return true;
}

// ---- early retiming --------------------------------------------------------

namespace {
namespace early {

// Project assignments: the rule advisor switch and formal verification.
const int ASSIGNMENT_RULE_ADVISOR = 185;
const int ASSIGNMENT_FORMAL_VERIFICATION = 628;
// Atom-modification operation: deleting a logic cell.
const int ATOM_MOD_DELETE_CELL = 39;
// Directory of the netlists written around the retiming for formal
// verification with the legacy writes.
const char* const FV_NETLIST_DIR = "onespin_vo";

// A boolean assignment of the revision; false when absent.
bool revision_bool(CMP_FACADE* cmp, int variable) {
    // Tolerates a null facade and a facade without options by answering false, so callers needn't
    // test for them.
    const HDB_SECTION* options = cmp ? cmp->get_option_interface() : nullptr;
    if (options == nullptr) return false;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(options, variable, true);
    return option && option->get_value();
}

// The timing utility made anew from the netlist as it is.
void rebuild_tdc_utility(FITCC_ENV* env, int line) {
    // The steps depend on their order: the helper nodes and assignments are removed while the
    // timing netlist that holds them exists, then the utility is deleted, and then the request has
    // to build a new one. Without the deletion, get-or-create could hand back the existing
    // utility.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (accessories->has_tdb_netlist()) {
        fdrgn_debug(2, "TDC utility: deleting TAN utility nodes and assignments\n");
        accessories->delete_tan_utility_nodes_and_assignments();
    }
    env->delete_tdc_utility_completely();
    if (env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                    TDC_ACCESSORIES::INVOKE_MODE_2, 0, false, false, true, true,
                                                    nullptr, false, false) == nullptr)
        depop::fail("tdc_utility", line);
}

void dump_atoms(const char* name) {
    if (FDRGN_EXPERT::exists()) FDRGN_EXPERT::get().dump_netlist("", name);
}

// The accessories' timing netlist as text in the project output directory.
void dump_timing(const char* name) {
    // Writes nothing when the accessories hold no timing netlist, so it can be called at any stage
    // of the flow.
    if (const TDB_NETLIST* netlist = tdc_get_accessories()->get_tdb_netlist())
        netlist->dump_to_file((std::filesystem::path(gen_get_project_output_directory()) / name).string(), true);
}

bool partial_reconfiguration_partition_exists() {
    KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    // No root or no open design means no such partition, so the early flow isn't skipped for that
    // reason.
    if (design == nullptr) return false;
    for (const KHD_PARTITION* partition : design->get_partitions())
        if (partition->is_pr()) return true;
    return false;
}

}  // namespace early
}  // namespace

// Turns the project settings into the three switches of run_early_retiming_flow. The recompile and
// partition tests can clear run, but they leave hack and dup alone, so those two netlist edits can
// still happen when the retiming itself is skipped.
bool FDRGN_RETIMER::run_prefit_early_retiming_flow(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "Prefit Early Retimer Flow", INT_MAX);
    CMP_FACADE* cmp = env->get_cmp();
    bool run = CUT_DEV_VELP_UTIL::is_early_retiming_enabled(cmp);
    if (run && RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow()) {
        // A recompile flow turns the retiming off unless this setting explicitly allows it.
        run = cfg_is_on("fdrgn_retimer_allow_early_retimer_with_rapid_recompile", false);
        if (!run) fdrgn_debug(2, "Skipping Early Retime since we are in RR mode.\n");
    }
    static const bool skip_for_pr = cfg_is_on("rtm_skip_early_rtm_pr", false);
    if (run && skip_for_pr && early::partial_reconfiguration_partition_exists()) {
        fdrgn_debug(2, "Skipping Early Retime since we are in PR mode.\n");
        run = false;
    }
    static const bool hack = cfg_is_on("fit_hack_ce_aclr", false);
    static const bool dup = cfg_is_on("early_retiming_pre_dup_regs", false);

    // This entry gives the library no terminals in either set; callers that have some use
    // run_early_retiming_flow directly.
    const KTL_HASH_SET_LITE<const CDB_ATOM_ITERM*> set_a;
    const KTL_HASH_SET_LITE<const CDB_ATOM_ITERM*> set_b;
    bool rebuilt = false;
    const bool result = run_early_retiming_flow(env, set_a, set_b, rebuilt, run, hack, dup);

    // The rule advisor needs timing data that matches the edited netlist. The rebuild is left out
    // when the flow did one already, which rebuilt reports, and it doesn't change the result
    // returned below.
    if (!rebuilt && env->tdc_is_on() && early::revision_bool(cmp, early::ASSIGNMENT_RULE_ADVISOR)) {
        // Either enabled rules for this stage or a non-empty drc_options setting is enough to
        // force the rebuild.
        const bool force = DRC_RULE_UTIL::enabled_rules_exist(QString("planned"), QString("korvane_fit")) ||
                           !cfg_get_value("drc_options").empty();
        if (force) {
            fdrgn_debug(2, "Rule Advisor is enabled, force TDB netlist update\n");
            early::rebuild_tdc_utility(env, __LINE__);
        }
    }
    return result;
}

bool FDRGN_RETIMER::run_early_retiming_flow(FITCC_ENV* env, const ITERM_SET& set_a, const ITERM_SET& set_b,
                                            bool& rebuilt, bool run, bool hack, bool dup) {
    // Set before the early exits, so the caller can rely on it even when the flow is skipped.
    rebuilt = false;
    static const bool dump = cfg_is_on("rtm_dump_early_retiming_netlists", false);
    static const bool legacy = cfg_is_on("rtm_early_retime_onespin_legacy", false);
    static const bool report = cfg_is_on("rtm_early_retime_update_fit_report", false);
    if (env->get_rtm_env() == nullptr || (!run && !hack && !dup)) {
        fdrgn_debug(2, "Skip early retimer (it's off)\n");
        return true;
    }
    if (!env->tdc_is_on()) {
        fdrgn_debug(2, "Skip early retimer (TDC is off)\n");
        return true;
    }
    // Stays empty unless the report setting is on; table.get() then passes null to the library,
    // and the pops further down are guarded for the same reason.
    std::unique_ptr<FITCC_RDB_TABLE> table;
    if (report) {
        table = std::make_unique<FITCC_RDB_TABLE>(env);
        table->set_algorithm(depop::RDB_ALGORITHM_DEPOPULATION);
        table->push_reason(depop::RDB_REASON_DEPOPULATION);
    }
    // Both preparatory edits, this one and the duplication after it, come before the timing
    // utility is requested. The retiming would otherwise start from timing data without them.
    if (hack) {
        if (dump) early::dump_atoms("early_rtm_atom_dump_pre_hack");
        remove_register_ce_aclr(env);
    }
    if (dup) dup_regs_for_retiming(env);
    depop::ensure_tdc_utility(env, __LINE__);
    if (dump) {
        early::dump_atoms("early_rtm_atom_dump_pre_retime");
        early::dump_timing("early_rtm_pre_retime");
    }

    bool ok = true;
    if (run) {
        GEN_PROFILER profiler("FDRGN", "Early Retiming Flow", INT_MAX);
        fdrgn_debug(2, "Running Early Retiming Flow\n");
        CMP_FACADE* cmp = env->get_cmp();
        const bool formal = early::revision_bool(cmp, early::ASSIGNMENT_FORMAL_VERIFICATION);
        WATM_ENV watm(nullptr, env->get_atom_netlist(), nullptr, nullptr);
        watm.report_stats("BEFORE_EARLY_RETIMING");
        {
            // The inner block ends the life of the retiming environment before the netlist is
            // marked as modified and the timing utility is possibly rebuilt.
            FDRGN_RTM_ENV rtm_env;
            FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(table.get(), depop::SOURCE_FILE, __LINE__);
            if (!utility) {
                // Balances the push made above on this early exit; the normal exit has its own pop
                // at the end.
                if (table) table->pop_reason();
                return false;
            }
            if (dump) {
                early::dump_atoms("early_rtm_atom_dump_post_delays");
                early::dump_timing("early_rtm_post_delays");
            }
            // Clears the design's record of new atoms before the library starts, so atoms from
            // earlier steps aren't mixed with those of the retiming.
            env->get_design()->reset_new_atom_list();
            FITTER::FFV::PLAN_EARLY_RETIME_STAGE* stage = nullptr;
            if (formal) {
                // The reference netlist has to be written before the retiming changes anything;
                // its counterpart is written right after the library returns, also when the
                // retiming failed.
                if (legacy) fdrgn_write_top_partition_verilog(env, early::FV_NETLIST_DIR, "_golden");
                stage = FITTER::FFV::PLAN_EARLY_RETIME_STAGE::get_instance();
                stage->initialize();
            }
            std::vector<CDB_ATOM_NODE*> changed;
            ok = utility->run_early_retiming(set_a, set_b, changed);
            if (formal && legacy) fdrgn_write_top_partition_verilog(env, early::FV_NETLIST_DIR, "_revised");
            // The fitter design takes over the changed atoms just on success, and does so before
            // the verification stage is closed. finalize runs either way and is told the outcome.
            if (ok) env->get_design()->update_atom_info_for_early_retime(changed, true);
            if (stage != nullptr) stage->finalize(ok);
            watm.report_stats("AFTER_EARLY_RETIMING");
            utility.reset();  // before the environment
        }
    }
    // Marks the netlist as a whole instead of single atoms, and covers the runs in which just the
    // preparatory edits took place.
    env->indicate_that_atom_netlist_is_modified();
    // The skip setting defaults to true, so an ordinary run leaves the timing utility as it is and
    // rebuilt stays false. Turning the dumps on forces a rebuild, because the timing dump written
    // next has to show the retimed netlist.
    if (!cfg_is_on("early_retiming_skip_tdc_rebuild", true) || dump) {
        early::rebuild_tdc_utility(env, __LINE__);
        if (dump) {
            early::dump_atoms("early_rtm_atom_dump_post_retime");
            early::dump_timing("early_rtm_post_retime");
        }
        rebuilt = true;
    }
    if (table) table->pop_reason();
    return ok;
}

void FDRGN_RETIMER::update_atoms_after_early_retime(FITCC_DESIGN* design, std::vector<CDB_ATOM_NODE*>& atoms,
                                                    bool flag) {
    design->update_atom_info_for_early_retime(atoms, flag);
}

// ---- early retiming: the CE/ACLR work-around ----

namespace {
namespace early {

// A logic cell with no fan-out left across the hierarchy.
bool is_dangling_cell(const CDB_ATOM_NODE* atom) {
    // Other kinds of atom are refused first, so a register that has lost its fan-out isn't
    // reported. For a logic cell one output with a sink is enough to keep it.
    if (!atom->is_lcell()) return false;
    for (const CDB_ATOM_OTERM* out : atom->coterms())
        if (out->has_fanout(CDB_TRAVERSE::FLATTEN)) return false;
    return true;
}

// A cell that fed two deleted cells is listed (and counted) once.
void append_once(std::vector<CDB_ATOM_NODE*>& list, CDB_ATOM_NODE* atom) {
    if (std::find(list.begin(), list.end(), atom) == list.end()) list.push_back(atom);
}

}  // namespace early
}  // namespace

void FDRGN_RETIMER::detach_iterm(FITCC_ENV* env, CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* iterm,
                                 std::vector<CDB_ATOM_NODE*>& dangling) {
    static const bool delete_iterms = cfg_is_on("fit_hack_ce_aclr_delete_iterms", false);
    // The source is fetched before the terminal is taken off it, as it couldn't be found from the
    // terminal afterwards.
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    iterm->disconnect_from_source(depop::DISCONNECTED_STATE);
    if (delete_iterms) {
        const std::size_t index = iterm->get_port_index();
        if (!(index < atom->get_ordered_input_count()))
            depop::fail("index < atom->get_ordered_input_count()", __LINE__);
        // The atom's slot is cleared before the terminal is destroyed, so the atom isn't left
        // pointing at freed memory. After this block iterm must not be used.
        atom->set_ordered_input_term(nullptr, index);
        CDB_ATOM_FACTORY::destroy_iterm(iterm);
    }
    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    // Tested after the disconnect, when the fan-out has already dropped. A cell driving the
    // enables of two registers still has one sink after the first call and is listed by the
    // second.
    if (source != nullptr && early::is_dangling_cell(source->get_node())) early::append_once(dangling, source->get_node());
}

// Deletes in waves from the registers backwards. For A feeding B feeding an enable, the list
// starts as {B}; the first round deletes B and finds A without fan-out, the second deletes A, and
// the third finds the list empty. Cells get into a new wave just by losing a connection, so the
// loop ends.
void FDRGN_RETIMER::delete_dangling_luts(FITCC_ENV* env, std::vector<CDB_ATOM_NODE*>& dangling) {
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        env->create_atom_mod_utility_for_algorithm(depop::AMU_ALGORITHM_FITTER, nullptr));
    FITCC_ATOM_MOD_DRC* drc = env->get_atom_mod_drc();
    while (!dangling.empty()) {
        fdrgn_debug(2, "Deleting %d luts left dangling by ce/alcr removal\n", static_cast<int>(dangling.size()));
        std::vector<CDB_ATOM_NODE*> next;
        for (CDB_ATOM_NODE* cell : dangling) {
            // A cell that may not be deleted keeps its inputs and is dropped from the list, so its
            // own drivers stay in use and it can't hold up the loop.
            if (!drc->atom_mod_allowed_for_operation(cell->get_id(), early::ATOM_MOD_DELETE_CELL)) continue;
            for (CDB_ATOM_ITERM* in : cell->iterms()) {
                CDB_ATOM_OTERM* source = in->get_source(CDB_TRAVERSE::FLATTEN);
                if (source == nullptr) continue;
                // Inputs come off one by one before the cell is deleted, which is what exposes
                // drivers left without fan-out. If one driver feeds two inputs of the cell, it
                // still has a sink after the first disconnect and is listed at the second.
                in->disconnect_from_source(depop::DISCONNECTED_STATE);
                if (early::is_dangling_cell(source->get_node())) early::append_once(next, source->get_node());
            }
            amu->delete_atom(cell);
        }
        dangling = std::move(next);
    }
}

void FDRGN_RETIMER::remove_register_ce_aclr(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "Early Retiming HACK", INT_MAX);
    // With this off the cells are still collected but stay in the netlist, so just the control
    // terminals are affected.
    static const bool gobble = cfg_is_on("fit_hack_ce_aclr_gobble", false);
    std::vector<CDB_ATOM_NODE*> dangling;
    int ce = 0;
    int aclr = 0;
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_ff()) continue;
        // A terminal counts when it is connected: registers may carry
        // unconnected control terminals from their definition.
        CDB_ATOM_ITERM* enable = atom->get_input_term_by_type(CDB_IPORT_ENA, 0);
        if (enable != nullptr && enable->is_connected()) {
            detach_iterm(env, atom, enable, dangling);
            ++ce;
        }
        CDB_ATOM_ITERM* clear = atom->get_input_term_by_type(CDB_IPORT_CLRN, 0);
        if (clear != nullptr && clear->is_connected()) {
            detach_iterm(env, atom, clear, dangling);
            ++aclr;
        }
    }
    // Runs after the walk over the netlist has ended, so no atom is deleted while it is being
    // iterated.
    if (gobble) delete_dangling_luts(env, dangling);
    fdrgn_debug(2, "Info: Removed %d CE iterms and %d ACLR iterms\n", ce, aclr);
}

// ---- repopulation and merging ----------------------------------------------

namespace {
namespace repop {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_retimer";
// A register's data input.
const std::uint32_t FF_DATA_IN = 20;
// Atom-modification algorithm of merging.
const int AMM_ALGORITHM_MERGE = 9;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// A negative location index, read signed: not at a site.
bool is_unplaced(const CDB_ATOM_NODE* atom) { return static_cast<std::int32_t>(atom->get_location_index()) < 0; }

KSYM metadata_symbol(const char* text) { return KSYM::use(KSYM_NS_METADATA, text); }

// A key that isn't set gives a null symbol and counts as no match, so the name is read from a
// found symbol alone.
bool has_metadata(const A2C_INTERFACE* a2c, const CDB_ATOM_NODE* atom, const char* key, const char* value) {
    const KSYM found = a2c->get_atom_metadata(atom, metadata_symbol(key));
    return !found.is_null() && std::string(found.cname()) == value;
}

// The merge walks. Each walk from a driver looks at an interconnect
// register once, so that a loop made only of interconnect registers ends.
class VELP_MERGER {
public:
    VELP_MERGER(AMM_ATOM_MOD_UTILITY* amu, const A2C_INTERFACE* a2c) : m_amu(amu), m_a2c(a2c) {}

    // Some interconnect register downstream of the driver, directly or
    // through a chain of interconnect registers, is not on an element that
    // holds interconnect registers.
    bool unplaced_downstream(CDB_ATOM_OTERM* driver) {
        m_seen_downstream.clear();
        return has_unplaced_velp_downstream(driver);
    }
    void merge_fanout(CDB_ATOM_OTERM* driver) {
        m_seen_merge.clear();
        merge_velp_fanout(driver);
    }

    unsigned checks = 0;
    unsigned merges = 0;

private:
    bool has_unplaced_velp_downstream(CDB_ATOM_OTERM* driver) {
        // The walk goes from one interconnect register to the next and stops at other sinks. It
        // returns at the first register that isn't properly placed, so it visits the whole tree
        // just when the answer is false.
        for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
            CDB_ATOM_NODE* reg = sink->get_node();
            if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg)) continue;
            // The unplaced marker is handled before the location is used to ask about a routing
            // resource.
            if (reg->get_location_index() == CDB_ATOM_UNPLACED) return true;
            if (!RAPID_RECOMPILE_OP::is_routing_resource_containing_velps(reg->get_location_index())) return true;
            // In a ring R1 to R2 to R1, the second visit to R1 fails to insert and is skipped, so
            // the recursion ends. The placement tests come first, but a repeat has already passed
            // them.
            if (!m_seen_downstream.insert(reg->get_id()).second) continue;
            CDB_ATOM_OTERM* out = reg->get_single_oterm(false);
            if (out != nullptr && has_unplaced_velp_downstream(out)) return true;
        }
        return false;
    }

    // Merges the sibling registers under one driver first and then recurses into the survivors.
    // Going top-down matters: registers that hung on different siblings share a driver once those
    // siblings are one, and so can be compared at the next level.
    void merge_velp_fanout(CDB_ATOM_OTERM* driver) {
        static const bool manage_p2c = cfg_is_on("route_velp_manage_p2c_velp", true);
        std::vector<CDB_ATOM_NODE*> kept;
        std::vector<CDB_ATOM_NODE*> locked;
        // Merging changes the fan-out, so it is read first.
        std::vector<CDB_ATOM_NODE*> sinks;
        for (CDB_ATOM_ITERM* sink : driver->fanout(CDB_TRAVERSE::FLATTEN)) sinks.push_back(sink->get_node());
        for (CDB_ATOM_NODE* reg : sinks) {
            // is_linked() comes first because the list was read before any merge: a register that
            // a merge has removed may still be in it and has to be passed over before its other
            // properties are read. Placed registers are left as they are.
            if (!reg->is_linked() || !CUT_ATOM_UTIL::is_velp_marked_reg(reg) || !reg->is_modifiable() ||
                !is_unplaced(reg))
                continue;
            if (!m_seen_merge.insert(reg->get_id()).second) continue;
            // A locked register isn't offered for merging, but it is remembered so that the
            // registers behind it are still reached. With route_velp_manage_p2c_velp on, one that
            // is also marked P2C is treated as an ordinary candidate.
            if (has_metadata(m_a2c, reg, "RETIMER_NO_TOUCH", "LOCKED") &&
                !(manage_p2c && has_metadata(m_a2c, reg, "P2C_VELP", "P2C"))) {
                locked.push_back(reg);
                continue;
            }
            bool merged = false;
            // A reference, so that a merge can put the survivor in the same slot. With R1, R2 and
            // R3 all mergeable, R2 replaces R1 and R3 replaces R2: 2 checks, 2 merges, one
            // register kept. If none can merge, there are 3 checks and three are kept.
            for (CDB_ATOM_NODE*& k : kept) {
                ++checks;
                if (m_amu->merge_registers(k, reg)) {
                    // The merge keeps its second register: k is gone.
                    k = reg;
                    ++merges;
                    merged = true;
                    break;
                }
            }
            // Reached without a merge when the register fits none of those kept, so it becomes a
            // candidate for the siblings after it.
            if (!merged) kept.push_back(reg);
        }
        // Runs after the sibling loop is finished, so the fan-out read here is that of the final
        // survivors.
        for (CDB_ATOM_NODE* reg : kept)
            if (CDB_ATOM_OTERM* out = reg->get_single_oterm(false)) merge_velp_fanout(out);
        for (CDB_ATOM_NODE* reg : locked)
            if (CDB_ATOM_OTERM* out = reg->get_single_oterm(false)) merge_velp_fanout(out);
    }

    AMM_ATOM_MOD_UTILITY* m_amu;
    const A2C_INTERFACE* m_a2c;
    std::unordered_set<std::uint32_t> m_seen_downstream;
    std::unordered_set<std::uint32_t> m_seen_merge;
};

void dump_netlist(CDB_ATOM_NETLIST* netlist, const char* name) {
    cut_dump_atom_netlist((std::filesystem::current_path() / name).string(), netlist, true);
}

}  // namespace repop
}  // namespace

void FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "retimer_merge_velps", INT_MAX);
    if (env->get_rtm_env() == nullptr) return;
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    const bool verbose = cfg_is_on("route_fixup_flow_verbose", false);
    if (verbose) repop::dump_netlist(netlist, "fdrgn_retimer_merge_velps_before.echo");

    std::vector<CDB_ATOM_OTERM*> drivers;
    for (CDB_ATOM_NODE* reg : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(reg)) continue;
        const CDB_ATOM_ITERM* din = reg->get_input_term_by_type(repop::FF_DATA_IN, 0);
        CDB_ATOM_OTERM* driver_oterm = din ? din->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        const CDB_ATOM_NODE* driver_atom = driver_oterm ? driver_oterm->get_node() : nullptr;
        // An interconnect register without a driver is an internal error here, not a case to skip.
        if (!(driver_oterm && driver_atom)) repop::fail("driver_oterm && driver_atom", __LINE__);
        // An unplaced interconnect register isn't a starting point: it is reached through its own
        // driver further up. Since merging takes unplaced registers alone, this also keeps the
        // collected drivers from being merged away while the list is in use.
        if (CUT_ATOM_UTIL::is_velp_marked_reg(driver_atom) && repop::is_unplaced(driver_atom)) continue;
        drivers.push_back(driver_oterm);
    }
    // Which register survives depends on the order of merging, so drivers are ordered by atom id
    // instead of by the netlist walk.
    std::sort(drivers.begin(), drivers.end(), [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
        return a->get_node()->get_id() < b->get_node()->get_id();
    });

    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        env->create_atom_mod_utility_for_algorithm(repop::AMM_ALGORITHM_MERGE, nullptr));
    if (!amu) repop::fail("atom_mod_util", __LINE__);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    if (a2c == nullptr) repop::fail("a2c", __LINE__);
    repop::VELP_MERGER merger(amu.get(), a2c);
    for (CDB_ATOM_OTERM* driver : drivers)
        if (merger.unplaced_downstream(driver)) merger.merge_fanout(driver);
    fdrgn_debug(2, "Info: VELP FF merge performed %d checks and %d merges\n", merger.checks, merger.merges);
    if (verbose) repop::dump_netlist(netlist, "fdrgn_retimer_merge_velps_after.echo");
}

bool FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(bool repop_on_device, FITCC_ENV* env) {
    if (env->get_rtm_env() == nullptr) return true;
    FDRGN_RTM_ENV rtm_env;
    FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, repop::SOURCE_FILE, __LINE__);
    if (!utility) return false;
    // Called before the search for interconnect registers, so the library's preparation happens
    // even when the function then finds none and returns.
    utility->prepare_repopulation();

    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    bool any = false;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom)) {
            any = true;
            break;
        }
    if (!any) return true;

    GEN_PROFILER profiler("FDRGN", "Depopulation Atom Netlist Modifications", INT_MAX);
    const bool velp_device = CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), 0);
    static const bool force_repop = cfg_is_on("rtm_depopulate_force_repop_ea", true);
    bool ok = true;
    std::vector<CDB_ATOM_NODE*> created;
    // With repop_on_device set, repopulation needs a device with interconnect registers; without
    // it, the force setting decides, which is on by default. If repop_on_device is true on another
    // device, nothing is repopulated and ok stays true.
    if ((repop_on_device && velp_device) || (!repop_on_device && force_repop)) {
        ok = utility->repopulate(created);
        if (!ok) {
            fdrgn_debug(2, "Error: Repopulation failed to find locations for depop FF!\n");
            fdrgn_post_msg(fdrgn_fdrgn_vela_retimer_failed_retming_preperation_msg());
        }
    }
    // Registers the library made are entered in the fitter design even after a failure, since they
    // are in the list either way. This comes before the marking below, which goes through the same
    // list.
    for (CDB_ATOM_NODE* atom : created) env->get_design()->insert_atom(atom, false, true);
    utility.reset();

    if (ok && velp_device) {
        // The default marks the whole netlist. The other branch names atoms one by one, and so has
        // to cover both the interconnect registers and the registers created in their place.
        if (cfg_is_on("fdrgn_post_repop_global_taint", true)) {
            env->indicate_that_atom_netlist_is_modified();
        } else {
            for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
                if (CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
            // The core registers the library made in place of interconnect
            // registers: without them the timing netlist never learns of them.
            for (CDB_ATOM_NODE* atom : created)
                if (atom->is_linked() && !CUT_ATOM_UTIL::is_velp_marked_reg(atom))
                    env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
        }
    }
    return ok;
}

// ---- periphery-core transfer registers -------------------------------------

bool FDRGN_RETIMER::dedicated_depop_repop_for_p2c2p_velp(FITCC_ENV* env) {
    GEN_PROFILER profiler("FDRGN", "P2C Depopulation", INT_MAX);
    // Read once for the process; when off, the step is skipped and counts as a success.
    static const bool depop_p2c_ff = cfg_is_on("fdrgn_depop_p2c_ff", true);
    if (!depop_p2c_ff) return true;
    FDRGN_DEDICATED_REPOPULATION_MANAGER manager(env);
    return manager.run_dedicated_depopulation();
}

void FDRGN_RETIMER::dedicated_repopulate_uib_esram_c2p_core_atoms(FITCC_ENV* env, CDB_RE_ROUTING_MODIFIER& modifier) {
    GEN_PROFILER profiler("FDRGN", "dedicated_repopulate_uib_esram_c2p_core_atoms", INT_MAX);
    // Uses the existing instance without creating one, because the registers to treat are found by
    // metadata set earlier; no instance is an internal error.
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) MSG_INTERNAL_ERROR::report("a2c", "FDRGN", "fitter/fdrgn/fdrgn_retimer", __LINE__);
    const KSYM key = KSYM::use(KSYM_NS_METADATA, "P2C_VELP");
    const KSYM original = KSYM::use(KSYM_NS_METADATA, "UIB_ESRAM_C2P_ORIG");
    std::vector<CDB_ATOM_NODE*> registers;
    // Compared as symbols, so a register without the key doesn't match. The registers are
    // collected first and handed over together, as the library call creates atoms in the netlist
    // being walked.
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (a2c->get_atom_metadata(atom, key) == original) registers.push_back(atom);

    std::vector<CDB_ATOM_NODE*> created;
    {
        FDRGN_RTM_ENV rtm_env;
        const FDRGN_RTM_UTILITY_PTR utility =
            rtm_env.create_checked_rtm_utility(nullptr, "fitter/fdrgn/fdrgn_retimer", __LINE__);
        // There is no result to report a failure through; the function ends before anything is
        // created or marked.
        if (!utility) return;
        utility->repopulate_uib_esram_c2p_core_atoms(created, registers, modifier);
        // Done inside the block, while the retiming utility and its environment still exist; both
        // are gone before the netlist is marked below.
        for (CDB_ATOM_NODE* atom : created) env->get_design()->insert_atom(atom, false, true);
    }
    // Nothing created means the timing netlist needs no update, so neither kind of marking is
    // done.
    if (created.empty()) return;
    if (cfg_is_on("fdrgn_post_uib_esram_retimer_global_taint", true)) {
        env->indicate_that_atom_netlist_is_modified();
        return;
    }
    // Without the global taint the timing netlist learns of the created core
    // atoms only by their ids, beside the interconnect registers.
    for (CDB_ATOM_NODE* atom : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom)) env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
    for (CDB_ATOM_NODE* atom : created) env->indicate_that_atom_netlist_is_modified(atom->get_id(), false, false);
}
// ---- register duplication ----
void FDRGN_RETIMER::dup_regs_for_retiming(FITCC_ENV* env) {
    // Works on the netlist of env through a helper that lives for this one call. The early flow
    // calls it before asking for the timing utility, so that the duplicates are part of the timing
    // data.
    FDRGN_DUP_REG_FOR_RETIMING dup(env);
    dup.fdrgn_dup_regs_for_retiming();
}
// ---- end register duplication ----
