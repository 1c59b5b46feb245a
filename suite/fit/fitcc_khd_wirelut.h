#pragma once
// Fitter common library: wire LUTs of the design database's partitions
// (recording). Each operation journals "FITCC_KHD_WIRELUT::<op>(<args>)";
// the bool ones answer the script of that name, default true.
class FITCC_KHD_WIRELUT {
public:
    // Keeps the placer from moving the wire LUTs (family: internal code).
    static bool constrain_wireluts(unsigned family);
    // Writes the placed wire LUTs back into the partitions.
    static void backannotate_wireluts();
};
