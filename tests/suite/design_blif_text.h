#pragma once
// A design built from BLIF text as the reader would from file "t.blif", and
// atoms looked up by name.
#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/blif.h"
#include "suite/io/design_json.h"

namespace suite_tests {

inline bool from_blif(const std::string& text, suite::io::DESIGN_DATA* d, std::string* error) {
    std::istringstream in(text);
    suite::io::BLIF_MODEL m;
    if (!suite::io::blif_parse(in, "t.blif", &m, error)) return false;
    return suite::io::blif_build_design(m, "t.blif", d, error);
}

inline CDB_ATOM_NODE* find(CDB_ATOM_NETLIST* nl, const std::string& name) {
    for (CDB_ATOM_NODE* a : nl->nodes(CDB_TRAVERSE::FLATTEN))
        if (a->get_string_hpath() == name) return a;
    return nullptr;
}

}  // namespace suite_tests
