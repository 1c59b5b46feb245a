#include "suite/testkit/tcl_session.h"

#include <mutex>

#include "suite/tcl/suite_tcl.h"

namespace suite_test {

TCL_SESSION::TCL_SESSION() {
    static std::once_flag tcl_started;
    std::call_once(tcl_started, [] { Tcl_FindExecutable(nullptr); });
    m_interp = Tcl_CreateInterp();
    // The Tcl library scripts are optional here: the suite's commands need none.
    if (Tcl_Init(m_interp) != TCL_OK) Tcl_ResetResult(m_interp);
    Korvane_suite_Init(m_interp);
}

TCL_SESSION::~TCL_SESSION() {
    if (m_interp) Tcl_DeleteInterp(m_interp);
}

TCL_RESULT TCL_SESSION::eval(const std::string& script) {
    TCL_RESULT r;
    r.code = Tcl_EvalEx(m_interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
    r.result = Tcl_GetStringResult(m_interp);
    return r;
}

}  // namespace suite_test
