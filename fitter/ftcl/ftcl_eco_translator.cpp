// Name lookup of the loaded ECO design, terminal rendering, and the posting
// of ECO messages with the error suppression of the rapid-recompile flow.
#include "fitter/ftcl/ftcl_eco_translator.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/ktl_regexp.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/tcl/vtcl.h"

// ---- Posting -----------------------------------------------------------------------

namespace {

// The words post_message, -type, <type>, <text> as one list: backslash
// sequences of the text are resolved, nothing else is substituted.
void post_text(const char* type, const char* format, va_list args) {
    // A formatted text longer than 4095 characters is cut to fit, since vsnprintf keeps the last
    // byte for the terminator.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    Tcl_Interp* interp = vtcl_get_interpreter();
    KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
    Tcl_Obj* raw = Tcl_NewStringObj(text, -1);
    // The reference held here keeps raw alive through the substitution and the evaluation, whether
    // or not it also ends up in the list as the fallback.
    Tcl_IncrRefCount(raw);
    // Only backslash sequences are resolved, so a "$" or "[" in a bus name such as data[3] stays
    // literal. Callers that insert paths must double the backslashes in them first.
    Tcl_Obj* resolved = Tcl_SubstObj(interp, raw, TCL_SUBST_BACKSLASHES);
    Tcl_Obj* call = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(call);
    Tcl_ListObjAppendElement(nullptr, call, Tcl_NewStringObj("post_message", -1));
    Tcl_ListObjAppendElement(nullptr, call, Tcl_NewStringObj("-type", -1));
    Tcl_ListObjAppendElement(nullptr, call, Tcl_NewStringObj(type, -1));
    Tcl_ListObjAppendElement(nullptr, call, resolved != nullptr ? resolved : raw);
    // Evaluating a list object keeps each element as one word, so spaces or brackets in the text
    // cannot split it or start a command.
    Tcl_EvalObjEx(interp, call, TCL_EVAL_GLOBAL);
    // Dropping the list's reference also drops its hold on the elements, including the resolved
    // text, which has no other owner here.
    Tcl_DecrRefCount(call);
    Tcl_DecrRefCount(raw);
}

}  // namespace

// The answer is kept in a static, so changing either setting after the first call has no effect.
// Either setting alone is enough to turn errors into warnings.
bool ftcl_eco_posts_errors_as_warnings() {
    // Read once per process, at the first post.
    static const bool suppress =
        cfg_is_on("rapid_eco_suppress_errors", false) || cfg_is_on("ftcl_eco_suppress_errors", false);
    return suppress;
}

// Takes ownership: the message is deleted after posting, and the caller must not touch it again.
// Null is accepted and ignored. With suppression on, the type is overwritten whatever it was
// before.
void ftcl_eco_post_message(MSG_POST* message) {
    if (message == nullptr) return;
    if (ftcl_eco_posts_errors_as_warnings()) message->set_type(2);
    message->set_report(nullptr);
    message->post();
    delete message;
}

void ftcl_eco_post_error(const char* format, ...) {
    const char* type = ftcl_eco_posts_errors_as_warnings() ? "warning" : "error";
    va_list args;
    va_start(args, format);
    post_text(type, format, args);
    va_end(args);
}

// Posts with exactly the type given; suppression does not alter it. The call below drops its
// answer, but it fixes the suppression settings at this first post, as the other posting functions
// do.
void ftcl_eco_post_typed_message(const char* type, const char* format, ...) {
    ftcl_eco_posts_errors_as_warnings();
    va_list args;
    va_start(args, format);
    post_text(type, format, args);
    va_end(args);
}

// Deletes the message like ftcl_eco_post_message(), but requires a non-null one, keeps its type
// and hands back the result of the post. The report is attached and not deleted here.
bool ftcl_eco_post_with_report(MSG_POST* message, MSG_REPORT* report) {
    message->set_report(report);
    const bool posted = message->post();
    delete message;
    return posted;
}

// ---- Name lookup -------------------------------------------------------------------

namespace {

// These three change together: create() sets them and destroy() clears them. The netlist pointer
// tells atom_of() where the stored ids belong, and the flag asks refresh() for a rebuild before
// the next use.
ECO_NAME_LOOKUP* l_name_lookup = nullptr;
CDB_ATOM_NETLIST* l_lookup_netlist = nullptr;
bool l_stale = false;

// A stale lookup is built again before it answers, from the design it was
// made for; a lookup of another environment is left to its owner.
void refresh() {
    if (!l_stale || l_name_lookup == nullptr) return;
    FITCC_ENV* env = FITCC_ENV::s_env;
    // The serial ties the lookup to the environment it was built in. If that has changed, the
    // lookup stays as it is and still marked stale, rather than being filled from a different
    // design.
    if (env == nullptr || env->get_serial() != l_name_lookup->env_serial()) return;
    ECO_NAME_LOOKUP::create();
}

// An entered atom id as a linked atom of the lookup's design: the netlist it
// was built from, else (child netlists of partitions) the environment's
// design across the hierarchy. Null when the atom is gone.
CDB_ATOM_NODE* atom_of(std::uint32_t id) {
    if (l_lookup_netlist == nullptr) return nullptr;
    if (CDB_ATOM_NODE* atom = l_lookup_netlist->get_atom_by_id(id)) return atom;
    FITCC_ENV* env = FITCC_ENV::s_env;
    // The search across the hierarchy is tried only while the environment still holds the netlist
    // the lookup was built from; otherwise an id could match an atom of another design.
    if (env == nullptr || env->get_atom_netlist() != l_lookup_netlist || env->get_design() == nullptr) return nullptr;
    return env->get_design()->get_atom(id);
}

std::string instance_path(const HDB_INSTANCE_NAME* name) { return name != nullptr ? name->get_short_hpath() : ""; }

}  // namespace

ECO_NAME_LOOKUP::ECO_NAME_LOOKUP() : m_oterms_by_iname(60), m_nodes_by_iname(60) {}

// Gives the current lookup without refreshing it, or null before create() and after destroy(). The
// pointer should not be kept: a rebuild, which a stale lookup starts by itself, deletes the
// object.
ECO_NAME_LOOKUP* ECO_NAME_LOOKUP::get() { return l_name_lookup; }

// An estimate from bucket counts and entry sizes, not a measurement. With 8-byte pointers, each
// node entry counts as 24 bytes and each bucket as 8.
std::size_t ECO_NAME_LOOKUP::bytes() const {
    const std::size_t oterm_node = sizeof(void*) * 2 + sizeof(CDB_ATOM_LOGICAL_PORT);
    const std::size_t node_node = sizeof(void*) * 3;
    return (m_oterms_by_iname.bucket_count() + m_nodes_by_iname.bucket_count()) * sizeof(void*) +
           m_oterms_by_iname.size() * oterm_node + m_nodes_by_iname.size() * node_node;
}

// Only sets a flag, so marking many times costs one rebuild at the next use. With no lookup there
// is nothing to rebuild and the flag stays false.
void ECO_NAME_LOOKUP::mark_stale() { l_stale = l_name_lookup != nullptr; }

bool ECO_NAME_LOOKUP::is_stale() { return l_stale; }

// Replaces any existing lookup with one built from the current environment, in two passes: the
// flattened atoms first, then the modifiable traversal, which adds ports not yet entered and the
// boxes.
void ECO_NAME_LOOKUP::create() {
    if (l_name_lookup != nullptr) destroy();
    // Must be false before the first add_node(), whose refresh() could otherwise call create()
    // again in the middle of the build.
    l_stale = false;
    l_name_lookup = new ECO_NAME_LOOKUP();
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    l_name_lookup->m_env_serial = env->get_serial();
    // Set before the nodes are added because add_node() resolves existing entries through it. Were
    // it null, each earlier entry would seem gone and a later duplicate would replace it.
    l_lookup_netlist = netlist;
    unsigned atoms = 0;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        KORVANE_CHECK_TEXT(node != nullptr, "atom");
        add_node(node);
        ++atoms;
    }
    ftcl_debug(2, "Design has %u nodes and %u oterms with names", l_name_lookup->m_nodes_by_iname.size(),
               l_name_lookup->m_oterms_by_iname.size());
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN_MODIFIABLE)) {
        KORVANE_CHECK_TEXT(node != nullptr, "atom");
        const HDB_INSTANCE_NAME* name = node->get_instance_name();
        if (node->is_port()) {
            auto it = l_name_lookup->m_nodes_by_iname.find(name);
            if (it == l_name_lookup->m_nodes_by_iname.end()) {
                add_node(node);
            } else if (it->second != node->get_id()) {
                // When a port shares its name with a node already entered, the earlier entry stays
                // and the clash is only logged.
                ftcl_debug(2, "Name shared between node %d and port %d (%s)", static_cast<int>(it->second),
                           static_cast<int>(node->get_id()), instance_path(name).c_str());
            }
        } else if (node->is_box()) {
            // Readers refuse a box named like another atom, so this holds.
            KORVANE_CHECK_TEXT(l_name_lookup->m_nodes_by_iname.find(name) == l_name_lookup->m_nodes_by_iname.end(),
                               "!l_name_lookup->m_nodes_by_iname.exists( node->get_instance_name() )");
            l_name_lookup->m_nodes_by_iname.insert(name, node->get_id());
        }
    }
    // The memory figure of the ECO bench.
    ftcl_debug(3, "Name lookup: %zu bytes for %u atoms", l_name_lookup->bytes(), atoms);
}

// Requires an existing lookup, which is why create() tests for one before calling this.
void ECO_NAME_LOOKUP::destroy() {
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    delete l_name_lookup;
    l_name_lookup = nullptr;
    l_lookup_netlist = nullptr;
    l_stale = false;
}

// Enters the node's named output terminals and then the node itself. The first holder of a name
// keeps it as long as its atom can still be found; an entry whose atom is gone is overwritten.
// Boxes are skipped here and entered by create() alone.
void ECO_NAME_LOOKUP::add_node(CDB_ATOM_NODE* node) {
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    refresh();
    if (node->is_box()) return;
    for (CDB_ATOM_OTERM* oterm : node->oterms()) {
        const HDB_INSTANCE_NAME* name = oterm->get_instance_name();
        if (name == nullptr) continue;
        auto it = l_name_lookup->m_oterms_by_iname.find(name);
        if (it == l_name_lookup->m_oterms_by_iname.end())
            l_name_lookup->m_oterms_by_iname.insert(name, CDB_ATOM_LOGICAL_PORT(oterm));
        else if (atom_of(it->second.get_atom_id()) == nullptr)
            it->second = CDB_ATOM_LOGICAL_PORT(oterm);
    }
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    if (name == nullptr) return;
    auto it = l_name_lookup->m_nodes_by_iname.find(name);
    if (it == l_name_lookup->m_nodes_by_iname.end())
        l_name_lookup->m_nodes_by_iname.insert(name, node->get_id());
    else if (atom_of(it->second) == nullptr)
        it->second = node->get_id();
}

// Erases by name, so it must be called while the node and its terminals still carry the names they
// were entered under. The refresh comes first so that the erasure applies to the rebuilt maps
// instead of being undone by a later rebuild.
void ECO_NAME_LOOKUP::remove_node(CDB_ATOM_NODE* node) {
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    refresh();
    if (node->is_box()) return;
    for (CDB_ATOM_OTERM* oterm : node->oterms())
        if (oterm->get_instance_name() != nullptr) l_name_lookup->m_oterms_by_iname.erase(oterm->get_instance_name());
    if (node->get_instance_name() != nullptr) l_name_lookup->m_nodes_by_iname.erase(node->get_instance_name());
}

// Null means either that the name was not entered or that its id no longer leads to an atom. The
// maps hold ids rather than pointers so that a deleted atom shows up as this null.
CDB_ATOM_NODE* ECO_NAME_LOOKUP::find_node(const HDB_INSTANCE_NAME* name) {
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    refresh();
    auto it = l_name_lookup->m_nodes_by_iname.find(name);
    if (it == l_name_lookup->m_nodes_by_iname.end()) return nullptr;
    return atom_of(it->second);
}

CDB_ATOM_OTERM* ECO_NAME_LOOKUP::find_oterm(const HDB_INSTANCE_NAME* name) {
    KORVANE_CHECK_TEXT(l_name_lookup != nullptr, "l_name_lookup");
    refresh();
    auto it = l_name_lookup->m_oterms_by_iname.find(name);
    if (it == l_name_lookup->m_oterms_by_iname.end()) return nullptr;
    const CDB_ATOM_LOGICAL_PORT& port = it->second;
    CDB_ATOM_NODE* node = atom_of(port.get_atom_id());
    if (node == nullptr) return nullptr;
    // The stored port must be an output symbol; anything else is an internal failure, not a name
    // that was not found.
    if (port.get_port().get_namespace().id() != KSYM_NS_OUTPUT_PORT)
        KORVANE_FAIL_IN(KORVANE_MODULE, "Symbol " + port.get_port().name() + " does not belong to namespace " +
                                            KSYM_NAMESPACE(KSYM_NS_OUTPUT_PORT).cname());
    // The terminal is searched for again on the live node by symbol and index, so null also
    // results when the atom remains but no longer has that output.
    for (CDB_ATOM_OTERM* oterm : node->oterms())
        if (oterm->get_port_symbol() == port.get_port() && oterm->get_literal_index() == port.get_index())
            return oterm;
    return nullptr;
}

// Only finds the name in the namespace of the environment's netlist; it may exist without any atom
// behind it, which is why callers go on to ECO_NAME_LOOKUP. Environment, namespace and root must
// all exist.
const HDB_INSTANCE_NAME* find_design_instance_name(const std::string& name) {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    HDB_NAMESPACE* name_space = env->get_atom_netlist() != nullptr ? env->get_atom_netlist()->get_namespace() : nullptr;
    KORVANE_CHECK_TEXT(name_space != nullptr, "name_space");
    const HDB_INSTANCE_NAME* root = name_space->get_root();
    KORVANE_CHECK_TEXT(root != nullptr, "root_iname");
    return HDB_INSTANCE_NAME::find_in_descendants(root, name, 0, true);
}

CDB_ATOM_NODE* get_node_by_name(const std::string& name) {
    const HDB_INSTANCE_NAME* iname = find_design_instance_name(name);
    return iname != nullptr ? ECO_NAME_LOOKUP::find_node(iname) : nullptr;
}

CDB_ATOM_OTERM* get_oterm_by_name(const std::string& name) {
    const HDB_INSTANCE_NAME* iname = find_design_instance_name(name);
    if (iname == nullptr) {
        // Falls back to the part before the first slash, so text in the form oterm_to_string()
        // writes, such as "sig/q[0]", is looked up as "sig".
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos) return nullptr;
        iname = find_design_instance_name(name.substr(0, slash));
        if (iname == nullptr) return nullptr;
    }
    if (CDB_ATOM_OTERM* oterm = ECO_NAME_LOOKUP::find_oterm(iname)) return oterm;
    // The design readers name no signal: a node's name then stands for its
    // main output, the signal it drives.
    CDB_ATOM_NODE* node = ECO_NAME_LOOKUP::find_node(iname);
    return node != nullptr && !node->is_box() ? node->get_preferred_oterm() : nullptr;
}

CDB_ATOM_ITERM* get_iterm_by_name(const std::string& name) {
    // The port part can contain neither ":" nor "/", so the split falls at the last separator:
    // "top|u1/datain[3]" gives node "top|u1" and port "datain[3]". Without a match the whole text
    // is the node and the port stays empty.
    static KTL_REGEXP iterm_pattern("^(.+)[:/]([a-zA-Z0-9_]+[\\[0-9\\]]*)$");
    std::string node = name;
    std::string port;
    if (iterm_pattern.search(name)) {
        KORVANE_CHECK_TEXT(iterm_pattern.groups() == 2U, "regex.groups() == 2U");
        node = iterm_pattern.group(1);
        port = iterm_pattern.group(2);
    }
    ftcl_debug(2, "get_iterm_by_name( %s, %s )", node.c_str(), port.c_str());
    return find_node_iterm(node, port);
}

CDB_ATOM_ITERM* find_node_iterm(const std::string& node_name, const std::string& port) {
    const HDB_INSTANCE_NAME* iname = find_design_instance_name(node_name);
    CDB_ATOM_NODE* node = iname != nullptr ? ECO_NAME_LOOKUP::find_node(iname) : nullptr;
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", node_name.c_str());
        return nullptr;
    }
    // With no port given, a register yields its terminal of type 20, index 0, if it has one. Any
    // other case is answered only when the node has exactly one input; with none or several the
    // choice would be ambiguous and null is returned.
    if (port.empty()) {
        if (node->is_ff()) {
            if (CDB_ATOM_ITERM* d = node->get_input_term_by_type(20, 0)) return d;
        }
        CDB_ATOM_ITERM* only = nullptr;
        std::size_t count = 0;
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            only = iterm;
            ++count;
        }
        if (count == 1) return only;
        ftcl_debug(2, "Cannot find port \"%s\" in node %s", port.c_str(), node_name.c_str());
        return nullptr;
    }
    static KTL_REGEXP port_pattern("([_a-zA-Z0-9]*)\\[(\\d+)\\]");
    std::string port_name = port;
    unsigned long long index = 0;
    // "datain[3]" becomes name "datain" and index 3, while a port without brackets keeps index 0.
    if (port_pattern.search(port)) {
        port_name = port_pattern.group(1);
        // Compared in 64 bits (saturating): a number past the terminal's
        // index range names no terminal rather than wrapping onto one.
        index = std::strtoull(port_pattern.group(2).c_str(), nullptr, 10);
    }
    // Port names are compared without regard to case, but the index must match exactly.
    for (CDB_ATOM_ITERM* iterm : node->iterms())
        if (strcasecmp(iterm->get_wysiwyg_port_name(), port_name.c_str()) == 0 &&
            iterm->get_literal_index() == index)
            return iterm;
    ftcl_debug(2, "Cannot find port \"%s\" in node %s", port.c_str(), node_name.c_str());
    return nullptr;
}

namespace {

// The index is written even when it is 0, as in "top|u1/datain[0]". Without an instance name, the
// node's own path string is used instead.
std::string render(const HDB_INSTANCE_NAME* name, const CDB_ATOM_NODE* node, const char* port, unsigned index) {
    const std::string path = name != nullptr ? name->get_short_hpath() : node->get_string_hpath();
    return path + "/" + (port != nullptr ? port : "") + "[" + std::to_string(index) + "]";
}

}  // namespace

std::string iterm_to_string(const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr) return "nullptr";
    const CDB_ATOM_NODE* node = iterm->get_node();
    return render(node->get_instance_name(), node, iterm->get_wysiwyg_port_name(), iterm->get_literal_index());
}

// Uses the terminal's own signal name where iterm_to_string() uses the node's, so the two can
// print different paths for terminals of one node.
std::string oterm_to_string(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return "nullptr";
    return render(oterm->get_instance_name(), oterm->get_node(), oterm->get_wysiwyg_port_name(),
                  oterm->get_literal_index());
}
