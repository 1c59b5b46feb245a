#pragma once
// Timing netlist library: TDB_NETLIST, its nodes (flat arrays), its edge
// store and the edge delays of every loaded corner.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "h/tdb_netlist_edges_sys.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_CORNER;
class TDB_NETLIST;

// Which delay of an edge a slack or delay is taken with: rise, fall, or the
// worse of the two. The stand-in's rise and fall delays are equal, so every
// code gives the same value.
enum TDB_DELAY_EDGE : int { TDB_DELAY_EDGE_RISE = 0, TDB_DELAY_EDGE_FALL = 1, TDB_DELAY_EDGE_BOTH = 2 };

// Node kinds as the static timing analysis names them: a cell's input pin,
// a cell's output pin, a port (a pad; it belongs to no cell).
enum TDB_NODE_TYPE : int { TDB_NODE_TYPE_IPIN = 0, TDB_NODE_TYPE_OPIN = 1, TDB_NODE_TYPE_PORT = 2 };

// Walks a node's fan-out or fan-in chain; yields the edge records in chain
// order (the order the netlist lists them).
class TDB_EDGE_CHAIN_ITERATOR {
public:
    TDB_EDGE_CHAIN_ITERATOR() = default;
    TDB_EDGE_CHAIN_ITERATOR(const TDB_NETLIST* netlist, int edge, bool fanin, int fanin_type)
        : m_netlist(netlist), m_edge(edge), m_fanin(fanin), m_fanin_type(fanin_type) {
        settle();
    }
    TDB_EDGE* operator*() const;
    TDB_EDGE_CHAIN_ITERATOR& operator++();
    bool operator==(const TDB_EDGE_CHAIN_ITERATOR& o) const { return m_edge == o.m_edge; }

private:
    void settle();
    const TDB_NETLIST* m_netlist = nullptr;
    int m_edge = -1;
    bool m_fanin = false;
    int m_fanin_type = 3;
};

// ---- nodes as objects (resynthesis) ----
// A node of a timing netlist as the delay calculator's clients see it; the
// netlist hands out one per node (TDB_NETLIST::get_node) and keeps it while
// it lives.
class TDB_NODE {
public:
    TDB_NODE(const TDB_NETLIST* netlist, int id) : m_netlist(netlist), m_id(id) {}
    int get_id() const { return m_id; }
    // A register's output node: its clock edges (below) come from the
    // register's clock-pin node.
    bool has_clock_edges() const;
    // The clock fan-in group: the fan-in edges of this node that come from
    // a register clock-pin node and carry that clock input's skew in their
    // four delays (0 after a build). Walked from begin_clock_edges() to
    // end_clock_edges().
    class CLOCK_EDGE_ITERATOR {
    public:
        CLOCK_EDGE_ITERATOR(const TDB_NETLIST* netlist, int edge) : m_netlist(netlist), m_edge(edge) { settle(); }
        TDB_EDGE* operator*() const;
        CLOCK_EDGE_ITERATOR& operator++();
        bool operator==(const CLOCK_EDGE_ITERATOR& o) const { return m_edge == o.m_edge; }

    private:
        void settle();
        const TDB_NETLIST* m_netlist;
        int m_edge;
    };
    CLOCK_EDGE_ITERATOR begin_clock_edges() const;
    CLOCK_EDGE_ITERATOR end_clock_edges() const { return CLOCK_EDGE_ITERATOR(m_netlist, -1); }
    int get_fanin_count() const;
    // The node's name: "<atom path>|<port name>[<index>]" for a cell pin, the
    // pad's name for a port. The path format is the library's (0: full
    // hierarchy path, the only one).
    std::string get_string_name(int path_format) const;
    // ---- pulse of a time-borrowing register ----
    // On an interconnect register's clock-pin node: the pulse its level
    // gives at the corner (kind 3 rise, 4 fall; the narrowest pulse of the
    // level, ps). 0 on every other node, kind or corner.
    int get_micro_delay(int kind, const TDB_CORNER* corner) const;
    // ---- end pulse of a time-borrowing register ----
    // The atom input terminal of a cell input pin or an output port; null
    // for other nodes.
    CDB_ATOM_ITERM* get_atom_iterm() const;
    // ---- delay-chain edges ----
    // The node's kind is the given one.
    bool is_sta_type(TDB_NODE_TYPE type) const;
    // The atom output terminal of a cell output pin; null for other nodes.
    CDB_ATOM_OTERM* get_atom_oterm() const;
    // The node's fan-in edges (all kinds) in chain order.
    TDB_EDGE_CHAIN_ITERATOR begin_fanin() const;
    TDB_EDGE_CHAIN_ITERATOR end_fanin() const { return TDB_EDGE_CHAIN_ITERATOR(); }
    // ---- end delay-chain edges ----
    // ---- node queries of the hold repair ----
    // The node's flag word (role in bits 0-3, register bits 14-16).
    std::uint32_t get_flags() const;
    // get_string_name into text, over the given netlist (the node's own).
    void get_string_name(const TDB_NETLIST* netlist, std::string& text, int path_format) const;
    // ---- end node queries of the hold repair ----

private:
    const TDB_NETLIST* m_netlist;
    int m_id;
};
// ---- end nodes as objects ----

// ---- fan-out and fan-in edge groups ----
// The fan-out edges of a node.
class TDB_FANOUT_EDGE_GROUP {
public:
    explicit TDB_FANOUT_EDGE_GROUP(const TDB_NODE* node) : m_node(node ? node->get_id() : -1) {}
    TDB_EDGE_CHAIN_ITERATOR begin(const TDB_NETLIST* netlist) const;
    TDB_EDGE_CHAIN_ITERATOR end() const { return TDB_EDGE_CHAIN_ITERATOR(); }

private:
    int m_node;
};

// The fan-in edges of a node of one type: 1 data edges (every edge but the
// clock-network ones), 2 clock-network edges, 3 all.
class TDB_FANIN_EDGE_GROUP {
public:
    enum FANIN_TYPE : int { DATA = 1, CLOCK = 2, ALL = 3 };
    explicit TDB_FANIN_EDGE_GROUP(const TDB_NODE* node) : m_node(node ? node->get_id() : -1) {}
    TDB_EDGE_CHAIN_ITERATOR begin(const TDB_NETLIST* netlist, int fanin_type) const;
    TDB_EDGE_CHAIN_ITERATOR end() const { return TDB_EDGE_CHAIN_ITERATOR(); }

private:
    int m_node;
};
// ---- end fan-out and fan-in edge groups ----

// ---- routing hops ----
// Routing hops of the timing netlist: a hop names one routing element; its
// index is the element number (the gid without its routing bit), so hops
// need no table and are safe to read from several threads.
class TDB_RE_HOP_MANAGER {
public:
    // The routing gid of a hop; all ones for a negative hop.
    std::uint32_t get_gid(std::int32_t hop) const {
        return hop < 0 ? 0xFFFFFFFFu : (static_cast<std::uint32_t>(hop) | 0x80000000u);
    }
    // The hop of a routing gid; -1 for one without the routing bit.
    std::int32_t get_hop(std::uint32_t gid) const {
        return (gid & 0x80000000u) == 0 || gid == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(gid & 0x7FFFFFFFu);
    }
};
// ---- end routing hops ----

// ---- cells ----
// A cell of the timing netlist: the atom a cell pin belongs to, except that
// a pin's I/O buffers and the I/O registers they feed or are fed by form one
// I/O cell. Port nodes belong to no cell. The netlist hands out one object
// per cell, so two nodes lie in the same cell when their cells are equal.
class TDB_CELL {
public:
    explicit TDB_CELL(std::uint32_t key_atom) : m_key_atom(key_atom) {}
    // The atom id the cell is known by (for an I/O cell, the pin's buffer).
    std::uint32_t get_key_atom_id() const { return m_key_atom; }

private:
    std::uint32_t m_key_atom;
};
// ---- end cells ----

class TDB_NETLIST : public TDB_NETLIST_EDGE_FIELDS {
public:
    // ---- delay-chain edges ----
    // The cell of a node (above); null for port nodes and nodes without an
    // atom.
    TDB_CELL* get_cell_from_tdb_node(const TDB_NODE* node) const;
    // The end nodes of an edge; null when the edge has none.
    TDB_NODE* get_src_node(const TDB_EDGE* edge) const;
    TDB_NODE* get_dst_node(const TDB_EDGE* edge) const;
    // ---- end delay-chain edges ----
    // ---- routing hops ----
    TDB_RE_HOP_MANAGER* get_re_hop_manager() const { return &m_hops; }
    // ---- end routing hops ----
    TDB_NETLIST() = default;
    ~TDB_NETLIST();
    TDB_NETLIST(const TDB_NETLIST&) = delete;
    TDB_NETLIST& operator=(const TDB_NETLIST&) = delete;

    // Null for ids out of range, in missing chunks or not in use.
    TDB_EDGE* get_edge(int id);
    const TDB_EDGE* get_edge(int id) const;

    // Appends an edge and links it into the fan-out and fan-in chains of its
    // nodes; returns its id.
    int add_edge(int src_node, int dst_node, std::uint32_t flags);
    // Marks the record not in use and unlinks it; the id is not reused.
    void erase_edge(int id);
    // Drops a whole chunk (as a store that never filled it would have).
    void drop_chunk(std::uint32_t chunk);
    std::uint32_t edge_count() const { return m_edge_count; }

    int first_fanout(int node) const;
    int first_fanin(int node) const;

    // ---- nodes -------------------------------------------------------------
    // Kind 0 cell input pin, 1 cell output pin, 2 port (a top-level pad).
    enum NODE_KIND : std::uint8_t { CELL_INPUT = 0, CELL_OUTPUT = 1, PORT = 2 };
    // Node flags: bits 0-3 the role, 14 logic-block register, 15 register
    // outside a logic block (I/O or interconnect register), 16 hard-block
    // register.
    enum NODE_ROLE : std::uint32_t {
        ROLE_NONE = 0,
        ROLE_REG_CLOCK = 1,
        ROLE_REG_DATA = 2,
        ROLE_REG_OUTPUT = 3,
        ROLE_INPUT_PORT = 4,
        ROLE_OUTPUT_PORT = 5,
        ROLE_REG_CONTROL = 6,
    };
    static constexpr std::uint32_t NODE_ROLE_MASK = 0xFu;
    static constexpr std::uint32_t NODE_LAB_REGISTER = 1u << 14;
    static constexpr std::uint32_t NODE_OUTER_REGISTER = 1u << 15;
    static constexpr std::uint32_t NODE_HARD_REGISTER = 1u << 16;

    // Edge flags: bit 0 disabled, 1 clock-network edge, 16 constant or
    // untimed source, 17 into a register clock pin, 19-20 the kind, 29
    // loop-breaking.
    static constexpr std::uint32_t EDGE_DISABLED = 1u << 0;
    static constexpr std::uint32_t EDGE_CLOCK_NETWORK = 1u << 1;
    static constexpr std::uint32_t EDGE_UNTIMED_SOURCE = 1u << 16;
    static constexpr std::uint32_t EDGE_INTO_CLOCK_PIN = 1u << 17;
    // A register clock input's skew edge (clock pin -> register output, kind
    // check, disabled: the analysis does not time it).
    static constexpr std::uint32_t EDGE_CLOCK_SKEW = 1u << 18;
    static constexpr int EDGE_KIND_SHIFT = 19;
    enum EDGE_KIND : std::uint32_t { CELL_ARC = 0, DATA_INTERCONNECT = 1, CLOCK_INTERCONNECT = 2, CHECK = 3 };
    static constexpr std::uint32_t EDGE_LOOP_BREAKING = 1u << 29;
    static EDGE_KIND edge_kind(std::uint32_t flags) { return static_cast<EDGE_KIND>((flags >> EDGE_KIND_SHIFT) & 3u); }
    static std::uint32_t edge_kind_flags(EDGE_KIND kind) { return static_cast<std::uint32_t>(kind) << EDGE_KIND_SHIFT; }

    int add_node(NODE_KIND kind, std::uint32_t flags, std::uint32_t atom_id, std::uint32_t port_type,
                 std::uint16_t index);
    int node_count() const { return static_cast<int>(m_node_kind.size()); }
    NODE_KIND node_kind(int n) const { return static_cast<NODE_KIND>(m_node_kind[n]); }
    std::uint32_t node_flags(int n) const { return m_node_flags[n]; }
    NODE_ROLE node_role(int n) const { return static_cast<NODE_ROLE>(m_node_flags[n] & NODE_ROLE_MASK); }
    std::uint32_t node_atom(int n) const { return m_node_atom[n]; }
    std::uint32_t node_port_type(int n) const { return m_node_port[n]; }
    std::uint16_t node_index(int n) const { return m_node_index[n]; }
    void set_edge_flags(int id, std::uint32_t flags);
    // Bytes held for the nodes (arrays, chain heads), the edge records and
    // every corner's side arrays, spare room included.
    std::size_t node_memory_bytes() const;
    std::size_t edge_memory_bytes() const;
    std::size_t corner_memory_bytes() const;
    // The build is done: drops the chain tails (a later add_edge walks the
    // chain) and the arrays' spare room.
    void finish_build();

    // ---- text dump ----
    // Writes "tdb 1", one "node <id> <kind> <role> atom <atom id> port
    // <port>[<index>]" line per node, then one "edge <id> <src> <dst> <kind>
    // <flags hex>" line per edge in use, with " <max> <min>" ps of the
    // current corner appended when with_delays. Journal
    // "TDB_NETLIST::dump_to_file(<path>, <b>)"; false when the file cannot
    // be written.
    bool dump_to_file(const std::string& path, bool with_delays) const;
    // ---- end text dump ----

    // ---- corners -----------------------------------------------------------
    // Delays of every loaded corner live in side arrays (max and min per
    // edge); change_corner copies one corner into the edge records.
    void set_corner_count(int corners);
    int corner_count() const { return static_cast<int>(m_corner_max.size()); }
    void set_edge_delay(int corner, int edge, std::int32_t max_ps, std::int32_t min_ps);
    std::int32_t edge_max_delay(int corner, int edge) const { return m_corner_max[corner][edge]; }
    std::int32_t edge_min_delay(int corner, int edge) const { return m_corner_min[corner][edge]; }
    void change_corner(int corner);
    int current_corner() const { return m_current_corner; }
    // The edge records are the current corner's delays: takes delays written
    // into them (TDB_EDGE::set_4_delays) into the corner's side arrays (max
    // = the larger of delays 1 and 2, min = the smaller of 3 and 4), so an
    // analysis sees them.
    void store_current_corner_from_records();

    // ---- nodes as objects and atoms (resynthesis) ----
    // The node object of a node id; null outside 0 .. node_count() - 1.
    TDB_NODE* get_node(int id) const;
    // The atoms the build took the nodes from, by id (the build sets them).
    void set_atoms(std::vector<CDB_ATOM_NODE*> atoms_by_id) { m_atoms = std::move(atoms_by_id); }
    CDB_ATOM_NODE* get_atom(std::uint32_t id) const { return id < m_atoms.size() ? m_atoms[id] : nullptr; }
    // ---- end nodes as objects and atoms ----

    // ---- terminals, interconnect edges and corner delays (hold repair) ----
    // The node of an atom input terminal (cell input pin or output port);
    // null when the terminal has none.
    TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const;
    // Interconnect edges: data or clock interconnect (kinds 1 and 2) ending
    // at a node of an input terminal.
    bool is_ic_edge(const TDB_EDGE* edge) const;
    // The input terminal an edge ends at; null when its destination has none.
    CDB_ATOM_ITERM* get_dst_iterm(const TDB_EDGE* edge) const;
    // The interconnect edge into the terminal's node; null when none.
    TDB_EDGE* get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const;
    // An edge's maximum or minimum delay at a loaded corner (the corner
    // manager's handle); rise, fall and both are equal.
    std::int32_t get_max_delay(const TDB_EDGE* edge, TDB_DELAY_EDGE delay_edge, const TDB_CORNER* corner) const;
    std::int32_t get_min_delay(const TDB_EDGE* edge, TDB_DELAY_EDGE delay_edge, const TDB_CORNER* corner) const;
    // ---- end terminals, interconnect edges and corner delays ----

    // ---- rebuild in place ----
    // Takes the contents of a netlist built anew (the other gets these), so
    // the netlist object of a design stays the same across rebuilds; node
    // objects handed out before are dropped.
    void swap_contents(TDB_NETLIST& other);
    // ---- end rebuild in place ----

private:
    void ensure_node(int node);
    std::vector<TDB_EDGE*> m_chunk_table;
    std::vector<std::int32_t> m_first_fanout;
    std::vector<std::int32_t> m_first_fanin;
    // Node arrays; the chain heads above are indexed by node too. A tail per
    // chain keeps appending constant-time while the netlist is built; the
    // tails go when it is (finish_build), to keep a node near 24 bytes.
    std::vector<std::int32_t> m_last_fanout;
    std::vector<std::int32_t> m_last_fanin;
    bool m_built = false;
    std::vector<std::uint8_t> m_node_kind;
    std::vector<std::uint32_t> m_node_flags;
    std::vector<std::uint32_t> m_node_atom;
    std::vector<std::uint32_t> m_node_port;
    std::vector<std::uint16_t> m_node_index;
    std::vector<std::vector<std::int32_t>> m_corner_max;
    std::vector<std::vector<std::int32_t>> m_corner_min;
    int m_current_corner = -1;
    std::vector<CDB_ATOM_NODE*> m_atoms;
    mutable std::vector<TDB_NODE> m_nodes;  // made on first get_node
    // Nodes by atom, made on first use (and dropped by add_node): the first
    // node of each atom id and the next node of the same atom (-1 ends).
    mutable std::mutex m_atom_index_mutex;
    mutable std::vector<std::int32_t> m_atom_first_node;
    mutable std::vector<std::int32_t> m_atom_next_node;
    mutable TDB_RE_HOP_MANAGER m_hops;
    // Cells by the atom id they are known by, made on first use.
    mutable std::mutex m_cell_mutex;
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<TDB_CELL>> m_cells;
};

inline const TDB_EDGE* TDB_NETLIST::get_edge(int id) const { return tdb_detail::get_edge(*this, id); }
inline TDB_EDGE* TDB_NETLIST::get_edge(int id) { return const_cast<TDB_EDGE*>(tdb_detail::get_edge(*this, id)); }

// One timing corner: type 0 slow, 1 fast, 2 fastest slow, 3 typical; model
// speed (1..3 for slow models, 47 MIN for fast ones); voltage in mV and
// temperature in degrees C.
class CMP_FACADE;

struct TDB_TIMING_MODEL {
    int type = 0;
    int speed = 1;
    int mv = 900;
    int temperature = 100;
    // ---- pulse-width optimisation ----
    // A corner analysed for hold only (no setup, no borrowing).
    bool hold_only = false;
    int get_speed() const { return speed; }
    int get_temperature() const { return temperature; }
    bool is_hold_only_corner() const { return hold_only; }
    // ---- end pulse-width optimisation ----
    // ---- model by family, speed grade and corner ----
    // Set by the constructor from a family, speed grade, kind and corner;
    // 0 in the models that name a corner by its four figures.
    DEV_FAMILY_ENUM family = DEV_FAMILY_INVALID;
    DEV_SPEED_ENUM speed_grade = DEV_SPEED_INVALID;
    int kind = 0;
    DEV_TIMING_MODEL_ENUM corner = DEV_TIMING_MODEL_INVALID;

    TDB_TIMING_MODEL() = default;
    TDB_TIMING_MODEL(int type_, int speed_, int mv_ = 900, int temperature_ = 100)
        : type(type_), speed(speed_), mv(mv_), temperature(temperature_) {}
    // The corner (1 + the index among the current device's part's models)
    // at a speed grade of the family; the four figures are the corner's
    // (the defaults when the current device has no such corner).
    TDB_TIMING_MODEL(DEV_FAMILY_ENUM family_, DEV_SPEED_ENUM speed_grade_, int kind_, DEV_TIMING_MODEL_ENUM corner_);
    DEV_TIMING_MODEL_ENUM get_corner() const { return corner; }
    DEV_SPEED_ENUM get_speed_grade() const { return speed_grade; }
    int get_kind() const { return kind; }
    // ---- end model by family, speed grade and corner ----

    // "<speed>_<slow|fast|...>_<mv>mv_<t>c", speed 47 as "MIN".
    std::string get_debug_string() const;
    // 0 slow, 1 fast, 2 fastest slow, 3 typical.
    int get_type() const { return type; }
    // The hold-only mark is the part's, not part of the corner's identity.
    bool operator==(const TDB_TIMING_MODEL& o) const {
        return type == o.type && speed == o.speed && mv == o.mv && temperature == o.temperature &&
               family == o.family && speed_grade == o.speed_grade && kind == o.kind && corner == o.corner;
    }

    // The compiler's default model for the facade's design: the current
    // device's first slow model, or with model_set 1 its first fast model
    // (slow 1 or fast MIN at 900 mV and 100 C without a device).
    static TDB_TIMING_MODEL create_default_timing_model(const CMP_FACADE* cmp, int model_set);
    // ---- models of a part ----
    // The part's timing models in the part's order; empty for an unknown part.
    static std::vector<TDB_TIMING_MODEL> get_list_of_timing_models(DEV_PART_ENUM part);
    // ---- end models of a part ----
};

// "{<model>,<model>...}" of the models' debug strings, for journals.
std::string tdb_models_debug_text(const std::vector<TDB_TIMING_MODEL>& models);

// ---- routing hop delay ----
// One hop's delay: an inversion flag and four delays in seconds, in the
// order maximum rise, maximum fall, minimum rise, minimum fall. A delay a
// corner does not have is TDB_RE_HOP::MISSING.
struct TDB_RE_HOP {
    static constexpr float MISSING = -3e38f;

    bool inverted = false;
    float delay[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    void clear() { *this = TDB_RE_HOP(); }
    void set_all(float seconds) { delay[0] = delay[1] = delay[2] = delay[3] = seconds; }
};
// ---- end routing hop delay ----
