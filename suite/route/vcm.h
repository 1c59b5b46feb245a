#pragma once
// Netlist change library (VCM): the editor through which the post-route
// passes (and later the ECO engine) change a loaded design.
//
// Journal. While a VCM exists, every change of a routing tree, an atom
// parameter, an atom location, a connection, a terminal, an atom's link
// into its netlist or a LUT mask appends an undo record, whichever code
// path made it (the model's mutators report to suite/cdb/cdb_change_journal.h).
// A checkpoint id is unique over the editor's life and names the state as
// it was when taken; restoring to one undoes the newer records, newest
// first, so nested checkpoints work. clear_checkpoint_data() drops the
// records: an id taken before it, or one taken in a stretch a restore
// undid, can no longer be restored (refused with a SUITE debug line,
// nothing changes). Routing is recorded as a copy of the tree taken at its
// first change after each checkpoint, so undo gives back the very node ids.
//
// Re-routing. reroute(iterm) marks a connection; implement() rips up the
// marked connections' own routing (the wires no other sink uses) and routes
// them again with the incremental router under the delay budgets given,
// every other tree, the preserved connections' included, holding its
// elements. A connection's path is cut into segments at the interconnect
// registers on it, which stay on their elements: the marked connection's
// own segment is routed again (for a register's data input, to the
// register's element), and a segment before a register when its budget
// entry holds a value. A success adds the atoms whose input connections it
// routed again to the recompile state's SPaR-modified list. Budgets and delays are in the router's
// scale: the slow-hot corner's element and switch delays of the path, as
// the timing analysis sums them.
//
// Journal: "VCM::VCM(<state>, <flag>)", "VCM::reroute(<iterm>)",
// "VCM::implement() -> <status>", "VCM::restore_checkpoint(<id>) -> <b>",
// "VCM::undo_all()", "VCM::clear_checkpoint_data()".
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/legal/lchip.h"
#include "suite/route/zizad.h"

class CDB_RE_ROUTING;
class FITCC_ENV;
class HDB_INSTANCE_NAME;

enum class VCM_STATE : int { PLACED = 0, ROUTED = 1 };

// Status byte of implement(): 11 success, otherwise the first failure.
enum VCM_IMPLEMENT_STATUS : std::uint8_t {
    VCM_IMPLEMENT_STATUS_CLOCK_REGION = 0,
    VCM_IMPLEMENT_STATUS_ALE = 1,
    VCM_IMPLEMENT_STATUS_LAB = 2,
    VCM_IMPLEMENT_STATUS_NO_PIN = 3,
    VCM_IMPLEMENT_STATUS_NO_ROUTE = 4,
    VCM_IMPLEMENT_STATUS_VELP_CLOCK = 5,
    VCM_IMPLEMENT_STATUS_GLOBAL_OFF_CLOCK_NETWORK = 6,
    VCM_IMPLEMENT_STATUS_VELP_OFF_ROUTE = 7,
    VCM_IMPLEMENT_STATUS_DONT_TOUCH_NODE = 8,
    VCM_IMPLEMENT_STATUS_DONT_TOUCH_ROUTING = 9,
    VCM_IMPLEMENT_STATUS_PERIPHERY = 10,
    VCM_IMPLEMENT_STATUS_OK = 11,
};

// Status of find_location_at_xy (the texts are the caller's).
enum VCM_FIND_LOC_STATUS : std::uint32_t {
    VCM_FIND_LOC_STATUS_CLOCK = 2,
    VCM_FIND_LOC_STATUS_UNSUPPORTED_KIND = 3,
    VCM_FIND_LOC_STATUS_NO_COMPATIBLE_SITE = 4,
    VCM_FIND_LOC_STATUS_NO_EMPTY_SITE = 6,
    VCM_FIND_LOC_STATUS_IMPLEMENT = 8,
    VCM_FIND_LOC_STATUS_FOUND = 9,
};

// A place gid, or none.
constexpr std::uint32_t VCM_NO_GID = 0xFFFFFFFFu;

struct VCM_FIND_LOC_RESULT {
    std::uint32_t gid = VCM_NO_GID;
    // (VCM_FIND_LOC_STATUS, VCM_IMPLEMENT_STATUS)
    std::pair<std::uint32_t, std::uint8_t> status{VCM_FIND_LOC_STATUS_NO_EMPTY_SITE, VCM_IMPLEMENT_STATUS_OK};
};

// A tile of the device grid.
struct VCM_XY {
    int x = 0;
    int y = 0;
};

// One connection: its source, its sink terminal and the sink's inversion
// and global kind.
class VCM_CONNECTION {
public:
    VCM_CONNECTION() = default;
    VCM_CONNECTION(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) : m_oterm(oterm), m_iterm(iterm) {}
    CDB_ATOM_OTERM* get_source() const { return m_oterm; }
    CDB_ATOM_ITERM* get_sink() const { return m_iterm; }
    void set_source(CDB_ATOM_OTERM* oterm) { m_oterm = oterm; }
    bool is_inverted() const { return m_invert; }
    void set_inverted(bool on) { m_invert = on; }
    bool is_global() const { return m_global; }
    void set_global(bool on) { m_global = on; }

private:
    CDB_ATOM_OTERM* m_oterm = nullptr;
    CDB_ATOM_ITERM* m_iterm = nullptr;
    bool m_invert = false;
    bool m_global = false;
};

// What the editor changed: the nodes created, inserted, moved,
// re-parameterised or with changed inputs while it exists and still in the
// netlist, in first-change order.
struct VCM_MODIFICATION_INFO {
    std::vector<CDB_ATOM_NODE*> nodes;
};

// Interconnect-register legality of the design as it stands.
struct VCM_VELP_LEGALITY {
    explicit VCM_VELP_LEGALITY(CDB_CHIP_DB_ENTRY* chip) : manager(chip) {}
    LCHIP_VELP_MANAGER manager;
};

// Whether a restore took place, and the atoms it touched: those whose
// undone changes it took back, and those it took out of the netlist
// (created in the undone stretch).
struct VCM_RESTORE_RESULT {
    bool restored = false;
    std::vector<std::uint32_t> changed_atom_ids;
    std::vector<std::uint32_t> removed_atom_ids;
    operator bool() const { return restored; }
};

// A connection whose routing implement() must keep as it is.
struct NEAR_CRITICAL_ARC {
    CDB_ATOM_ITERM* terminal = nullptr;
    bool not_modifiable = false;
};

// Per leaf terminal of a re-route forest, one budget (or delay) per node of
// the leaf's path, entry k for the node at depth k.
using VCM_DELAY_BUDGETS = KTL::DENSE_HASH<CDB_ATOM_ITERM*, std::vector<ZIZAD::DELAY_BUDGET>>;
// Connections to re-route together: a node's terminal is the data input of
// the interconnect register that drives its children's segments.
using VCM_ITERM_FOREST = KGL::FOREST<int, CDB_ATOM_ITERM*>;

struct VCM_IMPLEMENT_ARGS {
    // Implement options of the ECO engine; the re-route of marked
    // connections reads neither.
    std::array<bool, 2> flags{};
    std::vector<NEAR_CRITICAL_ARC> preserve;
    VCM_DELAY_BUDGETS delay_budgets;
};

struct VCM_RESULT {
    std::uint8_t status = VCM_IMPLEMENT_STATUS_OK;
    std::uint8_t flags = 0;
    // The routes of a successful implement with their delay estimates.
    std::unique_ptr<ZIZAD::IR_RESULT> ir_result;
    // List 1: the ports routed, or on a failure the ports that failed.
    std::vector<CDB_ATOM_LOGICAL_PORT> ports_1;
    std::vector<CDB_ATOM_LOGICAL_PORT> ports_2;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> created_atom_ids;
};

class VCM_JOURNAL;

class VCM {
public:
    using CHECKPOINT_ID = std::uint64_t;

    // An editor over the environment's netlist and chip routing; opens the
    // journal until it is destroyed.
    VCM(VCM_STATE state, bool flag, FITCC_ENV* env);
    ~VCM();
    VCM(const VCM&) = delete;
    VCM& operator=(const VCM&) = delete;

    // ---- checkpoints ----
    // Unique over the editor's life: an id names one state.
    CHECKPOINT_ID get_checkpoint_id();
    // Undoes back to id; refused (nothing changes) for an id older than the
    // last clear_checkpoint_data, one from an undone stretch, or unknown.
    VCM_RESTORE_RESULT restore_checkpoint(CHECKPOINT_ID id);
    // Undoes everything since the VCM's creation or the last clear.
    void undo_all();
    void clear_checkpoint_data();

    // ---- edits ----
    // 0: no timing update after implement; 1..4: a full update.
    void set_implement_sta_option(int mode);
    int get_implement_sta_option() const { return m_sta_option; }
    // Enumeration parameter of the atom parameter library; false for a
    // null node.
    bool set_atom_parameter(CDB_ATOM_NODE* node, CGA_ENUM_DATA_ENUM parameter, std::uint32_t value);
    bool set_atom_parameter(CDB_ATOM_NODE* node, CGA_BOOL_DATA_ENUM parameter, bool value);
    bool set_atom_parameter(CDB_ATOM_NODE* node, CGA_UINT_DATA_ENUM parameter, std::uint32_t value);
    bool set_atom_parameter(CDB_ATOM_NODE* node, CGA_INT_DATA_ENUM parameter, std::int32_t value);
    bool set_atom_parameter(CDB_ATOM_NODE* node, CGA_HDBID_DATA_ENUM parameter, std::uint32_t value);
    // A logic cell's LUT mask; false for a null node or one in no netlist.
    bool set_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask);
    // A register's power-up value; false for a null node.
    bool set_powers_up(CDB_ATOM_NODE* node, bool high);
    // Marks the connection into iterm for the next implement.
    void reroute(CDB_ATOM_ITERM* iterm);

    // Netlist edits apply at once; the routing follows at implement.
    // The iterm's driver is removed. With reroute_flag the sink and the
    // wires only it used go at implement; without, its path stays for its
    // next connection. Returns the connection removed (empty source when
    // it had none).
    VCM_CONNECTION disconnect(CDB_ATOM_ITERM* iterm, bool reroute_flag);
    // The connection's source drives its sink (a source of the sink's own
    // only changes inversion and global kind).
    bool connect(const VCM_CONNECTION& connection);
    // Output port src drives input port dst (made when missing).
    bool connect(const CDB_ATOM_LOGICAL_PORT& src, const CDB_ATOM_LOGICAL_PORT& dst, bool invert, bool global);
    // A new atom of the atom type with output port oport, in the model
    // node's netlist, named `name`; null when none can be made.
    CDB_ATOM_NODE* create_atom(std::uint32_t atom_type, std::uint32_t oport, const CDB_ATOM_NODE* model,
                               const HDB_INSTANCE_NAME* name, DEV_PHYS_IMPL_ENUM impl);
    CDB_ATOM_NODE* create_atom(std::uint32_t atom_type, std::uint32_t oport, const HDB_INSTANCE_NAME* name,
                               CDB_ATOM_NETLIST* netlist, DEV_PHYS_IMPL_ENUM impl);
    // A copy of node (AMM_ATOM_MOD_UTILITY::duplicate_atom) named `name`;
    // null when the node cannot be copied.
    CDB_ATOM_NODE* duplicate_atom(CDB_ATOM_NODE* node, const HDB_INSTANCE_NAME* name, DEV_PHYS_IMPL_ENUM impl);
    // A node made outside the editor (or one delete_atom took out, linked
    // again) becomes one of the editor's changes.
    bool insert_atom(CDB_ATOM_NODE* node);
    // Unplaced, disconnected on both sides and unlinked from its netlist.
    bool delete_atom(CDB_ATOM_NODE* node);
    // False on an occupied or incompatible site; VCM_NO_GID unplaces. A
    // clock-pulse atom takes its block's place gid, one atom per block.
    bool set_location(CDB_ATOM_NODE* node, std::uint32_t gid);
    // The first free compatible site of the tile that the ALE and LAB rules
    // accept. tried (may be null) counts the sites looked at.
    VCM_FIND_LOC_RESULT find_location_at_xy(CDB_ATOM_NODE* node, VCM_XY xy, int* tried);
    // Whether the atoms at gid (a place gid) satisfy the ALE and LAB rules.
    bool check_placement_legality(std::uint32_t gid, bool ale_rules, bool lab_rules);
    VCM_MODIFICATION_INFO get_modified_atoms() const;
    // Skips the delay and timing update after implement.
    void set_implement_skip_iu2b2(bool skip);
    bool get_implement_skip_iu2b2() const { return m_skip_iu2b2; }
    bool is_timing_dont_touch(const CDB_ATOM_NODE* node) const;
    VCM_VELP_LEGALITY& get_velp_legality();

    VCM_RESULT implement();
    VCM_RESULT implement(const VCM_IMPLEMENT_ARGS& args);

    // ---- re-route forests and delays ----
    // Forest of iterm and its shared top-level-port terminals, each below
    // the data inputs of the interconnect registers on its route (root: the
    // register nearest the source). Children in logical-port order.
    bool get_iterm_forest_for_reroute_with_shared_tlp_iterms(CDB_ATOM_ITERM* iterm, VCM_ITERM_FOREST& forest) const;
    // Per leaf of the forest, the current delays of its path's segments.
    bool get_current_delays_for_iterm_forest(const VCM_ITERM_FOREST& forest, VCM_DELAY_BUDGETS& delays) const;
    // The current delays of the connection into iterm: one entry per
    // segment between interconnect registers, driver to sink; false when
    // nothing is routed.
    bool get_current_delays_for_connection(CDB_ATOM_ITERM* iterm, VCM_DELAY_BUDGETS& delays) const;
    // For each fan-out terminal of node (listed in iterms when not null),
    // the delays with the node's two segments meeting there merged.
    bool get_current_delays_for_remove_node(CDB_ATOM_NODE* node, VCM_DELAY_BUDGETS& delays,
                                            std::vector<CDB_ATOM_ITERM*>* iterms) const;

private:
    void update_timing(const std::vector<CDB_ATOM_ITERM*>& routed, const std::vector<const CDB_ATOM_OTERM*>& nets);
    // Carries out the routing removals of disconnects (at implement and
    // when the editor goes).
    void apply_pending_removals();
    // The editor does nothing once its environment died.
    bool is_stale() const;
    // The first failing check of the changed atoms (implement's order), OK
    // when none fails.
    std::uint8_t check_changes() const;
    // A placed interconnect register beside a register the edits took out
    // of the netlist (its data driver, or the sink its output fed, whose
    // sinks it now drives) whose route no longer carries its connections:
    // the route served that register, so implement places it anew; so too
    // one behind a box's or hierarchy port's terminal that took another
    // driver, on the route the terminal left.
    bool beside_removed_register(const CDB_ATOM_NODE* reg) const;
    bool behind_retargeted_terminal(const CDB_RE_ROUTING& routing, const CDB_ATOM_NODE* reg) const;

    FITCC_ENV* m_env;
    VCM_STATE m_state;
    int m_sta_option = 0;
    bool m_skip_iu2b2 = false;
    std::unique_ptr<VCM_JOURNAL> m_journal;
    std::unique_ptr<VCM_VELP_LEGALITY> m_velp_legality;
    std::uint64_t m_velp_generation = 0;
    int m_env_listener = 0;
    std::vector<CDB_ATOM_ITERM*> m_reroute;
};

class VCM_UTIL {
public:
    // The other input terminals whose sink nodes hang directly below the
    // node above iterm's sink when that node is a block input pin (they
    // share its top-level port), in child order; empty when iterm is not
    // routed or that node is no pin; never iterm itself.
    static std::vector<CDB_ATOM_ITERM*> get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm,
                                                              const CDB_RE_ROUTING* routing);
};
