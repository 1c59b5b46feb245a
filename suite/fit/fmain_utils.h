#pragma once
// Abstract utilities of the fitter main library that a host implements and
// installs. Virtual operations are declared in slot order.
class CDB_ATOM_NODE;
class RCF_INTERFACE_WRAPPER;

// Converts the write and read enables of block RAMs; the conversions (slots
// 1-5) belong to the fitter operation library's subclass, the cells they
// need (slots 6-12) to the device-specific utility below it. A cell slot
// that answers null offers no such cell.
class FMAIN_RAM_ENABLE_CONVERSION_UTIL {
public:
    FMAIN_RAM_ENABLE_CONVERSION_UTIL() = default;
    virtual ~FMAIN_RAM_ENABLE_CONVERSION_UTIL() = default;  // slot 0
    FMAIN_RAM_ENABLE_CONVERSION_UTIL(const FMAIN_RAM_ENABLE_CONVERSION_UTIL&) = delete;
    FMAIN_RAM_ENABLE_CONVERSION_UTIL& operator=(const FMAIN_RAM_ENABLE_CONVERSION_UTIL&) = delete;

    virtual bool perform_ram_enable_conversion() = 0;                    // slot 1
    virtual bool do_any_block_rams_need_netlist_updates() = 0;           // slot 2
    virtual bool do_wren_conversion(CDB_ATOM_NODE* ram) = 0;             // slot 3
    virtual bool do_rden_conversion(CDB_ATOM_NODE* ram) = 0;             // slot 4
    virtual bool do_dual_conversion(CDB_ATOM_NODE* ram) = 0;             // slot 5
    virtual CDB_ATOM_NODE* create_ram_enable_nor_lcell(CDB_ATOM_NODE* ram) = 0;   // slot 6
    virtual CDB_ATOM_NODE* create_ram_enable_or_lcell(CDB_ATOM_NODE* ram) = 0;    // slot 7
    virtual CDB_ATOM_NODE* create_ram_enable_nand_lcell(CDB_ATOM_NODE* ram) = 0;  // slot 8
    virtual CDB_ATOM_NODE* create_ram_enable_and_lcell(CDB_ATOM_NODE* ram) = 0;   // slot 9
    virtual CDB_ATOM_NODE* create_ram_enable_dual_lcell(CDB_ATOM_NODE* ram) = 0;  // slot 10
    virtual CDB_ATOM_NODE* create_ram_enable_xor_lcell(CDB_ATOM_NODE* ram) = 0;   // slot 11
    virtual CDB_ATOM_NODE* create_ram_enable_mux_lcell(CDB_ATOM_NODE* ram) = 0;   // slot 12
};

// The placer's dynamic routing constraints, as the host keeps them.
class FMAIN_VPR_DYNAMIC_RCF_UTILITY {
public:
    FMAIN_VPR_DYNAMIC_RCF_UTILITY() = default;
    virtual ~FMAIN_VPR_DYNAMIC_RCF_UTILITY() = default;  // slot 0
    FMAIN_VPR_DYNAMIC_RCF_UTILITY(const FMAIN_VPR_DYNAMIC_RCF_UTILITY&) = delete;
    FMAIN_VPR_DYNAMIC_RCF_UTILITY& operator=(const FMAIN_VPR_DYNAMIC_RCF_UTILITY&) = delete;

    // The current routing-constraint wrapper; null before one was made.
    virtual RCF_INTERFACE_WRAPPER* get_rcf_wrapper() const = 0;  // slot 1
};
