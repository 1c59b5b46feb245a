#pragma once
// Splits the chip routing into the partitions' shares when routing is pushed
// back into partitions: a partition's share is what its routing model must
// hold so that merging every partition's routing gives the chip routing
// back.
#include <memory>

#include "h/khd_enum_sys.h"

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class CDB_ROUTING_MODEL;
class KHD_DESIGN;
class KHD_PARTITION;

class KHD_ROUTING_SPLITTER {
public:
    explicit KHD_ROUTING_SPLITTER(KHD_DESIGN* design) : m_design(design) {}

    // Whether a push gives the partition a new routing model: it holds its
    // full state alone and its netlist is modifiable.
    static bool receives_push(const KHD_PARTITION* partition);

    // The partition's share of the chip routing, in the chip's tree order:
    // the trees of nets its atoms drive, and of nets driven from a
    // partition that receives no push, the branches that reach its sinks.
    // A net without a driver atom (a virtual source, or a driver no
    // partition's netlist holds) counts as the top partition's. Attached
    // locally to the partition's netlist; empty without chip routing.
    std::unique_ptr<CDB_RE_ROUTING> get_routing_for_partition(KHD_PARTITION* partition) const;

    // Gives the model's networks (BLC, FCD, CRF) the records of the chip's
    // networks whose elements the model's routing tree holds, each under
    // its nearest such ancestor (a root when none); the snapshot is not
    // read.
    void split_hslp_tiles(CDB_ROUTING_MODEL* model, const KHD_PARTITION* partition, const CDB_ATOM_NETLIST* netlist,
                          const CDB_CHIP_DB_ENTRY* chip, KHD_SNAPSHOT snapshot) const;

private:
    KHD_DESIGN* m_design;
};
