#pragma once
// FDRGN_RTM_ENV: the environment through which the retiming library reaches
// back into the fitter run. Every user builds a fresh one on the stack,
// sets its flags, creates the retiming utility with it, makes one call on
// the utility, deletes the utility and lets the environment go; nothing of
// the retiming library outlives the call.
#include <memory>
#include <string>

#include "suite/base/thr.h"
#include "suite/cdb/amm.h"
#include "suite/rtm/rtm.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CMP_FACADE;
class FITCC_DESIGN;
class FITCC_RDB_TABLE;

// A retiming utility owned by its caller, deleted at the end of the call.
using FDRGN_RTM_UTILITY_PTR = std::unique_ptr<RTM_UTILITY>;

class FDRGN_RTM_ENV : public RTM_ENV {
public:
    // Flags the retiming library reads through get_flag.
    static constexpr int FLAG_COUNT = 3;

    FDRGN_RTM_ENV() = default;
    ~FDRGN_RTM_ENV() override;
    FDRGN_RTM_ENV(const FDRGN_RTM_ENV&) = delete;
    FDRGN_RTM_ENV& operator=(const FDRGN_RTM_ENV&) = delete;

    // Set before create_rtm_utility, never afterwards.
    void set_flag(int index, bool value) { m_flags[index] = value; }

    // Binds the run (facade, netlist, a fresh atom-modification utility for
    // the retimer with the report table, which may be null, and the design),
    // loads the retiming library and returns what its factory makes (null
    // included), owned by the caller. Everything missing is an internal
    // error, and so is a loading failure of the suite's own library; a
    // library that the setting rtm_library_name names and that does not
    // load or lacks the factory is that setting's error
    // (fdrgn_setting_error): the result is null and the caller gives up.
    RTM_UTILITY* create_rtm_utility(FITCC_RDB_TABLE* table);
    // The same, owned; a null utility is the internal error "rtm_util",
    // reported at the caller's source file and line, unless the library was
    // the setting's error (the caller then gives up on a null utility).
    FDRGN_RTM_UTILITY_PTR create_checked_rtm_utility(FITCC_RDB_TABLE* table, const char* source_file, int line);

    CMP_FACADE* get_cmp() override { return m_cmp; }
    CDB_ATOM_NETLIST* get_atom_netlist() override { return m_atom_netlist; }
    AMM_ATOM_MOD_UTILITY* get_atom_mod_utility() override { return m_amu.get(); }
    // index is 0, 1 or 2.
    bool get_flag(int index) override { return m_flags[index]; }
    bool copy_atom_location_constraints(const CDB_ATOM_NODE* source, CDB_ATOM_NODE* target, bool a, bool b) override;

private:
    // The setting's error for the library name (empty: the suite's own,
    // whose failure is an internal error); null.
    RTM_UTILITY* library_unusable(const std::string& name, int line);

    CMP_FACADE* m_cmp = nullptr;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> m_amu;
    FITCC_DESIGN* m_design = nullptr;
    bool m_flags[FLAG_COUNT] = {false, false, false};
    // This environment's load of the retiming library (the library itself
    // stays loaded for the process).
    suite::THR_DRL_LIBRARY* m_library = nullptr;
    bool m_library_unusable = false;
};
