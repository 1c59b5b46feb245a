// Command definitions turned into parsers, and the parsed arguments.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"

namespace {

const char* const HELP_NAMES[] = {"h", "help", "long_help"};

// Reads an optional sign, then decimal digits or hexadecimal after 0x, and gives false for a value
// outside int or unsigned. A leading zero does not mean octal: 010 gives 10. *out is written only
// on success.
bool parse_integer(const std::string& s, bool is_unsigned, long long* out) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (is_unsigned && negative) return false;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(p, &end, base);
    if (errno || *end || *p == '+' || *p == '-') return false;
    if (is_unsigned) {
        if (magnitude > UINT_MAX) return false;
        *out = static_cast<long long>(magnitude);
        return true;
    }
    // The magnitude is parsed without its sign, so the negative side may reach one further:
    // -2147483648 passes, 2147483648 does not.
    if (negative ? magnitude > static_cast<unsigned long long>(INT_MAX) + 1 : magnitude > INT_MAX) return false;
    *out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// The whole word must be a strtod number, so -5, -1.5 and -1e3 all count; whether it suits the
// operand's kind is checked later.
bool looks_like_number(const std::string& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

const char* kind_word(int kind) {
    switch (kind) {
    case VTCL_OPTION_INT: return "int";
    case VTCL_OPTION_UINT: return "uint";
    case VTCL_OPTION_LIST: return "list";
    }
    return "string";
}

}  // namespace

// ---- VTCL_CMD --------------------------------------------------------------

VTCL_CMD::VTCL_CMD(const VTCL_CMD_DEFINITION* definition) : m_def(definition) {
    KORVANE_CHECK_IN("SUITE", definition != 0);
    // Options are kept as pointers into the definition's table, so the definition must outlive
    // this parser. Order within each list follows the table, and for operands that order is their
    // position on the command line.
    for (const VTCL_CMD_OPTION* o = definition->options; o && o->option != 0; ++o) {
        switch (o->kind) {
        case VTCL_OPTION_FLAG:
        case VTCL_OPTION_STRING:
        case VTCL_OPTION_INT:
        case VTCL_OPTION_UINT:
        case VTCL_OPTION_LIST:
            break;
        default: {
            std::string cond = "option kind " + std::to_string(o->kind) + " of " + name();
            KORVANE_FAIL_IN("SUITE", cond);
        }
        }
        (o->positional ? m_positional : m_named).push_back(o);
    }
    // The help options are those the lookup resolves to an option named h,
    // help or long_help.
    if (definition->option_lookup && definition->enum_name)
        for (const char* h : HELP_NAMES) {
            int v = definition->option_lookup(h);
            if (v == 0) continue;
            const char* n = definition->enum_name(v);
            // The lookup also accepts prefixes, so h alone could resolve to an ordinary option
            // such as hold. Comparing the full name keeps that option from being treated as help.
            if (n && std::string(n) == h) m_help.emplace_back(v, h);
        }
}

const VTCL_CMD_OPTION* VTCL_CMD::find_named(int option) const {
    for (const auto* o : m_named)
        if (o->option == option) return o;
    return nullptr;
}

bool VTCL_CMD::is_help(int option) const {
    for (const auto& h : m_help)
        if (h.first == option) return true;
    return false;
}

// Help options answer from the stored list first, then the definition's enumeration. With no name
// there, 7 gives option7, so a message still has something to show.
std::string VTCL_CMD::option_name(int option) const {
    for (const auto& h : m_help)
        if (h.first == option) return h.second;
    const char* n = m_def->enum_name ? m_def->enum_name(option) : nullptr;
    return n ? n : "option" + std::to_string(option);
}

std::string VTCL_CMD::usage() const {
    std::string u = std::string("Usage: ") + name();
    if (!m_help.empty()) {
        u += " [";
        for (size_t i = 0; i < m_help.size(); ++i) u += (i ? " | -" : "-") + m_help[i].second;
        u += "]";
    }
    // Choices are spelled out where they can be named, as in <a|b>; otherwise the placeholder is
    // the kind, as in <int>.
    auto value_text = [&](const VTCL_CMD_OPTION* o) {
        if (o->admitted_values && m_def->value_name) {
            std::string v = "<";
            for (const int* a = o->admitted_values; *a; ++a) {
                const char* n = m_def->value_name(*a);
                v += (a == o->admitted_values ? "" : "|") + std::string(n ? n : "?");
            }
            return v + ">";
        }
        return std::string("<") + kind_word(o->kind) + ">";
    };
    for (const auto* o : m_named) {
        std::string item = "-" + option_name(o->option);
        if (o->kind != VTCL_OPTION_FLAG) item += " " + value_text(o);
        u += " " + (o->optional ? "[" + item + "]" : item);
    }
    for (const auto* o : m_positional) {
        std::string item = "<" + option_name(o->option) + ">";
        u += " " + (o->optional ? "[" + item + "]" : item);
    }
    return u;
}

// ---- VTCL_ARGS -------------------------------------------------------------

VTCL_ARGS::~VTCL_ARGS() { clear(); }

// Each stored object holds one reference taken by store, so it must be dropped before the map is
// emptied.
void VTCL_ARGS::clear() {
    for (auto& [option, obj] : m_values) Tcl_DecrRefCount(obj);
    m_values.clear();
    m_flags.clear();
    m_enums.clear();
}

// Walks the words once, storing checked values, then tests required options and groups. After a
// failure, values stored before it remain until the next parse or destruction, so callers should
// look at *done before reading any.
int VTCL_ARGS::process_tcl_command_arguments(VTCL_CMD* cmd, bool* done, int objc, Tcl_Obj* const objv[]) {
    KORVANE_CHECK_IN("SUITE", cmd != 0);
    clear();
    bool ignored = false;
    bool* finished = done ? done : &ignored;
    *finished = false;
    // The signature carries no interpreter, so errors go to the one whose command is now running,
    // or to the suite's own outside a command.
    Tcl_Interp* interp = suite::vtcl_calling_interpreter();
    const VTCL_CMD_DEFINITION& def = cmd->definition();
    const std::string command = cmd->name();

    auto fail = [&](const std::string& reason) {
        *finished = true;
        if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(("Error: " + reason).c_str(), -1));
        return TCL_ERROR;
    };
    auto given = [&](int option) { return m_flags.count(option) != 0 || m_values.count(option) != 0; };
    auto describe = [&](const VTCL_CMD_OPTION* o) {
        return o->positional ? "argument <" + cmd->option_name(o->option) + ">" : "option -" + cmd->option_name(o->option);
    };
    // Checks a value against the option's kind and admitted values; "" when fine.
    auto check = [&](const VTCL_CMD_OPTION* o, Tcl_Obj* obj, int* value_enum) -> std::string {
        std::string text = Tcl_GetString(obj);
        long long n = 0;
        switch (o->kind) {
        case VTCL_OPTION_INT:
            if (!parse_integer(text, false, &n))
                return "The " + describe(o) + " of " + command + " needs an integer, not \"" + text + "\"";
            break;
        case VTCL_OPTION_UINT:
            if (!parse_integer(text, true, &n))
                return "The " + describe(o) + " of " + command + " needs an unsigned integer, not \"" + text + "\"";
            break;
        case VTCL_OPTION_LIST: {
            int length = 0;
            if (Tcl_ListObjLength(nullptr, obj, &length) != TCL_OK)
                return "The " + describe(o) + " of " + command + " needs a list, not \"" + text + "\"";
            break;
        }
        }
        if (o->admitted_values) {
            int v = 0;
            if (def.value_lookup) {
                v = def.value_lookup(text.c_str());
            } else if (def.value_name) {
                for (const int* a = o->admitted_values; *a && !v; ++a)
                    if (const char* nm = def.value_name(*a); nm && text == nm) v = *a;
            }
            bool ok = false;
            // The lookup serves the whole command and may know values of other options, so its
            // answer counts only if this option's own list holds it. Zero means not found and
            // never matches.
            for (const int* a = o->admitted_values; *a && !ok; ++a) ok = v != 0 && *a == v;
            if (!ok) {
                std::string legal;
                for (const int* a = o->admitted_values; *a; ++a) {
                    const char* nm = def.value_name ? def.value_name(*a) : nullptr;
                    legal += (a == o->admitted_values ? "" : ", ") + std::string(nm ? nm : std::to_string(*a));
                }
                return "Illegal value \"" + text + "\" for the " + describe(o) + " of " + command +
                       "; legal values: " + legal;
            }
            *value_enum = v;
        }
        return std::string();
    };
    auto store = [&](const VTCL_CMD_OPTION* o, Tcl_Obj* obj, int value_enum) {
        // The reference keeps the value readable after the command's words are released. Assigning
        // into the map loses no earlier reference, because given() has already refused a repeated
        // option and an operand slot is used once.
        Tcl_IncrRefCount(obj);
        m_values[o->option] = obj;
        if (value_enum) m_enums[o->option] = value_enum;
    };

    const auto& positional = cmd->positional();
    size_t next_positional = 0;
    for (int i = 1; i < objc; ++i) {
        std::string word = Tcl_GetString(objv[i]);
        if (word.size() > 1 && word[0] == '-') {
            std::string name = word.substr(1);
            int v = def.option_lookup ? def.option_lookup(name.c_str()) : 0;
            if (v != 0 && cmd->is_help(v)) {
                *finished = true;
                std::printf("%s\n", cmd->usage().c_str());
                std::fflush(stdout);
                // Help ends the parse at once, before the required checks, so a call with nothing
                // but -help succeeds. TCL_OK alone therefore does not mean that the arguments were
                // parsed.
                return TCL_OK;
            }
            const VTCL_CMD_OPTION* o = v != 0 ? cmd->find_named(v) : nullptr;
            if (o) {
                if (given(v)) return fail("The option -" + cmd->option_name(v) + " of " + command + " is given twice");
                if (o->kind == VTCL_OPTION_FLAG) {
                    m_flags[v] = true;
                    continue;
                }
                if (i + 1 >= objc) return fail("The option -" + cmd->option_name(v) + " of " + command + " needs a value");
                // The next word is taken as the value whatever it looks like, so a value may start
                // with a dash: for an int option, -5 is read as a number and not as an option.
                Tcl_Obj* value = objv[++i];
                int value_enum = 0;
                std::string err = check(o, value, &value_enum);
                if (!err.empty()) return fail(err);
                store(o, value, value_enum);
                continue;
            }
            // A negative number is an operand when one is still expected.
            if (!(looks_like_number(word) && next_positional < positional.size())) {
                // The lookup gives the same 0 for unknown and ambiguous names, so the matching
                // names are collected to tell them apart. With stage and state defined, -sta lists
                // both; fewer than two matches is reported as unknown.
                std::vector<std::string> candidates;
                for (const auto& h : {"h", "help", "long_help"})
                    if (cmd->is_help(def.option_lookup ? def.option_lookup(h) : 0) && std::string(h).rfind(name, 0) == 0)
                        candidates.push_back(h);
                for (const auto* n : cmd->named())
                    if (cmd->option_name(n->option).rfind(name, 0) == 0) candidates.push_back(cmd->option_name(n->option));
                if (candidates.size() >= 2) {
                    std::string list;
                    for (size_t k = 0; k < candidates.size(); ++k) list += (k ? ", -" : "-") + candidates[k];
                    return fail("Ambiguous option " + word + " of " + command + ": could be " + list);
                }
                return fail("Unknown option " + word + " of " + command);
            }
        }
        if (next_positional >= positional.size()) return fail("Unexpected argument \"" + word + "\" of " + command);
        // Operands fill the positional list in order and may stand between options: in cmd a -x b,
        // with x a flag, a takes slot 0 and b slot 1.
        const VTCL_CMD_OPTION* o = positional[next_positional++];
        int value_enum = 0;
        std::string err = check(o, objv[i], &value_enum);
        if (!err.empty()) return fail(err);
        store(o, objv[i], value_enum);
    }

    // These tests wait until all words are read, since a required option may come last.
    for (const auto* o : cmd->named())
        if (!o->optional && !given(o->option))
            return fail("The option -" + cmd->option_name(o->option) + " of " + command + " is required");
    for (size_t k = next_positional; k < positional.size(); ++k)
        if (!positional[k]->optional)
            return fail("The argument <" + cmd->option_name(positional[k]->option) + "> of " + command + " is required");
    auto group_text = [&](const int* group) {
        std::string t;
        for (const int* g = group; *g; ++g) t += (g == group ? "-" : ", -") + cmd->option_name(*g);
        return t;
    };
    if (def.exclusive_groups)
        for (const int* const* group = def.exclusive_groups; *group; ++group) {
            int count = 0;
            // Counts options present, not their values: in a group of a, b and c, giving a and c
            // makes 2 and fails, while giving none passes.
            for (const int* g = *group; *g; ++g) count += given(*g) ? 1 : 0;
            if (count > 1) return fail("The options " + group_text(*group) + " of " + command + " exclude each other");
        }
    if (def.one_required_groups)
        for (const int* const* group = def.one_required_groups; *group; ++group) {
            int count = 0;
            // At least one must be present; two or more also pass unless an exclusive group holds
            // them too.
            for (const int* g = *group; *g; ++g) count += given(*g) ? 1 : 0;
            if (count == 0) return fail("One of the options " + group_text(*group) + " of " + command + " is required");
        }
    return TCL_OK;
}

Tcl_Obj* VTCL_ARGS::value(int option) const {
    auto it = m_values.find(option);
    return it == m_values.end() ? nullptr : it->second;
}

bool VTCL_ARGS::get_no_arg_option(int option) const { return m_flags.count(option) != 0; }

std::string VTCL_ARGS::get_one_arg_option(int option) const {
    Tcl_Obj* v = value(option);
    return v ? Tcl_GetString(v) : "";
}

// Operands and named values share one map keyed by option number, so the positional getters are
// the same lookup.
std::string VTCL_ARGS::get_one_arg_pos_option(int option) const { return get_one_arg_option(option); }

// Parses the stored text again, so it does not depend on the option's declared kind. Absent or
// non-integer text gives 0, and only *valid tells that from a real 0.
int VTCL_ARGS::get_int_arg_option(int option, bool* valid) const {
    long long n = 0;
    Tcl_Obj* v = value(option);
    bool ok = v && parse_integer(Tcl_GetString(v), false, &n);
    if (valid) *valid = ok;
    return ok ? static_cast<int>(n) : 0;
}

unsigned VTCL_ARGS::get_uint_arg_option(int option, bool* valid) const {
    long long n = 0;
    Tcl_Obj* v = value(option);
    bool ok = v && parse_integer(Tcl_GetString(v), true, &n);
    if (valid) *valid = ok;
    return ok ? static_cast<unsigned>(n) : 0U;
}

int VTCL_ARGS::get_int_arg_pos_option(int option, bool* valid) const { return get_int_arg_option(option, valid); }

unsigned VTCL_ARGS::get_uint_arg_pos_option(int option, bool* valid) const { return get_uint_arg_option(option, valid); }

// An entry exists only where the value matched an admitted list; for other options this gives 0
// even when a value was given.
int VTCL_ARGS::get_enum_arg_option(int option) const {
    auto it = m_enums.find(option);
    return it == m_enums.end() ? 0 : it->second;
}

std::vector<std::string> VTCL_ARGS::get_list_arg_option(int option) const {
    std::vector<std::string> out;
    Tcl_Obj* v = value(option);
    int count = 0;
    Tcl_Obj** items = nullptr;
    // The items array belongs to the list object, so the strings are copied out. Text that is not
    // a list gives an empty result, as an absent option does.
    if (v && Tcl_ListObjGetElements(nullptr, v, &count, &items) == TCL_OK)
        for (int i = 0; i < count; ++i) out.emplace_back(Tcl_GetString(items[i]));
    return out;
}

// The pointer is borrowed: this object's reference is dropped by the next parse or by destruction,
// so a caller that keeps the value longer must take a reference of its own.
Tcl_Obj* VTCL_ARGS::get_tcl_obj_one_arg_option(int option) const { return value(option); }
