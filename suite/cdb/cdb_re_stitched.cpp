/*
 * Turns each request to remove connectivity into one recorded line of text, with terminals written
 * by cdb_terminal_label. The iterm call looks up the mapped ports and asks the caller's filter
 * about each, while the oterm call lists the fixed sinks. Both record "-" when there is nothing to
 * list.
 */
#include "suite/cdb/cdb_re_stitched.h"

#include <cstdio>
#include <string>

#include "h/u2b2_port_map_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/u2b2.h"

// The pointers are kept but not owned. port_maps is read on later iterm calls, so it must outlive
// this object.
CDB_RE_STITCHED_NETWORK_MODIFIER::CDB_RE_STITCHED_NETWORK_MODIFIER(CDB_ATOM_NETLIST* netlist, NETWORK* blc,
                                                                   NETWORK* fcd, NETWORK* crf,
                                                                   const DYGR_ROUTE_INFO* route_info,
                                                                   const U2B2_PORT_MAP_INTERFACE* port_maps)
    : m_netlist(netlist), m_networks{blc, fcd, crf}, m_route_info(route_info), m_port_maps(port_maps) {}

CDB_RE_STITCHED_NETWORK_MODIFIER::~CDB_RE_STITCHED_NETWORK_MODIFIER() = default;

void CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_iterm(CDB_ATOM_ITERM* iterm,
                                                                     std::function<bool(unsigned int)> filter) {
    std::string answers;
    if (m_port_maps != nullptr && iterm != nullptr)
        for (const U2B2_PORT_MAP_STORE& store : m_port_maps->get_mapped_ports(iterm, true)) {
            char text[32];
            // Calling an empty std::function would throw, so it is tested first and counts as 0.
            // An accepted port 0x1F gives "0x0000001F=1"; with separator and terminator the text
            // needs at most 14 of the 32 bytes.
            std::snprintf(text, sizeof text, "%s0x%08X=%d", answers.empty() ? "" : " ", store.value,
                          filter && filter(store.value) ? 1 : 0);
            answers += text;
        }
    suite::record("CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_iterm", cdb_terminal_label(iterm),
                  answers.empty() ? std::string("-") : answers);
}

void CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_oterm(CDB_ATOM_OTERM* oterm,
                                                                     const std::vector<CDB_ATOM_ITERM*>* fixed_sinks) {
    std::string sinks;
    // A null list and an empty list are recorded alike.
    if (fixed_sinks != nullptr)
        for (const CDB_ATOM_ITERM* f : *fixed_sinks) sinks += (sinks.empty() ? "" : " ") + cdb_terminal_label(f);
    suite::record("CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_oterm", cdb_terminal_label(oterm),
                  sinks.empty() ? std::string("-") : sinks);
}

void CDB_RE_STITCHED_NETWORK_MODIFIER::commit() { suite::record("CDB_RE_STITCHED_NETWORK_MODIFIER::commit"); }
