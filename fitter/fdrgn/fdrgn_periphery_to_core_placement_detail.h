#pragma once
// What the two source files of the periphery-core transfer placer share:
// constants of the device and the netlist (internal linkage: an inline
// variable would become a unique symbol and keep the library loaded), and
// small atom helpers.
#include <cstdint>
#include <string>

#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace p2c_detail {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_periphery_to_core_placement";
constexpr unsigned FAMILY_CORVEL = 50;
constexpr std::uint32_t ELEMENT_BIT = 0x80000000u;
constexpr int TOP_LEVEL_GRAPH_CRF = 2;
constexpr int KIND_P2C_TIMING = 47;
constexpr int KIND_NONE = 3;
// Register ports.
constexpr std::uint32_t PORT_DATA_IN = 20;
constexpr std::uint32_t PORT_DATA_OUT = 10;
constexpr std::uint32_t PORT_CLK = 7;
constexpr std::uint32_t ELEMENT_FF = 643;
constexpr int ASSIGNMENT_UIB_ESRAM_TRANSFER = 840;

static inline void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

static inline bool is_placed(const CDB_ATOM_NODE* atom) { return atom != nullptr && atom->get_location_element() != 0; }
static inline CDB_ATOM_NODE* source_atom(const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr || iterm->is_vcc_or_gnd()) return nullptr;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    return source == nullptr ? nullptr : source->get_node();
}
static inline std::string name_of(const CDB_ATOM_NODE* atom) { return atom->get_string_hpath(); }
static inline int id_of(const CDB_ATOM_NODE* atom) { return static_cast<int>(atom->get_id()); }
static inline bool is_routing_element_value(std::uint32_t value) {
    return (value & ELEMENT_BIT) != 0 && value != 0xFFFFFFFFu;
}

}  // namespace p2c_detail
