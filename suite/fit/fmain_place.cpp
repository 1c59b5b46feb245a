#include "suite/fit/fmain_place.h"

namespace suite {

bool plan_periphery(std::string* error) {
    if (error) *error = "periphery planning is not built yet";
    return false;
}

}  // namespace suite
