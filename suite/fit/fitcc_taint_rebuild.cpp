// Incremental timing rebuild of the tainted atoms.
#include <algorithm>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

// Brings the timing netlist in memory up to date with the recorded taints: a global taint builds
// and analyses it anew, while single tainted atoms get only the interconnect edges at their
// terminals rebuilt. Without a timing netlist it changes nothing, keeps the taints and journals
// "none".
void FITCC_ENV::incremental_taint_rebuild() {
    TDB_MANAGER* manager = TDB_MANAGER::get();
    std::string what = "none";
    if (manager->has_tdb_netlist()) {
        if (m_taints.is_globally_tainted()) {
            what = "all";
            (void)manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), manager->is_retimer_mode());
            (void)manager->refresh_analysis(false, nullptr);
        } else {
            // A changed atom changes the connections into and out of it.
            std::vector<CDB_ATOM_OTERM*> oterms;
            std::vector<std::string> names;
            for (std::uint32_t id : m_taints.get_set_of_tainted_atom_ids()) {
                CDB_ATOM_NODE* atom = m_design ? m_design->get_atom(id) : nullptr;
                // A tainted id may no longer name an atom. Such ids are skipped and not counted,
                // so three ids with one gone journal "2".
                if (atom == nullptr) continue;
                names.push_back(atom->get_string_hpath());
                for (CDB_ATOM_OTERM* ot : atom->oterms()) oterms.push_back(ot);
                // Edges are rebuilt by driver, so an input contributes the output terminal that
                // feeds it. The list is not deduplicated: two inputs on one net add their driver
                // twice.
                for (CDB_ATOM_ITERM* it : atom->iterms())
                    if (CDB_ATOM_OTERM* src = it->get_source(CDB_TRAVERSE::FLATTEN)) oterms.push_back(src);
            }
            what = std::to_string(names.size());
            // Which atoms an incremental update covered, by name (at most
            // 64 of them).
            std::sort(names.begin(), names.end());
            std::string listed;
            for (std::size_t i = 0; i < names.size() && i < 64; ++i) listed += " " + names[i];
            if (names.size() > 64) listed += " ...";
            msg_local_debug("SUITE", 2, "incremental taint rebuild of %zu atom(s):%s\n", names.size(), listed.c_str());
            if (!oterms.empty()) (void)manager->rebuild_interconnect_edges(oterms);
        }
        // Marking the utility as exact lets get_tdc_utility_or_create_if_necessary hand it out
        // again instead of making another. Without a utility the taints stay recorded.
        if (m_tdc) {
            m_taints.clear_tainted_atom_ids();
            m_taints.indicate_tdc_reflects_atom_netlist_exactly();
        }
    }
    suite::journal_add(suite::journal_format("FITCC_ENV::incremental_taint_rebuild") + " -> " + what);
}
