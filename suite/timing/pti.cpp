#include "suite/timing/pti.h"

#include <memory>
#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {
struct PTI_DEM_SLOT {
    std::unique_ptr<PTI_DEM> manager;
};
}  // namespace

PTI_DEM* PTI_DEM::get_instance() {
    PTI_DEM_SLOT& slot = suite::world_slot<PTI_DEM_SLOT>();
    if (!slot.manager) {
        slot.manager = std::make_unique<PTI_DEM>();
        suite::record("PTI_DEM::get_instance");
    }
    return slot.manager.get();
}

void PTI_DEM::shutdown() {
    suite::record("PTI_DEM::shutdown");
    if (PTI_DEM_SLOT* slot = suite::world().find<PTI_DEM_SLOT>()) slot->manager.reset();
}

// ---- delay annotator ----

namespace {

template <class T, class LABEL>
std::string list_text(const std::vector<T>& items, LABEL label) {
    std::string text = "{";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + label(items[i]);
    return text + "}";
}

}  // namespace

bool PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& changed_atoms,
                                                    const std::vector<CDB_ATOM_ITERM*>& iterms,
                                                    const std::vector<std::uint32_t>& deleted_atom_ids,
                                                    const std::vector<CDB_ATOM_OTERM*>& oterms,
                                                    const std::vector<CDB_ATOM_NODE*>& created_atoms) {
    auto atom = [](const CDB_ATOM_NODE* a) { return cdb_atom_label(a); };
    auto iterm = [](const CDB_ATOM_ITERM* t) { return cdb_terminal_label(t); };
    auto oterm = [](const CDB_ATOM_OTERM* t) { return cdb_terminal_label(t); };
    suite::record("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms", m_incremental, list_text(changed_atoms, atom),
                  list_text(iterms, iterm),
                  list_text(deleted_atom_ids, [](std::uint32_t id) { return std::to_string(id); }),
                  list_text(oterms, oterm), list_text(created_atoms, atom));
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) return false;
    if (!deleted_atom_ids.empty() || !created_atoms.empty())
        return manager->build_tdb_netlist_of_current_design(tdb_loaded_timing_models(), manager->is_retimer_mode());

    // Every connection that touches a changed terminal is rebuilt from its source.
    std::vector<CDB_ATOM_OTERM*> sources(oterms);
    auto add_source_of = [&](const CDB_ATOM_ITERM* t) {
        if (CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::FLATTEN)) sources.push_back(source);
    };
    for (CDB_ATOM_NODE* a : changed_atoms) {
        for (CDB_ATOM_OTERM* t : a->oterms()) sources.push_back(t);
        for (CDB_ATOM_ITERM* t : a->iterms()) add_source_of(t);
    }
    for (const CDB_ATOM_ITERM* t : iterms) add_source_of(t);
    return manager->rebuild_interconnect_edges(sources);
}
