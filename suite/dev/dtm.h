#pragma once
// Device-timing model: the root node's delay queries of I/O delay-chain
// settings. They answer from the delay model the timing netlist's I/O arcs
// use (cut_delay_chain_setting_ps, suite/fit/cut_delay_chain.h) at the
// current corner, so a delay read here is the delay the next analysis sees.
//
// Kinds and values are the model's own numbers, made by
// FSAC_DELAY_CHAIN_UTIL_BODY::translate_delay_chain_from_cga_to_dtm and
// translate_delay_value (suite/fit/fsac_utils.h).
#include <cstdint>

using DTM_ENUM = std::uint32_t;

// A delay the model does not have.
constexpr std::int32_t DTM_ILLEGAL_DELAY = -2147483647;
// Orientation parameters: pads of horizontal and of vertical I/O edges.
constexpr int DTM_PARAM_HORIZONTAL_PAD = 46;
constexpr int DTM_PARAM_VERTICAL_PAD = 47;
// Model numbers: a delay-chain kind k is DTM_DELAY_CHAIN_KIND_BASE + k, a
// setting s is DTM_DELAY_CHAIN_VALUE_BASE + s; DTM_NONE names nothing.
constexpr DTM_ENUM DTM_DELAY_CHAIN_KIND_BASE = 0x10000u;
constexpr DTM_ENUM DTM_DELAY_CHAIN_VALUE_BASE = 0x20000u;
constexpr DTM_ENUM DTM_NONE = 0xFFFFFFFFu;

// The clock delay control's delay element and its setting parameter.
constexpr DTM_ENUM DTM_CLOCK_DELAY_CONTROL = 562;
constexpr DTM_ENUM DTM_PARAM_CLOCK_DELAY_SETTING = 137;

class DTM_NODE {
public:
    // A root at the current corner (-1) or at a corner (index among the
    // part's timing models).
    explicit DTM_NODE(int corner = -1) : m_corner(corner) {}
    // Delay (ps) of setting `setting` of a model kind on a pad of the
    // orientation `param` (46 or 47) at the current corner. Answers the
    // kinds whose delay is a whole number of chain steps per setting (12,
    // 13, 14, 15, 16, 144, 145, 146, 294, 296); DTM_ILLEGAL_DELAY for every
    // other kind, an unknown orientation or a corner the part does not have. `table` (8 in
    // the callers) and the trailing arguments are not looked at.
    std::int32_t get_delay_chain_delay(DTM_ENUM kind, std::uint32_t setting, int table, int param, int, int, int, int,
                                       int, int, int, int) const;
    // The same by a model value (a translated setting), for every kind with
    // a delay: the step kinds and the linked kinds 430, 431, 446 and 448.
    std::int32_t get_delay_chain_value_delay(DTM_ENUM kind, DTM_ENUM value, int table, int param, int, int, int, int,
                                             int, int, int, int) const;
    // Delay (ps) of the clock delay control (element 562, parameter 137) at
    // setting 0..63: the setting times one vertical I/O chain step
    // (IO_DELAY_CHAIN_V) of the node's corner, so it follows the table the
    // I/O arcs use. DTM_ILLEGAL_DELAY for other numbers, a setting above 63
    // or a corner the part does not have.
    std::int32_t get_delay(DTM_ENUM element, DTM_ENUM parameter, std::uint32_t setting, int, int, int) const;

private:
    int corner_index() const;
    int m_corner;
};
