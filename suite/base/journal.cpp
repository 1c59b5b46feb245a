/*
 * Stores the journal of recorded calls and the scripted answers that tests or hosts prepare for
 * them. Both live in one JOURNAL slot of the world, and access to it is made under the world's
 * recursive mutex. A recording operation adds its text through journal_add, then a typed helper
 * such as script_bool takes the next answer and converts it. The fallback applies when script_take
 * finds neither a queued value nor a default.
 */
#include "suite/base/journal.h"

#include <deque>
#include <map>
#include <mutex>

#include "suite/base/world.h"

namespace suite {

namespace {
struct JOURNAL {
    std::vector<std::string> entries;
    std::map<std::string, std::deque<SCRIPT_VALUE>> queued;
    std::map<std::string, SCRIPT_VALUE> defaults;
};
}  // namespace

bool SCRIPT_VALUE::as_bool() const {
    if (auto* b = std::get_if<bool>(&m_value)) return *b;
    if (auto* i = std::get_if<long long>(&m_value)) return *i != 0;
    if (auto* d = std::get_if<double>(&m_value)) return *d != 0.0;
    const std::string& s = std::get<std::string>(m_value);
    // The match is exact and case-sensitive, so "TRUE" and "2" are false.
    return s == "1" || s == "true" || s == "on" || s == "yes";
}

long long SCRIPT_VALUE::as_int() const {
    if (auto* b = std::get_if<bool>(&m_value)) return *b ? 1 : 0;
    if (auto* i = std::get_if<long long>(&m_value)) return *i;
    if (auto* d = std::get_if<double>(&m_value)) return static_cast<long long>(*d);
    // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. Text that does not
    // start with a number makes stoll throw.
    return std::stoll(std::get<std::string>(m_value), nullptr, 0);
}

double SCRIPT_VALUE::as_double() const {
    if (auto* d = std::get_if<double>(&m_value)) return *d;
    if (auto* s = std::get_if<std::string>(&m_value)) return std::stod(*s);
    // Just bool and integer values get here, so as_int does not parse text on this path.
    return static_cast<double>(as_int());
}

std::string SCRIPT_VALUE::as_string() const {
    if (auto* s = std::get_if<std::string>(&m_value)) return *s;
    if (auto* b = std::get_if<bool>(&m_value)) return *b ? "1" : "0";
    if (auto* i = std::get_if<long long>(&m_value)) return std::to_string(*i);
    std::ostringstream out;
    // The stream's default precision keeps six significant digits: 1234567.0 becomes
    // "1.23457e+06".
    out << std::get<double>(m_value);
    return out.str();
}

void journal_add(std::string entry) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    world_slot<JOURNAL>().entries.push_back(std::move(entry));
}

std::vector<std::string> journal_entries(std::string_view prefix) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    std::vector<std::string> out;
    for (const auto& e : world_slot<JOURNAL>().entries)
        if (std::string_view(e).substr(0, prefix.size()) == prefix) out.push_back(e);
    return out;
}

void journal_clear() {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    // Queued answers and defaults survive; just the recorded entries go.
    world_slot<JOURNAL>().entries.clear();
}

void script_push(const std::string& operation, std::initializer_list<SCRIPT_VALUE> values) {
    // The explicit vector selects the other overload; passing the list on unchanged would call
    // this function again without end.
    script_push(operation, std::vector<SCRIPT_VALUE>(values));
}

void script_push(const std::string& operation, const std::vector<SCRIPT_VALUE>& values) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    auto& q = world_slot<JOURNAL>().queued[operation];
    // New values go behind those still waiting, so several pushes are answered in the order they
    // were made.
    q.insert(q.end(), values.begin(), values.end());
}

void script_set_default(const std::string& operation, SCRIPT_VALUE value) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    world_slot<JOURNAL>().defaults[operation] = std::move(value);
}

std::optional<SCRIPT_VALUE> script_take(const std::string& operation) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    auto& j = world_slot<JOURNAL>();
    auto q = j.queued.find(operation);
    // A drained queue stays in the map, so finding the operation is not enough. With 1 and 2
    // queued and a default of 9, successive calls give 1, 2, 9, 9.
    if (q != j.queued.end() && !q->second.empty()) {
        SCRIPT_VALUE v = std::move(q->second.front());
        q->second.pop_front();
        return v;
    }
    auto d = j.defaults.find(operation);
    // The default is copied, not consumed, and answers until it is replaced or new values are
    // queued.
    if (d != j.defaults.end()) return d->second;
    return std::nullopt;
}

bool script_bool(const std::string& operation, bool fallback) {
    auto v = script_take(operation);
    return v ? v->as_bool() : fallback;
}

long long script_int(const std::string& operation, long long fallback) {
    auto v = script_take(operation);
    return v ? v->as_int() : fallback;
}

double script_double(const std::string& operation, double fallback) {
    auto v = script_take(operation);
    return v ? v->as_double() : fallback;
}

std::string script_string(const std::string& operation, const std::string& fallback) {
    auto v = script_take(operation);
    return v ? v->as_string() : fallback;
}

}  // namespace suite
