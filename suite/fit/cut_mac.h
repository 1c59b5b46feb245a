#pragma once
// Compiler utility library: properties of MAC atoms (modes, port widths,
// signedness, natural widths, input-register clocks and enables, multiplier
// count, pre-adder and coefficient use, clear type, operand sources), kept
// as parameters of the atom parameter store (suite/cdb/cga.h). Behaving.
#include <cstdint>
#include <utility>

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
    void set_signed_input_port(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, bool is_signed);

    // 0: the input registers name their clocks; otherwise they name clock
    // enables (of one shared clock).
    int get_mac_clk_param_type(const CDB_ATOM_NODE* mac) const;
    // Clock of a port's input register: 0 none, k the MAC's clock input 7[k-1].
    int get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) const;
    void set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock);
    // Clock enable of a port's register k (k = 0 the input register; the
    // gate node is not used): 0 none, e the MAC's enable input 8[e-1].
    int get_input_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE* gate, DB_INPUT_PORT_TYPE port,
                                    int k) const;
    void set_input_port_clock_enable(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int enable, int k);

    // ---- DSP block merging ----
    // Clock of the port's register k (k = 0 is the input register above;
    // k >= 1 the pipeline registers behind it): 0 none.
    int get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int k) const;
    void set_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock, int k);
    // Clock and clock enable of an output port's register: 0 none.
    int get_output_port_clock(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port) const;
    int get_output_port_clock_enable(const CDB_ATOM_NODE* mac, const CDB_ATOM_NODE* gate,
                                     DB_OUTPUT_PORT_TYPE port) const;
    // Multiplier elements of the MAC (1 when not set).
    unsigned get_num_of_mult_elements(const CDB_ATOM_NODE* mac) const;
    // Chain-out adder and accumulator capability, from the mode: every MAC
    // but a one-multiplier MAC in mode 2 can carry them.
    bool can_have_chainout_adder(const CDB_ATOM_NODE* mac) const;
    bool can_have_chainout_accum(const CDB_ATOM_NODE* mac) const;
    bool is_preadder_used(const CDB_ATOM_NODE* mac) const;
    bool is_coefficient_used(const CDB_ATOM_NODE* mac) const;
    bool is_preadder_subtract(const CDB_ATOM_NODE* mac, int multiplier) const;
    void set_preadder_subtract(const CDB_ATOM_NODE* mac, int multiplier, bool subtract);
    // Clear type (0 when not set).
    int get_clear_type(const CDB_ATOM_NODE* mac) const;
    // The two operand sources of a multiplier (0 when not set).
    std::pair<int, int> get_operand_sources(const CDB_ATOM_NODE* mac, int multiplier) const;
    void set_operand_sources(const CDB_ATOM_NODE* mac, int multiplier, int first, int second);
    // Output port type of the observable output of input port's register k
    // (ports 408, 409, 410, 411, 3043, 3364, 3045, 3048; k 0 to 24);
    // CUT_MAC_NO_PORT for any other.
    DB_OUTPUT_PORT_TYPE get_observable_port_type(DB_INPUT_PORT_TYPE port, int k) const;
    // Share of a DSP block the MAC needs: 0.5 for a one-multiplier MAC in
    // mode 2 (two share a block), 1.0 otherwise.
    double get_usage_estimation(const CDB_ATOM_NODE* mac) const;
    // ---- end DSP block merging ----
};

inline constexpr std::uint32_t CUT_MAC_NO_PORT = 0xFFFFFFFFu;
// First observable output port type: one run of 32 per input port, in the
// order of get_observable_port_type's list.
inline constexpr std::uint32_t CUT_MAC_OBSERVABLE_PORT_BASE = 60000;

// Marks the observable outputs of a MAC for the later flow. Recording:
// journal "cut_add_observable_oterms(<atom path>)".
void cut_add_observable_oterms(CDB_ATOM_NODE* mac);
