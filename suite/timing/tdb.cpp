/*
 * Holds the timing graph: nodes as parallel arrays, edges as records in fixed-size chunks, and
 * each node's fan-out and fan-in as chains of edge ids that end in -1. Nodes and edges are added
 * first, then finish_build frees what only the build needs. Delays live in tables per corner, and
 * change_corner copies one corner into the edge records. Node objects, the index from atoms to
 * nodes and the cells are caches that const queries fill on demand. The iterators, terminal
 * lookups and the text dump all read these same structures.
 */
#include "suite/timing/tdb.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "h/korvane_check_sys.h"
#include "suite/dev/arch.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/base/journal.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb_corner.h"

// The table owns the chunks. An entry emptied by drop_chunk is null, which delete[] accepts.
TDB_NETLIST::~TDB_NETLIST() {
    for (TDB_EDGE* c : m_chunk_table) delete[] c;
}

// ---- rebuild in place ----
void TDB_NETLIST::swap_contents(TDB_NETLIST& other) {
    // Taking both mutexes in one scoped_lock avoids a deadlock when two threads swap the same pair
    // in opposite order. The other netlist must be a different object, as one mutex cannot be
    // locked twice.
    std::scoped_lock lock(m_atom_index_mutex, other.m_atom_index_mutex);
    std::swap(static_cast<TDB_NETLIST_EDGE_FIELDS&>(*this), static_cast<TDB_NETLIST_EDGE_FIELDS&>(other));
    auto swap_members = [&](auto... members) { (std::swap(this->*members, other.*members), ...); };
    // Swapping vectors exchanges their buffers without moving the elements, so edge records keep
    // their addresses and simply change owner.
    swap_members(&TDB_NETLIST::m_chunk_table, &TDB_NETLIST::m_first_fanout, &TDB_NETLIST::m_first_fanin,
                 &TDB_NETLIST::m_last_fanout, &TDB_NETLIST::m_last_fanin, &TDB_NETLIST::m_built,
                 &TDB_NETLIST::m_node_kind, &TDB_NETLIST::m_node_flags, &TDB_NETLIST::m_node_atom,
                 &TDB_NETLIST::m_node_port, &TDB_NETLIST::m_node_index, &TDB_NETLIST::m_corner_max,
                 &TDB_NETLIST::m_corner_min, &TDB_NETLIST::m_current_corner, &TDB_NETLIST::m_atoms);
    // Node objects and the atom index belong to the contents they were made for.
    m_nodes.clear();
    // Cached node objects point back to the netlist that made them, so they are dropped on both
    // sides instead of swapped. Pointers got earlier from get_node are dead after this.
    other.m_nodes.clear();
    m_atom_first_node.clear();
    m_atom_next_node.clear();
    other.m_atom_first_node.clear();
    other.m_atom_next_node.clear();
}
// ---- end rebuild in place ----

void TDB_NETLIST::ensure_node(int node) {
    // The chain heads grow on demand with -1, the empty chain, so an edge may name a node that
    // add_node has not made yet. The tails grow only until finish_build, which gives them up for
    // good.
    KORVANE_CHECK_IN("SUITE", node >= 0);
    if (static_cast<size_t>(node) >= m_first_fanout.size()) {
        m_first_fanout.resize(node + 1, -1);
        m_first_fanin.resize(node + 1, -1);
        if (!m_built) {
            m_last_fanout.resize(node + 1, -1);
            m_last_fanin.resize(node + 1, -1);
        }
    }
}

// Appends an edge and returns its id. The id is the running count, which erase_edge does not
// lower, so ids are never handed out twice. The id also locates the record: with chunks of N
// records, id N + 3 is slot 3 of chunk 1. A growing table moves only chunk pointers, so existing
// records stay where they are.
int TDB_NETLIST::add_edge(int src_node, int dst_node, std::uint32_t flags) {
    ensure_node(src_node);
    ensure_node(dst_node);
    int id = static_cast<int>(m_edge_count);
    std::uint32_t chunk = m_edge_count / TDB_EDGE_CHUNK_SIZE;
    if (chunk >= m_chunk_table.size()) {
        auto* records = new TDB_EDGE[TDB_EDGE_CHUNK_SIZE];
        // All bits set makes the id, end nodes and links of an unused slot -1, the same state
        // erase_edge leaves behind.
        std::memset(records, 0xFF, sizeof(TDB_EDGE) * TDB_EDGE_CHUNK_SIZE);
        m_chunk_table.push_back(records);
        // push_back may move the table, so the raw pointer and the count have to be taken again.
        m_edge_chunks = m_chunk_table.data();
        m_edge_chunk_count = static_cast<std::uint32_t>(m_chunk_table.size());
    }
    TDB_EDGE& e = m_chunk_table[chunk][id % TDB_EDGE_CHUNK_SIZE];
    // The two final -1 values are the chain links: a new edge is the end of both its chains.
    e = TDB_EDGE{id, src_node, dst_node, flags, {0, 0, 0, 0}, TDB_NO_SLACK, -1, -1};
    // Chains keep insertion order: append at the tail.
    auto append = [&](std::vector<std::int32_t>& heads, std::vector<std::int32_t>& tails, int node, bool fanout) {
        // False once finish_build has freed the tail arrays, which are then neither read nor
        // written.
        const bool tail = static_cast<std::size_t>(node) < tails.size();
        TDB_EDGE* last = tail && tails[node] >= 0 ? get_edge(tails[node]) : nullptr;
        if (last == nullptr) {
            // No tail (erased, or dropped after the build): find the end from the head.
            if (heads[node] < 0) {
                heads[node] = id;
                if (tail) tails[node] = id;
                return;
            }
            // Without a tail the whole chain is walked, so appending after the build costs time in
            // proportion to the edges the node already has.
            last = get_edge(heads[node]);
            while (true) {
                std::int32_t next = fanout ? last->next_fanout : last->next_fanin;
                if (next < 0) break;
                last = get_edge(next);
            }
        }
        (fanout ? last->next_fanout : last->next_fanin) = id;
        if (tail) tails[node] = id;
    };
    ++m_edge_count;
    append(m_first_fanout, m_last_fanout, src_node, true);
    append(m_first_fanin, m_last_fanin, dst_node, false);
    // The corner tables are indexed by edge id and must stay as long as the edge count. A new edge
    // has delay 0 at every corner until set_edge_delay gives it one.
    for (auto& corner : m_corner_max) corner.resize(m_edge_count, 0);
    for (auto& corner : m_corner_min) corner.resize(m_edge_count, 0);
    return id;
}

// Takes the edge out of both chains and blanks its record. The edge count and the corner tables
// keep their size, so the ids of other edges remain valid.
void TDB_NETLIST::erase_edge(int id) {
    TDB_EDGE* e = get_edge(id);
    if (!e) return;
    auto unlink = [&](std::vector<std::int32_t>& heads, int node, bool fanout) {
        // The pointer refers to whichever field holds the id under test, either the head or a
        // record's next link, so removing the first edge needs no special case. For the chain 4,
        // 7, 9, erasing 7 stops at the link inside edge 4 and writes 9 there.
        std::int32_t* link = &heads[node];
        while (*link >= 0 && *link != id) {
            TDB_EDGE* cur = get_edge(*link);
            link = fanout ? &cur->next_fanout : &cur->next_fanin;
        }
        if (*link == id) *link = fanout ? e->next_fanout : e->next_fanin;
    };
    unlink(m_first_fanout, e->src_node, true);
    unlink(m_first_fanin, e->dst_node, false);
    // A chain has no backward links, so an erased tail is forgotten, not moved to its predecessor.
    // The next add_edge finds the end from the head and records it again.
    for (auto [tails, node] : {std::pair{&m_last_fanout, e->src_node}, std::pair{&m_last_fanin, e->dst_node}})
        if (static_cast<std::size_t>(node) < tails->size() && (*tails)[node] == id) (*tails)[node] = -1;
    // Has to come last, because the unlinking above reads the end nodes and links of this record.
    std::memset(e, 0xFF, sizeof(TDB_EDGE));
}

// The table entry stays as null, since removing it would shift the chunk number of every later
// edge.
void TDB_NETLIST::drop_chunk(std::uint32_t chunk) {
    if (chunk >= m_chunk_table.size()) return;
    delete[] m_chunk_table[chunk];
    m_chunk_table[chunk] = nullptr;
}

// An unknown node gives -1, the same as a node without edges, so chain walks need no range check
// of their own.
int TDB_NETLIST::first_fanout(int node) const {
    return node >= 0 && static_cast<size_t>(node) < m_first_fanout.size() ? m_first_fanout[node] : -1;
}

int TDB_NETLIST::first_fanin(int node) const {
    return node >= 0 && static_cast<size_t>(node) < m_first_fanin.size() ? m_first_fanin[node] : -1;
}

// A node's id is its position in the parallel arrays, so all of them must grow together. The new
// id is the old size.
int TDB_NETLIST::add_node(NODE_KIND kind, std::uint32_t flags, std::uint32_t atom_id, std::uint32_t port_type,
                          std::uint16_t index) {
    const int n = static_cast<int>(m_node_kind.size());
    m_node_kind.push_back(kind);
    m_node_flags.push_back(flags);
    m_node_atom.push_back(atom_id);
    m_node_port.push_back(port_type);
    m_node_index.push_back(index);
    ensure_node(n);
    // The index covers just the nodes present when it was built. Emptying it makes the next
    // terminal lookup build it again with the new node.
    if (!m_atom_first_node.empty()) {
        std::lock_guard<std::mutex> lock(m_atom_index_mutex);
        m_atom_first_node.clear();
        m_atom_next_node.clear();
    }
    return n;
}

// Ends the build phase and trims memory. Swapping with an empty vector really releases the tail
// arrays, where clear() would keep their capacity. Edges can still be added later, by the slower
// walk in add_edge.
void TDB_NETLIST::finish_build() {
    m_built = true;
    std::vector<std::int32_t>().swap(m_last_fanout);
    std::vector<std::int32_t>().swap(m_last_fanin);
    m_first_fanout.shrink_to_fit();
    m_first_fanin.shrink_to_fit();
    for (auto* v : {&m_node_flags, &m_node_atom, &m_node_port}) v->shrink_to_fit();
    m_node_kind.shrink_to_fit();
    m_node_index.shrink_to_fit();
    for (auto* corners : {&m_corner_max, &m_corner_min})
        for (auto& corner : *corners) corner.shrink_to_fit();
}

// Uses capacity, not size, so room reserved by growth is counted too. The cached node objects and
// the atom index are left out.
std::size_t TDB_NETLIST::node_memory_bytes() const {
    std::size_t bytes = m_node_kind.capacity() + 2 * m_node_index.capacity();
    for (const auto* v : {&m_first_fanout, &m_first_fanin, &m_last_fanout, &m_last_fanin})
        bytes += 4 * v->capacity();
    for (const auto* v : {&m_node_flags, &m_node_atom, &m_node_port}) bytes += 4 * v->capacity();
    return bytes;
}

std::size_t TDB_NETLIST::edge_memory_bytes() const {
    std::size_t bytes = m_chunk_table.capacity() * sizeof(TDB_EDGE*);
    // A chunk counts in full even if partly filled, and a dropped one counts nothing beyond its
    // table entry.
    for (const TDB_EDGE* c : m_chunk_table)
        if (c) bytes += sizeof(TDB_EDGE) * TDB_EDGE_CHUNK_SIZE;
    return bytes;
}

std::size_t TDB_NETLIST::corner_memory_bytes() const {
    std::size_t bytes = 0;
    for (const auto* corners : {&m_corner_max, &m_corner_min})
        for (const auto& corner : *corners) bytes += 4 * corner.capacity();
    return bytes;
}

void TDB_NETLIST::set_edge_flags(int id, std::uint32_t flags) {
    if (TDB_EDGE* e = get_edge(id)) e->flags = flags;
}

// Throws away the delays of all corners and starts each at 0 for the present edges. The records
// keep their old delays, so no corner is marked current until change_corner runs.
void TDB_NETLIST::set_corner_count(int corners) {
    m_corner_max.assign(corners, std::vector<std::int32_t>(m_edge_count, 0));
    m_corner_min.assign(corners, std::vector<std::int32_t>(m_edge_count, 0));
    m_current_corner = -1;
}

// Writes the tables only; the edge record shows the new delay after the next change_corner.
// Neither index is checked, so both must be in range.
void TDB_NETLIST::set_edge_delay(int corner, int edge, std::int32_t max_ps, std::int32_t min_ps) {
    m_corner_max[corner][edge] = max_ps;
    m_corner_min[corner][edge] = min_ps;
}

// Loads one corner into the edge records: a maximum of 120 and a minimum of 80 become the delays
// 120, 120, 80, 80. Delays edited in the records are overwritten unless
// store_current_corner_from_records saved them first.
void TDB_NETLIST::change_corner(int corner) {
    KORVANE_CHECK_IN("SUITE", corner >= 0 && corner < corner_count());
    for (std::uint32_t id = 0; id < m_edge_count; ++id)
        if (TDB_EDGE* e = get_edge(static_cast<int>(id))) {
            e->delay[0] = e->delay[1] = m_corner_max[corner][id];
            e->delay[2] = e->delay[3] = m_corner_min[corner][id];
        }
    m_current_corner = corner;
}

// Type 0, speed 6, 1100 mV and 85 degrees give "6_slow_1100mv_85c". A type outside the table is
// printed by number, such as "type7", and speed 47 as "MIN".
std::string TDB_TIMING_MODEL::get_debug_string() const {
    static const char* const kinds[] = {"slow", "fast", "fastest_slow", "typical"};
    const std::string kind = type >= 0 && type < 4 ? kinds[type] : "type" + std::to_string(type);
    const std::string sp = speed == 47 ? std::string("MIN") : std::to_string(speed);
    return sp + "_" + kind + "_" + std::to_string(mv) + "mv_" + std::to_string(temperature) + "c";
}

// The comma goes before every model but the first, and an empty list gives "{}".
std::string tdb_models_debug_text(const std::vector<TDB_TIMING_MODEL>& models) {
    std::string text = "{";
    for (std::size_t i = 0; i < models.size(); ++i) text += (i ? "," : "") + models[i].get_debug_string();
    return text + "}";
}

// ---- models of a part ----

std::vector<TDB_TIMING_MODEL> TDB_TIMING_MODEL::get_list_of_timing_models(DEV_PART_ENUM part) {
    // A part that is not found gives an empty list, not an error.
    std::vector<TDB_TIMING_MODEL> models;
    if (const DEV_PART_RECORD* record = suite::dev_find_part(part))
        for (const DEV_TIMING_MODEL_INFO& info : record->timing_models)
        {
            models.push_back(TDB_TIMING_MODEL{info.type, info.speed, info.mv, info.temperature});
            // hold_only is not among the values in the braces above, so it is copied separately.
            models.back().hold_only = info.hold_only;
        }
    return models;
}

// ---- model by family, speed grade and corner ----

TDB_TIMING_MODEL::TDB_TIMING_MODEL(DEV_FAMILY_ENUM family_, DEV_SPEED_ENUM speed_grade_, int kind_,
                                   DEV_TIMING_MODEL_ENUM corner_)
    : family(family_), speed_grade(speed_grade_), kind(kind_), corner(corner_) {
    // Without a current device, or with an invalid corner, only the four arguments are stored and
    // the model's own figures keep their initial values.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || corner_ == DEV_TIMING_MODEL_INVALID) return;
    const std::vector<DEV_TIMING_MODEL_INFO>& models = device->get_basic_info()->get_timing_models();
    // Corners count from 1 and the list from 0: with four models, corner 4 reads entry 3 and
    // corner 5 returns here.
    if (corner_ > models.size()) return;
    const DEV_TIMING_MODEL_INFO& info = models[corner_ - 1];
    type = info.type;
    speed = info.speed;
    mv = info.mv;
    temperature = info.temperature;
}

// The reverse of change_corner, for delays edited in the records. Each pair folds to its
// pessimistic value: 120, 130, 80, 75 is stored as maximum 130 and minimum 75, so a difference
// within a pair does not survive a round trip. Does nothing when no corner is loaded.
void TDB_NETLIST::store_current_corner_from_records() {
    if (m_current_corner < 0) return;
    for (std::uint32_t id = 0; id < m_edge_count; ++id)
        if (const TDB_EDGE* e = get_edge(static_cast<int>(id))) {
            m_corner_max[m_current_corner][id] = std::max(e->delay[0], e->delay[1]);
            m_corner_min[m_current_corner][id] = std::min(e->delay[2], e->delay[3]);
        }
}

// ---- nodes as objects ----

TDB_NODE* TDB_NETLIST::get_node(int id) const {
    if (id < 0 || id >= node_count()) return nullptr;
    // The objects are made all at once, and again whenever the node count has changed. A pointer
    // from an earlier call therefore does not survive adding nodes and calling this again.
    if (m_nodes.size() != static_cast<std::size_t>(node_count())) {
        m_nodes.clear();
        m_nodes.reserve(node_count());
        for (int n = 0; n < node_count(); ++n) m_nodes.emplace_back(this, n);
    }
    return &m_nodes[id];
}

namespace {
bool is_clock_skew_edge(const TDB_EDGE* e) { return (e->flags & TDB_NETLIST::EDGE_CLOCK_SKEW) != 0; }
}  // namespace

// Only register outputs qualify; for other nodes begin_clock_edges starts at -1, the end.
bool TDB_NODE::has_clock_edges() const { return m_netlist->node_role(m_id) == TDB_NETLIST::ROLE_REG_OUTPUT; }

TDB_EDGE* TDB_NODE::CLOCK_EDGE_ITERATOR::operator*() const {
    return const_cast<TDB_NETLIST*>(m_netlist)->get_edge(m_edge);
}

// Moves on to the first clock skew edge at or after the present one, or to -1 when the fan-in
// chain has none left.
void TDB_NODE::CLOCK_EDGE_ITERATOR::settle() {
    while (m_edge >= 0 && !is_clock_skew_edge(m_netlist->get_edge(m_edge))) m_edge = m_netlist->get_edge(m_edge)->next_fanin;
}

TDB_NODE::CLOCK_EDGE_ITERATOR& TDB_NODE::CLOCK_EDGE_ITERATOR::operator++() {
    // The step comes before settle, which would otherwise stay on the current edge. At the end
    // this does nothing.
    if (m_edge >= 0) m_edge = m_netlist->get_edge(m_edge)->next_fanin;
    settle();
    return *this;
}

TDB_NODE::CLOCK_EDGE_ITERATOR TDB_NODE::begin_clock_edges() const {
    return CLOCK_EDGE_ITERATOR(m_netlist, has_clock_edges() ? m_netlist->first_fanin(m_id) : -1);
}

// No count is stored, so each call walks the whole fan-in chain.
int TDB_NODE::get_fanin_count() const {
    int n = 0;
    for (int e = m_netlist->first_fanin(m_id); e >= 0; e = m_netlist->get_edge(e)->next_fanin) ++n;
    return n;
}

// A port is named by its atom's path alone. Other nodes add the terminal: atom "u1" with port "d",
// index 0, gives "u1|d[0]". If the terminal is not found or has no name, the port type number
// takes its place, as in "u1|12[0]". A node without an atom gives an empty string.
std::string TDB_NODE::get_string_name(int) const {
    const CDB_ATOM_NODE* atom = m_netlist->get_atom(m_netlist->node_atom(m_id));
    if (atom == nullptr) return std::string();
    if (m_netlist->node_kind(m_id) == TDB_NETLIST::PORT) return atom->get_string_hpath();
    const std::uint32_t port = m_netlist->node_port_type(m_id);
    const std::uint16_t index = m_netlist->node_index(m_id);
    const char* name = nullptr;
    if (m_netlist->node_kind(m_id) == TDB_NETLIST::CELL_INPUT) {
        if (const CDB_ATOM_ITERM* t = atom->get_input_term_by_type(port, index)) name = t->get_wysiwyg_port_name();
    } else if (const CDB_ATOM_OTERM* t = atom->get_output_term_by_type(port, index)) {
        name = t->get_wysiwyg_port_name();
    }
    return atom->get_string_hpath() + "|" + (name != nullptr && *name ? name : std::to_string(port)) + "[" +
           std::to_string(index) + "]";
}

CDB_ATOM_ITERM* TDB_NODE::get_atom_iterm() const {
    const TDB_NETLIST::NODE_KIND kind = m_netlist->node_kind(m_id);
    const TDB_NETLIST::NODE_ROLE role = m_netlist->node_role(m_id);
    // An output port takes its signal from the design, so it is the one kind of port that has an
    // input terminal.
    if (kind == TDB_NETLIST::CELL_OUTPUT || (kind == TDB_NETLIST::PORT && role != TDB_NETLIST::ROLE_OUTPUT_PORT))
        return nullptr;
    const CDB_ATOM_NODE* atom = m_netlist->get_atom(m_netlist->node_atom(m_id));
    return atom ? atom->get_input_term_by_type(m_netlist->node_port_type(m_id), m_netlist->node_index(m_id)) : nullptr;
}
// ---- delay-chain edges ----
bool TDB_NODE::is_sta_type(TDB_NODE_TYPE type) const {
    // Compares the bare numbers, so TDB_NODE_TYPE and NODE_KIND must keep the same values for the
    // same kinds.
    return static_cast<int>(m_netlist->node_kind(m_id)) == static_cast<int>(type);
}

CDB_ATOM_OTERM* TDB_NODE::get_atom_oterm() const {
    const TDB_NETLIST::NODE_KIND kind = m_netlist->node_kind(m_id);
    const TDB_NETLIST::NODE_ROLE role = m_netlist->node_role(m_id);
    // The mirror of get_atom_iterm: an input port drives the design and so has an output terminal.
    if (kind == TDB_NETLIST::CELL_INPUT || (kind == TDB_NETLIST::PORT && role != TDB_NETLIST::ROLE_INPUT_PORT))
        return nullptr;
    const CDB_ATOM_NODE* atom = m_netlist->get_atom(m_netlist->node_atom(m_id));
    return atom ? atom->get_output_term_by_type(m_netlist->node_port_type(m_id), m_netlist->node_index(m_id)) : nullptr;
}

TDB_EDGE_CHAIN_ITERATOR TDB_NODE::begin_fanin() const {
    return TDB_EDGE_CHAIN_ITERATOR(m_netlist, m_netlist->first_fanin(m_id), true, TDB_FANIN_EDGE_GROUP::ALL);
}

TDB_CELL* TDB_NETLIST::get_cell_from_tdb_node(const TDB_NODE* node) const {
    if (node == nullptr || node->get_id() < 0 || node->get_id() >= node_count()) return nullptr;
    // Ports belong to no cell, so callers must expect null for them as well as for nodes without
    // an atom.
    if (node_kind(node->get_id()) == PORT) return nullptr;
    const CDB_ATOM_NODE* atom = get_atom(node_atom(node->get_id()));
    if (atom == nullptr) return nullptr;
    const CDB_ATOM_NODE* pad = cdb_io_pad_of(atom);
    // When cdb_io_pad_of yields an atom, its id replaces the node's own, so all atoms that lead to
    // one pad share one cell.
    const std::uint32_t key = (pad ? pad : atom)->get_id();
    // Held over both lookup and creation, so two threads asking for the same key get the same
    // cell. The cell is held through a unique_ptr, so its address does not depend on where the
    // container keeps the entry.
    std::lock_guard<std::mutex> lock(m_cell_mutex);
    std::unique_ptr<TDB_CELL>& cell = m_cells[key];
    if (!cell) cell = std::make_unique<TDB_CELL>(key);
    return cell.get();
}

// An erased record has -1 for its end nodes and so gives null here and in get_dst_node.
TDB_NODE* TDB_NETLIST::get_src_node(const TDB_EDGE* edge) const {
    return edge != nullptr && edge->src_node >= 0 ? get_node(edge->src_node) : nullptr;
}

TDB_NODE* TDB_NETLIST::get_dst_node(const TDB_EDGE* edge) const {
    return edge != nullptr && edge->dst_node >= 0 ? get_node(edge->dst_node) : nullptr;
}
// ---- end delay-chain edges ----
// ---- node queries of the hold repair ----
std::uint32_t TDB_NODE::get_flags() const { return m_netlist->node_flags(m_id); }

void TDB_NODE::get_string_name(const TDB_NETLIST* netlist, std::string& text, int path_format) const {
    // Given another netlist, this names the node with the same id over there, so that netlist must
    // have such a node.
    text = netlist != nullptr && netlist != m_netlist ? netlist->get_node(m_id)->get_string_name(path_format)
                                                      : get_string_name(path_format);
}
// ---- end node queries of the hold repair ----
// ---- end nodes as objects ----
// ---- fan-out and fan-in edge groups ----
TDB_EDGE* TDB_EDGE_CHAIN_ITERATOR::operator*() const {
    // Null marks the end of the walk.
    return m_edge >= 0 ? const_cast<TDB_NETLIST*>(m_netlist)->get_edge(m_edge) : nullptr;
}

void TDB_EDGE_CHAIN_ITERATOR::settle() {
    // A fan-in walk of one type passes the edges of the other.
    while (m_fanin && m_edge >= 0 && m_fanin_type != TDB_FANIN_EDGE_GROUP::ALL) {
        const TDB_EDGE* e = m_netlist->get_edge(m_edge);
        // An edge is a clock edge by its network flag or by its kind; every other edge counts as
        // data.
        const bool clock = (e->flags & TDB_NETLIST::EDGE_CLOCK_NETWORK) != 0 ||
                           TDB_NETLIST::edge_kind(e->flags) == TDB_NETLIST::CLOCK_INTERCONNECT;
        if (clock == (m_fanin_type == TDB_FANIN_EDGE_GROUP::CLOCK)) break;
        m_edge = e->next_fanin;
    }
}

TDB_EDGE_CHAIN_ITERATOR& TDB_EDGE_CHAIN_ITERATOR::operator++() {
    // Unlike the clock edge iterator, this one must not be advanced past the end, because the
    // current record is read without a test.
    const TDB_EDGE* e = m_netlist->get_edge(m_edge);
    m_edge = m_fanin ? e->next_fanin : e->next_fanout;
    settle();
    return *this;
}

TDB_EDGE_CHAIN_ITERATOR TDB_FANOUT_EDGE_GROUP::begin(const TDB_NETLIST* netlist) const {
    KORVANE_CHECK_IN("SUITE", netlist != nullptr && m_node >= 0 && m_node < netlist->node_count());
    // Fan-out walks are not filtered; the type passed here has no effect on them.
    return TDB_EDGE_CHAIN_ITERATOR(netlist, netlist->first_fanout(m_node), false, TDB_FANIN_EDGE_GROUP::ALL);
}

TDB_EDGE_CHAIN_ITERATOR TDB_FANIN_EDGE_GROUP::begin(const TDB_NETLIST* netlist, int fanin_type) const {
    KORVANE_CHECK_IN("SUITE", netlist != nullptr && m_node >= 0 && m_node < netlist->node_count());
    // The range test relies on DATA being the lowest and ALL the highest of the type values.
    KORVANE_CHECK_IN("SUITE", fanin_type >= DATA && fanin_type <= ALL);
    return TDB_EDGE_CHAIN_ITERATOR(netlist, netlist->first_fanin(m_node), true, fanin_type);
}
// ---- end fan-out and fan-in edge groups ----
// ---- terminals, interconnect edges and corner delays (hold repair) ----
TDB_NODE* TDB_NETLIST::get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const {
    if (iterm == nullptr || iterm->get_node() == nullptr) return nullptr;
    const std::uint32_t atom = iterm->get_node()->get_id();
    int n = -1;
    {
        std::lock_guard<std::mutex> lock(m_atom_index_mutex);
        // Built by the first lookup after a change, so a run of added nodes costs one rebuild. The
        // index is a chain per atom: a first node, then next links ending in -1.
        if (m_atom_first_node.empty() && node_count() > 0) {
            // One more than the highest atom id. Nodes without an atom carry 0xFFFFFFFF, which is
            // passed over because adding 1 to it would wrap to 0.
            std::uint32_t top = 0;
            for (std::uint32_t a : m_node_atom)
                if (a != 0xFFFFFFFFu) top = std::max(top, a + 1);
            // The extra entry keeps the vector from being empty when no node has an atom; an empty
            // one means not built, and each lookup would then repeat the work.
            m_atom_first_node.assign(top + 1, -1);
            m_atom_next_node.assign(m_node_atom.size(), -1);
            // Backwards, so each atom's chain runs in node order.
            for (int k = node_count() - 1; k >= 0; --k) {
                const std::uint32_t a = m_node_atom[k];
                if (a >= top) continue;
                // Puts the node at the front of its atom's chain. For the atoms 5, none, 5, 2 the
                // chain of atom 5 is node 0, then node 2.
                m_atom_next_node[k] = m_atom_first_node[a];
                m_atom_first_node[a] = k;
            }
        }
        if (atom < m_atom_first_node.size()) n = m_atom_first_node[atom];
    }
    for (; n >= 0; n = m_atom_next_node[n]) {
        // Kind, port type and index are a cheap filter; the comparison of the terminal itself
        // below decides.
        if (node_kind(n) == CELL_OUTPUT || node_port_type(n) != iterm->get_port_type() ||
            node_index(n) != iterm->get_literal_index())
            continue;
        TDB_NODE* node = get_node(n);
        if (node->get_atom_iterm() == iterm) return node;
    }
    return nullptr;
}

bool TDB_NETLIST::is_ic_edge(const TDB_EDGE* edge) const {
    if (edge == nullptr) return false;
    const EDGE_KIND kind = edge_kind(edge->flags);
    // The kind alone is not enough: an edge that ends at a node without an input terminal is
    // refused.
    return (kind == DATA_INTERCONNECT || kind == CLOCK_INTERCONNECT) && get_dst_iterm(edge) != nullptr;
}

CDB_ATOM_ITERM* TDB_NETLIST::get_dst_iterm(const TDB_EDGE* edge) const {
    if (edge == nullptr || edge->dst_node < 0 || edge->dst_node >= node_count()) return nullptr;
    return get_node(edge->dst_node)->get_atom_iterm();
}

TDB_EDGE* TDB_NETLIST::get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const {
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    if (node == nullptr) return nullptr;
    // The first interconnect edge in fan-in order wins; edges of other kinds are passed over.
    for (int e = first_fanin(node->get_id()); e >= 0;) {
        const TDB_EDGE* rec = get_edge(e);
        const EDGE_KIND kind = edge_kind(rec->flags);
        if (kind == DATA_INTERCONNECT || kind == CLOCK_INTERCONNECT) return const_cast<TDB_EDGE*>(rec);
        e = rec->next_fanin;
    }
    return nullptr;
}

// The delay edge is ignored, so rising and falling transitions get the same answer. The corner's
// index must lie within the corner tables.
std::int32_t TDB_NETLIST::get_max_delay(const TDB_EDGE* edge, TDB_DELAY_EDGE, const TDB_CORNER* corner) const {
    KORVANE_CHECK_IN("SUITE", edge != nullptr && corner != nullptr);
    KORVANE_CHECK_IN("SUITE", corner->get_index() < corner_count());
    return edge_max_delay(corner->get_index(), edge->id);
}

std::int32_t TDB_NETLIST::get_min_delay(const TDB_EDGE* edge, TDB_DELAY_EDGE, const TDB_CORNER* corner) const {
    KORVANE_CHECK_IN("SUITE", edge != nullptr && corner != nullptr);
    KORVANE_CHECK_IN("SUITE", corner->get_index() < corner_count());
    return edge_min_delay(corner->get_index(), edge->id);
}
// ---- end terminals, interconnect edges and corner delays ----
// ---- text dump ----
bool TDB_NETLIST::dump_to_file(const std::string& path, bool with_delays) const {
    suite::record("TDB_NETLIST::dump_to_file", path, with_delays);
    std::ofstream out(path);
    if (!out) return false;
    out << "tdb 1\n";
    // Takes the current corner, or corner 0 when none is loaded. With no corners at all it is -1
    // and the delays are left out even if asked for.
    const int corner = current_corner() >= 0 ? current_corner() : (corner_count() > 0 ? 0 : -1);
    for (int n = 0; n < node_count(); ++n)
        out << "node " << n << ' ' << int(node_kind(n)) << ' ' << int(node_role(n)) << " atom " << node_atom(n)
            << " port " << node_port_type(n) << '[' << node_index(n) << "]\n";
    for (std::uint32_t id = 0; id < edge_count(); ++id) {
        const TDB_EDGE* e = get_edge(static_cast<int>(id));
        // Erased or dropped edges are skipped, so the edge ids in the text may have gaps.
        if (e == nullptr) continue;
        // The stream stays in hex until told otherwise, so without the switch back the delays and
        // all later ids would come out in hex.
        out << "edge " << id << ' ' << e->src_node << ' ' << e->dst_node << ' ' << int(edge_kind(e->flags)) << " 0x"
            << std::hex << e->flags << std::dec;
        if (with_delays && corner >= 0)
            out << ' ' << edge_max_delay(corner, static_cast<int>(id)) << ' ' << edge_min_delay(corner, static_cast<int>(id));
        out << '\n';
    }
    // A failed write leaves the stream in an error state, which turns the result false.
    return static_cast<bool>(out);
}
// ---- end text dump ----
