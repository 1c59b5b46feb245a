/*
 * Gives each test a freshly reset world and short calls to steer and observe the suite. SetUp
 * resets, turns on throwing and debug capture, and ends with an empty journal; TearDown looks at
 * the live outside objects and the pending Tcl error before it resets again. The helpers forward
 * to state the suite holds and keep none here except the declared leaks, which sit in a world
 * slot. SETTINGS_SCOPE brackets setting changes, and the last helpers read files and lay out a
 * temporary data folder.
 */
#include "suite/testkit/suite_test.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>

#include <unistd.h>

#include "suite/cfg/cfg.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/testkit/fit_test.h"

namespace suite_test {

namespace {
struct TEST_STATE {
    std::set<std::string> declared_leaks;
};
}  // namespace

void WORLD_TEST::SetUp() {
    // The reset comes before the other calls so that they act on the new world, not on one about
    // to be dropped.
    suite::world_reset();
    suite::set_internal_errors_throw(true);
    suite::debug_force(true, 3);
    // The build's run-time loaded libraries; the settings are not part of
    // what a test observes.
    use_build_libraries();
    // Emptied last, after the libraries are set up, so that calls() in the test body starts from
    // nothing.
    suite::journal_clear();
}

void WORLD_TEST::TearDown() {
    auto& declared = suite::world_slot<TEST_STATE>().declared_leaks;
    // A declared type covers any number of live objects, while each undeclared object adds its own
    // failure. ADD_FAILURE does not leave the function, so the error check and the reset below
    // still run.
    for (const auto& e : suite::ledger_live())
        if (!declared.count(e.type)) ADD_FAILURE() << "leaked outside object " << e.type;
    if (auto e = suite::vtcl_last_internal_error(true))
        ADD_FAILURE() << "a Tcl command ended in the internal error \"" << e->condition << "\" (" << e->module << ", "
                      << e->file << ":" << e->line << ")";
    // Declared leaks are released by the reset without a report.
    suite::world_reset();
}

void declare_leak(const std::string& type) { suite::world_slot<TEST_STATE>().declared_leaks.insert(type); }

std::vector<std::string> calls(const std::string& prefix) { return suite::journal_entries(prefix); }
void clear_calls() { suite::journal_clear(); }

void script(const std::string& operation, std::initializer_list<suite::SCRIPT_VALUE> values) {
    suite::script_push(operation, values);
}

void script_default(const std::string& operation, suite::SCRIPT_VALUE value) {
    suite::script_set_default(operation, std::move(value));
}

std::vector<std::string> debug_lines(const std::string& module, int max_level) {
    std::vector<std::string> out;
    // An empty module matches every line and the level limit is inclusive: with max_level 1, a
    // line of level 1 passes and one of level 2 is dropped.
    for (const auto& l : suite::debug_captured())
        if ((module.empty() || l.module == module) && l.level <= max_level) out.push_back(l.text);
    return out;
}

std::vector<std::string> settings_read() { return suite::cfg_reads(); }

SETTINGS_SCOPE::SETTINGS_SCOPE(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
        std::string old;
        // The old text must be read before the new value is set. A name listed twice is saved
        // twice, the second time with the first new value as its old text.
        bool had = suite::cfg_lookup(name, &old);
        m_saved.push_back({name, {had, old}});
        cfg_set_value(name.c_str(), value);
    }
}

SETTINGS_SCOPE::~SETTINGS_SCOPE() {
    // Walks backwards so that the oldest entry of a name is applied last. With "a" set to "1" and
    // then "2" over an old "0", the saved texts are "0" and "1"; restoring "1" and then "0" ends
    // at "0".
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        // Removing the scope's own value first lets the lookup below show what the setting is
        // without it.
        suite::cfg_unset(it->first);
        std::string now;
        // Restore the old text only when the lower sources do not give it back.
        if (it->second.first && (!suite::cfg_lookup(it->first, &now) || now != it->second.second))
            cfg_set_value(it->first.c_str(), it->second.second);
    }
}

std::string benchmarks_dir() {
    std::filesystem::path p(KORVANE_BENCHMARKS_DIR);
    // canonical() throws for a path that does not exist, so the folder is tested first.
    return std::filesystem::is_directory(p) ? std::filesystem::canonical(p).string() : std::string();
}

std::vector<MESSAGE> messages() { return suite::msg_posted(); }

std::vector<std::string> message_texts(int kind) {
    std::vector<std::string> out;
    for (const auto& m : suite::msg_posted())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

void suppress(int id) { suite::msg_suppress(id); }

std::vector<suite::PROFILE_SCOPE> profile_scopes() { return suite::profile_scopes(); }

void manual_clock(double start) { suite::clock_set_manual(start); }

void advance_clock(double seconds) { suite::clock_advance(seconds); }

std::optional<suite::INTERNAL_ERROR> last_tcl_internal_error() { return suite::vtcl_last_internal_error(true); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string architecture_text() {
    return read_file((std::filesystem::path(KORVANE_DATA_DIR) / "arch" / "fabric_a.json").string());
}

std::string data_dir_with_architecture(const std::string& name, const std::string& text) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's folders. Within
    // one process the same name gives the same folder again, and both files in it are overwritten.
    const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir / "arch");
    fs::copy_file(fs::path(KORVANE_DATA_DIR) / "parts.json", dir / "parts.json", fs::copy_options::overwrite_existing);
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the folder is returned.
    std::ofstream(dir / "arch" / "fabric_a.json") << text;
    return dir.string();
}

}  // namespace suite_test
