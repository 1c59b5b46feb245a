/*
 * Resolves named settings from four layers of text in one process-wide store and converts them to
 * the type the caller asks for. Getters go through read, which logs the name and then searches
 * from the API layer down to the file layer; setters go through write, which changes the API layer
 * alone. The file and environment layers are loaded once, on first access. The store's mutex
 * guards the layers and the read log, and a world reset drops the project and API layers along
 * with that log.
 */
#include "suite/cfg/cfg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/msg/msg.h"

namespace {

// Each source keeps its own map, so one can be replaced or cleared without losing the values
// beneath it.
struct STORE {
    std::recursive_mutex mutex;
    bool loaded = false;
    std::map<std::string, std::string> file;     // KORVANE_INI_FILE / ./korvane.ini
    std::map<std::string, std::string> project;  // project's korvane.ini
    std::map<std::string, std::string> env;      // KORVANE_INI
    std::map<std::string, std::string> api;      // cfg_set_*
    // Holds first-read order, while read_names answers whether a name is already listed; the two
    // must be changed and cleared together.
    std::vector<std::string> reads;
    std::set<std::string> read_names;
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void load_sources(STORE& st) {
    if (st.loaded) return;
    st.loaded = true;
    const char* file = std::getenv("KORVANE_INI_FILE");
    bool ok = false;
    // A file that cannot be opened gives an empty layer, so running without one is fine.
    st.file = suite::cfg_parse_file(file ? file : "korvane.ini", &ok);
    if (const char* env = std::getenv("KORVANE_INI")) {
        std::string all(env);
        size_t pos = 0;
        // With "a=1;b=2" the items start at 0 and 4, then pos becomes 8, past the size of 7, and
        // the loop ends.
        while (pos <= all.size()) {
            size_t end = all.find(';', pos);
            if (end == std::string::npos) end = all.size();
            std::string item = all.substr(pos, end - pos);
            size_t eq = item.find('=');
            // Items without '=' are skipped, and a repeated name keeps its last value.
            if (eq != std::string::npos) st.env[trim(item.substr(0, eq))] = trim(item.substr(eq + 1));
            pos = end + 1;
        }
    }
}

// Function-local static: usable from other libraries' static initialisers.
STORE& store() {
    // Allocated once and not deleted, so the store outlives static objects that may still read
    // settings at exit.
    static STORE* s = [] {
        auto* made = new STORE();
        return made;
    }();
    // Makes concurrent first callers wait until the sources are loaded. It is released on return,
    // so callers lock again before touching the maps.
    std::lock_guard<std::recursive_mutex> lock(s->mutex);
    load_sources(*s);
    return *s;
}

bool lookup(STORE& st, const std::string& name, std::string* value) {
    for (auto* layer : {&st.api, &st.env, &st.project, &st.file}) {
        auto it = layer->find(name);
        if (it != layer->end()) {
            // An empty entry ends the search instead of falling through: an API value of "" hides
            // a project value of "5", and the caller sees the setting as unset.
            if (it->second.empty()) return false;
            *value = it->second;
            return true;
        }
    }
    return false;
}

bool read(const char* name, std::string* value) {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    // The name is logged before the lookup, so settings that turn out to be unset are listed too.
    if (st.read_names.insert(name).second) st.reads.push_back(name);
    return lookup(st, name, value);
}

void write(const char* name, const std::string& value) {
    STORE& st = store();
    {
        // The inner scope releases the mutex before the journal call below.
        std::lock_guard<std::recursive_mutex> lock(st.mutex);
        st.api[name] = value;
    }
    suite::record("cfg_set_value", std::string(name), value);
}

std::string lower(std::string s) {
    // The unsigned char parameter matters, since tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct RESET_HOOK {
    RESET_HOOK() {
        suite::on_world_reset([] {
            STORE& st = store();
            std::lock_guard<std::recursive_mutex> lock(st.mutex);
            // The file and environment layers stay, and so does the loaded flag, so a reset does
            // not read those sources again.
            st.api.clear();
            st.project.clear();
            st.reads.clear();
            st.read_names.clear();
        });
    }
} reset_hook;

}  // namespace

VANDREL_BOOL cfg_is_on(const char* name, bool default_value) {
    std::string v;
    if (!read(name, &v)) return default_value ? VANDREL_TRUE : VANDREL_FALSE;
    std::string l = lower(v);
    if (l == "on" || l == "true" || l == "yes" || l == "1") return VANDREL_TRUE;
    if (l == "off" || l == "false" || l == "no" || l == "0") return VANDREL_FALSE;
    msg_local_debug("SUITE", 1, "setting %s: '%s' is not a boolean, using the default\n", name, v.c_str());
    return default_value ? VANDREL_TRUE : VANDREL_FALSE;
}

int cfg_get_int_value(const char* name, int default_value) {
    std::string v;
    if (!read(name, &v)) return default_value;
    char* end = nullptr;
    // Base 0 takes the radix from the prefix: "0x10" is 16 and "010" is 8.
    long long n = std::strtoll(v.c_str(), &end, 0);
    // The whole text must be a number; "12ns" stops at 'n' and gives the default.
    if (end == v.c_str() || *end != '\0') {
        msg_local_debug("SUITE", 1, "setting %s: '%s' is not an integer, using the default\n", name, v.c_str());
        return default_value;
    }
    return static_cast<int>(n);
}

double cfg_get_double_value(const char* name, double default_value) {
    std::string v;
    if (!read(name, &v)) return default_value;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0') {
        msg_local_debug("SUITE", 1, "setting %s: '%s' is not a number, using the default\n", name, v.c_str());
        return default_value;
    }
    return d;
}

std::string cfg_get_value(const char* name) {
    std::string v;
    return read(name, &v) ? v : std::string();
}

void cfg_set_on(const char* name) { write(name, "on"); }
void cfg_set_off(const char* name) { write(name, "off"); }
void cfg_set_value(const char* name, const std::string& value) { write(name, value); }
void cfg_set_int_value(const char* name, int value) { write(name, std::to_string(value)); }

namespace suite {

void cfg_unset(const std::string& name) {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    st.api.erase(name);
}

std::map<std::string, std::string> cfg_parse_file(const std::string& path, bool* ok) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    *ok = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        // The cut comes before the split, so a value cannot contain '#'.
        if (hash != std::string::npos) line.resize(hash);
        // The first '=' splits the line, so "a=b=c" sets a to "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = trim(line.substr(0, eq));
        if (!name.empty()) out[name] = trim(line.substr(eq + 1));
    }
    return out;
}

bool cfg_load_project_file(const std::string& path) {
    bool ok = false;
    auto values = cfg_parse_file(path, &ok);
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    // Replaces the whole layer, even when the file could not be opened, so settings of the
    // previous project do not linger.
    st.project = std::move(values);
    return ok;
}

void cfg_clear_project() {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    st.project.clear();
}

bool cfg_lookup(const std::string& name, std::string* value) {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    // Goes past read, so this query leaves no trace in the read log.
    return lookup(st, name, value);
}

std::vector<std::string> cfg_reads() {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    return st.reads;
}

void cfg_clear_reads() {
    STORE& st = store();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    st.reads.clear();
    st.read_names.clear();
}

}  // namespace suite
