#pragma once
// A symbol checked to belong to one namespace: KSYM_SCOPED_SYMBOL<NS> takes
// a symbol of namespace NS::id; a symbol of another namespace is the internal
// error "Symbol <full name> does not belong to namespace <namespace name>".
#include <string>

#include "h/korvane_check_sys.h"
#include "suite/sym/ksym.h"

// The device location-element namespace (12).
struct DEV_LOCATION_ELEMENT_NAMESPACE {
    static constexpr KSYM_NAMESPACE_ENUM id = KSYM_NS_DEV_LOCATION_ELEMENT;
};

template <class NS>
class KSYM_SCOPED_SYMBOL {
public:
    KSYM_SCOPED_SYMBOL() = default;
    // The null symbol belongs to every namespace.
    explicit KSYM_SCOPED_SYMBOL(KSYM symbol) : m_symbol(symbol) {
        if (symbol.is_null() || symbol.get_namespace() == KSYM_NAMESPACE(NS::id)) return;
        KORVANE_FAIL_IN(KORVANE_MODULE, "Symbol " + symbol.full_name() + " does not belong to namespace " +
                                            KSYM_NAMESPACE(NS::id).cname());
    }
    KSYM get() const { return m_symbol; }
    operator KSYM() const { return m_symbol; }

private:
    KSYM m_symbol;
};
