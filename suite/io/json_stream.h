#pragma once
// Streaming JSON: a pull reader that knows its line, and a writer. Design
// and snapshot files are read and written with these, without building a
// document tree, so that million-atom designs stay within memory.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace suite::io {

// "<file>:<line>: <reason>"
struct JSON_ERROR : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class JSON_READER {
public:
    enum TYPE { END, OBJECT, ARRAY, STRING, NUMBER, BOOL, NULL_VALUE };

    // Reads the stream in blocks of its own, so the stream's position
    // afterwards is not where the document ended.
    JSON_READER(std::istream& in, std::string file);
    // Reads the text in place; it must outlive the reader.
    JSON_READER(std::string_view text, std::string file);

    TYPE peek();  // type of the next value
    int line() const { return m_line; }

    void begin_object();
    // Next member name; false (and the object closed) at its end.
    bool next_key(std::string* key);
    void begin_array();
    // True when another element follows; false (and the array closed) at its end.
    bool next_element();

    std::string read_string();
    double read_number();
    std::int64_t read_int();
    std::uint64_t read_uint();
    bool read_bool();
    void read_null();
    void skip_value();
    // Checks that only blanks follow the top-level value.
    void expect_end();

    [[noreturn]] void fail(const std::string& reason) const;

private:
    int get();
    int look();
    bool refill();
    void skip_blanks();
    void expect(char c);
    void separator(char close);
    std::string number_text();

    std::istream* m_in = nullptr;  // null when reading a text in place
    std::unique_ptr<char[]> m_block;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    std::string m_file;
    int m_line = 1;
    // One flag per open container: true until its first element was read.
    std::vector<char> m_first;
};

class JSON_WRITER {
public:
    explicit JSON_WRITER(std::ostream& out) : m_stream(&out) {}
    // Appends to the text.
    explicit JSON_WRITER(std::string& out) : m_text(&out) {}

    JSON_WRITER& begin_object();
    JSON_WRITER& end_object();
    JSON_WRITER& begin_array();
    JSON_WRITER& end_array();
    JSON_WRITER& key(std::string_view name);
    JSON_WRITER& value(const std::string& s) { return value(std::string_view(s)); }
    JSON_WRITER& value(const char* s) { return value(std::string_view(s)); }
    JSON_WRITER& value(std::string_view s);
    JSON_WRITER& value(std::int64_t n);
    JSON_WRITER& value(std::uint64_t n);
    JSON_WRITER& value(int n) { return value(static_cast<std::int64_t>(n)); }
    JSON_WRITER& value(unsigned n) { return value(static_cast<std::uint64_t>(n)); }
    JSON_WRITER& value(bool b);
    // A float, with the digits that read back the same float.
    JSON_WRITER& value_float(float f);
    JSON_WRITER& null();
    // Starts a new line at the current depth (for readable files).
    JSON_WRITER& newline();

    static std::string quote(const std::string& s);

private:
    void separate();
    void put(char c);
    void put(std::string_view s);
    void put_quoted(std::string_view s);
    std::ostream* m_stream = nullptr;
    std::string* m_text = nullptr;
    std::vector<char> m_first;
    bool m_after_key = false;
};

}  // namespace suite::io
