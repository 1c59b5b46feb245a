#pragma once
// Register duplication ahead of retiming. A register whose fan-out mixes
// destinations of different kinds is copied so that each copy drives one
// kind: destinations across a partition boundary next to local ones,
// asynchronous clears next to other inputs, and registers on another clock
// (or clock polarity) next to registers on the register's own clock.
// classify_register_fanout summarises, per atom, what lies behind it
// through the combinational logic; the summaries are memoised for one run.
#include <cstdint>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_ATOM_MOD_DRC;
class FITCC_ENV;

// What an atom's fan-out reaches through the logic cells. The eight flags
// share one 32-bit word, m_visited in bit 0 up to m_feeds_local in bit 7.
struct DUP_REG_INFO {
    CDB_ATOM_OTERM* m_clock_oterm = nullptr;
    std::uint32_t m_visited : 1 = 0;
    std::uint32_t m_completed : 1 = 0;
    std::uint32_t m_invert : 1 = 0;
    std::uint32_t m_multiple_clocks : 1 = 0;
    std::uint32_t m_feeds_aclr : 1 = 0;
    std::uint32_t m_feeds_non_aclr : 1 = 0;
    std::uint32_t m_feeds_cross_partition : 1 = 0;
    std::uint32_t m_feeds_local : 1 = 0;
};

// Fan-out summaries of one run by atom id. Records keep their address
// while the map grows.
using DUP_REG_INFO_MAP = KTL_HASH_LITE<std::uint32_t, DUP_REG_INFO>;

// The atom's summary, computed on first reach (logic cells recursively,
// other atoms from their clock inputs) and memoised in the map. A cycle
// through logic cells ends at the record whose walk is still running.
DUP_REG_INFO& classify_register_fanout(CDB_ATOM_NODE* atom, DUP_REG_INFO_MAP& info_map, bool extra_verbose);
// Fills a fresh record with the clock source and inversion of a terminal
// atom's clock inputs (multiple clocks when they disagree).
void record_clock_source(DUP_REG_INFO& info, const CDB_ATOM_NODE* atom);
// Folds src into dst.
void merge_dup_reg_info(DUP_REG_INFO& dst, const DUP_REG_INFO& src);
// "clock_oterm=<name|<null>> invert=Y vis=Y compl=Y multi=N aclr=N/Y part=N/Y".
std::string describe_dup_reg_info(const DUP_REG_INFO& info);
// An input that clears asynchronously: a clear (port type 6) not acting as
// a synchronous clear, or port type 39 or 40.
bool is_aclear_iterm(const CDB_ATOM_ITERM* iterm);
// The source of a clock input seen as the fan-out summaries see it: through
// hierarchy ports unless dup_regs_for_retiming_bport_clock is on.
CDB_ATOM_OTERM* dup_reg_clock_source(const CDB_ATOM_ITERM* clock_iterm);

class FDRGN_DUP_REG_FOR_RETIMING {
public:
    explicit FDRGN_DUP_REG_FOR_RETIMING(FITCC_ENV* env) : m_env(env) {}

    // One duplication run over the environment's netlist.
    void fdrgn_dup_regs_for_retiming();

    using ITERM_COLLECTIONS = std::vector<std::vector<CDB_ATOM_ITERM*>>;

    // The three stages on register reg. Each may set *local_reg to null when
    // the later stages have nothing left to do, counts its copies in
    // *per_reg_count and *run_count, and returns the copies it made.
    std::vector<CDB_ATOM_NODE*> dup_regs_for_partitions(CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg,
                                                        unsigned* per_reg_count, unsigned per_reg_limit,
                                                        unsigned* run_count, unsigned run_limit,
                                                        DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu,
                                                        bool verbose, bool extra_verbose);
    std::vector<CDB_ATOM_NODE*> dup_regs_for_aclears(CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg,
                                                     unsigned* per_reg_count, unsigned per_reg_limit,
                                                     unsigned* run_count, unsigned run_limit,
                                                     DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu,
                                                     bool verbose, bool extra_verbose);
    std::vector<CDB_ATOM_NODE*> dup_regs_for_diff_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg,
                                                         unsigned* per_reg_count, unsigned per_reg_limit,
                                                         unsigned* run_count, unsigned run_limit,
                                                         DUP_REG_INFO_MAP& info_map, AMM_ATOM_MOD_UTILITY* amu,
                                                         bool verbose, bool extra_verbose);
    // One copy of reg per collection, in collection order, each driving the
    // terminals of its collection.
    std::vector<CDB_ATOM_NODE*> duplicate_register_for_iterms(CDB_ATOM_NODE* reg,
                                                              const ITERM_COLLECTIONS& iterm_collections,
                                                              AMM_ATOM_MOD_UTILITY* amu, bool verbose);

private:
    // Debug texts of a stage that splits the fan-out in two.
    struct SPLIT_TEXTS {
        const char* none_moved;  // "%s": the register
        const char* none_kept;   // "%s"
        const char* moving;      // "%s", "%u": the register, the terminals for the copy
    };
    // The end of the clear and clock stages: a copy takes `moved` when
    // something is kept on the register (else no copy, and with nothing
    // kept the later stages are skipped: *local_reg null); counts the copy.
    std::vector<CDB_ATOM_NODE*> copy_for_split(CDB_ATOM_NODE* reg, CDB_ATOM_NODE** local_reg,
                                               std::vector<CDB_ATOM_ITERM*> moved, bool kept,
                                               const SPLIT_TEXTS& texts, unsigned* per_reg_count, unsigned* run_count,
                                               AMM_ATOM_MOD_UTILITY* amu, bool verbose);

    FITCC_ENV* m_env;
};
