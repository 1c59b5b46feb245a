#pragma once
// Sorting a forest's sibling lists by value: the roots (or any other sibling
// list given as a range) and, with recursive, every list below them.
#include "h/kgl_forest_detail_sys.h"

template <class ID, class VALUE, class RANGE, class LESS>
void fdrgn_forest_sort_children(KGL::FOREST<ID, VALUE>& forest, const RANGE& siblings, LESS less, bool recursive) {
    auto it = siblings.begin();
    if (it == siblings.end()) return;
    // The list is named by its first member; its parent owns it (none: the roots).
    forest.sort_children(forest.parent(*it), less, recursive);
}
