// Operations that need pieces of other libraries not in this build yet
// (the route environment): each fails and names itself for the command's
// error text.
#include "fitter/fitx/fitx_ops.h"

namespace {

const char* s_missing_operation = nullptr;

// Records the operation for the command's error text.
void missing(const char* operation) { s_missing_operation = operation; }

}  // namespace

namespace FITX {

const char* take_missing_operation() {
    const char* operation = s_missing_operation;
    s_missing_operation = nullptr;
    return operation;
}

bool route_auto() {
    missing("FITX::route_auto");
    return false;
}

int find_route_element_gid(const std::string&) {
    missing("FITX::find_route_element_gid");
    return -1;
}

boost::optional<KGL::FOREST<int, int>> print_route_trees(unsigned, const std::vector<unsigned>&) {
    missing("FITX::print_route_trees");
    return boost::none;
}

}  // namespace FITX
