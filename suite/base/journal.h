#pragma once
// Call journal and scripted results of recording operations.
//
// Recording operations append "TYPE::operation(arg, ...)" to the journal and
// answer the next scripted value for the operation, else its default.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "suite/base/world.h"

namespace suite {

class SCRIPT_VALUE {
public:
    SCRIPT_VALUE() : m_value(false) {}
    SCRIPT_VALUE(bool b) : m_value(b) {}
    SCRIPT_VALUE(int i) : m_value(static_cast<long long>(i)) {}
    SCRIPT_VALUE(unsigned i) : m_value(static_cast<long long>(i)) {}
    SCRIPT_VALUE(long i) : m_value(static_cast<long long>(i)) {}
    SCRIPT_VALUE(long long i) : m_value(i) {}
    SCRIPT_VALUE(unsigned long long i) : m_value(static_cast<long long>(i)) {}
    SCRIPT_VALUE(double d) : m_value(d) {}
    SCRIPT_VALUE(const char* s) : m_value(std::string(s)) {}
    SCRIPT_VALUE(std::string s) : m_value(std::move(s)) {}

    bool as_bool() const;
    long long as_int() const;
    double as_double() const;
    std::string as_string() const;

private:
    std::variant<bool, long long, double, std::string> m_value;
};

void journal_add(std::string entry);
// Entries in call order whose text starts with the prefix.
std::vector<std::string> journal_entries(std::string_view prefix = {});
void journal_clear();

void script_push(const std::string& operation, std::initializer_list<SCRIPT_VALUE> values);
void script_push(const std::string& operation, const std::vector<SCRIPT_VALUE>& values);
void script_set_default(const std::string& operation, SCRIPT_VALUE value);
// Next queued value, else the operation's scripted default, else nothing.
std::optional<SCRIPT_VALUE> script_take(const std::string& operation);

bool script_bool(const std::string& operation, bool fallback);
long long script_int(const std::string& operation, long long fallback);
double script_double(const std::string& operation, double fallback);
std::string script_string(const std::string& operation, const std::string& fallback);

// Renders one journal argument: strings and numbers as they are, bools as
// true/false, null pointers as null.
inline void journal_render(std::ostringstream& out, const std::string& s) { out << s; }
inline void journal_render(std::ostringstream& out, const char* s) { out << (s ? s : "null"); }
inline void journal_render(std::ostringstream& out, bool b) { out << (b ? "true" : "false"); }
inline void journal_render(std::ostringstream& out, std::nullptr_t) { out << "null"; }
template <class T>
void journal_render(std::ostringstream& out, const T& v) { out << v; }

// "TYPE::op(a, b, c)"
template <class... ARGS>
std::string journal_format(std::string_view operation, const ARGS&... args) {
    std::ostringstream out;
    out << operation << '(';
    bool first = true;
    ((out << (first ? "" : ", "), journal_render(out, args), first = false), ...);
    out << ')';
    return out.str();
}

template <class... ARGS>
void record(std::string_view operation, const ARGS&... args) {
    journal_add(journal_format(operation, args...));
}

// A recording operation with a bool result: journals the call and answers
// the operation's script, else the fallback.
template <class... ARGS>
bool record_bool(std::string_view operation, bool fallback, const ARGS&... args) {
    record(operation, args...);
    return script_bool(std::string(operation), fallback);
}

// One installation point of an outside library: the installed object and the
// ledger entry it had then. Installing journals "<setter>(<TYPE>|null)";
// fetching an object that was released since is the internal error
// "stale <TYPE>".
template <class T>
struct INSTALLED {
    T* object = nullptr;
    LEDGER_REF ref;

    void set(std::string_view setter, const char* type, T* o) {
        object = o;
        ref = ledger_ref(o);
        record(setter, o ? type : "null");
    }
    T* get() const {
        if (object) ledger_check(ref);
        return object;
    }
};

}  // namespace suite
