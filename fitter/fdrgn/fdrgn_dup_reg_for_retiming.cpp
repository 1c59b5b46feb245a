/*
 * Splits the fan-out of core registers by giving groups of sinks their own copy of the driving
 * register. A run first collects the candidates, then takes each through three stages in a fixed
 * order: partition crossings, asynchronous clears, different clocks. Through local_reg a stage
 * passes on the register that still drives the remaining sinks, or null when there is nothing left
 * to split. Sinks are judged by records that a recursive walk through the logic cells builds and
 * keeps in one map for the run. One count per register is shared by the stages, while each stage
 * has its own count for the run.
 */
#include "fitter/fdrgn/fdrgn_dup_reg_for_retiming.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/msg/msg_post.h"
#include "suite/sym/dsym.h"
#include "suite/sym/ksym.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_dup_reg_for_retiming";

// Callers use a pointer right after checking it here, without an else branch, so this must not
// come back. Returning from a [[noreturn]] function would be undefined behaviour, which makes the
// code depend on report() ending the run or throwing.
[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

constexpr std::uint32_t ATOM_TYPE_CORE_REGISTER = 392;
constexpr int OPERATION_DUPLICATE_REGISTER = 41;
constexpr int ALGORITHM_DUP_REGS_FOR_RETIMING = 7;
// Bounds the printout only. A reason above bit 38 still blocks the duplication, because the
// decision tests all 64 bits.
constexpr unsigned LAST_REASON_BIT = 38;
// Reasons the duplication does not mind: the copies get the register's
// location constraints, and timing assignments, control inputs and the
// like are the same on every copy.
constexpr std::uint64_t IGNORED_REASONS =
    (1ull << 10) | (1ull << 25) | (1ull << 26) | (1ull << 27) | (1ull << 28) | (1ull << 31);

// Settings, read once per process.
struct SETTINGS {
    // The three total limits hold for a whole run, one for each stage, and are compared with that
    // stage's own count.
    unsigned max_partition_dups;
    unsigned max_aclear_dups;
    unsigned max_clock_dups;
    // Holds for one register over all three stages together: copies made for partitions leave
    // fewer for clears and clocks.
    unsigned max_dups_per_reg;
    bool verbose;
    bool extra_verbose;
    bool dump_netlist;
    bool for_partitions;
    // When on, each crossing terminal gets a collection of its own; when off, all crossing
    // terminals of a register share one.
    bool per_boundary_port;
    // When on, a sink also counts as crossing if a boundary lies further downstream of it, not
    // just when it is itself a box or a port.
    bool transitive_partition;
    bool for_aclears;
    bool for_diff_clocks;
};

bool on(const char* name, bool default_value) { return cfg_is_on(name, default_value) != 0; }

// Negative limits become large unsigned ones and so never stop anything.
unsigned limit_setting(const char* name, int default_value) {
    // With a 32-bit unsigned, -1 becomes 4294967295. Zero is reached before the first copy and so
    // stops the stage at once.
    return static_cast<unsigned>(cfg_get_int_value(name, default_value));
}

// The values are given by position, so their order must match the fields of SETTINGS. Two swapped
// entries of the same type would still compile and silently exchange their settings.
const SETTINGS& settings() {
    static const SETTINGS s = {
        limit_setting("dup_regs_for_retiming_max_total_dups_for_partition", 3000),
        limit_setting("dup_regs_for_retiming_max_total_dups_for_aclears", 3000),
        limit_setting("dup_regs_for_retiming_max_total_dups_for_diff_clocks", 3000),
        limit_setting("dup_regs_for_retiming_max_dups_per_reg", 50),
        on("dup_regs_for_retiming_verbose", false),
        on("dup_regs_for_retiming_extra_verbose", false),
        on("dup_regs_for_retiming_dump_netlist", false),
        on("dup_regs_for_retiming_for_partitions", true),
        on("dup_regs_for_retiming_per_boundary_port", true),
        on("dup_regs_for_retiming_transitive_partition", true),
        on("dup_regs_for_retiming_for_aclears", true),
        on("dup_regs_for_retiming_for_diff_clocks", true),
    };
    return s;
}

// A run limit is reported once per process, whatever later runs do.
bool s_partition_limit_reported = false;
bool s_aclear_limit_reported = false;
bool s_clock_limit_reported = false;

// Decides how far the classification walks: it goes on through logic cells and ends at any other
// atom.
bool is_logic_cell(const CDB_ATOM_NODE* atom) { return atom->is_lcell(); }

const char* yn(bool on) { return on ? "Y" : "N"; }

std::string path_of(const CDB_ATOM_NODE* atom) { return atom ? atom->get_string_hpath() : std::string(); }

const char* port_name(const CDB_ATOM_ITERM* iterm) { return dsym_enum_to_string(iterm->get_port_type()); }

// May be null; walk_fanout and the candidate filter both test for that.
CDB_ATOM_OTERM* data_output(const CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(CDB_OPORT_Q, 0); }

// A debug line naming one atom, built only when it is printed.
void verbose_debug(bool on, const char* format, const CDB_ATOM_NODE* atom) {
    // The format must take exactly one string, since the path is the only argument passed.
    if (on) fdrgn_debug(2, format, path_of(atom).c_str());
}

void info_debug(bool on, const char* format, const DUP_REG_INFO& info) {
    if (on) fdrgn_debug(2, format, describe_dup_reg_info(info).c_str());
}

// Only the exact value LOCKED keeps a register out of the run; any other metadata value leaves it
// a candidate.
bool locked_for_retimer(const CDB_ATOM_NODE* atom) {
    static const KSYM key = KSYM::use(KSYM_NS_METADATA, "RETIMER_NO_TOUCH");
    static const KSYM locked = KSYM::use(KSYM_NS_METADATA, "LOCKED");
    return A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(atom, key) == locked;
}

// Whether the checker lets the register be duplicated; when it does not
// and verbose is on, the remaining reasons and their messages are printed.
bool duplication_allowed(FITCC_ATOM_MOD_DRC* drc, const CDB_ATOM_NODE* reg, bool verbose) {
    // The verdict comes from the reason bits alone, and the checker's own return value is not
    // used. This first query asks for no messages, as most of its callers' cases need just the
    // bits.
    std::bitset<64> reasons;
    drc->atom_mod_allowed_for_operation(reg->get_id(), OPERATION_DUPLICATE_REGISTER, nullptr, &reasons, nullptr,
                                        false);
    // With bits 10 and 12 set, bit 10 is masked out and bit 12 remains, so the register is
    // refused. With only bits 10 and 25 set nothing remains and it may be duplicated.
    const std::bitset<64> remaining = reasons & ~std::bitset<64>(IGNORED_REASONS);
    if (remaining.none()) return true;
    if (verbose) {
        fdrgn_debug(2, "skipping %s due to amm", path_of(reg).c_str());
        std::vector<MSG_POST*> messages;
        // The second query exists to fetch the message texts, so they are requested only for a
        // refusal that gets printed. The messages belong to this function afterwards, and the loop
        // below deletes each one once its text is out.
        drc->atom_mod_allowed_for_operation(reg->get_id(), OPERATION_DUPLICATE_REGISTER, "DRR", &reasons, &messages,
                                            false);
        std::string bits;
        for (unsigned n = 0; n <= LAST_REASON_BIT; ++n)
            if (remaining.test(n)) bits += " " + std::to_string(n);
        fdrgn_debug(2, "   bits set after mask:%s", bits.c_str());
        for (MSG_POST* msg : messages) {
            fdrgn_debug(2, "    %s", msg->get_text().c_str());
            delete msg;
        }
    }
    return false;
}

// Connections cross the hierarchy only through ports, so a copy, made
// beside the register, can take over only the terminals in the register's
// own netlist; a terminal reached through a port stays with the register.
std::vector<CDB_ATOM_ITERM*> within_netlist(const CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                            bool verbose) {
    // Keeps the order of the input. The result can be empty, which callers have to test, because
    // duplicating for an empty group is an internal error.
    std::vector<CDB_ATOM_ITERM*> kept;
    for (CDB_ATOM_ITERM* iterm : iterms) {
        if (iterm->get_node()->get_parent_netlist() == reg->get_parent_netlist()) {
            kept.push_back(iterm);
        } else if (verbose) {
            fdrgn_debug(2, "    %s: iterm %s:%s lies beyond a hierarchy port and stays", path_of(reg).c_str(),
                        path_of(iterm->get_node()).c_str(), port_name(iterm));
        }
    }
    return kept;
}

// Walks the fan-out of the register's data output with the traversal, in
// order, past terminals without an atom, with the "checking iterm" line
// when `print`; the walk stops when visit(iterm, sink) returns false.
template <class VISIT>
void walk_fanout(const CDB_ATOM_NODE* reg, CDB_TRAVERSE traverse, bool print, VISIT visit) {
    // A register without a data output is treated like one without sinks: visit is not called at
    // all.
    CDB_ATOM_OTERM* q = data_output(reg);
    if (q == nullptr) return;
    // The visitors in this file only sort terminals into lists. Reconnecting waits until the walk
    // is over, so the fan-out does not change while it is being iterated.
    for (CDB_ATOM_ITERM* iterm : q->fanout(traverse)) {
        CDB_ATOM_NODE* sink = iterm->get_node();
        if (sink == nullptr) continue;
        if (print) fdrgn_debug(2, "    checking iterm %s:%s", path_of(sink).c_str(), port_name(iterm));
        if (!visit(iterm, sink)) return;
    }
}

// The run and per-register limits in front of the clear and clock stages;
// true when one is reached. The run limit's line is written once per process.
bool stage_limit_reached(bool* reported, const char* run_text, unsigned run_count, unsigned run_limit,
                         unsigned per_reg_count, unsigned per_reg_limit, bool verbose) {
    // The limit itself already stops the stage: with a limit of 3000, a count of 2999 still allows
    // one more copy and 3000 allows none.
    if (run_count >= run_limit) {
        if (!*reported && verbose) fdrgn_debug(2, run_text, run_count);
        *reported = true;
        return true;
    }
    if (per_reg_count >= per_reg_limit) {
        if (verbose) fdrgn_debug(2, "Hit per-reg dup limit of %u", per_reg_count);
        return true;
    }
    return false;
}

}  // namespace

// ---- Fan-out classification -----------------------------------------------------

bool is_aclear_iterm(const CDB_ATOM_ITERM* iterm) {
    switch (iterm->get_port_type()) {
    case CDB_IPORT_CLRN:
        // This port can act as a synchronous or an asynchronous clear, so its type alone does not
        // settle the matter. A synchronous clear is counted with the ordinary inputs.
        return !CUT_ATOM_UTIL::is_clear_iterm_sclear(iterm);
    case 39:
    case 40:
        return true;
    default:
        return false;
    }
}

// Clock sources are compared by pointer, so every side of a comparison has to come through here.
// With the local traversal, one clock entering through two different ports counts as two sources;
// flattened, both lead back to the same driver.
CDB_ATOM_OTERM* dup_reg_clock_source(const CDB_ATOM_ITERM* clock_iterm) {
    static const bool local = cfg_is_on("dup_regs_for_retiming_bport_clock", false);
    return clock_iterm->get_source(local ? CDB_TRAVERSE::LOCAL : CDB_TRAVERSE::FLATTEN);
}

// Needs a record without a clock, since the first clock found is what the later ones are compared
// with. Clock terminals without a source are passed over, so an atom may end up with no clock
// recorded.
void record_clock_source(DUP_REG_INFO& info, const CDB_ATOM_NODE* atom) {
    if (!(info.m_clock_oterm == nullptr && !info.m_multiple_clocks))
        fail("m_clock_oterm == nullptr && !m_multiple_clocks", __LINE__);
    for (const CDB_ATOM_ITERM* iterm : atom->citerms()) {
        if (!CUT_ATOM_UTIL::is_iterm_clock(iterm)) continue;
        CDB_ATOM_OTERM* source = dup_reg_clock_source(iterm);
        if (source == nullptr) continue;
        if (info.m_clock_oterm == nullptr) {
            info.m_clock_oterm = source;
            info.m_invert = iterm->is_inverted();
        } else if (source != info.m_clock_oterm || info.m_invert != iterm->is_inverted()) {
            // A difference in polarity is enough: two terminals on the same source, one of them
            // inverted, make the atom multi-clock. The first source stays recorded, and further
            // terminals could not change the outcome, hence the break.
            info.m_multiple_clocks = 1;
            break;
        }
    }
}

// Adds what lies behind one sink to the record of its driver. A source without a clock leaves the
// clock of dst alone, and once the multiple flag is set nothing here clears it. If dst holds clock
// A and src clock B, dst keeps A and becomes multi-clock. The visited and completed flags are left
// out because they describe the walk of one atom, not its fan-out.
void merge_dup_reg_info(DUP_REG_INFO& dst, const DUP_REG_INFO& src) {
    if (src.m_multiple_clocks) {
        dst.m_multiple_clocks = 1;
        if (dst.m_clock_oterm == nullptr) {
            dst.m_clock_oterm = src.m_clock_oterm;
            dst.m_invert = src.m_invert;
        }
    } else if (src.m_clock_oterm != nullptr) {
        if (dst.m_clock_oterm == nullptr) {
            dst.m_clock_oterm = src.m_clock_oterm;
            dst.m_invert = src.m_invert;
        } else if (dst.m_clock_oterm != src.m_clock_oterm || dst.m_invert != src.m_invert) {
            dst.m_multiple_clocks = 1;
        }
    }
    // As these flags are only ever added, a clear input or a boundary deep in the logic shows up
    // in every cell on the way to it.
    dst.m_feeds_aclr |= src.m_feeds_aclr;
    dst.m_feeds_non_aclr |= src.m_feeds_non_aclr;
    dst.m_feeds_cross_partition |= src.m_feeds_cross_partition;
    dst.m_feeds_local |= src.m_feeds_local;
}

// In the paired fields the first letter stands for the special kind and the second for the
// ordinary one: part=Y/N means the fan-out crosses a boundary and has no local connection.
std::string describe_dup_reg_info(const DUP_REG_INFO& info) {
    const std::string clock = info.m_clock_oterm ? info.m_clock_oterm->get_string_hpath() : "<null>";
    return "clock_oterm=" + clock + " invert=" + yn(info.m_invert) + " vis=" + yn(info.m_visited) +
           " compl=" + yn(info.m_completed) + " multi=" + yn(info.m_multiple_clocks) + " aclr=" +
           yn(info.m_feeds_aclr) + "/" + yn(info.m_feeds_non_aclr) + " part=" + yn(info.m_feeds_cross_partition) +
           "/" + yn(info.m_feeds_local);
}

// Depth-first walk that sums up everything reachable through logic cells up to the first other
// atoms. Results stay in info_map, so logic shared by several registers is walked once for each
// map. The returned reference points into that map and must not outlive it.
DUP_REG_INFO& classify_register_fanout(CDB_ATOM_NODE* atom, DUP_REG_INFO_MAP& info_map, bool extra_verbose) {
    const std::string path = extra_verbose ? path_of(atom) : std::string();
    if (extra_verbose) fdrgn_debug(2, "Checking atom %s", path.c_str());
    // The map keeps its records in place, so this reference survives the
    // recursive calls below.
    DUP_REG_INFO& info = info_map[atom->get_id()];
    // A visited but incomplete record belongs to an atom still on the call stack, which means the
    // logic loops back on itself. Handing out the partial record ends the recursion there.
    if (info.m_visited) {
        if (extra_verbose)
            fdrgn_debug(2, info.m_completed ? "    completed: returning %s" : "    incomplete: returning %s",
                        describe_dup_reg_info(info).c_str());
        return info;
    }
    if (!is_logic_cell(atom)) {
        if (extra_verbose) fdrgn_debug(2, "    hit terminal");
        DUP_REG_INFO fresh;
        record_clock_source(fresh, atom);
        // The whole record is overwritten here, so the two progress flags have to be set after it.
        info = fresh;
        info.m_visited = 1;
        info.m_completed = 1;
    } else {
        if (extra_verbose) fdrgn_debug(2, "    recursing");
        // Set before the loop, not after it: otherwise a combinational loop would recurse without
        // end.
        info.m_visited = 1;
        for (const CDB_ATOM_OTERM* oterm : atom->coterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->cfanout(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_NODE* sink = iterm->get_node();
                merge_dup_reg_info(info, classify_register_fanout(sink, info_map, extra_verbose));
                // The record of an end atom says nothing about clears, because that depends on the
                // pin through which it is reached. Only this level knows the terminal, so the flag
                // is set here; for logic cells the merge has already brought it up.
                if (!is_logic_cell(sink)) {
                    if (is_aclear_iterm(iterm))
                        info.m_feeds_aclr = 1;
                    else
                        info.m_feeds_non_aclr = 1;
                }
                // The two sources agree when driver and sink are connected directly. If a
                // hierarchy port lies between them, the local source is that port and the
                // flattened one the real driver, so the connection crosses. A cell with both kinds
                // of sink gets both flags.
                if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == iterm->get_source(CDB_TRAVERSE::LOCAL))
                    info.m_feeds_local = 1;
                else
                    info.m_feeds_cross_partition = 1;
            }
        }
        if (!info.m_visited) fail("m_visited", __LINE__);
        info.m_completed = 1;
    }
    if (extra_verbose) fdrgn_debug(2, "    %s returning %s", path.c_str(), describe_dup_reg_info(info).c_str());
    return info;
}

// ---- Duplication run ----------------------------------------------------------

void FDRGN_DUP_REG_FOR_RETIMING::fdrgn_dup_regs_for_retiming() {
    GEN_PROFILER profiler("FDRGN", "FDRGN_dup_regs_for_retiming", INT_MAX);
    const SETTINGS& s = settings();
    // The utility is owned by this run and performs every netlist change in it, whereas the
    // checker below is borrowed from the environment.
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        m_env->create_atom_mod_utility_for_algorithm(ALGORITHM_DUP_REGS_FOR_RETIMING, nullptr));
    if (amu == nullptr) fail("amu", __LINE__);
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    if (drc == nullptr) fail("amm", __LINE__);
    // Shared by all candidates and all three stages, so a sink classified for one register is
    // looked up for the next.
    DUP_REG_INFO_MAP info_map;

    const auto dump = [&](const char* suffix) {
        if (!s.dump_netlist) return;
        const std::string name = m_env->get_cmp() ? m_env->get_cmp()->get_design_name() : std::string();
        CUT_ATOM_DUMPER(m_env->get_chip_db_entry()).dump_current_atom_netlist(name + suffix, true);
    };
    dump(".dup_regs_for_retiming_pre_netlist");

    // Candidates are gathered before anything is duplicated. The netlist is thus not changed while
    // it is being iterated, and copies made later are not themselves considered.
    std::vector<CDB_ATOM_NODE*> candidates;
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_ff() || atom->get_atom_type() != ATOM_TYPE_CORE_REGISTER) continue;
        if (locked_for_retimer(atom)) {
            verbose_debug(s.verbose, "skipping %s due to a2c", atom);
            continue;
        }
        if (!duplication_allowed(drc, atom, s.verbose)) continue;
        const CDB_ATOM_OTERM* q = data_output(atom);
        // With fewer than two sinks there is nothing to separate; a copy would merely take over
        // the only load.
        if (q == nullptr || q->has_fanout_less_than(2, CDB_TRAVERSE::FLATTEN)) continue;
        candidates.push_back(atom);
    }
    if (s.verbose && !candidates.empty())
        fdrgn_debug(2, "Found %u atoms to process", static_cast<unsigned>(candidates.size()));

    unsigned partition_count = 0;
    unsigned aclear_count = 0;
    unsigned clock_count = 0;
    unsigned max_per_reg = 0;
    // With a limit of 50, a register that has reached 50 is dropped from the remaining stages,
    // while 49 lets it go on.
    const auto hit_per_reg_limit = [&](unsigned per_reg) {
        if (per_reg < s.max_dups_per_reg) return false;
        fdrgn_debug(2, "Hit per-reg dup limit of %u", per_reg);
        return true;
    };
    for (CDB_ATOM_NODE* reg : candidates) {
        verbose_debug(s.extra_verbose, "Considering %s for duplication", reg);
        unsigned per_reg = 0;
        // Starts as the register itself, so a stage that is switched off hands the same register
        // to the next one.
        CDB_ATOM_NODE* local = reg;
        // The returned copies are not used: a copy made for a boundary does not go through the
        // clear and clock stages, only the register left in local does.
        dup_regs_for_partitions(reg, &local, &per_reg, s.max_dups_per_reg, &partition_count, s.max_partition_dups,
                                info_map, amu.get(), s.verbose, s.extra_verbose);
        if (hit_per_reg_limit(per_reg)) continue;
        // Null means that no sink was found to be local, so the later stages have nothing to
        // separate.
        if (local == nullptr) {
            verbose_debug(s.extra_verbose, "    %s: no local transfer atoms", reg);
            continue;
        }
        // Kept apart because the stage may set local to null, and the debug line below still has
        // to name the register.
        CDB_ATOM_NODE* aclear_reg = local;
        dup_regs_for_aclears(aclear_reg, &local, &per_reg, s.max_dups_per_reg, &aclear_count, s.max_aclear_dups,
                             info_map, amu.get(), s.verbose, s.extra_verbose);
        if (hit_per_reg_limit(per_reg)) continue;
        if (local == nullptr) {
            verbose_debug(s.extra_verbose, "%s: no registers feeding non-aclears", aclear_reg);
            continue;
        }
        // Passing local by value and by address lets the callee overwrite it while still holding
        // the register to work on.
        dup_regs_for_diff_clocks(local, &local, &per_reg, s.max_dups_per_reg, &clock_count, s.max_clock_dups,
                                 info_map, amu.get(), s.verbose, s.extra_verbose);
        max_per_reg = std::max(max_per_reg, per_reg);
        hit_per_reg_limit(per_reg);
    }

    dump(".dup_regs_for_retiming_post_netlist");
    fdrgn_debug(2, "Num dup registers for partitions:  %u", partition_count);
    fdrgn_debug(2, "Num dup registers for aclears:     %u", aclear_count);
    fdrgn_debug(2, "Num dup registers for diff clocks: %u", clock_count);
    fdrgn_debug(2, "Total dup registers for retiming: total dups: %u; max per reg: %u.",
                partition_count + aclear_count + clock_count, max_per_reg);
}

// Sorts the sinks into crossing and local ones and copies the register for the crossing ones. On a
// switched-off stage or a used-up run limit, local_reg is still the register itself, so the clear
// and clock stages go ahead.
std::vector<CDB_ATOM_NODE*> FDRGN_DUP_REG_FOR_RETIMING::dup_regs_for_partitions(
    CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg, unsigned* per_reg_count, unsigned per_reg_limit,
    unsigned* run_count, unsigned run_limit, DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu, bool verbose,
    bool extra_verbose) {
    *local_reg = reg;
    const SETTINGS& s = settings();
    if (!s.for_partitions) return {};
    if (*run_count >= run_limit) {
        if (!s_partition_limit_reported) fdrgn_debug(2, "Hit total dup for partitions limit of %u", run_limit);
        s_partition_limit_reported = true;
        return {};
    }
    verbose_debug(verbose, "Checking %s for cross-partition transfers", reg);

    ITERM_COLLECTIONS collections;
    bool local_transfer = false;
    // The local traversal shows a boundary as a port or box sink, where the other two stages look
    // through it. The collected terminals therefore sit beside the register and need no
    // within_netlist() filter.
    walk_fanout(reg, CDB_TRAVERSE::LOCAL, extra_verbose, [&](CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* sink) {
        bool crossing = sink->is_box() || sink->is_port();
        if (!crossing && s.transitive_partition) {
            const DUP_REG_INFO& info = classify_register_fanout(sink, info_map, extra_verbose);
            info_debug(extra_verbose, "    info: %s", info);
            // A sink whose logic leads to both a boundary and local loads counts as crossing.
            crossing = info.m_feeds_cross_partition;
        }
        if (!crossing) {
            local_transfer = true;
            return true;
        }
        // Three crossing terminals a, b and c become {a}, {b}, {c} with one collection per port,
        // and {a, b, c} otherwise. In the second case only the first terminal opens a collection,
        // and so only that one is checked against the limits and counted.
        if (s.per_boundary_port || collections.empty()) {
            // Ending the walk here leaves the terminals not yet visited on the register.
            if (*per_reg_count >= per_reg_limit) {
                fdrgn_debug(2, "%s: Hit per-atom limit of %u", path_of(reg).c_str(), per_reg_limit);
                return false;
            }
            if (*run_count >= run_limit) {
                fdrgn_debug(2, "%s: Hit total dup for partitions limit of %u", path_of(reg).c_str(), run_limit);
                s_partition_limit_reported = true;
                return false;
            }
            collections.push_back({iterm});
            ++*per_reg_count;
            ++*run_count;
        } else {
            if (collections.size() != 1) fail("iterm_collections.size() == 1", __LINE__);
            collections.front().push_back(iterm);
        }
        return true;
    });
    if (!local_transfer) {
        verbose_debug(verbose, "%s: No local transfers found", reg);
        *local_reg = nullptr;
    }
    if (collections.empty()) {
        verbose_debug(verbose, "%s: no partition boundaries detected", reg);
        return {};
    }
    // The register already drives nothing but this one group, so a copy would take all of its
    // sinks. With two groups and no local sink one copy is made, and with a local sink two.
    if (collections.size() == 1 && !local_transfer) {
        verbose_debug(verbose, "%s: Only 1 duplicate for partitions and no local transfers found", reg);
        return {};
    }
    // Without a local transfer the register keeps the first collection, so
    // it is never left driving nothing.
    if (!local_transfer) collections.erase(collections.begin());
    if (verbose)
        fdrgn_debug(2, "Duplicating %s %u times for partitions", path_of(reg).c_str(),
                    static_cast<unsigned>(collections.size()));
    return duplicate_register_for_iterms(reg, collections, amu, verbose);
}

// Separates the sinks that reach an asynchronous clear from the rest, moving the former to a
// single copy. If all sinks reach a clear, no copy is made and local_reg becomes null, which also
// spares the register the clock stage.
std::vector<CDB_ATOM_NODE*> FDRGN_DUP_REG_FOR_RETIMING::dup_regs_for_aclears(
    CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg, unsigned* per_reg_count, unsigned per_reg_limit,
    unsigned* run_count, unsigned run_limit, DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu, bool verbose,
    bool extra_verbose) {
    if (!settings().for_aclears) return {};
    if (stage_limit_reached(&s_aclear_limit_reported, "Hit total dup for aclears limit of %u", *run_count, run_limit,
                            *per_reg_count, per_reg_limit, verbose))
        return {};
    *local_reg = reg;
    verbose_debug(verbose, "Checking %s for aclears", reg);

    std::vector<CDB_ATOM_ITERM*> aclears;
    bool non_aclear = false;
    // Flattened, so that a connection through a port is judged by the pin it finally reaches and
    // not by the port.
    walk_fanout(reg, CDB_TRAVERSE::FLATTEN, extra_verbose, [&](CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* sink) {
        bool feeds_aclear = false;
        if (is_logic_cell(sink)) {
            const DUP_REG_INFO& info = classify_register_fanout(sink, info_map, extra_verbose);
            info_debug(extra_verbose, "    got lcell/lm info %s", info);
            // Logic that feeds clears as well as other inputs goes with the clears; its non-clear
            // flag is not consulted.
            feeds_aclear = info.m_feeds_aclr;
        } else {
            feeds_aclear = is_aclear_iterm(iterm);
        }
        if (feeds_aclear) aclears.push_back(iterm);
        non_aclear |= !feeds_aclear;
        if (verbose)
            fdrgn_debug(2, feeds_aclear ? "    %s: %s iterm feeds aclear" : "    %s: %s iterm feeds non-aclear",
                        path_of(reg).c_str(), path_of(sink).c_str());
        return true;
    });
    static const SPLIT_TEXTS texts = {"    %s has no iterms feeding aclear", "    %s has no iterms feeding non-aclear",
                                      "    %s has %u iterms feeding aclear"};
    return copy_for_split(reg, local_reg, aclears, non_aclear, texts, per_reg_count, run_count, amu, verbose);
}

// Moves the sinks that are not purely on the register's own clock and polarity to one copy. A
// register whose clock has no source is left whole, as there would be nothing to compare with.
std::vector<CDB_ATOM_NODE*> FDRGN_DUP_REG_FOR_RETIMING::dup_regs_for_diff_clocks(
    CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg, unsigned* per_reg_count, unsigned per_reg_limit,
    unsigned* run_count, unsigned run_limit, DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu, bool verbose,
    bool extra_verbose) {
    if (!settings().for_diff_clocks) return {};
    *local_reg = reg;
    if (stage_limit_reached(&s_clock_limit_reported, "Hit total dup for diff clocks limit of %u", *run_count,
                            run_limit, *per_reg_count, per_reg_limit, verbose))
        return {};
    verbose_debug(verbose, "Checking %s for different clocks", reg);

    // The register's clock is compared with the summaries' clocks, so it is
    // taken the way they take theirs.
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
    const CDB_ATOM_OTERM* clock_source = clock ? dup_reg_clock_source(clock) : nullptr;
    if (clock_source == nullptr) {
        verbose_debug(verbose, "%s: No clock iterm", reg);
        return {};
    }
    // A source was found, so the clock terminal cannot be null at this point.
    const bool invert = clock->is_inverted();

    std::vector<CDB_ATOM_ITERM*> different;
    bool same_clock = false;
    walk_fanout(reg, CDB_TRAVERSE::FLATTEN, verbose, [&](CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* sink) {
        const DUP_REG_INFO& info = classify_register_fanout(sink, info_map, extra_verbose);
        info_debug(extra_verbose, "    info: %s", info);
        // All three conditions must hold. A sink behind which no clock was found has a null source
        // and counts as different, and so does one on the same clock with the opposite polarity.
        const bool same =
            !info.m_multiple_clocks && info.m_clock_oterm == clock_source && bool(info.m_invert) == invert;
        if (!same) different.push_back(iterm);
        same_clock |= same;
        if (verbose)
            fdrgn_debug(2, same ? "    %s: iterm %s feeds same clock" : "    %s: iterm %s feeds different clock",
                        path_of(reg).c_str(), path_of(sink).c_str());
        return true;
    });
    static const SPLIT_TEXTS texts = {"    %s has no iterms feeding different clocks",
                                      "    %s has no iterms feeding same-clock registers",
                                      "    %s has %u iterms feeding different clock"};
    return copy_for_split(reg, local_reg, different, same_clock, texts, per_reg_count, run_count, amu, verbose);
}

// Common end of the clear and clock stages: moved holds the terminals to take away, and kept tells
// whether any sink remains. The list is taken by value because it is narrowed here. After a copy,
// local_reg is still the original register, now driving the rest.
std::vector<CDB_ATOM_NODE*> FDRGN_DUP_REG_FOR_RETIMING::copy_for_split(
    CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg, std::vector<CDB_ATOM_ITERM*> moved, bool kept,
    const SPLIT_TEXTS& texts, unsigned* per_reg_count, unsigned* run_count, AMM_ATOM_MOD_UTILITY* amu, bool verbose) {
    if (moved.empty()) {
        verbose_debug(verbose, texts.none_moved, reg);
        return {};
    }
    // Moving everything would leave the register without a load, so it stays as it is, and null
    // tells the run that it has no other sinks.
    if (!kept) {
        verbose_debug(verbose, texts.none_kept, reg);
        *local_reg = nullptr;
        return {};
    }
    if (verbose) fdrgn_debug(2, texts.moving, path_of(reg).c_str(), static_cast<unsigned>(moved.size()));
    // The filter comes after the test of kept, which was decided on the whole fan-out. If every
    // terminal lies behind a port, no copy is made and no count rises.
    moved = within_netlist(reg, moved, verbose);
    if (moved.empty()) return {};
    // The whole list is passed as one collection, so five moved terminals still cost one copy, and
    // both counts rise by one.
    std::vector<CDB_ATOM_NODE*> copies = duplicate_register_for_iterms(reg, {moved}, amu, verbose);
    ++*per_reg_count;
    ++*run_count;
    return copies;
}

// Makes one copy for each collection, in the same order, and moves that collection's terminals to
// it. Terminals in no collection stay on the register, so callers decide what it keeps.
std::vector<CDB_ATOM_NODE*> FDRGN_DUP_REG_FOR_RETIMING::duplicate_register_for_iterms(
    CDB_ATOM_NODE* reg, const ITERM_COLLECTIONS& iterm_collections, AMM_ATOM_MOD_UTILITY* amu, bool verbose) {
    std::vector<CDB_ATOM_NODE*> copies;
    for (const std::vector<CDB_ATOM_ITERM*>& iterm_vec : iterm_collections) {
        if (iterm_vec.empty()) fail("!iterm_vec.empty()", __LINE__);
        CDB_ATOM_NODE* new_atom = nullptr;
        // Legality was settled when the candidates were chosen, so a refusal at this point is an
        // internal error and not a reason to skip the register.
        const bool is_legal = amu->duplicate_atom(reg, new_atom);
        if (!is_legal) fail("is_legal", __LINE__);
        if (new_atom == nullptr) fail("new_atom", __LINE__);
        // Without this the copy would lack the register's location constraints, on which the
        // choice of ignored checker reasons relies.
        m_env->get_design()->copy_atom_location_constraints(reg, new_atom, false, false);
        if (verbose) fdrgn_debug(2, "duplicated %s to %s", path_of(reg).c_str(), path_of(new_atom).c_str());
        CDB_ATOM_OTERM* q = data_output(new_atom);
        for (CDB_ATOM_ITERM* iterm : iterm_vec) {
            amu->reconnect_iterm(iterm, q);
            if (verbose)
                fdrgn_debug(2, "    Moved iterm %s:%s to %s", path_of(iterm->get_node()).c_str(), port_name(iterm),
                            path_of(new_atom).c_str());
        }
        copies.push_back(new_atom);
    }
    return copies;
}
