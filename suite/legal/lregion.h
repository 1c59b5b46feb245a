#pragma once
// The region library: placement regions of atoms, from the design's region
// constraints. A region is a list of boxes of tiles; a location assignment
// naming a box (X<x1>Y<y1>X<x2>Y<y2>) or a bare tile (X<x>Y<y>) confines
// its atom to that region, while one naming a site or block places it
// exactly and gives no region. Atoms with the same boxes share a region.
#include <cstdint>
#include <string>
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
    // ---- named regions ----
    // A named region (PLACE_REGION assignments): its name and the two
    // floating properties (origin floats, size chosen by the fitter); a
    // floating region has no boxes of its own.
    std::string name;
    bool floating = false;
    bool auto_size = false;
    // ---- end named regions ----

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
    // ---- named regions ----
    // Named regions, ids from 0 in the order their names first appear; an
    // atom is a member when a PLACE_REGION assignment names its instance.
    // The first assignment naming a region defines it (a later one that
    // defines it otherwise is ignored with a SUITE debug line).
    const std::vector<LREGION>& named_regions() const { return m_named; }
    // The atom's named region id; -1 when none.
    int get_named_region_id(const CDB_ATOM_NODE* atom) const;
    // ---- end named regions ----

private:
    void read_named_regions(CDB_ATOM_NETLIST* netlist);

    std::vector<LREGION> m_regions;
    REGION_MAP m_by_atom;
    std::vector<LREGION> m_named;
    REGION_MAP m_named_by_atom;
};
