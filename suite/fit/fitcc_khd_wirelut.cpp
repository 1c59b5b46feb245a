/*
 * Journals the wire LUT operations and lets scripts choose their results; no netlist or partition
 * is changed here. The operations are static and keep no state between calls, so this code
 * enforces no order among them. The four that take a design use it only for its name, through
 * design_name.
 */
#include "suite/fit/fitcc_khd_wirelut.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/hdb/khd.h"

namespace {

// Gives a null design the text "null", so the operations below accept one without dereferencing
// it.
std::string design_name(const KHD_DESIGN* design) { return design ? design->get_name() : std::string("null"); }

}  // namespace

bool FITCC_KHD_WIRELUT::insert_wireluts() { return suite::record_bool("FITCC_KHD_WIRELUT::insert_wireluts", true); }

bool FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design(KHD_DESIGN* design) {
    return suite::record_bool("FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_output_ports_in_design", true,
                              design_name(design));
}

bool FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_input_ports_in_design(KHD_DESIGN* design) {
    return suite::record_bool("FITCC_KHD_WIRELUT::insert_wirelut_to_complete_dangling_input_ports_in_design", true,
                              design_name(design));
}

bool FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_parent_partition_in_design(KHD_DESIGN* design) {
    return suite::record_bool("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_parent_partition_in_design", true,
                              design_name(design));
}

bool FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_child_partition_in_design(KHD_DESIGN* design) {
    return suite::record_bool("FITCC_KHD_WIRELUT::insert_wirelut_for_velp_lutram_child_partition_in_design", true,
                              design_name(design));
}

bool FITCC_KHD_WIRELUT::constrain_wireluts(unsigned family) {
    // The family code goes into the journal as a plain number and does not affect the default
    // answer.
    return suite::record_bool("FITCC_KHD_WIRELUT::constrain_wireluts", true, family);
}

// There is no result, so this call is journalled without asking a script.
void FITCC_KHD_WIRELUT::backannotate_wireluts() { suite::record("FITCC_KHD_WIRELUT::backannotate_wireluts"); }
