/*
 * Detects which marked output terminals really got a different routing tree. Marking a terminal
 * takes a snapshot of the element values in its tree, and perform_diff reads the same trees again
 * and compares. A terminal must therefore be marked before its tree is edited, because the
 * snapshot is taken at that moment.
 */
#include "suite/cdb/cdb_re_routing_incremental.h"

#include <algorithm>

#include "h/cdb_re_routing_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"

namespace {

// A node without a path is named by its id: node 12 with port type 3 gives "#12/3".
std::string terminal_text(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return "null";
    const std::string path = oterm->get_node()->get_string_hpath();
    return (path.empty() ? "#" + std::to_string(oterm->get_node()->get_id()) : path) + "/" +
           std::to_string(oterm->get_port_type());
}

}  // namespace

CDB_RE_ROUTING_INCREMENTAL_DB::CDB_RE_ROUTING_INCREMENTAL_DB(CDB_RE_ROUTING& routing) : m_routing(routing) {}

CDB_RE_ROUTING_INCREMENTAL_DB::~CDB_RE_ROUTING_INCREMENTAL_DB() = default;

std::vector<std::uint32_t> CDB_RE_ROUTING_INCREMENTAL_DB::tree_elements(const CDB_ATOM_OTERM* oterm) const {
    std::vector<std::uint32_t> elements;
    if (oterm == nullptr || m_routing.get_atom_netlist() == nullptr) return elements;
    const int root = m_routing.find_source_node(oterm, oterm->get_logical_port());
    if (root < 0) return elements;
    for (int n : m_routing.pre_order(root))
        if (cdb_re_routing_is_element(m_routing.get_value(n))) elements.push_back(m_routing.get_value(n));
    // Sorting makes the comparison independent of traversal order. Repeated values stay, so a
    // different number of equal elements counts as a change.
    std::sort(elements.begin(), elements.end());
    return elements;
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr || is_marked(oterm)) return;
    suite::record("CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing", terminal_text(oterm));
    // Index i means the same terminal in m_marked and m_before, so the two must grow together.
    // Marking a terminal again returns early and keeps the first snapshot.
    m_marked.push_back(oterm);
    m_before.push_back(tree_elements(oterm));
}

bool CDB_RE_ROUTING_INCREMENTAL_DB::is_marked(const CDB_ATOM_OTERM* oterm) const {
    return std::find(m_marked.begin(), m_marked.end(), oterm) != m_marked.end();
}

void CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff() {
    m_changed.clear();
    for (std::size_t i = 0; i < m_marked.size(); ++i)
        if (tree_elements(m_marked[i]) != m_before[i]) m_changed.push_back(m_marked[i]);
    suite::journal_add(suite::journal_format("CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff") + " -> " +
                       std::to_string(m_changed.size()));
}
