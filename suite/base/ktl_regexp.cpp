/*
 * Keeps a compiled std::regex and its latest result behind a private struct. The constructor
 * compiles the pattern once, match and search replace the stored result, and group reads from it.
 */
#include "suite/base/ktl_regexp.h"

#include <regex>

#include "h/korvane_check_sys.h"

struct KTL_REGEXP::IMPL {
    std::regex expression;
    std::smatch last;
    std::string text;  // the matched text, which the groups point into
};

KTL_REGEXP::KTL_REGEXP(const std::string& pattern) : m_impl(std::make_unique<IMPL>()) {
    try {
        m_impl->expression = std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        KORVANE_FAIL_IN("SUITE", "bad regular expression " + pattern);
    }
}

KTL_REGEXP::~KTL_REGEXP() = default;

bool KTL_REGEXP::match(const std::string& text) {
    // The result holds iterators into the searched string, so the text is copied first; group can
    // then be called after the caller's string is gone.
    m_impl->text = text;
    return std::regex_search(m_impl->text, m_impl->last, m_impl->expression,
                             std::regex_constants::match_continuous);
}

bool KTL_REGEXP::search(const std::string& text) {
    m_impl->text = text;
    return std::regex_search(m_impl->text, m_impl->last, m_impl->expression);
}

unsigned KTL_REGEXP::groups() const { return static_cast<unsigned>(m_impl->expression.mark_count()); }

std::string KTL_REGEXP::group(unsigned n) const {
    // With (a)|(b) on "b", group 1 exists but is unmatched and gives "".
    if (m_impl->last.empty() || n >= m_impl->last.size() || !m_impl->last[n].matched) return std::string();
    return m_impl->last[n].str();
}
