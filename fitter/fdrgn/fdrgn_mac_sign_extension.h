#pragma once
// MAC sign extension: before placement every MAC atom gets the port widths
// its mode expects. Signed data inputs narrower than their natural width get
// their missing high bits from the sign bit's signal; on the Duskar and
// Brisa families the scan chain that carries such an operand is widened to
// match, down the chain; in the 27x27 mode the coefficient-select inputs are
// duplicated onto the second coefficient-select port with their clocking.
#include <cstdint>
#include <memory>
#include <vector>

#include "suite/fit/cut_mac.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CGA_INTERFACE;
class FITCC_ENV;
class FITCC_MSGR;

class FDRGN_MAC_SIGN_EXTENSION {
public:
    explicit FDRGN_MAC_SIGN_EXTENSION(FITCC_ENV* env);
    ~FDRGN_MAC_SIGN_EXTENSION();
    FDRGN_MAC_SIGN_EXTENSION(const FDRGN_MAC_SIGN_EXTENSION&) = delete;
    FDRGN_MAC_SIGN_EXTENSION& operator=(const FDRGN_MAC_SIGN_EXTENSION&) = delete;

    // The whole run. False when an illegal DSP atom or a coefficient-select
    // clock mismatch was found and reported; changes made before stay.
    bool work();

private:
    static constexpr int MODE_COUNT = 35;

    bool perform_sign_extension(CDB_ATOM_NODE* mac);
    bool sign_extend_port(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, std::uint16_t last);
    // Gives input (port, bit) the signal of `from` unless it carries it
    // already; another signal there is the internal error `condition`.
    // True when a connection was copied.
    bool copy_signal(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, std::uint16_t bit, const CDB_ATOM_ITERM* from,
                     const char* condition, const char* debug_format);
    bool widen_scan_chain(CDB_ATOM_NODE* mac, std::uint16_t first, std::uint16_t last);
    bool perform_duplication_coeff_select(CDB_ATOM_NODE* mac);
    bool is_output_port_connected(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);
    const std::vector<DB_INPUT_PORT_TYPE>& get_extension_ports(CDB_MAC_MODE_ENUM mode) const;
    void count_mode(std::uint32_t* counters, CDB_MAC_MODE_ENUM mode);

    bool m_debug;
    std::uint32_t m_macs_per_mode[MODE_COUNT];
    std::uint32_t m_extended_ports_per_mode[MODE_COUNT];
    FITCC_ENV* m_env;
    std::unique_ptr<FITCC_MSGR> m_msgr;
    CGA_INTERFACE* m_cga_interface;
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_amu;
    std::unique_ptr<CUT_MAC_UNIFIED_UTIL> m_mac_util;
    unsigned m_family;
    std::vector<DB_INPUT_PORT_TYPE> m_ports_mode_34;
    std::vector<DB_INPUT_PORT_TYPE> m_ports_mode_27x27;
    std::vector<DB_INPUT_PORT_TYPE> m_ports_other;
};
