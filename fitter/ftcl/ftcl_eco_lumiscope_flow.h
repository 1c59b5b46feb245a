#pragma once
// What the tap flow's driver (ftcl_eco_lumiscope.cpp) and its connection
// side (ftcl_eco_lumiscope_connect.cpp) share inside the library: one run's
// state for make_connections, and the reset of the process's tap state for
// tests.
#include <tcl.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "suite/cdb/cdb_atom_netlist.h"

class FITCC_ENV;

// One run's state, passed by reference to every attempt. The failing sets
// hold atom ids and logical ports, never pointers: a checkpoint restore
// between two attempts may take atoms and terminals away.
struct LMSC_CONNECT_RUN {
    const std::vector<LMSC_TAP_CONNECTION>* connections = nullptr;
    bool early = false;
    bool dont_tap = false;
    Tcl_Interp* interp = nullptr;
    // Boundary ports (by atom id) whose tap failed to route before.
    std::set<std::uint32_t> failing_ports;
    // Input terminals that failed to route before.
    std::set<CDB_ATOM_LOGICAL_PORT> failing_iterms;
    std::string gnd_name;
    bool replace = true;
    // Pipeline registers found and re-placed in the current attempt.
    unsigned num_found_ffs = 0;
    unsigned num_replaced_ffs = 0;
    FITCC_ENV* env = nullptr;
};

// Connects every tap of the run; in one-by-one mode (final designs) each
// tap is legalised on its own and taken back when that fails. True when
// the design is final and no periphery port was touched.
bool ftcl_lmsc_make_connections(LMSC_CONNECT_RUN& run, bool one_by_one);

// Enters the ports of every partition netlist into the design's name
// lookup, which knows the nodes of the flattened design only: the tap
// words name boundary ports and their terminals.
void ftcl_lmsc_enter_boundary_ports();

// Short hierarchical path of a node ("nullptr" for none, the id without a
// name).
std::string ftcl_lmsc_node_path(const CDB_ATOM_NODE* node);

// The connect-in-progress flag, set around the eco connect of one tap.
void ftcl_lmsc_set_tap_connect_in_progress(bool on);

// Tests only: drops the process's tap state (as the library's exit does).
void ftcl_lmsc_reset_state_for_tests();
