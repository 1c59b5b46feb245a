#pragma once
// Printers, searches and the port-map wrapper of the device commands of
// ::korvane::fitter_utilities: place blocks and sectors, routing elements,
// port maps and the placement database. Everything prints to standard
// output, one flushed line per item.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CUT_DEV_DYGR_DBCM_UTIL;
class DBCM_BUNDLE;
class DEV_DEVICE;
class DYGR_PLACE_BLOCK;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class PTI_ROUTING_ANNOTATOR;
class U2B2_PORT_MAP_DB;
struct CDB_ATOM_LOGICAL_PORT;

// ---- place blocks and sectors --------------------------------------------------

// A block with its physical implementation and sub-blocks; "NULL BLK" for
// none.
void print_place_block(const DYGR_PLACE_BLOCK* block);

// The blocks at (x, y), those at z only when z is given, each followed by
// its top-level block.
void print_place_blocks(const DYGR_PLACE_INFO* place, int x, int y, const int* z);

// The ICD ports of the blocks at (x, y, z), only those named port when it
// is not empty.
void print_block_icd_ports(const DYGR_ROUTE_INFO* route, const DYGR_PLACE_INFO* place, int x, int y, int z,
                           const std::string& port);

// The clock regions of kind 7, the LAB row 3 scan, the column coverage and
// the zipper and maximal LAB row guesses.
void print_sectors(const DYGR_PLACE_INFO* place);

// ---- routing elements ------------------------------------------------------------

// Name, length, direction, mux location, kind, label and the interconnect
// register capability of a gid; the name alone without element.
std::string describe_routing_element(const DYGR_ROUTE_INFO* route, std::uint32_t gid);
// "RtElem <gid> <description>".
void print_routing_element(const DYGR_ROUTE_INFO* route, std::uint32_t gid);

struct FTCL_PORT_DIRECTION {
    bool valid = false;   // the element is a block pin
    bool output = false;  // an output pin
};
FTCL_PORT_DIRECTION routing_element_port_direction(const DYGR_ROUTE_INFO* route, std::uint32_t gid);
// The block pin's name; "NULL" when the gid is none.
std::string routing_element_port_name(const DYGR_ROUTE_INFO* route, std::uint32_t gid);

// The gids whose element starts at (x, y), or has its mux location there.
std::vector<std::uint32_t> routing_elements_at(const DYGR_ROUTE_INFO* route, int x, int y, bool use_mux_loc);

// The routing annotator of fit_debug's report: the chip entry of the
// compiler facade at the current part's speed grade and first slow model.
// Null, after an "ERROR:" line, without a facade or chip entry.
std::unique_ptr<PTI_ROUTING_ANNOTATOR> ftcl_make_routing_annotator();

// The element kind a routing report word names (h1 ... v8, case ignored);
// every other word names the LAB routing elements (282).
DEV_ELEMENT_ENUM routing_report_element(const std::string& word);
// One line per element of the word's kind; with detail, the delays from
// each fan-in through the element to each fan-out.
void print_routing_report(const DYGR_ROUTE_INFO* route, PTI_ROUTING_ANNOTATOR* annotator, const std::string& word,
                          bool detail);

// ---- port maps and the placement database -----------------------------------------

// The atom netlist, port maps and device utility that the port-map and
// placement commands read, made on first use. It remembers the bundle and
// netlist it was made for and is made again when others are current.
class FTCL_U2B_WRAPPER {
public:
    // The wrapper of the current bundle and netlist; null (after printing
    // why) when there is no bundle or no netlist to read. Tried again on
    // the next call.
    static FTCL_U2B_WRAPPER* instance();

    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    const U2B2_PORT_MAP_DB* get_port_map_db() const { return m_port_map_db; }
    const CUT_DEV_DYGR_DBCM_UTIL* get_device_util() const { return m_device_util.get(); }

    FTCL_U2B_WRAPPER(const DBCM_BUNDLE* bundle, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device);
    ~FTCL_U2B_WRAPPER();
    FTCL_U2B_WRAPPER(const FTCL_U2B_WRAPPER&) = delete;
    FTCL_U2B_WRAPPER& operator=(const FTCL_U2B_WRAPPER&) = delete;

private:
    const DBCM_BUNDLE* m_bundle;
    const DEV_DEVICE* m_device;
    CDB_ATOM_NETLIST* m_netlist;
    const U2B2_PORT_MAP_DB* m_port_map_db;
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> m_device_util;
};

// The input (output) terminal named term with port index idx of the atom
// whose hierarchical path is atom; null when none.
CDB_ATOM_ITERM* find_iterm_with_index(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term,
                                      int idx);
CDB_ATOM_OTERM* find_oterm_with_index(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term,
                                      int idx);
// Appends the routing-graph gids of the port's physical port maps.
bool port_map_gids(const FTCL_U2B_WRAPPER& wrapper, const CDB_ATOM_LOGICAL_PORT& port, std::vector<std::uint32_t>& gids);
// Finds the terminal and collects its gids; false without terminal.
bool resolve_portmap_gids(const FTCL_U2B_WRAPPER& wrapper, const std::string& atom, const std::string& term, bool out,
                          int idx, std::vector<std::uint32_t>& gids);
// "Atoms <n> : <paths>" of the block of gid in the placement database.
void print_bcm_atoms(std::uint32_t gid);
// Checks the placement database against the atoms' locations and the
// blocks' atoms; true when nothing differs.
bool verify_placedb(const FTCL_U2B_WRAPPER& wrapper);
