#pragma once
// The hook through which the model's mutators report changes to an open
// netlist change manager (suite/route/vcm.h). While one is open, every
// change of a routing tree, an atom parameter or an atom location tells it
// first (routing, parameters) or right after (locations, whose setter keeps
// the old values), whichever code path made the change; with none open the
// mutators pay one pointer test.
#include <cstdint>
#include <optional>

#include "suite/cdb/cga.h"

class CDB_ATOM_NODE;
class CDB_RE_ROUTING;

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
};

// The open journal, null when none (or while a journal replays its own undo).
CDB_CHANGE_JOURNAL* cdb_change_journal();
// Installs journal (null: none); returns the one it replaces.
CDB_CHANGE_JOURNAL* cdb_set_change_journal(CDB_CHANGE_JOURNAL* journal);
