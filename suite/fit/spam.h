#pragma once
// The debug-instrumentation library's post-fit tap interface: which taps a
// design asks for (from its LMSC file) and the report of what the fitter
// connected.
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CMP_FACADE;
class HDB_NAMESPACE;

// One tap the library asks for: the boundary port it enters and the name of
// the output terminal it observes.
struct SPAM_TAP {
    CDB_ATOM_NODE* bp_node = nullptr;
    std::string target;
};

// What the fitter made of one tap.
struct SPAM_CONNECTION_RESULT {
    CDB_ATOM_NODE* bp_node = nullptr;
    bool connected = false;
};

class SPAM_FACADE_IF {
public:
    virtual ~SPAM_FACADE_IF() = default;
    // The taps to make among the given boundary ports; *ok false when the
    // library refuses the design's tap changes.
    virtual void get_post_fit_taps(std::vector<SPAM_TAP>* taps, const std::vector<CDB_ATOM_NODE*>& boundary_ports,
                                   bool lumiscope_or_multitap, bool* ok) = 0;
    // Writes the library's reports from the fitter's results.
    virtual bool report_post_fit_taps(const std::vector<SPAM_CONNECTION_RESULT>& results) = 0;
};

class SPAM_FACTORY {
public:
    SPAM_FACTORY();
    ~SPAM_FACTORY();
    SPAM_FACTORY(const SPAM_FACTORY&) = delete;
    SPAM_FACTORY& operator=(const SPAM_FACTORY&) = delete;

    // Whether the design has post-fit taps to process.
    static bool is_spam_needed(CMP_FACADE* cmp);
    static bool lumiscope_or_multitap_enabled(CMP_FACADE* cmp);
    // Valid while the factory lives.
    SPAM_FACADE_IF* create_facade(HDB_NAMESPACE* name_space, CMP_FACADE* cmp);

private:
    std::unique_ptr<SPAM_FACADE_IF> m_facade;
};
