#pragma once
// Constant objects and tables that stagerun builds while it loads and
// destroys when it unloads; the load and unload order lives in
// fdrgn_startup.cpp.
#include <map>
#include <string>

#include "suite/base/big_time.h"
#include "suite/base/gen.h"
#include "suite/sym/ksym.h"

// Texts of the legality failure reasons of the LAB and ALM legality
// libraries, by reason code.
const std::map<int, std::string>& fdrgn_legality_reason_texts();

// Delay bounds of a periphery-core transfer that are not set: the transfer
// placer copies them as a transfer's initial bounds and compares against them.
extern BIG_TIME g_fdrgn_p2c_unset_min_delay;
extern BIG_TIME g_fdrgn_p2c_unset_max_delay;

// Phase timers of the automatic delay-chain optimisation.
extern GEN_STOPWATCH g_fdrgn_auto_delay_chain_stopwatches[3];

// I/O property symbols: the namespace "Properties", its twelve symbols and,
// for each symbol, a namespace of the same name holding its member symbols.
enum FDRGN_IO_PROPERTY : int {
    FDRGN_IO_PROPERTY_ADC_NOISE_TOLERANT_NON_USER,
    FDRGN_IO_PROPERTY_ADC_NOISE_TOLERANT_USER,
    FDRGN_IO_PROPERTY_ADC_PIN_COUPLING_FACTOR,
    FDRGN_IO_PROPERTY_ADC_PIN_TYPE,
    FDRGN_IO_PROPERTY_LVDS_II_AND_TI_RISE,
    FDRGN_IO_PROPERTY_LVDS_MAX_SSN_TOTAL,
    FDRGN_IO_PROPERTY_LVDS_PKG_PROPERTIES,
    FDRGN_IO_PROPERTY_LVDS_RX_FVID_FACTOR,
    FDRGN_IO_PROPERTY_LVDS_RX_SW_PRE,
    FDRGN_IO_PROPERTY_LVDS_RX_SW_SSN_NOR,
    FDRGN_IO_PROPERTY_LVDS_RX_SW_XTALK_NOR,
    FDRGN_IO_PROPERTY_LVDS_TX_TJ_NOR,
    FDRGN_IO_PROPERTY_COUNT
};

constexpr int FDRGN_IO_PROPERTY_MAX_MEMBERS = 5;

struct FDRGN_IO_PROPERTY_SYMBOLS {
    KSYM_NAMESPACE properties;
    KSYM property[FDRGN_IO_PROPERTY_COUNT];
    KSYM_NAMESPACE property_namespace[FDRGN_IO_PROPERTY_COUNT];
    // Member symbols in the order of their names; unused slots are null.
    KSYM member[FDRGN_IO_PROPERTY_COUNT][FDRGN_IO_PROPERTY_MAX_MEMBERS];
};

const FDRGN_IO_PROPERTY_SYMBOLS& fdrgn_io_property_symbols();
// The kept member symbol of a property by its name; null when it is none.
KSYM fdrgn_io_property_member(FDRGN_IO_PROPERTY property, const char* name);
