#pragma once
// Fitter common library: wire LUTs of the design database's partitions
// (recording). Each operation journals "FITCC_KHD_WIRELUT::<op>(<args>)";
// the bool ones answer the script of that name, default true. Design
// arguments are journalled by the design's name ("null" for none).
class KHD_DESIGN;

class FITCC_KHD_WIRELUT {
public:
    static bool insert_wireluts();
    static bool insert_wirelut_to_complete_dangling_output_ports_in_design(KHD_DESIGN* design);
    static bool insert_wirelut_to_complete_dangling_input_ports_in_design(KHD_DESIGN* design);
    static bool insert_wirelut_for_velp_lutram_parent_partition_in_design(KHD_DESIGN* design);
    static bool insert_wirelut_for_velp_lutram_child_partition_in_design(KHD_DESIGN* design);
    // Keeps the placer from moving the wire LUTs (family: internal code).
    static bool constrain_wireluts(unsigned family);
    // Writes the placed wire LUTs back into the partitions.
    static void backannotate_wireluts();
};
