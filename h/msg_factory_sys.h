#pragma once
// The message factories' common steps: a stored text is
// "<text>/<kind letter><message name>"; a suppressed warning or info comes
// back silent, an error never does.
#include "suite/msg/msg.h"

namespace MSG_FACTORY {

template <class... ARGS>
MSG_E* make_error(int id, const char* text, const ARGS&... args) {
    auto* msg = new MSG_E();
    msg->fill_args(text, args...);
    msg->set_id(id);
    return msg;
}

template <class KIND, class SILENT, class... ARGS>
KIND* make_quiet_able(int id, const char* text, const ARGS&... args) {
    if (MSG_INDEX::get_default_index()->is_suppressed(id)) return new SILENT();
    auto* msg = new KIND();
    msg->fill_args(text, args...);
    msg->set_id(id);
    return msg;
}

template <class... ARGS>
MSG_W* make_warning(int id, const char* text, const ARGS&... args) {
    return make_quiet_able<MSG_W, MSG_W_NULL>(id, text, args...);
}

template <class... ARGS>
MSG_I* make_info(int id, const char* text, const ARGS&... args) {
    return make_quiet_able<MSG_I, MSG_I_NULL>(id, text, args...);
}

}  // namespace MSG_FACTORY
