// Load-time constants of stagerun: legality texts, I/O property symbols,
// the unset transfer delay bounds and the stopwatches, and the static Tcl
// package declarations.
#include <map>
#include <string>

#include "fitter/fdrgn/fdrgn_startup.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using FDRGN_STARTUP = suite_test::WORLD_TEST;

// Maps are compared as a whole, so a missing, added or reworded text fails. The keys run from 0 to
// 42 without a gap, which makes 43 entries. Spelling is compared too, including the difference
// between "illegally placed" for 4 and "illegal placed" for 14.
TEST_F(FDRGN_STARTUP, LegalityReasonTextsAreTheFortyThreeFixedTexts) {
    const std::map<int, std::string> expected = {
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
         "too many distinct non-global signals (clock, synchronous load, asynchronous/synchronous "
         "clear, clock enable) must be brought into a LAB"},
        {20,
         "too many distinct non-global signals (clock, synchronous load, asynchronous/synchronous "
         "clear, clock enable) must be brought into a LAB"},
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
         "The subloc defined by the user macro conflicts with the subloc in required by the LAB due "
         "to a different reason, perhaps due to being included in a carry chain"},
        {39, "part of a multi-LAB macro (e.g. a chain) is in the same LAB as an atom with a tight region constraint"},
        {40, "A virtual IO cannot form a LAB with a non-virtual IO LUT or a FF"},
        {41, "Atoms from multiple user macros cannot be clustered in to the same LAB"},
        {42, "invalid inputs"},
    };
    EXPECT_EQ(expected, fdrgn_legality_reason_texts());
    // Codes 19 and 20 share one text, and so do 28 and 29. A text therefore cannot be mapped back
    // to a single code, and code that needs the reason must keep the number.
    EXPECT_EQ(fdrgn_legality_reason_texts().at(19), fdrgn_legality_reason_texts().at(20));
    EXPECT_EQ(fdrgn_legality_reason_texts().at(28), fdrgn_legality_reason_texts().at(29));
}

TEST_F(FDRGN_STARTUP, IoPropertySymbolsLiveInTheirNamespaces) {
    // One row of expectations: the enum value that indexes the symbol tables, the name used both
    // as a symbol and as a namespace, and the members to look up there. The loop checks the listed
    // members and does not notice further ones.
    struct PROPERTY {
        FDRGN_IO_PROPERTY property;
        const char* name;
        std::vector<const char*> members;
    };
    const PROPERTY properties[] = {
        {FDRGN_IO_PROPERTY_ADC_NOISE_TOLERANT_NON_USER, "adc_noise_tolerant_non_user", {"non_user_pin_type", "user_pin_type"}},
        {FDRGN_IO_PROPERTY_ADC_NOISE_TOLERANT_USER, "adc_noise_tolerant_user", {"user_pin_type"}},
        {FDRGN_IO_PROPERTY_ADC_PIN_COUPLING_FACTOR, "adc_pin_coupling_factor",
         {"current_strength", "io_std_internal_name", "property", "termination"}},
        {FDRGN_IO_PROPERTY_ADC_PIN_TYPE, "adc_pin_type", {"pin_aux"}},
        {FDRGN_IO_PROPERTY_LVDS_II_AND_TI_RISE, "lvds_ii_and_ti_rise",
         {"drive_strength", "io_std", "property", "slew_rate", "termination"}},
        {FDRGN_IO_PROPERTY_LVDS_MAX_SSN_TOTAL, "lvds_max_ssn_total", {"iobank", "property"}},
        {FDRGN_IO_PROPERTY_LVDS_PKG_PROPERTIES, "lvds_pkg_properties", {"property"}},
        {FDRGN_IO_PROPERTY_LVDS_RX_FVID_FACTOR, "lvds_rx_fvid_factor", {"property", "vid"}},
        {FDRGN_IO_PROPERTY_LVDS_RX_SW_PRE, "lvds_rx_sw_pre", {"slew_rate"}},
        {FDRGN_IO_PROPERTY_LVDS_RX_SW_SSN_NOR, "lvds_rx_sw_ssn_nor", {"iobank", "property"}},
        {FDRGN_IO_PROPERTY_LVDS_RX_SW_XTALK_NOR, "lvds_rx_sw_xtalk_nor", {"slew_rate"}},
        {FDRGN_IO_PROPERTY_LVDS_TX_TJ_NOR, "lvds_tx_tj_nor", {"iobank", "property"}},
    };
    const FDRGN_IO_PROPERTY_SYMBOLS& s = fdrgn_io_property_symbols();
    // This one is fatal because the lookups below go through s.properties.
    ASSERT_EQ(KSYM::use_namespace("Properties"), s.properties);
    for (const PROPERTY& p : properties) {
        // Each name is used twice. For adc_pin_type, the symbol Properties::adc_pin_type stands
        // for the property itself, while a separate namespace adc_pin_type holds its member
        // pin_aux.
        EXPECT_EQ(KSYM::get(s.properties, p.name), s.property[p.property]) << p.name;
        EXPECT_EQ(std::string("Properties::") + p.name, s.property[p.property].full_name());
        const KSYM_NAMESPACE ns = KSYM::use_namespace(p.name);
        EXPECT_EQ(ns, s.property_namespace[p.property]) << p.name;
        for (const char* m : p.members) {
            const KSYM member = fdrgn_io_property_member(p.property, m);
            // The null check is needed beside the equality below: if both lookups came back null,
            // the equality alone would pass.
            EXPECT_FALSE(member.is_null()) << p.name << "::" << m;
            EXPECT_EQ(KSYM::get(ns, m), member) << p.name << "::" << m;
        }
    }
    // iobank is a member of lvds_max_ssn_total and two other properties, but not of this one. The
    // null result shows that lookup is limited to the property's own namespace.
    EXPECT_TRUE(fdrgn_io_property_member(FDRGN_IO_PROPERTY_ADC_PIN_TYPE, "iobank").is_null());
}

TEST_F(FDRGN_STARTUP, UnsetTransferDelayBoundsAndStopwatches) {
    // The minimum and the maximum share one unset value, so the value alone does not tell which
    // bound it came from.
    EXPECT_EQ(BIG_TIME(-1, 2), g_fdrgn_p2c_unset_min_delay);
    EXPECT_EQ(BIG_TIME(-1, 2), g_fdrgn_p2c_unset_max_delay);
    EXPECT_EQ("-1 ps", g_fdrgn_p2c_unset_min_delay.to_string(2));
    // Accumulating, seven decimals.
    suite_test::manual_clock(10.0);
    // The watch under test is one element of a global array, and the manual clock set above makes
    // its reading exact.
    GEN_STOPWATCH& watch = g_fdrgn_auto_delay_chain_stopwatches[2];
    // Two timed stretches of 1.5 and 0.25 seconds add up to 1.75, shown as 1.7500000. A watch that
    // began again at each start would show 0.2500000.
    watch.start();
    suite_test::advance_clock(1.5);
    watch.stop();
    watch.start();
    suite_test::advance_clock(0.25);
    watch.stop();
    EXPECT_EQ("1.7500000", watch.lap());
}

TEST_F(FDRGN_STARTUP, BothPackagesAreStaticPackagesOfAProcessThatLinksTheLibrary) {
    suite_test::TCL_SESSION tcl;
    // Without an interpreter argument, info loaded lists the packages known to the whole process.
    // A static package has an empty file name, hence the {} in front of each name, and it is
    // listed even before this session has loaded it.
    const std::string loaded = tcl.eval("info loaded").result;
    EXPECT_NE(std::string::npos, loaded.find("{{} Fdrgn}")) << loaded;
    EXPECT_NE(std::string::npos, loaded.find("{{} Eco_fitter}")) << loaded;
    // With an empty file name Tcl looks for the package among those already in the process instead
    // of opening a shared library.
    EXPECT_EQ(TCL_OK, tcl.eval("load {} Fdrgn").code);
    // The name the package provides differs from the prefix given to load. package present reports
    // a version only for a package already provided and loads nothing itself, so the load above
    // has to come first.
    EXPECT_EQ("1.0", tcl.eval("package present ::korvane::fdrgn").result);
}

}  // namespace
