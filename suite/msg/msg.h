#pragma once
// Message library: internal errors, the local debug channel and (msg_post.h)
// message objects, reports, the message index and id registration.
#include <cstdarg>
#include <string>
#include <vector>

namespace suite {

// Thrown by MSG_INTERNAL_ERROR::report in test processes. Deliberately not
// derived from std::exception, so no catch(std::exception&) swallows it.
struct INTERNAL_ERROR {
    std::string condition;
    std::string module;
    std::string file;
    int line = 0;
};

// Test processes make internal errors throw; hosts abort.
void set_internal_errors_throw(bool on);

struct DEBUG_LINE {
    std::string module;
    int level = 0;
    std::string text;
};

// Debug output on/off and the capture used by the test kit. The switch from
// here wins over the debug_msg setting while it is set.
void debug_force(bool on, int level);
void debug_unforce();
std::vector<DEBUG_LINE> debug_captured();
void debug_clear_captured();

// The printf text of format with args (which it uses up).
std::string msg_vformat(const char* format, va_list args);

}  // namespace suite

class MSG_INTERNAL_ERROR {
public:
    [[noreturn]] static void report(const char* condition, const char* module, const char* file, int line);
    [[noreturn]] static void report(const std::string& condition, const char* module, const char* file, int line) {
        report(condition.c_str(), module, file, line);
    }
};

// Debug level of the local debug channel.
enum MSG_D_LEVEL : int {};

// Debug channel: prints and captures a line when debug output is on and the
// level is at most the module's level.
void msg_local_vdebug(const char* module, int level, const char* format, va_list args);
void msg_local_debug(const char* module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

class MSG_D {
public:
    static bool debug_messages_enabled();
    // Whether module prints debug lines at level.
    bool is_enabled(const char* module, unsigned level) const;
};

#include "suite/msg/msg_post.h"
