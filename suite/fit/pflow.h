#pragma once
// Periphery flow library: its environment with the three services a host
// installs (the placer's dynamic routing constraints, a DSP-location
// estimator and a RAM-block estimator), the periphery placement steps the
// fitter calls (recording), the routing-constraints library's wrapper
// functions (recording, wrappers in the ledger) and the floorplan box.
#include <cstdint>
#include <list>
#include <string>

#include "suite/base/journal.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_NODE;

// Routing-constraint wrapper of the routing-constraints library; kept in the
// ledger as RCF_INTERFACE_WRAPPER.
class RCF_INTERFACE_WRAPPER : public suite::LEDGER_OBJECT {
public:
    RCF_INTERFACE_WRAPPER() : LEDGER_OBJECT("RCF_INTERFACE_WRAPPER") {}
};

// A new wrapper (owned by the caller; does not change the current one).
// Journal "rcf_drl_rcf_wrapper_factory()".
RCF_INTERFACE_WRAPPER* rcf_drl_rcf_wrapper_factory();
// Deletes a wrapper; journal "rcf_drl_rcf_wrapper_delete(wrapper|null)". The
// current wrapper is cleared when it is the one deleted.
void rcf_drl_rcf_wrapper_delete(RCF_INTERFACE_WRAPPER* wrapper);
// The library's current wrapper (null at first); journal both.
RCF_INTERFACE_WRAPPER* rcf_drl_get_rcf_wrapper_ptr();
void rcf_drl_set_rcf_wrapper_ptr(RCF_INTERFACE_WRAPPER* wrapper);

// Estimator bases; a host subclasses and installs them. Kept in the ledger
// under their base type.
class PFLOW_MAC_MERGE_ESTIMATOR : public suite::LEDGER_OBJECT {
public:
    PFLOW_MAC_MERGE_ESTIMATOR() : LEDGER_OBJECT("PFLOW_MAC_MERGE_ESTIMATOR") {}
    // Slot 1: DSP locations the atoms need after merging.
    virtual std::uint64_t estimate(const std::list<CDB_ATOM_NODE*>* atoms) = 0;
};

class PFLOW_RAM_ESTIMATOR : public suite::LEDGER_OBJECT {
public:
    PFLOW_RAM_ESTIMATOR() : LEDGER_OBJECT("PFLOW_RAM_ESTIMATOR") {}
    // Slot 1: RAM blocks the atoms need.
    virtual int estimate(const std::list<CDB_ATOM_NODE*>* atoms) = 0;
};

// ---- location constraints ----
// The periphery flow's view of the location constraints of the fitter
// design of the current environment (FITCC_ENV::s_env); without one it
// knows no atom.
class PFLOW_LOCATION_CONSTRAINTS {
public:
    // Whether the atom has a location constraint.
    bool knows_atom(const CDB_ATOM_NODE* atom) const;
    // The exact location (x, y, sub-location) of the atom's first exact
    // locked constraint; false when it has none.
    bool get_fixed_location(const CDB_ATOM_NODE* atom, int* x, int* y, int* z) const;
    // Whether the atom may go to the place gid: the site is compatible with
    // it, holds no other atom, and lies inside every locked constraint the
    // atom has (the exact site, or the box).
    bool allows_atom_at(const CDB_ATOM_NODE* atom, DEV_GID gid) const;
};
// ---- end location constraints ----

// The periphery flow environment: one per process (world slot). It keeps
// what it is given and owns none of it; setters are journalled as
// "PFLOW_ENV::<setter>(<TYPE>|null)"; a getter whose object was released is
// the internal error "stale <TYPE>".
class PFLOW_ENV {
public:
    static PFLOW_ENV* get();

    void set_dynamic_router_constraints(RCF_INTERFACE_WRAPPER* wrapper);
    void set_mac_merge_estimator(PFLOW_MAC_MERGE_ESTIMATOR* estimator);
    void set_ram_estimator(PFLOW_RAM_ESTIMATOR* estimator);
    RCF_INTERFACE_WRAPPER* get_dynamic_router_constraints() const;
    PFLOW_MAC_MERGE_ESTIMATOR* get_mac_merge_estimator() const;
    PFLOW_RAM_ESTIMATOR* get_ram_estimator() const;
    // The location constraints (never null).
    const PFLOW_LOCATION_CONSTRAINTS* location_constraints() const { return &m_location_constraints; }

private:
    suite::INSTALLED<RCF_INTERFACE_WRAPPER> m_rcf;
    suite::INSTALLED<PFLOW_MAC_MERGE_ESTIMATOR> m_mac;
    suite::INSTALLED<PFLOW_RAM_ESTIMATOR> m_ram;
    PFLOW_LOCATION_CONSTRAINTS m_location_constraints;
};

// Periphery placement steps (recording): journal "PCC_PERIPH_FLOW::<op>()",
// script of that name, default true.
class PCC_PERIPH_FLOW {
public:
    // Whether the periphery is ready for register packing.
    static bool pre_regpack();
    // Re-runs the periphery floorplan after packing; whether it succeeded.
    static bool post_plan_rerun_fpp();
    // Loads the periphery placement before the placer runs.
    static bool early_place_load();
    // Loads it again before a routing fix-up.
    static bool late_place_load();
};

// Integer box of the periphery floorplan (inclusive corners).
struct FPP_BBOX {
    int x1 = 0;
    int y1 = 0;
    int x2 = -1;
    int y2 = -1;

    bool is_empty() const { return x2 < x1 || y2 < y1; }
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    // "(x1, y1) - (x2, y2)"
    std::string describe() const;
    bool operator==(const FPP_BBOX& o) const = default;
};
