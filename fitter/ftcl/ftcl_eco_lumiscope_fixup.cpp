// Moves tap pipeline registers into interconnect registers on their routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lchip.h"
#include "suite/route/vcm.h"

namespace {

// Per tap, the code finds the pipeline chain behind its boundary port and works on the chain's
// interconnect registers in up to two passes. The first walks the route back from the terminal the
// last of them feeds, gathers usable gids and spreads the registers over them, then legalises all
// taps at once. The second, switched by configuration, gives the hops of each tap equal delay
// budgets and legalises tap by tap. Both take checkpoints before they change anything and go back
// to them on failure, so a checkpoint must be read before the first move it is meant to undo.
constexpr std::uint32_t UNPLACED_GID = 0xFFFFFFFFu;
constexpr std::uint32_t VELP_IMPLEMENTATION = 401;
constexpr int NO_NODE = -1;
// Stands in a budget's min field when the max is 1000 or less, in place of half the max.
constexpr int MIN_UNSET = 0x7FFFFFFF;
constexpr int EXTRA_STEP = 200;
// With the step of 200 this allows ten attempts per tap, with 0, 200 and so on up to 1800 added to
// each budget.
constexpr int EXTRA_LIMIT = 2000;

// What the usability test of a routing gid asks.
struct VELP_GID_CONTEXT {
    const DYGR_DIE_INFO* die = nullptr;
    VCM_VELP_LEGALITY* legality = nullptr;
    const PLACE_DB* place_db = nullptr;
};

// Callers take the result as the verdict on the design: false from a legalize sends them back to a
// checkpoint or on to a looser budget.
bool eval_fixup(Tcl_Interp* interp, const std::vector<std::string>& words) {
    return ftcl_lmsc_eval_words(interp, words, LMSC_EVAL_FORM::FIXUP);
}

bool is_velp(const CDB_ATOM_NODE* node) { return node->get_mode() == VELP_IMPLEMENTATION; }

// The gid must belong to an interconnect register, hold no atom, and be accepted by the legality
// manager for the clock and clock polarity of last_velp. That one register answers for the whole
// chain. The debug line appears just for gids that reach the last test.
bool ftcl_lmsc_is_velp_gid_usable(const VELP_GID_CONTEXT& ctx, std::uint32_t gid, const CDB_ATOM_NODE* last_velp) {
    if (!CUT_DEV_VELP_UTIL::is_velp_gid(ctx.die, gid)) return false;
    KORVANE_CHECK_TEXT(last_velp != nullptr, "velp_atom != nullptr");
    const CDB_ATOM_ITERM* clk = last_velp->get_input_term_by_type(CDB_IPORT_CLK, 0);
    // A register without a clock terminal, or with an undriven one, is still tested: it passes a
    // null clock source, and without a terminal it counts as not inverted.
    const CDB_ATOM_OTERM* clk_oterm = clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    const bool inverted = clk != nullptr && clk->is_inverted();
    if (!ctx.place_db->get_atoms(gid).empty()) return false;
    KORVANE_CHECK_TEXT(clk_oterm == nullptr || !clk_oterm->get_node()->is_port(),
                       "!::cdb_is_hierarchical(clk_oterm->get_my_node())");
    const bool usable = ctx.legality->manager.can_place(gid, clk_oterm, inverted);
    ftcl_debug(2, "GQ: gid=%u, usable=%d, reason=%d", gid, usable ? 1 : 0, 0);
    return usable;
}

// Goes back to a checkpoint of the fix-up. The restore rebuilds the name
// lookup, which then lacks the boundary ports, and may drop ports the port
// index still holds: both are made afresh, so later taps find their ports.
void restore_fixup(FTCL_ECO_VCM* eco_vcm, FTCL_ECO_VCM::CHECKPOINT_ID id) {
    // A failed restore is only logged. The port index and the name lookup are refreshed either
    // way, so the next tap still resolves its port by name.
    if (!eco_vcm->restore_checkpoint(id))
        ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped", static_cast<unsigned>(id));
    ftcl_lmsc_clear_port_index();
    ftcl_lmsc_enter_boundary_ports();
}

// A tap that takes part: its boundary port (no periphery port, with an
// equivalent terminal across the hierarchy) and its pipeline chain.
struct FIXUP_TAP {
    CDB_ATOM_NODE* bp_node = nullptr;
    std::vector<CDB_ATOM_NODE*> chain;
};

// Gives nullopt when the port no longer resolves, is a periphery port, or has no equivalent
// terminal across the hierarchy. A tap that is returned may still have an empty chain or one
// without interconnect registers, so callers have to test for that themselves.
std::optional<FIXUP_TAP> fixup_tap(const LMSC_TAP_CONNECTION& connection) {
    // A port gone since the taps were read leaves its tap out.
    CDB_ATOM_NODE* bp_node = ftcl_lmsc_resolve_boundary_port(connection.bp_name);
    if (bp_node == nullptr) return std::nullopt;
    KORVANE_CHECK_TEXT(bp_node->get_num_iterm_slots() != 0, "bp_node->begin_iterm() != bp_node->end_iterm()");
    const CDB_ATOM_NETLIST* netlist = bp_node->get_parent_netlist();
    // A created port counts as periphery when its netlist has no parent blackbox, meaning that no
    // partition encloses it.
    const bool periphery = bp_node->test_bit(CDB_ATOM_BITS_CREATED_PORT) && netlist != nullptr &&
                           netlist->get_parent_blackbox() == nullptr;
    if (periphery) return std::nullopt;
    CDB_ATOM_ITERM* bp_iterm = nullptr;
    // Only the first terminal is wanted. An empty range leaves bp_iterm null, which the check
    // below catches.
    for (CDB_ATOM_ITERM* iterm : bp_node->iterms()) {
        bp_iterm = iterm;
        break;
    }
    KORVANE_CHECK_TEXT(bp_iterm != nullptr, "bp_iterm");
    if (ftcl_eco_resolve_port_iterm(bp_iterm) == nullptr) return std::nullopt;
    return FIXUP_TAP{bp_node, ftcl_lmsc_collect_pipeline_ffs(bp_iterm)};
}

// The input terminal the last interconnect register of the chain feeds.
CDB_ATOM_ITERM* tap_terminal(const CDB_ATOM_NODE* last_velp) {
    KORVANE_CHECK_TEXT(last_velp != nullptr, "last_velp != nullptr");
    CDB_ATOM_OTERM* out = last_velp->get_preferred_oterm();
    CDB_ATOM_ITERM* tlp_iterm =
        out != nullptr && out->has_fanout(CDB_TRAVERSE::FLATTEN) ? *out->begin_iterm_fanout(CDB_TRAVERSE::FLATTEN)
                                                                 : nullptr;
    KORVANE_CHECK_TEXT(tlp_iterm != nullptr, "tlp_iterm");
    return tlp_iterm;
}

// Returns null for an empty chain or one of ordinary registers only; both passes use this to skip
// the tap. The scan runs to the end because ordinary registers may stand between or after the
// interconnect ones.
const CDB_ATOM_NODE* last_velp_of(const std::vector<CDB_ATOM_NODE*>& chain) {
    const CDB_ATOM_NODE* last = nullptr;
    for (const CDB_ATOM_NODE* node : chain)
        if (is_velp(node)) last = node;
    return last;
}

// Spreads the tap's interconnect registers over the wires of its final
// hop; false when the tap must go back to its old placement.
bool spread_tap(const FIXUP_TAP& tap, VCM* vcm) {
    std::vector<CDB_ATOM_NODE*> velps;
    // Gids the registers held before the call. The walk strikes out those it meets; what is left
    // afterwards lay off the walked path.
    KTL_HASH_SET_LITE<std::uint32_t> former_gids(60);
    for (CDB_ATOM_NODE* node : tap.chain) {
        if (!is_velp(node)) continue;
        velps.push_back(node);
        // The old gid has to be noted before the next statement overwrites it. Unplacing comes
        // ahead of the walk because the usability test refuses a gid that still holds an atom.
        if (node->get_location_index() != UNPLACED_GID) former_gids.insert(node->get_location_index());
        vcm->set_location(node, UNPLACED_GID);
    }
    const auto nv = static_cast<unsigned>(velps.size());
    CDB_ATOM_ITERM* tlp_iterm = tap_terminal(velps.back());

    VELP_GID_CONTEXT ctx;
    ctx.legality = &vcm->get_velp_legality();
    ctx.place_db = &PLACE_DB::get();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK_TEXT(device != nullptr, "device");
    const DEV_DIE_INFO* die = device->get_die_info();
    KORVANE_CHECK_TEXT(die != nullptr, "dev_die_info");
    ctx.die = die->get_dygr_die_info();
    KORVANE_CHECK_TEXT(ctx.die != nullptr, "die_info");
    FITCC_ENV* env = FITCC_ENV::s_env;
    const CDB_CHIP_DB_ENTRY* chip = env != nullptr ? env->get_chip_db_entry() : nullptr;
    const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    KORVANE_CHECK_TEXT(routing != nullptr, "routing");

    // The walk goes through the interconnect registers on the route: each
    // one splits the tree into its data-input leaf and a hidden root of the
    // route behind it, which the skip view glues back together. Without it
    // the walk would end at the last register and never see the wires of
    // the registers before it.
    const CDB_RE_ROUTING_VELP_SKIP skip;
    std::vector<std::uint32_t> gid_vec;
    unsigned gids_on_path = 0;
    for (const int sink : routing->get_sink_entry(tlp_iterm)) {
        // Climbs from the sink towards the source and stops at the first node with more than one
        // child, where the wires start to be shared with other branches. A leaf and a node with a
        // single child both have equal first and last children and let the walk go on. The gids of
        // one sink are therefore listed from the sink end upwards.
        for (int n = sink; n != NO_NODE && routing->get_first_child(n, skip) == routing->get_last_child(n, skip);
             n = routing->get_parent(n, skip)) {
            const std::uint32_t value = routing->get_value(n);
            // The all-ones value would pass the element bit test, so it needs a test of its own.
            if ((value & CDB_RE_ROUTING_ELEMENT_BIT) == 0 || value == UNPLACED_GID) continue;
            // Struck out before the usability test: a former place counts as met even if it can't
            // be used again.
            former_gids.erase(value);
            ++gids_on_path;
            if (ftcl_lmsc_is_velp_gid_usable(ctx, value, velps.back())) gid_vec.push_back(value);
        }
    }
    const auto count = static_cast<unsigned>(gid_vec.size());
    ftcl_debug(2, "Found %u locations that could support velp on current routing (%u gids on routing path, %u velps)",
               count, gids_on_path, nv);
    // Each register needs a gid of its own, so fewer usable gids than registers cannot work.
    if (count < nv) {
        ftcl_debug(2, "Fail - insufficient gids found! num_velp=%u, num_gids=%u", nv, count);
        return false;
    }
    if (former_gids.begin() != former_gids.end()) {
        ftcl_debug(2, "Fail - not all velps encountered on path!");
        return false;
    }
    // The registers divide the list into nv + 1 roughly equal stretches. With 10 gids and 2
    // registers, the first gets i = 10 / 3 = 3 and index 7, the second i = 20 / 3 = 6 and index 4.
    // Since the list starts at the sink, the falling indices keep the chain's order along the
    // route.
    unsigned accumulated = 0;
    unsigned remaining = count;
    for (CDB_ATOM_NODE* node : velps) {
        accumulated += count;
        const unsigned i = accumulated / (nv + 1);
        KORVANE_CHECK_TEXT(i <= count, "idx <= gid_vec.size()");
        unsigned j = count - i;
        // Each index must lie below the one before it, so that no entry is taken twice. With 2
        // gids and 2 registers, the first computes j = 2 and is pulled down to 1, the second
        // computes 1 and is pulled down to 0. The test for zero keeps the unsigned subtraction
        // from wrapping.
        if (j >= remaining) {
            if (remaining == 0) {
                ftcl_debug(2, "Fail - ran out of GIDs?");
                return false;
            }
            j = remaining - 1;
        }
        remaining = j;
        if (!vcm->set_location(node, gid_vec[j])) {
            ftcl_debug(2, "Fail - VCM rejected move node %d to gid %u", static_cast<int>(node->get_id()), gid_vec[j]);
            return false;
        }
    }
    return true;
}

void spread_velps(Tcl_Interp* interp, const FTCL_ECO_LUMISCOPE& state) {
    FTCL_ECO_VCM* eco_vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(eco_vcm != nullptr, "eco_vcm");
    VCM* vcm = eco_vcm->get_vcm();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    // Taken before the first tap is touched, for the case that the common legalize fails; the
    // checkpoint inside the loop undoes a single tap and keeps the earlier ones.
    const FTCL_ECO_VCM::CHECKPOINT_ID all = eco_vcm->get_checkpoint_id();
    for (const LMSC_TAP_CONNECTION& connection : state.m_connections) {
        const std::optional<FIXUP_TAP> tap = fixup_tap(connection);
        // This filter also guarantees spread_tap the interconnect register it relies on.
        if (!tap || tap->chain.empty() || last_velp_of(tap->chain) == nullptr) continue;
        const FTCL_ECO_VCM::CHECKPOINT_ID before = eco_vcm->get_checkpoint_id();
        if (spread_tap(*tap, vcm)) continue;
        ftcl_debug(2, "Manual VELP replacement failed for tap %d %s - restore original VELP placement!",
                   static_cast<int>(tap->bp_node->get_id()), ftcl_lmsc_node_path(tap->bp_node).c_str());
        restore_fixup(eco_vcm, before);
    }
    // Runs once for all taps together, so one failure gives up the new places of every tap,
    // including those that were spread successfully.
    if (!eval_fixup(interp, {"eco", "legalize"})) {
        ftcl_debug(2, "Manual VELP replacement failed to legalize - restore all original VELP placements!");
        restore_fixup(eco_vcm, all);
    }
}

// Each tap is settled on its own: a legal result stays and becomes the starting point of the next
// tap, a failed one is undone without touching the others.
void reroute_under_budgets(Tcl_Interp* interp, const FTCL_ECO_LUMISCOPE& state) {
    for (const LMSC_TAP_CONNECTION& connection : state.m_connections) {
        const std::optional<FIXUP_TAP> tap = fixup_tap(connection);
        if (!tap) continue;
        FTCL_ECO_VCM* eco_vcm = FTCL_ECO_VCM::get();
        KORVANE_CHECK_TEXT(eco_vcm != nullptr, "eco_vcm");
        VCM* vcm = eco_vcm->get_vcm();
        KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
        const FTCL_ECO_VCM::CHECKPOINT_ID before = eco_vcm->get_checkpoint_id();
        const CDB_ATOM_NODE* last_velp = last_velp_of(tap->chain);
        if (tap->chain.empty() || last_velp == nullptr) continue;
        // Only interconnect registers divide the budget; ordinary registers in the chain don't add
        // to the divisor.
        unsigned nv = 0;
        for (const CDB_ATOM_NODE* node : tap->chain)
            if (is_velp(node)) ++nv;
        CDB_ATOM_ITERM* tlp_iterm = tap_terminal(last_velp);

        VCM_DELAY_BUDGETS delays;
        if (!vcm->get_current_delays_for_connection(tlp_iterm, delays)) {
            ftcl_debug(2, "Failed to get current delays for tap: %s", ftcl_lmsc_node_path(tap->bp_node).c_str());
            continue;
        }
        const auto found = delays.find(tlp_iterm);
        if (found == delays.end()) {
            ftcl_debug(2, "Failed to get current delays for tap (missing): %s", ftcl_lmsc_node_path(tap->bp_node).c_str());
            continue;
        }
        // One entry per segment of the connection. The new budget list gets the same length,
        // whatever the length of the chain.
        const std::vector<ZIZAD::DELAY_BUDGET> current = found->second;
        int total = 0;
        for (const ZIZAD::DELAY_BUDGET& pair : current) total += pair.max;

        // The map's entry before this tap, put back when every attempt fails.
        VCM_DELAY_BUDGETS& budgets = eco_vcm->vcm_args().delay_budgets;
        std::optional<std::vector<ZIZAD::DELAY_BUDGET>> previous;
        if (const auto it = budgets.find(tlp_iterm); it != budgets.end()) previous = it->second;

        bool legal = false;
        int attempt = 0;
        // There is no restore between attempts: each one starts from what the last left behind,
        // and only the failure of all of them goes back to the checkpoint.
        for (int extra = 0; extra < EXTRA_LIMIT && !legal; extra += EXTRA_STEP, ++attempt) {
            // The share is the same in every attempt; only extra grows. Segment maxima of 900,
            // 1200 and 900 with two registers give 3000 / 3 = 1000. The first attempt then sets
            // max 1000 with min unset, the second max 1200 with min 600.
            const int share = total / static_cast<int>(nv + 1);
            std::vector<ZIZAD::DELAY_BUDGET> next;
            next.reserve(current.size());
            for (std::size_t n = 0; n < current.size(); ++n) {
                const int max = share + extra;
                const ZIZAD::DELAY_BUDGET budget{max <= 1000 ? MIN_UNSET : max / 2, max};
                // A segment beyond the chain is named by the tap terminal's node.
                const CDB_ATOM_NODE* named = n < tap->chain.size() ? tap->chain[n] : tlp_iterm->get_node();
                ftcl_debug(2, "iter %d set_delay_budget %d (%d,%d) -> (%d,%d) %s", attempt,
                           static_cast<int>(named->get_id()), current[n].min, current[n].max, budget.min, budget.max,
                           ftcl_lmsc_node_path(named).c_str());
                next.push_back(budget);
            }
            vcm->reroute(tlp_iterm);
            // The entry has to be in the map before the legalize below runs. A legal attempt
            // leaves its budgets there.
            budgets[tlp_iterm] = next;
            legal = eval_fixup(interp, {"eco", "legalize"});
        }
        if (legal) continue;
        ftcl_debug(2, "Restore original routing - fixup velp failed!");
        restore_fixup(eco_vcm, before);
        // A terminal that had no budget before must end up without an entry again, rather than
        // with the last failed one.
        if (previous)
            budgets[tlp_iterm] = *previous;
        else
            budgets.erase(tlp_iterm);
    }
}

}  // namespace

// Spreading comes before rerouting, so the second pass reads its current delays from the new
// places. By default the first pass is on and the second off; the debug dump, if wanted, is made
// before either changes anything.
void fixup_velp_pipeline_locations(Tcl_Interp* interp) {
    GEN_PROFILER profile("FTCL", "fixup_velp_pipeline_locations", 0, "ECO");
    KORVANE_CHECK_TEXT(interp != nullptr, "interp");
    const FTCL_ECO_LUMISCOPE* state = FTCL_ECO_LUMISCOPE::state();
    KORVANE_CHECK_TEXT(state != nullptr, "l_spam_state");
    if (cfg_is_on("ftcl_eco_lumiscope_debug", false)) eval_fixup(interp, {"eco", "debug_dump", "pre_fixup_velp"});
    if (cfg_is_on("ftcl_eco_lmsc_manual_velp_fixup", true)) spread_velps(interp, *state);
    if (cfg_is_on("ftcl_eco_lmsc_db_reroute", false)) reroute_under_budgets(interp, *state);
}
