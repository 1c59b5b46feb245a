#pragma once
// General utility library: the process's command line, the project's
// folders and the cookie log.
#include <cstdint>
#include <string>
#include <vector>

// The process's command line: its arguments joined by single blanks (from
// /proc/self/cmdline unless suite::gen_set_command_line set one).
std::string gen_get_command_line();
// The open project's folder; the current directory when the open project
// lives only in memory or none is open.
std::string gen_get_project_dir_path();
// <project folder>/output_files.
std::string gen_get_project_output_directory();
// The path relative to the project folder when it lies inside it ("a/b" for
// "<project>/a/b", "." for the folder itself), else the path unchanged.
std::string gen_get_relative_path_if_starts_with_project_dir(const std::string& path);
// Logs a netlist cookie under a title. Recording: journal
// "gen_log_cookie(<title>, <cookie>)".
void gen_log_cookie(const char* title, std::uint64_t cookie);

namespace suite {
// Sets the command line that gen_get_command_line answers (hosts and tests).
void gen_set_command_line(const std::vector<std::string>& arguments);
}  // namespace suite
