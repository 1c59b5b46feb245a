#pragma once
// Compiler utility library: properties of MAC atoms (modes, port widths,
// signedness, natural widths, input-register clocks and enables), kept as
// parameters of the atom parameter store (suite/cdb/cga.h). Behaving.
#include <cstdint>

class CDB_ATOM_NODE;

using DB_INPUT_PORT_TYPE = std::uint32_t;
using DB_OUTPUT_PORT_TYPE = std::uint32_t;
// MAC modes 0..34; 9 is the 27x27 mode.
using CDB_MAC_MODE_ENUM = std::uint32_t;

class CUT_MAC_UNIFIED_UTIL {
public:
    CUT_MAC_UNIFIED_UTIL() = default;
    virtual ~CUT_MAC_UNIFIED_UTIL() = default;

    // The MAC's mode (0 when not set). The stand-in has no derived modes:
    // the basic mode is the mode.
    CDB_MAC_MODE_ENUM get_mode(const CDB_ATOM_NODE* mac) const;
    CDB_MAC_MODE_ENUM get_basic_mode(const CDB_ATOM_NODE* mac) const;
    void set_basic_mode(const CDB_ATOM_NODE* mac, CDB_MAC_MODE_ENUM mode);

    // Widths in bits (0 when not set); the natural width is the width the
    // mode expects of the port.
    unsigned get_input_port_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const;
    void set_input_port_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned width);
    unsigned get_input_port_natural_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const;
    unsigned get_output_port_width(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port) const;
    void set_output_port_width(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, unsigned width);
    bool is_signed_input_port(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const;

    // 0: the input registers name their clocks; otherwise they name clock
    // enables (of one shared clock).
    int get_mac_clk_param_type(const CDB_ATOM_NODE* mac) const;
    // Clock of a port's input register: 0 none, k the MAC's clock input 7[k-1].
    int get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const;
    void set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock);
    // Clock enable k of a port (only k = 0 is modelled; the gate node is not
    // used): 0 none, e the MAC's enable input 8[e-1].
    int get_input_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE* gate, DB_INPUT_PORT_TYPE port,
                                    int k) const;
    void set_input_port_clock_enable(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int enable, int k);
};

// Marks the observable outputs of a MAC for the later flow. Recording:
// journal "cut_add_observable_oterms(<atom path>)".
void cut_add_observable_oterms(CDB_ATOM_NODE* mac);
