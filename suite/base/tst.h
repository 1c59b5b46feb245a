#pragma once
// Regression-test library: the regression-test mode and the text values of
// the regression-test sections (section -> key -> value). Recording: every
// call is journalled; the values live in the world.
#include <map>
#include <string>

// The setting suite_regtest_mode (default off). Journal "tst_is_regtest_mode()".
bool tst_is_regtest_mode();
// The value of key in section into value; false (value untouched) when the
// key has none. Journal "tst_get_value(<section>, <key>)".
bool tst_get_value(const char* section, const char* key, std::string& value);
// Journal "tst_set_value(<section>, <key>, <value>)".
void tst_set_value(const char* section, const char* key, const char* value);

namespace suite {
// All values, by section then key (test API).
const std::map<std::string, std::map<std::string, std::string>>& tst_values();
}  // namespace suite
