#pragma once
// Timing-netlist edge records as the system reads them: eleven 32-bit words
// per edge, kept in chunks of 256 records.
#include <cstdint>

struct TDB_EDGE {
    std::int32_t id;                  // all ones: record not in use
    std::int32_t src_node;
    std::int32_t dst_node;
    std::uint32_t flags;
    std::int32_t delay[4];            // current corner, ps: max rise, max fall, min rise, min fall
    std::int32_t worst_setup_slack;   // last analysis; 2147483647 = none
    std::int32_t next_fanout;         // next fan-out edge of the source, -1 = end
    std::int32_t next_fanin;          // next fan-in edge of the destination, -1 = end

    // ---- delays and kind (resynthesis) ----
    // The four current-corner delays, delays 1 to 4 in record order.
    void get_4_delays(std::int32_t* d1, std::int32_t* d2, std::int32_t* d3, std::int32_t* d4) const {
        *d1 = delay[0];
        *d2 = delay[1];
        *d3 = delay[2];
        *d4 = delay[3];
    }
    void set_4_delays(std::int32_t d1, std::int32_t d2, std::int32_t d3, std::int32_t d4) {
        delay[0] = d1;
        delay[1] = d2;
        delay[2] = d3;
        delay[3] = d4;
    }
    // Interconnect edges (kinds 1 data and 2 clock, flag bits 19-20) carry
    // the delays the delay calculator estimates.
    bool is_for_tdc() const {
        const std::uint32_t kind = (flags >> 19) & 3u;
        return kind == 1u || kind == 2u;
    }
    // ---- end delays and kind ----
};
static_assert(sizeof(TDB_EDGE) == 44, "TDB_EDGE is eleven words");

inline constexpr int TDB_EDGE_CHUNK_SIZE = 256;
inline constexpr std::int32_t TDB_NO_SLACK = 2147483647;

struct TDB_NETLIST_EDGE_FIELDS {
    std::uint32_t m_edge_count = 0;       // ids below this may be in use
    std::uint32_t m_edge_chunk_count = 0; // entries of the chunk table
    TDB_EDGE** m_edge_chunks = nullptr;   // a missing chunk is null
};

class TDB_NETLIST;

namespace tdb_detail {
// Record of an edge id, or null when the id is out of range, its chunk is
// missing or the record is not in use.
inline const TDB_EDGE* get_edge(const TDB_NETLIST_EDGE_FIELDS& f, int id) {
    std::uint32_t uid = static_cast<std::uint32_t>(id);
    if (uid >= f.m_edge_count) return nullptr;
    std::uint32_t chunk = uid / TDB_EDGE_CHUNK_SIZE;
    if (chunk >= f.m_edge_chunk_count || f.m_edge_chunks[chunk] == nullptr) return nullptr;
    const TDB_EDGE* e = &f.m_edge_chunks[chunk][uid % TDB_EDGE_CHUNK_SIZE];
    return e->id == -1 ? nullptr : e;
}
}  // namespace tdb_detail
