/*
 * Sorts the flattened netlist's registers into those that can move next to a periphery atom and
 * those that cannot, then has the retiming library take the accepted ones out and put them back at
 * routing ports. Classification fills the candidate lists and the maps from register to periphery
 * terminal. The mapping step reads these to turn each terminal into a port id, so it has to follow
 * classification on the same object. Conflicting assignments are counted and make the step fail,
 * whereas other rejections are just printed.
 */
#include "fitter/fdrgn/fdrgn_dedicated_repopulation_manager.h"

#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_rtm_env.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/rapid_recompile_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sym/dsym.h"
#include "suite/sym/ksym.h"

namespace {

// Passed to the internal error report and to the retiming utility's creation as the place of the
// call.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_dedicated_repopulation_manager";

constexpr std::uint32_t FF_DATA_IN = CDB_IPORT_D;
constexpr std::uint32_t FF_CLOCK_IN = CDB_IPORT_CLK;
constexpr std::uint32_t FF_DATA_OUT = CDB_OPORT_Q;

// Assignments read per register and per periphery atom.
constexpr int ASSIGNMENT_FORCE_P2C = 836;
constexpr int ASSIGNMENT_VELA_DELAY_CHAIN = 837;
constexpr int ASSIGNMENT_FORCE_C2P = 838;
constexpr int ASSIGNMENT_ON = 2;
// Enumeration values of the delay-chain assignment, settings 1, 2 and 4.
constexpr int DELAY_CHAIN_1 = 216;
constexpr int DELAY_CHAIN_2 = 217;
constexpr int DELAY_CHAIN_4 = 218;
// The register parameter that holds the delay-chain setting.
constexpr std::uint32_t PARAM_VELA_DELAY_CHAIN = 72;
// Set together with the metadata of the same name when a register is accepted.
constexpr unsigned ATOM_BIT_RETIMER_NO_TOUCH = 42;

constexpr std::uint32_t BASIC_TYPE_BLACKBOX = 2;
constexpr std::uint32_t BASIC_TYPE_HIERARCHY_PORT = 220;

// These names serve as text in the posted message; the lookups themselves go by the assignment
// numbers above.
const char* const P2C_ASSIGNMENT_NAME = "FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER";
const char* const C2P_ASSIGNMENT_NAME = "FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER";

// Does not return, so the code after a failed check may rely on the checked condition, for example
// by dereferencing the pointer.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Covers the four statuses that depopulate_candidates stores in its rejection map. A new rejected
// status needs a case here as well as there, or printing the summary ends in an internal error.
const char* reason_text(int status) {
    switch (status) {
    case FDRGN_DEDICATED_REPOPULATION_MANAGER::DEPOP_SECONDARY_SIGNAL: return "secondary signal usage";
    case FDRGN_DEDICATED_REPOPULATION_MANAGER::DEPOP_DISCONNECTED: return "disconnected core register";
    case FDRGN_DEDICATED_REPOPULATION_MANAGER::DEPOP_MULTIPLE_FANOUT: return "multiple fan-out on connection";
    case FDRGN_DEDICATED_REPOPULATION_MANAGER::DEPOP_BOUNDARY: return "partition boundary crossing";
    default: internal_error("Unexpected status flag in warning list", __LINE__);
    }
}

// An atom without an instance name and an atom without the assignment both give an empty result,
// so callers treat the two alike.
std::optional<int> enum_assignment(const CDB_ATOM_NODE* atom, int variable) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    if (name == nullptr) return std::nullopt;
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_ENUM, 0>::get_single_option(name, variable, true);
    if (!option) return std::nullopt;
    return static_cast<int>(option->get_value());
}

// Location element 0 stands for an atom that has no place yet.
bool is_placed(const CDB_ATOM_NODE* atom) { return atom->get_location_element() != 0; }

int id_of(const CDB_ATOM_NODE* atom) { return static_cast<int>(atom->get_id()); }

}  // namespace

// The environment must not be null. The manager keeps plain pointers to it and to the netlist
// interfaces and deletes none of them, so they have to outlive it.
FDRGN_DEDICATED_REPOPULATION_MANAGER::FDRGN_DEDICATED_REPOPULATION_MANAGER(FITCC_ENV* env)
    : m_verbose(cfg_is_on("fdrgn_dedicated_repopulation_verbose_debug", false)), m_env(env) {
    if (m_env == nullptr) internal_error("m_env", __LINE__);
    m_a2c = A2C_INTERFACE::get_or_create_instance();
    if (m_a2c == nullptr) internal_error("m_a2c", __LINE__);
    m_cga = cga_current_interface();
}

bool FDRGN_DEDICATED_REPOPULATION_MANAGER::run_dedicated_depopulation() {
    GEN_PROFILER profiler("FDRGN", "P2C Dedicated Depopulation", INT_MAX, "VPR - Other");
    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr) internal_error("env", __LINE__);
    // On other devices the step counts as a success with nothing changed, so a caller cannot tell
    // a skip from a run that found no candidates.
    if (!CUT_DEV_VELP_UTIL::is_velp_device(env->get_cmp(), 0)) {
        fdrgn_debug(2, "DEDICATED_REPOPULATION: not a real velp device, skip\n");
        return true;
    }
    // Being static, the setting is read on the first call that gets here and then holds for the
    // process.
    static const bool repopulate = cfg_is_on("rtm_do_p2c_repopulation_in_post_plan", true);
    bool ok = depopulate_candidates();
    // The short circuit matters: after a failed depopulation the ports are not mapped and nothing
    // is put back.
    if (repopulate) ok = ok && map_candidates_to_top_level_ports();
    return ok;
}

bool FDRGN_DEDICATED_REPOPULATION_MANAGER::depopulate_candidates() {
    static const int max_errors = cfg_get_int_value("fdrgn_ded_depop_max_errors", 5);
    static const int max_warning_nodes = cfg_get_int_value("fdrgn_ded_depop_max_warning_nodes", 5);

    // Keyed by status and ordered, so the summary prints the reasons in ascending status order,
    // whatever order the atoms come in.
    std::map<int, std::vector<CDB_ATOM_NODE*>> rejected;
    int errors = 0;
    const KSYM key = KSYM::use(KSYM_NS_METADATA, "RETIMER_NO_TOUCH");
    const KSYM locked = KSYM::use(KSYM_NS_METADATA, "LOCKED");
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        const int status = collect_depopulation_candidates(atom);
        switch (status) {
        case DEPOP_NONE: break;
        case DEPOP_SECONDARY_SIGNAL:
        case DEPOP_DISCONNECTED:
        case DEPOP_MULTIPLE_FANOUT:
        case DEPOP_BOUNDARY: rejected[status].push_back(atom); break;
        case DEPOP_ERROR: ++errors; break;
        case DEPOP_ACCEPT:
            // The list collects P2C and C2P registers together, since taking them out of the core
            // is the same for both; the separate candidate lists matter when they are put back.
            m_depop_ffs.push_back(atom);
            // The mark is written in two forms, as metadata and as an atom bit. Both are set
            // during the scan, before the retiming library is called.
            m_a2c->set_atom_metadata(atom, key, locked);
            atom->set_bit(ATOM_BIT_RETIMER_NO_TOUCH);
            break;
        default: internal_error("Unexpected status flag on depopulation node", __LINE__);
        }
        // With the default of 5 the scan stops at the fifth error. Zero or a negative setting
        // removes the limit and scans the whole netlist.
        if (max_errors > 0 && errors >= max_errors) break;
    }

    for (const auto& [status, atoms] : rejected) {
        if (atoms.empty()) continue;
        fdrgn_debug(2, "%d paths cannot be implemented as VELP because of %s\n", static_cast<int>(atoms.size()),
                    reason_text(status));
        int listed = 0;
        for (const CDB_ATOM_NODE* atom : atoms) {
            // A negative setting lists all atoms and zero lists none. With the default of 5 and 12
            // rejected atoms, the line above says 12 and five paths follow.
            if (max_warning_nodes >= 0 && listed >= max_warning_nodes) break;
            fdrgn_debug(2, "\t%s\n", atom->get_string_hpath().c_str());
            ++listed;
        }
    }
    // One error is enough to return before the retiming library is called, even if other registers
    // were accepted.
    if (errors > 0) return false;
    // No candidates is a success, and it avoids creating the retiming utility for an empty list.
    if (m_depop_ffs.empty()) return true;

    fdrgn_debug(2, "P2C dedicated depopulation depops %d core ff\n", static_cast<int>(m_depop_ffs.size()));
    FDRGN_RTM_ENV rtm_env;
    const FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, SOURCE_FILE, __LINE__);
    if (!utility) return false;  // the retiming library a setting names cannot be used
    return utility->force_depopulate_ffs(m_depop_ffs, m_env->tdc_get_atom_netlist_taint_manager());
}

// Classifies one register and, on acceptance, also records its periphery terminal and writes its
// metadata. P2C is tried first, so a register that fits both directions through its neighbours'
// assignments is taken as P2C. Calling it again for an accepted register ends in the duplicate
// check of the record methods.
int FDRGN_DEDICATED_REPOPULATION_MANAGER::collect_depopulation_candidates(CDB_ATOM_NODE* atom) {
    if (m_a2c == nullptr) internal_error("m_a2c", __LINE__);
    if (atom == nullptr) internal_error("atom", __LINE__);
    if (!atom->is_ff()) return DEPOP_NONE;

    const int f_id = id_of(atom);
    if (m_verbose)
        fdrgn_debug(2, "Dedicated Repopulation: working on core ff %d - %s\n", f_id, atom->get_string_hpath().c_str());
    const bool p2c = has_p2c_force_assignment(atom);
    const bool c2p = has_c2p_force_assignment(atom);
    if (m_verbose && p2c) fdrgn_debug(2, "   has_p2c_depopulation_acf_on on it\n");
    if (m_verbose && c2p) fdrgn_debug(2, "   has_c2p_depopulation_acf_on on it\n");

    // One register cannot serve both directions, so the user gets a message and the caller counts
    // an error.
    if (p2c && c2p) {
        fdrgn_post_msg(fdrgn_forced_vela_register_has_c2p_and_p2c_constraint_msg(atom->get_string_hpath()));
        return DEPOP_ERROR;
    }
    if (!p2c && !c2p) {
        // An unplaced register without its own assignment goes on, because the periphery atom at
        // either end may carry the assignment, or a setting may ask for all transfers.
        if (is_placed(atom)) {
            if (m_verbose) fdrgn_debug(2, "Dedicated Repopulation: found one candidate but already placed %d\n", f_id);
            return DEPOP_NONE;
        }
    } else {
        // Tested before the placement check below, so a placed register with a forced assignment
        // is still reported as rejected when it uses a secondary signal.
        if (has_secondary_signal(atom)) {
            if (m_verbose) fdrgn_debug(2, "Skip depopulation on core atom %d due to secondary signal\n", f_id);
            return DEPOP_SECONDARY_SIGNAL;
        }
        // A constraint locked by an earlier fit, exact, together with a user
        // region: the assignment cannot hold. Registers without such a
        // constraint go on to the rules below.
        const FITCC_DESIGN* design = m_env->get_design();
        // Each lookup yields null when the one before it did, so a missing design or constraint
        // passes for no conflict.
        const FMAIN_LOCATION_CONSTRAINT* constraint =
            design ? design->get_atom_location_constraint(atom->get_id()) : nullptr;
        const FMAIN_LOCKED_CONSTRAINT* previous_fit =
            constraint ? constraint->get_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT) : nullptr;
        // A non-null previous_fit implies a non-null constraint, which makes the second operand
        // valid. The three conditions must hold together: an inexact earlier lock, or one without
        // a user region, does not raise the error.
        if (previous_fit != nullptr && constraint->has_locked_constraint(FMAIN_SOURCE_USER_REGION) &&
            previous_fit->is_specified_exactly()) {
            fdrgn_post_msg(fdrgn_forced_vela_register_has_location_assignment_msg(
                atom->get_string_hpath(), p2c ? P2C_ASSIGNMENT_NAME : C2P_ASSIGNMENT_NAME));
            // Depopulating it would go against the constraint.
            return DEPOP_ERROR;
        }
        // A register that already has a location is left where it is, without a report, even when
        // its assignment asks for the move.
        if (is_placed(atom)) return DEPOP_NONE;
    }

    static const bool disable_p2c = cfg_is_on("br_disable_depop_emif_p2c", false);
    static const bool disable_c2p = cfg_is_on("br_disable_depop_emif_c2p", false);
    static const bool every_transfer = cfg_is_on("br_emif_depop_ff_for_every_p2c", false);
    static const bool skip_boundary = cfg_is_on("br_p2c_dedicated_depopulation_skip_boundary_port", true);

    CDB_ATOM_ITERM* data_in = atom->get_input_term_by_type(FF_DATA_IN, 0);
    CDB_ATOM_OTERM* data_out = atom->get_output_term_by_type(FF_DATA_OUT, 0);

    // P2C: the register captures the output of a placed periphery atom.
    CDB_ATOM_OTERM* periphery_oterm = nullptr;
    CDB_ATOM_NODE* periphery = nullptr;
    if (!disable_p2c && data_in != nullptr && data_in->is_connected() && !data_in->is_vcc_or_gnd()) {
        periphery_oterm = data_in->get_source(CDB_TRAVERSE::FLATTEN);
        periphery = periphery_oterm ? periphery_oterm->get_node() : nullptr;
        // The source must be a placed atom that is not a register. Clearing the pointer skips the
        // P2C part and lets the register still be tried as C2P.
        if (periphery != nullptr && (periphery->is_ff() || !is_placed(periphery))) periphery = nullptr;
    }
    if (periphery != nullptr) {
        const int p_id = id_of(periphery);
        const unsigned p_loc = periphery->get_location_index();
        // The request may come from the register, from the periphery atom or from the setting that
        // covers all transfers; one of them is enough.
        if (p2c || has_p2c_force_assignment(periphery) || every_transfer) {
            // Needed again here: the earlier test ran just for registers with their own
            // assignment, and this one may have been requested by its periphery atom.
            if (has_secondary_signal(atom)) {
                if (m_verbose)
                    fdrgn_debug(2,
                                "Skip depopulation on P2C from Periphery atom %d placed on %u to core ff %d due to "
                                "secondary signal\n",
                                p_id, p_loc, f_id);
                return DEPOP_SECONDARY_SIGNAL;
            }
            // A register whose output drives nothing is rejected as disconnected; its input is
            // already known to have a source.
            if (data_out == nullptr || !data_out->has_fanout(CDB_TRAVERSE::FLATTEN)) {
                if (m_verbose)
                    fdrgn_debug(2,
                                "Skip depopulation on P2C from Periphery atom %d placed on %u to core ff %d due to 0 "
                                "fanout\n",
                                p_id, p_loc, f_id);
                return DEPOP_DISCONNECTED;
            }
            // Looks at the local fan-out, unlike the flattened test above. A single black box or
            // hierarchy port among the sinks rejects the register.
            if (skip_boundary)
                for (CDB_ATOM_ITERM* sink : data_out->fanout(CDB_TRAVERSE::LOCAL))
                    if (is_boundary_node(sink->get_node())) {
                        if (m_verbose)
                            fdrgn_debug(2,
                                        "Skip depopulation on P2C from Periphery atom %d placed on %u to core ff %d "
                                        "due to boundary port\n",
                                        p_id, p_loc, f_id);
                        return DEPOP_BOUNDARY;
                    }
            // Several sinks on the periphery output are allowed for P2C and just logged. C2P is
            // stricter and demands a single sink on the register's output.
            if (m_verbose && !periphery_oterm->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN))
                fdrgn_debug(2,
                            "Not skipping depopulation on P2C from Periphery atom %d placed on %u to core ff %d "
                            "though the periphery has more than 1 fanout\n",
                            p_id, p_loc, f_id);
            set_p2c_velp_metadata(atom, "P2C");
            if (m_verbose)
                fdrgn_debug(2, "Depopulation on P2C from Periphery atom %d placed on %u to core ff %d\n", p_id, p_loc,
                            f_id);
            record_p2c(atom, periphery, periphery_oterm);
            return DEPOP_ACCEPT;
        }
        // A duplicate that a rapid recompile made of a forced register
        // follows its original.
        if (RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() &&
            atom->get_string_hpath().find("~_Duplicate") != std::string::npos) {
            // Walks the other sinks of the same periphery output, looking for one that carries the
            // assignment which this register lacks.
            for (CDB_ATOM_ITERM* sink : periphery_oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_NODE* sibling = sink->get_node();
                // The register itself is among these sinks and has to be passed over.
                if (sibling == atom || !has_p2c_force_assignment(sibling)) continue;
                if (m_verbose)
                    fdrgn_debug(2,
                                "Depopulation on P2C from Periphery atom %d placed on %u to k-aware duplicated core "
                                "ff %d\n",
                                p_id, p_loc, f_id);
                record_p2c(atom, periphery, periphery_oterm);
                set_p2c_velp_metadata(atom, "P2C");
                return DEPOP_ACCEPT;
            }
        }
    }

    // C2P: the register's only fan-out is one placed periphery atom.
    if (disable_c2p || data_out == nullptr) return DEPOP_NONE;
    // Counts the sinks that qualify as a periphery end and remembers the latest one. The
    // remembered values are used only when the count ends at exactly 1, so they then describe the
    // sole candidate.
    int counted = 0;
    CDB_ATOM_ITERM* periphery_iterm = nullptr;
    CDB_ATOM_NODE* dst_node = nullptr;
    int fallback_delay_chain = 0;
    for (CDB_ATOM_ITERM* sink : data_out->fanout(CDB_TRAVERSE::FLATTEN)) {
        CDB_ATOM_NODE* d = sink->get_node();
        // Registers and unplaced atoms cannot be the periphery end: the move needs a block whose
        // location is known.
        if (d == nullptr || d->is_ff() || !is_placed(d)) continue;
        if (!(c2p || has_c2p_force_assignment(d) || every_transfer)) continue;
        if (m_verbose)
            fdrgn_debug(2, "Dedicated Repopulation:  acf on fanout %d - %s\n", id_of(d), d->get_string_hpath().c_str());
        periphery_iterm = sink;
        dst_node = d;
        fallback_delay_chain = get_vela_delay_chain_setting(d);
        // Two are enough to know the connection is not unique, so the rest of the fan-out need not
        // be walked.
        if (++counted == 2) break;
    }
    if (counted == 0) {
        if (m_verbose) fdrgn_debug(2, "Dedicated Repopulation: found no c2p connection on core ff %d\n", f_id);
        return DEPOP_MULTIPLE_FANOUT;
    }
    // Both tests are needed. One qualifying periphery sink plus one ordinary register gives a
    // count of 1 but a fan-out of 2, and the second test rejects it.
    if (counted == 2 || !data_out->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) {
        if (m_verbose) fdrgn_debug(2, "Dedicated Repopulation: found more than one c2p connection on core ff %d\n", f_id);
        return DEPOP_MULTIPLE_FANOUT;
    }
    const int d_id = id_of(dst_node);
    const unsigned d_loc = dst_node->get_location_index();
    // Repeated for a register that got this far through its sink's assignment or the general
    // setting, without passing the earlier test.
    if (has_secondary_signal(atom)) {
        if (m_verbose)
            fdrgn_debug(2,
                        "Skip depopulation on C2P from Periphery atom %d placed on %u to core ff %d due to secondary "
                        "control signal\n",
                        d_id, d_loc, f_id);
        return DEPOP_SECONDARY_SIGNAL;
    }
    // Without a source there is no transfer to carry, so the register counts as disconnected. This
    // also guarantees that data_in is not null for the boundary check.
    if (data_in == nullptr || data_in->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) {
        if (m_verbose)
            fdrgn_debug(2,
                        "Skip depopulation on C2P from Periphery atom %d placed on %u to core ff %d due to no fanin\n",
                        d_id, d_loc, f_id);
        return DEPOP_DISCONNECTED;
    }
    if (skip_boundary) {
        // Mirror of the P2C check: there the boundary is sought behind the register's output, here
        // in front of its data input.
        const CDB_ATOM_OTERM* local_source = data_in->get_source(CDB_TRAVERSE::LOCAL);
        if (local_source != nullptr && is_boundary_node(local_source->get_node())) {
            if (m_verbose)
                fdrgn_debug(2,
                            "Skip depopulation on C2P from Periphery atom %d placed on %u to core ff %d due to "
                            "boundary port\n",
                            d_id, d_loc, f_id);
            return DEPOP_BOUNDARY;
        }
    }
    record_c2p(atom, dst_node, periphery_iterm);
    set_p2c_velp_metadata(atom, "C2P");
    // The periphery atom's delay setting is the fallback, so an assignment on either end takes
    // effect and the register's own wins.
    apply_vela_delay_chain_setting(atom, fallback_delay_chain);
    if (m_verbose)
        fdrgn_debug(2, "Depopulation on C2P from Periphery atom %d placed on %u to core ff %d\n", d_id, d_loc, f_id);
    return DEPOP_ACCEPT;
}

void FDRGN_DEDICATED_REPOPULATION_MANAGER::record_p2c(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* periphery,
                                                      CDB_ATOM_OTERM* oterm) {
    // A second entry would put the register twice in the list handed to the retiming library, so
    // it is treated as an internal error.
    if (m_candidate_to_p2c_periphery_atom_oterm_map.count(atom) != 0)
        internal_error("m_candidate_to_p2c_periphery_atom_oterm_map.count(atom) == 0", __LINE__);
    // The vector keeps the order in which the registers were found and the map holds the terminal
    // for each; both must be filled together, as the mapping step looks up each listed register.
    m_p2c_candidates.push_back(atom);
    m_candidate_to_p2c_periphery_atom_oterm_map[atom] = {periphery, oterm};
}

void FDRGN_DEDICATED_REPOPULATION_MANAGER::record_c2p(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* periphery,
                                                      CDB_ATOM_ITERM* iterm) {
    if (m_candidate_to_c2p_periphery_atom_iterm_map.count(atom) != 0)
        internal_error("m_candidate_to_c2p_periphery_atom_iterm_map.count(atom) == 0", __LINE__);
    if (periphery == nullptr || iterm == nullptr) internal_error("dst_node && periphery_side_iterm", __LINE__);
    m_c2p_candidates.push_back(atom);
    m_candidate_to_c2p_periphery_atom_iterm_map[atom] = {periphery, iterm};
}

// The value tells the direction, "P2C" or "C2P", under one shared key, so a register carries just
// one of them.
void FDRGN_DEDICATED_REPOPULATION_MANAGER::set_p2c_velp_metadata(CDB_ATOM_NODE* atom, const char* value) {
    m_a2c->set_atom_metadata(atom, KSYM::use(KSYM_NS_METADATA, "P2C_VELP"), KSYM::use(KSYM_NS_METADATA, value));
}

// Translates each recorded periphery terminal into a port id and hands both directions to the
// retiming library in one call. It relies on the lists filled by depopulate_candidates and does
// nothing when no register was accepted.
bool FDRGN_DEDICATED_REPOPULATION_MANAGER::map_candidates_to_top_level_ports() {
    if (m_depop_ffs.empty()) return true;
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) internal_error("DBCM chip must be loaded before running p2c flow", __LINE__);
    const U2B2_PORT_MAP_DB* db = bundle->get_port_map_db();
    // An absent or empty port map is built on demand. port_gid fetches the database from the
    // bundle again, so it does not depend on this pointer, which was read before the build.
    if (db == nullptr || db->begin_port_maps() == db->end_port_maps()) {
        fdrgn_debug(2, "running u2b2 for p2c/c2p velp repop at post-plan\n");
        m_env->run_u2b2_prefit();
    }
    FDRGN_RTM_ENV rtm_env;
    const FDRGN_RTM_UTILITY_PTR utility = rtm_env.create_checked_rtm_utility(nullptr, SOURCE_FILE, __LINE__);
    if (!utility) return false;

    RTM_UTILITY::ATOM_GID_MAP p2c_port_gids;
    for (CDB_ATOM_NODE* atom : m_p2c_candidates) {
        const auto find_it = m_candidate_to_p2c_periphery_atom_oterm_map.find(atom);
        if (find_it == m_candidate_to_p2c_periphery_atom_oterm_map.end())
            internal_error("find_it != m_candidate_to_p2c_periphery_atom_oterm_map.end()", __LINE__);
        auto [periphery, oterm] = find_it->second;
        const std::uint32_t top_level_port_gid = get_top_level_port_gid(periphery, oterm);
        // By now the register has been taken out of the core, so a terminal without a usable port
        // ends the run instead of being passed on.
        if (top_level_port_gid == DEV_ILLEGAL_GLOBAL_ID) {
            fdrgn_debug(2, "failed to get top level port for TERM %s of atom %i (%s)\n",
                        cdb_vocabulary_port_label(false, oterm->get_any_usage_as()).c_str(), id_of(periphery),
                        periphery->get_string_hpath().c_str());
            internal_error("top_level_port_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        }
        p2c_port_gids[atom] = top_level_port_gid;
    }
    RTM_UTILITY::ATOM_GID_MAP c2p_port_gids;
    for (CDB_ATOM_NODE* atom : m_c2p_candidates) {
        const auto find_it = m_candidate_to_c2p_periphery_atom_iterm_map.find(atom);
        if (find_it == m_candidate_to_c2p_periphery_atom_iterm_map.end())
            internal_error("find_it != m_candidate_to_c2p_periphery_atom_iterm_map.end()", __LINE__);
        auto [periphery, iterm] = find_it->second;
        // The argument type picks the overload: an input terminal here, an output terminal in the
        // loop above.
        const std::uint32_t top_level_port_gid = get_top_level_port_gid(periphery, iterm);
        if (top_level_port_gid == DEV_ILLEGAL_GLOBAL_ID)
            internal_error("top_level_port_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        c2p_port_gids[atom] = top_level_port_gid;
    }
    return utility->repopulate_p2c_c2p_ffs(m_p2c_candidates, p2c_port_gids, m_c2p_candidates, c2p_port_gids);
}

// Shared by both terminal directions. It finds the terminal's physical port maps and converts a
// single one to the device's top-level port id; with none or several it prints the count and
// returns the illegal id, leaving the decision to the caller.
template <class TERM>
std::uint32_t FDRGN_DEDICATED_REPOPULATION_MANAGER::port_gid(CDB_ATOM_NODE* src_atom, TERM* term) {
    // A terminal of another atom would yield a valid id for the wrong block, so the pair is
    // checked before any lookup.
    if (term->get_node() != src_atom) {
        fdrgn_debug(2, "term node is %d, src_atom is %d\n", id_of(term->get_node()), id_of(src_atom));
        internal_error("term->get_my_node() == src_atom", __LINE__);
    }
    // The port map is keyed by logical port rather than by terminal, hence the conversion.
    const CDB_ATOM_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(term);
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr) internal_error("DBCM chip must be loaded before running p2c flow", __LINE__);
    const U2B2_PORT_MAP_RANGE maps = bundle->get_port_map_db()->get(port, U2B2_PORT_MAP_TYPE_PHYSICAL);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) internal_error("device", __LINE__);
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> util =
        cut_dev_obtain_dygr_dbcm_util(device->get_die_info()->get_dygr_die_info(), bundle->get_device());
    const auto count = std::distance(maps.begin(), maps.end());
    // Exactly one map gives an unambiguous port. With 0 there is nothing to return, and with 2
    // there is no rule here for choosing.
    if (count == 1)
        return util->get_top_level_dygr_port_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(*maps.begin()));
    // Known at compile time from the terminal type; it selects the input or output names for the
    // printed label.
    constexpr bool input = std::is_same_v<std::remove_const_t<TERM>, CDB_ATOM_ITERM>;
    fdrgn_debug(2,
                "Ignoring P2C/C2P repopulation for TERM %s of atom %i (%s) of type = %s: it has %d port mappings, but "
                "we only deal with TERM with exact 1 port mapping\n",
                cdb_vocabulary_port_label(input, term->get_port_type()).c_str(), id_of(src_atom),
                src_atom->get_string_hpath().c_str(), cdb_vocabulary_kind(src_atom->get_kind()).name,
                static_cast<int>(count));
    return DEV_ILLEGAL_GLOBAL_ID;
}

// These two overloads are the way in for outside callers, because the template is private and its
// body is in this source file.
std::uint32_t FDRGN_DEDICATED_REPOPULATION_MANAGER::get_top_level_port_gid(CDB_ATOM_NODE* src_atom,
                                                                          CDB_ATOM_OTERM* term) {
    return port_gid(src_atom, term);
}

std::uint32_t FDRGN_DEDICATED_REPOPULATION_MANAGER::get_top_level_port_gid(CDB_ATOM_NODE* src_atom,
                                                                          CDB_ATOM_ITERM* term) {
    return port_gid(src_atom, term);
}

// The atom must be a register, since the port types compared below are those of a register. One
// matching input is enough to return true.
bool FDRGN_DEDICATED_REPOPULATION_MANAGER::has_secondary_signal(CDB_ATOM_NODE* atom) const {
    if (atom == nullptr) internal_error("atom", __LINE__);
    if (!atom->is_ff()) internal_error("atom->is_ff()", __LINE__);
    for (const CDB_ATOM_ITERM* iterm : atom->citerms()) {
        // A control input held at logical ground is treated as unused. A connected input at
        // constant high is not exempted and counts as a secondary signal.
        if (!iterm->is_connected() || iterm->is_logical_gnd()) continue;
        if (iterm->get_port_type() != FF_CLOCK_IN && iterm->get_port_type() != FF_DATA_IN) return true;
    }
    return false;
}

bool FDRGN_DEDICATED_REPOPULATION_MANAGER::is_boundary_node(const CDB_ATOM_NODE* atom) {
    const std::uint32_t kind = atom->get_basic_type();
    return kind == BASIC_TYPE_BLACKBOX || kind == BASIC_TYPE_HIERARCHY_PORT;
}

bool FDRGN_DEDICATED_REPOPULATION_MANAGER::has_p2c_force_assignment(const CDB_ATOM_NODE* atom) {
    // Comparing an empty optional with a number gives false, so a missing assignment and any value
    // other than ON both read as not forced.
    return enum_assignment(atom, ASSIGNMENT_FORCE_P2C) == ASSIGNMENT_ON;
}

bool FDRGN_DEDICATED_REPOPULATION_MANAGER::has_c2p_force_assignment(const CDB_ATOM_NODE* atom) {
    return enum_assignment(atom, ASSIGNMENT_FORCE_C2P) == ASSIGNMENT_ON;
}

// Turns the enumeration value into the setting, for example 218 into 4. Zero is free to mean that
// no assignment exists, because an unknown value ends in an internal error instead.
int FDRGN_DEDICATED_REPOPULATION_MANAGER::get_vela_delay_chain_setting(const CDB_ATOM_NODE* atom) {
    const std::optional<int> value = enum_assignment(atom, ASSIGNMENT_VELA_DELAY_CHAIN);
    if (!value) return 0;
    switch (*value) {
    case DELAY_CHAIN_1: return 1;
    case DELAY_CHAIN_2: return 2;
    case DELAY_CHAIN_4: return 4;
    default: internal_error("Unsupported vela register delay chain setting", __LINE__);
    }
}

void FDRGN_DEDICATED_REPOPULATION_MANAGER::apply_vela_delay_chain_setting(CDB_ATOM_NODE* atom, int fallback) {
    const int own = get_vela_delay_chain_setting(atom);
    // With own 1 and fallback 4 the result is 1; with own 0 and fallback 4 it is 4.
    const int setting = own != 0 ? own : fallback;
    // With no setting on either side the register's parameter keeps the value it has.
    if (setting == 0) return;
    m_cga->set_enum_data(atom, PARAM_VELA_DELAY_CHAIN, static_cast<std::uint32_t>(setting));
}
