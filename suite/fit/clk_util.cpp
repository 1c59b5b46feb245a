#include "suite/fit/clk_util.h"

#include <cctype>
#include <climits>

namespace CLK {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skip_blanks(const std::string& text, std::size_t* pos) {
    while (*pos < text.size() && is_blank(text[*pos])) ++*pos;
}

// One part: the letter (either case) right before its decimal number, which
// must fit an int; blanks may stand before the part.
bool read_part(const std::string& text, std::size_t* pos, char letter, int* value) {
    skip_blanks(text, pos);
    if (*pos >= text.size() || std::toupper(static_cast<unsigned char>(text[*pos])) != letter) return false;
    ++*pos;
    long long v = 0;
    const std::size_t first_digit = *pos;
    for (; *pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos])); ++*pos) {
        v = v * 10 + (text[*pos] - '0');
        if (v > INT_MAX) return false;
    }
    if (*pos == first_digit) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

KTL::BBOX<2, int> parse_string_into_xy(const std::string& text, const DEV_DEVICE*) {
    const KTL::BBOX<2, int> invalid(1, 1, 0, 0);
    std::size_t pos = 0;
    int x1 = 0, y1 = 0;
    if (!read_part(text, &pos, 'X', &x1) || !read_part(text, &pos, 'Y', &y1)) return invalid;
    skip_blanks(text, &pos);
    if (pos == text.size()) return KTL::BBOX<2, int>(x1, y1, x1, y1);
    int x2 = 0, y2 = 0;
    if (!read_part(text, &pos, 'X', &x2) || !read_part(text, &pos, 'Y', &y2)) return invalid;
    skip_blanks(text, &pos);
    // The corners as given: a reversed box stays reversed for the caller to see.
    return pos == text.size() ? KTL::BBOX<2, int>(x1, y1, x2, y2) : invalid;
}

}  // namespace CLK
