#pragma once
// Site compatibility: which device elements an atom of a kind and mode may
// sit on. One table serves the placers, the location checks and the
// independent fit check.
#include <cstdint>
#include <vector>

#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev_data.h"

namespace suite {

// The elements of (kind, mode), in preference order; empty when the device
// vocabulary has no site for it. A register's mode picks its element (core,
// I/O input, output, output-enable, interconnect register).
const std::vector<DEV_ELEMENT_ENUM>& site_elements_of(CDB_ATOM_KIND kind, std::uint16_t mode);
// The elements of every mode of the kind, in preference order.
std::vector<DEV_ELEMENT_ENUM> site_elements_of_kind(CDB_ATOM_KIND kind);

// Whether an atom of (kind, mode) may take the site: its element is in the
// table, and a register on a LAB-kind block takes an ALE position when it
// is a core register and a position past the ALEs when it is an
// interconnect register.
bool site_holds(const DEV_DEVICE_DATA& d, DEV_GID site, CDB_ATOM_KIND kind, std::uint16_t mode);

}  // namespace suite
