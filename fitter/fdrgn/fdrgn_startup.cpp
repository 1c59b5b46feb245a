// Load and unload sequence of stagerun. Everything the library needs before
// its first exported function or Tcl command runs is built here, by static
// initialisers in the order below; they are destroyed in reverse order when
// the library unloads. Nothing else runs when the library loads.
#include "fitter/fdrgn/fdrgn_startup.h"

#include <cstring>

#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_tcl.h"
#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"
#include "suite/base/mem.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"

namespace {

// One step of the load sequence that leaves nothing to destroy.
struct LOAD_STEP {
    explicit LOAD_STEP(void (*step)()) { step(); }
};

struct IO_PROPERTY_NAMES {
    const char* property;
    const char* members[FDRGN_IO_PROPERTY_MAX_MEMBERS];
};

// In FDRGN_IO_PROPERTY order.
const IO_PROPERTY_NAMES IO_PROPERTIES[FDRGN_IO_PROPERTY_COUNT] = {
    {"adc_noise_tolerant_non_user", {"non_user_pin_type", "user_pin_type"}},
    {"adc_noise_tolerant_user", {"user_pin_type"}},
    {"adc_pin_coupling_factor", {"current_strength", "io_std_internal_name", "property", "termination"}},
    {"adc_pin_type", {"pin_aux"}},
    {"lvds_ii_and_ti_rise", {"drive_strength", "io_std", "property", "slew_rate", "termination"}},
    {"lvds_max_ssn_total", {"iobank", "property"}},
    {"lvds_pkg_properties", {"property"}},
    {"lvds_rx_fvid_factor", {"property", "vid"}},
    {"lvds_rx_sw_pre", {"slew_rate"}},
    {"lvds_rx_sw_ssn_nor", {"iobank", "property"}},
    {"lvds_rx_sw_xtalk_nor", {"slew_rate"}},
    {"lvds_tx_tj_nor", {"iobank", "property"}},
};

FDRGN_IO_PROPERTY_SYMBOLS s_io_property_symbols;

// The namespace first, then its symbols, then each symbol's namespace and members.
void load_io_property_symbols() {
    FDRGN_IO_PROPERTY_SYMBOLS& s = s_io_property_symbols;
    s.properties = KSYM::use_namespace("Properties");
    for (int p = 0; p < FDRGN_IO_PROPERTY_COUNT; ++p) s.property[p] = KSYM::use(s.properties, IO_PROPERTIES[p].property);
    for (int p = 0; p < FDRGN_IO_PROPERTY_COUNT; ++p) {
        s.property_namespace[p] = KSYM::use_namespace(s.property[p].cname());
        for (int m = 0; m < FDRGN_IO_PROPERTY_MAX_MEMBERS && IO_PROPERTIES[p].members[m]; ++m)
            s.member[p][m] = KSYM::use(s.property_namespace[p], IO_PROPERTIES[p].members[m]);
    }
}

// 1. The library's memory tag: built first, destroyed last.
MEM_INITIALIZER s_memory_tag("FDRGN");

// 2. Message ids, before any message of the library can be built.
MSG_ID_REGISTRAR s_message_ids(fdrgn_registered_msg_ids, fdrgn_registered_msg_kinds, fdrgn_registered_msg_count);

// 3. Legality failure-reason texts (19 and 20, 28 and 29 share theirs).
const std::map<int, std::string> s_legality_reason_texts = {
    {0, "too many FF logic cells"},
    {1, "too many combinational logic cells"},
    {2, "LBLK does not support LUTRAMs"},
    {3, "ALM contains an illegally packed register"},
    {4, "carry chains are illegally placed in the ALM"},
    {5, "ALM is illegal"},
    {6, "ALM pins can not be routed"},
    {7, "ALM was determined to be illegal in an early check"},
    {8, "ALM velp FFs are illegal"},
    {9, "ALM is illegal due to regions"},
    {10, "illegal ALE"},
    {11, "Illegal ALE template cache hit"},
    {12, "too many ALMs"},
    {13, "too many LAB line inputs"},
    {14, "carry chains are illegal placed in the LAB"},
    {15, "LAB is illegal"},
    {16, "illegal LAB"},
    {17, "LAB wide control signals are illegal"},
    {18, "too many distinct clock/clock enable pairs and synchronous load signals must be brought into a LAB"},
    {19,
     "too many distinct non-global signals (clock, synchronous load, "
     "asynchronous/synchronous clear, clock enable) must be brought into a LAB"},
    {20,
     "too many distinct non-global signals (clock, synchronous load, "
     "asynchronous/synchronous clear, clock enable) must be brought into a LAB"},
    {21, "too many distinct global signals must be brought into a LAB"},
    {22, "too many distinct global signals (not clock and not asynchronous clear) must be brought into a LAB"},
    {23, "too many distinct clock/clock enable pair signals"},
    {24, "too many distinct clock signals"},
    {25, "too many distinct asynchronous clear signals"},
    {26, "too many distinct synchronous clear signals"},
    {27, "too many distinct global synchronous clear signals"},
    {28, "too many distinct synchronous load and clear signals"},
    {29, "too many distinct synchronous load and clear signals"},
    {30, "too many distinct non-global clears and sclears must be brought into a LAB"},
    {31, "too many distinct clears and global sclears must be brought into a LAB"},
    {32, "too many distinct velp clks must be brought into a LAB"},
    {33, "too many distinct non-global clks must be brought into a LAB"},
    {34, "Logic Element blocks in the LAB are part of different partitions"},
    {35, "A global control signal cannot drive FFs with different CLKs"},
    {36, "illegal region constraints"},
    {37, "There are multiple user macros in the same LAB"},
    {38,
     "The subloc defined by the user macro conflicts with the subloc in required by "
     "the LAB due to a different reason, perhaps due to being included in a carry "
     "chain"},
    {39, "part of a multi-LAB macro (e.g. a chain) is in the same LAB as an atom with a tight region constraint"},
    {40, "A virtual IO cannot form a LAB with a non-virtual IO LUT or a FF"},
    {41, "Atoms from multiple user macros cannot be clustered in to the same LAB"},
    {42, "invalid inputs"},
};

// 4. Delay-cell and LCELL conversion settings.
LOAD_STEP s_delay_cell_settings(fdrgn_settings_read_delay_cells);
// The PLL delay-chain model table.
LOAD_STEP s_pll_delay_chain_table(build_pll_delay_chain_table);

// 5. I/O property symbols.
LOAD_STEP s_io_property_symbols_step(load_io_property_symbols);

// 6. I/O delay-chain settings, the stopwatches, the unset transfer delay
// bounds and the periphery-core transfer settings.
LOAD_STEP s_io_delay_chain_settings(fdrgn_settings_read_io_delay_chains);

}  // namespace

GEN_STOPWATCH g_fdrgn_auto_delay_chain_stopwatches[3] = {GEN_STOPWATCH(true, 7), GEN_STOPWATCH(true, 7),
                                                          GEN_STOPWATCH(true, 7)};
BIG_TIME g_fdrgn_p2c_unset_min_delay(-1, 2);
BIG_TIME g_fdrgn_p2c_unset_max_delay(-1, 2);

namespace {

LOAD_STEP s_p2c_settings(fdrgn_settings_read_p2c);

// 7. The Tcl packages as static packages of the process; at unload (under a
// Qt-based host) ::korvane::fdrgn is withdrawn before ::korvane::eco_fitter.
FDRGN_TCL_STATIC_PACKAGE s_eco_fitter_package("Eco_fitter", Eco_fitter_Init, fdrgn_eco_fitter_unregister_tcl);
FDRGN_TCL_STATIC_PACKAGE s_fdrgn_package("Fdrgn", Fdrgn_Init, fdrgn_fdrgn_unregister_tcl);

// 8. TBFF, then SPaR settings.
LOAD_STEP s_tbff_settings(fdrgn_settings_read_tbff);
LOAD_STEP s_spar_settings(fdrgn_settings_read_spar);

}  // namespace

// The one cached string: destroyed first of the load-time objects.
std::string g_fdrgn_spar_debug_sta_slacks_prefix = cfg_get_value("fdrgn_spar_debug_sta_slacks_prefix");

const std::map<int, std::string>& fdrgn_legality_reason_texts() { return s_legality_reason_texts; }

const FDRGN_IO_PROPERTY_SYMBOLS& fdrgn_io_property_symbols() { return s_io_property_symbols; }

KSYM fdrgn_io_property_member(FDRGN_IO_PROPERTY property, const char* name) {
    if (property < 0 || property >= FDRGN_IO_PROPERTY_COUNT || !name) return KSYM();
    for (int m = 0; m < FDRGN_IO_PROPERTY_MAX_MEMBERS && IO_PROPERTIES[property].members[m]; ++m)
        if (std::strcmp(IO_PROPERTIES[property].members[m], name) == 0) return s_io_property_symbols.member[property][m];
    return KSYM();
}
