#pragma once
// Debug print of the staged fitter package: one line of module "FITX"
// through the message library's local debug channel. Header code, so that
// the router prints the same way wherever it is compiled in.
#include <cstdarg>

#include "suite/msg/msg.h"

inline void fitx_debug_print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline void fitx_debug_print(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug("FITX", level, format, args);
    va_end(args);
}
