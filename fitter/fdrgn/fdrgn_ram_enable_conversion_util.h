#pragma once
// The device-specific cells of the RAM enable conversion: logic cells that
// combine a RAM's enables, made next to the RAM atom with fixed LUT masks and
// recorded in the netlist modification report. Families 15 and 50 only.
#include "suite/fit/fsac_utils.h"

class FDRGN_RAM_ENABLE_CONVERSION_UTIL : public FSAC_RAM_ENABLE_CONVERSION_UTIL {
public:
    FDRGN_RAM_ENABLE_CONVERSION_UTIL() = default;
    ~FDRGN_RAM_ENABLE_CONVERSION_UTIL() override = default;

    // Cells this library does not offer.
    CDB_ATOM_NODE* create_ram_enable_nor_lcell(CDB_ATOM_NODE*) override { return nullptr; }
    CDB_ATOM_NODE* create_ram_enable_or_lcell(CDB_ATOM_NODE* ram) override;
    CDB_ATOM_NODE* create_ram_enable_nand_lcell(CDB_ATOM_NODE*) override { return nullptr; }
    CDB_ATOM_NODE* create_ram_enable_and_lcell(CDB_ATOM_NODE* ram) override;
    CDB_ATOM_NODE* create_ram_enable_dual_lcell(CDB_ATOM_NODE* ram) override;
    CDB_ATOM_NODE* create_ram_enable_xor_lcell(CDB_ATOM_NODE*) override { return nullptr; }
    CDB_ATOM_NODE* create_ram_enable_mux_lcell(CDB_ATOM_NODE*) override { return nullptr; }

private:
    CDB_ATOM_NODE* create_enable_lcell(CDB_ATOM_NODE* ram, const char* suffix, std::uint64_t mask);
};

// Makes the process's single instance, stores it in
// FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility and installs it in the fitter
// main library. An instance already there is the internal error
// "s_utility == NULL".
void fdrgn_create_ram_enable_conversion_util();
