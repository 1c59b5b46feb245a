/*
 * Builds a small clock tree, wide fanouts and short dedicated routes for tests of tappable
 * signals. Connections are made on a DESIGN_BUILDER before the design is built, while the global
 * marks and the routes need the finished DESIGN. The route helper first searches the device's
 * routing graph for a suitable edge and then lays a path over it.
 */
#include "suite/testkit/tappable_fixtures.h"

#include <stdexcept>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/routing_builder.h"

namespace suite_test {

DESIGN_BUILDER tappable_clock_tree() {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("clk").lcell("b1").lcell("b2").lcell("g").lcell("m");
    for (const char* r : {"r1", "r2", "r3", "r4", "r5"}) b.ff(r);
    b.connect("clk~input", CDB_OPORT_O, 0, "b1", CDB_IPORT_DATAA)
        .connect("b1", CDB_OPORT_COMBOUT, 0, "b2", CDB_IPORT_DATAA)
        .connect("b2", CDB_OPORT_COMBOUT, 0, "g", CDB_IPORT_DATAA);
    for (const char* r : {"r1", "r2", "r3"}) b.connect("g", CDB_OPORT_COMBOUT, 0, r, CDB_IPORT_CLK);
    // r4 gets a data input from g but no clock connection, so g reaches it over non-global logic
    // only.
    b.connect("g", CDB_OPORT_COMBOUT, 0, "r4", CDB_IPORT_D)
        .connect("r4", CDB_OPORT_Q, 0, "r5", CDB_IPORT_D)
        .connect("g", CDB_OPORT_COMBOUT, 0, "r5", CDB_IPORT_CLK)
        .connect("g", CDB_OPORT_COMBOUT, 0, "m", CDB_IPORT_DATAA)
        .connect("clk~input", CDB_OPORT_O, 0, "m", CDB_IPORT_DATAB);
    b.tappable("r1").tappable("r2").tappable("r5");
    return b;
}

void tappable_clock_tree_globals(const DESIGN& design) {
    // r4 is left out because it has no clock connection to mark. The terminals exist only in a
    // built design, so this runs after build().
    for (const char* r : {"r1", "r2", "r3", "r5"}) design.iterm(r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    design.iterm("m", CDB_IPORT_DATAA)->set_global(CDB_GLOBAL_GCLK);
}

void wide_fanout(DESIGN_BUILDER& builder, const std::string& from, std::uint32_t oport, unsigned count,
                 const std::string& reg) {
    // After the loop this holds the name of the last cell, which drives the register: with a count
    // of 3, fan_1 to fan_3 read the source and fan_3 feeds reg. The count has to be at least 1.
    std::string last;
    for (unsigned k = 1; k <= count; ++k) {
        last = "fan_" + std::to_string(k);
        builder.lcell(last).connect(from, oport, 0, last, CDB_IPORT_DATAA);
    }
    builder.connect(last, CDB_OPORT_COMBOUT, 0, reg, CDB_IPORT_D);
}

std::pair<std::uint32_t, std::uint32_t> dedicated_edge(const DYGR_ROUTE_INFO& route_info) {
    constexpr int DEDICATED = 3;
    // Nodes are tried in rising number and the first match is returned, so the same graph gives
    // the same edge each time. The graph is asked by global ids, but the result holds node
    // numbers, which is what the path below is given.
    for (std::uint32_t node = 0; node < route_info.get_node_count(); ++node) {
        const DEV_GID gid = route_info.get_global_id(node);
        for (auto it = route_info.begin_fanout_gids(gid); it != route_info.end_fanout_gids(gid); ++it)
            if (route_info.get_top_level_graph_from_edge(gid, route_info.get_global_id(it.neighbour())) == DEDICATED)
                return {node, it.neighbour()};
    }
    throw std::invalid_argument("the device has no edge in the dedicated graph");
}

int two_hop_dedicated_route(CDB_RE_ROUTING& routing, const DESIGN& design, const DYGR_ROUTE_INFO& route_info,
                            const std::string& source, std::uint32_t oport, const std::string& sink,
                            std::uint32_t iport, std::uint16_t index) {
    const auto [from, to] = dedicated_edge(route_info);
    ROUTING_BUILDER rb(routing, design);
    // The calls nest from the inside out: the source is made first, the path continues from it,
    // and the sink ends the path. The sink's node number is kept before the commit so that it can
    // be returned.
    const int node = rb.sink(rb.path(rb.source(source, oport), {from, to}), sink, iport, index);
    rb.commit();
    return node;
}

}  // namespace suite_test
