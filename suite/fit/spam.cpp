// The stand-in debug-instrumentation library's post-fit tap interface.
//
// The LMSC file (JSON) lists the taps of the design:
//   {"taps": [{"port": "<boundary port>", "target": "<output>"}, ...],
//    "refuse": false}
// "port" is the instance name of a boundary port of the design, "target"
// the name of what the tap observes (passed on as written). "refuse" true
// makes the library refuse the design's post-fit tap changes.
#include "suite/fit/spam.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/io/json_stream.h"
#include "suite/msg/msg.h"

namespace {

constexpr int LMSC_FILE_VARIABLE = 1517;
// An LMSC file lists a few taps; anything far larger is not one.
constexpr std::uintmax_t MAX_LMSC_FILE_BYTES = 16u << 20;

// Tells a missing assignment from an empty one: no namespace or no option gives nullopt, while an
// option set to "" gives an empty string. has_lmsc_file() counts the empty string as assigned, but
// spam_lmsc_file_path() treats both cases as no file.
std::optional<std::string> lmsc_file_value() {
    const HDB_NAMESPACE* ns = HDB_NAMESPACE::get_current();
    if (ns == nullptr) return std::nullopt;
    auto option = HDB_DERIVED_OPTION<ACF_VALUE_STRING>::get_single_option(ns, LMSC_FILE_VARIABLE, true);
    if (!option) return std::nullopt;
    return option->get_value();
}

bool has_lmsc_file() { return lmsc_file_value().has_value(); }

// The text goes in as an argument to a fixed format, so a percent sign in a path or port name is
// not part of the format itself.
void post_lmsc_error(const std::string& text) {
    MSG_E msg;
    msg.fill_args("%1!s!", text);
    msg.post();
}

// Gives "" for a null node or one without an instance name; the callers below rely on this instead
// of checking for themselves.
std::string node_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node != nullptr ? node->get_instance_name() : nullptr;
    return name != nullptr ? name->get_short_hpath() : std::string();
}

struct LMSC_FILE_CONTENT {
    std::vector<suite::SPAM_NAMED_TAP> taps;
    bool refuse = false;
};

// Reads the file; false with the reason ("<file>:<line>: <why>" for text
// that is not an LMSC file) otherwise.
bool read_lmsc_file(const std::string& path, LMSC_FILE_CONTENT* content, std::string* error) {
    std::error_code ec;
    // The overloads taking an error_code are used because these checks stand outside the try block
    // below, and failures must come back through *error.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        *error = path + ": cannot read the file: it does not exist";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *error = path + ": cannot read the file: not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Checked before the file is opened, so an oversized one is never loaded. A file of exactly
    // 16777216 bytes still passes.
    if (ec || size > MAX_LMSC_FILE_BYTES) {
        *error = path + ": cannot read the file: " + (ec ? ec.message() : std::string("larger than 16 MiB"));
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on text, not on in, so it passes this test and reaches the
    // JSON reader as an empty body.
    if (in.bad()) {
        *error = path + ": cannot read the file";
        return false;
    }
    const std::string body = text.str();
    try {
        // The reader gets a view of body, which therefore has to outlive it. Format errors raised
        // through fail() end up in the catch below, where their text becomes *error.
        suite::io::JSON_READER r(std::string_view(body), path);
        if (r.peek() != suite::io::JSON_READER::OBJECT) r.fail("an LMSC file is a JSON object");
        r.begin_object();
        std::string key;
        bool seen_taps = false;
        while (r.next_key(&key)) {
            if (key == "refuse") {
                if (r.peek() != suite::io::JSON_READER::BOOL) r.fail("\"refuse\" must be true or false");
                content->refuse = r.read_bool();
            } else if (key == "taps") {
                // Set before the elements are read, so {"taps": []} is a valid file with no taps,
                // whereas {} is rejected after the loop.
                seen_taps = true;
                if (r.peek() != suite::io::JSON_READER::ARRAY) r.fail("\"taps\" must be an array");
                r.begin_array();
                // The index serves only the error texts and starts at 0: the second tap is
                // reported as taps[1].
                for (std::size_t entry = 0; r.next_element(); ++entry) {
                    const std::string where = "taps[" + std::to_string(entry) + "]";
                    if (r.peek() != suite::io::JSON_READER::OBJECT) r.fail(where + " must be an object");
                    r.begin_object();
                    suite::SPAM_NAMED_TAP tap;
                    bool has_port = false, has_target = false;
                    std::string member;
                    while (r.next_key(&member)) {
                        // Rejecting other names here is what lets the two assignments below treat
                        // anything but "port" as "target".
                        if (member != "port" && member != "target") r.fail(where + ": unknown member \"" + member + "\"");
                        if (r.peek() != suite::io::JSON_READER::STRING) r.fail(where + ": \"" + member + "\" must be a string");
                        (member == "port" ? tap.bp_name : tap.target) = r.read_string();
                        (member == "port" ? has_port : has_target) = true;
                    }
                    if (!has_port || !has_target || tap.bp_name.empty() || tap.target.empty())
                        r.fail(where + " needs a non-empty \"port\" and \"target\"");
                    // Taps go straight into *content, so a later error leaves the earlier ones
                    // there; the content is meaningful only when the function returns true.
                    content->taps.push_back(std::move(tap));
                }
            } else {
                r.fail("unknown member \"" + key + "\"");
            }
        }
        r.expect_end();
        if (!seen_taps) {
            *error = path + ": no \"taps\" member";
            return false;
        }
    } catch (const suite::io::JSON_ERROR& e) {
        *error = e.what();
        return false;
    }
    return true;
}

class SPAM_FACADE final : public SPAM_FACADE_IF {
public:
    // Takes the wanted taps from the script or the LMSC file, applies a refusal, then turns port
    // names into nodes. The result is all or nothing: *taps is filled only when each entry has
    // found its port. *ok is set on every path, and true with an empty list means there is nothing
    // to tap.
    void get_post_fit_taps(std::vector<SPAM_TAP>* taps, const std::vector<CDB_ATOM_NODE*>& boundary_ports,
                           bool lumiscope_or_multitap, bool* ok) override {
        suite::record("SPAM_FACADE_IF::get_post_fit_taps", boundary_ports.size(), lumiscope_or_multitap);
        // Emptied first, so that the early returns do not leave a caller's old taps in place.
        taps->clear();
        suite::SPAM_STATE& state = suite::spam_state();
        LMSC_FILE_CONTENT content;
        std::string source;  // what a refusal names
        // Tests whether a list was scripted, not whether it has entries: a scripted empty list
        // means no taps, and the file is not read.
        if (state.scripted_taps) {
            content.taps = *state.scripted_taps;
            content.refuse = state.scripted_refuse;
            source = "scripted taps";
        } else {
            const std::string path = suite::spam_lmsc_file_path();
            source = "LMSC file " + path;
            std::string error;
            if (path.empty()) {
                // Asked without an LMSC file: nothing to tap.
                *ok = true;
                return;
            }
            if (!read_lmsc_file(path, &content, &error)) {
                post_lmsc_error("LMSC file " + error);
                *ok = false;
                return;
            }
            // Either side can refuse; a file with "refuse" false does not lift a scripted refusal.
            content.refuse = content.refuse || state.scripted_refuse;
        }
        // Comes before the port lookup, so a refused design gets this one message and none about
        // unknown ports.
        if (content.refuse) {
            post_lmsc_error(source + ": entry \"refuse\": post-fit tap changes to this design are refused");
            *ok = false;
            return;
        }
        std::unordered_map<std::string, CDB_ATOM_NODE*> by_name;
        for (CDB_ATOM_NODE* port : boundary_ports) {
            const std::string name = node_name(port);
            // Unnamed ports cannot be asked for and are left out. emplace() keeps the first port
            // if a name occurs twice.
            if (!name.empty()) by_name.emplace(name, port);
        }
        // Collected apart from *taps so that a failing entry cannot leave a partial list behind.
        std::vector<SPAM_TAP> found;
        for (std::size_t i = 0; i < content.taps.size(); ++i) {
            const suite::SPAM_NAMED_TAP& tap = content.taps[i];
            auto it = by_name.find(tap.bp_name);
            // One unknown name fails the whole request. With ports a and b and taps on a and c,
            // taps[1] is reported, *ok becomes false and *taps stays empty.
            if (it == by_name.end()) {
                post_lmsc_error(source + ": entry taps[" + std::to_string(i) + "]: no boundary port named '" +
                                tap.bp_name + "'");
                *ok = false;
                return;
            }
            found.push_back(SPAM_TAP{it->second, tap.target});
        }
        *taps = std::move(found);
        *ok = true;
    }

    // Keeps the results twice: as a list in the shared state and as one journal line, such as
    // "a=1, null=0" for a connected port a and an unconnected result without a port.
    bool report_post_fit_taps(const std::vector<SPAM_CONNECTION_RESULT>& results) override {
        std::vector<suite::SPAM_REPORTED_TAP> report;
        std::string listed;
        for (const SPAM_CONNECTION_RESULT& r : results) {
            report.push_back(suite::SPAM_REPORTED_TAP{node_name(r.bp_node), r.connected});
            if (!listed.empty()) listed += ", ";
            listed += (report.back().bp_name.empty() ? std::string("null") : report.back().bp_name) + "=" +
                      (r.connected ? "1" : "0");
        }
        suite::record("SPAM_FACADE_IF::report_post_fit_taps", listed);
        // Stored before the script is asked, so the report is kept even when the scripted answer
        // is false.
        suite::spam_state().reports.push_back(std::move(report));
        return suite::script_bool("SPAM_FACADE_IF::report_post_fit_taps", true);
    }
};

}  // namespace

namespace suite {

SPAM_STATE& spam_state() { return world_slot<SPAM_STATE>(); }

std::string spam_lmsc_file_path() {
    const std::optional<std::string> value = lmsc_file_value();
    if (!value || value->empty()) return {};
    // With project folder /work, the value taps.json becomes /work/taps.json. Existence is not
    // checked here; read_lmsc_file() does that.
    const std::filesystem::path file(*value);
    const KHD_ROOT* root = KHD_ROOT::get();
    if (file.is_absolute() || root == nullptr || root->get_project_dir().empty()) return file.string();
    return (std::filesystem::path(root->get_project_dir()) / file).string();
}

}  // namespace suite

SPAM_FACTORY::SPAM_FACTORY() { suite::journal_add("SPAM_FACTORY::SPAM_FACTORY()"); }
SPAM_FACTORY::~SPAM_FACTORY() { suite::journal_add("SPAM_FACTORY::~SPAM_FACTORY()"); }

// Looks only at the assignment in the current namespace, not at the facade argument or the file,
// so a path to a missing file still answers true and fails later in get_post_fit_taps().
bool SPAM_FACTORY::is_spam_needed(CMP_FACADE*) {
    return suite::record_bool("SPAM_FACTORY::is_spam_needed", has_lmsc_file());
}

bool SPAM_FACTORY::lumiscope_or_multitap_enabled(CMP_FACADE*) {
    return suite::record_bool("SPAM_FACTORY::lumiscope_or_multitap_enabled", has_lmsc_file());
}

SPAM_FACADE_IF* SPAM_FACTORY::create_facade(HDB_NAMESPACE*, CMP_FACADE*) {
    // Asked on every call, so a scripted false gives null even when a facade already exists; that
    // facade is kept for later calls.
    if (!suite::record_bool("SPAM_FACTORY::create_facade", true)) return nullptr;
    // Made on first use and owned by the factory: callers must not delete the pointer or use it
    // after the factory is gone.
    if (!m_facade) m_facade = std::make_unique<SPAM_FACADE>();
    return m_facade.get();
}
