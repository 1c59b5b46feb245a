#pragma once
// Source files of the open project: the files under its src/ folder, each
// with its type, the name the project gives it ("src/rom.mif"), a time
// stamp and an MD5 digest of its contents.
//
// The list of a namespace is made the first time it is asked for while its
// project is open, from the files then under src/ (sorted by name), and
// lives until the project closes. Stamps and digests are kept with the
// project, in db/<revision>/source_files.json, written on every change (a
// project without a folder keeps them in memory); a file listed there that
// src/ no longer holds is not listed. While a change journal is open
// (suite/cdb/cdb_change_journal.h), a change of stamp or digest is
// journalled, so undo puts the old values back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HDB_NAMESPACE;
class HDB_SOURCE_FILES;

// Source-file types. 12 and 13 are the memory-initialisation files; the
// others are the stand-in's, from the top of the range.
enum HDB_SOURCE_FILE_TYPE : int {
    HDB_SOURCE_FILE_MIF = 12,        // *.mif
    HDB_SOURCE_FILE_HEX = 13,        // *.hex
    HDB_SOURCE_FILE_DESIGN = 65535,  // the design input: *.json, *.blif
    HDB_SOURCE_FILE_OTHER = 65534,   // anything else
};

class HDB_SOURCE_FILE {
public:
    HDB_SOURCE_FILE(HDB_SOURCE_FILES* owner, int type, std::string unmodified_name, std::string project_dir);

    int get_type() const { return m_type; }
    // The name as the project gives it, relative to the project folder.
    const std::string& get_unmodified_filename() const { return m_name; }
    // The absolute path into *path; true when a file is there now (false
    // leaves the path it looked at).
    bool get_fullpath(std::string* path) const;
    // Seconds since the epoch; 0 until set.
    std::int64_t get_time_stamp() const { return m_time_stamp; }
    void set_time_stamp(std::int64_t seconds);
    // 32 lower-case hexadecimal digits; empty until set. on_disk: the
    // digest was taken from the file as it is on disk.
    const std::string& get_md5_digest() const { return m_digest; }
    bool is_md5_digest_from_disk() const { return m_digest_on_disk; }
    void set_md5_digest(const std::string& digest, bool on_disk);

private:
    friend class HDB_SOURCE_FILES;
    void changed() const;

    HDB_SOURCE_FILES* m_owner;
    int m_type;
    std::string m_name;
    std::string m_project_dir;
    std::int64_t m_time_stamp = 0;  // kept inline, as the library's record does
    std::string m_digest;
    bool m_digest_on_disk = false;
};

// The source-file list of a namespace.
class HDB_SOURCE_FILES {
public:
    using ITERATOR = std::vector<HDB_SOURCE_FILE*>::const_iterator;

    // The list of the open project's namespace (made on first use); an
    // empty list for any other namespace or without an open project.
    static HDB_SOURCE_FILES* get(const HDB_NAMESPACE* name_space);

    ITERATOR begin_source_file() const { return m_view.begin(); }
    ITERATOR end_source_file() const { return m_view.end(); }
    // Null when the project lists no file of that name.
    HDB_SOURCE_FILE* find(const std::string& unmodified_name) const;
    // Tells the list that its files are about to be brought up to date
    // (journalled; nothing is read).
    void prepare_for_update();

    HDB_SOURCE_FILES() = default;
    HDB_SOURCE_FILES(const HDB_SOURCE_FILES&) = delete;
    HDB_SOURCE_FILES& operator=(const HDB_SOURCE_FILES&) = delete;

private:
    friend class HDB_SOURCE_FILE;
    void load(const std::string& project_dir, const std::string& revision);
    void save() const;

    std::string m_store;  // db/<revision>/source_files.json; "" without a folder
    std::vector<std::unique_ptr<HDB_SOURCE_FILE>> m_files;
    std::vector<HDB_SOURCE_FILE*> m_view;
};
