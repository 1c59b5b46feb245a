#pragma once
// String-keyed option tables of the generated Tcl argument code: option
// name -> option value in a KTL_HASH (61 buckets at first, growing by the
// table's own rule), the container library's string hash, names compared
// with gen_strcmp. The tables keep the name pointers they are given.
#include <cstring>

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
