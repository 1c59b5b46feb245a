// LUT masks from Boolean equations.
#include <cstdint>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"

namespace {

// Recursive descent over the text; each value is the truth table of the
// sub-expression over all six inputs (64 rows). Nesting is bounded so a
// long text cannot exhaust the stack.
class EQUATION_PARSER {
public:
    // Keeps a reference to the text, not a copy, so the text must outlive the parser.
    explicit EQUATION_PARSER(const std::string& text) : m_text(text) {}

    // Writes the results only after the whole text is read; on failure the caller's values stay as
    // they were.
    bool parse(std::uint64_t* table, int* highest_input) {
        std::uint64_t value = 0;
        if (!parse_or(&value)) return false;
        skip_blanks();
        // Text left over after a complete expression, as in "A B", makes the equation invalid.
        if (m_at != m_text.size()) return false;
        *table = value;
        *highest_input = m_highest;
        return true;
    }

private:
    // The rows where input k is 1.
    static std::uint64_t input_table(int k) {
        // For k = 0 the odd rows are set, so the lowest byte is 0xAA; k = 1 gives 0xCC and k = 2
        // gives 0xF0.
        std::uint64_t t = 0;
        for (unsigned row = 0; row < 64; ++row)
            if ((row >> k) & 1u) t |= std::uint64_t{1} << row;
        return t;
    }
    void skip_blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) ++m_at;
    }
    bool take(char c) {
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Each level calls the next tighter one, so the order of binding is !, &, ^, |. "A|B&C" reads
    // as A|(B&C), and operators of one level group from the left.
    bool parse_or(std::uint64_t* out) {
        if (!parse_xor(out)) return false;
        while (take('|')) {
            std::uint64_t rhs = 0;
            if (!parse_xor(&rhs)) return false;
            *out |= rhs;
        }
        return true;
    }
    bool parse_xor(std::uint64_t* out) {
        if (!parse_and(out)) return false;
        while (take('^')) {
            std::uint64_t rhs = 0;
            if (!parse_and(&rhs)) return false;
            *out ^= rhs;
        }
        return true;
    }
    bool parse_and(std::uint64_t* out) {
        if (!parse_not(out)) return false;
        while (take('&')) {
            std::uint64_t rhs = 0;
            if (!parse_not(&rhs)) return false;
            *out &= rhs;
        }
        return true;
    }
    bool parse_not(std::uint64_t* out) {
        if (take('!')) {
            // Negations and parentheses share one depth count. A failed parse is abandoned as a
            // whole, so the count need not be restored on this exit.
            if (++m_depth > 256) return false;
            const bool ok = parse_not(out);
            --m_depth;
            *out = ~*out;
            return ok;
        }
        return parse_primary(out);
    }
    bool parse_primary(std::uint64_t* out) {
        if (take('(')) {
            if (++m_depth > 256) return false;
            const bool ok = parse_or(out) && take(')');
            --m_depth;
            return ok;
        }
        skip_blanks();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        // Just the capital letters A to F name inputs; an empty operand, as in "A&", has already
        // failed above.
        if (c < 'A' || c > 'F') return false;
        ++m_at;
        const int k = c - 'A';
        // Holds the highest letter's place counted from one, not the number of letters used: "A&C"
        // gives 3 though B is absent.
        if (k + 1 > m_highest) m_highest = k + 1;
        *out = input_table(k);
        return true;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
    int m_highest = 0;
    int m_depth = 0;
};

}  // namespace

bool CDB_LUTMASK::set_equation(const std::string& equation, bool fit_inputs) {
    std::uint64_t table = 0;
    int highest = 0;
    if (!EQUATION_PARSER(equation).parse(&table, &highest)) return false;
    // With fit_inputs, "A&C" becomes a 3-input mask: the low bytes 0xAA and 0xF0 give 0xA0, and
    // set_value drops the rows above 8. Without it the mask keeps all six inputs.
    const int count = fit_inputs ? (highest > 0 ? highest : 1) : 6;
    set_value(static_cast<std::uint8_t>(count), table);
    return true;
}
