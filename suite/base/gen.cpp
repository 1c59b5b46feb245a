/*
 * Keeps the profiling scopes and the optional manual clock in one GEN_STATE held by the world, and
 * builds the stopwatches on the same clock. Opening a scope appends a record and closing marks it,
 * so closed scopes stay listed. Scopes and stopwatches take differences of clock_seconds(), which
 * means that both ends of a measurement should read the same clock.
 */
#include "suite/base/gen.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "suite/base/world.h"
#include "suite/msg/msg.h"

namespace suite {

namespace {
struct GEN_STATE {
    std::vector<PROFILE_SCOPE> scopes;
    // Empty means that the real clocks are read.
    std::optional<double> manual_clock;
};

void open_scope(const char* module, const char* name, int number, const char* bin, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    world_slot<GEN_STATE>().scopes.push_back(
        PROFILE_SCOPE{module ? module : "", name ? name : "", number, bin ? bin : "", text ? text : "", false,
                      clock_seconds(), -1.0});
}

void close_scope(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    auto& scopes = world_slot<GEN_STATE>().scopes;
    std::string n = name ? name : "";
    // Searching from the back closes the inner of two nested scopes with one name. Only the name
    // is compared, not the module, and an outer scope may close while an inner one is still open.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
        if (!it->closed && it->name == n) {
            it->closed = true;
            it->seconds = clock_seconds() - it->opened;
            return;
        }
    msg_local_debug("SUITE", 1, "profiling scope %s closed but not open\n", n.c_str());
}
}  // namespace

std::vector<PROFILE_SCOPE> profile_scopes() {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    return world_slot<GEN_STATE>().scopes;
}

double clock_seconds() {
    if (auto* st = world().find<GEN_STATE>(); st && st->manual_clock) return *st->manual_clock;
    using namespace std::chrono;
    // The steady clock's starting point is arbitrary, so only differences between two readings
    // mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void clock_set_manual(double start) { world_slot<GEN_STATE>().manual_clock = start; }

void clock_advance(double seconds) {
    auto& c = world_slot<GEN_STATE>().manual_clock;
    // Advancing while the real clock is in use switches to a manual clock that starts from 0:
    // clock_advance(2.5) leaves it at 2.5.
    c = c.value_or(0.0) + seconds;
}

void clock_set_real() { world_slot<GEN_STATE>().manual_clock.reset(); }

}  // namespace suite

bool gen_get_is_qt() { return suite::world().is_qt_host; }

int gen_strcmp(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

std::string gen_toupper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

long long gen_get_current_time_seconds() {
    // floor rounds towards the past for negative values as well: -0.5 gives -1, where the cast
    // alone would give 0.
    if (auto* st = suite::world().find<suite::GEN_STATE>(); st && st->manual_clock)
        return static_cast<long long>(std::floor(*st->manual_clock));
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string gen_format_elapsed_time(long long seconds) {
    if (seconds < 0) seconds = 0;
    char buf[64];
    // 3725 seconds give 3600 + 2 * 60 + 5, hence "01:02:05".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

void GEN_PROFILE_BINS::open_with_tag(const char* module, const char* name, int number, const char* bin) {
    suite::open_scope(module, name, number, bin, nullptr);
}

void GEN_PROFILE_BINS::close(const char* name) { suite::close_scope(name); }

GEN_PROFILER::GEN_PROFILER(const char* module, const char* name, int number, const char* bin, const char* text)
    : m_name(name ? name : "") {
    suite::open_scope(module, name, number, bin, text);
}

// The scope is found again by name, which is why the constructor keeps its own copy of the text.
GEN_PROFILER::~GEN_PROFILER() { suite::close_scope(m_name.c_str()); }

GEN_STOPWATCH::GEN_STOPWATCH(bool accumulate, int digits) : m_accumulate(accumulate), m_digits(digits) {}

void GEN_STOPWATCH::start() {
    if (m_running) return;
    // Without accumulation the last total stays readable after stop() and is dropped at the next
    // start().
    if (!m_accumulate) m_total = 0.0;
    m_started = suite::clock_seconds();
    m_running = true;
}

void GEN_STOPWATCH::stop() {
    if (!m_running) return;
    double d = suite::clock_seconds() - m_started;
    // A clock that was set back or switched during the run can give a negative difference, which
    // counts as 0 so that the total does not shrink.
    m_total += d > 0.0 ? d : 0.0;
    m_running = false;
}

double GEN_STOPWATCH::lap_time() const {
    double t = m_total;
    if (m_running) {
        double d = suite::clock_seconds() - m_started;
        t += d > 0.0 ? d : 0.0;
    }
    return t;
}

long long GEN_STOPWATCH::lap_seconds() const { return static_cast<long long>(lap_time()); }

std::string GEN_STOPWATCH::lap() const {
    char buf[64];
    // snprintf treats a negative precision as omitted and would print six decimals, so such a
    // setting is raised to 0.
    std::snprintf(buf, sizeof buf, "%.*f", m_digits < 0 ? 0 : m_digits, lap_time());
    return buf;
}
