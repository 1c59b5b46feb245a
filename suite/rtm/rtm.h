#pragma once
// The retiming library (libkorvane_rtm.so), loaded at run time by name: the
// environment through which it reaches back into the fitter run, the
// retiming utility it makes, and its single entry point.
//
// libkorvane_rtm_noentry.so (tests only) lacks rtm_utility_factory.
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/timing/tdb.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING_MODIFIER;
class CMP_FACADE;
class RDB_TABLE_OBJECT;
class TDC_ATOM_NETLIST_TAINT_MANAGER;

// What the retiming library may use of the fitter run. The library keeps
// the pointers only for the life of one utility.
class RTM_ENV {
public:
    // slot 0
    virtual ~RTM_ENV() = default;
    // slot 1: the compiler facade of the run
    virtual CMP_FACADE* get_cmp() = 0;
    // slot 2: the run's atom netlist
    virtual CDB_ATOM_NETLIST* get_atom_netlist() = 0;
    // slot 3: the environment's atom-modification utility (the environment owns it)
    virtual AMM_ATOM_MOD_UTILITY* get_atom_mod_utility() = 0;
    // slot 4: switch 0, 1 or 2 that the caller set before making the utility
    virtual bool get_flag(int index) = 0;
    // slot 5: copies the location constraints of one atom to another; the
    // fitter design's answer
    virtual bool copy_atom_location_constraints(const CDB_ATOM_NODE* source, CDB_ATOM_NODE* target, bool a,
                                                bool b) = 0;
};

// The retiming utility: made by rtm_utility_factory, owned by the caller
// and deleted through the virtual destructor. A utility takes any number of
// calls; the fitter makes one per utility.
class RTM_UTILITY {
public:
    using ITERM_SET = KTL_HASH_SET_LITE<const CDB_ATOM_ITERM*>;
    using ATOM_GID_MAP = KTL_HASH_LITE<CDB_ATOM_NODE*, unsigned>;

    // slot 0
    virtual ~RTM_UTILITY() = default;
    // slot 1: retimes the netlist ahead of placement; `changed` receives the
    // atoms that changed
    virtual bool run_early_retiming(const ITERM_SET& a, const ITERM_SET& b, std::vector<CDB_ATOM_NODE*>& changed) = 0;
    // slot 2: moves registers onto routing elements of their routes
    virtual bool retime() = 0;
    // slot 3: moves the qualifying core registers into interconnect
    // registers, tainting every changed atom
    virtual bool depopulate_netlist(TDC_ATOM_NETLIST_TAINT_MANAGER* taints) = 0;
    // slot 4: the registers that depopulation would take
    virtual bool collect_candidates(TDC_ATOM_NETLIST_TAINT_MANAGER* taints,
                                    std::vector<CDB_ATOM_NODE*>* candidates) = 0;
    // slot 5: rows of the interconnect-register restriction report
    virtual void write_restriction_report(RDB_TABLE_OBJECT* table) = 0;
    // slot 6: moves every listed register into an interconnect register
    virtual bool force_depopulate_ffs(std::vector<CDB_ATOM_NODE*>& registers,
                                      TDC_ATOM_NETLIST_TAINT_MANAGER* taints) = 0;
    // slot 7: places the depopulated registers; `created` receives the core
    // atoms made where no routing element was found
    virtual bool repopulate(std::vector<CDB_ATOM_NODE*>& created) = 0;
    // slot 8: re-creates the transfer registers at the given top-level ports
    virtual bool repopulate_p2c_c2p_ffs(std::vector<CDB_ATOM_NODE*>& p2c, ATOM_GID_MAP& p2c_gids,
                                        std::vector<CDB_ATOM_NODE*>& c2p, ATOM_GID_MAP& c2p_gids) = 0;
    // slot 9: core atoms for the marked transfer registers
    virtual void repopulate_uib_esram_c2p_core_atoms(std::vector<CDB_ATOM_NODE*>& created,
                                                     const std::vector<CDB_ATOM_NODE*>& registers,
                                                     CDB_RE_ROUTING_MODIFIER& modifier) = 0;
    // slot 10: once before repopulation looks at the netlist
    virtual void prepare_repopulation() = 0;
    // slot 11: the corners the retimer wants; empty when none are defined
    virtual std::vector<TDB_TIMING_MODEL> get_timing_models() = 0;
};

extern "C" {
// A new retiming utility over the environment, owned by the caller; null
// when the test kit's configuration asks for it.
RTM_UTILITY* rtm_utility_factory(RTM_ENV* env);
}

using RTM_UTILITY_FACTORY_FN = RTM_UTILITY* (*)(RTM_ENV*);
