#pragma once
// The placement side of the ECO change engine: the timing view of a
// connection, ALE legality, clock-pulse atoms and duplication, location
// texts and failure counts, the legal-location search that tries every
// candidate for real, and the node creation, move, place and report words.
#include <tcl.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "h/ktl_bbox_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/route/vcm.h"

class DEV_DIE_INFO;
class DEV_LOCATION;
class FTCL_ECO_VCM;
class VTCL_ARGS;

using ECO_BOX = KTL::BBOX<2, int>;

// Timing values: 0x7fffffff is "not set", 0x80000001 an illegal or missing
// slack.
constexpr std::int32_t FTCL_ECO_NO_VALUE = 0x7fffffff;
constexpr std::int32_t FTCL_ECO_BAD_SLACK = -0x7fffffff;

// ---- records of the location searches ------------------------------------------------

// Why a register cannot stand at a position as far as its clocks go:
// 0 non-overlapping clock regions, 1 outside their hull (regions: the hull),
// 2 inside the hull but in no region (regions: all), 3 inside a region,
// 4 no clock-region information.
struct ECO_CLOCK_REGION_CHECK {
    std::uint32_t code = 4;
    std::vector<ECO_BOX> regions;
};

// A legal location: its text and the slacks input setup, input hold, output
// setup, output hold.
struct ECO_LEGAL_LOCATION {
    ECO_LEGAL_LOCATION(std::string location, std::vector<std::int32_t> got_slacks);
    std::string name;
    std::vector<std::int32_t> slacks;
};

struct ECO_ILLEGAL_LOCATION {
    std::string name;
    VCM_FIND_LOC_RESULT find_result;
    ECO_CLOCK_REGION_CHECK clock_check;
};

struct ECO_LEGAL_LOCATIONS {
    std::vector<ECO_LEGAL_LOCATION> legal;
    std::vector<ECO_ILLEGAL_LOCATION> illegal;
};

// Hash and equality of the failure counter's keys.
struct ECO_STATUS_PAIR_OPS {
    static std::uint32_t hash(const std::pair<std::uint32_t, std::uint8_t>& key);
    static bool equal(const std::pair<std::uint32_t, std::uint8_t>& a, const std::pair<std::uint32_t, std::uint8_t>& b);
};
struct ECO_CLOCK_CHECK_OPS {
    static std::uint32_t hash(const ECO_CLOCK_REGION_CHECK& key);
    static bool equal(const ECO_CLOCK_REGION_CHECK& a, const ECO_CLOCK_REGION_CHECK& b);
};

// The failed trials of one placement, by status pair and, for clock
// failures, by clock-region check (keyed by its code alone).
class ECO_PLACEMENT_FAILURE_COUNTER {
public:
    explicit ECO_PLACEMENT_FAILURE_COUNTER(CDB_ATOM_NODE* node);
    // A legal result (status 9 with a gid) counts nothing.
    void add(const VCM_FIND_LOC_RESULT& result, int x, int y);

    KTL_HASH_LITE<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t, ECO_STATUS_PAIR_OPS> status;
    KTL_HASH_LITE<ECO_CLOCK_REGION_CHECK, std::uint32_t, ECO_CLOCK_CHECK_OPS> clock;
    CDB_ATOM_NODE* node;
};

// ---- connection delays, delay budgets and slacks --------------------------------------

bool ftcl_eco_is_tlp_iterm(const CDB_ATOM_ITERM* iterm);
bool ftcl_eco_is_tlp_oterm(const CDB_ATOM_OTERM* oterm);
CDB_ATOM_OTERM* ftcl_eco_get_tlp_source(const CDB_ATOM_ITERM* iterm);
std::vector<CDB_ATOM_ITERM*> ftcl_eco_collect_tlp_iterms(CDB_ATOM_ITERM* iterm);
// Registers between the TLP terminal's source and it (minus the hop at which
// the walk passed `through`, when given: the index of the segment ending at
// `through`); nullopt, with a debug line, for a null terminal, when the walk
// meets a node that is not a register with a data input (a LUT, an open
// end, a loop), or when `through` is not on the path.
std::optional<std::uint32_t> ftcl_eco_count_velp_hops(const CDB_ATOM_ITERM* tlp_iterm,
                                                      const CDB_ATOM_ITERM* through = nullptr);
ZIZAD::DELAY_BUDGET ftcl_eco_parse_delay_budget_pair(const std::string& min_word, const std::string& max_word);
// The budget text of the terminals as the Tcl result, one line each:
// "<iterm> { (<min>, <max>) ... }", a terminal without an entry
// "<iterm> { (2147483647, 2147483647) }".
void ftcl_eco_delay_budgets_to_result(Tcl_Interp* interp, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                      const VCM_DELAY_BUDGETS& budgets);
bool ftcl_eco_get_current_delays(Tcl_Interp* interp, VTCL_ARGS* args);
bool ftcl_eco_get_remove_node_delays(Tcl_Interp* interp, VTCL_ARGS* args);
bool ftcl_eco_get_slack(Tcl_Interp* interp, VTCL_ARGS* args);
std::int32_t ftcl_eco_get_input_setup_slack(const CDB_ATOM_ITERM* iterm);
std::int32_t ftcl_eco_get_input_hold_slack(const CDB_ATOM_ITERM* iterm);
std::int32_t ftcl_eco_get_output_setup_slack(const CDB_ATOM_OTERM* oterm);
std::int32_t ftcl_eco_get_output_hold_slack(const CDB_ATOM_OTERM* oterm);
// Input setup, input hold, output setup, output hold.
std::vector<std::int32_t> ftcl_eco_get_node_slacks(const CDB_ATOM_NODE* node);
// The sum of the negative worst slacks; false without a timing netlist.
bool ftcl_eco_get_wns_cost(std::int64_t* cost);

// ---- ALE legality, clock-pulse atoms, duplication ---------------------------------------

bool ftcl_eco_check_ale_legality(const std::vector<CDB_ATOM_NODE*>& atoms);
std::uint32_t ftcl_eco_get_base_device();
CDB_ATOM_NODE* ftcl_eco_create_clk_pulse(CDB_ATOM_NETLIST* netlist, std::string base_name);
std::uint32_t ftcl_eco_find_clk_pulse_location(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING* routing);
bool ftcl_eco_duplicate_node(FTCL_ECO_VCM* vcm, std::string base_name, CDB_ATOM_NODE* node);

// ---- location names and result lists ----------------------------------------------------

bool ftcl_eco_location_to_gid(const std::string& text, std::uint32_t* gid);
Tcl_Obj* ftcl_eco_legal_locations_list(Tcl_Interp* interp, const std::vector<ECO_LEGAL_LOCATION>& locs);
Tcl_Obj* ftcl_eco_unplaced_nodes_list(Tcl_Interp* interp, const std::vector<CDB_ATOM_NODE*>& unplaced);
// The unplaced-node table as the console and the result list show it: the
// heading, then per node its type text and short name, each right-aligned
// in a column as wide as its longest text.
std::vector<std::string> ftcl_eco_unplaced_node_lines(const std::vector<CDB_ATOM_NODE*>& nodes);

// ---- legal-location search and placement in a box ---------------------------------------

ECO_LEGAL_LOCATIONS get_legal_locations(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> low,
                                        std::pair<unsigned, unsigned> high, std::uint8_t restore_mode);
std::vector<ECO_LEGAL_LOCATION> get_legal_velp_locations(CDB_ATOM_NODE* node, std::uint8_t restore_mode);
bool place_in_box(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> low, std::pair<unsigned, unsigned> high,
                  std::int32_t samples, bool timing_driven);
VCM_FIND_LOC_RESULT ftcl_eco_place_at_location(CDB_ATOM_NODE* node, bool velp, std::uint32_t gid,
                                               const DEV_LOCATION& location);
VCM_FIND_LOC_RESULT ftcl_eco_try_location_at_xy(CDB_ATOM_NODE* node, std::pair<unsigned, unsigned> xy);
ECO_CLOCK_REGION_CHECK ftcl_eco_check_clock_region(const CDB_ATOM_NODE* node, const ECO_BOX& box);
bool ftcl_eco_uses_dedicated_connections(const CDB_ATOM_NODE* node);
std::string ftcl_eco_location_name(std::uint32_t gid, const DEV_DIE_INFO* die_info);
std::string ftcl_eco_node_location_name(const CDB_ATOM_NODE* node, const DEV_DIE_INFO* die_info);
bool ftcl_eco_is_better_location(const ECO_LEGAL_LOCATION& best, const ECO_LEGAL_LOCATION& candidate);
std::vector<std::pair<int, int>> ftcl_eco_ring_points(const ECO_BOX& box, int r);
// A uniform point of a valid box: its row drawn first, then its column.
std::pair<int, int> ftcl_eco_random_point_in_box(const ECO_BOX& box, std::mt19937& generator);
// While an ECO-modified node other than `searched` is unplaced, every trial
// would defer: posts "ECO: Place or remove the unplaced ECO-modified nodes
// first: <short names>." and answers false. True when nothing waits.
bool ftcl_eco_check_no_other_unplaced_modified_nodes(const CDB_ATOM_NODE* searched);
// A user box clipped to the die's grid; false (box untouched) when it is
// reversed, misses the die or does not fit 32 bits.
bool ftcl_eco_clip_box_to_die(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, ECO_BOX* box);
// True at the first output terminal whose routed clock region is not empty.
bool ftcl_eco_node_drives_routed_clock_region(const CDB_ATOM_NODE* node);

// ---- moves between ALE and interconnect registers ---------------------------------------
// A register pushed back onto its inputs, forward onto its fan-out (gid all
// ones: one unplaced register per routing branch), or an interconnect
// register taken back into an ALE. Not built yet: each refuses with a
// debug line and changes nothing.
bool move_backward_to_velp(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid);
bool move_forward_to_velp(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid);
bool move_to_ale(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid);
// The positions of a move_node box in the order they are tried: every
// position (x outer, y inner) shuffled by an MT19937 generator seeded with 1
// on every call, taken from the last. Empty for an invalid box.
std::vector<std::pair<int, int>> ftcl_eco_move_node_box_order(const ECO_BOX& box);

// ---- the sub-command parsers -------------------------------------------------------------

bool parse_add_node(VTCL_ARGS* args);
bool parse_add_wirelut(const std::string& word, VTCL_ARGS* args);
bool parse_move_node(VTCL_ARGS* args);
bool parse_move_to_ale(VTCL_ARGS* args);
bool parse_move_to_velp(VTCL_ARGS* args);
bool parse_place_node(VTCL_ARGS* args);
bool parse_report_legal_locations(Tcl_Interp* interp, VTCL_ARGS* args);
bool parse_report_unplaced_nodes(Tcl_Interp* interp, VTCL_ARGS* args);

// ---- console tables ------------------------------------------------------------------------

void print_legal_locations(Tcl_Interp* interp, const std::vector<ECO_LEGAL_LOCATION>& locs);
void print_illegal_locations(Tcl_Interp* interp, const std::vector<ECO_ILLEGAL_LOCATION>& locs);
void print_unplaced_nodes(Tcl_Interp* interp, const std::vector<CDB_ATOM_NODE*>& nodes);
// "x12 y40" (any case, blanks around) widened to "x12 y40 x12 y40".
std::string parse_location_xy(const std::string& text);
