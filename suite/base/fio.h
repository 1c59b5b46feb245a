#pragma once
// File-path library: paths, file-system access and the in-house output file
// stream. Behaving: thin wrappers over std::filesystem and the C library.
#include <cstdio>
#include <fstream>
#include <string>

// A file-system path as text.
class FIO_PATH {
public:
    FIO_PATH() = default;
    FIO_PATH(const char* path) : m_path(path ? path : "") {}
    FIO_PATH(std::string path) : m_path(std::move(path)) {}

    const std::string& str() const { return m_path; }
    const char* c_str() const { return m_path.c_str(); }
    bool empty() const { return m_path.empty(); }
    // Absolute and normalised; a relative path is taken from the process's
    // current directory.
    std::string fullpath() const;
    // The path with "/" and the name appended ("a" / "b" = "a/b").
    FIO_PATH operator/(const std::string& name) const;
    // Last element ("" for "a/").
    std::string get_filename() const;
    // Everything before the last element ("a/b" -> "a").
    FIO_PATH get_parent() const;

    bool operator==(const FIO_PATH& o) const { return m_path == o.m_path; }

private:
    std::string m_path;
};

class FIO_FILE_SYSTEM {
public:
    // Whether a file or directory exists at the path.
    static bool exists(const FIO_PATH& path);
    static bool is_directory(const FIO_PATH& path);
    // Makes one directory (its parent must exist); true when it exists afterwards.
    static bool mkdir(const FIO_PATH& path);
    // Makes the directory with every missing parent; true when it exists afterwards.
    static bool create(const FIO_PATH& path);
    // Removes a file, or a directory with all its contents; true when
    // nothing is left at the path.
    static bool remove_recursively(const FIO_PATH& path);
    // std::fopen of the full path; null on failure.
    static FILE* fopen(const FIO_PATH& path, const char* mode);
};

// Extensions of the suite's file types, with their dot; "" for a type
// without one. Type 122 is the text report (".rpt").
class FIO_EXTENSION_TYPE_INFO {
public:
    static std::string get_extension_string(int file_type);
};

// Absolute, normalised form of a path (the process's current directory for
// a relative one). "" stays "".
std::string fio_get_unc_full_path(const std::string& path);

// Sharing modes of the in-house output stream (sharing is not enforced here);
// 64 is the share flag word's shared access, as the ECO dumps pass it.
enum VANDREL_SHARE_MODE : int { VANDREL_SHARE_EXCLUSIVE = 0, VANDREL_SHARE_SHARED = 1, VANDREL_SHARE_FLAG_SHARED = 64 };

namespace std {
// The suite's output file stream: a standard output file stream whose open
// resolves the name with fio_get_unc_full_path. Opening a stream that is
// already open does nothing; a failed open sets failbit.
class vandrel_ofstream : public std::ofstream {
public:
    vandrel_ofstream() = default;
    explicit vandrel_ofstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::trunc,
                              int share = VANDREL_SHARE_SHARED) {
        open(name, mode, share);
    }
    void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::trunc,
              int share = VANDREL_SHARE_SHARED);
};
}  // namespace std
using std::vandrel_ofstream;

namespace suite {
// Writes the text to the file through the suite's output stream; false when
// the file cannot be opened or written.
bool fio_write_text(const std::string& path, const std::string& text);
// Writes the text to "<path>.tmp" and renames that over the file, so a
// reader never sees a half-written file; false with error "<path>: <why>".
bool fio_write_text_replacing(const std::string& path, const std::string& text, std::string* error);
}  // namespace suite
