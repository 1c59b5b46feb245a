#pragma once
// Compiler utility library: the I/O atom utility (CUT_ATOM_IO) and the
// delay-chain utility (CUT_DELAY_CHAIN_UTIL), as far as the delay chains of
// I/O pads use them, and the stand-in's delay-chain tables behind them and
// behind FSAC_DELAY_CHAIN_UTIL_BODY (suite/fit/fsac_utils.h).
//
// A pad here is a pin's I/O buffer (input or output buffer atom); its delay
// chains are unsigned atom parameters numbered by kind, each with a paired
// boolean parameter, and user assignments are per-instance options of the
// kind's assignment variable on the pin's name (the buffer's pad-side
// terminal). Families 28, 48 and 50 have an I/O utility; every other family
// has no delay-chain kinds, except that CUT_DELAY_CHAIN_UTIL lists its base
// family's kinds for a family made on one of the three (test-kit devices).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "suite/base/world.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DEV_PAD;

// Kinds the stand-in offers (CGA_UINT_DATA_ENUM numbers).
enum : std::uint32_t {
    CUT_DELAY_CHAIN_PAD_TO_CORE_0 = 12,
    CUT_DELAY_CHAIN_PAD_TO_CORE_1 = 13,
    CUT_DELAY_CHAIN_TCO = 14,
    CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER = 15,
    CUT_DELAY_CHAIN_TCOE = 16,
    // Linked input chains (device boolean 114): D1 before an input
    // register, D2 on every way into the cell and core, D3_0 after it.
    CUT_DELAY_CHAIN_D1 = 144,
    CUT_DELAY_CHAIN_D2 = 145,
    CUT_DELAY_CHAIN_D3_0 = 146,
    CUT_DELAY_CHAIN_NEW_PAD_TO_INPUT_REGISTER = 294,
    CUT_DELAY_CHAIN_PAD_TO_DDIO_REGISTER = 296,
    CUT_DELAY_CHAIN_LINKED_OUTPUT = 430,
    CUT_DELAY_CHAIN_LINKED_OE = 431,
    // The linked input chain the automatic optimiser sets (device boolean
    // 114): on every way from the input buffer into an input register or a
    // core input with a pad-to-core chain.
    CUT_DELAY_CHAIN_LINKED_INPUT = 446,
    // PLL pseudo kinds: their values live in time-data parameters.
    CUT_DELAY_CHAIN_PLL_INPUT = 65000,
    CUT_DELAY_CHAIN_PLL_FEEDBACK = 65001,
};

// One kind of the table.
struct CUT_DELAY_CHAIN_KIND {
    std::uint32_t kind;
    int acf_variable;        // assignment variable (0: none)
    std::uint32_t cga_bool;  // paired boolean parameter
    int dev_bool;            // device boolean that says the device has it
    std::uint32_t max_setting;
    bool input_side;  // an input buffer's chain, else an output buffer's
};

// The kind's row; null for a kind the stand-in does not offer.
const CUT_DELAY_CHAIN_KIND* cut_delay_chain_kind(std::uint32_t kind);

// ---- setting delays ----
// The delay (ps, rise and fall alike) that a setting of a kind adds on a
// pad of the orientation at a corner (index among the part's timing
// models); a setting above the kind's maximum counts as the maximum, 0 adds
// nothing. Kinds 430, 431 and 446: on families 28 and 48 the share
// setting/maximum of half the kind's cell delay (cell types 209, 211, 207,
// minimum figures) rounded half away from zero; elsewhere 72 ps per step
// times the corner's speed-grade scaler, truncated. Kind 448: 3.298 ps (28,
// 48) or 4.471 ps per step times the scaler, truncated. Scalers: fast
// corners 0.76 (28, 48) or 0.5; slow corners at speed grade 6 1.14 or
// 1.125, at 12 1.23 or 1.342, else 1. Other kinds: one chain step of the
// pad's orientation (cells IO_DELAY_CHAIN_V, IO_DELAY_CHAIN_H) per setting.
struct DEV_DEVICE_DATA;
int cut_delay_chain_setting_ps(const DEV_DEVICE_DATA& data, std::uint32_t kind, std::uint32_t setting, int corner,
                               bool horizontal);
// One chain step of the orientation at a corner (ps; 0 without the cell).
int cut_delay_chain_step_ps(const DEV_DEVICE_DATA& data, bool horizontal, int corner);
// ---- end setting delays ----

// ---- pads ----
// Whether the atom carries delay-chain settings: a pin's I/O buffer.
bool cdb_atom_is_delay_chain_pad(const CDB_ATOM_NODE* atom);
// Whether the pad's assignments hang on its PADOUT terminal (an output
// buffer); an input buffer's hang on its data output.
bool cdb_pad_uses_padout_term(const CDB_ATOM_NODE* atom);
// The pad of a pin's I/O atom: a buffer is its own pad; an input register
// has the input buffer it is fed from (through earlier input registers),
// an output or output-enable register the output buffer it feeds. Null for
// other atoms and for I/O registers without such a buffer.
CDB_ATOM_NODE* cdb_io_pad_of(const CDB_ATOM_NODE* atom);
// The pad's assignment terminal (port type 116 when the test above holds,
// else the input buffer's output); null when it has none.
CDB_ATOM_OTERM* cdb_pad_assignment_term(const CDB_ATOM_NODE* atom);

class CUT_ATOM_IO {
public:
    virtual ~CUT_ATOM_IO();
    CUT_ATOM_IO(const CUT_ATOM_IO&) = delete;
    CUT_ATOM_IO& operator=(const CUT_ATOM_IO&) = delete;

    // Families 28, 48 and 50.
    static bool is_available(int base_family);
    // Null for a family without utility. Journal
    // "CUT_ATOM_IO::create_util(<family>, <b>)".
    static CUT_ATOM_IO* create_util(void* segment, int base_family, bool flag);
    // 0 for a kind without variable / parameter / device boolean.
    static int get_delay_chain_acf_variable(std::uint32_t kind);
    static std::uint32_t get_delay_chain_cga_bool_enum(std::uint32_t kind);
    static int get_delay_chain_dev_bool_enum(std::uint32_t kind);
    // 2 on family 28, 1 elsewhere.
    static int get_max_pad_to_core_delay_chains(int family);

    // Whether the pad uses the kind: input kinds on input buffers, output
    // kinds on output buffers; false for any other atom or kind.
    bool is_delay_chain_used(const CDB_ATOM_NODE* atom, std::uint32_t kind) const;
    int get_family() const { return m_family; }
    // A pin whose timing a PLL compensates (test-kit mark on the pad).
    virtual bool is_pll_compensated_pin(const CDB_ATOM_NODE* atom) const;
    // The pad's I/O companion (test-kit mark); null when it has none.
    virtual CDB_ATOM_NODE* get_io_companion(const CDB_ATOM_NODE* atom) const;

private:
    explicit CUT_ATOM_IO(int family) : m_family(family) {}
    int m_family;
};

// Timing models the automatic optimiser analyses: 0 and 1 slow-corner
// models, 2 the fast-corner model.
enum CUT_TIMING_MODEL : int {
    CUT_TIMING_MODEL_SLOW = 0,
    CUT_TIMING_MODEL_SLOW_ALT = 1,
    CUT_TIMING_MODEL_FAST = 2,
};

class CUT_DELAY_CHAIN_UTIL {
public:
    virtual ~CUT_DELAY_CHAIN_UTIL();
    CUT_DELAY_CHAIN_UTIL(const CUT_DELAY_CHAIN_UTIL&) = delete;
    CUT_DELAY_CHAIN_UTIL& operator=(const CUT_DELAY_CHAIN_UTIL&) = delete;

    // Journal "CUT_DELAY_CHAIN_UTIL::create_util(<family>)".
    static CUT_DELAY_CHAIN_UTIL* create_util(void* segment, int family);

    // The family's user-settable and automatically settable kinds (empty
    // without an I/O utility); the device booleans decide what a device has.
    const std::uint32_t* get_user_delay_chain_types() const { return m_user.data(); }
    std::uint32_t get_num_user_delay_chain_types() const { return static_cast<std::uint32_t>(m_user.size()); }
    const std::uint32_t* get_auto_delay_chain_types() const { return m_auto.data(); }
    std::uint32_t get_num_auto_delay_chain_types() const { return static_cast<std::uint32_t>(m_auto.size()); }

    // The default setting of a kind on a pad: what the test kit set for the
    // kind and orientation, else 0. Journal
    // "CUT_DELAY_CHAIN_UTIL::get_default_delay_chain_setting(<atom>, <kind>,
    // <pad x,y,index|null>, <horizontal b>)".
    std::uint32_t get_default_delay_chain_setting(const CDB_ATOM_NODE* atom, std::uint32_t kind, int a, int b,
                                                  const DEV_PAD* pad, const void* other, bool flag,
                                                  bool horizontal) const;
    // DQS membership, from the test kit (by atom path).
    bool is_dqs(const CDB_ATOM_NODE* atom) const;
    bool is_dqsn(const CDB_ATOM_NODE* atom) const;
    // Fine companions, from the test kit (no stand-in kind has one): whether
    // the kind has a fine companion chain, and that kind (0xFFFFFFFF for
    // none). A kind that is some kind's fine companion, or that the test kit
    // excludes, gets no settings table of its own.
    bool has_fine_delay_chain(std::uint32_t kind) const;
    std::uint32_t get_fine_delay_chain_type(std::uint32_t kind) const;
    bool is_excluded_from_delay_chain_table(std::uint32_t kind) const;

    // ---- timing models of the automatic optimiser ----
    // Every family: the default slow model, then the fast one, unless the
    // test kit set a list of its own.
    int get_num_timing_models() const;
    const CUT_TIMING_MODEL* get_timing_models() const;
    // The model database's kind of a model (0 slow, 1 fast; the kinds of
    // DMGR_UTILITY::get_loaded_timing_model_enum); -1 for another value.
    static int get_dat_timing_model(CUT_TIMING_MODEL model);
    // "SLOW", "SLOW_ALT", "FAST"; "UNKNOWN" for another value.
    static const char* get_timing_mondel_type_string(CUT_TIMING_MODEL model);
    // ---- end timing models of the automatic optimiser ----

private:
    explicit CUT_DELAY_CHAIN_UTIL(int family);
    std::vector<std::uint32_t> m_user;
    std::vector<std::uint32_t> m_auto;
};

namespace suite {

// What the test kit scripts for delay chains.
struct DELAY_CHAIN_CONFIG {
    // Default setting per (kind, horizontal).
    std::map<std::pair<std::uint32_t, bool>, std::uint32_t> defaults;
    // Coarse kind -> its fine companion kind.
    std::map<std::uint32_t, std::uint32_t> fine_companions;
    // Kinds without a settings table of their own.
    std::set<std::uint32_t> table_excluded;
    // Pads whose setting writes fail (nothing written).
    std::set<std::string> refused_writes;
    std::set<std::string> dq_atoms;
    std::set<std::string> dqs_atoms;
    std::set<std::string> dqsn_atoms;
    // Pads a PLL compensates, and each pad's I/O companion (by atom path).
    std::set<std::string> pll_compensated_atoms;
    std::map<std::string, std::string> companions;
    // The automatic optimiser's timing models when not empty.
    std::vector<CUT_TIMING_MODEL> timing_models;
};
DELAY_CHAIN_CONFIG& delay_chain_config();

}  // namespace suite
