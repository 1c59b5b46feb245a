#pragma once
// Memory initialisation of RAM and LUT-RAM atoms: the initialisation file an
// atom names (the design files' parameter INIT_FILE), the contents it holds,
// and the change info with which an atom takes its contents again from a
// file (cdb_atom_reconfigure, the atom's reconfiguration).
//
// An atom's file name is taken from the project directory when relative.
// Contents are a word per address (up to 64 bits wide); an atom without
// contents reads as all zero. Setting contents while a change journal is
// open (suite/cdb/cdb_change_journal.h) journals the old ones, so undo puts
// them back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "suite/base/fio.h"

class CDB_ATOM_NODE;
class HDB_NAMESPACE;

// The memory image a file gives: its word width and one word per address.
struct CDB_MEMORY_IMAGE {
    unsigned width = 0;
    std::vector<std::uint64_t> words;
    bool operator==(const CDB_MEMORY_IMAGE& o) const { return width == o.width && words == o.words; }
    bool operator!=(const CDB_MEMORY_IMAGE& o) const { return !(*this == o); }
};

// Reads a memory-initialisation file: the MIF text form (WIDTH, DEPTH,
// ADDRESS_RADIX, DATA_RADIX, CONTENT BEGIN ... END; comments "--" and
// "% ... %"), or, for a file whose first non-blank character is ':', the
// Intel HEX record form (each data record one word at its address, bytes
// most significant first). False with the reason when the file cannot be
// read or parsed; the image is then untouched.
bool cdb_read_memory_init_file(const std::string& path, CDB_MEMORY_IMAGE* image, std::string* error);

class CDB_MEMORY_INIT {
public:
    // The file the atom names; null when it names none.
    static const std::string* get_init_file(const CDB_ATOM_NODE* atom);
    // Design readers and the test kit; an empty name removes it.
    static void set_init_file(const CDB_ATOM_NODE* atom, const std::string& file);
    // The atom's contents; null while it has none.
    static const CDB_MEMORY_IMAGE* get_contents(const CDB_ATOM_NODE* atom);
    // Journalled (see above); null contents remove them.
    static void set_contents(const CDB_ATOM_NODE* atom, std::optional<CDB_MEMORY_IMAGE> contents);
    // Drops the atom's file name and contents (an atom read afresh).
    static void forget(const CDB_ATOM_NODE* atom);
};

// What an atom's reconfiguration is given and what it tells back.
class CDB_RECONFIG_INFO {
public:
    enum MIF_USAGE : int {
        // The file is the atom's, but it cannot be read or parsed.
        ILLEGAL_MIF_USAGE = 0,
        // The atom took its memory contents from the file.
        MIF_USED = 1,
        // The file is not the atom's (or the atom takes no file).
        MIF_NOT_USED = 2,
    };

    // The file's path, the project directory relative names are taken from,
    // and the namespace of the atom's netlist (kept for the outside
    // library's own lookups; the paths here need none).
    CDB_RECONFIG_INFO(std::string path, FIO_PATH project_dir, const HDB_NAMESPACE* name_space)
        : m_path(std::move(path)), m_project_dir(std::move(project_dir)), m_namespace(name_space) {}

    const std::string& get_path() const { return m_path; }
    const FIO_PATH& get_project_dir() const { return m_project_dir; }
    const HDB_NAMESPACE* get_namespace() const { return m_namespace; }
    // ILLEGAL_MIF_USAGE until an atom has used the info.
    int get_mif_file_usage() const { return m_usage; }
    void set_mif_file_usage(int usage) { m_usage = usage; }

private:
    std::string m_path;
    FIO_PATH m_project_dir;
    const HDB_NAMESPACE* m_namespace;
    int m_usage = ILLEGAL_MIF_USAGE;
};

// The atom takes its memory contents again from the info's file when that
// is its own initialisation file: true, usage MIF_USED. Its own file that
// cannot be read or parsed: false, ILLEGAL_MIF_USAGE. Any other file, an
// atom without a file or one that is no RAM or LUT-RAM: false, MIF_NOT_USED.
// Journal "CDB_ATOM_NODE::reconfigure(<atom>, <path>)".
bool cdb_atom_reconfigure(CDB_ATOM_NODE* atom, CDB_RECONFIG_INFO& info);
