#pragma once
// Device-symbol library: device elements as symbols. Every element value
// below the generic element has a symbol, in the device-element namespace
// and, with the same text, in the device location-element namespace; values
// without a vocabulary entry are named "DEV_ELEMENT_<n>".
#include <cstdint>

#include "suite/dev/dev_vocabulary.h"
#include "suite/sym/ksym.h"

// The generic element: names that name no element; ordinary elements are
// below it.
DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum();
// One above the largest element value.
DEV_ELEMENT_ENUM dsym_get_max_dev_element_enum();
// Symbol of an element (device-element namespace); the null symbol for 0 and
// for values from the generic element up.
KSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM element);
// Element of a symbol of either element namespace; DEV_ELEMENT_INVALID for
// any other symbol.
DEV_ELEMENT_ENUM dsym_symbol_to_enum(KSYM symbol);
// The element's name ("" where dsym_enum_to_symbol has none).
const char* dsym_enum_to_string(DEV_ELEMENT_ENUM element);

// ---- input port types ----
// Input port types of the atom netlist, named as the cdb vocabulary names
// them ("DATAA", "CLK", ...); "" for a number without an entry.
using DB_INPUT_PORT_TYPE = std::uint32_t;
const char* dsym_enum_to_string(DB_INPUT_PORT_TYPE port_type);
// ---- end input port types ----
// ---- resynthesis ----
// The largest input port type of the atom vocabulary (a port-type argument
// meaning "any port").
std::uint32_t dsym_get_max_input_port_type_enum();
// ---- end resynthesis ----
