#pragma once
// String-keyed option tables of the generated Tcl argument code: option
// name -> option value in a KTL_HASH (61 buckets at first, growing by the
// table's own rule), the container library's string hash, names compared
// with gen_strcmp. The tables keep the name pointers they are given.
#include <cstring>
#include <memory>
#include <vector>

#include "h/ktl_hash_sys.h"
#include "h/ktl_ops_sys.h"
#include "suite/base/gen.h"

struct FDRGN_OPTION_NAME_OPS {
    static std::uint32_t hash(const char* name) { return ktl_string_hash(name, std::strlen(name)); }
    static bool equal(const char* a, const char* b) { return gen_strcmp(a, b) == 0; }
};

class FDRGN_OPTION_TABLE : public KTL_HASH<const char*, int, FDRGN_OPTION_NAME_OPS> {
public:
    static constexpr std::uint32_t INITIAL_BUCKETS = 61;
    FDRGN_OPTION_TABLE() : KTL_HASH<const char*, int, FDRGN_OPTION_NAME_OPS>(INITIAL_BUCKETS) {}

    // Option value of a name, 0 when absent.
    int value_of(const char* name) const {
        auto it = find(name);
        return it == end() ? 0 : it->second;
    }
};

inline FDRGN_OPTION_TABLE::const_iterator fdrgn_option_table_find(const FDRGN_OPTION_TABLE& table, const char* name) {
    return table.find(name);
}

inline void fdrgn_option_table_clear(FDRGN_OPTION_TABLE& table) { table.clear(); }

// A command's prefix table: every proper prefix of the names of the options
// given that begins exactly one of those names (so no name is itself a
// prefix entry), with that option. The table is reserved for twice its
// entries before it is filled and keeps its own copies of the prefixes.
class FDRGN_OPTION_PREFIX_TABLE : public FDRGN_OPTION_TABLE {
public:
    // names: option name by option value; options: the options considered.
    FDRGN_OPTION_PREFIX_TABLE(const char* const* names, const std::vector<int>& options) {
        struct PREFIX {
            std::size_t length;
            int option;
        };
        std::vector<PREFIX> found;
        for (int option : options) {
            const char* name = names[option];
            for (std::size_t length = 1; length < std::strlen(name); ++length) {
                int beginning = 0;
                for (int other : options)
                    if (std::strncmp(names[other], name, length) == 0) ++beginning;
                if (beginning == 1) found.push_back({length, option});
            }
        }
        reserve(static_cast<std::uint32_t>(2 * found.size()));
        for (const PREFIX& p : found) {
            std::unique_ptr<char[]> text(new char[p.length + 1]);
            std::memcpy(text.get(), names[p.option], p.length);
            text[p.length] = '\0';
            insert(text.get(), p.option);
            m_texts.push_back(std::move(text));
        }
    }
    FDRGN_OPTION_PREFIX_TABLE(const FDRGN_OPTION_PREFIX_TABLE&) = delete;
    FDRGN_OPTION_PREFIX_TABLE& operator=(const FDRGN_OPTION_PREFIX_TABLE&) = delete;

private:
    std::vector<std::unique_ptr<char[]>> m_texts;  // the prefixes the table points to
};
