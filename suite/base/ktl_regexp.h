#pragma once
// KTL_REGEXP: the container library's regular expression (ECMAScript syntax),
// compiled out of line in the suite library so that a library using it
// holds no regex template code of its own. A pattern that does not compile
// is the internal error "bad regular expression <pattern>" (SUITE).
#include <memory>
#include <string>

class KTL_REGEXP {
public:
    explicit KTL_REGEXP(const std::string& pattern);
    ~KTL_REGEXP();
    KTL_REGEXP(const KTL_REGEXP&) = delete;
    KTL_REGEXP& operator=(const KTL_REGEXP&) = delete;

    // A match that begins at the first character (it need not reach the end).
    bool match(const std::string& text);
    // A match anywhere in the text.
    bool search(const std::string& text);
    // The pattern's marked sub-expressions, whatever matched.
    unsigned groups() const;
    // Group n of the last successful match or search (0 the whole match);
    // "" for a group that took part in no match or after a failed one.
    std::string group(unsigned n) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};
