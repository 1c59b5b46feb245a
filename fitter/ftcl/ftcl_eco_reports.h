#pragma once
// The ECO change log: one-row change tables built by the edits, the log of
// their rows by table name until the commit, and the log's undo records tied
// to the change engine's checkpoint ids, so that rows follow the netlist.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"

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
// Shows a table in its report-view folder at once.
void publish_eco_table(const ECO_CHANGE_TABLE& table);
// At commit: with write, the logged tables go to the compilation report's
// ECO change folder; without, nothing is written and the log is kept.
void write_eco_change_report(bool write);
// A new design was loaded: the report view's ECO panels start again.
void reset_eco_report_panels();

// ---- rows follow the netlist ----------------------------------------------------------
// The change engine hands out a checkpoint id: the log notes where it stands.
void ftcl_eco_log_note_checkpoint(std::uint64_t id);
// The engine restored id: the log goes back to where it stood at that id
// (rows appended since go, rows reconciled away since come back). Ids the
// log never noted change nothing.
void ftcl_eco_log_restore_checkpoint(std::uint64_t id);
// The engine went (commit, unload): undo records go, rows stay.
void ftcl_eco_log_drop_undo_records();
