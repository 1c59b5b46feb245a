/*
 * Counts the logic cells and registers of a netlist and finds its logic depth in one pass over the
 * cells in dependency order. WATM_ENV keeps the pointers it is given, journals its creation and
 * destruction, and prints those figures on request. They are recomputed for each report, so
 * reports around a netlist change can be compared.
 */
#include "suite/fit/watm.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

WATM_NETLIST_STATS watm_netlist_stats(CDB_ATOM_NETLIST* netlist) {
    WATM_NETLIST_STATS stats;
    if (netlist == nullptr) return stats;
    // Logic cells in a longest-path order (Kahn): a cell's depth is one more
    // than the deepest logic cell feeding it. Registers, pins and every
    // other atom start paths at depth 0.
    std::vector<CDB_ATOM_NODE*> cells;
    std::unordered_map<const CDB_ATOM_NODE*, int> pending;  // unresolved logic-cell inputs
    std::unordered_map<const CDB_ATOM_NODE*, int> depth;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->is_lcell()) {
            ++stats.logic_cells;
            cells.push_back(atom);
        } else if (atom->is_interconnect_reg()) {
            ++stats.interconnect_registers;
        } else if (atom->is_ff()) {
            ++stats.registers;
        }
    }
    auto logic_source = [](const CDB_ATOM_ITERM* in) -> CDB_ATOM_NODE* {
        CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::FLATTEN);
        return src != nullptr && src->get_node()->is_lcell() ? src->get_node() : nullptr;
    };
    std::vector<CDB_ATOM_NODE*> ready;
    for (CDB_ATOM_NODE* cell : cells) {
        int n = 0;
        // Counts inputs, not distinct sources: a cell reading one source twice waits for 2, and
        // the fan-out walk below visits both sinks.
        for (const CDB_ATOM_ITERM* in : cell->citerms())
            if (logic_source(in) != nullptr) ++n;
        pending[cell] = n;
        depth[cell] = 1;
        if (n == 0) ready.push_back(cell);
    }
    // The order of taking ready cells does not matter, as a depth is final once its pending count
    // is 0. With A feeding B and C, and B feeding C, C waits for both and gets depth 3, not 2.
    while (!ready.empty()) {
        CDB_ATOM_NODE* cell = ready.back();
        ready.pop_back();
        const int d = depth[cell];
        stats.depth = std::max(stats.depth, d);
        for (const CDB_ATOM_OTERM* out : cell->coterms()) {
            for (const CDB_ATOM_ITERM* sink : out->cfanout(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_NODE* next = sink->get_node();
                auto it = pending.find(next);
                if (it == pending.end()) continue;
                depth[next] = std::max(depth[next], d + 1);
                // Cells on a loop, or fed from one, keep a count above 0 and are not visited,
                // though logic_cells includes them.
                if (--it->second == 0) ready.push_back(next);
            }
        }
    }
    return stats;
}

namespace {
// Journals a fixed word instead of an address, which could differ between runs.
const char* shown(const void* p, const char* name) { return p ? name : "null"; }
}  // namespace

WATM_ENV::WATM_ENV(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist, AMM_ATOM_MOD_UTILITY* amm, PTI_DEM* dem)
    : m_cmp(cmp), m_netlist(netlist), m_amm(amm), m_dem(dem) {
    suite::record("WATM_ENV", shown(cmp, "facade"), shown(netlist, "netlist"), shown(amm, "amm"), shown(dem, "dem"));
    suite::ledger_add("WATM_ENV", this);
}

WATM_ENV::~WATM_ENV() {
    suite::record("WATM_ENV::~WATM_ENV");
    // Must match the name and pointer the constructor added.
    suite::ledger_remove("WATM_ENV", this);
}

void WATM_ENV::report_stats(const std::string& tag) {
    suite::record("WATM_ENV::report_stats", tag);
    const WATM_NETLIST_STATS s = watm_netlist_stats(m_netlist);
    msg_local_debug("WATM", 2, "WATM stats %s: %d logic cells, %d registers, %d interconnect registers, depth %d\n",
                    tag.c_str(), s.logic_cells, s.registers, s.interconnect_registers, s.depth);
}
