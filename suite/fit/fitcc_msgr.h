#pragma once
// Fitter common library: a messenger that collects messages during an
// operation and posts them, in the order they came, when asked. Behaving.
#include <memory>
#include <vector>

class CDB_ATOM_NODE;
class MSG_POST;

class FITCC_MSGR {
public:
    FITCC_MSGR() = default;
    // Messages never posted are dropped.
    ~FITCC_MSGR();
    FITCC_MSGR(const FITCC_MSGR&) = delete;
    FITCC_MSGR& operator=(const FITCC_MSGR&) = delete;

    // Takes the message; the atom it is about may be null.
    void add_msg(MSG_POST* msg, const CDB_ATOM_NODE* atom = nullptr);
    std::size_t size() const { return m_msgs.size(); }
    // Posts the collected messages in order and forgets them; false when a
    // post was refused.
    bool post();

private:
    std::vector<std::unique_ptr<MSG_POST>> m_msgs;
};
