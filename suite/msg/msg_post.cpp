/*
 * Turns message objects into records, stores them and prints them on request. Filling a message
 * splits off its name and expands its placeholders; posting checks suppression, flattens the
 * message with its sub-messages and locations into a record, and appends that to a report and to
 * the list of posted messages. Reports, posted records and test suppressions belong to the world
 * and use its recursive mutex. Id registrations sit in a separate process-wide registry with its
 * own mutex. Where both are held, the world mutex is taken first.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <cstring>
#include <mutex>
#include <set>

#include "h/korvane_check_sys.h"
#include "suite/base/world.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"

namespace suite {

namespace {

struct MSG_STATE {
    // Used for messages that name no report of their own.
    MSG_REPORT default_report;
    MSG_INDEX index;
    // Collects records from every report, so messages sent to a private report appear here too.
    std::vector<MSG_RECORD> posted;
    std::set<int> suppressed;  // test API
    bool printing = false;
};

// Registrations outlive world resets: the registrars are statics of the
// libraries, made at load. Never destroyed, like the world.
struct REGISTRY {
    // Not recursive: code that holds it must not call msg_registered_type, which locks it again.
    std::mutex mutex;
    // id -> (registrar, type), latest registration last
    std::map<int, std::vector<std::pair<const void*, int>>> ids;
};

// Created on first use, so a registrar that is a static object in another library can register
// before this file's own statics are set up.
REGISTRY& registry() {
    static REGISTRY* r = new REGISTRY();
    return *r;
}

const char* type_word(int type) {
    switch (type) {
    case MSG_POST_TYPE_ERROR: return "Error";
    case MSG_POST_TYPE_INFO: return "Info";
    case MSG_POST_TYPE_WARNING: return "Warning";
    case MSG_POST_TYPE_CRITICAL_WARNING: return "Critical Warning";
    }
    // Reached by values outside the enum, which set_type accepts unchecked.
    return "Message";
}

char type_letter(int type) {
    switch (type) {
    case MSG_POST_TYPE_ERROR: return 'E';
    case MSG_POST_TYPE_INFO: return 'I';
    case MSG_POST_TYPE_WARNING: return 'W';
    }
    // Critical warnings have no letter of their own. As split_name accepts only E, W and I, '?'
    // matches no stored letter.
    return '?';
}

bool is_name_char(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; }

// Splits "<text>/<letter><NAME>"; false when the text carries no name.
bool split_name(const std::string& stored, std::string* text, char* letter, std::string* name) {
    // The last slash counts, so the text itself may contain slashes: "a/b/EFOO" gives text "a/b",
    // letter 'E' and name "FOO". At least one character must follow the letter, which also makes
    // n[0] below valid.
    size_t slash = stored.rfind('/');
    if (slash == std::string::npos || slash + 2 >= stored.size()) return false;
    char l = stored[slash + 1];
    if (l != 'E' && l != 'W' && l != 'I') return false;
    std::string n = stored.substr(slash + 2);
    // Keeps ordinary words from passing as names: in "Read/Write" the letter would be 'W', but
    // "rite" is not upper case, so the whole string stays text. The outputs are written only after
    // this test.
    if (!std::isupper(static_cast<unsigned char>(n[0])) || !std::all_of(n.begin(), n.end(), is_name_char)) return false;
    *text = stored.substr(0, slash);
    *letter = l;
    *name = std::move(n);
    return true;
}

// Formats twice, first to measure and then to write; the extra byte in the second call is for the
// terminator. The conversion in format must match the type of value, which callers ensure by
// building it themselves.
std::string printf_text(const std::string& format, auto value) {
    int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format.c_str(), value);
    return out;
}

unsigned long long as_unsigned(const MSG_ARG& a) {
    if (a.kind == MSG_ARG::UNSIGNED) return a.u;
    // Goes through a signed type because converting a negative double straight to unsigned is
    // undefined.
    if (a.kind == MSG_ARG::REAL) return static_cast<unsigned long long>(static_cast<long long>(a.d));
    // A negative signed value shows as its own width's unsigned value.
    unsigned long long v = static_cast<unsigned long long>(a.s);
    // An int -1 is stored as a long long with all 64 bits set; with bytes 4 the mask leaves
    // 0xFFFFFFFF. Eight bytes need no mask, and shifting by 64 would be undefined.
    if (a.bytes > 0 && a.bytes < 8) v &= (1ULL << (8 * a.bytes)) - 1;
    return v;
}

long long as_signed(const MSG_ARG& a) {
    if (a.kind == MSG_ARG::SIGNED) return a.s;
    if (a.kind == MSG_ARG::REAL) return static_cast<long long>(a.d);
    return static_cast<long long>(a.u);
}

double as_real(const MSG_ARG& a) {
    if (a.kind == MSG_ARG::REAL) return a.d;
    if (a.kind == MSG_ARG::SIGNED) return static_cast<double>(a.s);
    return static_cast<double>(a.u);
}

// Gives each kind its natural text, for %s placeholders used with arguments that are not strings.
std::string as_text(const MSG_ARG& a) {
    switch (a.kind) {
    case MSG_ARG::TEXT: return a.text;
    case MSG_ARG::SIGNED: return std::to_string(a.s);
    case MSG_ARG::UNSIGNED: return std::to_string(a.u);
    case MSG_ARG::REAL: return printf_text("%g", a.d);
    case MSG_ARG::POINTER: return printf_text("%p", a.p);
    }
    return std::string();
}

// Renders one argument with the printf conversion spec (without the '%');
// nothing for a spec that is no printf conversion.
std::optional<std::string> render(const std::string& spec, const MSG_ARG& a) {
    // flags, width, precision; then length modifiers, which are replaced.
    size_t i = 0;
    while (i < spec.size() && std::strchr("-+ #0'", spec[i])) ++i;
    while (i < spec.size() && (std::isdigit(static_cast<unsigned char>(spec[i])) || spec[i] == '.')) ++i;
    // Length modifiers are left out of head because the values are widened here: "08lx" gives head
    // "08" and conversion 'x', and is printed with "%08llx".
    std::string head = spec.substr(0, i);
    while (i < spec.size() && std::strchr("hlLqjztI64", spec[i]) && i + 1 < spec.size()) ++i;
    // Exactly one character, the conversion, must remain. An empty spec, a bare width such as "5"
    // or trailing characters after the conversion are refused.
    if (i + 1 != spec.size()) return std::nullopt;
    char conv = spec[i];
    std::string base = "%" + head;
    switch (conv) {
    case 'd': case 'i':
        // A text argument under a numeric conversion is printed as a string with the same flags
        // and width, since passing a pointer where printf expects a number is undefined.
        if (a.kind == MSG_ARG::TEXT) return printf_text(base + "s", a.text.c_str());
        return printf_text(base + "lld", as_signed(a));
    case 'u': case 'x': case 'X': case 'o':
        if (a.kind == MSG_ARG::TEXT) return printf_text(base + "s", a.text.c_str());
        return printf_text(base + "ll" + conv, as_unsigned(a));
    case 'c':
        if (a.kind == MSG_ARG::TEXT) return printf_text(base + "s", a.text.c_str());
        // printf takes %c as an int, so the 64-bit value is narrowed first.
        return printf_text(base + "c", static_cast<int>(as_signed(a)));
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (a.kind == MSG_ARG::TEXT) return printf_text(base + "s", a.text.c_str());
        return printf_text(base + conv, as_real(a));
    case 's':
        return printf_text(base + "s", as_text(a).c_str());
    case 'p':
        if (a.kind == MSG_ARG::POINTER) return printf_text(base + "p", a.p);
        return printf_text(base + "s", as_text(a).c_str());
    }
    return std::nullopt;
}

void print_record(const MSG_RECORD& r) {
    for (const auto& line : msg_print_lines(r)) std::printf("%s\n", line.c_str());
    // Flushed per message so that a message appears at once even when stdout is buffered.
    std::fflush(stdout);
}

// A location list as its label, if any, and then its areas, each one level
// further in, a chip area as X<x1>Y<y1>X<x2>Y<y2>. Text locations are not
// printed.
void add_location_lines(const MSG_LOCATION_RECORD& l, int depth, std::vector<std::string>* out) {
    if (l.type == "text") return;
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    int inner = depth;
    if (!l.label.empty()) {
        out->push_back(indent + l.label);
        // Only a printed label adds a level. At depth 1 a labelled list has its label at 4 blanks
        // and its areas at 8; without a label the areas stay at 4.
        ++inner;
    }
    const std::string inner_indent(static_cast<size_t>(inner) * 4, ' ');
    if (l.type == "chip_area")
        out->push_back(inner_indent + "X" + std::to_string(l.x1) + "Y" + std::to_string(l.y1) + "X" +
                       std::to_string(l.x2) + "Y" + std::to_string(l.y2));
    for (const auto& c : l.children) add_location_lines(c, inner, out);
}

// Walks the record depth first: its own line, its locations, then its sub-messages one level
// further in. An id of 0 means none and is left out, giving "Info: text" instead of "Info (12):
// text".
void add_print_lines(const MSG_RECORD& r, int depth, std::vector<std::string>* out) {
    std::string line(static_cast<size_t>(depth) * 4, ' ');
    line += type_word(r.kind);
    if (r.id != 0) line += " (" + std::to_string(r.id) + ")";
    line += ": " + r.text;
    out->push_back(std::move(line));
    for (const auto& l : r.locations) add_location_lines(l, depth + 1, out);
    for (const auto& s : r.subs) add_print_lines(s, depth + 1, out);
}

// Parses the setting afresh on every call, so a changed value takes effect with the next message.
std::set<int> setting_suppressed_ids() {
    std::set<int> ids;
    std::string v;
    if (!cfg_lookup("suite_suppress_msg_ids", &v)) return ids;
    // Reduces all separators to blanks so that one search splits the list; "12, 34" then holds an
    // empty word between two blanks, which is skipped.
    for (char& c : v)
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) c = ' ';
    size_t pos = 0;
    while (pos < v.size()) {
        size_t end = v.find(' ', pos);
        if (end == std::string::npos) end = v.size();
        std::string word = v.substr(pos, end - pos);
        if (!word.empty()) {
            char* stop = nullptr;
            long id = std::strtol(word.c_str(), &stop, 10);
            // The whole word must be a number: "12a" stops at 'a' and is reported on the debug
            // channel, while the other ids still count.
            if (*stop == '\0') ids.insert(static_cast<int>(id));
            else msg_local_debug("SUITE", 1, "suite_suppress_msg_ids: '%s' is no message id\n", word.c_str());
        }
        pos = end + 1;
    }
    return ids;
}

}  // namespace

// Scans the text once from left to right. Inserted argument text is not scanned again, so a
// percent sign inside an argument stays as it is.
std::string msg_expand(const std::string& text, const std::vector<MSG_ARG>& args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // No digits follow, as in "100% done", so the sign is kept as plain text.
        if (j == i + 1) {  // a lone percent sign
            out += '%';
            ++i;
            continue;
        }
        int n = std::atoi(text.substr(i + 1, j - i - 1).c_str());
        std::string spec = "s";
        size_t end = j;
        if (j < text.size() && text[j] == '!') {
            size_t close = text.find('!', j + 1);
            // Without a closing '!' the spec stays "s" and end stays after the digits, so "%1!" at
            // the end of a text prints the argument followed by "!".
            if (close != std::string::npos) {
                spec = text.substr(j + 1, close - j - 1);
                end = close + 1;
            }
        }
        // Placeholders count from 1. With two arguments, "%3!d!" becomes "<%3?>", so a wrong call
        // shows in the output instead of reading past the vector.
        if (n < 1 || static_cast<size_t>(n) > args.size()) {
            out += "<%" + std::to_string(n) + "?>";
        } else {
            auto r = render(spec, args[static_cast<size_t>(n) - 1]);
            // A spec that render refuses leaves the placeholder in the text exactly as written.
            out += r ? *r : text.substr(i, end - i);
        }
        i = end;
    }
    return out;
}

std::vector<MSG_RECORD> msg_posted() {
    // The list is copied under the lock, so the caller's result does not change with later posts.
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    return world_slot<MSG_STATE>().posted;
}

void msg_set_printing(bool on) { world_slot<MSG_STATE>().printing = on; }
bool msg_is_printing() { return world_slot<MSG_STATE>().printing; }

std::vector<std::string> msg_print_lines(const MSG_RECORD& record) {
    std::vector<std::string> out;
    add_print_lines(record, 0, &out);
    return out;
}

std::optional<int> msg_registered_type(int id) {
    REGISTRY& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(id);
    if (it == r.ids.end() || it->second.empty()) return std::nullopt;
    // The latest registration wins when several registrars hold the same id.
    return it->second.back().second;
}

void msg_suppress(int id) {
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    world_slot<MSG_STATE>().suppressed.insert(id);
}

}  // namespace suite

// ---- Report ----------------------------------------------------------------

int MSG_REPORT::get_message_count(int post_type) const {
    // The comparison is by exact type, so critical warnings are not counted as warnings.
    std::lock_guard<std::recursive_mutex> lock(suite::world().mutex());
    return static_cast<int>(std::count_if(m_messages.begin(), m_messages.end(),
                                          [&](const suite::MSG_RECORD& r) { return r.kind == post_type; }));
}

void MSG_REPORT::add(const suite::MSG_RECORD& record) {
    // MSG_POST::post already holds this mutex when it calls add, which works only because it is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(suite::world().mutex());
    m_messages.push_back(record);
}

// The report is part of the world's state; the caller must not delete it.
MSG_REPORT* msg_get_default_report() { return &suite::world_slot<suite::MSG_STATE>().default_report; }

// ---- Locations -------------------------------------------------------------

suite::MSG_LOCATION_RECORD MSG_GEN_LOC_CHIP_AREA::to_record() const {
    suite::MSG_LOCATION_RECORD r;
    r.type = "chip_area";
    r.label = get_label();
    r.x1 = m_x1; r.y1 = m_y1; r.x2 = m_x2; r.y2 = m_y2;
    return r;
}

// The nodes are held by unique_ptr, so each is cloned. The base copy carries the label over, and
// clone() relies on this constructor.
MSG_GEN_LOC_NODE_LIST::MSG_GEN_LOC_NODE_LIST(const MSG_GEN_LOC_NODE_LIST& o) : MSG_GEN_LOC_OBJ(o) {
    for (const auto& n : o.m_nodes) m_nodes.push_back(n->clone());
}

suite::MSG_LOCATION_RECORD MSG_GEN_LOC_NODE_LIST::to_record() const {
    suite::MSG_LOCATION_RECORD r;
    r.type = "node_list";
    r.label = get_label();
    for (const auto& n : m_nodes) r.children.push_back(n->to_record());
    return r;
}

// A null message or location makes this do nothing.
void msg_add_gen_loc_obj_to_msg(MSG_BASE* msg, const MSG_GEN_LOC_OBJ* location) {
    if (msg && location) msg->add_location(*location);
}

// ---- Message objects -------------------------------------------------------

MSG_BASE::~MSG_BASE() = default;

// A null text counts as empty, and a text without a valid name suffix is used whole with an empty
// name. For example, "%1!s! missing/EPIN" on an MSG_E keeps "%1!s! missing" as text and "PIN" as
// name.
void MSG_BASE::fill_args_v(const char* stored, std::vector<suite::MSG_ARG> args) {
    std::string all = stored ? stored : "";
    std::string text = all, name;
    char letter = 0;
    if (suite::split_name(all, &text, &letter, &name)) {
        // Compared with the type the object was built as, so an earlier set_type does not affect
        // the check.
        char expected = suite::type_letter(m_built_type);
        if (letter != expected) {
            std::string cond = "message " + name + ": kind letter " + letter + " does not fit a message built as " +
                               suite::type_word(m_built_type);
            KORVANE_FAIL_IN("SUITE", cond);
        }
    }
    m_name = name;
    // Expanded after the name is split off, so an argument that ends in something like "/EFOO" is
    // not taken for a name.
    m_text = suite::msg_expand(text, args);
}

void MSG_BASE::add_msg(MSG_BASE* sub) {
    if (!sub) return;
    // A silent sub-message is deleted here because ownership has already passed to this call;
    // keeping it would add an empty record to the parent.
    if (sub->is_null()) {
        delete sub;
        return;
    }
    m_subs.emplace_back(sub);
}

// Converted to a record at once, so the caller may change or destroy the location afterwards.
void MSG_BASE::add_location(const MSG_GEN_LOC_OBJ& location) { m_locations.push_back(location.to_record()); }

void MSG_BASE::add_text_location(const std::string& text, const MSG_TEXT_LOCATION_SCHEMA& schema) {
    suite::MSG_LOCATION_RECORD r;
    r.type = "text";
    r.text = text;
    r.file = schema.file;
    r.line = schema.line;
    r.column = schema.column;
    m_locations.push_back(std::move(r));
}

// Makes a deep copy that stays valid after the message is destroyed. The kind is the current
// m_type, so a type changed with set_type is what gets counted and printed.
suite::MSG_RECORD MSG_BASE::to_record() const {
    suite::MSG_RECORD r;
    r.kind = m_type;
    r.id = m_id;
    r.name = m_name;
    r.text = m_text;
    r.locations = m_locations;
    for (const auto& s : m_subs) r.subs.push_back(s->to_record());
    return r;
}

bool MSG_POST::post() {
    using namespace suite;
    // Held to the end, so the report, the posted list and the printed output receive messages in
    // the same order.
    std::lock_guard<std::recursive_mutex> lock(world().mutex());
    // Errors and messages without an id skip the suppression test. Only this message's own id is
    // looked up; sub-messages follow their parent whatever their ids. A suppressed message still
    // returns true.
    if (m_type != MSG_POST_TYPE_ERROR && get_id() != 0 && MSG_INDEX::get_default_index()->is_suppressed(get_id()))
        return true;
    MSG_RECORD record = to_record();
    // A message without its own report goes to the world's default one.
    MSG_REPORT* report = get_report() ? get_report() : msg_get_default_report();
    report->add(record);
    auto& st = world_slot<MSG_STATE>();
    st.posted.push_back(record);
    if (st.printing) print_record(record);
    return true;
}

// ---- Index and registration ------------------------------------------------

MSG_INDEX* MSG_INDEX::get_default_index() { return &suite::world_slot<suite::MSG_STATE>().index; }

bool MSG_INDEX::is_suppressed(int id) const {
    using namespace suite;
    // Comes first so that neither the test API nor the setting can hide a registered error. An
    // unregistered id yields an empty optional, which compares unequal, so it can be suppressed.
    if (msg_registered_type(id) == MSG_POST_TYPE_ERROR) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(world().mutex());
        if (world_slot<MSG_STATE>().suppressed.count(id)) return true;
    }
    return setting_suppressed_ids().count(id) != 0;
}

// Adds each entry behind earlier registrations of the same id instead of replacing them, so that
// they apply again once this registrar is gone.
void MSG_ID_REGISTRAR::register_ids(const std::vector<std::pair<int, int>>& entries) {
    using namespace suite;
    std::vector<std::pair<int, int>> changed;
    {
        REGISTRY& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& [id, type] : entries) {
            auto& regs = r.ids[id];
            // Noted before the new entry is added, while back() is still the previous
            // registration. Repeating the same type is not reported.
            if (!regs.empty() && regs.back().second != type) changed.emplace_back(id, regs.back().second);
            regs.emplace_back(this, type);
            m_ids.push_back(id);
        }
    }
    // Runs after the registry mutex is released: msg_registered_type locks it again, and
    // msg_local_debug takes the world mutex, which post acquires before the registry's. Holding
    // the registry mutex here could deadlock.
    for (const auto& [id, old_type] : changed)
        msg_local_debug("SUITE", 1, "message id %d registered as %s, was %s\n", id,
                        type_word(*msg_registered_type(id)), type_word(old_type));
}

// Withdraws only this registrar's entries. If one registrar made id 40 an info and a later one a
// warning, destroying the later one makes it an info again.
MSG_ID_REGISTRAR::~MSG_ID_REGISTRAR() {
    suite::REGISTRY& r = suite::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int id : m_ids) {
        auto it = r.ids.find(id);
        // An id listed twice in m_ids may already have been erased on its first turn.
        if (it == r.ids.end()) continue;
        auto& regs = it->second;
        regs.erase(std::remove_if(regs.begin(), regs.end(), [&](const auto& e) { return e.first == this; }),
                   regs.end());
        // Drops an id with no registrations left, so it counts as unregistered.
        if (regs.empty()) r.ids.erase(it);
    }
}
