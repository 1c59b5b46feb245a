#pragma once
// Memory library: the process's memory use, in bytes (from /proc; 0 when
// unreadable). Peak and current virtual memory.
#include <cstdint>

std::uint64_t mem_info_get_process_peak_virtual_used();
std::uint64_t mem_info_get_process_current_virtual_used();
