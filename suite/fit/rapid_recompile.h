#pragma once
// Rapid recompile library: the process's director and the recompile state
// that the RAPID_RECOMPILE_OP flow queries read. Lives in a world slot.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "h/rapid_recompile_sys.h"

class CDB_ATOM_NODE;

namespace suite {

// ---- rr package ----
// What the suite's rapid-recompile Tcl package ("rr", suite/tcl/rr_tcl.cpp)
// does when driven. Tests fill it; korvane_sh reads it from the JSON file
// named by the setting suite_rr_script when the package is loaded.
struct RR_ATOM {
    struct INPUT {
        std::string port;  // input port name of the vocabulary ("DATAA")
        std::uint16_t index = 0;
        // "<atom name>/<output port>[<index>]", "vcc" or "gnd".
        std::string source;
    };
    std::string kind;      // atom kind of the vocabulary ("LCELL", "FF", ...)
    std::string name;      // instance path
    std::string location;  // site name or place gid (decimal); "" unplaced
    std::vector<INPUT> inputs;
};

struct RR_SCRIPT {
    // Answers by command text (the words after "rr" joined with blanks:
    // "pre_check", "check cloud_diff", "get_info ksyn_skipped"), taken in
    // order. An answer is the command's result as it stands, so a text that
    // is no integer can be scripted.
    std::map<std::string, std::deque<std::string>> answers;
    // Partitions whose synthesis changed: "get_info ksyn_skipped" answers 0
    // for them when no answer is queued. Every other query answers 1.
    std::set<std::string> changed_partitions;
    // Commands that fail (TCL_ERROR with the text as result), by command
    // text or by their first word.
    std::map<std::string, std::string> failures;
    // What "rr commit" does: atoms created (in the top netlist, in this
    // order) and atoms removed, by instance path.
    std::vector<RR_ATOM> create;
    std::vector<std::string> remove;
};
// ---- end rr package ----

struct RAPID_RECOMPILE_STATE {
    // Null until the library makes one (RAPID_RECOMPILE_DIRECTOR::instance()).
    std::unique_ptr<RAPID_RECOMPILE_DIRECTOR> director;
    bool place_fixup_flow = false;
    bool place_fixup_bsyn = false;
    bool hold_fixup_flow = false;
    // The user asked for a rapid recompile (RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow).
    bool user_flow = false;
    // Every partition may skip the fitter (FITCC_RAPID_RECOMPILE_UTILITY).
    bool all_partitions_skip_fitter = false;
    // Snapshot stages (KHD_SNAPSHOT values) that every partition may skip
    // (RAPID_RECOMPILE_OP::can_skip_fitter_stage_for_all_partitions).
    std::set<int> skippable_stages;
    // KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled.
    bool rapid_recompile_enabled = false;
    // RAPID_RECOMPILE_OP::get_previous_routing_networks.
    std::vector<std::string> previous_routing_networks;
    // The last RAPID_RECOMPILE_OP::parse_recompile_argument text.
    std::string recompile_argument;
    // After SPaR (RAPID_RECOMPILE_OP::enable_post_spar_incremental_dat,
    // did_spar_give_up, get_spar_modified_atom_ids).
    bool post_spar_incremental_dat = false;
    bool spar_gave_up = false;
    std::vector<std::uint32_t> spar_modified_atom_ids;
    // Interconnect registers by location at the last
    // reset_rapid_recompile_to_current (get_placed_velp_atom_id).
    std::unordered_map<std::uint32_t, std::uint32_t> placed_velp_atoms;

    // ---- rr package ----
    RR_SCRIPT rr_script;
    // The file rr_script was last read from ("" when a test set it): the
    // package reads the file the setting suite_rr_script names whenever
    // that name differs from this one.
    std::string rr_script_path;
    // Every rr command in call order, its words as a Tcl list after "rr".
    std::vector<std::string> rr_journal;
    // The partition of the last "rr init_partition".
    std::string rr_partition;
    // ---- end rr package ----

    RAPID_RECOMPILE_DIRECTOR& make_director() {
        if (!director) director = std::make_unique<RAPID_RECOMPILE_DIRECTOR>();
        return *director;
    }
};

RAPID_RECOMPILE_STATE& rapid_recompile_state();

// ---- rr package ----
// Reads an rr script:
//   {"answers": {"<command>": <answer> or [<answer>, ...]},
//    "changed_partitions": ["<partition>", ...],
//    "failures": {"<command or word>": "<error text>"},
//    "create": [{"kind": "LCELL", "name": "top|n", "location": "X1Y1N0" or <place gid>,
//                "in": [["DATAA", 0, "top|a/COMBOUT[0]"], ...]}],
//    "remove": ["top|old"]}
// Answers are integers or texts. False with the reason (file and line) in
// *error for a file that cannot be read or is no such script.
bool rr_read_script(const std::string& path, RR_SCRIPT* script, std::string* error);
bool rr_read_script_text(const std::string& text, const std::string& file, RR_SCRIPT* script, std::string* error);
// ---- end rr package ----

}  // namespace suite

// Rapid-recompile queries of the fitter common library (the same state).
class FITCC_RAPID_RECOMPILE_UTILITY {
public:
    // Journal "FITCC_RAPID_RECOMPILE_UTILITY::all_partitions_can_skip_fitter()".
    static bool all_partitions_can_skip_fitter();
    // Recording: journal "FITCC_RAPID_RECOMPILE_UTILITY::cache_routing_preservation(<ok>)".
    static void cache_routing_preservation(bool ok);
    // Recording: journal "FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports(<b>, <b>)".
    static void generate_rapid_recompile_reports(bool report, bool full_checks);
    // Whether the atom came from the periphery-fit netlist. Recording:
    // journal "FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(<atom>)",
    // script of that name, default false.
    static bool atom_from_pfit_netlist(const CDB_ATOM_NODE* atom);
};

// Recompile-state library.
class KTK_RR_STATE_MANAGER {
public:
    // Journal "KTK_RR_STATE_MANAGER::is_rapid_recompile_enabled()".
    static bool is_rapid_recompile_enabled();
};
