// The suite's rapid-recompile package (load_package rapid_recompile):
// one command, `rr <word> ...`, driven one step at a time by the fitter's
// rapid-recompile run. It journals every call in the recompile state and
// answers from the state's script (suite/fit/rapid_recompile.h):
//   queries (pre_check, get_info ksyn_skipped, check <what>, legalize)
//       answer the next scripted answer, else 1 ("get_info ksyn_skipped"
//       0 for a changed partition);
//   a scripted failure makes a command answer TCL_ERROR with its text;
//   "rr commit" removes the scripted atoms (with their routing) and creates
//       the scripted ones in the top netlist, placed and connected; their
//       connections stay unrouted ("rr legalize" routes nothing);
//   the other words do nothing else. Nothing is merged or routed.
#include <tcl.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/io/json_stream.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"

namespace {

// A word missing here is refused by rr_cmd, though its call is already in the journal by then.
const std::set<std::string>& known_words() {
    static const std::set<std::string> words = {
        "pre_check",      "init",        "init_partition", "debug_dump",       "get_info",
        "diff_netlist",   "check",       "insert_fibs",    "diff_clouds",      "replace_clouds_and_sweep",
        "remove_fibs",    "extract_placement_hints",       "commit_partition", "commit",
        "legalize"};
    return words;
}

// Needs at least one word. "get_info" counts only in its exact two-word form; with other arguments
// it falls through rr_cmd and succeeds with an empty result.
bool is_query(const std::vector<std::string>& words) {
    const std::string& w = words[0];
    return w == "pre_check" || w == "legalize" || w == "check" ||
           (w == "get_info" && words.size() == 2 && words[1] == "ksyn_skipped");
}

// Returns TCL_ERROR so that callers can set the result and leave in one statement.
int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("Error: rr: " + text).c_str(), -1));
    return TCL_ERROR;
}

// Null as soon as the root, the design or the top partition is absent; commit reports that as "no
// design".
CDB_ATOM_NETLIST* top_netlist() {
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    KHD_PARTITION* partition = design != nullptr ? design->get_top_partition() : nullptr;
    return partition != nullptr ? partition->get_netlist() : nullptr;
}

// "<atom>/<port>[<index>]" split; false when it has not that form.
bool split_source(const std::string& source, std::string* atom, std::string* port, std::uint16_t* index) {
    // The last slash splits, so atom paths may hold slashes themselves: "a/b/q[3]" gives atom
    // "a/b", port "q" and index 3. The outputs are written only once the whole form has passed.
    const std::size_t slash = source.rfind('/');
    const std::size_t open = source.rfind('[');
    if (slash == std::string::npos || open == std::string::npos || open < slash || source.back() != ']') return false;
    const std::string digits = source.substr(open + 1, source.size() - open - 2);
    // Five digits at most keep stoul in range; a value such as 70000 passes here and is refused by
    // the 16-bit check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::stoul(digits);
    if (value > 0xFFFF) return false;
    *atom = source.substr(0, slash);
    *port = source.substr(slash + 1, open - slash - 1);
    *index = static_cast<std::uint16_t>(value);
    return true;
}

// A site by name, or by its place gid in decimal.
bool find_site(const DEV_DEVICE* device, const std::string& text, DEV_LOCATION_PARSE* site) {
    if (device == nullptr) return false;
    // The text must not be empty, as stoul would throw on it; commit tests that before calling.
    // Digits longer than ten characters are tried as a site name instead.
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 10) {
        const unsigned long gid = std::stoul(text);
        const DYGR_PLACE_INFO* place = device->get_place_info();
        // The bound is tested before the gid is used to ask about the place.
        if (gid >= place->get_gid_count() || place->is_block(static_cast<DEV_GID>(gid))) return false;
        site->gid = static_cast<DEV_GID>(gid);
        site->element = place->get_element(site->gid);
        return true;
    }
    return device->get_die_info()->parse_location(text, site) && site->kind == 1 &&
           site->gid != DEV_ILLEGAL_GLOBAL_ID;
}

// The scripted removals and creations. Everything is resolved before the
// netlist changes, so a bad script changes nothing.
int commit(Tcl_Interp* interp, const suite::RR_SCRIPT& script) {
    CDB_ATOM_NETLIST* netlist = top_netlist();
    if (netlist == nullptr) return fail(interp, "commit: no design");
    // Names of the design (a pin before its virtual I/O of the same name
    // is found second: atoms first).
    std::unordered_map<std::string, CDB_ATOM_NODE*> by_name;
    // When two nodes share a path, one that is not a port replaces a port already entered;
    // otherwise the first one stays.
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        auto [it, inserted] = by_name.emplace(node->get_string_hpath(), node);
        if (!inserted && it->second->is_port() && !node->is_port()) it->second = node;
    }
    std::vector<CDB_ATOM_NODE*> removed;
    for (const std::string& name : script.remove) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return fail(interp, "commit: no atom \"" + name + "\" to remove");
        removed.push_back(it->second);
        // Taking the name out lets a created atom reuse it, makes a second removal of the same
        // name fail, and keeps removed atoms from being found as sources.
        by_name.erase(it);
    }
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    struct MADE {
        CDB_ATOM_NODE* node;
        DEV_LOCATION_PARSE location;
    };
    // Filled in the order of script.create, so that index i below names the same atom in both
    // lists.
    std::vector<MADE> made;
    for (const suite::RR_ATOM& atom : script.create) {
        CDB_ATOM_KIND kind;
        if (!cdb_vocabulary_kind_by_name(atom.kind, &kind))
            return fail(interp, "commit: unknown atom kind \"" + atom.kind + "\" of " + atom.name);
        if (atom.name.empty() || by_name.count(atom.name) != 0)
            return fail(interp, "commit: the name \"" + atom.name + "\" is empty or taken");
        // An atom without a location keeps this default value; its gid decides further down
        // whether the node is placed.
        DEV_LOCATION_PARSE location;
        if (!atom.location.empty() && !find_site(device, atom.location, &location))
            return fail(interp, "commit: no site \"" + atom.location + "\" for " + atom.name);
        // The node is only made and named here; add_node follows after the inputs have been
        // resolved too.
        CDB_ATOM_NODE* node = CDB_ATOM_FACTORY::create_node(kind, netlist);
        node->set_instance_name(HDB_INSTANCE_NAME::intern(atom.name));
        // Entering the new name catches duplicates within the script and lets created atoms use
        // each other as sources.
        by_name.emplace(atom.name, node);
        made.push_back({node, location});
    }
    struct LINK {
        CDB_ATOM_ITERM* iterm;
        CDB_ATOM_OTERM* oterm;  // null: a tie
        bool vcc;
    };
    std::vector<LINK> links;
    // A second pass, because an input may name an atom that comes later in the script than its
    // own.
    for (std::size_t i = 0; i < made.size(); ++i) {
        const suite::RR_ATOM& atom = script.create[i];
        for (const suite::RR_ATOM::INPUT& input : atom.inputs) {
            const std::uint32_t type = cdb_vocabulary_input_port_type(input.port);
            CDB_ATOM_ITERM* iterm =
                type == CDB_VOCABULARY_NONE ? nullptr : made[i].node->get_input_term_by_type(type, input.index);
            if (iterm == nullptr)
                return fail(interp, "commit: " + atom.name + " has no input " + input.port + "[" +
                                        std::to_string(input.index) + "]");
            // The ties are matched as whole texts before any splitting, so they need no
            // "<atom>/<port>[<index>]" form.
            if (input.source == "vcc" || input.source == "gnd") {
                links.push_back({iterm, nullptr, input.source == "vcc"});
                continue;
            }
            std::string source_atom, port;
            std::uint16_t index = 0;
            // A malformed source and an unknown atom both end as by_name.end(), and so share the
            // "no source" message below.
            auto it = split_source(input.source, &source_atom, &port, &index) ? by_name.find(source_atom)
                                                                               : by_name.end();
            const std::uint32_t out_type = cdb_vocabulary_output_port_type(port);
            CDB_ATOM_OTERM* oterm = it == by_name.end() || out_type == CDB_VOCABULARY_NONE
                                        ? nullptr
                                        : it->second->get_output_term_by_type(out_type, index);
            if (oterm == nullptr) return fail(interp, "commit: no source \"" + input.source + "\" for " + atom.name);
            links.push_back({iterm, oterm, false});
        }
    }
    // A removed atom's routing goes with it: the trees of its outputs and
    // its inputs' sinks (a snapshot naming its terminals could not be read).
    CDB_CHIP_DB_ENTRY* chip = FITCC_ENV::s_env != nullptr ? FITCC_ENV::s_env->get_chip_db_entry() : nullptr;
    CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    if (routing != nullptr && !removed.empty()) {
        // The modifier's scope closes before the nodes are removed, so routing is erased while
        // they are still in their netlist.
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "rr commit");
        for (CDB_ATOM_NODE* node : removed) modifier.erase(node);
    }
    for (CDB_ATOM_NODE* node : removed) {
        if (node->get_location_index() != CDB_ATOM_UNPLACED) node->clear_location();
        // The names came from a flattened traversal, so each node is removed through its own
        // parent netlist rather than the top one.
        node->get_parent_netlist()->remove_node(node);
    }
    // Removals are done by now, so a created atom can take over the name or the site of a removed
    // one.
    for (const MADE& m : made) {
        netlist->add_node(m.node);
        if (m.location.gid != DEV_ILLEGAL_GLOBAL_ID) m.node->set_location(m.location.gid, m.location.element);
    }
    // Connections come last, when both ends are in the netlist: a source may be an existing atom
    // or another created one.
    for (const LINK& link : links) {
        if (link.oterm != nullptr)
            link.oterm->insert_fanout(link.iterm);
        else if (link.vcc)
            link.iterm->set_vcc();
        else
            link.iterm->set_gnd();
    }
    return TCL_OK;
}

// The script of the file the setting suite_rr_script names, read when that
// name changed (a project of its own names its own); false with the reason
// as the result when the file cannot be read.
bool read_named_script(Tcl_Interp* interp) {
    suite::RAPID_RECOMPILE_STATE& state = suite::rapid_recompile_state();
    const std::string path = cfg_get_value("suite_rr_script");
    // With no setting, the script already in the state stays in use. An unchanged path is not read
    // again, so answers already taken from the queues stay taken and edits to the file go
    // unnoticed.
    if (path.empty() || path == state.rr_script_path) return true;
    std::string error;
    // A failed read leaves both the old script and the old path, so the next rr call tries the
    // file again.
    if (!suite::rr_read_script(path, &state.rr_script, &error)) {
        fail(interp, error);
        return false;
    }
    state.rr_script_path = path;
    // The remembered partition belonged to the previous script's run.
    state.rr_partition.clear();
    return true;
}

// The order of steps matters: journal, word check, script loading, scripted failure, partition
// bookkeeping, queued answer, default answer, and only then commit. A step that returns hides the
// later ones.
int rr_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return fail(interp, "usage: rr <word> ?<argument> ...?");
    std::vector<std::string> words;
    for (int i = 1; i < objc; ++i) words.emplace_back(Tcl_GetString(objv[i]));
    suite::RAPID_RECOMPILE_STATE& state = suite::rapid_recompile_state();
    // A Tcl list quotes words that hold spaces, so a journal entry can be split back into its
    // words. The reference is held only while the string is copied.
    Tcl_Obj* list = Tcl_NewListObj(objc - 1, objv + 1);
    Tcl_IncrRefCount(list);
    state.rr_journal.emplace_back(Tcl_GetString(list));
    Tcl_DecrRefCount(list);

    if (known_words().count(words[0]) == 0) return fail(interp, "unknown word \"" + words[0] + "\"");
    if (!read_named_script(interp)) return TCL_ERROR;
    std::string text;
    // The lookup key is joined without quoting, unlike the journal: rr check {a b} is journalled
    // as "check {a b}" but looked up as "check a b".
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    suite::RR_SCRIPT& script = state.rr_script;
    // The whole command is tried before its first word, so a failure under "check" covers each
    // check command without an entry of its own. Failures are not used up; they repeat on each
    // call.
    auto failure = script.failures.find(text);
    if (failure == script.failures.end()) failure = script.failures.find(words[0]);
    if (failure != script.failures.end()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(failure->second.c_str(), -1));
        return TCL_ERROR;
    }
    if (words[0] == "init_partition") {
        if (words.size() != 2) return fail(interp, "usage: rr init_partition <partition>");
        // Remembered for a later "get_info ksyn_skipped". A scripted failure returns before this,
        // leaving the earlier partition in place.
        state.rr_partition = words[1];
    }
    Tcl_ResetResult(interp);
    // Answers are found by the whole command only, with no fallback to the first word. An answer
    // queued for "commit" is returned instead of running the commit.
    auto queued = script.answers.find(text);
    if (queued != script.answers.end() && !queued->second.empty()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(queued->second.front().c_str(), -1));
        // Answers are used up in order; once the queue is empty, the command behaves as if it had
        // none.
        queued->second.pop_front();
        return TCL_OK;
    }
    if (is_query(words)) {
        // With "p1" in changed_partitions, "rr init_partition p1" followed by "rr get_info
        // ksyn_skipped" gives 0; for a partition not listed there it gives 1.
        const bool changed = words[0] == "get_info" && script.changed_partitions.count(state.rr_partition) != 0;
        Tcl_SetObjResult(interp, Tcl_NewIntObj(changed ? 0 : 1));
        return TCL_OK;
    }
    if (words[0] == "commit") return commit(interp, script);
    return TCL_OK;
}

std::string answer_text(suite::io::JSON_READER& r) {
    if (r.peek() == suite::io::JSON_READER::STRING) return r.read_string();
    if (r.peek() == suite::io::JSON_READER::NUMBER) return std::to_string(r.read_int());
    // Relied on not to return, since no value follows; rr_read_script_text catches the reader's
    // JSON_ERROR.
    r.fail("an answer is an integer or a text");
}

// Members may come in any order, so the required ones are checked after the object has been read.
void read_atom(suite::io::JSON_READER& r, suite::RR_ATOM* atom) {
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        if (key == "kind") {
            atom->kind = r.read_string();
        } else if (key == "name") {
            atom->name = r.read_string();
        } else if (key == "location") {
            // A number becomes decimal text, which find_site later reads back as a place gid.
            atom->location = r.peek() == suite::io::JSON_READER::NUMBER ? std::to_string(r.read_uint())
                                                                         : r.read_string();
        } else if (key == "in") {
            r.begin_array();
            while (r.next_element()) {
                suite::RR_ATOM::INPUT input;
                // Exactly three elements are accepted: next_element must succeed before each value
                // and must report the end after the third.
                r.begin_array();
                if (!r.next_element()) r.fail("an input is [<port>, <index>, <source>]");
                input.port = r.read_string();
                if (!r.next_element()) r.fail("an input is [<port>, <index>, <source>]");
                const std::uint64_t index = r.read_uint();
                // Checked before narrowing, as 65536 would otherwise turn into index 0.
                if (index > 0xFFFF) r.fail("port index out of range");
                input.index = static_cast<std::uint16_t>(index);
                if (!r.next_element()) r.fail("an input is [<port>, <index>, <source>]");
                input.source = r.read_string();
                if (r.next_element()) r.fail("an input is [<port>, <index>, <source>]");
                atom->inputs.push_back(std::move(input));
            }
        } else {
            r.fail("unknown member '" + key + "' of a created atom");
        }
    }
    if (atom->kind.empty() || atom->name.empty()) r.fail("a created atom needs its kind and name");
}

void read_script(suite::io::JSON_READER& r, suite::RR_SCRIPT* script) {
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        if (key == "answers") {
            r.begin_object();
            std::string command;
            while (r.next_key(&command)) {
                // A single answer and an array both end up in a queue, so rr_cmd handles them
                // alike.
                std::deque<std::string>& queue = script->answers[command];
                if (r.peek() == suite::io::JSON_READER::ARRAY) {
                    r.begin_array();
                    while (r.next_element()) queue.push_back(answer_text(r));
                } else {
                    queue.push_back(answer_text(r));
                }
            }
        } else if (key == "changed_partitions") {
            r.begin_array();
            while (r.next_element()) script->changed_partitions.insert(r.read_string());
        } else if (key == "failures") {
            r.begin_object();
            std::string command;
            while (r.next_key(&command)) script->failures[command] = r.read_string();
        } else if (key == "create") {
            r.begin_array();
            while (r.next_element()) {
                // The atom is filled in place; read_atom adds nothing to the list, so the
                // reference to its last element holds.
                script->create.emplace_back();
                read_atom(r, &script->create.back());
            }
        } else if (key == "remove") {
            r.begin_array();
            while (r.next_element()) script->remove.push_back(r.read_string());
        } else {
            // Refusing unknown members makes a misspelt one an error instead of a silently ignored
            // setting.
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
}

}  // namespace

namespace suite {

bool rr_read_script_text(const std::string& text, const std::string& file, RR_SCRIPT* script, std::string* error) {
    // Parsing goes into a local script that is moved out only at the end, so a JSON error leaves
    // the caller's script as it was. read_named_script depends on this.
    RR_SCRIPT read;
    try {
        io::JSON_READER r(std::string_view(text), file);
        read_script(r, &read);
    } catch (const io::JSON_ERROR& e) {
        *error = e.what();
        return false;
    }
    *script = std::move(read);
    return true;
}

bool rr_read_script(const std::string& path, RR_SCRIPT* script, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The path is handed on as the file name given to the JSON reader.
    return rr_read_script_text(text.str(), path, script, error);
}

}  // namespace suite

extern "C" int Rapid_recompile_Init(Tcl_Interp* interp) {
    vtcl_package_init(interp);
    // The script is read before the command exists, so an unreadable one makes loading the package
    // fail.
    if (!read_named_script(interp)) return TCL_ERROR;
    suite::vtcl_create_command(interp, "::korvane::rapid_recompile::rr", rr_cmd);
    // The export lets a caller import rr and use it without its namespace.
    if (Tcl_Eval(interp, "namespace eval ::korvane::rapid_recompile {namespace export *}") != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvideEx(interp, "::korvane::rapid_recompile", "1.0", nullptr);
}

namespace suite {

void tcl_declare_rapid_recompile() {
    // Tcl keeps static packages for the whole process, so repeated calls declare this one once.
    static std::once_flag once;
    std::call_once(once, [] { vtcl_declare_static_package("Rapid_recompile", Rapid_recompile_Init); });
}

}  // namespace suite
