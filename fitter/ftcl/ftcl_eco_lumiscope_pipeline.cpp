// Re-placing the pipeline registers of a tap between its target and its
// boundary port.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"

namespace {

// The code re-places a tap's pipeline registers between the terminal named by the target and the
// first fanout of the last register. It unplaces the whole chain, tries to convert registers to
// interconnect registers, and then places the ordinary ones in chain order, each searching boxes
// that start at the register placed before it. The search moves a register through eco commands,
// asks for a legality check and unplaces it again when refused. The set of tried points is shared
// by the whole chain, and a checkpoint taken before the first unplacing undoes everything when one
// register finds no place.
constexpr std::uint32_t UNPLACED_GID = 0xFFFFFFFFu;
constexpr std::uint32_t VELP_IMPLEMENTATION = 401;

// The default of (-1,-1) means no location; placed() wants both coordinates to be zero or more.
struct XY {
    int x = -1;
    int y = -1;
    bool placed() const { return x >= 0 && y >= 0; }
};

// (x, y) as one key of the tried set (device coordinates stay below 65536).
unsigned xy_key(int x, int y) {
    return (static_cast<unsigned>(x) << 16) | static_cast<unsigned>(y);
}

// What one chain placement shares: the interpreter, the device size and
// the points already tried.
struct PIPELINE_CONTEXT {
    Tcl_Interp* interp = nullptr;
    PLACE_DB* place_db = nullptr;
    int nx = 0;
    int ny = 0;
    // Kept across all registers of the chain. A point goes in whether its attempt succeeds or
    // fails, so no later register tries the place of an earlier one or repeats a failed point.
    KTL_HASH_SET_LITE<unsigned> tried{61};
};

XY location_of(const PLACE_DB& place_db, const CDB_ATOM_NODE* node) {
    const PLACE_DB::XY xy = place_db.get_base_xy_from_atom(node);
    return XY{xy.x, xy.y};
}

// The unplaced gid is not looked up and comes back as (-1,-1).
XY location_of_gid(const PLACE_DB& place_db, std::uint32_t gid) {
    XY xy;
    if (gid != UNPLACED_GID) place_db.get_xy_from_gid(gid, &xy.x, &xy.y);
    return xy;
}

bool eval_short(Tcl_Interp* interp, const std::vector<std::string>& words) {
    return ftcl_lmsc_eval_words(interp, words, LMSC_EVAL_FORM::SHORT);
}

// Also serves to unplace: UNPLACED_GID skips the occupancy test, since it is no real place, and
// reaches the command as "GID:4294967295".
bool move_node_to_gid(const PIPELINE_CONTEXT& ctx, CDB_ATOM_NODE* node, std::uint32_t gid) {
    if (gid != UNPLACED_GID) {
        const std::vector<CDB_ATOM_NODE*> occupants = ctx.place_db->get_atoms(gid);
        if (!occupants.empty()) {
            ftcl_debug(2, "Cannot move node %u to gid %u - occupied by node %u", node->get_id(), gid,
                       occupants.front()->get_id());
            return false;
        }
    }
    return eval_short(ctx.interp, {"eco", "move_node", ftcl_lmsc_node_path(node), "GID:" + std::to_string(gid)});
}

// The command gets coordinates only, such as "X12Y7", so the caller reads the resulting gid from
// the node afterwards.
bool move_node_to_xy(const PIPELINE_CONTEXT& ctx, CDB_ATOM_NODE* node, int x, int y) {
    return eval_short(ctx.interp,
                      {"eco", "move_node", ftcl_lmsc_node_path(node), "X" + std::to_string(x) + "Y" + std::to_string(y)});
}

// The node must already be placed, as the command judges it where it stands. The coordinates are
// worked out for the debug output alone.
bool check_placement_legality(const PIPELINE_CONTEXT& ctx, CDB_ATOM_NODE* node) {
    const std::uint32_t gid = node->get_location_index();
    KORVANE_CHECK_TEXT(gid != UNPLACED_GID, "gid != DEV_ILLEGAL_GLOBAL_ID");
    const XY xy = location_of_gid(*ctx.place_db, gid);
    ftcl_debug(2, "Checking LAB_X%dY%d", xy.x, xy.y);
    const bool legal = eval_short(ctx.interp, {"eco", "check_placement_legality", ftcl_lmsc_node_path(node)});
    ftcl_debug(2, "CHECK: LAB_X%dY%d = %d", xy.x, xy.y, legal ? 1 : 0);
    return legal;
}

// Candidates of the box in a fixed pseudo-random order: a Fisher-Yates
// shuffle over mt19937 seeded with 1, each index drawn without bias.
void shuffle_candidates(std::vector<std::pair<int, int>>* candidates) {
    // Seeding afresh on each call makes the order depend on the candidate list alone, so equal
    // runs give equal placements.
    std::mt19937 generator(1);
    constexpr std::uint32_t MAX = 4294967295u;
    for (std::size_t p = 1; p < candidates->size(); ++p) {
        const std::uint32_t range = static_cast<std::uint32_t>(p + 1);
        std::uint32_t r = 0;
        do {
            r = static_cast<std::uint32_t>(generator());
        } while (!(r / range < MAX / range || MAX % range == range - 1));
        std::swap((*candidates)[p], (*candidates)[r % range]);
    }
}

// The node comes in unplaced. On true it stands on a legal point; on false it is unplaced again
// and all points of the clipped box are in the tried set.
bool place_pipeline_ff_in_box(PIPELINE_CONTEXT& ctx, CDB_ATOM_NODE* node, int x_lo, int y_lo, int x_hi, int y_hi) {
    // Box ranges are computed without regard to the device edge and may start below zero. A box
    // wholly outside ends up with its low bound above its high one, yields no candidates and
    // returns false.
    x_lo = std::max(x_lo, 0);
    y_lo = std::max(y_lo, 0);
    x_hi = std::min(x_hi, ctx.nx - 1);
    y_hi = std::min(y_hi, ctx.ny - 1);
    std::vector<std::pair<int, int>> candidates;
    // Points already tried are left out, so a larger box around an earlier one only adds its new
    // points.
    for (int x = x_lo; x <= x_hi; ++x)
        for (int y = y_lo; y <= y_hi; ++y)
            if (ctx.tried.find(xy_key(x, y)) == ctx.tried.end()) candidates.emplace_back(x, y);
    shuffle_candidates(&candidates);
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        // Entered before the move, so that a point whose move fails isn't tried again either.
        ctx.tried.insert(xy_key(it->first, it->second));
        if (!move_node_to_xy(ctx, node, it->first, it->second)) continue;
        KORVANE_CHECK_TEXT(node->get_location_index() != UNPLACED_GID,
                           "node->get_location_index() != DEV_ILLEGAL_GLOBAL_ID");
        if (check_placement_legality(ctx, node)) return true;
        // An illegal place has to be given up before the next candidate, and a node that can't be
        // unplaced would break the search, hence the check.
        const bool unplaced = move_node_to_gid(ctx, node, UNPLACED_GID);
        KORVANE_CHECK_TEXT(unplaced, "unplace_ok");
    }
    return false;
}

// Widens the search in up to np steps and stops at the first box that holds a legal point. The x
// and y ranges are worked out separately from the same step. np is the length of the whole chain,
// not the number of registers still to be placed.
bool place_pipeline_ff(PIPELINE_CONTEXT& ctx, CDB_ATOM_NODE* node, XY sloc, XY dloc, unsigned np, unsigned nh) {
    for (unsigned t = 1; t <= np; ++t) {
        const auto [x_lo, x_hi] = ftcl_lmsc_pipeline_box_range(sloc.x, dloc.x, static_cast<int>(np),
                                                               static_cast<int>(nh), static_cast<int>(t));
        const auto [y_lo, y_hi] = ftcl_lmsc_pipeline_box_range(sloc.y, dloc.y, static_cast<int>(np),
                                                               static_cast<int>(nh), static_cast<int>(t));
        const bool placed = place_pipeline_ff_in_box(ctx, node, x_lo, y_lo, x_hi, y_hi);
        ftcl_debug(2,
                   "place_pipeline_ff_in_box ok=%d box=(%d,%d)-(%d,%d) sloc=(%d,%d) dloc=(%d,%d) nt=%u np=%u nh=%u "
                   "id=%d name=%s",
                   placed ? 1 : 0, x_lo, y_lo, x_hi, y_hi, sloc.x, sloc.y, dloc.x, dloc.y, t, np, nh,
                   static_cast<int>(node->get_id()), ftcl_lmsc_node_path(node).c_str());
        if (placed) return true;
    }
    return false;
}

}  // namespace

// Gives the low and high bound along one axis for step t, which runs from 1 to np; np must not be
// zero, as it divides. The result isn't clipped to the device.
std::pair<int, int> ftcl_lmsc_pipeline_box_range(int s, int d, int np, int nh, int t) {
    // The centred box only when a single ordinary register is left; with
    // more of them the start-to-destination split below applies.
    if (nh > 0 && np - nh == 1) {
        // This box reaches equally far to both sides of s and grows with t. For s = 10, d = 14 and
        // t = 2, w = 4 * 2 = 8 gives 2 to 18. The minimum of 2 keeps it from shrinking to a point
        // when s equals d.
        const int w = std::max(std::abs(d - s), 2) * t;
        return {s - w, s + w};
    }
    if (d > s) {
        // The box runs from s towards d and covers t / np of the way. For s = 10, d = 30 and np =
        // 4, step 1 gives 10 to 15 and step 4 gives 10 to 30. At least 3 units are kept, so a near
        // destination can be overshot: d = 12 gives 10 to 13.
        const int k = (d - s) * t / np;
        return {s, k > 3 ? s + k : s + 3};
    }
    // Without a distance to divide, the range stays the same at every step, so later steps add
    // nothing along this axis.
    if (d == s) return {s - 2, s + 2};
    const int k = (s - d) * t / np;
    return {k > 3 ? s - k : s - 3, s};
}

// Returns the chain length, converted registers included, once every ordinary register has a legal
// place, and 0 when the placement is left as it was. The chain must not be empty and must run from
// source to destination, since its last register's output leads to the destination.
unsigned ftcl_lmsc_place_pipeline_ffs(Tcl_Interp* interp, const std::string& target,
                                      const std::vector<CDB_ATOM_NODE*>& chain) {
    CDB_ATOM_OTERM* src_oterm = get_oterm_by_name(target);
    if (src_oterm == nullptr) {
        ftcl_debug(2, "Leaving pipeline FF placement unchanged - cannot find source (target=%s)", target.c_str());
        return 0;
    }
    CDB_ATOM_NODE* src_node = src_oterm->get_node();
    KORVANE_CHECK_TEXT(src_node != nullptr, "src_node");
    KORVANE_CHECK_TEXT(!chain.empty(), "num_pipes > 0");
    CDB_ATOM_OTERM* last_oterm = chain.back()->get_preferred_oterm();
    KORVANE_CHECK_TEXT(last_oterm != nullptr, "last_ff_oterm");
    if (!last_oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) {
        ftcl_debug(2, "Leaving pipeline FF placement unchanged - cannot find destination");
        return 0;
    }
    CDB_ATOM_ITERM* dst_iterm = *last_oterm->begin_iterm_fanout(CDB_TRAVERSE::FLATTEN);
    KORVANE_CHECK_TEXT(dst_iterm != nullptr, "dst_iterm");
    CDB_ATOM_NODE* dst_node = dst_iterm->get_node();
    KORVANE_CHECK_TEXT(dst_node != nullptr, "dst_node");

    PIPELINE_CONTEXT ctx;
    ctx.interp = interp;
    ctx.place_db = &PLACE_DB::get();
    // Not const because it moves along the chain as registers are placed.
    XY sloc = location_of(*ctx.place_db, src_node);
    const XY dloc = location_of(*ctx.place_db, dst_node);
    const unsigned np = static_cast<unsigned>(chain.size());
    ftcl_debug(2, "Placing %u pipeline FFs from (%d,%d) to (%d,%d) - %s -> %s", np, sloc.x, sloc.y, dloc.x, dloc.y,
               ftcl_lmsc_node_path(src_node).c_str(), ftcl_lmsc_node_path(dst_node).c_str());
    // The box search starts at the source and heads for the destination;
    // without either there is nothing to steer by.
    if (!sloc.placed() || !dloc.placed()) {
        ftcl_debug(2, "Leaving pipeline FF placement unchanged - unplaced source or destination");
        return 0;
    }

    // Everything below (conversions, moves) goes back to this point when a
    // register fits nowhere.
    FTCL_ECO_VCM* eco_vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(eco_vcm != nullptr, "eco_vcm");
    const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = eco_vcm->get_checkpoint_id();

    // The old gids are kept for the closing report only; going back is left to the checkpoint.
    std::vector<std::uint32_t> saved_gids;
    saved_gids.reserve(np);
    for (CDB_ATOM_NODE* node : chain) saved_gids.push_back(node->get_location_index());
    // The whole chain is lifted before anything is placed, so that a register may take a place
    // another one has just left.
    for (CDB_ATOM_NODE* node : chain) move_node_to_gid(ctx, node, UNPLACED_GID);

    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr && env->get_device() != nullptr, "device");
    ctx.nx = env->get_device()->get_width();
    ctx.ny = env->get_device()->get_height();
    // Both end points count as tried from the start, so no pipeline register is put on the
    // coordinates of the source or destination.
    ctx.tried.insert(xy_key(sloc.x, sloc.y));
    ctx.tried.insert(xy_key(dloc.x, dloc.y));

    unsigned nh = 0;
    if (cfg_is_on("ftcl_lmsc_use_velp", true)) {
        const bool first_too = cfg_is_on("ftcl_lmsc_use_velp0", true);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (i == 0 && !first_too) continue;
            // The result isn't looked at: a register that can't be converted keeps its mode and is
            // placed as an ordinary one below. The count that follows therefore goes by mode, not
            // by the number of requests.
            eval_short(interp, {"eco", "move_to_velp", ftcl_lmsc_node_path(chain[i]), "convert"});
        }
        for (const CDB_ATOM_NODE* node : chain)
            if (node->get_mode() == VELP_IMPLEMENTATION) ++nh;
        KORVANE_CHECK_TEXT(nh <= np, "num_pipes >= num_velp");
    }

    for (CDB_ATOM_NODE* node : chain) {
        // Converted registers skip the search. One ordinary register without a place is enough to
        // give up the whole chain.
        if (node->get_mode() != VELP_IMPLEMENTATION && !place_pipeline_ff(ctx, node, sloc, dloc, np, nh)) {
            eco_vcm->restore_checkpoint(checkpoint);
            ftcl_debug(2, "Leaving pipeline FF placement unchanged - no legal location for %s",
                       ftcl_lmsc_node_path(node).c_str());
            return 0;
        }
        // A converted register is unplaced and leaves the start point alone.
        const XY here = location_of(*ctx.place_db, node);
        // The next register searches from here. With d = 30 and four registers, a first one that
        // lands at x = 15 gives the next a first step of 15 / 4 = 3, hence the range 15 to 18.
        if (here.placed()) sloc = here;
    }

    // The start point has moved along the chain, so the source is read again for the report; from
    // here on nothing is placed any more.
    sloc = location_of(*ctx.place_db, src_node);
    const XY dnow = location_of(*ctx.place_db, dst_node);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        CDB_ATOM_NODE* node = chain[i];
        if (node->get_mode() == VELP_IMPLEMENTATION) {
            ftcl_debug(2, "Moved pipeline FF to VELP id=%d name=%s", static_cast<int>(node->get_id()),
                       ftcl_lmsc_node_path(node).c_str());
            continue;
        }
        const std::uint32_t now_gid = node->get_location_index();
        KORVANE_CHECK_TEXT(now_gid != UNPLACED_GID, "now_gid != DEV_ILLEGAL_GLOBAL_ID");
        // The distance reported is the sum of both axis differences: from (10,20) to (13,18) is 5
        // units. A register that had no place before enters as (-1,-1).
        const XY before = location_of_gid(*ctx.place_db, saved_gids[i]);
        const XY after = location_of_gid(*ctx.place_db, now_gid);
        ftcl_debug(2,
                   "Moved pipeline FF %d units from GID:%u to GID:%u (%d,%d) to (%d,%d) between (%d,%d) -> (%d,%d) "
                   "id=%d name=%s",
                   std::abs(before.x - after.x) + std::abs(before.y - after.y), saved_gids[i], now_gid, before.x,
                   before.y, after.x, after.y, sloc.x, sloc.y, dnow.x, dnow.y, static_cast<int>(node->get_id()),
                   ftcl_lmsc_node_path(node).c_str());
    }
    return np;
}
