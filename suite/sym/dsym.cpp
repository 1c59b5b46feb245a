/*
 * Keeps one process-wide table that turns device element values into interned symbols and back,
 * and answers the element queries from it. The forward direction is a vector indexed by element
 * value, the reverse a hash map keyed by symbol id. Input port types bypass the table and go
 * straight to the cdb vocabulary.
 */
#include "suite/sym/dsym.h"

#include <unordered_map>

#include "suite/cdb/cdb_vocabulary.h"

namespace {

struct ELEMENT_SYMBOLS {
    std::vector<KSYM> by_element;                                   // device-element namespace
    std::unordered_map<std::uint32_t, DEV_ELEMENT_ENUM> by_symbol;  // both namespaces
};

// Interned once per process: the system looks element names up with
// KSYM::get before it calls any function of this library.
const ELEMENT_SYMBOLS& symbols() {
    static const ELEMENT_SYMBOLS* s = [] {
        auto* made = new ELEMENT_SYMBOLS();
        // Slot 0 is never filled and stays the null symbol.
        made->by_element.resize(DEV_ELEMENT_GENERIC);
        for (int v = 1; v < DEV_ELEMENT_GENERIC; ++v) {
            auto e = static_cast<DEV_ELEMENT_ENUM>(v);
            const char* name = dev_element_name(e);
            KSYM element = KSYM::use(KSYM_NS_DEV_ELEMENT, name);
            KSYM location = KSYM::use(KSYM_NS_DEV_LOCATION_ELEMENT, name);
            made->by_element[v] = element;
            made->by_symbol[element.id()] = e;
            made->by_symbol[location.id()] = e;
        }
        return made;
    }();
    return *s;
}

// KSYM's own table is made on first use, so the order in which files initialise does not matter to
// it.
[[maybe_unused]] const bool s_interned_at_load = (symbols(), true);

}  // namespace

DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum() { return DEV_ELEMENT_GENERIC; }

DEV_ELEMENT_ENUM dsym_get_max_dev_element_enum() { return DEV_ELEMENT_MAX; }

KSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM element) {
    // The generic element would index one past the end of by_element, so the range is checked
    // first.
    if (element == DEV_ELEMENT_INVALID || element >= DEV_ELEMENT_GENERIC) return KSYM();
    return symbols().by_element[element];
}

DEV_ELEMENT_ENUM dsym_symbol_to_enum(KSYM symbol) {
    const auto& map = symbols().by_symbol;
    // The null symbol has id 0, which no interned symbol gets, so it ends as DEV_ELEMENT_INVALID.
    auto it = map.find(symbol.id());
    return it == map.end() ? DEV_ELEMENT_INVALID : it->second;
}

const char* dsym_enum_to_string(DEV_ELEMENT_ENUM element) { return dsym_enum_to_symbol(element).cname(); }
// ---- input port types ----
const char* dsym_enum_to_string(DB_INPUT_PORT_TYPE port_type) { return cdb_vocabulary_input_port_name(port_type); }
// ---- end input port types ----

// ---- resynthesis ----
std::uint32_t dsym_get_max_input_port_type_enum() { return cdb_vocabulary_max_input_port_type(); }
// ---- end resynthesis ----
