#pragma once
// The routing model of a partition state (model "routing"): the partition's
// stored routing trees, which fast preservation pushes into the partition
// and restores from it, and the routing elements those trees use.
#include <cstdint>
#include <vector>

#include "suite/cdb/cdb_presslack.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/hdb/kdb.h"

class CDB_ROUTING_MODEL : public KDB_MODEL {
public:
    static const char* const s_model_type_string;
    // The model's name is the path's model part ("routing").
    explicit CDB_ROUTING_MODEL(const KDB_PATH& path);
    ~CDB_ROUTING_MODEL() override;

    // The stored trees (a copy of the partition's part of the chip routing).
    CDB_RE_ROUTING& get_routing() { return m_routing; }
    const CDB_RE_ROUTING& get_routing() const { return m_routing; }
    // Routing gids (bit 31 set, as tree nodes hold them) of every routing
    // element of the stored trees, each once, in node order.
    std::vector<std::uint32_t> get_routing_element_ids() const;
    // Preserved router slacks of the stored trees' elements (an earlier
    // fit's, kept for the routing that stays).
    CDB_RE_PRESSLACK_CONTAINER* get_preserved_slacks() { return &m_slacks; }
    const CDB_RE_PRESSLACK_CONTAINER* get_preserved_slacks() const { return &m_slacks; }

private:
    CDB_RE_ROUTING m_routing;
    CDB_RE_PRESSLACK_CONTAINER m_slacks;
};
