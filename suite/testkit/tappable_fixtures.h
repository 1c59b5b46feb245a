#pragma once
// Designs for the tappable-signal lists: clock trees reaching registers
// through non-global buffers, input terminals given port maps of the
// physical type, and routes that end two hops behind their source over the
// dedicated graph.
#include <cstdint>
#include <string>
#include <utility>

#include "suite/testkit/design_builder.h"

class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;

namespace suite_test {

// On duskar_t1, unplaced: pin clk drives its input buffer clk~input, whose
// output reaches, over the non-global data inputs of the buffers b1 -> b2
// (logic cells), the clock driver g (a logic cell standing for the entry
// into the clock network). g clocks the registers r1, r2, r3 and r5 and
// drives the data input of r4 and DATAA of the logic cell m; r4's output
// feeds r5's data input; m also reads clk~input on DATAB. r1, r2 and r5
// are tappable, r3 and r4 are not. tappable_clock_tree_globals makes g's
// clock loads and m's DATAA global (GCLK), as the clock network carries
// them; r4's data input stays non-global.
DESIGN_BUILDER tappable_clock_tree();
void tappable_clock_tree_globals(const DESIGN& design);

// `count` logic cells fan_<k> (k from 1) reading the output of `from` on a
// non-global DATAA, in that order; the last one drives register `reg`'s data
// input. A clock that fans out that wide.
void wide_fanout(DESIGN_BUILDER& builder, const std::string& from, std::uint32_t oport, unsigned count,
                 const std::string& reg);

// An edge of the routing graph whose top-level graph is the dedicated one
// (3): its two element numbers, from and to. Throws when the device has none.
std::pair<std::uint32_t, std::uint32_t> dedicated_edge(const DYGR_ROUTE_INFO& route_info);

// A route source -> from -> to -> sink of the dedicated edge: the sink sits
// two hops behind the source's output port. Returns the sink node.
int two_hop_dedicated_route(CDB_RE_ROUTING& routing, const DESIGN& design, const DYGR_ROUTE_INFO& route_info,
                            const std::string& source, std::uint32_t oport, const std::string& sink,
                            std::uint32_t iport, std::uint16_t index = 0);

}  // namespace suite_test
