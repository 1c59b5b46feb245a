/*
 * Computes MD5 digests of files by streaming them from disk in blocks. The source-file overload
 * resolves a path and hands over to the path overload, which journals the call before it opens the
 * file.
 */
#include "suite/base/flow_file_util.h"

#include <fstream>

#include "h/ktl_md5_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/hdb/hdb_source_file.h"

FLOW_FILE_UTIL* FLOW_FILE_UTIL::get_instance() { return &suite::world_slot<FLOW_FILE_UTIL>(); }

std::string FLOW_FILE_UTIL::get_md5_digest_on_disk(const HDB_SOURCE_FILE* source_file) const {
    if (source_file == nullptr) return "";
    std::string path;
    if (!source_file->get_fullpath(&path)) return "";
    return get_md5_digest_on_disk(path);
}

std::string FLOW_FILE_UTIL::get_md5_digest_on_disk(const std::string& path) const {
    suite::record("FLOW_FILE_UTIL::get_md5_digest_on_disk", path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    KTL_MD5 md5;
    char buffer[1 << 16];
    // A short last read sets the fail state but still delivers bytes, so gcount decides: 100000
    // bytes arrive as 65536 and 34464. An empty file gives the digest of no bytes, not "".
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) md5.update(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return "";
    return md5.hex_digest();
}
