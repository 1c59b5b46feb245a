#include "suite/io/fit_check.h"

namespace suite {

bool check_committed_fit(const std::string&, const std::string&, std::string* report) {
    if (report) *report = "the fit check is not built yet\n";
    return false;
}

}  // namespace suite
