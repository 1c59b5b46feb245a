#pragma once
// Output of the staged fitter package: the cached fitx_debug flag that gates
// its debug prints (fitx_debug_print, h/fitx_debug_print_sys.h) and plain
// standard output for the route texts.

#include "h/fitx_debug_print_sys.h"

// The setting fitx_debug, read once while the library loads.
bool fitx_debug_is_on();

// A level-2 debug line of the package, printed only when fitx_debug is on.
#define FITX_DEBUG(...)                                           \
    do {                                                          \
        if (fitx_debug_is_on()) fitx_debug_print(2, __VA_ARGS__); \
    } while (0)

// printf to the process's standard output.
void fitx_print_stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
