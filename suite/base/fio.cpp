/*
 * Turns path text into absolute, normalised names and works on the files behind them, reporting
 * file-system errors through return values or stream state instead of exceptions. FIO_PATH edits
 * plain text and needs the current directory only in fullpath(). The FIO_FILE_SYSTEM calls and the
 * output stream resolve their names that way just before use, so a relative path can name another
 * file once the process changes directory.
 */
#include "suite/base/fio.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string fio_get_unc_full_path(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return path;
    // Normalising works on the text alone: "x/../b" becomes "b" even where x is a symbolic link.
    // "/a/b/." becomes "/a/b/" and then loses its last slash, because the input ended in a dot.
    std::string out = p.lexically_normal().string();
    // Keep a trailing separator only where the input had one.
    if (out.size() > 1 && out.back() == '/' && path.back() != '/') out.pop_back();
    return out;
}

std::string FIO_PATH::fullpath() const { return fio_get_unc_full_path(m_path); }

FIO_PATH FIO_PATH::operator/(const std::string& name) const {
    // An empty path gives the bare name; adding the slash here would turn a relative name into an
    // absolute one.
    if (m_path.empty()) return FIO_PATH(name);
    if (m_path.back() == '/') return FIO_PATH(m_path + name);
    return FIO_PATH(m_path + "/" + name);
}

std::string FIO_PATH::get_filename() const {
    const auto slash = m_path.rfind('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

FIO_PATH FIO_PATH::get_parent() const {
    const auto slash = m_path.rfind('/');
    if (slash == std::string::npos) return FIO_PATH();
    // The parent of "/a" is the root; cutting the text at slash 0 would give an empty path
    // instead.
    if (slash == 0) return FIO_PATH("/");
    return FIO_PATH(m_path.substr(0, slash));
}

bool FIO_FILE_SYSTEM::exists(const FIO_PATH& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path.fullpath()), ec);
}

bool FIO_FILE_SYSTEM::is_directory(const FIO_PATH& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path.fullpath()), ec);
}

bool FIO_FILE_SYSTEM::mkdir(const FIO_PATH& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The call's own result is ignored because it is also false for a directory that already
    // exists. The check afterwards decides, so a plain file at the path gives false.
    fs::create_directory(fs::path(path.fullpath()), ec);
    return is_directory(path);
}

bool FIO_FILE_SYSTEM::create(const FIO_PATH& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(fs::path(path.fullpath()), ec);
    return is_directory(path);
}

bool FIO_FILE_SYSTEM::remove_recursively(const FIO_PATH& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p(path.fullpath());
    fs::remove_all(p, ec);
    // symlink_status looks at a link itself, so a dangling link left behind still counts as
    // present. A path that was missing from the start gives true.
    return !fs::exists(fs::symlink_status(p, ec));
}

FILE* FIO_FILE_SYSTEM::fopen(const FIO_PATH& path, const char* mode) {
    if (path.empty() || mode == nullptr) return nullptr;
    return std::fopen(path.fullpath().c_str(), mode);
}

void std::vandrel_ofstream::open(const std::string& name, std::ios_base::openmode mode, int /*share*/) {
    if (is_open()) return;
    const std::string full = fio_get_unc_full_path(name);
    if (full.empty()) {
        setstate(std::ios_base::failbit);
        return;
    }
    std::ofstream::open(full, mode | std::ios_base::out);
    if (is_open()) clear();
}

bool suite::fio_write_text(const std::string& path, const std::string& text) {
    std::vandrel_ofstream out(path);
    if (!out.is_open()) return false;
    out << text;
    // Flushing brings write errors into the stream state before it is tested; the destructor's
    // close could not report them.
    out.flush();
    return static_cast<bool>(out);
}

// error must not be null, as the failure paths write through it. The temporary file sits beside
// the target, so the rename stays within one directory, and the inner block closes the stream
// before that rename.
bool suite::fio_write_text_replacing(const std::string& path, const std::string& text, std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = path + ": cannot write";
            return false;
        }
        out << text;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            *error = path + ": write failed";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        *error = path + ": " + ec.message();
        return false;
    }
    return true;
}

std::string FIO_EXTENSION_TYPE_INFO::get_extension_string(int file_type) {
    switch (file_type) {
        case 122:
            return ".rpt";
        default:
            return "";
    }
}
