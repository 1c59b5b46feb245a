#pragma once
// The netlist change library's journal (inside the library): the undo
// records of every change made while an editor exists, its checkpoint
// marks and the atoms it changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_RE_ROUTING;
class CDB_RE_ROUTING_UNDO_LOG;

// One undo step; atom is the atom it changed (for the modified list and
// the restore's result), none for ~0.
class VCM_UNDO_RECORD {
public:
    virtual ~VCM_UNDO_RECORD() = default;
    virtual void undo() = 0;
    // The atom whose change this undoes, ~0 for none.
    virtual std::uint32_t atom_id() const { return 0xFFFFFFFFu; }
    // Undoing this takes a created or inserted atom out again.
    virtual bool removes_atom() const { return false; }
    // A change of the atom's connections or terminals only.
    virtual bool is_connection() const { return false; }
    // A change of an I/O setting (current strength, slew rate, delay
    // chains): the one parameter change a periphery atom takes.
    virtual bool is_io_setting() const { return false; }
    // The terminal whose connection this undoes, null for none.
    virtual CDB_ATOM_ITERM* iterm() const { return nullptr; }
    // Memory the record holds beyond its object (the bench's journal figure).
    virtual std::size_t held_bytes() const { return 0; }
};

// A removal from the routing that implement carries out: the connection
// into iterm lost its driver.
struct VCM_PENDING_REMOVAL {
    CDB_ATOM_ITERM* iterm = nullptr;
    CDB_ATOM_OTERM* old_source = nullptr;
    bool reroute = true;
};

class VCM_JOURNAL : public CDB_CHANGE_JOURNAL {
public:
    using ATOM_FINDER = std::function<CDB_ATOM_NODE*(std::uint32_t)>;

    // Records the design's chip routing (scratch trees that passes build and
    // drop are not the design's) and every netlist, parameter and location
    // change.
    VCM_JOURNAL(CDB_RE_ROUTING* routing, ATOM_FINDER finder);
    // Editors nest: the one made last closes first and hands the hook back.
    ~VCM_JOURNAL() override;
    VCM_JOURNAL(const VCM_JOURNAL&) = delete;
    VCM_JOURNAL& operator=(const VCM_JOURNAL&) = delete;

    // Records since the editor's creation, the dropped ones included.
    std::uint64_t length() const { return m_dropped + m_records.size(); }
    std::uint64_t dropped() const { return m_dropped; }
    // Memory the kept records hold, roughly.
    std::size_t bytes() const;
    std::size_t records() const { return m_records.size(); }

    // A new checkpoint id naming the state as it is now; later routing
    // changes start new records.
    std::uint64_t checkpoint();
    // The journal length a live id names; none for an id older than a clear,
    // from an undone stretch, or never given.
    std::optional<std::uint64_t> position_of(std::uint64_t id) const;

    struct UNDONE {
        std::vector<std::uint32_t> changed_atom_ids;
        std::vector<std::uint32_t> removed_atom_ids;
    };
    // Undoes the records after position, newest first, with the journal
    // closed so the undo is not recorded in turn; checkpoint ids and
    // modified atoms of the undone stretch are forgotten.
    UNDONE undo_to(std::uint64_t position);
    // Drops the records (and so every checkpoint); the modified list stays.
    void drop();
    // Stops recording for good (the environment died): records dropped,
    // hook handed back.
    void close();
    bool is_closed() const { return m_closed; }

    // A record the editor makes itself (changes no hook reports).
    void push(std::unique_ptr<VCM_UNDO_RECORD> record, CDB_ATOM_NODE* modified);

    // Removals from the routing waiting for implement, in order.
    const std::vector<VCM_PENDING_REMOVAL>& pending() const { return m_pending; }
    void add_pending(const VCM_PENDING_REMOVAL& removal);
    // Implement carried them out (journalled, so a restore brings them back).
    void clear_pending();

    // Atoms changed while the editor exists, in first-change order (linked
    // or not).
    std::vector<CDB_ATOM_NODE*> modified() const;
    // Whether the atom has a change in the records kept other than of its
    // input connections, terminals and I/O settings.
    bool changed_beyond_connections(const CDB_ATOM_NODE* atom) const;
    // Terminals whose connection changed in the records kept, each once.
    std::vector<CDB_ATOM_ITERM*> changed_iterms() const;
    // Counts routing records, so holders of routing views know when to renew.
    std::uint64_t routing_generation() const { return m_routing_generation; }

    // CDB_CHANGE_JOURNAL
    void routing_will_change(CDB_RE_ROUTING& routing) override;
    void parameter_will_change(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                               std::optional<std::int64_t> old) override;
    void location_changed(CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t old_element) override;
    void iterm_will_change(CDB_ATOM_ITERM& iterm) override;
    void term_created(CDB_ATOM_NODE* atom, bool input, std::size_t slot, bool appended) override;
    void node_linked(CDB_ATOM_NODE* atom) override;
    void node_unlinked(CDB_ATOM_NODE* atom) override;
    void lutmask_will_change(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* atom,
                             const std::optional<CDB_LUTMASK>& old) override;
    void input_slot_will_change(CDB_ATOM_NODE* atom, std::size_t slot, CDB_ATOM_ITERM* old) override;
    void side_data_will_change(std::function<void()> undo, const void* owner, std::uint64_t key) override;
    // ---- removal marks and given-up atoms ----
    void flags_will_change(CDB_ATOM_NODE* atom, std::uint32_t old) override;
    void node_released(CDB_ATOM_NODE* atom) override;
    // ---- end removal marks and given-up atoms ----

    // An atom made outside the editor before it existed, now one of its
    // changes (journalled, so a restore forgets it again).
    void node_linked_by_editor(CDB_ATOM_NODE* atom);
    // Records the pending list as it is, for undo.
    void save_pending();
    std::vector<VCM_PENDING_REMOVAL>& pending_list() { return m_pending; }

private:
    void add(std::unique_ptr<VCM_UNDO_RECORD> record, CDB_ATOM_NODE* modified);
    void note_modified(CDB_ATOM_NODE* atom);

    CDB_RE_ROUTING* m_routing;
    ATOM_FINDER m_finder;
    CDB_CHANGE_JOURNAL* m_previous;
    std::vector<std::unique_ptr<VCM_UNDO_RECORD>> m_records;
    std::uint64_t m_dropped = 0;
    // The routing has a record since the last checkpoint, and its log.
    bool m_routing_open = false;
    CDB_RE_ROUTING_UNDO_LOG* m_routing_log = nullptr;
    void close_routing_log();
    // Side entries with a record since the last checkpoint.
    std::set<std::pair<const void*, std::uint64_t>> m_side_open;
    std::uint64_t m_routing_generation = 0;
    bool m_closed = false;
    // Live checkpoint ids with the length each names, ids rising.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_marks;
    std::uint64_t m_next_id = 0;
    // Atoms changed with the position of the record of their first change.
    std::vector<std::pair<CDB_ATOM_NODE*, std::uint64_t>> m_modified;
    std::unordered_set<const CDB_ATOM_NODE*> m_modified_set;
    std::vector<VCM_PENDING_REMOVAL> m_pending;
};

class FITCC_ENV;
// The linked atom with the id in the environment's netlist or the netlists
// below its boxes; null for none.
CDB_ATOM_NODE* vcm_find_atom(FITCC_ENV* env, std::uint32_t id);
// The enumerated atom parameter of a register's physical implementation.
constexpr std::uint32_t VCM_PHYS_IMPL_PARAMETER = 71;
// Sets the atom's mode (journalled through the editor's own record).
void vcm_set_mode(VCM_JOURNAL& journal, CDB_ATOM_NODE* atom, DEV_PHYS_IMPL_ENUM impl);
