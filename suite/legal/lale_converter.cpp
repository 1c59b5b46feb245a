/*
 * Journals the life of an atom converter and its conversions, and answers a conversion from the
 * script of that name, true by default; the netlist and network are read for the journal text and
 * left unchanged.
 */
#include "suite/legal/lale_converter.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"

LALE_ATOM_CONVERTER_BR::LALE_ATOM_CONVERTER_BR(const DEV_DEVICE* device, AMM_ATOM_MOD_UTILITY* amu) : m_amu(amu) {
    suite::ledger_add("LALE_ATOM_CONVERTER_BR", this);
    suite::record("LALE_ATOM_CONVERTER_BR::LALE_ATOM_CONVERTER_BR",
                  device ? device->get_part_name() : std::string("null"),
                  amu ? std::to_string(amu->get_algorithm()) : std::string("null"));
}

LALE_ATOM_CONVERTER_BR::~LALE_ATOM_CONVERTER_BR() {
    // The utility was handed over in the constructor, so the caller must not delete it; a null one
    // is harmless here.
    delete m_amu;
    suite::ledger_remove("LALE_ATOM_CONVERTER_BR", this);
    suite::record("LALE_ATOM_CONVERTER_BR::~LALE_ATOM_CONVERTER_BR");
}

bool LALE_ATOM_CONVERTER_BR::convert_atoms(CDB_ATOM_NETLIST* netlist, const KGL::FOREST<int, int>& crf_network) {
    const CDB_ATOM_BLACKBOX* box = netlist ? netlist->get_parent_blackbox() : nullptr;
    const std::string name = netlist == nullptr ? "null" : box ? cdb_atom_label(box) : "top";
    std::size_t trees = 0;
    for ([[maybe_unused]] int root : crf_network.roots()) ++trees;
    return suite::record_bool("LALE_ATOM_CONVERTER_BR::convert_atoms", true, name, trees);
}
