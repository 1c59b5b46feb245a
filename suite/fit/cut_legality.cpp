/*
 * Answers legality questions through the journal and its scripted values; nothing here examines
 * the atom or netlist itself, and a null one is recorded as such.
 */
#include "suite/fit/cut_legality.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"

std::optional<int> cut_get_drc_detail_message_limit_from_global_namespace(const HDB_NAMESPACE* name_space) {
    const char* op = "cut_get_drc_detail_message_limit_from_global_namespace";
    suite::record(op, name_space != nullptr ? "ns" : "null");
    // Nothing scripted under this name means no limit, which stays distinct from a scripted limit
    // of 0.
    const std::optional<suite::SCRIPT_VALUE> v = suite::script_take(op);
    if (!v) return std::nullopt;
    return static_cast<int>(v->as_int());
}

bool cut_legality_check_atom_netlist(DEV_FAMILY_ENUM family, std::optional<int> limit, CDB_ATOM_NETLIST* netlist,
                                     bool* output, bool a, bool b) {
    const bool ok = suite::record_bool("cut_legality_check_atom_netlist", true, static_cast<int>(family),
                                       limit ? std::to_string(*limit) : std::string("none"),
                                       netlist != nullptr ? "netlist" : "null", a, b);
    // The caller may pass null for output; otherwise it receives the same value as the return.
    if (output != nullptr) *output = ok;
    return ok;
}

// ---- atom legality ----
CUT_ATOM_LEGALITY::CUT_ATOM_LEGALITY(DEV_FAMILY_ENUM family, std::optional<int> limit)
    : m_family(family), m_limit(limit) {
    suite::record("CUT_ATOM_LEGALITY", static_cast<int>(m_family),
                  m_limit ? std::to_string(*m_limit) : std::string("none"));
}

bool CUT_ATOM_LEGALITY::check_atom(const CDB_ATOM_NODE* atom, int flow) const {
    // Family and limit were journalled at construction and are not repeated; m_post_fit is read at
    // each call, so the entry shows its value at that moment.
    return suite::record_bool("CUT_ATOM_LEGALITY::check_atom", true,
                              atom != nullptr ? atom->get_string_hpath() : std::string("null"), flow, m_post_fit);
}
// ---- end atom legality ----
