#pragma once
// Rapid recompile library: the process's director and the recompile state
// that the RAPID_RECOMPILE_OP flow queries read. Lives in a world slot.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "h/rapid_recompile_sys.h"

class CDB_ATOM_NODE;

namespace suite {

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

    RAPID_RECOMPILE_DIRECTOR& make_director() {
        if (!director) director = std::make_unique<RAPID_RECOMPILE_DIRECTOR>();
        return *director;
    }
};

RAPID_RECOMPILE_STATE& rapid_recompile_state();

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
