#pragma once
// The debug-instrumentation library's post-fit tap interface: which taps a
// design asks for (from its LMSC file) and the report of what the fitter
// connected.
//
// Recording, scriptable: every call is journalled. Unscripted, the static
// queries answer whether the project has an LMSC_FILE assignment, the
// facade's first operation reads the taps from that file and its second
// keeps the list it gets (suite::spam_state()). Tests script the answers
// through suite::spam_state() (scripted taps instead of the file, a refusal)
// and script("SPAM_FACTORY::<query>", {...}) for the static queries and
// create_facade.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/base/world.h"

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
    // slot 1: the taps to make among the given boundary ports; *ok false
    // when the library refuses the design's tap changes.
    virtual void get_post_fit_taps(std::vector<SPAM_TAP>* taps, const std::vector<CDB_ATOM_NODE*>& boundary_ports,
                                   bool lumiscope_or_multitap, bool* ok) = 0;
    // slot 2: writes the library's reports from the fitter's results.
    virtual bool report_post_fit_taps(const std::vector<SPAM_CONNECTION_RESULT>& results) = 0;
};

// Its construction and destruction are journalled; its facade ends with it.
// Not a ledger entry: the tap flow keeps its factory for the life of the
// library, past a host's report of objects left alive.
class SPAM_FACTORY {
public:
    SPAM_FACTORY();
    virtual ~SPAM_FACTORY();
    SPAM_FACTORY(const SPAM_FACTORY&) = delete;
    SPAM_FACTORY& operator=(const SPAM_FACTORY&) = delete;

    // Whether the design has post-fit taps to process: the project has an
    // LMSC_FILE assignment. Journal "SPAM_FACTORY::is_spam_needed()".
    static bool is_spam_needed(CMP_FACADE* cmp);
    // The same answer. Journal "SPAM_FACTORY::lumiscope_or_multitap_enabled()".
    static bool lumiscope_or_multitap_enabled(CMP_FACADE* cmp);
    // Valid while the factory lives; the same facade on every call. Journal
    // "SPAM_FACTORY::create_facade()"; a scripted false gives null.
    SPAM_FACADE_IF* create_facade(HDB_NAMESPACE* name_space, CMP_FACADE* cmp);

private:
    std::unique_ptr<SPAM_FACADE_IF> m_facade;
};

namespace suite {

// A tap as a test scripts it, or as the library reported it back: the
// boundary port by its instance name (hierarchical path).
struct SPAM_NAMED_TAP {
    std::string bp_name;
    std::string target;
};
struct SPAM_REPORTED_TAP {
    std::string bp_name;  // "" for a result without a port
    bool connected = false;
};

// The stand-in library's state, in a world slot.
struct SPAM_STATE {
    // Scripted answer of get_post_fit_taps, taken instead of the LMSC file:
    // the ports are looked up by name among the ports given, as the file's.
    std::optional<std::vector<SPAM_NAMED_TAP>> scripted_taps;
    // Scripted refusal of the design's tap changes (the file's "refuse").
    bool scripted_refuse = false;
    // Every list report_post_fit_taps got, in call order.
    std::vector<std::vector<SPAM_REPORTED_TAP>> reports;
};
SPAM_STATE& spam_state();

// The LMSC file of the open project: the LMSC_FILE assignment's value,
// relative to the project folder (an absolute path as it is; a project in
// memory: relative to the current folder). "" without the assignment.
std::string spam_lmsc_file_path();

}  // namespace suite
