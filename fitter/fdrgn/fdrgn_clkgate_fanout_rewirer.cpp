/*
 * Moves the fanouts of sector-level clock gates so that each one is driven by a gate of the same
 * group whose clock region contains it. The caller first records atom locations by atom id; work
 * then collects the gates into groups by their metadata, finds the region box of each gate, and
 * goes through their fanouts. Fanouts without a known location stay where they are, while a
 * located fanout that no gate of its group covers is an internal error. The public class only
 * forwards to the implementation class, which holds the locations, groups and boxes.
 */
#include "fitter/fdrgn/fdrgn_clkgate_fanout_rewirer.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut.h"
#include "suite/fit/pflow.h"
#include "suite/legal/lchip.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/velp_util.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_clkgate_fanout_rewirer";
constexpr std::uint32_t ELEMENT_SECTOR_CLK_GATE = 1850;
constexpr std::uint32_t PORT_GATE_OUT = 4541;
constexpr std::uint32_t PORT_Q = 10;
constexpr std::uint32_t PORT_D = 20;
constexpr int ASSIGNMENT_VELP_LOCATION = 1185;
constexpr int CLOCK_REGION_TYPE = 7;

[[noreturn]] void internal_error(const std::string& condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// A whole decimal number, else nothing.
std::optional<int> parse_group(const char* text) {
    // Skips one leading minus, so "-12" is checked as "12", and a lone "-" is refused by the next
    // line. "+5" and " 5" fail the digit test, although strtol would accept them.
    const char* digits = *text == '-' ? text + 1 : text;
    if (*digits == '\0') return std::nullopt;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    char* end = nullptr;
    // strtol reports overflow through errno and doesn't reset it on success, so an old value would
    // look like a failure.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // A long may be wider than an int: 3000000000 can pass strtol without an error and is refused
    // here, not cut down to another group's number.
    if (errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// Holds the work of the rewirer. Groups and boxes are rebuilt by each run; recorded locations last
// until they are freed or the object goes.
class FDRGN_CLKGATE_FANOUT_REWIRER_IMPL {
public:
    explicit FDRGN_CLKGATE_FANOUT_REWIRER_IMPL(FITCC_ENV* env);
    ~FDRGN_CLKGATE_FANOUT_REWIRER_IMPL() {
        m_groups.clear();
        m_gate_boxes.clear();
        m_atom_locations.clear();
    }

    bool work();
    // A second location for the same atom replaces the first.
    void set_atom_location(int atom_id, int x, int y) { m_atom_locations[atom_id] = {x, y}; }
    void free_all_atom_locations() { m_atom_locations.clear(); }

private:
    struct GROUP {
        // The order matters: when several boxes contain a fanout, the first gate in this list gets
        // it.
        std::vector<CDB_ATOM_NODE*> gates;  // netlist order, the marked gate among them
        // Null when no gate of the group carries the mark. If several do, the last one met stays
        // here.
        CDB_ATOM_NODE* marked = nullptr;    // "ORIGINAL"
    };
    using LOCATION = std::pair<int, int>;

    void extract_clkgate_group_info();
    bool rewire();
    bool rewire_gate_fanouts(CDB_ATOM_NODE* gate, const GROUP& group);
    std::optional<LOCATION> recorded_location(const CDB_ATOM_NODE* atom) const;
    std::optional<LOCATION> velp_location(CDB_ATOM_NODE* reg) const;
    std::optional<LOCATION> velp_neighbour_location(CDB_ATOM_NODE* reg, bool downstream) const;
    const FPP_BBOX& box_of(const CDB_ATOM_NODE* gate) const;
    void dump(const char* file) const;

    std::map<int, GROUP> m_groups;
    // Keyed by the atom id of the gate, not by the group number; filled for each gate that enters
    // a group.
    std::map<int, FPP_BBOX> m_gate_boxes;
    FITCC_ENV* m_env;
    std::map<int, LOCATION> m_atom_locations;
    bool m_debug_verbose;
    // Set at the end of the extraction and required by rewire, which would otherwise find no
    // groups and quietly do nothing.
    bool m_all_data_ready = false;
    const DYGR_ROUTE_INFO* m_route_info = nullptr;
    const DYGR_PLACE_INFO* m_place_info = nullptr;
    const DYGR_DIE_INFO* m_die_info = nullptr;
};

// Walks from the current device to its place and route data and stops at the first missing link,
// so the methods use these pointers without testing them again.
FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::FDRGN_CLKGATE_FANOUT_REWIRER_IMPL(FITCC_ENV* env)
    : m_env(env), m_debug_verbose(cfg_is_on("fdrgn_clkgate_fanout_rewirer_debug_verbose", false)) {
    DEV_DEVICE* dev_device = DMGR_UTILITY::get_current_device();
    if (dev_device == nullptr) internal_error("dev_device != NULL", __LINE__);
    DEV_DIE_INFO* dev_die_info = dev_device->get_die_info();
    if (dev_die_info == nullptr) internal_error("dev_die_info != NULL", __LINE__);
    m_die_info = dev_die_info->get_dygr_die_info();
    if (m_die_info == nullptr) internal_error("m_die_info != NULL", __LINE__);
    m_place_info = m_die_info->get_place_info();
    if (m_place_info == nullptr) internal_error("m_place_info != NULL", __LINE__);
    m_route_info = m_die_info->get_route_info();
    if (m_route_info == nullptr) internal_error("m_route_info != NULL", __LINE__);
}

// Locations must have been recorded before this call, since the extraction finds only the gates.
// Returns true when at least one fanout changed its gate.
bool FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::work() {
    GEN_PROFILER scope("FDRGN", "Sector Level Clock Gating Fanout Rewiring", INT_MAX, "VPR - Other");
    extract_clkgate_group_info();
    return rewire();
}

void FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::extract_clkgate_group_info() {
    // A second run finds the groups afresh instead of listing gates twice.
    m_groups.clear();
    m_gate_boxes.clear();
    std::vector<FPP_BBOX> regions;
    // Region corners are turned into boxes once, before the walk over the atoms, because each gate
    // is compared with all of them.
    for (const DYGR_CLOCK_REGION& r : m_place_info->get_clock_region_info()->get_clock_region_list(CLOCK_REGION_TYPE))
        regions.push_back(FPP_BBOX{r.get_lower_left_corner().first, r.get_lower_left_corner().second,
                                   r.get_upper_right_corner().first, r.get_upper_right_corner().second});

    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    const KSYM group_key = KSYM::use(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE_GROUP");
    const KSYM marked_key = KSYM::use(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE");
    for (CDB_ATOM_NODE* atom : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->get_default_element() != ELEMENT_SECTOR_CLK_GATE) continue;
        const KSYM group_text = a2c->get_atom_metadata(atom, group_key);
        // A gate without the group entry takes no part: it gets no box, and its fanouts are not
        // touched.
        if (group_text.is_null()) continue;
        const std::optional<int> number = parse_group(group_text.cname());
        if (!number) {
            // Joining group 0 would move fanouts onto another clock.
            fdrgn_debug(2, "Clock gate %d (%s): group \"%s\" is not a number; ignored\n",
                        static_cast<int>(atom->get_id()), atom->get_string_hpath().c_str(), group_text.cname());
            continue;
        }
        // The entry is created by its first gate, which is added below, so a group in the map has
        // at least one gate.
        GROUP& group = m_groups[*number];
        const KSYM marked = a2c->get_atom_metadata(atom, marked_key);
        if (!marked.is_null() && std::string(marked.cname()) == "ORIGINAL") group.marked = atom;
        group.gates.push_back(atom);

        const DEV_GID location_gid = atom->get_location_index();
        // The gate has to be placed by now, as its region is found from its location.
        if (location_gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("location_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        // The location is first translated to its place block, which is what the x and y lookups
        // take.
        const DEV_GID place_block = m_place_info->get_block_gid(location_gid);
        if (place_block == DEV_ILLEGAL_GLOBAL_ID) internal_error("place_block", __LINE__);
        const int x = m_place_info->get_x(place_block);
        const int y = m_place_info->get_y(place_block);
        const FPP_BBOX* box = nullptr;
        // There is no break, so where regions overlap the last one in the list that contains the
        // gate is used.
        for (const FPP_BBOX& r : regions)
            if (r.contains(x, y)) box = &r;
        if (box == nullptr)
            internal_error("clock gate " + atom->get_string_hpath() + " (atom " + std::to_string(atom->get_id()) +
                               ") lies in no clock region",
                           __LINE__);
        // Copied by value, because the regions vector ends with this method while the boxes are
        // needed later in rewire.
        m_gate_boxes[static_cast<int>(atom->get_id())] = *box;
    }

    if (m_debug_verbose) {
        fdrgn_debug(2, "BRISA clkgate fanout rewirer: Extract_clkgate_group_info...\n");
        for (const auto& [number, group] : m_groups) {
            // A group without a marked gate is printed with id -1 and "none", since there is no
            // atom to ask.
            fdrgn_debug(2, " group %d with original gate id %d with bbox %s\n", number,
                        group.marked ? static_cast<int>(group.marked->get_id()) : -1,
                        group.marked ? box_of(group.marked).describe().c_str() : "none");
            for (const CDB_ATOM_NODE* gate : group.gates)
                fdrgn_debug(2, "    %d with bbox %s\n", static_cast<int>(gate->get_id()), box_of(gate).describe().c_str());
        }
    }
    m_all_data_ready = true;
}

const FPP_BBOX& FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::box_of(const CDB_ATOM_NODE* gate) const {
    // Every gate of a group got its box at extraction.
    return m_gate_boxes.at(static_cast<int>(gate->get_id()));
}

void FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::dump(const char* file) const {
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    dumper.dump_current_atom_netlist(file, true);
}

// A fanout that has been moved is not moved again: its new gate was chosen because its box
// contains the fanout, so a later visit to that gate leaves it there.
bool FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::rewire() {
    if (!m_all_data_ready) internal_error("m_all_data_ready", __LINE__);
    if (m_debug_verbose) dump("atom_netlist.before_br_clkgate_fanout_rewiring");
    bool moved = false;
    for (const auto& [number, group] : m_groups) {
        // Without a marked gate the group's own gates are all there is.
        if (group.marked != nullptr) moved = rewire_gate_fanouts(group.marked, group) || moved;
        // The marked gate is in this list too. Its second visit finds only fanouts that already
        // belong to it or can't be moved. The call stands to the left of ||, so an earlier move
        // does not stop later gates from being visited.
        for (CDB_ATOM_NODE* gate : group.gates) moved = rewire_gate_fanouts(gate, group) || moved;
    }
    // Done once after all the groups, and only when a connection changed.
    if (moved) lchip_rewire_spine_tap_to_sector_level_clk_gate(m_env->get_chip_db_entry());
    if (m_debug_verbose) dump("atom_netlist.after_br_clkgate_fanout_rewiring");
    return moved;
}

std::optional<FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::LOCATION> FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::recorded_location(
    const CDB_ATOM_NODE* atom) const {
    // An atom nobody recorded gives an empty result, which keeps it apart from an atom that really
    // sits at (0, 0).
    auto it = m_atom_locations.find(static_cast<int>(atom->get_id()));
    if (it == m_atom_locations.end()) return std::nullopt;
    return it->second;
}

// Along first fanouts (downstream) or data inputs (upstream) through
// interconnect registers to the first other atom, when that has a location.
// A ring of interconnect registers has no such atom.
std::optional<FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::LOCATION> FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::velp_neighbour_location(
    CDB_ATOM_NODE* reg, bool downstream) const {
    // The start register is in the set from the beginning. With registers A and B in a ring, the
    // walk goes from A to B and back to A, where the insert fails and the search ends.
    std::set<const CDB_ATOM_NODE*> met{reg};
    CDB_ATOM_NODE* at = reg;
    for (;;) {
        CDB_ATOM_NODE* next = nullptr;
        if (downstream) {
            // Only the first fanout is followed, so a register that branches is located by one
            // branch alone.
            const CDB_ATOM_OTERM* q = at->get_output_term_by_type(PORT_Q, 0);
            const CDB_ATOM_ITERM* fanout = q ? q->get_first_fanout() : nullptr;
            next = fanout ? fanout->get_node() : nullptr;
        } else {
            const CDB_ATOM_ITERM* d = at->get_input_term_by_type(PORT_D, 0);
            const CDB_ATOM_OTERM* source = d ? d->get_source() : nullptr;
            next = source ? source->get_node() : nullptr;
        }
        // Stops at an open end, where there is no next atom, and at an atom met before, which
        // would otherwise loop for ever.
        if (next == nullptr || !met.insert(next).second) return std::nullopt;
        // The first atom that is not an interconnect register decides. If it has no recorded
        // location the result is empty; the search does not go on past it.
        if (!CUT_ATOM_UTIL::is_velp_marked_reg(next)) return recorded_location(next);
        at = next;
    }
}

// Tries three sources in order: the location assignment, the first located neighbour downstream,
// then the one upstream. The result is empty when none of them gives a location.
std::optional<FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::LOCATION> FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::velp_location(
    CDB_ATOM_NODE* reg) const {
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(PORT_Q, 0);
    // The name on the Q terminal is preferred and the register's own name is the fallback; with
    // neither, no assignment is looked up.
    const HDB_INSTANCE_NAME* name = q && q->get_instance_name() ? q->get_instance_name() : reg->get_instance_name();
    const auto assignment =
        name ? HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(name, ASSIGNMENT_VELP_LOCATION, false)
             : std::nullopt;
    // An assignment with an empty value counts as none, and the neighbours are tried instead.
    if (assignment && !assignment->get_value().empty()) {
        const DEV_GID gid = CUT_DEV_VELP_CONSTRAINT_UTIL::translate_location_string_to_gid(assignment->get_value());
        const DEV_GID spine_tap_gid =
            VELP::UTIL::get_any_clk_re_gid_for_velp(gid, {static_cast<DEV_ELEMENT_ENUM>(318)}, 10);
        // An assignment that leads to no clock routing element is an internal error; it does not
        // fall back to the neighbours.
        if (spine_tap_gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("spine_tap_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        const DYGR_ROUTE_ELEMENT* tap = m_route_info->get_route_element(spine_tap_gid);
        // The position of the clock routing element stands for the register, as this is what gets
        // compared with the gate boxes.
        return LOCATION{tap->get_x(), tap->get_y()};
    }
    if (auto below = velp_neighbour_location(reg, true)) return below;
    return velp_neighbour_location(reg, false);
}

// Looks at each fanout of one gate, and moves those outside its box to the first gate of the group
// whose box contains them. Returns whether anything moved.
bool FDRGN_CLKGATE_FANOUT_REWIRER_IMPL::rewire_gate_fanouts(CDB_ATOM_NODE* gate, const GROUP& group) {
    CDB_ATOM_OTERM* out = gate->get_output_term_by_type(PORT_GATE_OUT, 0);
    if (out == nullptr) return false;
    // Taken first: the moves below change the fanout chain.
    std::vector<CDB_ATOM_ITERM*> fanouts;
    for (CDB_ATOM_ITERM* f : out->fanout(CDB_TRAVERSE::FLATTEN)) fanouts.push_back(f);

    bool moved = false;
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        CDB_ATOM_NODE* atom = fanout->get_node();
        const int id = static_cast<int>(atom->get_id());
        // Periphery atoms stay on their gate, and are skipped before a missing location could be
        // reported for them.
        if (CUT_ATOM_UTIL::must_be_in_periphery(atom) || CUT_ATOM_UTIL::is_periphery_ff(atom)) continue;
        std::optional<LOCATION> location;
        if (CUT_ATOM_UTIL::is_velp_marked_reg(atom)) {
            location = velp_location(atom);
            if (!location) {
                fdrgn_debug(2, "Not rewiring VeLP atom %d\n", id);
                // Left on its present gate: without a location there is no way to choose another.
                continue;
            }
        } else {
            location = recorded_location(atom);
            if (!location) {
                // Counting it as (0, 0) would move it to whichever sector holds the origin.
                fdrgn_debug(2, "Not rewiring atom %d (%s): no location recorded\n", id, atom->get_string_hpath().c_str());
                continue;
            }
        }
        const auto [x, y] = *location;
        // With a gate box from (0, 0) to (9, 9), a fanout at (4, 7) stays. One at (12, 7) goes on
        // to the search below.
        if (box_of(gate).contains(x, y)) {
            if (m_debug_verbose) fdrgn_debug(2, "fanout %d placed in (%d, %d) is already in the correct spot\n", id, x, y);
            continue;
        }
        CDB_ATOM_NODE* target = nullptr;
        // The present gate is in this list as well but can't be chosen, because its box has just
        // been found not to contain the location.
        for (CDB_ATOM_NODE* candidate : group.gates)
            if (box_of(candidate).contains(x, y)) {
                target = candidate;
                break;
            }
        // Leaving the fanout on a gate of another region is not accepted, so the location is
        // logged and the run stops. This also holds for a group with a single gate.
        if (target == nullptr) {
            fdrgn_debug(2, "fanout %d (%d, %d) is outside of all clkgate fanout bbox\n", id, x, y);
            internal_error("rewired", __LINE__);
        }
        FITCC_DESIGN* design = m_env->get_design();
        // The input is released from the old gate before it joins the new one, since an input
        // terminal has one source.
        design->break_connection_between_iterm_and_oterm(out, fanout);
        design->insert_fanout(target->get_output_term_by_type(PORT_GATE_OUT, 0), fanout);
        if (m_debug_verbose)
            fdrgn_debug(2, " rewire atom %d from gate %d to gate %d\n", id, static_cast<int>(gate->get_id()),
                        static_cast<int>(target->get_id()));
        moved = true;
    }
    return moved;
}

// ---- the installed object ---------------------------------------------------------------

FDRGN_CLKGATE_FANOUT_REWIRER::FDRGN_CLKGATE_FANOUT_REWIRER(FITCC_ENV* env)
    : m_impl(std::make_unique<FDRGN_CLKGATE_FANOUT_REWIRER_IMPL>(env)) {}

// Defined here, where the implementation class is complete, because the owning pointer has to
// delete it.
FDRGN_CLKGATE_FANOUT_REWIRER::~FDRGN_CLKGATE_FANOUT_REWIRER() = default;

// Finds the groups afresh on each call but uses the locations recorded so far.
bool FDRGN_CLKGATE_FANOUT_REWIRER::work() {
    if (!m_impl) internal_error("m_impl", __LINE__);
    return m_impl->work();
}

// To be called before work for the atoms whose clock connection may move; an unrecorded ordinary
// atom is logged and stays on its gate.
void FDRGN_CLKGATE_FANOUT_REWIRER::set_atom_location(int atom_id, int x, int y) {
    if (!m_impl) internal_error("m_impl", __LINE__);
    m_impl->set_atom_location(atom_id, x, y);
}

// Drops the recorded locations only; groups and boxes stay until the next run. Later runs need the
// locations to be set again.
void FDRGN_CLKGATE_FANOUT_REWIRER::free_all_atom_locations() {
    if (!m_impl) internal_error("m_impl", __LINE__);
    m_impl->free_all_atom_locations();
}
