#pragma once
// Cell-speed library: the table timing model of interconnect delays, for
// clients that time a netlist without placement (behaving).
#include <cstdint>
#include <unordered_map>

#include "suite/dev/dev_vocabulary.h"

// The atom-netlist flavour of the cell-speed library's templates.
struct CSU_ATOM_NETLIST_TYPES {};

// One interconnect element of the table: a kind of connection and its
// delay at the slow corner, in picoseconds.
class CSU_IC_ELEMENT {
public:
    explicit CSU_IC_ELEMENT(int delay_ps) : m_delay_ps(delay_ps) {}
    int get_delay() const { return m_delay_ps; }

private:
    int m_delay_ps;
};

template <class TYPES>
class CSU_TABLE_TIMING_MODEL;

// The table is the architecture's: a connection between two unplaced atoms
// takes the timing netlist's unplaced estimate (a + b x the typical
// distance) of the current device's first slow corner, whatever the key.
template <>
class CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES> {
public:
    // Reads the current device's delay tables; false (the table stays empty)
    // without a device or a slow corner. The three flags are the library's
    // and not looked at. Journal "CSU_TABLE_TIMING_MODEL::initialize(<family>,
    // <device>, <b>, <b>, <b>) -> <b>".
    bool initialize(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM device, bool a, bool b, bool c);
    bool is_initialized() const { return m_initialized; }
    // The element of connections from an atom type's output port usage to
    // an atom type's input port type; null before initialize.
    const CSU_IC_ELEMENT* get_ic_delay(std::uint32_t src_atom_type, std::uint32_t src_port_usage,
                                       std::uint32_t dst_atom_type, std::uint32_t dst_port_type);

private:
    bool m_initialized = false;
    int m_delay_ps = 0;
    std::unordered_map<std::uint64_t, CSU_IC_ELEMENT> m_elements;
};
