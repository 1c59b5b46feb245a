#include "suite/base/process.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace suite {

namespace {
long status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}
}  // namespace

long process_peak_rss_kib() { return status_field("VmHWM"); }
long process_rss_kib() { return status_field("VmRSS"); }

}  // namespace suite
