/*
 * Reads initial memory contents from MIF or Intel HEX text and keeps them per atom.
 * cdb_atom_reconfigure runs the whole path: it checks that the atom's init file is the one named
 * in the request, parses it into a CDB_MEMORY_IMAGE and hands that to
 * CDB_MEMORY_INIT::set_contents. Both parsers fill a local image and move it out at the end, so a
 * failed parse sets the error text and leaves the caller's image as it was. File names and
 * contents share one store keyed by atom id, where an entry lasts while it holds either of them.
 */
#include "suite/cdb/cdb_reconfig_info.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"

namespace {

// ---- the files -------------------------------------------------------------------------

constexpr std::uint64_t MAX_DEPTH = 1u << 24;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Shifting a 64-bit value by 64 is undefined, so that width is handled apart. Width 8 gives 0xFF.
std::uint64_t width_mask(unsigned width) { return width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << width) - 1; }

// A number in a MIF radix; false for anything else or an overflow.
bool parse_radix(const std::string& text, const std::string& radix, std::uint64_t* value) {
    if (text.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    // A negative number comes out as 64-bit two's complement, so -1 has all 64 bits set; parse_mif
    // cuts it down to WIDTH.
    if (radix == "DEC" && text[0] == '-') {
        negative = true;
        i = 1;
    }
    // DEC and UNS both land on base 10. An unknown name would land there too, so parse_mif checks
    // the radix names before calling.
    const unsigned base = radix == "HEX" ? 16 : radix == "BIN" ? 2 : radix == "OCT" ? 8 : 10;
    // A lone "-" has no digits and is refused.
    if (i == text.size()) return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const int c = std::toupper(static_cast<unsigned char>(text[i]));
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (digit >= base) return false;
        // Tested before multiplying, because v * base + digit fits exactly when v is at most (max
        // - digit) / base. In HEX, "1F" goes from 1 to 1 * 16 + 15 = 31.
        if (v > (~std::uint64_t(0) - digit) / base) return false;
        v = v * base + digit;
    }
    *value = negative ? ~v + 1 : v;
    return true;
}

// The text without comments: "--" to the end of the line, "% ... %" blocks.
bool strip_mif_comments(const std::string& text, std::string* out, std::string* error) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            const std::size_t end = text.find('%', i + 1);
            if (end == std::string::npos) {
                *error = "unterminated % comment";
                return false;
            }
            i = end;
            // The block becomes one blank, so that the words on either side of it stay apart.
            out->push_back(' ');
            continue;
        }
        if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t end = text.find('\n', i);
            if (end == std::string::npos) break;
            // Landing on the newline lets the push below keep it, so the next line does not join
            // this one.
            i = end;
        }
        out->push_back(text[i]);
    }
    return true;
}

// Statements end in ';'; "CONTENT BEGIN" opens the entries, "END" closes them.
bool parse_mif(const std::string& text, CDB_MEMORY_IMAGE* image, std::string* error) {
    std::string body;
    // Comments go first, so that a CONTENT, ';' or '=' inside one is not taken for syntax.
    if (!strip_mif_comments(text, &body, error)) return false;
    std::map<std::string, std::string> header;
    // Upper-casing replaces characters one for one, so an offset found in this copy also fits
    // body.
    const std::string upper_body = upper(body);
    const std::size_t content = upper_body.find("CONTENT");
    if (content == std::string::npos) {
        *error = "no CONTENT section";
        return false;
    }
    std::istringstream head(body.substr(0, content));
    for (std::string statement; std::getline(head, statement, ';');) {
        const std::size_t eq = statement.find('=');
        std::istringstream words(statement);
        std::string first;
        // Blank pieces are skipped, such as the line break between the last ';' and CONTENT.
        if (!(words >> first)) continue;
        if (eq == std::string::npos) {
            *error = "a header line without '=': " + first;
            return false;
        }
        std::istringstream key_text(statement.substr(0, eq));
        std::istringstream value_text(statement.substr(eq + 1));
        std::string key, value, extra;
        key_text >> key;
        value_text >> value;
        // The value must be a single word: "WIDTH = 8 9" is refused.
        if (key.empty() || value.empty() || (value_text >> extra)) {
            *error = "a bad header line: " + statement;
            return false;
        }
        // Upper-casing makes keys and radix names case-insensitive. When a key is repeated, the
        // last value wins.
        header[upper(key)] = upper(value);
    }
    const std::string address_radix = header.count("ADDRESS_RADIX") ? header["ADDRESS_RADIX"] : "HEX";
    const std::string data_radix = header.count("DATA_RADIX") ? header["DATA_RADIX"] : "HEX";
    for (const std::string& radix : {address_radix, data_radix})
        if (radix != "HEX" && radix != "DEC" && radix != "UNS" && radix != "BIN" && radix != "OCT") {
            *error = "unknown radix " + radix;
            return false;
        }
    std::uint64_t width = 0;
    std::uint64_t depth = 0;
    // count is tested before operator[], which would otherwise insert an empty header. The limit
    // of 64 is what one std::uint64_t word can hold.
    if (!header.count("WIDTH") || !parse_radix(header["WIDTH"], "UNS", &width) || width == 0 || width > 64) {
        *error = "WIDTH must be 1 to 64";
        return false;
    }
    // The upper limit, 16777216 words, bounds the allocation made below from a number in the file.
    if (!header.count("DEPTH") || !parse_radix(header["DEPTH"], "UNS", &depth) || depth == 0 || depth > MAX_DEPTH) {
        *error = "DEPTH must be 1 to " + std::to_string(MAX_DEPTH);
        return false;
    }
    // 7 is the length of "CONTENT".
    std::istringstream rest(body.substr(content + 7));
    std::string word;
    if (!(rest >> word) || upper(word) != "BEGIN") {
        *error = "CONTENT without BEGIN";
        return false;
    }
    CDB_MEMORY_IMAGE made;
    made.width = static_cast<unsigned>(width);
    // Addresses that no entry names stay 0.
    made.words.assign(depth, 0);
    std::string entries((std::istreambuf_iterator<char>(rest)), std::istreambuf_iterator<char>());
    std::istringstream lines(entries);
    bool ended = false;
    for (std::string statement; std::getline(lines, statement, ';');) {
        std::istringstream words(statement);
        std::string first;
        if (!(words >> first)) continue;
        // Text after END is not looked at. END is also found without its ';', since getline
        // returns the last unterminated piece too.
        if (upper(first) == "END") {
            ended = true;
            break;
        }
        const std::size_t colon = statement.find(':');
        if (colon == std::string::npos) {
            *error = "an entry without ':': " + first;
            return false;
        }
        std::string address = statement.substr(0, colon);
        // A blank address ends up empty here, since erasing up to npos removes everything, and is
        // then refused as a bad address.
        address.erase(0, address.find_first_not_of(" \t\r\n"));
        address.erase(address.find_last_not_of(" \t\r\n") + 1);
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        if (!address.empty() && address.front() == '[' && address.back() == ']') {
            const std::size_t dots = address.find("..");
            // In "[0..F]" dots is 2, so the two parts are substr(1, 1) = "0" and substr(4, 1) =
            // "F". The closing bracket comes after the dots, so the second length cannot drop
            // below zero. Blanks inside the brackets make parse_radix fail.
            if (dots == std::string::npos || !parse_radix(address.substr(1, dots - 1), address_radix, &from) ||
                !parse_radix(address.substr(dots + 2, address.size() - dots - 3), address_radix, &to) || to < from) {
                *error = "a bad address range: " + address;
                return false;
            }
        } else if (parse_radix(address, address_radix, &from)) {
            to = from;
        } else {
            *error = "a bad address: " + address;
            return false;
        }
        std::vector<std::uint64_t> values;
        std::istringstream value_words(statement.substr(colon + 1));
        for (std::string v; value_words >> v;) {
            std::uint64_t value = 0;
            if (!parse_radix(v, data_radix, &value)) {
                *error = "a bad value: " + v;
                return false;
            }
            // The high bits of a negative number would fail the width test below, so they are cut
            // first. At WIDTH 8, -1 becomes 0xFF.
            if (data_radix == "DEC" && v[0] == '-') value &= width_mask(made.width);
            if ((value & ~width_mask(made.width)) != 0) {
                *error = "a value wider than WIDTH: " + v;
                return false;
            }
            values.push_back(value);
        }
        if (values.empty()) {
            *error = "an entry without a value at " + address;
            return false;
        }
        // A range repeats its values over the range; a single address
        // takes its values at consecutive addresses.
        const std::uint64_t count = from == to ? values.size() : to - from + 1;
        // from is tested first so that depth - from cannot wrap. With DEPTH 16, an entry at 14 has
        // room for 2 words.
        if (from >= depth || count > depth - from) {
            *error = "an address beyond DEPTH: " + address;
            return false;
        }
        // "[0..3] : 1 2" writes 1 2 1 2, and "5 : 1 2" writes addresses 5 and 6. When a range is
        // shorter than its list, the surplus values are not written.
        for (std::uint64_t k = 0; k < count; ++k) made.words[from + k] = values[k % values.size()];
    }
    if (!ended) {
        *error = "CONTENT without END";
        return false;
    }
    *image = std::move(made);
    return true;
}

// The value of the two digits at this offset, or -1 when the line is too short or a character is
// not hexadecimal.
int hex_byte(const std::string& line, std::size_t at) {
    std::uint64_t v = 0;
    if (at + 2 > line.size() || !parse_radix(line.substr(at, 2), "HEX", &v)) return -1;
    return static_cast<int>(v);
}

// Intel HEX: ":" count, address, type, data, checksum (two's complement of
// the byte sum).
bool parse_hex(const std::string& text, CDB_MEMORY_IMAGE* image, std::string* error) {
    std::istringstream lines(text);
    // Ordered by address, so that the last key gives the depth. A later record for the same
    // address replaces the earlier word.
    std::map<std::uint64_t, std::uint64_t> words;
    unsigned width = 0;
    // Added to the address of each data record until the next type 2 or type 4 record replaces it.
    std::uint64_t base = 0;
    bool ended = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(number);
        if (ended) {
            *error = where + ": a record after the end record";
            return false;
        }
        // The shortest record is ':' and five bytes, which is 11 characters. A colon followed by
        // digit pairs has an odd length.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
            *error = where + ": not a record";
            return false;
        }
        int sum = 0;
        // Checks each pair in the record, so the hex_byte calls further down cannot return -1 once
        // the length also matches the count.
        for (std::size_t at = 1; at < line.size(); at += 2) {
            const int b = hex_byte(line, at);
            if (b < 0) {
                *error = where + ": not hexadecimal";
                return false;
            }
            sum += b;
        }
        const int count = hex_byte(line, 1);
        if (line.size() != 11 + 2 * static_cast<std::size_t>(count)) {
            *error = where + ": the length does not match the count";
            return false;
        }
        // The checksum byte is part of the sum, so a good record ends in a zero low byte:
        // ":0100000041BE" adds up to 0x01 + 0x41 + 0xBE = 0x100.
        if ((sum & 0xFF) != 0) {
            *error = where + ": bad checksum";
            return false;
        }
        const std::uint64_t address = static_cast<std::uint64_t>(hex_byte(line, 3) << 8 | hex_byte(line, 5));
        const int type = hex_byte(line, 7);
        std::uint64_t data = 0;
        // The first byte is the most significant: 12 34 gives 0x1234.
        for (int k = 0; k < count; ++k) data = data << 8 | static_cast<std::uint64_t>(hex_byte(line, 9 + 2 * k));
        switch (type) {
        case 0: {
            if (count == 0 || count > 8) {
                *error = where + ": a data record of 1 to 8 bytes is one word";
                return false;
            }
            if (width != 0 && width != 8u * count) {
                *error = where + ": words of different widths";
                return false;
            }
            // The first data record fixes the word width, 2 bytes giving 16, and later ones must
            // agree with it.
            width = 8u * count;
            // Addresses count words, not bytes: 2-byte records at addresses 0 and 1 fill
            // neighbouring words.
            const std::uint64_t at = base + address;
            if (at >= MAX_DEPTH) {
                *error = where + ": address too large";
                return false;
            }
            words[at] = data;
            break;
        }
        case 1: ended = true; break;
        // Data 0x1000 in a type 2 record and 0x0001 in a type 4 record both give base 0x10000.
        case 2: base = data << 4; break;
        case 4: base = data << 16; break;
        case 3:
        case 5: break;  // start addresses: nothing for a memory
        default: *error = where + ": unknown record type"; return false;
        }
    }
    if (!ended) {
        *error = "no end record";
        return false;
    }
    if (words.empty()) {
        *error = "no data";
        return false;
    }
    CDB_MEMORY_IMAGE made;
    made.width = width;
    // The highest address decides the depth, and gaps between records stay 0. The MAX_DEPTH test
    // above bounds this allocation.
    made.words.assign(words.rbegin()->first + 1, 0);
    for (const auto& [at, value] : words) made.words[at] = value;
    *image = std::move(made);
    return true;
}

// ---- the store -------------------------------------------------------------------------

struct MEMORY_INIT_ENTRY {
    std::string file;
    std::optional<CDB_MEMORY_IMAGE> contents;
};

struct MEMORY_INIT_STORE {
    std::unordered_map<std::uint32_t, MEMORY_INIT_ENTRY> by_atom;
};

MEMORY_INIT_STORE& store() { return suite::world_slot<MEMORY_INIT_STORE>(); }

// The result points into the map. Inserting other atoms leaves it valid, but erasing this entry
// does not, so it should not be held across writes for the same atom.
const MEMORY_INIT_ENTRY* find_entry(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return nullptr;
    const MEMORY_INIT_STORE& s = store();
    auto it = s.by_atom.find(atom->get_id());
    return it == s.by_atom.end() ? nullptr : &it->second;
}

// Runs after each write to an entry, because operator[] creates one even when the value written is
// empty. Without it, cleared atoms would pile up in the store.
void drop_if_empty(std::uint32_t id) {
    MEMORY_INIT_STORE& s = store();
    auto it = s.by_atom.find(id);
    if (it != s.by_atom.end() && it->second.file.empty() && !it->second.contents) s.by_atom.erase(it);
}

// The same file: equal after both are made absolute and normalised.
bool same_file(const std::string& a, const std::string& b) { return FIO_PATH(a).fullpath() == FIO_PATH(b).fullpath(); }

}  // namespace

// The first character that is not blank picks the format, not the file extension: ':' means Intel
// HEX, anything else MIF. An empty file goes to parse_mif and fails there for want of a CONTENT
// section. Both image and error must be valid pointers.
bool cdb_read_memory_init_file(const std::string& path, CDB_MEMORY_IMAGE* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    const std::string content = text.str();
    const std::size_t first = content.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && content[first] == ':') return parse_hex(content, image, error);
    return parse_mif(content, image, error);
}

const std::string* CDB_MEMORY_INIT::get_init_file(const CDB_ATOM_NODE* atom) {
    const MEMORY_INIT_ENTRY* entry = find_entry(atom);
    // An entry may exist for its contents alone; its empty file name is then reported as null.
    return entry != nullptr && !entry->file.empty() ? &entry->file : nullptr;
}

// An empty name clears the file, and the entry goes too unless it still has contents.
void CDB_MEMORY_INIT::set_init_file(const CDB_ATOM_NODE* atom, const std::string& file) {
    if (atom == nullptr) return;
    store().by_atom[atom->get_id()].file = file;
    drop_if_empty(atom->get_id());
}

const CDB_MEMORY_IMAGE* CDB_MEMORY_INIT::get_contents(const CDB_ATOM_NODE* atom) {
    const MEMORY_INIT_ENTRY* entry = find_entry(atom);
    return entry != nullptr && entry->contents ? &*entry->contents : nullptr;
}

// Passing std::nullopt clears the contents but keeps an init file name, if there is one.
void CDB_MEMORY_INIT::set_contents(const CDB_ATOM_NODE* atom, std::optional<CDB_MEMORY_IMAGE> contents) {
    if (atom == nullptr) return;
    const std::uint32_t id = atom->get_id();
    // The old contents must be saved before the write below. The callback holds a copy of them and
    // the id rather than the atom, so it does not need the atom object when it runs. If there were
    // no contents before, it restores that state and drops an entry left empty.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) {
        const MEMORY_INIT_ENTRY* entry = find_entry(atom);
        std::optional<CDB_MEMORY_IMAGE> saved = entry != nullptr ? entry->contents : std::nullopt;
        journal->side_data_will_change([id, saved]() {
            store().by_atom[id].contents = saved;
            drop_if_empty(id);
        });
    }
    store().by_atom[id].contents = std::move(contents);
    drop_if_empty(id);
    if (CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist()) netlist->bump_cookie();
}

// Drops the file name and the contents together; an id without an entry is no error.
void CDB_MEMORY_INIT::forget(const CDB_ATOM_NODE* atom) {
    if (atom != nullptr) store().by_atom.erase(atom->get_id());
}

bool cdb_atom_reconfigure(CDB_ATOM_NODE* atom, CDB_RECONFIG_INFO& info) {
    // Set before the checks, so that their early returns leave MIF_NOT_USED. The function also
    // returns false for a file that fails to parse, and the usage value is what tells the two
    // cases apart.
    info.set_mif_file_usage(CDB_RECONFIG_INFO::MIF_NOT_USED);
    suite::record("CDB_ATOM_NODE::reconfigure", atom->get_string_hpath(), info.get_path());
    if (!atom->is_ram() && !atom->is_lutram()) return false;
    const std::string* file = CDB_MEMORY_INIT::get_init_file(atom);
    if (file == nullptr) return false;
    // A relative name is taken from the project directory: "rom.mif" under /p is compared as
    // /p/rom.mif.
    const std::string resolved =
        !file->empty() && file->front() == '/' ? *file : (info.get_project_dir() / *file).str();
    if (!same_file(resolved, info.get_path())) return false;
    CDB_MEMORY_IMAGE image;
    std::string error;
    if (!cdb_read_memory_init_file(info.get_path(), &image, &error)) {
        suite::record("CDB_ATOM_NODE::reconfigure_failed", atom->get_string_hpath(), error);
        info.set_mif_file_usage(CDB_RECONFIG_INFO::ILLEGAL_MIF_USAGE);
        return false;
    }
    // Reached after a complete parse, so a bad file leaves the atom's earlier contents in place.
    CDB_MEMORY_INIT::set_contents(atom, std::move(image));
    info.set_mif_file_usage(CDB_RECONFIG_INFO::MIF_USED);
    return true;
}
