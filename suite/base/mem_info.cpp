/*
 * Turns the KiB figures of the process status into bytes, so an absent field stays 0.
 */
#include "suite/base/mem_info.h"

#include "suite/base/process.h"

std::uint64_t mem_info_get_process_peak_virtual_used() {
    return static_cast<std::uint64_t>(suite::process_status_kib("VmPeak")) * 1024u;
}

std::uint64_t mem_info_get_process_current_virtual_used() {
    return static_cast<std::uint64_t>(suite::process_status_kib("VmSize")) * 1024u;
}
