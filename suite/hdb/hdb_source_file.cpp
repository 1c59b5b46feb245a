/*
 * Keeps a list of the files under a project's src directory, each with a time stamp and digest
 * that outlive the session in a JSON store below db. HDB_SOURCE_FILES::get picks the list for a
 * namespace and loads it on first use: load scans the disk first, then lays the stored values over
 * the files found. Each setter on a file registers an undo step with the change journal if there
 * is one, changes the value, and has the owning list rewrite the whole store.
 */
#include "suite/hdb/hdb_source_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/hdb/khd.h"
#include "suite/io/json_stream.h"

namespace {

constexpr const char* FORMAT = "korvane-source-files";
constexpr int VERSION = 1;

// The serial tells which project root the list was loaded for. The empty list is never loaded, so
// it has no store path and saving it does nothing.
struct SOURCE_FILES_SLOT {
    std::uint64_t serial = 0;
    std::unique_ptr<HDB_SOURCE_FILES> list;
    HDB_SOURCE_FILES empty;
};

int type_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Case is folded first, so "src/ROM.MIF" yields ".mif". The unsigned char parameter matters
    // because std::tolower is undefined for negative values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mif") return HDB_SOURCE_FILE_MIF;
    if (ext == ".hex") return HDB_SOURCE_FILE_HEX;
    if (ext == ".json" || ext == ".blif") return HDB_SOURCE_FILE_DESIGN;
    return HDB_SOURCE_FILE_OTHER;
}

}  // namespace

// ---- HDB_SOURCE_FILE ---------------------------------------------------------------------

HDB_SOURCE_FILE::HDB_SOURCE_FILE(HDB_SOURCE_FILES* owner, int type, std::string unmodified_name,
                                 std::string project_dir)
    : m_owner(owner), m_type(type), m_name(std::move(unmodified_name)), m_project_dir(std::move(project_dir)) {}

bool HDB_SOURCE_FILE::get_fullpath(std::string* path) const {
    // The path is normalised as text only, without resolving links. It is handed back even when
    // the result is false, which means no regular file is there.
    const std::filesystem::path full = (std::filesystem::path(m_project_dir) / m_name).lexically_normal();
    *path = full.string();
    std::error_code ec;
    return std::filesystem::is_regular_file(full, ec);
}

void HDB_SOURCE_FILE::set_time_stamp(std::int64_t seconds) {
    // The undo step is registered before the assignment, since it captures the old value. It holds
    // this file's address, so the file must still exist when it runs, and it calls changed() so
    // the store follows the rollback too.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) {
        journal->side_data_will_change([this, saved = m_time_stamp]() {
            m_time_stamp = saved;
            changed();
        });
    }
    m_time_stamp = seconds;
    suite::record("HDB_SOURCE_FILE::set_time_stamp", m_name, seconds);
    changed();
}

void HDB_SOURCE_FILE::set_md5_digest(const std::string& digest, bool on_disk) {
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) {
        journal->side_data_will_change([this, saved = m_digest, saved_on_disk = m_digest_on_disk]() {
            m_digest = saved;
            m_digest_on_disk = saved_on_disk;
            changed();
        });
    }
    m_digest = digest;
    m_digest_on_disk = on_disk;
    suite::record("HDB_SOURCE_FILE::set_md5_digest", m_name, digest, on_disk);
    changed();
}

void HDB_SOURCE_FILE::changed() const {
    if (m_owner != nullptr) m_owner->save();
}

// ---- HDB_SOURCE_FILES --------------------------------------------------------------------

HDB_SOURCE_FILES* HDB_SOURCE_FILES::get(const HDB_NAMESPACE* name_space) {
    SOURCE_FILES_SLOT& slot = suite::world_slot<SOURCE_FILES_SLOT>();
    KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || name_space == nullptr) return &slot.empty;
    const KHD_DESIGN* design = root->get_design();
    // The root's own namespace and that of the design's current settings share one list; any other
    // gets the empty one.
    const bool ours = name_space == root->get_namespace() ||
                      (design != nullptr && name_space == design->get_current_settings()->get_namespace());
    if (!ours) return &slot.empty;
    // A new serial replaces the list, which destroys its files, so HDB_SOURCE_FILE pointers must
    // not be kept across a change of project root.
    if (slot.list == nullptr || slot.serial != root->get_serial()) {
        slot.list = std::make_unique<HDB_SOURCE_FILES>();
        slot.serial = root->get_serial();
        slot.list->load(root->get_project_dir(), root->get_revision());
    }
    return slot.list.get();
}

HDB_SOURCE_FILE* HDB_SOURCE_FILES::find(const std::string& unmodified_name) const {
    for (HDB_SOURCE_FILE* file : m_view)
        if (file->get_unmodified_filename() == unmodified_name) return file;
    return nullptr;
}

void HDB_SOURCE_FILES::prepare_for_update() { suite::record("HDB_SOURCE_FILES::prepare_for_update"); }

void HDB_SOURCE_FILES::load(const std::string& project_dir, const std::string& revision) {
    if (project_dir.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path src = fs::path(project_dir) / "src";
    std::vector<std::string> names;
    if (fs::is_directory(src, ec)) {
        // The error_code overloads keep a directory failure from throwing; it ends the walk and
        // the names gathered so far are kept.
        for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) names.push_back(it->path().lexically_relative(project_dir).generic_string());
    }
    // Directory order is unspecified, so sorting makes the list and the store repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        m_files.push_back(std::make_unique<HDB_SOURCE_FILE>(this, type_of(name), name, project_dir));
        m_view.push_back(m_files.back().get());
    }
    // Set before the store is opened, so that save has a target even when no store exists yet.
    m_store = (fs::path(project_dir) / "db" / revision / "source_files.json").string();
    std::ifstream in(m_store);
    if (!in) return;
    // What the project kept; an unreadable store is left as if absent (the
    // next change writes it afresh).
    try {
        suite::io::JSON_READER r(in, m_store);
        r.begin_object();
        std::string key;
        while (r.next_key(&key)) {
            if (key == "format") {
                if (r.read_string() != FORMAT) r.fail("not a source-file list");
            } else if (key == "version") {
                if (r.read_int() != VERSION) r.fail("another version");
            } else if (key == "files") {
                r.begin_array();
                while (r.next_element()) {
                    // Fields are collected first and applied after the object ends, so their order
                    // in the JSON does not matter.
                    std::string name, digest;
                    std::int64_t stamp = 0;
                    bool on_disk = false;
                    r.begin_object();
                    std::string k;
                    while (r.next_key(&k)) {
                        if (k == "name") name = r.read_string();
                        else if (k == "stamp") stamp = r.read_int();
                        else if (k == "digest") digest = r.read_string();
                        else if (k == "on_disk") on_disk = r.read_bool();
                        else r.skip_value();
                    }
                    // An entry whose file is no longer under src is dropped here and vanishes at
                    // the next save. Members are set directly because the setters would journal
                    // and rewrite the store during loading.
                    if (HDB_SOURCE_FILE* file = find(name)) {
                        file->m_time_stamp = stamp;
                        file->m_digest = digest;
                        file->m_digest_on_disk = on_disk;
                    }
                }
            } else {
                r.skip_value();
            }
        }
    } catch (const suite::io::JSON_ERROR&) {
        suite::record("HDB_SOURCE_FILES::load_failed", m_store);
    }
}

void HDB_SOURCE_FILES::save() const {
    if (m_store.empty()) return;
    std::string text;
    suite::io::JSON_WRITER w(text);
    w.begin_object().key("format").value(FORMAT).key("version").value(VERSION).key("files").begin_array();
    for (const HDB_SOURCE_FILE* file : m_view) {
        // A file with neither stamp nor digest has nothing to keep; stamp 0 with a digest is still
        // written.
        if (file->m_time_stamp == 0 && file->m_digest.empty()) continue;
        w.newline().begin_object().key("name").value(file->m_name).key("stamp").value(file->m_time_stamp);
        w.key("digest").value(file->m_digest).key("on_disk").value(file->m_digest_on_disk).end_object();
    }
    w.end_array().end_object();
    namespace fs = std::filesystem;
    std::error_code ec;
    // A failure here is not checked, as opening the temporary file then fails and is recorded
    // below.
    fs::create_directories(fs::path(m_store).parent_path(), ec);
    // The text goes to a temporary file that is then renamed over the store, so a failed write
    // leaves the previous store in place. The inner block closes the stream before the rename.
    const std::string temp = m_store + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text << '\n';
        if (!out) {
            suite::record("HDB_SOURCE_FILES::save_failed", m_store);
            return;
        }
    }
    fs::rename(temp, m_store, ec);
    if (ec) suite::record("HDB_SOURCE_FILES::save_failed", m_store);
}
