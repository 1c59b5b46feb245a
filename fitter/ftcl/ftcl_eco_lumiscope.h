#pragma once
// The post-fit tap flow: wires the taps the debug-instrumentation library
// asks for into its boundary ports on the loaded ECO design, re-places the
// pipeline registers behind each port and moves them into interconnect
// registers where that helps.
#include <tcl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_ENV;
class HDB_INSTANCE_NAME;
class SPAM_FACADE_IF;
class SPAM_FACTORY;
class VTCL_ARGS;

// One tap: the boundary port it enters (by its instance name, resolved
// afresh at every run) and the output terminal it observes.
struct LMSC_TAP_CONNECTION {
    std::string bp_name;
    std::string target;
};

// The process-wide tap state (ftcl_eco_lumiscope.cpp).
class FTCL_ECO_LUMISCOPE {
public:
    FTCL_ECO_LUMISCOPE();
    ~FTCL_ECO_LUMISCOPE();

    // Whether the post-fit tap flow must run now.
    static bool should_run_spam();
    // "eco check_lmsc", "eco process_lmsc [file.lmsc | bp/target,...]".
    static bool precheck_lmsc_changes(Tcl_Interp* interp, VTCL_ARGS* args);
    static bool process_lmsc_changes(Tcl_Interp* interp, VTCL_ARGS* args);
    // Test-only: makes should_run_spam answer needed whatever the project
    // says, to reach the steps of "lumiscope_fitter_flow" after the question.
    static void set_needed_for_tests(bool needed);
    // The one state of the process; null before the first process_lmsc.
    static FTCL_ECO_LUMISCOPE* state();

    // Creates the facade and reads its connection list
    // (ftcl_eco_lumiscope_connect.cpp).
    bool init_spam();

    SPAM_FACADE_IF* m_spam_iface = nullptr;
    std::unique_ptr<SPAM_FACTORY> m_spam_factory;  // complete type in the .cpp files
    std::vector<LMSC_TAP_CONNECTION> m_connections;
    std::uint64_t m_num_runs = 0;
};

// "eco report_lmsc".
bool generate_spam_reports(Tcl_Interp* interp, VTCL_ARGS* args);
// True only while the flow evaluates the eco connect of one tap.
bool ftcl_lmsc_tap_connect_in_progress();

// Evaluates an eco string; true when it gave TCL_OK and a non-zero integer.
// The variants differ in their debug line only.
enum class LMSC_EVAL_FORM { SHORT, FIXUP, DRIVER };
bool ftcl_lmsc_eval_bool(Tcl_Interp* interp, const std::string& command, LMSC_EVAL_FORM form = LMSC_EVAL_FORM::DRIVER);
// The same for a command given as its words (each one list-quoted word).
bool ftcl_lmsc_eval_words(Tcl_Interp* interp, const std::vector<std::string>& words,
                          LMSC_EVAL_FORM form = LMSC_EVAL_FORM::DRIVER);
void ftcl_lmsc_dump_taints(FITCC_ENV* env, const char* stage);

// ---- tap connections (ftcl_eco_lumiscope_connect.cpp) ----------------------------------
struct LMSC_CONNECTION_RESULT {
    CDB_ATOM_NODE* bp_node = nullptr;
    bool connected = false;
};
void ftcl_lmsc_collect_boundary_ports(std::vector<CDB_ATOM_NODE*>* ports);
// The pipeline registers behind a boundary port's input terminal, from the
// port towards the instrumentation logic (at most 6).
std::vector<CDB_ATOM_NODE*> ftcl_lmsc_collect_pipeline_ffs(CDB_ATOM_ITERM* bp_iterm);
// Prints how many taps are connected; fills results when given.
void ftcl_lmsc_check_connections(const std::vector<LMSC_TAP_CONNECTION>& connections,
                                 std::vector<LMSC_CONNECTION_RESULT>* results);
// The boundary port node of a tap by its name; null (with the debug line
// "BP not found: %s" or "BP not port: %s") when no port with an input
// terminal has that name.
CDB_ATOM_NODE* ftcl_lmsc_resolve_boundary_port(const std::string& bp_name);

// ---- boundary ports (ftcl_eco_lumiscope_ports.cpp) -------------------------------------
// The output terminal in dst_netlist that carries target across the
// partition levels, creating ports on the way; null when none may be built.
CDB_ATOM_OTERM* ftcl_lmsc_create_boundary_port(const std::string& source_text, CDB_ATOM_OTERM* target,
                                               CDB_ATOM_NETLIST* dst_netlist, bool debug);
CDB_ATOM_NODE* ftcl_lmsc_get_or_create_port_atom(const HDB_INSTANCE_NAME* name, CDB_ATOM_NETLIST* level,
                                                 const void* hierarchy, CDB_ATOM_ITERM** iterm);
void ftcl_lmsc_build_port_index();
// Forgets the port index (end of a run, every checkpoint restore of the flow).
void ftcl_lmsc_clear_port_index();
void ftcl_lmsc_add_interfaces_json_port(const HDB_INSTANCE_NAME* root_name, const std::string& port_name);

// ---- pipeline registers (ftcl_eco_lumiscope_pipeline.cpp) ------------------------------
// Re-places the chain between the target and its boundary port; the number
// of registers re-placed (the chain's length, or 0).
unsigned ftcl_lmsc_place_pipeline_ffs(Tcl_Interp* interp, const std::string& target,
                                      const std::vector<CDB_ATOM_NODE*>& chain);
// One axis range [lo, hi] of the try-t box of a chain register.
std::pair<int, int> ftcl_lmsc_pipeline_box_range(int s, int d, int np, int nh, int t);

// ---- interconnect-register fix-up (ftcl_eco_lumiscope_fixup.cpp) -----------------------
void fixup_velp_pipeline_locations(Tcl_Interp* interp);
