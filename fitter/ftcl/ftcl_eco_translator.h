#pragma once
// Name lookup of the loaded ECO design and the posting of ECO messages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "h/ktl_hash_lite_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg_post.h"

class HDB_INSTANCE_NAME;

// ---- Posting -----------------------------------------------------------------------
// Errors become warnings while "rapid_eco_suppress_errors" or
// "ftcl_eco_suppress_errors" was on at the process's first post.

// Posts the message and deletes it; null is ignored.
void ftcl_eco_post_message(MSG_POST* message);
// Posts the formatted text (at most 4095 characters) through the
// interpreter's post_message as an error. The text is one word; backslash
// sequences in it are resolved, nothing else. User text goes in as an
// argument of "%s", never as the format.
void ftcl_eco_post_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the given post type, which suppression leaves alone.
void ftcl_eco_post_typed_message(const char* type, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Sets the report, posts and deletes the message: whether it posted.
bool ftcl_eco_post_with_report(MSG_POST* message, MSG_REPORT* report);
// Whether posted errors go out as warnings (read at the first call).
bool ftcl_eco_posts_errors_as_warnings();

// ---- Name lookup -------------------------------------------------------------------

// Instance names of the loaded design's nodes and named output terminals.
// One per process; it belongs to the fitter environment it was filled from
// (by serial), and its atom ids resolve in that environment's netlist.
class ECO_NAME_LOOKUP {
public:
    // Replaces any lookup with one filled from FITCC_ENV::s_env's netlist.
    static void create();
    static void destroy();
    // After a checkpoint restore: atoms came and went, so the next lookup
    // by name builds the lookup afresh.
    static void mark_stale();
    static bool is_stale();
    // The lookup, null when none exists.
    static ECO_NAME_LOOKUP* get();

    // Enters the node and its named output terminals; an existing entry
    // wins unless its atom is gone. Boxes are skipped.
    static void add_node(CDB_ATOM_NODE* node);
    static void remove_node(CDB_ATOM_NODE* node);
    // Null when the name is not entered or its atom no longer exists.
    static CDB_ATOM_NODE* find_node(const HDB_INSTANCE_NAME* name);
    static CDB_ATOM_OTERM* find_oterm(const HDB_INSTANCE_NAME* name);

    std::uint64_t env_serial() const { return m_env_serial; }
    std::size_t node_count() const { return m_nodes_by_iname.size(); }
    std::size_t oterm_count() const { return m_oterms_by_iname.size(); }
    // Heap bytes the two maps hold (buckets and entries).
    std::size_t bytes() const;

private:
    ECO_NAME_LOOKUP();
    KTL_HASH_LITE<const HDB_INSTANCE_NAME*, CDB_ATOM_LOGICAL_PORT> m_oterms_by_iname;
    KTL_HASH_LITE<const HDB_INSTANCE_NAME*, std::uint32_t> m_nodes_by_iname;
    std::uint64_t m_env_serial = 0;
};

// The instance name below the root of the loaded design's namespace, or null.
const HDB_INSTANCE_NAME* find_design_instance_name(const std::string& name);
CDB_ATOM_NODE* get_node_by_name(const std::string& name);
// The whole name, else the text before its first "/"; a node's name with
// no signal of that name stands for the node's main output.
CDB_ATOM_OTERM* get_oterm_by_name(const std::string& name);
// "<node>/<port>" or "<node>:<port>", split at the last separator followed
// by a port-shaped tail; without one the whole text names the node.
CDB_ATOM_ITERM* get_iterm_by_name(const std::string& name);
// A port is a name, optionally with "[<index>]"; the name is compared
// without regard to case. Empty: a register's data input, else a node's
// only input.
CDB_ATOM_ITERM* find_node_iterm(const std::string& node_name, const std::string& port);
// "<short path>/<port>[<index>]"; "nullptr" for null.
std::string iterm_to_string(const CDB_ATOM_ITERM* iterm);
std::string oterm_to_string(const CDB_ATOM_OTERM* oterm);
