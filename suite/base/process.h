#pragma once
// Process memory from /proc/self/status, in KiB (0 when unreadable).
namespace suite {
long process_peak_rss_kib();
long process_rss_kib();
// A "<name>: <n> kB" field of /proc/self/status, in KiB (0 when absent).
long process_status_kib(const char* name);
}  // namespace suite
