#pragma once
// Debug names of the atom netlist's numbers: basic types, atom types and
// port types, from the vocabulary (cdb_vocabulary.h).
#include <cstdint>
#include <string>

#include "suite/cdb/cdb_vocabulary.h"

enum CDB_ATOM_TYPE : std::uint16_t {};
enum CDB_INPUT_PORT_TYPE : std::uint32_t {};
enum CDB_OUTPUT_PORT_TYPE : std::uint32_t {};

class DBS_TRANSLATOR {
public:
    // The name of the first vocabulary kind with that basic or atom type
    // ("LCELL", "FF", "BOX", "PORT" for hierarchy ports and pins, ...), or
    // "#<n>" for a number no kind has.
    static std::string get_debug_string_name(CDB_ATOM_BASIC_TYPE type);
    static std::string get_debug_string_name(CDB_ATOM_TYPE type);
    // The port type's name ("DATAA", "COMBOUT", ...), or "#<n>".
    static std::string get_debug_string_name(CDB_INPUT_PORT_TYPE type);
    static std::string get_debug_string_name(CDB_OUTPUT_PORT_TYPE type);
};
