#pragma once
// String-keyed option tables of the generated Tcl argument code: option
// name -> option value, chained buckets (61 at first), the container
// library's string hash, names compared with gen_strcmp. The tables keep the
// name pointers they are given (the generated code passes literals).
#include <cstdint>
#include <cstring>

#include "h/ktl_ops_sys.h"
#include "suite/base/gen.h"
#include "suite/base/ktl_extra.h"

struct FDRGN_OPTION_TABLE_ENTRY {
    const char* name;
    int value;
    FDRGN_OPTION_TABLE_ENTRY* next;
};

struct FDRGN_OPTION_TABLE_FIND {
    FDRGN_OPTION_TABLE_ENTRY* entry;  // null when the name is not in the table
    std::uint32_t bucket;
};

class FDRGN_OPTION_TABLE;
FDRGN_OPTION_TABLE_FIND fdrgn_option_table_find(const FDRGN_OPTION_TABLE& table, const char* name);
void fdrgn_option_table_clear(FDRGN_OPTION_TABLE& table);

class FDRGN_OPTION_TABLE {
public:
    static constexpr std::uint32_t INITIAL_BUCKETS = 61;

    FDRGN_OPTION_TABLE() = default;
    ~FDRGN_OPTION_TABLE() { fdrgn_option_table_clear(*this); }
    FDRGN_OPTION_TABLE(const FDRGN_OPTION_TABLE&) = delete;
    FDRGN_OPTION_TABLE& operator=(const FDRGN_OPTION_TABLE&) = delete;

    static std::uint32_t hash(const char* name) { return ktl_string_hash(name, std::strlen(name)); }

    // Grows to ktl_hash_50_percent_increase_size((n / 4) * 5) buckets when
    // it has fewer than (n / 4) * 5, and rechains every entry.
    void reserve(std::uint32_t n) {
        const std::uint32_t wanted = (n / 4) * 5;
        if (m_bucket_count >= wanted) return;
        const std::uint32_t new_count = ktl_hash_50_percent_increase_size(wanted);
        FDRGN_OPTION_TABLE_ENTRY** fresh = new FDRGN_OPTION_TABLE_ENTRY*[new_count]();
        if (m_buckets != nullptr) {
            for (std::uint32_t b = 0; b < m_bucket_count; ++b) {
                for (FDRGN_OPTION_TABLE_ENTRY* e = m_buckets[b]; e != nullptr;) {
                    FDRGN_OPTION_TABLE_ENTRY* next = e->next;
                    FDRGN_OPTION_TABLE_ENTRY*& head = fresh[hash(e->name) % new_count];
                    e->next = head;
                    head = e;
                    e = next;
                }
            }
            delete[] m_buckets;
        }
        m_buckets = fresh;
        m_bucket_count = new_count;
    }

    // A name already in the table keeps its first value.
    void insert(const char* name, int value) {
        if (fdrgn_option_table_find(*this, name).entry != nullptr) return;
        if (m_buckets == nullptr) m_buckets = new FDRGN_OPTION_TABLE_ENTRY*[m_bucket_count]();
        FDRGN_OPTION_TABLE_ENTRY*& head = m_buckets[hash(name) % m_bucket_count];
        head = new FDRGN_OPTION_TABLE_ENTRY{name, value, head};
        ++m_count;
        reserve(m_count);
    }

    // Option value of a name, 0 when absent.
    int value_of(const char* name) const {
        const FDRGN_OPTION_TABLE_FIND found = fdrgn_option_table_find(*this, name);
        return found.entry != nullptr ? found.entry->value : 0;
    }

    std::uint32_t size() const { return m_count; }
    std::uint32_t bucket_count() const { return m_bucket_count; }

private:
    friend FDRGN_OPTION_TABLE_FIND fdrgn_option_table_find(const FDRGN_OPTION_TABLE& table, const char* name);
    friend void fdrgn_option_table_clear(FDRGN_OPTION_TABLE& table);

    FDRGN_OPTION_TABLE_ENTRY** m_buckets = nullptr;
    std::uint32_t m_bucket_count = INITIAL_BUCKETS;
    std::uint32_t m_count = 0;
};

inline FDRGN_OPTION_TABLE_FIND fdrgn_option_table_find(const FDRGN_OPTION_TABLE& table, const char* name) {
    const std::uint32_t bucket = FDRGN_OPTION_TABLE::hash(name) % table.m_bucket_count;
    if (table.m_buckets == nullptr) return {nullptr, bucket};
    for (FDRGN_OPTION_TABLE_ENTRY* e = table.m_buckets[bucket]; e != nullptr; e = e->next)
        if (gen_strcmp(e->name, name) == 0) return {e, bucket};
    return {nullptr, bucket};
}

inline void fdrgn_option_table_clear(FDRGN_OPTION_TABLE& table) {
    if (table.m_buckets != nullptr) {
        for (std::uint32_t b = 0; b < table.m_bucket_count; ++b) {
            for (FDRGN_OPTION_TABLE_ENTRY* e = table.m_buckets[b]; e != nullptr;) {
                FDRGN_OPTION_TABLE_ENTRY* next = e->next;
                delete e;
                e = next;
            }
        }
        delete[] table.m_buckets;
    }
    table.m_buckets = nullptr;
    table.m_bucket_count = FDRGN_OPTION_TABLE::INITIAL_BUCKETS;
    table.m_count = 0;
}
