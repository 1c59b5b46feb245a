#pragma once
// Fields of the atom netlist that our header code reads directly: the node
// and blackbox lists of a netlist, the list links and terminal-slot arrays of
// an atom, and the fan-out chain through the terminals. The atom netlist
// library's classes derive from these structs, so the layout here is the
// layout of the real objects; keep it standard layout and unchanged.
#include <cstdint>
#include <type_traits>

#include "h/ktl_small_vector_sys.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

struct CDB_ATOM_NETLIST_FIELDS {
    // Raw node list: intrusive, insertion order; the end is null.
    CDB_ATOM_NODE* m_node_list_head = nullptr;
    CDB_ATOM_NODE* m_node_list_tail = nullptr;
    // Blackbox list: the box atoms of the node list, same order.
    CDB_ATOM_NODE* m_blackbox_list_head = nullptr;
    CDB_ATOM_NODE* m_blackbox_list_tail = nullptr;
    bool m_is_modifiable = true;
};

struct CDB_ATOM_NODE_FIELDS {
    CDB_ATOM_NODE* m_prev = nullptr;
    CDB_ATOM_NODE* m_next = nullptr;
    CDB_ATOM_NODE* m_prev_blackbox = nullptr;
    CDB_ATOM_NODE* m_next_blackbox = nullptr;
    std::uint32_t m_id = 0;
    std::uint16_t m_basic_type = 0;
    // Blackboxes only; null for every other atom.
    CDB_ATOM_NETLIST* m_child_netlist = nullptr;
    // Terminal slots; a null entry is a slot without a terminal.
    KTL_SMALL_VECTOR<CDB_ATOM_ITERM*> m_iterms;
    KTL_SMALL_VECTOR<CDB_ATOM_OTERM*> m_oterms;
};

struct CDB_ATOM_ITERM_FIELDS {
    CDB_ATOM_NODE* m_node = nullptr;
    CDB_ATOM_OTERM* m_source = nullptr;
    // Next input terminal in the source's fan-out chain; null ends it.
    CDB_ATOM_ITERM* m_next_fanout = nullptr;
};

struct CDB_ATOM_OTERM_FIELDS {
    CDB_ATOM_NODE* m_node = nullptr;
    CDB_ATOM_ITERM* m_first_fanout = nullptr;
};

// Basic types the iterators decide on.
enum : std::uint16_t {
    CDB_ATOM_BASIC_TYPE_BLACKBOX = 2,
    CDB_ATOM_BASIC_TYPE_HIER_PORT = 220,
};

static_assert(std::is_standard_layout_v<CDB_ATOM_NETLIST_FIELDS>);
static_assert(std::is_standard_layout_v<CDB_ATOM_NODE_FIELDS>);
static_assert(std::is_standard_layout_v<CDB_ATOM_ITERM_FIELDS>);
static_assert(std::is_standard_layout_v<CDB_ATOM_OTERM_FIELDS>);
static_assert(sizeof(KTL_SMALL_VECTOR<CDB_ATOM_ITERM*>) == 24);
