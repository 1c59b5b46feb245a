#pragma once
// Local routing annotator of the delay annotation library: for an input
// terminal, unused routing wires that can hang off its net's routing tree
// near the terminal, with the delay their load adds there. Distinct
// annotators may search at the same time; they share only read-only state
// (netlist, routing trees, routing graph).
#include <cstdint>
#include <memory>
#include <vector>

#include "suite/timing/tdb.h"

class CDB_ATOM_ITERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class CMP_FACADE;
class DYGR_BLACKLISTING;
class DYGR_ROUTE_INFO;

// One step of a dangling route, in the order the annotator proposes them.
struct PTI_DANGLING_RE_DELAY {
    // Hop (TDB_RE_HOP_MANAGER) of the routing element the wire hangs from.
    std::int32_t parent_hop = -1;
    // The free wire (routing gid); a caller may overwrite it to mark a step.
    std::uint32_t child_gid = 0xFFFFFFFFu;
    // Seconds added at the terminal when the steps up to and including this
    // one are added: A with the corner's maximum delays, B its minimum.
    float delay_gain_a = 0.0f;
    float delay_gain_b = 0.0f;
    // The step's own load, ps (not read by callers of the real library).
    std::int32_t load_ps = 0;
};

class PTI_LOCAL_ROUTING_ANNOTATOR {
public:
    // Over the chip's routing at one corner (a model of the current part).
    // Marks the elements the trees use: one walk of the whole routing and a
    // flag per element of the routing graph.
    PTI_LOCAL_ROUTING_ANNOTATOR(CDB_CHIP_DB_ENTRY* chip, const TDB_TIMING_MODEL& corner, CMP_FACADE* cmp);
    // A copy is another annotator that shares the original's marks (read
    // only, so the two may search at the same time): the routing as it was
    // when the original was made. Workers of one corner copy one annotator
    // instead of each walking the routing again.
    PTI_LOCAL_ROUTING_ANNOTATOR(const PTI_LOCAL_ROUTING_ANNOTATOR&) = default;
    PTI_LOCAL_ROUTING_ANNOTATOR& operator=(const PTI_LOCAL_ROUTING_ANNOTATOR&) = delete;
    PTI_LOCAL_ROUTING_ANNOTATOR(PTI_LOCAL_ROUTING_ANNOTATOR&&) = default;

    // Fills out (emptied first) with wires for the terminal's sink: walking
    // the sink's path from the element nearest the sink towards the source,
    // each unused, non-excluded wire that an element of the path drives
    // (fan-outs in graph order), until max_delay_s is reached (a negative
    // value: no bound) or MAX_STEPS steps are found. Nothing when the
    // terminal has no sink node in the chip routing.
    void find_dangling_routes_to_increase_iterm_delay(std::vector<PTI_DANGLING_RE_DELAY>& out,
                                                      const CDB_ATOM_ITERM* iterm, float max_delay_s) const;

    static constexpr int MAX_STEPS = 8;

private:
    const CDB_RE_ROUTING* m_routing = nullptr;
    const DYGR_ROUTE_INFO* m_info = nullptr;
    const DYGR_BLACKLISTING* m_excluded = nullptr;
    int m_part_corner = -1;
    int m_min_corner = -1;
    // Routing elements some tree uses, by element number; never changed
    // once made, shared by copies.
    std::shared_ptr<const std::vector<bool>> m_used;
};
