/*
 * Sends debug text to the message library's channel for one module. The fixed-signature prints
 * share a helper that pins the level at 2, while the once-only record goes through the variadic
 * print. Posting is separate and consumes the message it is given.
 */
#include "fitter/fdrgn/fdrgn_debug.h"

#include <cstdarg>

#include "suite/msg/msg.h"

namespace {

// No format attribute: the fixed-signature prints pass their caller's format.
void debug_level_2(const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug("FDRGN", 2, format, args);
    va_end(args);
}

}  // namespace

void fdrgn_debug(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug("FDRGN", level, format, args);
    va_end(args);
}

bool fdrgn_debug_enabled(unsigned level) {
    // The global switch comes first, so no channel object is built while debug output is off.
    if (!MSG_D::debug_messages_enabled()) return false;
    MSG_D channel;
    return channel.is_enabled("FDRGN", level);
}

void fdrgn_debug_msg(const char* format) { debug_level_2(format); }

void fdrgn_debug_msg(const char* format, unsigned value) { debug_level_2(format, value); }

void fdrgn_debug_msg(const char* format, float a, float b) {
    debug_level_2(format, static_cast<double>(a), static_cast<double>(b));
}

void fdrgn_debug_msg(const char* format, const void* pointer) { debug_level_2(format, pointer); }

void fdrgn_debug_msg(const char* format, const void* p1, unsigned u, const void* p2, int i) {
    debug_level_2(format, p1, u, p2, i);
}

bool fdrgn_post_msg(MSG_POST* msg) {
    msg->set_report(nullptr);
    const bool posted = msg->post();
    // The result is read before the delete; callers must not use the message afterwards.
    delete msg;
    return posted;
}

void FDRGN_HACK_RECORD::print_once() {
    // The atomic exchange returns the old value, so of several threads arriving together just one
    // sees false and prints.
    if (m_printed.exchange(true)) return;
    fdrgn_debug(2, "****** HACK WARNING ******\n");
    fdrgn_debug(2, "\t%s(%d) contains a hack by %s and is tracked by case %u\n", m_file, m_line, m_owner, m_case);
    fdrgn_debug(2, "\tDescription: %s.\n", m_description);
    fdrgn_debug(2, "**** END HACK WARNING ****\n");
}
