/*
 * Builds a small design of RAM and LUT-RAM slices and produces memory-initialisation text and
 * files. One table fixes each slice's kind, port list and site, and a single loop turns its rows
 * into connected atoms. mif_text only returns a string; a test that needs a file passes the text
 * on to write_file.
 */
#include "suite/testkit/ram_mif_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "suite/cdb/cdb_vocabulary.h"

namespace suite_test {

DESIGN_BUILDER ram_block_design() {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("x").io_in("y").io_in("clk");
    const std::uint32_t out = cdb_vocabulary_output_port_type("PORTADATAOUT");
    const std::vector<std::uint32_t> full = {CDB_IPORT_PORTADATAIN, RAM_PORT_SHARED_BY_ALL, RAM_PORT_SHARED_BY_RAMS};
    const std::vector<std::uint32_t> partial = {CDB_IPORT_PORTADATAIN, RAM_PORT_SHARED_BY_ALL};
    struct SLICE {
        const char* name;
        CDB_ATOM_KIND kind;
        bool full;
        const char* location;  // "" unplaced
    };
    const SLICE slices[] = {
        {"m1", CDB_ATOM_KIND::RAM, true, "RAM_X7Y5N0"},
        {"m2", CDB_ATOM_KIND::RAM, true, "RAM_X7Y5N1"},
        {"m3", CDB_ATOM_KIND::RAM, false, "RAM_X7Y5N2"},
        {"m4", CDB_ATOM_KIND::RAM, true, "RAM_X7Y8N0"},
        {"u", CDB_ATOM_KIND::RAM, true, ""},
        {"l", CDB_ATOM_KIND::LUTRAM, true, "LUTRAM_X4Y5N0"},
    };
    for (const SLICE& s : slices) {
        b.bare_atom(s.kind, s.name, s.full ? full : partial, {out});
        b.connect("y~input", CDB_OPORT_O, 0, s.name, CDB_IPORT_PORTADATAIN);
        b.connect("clk~input", CDB_OPORT_O, 0, s.name, RAM_PORT_SHARED_BY_ALL);
        // Only slices built with the full port list have this input, so m3 must be skipped here.
        if (s.full) b.connect("x~input", CDB_OPORT_O, 0, s.name, RAM_PORT_SHARED_BY_RAMS);
        if (*s.location != '\0') b.place(s.name, s.location);
    }
    return b;
}

void write_file(const std::string& dir, const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    // An ofstream does not create missing folders, so they have to exist before the file is
    // opened.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // A failed open also leaves the stream in a failed state, so this one check covers both
    // opening and writing.
    if (!out) throw std::invalid_argument("cannot write " + path.string());
}

std::string mif_text(unsigned width, unsigned depth, unsigned first) {
    std::string text = "WIDTH = " + std::to_string(width) + ";\nDEPTH = " + std::to_string(depth) +
                       ";\nADDRESS_RADIX = UNS;\nDATA_RADIX = UNS;\nCONTENT BEGIN\n";
    // Words are not cut to the width: mif_text(8, 3, 5) gives 5, 6, 7, and the caller keeps first
    // + depth - 1 within 255 for that width.
    for (unsigned a = 0; a < depth; ++a) text += "  " + std::to_string(a) + " : " + std::to_string(first + a) + ";\n";
    return text + "END;\n";
}

}  // namespace suite_test
