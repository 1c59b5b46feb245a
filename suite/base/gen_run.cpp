/*
 * Answers questions about the running process and the open project: its command line, its folders
 * and paths relative to them. A command line set by the host takes precedence over the one read
 * from the system. The project folder is looked up again on each call, and the output folder and
 * the relative paths are derived from it.
 */
#include "suite/base/gen_run.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/hdb/khd.h"

namespace suite {
namespace {
struct GEN_RUN_STATE {
    // Optional so that a command line set to "" differs from one that was not set.
    std::optional<std::string> command_line;
};
}  // namespace

void gen_set_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& a : arguments) {
        // Arguments are joined without quoting, so one that contains a blank cannot be told from
        // two.
        if (!line.empty()) line += ' ';
        line += a;
    }
    world_slot<GEN_RUN_STATE>().command_line = line;
}

}  // namespace suite

std::string gen_get_command_line() {
    const auto& set = suite::world_slot<suite::GEN_RUN_STATE>().command_line;
    if (set) return *set;
    // The system separates arguments with NUL bytes and ends the last one with another: "a\0b\0"
    // loses its final NUL and becomes "a b".
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw)
        if (c == '\0') c = ' ';
    return raw;
}

std::string gen_get_project_dir_path() {
    if (KHD_ROOT* root = KHD_ROOT::get(); root != nullptr && !root->get_project_dir().empty())
        return root->get_project_dir();
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

std::string gen_get_project_output_directory() { return gen_get_project_dir_path() + "/output_files"; }

std::string gen_get_relative_path_if_starts_with_project_dir(const std::string& path) {
    const std::string dir = fio_get_unc_full_path(gen_get_project_dir_path());
    const std::string full = fio_get_unc_full_path(path);
    if (full == dir) return ".";
    // The character after the prefix must be a separator, otherwise "/p/proj2/a" would count as
    // inside "/p/proj". A folder that itself ends in a slash, such as "/", already includes it.
    if (!dir.empty() && full.size() > dir.size() && full.compare(0, dir.size(), dir) == 0 &&
        (dir.back() == '/' || full[dir.size()] == '/'))
        return full.substr(dir.back() == '/' ? dir.size() : dir.size() + 1);
    return path;
}

void gen_log_cookie(const char* title, std::uint64_t cookie) { suite::record("gen_log_cookie", title, cookie); }
