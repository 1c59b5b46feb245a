#pragma once
// Compiler utility library: the interconnect-register (Vela) predicates,
// atom queries, the netlist dumper and the JSON export of a subgraph.
//
// CUT_DEV_VELP_UTIL answers from one configuration (suite::velp_config()):
// derived from the part's features and the settings
// force_disable_vela_retimer and suite_velp_*, each value overridable by
// the test API (suite::velp_overrides()). The part is the facade's when one
// is given, else the current design's.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "suite/base/json_value.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class DYGR_DIE_INFO;
class FIO_PATH;

// Values of CUT_DEV_VELP_UTIL::get_vela_retimer_state; the retime stage
// reads 1 as "disabled".
enum CUT_VELA_RETIMER_STATE : int {
    CUT_VELA_RETIMER_ENABLED = 0,
    CUT_VELA_RETIMER_DISABLED = 1,
    CUT_VELA_RETIMER_FAST_FORWARD_EMULATE = 2,
};

class CUT_DEV_VELP_UTIL {
public:
    // The part has interconnect registers (both check types answer this).
    static bool is_velp_device(CMP_FACADE* cmp, int check_type);
    // Interconnect-register device with a retimer, not switched off.
    static bool is_vela_retimer_enabled(CMP_FACADE* cmp);
    static int get_vela_retimer_state(CMP_FACADE* cmp);
    static bool is_vela_retimer_fast_forward_emulate_enabled();
    static bool is_vela_retimer_debugging_flow_enabled();
    static bool is_velp_depopulation_enabled(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist);
    static bool is_velp_depopulation_enabled_by_instance(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist);
    static bool is_early_retiming_enabled(CMP_FACADE* cmp);
    static bool is_rfpar_enabled(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist);
    // ---- resynthesis ----
    static bool is_vela_aware_optimize_timing_enabled();
    // ---- end resynthesis ----
    // ---- final placement checks ----
    // Whether the routing gid names an element that can hold an interconnect
    // register (its capability flag); false for place gids, the illegal gid
    // and a null die.
    static bool is_velp_gid(const DYGR_DIE_INFO* die, DEV_GID id);
    // ---- end of final placement checks ----
};

// ---- final placement checks ----
class CUT_VELP_UTIL {
public:
    // A register that an interconnect register can stand for: a core or
    // interconnect register (not in an I/O mode) whose asynchronous clear
    // (CLRN, active low) and synchronous clear (SCLR) are not in use. A clear
    // is in use when it has a source or is tied to its active level.
    static bool is_ff_atom_a_simple_ff(const CDB_ATOM_NODE* atom);
    // A register whose flip-flop is bypassed: its bypass mark (boolean
    // parameter CGA_BOOL_BYPASS, which the change editor sets when it moves
    // a register into interconnect registers) is on. False for other atoms.
    static bool is_ff_bypassed(const CDB_ATOM_NODE* atom);
};
// ---- end of final placement checks ----

class CUT_UTIL {
public:
    // Recording: journal "CUT_UTIL::validate_location_assignments(<chip|null>)";
    // script of that name, default true.
    static bool validate_location_assignments(CDB_CHIP_DB_ENTRY* chip);

    // ---- post-fit checks (suite/fit/fit_checks.cpp) ----
    // Each name that more than one atom of the netlist (whole hierarchy) has
    // is one error message. Journal "CUT_UTIL::check_duplicate_atom_names() -> <n>".
    // True when there is none.
    static bool check_duplicate_atom_names(CDB_ATOM_NETLIST* netlist);
    // The same over the names of output terminals that have their own name.
    static bool check_duplicate_oterm_names(CDB_ATOM_NETLIST* netlist);
    // Recording: journal "CUT_UTIL::report_migration_io_info()".
    static void report_migration_io_info();
    // ---- end of post-fit checks ----
};

// Whether two input terminals carry the same signal: the same source
// (across the hierarchy) and inversion, or the same tie-off; two
// unconnected terminals are identical, and so is a terminal with itself.
bool cut_are_iterms_identical(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);

class CUT_ATOM_UTIL {
public:
    // A register in interconnect-register mode (mode 401).
    static bool is_velp_marked_reg(const CDB_ATOM_NODE* atom);
    // A hierarchy boundary: a box, or a port atom of a child netlist (a
    // design pin is none).
    static bool is_hierarchical(const CDB_ATOM_NODE* atom);
    // The same; with place_check also placed (it has a location element).
    static bool is_velp_marked_reg_with_place_check(const CDB_ATOM_NODE* atom, bool place_check);
    // Pads, I/O buffers, I/O registers, PLLs, clock buffers, and the EMIF,
    // UIB and ESRAM atoms of periphery blocks.
    static bool must_be_in_periphery(const CDB_ATOM_NODE* atom);
    // A register in an I/O mode (396, 397, 398).
    static bool is_periphery_ff(const CDB_ATOM_NODE* atom);
    // ---- register duplication ----
    // A clock input: port type 7 (CLK), or a terminal used as one.
    static bool is_iterm_clock(const CDB_ATOM_ITERM* iterm);
    // A clear input (port type 6) that acts as a synchronous clear: the
    // terminal is used as SCLR (port type 30).
    static bool is_clear_iterm_sclear(const CDB_ATOM_ITERM* iterm);
    // ---- end register duplication ----
};

// Deterministic text dump of an atom netlist (suite::cut_atom_dump_text).
class CUT_ATOM_DUMPER {
public:
    explicit CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY* chip = nullptr) : m_chip(chip) {}
    // Dumps the current fitter run's netlist (FITCC_ENV::s_env, else the
    // current design's) to exactly that path. Journal
    // "CUT_ATOM_DUMPER::dump_current_atom_netlist(<path>, <b>)". False when
    // there is no netlist or the file cannot be written.
    bool dump_current_atom_netlist(const std::string& path, bool verbose);
    // Journal "CUT_ATOM_DUMPER::dump_atom_netlist(<path>, <mode>)".
    bool dump_atom_netlist(const FIO_PATH& path, CDB_ATOM_NETLIST* netlist, int mode);

private:
    CDB_CHIP_DB_ENTRY* m_chip;
};

// ---- interconnect-register depopulation ----
// The dumper's text of the netlist written to exactly that path (the flag,
// verbose, adds nothing to the text). Journal
// "cut_dump_atom_netlist(<path>, <b>)". False without a netlist or when the
// file cannot be written.
bool cut_dump_atom_netlist(const std::string& path, CDB_ATOM_NETLIST* netlist, bool verbose);
// ---- end interconnect-register depopulation ----

class CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT {
public:
    // The subgraph of the netlist's hierarchy as a JSON object:
    //   "format": "korvane-subgraph", "version": 1,
    //   "atoms": [{"id", "name", "kind", "location", "element"}, ...] for
    //     the atoms of `atoms` in hierarchical order ("location" null when
    //     unplaced),
    //   "connections": [{"from", "from_port", "from_index", "to", "to_port",
    //     "to_index"}, ...] for every connected input terminal of an atom of
    //     `sinks` whose source atom (local with traversal 0, across the
    //     hierarchy otherwise) is in `atoms`, in sink order; ties appear as
    //     {"to", "to_port", "to_index", "tie": "vcc"|"gnd"}.
    static json::Object filter_and_export_subgraph(const std::set<std::uint32_t>& atoms,
                                                   const std::set<std::uint32_t>& sinks, CDB_ATOM_NETLIST* netlist,
                                                   int traversal);
};

namespace suite {

// The configuration that CUT_DEV_VELP_UTIL answers for a part.
struct VELP_CONFIG {
    bool velp_device = false;
    bool retimer_enabled = false;
    bool fast_forward_emulate = false;
    bool debugging_flow = false;
    bool depopulation = false;
    bool depopulation_by_instance = false;
    bool early_retiming = false;
    bool rfpar = false;
    // ---- resynthesis ----
    bool vela_aware_optimize_timing = false;
    // ---- end resynthesis ----
};
// Test overrides: a set value wins over the derived one.
struct VELP_OVERRIDES {
    std::optional<bool> velp_device;
    std::optional<bool> retimer_enabled;
    std::optional<bool> fast_forward_emulate;
    std::optional<bool> debugging_flow;
    std::optional<bool> depopulation;
    std::optional<bool> depopulation_by_instance;
    std::optional<bool> early_retiming;
    std::optional<bool> rfpar;
    // ---- resynthesis ----
    std::optional<bool> vela_aware_optimize_timing;
    // ---- end resynthesis ----
};
VELP_OVERRIDES& velp_overrides();
// Derived for the part ("" = the current design's part):
//   velp_device: feature interconnect_registers (setting suite_velp_device overrides);
//   retimer_enabled: velp_device, feature retimer, force_disable_vela_retimer
//     off and suite_velp_retimer on (default on);
//   fast_forward_emulate: suite_velp_fast_forward_emulate (default off);
//   debugging_flow: suite_velp_debugging_flow (default off);
//   depopulation: retimer_enabled and suite_velp_depopulation (default on);
//   depopulation_by_instance: suite_velp_depopulation_by_instance (default off);
//   early_retiming: retimer_enabled, feature early_retiming and
//     suite_velp_early_retiming (default on);
//   rfpar: retimer_enabled and suite_velp_rfpar (default off);
//   vela_aware_optimize_timing: velp_device and
//     suite_velp_vela_aware_optimize_timing (default on);
// then the overrides.
VELP_CONFIG velp_config(const std::string& part = "");

// The dumper's text: "netlist <path of its box or top>" then per atom in
// hierarchical order "<id> <kind> <path> loc=<index>/<element>" ("loc=-"
// when unplaced), then "  <port>[<index>] <- <source>" per valid input
// terminal ("<path>.<port>[<index>]", "VCC", "GND" or "open") and
// "  <port>[<index>] -> <n> fanouts" per valid output terminal.
std::string cut_atom_dump_text(CDB_ATOM_NETLIST* netlist);

}  // namespace suite
