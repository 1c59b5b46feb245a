#include "suite/legal/lregion.h"

#include <memory>

#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"

namespace {

struct LREGION_STATE {
    const CDB_ATOM_NETLIST* netlist = nullptr;
    const DEV_DEVICE* device = nullptr;
    const HDB_NAMESPACE* name_space = nullptr;
    std::uint64_t changes = 0;
    std::unique_ptr<LREGION::MANAGER> manager;
};

}  // namespace

LREGION::MANAGER::MANAGER(CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device) {
    suite::fitcc_read_location_assignments(netlist, device, [&](CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& c) {
        if (c.is_exact()) return;
        const BOX box(c.x, c.y, c.x2, c.y2);
        int id = -1;
        for (const LREGION& r : m_regions)
            if (r.bboxes.size() == 1 && r.bboxes.front() == box) id = r.id;
        if (id < 0) {
            id = static_cast<int>(m_regions.size());
            m_regions.push_back(LREGION{id, {box}});
        }
        m_by_atom[atom->get_id()] = id;
    });
}

const LREGION::MANAGER& LREGION::MANAGER::get() {
    LREGION_STATE& state = suite::world_slot<LREGION_STATE>();
    FITCC_ENV* env = FITCC_ENV::get_env();
    CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const HDB_NAMESPACE* name_space = HDB_NAMESPACE::get_current();
    const std::uint64_t changes = name_space != nullptr ? name_space->get_change_count() : 0;
    if (!state.manager || state.netlist != netlist || state.device != device || state.name_space != name_space ||
        state.changes != changes) {
        state.manager = netlist != nullptr ? std::make_unique<MANAGER>(netlist, device) : std::make_unique<MANAGER>();
        state.netlist = netlist;
        state.device = device;
        state.name_space = name_space;
        state.changes = changes;
    }
    return *state.manager;
}

LREGION::MANAGER::ITERATOR LREGION::MANAGER::get_region_iter(const CDB_ATOM_NODE* atom) const {
    auto it = m_by_atom.find(atom->get_id());
    return it == m_by_atom.end() ? end_regions() : &m_regions[static_cast<std::size_t>(it->second)];
}
