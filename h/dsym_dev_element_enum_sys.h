#pragma once
// Name of a device element: the text of its device-element symbol.
#include <cstdio>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"
#include "suite/sym/dsym.h"

// 0 and values from the generic element up name no element.
inline const char* device_element_name(DEV_ELEMENT_ENUM element) {
    if (element == 0 || element >= dsym_get_generic_dev_element_enum()) {
        char condition[64];
        std::snprintf(condition, sizeof(condition), "Invalid element %d", static_cast<int>(element));
        KORVANE_FAIL_IN(KORVANE_MODULE, condition);
    }
    return dsym_enum_to_symbol(element).cname();
}
