#pragma once
// Early-retime stage library: the formal-verification stage that brackets
// the early retiming of the planned netlist (recording).

namespace FITTER::FFV {

class PLAN_EARLY_RETIME_STAGE {
public:
    // The process's stage (a world slot). Journal
    // "FITTER::FFV::PLAN_EARLY_RETIME_STAGE::get_instance()".
    static PLAN_EARLY_RETIME_STAGE* get_instance();
    // Journal "FITTER::FFV::PLAN_EARLY_RETIME_STAGE::initialize()".
    void initialize();
    // Journal "FITTER::FFV::PLAN_EARLY_RETIME_STAGE::finalize(<b>)".
    void finalize(bool ok);
};

}  // namespace FITTER::FFV
