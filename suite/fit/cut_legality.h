#pragma once
// Common utility library: the netlist legality check the ECO commit and
// checks run, and the DRC detail-message limit it takes. Recording,
// scriptable.
#include <optional>

#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class HDB_NAMESPACE;

// The global section's detail-message limit: the script
// "cut_get_drc_detail_message_limit_from_global_namespace" (an integer),
// else none. Journal "cut_get_drc_detail_message_limit_from_global_namespace(<ns|null>)".
std::optional<int> cut_get_drc_detail_message_limit_from_global_namespace(const HDB_NAMESPACE* name_space);

// Journal "cut_legality_check_atom_netlist(<family>, <limit|none>, <netlist|null>, <b>, <b>)";
// the script of that name decides, else true. The output flag, when given,
// receives the answer.
bool cut_legality_check_atom_netlist(DEV_FAMILY_ENUM family, std::optional<int> limit, CDB_ATOM_NETLIST* netlist,
                                     bool* output, bool a, bool b);

// ---- atom legality ----
// The legality check of one atom (the ECO I/O edits run it after changing a
// setting). Journal "CUT_ATOM_LEGALITY(<family>, <limit|none>)" at
// construction and "CUT_ATOM_LEGALITY::check_atom(<atom path|null>, <flow>,
// <post-fit b>)" per check; the script "CUT_ATOM_LEGALITY::check_atom"
// decides, else true.
class CUT_ATOM_LEGALITY {
public:
    CUT_ATOM_LEGALITY(DEV_FAMILY_ENUM family, std::optional<int> limit);
    void set_post_fit_mode(bool post_fit) { m_post_fit = post_fit; }
    bool check_atom(const CDB_ATOM_NODE* atom, int flow) const;

private:
    DEV_FAMILY_ENUM m_family;
    std::optional<int> m_limit;
    bool m_post_fit = false;
};
// ---- end atom legality ----
