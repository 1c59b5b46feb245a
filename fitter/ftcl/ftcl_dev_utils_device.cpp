/*
 * Prints place blocks, clock regions, routing elements and their delays as text lines, and checks
 * the placement database against the atom netlist. The printers get the place and route tables
 * from their caller, walk them by coordinate or by gid, and build each line from what they look
 * up. A gid with the top bit set names a routing element, and the routing functions turn it into
 * that element through one shared helper that may return null. The port-map searches and the
 * placement check work on a wrapper kept in a static slot, which is rebuilt when the bundle,
 * device or netlist changes; callers fetch it first and test it for null. The placement functions
 * also read the global PLACE_DB.
 */
#include "fitter/ftcl/ftcl_dev_utils_device.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <boost/algorithm/string/predicate.hpp>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/fdrgn_route_iter_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/hdb.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/sym/dstr.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cmp_facade.h"
#include "h/u2b2_port_map_sys.h"

namespace {

// This value also has ROUTE_BIT set, so testing the bit alone would take an invalid gid for a
// routing gid; element_of tests both.
constexpr std::uint32_t INVALID_GID = 0xFFFFFFFFu;
constexpr std::uint32_t ROUTE_BIT = 0x80000000u;

void line(const std::string& text) { ftcl_print_line(text); }

// The routing element of a routing gid; null for place gids and gids naming
// nothing.
const DYGR_ROUTE_ELEMENT* element_of(const DYGR_ROUTE_INFO* route, std::uint32_t gid) {
    return (gid & ROUTE_BIT) != 0 && gid != INVALID_GID ? route->get_route_element(gid) : nullptr;
}

// The implementation pointer may be null and then prints as "NULL", while its enum is printed
// either way.
std::string sub_block_text(const DYGR_BLK_SUBBLOCK_INFO& sub) {
    const DYGR_PHYS_IMPL* impl = sub.get_phys_impl();
    return sub.get_name() + " enum " + device_element_name(sub.get_element_enum()) + " (" +
           dstr_get_debug_string(sub.get_phys_impl_enum()) + ") " + (impl ? impl->get_name() : std::string("NULL"));
}

// An atom without an instance name yields an empty path, so comparing with a non-empty path skips
// it without a separate null test.
std::string hpath(const CDB_ATOM_NODE* atom) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

// The separator goes before each path but the first, so an empty list gives an empty string and
// one atom gives its path alone.
std::string joined_paths(const std::vector<const CDB_ATOM_NODE*>& atoms) {
    std::string text;
    for (std::size_t i = 0; i < atoms.size(); ++i) text += (i ? ", " : "") + atoms[i]->get_string_hpath();
    return text;
}

}  // namespace

// ---- place blocks and sectors --------------------------------------------------

void print_place_block(const DYGR_PLACE_BLOCK* block) {
    // Each missing layer ends the printout with its own line, because the header line below
    // dereferences both the block and its implementation.
    if (block == nullptr) return line("NULL BLK");
    const DYGR_PHYS_IMPL* impl = block->get_phys_impl();
    if (impl == nullptr) return line("NULL PhysImpl");
    const DYGR_BLOCK_TYPE* type = impl->get_block_type();
    line("  " + block->get_name() + " level " + std::to_string(block->get_level()) + " blkTypName " + type->get_name() +
         " Composite? " + (type->is_composite() ? "Y" : "N") + " BlcHandled? " + (type->is_blc_handled() ? "Y" : "N") +
         " #BlcReTyps " + std::to_string(type->get_blc_re_types().size()) + " #SubBlks " +
         std::to_string(impl->get_num_subblocks()) + " #PortInfos " + std::to_string(impl->get_num_port_infos()));
    if (block->has_subblocks()) {
        if (impl->get_phys_impl_enum() == DEV_PHYS_IMPL_VELP) line("VelP Blk ");
        for (std::uint32_t k = 0; k < impl->get_num_subblocks(); ++k)
            line("    Sub-Blk [" + std::to_string(k) + "] " + sub_block_text(*impl->get_subblock_info(k)));
        // A block that has sub-blocks is described from above, by listing them; the parent lookup
        // below serves blocks without any.
        return;
    }
    const DYGR_PLACE_BLOCK* parent = block->get_parent();
    // A block with neither sub-blocks nor parent has nothing beyond its header line.
    if (parent == nullptr) return;
    // A sub-block's record is the one at its z among its parent's sub-blocks.
    const DYGR_PHYS_IMPL* parent_impl = parent->get_phys_impl();
    // A parent without an implementation counts as having zero sub-blocks. The range test on z
    // then fails for every z, which also keeps parent_impl from being dereferenced while null.
    const std::uint32_t count = parent_impl ? parent_impl->get_num_subblocks() : 0;
    line("    Blk is Sub-Blk of " + parent->get_name() + " #subBlks " + std::to_string(count));
    const int z = block->get_z();
    // The sign is tested before the cast. With 4 sub-blocks, z 0 to 3 print a record, while z -1
    // or 4 prints the error line.
    if (z < 0 || static_cast<std::uint32_t>(z) >= count)
        line("ERROR: too few sub-blocks");
    else
        line("    " + sub_block_text(*parent_impl->get_subblock_info(static_cast<std::uint32_t>(z))));
}

void print_place_blocks(const DYGR_PLACE_INFO* place, int x, int y, const int* z) {
    const std::vector<DEV_GID> ids = place->get_block_ids(x, y);
    // The count covers every id in the list, including invalid ones and those the z filter drops,
    // so it can exceed the number of blocks printed below.
    line("Found " + std::to_string(ids.size()) + " blocks at (" + std::to_string(x) + "," + std::to_string(y) + ")");
    for (DEV_GID id : ids) {
        if (id == INVALID_GID) continue;
        const DYGR_PLACE_BLOCK* block = place->get_block(id);
        // Without a z filter a null block goes on to print_place_block, which prints "NULL BLK";
        // with a filter it is dropped, since it has no z to compare.
        if (z != nullptr && (block == nullptr || block->get_z() != *z)) continue;
        print_place_block(block);
        line("Top Level block gid: " + std::to_string(place->get_top_level_block(id)));
    }
}

void print_block_icd_ports(const DYGR_ROUTE_INFO* route, const DYGR_PLACE_INFO* place, int x, int y, int z,
                           const std::string& port) {
    const std::vector<DEV_GID> ids = place->get_block_ids(x, y);
    line("Found " + std::to_string(ids.size()) + " blocks at (" + std::to_string(x) + "," + std::to_string(y) + ")");
    // Set by a block at the right z, whether or not one of its ports matches. An unknown port name
    // therefore prints the block line with no ports under it, and not the failure message.
    bool found = false;
    for (DEV_GID id : ids) {
        const DYGR_PLACE_BLOCK* block = id == INVALID_GID ? nullptr : place->get_block(id);
        if (block == nullptr || block->get_z() != z) continue;
        found = true;
        const DYGR_PHYS_IMPL* impl = block->get_phys_impl();
        line("Block " + block->get_name() + " " + (impl ? impl->get_block_type()->get_name() : std::string("NULL")) +
             " " + (impl ? impl->get_name() : std::string("NULL")));
        // Runs the same listing twice, outputs first and then inputs, with the prefix telling the
        // two apart.
        for (const auto& [kind, prefix] : {std::pair<int, const char*>{DYGR_PORT_OUT, "  OUT "}, {DYGR_PORT_IN, "  IN  "}})
            for (const std::string& name : route->get_block_port_names(id, kind)) {
                if (!port.empty() && name != port) continue;
                const DEV_GID gid = route->get_block_icd_port_gid(id, kind, name.c_str());
                // The name is looked up only for a valid gid; a port without a routing element
                // still gets its line, marked INVALID.
                line(prefix + name + " " + std::to_string(gid) + " " +
                     (gid == INVALID_GID ? std::string("INVALID") : route->get_name(gid)));
            }
    }
    if (!found)
        line("Failed to find block at (" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")");
}

void print_sectors(const DYGR_PLACE_INFO* place) {
    const std::vector<DYGR_CLOCK_REGION> regions = place->get_clock_region_info()->get_clock_region_list(7);
    const int columns = place->get_nx();
    const int rows = place->get_ny();
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const auto [x1, y1] = regions[k].get_lower_left_corner();
        const auto [x2, y2] = regions[k].get_upper_right_corner();
        line("Region [" + std::to_string(k) + "] : (" + std::to_string(x1) + "," + std::to_string(y1) + ") -> (" +
             std::to_string(x2) + "," + std::to_string(y2) + ")");
    }
    // Returns the block only if it has no parent, so that sub-blocks sharing a location are
    // neither taken for the column's kind nor counted as extra LABs.
    auto top_level = [&](DEV_GID id) -> const DYGR_PLACE_BLOCK* {
        const DYGR_PLACE_BLOCK* block = id == INVALID_GID ? nullptr : place->get_block(id);
        return block != nullptr && block->get_parent() == nullptr ? block : nullptr;
    };
    // Names each column by the first top-level block found in row 3. A column with none there
    // prints no line, so the printed column numbers can have gaps.
    for (int c = 0; c < columns; ++c)
        for (DEV_GID id : place->get_block_ids(c, 3))
            if (const DYGR_PLACE_BLOCK* block = top_level(id)) {
                line(std::to_string(c) + " : " + device_element_name(block->get_element_enum()));
                break;
            }
    // Columns that a clock region covers; a region reaching past the die
    // marks the die's columns only.
    std::vector<int> marks(static_cast<std::size_t>(std::max(columns, 0)), 0);
    // Both corner columns are inclusive and are clamped to the die. With 10 columns, a region from
    // -2 to 12 marks columns 0 to 9.
    for (const DYGR_CLOCK_REGION& r : regions)
        for (int c = std::max(r.get_lower_left_corner().first, 0);
             c <= std::min(r.get_upper_right_corner().first, columns - 1); ++c)
            marks[static_cast<std::size_t>(c)] = 1;
    std::string coverage;
    for (int m : marks) coverage += std::to_string(m) + ",";
    line(coverage);
    // Picks the uncovered column furthest from the edges, scored as min(c, columns - c). With 10
    // columns of which 2 and 6 are uncovered, the scores are 2 and 4, so column 6 wins. The strict
    // comparison keeps the lower column on a tie, and -1 is printed when all columns are covered.
    int zipper = -1;
    int best = -1;
    for (int c = 0; c < columns; ++c)
        if (marks[static_cast<std::size_t>(c)] == 0 && std::min(c, columns - c) > best) {
            best = std::min(c, columns - c);
            zipper = c;
        }
    line("Sniffed Zipper at " + std::to_string(zipper));
    // LAB count of each row, taken over top-level blocks. max ends as the largest count; on a
    // device without LABs it stays 0 and every row matches it.
    std::vector<int> labs(static_cast<std::size_t>(std::max(rows, 0)), 0);
    int max = 0;
    for (int r = 0; r < rows; ++r) {
        int& count = labs[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns; ++c)
            for (DEV_GID id : place->get_block_ids(c, r))
                if (const DYGR_PLACE_BLOCK* block = top_level(id))
                    if (block->get_element_enum() == DEV_ELEMENT_LAB) ++count;
        max = std::max(max, count);
    }
    // First guess: the middle row of a clock region, accepted if it holds the maximal LAB count.
    // The first region that qualifies ends the function, so the second guess is printed only when
    // no region does.
    for (const DYGR_CLOCK_REGION& r : regions) {
        const int y1 = r.get_lower_left_corner().second;
        const int h = r.get_upper_right_corner().second - y1;
        // Half the height rounded up, added to the lower row. For rows 10 to 15, h is 5 and the
        // middle is 10 + 1 + 2 = 13.
        const int middle = y1 + h % 2 + h / 2;
        if (middle >= 0 && middle < rows && labs[static_cast<std::size_t>(middle)] == max) {
            line("Sniffed maximal LAB row at " + std::to_string(middle) + " with " + std::to_string(max) + " LABs");
            return;
        }
    }
    // Second guess: the centre of the longest run of consecutive rows with the maximal count. The
    // first of equally long runs is kept. A run over rows 4 to 8 has length 5 and gives row 4 + 5
    // / 2 = 6.
    int run_start = 0, run_length = 0;
    for (int r = 0; r < rows;) {
        if (labs[static_cast<std::size_t>(r)] != max) {
            ++r;
            continue;
        }
        int end = r;
        while (end < rows && labs[static_cast<std::size_t>(end)] == max) ++end;
        if (end - r > run_length) {
            run_start = r;
            run_length = end - r;
        }
        // Jumps past the run just measured, so no row is measured twice; end is at least r + 1
        // here because row r itself matched.
        r = end;
    }
    line("Sniffed (#2) maximal LAB row at " + std::to_string(run_start + run_length / 2) + " with " +
         std::to_string(max) + " LABs");
}

// ---- routing elements ------------------------------------------------------------

std::string describe_routing_element(const DYGR_ROUTE_INFO* route, std::uint32_t gid) {
    // The name is read before the element lookup, so a place gid or an invalid gid still yields
    // text.
    std::string text = route->get_name(gid);
    const DYGR_ROUTE_ELEMENT* e = element_of(route, gid);
    if (e == nullptr) return text;
    const auto [x, y] = routing_element_mux_loc(*e);
    // This part ends in a space and the parts below begin with one, so two spaces follow the
    // element kind. Anything that parses these lines has to allow for that.
    text += " L" + std::to_string(e->get_length()) + " " + direction_name(e->get_direction()) + " (" +
            std::to_string(x) + "," + std::to_string(y) + ") " + device_element_name(e->get_element_enum()) + " ";
    std::string label;
    // The label is appended only when the lookup reports success; otherwise the text goes straight
    // on to the VelP part.
    if (route->get_port_label(e->get_element_enum(), e->get_index(), &label)) text += " " + label;
    if (!route->is_velp_capable(gid))
        text += " NoVelP";
    else
        text += " VelP " + std::to_string(route->get_velp_clock_mux_gid(gid));
    return text;
}

void print_routing_element(const DYGR_ROUTE_INFO* route, std::uint32_t gid) {
    line("RtElem " + std::to_string(gid) + " " + describe_routing_element(route, gid));
}

FTCL_PORT_DIRECTION routing_element_port_direction(const DYGR_ROUTE_INFO* route, std::uint32_t gid) {
    // Starts with both members false. Since output is also false for an element that is no pin,
    // callers must look at valid before they read it as an input.
    FTCL_PORT_DIRECTION direction;
    const DYGR_ROUTE_ELEMENT* e = element_of(route, gid);
    int port_type = 0;
    // The null arguments are owner details not needed here; only the port type is requested.
    if (e == nullptr || !route->get_port_owner(e->get_element_enum(), e->get_index(), nullptr, &port_type, nullptr))
        return direction;
    direction.valid = true;
    direction.output = port_type == DYGR_PORT_OUT;
    return direction;
}

std::string routing_element_port_name(const DYGR_ROUTE_INFO* route, std::uint32_t gid) {
    const DYGR_ROUTE_ELEMENT* e = element_of(route, gid);
    std::string name;
    if (e == nullptr || !route->get_port_owner(e->get_element_enum(), e->get_index(), nullptr, nullptr, &name))
        return "NULL";
    return name;
}

// Scans every gid of the routing graph on each call, so the cost grows with the device and not
// with the number of matches. The gids come back in the graph's own order.
std::vector<std::uint32_t> routing_elements_at(const DYGR_ROUTE_INFO* route, int x, int y, bool use_mux_loc) {
    std::vector<std::uint32_t> gids;
    for (std::uint32_t gid : route->gids()) {
        const DYGR_ROUTE_ELEMENT* e = element_of(route, gid);
        if (e == nullptr) continue;
        // An element's own coordinates and its mux location can differ, so the same (x, y) may
        // return different gids depending on use_mux_loc.
        const FTCL_MUX_LOC at = use_mux_loc ? routing_element_mux_loc(*e) : FTCL_MUX_LOC{e->get_x(), e->get_y()};
        if (at.x == x && at.y == y) gids.push_back(gid);
    }
    return gids;
}

// Collects the current device, the facade and the chip entry, then hands the caller an annotator
// it owns. Callers must be ready for a null result.
std::unique_ptr<PTI_ROUTING_ANNOTATOR> ftcl_make_routing_annotator() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    CDB_CHIP_DB_ENTRY* chip = facade ? facade->get_cmp_entry()->get_db_entries()->get_chip_db_entry() : nullptr;
    if (device == nullptr || chip == nullptr) {
        // When both are missing, only the device is reported.
        ftcl_error_line(device == nullptr ? "there is no current device"
                                          : "no compiler facade with a chip database entry");
        return nullptr;
    }
    const DEV_BASIC_INFO* basic = device->get_basic_info();
    // The list holds a single model, built from the device's family, the speed of its part and the
    // loaded timing model at index 0.
    const std::vector<TDB_TIMING_MODEL> models = {
        TDB_TIMING_MODEL(basic->get_family_enum(), DEV_PART_MANAGER::get_speed_of(basic->get_part_enum()), 0,
                         DMGR_UTILITY::get_loaded_timing_model_enum(0))};
    line("Building PTI_ROUTING_ANNOTATOR...");
    PTI_ROUTING_ANNOTATOR::FLAGS flags;
    flags.flags[3] = 1;
    return std::make_unique<PTI_ROUTING_ANNOTATOR>(chip, models, facade, flags);
}

// Matching ignores case but needs the whole word: "H4" gives 273, while "h3" is not in the table
// and gives the LAB routing elements. A mistyped word thus produces a LAB report and no error.
DEV_ELEMENT_ENUM routing_report_element(const std::string& word) {
    static const std::pair<const char*, int> words[] = {{"h1", 3239}, {"h2", 271},  {"h4", 273}, {"h6", 274},
                                                        {"h12", 3240}, {"v1", 3237}, {"v4", 294}, {"v8", 297}};
    for (const auto& [name, element] : words)
        if (boost::algorithm::iequals(word, name)) return static_cast<DEV_ELEMENT_ENUM>(element);
    return DEV_ELEMENT_LAB_RE;
}

// The annotator is used only with detail, so a caller that wants just the summary lines needs
// none.
void print_routing_report(const DYGR_ROUTE_INFO* route, PTI_ROUTING_ANNOTATOR* annotator, const std::string& word,
                          bool detail) {
    const DEV_ELEMENT_ENUM kind = routing_report_element(word);
    for (std::uint32_t gid : route->gids()) {
        const DYGR_ROUTE_ELEMENT* e = element_of(route, gid);
        if (e == nullptr || e->get_element_enum() != kind) continue;
        const auto [x, y] = routing_element_mux_loc(*e);
        line(std::string(device_element_name(kind)) + " gid:" + std::to_string(gid) + " X:" + std::to_string(x) +
             " Y:" + std::to_string(y) + " L:" + std::to_string(e->get_length()) +
             " M:" + std::to_string(e->get_metal_layer_slow_method()) + " D:" + direction_name(e->get_direction()) +
             " FO:" + std::to_string(e->get_fanout_size()));
        if (!detail) continue;
        // Prints one line for each pair of fan-in and fan-out, so an element with 3 fan-ins and 4
        // fan-outs gives 12 lines and as many delay queries.
        for (auto in = route->begin_fanin_gids(gid); in != route->end_fanin_gids(gid); ++in) {
            // Sets the top bit to make a routing gid of the iterator's element number: 5 becomes
            // 0x80000005. get_name and the delay query both take gids in this form.
            const std::uint32_t from = ROUTE_BIT | fdrgn_route_fanin_iter_deref(in).element;
            for (auto out = route->begin_fanout_gids(gid); out != route->end_fanout_gids(gid); ++out) {
                const std::uint32_t to = ROUTE_BIT | fdrgn_route_fanout_iter_deref(out).target;
                // Each query starts from zeroed hops. The two hops are added per index, 0 for R
                // and 1 for F, and scaled by 1e12, so hops of 1e-10 and 1.5e-10 print as 250. The
                // query takes the middle gid first, then the target, then the source.
                TDB_RE_HOP first{};
                TDB_RE_HOP second{};
                std::ostringstream text;
                text << "\t" << route->get_name(from) << " - " << route->get_name(gid) << " - " << route->get_name(to);
                // A query that fails has no delays to add up.
                if (annotator->get_gid_to_gid_delay(first, second, gid, to, from))
                    text << " R=" << (static_cast<double>(first.delay[0]) + second.delay[0]) * 1e12
                         << " F=" << (static_cast<double>(first.delay[1]) + second.delay[1]) * 1e12;
                else
                    text << " R=n/a F=n/a";
                line(text.str());
            }
        }
    }
}

// ---- port maps and the placement database -----------------------------------------

namespace {
// Holds the one cached wrapper; it is empty until the first successful instance() call and after a
// failed one.
struct U2B_WRAPPER_SLOT {
    std::unique_ptr<FTCL_U2B_WRAPPER> wrapper;
};
U2B_WRAPPER_SLOT& u2b_slot() {
    static U2B_WRAPPER_SLOT slot;
    return slot;
}
}  // namespace

// Dereferences both bundle and device while initialising, so neither may be null; instance()
// checks them before it gets here.
FTCL_U2B_WRAPPER::FTCL_U2B_WRAPPER(const DBCM_BUNDLE* bundle, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device)
    : m_bundle(bundle),
      m_device(device),
      m_netlist(netlist),
      m_port_map_db(bundle->get_port_map_db()),
      m_device_util(cut_dev_obtain_dygr_dbcm_util(device->get_dygr_die_info(), bundle->get_device())) {}

FTCL_U2B_WRAPPER::~FTCL_U2B_WRAPPER() = default;

// Looks up the current bundle, device and netlist on every call and compares their addresses with
// those of the cached wrapper, so a change of any of the three leads to a rebuild.
FTCL_U2B_WRAPPER* FTCL_U2B_WRAPPER::instance() {
    U2B_WRAPPER_SLOT& slot = u2b_slot();
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    CDB_CHIP_DB_ENTRY* chip = facade ? facade->get_cmp_entry()->get_db_entries()->get_chip_db_entry() : nullptr;
    CDB_ATOM_NETLIST* netlist = chip ? chip->get_atom_netlist() : nullptr;
    FTCL_U2B_WRAPPER* current = slot.wrapper.get();
    if (current != nullptr && current->m_bundle == bundle && current->m_device == device &&
        current->m_netlist == netlist && bundle != nullptr)
        return current;
    // The stale wrapper is dropped before anything is checked, so it is gone even if the rebuild
    // fails. A pointer from an earlier call must not be kept across a later call that may rebuild.
    slot.wrapper.reset();
    line("FTCL_U2B_WRAPPER CTor");
    if (bundle == nullptr) {
        line("Failed to get dbcm_bundle");
        return nullptr;
    }
    // A missing facade or chip entry also leaves netlist null, so all three cases print the
    // netlist message.
    if (device == nullptr || netlist == nullptr) {
        line(device == nullptr ? "Failed to get the current device" : "Failed to get the chip's atom netlist");
        return nullptr;
    }
    line("FTCL_U2B_WRAPPER Getting netlist...");
    slot.wrapper = std::make_unique<FTCL_U2B_WRAPPER>(bundle, netlist, device);
    line("FTCL_U2B_WRAPPER Ready");
    return slot.wrapper.get();
}

namespace {
// Shared search for input and output terminals; range_of supplies the node's terminals of the
// wanted kind. It walks the flattened netlist from the start on each call and returns the first
// match.
template <class TERM, class RANGE_OF>
TERM* find_term_with_index(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term, int idx,
                           RANGE_OF range_of) {
    for (CDB_ATOM_NODE* node : wrapper.get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (hpath(node) != atom) continue;
        // Both indexes are compared as unsigned 32-bit values, so an idx of -1 matches a literal
        // index of 0xFFFFFFFF. If the node has no such terminal, the search moves on to later
        // nodes.
        for (TERM* t : range_of(node))
            if (term == t->get_wysiwyg_port_name() &&
                static_cast<std::uint32_t>(t->get_literal_index()) == static_cast<std::uint32_t>(idx))
                return t;
    }
    return nullptr;
}
}  // namespace

CDB_ATOM_ITERM* find_iterm_with_index(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term,
                                      int idx) {
    return find_term_with_index<CDB_ATOM_ITERM>(wrapper, atom, term, idx,
                                                [](CDB_ATOM_NODE* node) { return node->iterms(); });
}

CDB_ATOM_OTERM* find_oterm_with_index(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term,
                                      int idx) {
    return find_term_with_index<CDB_ATOM_OTERM>(wrapper, atom, term, idx,
                                                [](CDB_ATOM_NODE* node) { return node->oterms(); });
}

// Adds to gids without clearing it, so one vector can collect several ports. The result is true
// even when the port has no physical map and nothing was added.
bool port_map_gids(const FTCL_U2B_WRAPPER& wrapper, const CDB_ATOM_LOGICAL_PORT& port, std::vector<std::uint32_t>& gids) {
    for (const U2B2_PORT_MAP_STORE& store : wrapper.get_port_map_db()->get(port, U2B2_PORT_MAP_TYPE_PHYSICAL))
        gids.push_back(
            wrapper.get_device_util()->get_top_level_dygr_port_gid(U2B2_PORT_MAP_CONTAINER::storage_to_value(store)));
    return true;
}

// True means only that the terminal was found; gids may still be unchanged, so callers that need a
// gid must check the vector as well.
bool resolve_portmap_gids(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term, bool out,
                          int idx, std::vector<std::uint32_t>& gids) {
    if (out) {
        const CDB_ATOM_OTERM* t = find_oterm_with_index(wrapper, atom, term, idx);
        return t != nullptr && port_map_gids(wrapper, U2B2_LOGICAL_PORT_FACTORY::create(t), gids);
    }
    const CDB_ATOM_ITERM* t = find_iterm_with_index(wrapper, atom, term, idx);
    return t != nullptr && port_map_gids(wrapper, U2B2_LOGICAL_PORT_FACTORY::create(t), gids);
}

void print_bcm_atoms(std::uint32_t gid) {
    line("ftcl_rpt_bcm_atoms for gid " + std::to_string(gid));
    std::vector<CDB_ATOM_NODE*> atoms;
    PLACE_DB::get().get_atoms_in_bcm(gid, atoms);
    // The atoms are copied into a second vector because a vector of plain pointers does not
    // convert to one of const pointers.
    line("Atoms " + std::to_string(atoms.size()) + " : " +
         joined_paths(std::vector<const CDB_ATOM_NODE*>(atoms.begin(), atoms.end())));
}

// Works in two passes. The first compares each atom's location with its gid in the database and
// groups the agreeing atoms by top-level block instance; the second compares each group with the
// atoms the database lists for that block.
bool verify_placedb(const FTCL_U2B_WRAPPER& wrapper) {
    const PLACE_DB& db = PLACE_DB::get();
    // Sets in atom-id order, so that equal sets compare and print alike.
    auto by_id = [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); };
    using ATOM_SET = std::set<const CDB_ATOM_NODE*, decltype(by_id)>;
    // Filled by the first pass and only read by the second, so the first must finish before any
    // set is compared.
    std::map<std::uint32_t, ATOM_SET> by_instance;
    int bad_gids = 0;
    int bad_sets = 0;
    // An interconnect register on a routing element sits at no place block:
    // like an unplaced atom, it takes part in neither pass.
    auto at_site = [](const CDB_ATOM_NODE* atom) { return (atom->get_location_index() & ROUTE_BIT) == 0; };
    // Same condition under which the first pass files an atom, so the second pass looks only at
    // atoms that were grouped.
    auto placed_here = [&](const CDB_ATOM_NODE* atom) {
        return at_site(atom) && atom->get_location_index() == db.get_atom_gid(atom);
    };
    for (CDB_ATOM_NODE* atom : wrapper.get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        const std::uint32_t location = atom->get_location_index();
        if (!at_site(atom)) continue;
        const std::uint32_t gid = db.get_atom_gid(atom);
        if (location != gid) {
            line("PlaceDB placement mismatch " + hpath(atom) + " " + std::to_string(location) + " : " +
                 std::to_string(gid));
            ++bad_gids;
            // A mismatched atom joins no group. If the database still lists it in a block with
            // agreeing atoms, that block differs in the second pass too, and one misplaced atom
            // raises both counters.
            continue;
        }
        // try_emplace creates the set, with its comparator, for the first atom of an instance and
        // returns the existing set for later ones.
        by_instance.try_emplace(wrapper.get_device_util()->get_top_level_dbcm_instance_id(gid), by_id)
            .first->second.insert(atom);
    }
    // Runs once per atom and not once per block, so a differing block with three agreeing atoms is
    // printed three times and adds 3 to bad_sets.
    for (CDB_ATOM_NODE* atom : wrapper.get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!placed_here(atom)) continue;
        const std::uint32_t gid = db.get_atom_gid(atom);
        std::vector<CDB_ATOM_NODE*> in_block;
        db.get_atoms_in_bcm(gid, in_block);
        const ATOM_SET placedb(in_block.begin(), in_block.end(), by_id);
        auto it = by_instance.find(wrapper.get_device_util()->get_top_level_dbcm_instance_id(gid));
        if (it == by_instance.end()) {
            line("Failed to find gid " + std::to_string(gid));
            ++bad_sets;
            continue;
        }
        // The form with both end iterators also compares lengths, so a set that is merely a prefix
        // of the other counts as different. Both sets share the id order, which lines up equal
        // atoms.
        if (std::equal(it->second.begin(), it->second.end(), placedb.begin(), placedb.end())) continue;
        ++bad_sets;
        line("Mismatch at gid " + std::to_string(gid));
        std::string text = "DBCM atoms: " + joined_paths({it->second.begin(), it->second.end()});
        // The second line is left out when the database lists no atoms for the block.
        if (!placedb.empty()) text += "\nPlaceDB atoms: " + joined_paths({placedb.begin(), placedb.end()});
        line(text);
    }
    line("verify_placedb #bad_gids: " + std::to_string(bad_gids) + " #bad_sets: " + std::to_string(bad_sets));
    return bad_gids == 0 && bad_sets == 0;
}
