#pragma once
// Shared by the fuzz targets: a broken property aborts with its text, so
// that libFuzzer (and the corpus replay) keeps the input as a crash.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "suite/base/world.h"

inline void fuzz_check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

// "<file>:<line>: <reason>" with a line no later than the input's last.
inline bool fuzz_names_file_and_line(const std::string& error, const std::string& file, int last_line) {
    if (error.rfind(file + ":", 0) != 0) return false;
    size_t i = file.size() + 1, digits = 0;
    long line = 0;
    while (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i])) && digits < 9) {
        line = line * 10 + (error[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0 && line <= last_line && error.compare(i, 2, ": ") == 0 && error.size() > i + 2;
}

inline int fuzz_line_count(const std::string& text) {
    int lines = 1;
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p)
        ++lines;
    return lines;
}

// Drops the world at the end of an input. Names an input interned (atoms,
// instances) would otherwise stay for the whole run: memory grows with
// every new name, and libFuzzer, seeing more allocations than frees, scans
// the whole heap for leaks after each such input.
struct FUZZ_WORLD_RESET {
    FUZZ_WORLD_RESET() = default;
    FUZZ_WORLD_RESET(const FUZZ_WORLD_RESET&) = delete;
    FUZZ_WORLD_RESET& operator=(const FUZZ_WORLD_RESET&) = delete;
    ~FUZZ_WORLD_RESET() { suite::world_reset(); }
};
