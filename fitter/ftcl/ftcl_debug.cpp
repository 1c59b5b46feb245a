/*
 * Passes printf-style debug text to the message library under module "FTCL".
 */
#include "fitter/ftcl/ftcl_debug.h"

#include <cstdarg>

#include "suite/msg/msg.h"

void ftcl_debug(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug("FTCL", level, format, args);
    va_end(args);
}
