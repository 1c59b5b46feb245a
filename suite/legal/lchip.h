#pragma once
// Chip legality library: the chip-level packing manager, and the
// clock-resource library's use of clocks by packed registers.
//
// LCHIP_MANAGER is behaving: it keeps the packings it approved, so that a
// target that is full refuses the next register. CCLK is recording: each
// query answers its script (default yes).
#include <cstdint>
#include <list>
#include <map>
#include <vector>
#include <set>

#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_CLOCK_REGION;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class MSG_POST;

class LCHIP_MANAGER {
public:
    LCHIP_MANAGER();
    ~LCHIP_MANAGER();
    LCHIP_MANAGER(const LCHIP_MANAGER&) = delete;
    LCHIP_MANAGER& operator=(const LCHIP_MANAGER&) = delete;

    // Journal "LCHIP_MANAGER::initialize_devices(<b>, <n>)"; script, default true.
    bool initialize_devices(CDB_ATOM_NETLIST* netlist, const CDB_RE_ROUTING& routing, bool flag, int mode);
    // May the register join the target? Journal
    // "LCHIP_MANAGER::can_pack_atoms(<register>, <target>, <mode>)". A
    // scripted value answers; else the capacity rule: a register joins one
    // target only; an I/O buffer holds one register; a RAM or MAC one per
    // connected data terminal; other targets none.
    bool can_pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode);
    // Takes the place. Journal "LCHIP_MANAGER::pack_atoms(<register>, <target>, <mode>)".
    bool pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode);

    // Stand-in: registers packed into the target so far.
    int packed_into(const CDB_ATOM_NODE* target) const;

private:
    std::map<std::uint32_t, int> m_used;  // target atom id -> registers
    std::set<std::uint32_t> m_packed;     // register atom ids
};

// Clock resources of packed registers.
class CCLK {
public:
    // Journal "CCLK::can_use_clocks(<register>, <target>)"; script, default true.
    static bool can_use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target);
    // Journal "CCLK::use_clocks(<register>, <target>)"; script, default true.
    static bool use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target);
    // Journal "CCLK::can_use_clocks(<register>, <gid>, <I/O atom>)"; script
    // "CCLK::can_use_clocks", default true. A refusal appends one info
    // message per text of the script "CCLK::can_use_clocks.messages" (texts
    // separated by "|"), which the caller then owns.
    static bool can_use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid, CDB_ATOM_NODE* io_atom,
                               std::list<MSG_POST*>& messages);
    // Journal "CCLK::use_clocks(<register>, <gid>)"; script, default true.
    static bool use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid);
    // Sets up the clock resources of partial reconfiguration. Journal
    // "CCLK::init_pr()"; script, default true.
    static bool init_pr();
};

// Recording: journal "lchip_unroute_rowclocks(<chip|null>)".
void lchip_unroute_rowclocks(CDB_CHIP_DB_ENTRY* chip);

// Recording: journal "lchip_rewire_spine_tap_to_sector_level_clk_gate(<chip|null>)";
// script, default true.
bool lchip_rewire_spine_tap_to_sector_level_clk_gate(CDB_CHIP_DB_ENTRY* chip);

// ---- Interconnect registers -------------------------------------------------
// Clocking of interconnect registers: an element holding one is clocked
// through the pulse mux of the LAB that drives it, which a row clock of the
// clock's region feeds. Behaving over the chip entry's routing.
class LCHIP_VELP_MANAGER {
public:
    explicit LCHIP_VELP_MANAGER(CDB_CHIP_DB_ENTRY* chip);

    // May an interconnect register clocked by the clock signal (the output
    // terminal driving its clock input; inverted is not modelled) sit on
    // the routing element gid? The element must be capable and not excluded,
    // the clock's
    // routing must reach its region (a row clock feeding the
    // element's pulse mux, the spine above one, or the global clock feeding
    // that spine), and no other signal's routing may use that pulse mux.
    bool can_place(DEV_GID gid, const CDB_ATOM_OTERM* clock, bool inverted) const;
    // Global clocks only.
    static bool supports_core_atom_clock(const CDB_ATOM_NODE* reg);
    // Whether the signal of the output terminal is routed on the clock
    // network (its tree holds a global clock, spine or row clock); regions
    // (may be null) gets the device's clock regions its routing reaches:
    // every one for a global clock, else those holding its spines and row
    // clocks.
    bool get_routed_clock_region(const CDB_ATOM_OTERM* oterm, std::vector<DYGR_CLOCK_REGION>* regions) const;
    // Routes the clock input of every interconnect register to the pulse
    // mux of its element, pruning the branch that led to a site the
    // register left. False when some register's clock could not be routed
    // there (the others are routed). Journal
    // "LCHIP_VELP_MANAGER::commit_clock_routing() -> <registers routed>|failed <name>".
    bool commit_clock_routing();

private:
    CDB_CHIP_DB_ENTRY* m_chip;
    // Pulse mux element -> root of the tree using it, read from the routing
    // at the first can_place and dropped by commit_clock_routing: a manager
    // sees clock routing that others change only when made anew.
    mutable std::map<std::uint32_t, int> m_mux_roots;
    mutable bool m_mux_roots_read = false;
};

// Recording: journal "lchip_route_rowclocks(<chip|null>, <b>)"; script, default true.
bool lchip_route_rowclocks(CDB_CHIP_DB_ENTRY* chip, bool flag);
