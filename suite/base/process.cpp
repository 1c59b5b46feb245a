/*
 * Reads one memory field by opening /proc/self/status afresh on each call.
 */
#include "suite/base/process.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace suite {

long process_status_kib(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon keeps a name from matching a longer field name that starts with it.
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

long process_peak_rss_kib() { return process_status_kib("VmHWM"); }
long process_rss_kib() { return process_status_kib("VmRSS"); }

}  // namespace suite
