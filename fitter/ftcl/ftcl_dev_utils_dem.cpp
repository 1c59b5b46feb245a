/*
 * Compares the delay estimation model with the optimistic-delay search over LAB outputs and the
 * LEIMs they reach. A process-wide wrapper ties the model to the current netlist and is rebuilt
 * when the netlist or device changes. The comparator borrows that wrapper and the shared searcher,
 * turns port names into z positions and data inputs, and asks both sides for a delay per pair. The
 * ratios go into a histogram, which is printed at the end of a completed run. A comparator holds
 * pointers into the netlist and device, so it must not outlive either.
 */
#include "fitter/ftcl/ftcl_dev_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/hdb.h"
#include "suite/sym/dsym.h"

// ---- wrapper ----

CDB_CHIP_DB_ENTRY* ftcl_facade_chip_db_entry(CMP_FACADE* facade) {
    // A null facade or a facade without a compile entry gives null, which callers report as a
    // missing chip entry.
    CDB_CMP_ENTRY* entry = facade != nullptr ? facade->get_cmp_entry() : nullptr;
    return entry != nullptr ? entry->get_db_entries()->get_chip_db_entry() : nullptr;
}

namespace {

// Holds the process-wide wrapper; destroyed when the library unloads.
std::unique_ptr<FTCL_DEM_WRAPPER>& wrapper_slot() {
    // Built on the first call and handed out by reference, so instance() can empty and refill the
    // one slot.
    static std::unique_ptr<FTCL_DEM_WRAPPER> slot;
    return slot;
}

}  // namespace

FTCL_DEM_WRAPPER* FTCL_DEM_WRAPPER::instance() {
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    CDB_CHIP_DB_ENTRY* chip = ftcl_facade_chip_db_entry(facade);
    if (chip == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return nullptr;
    }
    // Replacing the slot's content destroys the previous wrapper, so a pointer from an earlier
    // call is dead once the netlist or device has changed. Ask again instead of keeping it across
    // such a change.
    std::unique_ptr<FTCL_DEM_WRAPPER>& slot = wrapper_slot();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The wrapper points into the netlist and device it was made for.
    if (slot && (slot->m_netlist != chip->get_atom_netlist() || slot->m_device != device)) slot.reset();
    if (!slot) {
        ftcl_print_line("Getting netlist...");
        slot = std::make_unique<FTCL_DEM_WRAPPER>(facade, chip->get_atom_netlist(), device);
    }
    // The model may have been shut down and made again since.
    slot->m_dem = PTI_DEM::get_instance(facade, 0);
    return slot.get();
}

// The model pointer is fetched before the option is read, because enable_p2p() calls through it.
// The option is off by default.
FTCL_DEM_WRAPPER::FTCL_DEM_WRAPPER(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device)
    : m_netlist(netlist), m_dem(nullptr), m_device(device) {
    ftcl_print_line("Getting DEM...");
    m_dem = PTI_DEM::get_instance(facade, 0);
    std::ostringstream ready;
    ready << "FTCL_DEM_WRAPPER ready. _dem " << static_cast<const void*>(m_dem);
    ftcl_print_line(ready.str());
    if (cfg_is_on("pti_dem_optdly", false)) {
        ftcl_print_line("FTCL_DEM_WRAPPER enabling p2p mode from ini");
        enable_p2p();
    }
}

void FTCL_DEM_WRAPPER::enable_p2p() {
    m_dem->set_mode(-2, 1);
    ftcl_print_line("Error: This p2p support in dem is WIP.");
}

// Like enable_p2p(), this needs m_dem to be set; the two calls differ in the first argument only.
void FTCL_DEM_WRAPPER::disable_p2p() { m_dem->set_mode(-3, 1); }

CDB_ATOM_ITERM* find_iterm_by_name(const FTCL_DEM_WRAPPER& dem, const std::string& atom, const std::string& term) {
    if (dem.get_netlist() == nullptr) return nullptr;
    // An atom whose path matches but which lacks the terminal does not end the scan; later nodes
    // are still tried.
    for (CDB_ATOM_NODE* node : dem.get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (node->get_instance_name() == nullptr || node->get_instance_name()->get_hpath_to_root() != atom) continue;
        for (CDB_ATOM_ITERM* t : node->iterms())
            if (term == t->get_wysiwyg_port_name()) return t;
    }
    return nullptr;
}

bool dem_estimate_delay(const FTCL_DEM_WRAPPER& dem, PTI_DEM::DELAY& out, CDB_ATOM_ITERM* iterm,
                        std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_z, std::uint32_t dst_x,
                        std::uint32_t dst_y, std::uint32_t dst_z, bool debug) {
    PTI_DEM* model = dem.get_dem();
    // The refresh comes before the terminals are prepared and the estimate is made, so both work
    // on the current netlist state.
    if (model->needs_refresh()) model->refresh();
    model->prepare_terminals({iterm}, true);
    const int sx = static_cast<int>(src_x);
    const int sy = static_cast<int>(src_y);
    const int dx = static_cast<int>(dst_x);
    const int dy = static_cast<int>(dst_y);
    // Each end point is passed twice, as (sx, sy, sx, sy) and (dx, dy, dx, dy), followed by its z.
    // The result lands in `out`, which callers should read only after a true return.
    return model->estimate_delay(&out, iterm, 0, sx, sy, sx, sy, static_cast<int>(src_z), dx, dy, dx, dy,
                                 static_cast<int>(dst_z), 0, debug);
}

// ---- comparator ----

namespace {

// The decimal numbers in a text, in order (what the pattern "[0-9]+" finds).
std::vector<unsigned long> numbers_in(const std::string& text) {
    // "leimc0[5]" gives 0 and 5; a text without digits gives an empty list. A number too large to
    // extend sticks at 4294967295 instead of wrapping: in 12345678901 the last digit finds
    // 1234567890, which is above 429496729. Such a value then fails the table bound in
    // get_labout_z.
    std::vector<unsigned long> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        unsigned long n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            n = n > 429496729ul ? 4294967295ul : n * 10 + static_cast<unsigned long>(text[i] - '0');
        numbers.push_back(n);
    }
    return numbers;
}

// The port name of a LAB pin element (its owner by kind and index).
bool lab_port_name(const DYGR_ROUTE_INFO& route, const DYGR_ROUTE_ELEMENT& element, std::string* name) {
    DEV_ELEMENT_ENUM owner = DEV_ELEMENT_INVALID;
    int port_type = 0;
    // The name may be filled even when the owner is another element, so use it only after a true
    // return.
    return route.get_port_owner(element.get_element_enum(), element.get_index(), &owner, &port_type, name) &&
           owner == DEV_ELEMENT_LAB;
}

// Indexed by port number. Ports come in pairs with one z value skipped between pairs: port n has z
// 3 * (n / 2) + 1 + n % 2, so port 5 has 8 and port 19 has 29.
constexpr std::uint32_t LABOUT_Z[20] = {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23, 25, 26, 28, 29};

}  // namespace

std::unique_ptr<FTCL_DEM_COMPARATOR> FTCL_DEM_COMPARATOR::create() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) {
        ftcl_error_line("no device is loaded");
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used here. An early return below frees
    // the half-filled object.
    std::unique_ptr<FTCL_DEM_COMPARATOR> c(new FTCL_DEM_COMPARATOR());
    c->m_route = device->get_die_info()->get_dygr_die_info()->get_route_info();
    c->m_place = device->get_die_info()->get_dygr_die_info()->get_place_info();
    // The wrapper must exist before the data inputs are looked up, since they are found in its
    // netlist.
    c->m_dem = FTCL_DEM_WRAPPER::instance();
    if (c->m_dem == nullptr) return nullptr;
    c->m_search = FTCL_OPTDLY::instance(false);
    if (c->m_search == nullptr) return nullptr;
    c->m_lab = device_element_from_name("LAB");
    // device_element_from_name answers an unknown name with the generic element, so testing for
    // the invalid value alone would let a device without LABs through.
    if (c->m_lab == DEV_ELEMENT_INVALID || c->m_lab == dsym_get_generic_dev_element_enum()) {
        ftcl_error_line("the device has no LAB element");
        return nullptr;
    }
    // Fills DATAA to DATAF in order; leim_input relies on index i here matching entry i of its
    // name table.
    for (int i = 0; i < 6; ++i) {
        const std::string port = std::string("DATA") + static_cast<char>('A' + i);
        c->m_data_inputs[i] = find_iterm_by_name(*c->m_dem, "reduce_and_0", port);
        if (c->m_data_inputs[i] == nullptr) {
            ftcl_error_line("no atom reduce_and_0 with an input " + port);
            return nullptr;
        }
    }
    return c;
}

DEV_GID FTCL_DEM_COMPARATOR::find_lab_block(std::uint32_t x, std::uint32_t y) const {
    // is_block is tested first so that the element is read only for ids that are blocks. The first
    // LAB at the location wins.
    for (DEV_GID id : m_place->get_block_ids(static_cast<int>(x), static_cast<int>(y)))
        if (m_place->is_block(id) && m_place->get_element(id) == m_lab) return id;
    return DEV_ILLEGAL_GLOBAL_ID;
}

std::vector<DEV_GID> FTCL_DEM_COMPARATOR::get_comp_blk_outs(std::uint32_t x, std::uint32_t y) const {
    const DEV_GID block = find_lab_block(x, y);
    std::cout << "getCompBlkOuts blkId " << block << " "
              << (block != DEV_ILLEGAL_GLOBAL_ID ? m_place->get_block_type_name(block) : std::string("NULL"))
              << std::endl;
    if (block == DEV_ILLEGAL_GLOBAL_ID) {
        std::cout << "getCompBlkOuts failed to find blk at (" << x << "," << y << ")" << std::endl;
        return {};
    }
    std::vector<DEV_GID> gids;
    // Only names containing "laboutt" pass, so compare() starts its searches from these outputs
    // alone. A location without a LAB gives an empty list, which compare() simply steps over.
    for (const std::string& name : m_route->get_block_port_names(block, DYGR_PORT_OUT))
        if (name.find("laboutt") != std::string::npos)
            gids.push_back(m_route->get_block_icd_port_gid(block, DYGR_PORT_OUT, name.c_str()));
    return gids;
}

// Two failures are kept apart: NO_Z alone means the element is no LAB output and is skipped, while
// NO_Z with *beyond_table set makes compare() stop.
std::uint32_t FTCL_DEM_COMPARATOR::get_labout_z(const DYGR_ROUTE_ELEMENT* element, bool* beyond_table) const {
    *beyond_table = false;
    std::string name;
    if (!lab_port_name(*m_route, *element, &name)) return NO_Z;
    std::uint32_t base;
    // The bracket is part of the match, so a name without an index gets no z. Bottom outputs start
    // 30 higher, which keeps them clear of the top ones, whose highest z is 29: "laboutb[3]" gives
    // 30 + 5 = 35.
    if (name.find("laboutt[") != std::string::npos) base = 0;
    else if (name.find("laboutb[") != std::string::npos) base = 30;
    else return NO_Z;
    const std::vector<unsigned long> numbers = numbers_in(name);
    if (numbers.empty()) return NO_Z;
    const unsigned long n = numbers.front();
    // Checked before the table is read; ports 0 to 19 have an entry.
    if (n >= std::size(LABOUT_Z)) {
        *beyond_table = true;
        return NO_Z;
    }
    const std::uint32_t z = base + LABOUT_Z[n];
    std::cout << "getLaboutZ " << name << " z: " << z << std::endl;
    return z;
}

CDB_ATOM_ITERM* FTCL_DEM_COMPARATOR::leim_input(const DYGR_ROUTE_ELEMENT* element, std::uint32_t* z) const {
    std::string name;
    if (!lab_port_name(*m_route, *element, &name)) return nullptr;
    // Same order as m_data_inputs: "leimc0[5]" matches entry 2, so it feeds DATAC, and its z is 6
    // * 5 = 30. Taking the first number would give 0, from the "c0". *z is written only when an
    // input is found.
    static const char* const kinds[6] = {"leima[", "leimb[", "leimc0[", "leimd0[", "leime[", "leimf["};
    CDB_ATOM_ITERM* input = nullptr;
    for (int i = 0; i < 6 && input == nullptr; ++i)
        if (name.find(kinds[i]) != std::string::npos) input = m_data_inputs[i];
    if (input == nullptr) return nullptr;
    // The last number of the name counts: "leimc0[5]" is pin 5.
    const std::vector<unsigned long> numbers = numbers_in(name);
    *z = static_cast<std::uint32_t>(6 * (numbers.empty() ? 0 : numbers.back()));
    return input;
}

bool FTCL_DEM_COMPARATOR::compare(std::uint32_t x1, std::uint32_t x2, std::uint32_t y1, std::uint32_t y2, int wx,
                                  int wy, bool debug) {
    // Each run starts from zero. A run that stops with an error leaves the counts gathered so far
    // and prints no histogram.
    m_histogram.assign(BINS, 0);
    // Clipped to the die, counted in 64 bits: no endless loop at the top of the range.
    const std::uint64_t x_end = std::min<std::uint64_t>(x2, static_cast<std::uint64_t>(m_route->get_nx()) - 1);
    const std::uint64_t y_end = std::min<std::uint64_t>(y2, static_cast<std::uint64_t>(m_route->get_ny()) - 1);
    const std::int64_t win_x = wx;
    const std::int64_t win_y = wy;
    // The search window is one wider than the requested one in each direction; the distance test
    // in the loop drops what lies in that margin. Adding in 64 bits and capping keeps a window of
    // INT32_MAX from overflowing.
    const std::int32_t search_wx = static_cast<std::int32_t>(std::min<std::int64_t>(win_x + 1, INT32_MAX));
    const std::int32_t search_wy = static_cast<std::int32_t>(std::min<std::int64_t>(win_y + 1, INT32_MAX));
    for (std::uint64_t x = x1; x <= x_end; ++x)
        for (std::uint64_t y = y1; y <= y_end; ++y)
            for (DEV_GID g : get_comp_blk_outs(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))) {
                const DYGR_ROUTE_ELEMENT* ge = m_route->get_route_element(g);
                if (ge == nullptr) continue;
                bool beyond = false;
                const std::uint32_t z = get_labout_z(ge, &beyond);
                if (beyond) {
                    ftcl_error_line("LAB output " + m_route->get_name(g) + " has a port number beyond the z table");
                    return false;
                }
                if (z == NO_Z) continue;
                // The searcher is shared and holds one search at a time, so this one is drained
                // before the next output starts.
                m_search->start_search(g, search_wx, search_wy);
                FTCL_OPTDLY_DELAY d;
                std::uint32_t t = 0;
                while (m_search->next_reachable(d, t)) {
                    const DYGR_ROUTE_ELEMENT* te = m_route->get_route_element(t);
                    const std::int64_t tx = te->get_x();
                    const std::int64_t ty = te->get_y();
                    // Both limits are inclusive: with wx 3 a source at x 10 accepts targets from x
                    // 7 to 13.
                    if (std::llabs(static_cast<std::int64_t>(x) - tx) > win_x ||
                        std::llabs(static_cast<std::int64_t>(y) - ty) > win_y)
                        continue;
                    std::uint32_t tz = 0;
                    CDB_ATOM_ITERM* input = leim_input(te, &tz);
                    if (input == nullptr) continue;
                    PTI_DEM::DELAY dem;
                    // A pair the model cannot estimate is left out and does not end the run. The
                    // model's own debug flag stays false; `debug` here controls just the line
                    // printed per pair.
                    if (!dem_estimate_delay(*m_dem, dem, input, static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), z, static_cast<std::uint32_t>(tx),
                                            static_cast<std::uint32_t>(ty), tz, false))
                        continue;
                    // The larger of two delays stands for each side, so the ratio compares worst
                    // case with worst case.
                    const float dem_w = std::max(dem.values[2], dem.values[3]);
                    const float opt_w = std::max(d.d0, d.d1);
                    // A pair without a positive optimistic delay, or with a
                    // ratio that is negative or not finite, has no bin.
                    const double ratio = static_cast<double>(dem_w) * 100.0 / static_cast<double>(opt_w);
                    // Fractions are cut off and larger ratios share the last bin: a model delay of
                    // 150 against 120 counts in bin 125, 99.9 percent in bin 99, and 350 percent
                    // in bin 200. The tests come before the cast because converting a negative or
                    // non-finite double to an index is undefined.
                    if (opt_w > 0.0f && std::isfinite(ratio) && ratio >= 0.0)
                        ++m_histogram[static_cast<std::size_t>(std::min(ratio, 200.0))];
                    if (debug)
                        std::cout << g << " " << t << " (" << x << "," << y << "," << z << ") -> (" << tx << "," << ty
                                  << "," << tz << ") optW " << opt_w << " demW " << dem_w << " " << t << std::endl;
                }
            }
    // Empty bins are printed too, so the output has the same number of lines for every completed
    // run, even when the ranges miss the die.
    for (int i = 0; i < BINS; ++i) std::cout << i << " " << m_histogram[i] << std::endl;
    return true;
}
