#include "suite/msg/msg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "suite/base/world.h"
#include "suite/cfg/cfg.h"

namespace suite {

namespace {
struct DEBUG_STATE {
    std::optional<int> forced_level;  // set by the test kit
    std::vector<DEBUG_LINE> captured;
};

// The channel reads its own settings without the typed readers, which
// report bad values through this very channel.
int setting_int(const std::string& name, int fallback) {
    std::string v;
    if (!cfg_lookup(name, &v)) return fallback;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 0);
    return (end == v.c_str() || *end) ? fallback : static_cast<int>(n);
}

int module_level(const char* module) {
    auto& d = world_slot<DEBUG_STATE>();
    if (d.forced_level) return *d.forced_level;
    int lvl = setting_int(std::string("debug_msg_level_") + module, -1);
    return lvl >= 0 ? lvl : setting_int("debug_msg_level", 2);
}

bool debug_on() {
    auto& d = world_slot<DEBUG_STATE>();
    if (d.forced_level) return true;
    std::string v;
    if (!cfg_lookup("debug_msg", &v)) return false;
    return v == "on" || v == "ON" || v == "true" || v == "yes" || v == "1";
}
}  // namespace

void set_internal_errors_throw(bool on) { world().internal_errors_throw = on; }

void debug_force(bool on, int level) {
    auto& d = world_slot<DEBUG_STATE>();
    if (on) d.forced_level = level;
    else d.forced_level.reset();
}

void debug_unforce() { world_slot<DEBUG_STATE>().forced_level.reset(); }

std::vector<DEBUG_LINE> debug_captured() {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    return world_slot<DEBUG_STATE>().captured;
}

void debug_clear_captured() {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    world_slot<DEBUG_STATE>().captured.clear();
}

std::string msg_vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace suite

void MSG_INTERNAL_ERROR::report(const char* condition, const char* module, const char* file, int line) {
    // The build maps the source root away from __FILE__, but ccache with a
    // base folder (the scripts set CCACHE_BASEDIR) compiles with paths
    // relative to the build's folders (../../h/...), which no map names.
    while (file && std::strncmp(file, "../", 3) == 0) file += 3;
    if (suite::world().internal_errors_throw)
        throw suite::INTERNAL_ERROR{condition ? condition : "", module ? module : "", file ? file : "", line};
    {
        MSG_E posted;
        posted.fill_args("%1!s!", condition ? condition : "");
        posted.post();
    }
    std::fprintf(stderr, "Internal Error: Sub-system: %s, File: %s, Line: %d\n%s\n", module ? module : "",
                 file ? file : "", line, condition ? condition : "");
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
}

void msg_local_vdebug(const char* module, int level, const char* format, va_list args) {
    using namespace suite;
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    if (!debug_on() || level > module_level(module)) return;
    std::string text = msg_vformat(format, args);
    // Each debug print is one line of output, whether or not its format ends one.
    std::fputs(text.c_str(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    // Captured lines are kept without their trailing newline.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    world_slot<DEBUG_STATE>().captured.push_back(DEBUG_LINE{module, level, std::move(text)});
}

void msg_local_debug(const char* module, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug(module, level, format, args);
    va_end(args);
}

bool MSG_D::debug_messages_enabled() { return suite::debug_on(); }

bool MSG_D::is_enabled(const char* module, unsigned level) const {
    return suite::debug_on() && static_cast<int>(level) <= suite::module_level(module);
}
