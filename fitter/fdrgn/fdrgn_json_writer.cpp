/*
 * Turns a tree of JSON values into text by double dispatch: each object member or array element is
 * asked to accept this writer, which leads back to the matching visit method. Objects and arrays
 * share one block routine for brackets, commas and indentation, and a depth counter carries the
 * nesting level through the recursive calls. Member names and string values share one escaping
 * routine.
 */
#include "fitter/fdrgn/fdrgn_json_writer.h"

#include <cmath>
#include <iomanip>

namespace json {

void Writer::visit_null(const Null&) { m_out << "null"; }

void Writer::visit_boolean(const Boolean& value) { m_out << (value.value() ? "true" : "false"); }

void Writer::visit_string(const String& value) { write_escaped(value.value()); }

void Writer::visit_number(const Number& value) {
    const double d = value.value();
    // JSON has no NaN or infinity.
    if (!std::isfinite(d)) {
        m_out << "null";
        return;
    }
    // The stream belongs to the caller, so its precision is put back afterwards. A double needs 17
    // significant digits to be read back unchanged and 20 covers that; with default formatting 0.1
    // comes out as 0.10000000000000000555.
    const std::streamsize old_precision = m_out.precision(20);
    m_out << d;
    m_out.precision(old_precision);
}

void Writer::visit_object(const Object& value) {
    write_block('{', '}', value.size(), [&](std::size_t i) {
        write_escaped(value.name(i));
        m_out << " : ";
        value.value(i).accept(*this);
    });
}

void Writer::visit_array(const Array& value) {
    write_block('[', ']', value.size(), [&](std::size_t i) { value[i].accept(*this); });
}

template <class WRITE_ITEM>
void Writer::write_block(char open, char close, std::size_t count, const WRITE_ITEM& write_item) {
    if (count == 0) {
        m_out << open << close;
        return;
    }
    m_out << open;
    line_break();
    ++m_depth;
    for (std::size_t i = 0; i < count; ++i) {
        write_indent();
        write_item(i);
        if (i + 1 < count) m_out << ',';
        line_break();
    }
    --m_depth;
    write_indent();
    m_out << close;
}

void Writer::write_escaped(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    m_out << '"';
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the u < 0x20 test
        // below. As unsigned values they go out unchanged, which keeps UTF-8 text whole.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (u) {
            case '\b':
                m_out << "\\b";
                break;
            case '\t':
                m_out << "\\t";
                break;
            case '\n':
                m_out << "\\n";
                break;
            case '\f':
                m_out << "\\f";
                break;
            case '\r':
                m_out << "\\r";
                break;
            case '"':
                m_out << "\\\"";
                break;
            case '\\':
                m_out << "\\\\";
                break;
            default:
                if (u < 0x20)
                    m_out << "\\u00" << HEX[u >> 4] << HEX[u & 0xF];
                else
                    m_out << c;
        }
    }
    m_out << '"';
}

void Writer::write_indent() {
    for (std::uint32_t i = 0; i < m_depth; ++i) m_out << '\t';
}

void Writer::line_break() { m_out << std::endl; }

}  // namespace json
