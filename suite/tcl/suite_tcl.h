#pragma once
// The suite's own Tcl commands and their initialisation.
#include <tcl.h>

#include <optional>
#include <string>
#include <vector>

#include "suite/msg/msg.h"

// Initialises the suite in an interpreter: it becomes vtcl_get_interpreter(),
// messages print when posted, and the suite commands are created:
//   load_package <name>
//   post_message [-type info|warning|critical_warning|error] <text>
//   project_open <dir> [-revision R]
//   project_close
//   create_fitter_netlist -stage <stage> [-snapshot <name>] [-eco_internal_flow]
//   commit_fitter_netlist [-khd]
//   delete_fitter_netlist
// and the staged fitter's environment (FIT2_ENV, suite/fit/fit2.h) is made.
// Plain tclsh reaches it with `load libkorvane_suite.so Korvane_suite`.
extern "C" int Korvane_suite_Init(Tcl_Interp* interp);

namespace suite {

// A package that load_package knows: its library file and the static
// package names (Tcl load prefixes) it sets up, each providing
// ::korvane::<lowercase prefix>.
struct TCL_PACKAGE_ENTRY {
    std::string name;
    std::string library;
    std::vector<std::string> prefixes;
};
const std::vector<TCL_PACKAGE_ENTRY>& tcl_known_packages();
// Declares the suite's own sta_internal package (sta_internal.cpp) as a
// static package of the process, once.
void tcl_declare_sta_internal();
// Declares the suite's own rapid_recompile package (rr_tcl.cpp), once.
void tcl_declare_rapid_recompile();

// Folder searched for the system's libraries: the setting suite_library_dir,
// else the folder of libkorvane_suite.so.
std::string tcl_library_dir();

// The internal error last caught by a command trampoline, if any; consume
// clears it.
std::optional<INTERNAL_ERROR> vtcl_last_internal_error(bool consume);

void vtcl_set_ipc_sh_mode(bool on);

// ---- Used inside the Tcl command library -----------------------------------
// Creates a command that runs handler through the internal-error trampoline.
void vtcl_create_command(Tcl_Interp* interp, const std::string& name, Tcl_ObjCmdProc* handler);
void vtcl_set_interpreter(Tcl_Interp* interp);
// The interpreter of the innermost running command, else vtcl_get_interpreter().
Tcl_Interp* vtcl_calling_interpreter();
void vtcl_set_dynamically_loading(bool on);
// Gives Tcl the static packages declared so far; only where no Tcl load is
// running.
void vtcl_flush_static_packages();
// The word as one element of a Tcl list (braced or escaped as needed).
std::string vtcl_quote(const std::string& word);

}  // namespace suite
