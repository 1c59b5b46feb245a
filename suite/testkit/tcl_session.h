#pragma once
// A Tcl interpreter with the suite's commands, for tests. Make it inside the
// test (after WORLD_TEST::SetUp), since the world reset forgets the
// interpreter the suite was initialised in.
#include <tcl.h>

#include <string>

namespace suite_test {

struct TCL_RESULT {
    int code = TCL_OK;
    std::string result;
};

class TCL_SESSION {
public:
    TCL_SESSION();
    ~TCL_SESSION();
    TCL_SESSION(const TCL_SESSION&) = delete;
    TCL_SESSION& operator=(const TCL_SESSION&) = delete;

    // Evaluates at global level; the code and the interpreter's result.
    TCL_RESULT eval(const std::string& script);
    Tcl_Interp* interp() const { return m_interp; }

private:
    Tcl_Interp* m_interp = nullptr;
};

}  // namespace suite_test
