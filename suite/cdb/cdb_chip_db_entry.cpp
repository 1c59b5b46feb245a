#include "suite/cdb/cdb_chip_db_entry.h"

#include "suite/cdb/cdb_re_routing.h"
#include "suite/hdb/khd.h"

CDB_CHIP_DB_ENTRY::CDB_CHIP_DB_ENTRY(const KHD_DESIGN* design)
    : m_design(design), m_routing(std::make_unique<CDB_RE_ROUTING>()) {}

CDB_CHIP_DB_ENTRY::~CDB_CHIP_DB_ENTRY() = default;

CDB_ATOM_NETLIST* CDB_CHIP_DB_ENTRY::get_atom_netlist() const {
    const KHD_PARTITION* top = m_design ? m_design->get_top_partition() : nullptr;
    return top ? top->get_netlist() : nullptr;
}
