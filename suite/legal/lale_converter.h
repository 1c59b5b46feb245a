#pragma once
// The ALM legality library's atom converter of the interconnect-register
// family: converts a partition's logic cells into their final cell form
// over the chip's CRF routing network. Recording. Made for a device with
// an atom-modification utility that it takes over (deleted with it); kept
// in the ledger.
#include "h/kgl_forest_detail_sys.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class DEV_DEVICE;

class LALE_ATOM_CONVERTER_BR {
public:
    // Journal "LALE_ATOM_CONVERTER_BR::LALE_ATOM_CONVERTER_BR(<part>|null, <algorithm>|null)".
    LALE_ATOM_CONVERTER_BR(const DEV_DEVICE* device, AMM_ATOM_MOD_UTILITY* amu);
    virtual ~LALE_ATOM_CONVERTER_BR();
    LALE_ATOM_CONVERTER_BR(const LALE_ATOM_CONVERTER_BR&) = delete;
    LALE_ATOM_CONVERTER_BR& operator=(const LALE_ATOM_CONVERTER_BR&) = delete;

    // Journal "LALE_ATOM_CONVERTER_BR::convert_atoms(<netlist>, <trees>)":
    // the netlist as "top" or its box's path, the network by its number of
    // trees. Script of that name, default true.
    bool convert_atoms(CDB_ATOM_NETLIST* netlist, const KGL::FOREST<int, int>& crf_network);

private:
    AMM_ATOM_MOD_UTILITY* m_amu;
};
