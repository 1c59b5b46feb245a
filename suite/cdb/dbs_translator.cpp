/*
 * Turns basic, atom and port type numbers into readable names by looking them up in the
 * vocabulary. Both atom overloads share one linear search, while the port overloads pass a flag
 * that tells inputs from outputs.
 */
#include "suite/cdb/dbs_translator.h"

#include "suite/cdb/cdb_vocabulary.h"

namespace {

// The first kind whose basic (or atom) type is the number; hierarchy ports
// and pins share one name.
std::string kind_name(std::uint16_t number, bool basic) {
    for (int k = 0; k < static_cast<int>(CDB_ATOM_KIND::COUNT); ++k) {
        const CDB_KIND_ENTRY& e = cdb_vocabulary_kind(static_cast<CDB_ATOM_KIND>(k));
        if ((basic ? e.basic_type : e.atom_type) != number) continue;
        // Both port directions give the same text, so it does not matter which of them the scan
        // meets first.
        return e.kind == CDB_ATOM_KIND::PORT_IN || e.kind == CDB_ATOM_KIND::PORT_OUT ? "PORT" : e.name;
    }
    return "#" + std::to_string(number);
}

}  // namespace

std::string DBS_TRANSLATOR::get_debug_string_name(CDB_ATOM_BASIC_TYPE type) { return kind_name(type, true); }

std::string DBS_TRANSLATOR::get_debug_string_name(CDB_ATOM_TYPE type) { return kind_name(type, false); }

std::string DBS_TRANSLATOR::get_debug_string_name(CDB_INPUT_PORT_TYPE type) {
    return cdb_vocabulary_port_label(true, type);
}

std::string DBS_TRANSLATOR::get_debug_string_name(CDB_OUTPUT_PORT_TYPE type) {
    return cdb_vocabulary_port_label(false, type);
}
