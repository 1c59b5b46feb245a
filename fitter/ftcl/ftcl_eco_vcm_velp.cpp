// Moves of a register between its ALE and interconnect (Vela-) registers on
// its inputs or fan-out.
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"

// ---- moves between ALE and interconnect registers ----------------------------------------

bool move_backward_to_velp(FTCL_ECO_VCM*, CDB_ATOM_NODE* node, std::uint32_t) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "move_backward_to_velp: not built yet");
    return false;
}

bool move_forward_to_velp(FTCL_ECO_VCM*, CDB_ATOM_NODE* node, std::uint32_t) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "move_forward_to_velp: not built yet");
    return false;
}

bool move_to_ale(FTCL_ECO_VCM*, CDB_ATOM_NODE* node, std::uint32_t) {
    KORVANE_CHECK_TEXT(node != nullptr, "b_r");
    ftcl_debug(2, "move_to_ale: not built yet");
    return false;
}
