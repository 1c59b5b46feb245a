// The stand-in debug-instrumentation library's post-fit tap interface.
#include "suite/fit/spam.h"

namespace {

class SPAM_FACADE final : public SPAM_FACADE_IF {
public:
    void get_post_fit_taps(std::vector<SPAM_TAP>* taps, const std::vector<CDB_ATOM_NODE*>&, bool, bool* ok) override {
        taps->clear();
        *ok = true;
    }
    bool report_post_fit_taps(const std::vector<SPAM_CONNECTION_RESULT>&) override { return true; }
};

}  // namespace

SPAM_FACTORY::SPAM_FACTORY() = default;
SPAM_FACTORY::~SPAM_FACTORY() = default;

bool SPAM_FACTORY::is_spam_needed(CMP_FACADE*) { return false; }

bool SPAM_FACTORY::lumiscope_or_multitap_enabled(CMP_FACADE*) { return false; }

SPAM_FACADE_IF* SPAM_FACTORY::create_facade(HDB_NAMESPACE*, CMP_FACADE*) {
    if (!m_facade) m_facade = std::make_unique<SPAM_FACADE>();
    return m_facade.get();
}
