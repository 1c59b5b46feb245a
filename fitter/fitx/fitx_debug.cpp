/*
 * Sends printf-style text to standard output.
 */
#include "fitter/fitx/fitx_debug.h"

#include <cstdarg>
#include <cstdio>

void fitx_print_stdout(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Without this, an abort could lose buffered text.
    std::fflush(stdout);
}
