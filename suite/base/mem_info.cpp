#include "suite/base/mem_info.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
// A "<name>: <n> kB" line of /proc/self/status, in bytes.
std::uint64_t status_bytes(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024u;
    return 0;
}
}  // namespace

std::uint64_t mem_info_get_process_peak_virtual_used() { return status_bytes("VmPeak"); }
std::uint64_t mem_info_get_process_current_virtual_used() { return status_bytes("VmSize"); }
