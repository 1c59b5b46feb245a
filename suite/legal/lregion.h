#pragma once
// The region library: placement regions of atoms, from the design's region
// constraints. A region is a list of boxes of tiles; a location assignment
// naming a box (X<x1>Y<y1>X<x2>Y<y2>) or a bare tile (X<x>Y<y>) confines
// its atom to that region, while one naming a site or block places it
// exactly and gives no region. Atoms with the same boxes share a region.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "h/ktl_bbox_sys.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DEV_DEVICE;

class LREGION {
public:
    using BOX = KTL::BBOX<2, int>;
    // Index among the manager's regions.
    int id = -1;
    std::vector<BOX> bboxes;

    class MANAGER;
};

class LREGION::MANAGER {
public:
    using REGION_MAP = std::unordered_map<std::uint32_t, int>;  // atom id -> region id
    using ITERATOR = const LREGION*;

    // The regions of the current fitter environment's netlist on the current
    // device; read again when the netlist, the device or the project's
    // assignments (HDB_NAMESPACE::get_change_count) changed since the last
    // call. Empty without a netlist.
    static const MANAGER& get();
    // The regions of a netlist's atoms, as get() reads them.
    MANAGER(CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device);
    MANAGER() = default;

    // The atom's region; end_regions() when it has none.
    ITERATOR get_region_iter(const CDB_ATOM_NODE* atom) const;
    ITERATOR end_regions() const { return nullptr; }
    const std::vector<LREGION>& regions() const { return m_regions; }

private:
    std::vector<LREGION> m_regions;
    REGION_MAP m_by_atom;
};
