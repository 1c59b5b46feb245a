/*
 * Collects the placement regions that a design's assignments give its atoms and answers lookups by
 * atom id. Building a manager first turns location assignments that are not exact into boxes, then
 * reads the named regions; the two sets have separate ids and maps. Callers share one manager
 * through get(), which keeps it in a world slot and rebuilds it when its inputs differ. Within a
 * manager a region's id is also its index in its vector, and the lookups rely on that.
 */
#include "suite/legal/lregion.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// The cached manager with the inputs it was built from; the pointers serve only for identity
// comparison.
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
        // Regions made here have one box each, so equal boxes share an id: if the first two
        // assignments both name X1Y1X4Y4, both atoms get 0.
        for (const LREGION& r : m_regions)
            if (r.bboxes.size() == 1 && r.bboxes.front() == box) id = r.id;
        if (id < 0) {
            id = static_cast<int>(m_regions.size());
            LREGION region;
            region.id = id;
            region.bboxes = {box};
            m_regions.push_back(std::move(region));
        }
        // An atom with several box assignments keeps the last one read.
        m_by_atom[atom->get_id()] = id;
    });
    read_named_regions(netlist);
}

void LREGION::MANAGER::read_named_regions(CDB_ATOM_NETLIST* netlist) {
    HDB_NAMESPACE* name_space = HDB_NAMESPACE::get_current();
    if (netlist == nullptr || name_space == nullptr) return;
    // Matching goes by the address of the instance name, not its text; were two atoms to share
    // one, emplace keeps the first.
    std::unordered_map<const HDB_INSTANCE_NAME*, CDB_ATOM_NODE*> by_name;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_instance_name() != nullptr) by_name.emplace(atom->get_instance_name(), atom);
    for (const HDB_OPTION* option : name_space->instance_assignments(ACF_VARIABLE_PLACE_REGION)) {
        const HDB_ASSIGNMENT* a = option->get_assignment();
        ACF_PLACE_REGION parsed;
        std::string why;
        // Project open refuses a value that does not parse.
        if (!acf_parse_place_region(a->get_unmodified_value(), &parsed, &why)) continue;
        LREGION region;
        region.name = parsed.name;
        region.floating = parsed.floating;
        region.auto_size = parsed.auto_size;
        for (const std::vector<int>& b : parsed.boxes) region.bboxes.emplace_back(b[0], b[1], b[2], b[3]);
        int id = -1;
        for (const LREGION& r : m_named)
            if (r.name == region.name) id = r.id;
        // A new name is recorded even when its assignment matches no atom, so ids depend on the
        // assignments alone.
        if (id < 0) {
            id = static_cast<int>(m_named.size());
            region.id = id;
            m_named.push_back(std::move(region));
        } else {
            const LREGION& first = m_named[static_cast<std::size_t>(id)];
            if (first.bboxes != region.bboxes || first.floating != region.floating ||
                first.auto_size != region.auto_size)
                msg_local_debug("SUITE", 2, "PLACE_REGION %s: defined again otherwise, the first definition holds\n",
                                region.name.c_str());
        }
        auto it = by_name.find(a->get_to());
        // The atom joins the first definition even when this assignment's boxes differed; a later
        // assignment for the same atom replaces its membership.
        if (it != by_name.end()) m_named_by_atom[it->second->get_id()] = id;
    }
}

int LREGION::MANAGER::get_named_region_id(const CDB_ATOM_NODE* atom) const {
    auto it = atom != nullptr ? m_named_by_atom.find(atom->get_id()) : m_named_by_atom.end();
    return it == m_named_by_atom.end() ? -1 : it->second;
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
        // Replacing the manager destroys the previous one, so references and region pointers from
        // an earlier get() must not be kept across a change.
        state.manager = netlist != nullptr ? std::make_unique<MANAGER>(netlist, device) : std::make_unique<MANAGER>();
        state.netlist = netlist;
        state.device = device;
        state.name_space = name_space;
        state.changes = changes;
    }
    return *state.manager;
}

// The atom must not be null here. The result points into m_regions and lives no longer than the
// manager.
LREGION::MANAGER::ITERATOR LREGION::MANAGER::get_region_iter(const CDB_ATOM_NODE* atom) const {
    auto it = m_by_atom.find(atom->get_id());
    return it == m_by_atom.end() ? end_regions() : &m_regions[static_cast<std::size_t>(it->second)];
}
