#pragma once
// Symbol library: interned symbols grouped in numbered namespaces.
//
// Symbols are never freed: the system keeps handles in statics for the life
// of the process, so the table lives outside the resettable world.
#include <cstdint>
#include <functional>
#include <string>

// Namespace numbers the system names. Namespaces made by name
// (KSYM::use_namespace) are numbered from the top of the range down.
enum KSYM_NAMESPACE_ENUM : std::uint32_t {
    KSYM_NS_NONE = 0,
    KSYM_NS_PORT_NAME = 1,        // terminal mappings of the atom-to-cluster store
    KSYM_NS_METADATA = 4,         // atom metadata keys and values
    KSYM_NS_CGA_PARAM = 7,        // atom parameters and delay chains
    KSYM_NS_INPUT_PORT = 8,       // input atom ports
    KSYM_NS_OUTPUT_PORT = 9,      // output atom ports
    KSYM_NS_DEV_ELEMENT = 10,     // device elements
    KSYM_NS_DEV_LOCATION_ELEMENT = 12,
};

class KSYM_NAMESPACE {
public:
    KSYM_NAMESPACE() = default;
    explicit KSYM_NAMESPACE(std::uint32_t id) : m_id(id) {}
    std::uint32_t id() const { return m_id; }
    const char* cname() const;
    bool operator==(const KSYM_NAMESPACE& o) const { return m_id == o.m_id; }
    bool operator!=(const KSYM_NAMESPACE& o) const { return m_id != o.m_id; }

private:
    std::uint32_t m_id = KSYM_NS_NONE;
};

class KSYM {
public:
    KSYM() = default;

    // Interns text in the namespace.
    static KSYM use(KSYM_NAMESPACE ns, const char* text);
    static KSYM use(KSYM_NAMESPACE_ENUM ns, const char* text) { return use(KSYM_NAMESPACE(ns), text); }
    // The existing symbol, or the null symbol.
    static KSYM get(KSYM_NAMESPACE ns, const char* text);
    static KSYM get(KSYM_NAMESPACE_ENUM ns, const char* text) { return get(KSYM_NAMESPACE(ns), text); }
    static KSYM_NAMESPACE use_namespace(const char* name);
    static KSYM from_id(std::uint32_t id) { KSYM s; s.m_id = id; return s; }

    bool is_null() const { return m_id == 0; }
    explicit operator bool() const { return m_id != 0; }
    std::uint32_t id() const { return m_id; }
    const char* cname() const;
    std::string name() const { return cname(); }
    // "<namespace>::<text>"
    std::string full_name() const;
    KSYM_NAMESPACE get_namespace() const;

    bool operator==(const KSYM& o) const { return m_id == o.m_id; }
    bool operator!=(const KSYM& o) const { return m_id != o.m_id; }
    bool operator<(const KSYM& o) const { return m_id < o.m_id; }

private:
    std::uint32_t m_id = 0;
};

// Name of a namespace number.
const char* ksym_get_debug_string(KSYM_NAMESPACE_ENUM ns);

template <>
struct std::hash<KSYM> {
    size_t operator()(const KSYM& s) const noexcept { return s.id(); }
};
