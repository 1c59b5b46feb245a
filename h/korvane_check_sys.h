#pragma once
// Checks that end in an internal error: the condition's own text, the file
// (source-relative, without extension) and the line, so no call types them
// by hand.
//
//   KORVANE_CHECK(cond)                    module KORVANE_MODULE, text #cond
//   KORVANE_CHECK_IN(module, cond)         another module ("SUITE", "FITX")
//   KORVANE_CHECK_TEXT(cond, text), KORVANE_CHECK_TEXT_IN(module, cond, text)
//                                          a text the system fixes, or one
//                                          built at run time
//   KORVANE_FAIL_IN(module, text)          no condition left to test
//   KORVANE_CHECK_SAFE(cond), KORVANE_CHECK_SAFE_IN(module, cond)
//                                          hot loops only: compiled when
//                                          KORVANE_SAFE_CHECKS is on (the
//                                          CMake option; off in bench builds)
#include <cstring>
#include <string>

#include "h/korvane_module_sys.h"
#include "suite/msg/msg.h"

#ifdef KORVANE_SAFE_CHECKS
inline constexpr bool korvane_safe_checks = true;
#else
inline constexpr bool korvane_safe_checks = false;
#endif

// Kept out of line and cold so that a check costs its test and a branch.
[[noreturn, gnu::cold, gnu::noinline]] inline void korvane_check_failed(const char* text, const char* module,
                                                                        const char* file, int line) {
    // The build maps the source root away from __FILE__; the extension goes here.
    const char* slash = std::strrchr(file, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : file, '.');
    const std::string name = dot != nullptr ? std::string(file, dot) : std::string(file);
    MSG_INTERNAL_ERROR::report(text, module, name.c_str(), line);
}
[[noreturn, gnu::cold, gnu::noinline]] inline void korvane_check_failed(const std::string& text, const char* module,
                                                                        const char* file, int line) {
    korvane_check_failed(text.c_str(), module, file, line);
}

#define KORVANE_CHECK_TEXT_IN(module, cond, text)                       \
    do {                                                                \
        if (!(cond)) [[unlikely]]                                       \
            korvane_check_failed((text), (module), __FILE__, __LINE__); \
    } while (0)
#define KORVANE_CHECK_IN(module, cond) KORVANE_CHECK_TEXT_IN(module, cond, #cond)
#define KORVANE_CHECK(cond) KORVANE_CHECK_TEXT_IN(KORVANE_MODULE, cond, #cond)
#define KORVANE_CHECK_TEXT(cond, text) KORVANE_CHECK_TEXT_IN(KORVANE_MODULE, cond, text)
#define KORVANE_FAIL_IN(module, text) korvane_check_failed((text), (module), __FILE__, __LINE__)

#ifdef KORVANE_SAFE_CHECKS
#define KORVANE_CHECK_SAFE_TEXT_IN(module, cond, text) KORVANE_CHECK_TEXT_IN(module, cond, text)
#else
// The condition stays compiled (names in it stay used) but is never evaluated.
#define KORVANE_CHECK_SAFE_TEXT_IN(module, cond, text) \
    do {                                               \
        if (false && !(cond)) {                        \
        }                                              \
    } while (0)
#endif
#define KORVANE_CHECK_SAFE_IN(module, cond) KORVANE_CHECK_SAFE_TEXT_IN(module, cond, #cond)
#define KORVANE_CHECK_SAFE(cond) KORVANE_CHECK_SAFE_TEXT_IN(KORVANE_MODULE, cond, #cond)
