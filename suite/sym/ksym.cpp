/*
 * Interns texts per namespace in one shared table and hands out small integer handles for them.
 * KSYM::use finds or adds an entry, KSYM::get only finds one, and the name and namespace getters
 * turn a handle back into its entry. A handle is the entry's position in the deque plus one, which
 * leaves 0 for the null symbol. Entries are not removed, so returned text pointers stay valid
 * after the lock is released.
 */
#include "suite/sym/ksym.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct SYMBOL {
    std::uint32_t ns;
    std::string text;
};

struct TABLE {
    std::mutex mutex;
    std::deque<SYMBOL> symbols;  // id - 1; deque keeps texts in place
    std::unordered_map<std::string, std::uint32_t> index;  // "<ns>\x1f<text>" -> id
    std::map<std::uint32_t, std::string> ns_names;
    std::unordered_map<std::string, std::uint32_t> ns_by_name;
    std::uint32_t next_made_ns = 0xFFFFFFF0u;

    TABLE() {
        const std::pair<std::uint32_t, const char*> fixed[] = {
            {KSYM_NS_NONE, "NONE"},
            {KSYM_NS_PORT_NAME, "PORT_NAME"},
            {KSYM_NS_METADATA, "METADATA"},
            {KSYM_NS_CGA_PARAM, "CGA_PARAM"},
            {KSYM_NS_INPUT_PORT, "INPUT_PORT"},
            {KSYM_NS_OUTPUT_PORT, "OUTPUT_PORT"},
            {KSYM_NS_DEV_ELEMENT, "DEV_ELEMENT"},
            {KSYM_NS_DEV_LOCATION_ELEMENT, "DEV_LOCATION_ELEMENT"},
        };
        for (auto& [id, name] : fixed) {
            ns_names[id] = name;
            ns_by_name[name] = id;
        }
    }
};

TABLE& table() {
    static TABLE* t = new TABLE();  // handles outlive every other static
    return *t;
}

// The number ends at the first separator, so namespace 1 with "2a" and namespace 12 with "a" get
// different keys. A null text counts as "".
std::string key(std::uint32_t ns, const char* text) {
    std::string k = std::to_string(ns);
    k.push_back('\x1f');
    k.append(text ? text : "");
    return k;
}

}  // namespace

const char* KSYM_NAMESPACE::cname() const {
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.ns_names.find(m_id);
    return it == t.ns_names.end() ? "" : it->second.c_str();
}

KSYM KSYM::use(KSYM_NAMESPACE ns, const char* text) {
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The 0 is a placeholder: a new entry gets its id after the push, so the first symbol ever
    // made has id 1.
    auto [it, inserted] = t.index.emplace(key(ns.id(), text), 0);
    if (inserted) {
        t.symbols.push_back(SYMBOL{ns.id(), text ? text : ""});
        it->second = static_cast<std::uint32_t>(t.symbols.size());
    }
    return from_id(it->second);
}

KSYM KSYM::get(KSYM_NAMESPACE ns, const char* text) {
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.index.find(key(ns.id(), text));
    return it == t.index.end() ? KSYM() : from_id(it->second);
}

KSYM_NAMESPACE KSYM::use_namespace(const char* name) {
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.ns_by_name.find(name);
    if (it != t.ns_by_name.end()) return KSYM_NAMESPACE(it->second);
    std::uint32_t id = t.next_made_ns--;
    t.ns_by_name[name] = id;
    t.ns_names[id] = name;
    return KSYM_NAMESPACE(id);
}

const char* KSYM::cname() const {
    if (m_id == 0) return "";
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The id is not range-checked, so from_id must be given an id this table handed out.
    return t.symbols[m_id - 1].text.c_str();
}

KSYM_NAMESPACE KSYM::get_namespace() const {
    if (m_id == 0) return KSYM_NAMESPACE();
    TABLE& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return KSYM_NAMESPACE(t.symbols[m_id - 1].ns);
}

// The mutex is not recursive and both getters lock it in turn, so this must not run with the lock
// held. The null symbol gives "NONE::".
std::string KSYM::full_name() const { return std::string(get_namespace().cname()) + "::" + cname(); }

const char* ksym_get_debug_string(KSYM_NAMESPACE_ENUM ns) { return KSYM_NAMESPACE(ns).cname(); }
