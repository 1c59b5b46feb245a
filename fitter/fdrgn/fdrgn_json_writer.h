#pragma once
// Writer of JSON values as indented text: one member or element per line,
// indented by tabs. The top-level object is written by calling visit_object
// directly. The output is always valid JSON: member names are escaped like
// strings, control characters are escaped, and numbers that are not finite
// are written as null.
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "suite/base/json_value.h"

namespace json {

class Writer : public ConstVisitor {
public:
    // The stream is not owned.
    explicit Writer(std::ostream& out) : m_out(out) {}
    ~Writer() override {}

    void visit_null(const Null& value) override;
    void visit_boolean(const Boolean& value) override;
    void visit_string(const String& value) override;
    void visit_number(const Number& value) override;
    void visit_object(const Object& value) override;
    void visit_array(const Array& value) override;

private:
    // An object's members or an array's elements, one a line and one tab
    // deeper than the brackets; with none, the two brackets alone.
    template <class WRITE_ITEM>
    void write_block(char open, char close, std::size_t count, const WRITE_ITEM& write_item);
    void write_escaped(const std::string& text);
    void write_indent();
    void line_break();

    std::ostream& m_out;
    std::uint32_t m_depth = 0;
};

}  // namespace json
