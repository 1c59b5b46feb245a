#pragma once
// Operations on lists of KTL::BBOX.
#include <vector>

#include "h/ktl_bbox_sys.h"

// Appends to `out`, for each box of `first` in order and within it each box
// of `second` in order, their common part when they share at least one grid
// point (boxes side by side, without a common grid point, give nothing). `out` is not
// cleared.
template <unsigned DIM, class T, class SPACE>
void intersect_bbox_lists(const std::vector<KTL::BBOX<DIM, T, SPACE>>& first,
                          const std::vector<KTL::BBOX<DIM, T, SPACE>>& second,
                          std::vector<KTL::BBOX<DIM, T, SPACE>>& out) {
    for (const auto& a : first)
        for (const auto& b : second)
            if (auto common = a.intersect(b); common.is_valid()) out.push_back(common);
}
