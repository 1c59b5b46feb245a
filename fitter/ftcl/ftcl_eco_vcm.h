#pragma once
// The ECO change engine's hold on the loaded design, the dispatcher of the
// eco words that the eco command does not serve itself, legalize, and the
// small terminal, naming and node services the sub-command parsers share.
#include <tcl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/route/vcm.h"

class CDB_RE_ROUTING_MODIFIER;
class HDB_INSTANCE_NAME;
class HDB_NAMESPACE;
class VTCL_ARGS;

// At most one per process, created on first use and released at commit and
// unload. It belongs to the fitter environment it was made for (by serial).
class FTCL_ECO_VCM {
public:
    using CHECKPOINT_ID = std::uint64_t;

    static FTCL_ECO_VCM* get();
    // Destroys the instance (if any); harmless twice.
    static void release();
    // The instance, without creating one.
    static FTCL_ECO_VCM* peek();
    ~FTCL_ECO_VCM();

    CHECKPOINT_ID get_checkpoint_id() const;
    // Whether the editor went back to id; only then is the name lookup
    // marked stale (the next lookup rebuilds it). A refusal changes nothing.
    bool restore_checkpoint(CHECKPOINT_ID id);

    // Disconnects iterm first (with the flag) unless oterm already drives
    // it, then connects the two; legality is implement's, so true.
    bool connect(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm, bool disconnect, bool invert, bool global);
    bool disconnect(CDB_ATOM_ITERM* iterm, bool flag);
    // Leaves the name lookup, then the netlist.
    void delete_node(CDB_ATOM_NODE* node);
    bool set_location(CDB_ATOM_NODE* node, std::uint32_t gid);

    VCM* get_vcm() const { return m_vcm.get(); }
    VCM_STATE vcm_state() const { return m_state; }
    VCM_IMPLEMENT_ARGS& vcm_args() { return m_vcm_args; }
    std::uint64_t env_serial() const { return m_env_serial; }
    std::vector<CHECKPOINT_ID>& checkpoints() { return m_checkpoints; }
    // Implement options, set by "eco legalize" and legalize's setting.
    bool aggressive_routability = false;
    bool report_no_routes = false;

    // The eco words of the change engine; leaves its bool (or the query's
    // own result) in the interpreter.
    static bool process_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args);

private:
    FTCL_ECO_VCM();
    std::uint64_t m_env_serial = 0;
    VCM_STATE m_state = VCM_STATE::ROUTED;
    std::unique_ptr<VCM> m_vcm;
    VCM_IMPLEMENT_ARGS m_vcm_args;
    std::vector<CHECKPOINT_ID> m_checkpoints;
};

// Process-wide engine settings, kept across engine releases.
struct FTCL_ECO_ENGINE_SETTINGS {
    bool idat = true;
    std::uint8_t sta_mode = 3;
    bool auto_legalize = false;
    bool batch_mode = false;
};
FTCL_ECO_ENGINE_SETTINGS& ftcl_eco_engine_settings();
bool ftcl_eco_is_idat_enabled();

// The input terminal the last terminal-editing word used. It is held as its
// logical port, so a deleted, undone or reloaded terminal reads as none.
CDB_ATOM_ITERM* ftcl_eco_get_last_iterm();
void ftcl_eco_set_last_iterm(const CDB_ATOM_ITERM* iterm);
// A new design marker forgets the terminal and the last implement result.
void ftcl_eco_reset_design_state();

// A linked atom of the loaded design by id, partitions included; null when
// there is none (no design, or the atom is gone).
CDB_ATOM_NODE* ftcl_eco_design_atom(std::uint32_t id);

// The node of that name when the engine may change it; a missing or
// read-only node gives its debug line and null.
CDB_ATOM_NODE* ftcl_eco_find_modifiable_node(const std::string& name);

// "-" or "" is the last input terminal, anything else a name; a miss posts
// "Failed to find iterm" unless quiet.
CDB_ATOM_ITERM* ftcl_eco_find_iterm(const std::string& name, bool quiet);

// ---- legalize ------------------------------------------------------------------------
// Implements the pending changes (status 11 on success), or defers while a
// changed node is unplaced: then 11 with the flag byte 1 and nothing done.
// With an interpreter a failure becomes the Tcl result.
VCM_RESULT legalize(FTCL_ECO_VCM* vcm, Tcl_Interp* interp);
// Whether the latest legalize deferred (the eco legalize word's too).
bool ftcl_eco_last_legalize_deferred();
// "success!" for 11; the text of each implement status.
const char* ftcl_eco_implement_status_text(std::uint8_t status);
std::vector<CDB_ATOM_NODE*> ftcl_eco_get_unconnected_modified_nodes();
std::vector<CDB_ATOM_NODE*> ftcl_eco_get_unplaced_modified_nodes(bool skip_velp_registers = false);

// ---- engine predicates ---------------------------------------------------------------
// The option text split at every comma (empty tokens kept).
std::vector<std::string> ftcl_eco_split_options(const std::string& text);
bool ftcl_eco_option_present(const std::vector<std::string>& tokens, const char* option);
bool ftcl_eco_is_unconnected_node(const CDB_ATOM_NODE* node);
bool ftcl_eco_is_unplaced_node(const CDB_ATOM_NODE* node, bool skip_velp_registers);

// ---- terminal queries and filters ---------------------------------------------------
// The terminal to use for one on a hierarchy port node; null when none.
// An output buffer's input is taken only when inverted: the query changes
// nothing and says (*invert_to_clear) that a connect must clear it.
CDB_ATOM_ITERM* ftcl_eco_resolve_port_iterm(CDB_ATOM_ITERM* iterm, bool* invert_to_clear = nullptr);
CDB_ATOM_OTERM* ftcl_eco_resolve_port_oterm(CDB_ATOM_OTERM* oterm);
bool ftcl_eco_is_supported_bypass_ff(const CDB_ATOM_NODE* node);
bool ftcl_eco_is_routing_modifiable(const CDB_ATOM_ITERM* iterm);
CDB_ATOM_NETLIST* ftcl_eco_find_netlist_for_name(const std::string& name);
bool ftcl_eco_routing_port_is_input(std::uint32_t node_id, KSYM port);
std::vector<CDB_ATOM_ITERM*> ftcl_eco_get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm);
// Connection filters of the internal test words.
bool ftcl_eco_filter_reroute_velps(const CDB_ATOM_ITERM* iterm);
bool ftcl_eco_filter_reroute_pins(const CDB_ATOM_ITERM* iterm);
bool ftcl_eco_filter_periph_wirelut_connection(const CDB_ATOM_ITERM* iterm);
bool ftcl_eco_filter_periph_wirelut_removal(const CDB_ATOM_ITERM* iterm);
// Evaluates the engine's own command; whether the code was TCL_OK.
bool ftcl_eco_tcl_eval(Tcl_Interp* interp, const std::string& command);
// The same, then the integer result as a bool (false when it is none).
bool ftcl_eco_tcl_eval_bool(Tcl_Interp* interp, const std::string& command);

// ---- unique instance names ------------------------------------------------------------
// The instance name a new node gets: an empty name takes "<base>_%04u" from
// the process-wide counter; with a base a taken leaf (one the design uses:
// an atom, a named output terminal or a box holds it or lies below it)
// moves on to the next counter value, and the name of a node that is gone
// is free again; without a base the existing name is returned. Null for an
// empty name without a base.
const HDB_INSTANCE_NAME* ftcl_eco_get_unique_instance_name(std::string& name, const char* base,
                                                           HDB_NAMESPACE* name_space = nullptr);
// (parent path, leaf) of "a|b|leaf".
std::pair<std::string, std::string> ftcl_eco_split_instance_name(const std::string& name);

// ---- the sub-command parsers ----------------------------------------------------------
bool parse_connect(VTCL_ARGS* args);
bool parse_disconnect(const std::string& word, VTCL_ARGS* args);
bool parse_remove_node(const std::string& name);
bool parse_clear_location_constraints(VTCL_ARGS* args);
bool parse_check_placement_legality(Tcl_Interp* interp, VTCL_ARGS* args);

// ---- the query words: get_info, corners and delay budgets -----------------------------
// Each sets its own Tcl result on success; a refusal leaves none and false.
// "eco get_info <key> [arg1] [arg2]" (ftcl_eco_vcm_info.cpp).
bool get_info(Tcl_Interp* interp, VTCL_ARGS* args);
// The keys on the routing tree and the last implement result
// (ftcl_eco_vcm_info_routing.cpp): common_wire, ir_iterms, ir_delay(s),
// routing_id, routing_fanin, routing_fanout, routing_path,
// describe_routing_id, routing_dests, clk_pulse_location. None for any
// other key.
std::optional<bool> ftcl_eco_get_routing_info(Tcl_Interp* interp, const std::string& key, const std::string& arg1,
                                              const std::string& arg2);
// Corners and delay budgets (ftcl_eco_vcm_budgets.cpp).
bool parse_get_corner(Tcl_Interp* interp, VTCL_ARGS* args, bool all);
bool parse_get_delay_budget(Tcl_Interp* interp, VTCL_ARGS* args);
bool parse_get_single_db(Tcl_Interp* interp, VTCL_ARGS* args);
bool parse_set_corner(Tcl_Interp* interp, VTCL_ARGS* args);
bool parse_set_delay_budget(VTCL_ARGS* args);
bool parse_set_single_db(VTCL_ARGS* args);

// ---- advanced edits: clock pulses, reroute, bypass removal, reduce -------------------
// Clock-pulse atoms on a routed clock and their routing (ftcl_eco_vcm_clk_pulse.cpp).
bool parse_insert_clk_pulse(VTCL_ARGS* args);
bool parse_route_clk_pulse(VTCL_ARGS* args);
// Threads the clock-pulse atom into its clock's routing tree.
bool ftcl_eco_route_clk_pulse(CDB_ATOM_NODE* node, CDB_RE_ROUTING_MODIFIER* modifier);

// Rerouting (ftcl_eco_vcm_reroute.cpp). "-" or "" is the last input terminal.
using FTCL_ECO_ITERM_FILTER = bool (*)(const CDB_ATOM_ITERM*);
bool parse_reroute(const std::string& operand);
bool ftcl_eco_reroute_action(FTCL_ECO_VCM* vcm, CDB_ATOM_ITERM* iterm);
// Every input terminal the filter takes, shuffled the same way on every run.
std::vector<CDB_ATOM_LOGICAL_PORT> ftcl_eco_collect_reroute_candidates(FTCL_ECO_ITERM_FILTER filter);
// Reroutes up to `requested` candidates one at a time (0: all), keeping
// those that legalize.
void ftcl_eco_reroute_candidates(std::uint32_t requested, FTCL_ECO_ITERM_FILTER filter);

// Bypass-register removal (ftcl_eco_vcm_bypass.cpp).
bool parse_remove_bypass_ff(const std::string& name);
bool parse_remove_all_bypass_ff(Tcl_Interp* interp, const std::string& maximum);
bool parse_remove_internal_bypass_ff(const std::string& name);
bool parse_remove_all_internal_bypass_ff();
bool ftcl_eco_remove_bypass_ff(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node);
bool ftcl_eco_remove_internal_bypass_ff(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node);

// Netlist reduction, wire-LUT removal and atom settings (ftcl_eco_vcm_reduce.cpp).
bool parse_reduce(VTCL_ARGS* args);
bool parse_remove_wirelut(VTCL_ARGS* args);
bool parse_set_powers_up(VTCL_ARGS* args);
bool parse_taint(VTCL_ARGS* args);

// eco run (ftcl_eco_vcm_run.cpp): the eco_fitter algorithms named in
// operand 1, then a new engine. False when a command did not answer TCL_OK
// or the closing legalisation failed; every step runs all the same.
bool parse_run(VTCL_ARGS* args);

// The engine-test words (ftcl_eco_vcm_tests.cpp). The operand is the count
// (empty: 100); one that is not a 32-bit decimal number gives false at once.
bool parse_internal_test(const std::string& operand);
bool parse_internal_test_periph_wireluts(const std::string& operand);
bool parse_internal_test_plc(const std::string& operand);
bool parse_internal_test_reroute_velps(const std::string& operand);
bool parse_internal_test_reroute_pins(const std::string& operand);

// The usage text of "eco help [word]", one info message per line.
void ftcl_eco_print_help(VTCL_ARGS* args);
// The lines "eco help" posts for that operand.
std::vector<std::string> ftcl_eco_help_lines(const std::string& word);
