#pragma once
// Recording queries of the fitter's neighbour libraries: user macros
// (LMACRO) and the EDA tool settings (TSET_*). Each call is journalled;
// results are the scripts of the same name (suite/base/journal.h), else the
// defaults given here. The LAB legality library (LBLK_LAB) is
// suite/legal/lblk.h, included for the callers that find it here.
#include <string>

#include "suite/legal/lblk.h"

class CDB_ATOM_NETLIST;
class HDB_NAMESPACE;

namespace LMACRO {
// The user-macro manager of the process.
class MANAGER {
public:
    static MANAGER& get();
    // Loads the user macros of the netlist. Journal
    // "LMACRO::MANAGER::initialize(netlist|null)"; script, default true.
    bool initialize(CDB_ATOM_NETLIST* netlist);
};
}  // namespace LMACRO


// The settings of one EDA tool.
class TSET_TOOL {
public:
    explicit TSET_TOOL(int category) : m_category(category) {}
    int get_category() const { return m_category; }
    // Journal "TSET_TOOL::output_dir()"; script, default "verification".
    std::string output_dir() const;
    // Netlist type: 2 VHDL, 3 Verilog, 4 SystemVerilog. Journal
    // "TSET_TOOL::get_eda_netlist_type()"; script, default 3.
    int get_eda_netlist_type() const;

private:
    int m_category;
};

// The EDA tool settings of a namespace.
class TSET_UTIL {
public:
    explicit TSET_UTIL(HDB_NAMESPACE* name_space = nullptr) : m_namespace(name_space) {}
    // The tool of the category (2: formal verification), kept by the
    // utility. Journal "TSET_UTIL::get_tool(<category>)".
    const TSET_TOOL* get_tool(int category);

private:
    HDB_NAMESPACE* m_namespace;
    TSET_TOOL m_tool{0};
};
