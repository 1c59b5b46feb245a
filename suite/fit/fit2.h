#pragma once
// Staged fitter environment library: the stages of the staged fitter, their
// names and snapshots, and the fitter netlist of the current stage.
//
// One environment per process (a world slot). It is made by the suite's Tcl
// initialisation (FIT2_ENV::get with that interpreter); FIT2_ENV::get(nullptr)
// only answers the one that exists.
//
// A stage's fitter netlist is the open project's design loaded from the
// snapshot the stage starts from, with a compiler facade and a fitter
// environment (FITCC_ENV::s_env) over it. Committing writes the design into
// the snapshot the stage produces. The Tcl commands create_fitter_netlist,
// commit_fitter_netlist and delete_fitter_netlist (suite/tcl/suite_tcl.h)
// drive these operations.
#include <tcl.h>

#include <string>
#include <vector>

#include "h/khd_enum_sys.h"
#include "suite/base/world.h"

class CMP_FACADE;
class FITCC_ENV;
class FMAIN_VPR_FACADE;

class FIT2_ENV {
public:
    // Stages in flow order. The numbers order the stages: a later stage
    // starts from what an earlier one committed.
    enum STAGE : int {
        STAGE_NONE = 0,  // no fitter netlist
        STAGE_PLAN = 1,
        STAGE_POST_PLAN = 2,
        STAGE_EARLY_PLACE = 3,
        STAGE_PLACE = 4,
        STAGE_POST_PLACE = 5,
        STAGE_ROUTE = 6,
        STAGE_RETIME = 7,
        STAGE_FASTFORWARD = 8,
        STAGE_FINALIZE = 9,
    };
    static constexpr int STAGE_COUNT = 10;

    // The environment of the process. With an interpreter it is made when
    // there is none yet; with null, null when there is none.
    static FIT2_ENV* get(Tcl_Interp* interp);

    // Exact, case-sensitive: "plan", "post_plan", "early_place", "place",
    // "post_place", "route", "retime", "fastforward", "finalize". Anything
    // else (also "none") gives STAGE_NONE with *ok false. ok may be null.
    static STAGE parse_stage_name(const std::string& name, bool* ok);
    // "none" for STAGE_NONE; "" for a number that is no stage.
    static const char* stage_name(STAGE stage);
    // The snapshots a stage loads from, in order of preference (the first
    // one the revision has is loaded), and the snapshot it commits to.
    // STAGE_NONE and numbers that are no stage: internal error
    // "stage <number>" (SUITE).
    static std::vector<KHD_SNAPSHOT_BASE::ENUM> get_load_snapshots(STAGE stage);
    static KHD_SNAPSHOT_BASE::ENUM get_commit_snapshot(STAGE stage);

    FIT2_ENV() = default;
    ~FIT2_ENV();
    FIT2_ENV(const FIT2_ENV&) = delete;
    FIT2_ENV& operator=(const FIT2_ENV&) = delete;

    // Builds the stage's fitter netlist, dropping the one there is first:
    // loads the design from the snapshot (given by name, else the first of
    // the stage's load snapshots the revision has on disk; a project kept in
    // memory is taken as it is), then makes a compiler facade and a fitter
    // environment over it (the design's part becomes the current device),
    // the device bundle and, unless one is installed, a placer facade, and
    // switches CDB_RE_ROUTING_INI's routing-tree write-back on again; for
    // the plan stage it then runs periphery planning, whose failure is the
    // error. The current stage becomes stage and the commit flag false. On failure
    // the reason goes to error and there is no fitter netlist. Journal
    // "FIT2_ENV::create_fitter_netlist(<stage>, <snapshot loaded>, <eco b>)".
    bool create_fitter_netlist(STAGE stage, const std::string& snapshot, bool eco_internal_flow, std::string* error);
    // Writes the design into the current stage's commit snapshot (which
    // becomes the design's current snapshot) and sets the commit flag. Fails
    // without a fitter netlist or when the write fails (an error message is
    // posted then). Journal "FIT2_ENV::commit_fitter_netlist(<stage>, <snapshot>)".
    bool commit_fitter_netlist(std::string* error);
    // Deletes facade and fitter environment; the current stage becomes
    // STAGE_NONE. Nothing happens without a fitter netlist. Journal
    // "FIT2_ENV::delete_fitter_netlist(<stage>)" when there was one.
    void delete_fitter_netlist();

    bool has_fitter_netlist() const { return m_env != nullptr; }
    FITCC_ENV* get_fitcc_env() const { return m_env; }
    CMP_FACADE* get_cmp() const { return m_cmp; }
    // The snapshot the fitter netlist was loaded from; NONE without one.
    KHD_SNAPSHOT_BASE::ENUM get_loaded_snapshot() const { return m_loaded; }
    // Whether create_fitter_netlist was given -eco_internal_flow.
    bool is_eco_internal_flow() const { return m_eco_internal_flow; }

    // The stage of the fitter netlist; STAGE_NONE without one.
    STAGE m_current_stage = STAGE_NONE;
    // Set while the stage's netlist is being committed and after it was;
    // whoever commits sets it first and clears it when the commit fails.
    // create_fitter_netlist clears it.
    bool m_commit_flag = false;

private:
    CMP_FACADE* m_cmp = nullptr;
    FITCC_ENV* m_env = nullptr;
    suite::LEDGER_REF m_cmp_ref;
    suite::LEDGER_REF m_env_ref;
    // The placer facade made for the stage; null when one was installed.
    FMAIN_VPR_FACADE* m_vpr = nullptr;
    suite::LEDGER_REF m_vpr_ref;
    KHD_SNAPSHOT_BASE::ENUM m_loaded = KHD_SNAPSHOT_BASE::NONE;
    bool m_eco_internal_flow = false;
};
