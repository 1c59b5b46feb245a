#pragma once
// Report database: one report per (project, revision, report type), a tree
// of folders holding tables (named columns, rows of strings) and link
// objects (a folder that stands for another tool's report inside this one).
// The open project's reports are persisted together in
// db/<revision>/report.json, with a copy in the current snapshot's folder;
// project open loads that file.
#include <map>
#include <memory>
#include <string>
#include <vector>

// A report's type: its label (which report) and the snapshot it belongs to.
struct RDB_REPORT_TYPE {
    RDB_REPORT_TYPE(int label = 0, int snapshot = 0) : m_label(label), m_snapshot(snapshot) {}
    int get_label() const { return m_label; }
    int get_snapshot() const { return m_snapshot; }
    bool operator==(const RDB_REPORT_TYPE& o) const = default;

private:
    int m_label;
    int m_snapshot;
};

// Labels with a name (rdb_report_type_to_string); other numbers are kept as
// they are.
enum RDB_REPORT_LABEL : int {
    RDB_LABEL_COMPILATION = 1,
    RDB_LABEL_TIMING_ANALYSIS = 3,
    RDB_LABEL_FIT = 8,
};

// "<label name>" for snapshot 0, "<label name>:<snapshot>" otherwise; a
// label without a name is "label<n>".
std::string rdb_report_type_to_string(const RDB_REPORT_TYPE& type);

class RDB_FOLDER;
class RDB_TABLE_OBJECT;

// The library's object kinds as numbers (RDB_OBJECT::get_object_kind).
enum RDB_OBJECT_KIND : int {
    RDB_OBJECT_KIND_FOLDER = 1,
    RDB_OBJECT_KIND_LINK = 2,
    RDB_OBJECT_KIND_TABLE = 4,
    RDB_OBJECT_KIND_TCL_TABLE = 5,
};

// Anything a folder holds.
class RDB_OBJECT {
public:
    // A Tcl table is a TABLE here (get_object_kind tells it apart).
    enum KIND { FOLDER, TABLE, LINK };
    virtual ~RDB_OBJECT() = default;
    RDB_OBJECT(const RDB_OBJECT&) = delete;
    RDB_OBJECT& operator=(const RDB_OBJECT&) = delete;

    KIND get_kind() const { return m_kind; }
    // 4 for a plain table (RDB_OBJECT_KIND).
    virtual RDB_OBJECT_KIND get_object_kind() const;
    const std::string& get_name() const { return m_name; }
    RDB_FOLDER* get_parent() const { return m_parent; }
    // "<folder>/<folder>/<name>" from below the main folder.
    std::string get_path() const;
    // The tool that made or fills the object ("" when none was named).
    const std::string& get_creator_module() const { return m_creator; }
    void set_creator_module(const std::string& module) { m_creator = module; }

protected:
    RDB_OBJECT(KIND kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}

private:
    friend class RDB_FOLDER;
    KIND m_kind;
    std::string m_name;
    RDB_FOLDER* m_parent = nullptr;
    std::string m_creator;
};

// One cell's text. A new element holds its own text until a row takes it
// (add_row); an element got from a table (get_element) reads and writes
// its cell.
class RDB_TABLE_STRING_ELEMENT {
public:
    RDB_TABLE_STRING_ELEMENT() = default;
    RDB_TABLE_STRING_ELEMENT(const RDB_TABLE_STRING_ELEMENT&) = delete;
    RDB_TABLE_STRING_ELEMENT& operator=(const RDB_TABLE_STRING_ELEMENT&) = delete;

    void set_string(const std::string& text) { set_string_element_data(text); }
    void set_string_element_data(const std::string& text);
    const std::string& get_string() const;

private:
    friend class RDB_TABLE_OBJECT;
    std::string m_text;
    RDB_TABLE_OBJECT* m_table = nullptr;
    std::size_t m_row = 0;
    std::size_t m_col = 0;
};

// A panel: named columns and rows of string elements. As row numbers go,
// the column titles are row 0 and the data rows start at 1.
class RDB_TABLE_OBJECT : public RDB_OBJECT {
public:
    enum : int { INDEX_OUT_OF_RANGE = -1 };

    RDB_TABLE_OBJECT(std::string name, std::vector<std::string> columns)
        : RDB_OBJECT(TABLE, std::move(name)), m_columns(std::move(columns)) {}
    ~RDB_TABLE_OBJECT() override;

    const std::vector<std::string>& get_columns() const { return m_columns; }
    // The data rows.
    const std::vector<std::vector<std::string>>& get_rows() const { return m_rows; }
    // A row with fewer elements than columns is padded with ""; more is an
    // internal error. A table without columns takes its first row as its
    // column titles.
    void add_row(std::vector<std::string> row);
    // The same with a new vector of new elements: the table takes the
    // vector and its elements.
    void add_row(std::vector<RDB_TABLE_STRING_ELEMENT*>* row);
    // The column of that title, INDEX_OUT_OF_RANGE when none.
    int find_col_index(const std::string& title) const;
    // The title row and the data rows (0 for a table without columns).
    std::size_t get_number_of_rows() const;
    // The element of a cell (row 0: the titles), owned by the table; null
    // outside the table.
    RDB_TABLE_STRING_ELEMENT* get_element(std::size_t row, std::size_t col);
    // ---- tables made by name (restriction report) ----
    // The columns of a table made without them; replacing them once rows
    // exist is the internal error "get_rows().empty()" (SUITE).
    void set_columns(std::vector<std::string> columns);
    // ---- end tables made by name ----

protected:
    RDB_TABLE_OBJECT(KIND kind, std::string name) : RDB_OBJECT(kind, std::move(name)) {}

private:
    friend class RDB_TABLE_STRING_ELEMENT;
    std::string& cell(std::size_t row, std::size_t col) { return row == 0 ? m_columns[col] : m_rows[row - 1][col]; }
    std::vector<std::string> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    // Elements handed out by get_element, one per cell asked for.
    std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<RDB_TABLE_STRING_ELEMENT>> m_elements;
};

// A row action of a Tcl table: the report view offers it on a row and
// substitutes "%COL_<n>%" in the command with the row's cells.
struct RDB_TCL_CMD_TEMPLATE {
    std::string title;
    std::string menu_text;
    std::string description;
    std::string command;
    bool operator==(const RDB_TCL_CMD_TEMPLATE&) const = default;
};

// A table whose rows carry command templates.
class RDB_TCL_TABLE_OBJECT : public RDB_TABLE_OBJECT {
public:
    explicit RDB_TCL_TABLE_OBJECT(std::string name) : RDB_TABLE_OBJECT(TABLE, std::move(name)) {}
    RDB_OBJECT_KIND get_object_kind() const override { return RDB_OBJECT_KIND_TCL_TABLE; }

    void add_cmd_template(RDB_TCL_CMD_TEMPLATE command) { m_templates.push_back(std::move(command)); }
    const std::vector<RDB_TCL_CMD_TEMPLATE>& get_cmd_templates() const { return m_templates; }

private:
    std::vector<RDB_TCL_CMD_TEMPLATE> m_templates;
};

class RDB_FOLDER : public RDB_OBJECT {
public:
    explicit RDB_FOLDER(std::string name) : RDB_OBJECT(FOLDER, std::move(name)) {}

    // Children in the order they were added.
    std::vector<RDB_OBJECT*> get_children() const;
    RDB_OBJECT* find(const std::string& name) const;
    // Adds the object (replacing a child of the same name) and returns it.
    RDB_OBJECT* add(std::unique_ptr<RDB_OBJECT> object);
    // Drops the child of that name; false when there is none.
    bool remove(const std::string& name);
    bool empty() const { return m_children.empty(); }
    // Takes the object (add: a child of the same name is replaced).
    void push_back(RDB_OBJECT* object) { add(std::unique_ptr<RDB_OBJECT>(object)); }
    // Drops every child.
    void clear() { m_children.clear(); }

protected:
    RDB_FOLDER(KIND kind, std::string name) : RDB_OBJECT(kind, std::move(name)) {}

private:
    std::vector<std::unique_ptr<RDB_OBJECT>> m_children;
};

// A folder standing for another report (its section and type) inside this
// one; its creator module names the tool that fills it.
class RDB_LINK_RPT_OBJ : public RDB_FOLDER {
public:
    explicit RDB_LINK_RPT_OBJ(std::string name) : RDB_FOLDER(LINK, std::move(name)) {}

    const std::string& get_linked_section() const { return m_section; }
    const std::string& get_linked_type() const { return m_type; }
    bool has_link_report() const { return m_linked; }

private:
    friend void rdb_create_link_report(RDB_LINK_RPT_OBJ* link, const std::string& section, const std::string& type);
    friend struct RDB_CODEC;
    void link_to(const std::string& section, const std::string& type) {
        m_section = section;
        m_type = type;
        m_linked = true;
    }
    std::string m_section;
    std::string m_type;
    bool m_linked = false;
};

// The link object named name in folder; with create, made when missing
// (journal "rdb_get_link_rpt_obj_by_name(<folder>, <name>, <create>)"). Null
// when missing and not created, or when a child of that name is no link.
RDB_LINK_RPT_OBJ* rdb_get_link_rpt_obj_by_name(RDB_FOLDER* folder, const std::string& name, bool create);
// Links the object to the report of section and type text (journalled).
void rdb_create_link_report(RDB_LINK_RPT_OBJ* link, const std::string& section, const std::string& type);

// Folder of the ECO change tables in the compilation report's main folder.
extern const char* const RDB_ECO_CHANGE_FOLDER_NAME;
// Panel names of the ECO change and query tables ("MAKS" as the callers
// spell it).
extern const char* const RDB_ECO_NODE_CHANGES;
extern const char* const RDB_ECO_CONNECTION_CHANGES;
extern const char* const RDB_ECO_LUTMAKS_CHANGES;
extern const char* const RDB_ECO_IO_SETTING_CHANGES;
extern const char* const RDB_ECO_PLACEMENT_CHANGES;
extern const char* const RDB_ECO_NODE_PORTS;
extern const char* const RDB_ECO_UNPLACED_NODES;
// Folders of the report view's ECO panels.
extern const char* const RDB_ECO_GUI_CHANGE_FOLDER_NAME;
extern const char* const RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME;
extern const char* const RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME;
// The folder named name in folder; with create, made when missing. Null when
// missing and not created, or when a child of that name is no folder.
RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* folder, const std::string& name, bool create);
using RDB_FOLDER_OBJECT = RDB_FOLDER;
// The table named name in folder; with create, a table without columns is
// made when missing. Null when missing and not created, or when a child of
// that name is no table.
RDB_TABLE_OBJECT* rdb_get_table_by_name(RDB_FOLDER* folder, const std::string& name, bool create);
// Whether folder holds a child of that name.
bool rdb_object_exists_in_folder(const RDB_FOLDER* folder, const std::string& name);
// Appends the data rows of from to into (from is left as it is). Journal
// "rdb_merge_tables(<into path>, <from name>)".
void rdb_merge_tables(RDB_TABLE_OBJECT* into, const RDB_TABLE_OBJECT* from);
// A new Tcl table, in no folder, titled name, without columns (its first
// row gives them). Journal "rdb_create_rdb_tcl_table(<name>)".
RDB_TCL_TABLE_OBJECT* rdb_create_rdb_tcl_table(const std::string& name);
RDB_TCL_CMD_TEMPLATE rdb_create_rdb_tcl_table_cmd_template(const std::string& title, const std::string& menu_text,
                                                           const std::string& description,
                                                           const std::string& command_template);

class RDB_REPORT {
public:
    RDB_REPORT(std::string project, std::string revision, const RDB_REPORT_TYPE& type);
    RDB_REPORT(const RDB_REPORT&) = delete;
    RDB_REPORT& operator=(const RDB_REPORT&) = delete;

    const std::string& get_project() const { return m_project; }
    const std::string& get_revision() const { return m_revision; }
    const RDB_REPORT_TYPE& get_type() const { return m_type; }
    RDB_FOLDER* get_main_folder() { return &m_main; }
    RDB_FOLDER* get_main_folder_r() { return &m_main; }
    const RDB_FOLDER* get_main_folder() const { return &m_main; }
    // Where panels go when no folder is named: the folder set, else the main
    // folder (setting null goes back to it).
    RDB_FOLDER* get_current_folder() { return m_current ? m_current : &m_main; }
    void set_current_folder(RDB_FOLDER* folder);
    // Section and type text of the last write_report; "" before one.
    const std::string& get_written_section() const { return m_written_section; }
    const std::string& get_written_type() const { return m_written_type; }

    // Persists the open project's reports: db/<revision>/report.json
    // (through a temporary file and a rename) and, when the current
    // snapshot's folder exists, a copy there. A project in memory writes no
    // file. Journal "RDB_REPORT::write_report(<section>, <type text>)". False
    // with an error message posted when a file cannot be written.
    bool write_report(const std::string& section_name, const RDB_REPORT_TYPE& type);

    // Drops every folder and table.
    void clear();
    // The open project's report of that name (its revision's) and type:
    // label 8 answers the compilation report; null otherwise or without an
    // open project.
    static RDB_REPORT* get_report(const std::string& name, const RDB_REPORT_TYPE& type);

private:
    friend struct RDB_CODEC;
    std::string m_project;
    std::string m_revision;
    RDB_REPORT_TYPE m_type;
    RDB_FOLDER m_main{""};
    RDB_FOLDER* m_current = nullptr;
    std::string m_written_section;
    std::string m_written_type;
};

// ---- tables made by name (restriction report) ----
// Tables the library knows by name: it gives the title, the caller the
// columns and rows.
enum RDB_TABLE_NAME : int {
    RDB_VELA_REGISTER_RESTRICTIONS_TABLE = 1,  // "Vela-Register Restrictions"
};
// A new table, in no folder yet (the caller adds it to one or deletes it),
// titled for the name and without columns; null for a name the library does
// not know. Journal "rdb_create_table(<name number>)".
RDB_TABLE_OBJECT* rdb_create_table(RDB_TABLE_NAME name);
// A new table titled name, in no folder, without columns (set_columns, or
// its first row gives them). Journal "rdb_create_table(<name>)".
RDB_TABLE_OBJECT* rdb_create_table(const std::string& name);
// ---- end tables made by name ----

// Locked access to one report of the open project. lock, then load (a
// report never written loads empty), use get_report, release (also done by
// the destructor). Locking a report that another access holds is an
// internal error of module SUITE.
class RDB_CONCURRENT_ACCESS {
public:
    RDB_CONCURRENT_ACCESS() = default;
    ~RDB_CONCURRENT_ACCESS();
    RDB_CONCURRENT_ACCESS(const RDB_CONCURRENT_ACCESS&) = delete;
    RDB_CONCURRENT_ACCESS& operator=(const RDB_CONCURRENT_ACCESS&) = delete;

    // Journal "RDB_CONCURRENT_ACCESS::lock(<section>, <type text>)".
    void lock(const std::string& section_name, const RDB_REPORT_TYPE& type);
    // False without a lock, without an open project, or when the report file
    // cannot be read. Journal "RDB_CONCURRENT_ACCESS::load()".
    bool load();
    // Null before a successful load.
    RDB_REPORT* get_report() const { return m_report; }
    // Journal "RDB_CONCURRENT_ACCESS::release()"; nothing without a lock.
    void release();

private:
    bool m_locked = false;
    RDB_REPORT_TYPE m_type;
    RDB_REPORT* m_report = nullptr;
};

// Writes a report as text.
class RDB_REPORT_GEN {
public:
    // The compilation report of the open project.
    RDB_REPORT_GEN();
    explicit RDB_REPORT_GEN(const RDB_REPORT* report) : m_report(report) {}

    // The report as text (each folder with its path, each table as an
    // aligned panel), then the messages of the run (the default message
    // report) as the hosts print them. False when the file cannot be written
    // or there is no report.
    bool write_report_files(const std::string& path) const;
    std::string to_text() const;

    // ---- one folder as a titled report ----
    // The title, a table of contents of the entries added, then each
    // entry's tables; no messages. write_report_files(path, flag) says
    // whether it wrote (the flag is the outside library's, unused here).
    RDB_REPORT_GEN(const RDB_FOLDER* folder, std::string title);
    void add_toc_entry(const RDB_FOLDER* folder);
    bool write_report_files(const std::string& path, bool flag) const;

private:
    const RDB_REPORT* m_report = nullptr;
    const RDB_FOLDER* m_folder = nullptr;
    std::string m_title;
    std::vector<const RDB_FOLDER*> m_toc;
};

// A table as an aligned text panel headed "; <path>".
std::string rdb_table_text(const RDB_TABLE_OBJECT& table);

namespace suite {

// The open project's report of that type, loaded from the project's report
// file on first use (empty when it holds none); null without an open project
// or when the file cannot be read (error says why).
RDB_REPORT* rdb_find_or_load_report(const RDB_REPORT_TYPE& type, std::string* error = nullptr);
// The open project's compilation report (label 1, snapshot 0).
RDB_REPORT* rdb_compilation_report();
// Reads db/<revision>/report.json of the open project into memory (project
// open calls it); false with error naming the file when it is not a report
// file of this format. A missing file is an empty database.
bool rdb_load_project_reports(std::string* error);
// Forgets the reports in memory (project close).
void rdb_drop_project_reports();
// The fit's reports as the hosts write them at the end of a run: the
// compilation report (locked, section: the revision's global section) into
// the report database, then, unless text_file is "", as text with the run's
// messages into text_file. False without an open project, or when a file
// cannot be written (the failing step posts an error message).
bool rdb_write_fit_reports(const std::string& text_file);
// The open project's output_files/<revision>.fit.rpt ("" without one).
std::string rdb_fit_report_path();

}  // namespace suite
