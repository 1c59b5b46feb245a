// Device element names: the header's name lookup and its errors, and the
// device-symbol library under it.
#include <string>

#include "h/dsym_dev_element_enum_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using DsymTest = suite_test::WORLD_TEST;

TEST_F(DsymTest, NamesOfElements) {
    EXPECT_STREQ("LAB_RE", device_element_name(static_cast<DEV_ELEMENT_ENUM>(282)));
    EXPECT_STREQ("FF", device_element_name(DEV_ELEMENT_FF));
    EXPECT_STREQ("LAB", device_element_name(static_cast<DEV_ELEMENT_ENUM>(226)));
    // An element with no name of its own is answered with its number in the text, not with an
    // error.
    EXPECT_STREQ("DEV_ELEMENT_644", device_element_name(static_cast<DEV_ELEMENT_ENUM>(644)));
    // The generic value is 3600, as the error test below shows, so this is 3599, the last element
    // that must resolve.
    EXPECT_STREQ("CLK_PIN",
                 device_element_name(static_cast<DEV_ELEMENT_ENUM>(dsym_get_generic_dev_element_enum() - 1)));
}

TEST_F(DsymTest, InvalidElementsAreInternalErrors) {
    EXPECT_INTERNAL_ERROR_IN(device_element_name(DEV_ELEMENT_INVALID), "Invalid element 0", "FDRGN");
    EXPECT_INTERNAL_ERROR(device_element_name(dsym_get_generic_dev_element_enum()), "Invalid element 3600");
    EXPECT_INTERNAL_ERROR(device_element_name(static_cast<DEV_ELEMENT_ENUM>(65535)), "Invalid element 65535");
}

TEST_F(DsymTest, SymbolsRoundTripInBothElementNamespaces) {
    EXPECT_LT(dsym_get_generic_dev_element_enum(), dsym_get_max_dev_element_enum());
    // Starts at 1 because 0 is the invalid element; the ASSERT forms stop at the first value that
    // fails.
    for (int v = 1; v < dsym_get_generic_dev_element_enum(); ++v) {
        auto e = static_cast<DEV_ELEMENT_ENUM>(v);
        KSYM s = dsym_enum_to_symbol(e);
        ASSERT_EQ(KSYM_NS_DEV_ELEMENT, s.get_namespace().id());
        ASSERT_EQ(e, dsym_symbol_to_enum(s));
        // The same name looked up in the location namespace must lead back to the same element.
        ASSERT_EQ(e, dsym_symbol_to_enum(KSYM::get(KSYM_NS_DEV_LOCATION_ELEMENT, s.cname()))) << s.cname();
        ASSERT_EQ(e, dev_element_by_name(dsym_enum_to_string(e)));
    }
    EXPECT_TRUE(dsym_enum_to_symbol(DEV_ELEMENT_INVALID).is_null());
    EXPECT_TRUE(dsym_enum_to_symbol(DEV_ELEMENT_GENERIC).is_null());
    EXPECT_STREQ("", dsym_enum_to_string(DEV_ELEMENT_GENERIC));
    EXPECT_EQ(DEV_ELEMENT_INVALID, dsym_symbol_to_enum(KSYM()));
    // LAB is a real element name (226), so it is the namespace that rules this symbol out.
    EXPECT_EQ(DEV_ELEMENT_INVALID, dsym_symbol_to_enum(KSYM::use(KSYM_NS_INPUT_PORT, "LAB")));
    // The numbered spelling is no alias for a named element: 282 answers to LAB_RE.
    EXPECT_EQ(DEV_ELEMENT_INVALID, dev_element_by_name("DEV_ELEMENT_282"));  // 282 has a name
    // Name lookup is case-sensitive.
    EXPECT_EQ(DEV_ELEMENT_INVALID, dev_element_by_name("lab"));
}

}  // namespace
