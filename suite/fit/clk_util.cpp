#include "suite/fit/clk_util.h"

namespace CLK {

KTL::BBOX<2, int> parse_string_into_xy(const std::string&, const DEV_DEVICE*) { return {}; }

}  // namespace CLK
