#pragma once
// The routing annotator that fit_debug's routing report reads, until the
// timing library's lands (temporary).
#include <cstdint>
#include <memory>

struct TDB_RE_HOP {
    std::uint32_t gid = 0;
    bool inverted = false;
    float delay[4] = {0, 0, 0, 0};
};
class PTI_ROUTING_ANNOTATOR {
public:
    bool get_gid_to_gid_delay(TDB_RE_HOP& first, TDB_RE_HOP& second, std::uint32_t gid, std::uint32_t to,
                              std::uint32_t from);
};
// Null after an "ERROR:" line when it cannot be made.
std::unique_ptr<PTI_ROUTING_ANNOTATOR> ftcl_make_routing_annotator();
