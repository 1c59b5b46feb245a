#pragma once
// The eco command of ::korvane::eco_advanced, the ECO design lifecycle and
// its checks, and the command handlers of ::korvane::eco (the four
// forwarding ones are in ftcl_tcl_args_auto).
#include <tcl.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;

// ---- the eco command ---------------------------------------------------------------
int eco_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// ---- design marker and checks --------------------------------------------------------
// The marker, the engine and the name lookup belong to the fitter
// environment they were made for (by serial): finding none, or another
// one, these two first drop all three.
// 0 when a design is loaded (marker and environment), else 1.
int check_design_loaded();
// A marker (and a new name lookup) for the open fitter netlist; none without one.
void create_eco_design_marker();
// When a marker exists: deletes it and releases the change engine.
void delete_eco_design_marker();
bool check_eco_netlist();
bool check_all_nodes_placed(CDB_ATOM_NETLIST* netlist);
bool check_placement();
// Whether every input terminal with a source reaches as many routing sinks as
// the port map gives it physical input ports (a terminal the port map
// leaves out is never a mismatch; a mismatch at an atom that must sit in
// the periphery is only reported). Mismatches show as debug lines only.
bool tlp_check();

// ---- support operations --------------------------------------------------------------
// What writing the change report did.
enum class ECO_REPORT_WRITE { NOTHING, WROTE, FAILED };
// Writes the compilation report's ECO change folder, when it holds
// anything, to <output dir>/<revision>.fit.eco.rpt; *path receives the path.
ECO_REPORT_WRITE write_eco_change_report_file(std::string* path = nullptr);
// The loaded design's routing tree (internal errors without one).
CDB_RE_ROUTING* get_eco_routing();
// The open project's device family (its assignment 379, read under the
// revision's read lock); 0 without a project or value.
int get_project_device_family();
// The routing tree of the open fitter netlist, or null.
CDB_RE_ROUTING* find_eco_routing();
// Writes the tree's debug dump (interconnect-register skip view) to the
// file; false when it cannot be written.
bool ftcl_dump_re_routing_to_file(const CDB_RE_ROUTING* routing, const std::string& path);
// Evaluates the commands in order; *status is the code of the last one,
// and the result is reset when that is TCL_OK. An empty list changes nothing.
void eval_tcl_commands(Tcl_Interp* interp, int* status, const std::vector<std::string>& commands);
// The integer as a new result object (never changing the one a caller may
// still hold).
void ftcl_eco_set_int_result(Tcl_Interp* interp, int value);
// Integer result 1 / 0; TCL_OK for true, TCL_ERROR for false.
int set_tcl_bool_result(Tcl_Interp* interp, bool b);
void drop_velp_marked_nodes(std::vector<CDB_ATOM_NODE*>& nodes);

// The eco command's flags (words of the commit and script flow set them).
bool ftcl_eco_running_script();
bool ftcl_eco_suppressing_errors();

// ---- design load, routing commit, timing and flow words ------------------------------
class VTCL_ARGS;
// The word "load_design": the snapshot operand may be empty (final).
int ftcl_eco_load_design(Tcl_Interp* interp, const std::string& snapshot, int status);
// Routes the loaded design's connections that the routing tree lacks in one
// incremental-router pass and commits them; false when that failed (the
// tree is then as it was).
bool commit_eco_routing();
// Builds the delay calculation of a design just loaded without timing.
void load_timing_from_disk();
// Brings the timing netlist up to date; false when the pre-check refused.
bool update_timing(bool full_rebuild, bool pre_check);
// The timing words "full_update_timing", "update_timing",
// "begin_report_timing" and "end_report_timing" (a design is loaded).
int ftcl_eco_timing_word(Tcl_Interp* interp, const std::string& word, const std::string& arg1, int status);
// The flow words "commit_design", "process_script", "lumiscope_fitter_flow",
// "rapid_recompile_fitter_flow" and "tried_rapid_recompile_fitter_flow".
int ftcl_eco_flow_word(Tcl_Interp* interp, const std::string& word, VTCL_ARGS* args, int status);
// A word the eco command does not serve itself: after the load check
// (TCL_ERROR, result untouched, without a design) the timing words, else
// the dispatcher; a failed word is TCL_ERROR only inside a legacy script.
int ftcl_eco_forward_word(Tcl_Interp* interp, const std::string& word, VTCL_ARGS* args);

// ---- port table of report_ports --------------------------------------------------------
class CDB_ATOM_BLACKBOX;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
// Port text to signal text; a second entry of a port replaces the first.
using ECO_PORT_MAP = std::unordered_map<std::string, std::string>;
// Port, then signal.
using ECO_PORT_ROW = std::vector<std::string>;
// The box port of the terminal's index followed by the suffix: the source's
// path ("none" without one), respectively the output terminal's own path.
void add_partition_iterm_row(ECO_PORT_MAP* inputs, const CDB_ATOM_BLACKBOX* box, const std::string& suffix,
                             const CDB_ATOM_ITERM* iterm);
void add_partition_oterm_row(ECO_PORT_MAP* outputs, const CDB_ATOM_BLACKBOX* box, const std::string& suffix,
                             const CDB_ATOM_OTERM* oterm);
// One row per entry, by port text byte-wise.
std::vector<ECO_PORT_ROW> sorted_port_rows(const ECO_PORT_MAP& ports);
// Posts the heading, the input rows and the output rows as info lines, each
// once; either group may be empty.
void print_port_table(Tcl_Interp* interp, const std::vector<ECO_PORT_ROW>& inputs,
                      const std::vector<ECO_PORT_ROW>& outputs);
// The same lines as a new list of commands, each a list {post_message -type
// info <line>} that posts the line unchanged when evaluated; posts nothing.
Tcl_Obj* port_table_list(Tcl_Interp* interp, const std::vector<ECO_PORT_ROW>& inputs,
                         const std::vector<ECO_PORT_ROW>& outputs);

// ---- tappable-signal lists --------------------------------------------------------------
// From the output terminal whose signal's short path is clk, the fan-out is
// followed through non-global connections (at most 1000, respectively 100,
// traversals; registers end it for the register list) to the nodes it
// reaches; their tappable input terminals ("<node path>, <port>[<index>]"),
// respectively the register outputs with the tappable name flag ("<signal
// path>"), are shuffled with a fixed seed and the first n (all for n
// negative) written to fname, one a line. The current design (its netlist;
// for the input terminals also the device, port maps and routing) is read,
// never changed. n of 0 or an unknown clock write no file (debug lines
// only). False, with an error posted and no file, when the design lacks
// what the list needs or the file cannot be written.
bool print_tappable_iterms(int n, const std::string& clk, const std::string& fname);
bool print_tappable_registers(int n, const std::string& clk, const std::string& fname);

// ---- evaluating eco words from the handlers --------------------------------------------
// Evaluates the words as one command in the interpreter: each reaches the
// command as one word with its text unchanged. The code of the evaluation.
int ftcl_eco_eval_words(Tcl_Interp* interp, const std::vector<std::string>& words);
// The text of the words as one Tcl list, as ftcl_eco_eval_words evaluates it.
std::string ftcl_eco_words_text(const std::vector<std::string>& words);
// The interpreter result as an integer; none when it does not read as one.
std::optional<int> ftcl_eco_int_result(Tcl_Interp* interp);
// TCL_ERROR with the result "<command>: not available in this build".
int ftcl_eco_command_not_available(Tcl_Interp* interp, const char* command);

// Handlers of ::korvane::eco (ftcl_eco_tcl_handlers.cpp; create_wirelut,
// remove_node and unplace_node in ftcl_eco_tcl_nodes.cpp, report_ports in
// ftcl_eco_tcl_ports.cpp). report_ports needs a loaded design (TCL_ERROR
// without one).
int ftcl_make_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_remove_connection(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_lutmask(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_slew_rate(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_current_strength(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_modify_io_delay_chain(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_create_new_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_create_wirelut(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_place_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_legal_locations(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_update_mif_files(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_physical_synthesis(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_print_tappable_registers(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_print_tappable_iterms(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_ports(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_remove_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_unplace_node(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ftcl_report_unplaced_nodes(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
