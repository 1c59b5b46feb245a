// I/O setting edits of FTCL_ECO_BASIC (not built yet: every edit fails).
#include "fitter/ftcl/ftcl_eco_basic.h"

#include "suite/msg/msg_post.h"

bool FTCL_ECO_BASIC::modify_current_strength(const std::string&, const std::string&) { return false; }
bool FTCL_ECO_BASIC::modify_delay_chain(const std::string&, int, FTCL_ECO_DELAY_CHAIN_TYPE) { return false; }
bool FTCL_ECO_BASIC::modify_slew_rate(const std::string&, int) { return false; }
bool FTCL_ECO_BASIC::check_io_atom_legality(CDB_ATOM_NODE*) { return false; }
void FTCL_ECO_BASIC::post_message_now(MSG_POST* message) { delete message; }
const char* FTCL_ECO_BASIC::delay_chain_type_to_string(FTCL_ECO_DELAY_CHAIN_TYPE) { return "UNKNOWN"; }
