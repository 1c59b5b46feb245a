#include "suite/timing/tdb.h"

#include <cstring>

#include "h/korvane_check_sys.h"
#include "suite/msg/msg.h"

TDB_NETLIST::~TDB_NETLIST() {
    for (TDB_EDGE* c : m_chunk_table) delete[] c;
}

void TDB_NETLIST::ensure_node(int node) {
    KORVANE_CHECK_IN("SUITE", node >= 0);
    if (static_cast<size_t>(node) >= m_first_fanout.size()) {
        m_first_fanout.resize(node + 1, -1);
        m_first_fanin.resize(node + 1, -1);
    }
}

int TDB_NETLIST::add_edge(int src_node, int dst_node, std::uint32_t flags) {
    ensure_node(src_node);
    ensure_node(dst_node);
    int id = static_cast<int>(m_edge_count);
    std::uint32_t chunk = m_edge_count / TDB_EDGE_CHUNK_SIZE;
    if (chunk >= m_chunk_table.size()) {
        auto* records = new TDB_EDGE[TDB_EDGE_CHUNK_SIZE];
        std::memset(records, 0xFF, sizeof(TDB_EDGE) * TDB_EDGE_CHUNK_SIZE);
        m_chunk_table.push_back(records);
        m_edge_chunks = m_chunk_table.data();
        m_edge_chunk_count = static_cast<std::uint32_t>(m_chunk_table.size());
    }
    TDB_EDGE& e = m_chunk_table[chunk][id % TDB_EDGE_CHUNK_SIZE];
    e = TDB_EDGE{id, src_node, dst_node, flags, {0, 0, 0, 0}, TDB_NO_SLACK, -1, -1};
    // Chains keep insertion order: append at the tail.
    auto append = [&](std::vector<std::int32_t>& heads, int node, bool fanout) {
        if (heads[node] < 0) {
            heads[node] = id;
            return;
        }
        TDB_EDGE* cur = get_edge(heads[node]);
        while (true) {
            std::int32_t next = fanout ? cur->next_fanout : cur->next_fanin;
            if (next < 0) break;
            cur = get_edge(next);
        }
        (fanout ? cur->next_fanout : cur->next_fanin) = id;
    };
    ++m_edge_count;
    append(m_first_fanout, src_node, true);
    append(m_first_fanin, dst_node, false);
    return id;
}

void TDB_NETLIST::erase_edge(int id) {
    TDB_EDGE* e = get_edge(id);
    if (!e) return;
    auto unlink = [&](std::vector<std::int32_t>& heads, int node, bool fanout) {
        std::int32_t* link = &heads[node];
        while (*link >= 0 && *link != id) {
            TDB_EDGE* cur = get_edge(*link);
            link = fanout ? &cur->next_fanout : &cur->next_fanin;
        }
        if (*link == id) *link = fanout ? e->next_fanout : e->next_fanin;
    };
    unlink(m_first_fanout, e->src_node, true);
    unlink(m_first_fanin, e->dst_node, false);
    std::memset(e, 0xFF, sizeof(TDB_EDGE));
}

void TDB_NETLIST::drop_chunk(std::uint32_t chunk) {
    if (chunk >= m_chunk_table.size()) return;
    delete[] m_chunk_table[chunk];
    m_chunk_table[chunk] = nullptr;
}

int TDB_NETLIST::first_fanout(int node) const {
    return node >= 0 && static_cast<size_t>(node) < m_first_fanout.size() ? m_first_fanout[node] : -1;
}

int TDB_NETLIST::first_fanin(int node) const {
    return node >= 0 && static_cast<size_t>(node) < m_first_fanin.size() ? m_first_fanin[node] : -1;
}

std::string TDB_TIMING_MODEL::get_debug_string() const {
    static const char* const kinds[] = {"slow", "fast", "fastest_slow", "typical"};
    const std::string kind = type >= 0 && type < 4 ? kinds[type] : "type" + std::to_string(type);
    const std::string sp = speed == 47 ? std::string("MIN") : std::to_string(speed);
    return sp + "_" + kind + "_" + std::to_string(mv) + "mv_" + std::to_string(temperature) + "c";
}
