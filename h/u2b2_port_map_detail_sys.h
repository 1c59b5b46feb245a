#pragma once
// Layout of a port-map container (U2B2_PORT_MAP_CONTAINER) that the system's
// header code reads: the stores of one logical port, each a map type and a
// stored value (a physical port id).
//
// A container is empty, holds one store inline (the single-element form), or
// points to a store list. The list's first word is either a tag with bit 0
// set, whose length is the tag shifted right by one, followed by the stores;
// or the begin pointer of a heap range whose end pointer is the second word.
#include <cstdint>

enum U2B2_PORT_MAP_TYPE_ENUM : std::uint32_t {
    U2B2_PORT_MAP_TYPE_NONE = 0,
    U2B2_PORT_MAP_TYPE_PHYSICAL = 1,
};

struct U2B2_PORT_MAP_STORE {
    std::uint32_t type;
    std::uint32_t value;
};
static_assert(sizeof(U2B2_PORT_MAP_STORE) == 8, "a store is two words");

struct U2B2_PORT_MAP_CONTAINER_FIELDS {
    const std::uintptr_t* m_list = nullptr;  // store list, null when none
    U2B2_PORT_MAP_STORE m_single{U2B2_PORT_MAP_TYPE_NONE, 0};
    bool m_is_single = false;  // m_single holds the one store
};
