/*
 * Answers queries about user macros and EDA tool settings by journalling the call and returning a
 * scripted value or a fixed default.
 */
#include "suite/fit/fit_queries.h"

#include "suite/base/journal.h"

namespace LMACRO {

MANAGER& MANAGER::get() {
    static MANAGER manager;
    return manager;
}

bool MANAGER::initialize(CDB_ATOM_NETLIST* netlist) {
    suite::record("LMACRO::MANAGER::initialize", netlist ? "netlist" : "null");
    return suite::script_bool("LMACRO::MANAGER::initialize", true);
}

}  // namespace LMACRO

std::string TSET_TOOL::output_dir() const {
    suite::record("TSET_TOOL::output_dir");
    return suite::script_string("TSET_TOOL::output_dir", "verification");
}

int TSET_TOOL::get_eda_netlist_type() const {
    suite::record("TSET_TOOL::get_eda_netlist_type");
    return static_cast<int>(suite::script_int("TSET_TOOL::get_eda_netlist_type", 3));
}

const TSET_TOOL* TSET_UTIL::get_tool(int category) {
    suite::record("TSET_UTIL::get_tool", category);
    // The result points into this object and is overwritten by the next call: after get_tool(2)
    // and then get_tool(5), the first pointer also reads category 5.
    m_tool = TSET_TOOL(category);
    return &m_tool;
}
