#pragma once
// The ECO change log: one-row change tables built by the edits, the log of
// their rows by table name until the commit, and the log's undo records tied
// to the change engine's checkpoint ids, so that rows follow the netlist.
// Beside it the query tables of the report view and the texts that explain
// a failed placement.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "h/ktl_bbox_sys.h"

// Change-table builders: no action, one row ending in "Current".
ECO_CHANGE_TABLE make_node_change_table(const std::string& action, const std::string& name, const std::string& type);
// The destination port is upper-cased.
ECO_CHANGE_TABLE make_connection_change_table(const std::string& action, const std::string& source,
                                              const std::string& dest_node, const std::string& dest_port,
                                              const std::string& reason);
// The row starts with the setting, then the pin.
ECO_CHANGE_TABLE make_io_setting_change_table(const std::string& pin, const std::string& setting,
                                              const std::string& before, const std::string& after);
// Masks as "0x" and lower-case hex; the changed one followed by
// "(<EQUATION>)" when the equation given is not empty.
ECO_CHANGE_TABLE make_lutmask_change_table(const std::string& action, const std::string& node, std::uint64_t before,
                                           std::uint64_t after, const std::string& equation);
ECO_CHANGE_TABLE make_placement_change_table(const std::string& name, const std::string& location);

// The one way an edit records its change. With publish_now the table goes
// to the report view first, as built. Connection rows are reconciled with
// the automatic RAM rows already logged.
void record_eco_change(ECO_CHANGE_TABLE table, bool publish_now);
// Appends the table's rows under its name (a first table of a name also
// logs its head).
void log_eco_table(const ECO_CHANGE_TABLE& table);
// Drops automatic RAM rows that a row of the other side repeats: first from
// the previous rows, then from the new table's.
std::pair<ECO_CHANGE_TABLE, std::vector<ECO_TABLE_ROW>> reconcile_auto_ram_connections(
    ECO_CHANGE_TABLE table, std::vector<ECO_TABLE_ROW> previous);
// Shows a table in its report-view folder at once and reloads the view.
void publish_eco_table(const ECO_CHANGE_TABLE& table);
// At commit: with write, the logged tables go to the compilation report's
// ECO change folder (merged into the tables of earlier commits; a table
// without rows is left out) and the log is emptied; without, nothing is
// written and the log is kept for the next commit.
void write_eco_change_report(bool write);
// A new design was loaded: the report view's query panels are cleared and
// the change rows already in the report become "Previous". The log stays.
void reset_eco_report_panels();

// ---- report tables ----------------------------------------------------------------
class RDB_FOLDER;
class RDB_TABLE_OBJECT;
class RDB_TCL_TABLE_OBJECT;
class RDB_TABLE_STRING_ELEMENT;
// The report-view folder of a table, by its column titles.
const char* eco_gui_folder_for(const ECO_CHANGE_TABLE& table);
// New report tables (the caller hands them to a folder): the column titles
// as row 0, then the rows. The Tcl table also carries the table's action.
RDB_TABLE_OBJECT* make_rdb_table(const ECO_CHANGE_TABLE& table);
RDB_TCL_TABLE_OBJECT* make_rdb_tcl_table(const ECO_CHANGE_TABLE& table);
// A new vector of new elements, one per cell (add_row takes it).
std::vector<RDB_TABLE_STRING_ELEMENT*>* make_rdb_row(const ECO_TABLE_ROW& cells);
// The folder of that name in the compilation report's main folder. Without
// a compiler facade or report: null, or with create an internal error.
RDB_FOLDER* find_eco_report_folder(const char* folder_name, bool create);
// Takes the table: new in the folder, merged into a plain table of its name
// there, or in place of another object of its name.
void add_table_to_eco_folder(RDB_TABLE_OBJECT* table, const char* folder_name);
// The "Iteration" cells of the data rows become "Previous" (null, no such
// column or no data rows: nothing).
void mark_rows_previous(RDB_TABLE_OBJECT* table);

// ---- rows follow the netlist ----------------------------------------------------------
// The change engine hands out a checkpoint id: the log notes where it stands.
void ftcl_eco_log_note_checkpoint(std::uint64_t id);
// The engine restored id: the log goes back to where it stood at that id
// (rows appended since go, rows reconciled away since come back). Ids the
// log never noted change nothing.
void ftcl_eco_log_restore_checkpoint(std::uint64_t id);
// The engine went (commit, unload): undo records go, rows stay.
void ftcl_eco_log_drop_undo_records();

// ---- query tables and placement failure texts ------------------------------------------
class CDB_ATOM_NODE;
class MSG_W;
struct ECO_LEGAL_LOCATION;
struct ECO_ILLEGAL_LOCATION;
struct ECO_CLOCK_REGION_CHECK;
class ECO_PLACEMENT_FAILURE_COUNTER;

// The query tables (never logged; their callers publish them). Port rows
// are (port, signal); the input table's row action removes the row's
// connection, the legal table's places the node at the row's location.
ECO_CHANGE_TABLE make_input_ports_table(const std::string& node_name, const std::vector<ECO_TABLE_ROW>& rows);
ECO_CHANGE_TABLE make_output_ports_table(const std::string& node_name, const std::vector<ECO_TABLE_ROW>& rows);
ECO_CHANGE_TABLE make_legal_locations_table(const std::vector<ECO_LEGAL_LOCATION>& locs, const std::string& node_name);
ECO_CHANGE_TABLE make_illegal_locations_table(const std::vector<ECO_ILLEGAL_LOCATION>& locs,
                                              const std::string& node_name);
// Sorted by name.
ECO_CHANGE_TABLE make_unplaced_nodes_table(const std::vector<CDB_ATOM_NODE*>& nodes);
// The location and why it failed (a clock failure by its regions).
ECO_TABLE_ROW make_illegal_location_row(const ECO_ILLEGAL_LOCATION& loc);
// Short name and type text.
ECO_TABLE_ROW make_unplaced_node_row(const CDB_ATOM_NODE* node);
// A slack or delay (ps) as the ECO texts print it: ns with three decimals.
std::string ftcl_time_to_string(int value);
// "FF", "LUT" or "Others".
const char* ftcl_eco_node_type_text(const CDB_ATOM_NODE* node);

// Why a tried location failed: the find status's text, or for an
// implementation failure the implementation status's. A pair no search
// makes is an internal error.
const char* failure_status_to_string(const std::pair<std::uint32_t, std::uint8_t>& status);
// The clock-region failure's text followed by its regions.
std::string clock_failure_to_string(const ECO_CLOCK_REGION_CHECK& check);
// "(x, y)" or "(x1, y1) -> (x2, y2)", with prefix "at " or "in region ".
std::string region_to_string(const KTL::BBOX<2, int>& region, bool with_prefix);
// Null when the counter holds no failure; the caller posts and owns it.
MSG_W* make_placement_failure_message(const ECO_PLACEMENT_FAILURE_COUNTER& counter, const std::string& node_name,
                                      const std::string& place);
