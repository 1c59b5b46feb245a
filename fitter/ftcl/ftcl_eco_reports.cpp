#include "fitter/ftcl/ftcl_eco_reports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "fitter/ftcl/ftcl_debug.h"
#include "h/korvane_check_sys.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/frpt.h"
#include "suite/fit/fstr.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"

namespace {

const char* const ITERATION = "Iteration";
const char* const CURRENT = "Current";

ECO_CHANGE_TABLE one_row_table(const char* name, std::vector<std::string> columns, ECO_TABLE_ROW row) {
    ECO_CHANGE_TABLE table;
    table.name = name;
    table.columns = std::move(columns);
    row.emplace_back(CURRENT);
    table.rows.push_back(std::move(row));
    return table;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

std::string hex_mask(std::uint64_t mask) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(mask));
    return text;
}

// Checked cell access: the builders never make short rows.
const std::string& cell(const ECO_TABLE_ROW& row, std::size_t index) {
    if (index >= row.size()) throw std::out_of_range("invalid vector<T> subscript");
    return row[index];
}

bool is_automatic(const ECO_TABLE_ROW& row) { return cell(row, 4) == ftcl_eco_log_auto_ram_reason(); }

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

void undo_one(LOG_UNDO& record) {
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    auto it = log.rows.find(record.name);
    if (it != log.rows.end()) {
        std::vector<ECO_TABLE_ROW>& rows = it->second;
        rows.resize(rows.size() - std::min(record.appended, rows.size()));
        if (record.head_added) {
            auto head = std::find_if(log.logged_tables.begin(), log.logged_tables.end(),
                                     [&](const ECO_CHANGE_TABLE& t) { return t.name == record.name; });
            if (head != log.logged_tables.end()) log.logged_tables.erase(head);
            rows = std::move(record.replaced);
        }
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
    return one_row_table(
        RDB_ECO_CONNECTION_CHANGES,
        {"Action", "Source Output Signal", "Destination Node", "Destination Port", "Reason", ITERATION},
        {action, source, dest_node, upper(dest_port), reason});
}

ECO_CHANGE_TABLE make_io_setting_change_table(const std::string& pin, const std::string& setting,
                                              const std::string& before, const std::string& after) {
    return one_row_table(RDB_ECO_IO_SETTING_CHANGES, {"I/O Setting", "Pin", "Original Value", "Changed Value", ITERATION},
                         {setting, pin, before, after});
}

ECO_CHANGE_TABLE make_lutmask_change_table(const std::string& action, const std::string& node, std::uint64_t before,
                                           std::uint64_t after, const std::string& equation) {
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
    std::size_t kept = 0;
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (is_automatic(previous[i]) && matches_any(previous[i], table.rows)) {
            if (removed != nullptr) removed->emplace_back(i, std::move(previous[i]));
            continue;
        }
        if (kept != i) previous[kept] = std::move(previous[i]);
        ++kept;
    }
    previous.resize(kept);
    std::erase_if(table.rows, [&](const ECO_TABLE_ROW& row) { return is_automatic(row) && matches_any(row, previous); });
}

}  // namespace

std::pair<ECO_CHANGE_TABLE, std::vector<ECO_TABLE_ROW>> reconcile_auto_ram_connections(
    ECO_CHANGE_TABLE table, std::vector<ECO_TABLE_ROW> previous) {
    reconcile_in_place(table, previous, nullptr);
    return {std::move(table), std::move(previous)};
}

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
        undo.entry_created = it == log.rows.end();
        undo.head_added = true;
        std::vector<ECO_TABLE_ROW>& rows = log.rows[table.name];
        if (undo_wanted()) undo.replaced = std::move(rows);
        rows = table.rows;
    } else {
        std::vector<ECO_TABLE_ROW>& rows = log.rows.at(table.name);
        rows.insert(rows.end(), table.rows.begin(), table.rows.end());
    }
    if (undo_wanted()) s_undo.push_back(std::move(undo));
}

void record_eco_change(ECO_CHANGE_TABLE table, bool publish_now) {
    if (publish_now) publish_eco_table(table);
    if (table.name == RDB_ECO_CONNECTION_CHANGES) {
        FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
        const bool created = log.rows.find(table.name) == log.rows.end();
        std::vector<ECO_TABLE_ROW>& entry = log.rows[table.name];
        // In place: a copy of the logged rows per connection row would make
        // a long session's log quadratic.
        LOG_UNDO undo;
        undo.name = table.name;
        undo.entry_created = created;
        reconcile_in_place(table, entry, undo_wanted() ? &undo.removed : nullptr);
        if (undo_wanted() && (undo.entry_created || !undo.removed.empty())) s_undo.push_back(std::move(undo));
    }
    log_eco_table(table);
}

// ---- report tables -------------------------------------------------------------------

namespace {

// The report view of the fitter.
const int FITTER_APP = 39;

RDB_TABLE_OBJECT* make_report_table(const ECO_CHANGE_TABLE& table) {
    return table.action ? make_rdb_tcl_table(table) : make_rdb_table(table);
}

void fill_rows(RDB_TABLE_OBJECT* out, const ECO_CHANGE_TABLE& table) {
    out->add_row(make_rdb_row(table.columns));
    for (const ECO_TABLE_ROW& row : table.rows) out->add_row(make_rdb_row(row));
}

// Drops the undo records: the rows they refer to have gone into the report.
void forget_undo_records() {
    s_undo.clear();
    s_marks.clear();
}

}  // namespace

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
    KORVANE_CHECK_TEXT(table.action.has_value(), "this->is_initialized()");
    RDB_TCL_TABLE_OBJECT* out = rdb_create_rdb_tcl_table(table.name);
    out->add_row(make_rdb_row(table.columns));
    out->add_cmd_template(rdb_create_rdb_tcl_table_cmd_template(table.action->title, table.action->menu_text,
                                                               table.action->description,
                                                               table.action->command_template));
    for (const ECO_TABLE_ROW& row : table.rows) out->add_row(make_rdb_row(row));
    return out;
}

std::vector<RDB_TABLE_STRING_ELEMENT*>* make_rdb_row(const ECO_TABLE_ROW& cells) {
    auto* row = new std::vector<RDB_TABLE_STRING_ELEMENT*>;
    row->reserve(cells.size());
    for (const std::string& cell : cells) {
        row->push_back(new RDB_TABLE_STRING_ELEMENT);
        row->back()->set_string(cell);
    }
    return row;
}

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

void mark_rows_previous(RDB_TABLE_OBJECT* table) {
    if (table == nullptr) return;
    const int column = table->find_col_index(ITERATION);
    if (column == RDB_TABLE_OBJECT::INDEX_OUT_OF_RANGE || table->get_number_of_rows() < 2) return;
    for (std::size_t row = 1; row < table->get_number_of_rows(); ++row)
        if (RDB_TABLE_STRING_ELEMENT* element = table->get_element(row, static_cast<std::size_t>(column)))
            element->set_string_element_data("Previous");
}

void publish_eco_table(const ECO_CHANGE_TABLE& table) {
    add_table_to_eco_folder(make_report_table(table), eco_gui_folder_for(table));
    frpt_reload_report(fstr_get_app_name(FITTER_APP));
}

void write_eco_change_report(bool write) {
    // Failed checks keep the log: its rows are edits still in the design,
    // and the next passing commit writes them.
    if (!write) return;
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        auto it = log.rows.find(head.name);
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
    log.rows = KTL_HASH_LITE<std::string, std::vector<ECO_TABLE_ROW>>(60);
    log.logged_tables.clear();
    forget_undo_records();
}

void reset_eco_report_panels() {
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
    s_marks.emplace_back(id, s_undo.size());
}

void ftcl_eco_log_restore_checkpoint(std::uint64_t id) {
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

void ftcl_eco_log_drop_undo_records() {
    // The log's size, for the ECO bench (rows and their heap bytes).
    if (MSG_D().is_enabled("FTCL", 3)) {
        std::size_t rows = 0, bytes = 0;
        for (const auto& [name, logged] : ftcl_eco_change_log().rows) {
            bytes += sizeof(name) + sizeof(logged) + logged.capacity() * sizeof(ECO_TABLE_ROW);
            for (const ECO_TABLE_ROW& row : logged) {
                ++rows;
                bytes += row.capacity() * sizeof(std::string);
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

ECO_CHANGE_TABLE make_input_ports_table(const std::string&, const std::vector<ECO_TABLE_ROW>&) { return {}; }
ECO_CHANGE_TABLE make_output_ports_table(const std::string&, const std::vector<ECO_TABLE_ROW>&) { return {}; }
ECO_CHANGE_TABLE make_legal_locations_table(const std::vector<ECO_LEGAL_LOCATION>&, const std::string&) { return {}; }
ECO_CHANGE_TABLE make_illegal_locations_table(const std::vector<ECO_ILLEGAL_LOCATION>&, const std::string&) {
    return {};
}
ECO_CHANGE_TABLE make_unplaced_nodes_table(const std::vector<CDB_ATOM_NODE*>&) { return {}; }
ECO_TABLE_ROW make_illegal_location_row(const ECO_ILLEGAL_LOCATION&) { return {}; }
ECO_TABLE_ROW make_unplaced_node_row(const CDB_ATOM_NODE*) { return {}; }
std::string ftcl_time_to_string(int value) { return std::to_string(value); }
const char* ftcl_eco_node_type_text(const CDB_ATOM_NODE*) { return "Others"; }
const char* failure_status_to_string(const std::pair<std::uint32_t, std::uint8_t>&) { return ""; }
std::string clock_failure_to_string(const ECO_CLOCK_REGION_CHECK&) { return ""; }
std::string region_to_string(const KTL::BBOX<2, int>&, bool) { return ""; }
MSG_W* make_placement_failure_message(const ECO_PLACEMENT_FAILURE_COUNTER&, const std::string&, const std::string&) {
    return nullptr;
}
