#pragma once
// The clock utility library's region texts.
#include <string>

#include "h/ktl_bbox_sys.h"

class DEV_DEVICE;

namespace CLK {
// "X<a>Y<b>" (one location) or "X<a>Y<b>X<c>Y<d>" (a region from (a, b) to
// (c, d), corners as given), any case, blanks allowed before, between and
// after the parts; any other text, a number beyond an int among them, gives
// the invalid box (1, 1, 0, 0). The device is not looked at.
KTL::BBOX<2, int> parse_string_into_xy(const std::string& text, const DEV_DEVICE* device);
}  // namespace CLK
