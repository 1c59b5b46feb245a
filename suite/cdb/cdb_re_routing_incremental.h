#pragma once
// Incremental routing database: made on a routing before it is edited, it
// remembers the trees of the output terminals the editor marks and tells
// which of them really changed (perform_diff), for incremental port-map
// updates.
#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

class CDB_RE_ROUTING_INCREMENTAL_DB {
public:
    explicit CDB_RE_ROUTING_INCREMENTAL_DB(CDB_RE_ROUTING& routing);
    ~CDB_RE_ROUTING_INCREMENTAL_DB();
    CDB_RE_ROUTING_INCREMENTAL_DB(const CDB_RE_ROUTING_INCREMENTAL_DB&) = delete;
    CDB_RE_ROUTING_INCREMENTAL_DB& operator=(const CDB_RE_ROUTING_INCREMENTAL_DB&) = delete;

    // The terminal's tree is about to change. Journal
    // "CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing(<terminal>)"
    // the first time per terminal.
    void mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm);
    bool is_marked(const CDB_ATOM_OTERM* oterm) const;
    // Marked terminals, in the order marked.
    const std::vector<const CDB_ATOM_OTERM*>& get_marked_oterms() const { return m_marked; }
    // The marked terminals whose trees differ from when the database was
    // made (node count or element set), in marking order. Journal
    // "CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff() -> <n>".
    void perform_diff();
    const std::vector<const CDB_ATOM_OTERM*>& get_changed_oterms() const { return m_changed; }
    CDB_RE_ROUTING& get_routing() const { return m_routing; }

private:
    // Elements of a terminal's tree, sorted; empty without a tree.
    std::vector<std::uint32_t> tree_elements(const CDB_ATOM_OTERM* oterm) const;

    CDB_RE_ROUTING& m_routing;
    std::vector<const CDB_ATOM_OTERM*> m_marked;
    std::vector<std::vector<std::uint32_t>> m_before;  // per marked terminal
    std::vector<const CDB_ATOM_OTERM*> m_changed;
};
