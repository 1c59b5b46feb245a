#pragma once
// The legality listener of register packing: checks each proposed packing
// of a register into another block against the chip-level legality manager
// or, on families 50 and 15, against clock-resource use, and takes the
// resources of every packing it approves.
#include "suite/fit/fsac_regpack.h"
#include "suite/legal/lchip.h"

class FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK : public FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER {
public:
    // Over the current fitter environment.
    FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK();
    ~FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK() override;

    bool check_io_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* io_atom, int unused,
                                   FSAC_RP_EXPLANATION* explanation) override;
    bool check_ram_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* ram) override {
        return check_register_packing(reg, ram);
    }
    bool check_mac_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* mac) override {
        return check_register_packing(reg, mac);
    }

    bool uses_chip_manager() const { return m_use_chip_manager; }

private:
    bool check_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target);

    bool m_use_chip_manager;
    LCHIP_MANAGER m_chip_manager;
};
