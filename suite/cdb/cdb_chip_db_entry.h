#pragma once
// The chip database entry of a design: made with the design (KHD_DESIGN) and
// reached through its current settings. It answers the design's top netlist
// as it is now (a reload from a snapshot shows) and the chip's routing, empty
// until routing is modelled there.
#include <memory>

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class KHD_DESIGN;

class CDB_CHIP_DB_ENTRY {
public:
    explicit CDB_CHIP_DB_ENTRY(const KHD_DESIGN* design);
    ~CDB_CHIP_DB_ENTRY();
    CDB_CHIP_DB_ENTRY(const CDB_CHIP_DB_ENTRY&) = delete;
    CDB_CHIP_DB_ENTRY& operator=(const CDB_CHIP_DB_ENTRY&) = delete;

    // The top partition's netlist; null without one.
    CDB_ATOM_NETLIST* get_atom_netlist() const;
    CDB_RE_ROUTING* get_routing() const { return m_routing.get(); }

private:
    const KHD_DESIGN* m_design;
    std::unique_ptr<CDB_RE_ROUTING> m_routing;
};
