/*
 * Owns the collected messages until post sends them or the messenger is destroyed.
 */
#include "suite/fit/fitcc_msgr.h"

#include "suite/msg/msg.h"
#include "suite/msg/msg_post.h"

// Defined here because deleting the held messages needs the full MSG_POST type, which the header
// only forward declares.
FITCC_MSGR::~FITCC_MSGR() = default;

void FITCC_MSGR::add_msg(MSG_POST* msg, const CDB_ATOM_NODE*) {
    if (msg) m_msgs.emplace_back(msg);
}

bool FITCC_MSGR::post() {
    bool ok = true;
    // post() stands before && ok so that a refused message does not stop the later ones from being
    // posted.
    for (auto& m : m_msgs) ok = m->post() && ok;
    m_msgs.clear();
    return ok;
}
