/*
 * Collects the list, message, dump and capacity helpers that the two DSP merge operations share.
 * Boxes are inclusive at both ends, and merge_adjacent_column_bboxes shrinks its vector in place
 * so that the location lists and dumps can show fewer, taller regions. The message helpers append
 * to a message owned by the caller, the write helpers append text to a caller's stream, and both
 * kinds take atom names from fdrgn_mac_merge_atom_name. The functions keep no state between calls.
 */
#include "fitter/fdrgn/fdrgn_mac_merge_shared.h"

#include <algorithm>

#include "fitter/fdrgn/fdrgn_json_writer.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "suite/base/json_value.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

using BOX = KTL::BBOX<2, int>;

void merge_adjacent_column_bboxes(std::vector<KTL::BBOX<2, int>>& boxes) {
    // Repeated until nothing joins, so neither the list order nor which box
    // grew first decides what is joined.
    bool joined = true;
    // One pass is not enough: with rows 0-1, 4-5 and 2-3 in this order, the first box skips 4-5,
    // then grows to 0-3, and takes in 4-5 only on the second pass. The loop ends because each
    // further pass needs a join, which shortens the list.
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size();) {
                BOX& a = boxes[i];
                const BOX& b = boxes[j];
                // Both column edges must agree, so a box that is wider or only partly overlaps in
                // columns stays separate.
                const bool same_column =
                    a.min_point().at(0) == b.min_point().at(0) && a.max_point().at(0) == b.max_point().at(0);
                // Row ends are inclusive, hence the + 1: rows 0-3 and 4-7 touch because 4 <= 3 +
                // 1. Testing both directions makes the result independent of which box lies lower.
                const bool rows_meet =
                    b.min_point().at(1) <= a.max_point().at(1) + 1 && a.min_point().at(1) <= b.max_point().at(1) + 1;
                if (same_column && rows_meet) {
                    a = BOX(a.min_point().at(0), std::min(a.min_point().at(1), b.min_point().at(1)),
                            a.max_point().at(0), std::max(a.max_point().at(1), b.max_point().at(1)));
                    // The erase moves the next box into slot j, so j must not advance here, and b
                    // no longer names the box just joined. The reference a stays valid because i
                    // is below j.
                    boxes.erase(boxes.begin() + static_cast<long>(j));
                    joined = true;
                } else {
                    ++j;
                }
            }
    }
}

int fdrgn_mac_merge_rows_to_locations(int h, int y0, int n) {
    // A height of 1 makes every row a location; the early return also keeps zero out of the
    // division below.
    if (h <= 1) return n;
    // Integer division of the rows plus an offset for the start within a block: h = 4, y0 = 2, n =
    // 8 gives (4 - 2 + 8 - 1) / 4 = 9 / 4 = 2.
    return (h - (y0 % h) + n - 1) / h;
}

std::string fdrgn_mac_merge_atom_name(const CDB_ATOM_NODE* atom) {
    return atom->get_instance_name() != nullptr ? atom->get_instance_name()->get_short_hpath()
                                                : atom->get_string_hpath();
}

void fdrgn_mac_merge_add_atom_list(MSG_POST* msg, const std::vector<const CDB_ATOM_NODE*>& atoms, int limit) {
    int listed = 0, omitted = 0;
    for (const CDB_ATOM_NODE* atom : atoms) {
        // With a limit of 2 and five atoms, two names are added and the closing sub-message
        // reports 3. A limit of 0 names none and reports them all.
        if (listed < limit) {
            msg->add_msg(fdrgn_fsv_atom_name_msg(fdrgn_mac_merge_atom_name(atom)));
            ++listed;
        } else {
            ++omitted;
        }
    }
    if (omitted > 0) msg->add_msg(fdrgn_fsv_atom_names_omitted_msg(omitted));
}

void fdrgn_mac_merge_add_location_list(MSG_POST* msg, const std::string& label, const std::vector<BOX>& boxes) {
    MSG_GEN_LOC_NODE_LIST list;
    // The label is set even when there are no boxes, so an empty vector still attaches a labelled
    // list.
    list.set_label(label);
    for (const BOX& box : boxes)
        list.add_node(MSG_GEN_LOC_CHIP_AREA(box.min_point().at(0), box.min_point().at(1), box.max_point().at(0),
                                            box.max_point().at(1)));
    msg_add_gen_loc_obj_to_msg(msg, &list);
}

void fdrgn_mac_merge_write_box(std::ostream& out, const BOX& box) {
    out << box.min_point() << " -> " << box.max_point();
}

void fdrgn_mac_merge_write_placement_entry(std::ostream& out, const CDB_ATOM_NODE* atom, int x, int y, int slot) {
    out << "\t{\n\t\t\"id\" : " << atom->get_id() << ",\n\t\t\"name\" : ";
    json::Writer(out).visit_string(json::String(fdrgn_mac_merge_atom_name(atom)));
    // The comma is written after each object without knowing whether another follows, so the
    // caller that closes the list has to allow for it.
    out << ",\n\t\t\"loc\" : [" << x << ", " << y << ", " << slot << "]\n\t}\n\t,\n";
}

void fdrgn_mac_merge_print_constraints_for_debug(const FITCC_DESIGN* design, const CDB_ATOM_NODE* atom) {
    const FMAIN_LOCATION_CONSTRAINT* c = design->get_atom_location_constraint(atom->get_id());
    const FMAIN_LOCKED_CONSTRAINT* locked =
        c != nullptr && c->has_locked_constraint(FMAIN_SOURCE_SELECT_ANY_USER)
            ? c->get_locked_constraint(FMAIN_SOURCE_SELECT_USER_BOX)
            : nullptr;
    // Null stands for three cases here: no constraint on the atom, no locked constraint from a
    // user source, or none returned for the user box selection.
    if (locked == nullptr)
        fdrgn_debug(2, "\tAtom %u was not constrained!\n", atom->get_id());
    else if (locked->is_specified_exactly())
        fdrgn_debug(2, "\tAtom %u was constrained to (%d, %d)\n", atom->get_id(), locked->x, locked->y);
    else
        fdrgn_debug(2, "\tAtom %u was constrained to region (%d, %d) to (%d, %d)\n", atom->get_id(),
                    locked->get_xmin(), locked->get_ymin(), locked->get_xmax(), locked->get_ymax());
}

FDRGN_DSP_LOCATION_COUNTS fdrgn_mac_merge_count_dsp_locations(const DEV_BASIC_INFO* basic, const DEV_DIE_INFO* die,
                                                              DEV_ELEMENT_ENUM element) {
    // Device element 264: the DSP capacity in usage estimates.
    constexpr DEV_ELEMENT_ENUM VIRTUAL_DSP_ELEMENT = static_cast<DEV_ELEMENT_ENUM>(264);
    FDRGN_DSP_LOCATION_COUNTS counts;
    const DEV_ELEMENT_DESC* dsp = basic->get_element_by_enum(element);
    counts.locations = dsp != nullptr && dsp->is_valid_int_enum(1) ? dsp->get_int_data(1) : 0;
    // The plain location count is the fallback when the device has no usable virtual DSP element.
    counts.virtual_dsps = counts.locations;
    if (const DEV_ELEMENT_DESC* virtual_dsp = basic->get_element_by_enum(VIRTUAL_DSP_ELEMENT);
        virtual_dsp != nullptr && virtual_dsp->is_valid_int_enum(1)) {
        counts.virtual_dsps = virtual_dsp->get_int_data(1);
        // A first value below 1 counts as not filled in, and the second is taken if it exists;
        // otherwise the low value stays.
        if (counts.virtual_dsps < 1 && virtual_dsp->is_valid_int_enum(2)) {
            counts.virtual_dsps = virtual_dsp->get_int_data(2);
            fdrgn_debug(2, "virtual dsp avail=%d\n", counts.virtual_dsps);
        }
    }
    counts.height = die->get_block_row_span(die->get_element_block_index(dsp, 0));

    const int cap = cfg_get_int_value("fdrgn_max_dsp_locations_to_use", -1);
    // A negative setting means no cap, while 0 is a real cap that leaves no locations. The cap can
    // only lower the count: 100 locations with a cap of 40 become 40, with a cap of 200 they stay
    // 100. virtual_dsps was taken before and keeps its uncapped value.
    if (cap >= 0 && cap < counts.locations) {
        fdrgn_debug(2, "FDRGN_MAC_MERGE: Limiting number of DSP locations available to %d, instead of default %d\n",
                    cap, counts.locations);
        counts.locations = cap;
    }
    return counts;
}
