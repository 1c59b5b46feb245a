#pragma once
// What both DSP merge operations (the normal and the placement-driven one)
// do alike: the joining of DSP boxes, the atom and location lists of their
// user messages, the atom names and constraint boxes of their dumps and the
// objects of their placement dumps.
#include <ostream>
#include <string>
#include <vector>

#include "h/ktl_bbox_sys.h"
#include "suite/dev/dev.h"

class CDB_ATOM_NODE;
class FITCC_DESIGN;
class MSG_POST;

// Joins boxes of one column whose rows touch or overlap, in any order, until
// none joins.
void merge_adjacent_column_bboxes(std::vector<KTL::BBOX<2, int>>& boxes);

// f of the capacity rules: n rows from row y0 as DSP locations of height h.
int fdrgn_mac_merge_rows_to_locations(int h, int y0, int n);

// The atom's short hierarchical path (its full path without an instance name).
std::string fdrgn_mac_merge_atom_name(const CDB_ATOM_NODE* atom);

// The names of the first `limit` atoms as sub-messages, then how many were
// left out.
void fdrgn_mac_merge_add_atom_list(MSG_POST* msg, const std::vector<const CDB_ATOM_NODE*>& atoms, int limit);

// The boxes as one location list under the label, attached to the message.
void fdrgn_mac_merge_add_location_list(MSG_POST* msg, const std::string& label,
                                       const std::vector<KTL::BBOX<2, int>>& boxes);

// "(x1, y1) -> (x2, y2)".
void fdrgn_mac_merge_write_box(std::ostream& out, const KTL::BBOX<2, int>& box);

// One object of a placement dump, with its separator line; the name is
// written as a JSON string, so any name keeps the file valid.
void fdrgn_mac_merge_write_placement_entry(std::ostream& out, const CDB_ATOM_NODE* atom, int x, int y, int slot);

// The debug lines on the atom's user location constraint.
void fdrgn_mac_merge_print_constraints_for_debug(const FITCC_DESIGN* design, const CDB_ATOM_NODE* atom);

// The DSP locations of the element on the device (capped by the setting
// fdrgn_max_dsp_locations_to_use), the device's virtual DSPs (element 264,
// data 1, else 2) and a DSP block's height in rows.
struct FDRGN_DSP_LOCATION_COUNTS {
    int locations = 0;
    int virtual_dsps = 0;
    int height = 0;
};
FDRGN_DSP_LOCATION_COUNTS fdrgn_mac_merge_count_dsp_locations(const DEV_BASIC_INFO* basic, const DEV_DIE_INFO* die,
                                                              DEV_ELEMENT_ENUM element);
