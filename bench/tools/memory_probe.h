#pragma once
// What the bench tools read of this process's memory.
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace bench {

// Bytes the allocator hands out now (small blocks and mapped ones).
inline std::size_t heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// VmHWM of this process in KiB; -1 when it cannot be read.
inline long peak_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace bench
