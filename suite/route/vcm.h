#pragma once
// Netlist change library (VCM): the editor through which the post-route
// passes (and later the ECO engine) change a loaded design.
//
// Journal. While a VCM exists, every change of a routing tree, an atom
// parameter or an atom location appends an undo record, whichever code
// path made it (the model's mutators report to suite/cdb/cdb_change_journal.h).
// A checkpoint id is the journal's length counted from the VCM's creation;
// restoring to one undoes the newer records, newest first, so nested
// checkpoints work. clear_checkpoint_data() drops the records: an id taken
// before it can no longer be restored (refused with a SUITE debug line,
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
#include <vector>

#include "h/kgl_forest_detail_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "suite/cdb/cga.h"
#include "suite/route/zizad.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class FITCC_ENV;

enum class VCM_STATE : int { PLACED = 0, ROUTED = 1 };

// Status byte of implement(): 11 success, otherwise the first failure.
enum VCM_IMPLEMENT_STATUS : std::uint8_t {
    VCM_IMPLEMENT_STATUS_NO_ROUTE = 4,
    VCM_IMPLEMENT_STATUS_OK = 11,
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
    CHECKPOINT_ID get_checkpoint_id();
    // Undoes back to id; false (nothing changes) for an id older than the
    // last clear_checkpoint_data or newer than the journal.
    bool restore_checkpoint(CHECKPOINT_ID id);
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
    // Marks the connection into iterm for the next implement.
    void reroute(CDB_ATOM_ITERM* iterm);

    VCM_RESULT implement();
    VCM_RESULT implement(const VCM_IMPLEMENT_ARGS& args);

    // ---- re-route forests and delays ----
    // Forest of iterm and its shared top-level-port terminals, each below
    // the data inputs of the interconnect registers on its route (root: the
    // register nearest the source). Children in logical-port order.
    bool get_iterm_forest_for_reroute_with_shared_tlp_iterms(CDB_ATOM_ITERM* iterm, VCM_ITERM_FOREST& forest) const;
    // Per leaf of the forest, the current delays of its path's segments.
    bool get_current_delays_for_iterm_forest(const VCM_ITERM_FOREST& forest, VCM_DELAY_BUDGETS& delays) const;

private:
    void update_timing();

    FITCC_ENV* m_env;
    VCM_STATE m_state;
    int m_sta_option = 0;
    std::unique_ptr<VCM_JOURNAL> m_journal;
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
