#pragma once
// Early retiming in the stand-in retiming library: registers move forward
// and backward across logic cells of the unplaced netlist where that
// shortens the longer side of a register without lengthening the critical
// path.
#include <vector>

#include "suite/rtm/rtm.h"

namespace suite {

// Retimes the environment's netlist. Terminals in either set keep their
// cells fixed; `changed` receives the atoms made or modified (still in the
// netlist). Journal and SUITE debug line "rtm: early retiming: <n> moves
// (<f> forward, <b> backward), critical delay <a> ps -> <b> ps, registers
// <r> -> <s>". True unless the run cannot start (no netlist, device or
// atom-modification utility).
bool rtm_early_retime(RTM_ENV* env, const RTM_UTILITY::ITERM_SET& named_a, const RTM_UTILITY::ITERM_SET& named_b,
                      std::vector<CDB_ATOM_NODE*>& changed);

}  // namespace suite
