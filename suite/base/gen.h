#pragma once
// General utility library: host kind, string compare, profiling scopes,
// stopwatches and the clock they read.
//
// Profiling scopes are recording: each open and close is kept in the world
// (suite::profile_scopes()) and measures nothing. Stopwatches and the time
// functions read one clock that tests can switch to a manual one.
#include <string>
#include <vector>

// Whether the host is built on Qt (the world flag; no such host here).
bool gen_get_is_qt();
// strcmp; a null pointer compares as the empty string.
int gen_strcmp(const char* a, const char* b);
// The text in upper case (ASCII letters only).
std::string gen_toupper(std::string text);

// Wall-clock seconds since the epoch (the manual clock's value when set).
long long gen_get_current_time_seconds();
// "hh:mm:ss" (hours may exceed two digits); negative counts as 0.
std::string gen_format_elapsed_time(long long seconds);

class GEN_PROFILE_BINS {
public:
    // Opens the scope name of the module; bin may be null.
    static void open_with_tag(const char* module, const char* name, int number, const char* bin);
    // Closes the innermost open scope of that name.
    static void close(const char* name);
};

// A profiling scope open for the object's lifetime.
class GEN_PROFILER {
public:
    GEN_PROFILER(const char* module, const char* name, int number, const char* bin = nullptr,
                 const char* text = nullptr);
    ~GEN_PROFILER();
    GEN_PROFILER(const GEN_PROFILER&) = delete;
    GEN_PROFILER& operator=(const GEN_PROFILER&) = delete;

private:
    std::string m_name;
};

// Stopwatch over the suite's clock. accumulate: start() resumes and the
// total adds up over all start/stop pairs; otherwise start() begins anew.
// digits: decimals of the lap text.
class GEN_STOPWATCH {
public:
    explicit GEN_STOPWATCH(bool accumulate = false, int digits = 2);
    void start();
    void stop();
    bool is_running() const { return m_running; }
    // Elapsed seconds as text with the stopwatch's decimals ("1.50").
    std::string lap() const;
    // Elapsed whole seconds.
    long long lap_seconds() const;
    // Elapsed seconds.
    double lap_time() const;

private:
    bool m_accumulate;
    int m_digits;
    bool m_running = false;
    double m_started = 0.0;
    double m_total = 0.0;
};

namespace suite {

struct PROFILE_SCOPE {
    std::string module;
    std::string name;
    int number = 0;
    std::string bin;   // "" when none
    std::string text;  // GEN_PROFILER's further text
    bool closed = false;
    // The suite's clock at the opening, and the seconds from opening to
    // closing (-1 while open).
    double opened = 0.0;
    double seconds = -1.0;
};

// Scopes in open order since the last world reset.
std::vector<PROFILE_SCOPE> profile_scopes();

// Monotonic seconds of the clock (real steady clock, or the manual clock).
double clock_seconds();
// Manual clock: stands at start until advanced; wall time reads the same value.
void clock_set_manual(double start);
void clock_advance(double seconds);
void clock_set_real();

}  // namespace suite
