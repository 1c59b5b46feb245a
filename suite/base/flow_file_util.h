#pragma once
// Flow-file library: digests of the project's files as they are on disk.
#include <string>

class HDB_SOURCE_FILE;

class FLOW_FILE_UTIL {
public:
    // The one instance of the process.
    static FLOW_FILE_UTIL* get_instance();

    // The MD5 digest (32 lower-case hexadecimal digits, KTL_MD5) of the
    // source file's contents on disk; empty when it cannot be read.
    std::string get_md5_digest_on_disk(const HDB_SOURCE_FILE* source_file) const;
    // The same for a path.
    std::string get_md5_digest_on_disk(const std::string& path) const;
};
