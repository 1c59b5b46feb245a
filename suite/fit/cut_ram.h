#pragma once
// The compiler utility library's RAM utilities: per-port properties of RAM
// and LUT-RAM slices (kept in the atom parameter store, one value per RAM
// port) and the packer's test whether two slices can share a block.
#include <cstdint>

class CDB_ATOM_NODE;
class DEV_BASIC_INFO;

// The two ports of a RAM slice.
enum CDB_RAM_PORT_ENUM : std::uint32_t { CDB_RAM_PORT_A = 0, CDB_RAM_PORT_B = 1 };

class CUT_RAM_UTIL {
public:
    // 0 when not set.
    static unsigned get_address_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port);
    static unsigned get_byte_enable_mask_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port);
    // The bit of the memory's data word the slice holds (0 when not set).
    static unsigned get_first_bit_number(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port);
    static unsigned get_data_width_mode(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port);
    // Changes the atom's parameter.
    static void set_data_width_mode(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, unsigned mode);
};

class CUT_RAM_CHECKER_ATOM_PACKAGER {
public:
    explicit CUT_RAM_CHECKER_ATOM_PACKAGER(const DEV_BASIC_INFO* info) : m_info(info) {}
    // Whether every input terminal of a but its data inputs has a terminal
    // of the same port type and index on b with the same source (ties
    // compared as sources), and b has none that a lacks: slices of one
    // memory share address, byte enables and clocks.
    bool all_non_datain_iterms_match(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;

private:
    const DEV_BASIC_INFO* m_info;
};
