#pragma once
// FDRGN_DEDICATED_REPOPULATION_MANAGER: core registers that capture data
// from a periphery block (P2C) or launch data into one (C2P) go into the
// interconnect register at the block's routing port instead of a LAB
// register. The manager picks them after planning, has the retiming
// library take them out of the core and then put them back at the first
// interconnect register next to their periphery terminal. One manager per
// run of the step; it keeps nothing between runs.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class A2C_INTERFACE;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CGA_INTERFACE;
class FITCC_ENV;

class FDRGN_DEDICATED_REPOPULATION_MANAGER {
public:
    // Classification of one atom by collect_depopulation_candidates.
    enum DEPOP_STATUS : int {
        DEPOP_NONE = 0,              // not a candidate, nothing to report
        DEPOP_SECONDARY_SIGNAL = 1,  // rejected: a secondary signal is in use
        DEPOP_DISCONNECTED = 2,      // rejected: no fan-out or no fan-in
        DEPOP_MULTIPLE_FANOUT = 3,   // rejected: not exactly one periphery connection
        DEPOP_BOUNDARY = 4,          // rejected: the transfer crosses a partition boundary
        DEPOP_ERROR = 5,             // conflicting assignments; an error was posted
        DEPOP_ACCEPT = 6,            // accepted
    };

    explicit FDRGN_DEDICATED_REPOPULATION_MANAGER(FITCC_ENV* env);
    FDRGN_DEDICATED_REPOPULATION_MANAGER(const FDRGN_DEDICATED_REPOPULATION_MANAGER&) = delete;
    FDRGN_DEDICATED_REPOPULATION_MANAGER& operator=(const FDRGN_DEDICATED_REPOPULATION_MANAGER&) = delete;

    // The whole step: classification, depopulation, then (unless switched
    // off) repopulation at the periphery ports.
    bool run_dedicated_depopulation();
    bool depopulate_candidates();
    int collect_depopulation_candidates(CDB_ATOM_NODE* atom);
    bool map_candidates_to_top_level_ports();

    // The top-level routing port of a periphery terminal, DEV_ILLEGAL_GLOBAL_ID
    // unless the terminal has exactly one port map.
    std::uint32_t get_top_level_port_gid(CDB_ATOM_NODE* src_atom, CDB_ATOM_OTERM* term);
    std::uint32_t get_top_level_port_gid(CDB_ATOM_NODE* src_atom, CDB_ATOM_ITERM* term);

    // An input other than clock and data that is connected and not a logical ground.
    bool has_secondary_signal(CDB_ATOM_NODE* atom) const;
    // Black boxes and hierarchy ports.
    static bool is_boundary_node(const CDB_ATOM_NODE* atom);
    static bool has_p2c_force_assignment(const CDB_ATOM_NODE* atom);
    static bool has_c2p_force_assignment(const CDB_ATOM_NODE* atom);
    // 1, 2 or 4 from the atom's delay-chain assignment, 0 without one.
    static int get_vela_delay_chain_setting(const CDB_ATOM_NODE* atom);
    // The register's own delay-chain setting, else the fallback; 0 sets nothing.
    void apply_vela_delay_chain_setting(CDB_ATOM_NODE* atom, int fallback);

    const std::vector<CDB_ATOM_NODE*>& depop_ffs() const { return m_depop_ffs; }
    const std::vector<CDB_ATOM_NODE*>& p2c_candidates() const { return m_p2c_candidates; }
    const std::vector<CDB_ATOM_NODE*>& c2p_candidates() const { return m_c2p_candidates; }

private:
    void record_p2c(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* periphery, CDB_ATOM_OTERM* oterm);
    void record_c2p(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* periphery, CDB_ATOM_ITERM* iterm);
    void set_p2c_velp_metadata(CDB_ATOM_NODE* atom, const char* value);
    template <class TERM>
    std::uint32_t port_gid(CDB_ATOM_NODE* src_atom, TERM* term);

    bool m_verbose = false;
    FITCC_ENV* m_env = nullptr;
    A2C_INTERFACE* m_a2c = nullptr;
    CGA_INTERFACE* m_cga = nullptr;
    std::vector<CDB_ATOM_NODE*> m_depop_ffs;
    std::vector<CDB_ATOM_NODE*> m_p2c_candidates;
    std::vector<CDB_ATOM_NODE*> m_c2p_candidates;
    std::unordered_map<CDB_ATOM_NODE*, std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>>
        m_candidate_to_p2c_periphery_atom_oterm_map;
    std::unordered_map<CDB_ATOM_NODE*, std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>>
        m_candidate_to_c2p_periphery_atom_iterm_map;
};
