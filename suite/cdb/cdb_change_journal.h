#pragma once
// The hook through which the model's mutators report changes to an open
// netlist change manager (suite/route/vcm.h). While one is open, every
// change of a routing tree, an atom parameter or an atom location tells it
// first (routing, parameters) or right after (locations, whose setter keeps
// the old values), whichever code path made the change; with none open the
// mutators pay one pointer test.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "suite/cdb/cga.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
struct CDB_LUTMASK;

class CDB_CHANGE_JOURNAL {
public:
    virtual ~CDB_CHANGE_JOURNAL() = default;
    // Before the first change of routing since the journal last asked for a
    // new record (the tree is still as it was).
    virtual void routing_will_change(CDB_RE_ROUTING& routing) = 0;
    // Before a parameter value is set or unset; old is its current value.
    virtual void parameter_will_change(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port,
                                       std::optional<std::int64_t> old) = 0;
    // After an atom's location changed from (old index, old element).
    virtual void location_changed(CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t old_element) = 0;

    // Netlist edits; a journal that keeps only the above ignores them.
    // Before the terminal's source, place in its source's fan-out chain,
    // tie, inversion, global kind or usage changes.
    virtual void iterm_will_change(CDB_ATOM_ITERM& /*iterm*/) {}
    // After a terminal was made in the atom's slot (appended: the slot list
    // grew by it).
    virtual void term_created(CDB_ATOM_NODE* /*atom*/, bool /*input*/, std::size_t /*slot*/, bool /*appended*/) {}
    // After an atom was added to or linked again into its netlist.
    virtual void node_linked(CDB_ATOM_NODE* /*atom*/) {}
    // After an atom was unlinked from its netlist (its connections went
    // first, each reported).
    virtual void node_unlinked(CDB_ATOM_NODE* /*atom*/) {}
    // Before an atom's LUT mask changes; old is the mask it had, if any.
    virtual void lutmask_will_change(CDB_ATOM_NETLIST* /*netlist*/, const CDB_ATOM_NODE* /*atom*/,
                                     const std::optional<CDB_LUTMASK>& /*old*/) {}
    // Before an atom's ordered input slot changes; old is the terminal it
    // holds now (null for none).
    virtual void input_slot_will_change(CDB_ATOM_NODE* /*atom*/, std::size_t /*slot*/, CDB_ATOM_ITERM* /*old*/) {}
    // Before a change of what the design keeps beside its netlist (the
    // fitter design's location constraints, atom-to-cluster data): undo puts
    // it back as it is now. With an owner, (owner, key) names the entry, and
    // a journal may keep only the first undo of an entry after each
    // checkpoint (holders of mutable pointers report every hand-out).
    virtual void side_data_will_change(std::function<void()> /*undo*/, const void* /*owner*/ = nullptr,
                                       std::uint64_t /*key*/ = 0) {}
    // ---- removal marks and given-up atoms ----
    // Before an atom's flag word changes (CDB_ATOM_FLAG_REMOVE, ...); old is
    // the word it has now.
    virtual void flags_will_change(CDB_ATOM_NODE* /*atom*/, std::uint32_t /*old*/) {}
    // After a removed atom was given up (CDB_ATOM_NODE::release). Its memory
    // stays with its netlist's pool, so an undo that takes the release back
    // can link the same atom again.
    virtual void node_released(CDB_ATOM_NODE* /*atom*/) {}
    // ---- end removal marks and given-up atoms ----
};

// The undo steps of the netlist edits above, for a journal replaying its
// records newest first (each finds the netlist as the change left it).
class CDB_CHANGE_UNDO {
public:
    struct ITERM_STATE {
        CDB_ATOM_OTERM* source = nullptr;
        // The fan-out before it in its source's chain; null: the first.
        CDB_ATOM_ITERM* after = nullptr;
        std::uint16_t bits = 0;
        std::uint32_t usage = 0;
        std::uint16_t index = 0;
    };
    static ITERM_STATE save(const CDB_ATOM_ITERM& iterm);
    static void restore(CDB_ATOM_ITERM& iterm, const ITERM_STATE& state);
    // Takes a created terminal out of its slot again.
    static void drop_term(CDB_ATOM_NODE* atom, bool input, std::size_t slot, bool appended);
    // Undoes node_linked: unlinked, its memory kept for a later link.
    static void unlink(CDB_ATOM_NODE* atom);
    // Undoes node_unlinked: back between its former neighbours.
    static void relink(CDB_ATOM_NODE* atom);
    // Undoes input_slot_will_change: the slot holds iterm again.
    static void restore_slot(CDB_ATOM_NODE* atom, std::size_t slot, CDB_ATOM_ITERM* iterm);
    static void restore_lutmask(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* atom,
                                const std::optional<CDB_LUTMASK>& mask);
    // ---- removal marks and given-up atoms ----
    // Undoes flags_will_change: the atom's flag word is old again.
    static void restore_flags(CDB_ATOM_NODE* atom, std::uint32_t old);
    // Undoes node_released: the removed atom can be linked again.
    static void unrelease(CDB_ATOM_NODE* atom);
    // ---- end removal marks and given-up atoms ----
};

// The open journal, null when none (or while a journal replays its own undo).
CDB_CHANGE_JOURNAL* cdb_change_journal();
// Installs journal (null: none); returns the one it replaces.
CDB_CHANGE_JOURNAL* cdb_set_change_journal(CDB_CHANGE_JOURNAL* journal);
