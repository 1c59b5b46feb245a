/*
 * Keeps the open project's reports as trees of folders, tables and links, saves them all to one
 * JSON file, and prints them as plain text. Callers lock a report type through
 * RDB_CONCURRENT_ACCESS, load the report, fill its tree and then call write_report. A lookup reads
 * the file when nothing is loaded or when the project serial has changed, and it makes an empty
 * report for a type that has none. The loaded reports and held locks live in one shared RDB_WORLD.
 * RDB_CODEC turns trees to JSON and back, while RDB_REPORT_GEN walks the same trees for text
 * output.
 */
#include "suite/rdb/rdb.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/msg/msg_post.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* FORMAT = "korvane-report";
constexpr int VERSION = 1;
constexpr const char* FILE_NAME = "report.json";

// The open project's reports in memory, keyed by (label, snapshot); the
// project they belong to tells a stale set from the current one.
struct RDB_WORLD {
    // Compared with the open project's serial on each lookup; a difference makes the whole set be
    // read again.
    std::uint64_t project_serial = 0;
    // True only after a successful read, so a failed one is tried again at the next lookup.
    bool loaded = false;
    // Owns the reports. Pointers handed out by the lookup functions die when the set is reloaded
    // or dropped.
    std::map<std::pair<int, int>, std::unique_ptr<RDB_REPORT>> reports;
    // A key is present with true while an RDB_CONCURRENT_ACCESS holds that type; release erases
    // it.
    std::map<std::pair<int, int>, bool> locked;
};

RDB_WORLD& rdb_world() { return suite::world_slot<RDB_WORLD>(); }

// The section name is not part of the key, so reports written under different sections share one
// slot if label and snapshot agree.
std::pair<int, int> key_of(const RDB_REPORT_TYPE& type) { return {type.get_label(), type.get_snapshot()}; }

// "" for a project in memory or without one.
std::string report_file_path() {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_project_dir().empty()) return "";
    // With project directory "/p" and revision "top" this gives "/p/db/top/report.json".
    return root->get_project_dir() + "/db/" + root->get_revision() + "/" + FILE_NAME;
}

// Path of the second copy, one level below the revision's file:
// "/p/db/top/<snapshot>/report.json". The result is empty, meaning no copy is made, without a
// design, a project directory or a snapshot name.
std::string snapshot_copy_path() {
    const KHD_ROOT* root = KHD_ROOT::get();
    // The design is taken from the root, so a non-null design also proves root non-null for the
    // lines below.
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr || root->get_project_dir().empty()) return "";
    const std::string snapshot = design->get_current_settings()->get_path().get_snapshot();
    if (snapshot.empty()) return "";
    return root->get_project_dir() + "/db/" + root->get_revision() + "/" + snapshot + "/" + FILE_NAME;
}

void post_error(const std::string& text) {
    MSG_E msg;
    // The text goes in as the argument of a one-placeholder format and not as the format itself,
    // since it may hold a path or an exception's message.
    msg.fill_args("%1!s!", text);
    msg.post();
}

}  // namespace

// ---- Types and objects -------------------------------------------------------

std::string rdb_report_type_to_string(const RDB_REPORT_TYPE& type) {
    // The label gives the word and a nonzero snapshot adds a suffix: fit with snapshot 0 is "fit",
    // with snapshot 3 it is "fit:3". A label without a case here becomes "label" plus its number.
    // write_report stores this text in the file as "written_as", so changing a word changes what
    // is saved.
    std::string name;
    switch (type.get_label()) {
    case RDB_LABEL_COMPILATION: name = "compilation"; break;
    case RDB_LABEL_TIMING_ANALYSIS: name = "timing_analysis"; break;
    case RDB_LABEL_FIT: name = "fit"; break;
    default: name = "label" + std::to_string(type.get_label()); break;
    }
    if (type.get_snapshot() != 0) name += ":" + std::to_string(type.get_snapshot());
    return name;
}

std::string RDB_OBJECT::get_path() const {
    std::string path = m_name;
    // Walks up the parents and puts each name in front, stopping before the topmost folder, whose
    // name is left out. A table "Summary" in folder "Fitter" under the main folder gives
    // "Fitter/Summary"; an object without a parent gives just its own name.
    for (const RDB_FOLDER* f = m_parent; f && f->get_parent(); f = f->get_parent()) path = f->get_name() + "/" + path;
    return path;
}

// Maps the storage kind to the public kind. RDB_OBJECT_KIND_TCL_TABLE never comes from here, yet
// folder_to_json relies on that answer to tell Tcl tables from plain ones.
RDB_OBJECT_KIND RDB_OBJECT::get_object_kind() const {
    switch (m_kind) {
    case FOLDER: return RDB_OBJECT_KIND_FOLDER;
    case LINK: return RDB_OBJECT_KIND_LINK;
    case TABLE: break;
    }
    return RDB_OBJECT_KIND_TABLE;
}

RDB_TABLE_OBJECT::~RDB_TABLE_OBJECT() = default;

void RDB_TABLE_OBJECT::add_row(std::vector<std::string> row) {
    // The first row given to a table with neither columns nor rows becomes its headings and is not
    // counted in m_rows.
    if (m_columns.empty() && m_rows.empty()) {
        m_columns = std::move(row);
        return;
    }
    // Longer rows are refused and shorter ones padded with empty cells, so each row in m_rows is
    // as wide as the headings. With three columns, a row of two cells gets one empty cell.
    // rdb_table_text indexes cells by column without a check and depends on this.
    KORVANE_CHECK_TEXT_IN("SUITE", row.size() <= m_columns.size(), "row.size() <= columns of " + get_name());
    row.resize(m_columns.size());
    m_rows.push_back(std::move(row));
}

// Takes ownership of both the vector and the elements in it; the caller must not use or delete
// either afterwards. The texts are moved out and passed to the other overload, so the rules for
// headings and padding apply here too.
void RDB_TABLE_OBJECT::add_row(std::vector<RDB_TABLE_STRING_ELEMENT*>* row) {
    KORVANE_CHECK_TEXT_IN("SUITE", row != nullptr, "row != nullptr");
    const std::unique_ptr<std::vector<RDB_TABLE_STRING_ELEMENT*>> owned(row);
    std::vector<std::string> texts;
    texts.reserve(row->size());
    for (RDB_TABLE_STRING_ELEMENT* element : *row) {
        // Elements from get_element carry a table pointer and belong to that table, so they must
        // not be deleted here; only free-standing ones are accepted.
        KORVANE_CHECK_TEXT_IN("SUITE", element != nullptr && element->m_table == nullptr, "element is new");
        texts.push_back(std::move(element->m_text));
        delete element;
    }
    add_row(std::move(texts));
}

// The match is exact, and with duplicate titles the leftmost column wins.
int RDB_TABLE_OBJECT::find_col_index(const std::string& title) const {
    auto it = std::find(m_columns.begin(), m_columns.end(), title);
    return it == m_columns.end() ? INDEX_OUT_OF_RANGE : static_cast<int>(it - m_columns.begin());
}

// The heading row counts: headings alone give 1, headings with three data rows give 4, and a table
// without columns gives 0.
std::size_t RDB_TABLE_OBJECT::get_number_of_rows() const { return m_columns.empty() ? 0 : m_rows.size() + 1; }

RDB_TABLE_STRING_ELEMENT* RDB_TABLE_OBJECT::get_element(std::size_t row, std::size_t col) {
    // Tested before the map is touched, because operator[] would otherwise add an entry for a cell
    // that does not exist.
    if (row >= get_number_of_rows() || col >= m_columns.size()) return nullptr;
    // Elements are made on first request and kept, so asking twice for one cell returns the same
    // pointer. The table owns them; callers must not delete them or use them after the table is
    // gone.
    std::unique_ptr<RDB_TABLE_STRING_ELEMENT>& element = m_elements[{row, col}];
    if (!element) {
        element = std::make_unique<RDB_TABLE_STRING_ELEMENT>();
        // The element stores its position and not the text, so its reads and writes go straight to
        // the table's cell.
        element->m_table = this;
        element->m_row = row;
        element->m_col = col;
    }
    return element.get();
}

void RDB_TABLE_STRING_ELEMENT::set_string_element_data(const std::string& text) {
    // An attached element writes through to its table; a free one keeps the text in m_text until
    // add_row moves it out.
    if (m_table != nullptr)
        m_table->cell(m_row, m_col) = text;
    else
        m_text = text;
}

const std::string& RDB_TABLE_STRING_ELEMENT::get_string() const {
    // Returns a reference into the table's cell or into this element, so it is good only as long
    // as that storage is.
    return m_table != nullptr ? m_table->cell(m_row, m_col) : m_text;
}

// Returns a fresh list of non-owning pointers. Children may be removed while a caller loops over
// it, which RDB_REPORT::clear relies on.
std::vector<RDB_OBJECT*> RDB_FOLDER::get_children() const {
    std::vector<RDB_OBJECT*> out;
    out.reserve(m_children.size());
    for (const auto& c : m_children) out.push_back(c.get());
    return out;
}

RDB_OBJECT* RDB_FOLDER::find(const std::string& name) const {
    for (const auto& c : m_children)
        if (c->get_name() == name) return c.get();
    return nullptr;
}

// Takes ownership and returns a plain pointer to the object in its new place. Names stay unique
// within a folder: an object with the same name is replaced.
RDB_OBJECT* RDB_FOLDER::add(std::unique_ptr<RDB_OBJECT> object) {
    KORVANE_CHECK_TEXT_IN("SUITE", object != nullptr, "object != nullptr");
    object->m_parent = this;
    RDB_OBJECT* added = object.get();
    for (auto& c : m_children)
        if (c->get_name() == added->get_name()) {
            // The old object is destroyed here and the new one takes its position, so the order of
            // children is kept but pointers to the old object, or to things below it, become
            // invalid.
            c = std::move(object);
            return added;
        }
    m_children.push_back(std::move(object));
    return added;
}

bool RDB_FOLDER::remove(const std::string& name) {
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c->get_name() == name; });
    if (it == m_children.end()) return false;
    m_children.erase(it);
    return true;
}

RDB_LINK_RPT_OBJ* rdb_get_link_rpt_obj_by_name(RDB_FOLDER* folder, const std::string& name, bool create) {
    suite::record("rdb_get_link_rpt_obj_by_name", folder ? folder->get_path() : std::string("null"), name, create);
    KORVANE_CHECK_TEXT_IN("SUITE", folder != nullptr, "folder != nullptr");
    // An object of that name but another kind gives null, even with create set. Going on to add
    // would replace it and destroy its contents.
    if (RDB_OBJECT* found = folder->find(name))
        return found->get_kind() == RDB_OBJECT::LINK ? static_cast<RDB_LINK_RPT_OBJ*>(found) : nullptr;
    if (!create) return nullptr;
    return static_cast<RDB_LINK_RPT_OBJ*>(folder->add(std::make_unique<RDB_LINK_RPT_OBJ>(name)));
}

const char* const RDB_ECO_CHANGE_FOLDER_NAME = "ECO Changes";
const char* const RDB_ECO_NODE_CHANGES = "Node Changes";
const char* const RDB_ECO_CONNECTION_CHANGES = "Connection Changes";
const char* const RDB_ECO_LUTMAKS_CHANGES = "LUT Mask Changes";
const char* const RDB_ECO_IO_SETTING_CHANGES = "I/O Setting Changes";
const char* const RDB_ECO_PLACEMENT_CHANGES = "Placement Changes";
const char* const RDB_ECO_NODE_PORTS = "Node Ports";
const char* const RDB_ECO_UNPLACED_NODES = "Unplaced Nodes";
const char* const RDB_ECO_GUI_CHANGE_FOLDER_NAME = "ECO Change View";
const char* const RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME = "ECO Legal Location View";
const char* const RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME = "ECO Node Port View";

RDB_FOLDER* rdb_get_folder_by_name(RDB_FOLDER* folder, const std::string& name, bool create) {
    if (folder == nullptr) return nullptr;
    // A name held by a table or a link yields null and is left untouched; create only acts when
    // the name is free.
    RDB_OBJECT* found = folder->find(name);
    if (found == nullptr && create) found = folder->add(std::make_unique<RDB_FOLDER>(name));
    if (found == nullptr || found->get_kind() != RDB_OBJECT::FOLDER) return nullptr;
    return static_cast<RDB_FOLDER*>(found);
}

RDB_TABLE_OBJECT* rdb_get_table_by_name(RDB_FOLDER* folder, const std::string& name, bool create) {
    if (folder == nullptr) return nullptr;
    RDB_OBJECT* found = folder->find(name);
    // A table made here has no columns, so its first add_row call supplies the headings.
    if (found == nullptr && create) found = folder->add(std::make_unique<RDB_TABLE_OBJECT>(name, std::vector<std::string>{}));
    if (found == nullptr || found->get_kind() != RDB_OBJECT::TABLE) return nullptr;
    return static_cast<RDB_TABLE_OBJECT*>(found);
}

bool rdb_object_exists_in_folder(const RDB_FOLDER* folder, const std::string& name) {
    return folder != nullptr && folder->find(name) != nullptr;
}

void rdb_merge_tables(RDB_TABLE_OBJECT* into, const RDB_TABLE_OBJECT* from) {
    KORVANE_CHECK_TEXT_IN("SUITE", into != nullptr && from != nullptr, "into != nullptr && from != nullptr");
    suite::record("rdb_merge_tables", into->get_path(), from->get_name());
    // Appending a table to itself would grow the row vector while the loop below is walking it.
    if (into == from) return;
    // Cells go over by position; column titles are not compared. Each row passes through add_row,
    // so narrower ones are padded and wider ones fail its check.
    for (const std::vector<std::string>& row : from->get_rows()) into->add_row(row);
}

RDB_TCL_TABLE_OBJECT* rdb_create_rdb_tcl_table(const std::string& name) {
    suite::record("rdb_create_rdb_tcl_table", name);
    // The caller owns the new table until it hands it to a folder.
    return new RDB_TCL_TABLE_OBJECT(name);
}

RDB_TCL_CMD_TEMPLATE rdb_create_rdb_tcl_table_cmd_template(const std::string& title, const std::string& menu_text,
                                                           const std::string& description,
                                                           const std::string& command_template) {
    return {title, menu_text, description, command_template};
}

void rdb_create_link_report(RDB_LINK_RPT_OBJ* link, const std::string& section, const std::string& type) {
    suite::record("rdb_create_link_report", link ? link->get_name() : std::string("null"), section, type);
    KORVANE_CHECK_TEXT_IN("SUITE", link != nullptr, "link != nullptr");
    link->link_to(section, type);
}

// ---- JSON form ---------------------------------------------------------------

struct RDB_CODEC {
    // Builds an array with one object per child, in folder order, calling itself for folders and
    // links. The key names and kinds written here are the ones folder_from_json asks for, so the
    // two must change together.
    static nlohmann::ordered_json folder_to_json(const RDB_FOLDER& folder) {
        nlohmann::ordered_json children = nlohmann::ordered_json::array();
        for (const RDB_OBJECT* c : folder.get_children()) {
            nlohmann::ordered_json j;
            j["name"] = c->get_name();
            if (c->get_kind() == RDB_OBJECT::TABLE) {
                const auto* t = static_cast<const RDB_TABLE_OBJECT*>(c);
                j["kind"] = c->get_object_kind() == RDB_OBJECT_KIND_TCL_TABLE ? "tcl_table" : "table";
                // Left out when empty; the reader treats this key as optional for tables, but
                // requires it for links.
                if (!t->get_creator_module().empty()) j["creator"] = t->get_creator_module();
                j["columns"] = t->get_columns();
                j["rows"] = t->get_rows();
                if (c->get_object_kind() == RDB_OBJECT_KIND_TCL_TABLE) {
                    nlohmann::ordered_json templates = nlohmann::ordered_json::array();
                    for (const RDB_TCL_CMD_TEMPLATE& t : static_cast<const RDB_TCL_TABLE_OBJECT*>(c)->get_cmd_templates())
                        templates.push_back({{"title", t.title},
                                             {"menu_text", t.menu_text},
                                             {"description", t.description},
                                             {"command", t.command}});
                    j["templates"] = std::move(templates);
                }
            } else {
                // A link is a folder too, so it is written with its own keys first and then its
                // children like a plain folder.
                const auto* f = static_cast<const RDB_FOLDER*>(c);
                if (c->get_kind() == RDB_OBJECT::LINK) {
                    const auto* l = static_cast<const RDB_LINK_RPT_OBJ*>(c);
                    j["kind"] = "link";
                    j["linked"] = l->has_link_report();
                    j["section"] = l->get_linked_section();
                    j["type"] = l->get_linked_type();
                    j["creator"] = l->get_creator_module();
                } else {
                    j["kind"] = "folder";
                }
                j["children"] = folder_to_json(*f);
            }
            children.push_back(std::move(j));
        }
        return children;
    }

    // Throws nlohmann's exceptions on a malformed tree.
    static void folder_from_json(const nlohmann::json& children, RDB_FOLDER* folder) {
        // Each child is fully built, subtree included, before it is added to its parent. Should a
        // list name two children alike, the later replaces the earlier through RDB_FOLDER::add.
        for (const nlohmann::json& j : children) {
            const std::string name = j.at("name").get<std::string>();
            const std::string kind = j.at("kind").get<std::string>();
            if (kind == "table" || kind == "tcl_table") {
                const auto columns = j.at("columns").get<std::vector<std::string>>();
                std::unique_ptr<RDB_TABLE_OBJECT> t;
                if (kind == "tcl_table") {
                    auto tcl = std::make_unique<RDB_TCL_TABLE_OBJECT>(name);
                    for (const nlohmann::json& c : j.at("templates"))
                        tcl->add_cmd_template({c.at("title").get<std::string>(), c.at("menu_text").get<std::string>(),
                                               c.at("description").get<std::string>(),
                                               c.at("command").get<std::string>()});
                    t = std::move(tcl);
                    // A Tcl table is constructed from its name alone, so the headings go in as the
                    // first row of an empty table.
                    if (!columns.empty()) t->add_row(columns);
                } else {
                    t = std::make_unique<RDB_TABLE_OBJECT>(name, columns);
                }
                // Without this test add_row would take the first data row for the headings.
                if (t->get_columns().empty() && !j.at("rows").empty()) throw std::runtime_error("table " + name + ": rows without columns");
                for (const auto& row : j.at("rows").get<std::vector<std::vector<std::string>>>()) {
                    // Checked ahead of add_row so that an overlong row becomes an exception, which
                    // read_database turns into an error text, instead of a failed check. Shorter
                    // rows are accepted and padded.
                    if (row.size() > t->get_columns().size()) throw std::runtime_error("table " + name + ": row too long");
                    t->add_row(row);
                }
                if (j.contains("creator")) t->set_creator_module(j.at("creator").get<std::string>());
                folder->add(std::move(t));
            } else if (kind == "link") {
                auto l = std::make_unique<RDB_LINK_RPT_OBJ>(name);
                // The section and type of an unlinked entry are in the file but are not read back.
                if (j.at("linked").get<bool>())
                    l->link_to(j.at("section").get<std::string>(), j.at("type").get<std::string>());
                l->set_creator_module(j.at("creator").get<std::string>());
                folder_from_json(j.at("children"), l.get());
                folder->add(std::move(l));
            } else if (kind == "folder") {
                auto f = std::make_unique<RDB_FOLDER>(name);
                folder_from_json(j.at("children"), f.get());
                folder->add(std::move(f));
            } else {
                throw std::runtime_error("unknown kind '" + kind + "'");
            }
        }
    }

    // Writes every report in memory, not just the one being saved, because they share one file.
    // The map orders them by label and then snapshot, and ordered_json keeps the keys in the order
    // set, so equal contents give equal text.
    static std::string database_text() {
        const KHD_ROOT* root = KHD_ROOT::get();
        nlohmann::ordered_json j;
        j["format"] = FORMAT;
        j["version"] = VERSION;
        // Project and revision are written for information; read_database takes both from the open
        // project.
        j["project"] = root ? root->get_project_name() : std::string();
        j["revision"] = root ? root->get_revision() : std::string();
        j["reports"] = nlohmann::ordered_json::array();
        for (const auto& [key, report] : rdb_world().reports) {
            nlohmann::ordered_json r;
            r["label"] = key.first;
            r["snapshot"] = key.second;
            r["section"] = report->m_written_section;
            r["written_as"] = report->m_written_type;
            r["folder"] = folder_to_json(report->m_main);
            j["reports"].push_back(std::move(r));
        }
        return j.dump(1) + "\n";
    }

    // Replaces the reports in memory with those in the file. On failure the set is left empty and
    // the reason goes to error, which must not be null.
    static bool read_database(const std::string& path, std::string* error) {
        RDB_WORLD& w = rdb_world();
        w.reports.clear();
        std::error_code ec;
        // A project that has no report file yet is a normal case and counts as success with no
        // reports.
        if (path.empty() || !fs::exists(path, ec)) return true;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            *error = path + ": cannot read";
            return false;
        }
        // Cannot be null here, because report_file_path returns an empty path without a root.
        const KHD_ROOT* root = KHD_ROOT::get();
        try {
            const nlohmann::json j = nlohmann::json::parse(text.str());
            if (j.at("format").get<std::string>() != FORMAT) throw std::runtime_error("not a report database");
            const int version = j.at("version").get<int>();
            // Only an exact match is read; older and newer numbers are both refused.
            if (version != VERSION)
                throw std::runtime_error("version " + std::to_string(version) + " (this build reads " +
                                         std::to_string(VERSION) + ")");
            for (const nlohmann::json& r : j.at("reports")) {
                const RDB_REPORT_TYPE type(r.at("label").get<int>(), r.at("snapshot").get<int>());
                auto report = std::make_unique<RDB_REPORT>(root->get_project_name(), root->get_revision(), type);
                report->m_written_section = r.at("section").get<std::string>();
                report->m_written_type = r.at("written_as").get<std::string>();
                folder_from_json(r.at("folder"), &report->m_main);
                w.reports[key_of(type)] = std::move(report);
            }
        } catch (const std::exception& e) {
            // Drops the reports read before the fault, so a half-read database is never kept or
            // later written back.
            w.reports.clear();
            *error = path + ": " + e.what();
            return false;
        }
        return true;
    }
};

// ---- tables made by name (restriction report) ----
void RDB_TABLE_OBJECT::set_columns(std::vector<std::string> columns) {
    // Rows are padded to the column count when added, so changing the columns later would break
    // that match.
    KORVANE_CHECK_TEXT_IN("SUITE", m_rows.empty(), "get_rows().empty()");
    m_columns = std::move(columns);
}

RDB_TABLE_OBJECT* rdb_create_table(RDB_TABLE_NAME name) {
    suite::record("rdb_create_table", static_cast<int>(name));
    // The one predefined table; other values give null. The caller owns the result.
    if (name == RDB_VELA_REGISTER_RESTRICTIONS_TABLE) return new RDB_TABLE_OBJECT("Vela-Register Restrictions", {});
    return nullptr;
}

RDB_TABLE_OBJECT* rdb_create_table(const std::string& name) {
    suite::record("rdb_create_table", name);
    return new RDB_TABLE_OBJECT(name, {});
}
// ---- end tables made by name ----

// ---- Reports -------------------------------------------------------------------

RDB_REPORT::RDB_REPORT(std::string project, std::string revision, const RDB_REPORT_TYPE& type)
    : m_project(std::move(project)), m_revision(std::move(revision)), m_type(type) {}

void RDB_REPORT::set_current_folder(RDB_FOLDER* folder) {
    suite::record("RDB_REPORT::set_current_folder", folder ? folder->get_path() : std::string("null"));
    m_current = folder;
}

RDB_REPORT* RDB_REPORT::get_report(const std::string& name, const RDB_REPORT_TYPE& type) {
    // Only label 8 is answered, with the compilation report, and only if name equals that report's
    // revision. The lookup may read the database as a side effect.
    if (type.get_label() != 8) return nullptr;
    RDB_REPORT* report = suite::rdb_compilation_report();
    return report != nullptr && report->get_revision() == name ? report : nullptr;
}

void RDB_REPORT::clear() {
    // Reset first, as the current folder may be one of those destroyed by the next line.
    m_current = nullptr;
    for (RDB_OBJECT* c : m_main.get_children()) m_main.remove(c->get_name());
}

bool RDB_REPORT::write_report(const std::string& section_name, const RDB_REPORT_TYPE& type) {
    const std::string type_text = rdb_report_type_to_string(type);
    suite::record("RDB_REPORT::write_report", section_name, type_text);
    // Set before database_text runs, since both values are part of the text it produces.
    m_written_section = section_name;
    m_written_type = type_text;
    const std::string path = report_file_path();
    // A project kept only in memory has nowhere to write, which counts as success.
    if (path.empty()) return true;
    const std::string text = RDB_CODEC::database_text();
    std::error_code ec;
    // The error code is not examined; if the directory could not be made, the write below fails
    // and reports it.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string error;
    if (!suite::fio_write_text_replacing(path, text, &error)) {
        post_error(error);
        return false;
    }
    // The snapshot keeps the report it was fitted with; a folder that is not
    // there yet takes the revision's file when it is committed.
    const std::string copy = snapshot_copy_path();
    // The copy is written after the main file, so a false result from this step means the
    // revision's file has already been replaced.
    if (!copy.empty() && fs::is_directory(fs::path(copy).parent_path(), ec) &&
        !suite::fio_write_text_replacing(copy, text, &error)) {
        post_error(error);
        return false;
    }
    return true;
}

// ---- Access ----------------------------------------------------------------------

RDB_CONCURRENT_ACCESS::~RDB_CONCURRENT_ACCESS() {
    // Leaving the scope gives the lock back, so early returns need no explicit release.
    if (m_locked) release();
}

// Marks the report type as held; load must follow before there is a report to use. A second lock
// on the same type does not wait but fails the check. The section name is only recorded.
void RDB_CONCURRENT_ACCESS::lock(const std::string& section_name, const RDB_REPORT_TYPE& type) {
    suite::record("RDB_CONCURRENT_ACCESS::lock", section_name, rdb_report_type_to_string(type));
    KORVANE_CHECK_TEXT_IN("SUITE", !m_locked, "report access already locked");
    bool& held = rdb_world().locked[key_of(type)];
    KORVANE_CHECK_TEXT_IN("SUITE", !held, "report " + rdb_report_type_to_string(type) + " locked twice");
    held = true;
    m_locked = true;
    // Kept because load and release use it to find the same key again.
    m_type = type;
    m_report = nullptr;
}

bool RDB_CONCURRENT_ACCESS::load() {
    suite::record("RDB_CONCURRENT_ACCESS::load");
    if (!m_locked) return false;
    // An unsaved type gets a new empty report, so success does not mean that saved data was found.
    m_report = suite::rdb_find_or_load_report(m_type);
    return m_report != nullptr;
}

void RDB_CONCURRENT_ACCESS::release() {
    // Makes a repeated release harmless. Releasing does not save; changes reach the disk only
    // through write_report.
    if (!m_locked) return;
    suite::record("RDB_CONCURRENT_ACCESS::release");
    rdb_world().locked.erase(key_of(m_type));
    m_locked = false;
    m_report = nullptr;
}

// ---- Text form ---------------------------------------------------------------------

std::string rdb_table_text(const RDB_TABLE_OBJECT& table) {
    // Each column is as wide as its longest cell or heading. Headings "Name" and "Pins" with the
    // row "clk_in", "2" give widths 6 and 4, the rule "+--------+------+" and the line "; clk_in ;
    // 2    ;".
    std::ostringstream out;
    std::vector<std::size_t> width(table.get_columns().size());
    for (std::size_t c = 0; c < width.size(); ++c) {
        width[c] = table.get_columns()[c].size();
        for (const auto& row : table.get_rows()) width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        out << ';';
        for (std::size_t c = 0; c < width.size(); ++c)
            out << ' ' << cells[c] << std::string(width[c] - cells[c].size(), ' ') << " ;";
        out << '\n';
    };
    std::string rule = "+";
    // The extra 2 covers the space on either side of a cell.
    for (std::size_t w : width) rule += std::string(w + 2, '-') + "+";
    out << "; " << table.get_path() << '\n' << rule << '\n';
    line(table.get_columns());
    out << rule << '\n';
    for (const auto& row : table.get_rows()) line(row);
    out << rule << "\n";
    return out.str();
}

namespace {

void folder_text(const RDB_FOLDER& folder, std::ostringstream& out) {
    for (const RDB_OBJECT* c : folder.get_children()) {
        if (c->get_kind() == RDB_OBJECT::TABLE) {
            out << rdb_table_text(*static_cast<const RDB_TABLE_OBJECT*>(c)) << '\n';
            continue;
        }
        out << "== " << c->get_path() << " ==\n\n";
        // Whatever is not a table is a folder or a link, and both can be walked as folders.
        folder_text(*static_cast<const RDB_FOLDER*>(c), out);
    }
}

}  // namespace

// The report may be null, for example without an open project; to_text then prints the messages
// alone and write_report_files returns false.
RDB_REPORT_GEN::RDB_REPORT_GEN() : m_report(suite::rdb_compilation_report()) {}

RDB_REPORT_GEN::RDB_REPORT_GEN(const RDB_FOLDER* folder, std::string title)
    : m_folder(folder), m_title(std::move(title)) {}

void RDB_REPORT_GEN::add_toc_entry(const RDB_FOLDER* folder) {
    suite::record("RDB_REPORT_GEN::add_toc_entry", folder != nullptr ? folder->get_path() : std::string("null"));
    // Only the pointer is kept, so the folder must outlive this generator.
    if (folder != nullptr) m_toc.push_back(folder);
}

bool RDB_REPORT_GEN::write_report_files(const std::string& path, bool flag) const {
    // Without a folder this is the whole-report form. With one, only the folders given to
    // add_toc_entry are printed, in the order they were added; flag is recorded and has no effect
    // on the text.
    if (m_folder == nullptr) return write_report_files(path);
    suite::record("RDB_REPORT_GEN::write_report_files", path, flag);
    std::ostringstream out;
    out << m_title << "\n\n; Table of Contents\n";
    for (const RDB_FOLDER* f : m_toc) out << ";   " << f->get_path() << '\n';
    out << '\n';
    for (const RDB_FOLDER* f : m_toc) {
        out << "== " << f->get_path() << " ==\n\n";
        folder_text(*f, out);
    }
    std::string error;
    return suite::fio_write_text_replacing(path, out.str(), &error);
}

std::string RDB_REPORT_GEN::to_text() const {
    std::ostringstream out;
    if (m_report)
        out << "Report of project " << m_report->get_project() << ", revision " << m_report->get_revision() << "\n\n";
    if (m_report) folder_text(*m_report->get_main_folder(), out);
    out << "== Messages ==\n\n";
    for (const suite::MSG_RECORD& m : msg_get_default_report()->get_messages())
        for (const std::string& line : suite::msg_print_lines(m)) out << line << '\n';
    return out.str();
}

bool RDB_REPORT_GEN::write_report_files(const std::string& path) const {
    suite::record("RDB_REPORT_GEN::write_report_files", path);
    if (m_report == nullptr) return false;
    std::string error;
    std::error_code ec;
    // A bare file name has no parent, and there is then no directory to make.
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
    if (suite::fio_write_text_replacing(path, to_text(), &error)) return true;
    post_error(error);
    return false;
}

// ---- The open project's database ------------------------------------------------

namespace suite {

bool rdb_load_project_reports(std::string* error) {
    RDB_WORLD& w = rdb_world();
    const KHD_ROOT* root = KHD_ROOT::get();
    // Without a project the serial is 0 and the path empty, so the load succeeds with an empty
    // set.
    w.project_serial = root ? root->get_serial() : 0;
    w.loaded = RDB_CODEC::read_database(report_file_path(), error);
    return w.loaded;
}

void rdb_drop_project_reports() {
    RDB_WORLD& w = rdb_world();
    w.reports.clear();
    w.locked.clear();
    w.loaded = false;
    w.project_serial = 0;
}

// Returns the report for a type, reading the database first if needed and creating an empty report
// if the type has none. The result is owned by the shared set. Unlike in rdb_load_project_reports,
// error may be null.
RDB_REPORT* rdb_find_or_load_report(const RDB_REPORT_TYPE& type, std::string* error) {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr) {
        if (error) *error = "no open project";
        return nullptr;
    }
    RDB_WORLD& w = rdb_world();
    // A changed serial means another project is open; reloading discards the former project's
    // reports, including unsaved changes.
    if (!w.loaded || w.project_serial != root->get_serial()) {
        std::string why;
        if (!rdb_load_project_reports(&why)) {
            if (error) *error = why;
            return nullptr;
        }
    }
    auto& slot = w.reports[key_of(type)];
    if (!slot) slot = std::make_unique<RDB_REPORT>(root->get_project_name(), root->get_revision(), type);
    return slot.get();
}

bool rdb_write_fit_reports(const std::string& text_file) {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr) return false;
    const std::string section = design->get_current_settings()->get_option_interface()->get_name();
    const RDB_REPORT_TYPE compilation(RDB_LABEL_COMPILATION, 0);
    // Holds the compilation report until this function returns, text output included, so a caller
    // must not already have it locked.
    RDB_CONCURRENT_ACCESS access;
    access.lock(section, compilation);
    RDB_REPORT* report = access.load() ? access.get_report() : nullptr;
    if (report == nullptr || !report->write_report(section, compilation)) return false;
    // The text file is written only after the database was saved; an empty name asks for the
    // database alone.
    return text_file.empty() || RDB_REPORT_GEN(report).write_report_files(text_file);
}

std::string rdb_fit_report_path() {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr) return "";
    // For directory "/p" and revision "top": "/p/output_files/top.fit.rpt".
    return (fs::path(root->get_project_dir()) / "output_files" / (root->get_revision() + ".fit.rpt")).string();
}

RDB_REPORT* rdb_compilation_report() { return rdb_find_or_load_report(RDB_REPORT_TYPE(RDB_LABEL_COMPILATION, 0)); }

}  // namespace suite
