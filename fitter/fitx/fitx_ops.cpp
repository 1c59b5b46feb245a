// Operations that need pieces of other libraries not in this build yet
// (automatic placement): each fails and names itself
// for the command's error text.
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

bool place_unplaced_auto() {
    missing("FITX::place_unplaced_auto");
    return false;
}

}  // namespace FITX
