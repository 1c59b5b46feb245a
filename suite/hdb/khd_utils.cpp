/*
 * Finds where two partitions' parent chains first meet, each partition counting as its own
 * ancestor.
 */
#include <vector>

#include "suite/hdb/khd.h"

KHD_PARTITION* KHD_UTILS::get_lowest_common_ancestor_partition(KHD_PARTITION* a, KHD_PARTITION* b) {
    if (a == nullptr || b == nullptr) return nullptr;
    std::vector<KHD_PARTITION*> above_a;
    for (KHD_PARTITION* p = a; p != nullptr; p = p->get_parent()) above_a.push_back(p);
    // Climbing from b upwards makes the first match the lowest.
    for (KHD_PARTITION* p = b; p != nullptr; p = p->get_parent())
        for (KHD_PARTITION* q : above_a)
            if (q == p) return p;
    return nullptr;
}
