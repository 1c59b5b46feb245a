/*
 * Turns ECO edits into report tables, keeps a log of them until a commit, and words placement
 * failures. An edit goes from a builder to record_eco_change, which can show it in the GUI folders
 * at once, reconciles automatic RAM connection rows and appends the rest to the shared log. Undo
 * records and checkpoint marks take the log back when a checkpoint is restored; a checkpoint
 * covers only changes logged after it was noted. write_eco_change_report moves the whole log into
 * the report and then forgets both. The last part builds query tables and failure messages and
 * does not touch the log.
 */
#include "fitter/ftcl/ftcl_eco_reports.h"

#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/korvane_check_sys.h"
#include "suite/base/big_time.h"
#include "suite/base/stl.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/frpt.h"
#include "suite/fit/fstr.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"

namespace {

// mark_rows_previous finds the column by this title. The change builders list it last, where the
// cell added by one_row_table lands.
const char* const ITERATION = "Iteration";
const char* const CURRENT = "Current";

// Takes the row without its iteration cell and appends CURRENT, so a caller lists one title more
// than it passes cells: a placement change gives three titles and two cells.
ECO_CHANGE_TABLE one_row_table(const char* name, std::vector<std::string> columns, ECO_TABLE_ROW row) {
    ECO_CHANGE_TABLE table;
    table.name = name;
    table.columns = std::move(columns);
    row.emplace_back(CURRENT);
    table.rows.push_back(std::move(row));
    return table;
}

std::string upper(std::string text) {
    // toupper is defined only for values an unsigned char can hold (and EOF), so a negative char
    // has to be converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    // The backward search stops at first, so a text of blanks alone ends with last == first and
    // gives an empty string.
    auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

std::string hex_mask(std::uint64_t mask) {
    // The longest text is "0x", 16 digits for 64 bits and the terminator, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(mask));
    return text;
}

// Checked cell access: the builders never make short rows.
const std::string& cell(const ECO_TABLE_ROW& row, std::size_t index) {
    if (index >= row.size()) throw std::out_of_range("invalid vector<T> subscript");
    return row[index];
}

// Cell 4 is the Reason column of make_connection_change_table. Moving that column there means
// changing this index too; a row with fewer than five cells throws.
bool is_automatic(const ECO_TABLE_ROW& row) { return cell(row, 4) == ftcl_eco_log_auto_ram_reason(); }

// Compares action, source, destination node and port. The reason stays out, so an automatic row
// matches a row for the same connection that has another reason, while rows with different actions
// do not match.
bool same_connection(const ECO_TABLE_ROW& a, const ECO_TABLE_ROW& b) {
    for (std::size_t i = 0; i < 4; ++i)
        if (cell(a, i) != cell(b, i)) return false;
    return true;
}

bool matches_any(const ECO_TABLE_ROW& row, const std::vector<ECO_TABLE_ROW>& rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const ECO_TABLE_ROW& r) { return same_connection(row, r); });
}

// ---- undo records ------------------------------------------------------------------
// One change of the log, with what it takes to put the log back before it.
struct LOG_UNDO {
    std::string name;
    // The entry of the name did not exist before (undo erases it).
    bool entry_created = false;
    // Appended rows, and whether their table's head was logged with them;
    // a head replaces the rows its entry held, kept here.
    std::size_t appended = 0;
    bool head_added = false;
    std::vector<ECO_TABLE_ROW> replaced;
    // Rows the reconciliation took out, by their index before it.
    std::vector<std::pair<std::size_t, ECO_TABLE_ROW>> removed;
};

// Undo records, and the position in them at each checkpoint id the engine
// handed out (ids rise over an engine's life).
std::vector<LOG_UNDO> s_undo;
std::vector<std::pair<std::uint64_t, std::size_t>> s_marks;

// Records only while some checkpoint could take the log back over them.
bool undo_wanted() { return !s_marks.empty(); }

// Reverses one record, newest step first: appended rows go, then the head with the rows it had
// replaced coming back, then the rows reconciliation took out, and last the entry itself if the
// change created it. Records must be undone from the newest back, because their counts and indexes
// hold only for the log as it was right after each change.
void undo_one(LOG_UNDO& record) {
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    auto it = log.rows.find(record.name);
    if (it != log.rows.end()) {
        std::vector<ECO_TABLE_ROW>& rows = it->second;
        // The bound keeps the subtraction from wrapping around should the entry hold fewer rows
        // than were appended.
        rows.resize(rows.size() - std::min(record.appended, rows.size()));
        if (record.head_added) {
            auto head = std::find_if(log.logged_tables.begin(), log.logged_tables.end(),
                                     [&](const ECO_CHANGE_TABLE& t) { return t.name == record.name; });
            if (head != log.logged_tables.end()) log.logged_tables.erase(head);
            rows = std::move(record.replaced);
        }
        // Indexes rise and refer to the list before the removal, so inserting in order puts each
        // row back where it was. With B (1) and D (3) taken from A B C D, A C becomes A B C and
        // then A B C D.
        for (auto& [index, row] : record.removed)
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(index, rows.size())), std::move(row));
    }
    if (record.entry_created) log.rows.erase(record.name);
}

}  // namespace

// ---- builders ------------------------------------------------------------------------

ECO_CHANGE_TABLE make_node_change_table(const std::string& action, const std::string& name, const std::string& type) {
    return one_row_table(RDB_ECO_NODE_CHANGES, {"Action", "Name", "Type", ITERATION}, {action, name, type});
}

ECO_CHANGE_TABLE make_connection_change_table(const std::string& action, const std::string& source,
                                              const std::string& dest_node, const std::string& dest_port,
                                              const std::string& reason) {
    // The port is put in upper case here, so same_connection compares ports without regard to the
    // case the caller used.
    return one_row_table(
        RDB_ECO_CONNECTION_CHANGES,
        {"Action", "Source Output Signal", "Destination Node", "Destination Port", "Reason", ITERATION},
        {action, source, dest_node, upper(dest_port), reason});
}

ECO_CHANGE_TABLE make_io_setting_change_table(const std::string& pin, const std::string& setting,
                                              const std::string& before, const std::string& after) {
    // The setting comes before the pin in the row, the reverse of the parameter order.
    return one_row_table(RDB_ECO_IO_SETTING_CHANGES,
                         {"I/O Setting", "Pin", "Original Value", "Changed Value", ITERATION},
                         {setting, pin, before, after});
}

ECO_CHANGE_TABLE make_lutmask_change_table(const std::string& action, const std::string& node, std::uint64_t before,
                                           std::uint64_t after, const std::string& equation) {
    // Only the new value carries the equation: a mask of 0xfffe with the equation " a | b " reads
    // "0xfffe(A | B)", and with an empty equation just "0xfffe".
    std::string changed = hex_mask(after);
    // Blanks alone still count as an equation: "()".
    if (!equation.empty()) changed += "(" + trimmed(upper(equation)) + ")";
    return one_row_table(RDB_ECO_LUTMAKS_CHANGES, {"Action", "Node", "Original Value", "Changed Value", ITERATION},
                         {action, node, hex_mask(before), changed});
}

ECO_CHANGE_TABLE make_placement_change_table(const std::string& name, const std::string& location) {
    return one_row_table(RDB_ECO_PLACEMENT_CHANGES, {"Name", "Location", ITERATION}, {name, location});
}

// ---- the log -------------------------------------------------------------------------

namespace {

// Takes the automatic RAM rows of previous that a row of table repeats out
// of previous, in place and in order (each with its index when removed is
// given), then those of table that a row left in previous repeats.
void reconcile_in_place(ECO_CHANGE_TABLE& table, std::vector<ECO_TABLE_ROW>& previous,
                        std::vector<std::pair<std::size_t, ECO_TABLE_ROW>>* removed) {
    // Compacts in one pass: kept is the slot for the next row that stays, so the survivors keep
    // their order and no second list is needed.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (is_automatic(previous[i]) && matches_any(previous[i], table.rows)) {
            // The row has already been compared, so it can be moved out. The index i counts
            // positions before any removal, which is what undo_one needs to put the row back.
            if (removed != nullptr) removed->emplace_back(i, std::move(previous[i]));
            continue;
        }
        if (kept != i) previous[kept] = std::move(previous[i]);
        ++kept;
    }
    previous.resize(kept);
    // Runs against what the first pass left. If both lists hold the same automatic row, the old
    // one is already gone and the new one stays, so one remains. If the old row has another
    // reason, it stays and the new automatic one is dropped here.
    std::erase_if(table.rows,
                  [&](const ECO_TABLE_ROW& row) { return is_automatic(row) && matches_any(row, previous); });
}

}  // namespace

// Works on its own copies and returns both lists, leaving the log and the undo records alone.
std::pair<ECO_CHANGE_TABLE, std::vector<ECO_TABLE_ROW>> reconcile_auto_ram_connections(
    ECO_CHANGE_TABLE table, std::vector<ECO_TABLE_ROW> previous) {
    reconcile_in_place(table, previous, nullptr);
    return {std::move(table), std::move(previous)};
}

// Appends the rows of a table whose name already has a head in logged_tables. The first table of a
// name adds a head instead, with the columns and action but no rows, and its rows replace whatever
// the entry held.
void log_eco_table(const ECO_CHANGE_TABLE& table) {
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    LOG_UNDO undo;
    undo.name = table.name;
    undo.appended = table.rows.size();
    const bool has_head = std::any_of(log.logged_tables.begin(), log.logged_tables.end(),
                                      [&](const ECO_CHANGE_TABLE& t) { return t.name == table.name; });
    if (!has_head) {
        ECO_CHANGE_TABLE head;
        head.name = table.name;
        head.columns = table.columns;
        head.action = table.action;
        log.logged_tables.push_back(std::move(head));
        auto it = log.rows.find(table.name);
        // Must be read before the operator[] below, which creates the entry.
        undo.entry_created = it == log.rows.end();
        undo.head_added = true;
        std::vector<ECO_TABLE_ROW>& rows = log.rows[table.name];
        // The old rows are kept only when a checkpoint could bring them back; otherwise the
        // assignment below discards them.
        if (undo_wanted()) undo.replaced = std::move(rows);
        rows = table.rows;
    } else {
        // at() relies on each head having an entry in log.rows, so the two must be added and
        // cleared together.
        std::vector<ECO_TABLE_ROW>& rows = log.rows.at(table.name);
        rows.insert(rows.end(), table.rows.begin(), table.rows.end());
    }
    // The record is pushed after the log has changed, so its position in s_undo follows the order
    // of the changes.
    if (undo_wanted()) s_undo.push_back(std::move(undo));
}

void record_eco_change(ECO_CHANGE_TABLE table, bool publish_now) {
    // Publishing comes before the reconciliation, so the GUI panel shows the rows as they were
    // made, including automatic ones that the log then drops.
    if (publish_now) publish_eco_table(table);
    if (table.name == RDB_ECO_CONNECTION_CHANGES) {
        FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
        // Looked up before operator[] creates the entry. log_eco_table will find the entry
        // present, so this record alone can tell undo to erase it.
        const bool created = log.rows.find(table.name) == log.rows.end();
        std::vector<ECO_TABLE_ROW>& entry = log.rows[table.name];
        // In place: a copy of the logged rows per connection row would make
        // a long session's log quadratic.
        LOG_UNDO undo;
        undo.name = table.name;
        undo.entry_created = created;
        reconcile_in_place(table, entry, undo_wanted() ? &undo.removed : nullptr);
        // Pushed ahead of the record that log_eco_table makes, so undo first cuts the appended
        // rows and then reinserts the removed ones at indexes that fit again. A reconciliation
        // that changed nothing leaves no record.
        if (undo_wanted() && (undo.entry_created || !undo.removed.empty())) s_undo.push_back(std::move(undo));
    }
    log_eco_table(table);
}

// ---- report tables -------------------------------------------------------------------

namespace {

// The report view of the fitter.
const int FITTER_APP = 39;

// A table with a row action needs the Tcl table type, which carries the command template; the
// others become plain tables, the kind that add_table_to_eco_folder can merge.
RDB_TABLE_OBJECT* make_report_table(const ECO_CHANGE_TABLE& table) {
    return table.action ? make_rdb_tcl_table(table) : make_rdb_table(table);
}

void fill_rows(RDB_TABLE_OBJECT* out, const ECO_CHANGE_TABLE& table) {
    // The titles become row 0 of the report table, which is why mark_rows_previous starts at row
    // 1.
    out->add_row(make_rdb_row(table.columns));
    for (const ECO_TABLE_ROW& row : table.rows) out->add_row(make_rdb_row(row));
}

// Drops the undo records: the rows they refer to have gone into the report.
void forget_undo_records() {
    // The marks are positions in s_undo, so both go together. A later restore to an id noted
    // before this finds no mark and changes nothing.
    s_undo.clear();
    s_marks.clear();
}

}  // namespace

// The folder is chosen by an exact match of the column titles, not by the table name. Changing a
// title in the port or location builders without changing it here sends the table to the general
// change folder, where the unplaced nodes table goes as well.
const char* eco_gui_folder_for(const ECO_CHANGE_TABLE& table) {
    using TITLES = std::vector<std::string>;
    if (table.columns == TITLES{"Port", "Signal Name"}) return RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME;
    if (table.columns ==
            TITLES{"Node Name", "Legal Location", "Input Setup", "Input Hold", "Output Setup", "Output Hold"} ||
        table.columns == TITLES{"Illegal Location", "Reason"})
        return RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME;
    return RDB_ECO_GUI_CHANGE_FOLDER_NAME;
}

RDB_TABLE_OBJECT* make_rdb_table(const ECO_CHANGE_TABLE& table) {
    RDB_TABLE_OBJECT* out = rdb_create_table(table.name);
    fill_rows(out, table);
    return out;
}

RDB_TCL_TABLE_OBJECT* make_rdb_tcl_table(const ECO_CHANGE_TABLE& table) {
    // Needs a table with an action, since the template is built from its four texts;
    // make_report_table picks this function only in that case.
    KORVANE_CHECK_TEXT(table.action.has_value(), "this->is_initialized()");
    RDB_TCL_TABLE_OBJECT* out = rdb_create_rdb_tcl_table(table.name);
    out->add_row(make_rdb_row(table.columns));
    out->add_cmd_template(rdb_create_rdb_tcl_table_cmd_template(
        table.action->title, table.action->menu_text, table.action->description, table.action->command_template));
    for (const ECO_TABLE_ROW& row : table.rows) out->add_row(make_rdb_row(row));
    return out;
}

std::vector<RDB_TABLE_STRING_ELEMENT*>* make_rdb_row(const ECO_TABLE_ROW& cells) {
    // The row and its elements are heap objects, which the callers here hand straight to add_row.
    auto* row = new std::vector<RDB_TABLE_STRING_ELEMENT*>;
    row->reserve(cells.size());
    for (const std::string& cell : cells) {
        row->push_back(new RDB_TABLE_STRING_ELEMENT);
        row->back()->set_string(cell);
    }
    return row;
}

// With create false, a missing facade or report is an ordinary case and gives null, as when the
// panels are reset before any report exists. With create true the caller needs the folder, so the
// same absence fails a check.
RDB_FOLDER* find_eco_report_folder(const char* folder_name, bool create) {
    CMP_FACADE* facade = KCU_FACADE_UTIL::get_instance()->get_facade();
    if (facade == nullptr) {
        KORVANE_CHECK_TEXT(!create, "!create");
        return nullptr;
    }
    RDB_REPORT* report = RDB_REPORT::get_report(facade->get_name(), RDB_REPORT_TYPE(8));
    if (report == nullptr) {
        KORVANE_CHECK_TEXT(!create, "!create");
        return nullptr;
    }
    return rdb_get_folder_by_name(report->get_main_folder_r(), folder_name, create);
}

void add_table_to_eco_folder(RDB_TABLE_OBJECT* table, const char* folder_name) {
    // Owns the table from the start: a path that does not release it to the folder deletes it on
    // return, as the merge path does.
    std::unique_ptr<RDB_TABLE_OBJECT> owned(table);
    RDB_FOLDER* folder = find_eco_report_folder(folder_name, true);
    KORVANE_CHECK_TEXT(folder != nullptr, "folder != nullptr");
    const std::string& name = table->get_name();
    if (!rdb_object_exists_in_folder(folder, name)) {
        folder->push_back(owned.release());
        return;
    }
    RDB_TABLE_OBJECT* existing = rdb_get_table_by_name(folder, name, false);
    // Plain tables accumulate their rows; the others show the latest one.
    if (existing != nullptr && table->get_object_kind() == RDB_OBJECT_KIND_TABLE && name != RDB_ECO_UNPLACED_NODES &&
        std::string(folder_name) != RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME) {
        rdb_merge_tables(existing, table);
        return;
    }
    // In the old one's place among the folder's children.
    folder->push_back(owned.release());
}

// Accepts a null table. A table without an Iteration column, or with only its title row, is left
// as it is.
void mark_rows_previous(RDB_TABLE_OBJECT* table) {
    if (table == nullptr) return;
    const int column = table->find_col_index(ITERATION);
    if (column == RDB_TABLE_OBJECT::INDEX_OUT_OF_RANGE || table->get_number_of_rows() < 2) return;
    for (std::size_t row = 1; row < table->get_number_of_rows(); ++row)
        if (RDB_TABLE_STRING_ELEMENT* element = table->get_element(row, static_cast<std::size_t>(column)))
            element->set_string_element_data("Previous");
}

void publish_eco_table(const ECO_CHANGE_TABLE& table) {
    // The report view is reloaded after the table is in its folder, so that the reload can pick it
    // up.
    add_table_to_eco_folder(make_report_table(table), eco_gui_folder_for(table));
    frpt_reload_report(fstr_get_app_name(FITTER_APP));
}

void write_eco_change_report(bool write) {
    // Failed checks keep the log: its rows are edits still in the design,
    // and the next passing commit writes them.
    if (!write) return;
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    // Panels are written in the order in which each kind was first logged. The head supplies
    // titles and action, log.rows the rows.
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        auto it = log.rows.find(head.name);
        // log_eco_table makes an entry for every head, and undo_one takes the head out before the
        // entry is erased, so a head without an entry means the log is inconsistent.
        KORVANE_CHECK_TEXT(it != log.rows.end(), "it != s_rows.end()");
        // A kind left without rows gets no empty panel.
        if (it->second.empty()) continue;
        ECO_CHANGE_TABLE whole;
        whole.name = head.name;
        whole.columns = head.columns;
        whole.action = head.action;
        whole.rows = it->second;
        add_table_to_eco_folder(make_report_table(whole), RDB_ECO_CHANGE_FOLDER_NAME);
    }
    // Rows, heads and undo records are emptied together. A head left behind would send the next
    // table of its name to at() in log_eco_table, which would throw for want of an entry.
    log.rows = KTL_HASH_LITE<std::string, std::vector<ECO_TABLE_ROW>>(60);
    log.logged_tables.clear();
    forget_undo_records();
}

void reset_eco_report_panels() {
    // Port and location tables answer a single query, so they are cleared, while change tables
    // keep their rows. Asking with create false means a reset does not fail when there is no
    // report yet.
    for (const char* name : {RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME})
        if (RDB_FOLDER* folder = find_eco_report_folder(name, false)) folder->clear();
    frpt_reload_report(fstr_get_app_name(FITTER_APP));
    for (const char* folder_name : {RDB_ECO_CHANGE_FOLDER_NAME, RDB_ECO_GUI_CHANGE_FOLDER_NAME}) {
        RDB_FOLDER* folder = find_eco_report_folder(folder_name, false);
        if (folder == nullptr) break;
        for (const char* table : {RDB_ECO_NODE_CHANGES, RDB_ECO_CONNECTION_CHANGES, RDB_ECO_LUTMAKS_CHANGES,
                                  RDB_ECO_IO_SETTING_CHANGES, RDB_ECO_PLACEMENT_CHANGES, RDB_ECO_NODE_PORTS})
            mark_rows_previous(rdb_get_table_by_name(folder, table, false));
    }
}

// ---- rows follow the netlist ----------------------------------------------------------

void ftcl_eco_log_note_checkpoint(std::uint64_t id) {
    // An id handed out again (none is) would keep its first position.
    if (!s_marks.empty() && s_marks.back().first >= id) return;
    // The mark is the number of undo records so far, so records from this position on belong to
    // changes made after the checkpoint.
    s_marks.emplace_back(id, s_undo.size());
}

// Takes the log back to where it stood when the id was noted; an unknown id changes nothing. With
// marks (1, 0), (2, 3), (3, 5) and six records, restoring 2 undoes records 5, 4 and 3 in that
// order and drops the mark of 3. The mark of 2 stays, so the same checkpoint can be restored
// again.
void ftcl_eco_log_restore_checkpoint(std::uint64_t id) {
    // The binary search needs ids in rising order, which ftcl_eco_log_note_checkpoint keeps by
    // ignoring an id that is not above the last.
    auto it = std::lower_bound(s_marks.begin(), s_marks.end(), id,
                               [](const auto& mark, std::uint64_t v) { return mark.first < v; });
    if (it == s_marks.end() || it->first != id) return;
    const std::size_t position = it->second;
    while (s_undo.size() > position) {
        undo_one(s_undo.back());
        s_undo.pop_back();
    }
    // Ids taken after this one name states that no longer exist.
    s_marks.erase(it + 1, s_marks.end());
}

// Gives up the way back but keeps the logged rows for the next report. Nothing more is recorded
// for undo until another checkpoint is noted.
void ftcl_eco_log_drop_undo_records() {
    // The log's size, for the ECO bench (rows and their heap bytes).
    if (MSG_D().is_enabled("FTCL", 3)) {
        std::size_t rows = 0, bytes = 0;
        for (const auto& [name, logged] : ftcl_eco_change_log().rows) {
            bytes += sizeof(name) + sizeof(logged) + logged.capacity() * sizeof(ECO_TABLE_ROW);
            for (const ECO_TABLE_ROW& row : logged) {
                ++rows;
                bytes += row.capacity() * sizeof(std::string);
                // A string within the capacity of an empty one is held inside the object, which is
                // already counted, so only longer ones add heap bytes, plus one for the
                // terminator.
                for (const std::string& c : row)
                    if (c.capacity() > std::string().capacity()) bytes += c.capacity() + 1;
            }
        }
        ftcl_debug(3, "Change log: %zu rows, %zu bytes; %zu undo records dropped", rows, bytes, s_undo.size());
    }
    s_undo.clear();
    s_undo.shrink_to_fit();
    s_marks.clear();
    s_marks.shrink_to_fit();
}

// ---- query tables and placement failure texts ------------------------------------------

namespace {

// The GUI host's command that runs a row action's ECO command in the Tcl
// console named with it.
const char* const BACKEND_COMMAND = "itc_backend_cmd";
const char* const CREATOR_OPTION = "creator";

// The text as one Tcl word, as the interpreter's own list quoting makes it
// (a plain name stays as it is).
std::string tcl_word(const std::string& text) {
    // A one-element list has its element quoted by Tcl, so "a b" becomes "{a b}". The list holds
    // the reference to the element, so releasing the list frees both; the text is copied out first
    // because it belongs to the list object.
    Tcl_Obj* element = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
    Tcl_Obj* list = Tcl_NewListObj(1, &element);
    Tcl_IncrRefCount(list);
    std::string word = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return word;
}

// Indexed directly by the find-location status, so the order must follow the codes.
// find_location_text refuses the status whose slot is null.
const char* const FIND_LOCATION_TEXTS[] = {
    "node having dedicated wiring",
    "conflict with location or Plotwall constraint",
    "clock legality failure",
    "unsupported node type",
    "non-LAB location for a LAB node",
    "mixing nodes in a LAB from different partitions",
    "no empty location found",
    "ALM legality failure",
    nullptr,  // the implementation's own status says more
    "Success!",
};

// The list of regions follows texts 1 and 2.
const char* const CLOCK_REGION_TEXTS[] = {
    "the node being driven by global signals with non-overlapping regions",
    "the node being driven by one or more global signals that are only available within the region ",
    "the node being driven by one or more global signals that are only available within the regions: ",
    "row legality failure",
    "clock legality failure",
};

const char* find_location_text(std::uint32_t status) {
    KORVANE_CHECK_TEXT(status < std::size(FIND_LOCATION_TEXTS) && status != VCM_FIND_LOC_STATUS_IMPLEMENT,
                       "status.first <= VCM_FIND_LOC_STATUS::SUCCESS");
    return FIND_LOCATION_TEXTS[status];
}

const char* implement_text(std::uint8_t status) {
    // The two checks together leave only codes below VCM_IMPLEMENT_STATUS_OK, the real failures.
    KORVANE_CHECK_TEXT(status != VCM_IMPLEMENT_STATUS_OK, "status.second != VCM_IMPLEMENT_STATUS::OK");
    KORVANE_CHECK_TEXT(status < VCM_IMPLEMENT_STATUS_OK, "status.second <= VCM_IMPLEMENT_STATUS::OK");
    return ftcl_eco_implement_status_text(status);
}

std::string point_text(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// count x 100 / total, the quotient truncated (64 bits: no count overflows).
int percent_of(std::uint64_t count, std::uint64_t total) { return static_cast<int>(count * 100u / total); }

}  // namespace

ECO_CHANGE_TABLE make_input_ports_table(const std::string& node_name, const std::vector<ECO_TABLE_ROW>& rows) {
    // Input and output ports share their columns and rows; only the name and the row action
    // differ.
    ECO_CHANGE_TABLE table = make_output_ports_table(node_name, rows);
    table.name = node_name + " - Input Ports";
    // The doubled percent signs come out of the formatting as %COL_0% and %COL_1%, numbered after
    // the columns Port and Signal Name, so reordering those columns would swap the port and the
    // source. The node name is fixed at this point and is quoted as one Tcl word, since it may
    // hold blanks or brackets.
    table.action = ECO_ROW_ACTION{
        "Remove This Connection", "Remove This Connection", "Remove connection from an oterm to a node port",
        MEM_DETAIL::stl_raw_sprintf("%s -%s %s {remove_connection -from %%COL_1%% -to %s -port %%COL_0%%} ",
                                    BACKEND_COMMAND, CREATOR_OPTION, ftcl_eco_console_name().c_str(),
                                    tcl_word(node_name).c_str())};
    return table;
}

ECO_CHANGE_TABLE make_output_ports_table(const std::string& node_name, const std::vector<ECO_TABLE_ROW>& rows) {
    ECO_CHANGE_TABLE table;
    table.name = node_name + " - Output Ports";
    table.columns = {"Port", "Signal Name"};
    table.rows = rows;
    return table;
}

ECO_CHANGE_TABLE make_legal_locations_table(const std::vector<ECO_LEGAL_LOCATION>& locs, const std::string& node_name) {
    ECO_CHANGE_TABLE table;
    table.name = node_name;
    table.columns = {"Node Name", "Legal Location", "Input Setup", "Input Hold", "Output Setup", "Output Hold"};
    // %COL_0% and %COL_1% stand for the node name and the location, the first two columns. The
    // location is in quotes so that it stays one argument.
    table.action =
        ECO_ROW_ACTION{"Place Node at this Location", "Place Node at this Location", "Place a node at a location",
                       MEM_DETAIL::stl_raw_sprintf("%s -%s %s {place_node -name %%COL_0%% -location \"%%COL_1%%\" } ",
                                                   BACKEND_COMMAND, CREATOR_OPTION, ftcl_eco_console_name().c_str())};
    table.rows.reserve(locs.size());
    for (const ECO_LEGAL_LOCATION& loc : locs) {
        ECO_TABLE_ROW row{node_name, loc.name};
        // The slacks fill the four columns after the location, so they must come in the order
        // input setup, input hold, output setup, output hold.
        for (const std::int32_t slack : loc.slacks) row.push_back(ftcl_time_to_string(slack));
        table.rows.push_back(std::move(row));
    }
    return table;
}

ECO_CHANGE_TABLE make_illegal_locations_table(const std::vector<ECO_ILLEGAL_LOCATION>& locs,
                                              const std::string& node_name) {
    ECO_CHANGE_TABLE table;
    table.name = "Illegal Locations " + node_name;
    table.columns = {"Illegal Location", "Reason"};
    table.rows.reserve(locs.size());
    for (const ECO_ILLEGAL_LOCATION& loc : locs) table.rows.push_back(make_illegal_location_row(loc));
    return table;
}

ECO_CHANGE_TABLE make_unplaced_nodes_table(const std::vector<CDB_ATOM_NODE*>& nodes) {
    ECO_CHANGE_TABLE table;
    table.name = RDB_ECO_UNPLACED_NODES;
    table.columns = {"Name", "Type"};
    table.rows.reserve(nodes.size());
    // Sorted by name below; the sort is stable, so rows with equal names keep the order of the
    // given nodes.
    for (const CDB_ATOM_NODE* node : nodes) table.rows.push_back(make_unplaced_node_row(node));
    // std::string compares as unsigned bytes, the shorter text first on a common prefix.
    std::stable_sort(table.rows.begin(), table.rows.end(),
                     [](const ECO_TABLE_ROW& a, const ECO_TABLE_ROW& b) { return a[0] < b[0]; });
    return table;
}

ECO_TABLE_ROW make_illegal_location_row(const ECO_ILLEGAL_LOCATION& loc) {
    const auto& status = loc.find_result.status;
    // A clock failure is worded from its region check, which can name the regions; the general
    // text for that status would say only that clock legality failed.
    return {loc.name, status.first == VCM_FIND_LOC_STATUS_CLOCK ? clock_failure_to_string(loc.clock_check)
                                                                : std::string(failure_status_to_string(status))};
}

// A node without an instance name gets an empty name cell, which sorts ahead of the named rows in
// make_unplaced_nodes_table.
ECO_TABLE_ROW make_unplaced_node_row(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return {name != nullptr ? name->get_short_hpath() : std::string(), ftcl_eco_node_type_text(node)};
}

std::string ftcl_time_to_string(int value) {
    // ps in, ns out with three decimals: 1234 reads "1.234", -1 "-0.001".
    return BIG_TIME(value, 2).to_string_without_unit(3, 3, false);
}

const char* ftcl_eco_node_type_text(const CDB_ATOM_NODE* node) {
    if (node->is_ff()) return "FF";
    if (node->is_lcell()) return "LUT";
    return "Others";
}

// The second code counts only when the first says the implementation failed; otherwise it is
// ignored.
const char* failure_status_to_string(const std::pair<std::uint32_t, std::uint8_t>& status) {
    if (status.first == VCM_FIND_LOC_STATUS_IMPLEMENT) return implement_text(status.second);
    return find_location_text(status.first);
}

std::string clock_failure_to_string(const ECO_CLOCK_REGION_CHECK& check) {
    KORVANE_CHECK_TEXT(check.code < std::size(CLOCK_REGION_TEXTS), "check.code <= 4");
    std::string text = CLOCK_REGION_TEXTS[check.code];
    // Writing i + 1 < size keeps an empty list from wrapping around. With code 2, the point (1, 1)
    // and a region from (2, 3) to (5, 7), the text ends in "(1, 1), (2, 3) -> (5, 7)".
    for (std::size_t i = 0; i + 1 < check.regions.size(); ++i) text += region_to_string(check.regions[i], false) + ", ";
    if (!check.regions.empty()) {
        // The last region always with both corners, a single point too.
        const KTL::BBOX<2, int>& last = check.regions.back();
        text += point_text(last.min_point().x(), last.min_point().y()) + " -> " +
                point_text(last.max_point().x(), last.max_point().y());
    }
    return text;
}

std::string region_to_string(const KTL::BBOX<2, int>& region, bool with_prefix) {
    KORVANE_CHECK_TEXT(region.is_valid(), "region.is_valid()");
    const auto& low = region.min_point();
    const auto& high = region.max_point();
    // A region of one point is given as a point: "at (4, 4)" with the prefix, "(4, 4)" without. A
    // larger one reads "in region (2, 3) -> (5, 7)".
    if (low == high) return (with_prefix ? "at " : "") + point_text(low.x(), low.y());
    return (with_prefix ? "in region " : "") + point_text(low.x(), low.y()) + " -> " + point_text(high.x(), high.y());
}

// Makes one top message with a line per failure status and its share of all attempts counted. An
// empty counter gives null, so the caller must test for it; otherwise the caller gets a raw
// pointer to a message it has to take over.
MSG_W* make_placement_failure_message(const ECO_PLACEMENT_FAILURE_COUNTER& counter, const std::string& node_name,
                                      const std::string& place) {
    if (counter.status.empty()) return nullptr;
    std::unique_ptr<MSG_W> top(make_WFTCL_ECO_FAILED_PLACEMENT_TOP(node_name, place));
    // Summed first because each line needs the whole as its divisor; at least one count must be
    // non-zero. Shares are truncated, so three causes with one failure each read 33, 33 and 33 and
    // need not add up to 100.
    std::uint64_t total = 0;
    for (const auto& [status, count] : counter.status) total += count;
    for (const auto& [status, count] : counter.status) {
        const char* reason;
        if (status.first != VCM_FIND_LOC_STATUS_IMPLEMENT) {
            KORVANE_CHECK_TEXT(status.second == VCM_IMPLEMENT_STATUS_OK,
                               "status.first == VCM_FIND_LOC_STATUS::IMPLEMENT || status.second == "
                               "VCM_IMPLEMENT_STATUS::OK");
            reason = find_location_text(status.first);
        } else {
            reason = implement_text(status.second);
        }
        std::unique_ptr<MSG_W> sub(make_WFTCL_ECO_FAILED_PLACEMENT_SUB(percent_of(count, total), reason));
        if (status.first == VCM_FIND_LOC_STATUS_CLOCK) {
            // A clock status must come with its region checks. Their shares are of the clock
            // failures alone: with 3 clock failures among 4, the line says 75, and checks counted
            // 2 and 1 beneath it say 66 and 33.
            KORVANE_CHECK_TEXT(!counter.clock.empty(), "!counter.clock.empty()");
            std::uint64_t clock_total = 0;
            for (const auto& [check, clock_count] : counter.clock) clock_total += clock_count;
            for (const auto& [check, clock_count] : counter.clock)
                sub->add_msg(make_WFTCL_ECO_CLOCK_FAILURE_SUB(percent_of(clock_count, clock_total),
                                                              clock_failure_to_string(check)));
        }
        top->add_msg(sub.release());
    }
    return top.release();
}
