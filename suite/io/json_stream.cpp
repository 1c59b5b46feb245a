/*
 * Reads and writes JSON one token at a time, holding only the current position and one flag per
 * open container. The reader's calls rest on get() and look(), which take bytes from a text in
 * place or from a block that refill() loads. A caller opens a container, then alternates
 * next_key() or next_element() with reading or skipping exactly one value until they return false.
 * The writer mirrors this: each key or value first passes through separate(), which decides
 * whether a comma is due. Reader errors leave through fail(), which throws with the file and the
 * current line.
 */
#include "suite/io/json_stream.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

namespace suite::io {

namespace {

// Size of the block refill() loads. Strings and numbers may straddle two blocks, so the reading
// loops have to cope with a block ending anywhere.
constexpr std::size_t BLOCK = 64 * 1024;

// End of the run from p on that a string holds as it is: no quote,
// backslash or control character. Eight bytes a step, tested together: in
// each test a byte's flag can be set wrongly only above a byte that is
// rightly flagged, so the lowest flag is the first such byte.
const char* plain_run(const char* p, const char* end) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
    for (;;) {
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (left == 0) return p;
        std::uint64_t w = ONES * 'a';  // past the end: plain bytes
        // The copy avoids an unaligned read and takes no byte past the end when fewer than eight
        // are left.
        std::memcpy(&w, p, left < 8 ? left : 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);  // first byte lowest
        const std::uint64_t quote = w ^ (ONES * '"');
        const std::uint64_t backslash = w ^ (ONES * '\\');
        const std::uint64_t hits =
            (((w - ONES * 0x20) & ~w) | ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash)) & HIGHS;
        // A flag is bit 7 of its byte, so dividing by 8 gives the byte's index. For ab"c the quote
        // sets bit 23, and 23 / 8 = 2 is its offset.
        if (hits != 0) return p + std::countr_zero(hits) / 8;
        if (left <= 8) return end;
        p += 8;
    }
}

}  // namespace

JSON_READER::JSON_READER(std::istream& in, std::string file) : m_in(&in), m_file(std::move(file)) {}

JSON_READER::JSON_READER(std::string_view text, std::string file)
    : m_pos(text.data()), m_end(text.data() + text.size()), m_file(std::move(file)) {}

void JSON_READER::fail(const std::string& reason) const {
    throw JSON_ERROR(m_file + ":" + std::to_string(m_line) + ": " + reason);
}

// Replaces the block's contents, so it may be called only once m_pos has reached m_end, and
// pointers into the old block then see other bytes. At the end of input m_pos and m_end stay
// equal, which get() and look() report as EOF.
bool JSON_READER::refill() {
    if (m_in == nullptr) return false;
    if (!m_block) m_block.reset(new char[BLOCK]);
    const std::streamsize got = m_in->rdbuf()->sgetn(m_block.get(), BLOCK);
    if (got <= 0) return false;
    m_pos = m_block.get();
    m_end = m_pos + got;
    return true;
}

int JSON_READER::get() {
    if (m_pos == m_end && !refill()) return EOF;
    // Going through unsigned char keeps a byte 0xFF at 255, apart from EOF.
    const int c = static_cast<unsigned char>(*m_pos++);
    if (c == '\n') ++m_line;
    return c;
}

int JSON_READER::look() {
    if (m_pos == m_end && !refill()) return EOF;
    return static_cast<unsigned char>(*m_pos);
}

// Steps over bytes without get(), so it has to count line ends itself. It stops on the first other
// character without consuming it, or at the end of the input.
void JSON_READER::skip_blanks() {
    do {
        for (; m_pos != m_end; ++m_pos) {
            const char c = *m_pos;
            if (c == '\n') ++m_line;
            else if (c != ' ' && c != '\t' && c != '\r') return;
        }
    } while (refill());
}

void JSON_READER::expect(char c) {
    skip_blanks();
    int got = get();
    if (got != c) {
        if (got == EOF) fail(std::string("unexpected end of file, expected '") + c + "'");
        fail(std::string("expected '") + c + "', found '" + static_cast<char>(got) + "'");
    }
}

void JSON_READER::separator(char close) {
    skip_blanks();
    int got = get();
    if (got == ',') return;
    if (got == EOF) fail(std::string("unexpected end of file, expected ',' or '") + close + "'");
    fail(std::string("expected ',' or '") + close + "', found '" + static_cast<char>(got) + "'");
}

// Judges by the first character alone and consumes only the blanks before it. A word such as "nul"
// therefore counts as NULL_VALUE here and is refused later by read_null().
JSON_READER::TYPE JSON_READER::peek() {
    skip_blanks();
    int c = look();
    switch (c) {
        case EOF: return END;
        case '{': return OBJECT;
        case '[': return ARRAY;
        case '"': return STRING;
        case 't': case 'f': return BOOL;
        case 'n': return NULL_VALUE;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return NUMBER;
            fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
}

void JSON_READER::begin_object() {
    expect('{');
    m_first.push_back(true);
}

bool JSON_READER::next_key(std::string* key) {
    skip_blanks();
    if (look() == '}') {
        get();
        m_first.pop_back();
        return false;
    }
    // The comma is consumed when the next member is asked for, not after the last value. In
    // {"a":1,} the closing brace is looked for before the comma is taken, so the check below meets
    // '}' instead of a quote and fails.
    if (!m_first.back()) separator('}');
    m_first.back() = false;
    skip_blanks();
    if (look() != '"') fail("expected a member name");
    *key = read_string();
    expect(':');
    return true;
}

void JSON_READER::begin_array() {
    expect('[');
    m_first.push_back(true);
}

// Leaves the element itself unread, so the caller must consume one value before the next call. The
// flag on top of m_first belongs to this array only if containers opened inside it were read to
// their end.
bool JSON_READER::next_element() {
    skip_blanks();
    if (look() == ']') {
        get();
        m_first.pop_back();
        return false;
    }
    if (!m_first.back()) separator(']');
    m_first.back() = false;
    return true;
}

std::string JSON_READER::read_string() {
    expect('"');
    std::string s;
    while (true) {
        // A run of plain characters (no quote, escape or control character,
        // so no line end either) in one piece.
        const char* run = plain_run(m_pos, m_end);
        // The run is copied before get(), because get() may refill the block the run points into.
        s.append(m_pos, run);
        m_pos = run;
        int c = get();
        if (c == EOF) fail("unterminated string");
        if (c == '"') return s;
        if (c < 0x20) fail("control character in string");
        // A plain character gets here when the run stopped at the end of a block. With "abcd"
        // split after b, the run gives ab, get() loads the next block and returns c, and the next
        // run gives d.
        if (c != '\\') {
            s.push_back(static_cast<char>(c));
            continue;
        }
        c = get();
        switch (c) {
            case '"': s.push_back('"'); break;
            case '\\': s.push_back('\\'); break;
            case '/': s.push_back('/'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'u': {
                unsigned cp = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = get();
                    cp <<= 4;
                    if (h >= '0' && h <= '9') cp |= h - '0';
                    else if (h >= 'a' && h <= 'f') cp |= h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F') cp |= h - 'A' + 10;
                    else fail("bad \\u escape");
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) fail("surrogate escapes are not supported");
                if (cp < 0x80) s.push_back(static_cast<char>(cp));
                else if (cp < 0x800) {
                    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                } else {
                    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
                break;
            }
            default: fail("bad escape in string");
        }
    }
}

// Collects characters that can occur in a number without checking their order. The callers refuse
// bad text by testing that the conversion used all of it, so "1-2" is gathered whole and then
// fails.
std::string JSON_READER::number_text() {
    if (peek() != NUMBER) fail("expected a number");
    std::string t;
    for (int c = look(); c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
         c = look())
        t.push_back(static_cast<char>(get()));
    return t;
}

double JSON_READER::read_number() {
    std::string t = number_text();
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (*end) fail("bad number '" + t + "'");
    return d;
}

std::int64_t JSON_READER::read_int() {
    std::string t = number_text();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // errno catches values out of range, which is why it is cleared first. A fraction or exponent
    // leaves characters over, so 1.0 and 1e3 are refused too.
    if (*end || errno) fail("expected an integer, found '" + t + "'");
    return v;
}

std::uint64_t JSON_READER::read_uint() {
    std::string t = number_text();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    // The sign needs its own test because strtoull accepts it and wraps: -1 would come back as
    // 18446744073709551615 with no error.
    if (*end || errno || t[0] == '-') fail("expected an unsigned integer, found '" + t + "'");
    return v;
}

bool JSON_READER::read_bool() {
    skip_blanks();
    std::string w;
    while (look() >= 'a' && look() <= 'z') w.push_back(static_cast<char>(get()));
    if (w == "true") return true;
    if (w == "false") return false;
    fail("expected true or false, found '" + w + "'");
}

void JSON_READER::read_null() {
    skip_blanks();
    std::string w;
    while (look() >= 'a' && look() <= 'z') w.push_back(static_cast<char>(get()));
    if (w != "null") fail("expected null, found '" + w + "'");
}

// Parses what it skips, so malformed text still fails and lines are still counted. It calls itself
// once per level of nesting.
void JSON_READER::skip_value() {
    std::string key;
    switch (peek()) {
        case OBJECT:
            begin_object();
            while (next_key(&key)) skip_value();
            break;
        case ARRAY:
            begin_array();
            while (next_element()) skip_value();
            break;
        case STRING: read_string(); break;
        case NUMBER: read_number(); break;
        case BOOL: read_bool(); break;
        case NULL_VALUE: read_null(); break;
        case END: fail("unexpected end of file");
    }
}

void JSON_READER::expect_end() {
    if (peek() != END) fail("text after the end of the document");
}

// ---- writer --------------------------------------------------------------------

void JSON_WRITER::put(char c) {
    if (m_text) m_text->push_back(c);
    else m_stream->put(c);
}

void JSON_WRITER::put(std::string_view s) {
    if (m_text) m_text->append(s);
    else m_stream->write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Copies plain runs whole and escapes the byte that ended each one. Bytes from 0x80 up pass
// unchanged, so UTF-8 text stays as it is.
void JSON_WRITER::put_quoted(std::string_view s) {
    put('"');
    const char* end = s.data() + s.size();
    for (const char* p = s.data();; ++p) {
        const char* run = plain_run(p, end);
        put(std::string_view(p, static_cast<std::size_t>(run - p)));
        if (run == end) break;
        p = run;
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                put(buf);
            }
        }
    }
    put('"');
}

std::string JSON_WRITER::quote(const std::string& s) {
    std::string q;
    JSON_WRITER(q).put_quoted(s);
    return q;
}

// A value right after its key takes no comma, since key() already passed through here. For
// {"a":1,"b":2} the key a clears the object's flag, 1 only resets m_after_key, and the key b finds
// the flag cleared and writes the comma.
void JSON_WRITER::separate() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) put(',');
        m_first.back() = false;
    }
}

JSON_WRITER& JSON_WRITER::begin_object() {
    separate();
    put('{');
    m_first.push_back(true);
    return *this;
}

// Needs an open container, since the flag stack is popped unchecked. The parent's flag was already
// cleared when this object began, so the next sibling gets its comma.
JSON_WRITER& JSON_WRITER::end_object() {
    m_first.pop_back();
    put('}');
    return *this;
}

JSON_WRITER& JSON_WRITER::begin_array() {
    separate();
    put('[');
    m_first.push_back(true);
    return *this;
}

JSON_WRITER& JSON_WRITER::end_array() {
    m_first.pop_back();
    put(']');
    return *this;
}

JSON_WRITER& JSON_WRITER::key(std::string_view name) {
    separate();
    put_quoted(name);
    put(':');
    m_after_key = true;
    return *this;
}

JSON_WRITER& JSON_WRITER::value(std::string_view s) {
    separate();
    put_quoted(s);
    return *this;
}

JSON_WRITER& JSON_WRITER::value(std::int64_t n) {
    separate();
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the length comes from the returned pointer.
    char text[24];
    put(std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text)));
    return *this;
}

JSON_WRITER& JSON_WRITER::value(std::uint64_t n) {
    separate();
    char text[24];
    put(std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text)));
    return *this;
}

JSON_WRITER& JSON_WRITER::value_float(float f) {
    separate();
    char text[32];
    // Nine significant digits tell any two floats apart; 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    put(text);
    return *this;
}

JSON_WRITER& JSON_WRITER::value(bool b) {
    separate();
    put(b ? "true" : "false");
    return *this;
}

JSON_WRITER& JSON_WRITER::null() {
    separate();
    put("null");
    return *this;
}

// Indents by two blanks per open container and leaves m_first alone. Called between two elements,
// it puts the break before the comma that the next element writes.
JSON_WRITER& JSON_WRITER::newline() {
    put('\n');
    put(std::string(m_first.size() * 2, ' '));
    return *this;
}

}  // namespace suite::io
