/*
 * Keeps a stack of undo records for changes to a design's netlist, placement, parameters and
 * routing, and takes them back newest first to reach a checkpoint. While installed as the change
 * journal it is told of a change, wraps the old state in a record and pushes it through add, which
 * can also list the atom as modified. A checkpoint is an id paired with the stack length;
 * position_of turns the id back into that length and undo_to pops records down to it. Routing and
 * keyed side data get one record per checkpoint interval, so checkpoint, undo_to and drop all
 * reset the markers for them.
 */
#include "suite/route/vcm_journal.h"

#include <algorithm>

#include "suite/cdb/cdb_re_routing.h"

namespace {

// undo_to leaves a record out of its id lists when atom_id() returns this value.
constexpr std::uint32_t NO_ATOM = 0xFFFFFFFFu;

// What the routing's edits changed from their first after a checkpoint to
// the next checkpoint, as it stood before (same node ids on undo).
class ROUTING_RECORD : public VCM_UNDO_RECORD {
public:
    // The routing keeps logging into m_log after this, so the log must be detached before the
    // record is destroyed. The journal holds records by unique_ptr, so growth of its list moves
    // pointers and leaves the log at its address.
    explicit ROUTING_RECORD(CDB_RE_ROUTING& routing) : m_routing(routing) { routing.attach_undo_log(m_log); }
    void undo() override { m_routing.undo(m_log); }
    std::size_t held_bytes() const override { return m_log.bytes(); }
    CDB_RE_ROUTING_UNDO_LOG& log() { return m_log; }

private:
    CDB_RE_ROUTING& m_routing;
    CDB_RE_ROUTING_UNDO_LOG m_log;
};

class PARAMETER_RECORD : public VCM_UNDO_RECORD {
public:
    PARAMETER_RECORD(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                     std::optional<std::int64_t> old)
        : m_atom_id(atom_id), m_kind(kind), m_param(param), m_port(port), m_old(old) {}
    void undo() override {
        CGA_INTERFACE* store = cga_current_interface();
        // An empty m_old means the parameter had no stored value, so undo unsets it. An old value
        // of 0 is set back as 0, which is a different state.
        if (m_old)
            store->set(m_atom_id, m_kind, m_param, *m_old, m_port);
        else
            store->unset(m_atom_id, m_kind, m_param, m_port);
    }
    std::uint32_t atom_id() const override { return m_atom_id; }
    // Settings that return true here are passed over by changed_beyond_connections, so
    // VCM::check_changes does not refuse them on a periphery atom. A slew rate changed with
    // NO_PORT is exempt; the same parameter on a given port is not.
    bool is_io_setting() const override {
        if (m_port != CGA_INTERFACE::NO_PORT) return false;
        switch (m_kind) {
            case CGA_KIND::ENUM: return m_param == CGA_ENUM_CURRENT_STRENGTH;
            case CGA_KIND::INT: return m_param == CGA_INT_SLEW_RATE;
            case CGA_KIND::UINT:
                return m_param == CGA_UINT_INPUT_DELAY_CHAIN || m_param == CGA_UINT_INPUT_DELAY_CHAIN_LINKED ||
                       m_param == CGA_UINT_OUTPUT_DELAY_CHAIN || m_param == CGA_UINT_OE_DELAY_CHAIN ||
                       m_param == CGA_UINT_IO_12_LANE_INPUT_DATA_DELAY_CHAIN ||
                       m_param == CGA_UINT_IO_12_LANE_INPUT_STROBE_DELAY_CHAIN;
            default: return false;
        }
    }

private:
    std::uint32_t m_atom_id;
    CGA_KIND m_kind;
    std::uint32_t m_param;
    std::uint32_t m_port;
    std::optional<std::int64_t> m_old;
};

class LOCATION_RECORD : public VCM_UNDO_RECORD {
public:
    LOCATION_RECORD(CDB_ATOM_NODE* atom, std::uint32_t index, std::uint32_t element)
        : m_atom(atom), m_index(index), m_element(element) {}
    // Through the setter, so the placement database and the taint follow.
    void undo() override { m_atom->set_location(m_index, m_element); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
    std::uint32_t m_index;
    std::uint32_t m_element;
};

class ITERM_RECORD : public VCM_UNDO_RECORD {
public:
    // The state is copied here, so the record must be built before the terminal changes.
    explicit ITERM_RECORD(CDB_ATOM_ITERM& iterm) : m_iterm(iterm), m_state(CDB_CHANGE_UNDO::save(iterm)) {}
    void undo() override { CDB_CHANGE_UNDO::restore(m_iterm, m_state); }
    bool is_connection() const override { return true; }
    CDB_ATOM_ITERM* iterm() const override { return &m_iterm; }
    std::uint32_t atom_id() const override { return m_iterm.get_node()->get_id(); }

private:
    CDB_ATOM_ITERM& m_iterm;
    CDB_CHANGE_UNDO::ITERM_STATE m_state;
};

class TERM_RECORD : public VCM_UNDO_RECORD {
public:
    TERM_RECORD(CDB_ATOM_NODE* atom, bool input, std::size_t slot, bool appended)
        : m_atom(atom), m_input(input), m_slot(slot), m_appended(appended) {}
    // The slot is the one noted at creation. It still fits because later records, which may have
    // changed the atom's slots, are undone first.
    void undo() override { CDB_CHANGE_UNDO::drop_term(m_atom, m_input, m_slot, m_appended); }
    bool is_connection() const override { return true; }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
    bool m_input;
    std::size_t m_slot;
    bool m_appended;
};

class LINK_RECORD : public VCM_UNDO_RECORD {
public:
    explicit LINK_RECORD(CDB_ATOM_NODE* atom) : m_atom(atom) {}
    void undo() override { CDB_CHANGE_UNDO::unlink(m_atom); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }
    // Undoing a link takes the atom out of the netlist, so undo_to reports its id in
    // removed_atom_ids as well.
    bool removes_atom() const override { return true; }

private:
    CDB_ATOM_NODE* m_atom;
};

class UNLINK_RECORD : public VCM_UNDO_RECORD {
public:
    explicit UNLINK_RECORD(CDB_ATOM_NODE* atom) : m_atom(atom) {}
    // Links the same object back through a bare pointer, so the removed atom must stay in memory
    // as long as this record.
    void undo() override { CDB_CHANGE_UNDO::relink(m_atom); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
};

class LUTMASK_RECORD : public VCM_UNDO_RECORD {
public:
    LUTMASK_RECORD(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* atom, const std::optional<CDB_LUTMASK>& old)
        : m_netlist(netlist), m_atom(atom), m_old(old) {}
    void undo() override { CDB_CHANGE_UNDO::restore_lutmask(m_netlist, m_atom, m_old); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NETLIST* m_netlist;
    const CDB_ATOM_NODE* m_atom;
    std::optional<CDB_LUTMASK> m_old;
};

class SLOT_RECORD : public VCM_UNDO_RECORD {
public:
    SLOT_RECORD(CDB_ATOM_NODE* atom, std::size_t slot, CDB_ATOM_ITERM* old) : m_atom(atom), m_slot(slot), m_old(old) {}
    void undo() override { CDB_CHANGE_UNDO::restore_slot(m_atom, m_slot, m_old); }
    bool is_connection() const override { return true; }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
    std::size_t m_slot;
    CDB_ATOM_ITERM* m_old;
};

// Data the design keeps beside its netlist; no atom of the modified list.
class SIDE_RECORD : public VCM_UNDO_RECORD {
public:
    explicit SIDE_RECORD(std::function<void()> undo) : m_undo(std::move(undo)) {}
    void undo() override { m_undo(); }

private:
    std::function<void()> m_undo;
};

// Holds a full copy of the list, so the same record undoes an append and a clear. Three removals
// added to an empty list store copies of 0, 1 and 2 entries, which held_bytes accounts for.
class PENDING_RECORD : public VCM_UNDO_RECORD {
public:
    PENDING_RECORD(std::vector<VCM_PENDING_REMOVAL>& list) : m_list(list), m_saved(list) {}
    void undo() override { m_list = m_saved; }
    std::size_t held_bytes() const override { return m_saved.capacity() * sizeof(VCM_PENDING_REMOVAL); }

private:
    std::vector<VCM_PENDING_REMOVAL>& m_list;
    std::vector<VCM_PENDING_REMOVAL> m_saved;
};

}  // namespace

// Installs itself as the change journal and keeps the one it replaced, which close and undo_to put
// back.
VCM_JOURNAL::VCM_JOURNAL(CDB_RE_ROUTING* routing, ATOM_FINDER finder)
    : m_routing(routing), m_finder(std::move(finder)), m_previous(cdb_set_change_journal(this)) {}

VCM_JOURNAL::~VCM_JOURNAL() { close(); }

// Ends recording for good: add drops records from now on and VCM::is_stale turns true, so the
// editor refuses further edits. A second call, such as the destructor's, finds nothing left to do.
void VCM_JOURNAL::close() {
    if (cdb_change_journal() == this) cdb_set_change_journal(m_previous);
    // Must come before m_records.clear(), since the attached log lives inside one of those
    // records.
    close_routing_log();
    m_closed = true;
    m_records.clear();
    m_marks.clear();
}

void VCM_JOURNAL::close_routing_log() {
    if (m_routing_log != nullptr) m_routing_log->detach();
    m_routing_log = nullptr;
    m_routing_open = false;
}

std::uint64_t VCM_JOURNAL::checkpoint() {
    // Closing the log makes the next routing edit open a new record above the mark. A record that
    // spanned the mark would take back edits made before the checkpoint too.
    close_routing_log();
    m_side_open.clear();
    const std::uint64_t id = m_next_id++;
    m_marks.emplace_back(id, length());
    return id;
}

std::optional<std::uint64_t> VCM_JOURNAL::position_of(std::uint64_t id) const {
    // The search needs ids in ascending order. They are, because ids only grow and marks leave
    // from the end or all at once.
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), id,
                               [](const auto& mark, std::uint64_t v) { return mark.first < v; });
    // lower_bound may stop at a later mark. With ids 1, 2 and 5 left, a search for 3 lands on 5,
    // and the mismatch shows that checkpoint 3 is gone.
    if (it == m_marks.end() || it->first != id) return std::nullopt;
    return it->second;
}

VCM_JOURNAL::UNDONE VCM_JOURNAL::undo_to(std::uint64_t position) {
    UNDONE undone;
    std::unordered_set<std::uint32_t> seen;
    close_routing_log();
    // The undo calls go through ordinary setters such as set_location, which report changes. With
    // the previous journal in place they do not push new records here while the loop pops.
    CDB_CHANGE_JOURNAL* self = cdb_set_change_journal(m_previous);
    while (length() > position && !m_records.empty()) {
        VCM_UNDO_RECORD& record = *m_records.back();
        record.undo();
        // The id is read after the undo, so the atom object must survive even the undo that
        // unlinks it. Each id is listed once in changed_atom_ids, newest change first.
        if (const std::uint32_t id = record.atom_id(); id != NO_ATOM) {
            if (seen.insert(id).second) undone.changed_atom_ids.push_back(id);
            if (record.removes_atom()) undone.removed_atom_ids.push_back(id);
        }
        m_records.pop_back();
    }
    cdb_set_change_journal(self);
    m_routing_open = false;
    m_side_open.clear();
    // Moves on even if no routing record was undone; VCM::get_velp_legality then builds a new view
    // instead of using one from before the undo.
    ++m_routing_generation;
    while (!m_marks.empty() && m_marks.back().second > position) m_marks.pop_back();
    // An entry holds the index of the record that first changed the atom, a mark the number of
    // records before it. After an undo to 5, record 5 is gone, so an atom entered at 5 leaves the
    // list, while a mark at 5 still holds.
    while (!m_modified.empty() && m_modified.back().second >= position) {
        m_modified_set.erase(m_modified.back().first);
        m_modified.pop_back();
    }
    return undone;
}

std::size_t VCM_JOURNAL::bytes() const {
    std::size_t total = m_records.capacity() * sizeof(m_records[0]);
    for (const auto& record : m_records) total += sizeof(*record) + record->held_bytes();
    return total;
}

void VCM_JOURNAL::drop() {
    close_routing_log();
    // The count of discarded records is kept although their contents are gone. The marks go too,
    // so position_of finds no earlier checkpoint, but the modified list and the pending removals
    // stay.
    m_dropped += m_records.size();
    m_records.clear();
    m_marks.clear();
    m_routing_open = false;
    m_side_open.clear();
}

void VCM_JOURNAL::add(std::unique_ptr<VCM_UNDO_RECORD> record, CDB_ATOM_NODE* modified) {
    if (m_closed) return;
    // Must run before the push, so that the length stored with the atom is the index of this very
    // record; undo_to depends on it.
    if (modified != nullptr) note_modified(modified);
    m_records.push_back(std::move(record));
}

void VCM_JOURNAL::push(std::unique_ptr<VCM_UNDO_RECORD> record, CDB_ATOM_NODE* modified) {
    add(std::move(record), modified);
}

void VCM_JOURNAL::note_modified(CDB_ATOM_NODE* atom) {
    // Only the first change counts. Later ones keep the older index, so undoing them leaves the
    // atom listed.
    if (m_modified_set.insert(atom).second) m_modified.emplace_back(atom, length());
}

bool VCM_JOURNAL::changed_beyond_connections(const CDB_ATOM_NODE* atom) const {
    for (const auto& record : m_records)
        if (record->atom_id() == atom->get_id() && !record->is_connection() && !record->is_io_setting()) return true;
    return false;
}

std::vector<CDB_ATOM_ITERM*> VCM_JOURNAL::changed_iterms() const {
    std::vector<CDB_ATOM_ITERM*> iterms;
    std::unordered_set<const CDB_ATOM_ITERM*> seen;
    // Terminals come out once each, in the order of their first change.
    for (const auto& record : m_records)
        if (CDB_ATOM_ITERM* t = record->iterm(); t != nullptr && seen.insert(t).second) iterms.push_back(t);
    return iterms;
}

// May include atoms that have since been unlinked; VCM::get_modified_atoms filters them out.
std::vector<CDB_ATOM_NODE*> VCM_JOURNAL::modified() const {
    std::vector<CDB_ATOM_NODE*> atoms;
    atoms.reserve(m_modified.size());
    for (const auto& entry : m_modified) atoms.push_back(entry.first);
    return atoms;
}

void VCM_JOURNAL::save_pending() { add(std::make_unique<PENDING_RECORD>(m_pending), nullptr); }

void VCM_JOURNAL::add_pending(const VCM_PENDING_REMOVAL& removal) {
    // Saved before the append, so that undo brings back the list without this removal.
    save_pending();
    m_pending.push_back(removal);
}

void VCM_JOURNAL::clear_pending() {
    if (m_pending.empty()) return;
    save_pending();
    m_pending.clear();
}

void VCM_JOURNAL::routing_will_change(CDB_RE_ROUTING& routing) {
    // Later edits in the same interval need no record, as the open log already collects them.
    // Edits to a routing other than the journal's own are ignored.
    if (&routing != m_routing || m_routing_open || m_closed) return;
    m_routing_open = true;
    ++m_routing_generation;
    auto record = std::make_unique<ROUTING_RECORD>(routing);
    m_routing_log = &record->log();
    add(std::move(record), nullptr);
}

void VCM_JOURNAL::parameter_will_change(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                                        std::optional<std::int64_t> old) {
    // The record works by atom id, so it is kept even when no finder is set or the finder returns
    // null; the atom is then just not listed as modified.
    add(std::make_unique<PARAMETER_RECORD>(atom_id, kind, param, port, old), m_finder ? m_finder(atom_id) : nullptr);
}

void VCM_JOURNAL::location_changed(CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t old_element) {
    add(std::make_unique<LOCATION_RECORD>(atom, old_index, old_element), atom);
}

void VCM_JOURNAL::iterm_will_change(CDB_ATOM_ITERM& iterm) {
    add(std::make_unique<ITERM_RECORD>(iterm), iterm.get_node());
}

void VCM_JOURNAL::term_created(CDB_ATOM_NODE* atom, bool input, std::size_t slot, bool appended) {
    add(std::make_unique<TERM_RECORD>(atom, input, slot, appended), nullptr);
}

void VCM_JOURNAL::node_linked(CDB_ATOM_NODE* atom) { add(std::make_unique<LINK_RECORD>(atom), atom); }

namespace {
// Undoing it changes nothing; it holds the atom's first change.
class NOTE_RECORD : public VCM_UNDO_RECORD {
public:
    explicit NOTE_RECORD(CDB_ATOM_NODE* atom) : m_atom(atom) {}
    void undo() override {}
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
};
}  // namespace

void VCM_JOURNAL::node_linked_by_editor(CDB_ATOM_NODE* atom) {
    // The note gives the list entry a record of its own. With 7 records, the note takes index 7
    // and a following checkpoint stands at 8, so undoing to it keeps the atom. Without the note
    // the checkpoint would stand at 7, and the undo would drop an atom listed before it.
    if (!m_modified_set.count(atom)) add(std::make_unique<NOTE_RECORD>(atom), atom);
}

void VCM_JOURNAL::node_unlinked(CDB_ATOM_NODE* atom) { add(std::make_unique<UNLINK_RECORD>(atom), nullptr); }

void VCM_JOURNAL::lutmask_will_change(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* atom,
                                      const std::optional<CDB_LUTMASK>& old) {
    // The cast is needed only because the modified list holds non-const pointers.
    add(std::make_unique<LUTMASK_RECORD>(netlist, atom, old), const_cast<CDB_ATOM_NODE*>(atom));
}

void VCM_JOURNAL::input_slot_will_change(CDB_ATOM_NODE* atom, std::size_t slot, CDB_ATOM_ITERM* old) {
    add(std::make_unique<SLOT_RECORD>(atom, slot, old), nullptr);
}

// The closure must put the old value back. For an entry going from 1 to 2 to 3 within one
// interval, only the closure restoring 1 is kept; with a null owner every call adds a record.
void VCM_JOURNAL::side_data_will_change(std::function<void()> undo, const void* owner, std::uint64_t key) {
    if (m_closed) return;
    // The first record of an entry after a checkpoint holds it as it stood
    // there; restores only go back to checkpoints.
    if (owner != nullptr && !m_side_open.emplace(owner, key).second) return;
    add(std::make_unique<SIDE_RECORD>(std::move(undo)), nullptr);
}

// ---- removal marks and given-up atoms ----
namespace {

class FLAGS_RECORD : public VCM_UNDO_RECORD {
public:
    FLAGS_RECORD(CDB_ATOM_NODE* atom, std::uint32_t old) : m_atom(atom), m_old(old) {}
    void undo() override { CDB_CHANGE_UNDO::restore_flags(m_atom, m_old); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
    std::uint32_t m_old;
};

// A removed atom given up while the editor exists stays in its pool: the
// undo makes it linkable again, and the unlink's own record, older, links
// the same object back.
class RELEASE_RECORD : public VCM_UNDO_RECORD {
public:
    explicit RELEASE_RECORD(CDB_ATOM_NODE* atom) : m_atom(atom) {}
    void undo() override { CDB_CHANGE_UNDO::unrelease(m_atom); }
    std::uint32_t atom_id() const override { return m_atom->get_id(); }

private:
    CDB_ATOM_NODE* m_atom;
};

}  // namespace

void VCM_JOURNAL::flags_will_change(CDB_ATOM_NODE* atom, std::uint32_t old) {
    // No atom is passed on, so a flag change alone does not list it as modified; releases and
    // unlinks do the same.
    add(std::make_unique<FLAGS_RECORD>(atom, old), nullptr);
}

void VCM_JOURNAL::node_released(CDB_ATOM_NODE* atom) { add(std::make_unique<RELEASE_RECORD>(atom), nullptr); }
// ---- end removal marks and given-up atoms ----
