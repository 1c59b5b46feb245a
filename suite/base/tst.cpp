/*
 * Reports regression-test mode and keeps section, key and value texts in a world slot, so a world
 * reset drops them. Lookups are journalled before they search, so misses are recorded too.
 */
#include "suite/base/tst.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"

namespace suite {
namespace {
struct TST_STATE {
    std::map<std::string, std::map<std::string, std::string>> values;
};
}  // namespace

// This is the live map: later sets show through the reference, which must not be kept across a
// world reset.
const std::map<std::string, std::map<std::string, std::string>>& tst_values() {
    return world_slot<TST_STATE>().values;
}

}  // namespace suite

bool tst_is_regtest_mode() {
    suite::record("tst_is_regtest_mode");
    return cfg_is_on("suite_regtest_mode", false) != VANDREL_FALSE;
}

bool tst_get_value(const char* section, const char* key, std::string& value) {
    // Null counts as "" here and in tst_set_value, so both reach the same entry.
    const std::string s = section ? section : "";
    const std::string k = key ? key : "";
    suite::record("tst_get_value", s, k);
    auto& values = suite::world_slot<suite::TST_STATE>().values;
    // Using find instead of [] keeps a failed lookup from adding an empty section or key.
    auto sec = values.find(s);
    if (sec == values.end()) return false;
    auto it = sec->second.find(k);
    if (it == sec->second.end()) return false;
    value = it->second;
    return true;
}

void tst_set_value(const char* section, const char* key, const char* value) {
    const std::string s = section ? section : "";
    const std::string k = key ? key : "";
    const std::string v = value ? value : "";
    suite::record("tst_set_value", s, k, v);
    suite::world_slot<suite::TST_STATE>().values[s][k] = v;
}
