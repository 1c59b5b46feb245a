#pragma once
// The clock utility library's region texts.
#include <string>

#include "h/ktl_bbox_sys.h"

class DEV_DEVICE;

namespace CLK {
// "X<a>Y<b>" (one location) or "X<a>Y<b>X<c>Y<d>" (a region), any case,
// blanks allowed between the parts; any other text gives the invalid box
// (1, 1, 0, 0).
KTL::BBOX<2, int> parse_string_into_xy(const std::string& text, const DEV_DEVICE* device);
}  // namespace CLK
