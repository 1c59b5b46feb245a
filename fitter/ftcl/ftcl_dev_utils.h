#pragma once
// Utility singletons, searches and printers of the fitter utility commands,
// and the small routines that several commands share. Each topic has its
// own block.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "suite/dev/dev_vocabulary.h"
#include "suite/timing/pti.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class DEV_DEVICE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_ELEMENT;
class DYGR_ROUTE_INFO;
class FTCL_OPTDLY;

// ---- shared routines ----

// The device element of a name, looked up case-insensitively in the device
// location-element namespace; the generic element for a name that names
// none (an empty one included). A symbol of another namespace is an
// internal error. (device_element_name is in h/dsym_dev_element_enum_sys.h.)
DEV_ELEMENT_ENUM device_element_from_name(const std::string& name);

// The mux location of a routing element: its (x, y), moved by its length
// along x for direction 1 (LEFT) and along y for direction 4 (DOWN).
struct FTCL_MUX_LOC {
    int x;
    int y;
};
FTCL_MUX_LOC routing_element_mux_loc(const DYGR_ROUTE_ELEMENT& element);

// "LEFT", "RIGHT", "UP", "DOWN" for 1 to 4, else "NODIR".
const char* direction_name(int direction);

// ---- netlist commands ----

// Prints every atom of the netlist in hierarchical order with its input and
// output terminals (fit_rpt_summary -netlist).
void print_atom_netlist(CDB_ATOM_NETLIST* netlist);

// ---- delay estimation model ----

// The chip database entry of a compiler facade (null when none).
CDB_CHIP_DB_ENTRY* ftcl_facade_chip_db_entry(CMP_FACADE* facade);

// The process-wide holder of the chip entry's atom netlist and the delay
// estimation model.
class FTCL_DEM_WRAPPER {
public:
    // The wrapper of the current compiler facade's atom netlist, made on
    // first use and made again when another netlist or device is current.
    // Null, after an "ERROR:" line, without facade or chip database entry
    // (the next call tries again).
    static FTCL_DEM_WRAPPER* instance();

    // Point-to-point mode of the model; switching it on says it is not done.
    void enable_p2p();
    void disable_p2p();

    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    PTI_DEM* get_dem() const { return m_dem; }

    FTCL_DEM_WRAPPER(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device);

private:
    CDB_ATOM_NETLIST* m_netlist;
    PTI_DEM* m_dem;
    const DEV_DEVICE* m_device;  // what the wrapper was made for
};

// The first input terminal named `term` of the atom whose hierarchical path
// is `atom` (both exact), over the wrapper's netlist across the hierarchy;
// null when none.
CDB_ATOM_ITERM* find_iterm_by_name(const FTCL_DEM_WRAPPER& dem, const std::string& atom, const std::string& term);

// One estimate of the model into `iterm`, from (src_x, src_y, src_z) to
// (dst_x, dst_y, dst_z), refreshing the model first when the netlist changed.
bool dem_estimate_delay(const FTCL_DEM_WRAPPER& dem, PTI_DEM::DELAY& out, CDB_ATOM_ITERM* iterm,
                        std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_z, std::uint32_t dst_x,
                        std::uint32_t dst_y, std::uint32_t dst_z, bool debug);

// One fit_rpt_dem_cmp run: the model's delay from every top LAB output to
// every LEIM the optimistic search reaches near it, against the search's
// delay, as a histogram of their ratio in percent (bins 0 .. 200).
class FTCL_DEM_COMPARATOR {
public:
    static constexpr std::uint32_t NO_Z = 2147483647u;
    static constexpr int BINS = 201;

    // Null, after an "ERROR:" line, without device, DEM wrapper, searcher,
    // LAB element or the six data inputs of "reduce_and_0".
    static std::unique_ptr<FTCL_DEM_COMPARATOR> create();

    // x and y ranges inclusive, clipped to the die. Returns false, after an
    // "ERROR:" line, when a LAB output's port number is beyond the z table.
    bool compare(std::uint32_t x1, std::uint32_t x2, std::uint32_t y1, std::uint32_t y2, int wx, int wy, bool debug);

    // The pieces of a comparison.
    std::vector<DEV_GID> get_comp_blk_outs(std::uint32_t x, std::uint32_t y) const;
    DEV_GID find_lab_block(std::uint32_t x, std::uint32_t y) const;
    // z of a LAB output element, NO_Z when it is none; *beyond_table when
    // its port number has no z.
    std::uint32_t get_labout_z(const DYGR_ROUTE_ELEMENT* element, bool* beyond_table) const;
    // The data input a LEIM feeds (null when none) and its z.
    CDB_ATOM_ITERM* leim_input(const DYGR_ROUTE_ELEMENT* element, std::uint32_t* z) const;

    const std::vector<std::uint32_t>& histogram() const { return m_histogram; }

private:
    FTCL_DEM_COMPARATOR() = default;

    const DYGR_PLACE_INFO* m_place = nullptr;
    const DYGR_ROUTE_INFO* m_route = nullptr;
    FTCL_OPTDLY* m_search = nullptr;
    FTCL_DEM_WRAPPER* m_dem = nullptr;
    DEV_ELEMENT_ENUM m_lab = DEV_ELEMENT_INVALID;
    CDB_ATOM_ITERM* m_data_inputs[6] = {};
    std::vector<std::uint32_t> m_histogram;
};

// ---- optimistic-delay search ----

// The timing model the utilities annotate with: the current device's family,
// its part's speed grade, kind 0 and the loaded slow corner.
TDB_TIMING_MODEL ftcl_current_timing_model(const DEV_DEVICE& device);

// Seconds as integer picoseconds, halves away from zero; the missing-delay
// value as -2147483647.
int ftcl_delay_ps(float seconds);

struct FTCL_OPTDLY_NODE {
    float d0;
    float d1;
    std::int32_t node;
    std::uint32_t parent;  // gid reached from; DEV_ILLEGAL_GLOBAL_ID for the start
};

struct FTCL_OPTDLY_PATH_ENTRY {
    float d0;
    float d1;
    std::uint32_t gid;
};
// From the target back to the start element.
using FTCL_OPTDLY_PATH = std::vector<FTCL_OPTDLY_PATH_ENTRY>;

struct FTCL_OPTDLY_DELAY {
    float d0 = 0.0f;
    float d1 = 0.0f;
};

class FTCL_OPTDLY {
public:
    // The process-wide searcher, made on first use for the current device
    // (with a routing annotator unless ntd_mode; a searcher made in NTD mode
    // gets its annotator when asked without it), made again when another
    // device is current (the last search goes). Null, after an "ERROR:"
    // line, without device, or without facade or chip database entry for
    // the annotator.
    static FTCL_OPTDLY* instance(bool ntd_mode);

    void start_search(std::uint32_t gid, std::int32_t wx, std::int32_t wy);
    bool next_reachable(FTCL_OPTDLY_DELAY& delay, std::uint32_t& gid);
    bool get_stored_path(std::uint32_t gid, FTCL_OPTDLY_PATH& path) const;
    bool xlatePath(std::uint32_t gid, std::int32_t dx, std::int32_t dy, FTCL_OPTDLY_PATH& path) const;
    FTCL_OPTDLY_DELAY start_delay(std::uint32_t gid) const;
    bool in_bbox(const DYGR_ROUTE_ELEMENT* element) const;

    const DYGR_ROUTE_INFO* route_info() const { return m_route; }
    const PTI_ROUTING_ANNOTATOR* annotator() const { return m_annotator.get(); }
    // Nodes popped by next_reachable since the searcher was made (bench).
    std::uint64_t popped_count() const { return m_popped; }

    FTCL_OPTDLY(const DEV_DEVICE& device, std::unique_ptr<PTI_ROUTING_ANNOTATOR> annotator);
    ~FTCL_OPTDLY();
    FTCL_OPTDLY(const FTCL_OPTDLY&) = delete;
    FTCL_OPTDLY& operator=(const FTCL_OPTDLY&) = delete;

private:
    static constexpr std::uint32_t BLOCK_NODES = 2048;
    static constexpr std::uintptr_t POPPED = 1;

    FTCL_OPTDLY_NODE* allocate();
    void reset_pool();
    FTCL_OPTDLY_NODE* entry(std::int32_t node) const {
        return reinterpret_cast<FTCL_OPTDLY_NODE*>(m_table[node] & ~POPPED);
    }
    bool popped(std::int32_t node) const { return (m_table[node] & POPPED) != 0; }
    void push(FTCL_OPTDLY_NODE* n);
    FTCL_OPTDLY_NODE* pop();

    // Node pool: blocks of BLOCK_NODES, the used count of the last, a free list.
    std::vector<std::unique_ptr<FTCL_OPTDLY_NODE[]>> m_blocks;
    std::uint32_t m_used = BLOCK_NODES;
    std::vector<FTCL_OPTDLY_NODE*> m_free;
    // One entry per routing-graph node: the node's search node, the low bit
    // marking it popped.
    std::vector<std::uintptr_t> m_table;
    std::uint32_t m_start = DEV_ILLEGAL_GLOBAL_ID;
    std::int32_t m_wx = 0;
    std::int32_t m_wy = 0;
    std::int32_t m_x_lo = 0;
    std::int32_t m_x_hi = 0;
    std::int32_t m_y_lo = 0;
    std::int32_t m_y_hi = 0;
    const DYGR_PLACE_INFO* m_place;
    const DYGR_ROUTE_INFO* m_route;
    std::unique_ptr<PTI_ROUTING_ANNOTATOR> m_annotator;
    std::vector<FTCL_OPTDLY_NODE*> m_open;  // min-heap on max(d0, d1)
    std::uint64_t m_popped = 0;

    friend class FTCL_OPTDLY_HOLDER;
    const DEV_DEVICE* m_device;  // what the searcher was made for
};

// "[" d0 "," d1 "] "
void print_delay_pair(std::ostream& out, float d0, float d1);
// One line per entry from the start element to the target.
void print_stored_path(std::ostream& out, const DYGR_ROUTE_INFO& route, const FTCL_OPTDLY_PATH& path);
// The fan-out (downhill) or fan-in (uphill) tree of gid, level by level.
void print_downhill_connectivity(std::ostream& out, const FTCL_OPTDLY& search, std::uint32_t gid,
                                 std::uint32_t levels, bool delay);
void print_uphill_connectivity(std::ostream& out, const FTCL_OPTDLY& search, std::uint32_t gid,
                               std::uint32_t levels, bool delay);
