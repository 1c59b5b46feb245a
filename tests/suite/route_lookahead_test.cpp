// The router's lookahead on a real device: the sink kinds a run measures
// one after the other over one set of search records estimate as each
// measured on a router of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/route/router.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite::ROUTE_CONNECTION;
using suite::ROUTE_NET;
using suite::ROUTE_SEARCH_NOTE;
using suite::ROUTER;

class RouteLookaheadTest : public suite_test::WORLD_TEST {};

// What a run shows of its estimates: each connection's searches (the
// estimate at the node the path starts from, the expansions) and the trees.
struct SEEN {
    bool ok = false;
    std::vector<std::string> notes;
    std::vector<std::vector<std::uint32_t>> trees;
};

std::string note_text(const ROUTE_SEARCH_NOTE& n) {
    return "iteration " + std::to_string(n.iteration) + " found " + std::to_string(n.found) + " expansions " +
           std::to_string(n.expansions) + " far " + std::to_string(n.expansions_far) + " estimate " +
           std::to_string(n.estimate) + " base " + std::to_string(n.base_cost);
}

SEEN route_on_fresh_router(const suite::ROUTE_FABRIC& fabric, std::vector<ROUTE_NET> nets) {
    ROUTER router(fabric);
    SEEN seen;
    suite::ROUTE_SETTINGS settings;
    settings.on_search = [&](const ROUTE_SEARCH_NOTE& n) { seen.notes.push_back(note_text(n)); };
    seen.ok = router.route(nets, settings, {}).ok();
    for (const ROUTE_NET& n : nets) {
        std::vector<std::uint32_t> tree;
        for (const suite::ROUTE_TREE_NODE& t : n.tree) tree.push_back(t.node);
        seen.trees.push_back(tree);
    }
    return seen;
}

TEST_F(RouteLookaheadTest, KindsMeasuredTogetherEstimateAsEachMeasuredAlone) {
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("brisa_s1");
    ASSERT_NE(nullptr, device);
    const suite::ROUTE_FABRIC fabric = suite::ROUTE_FABRIC::of_device(*device);
    const DYGR_ROUTE_INFO& info = *device->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    const int nx = info.get_nx(), ny = info.get_ny();
    // Sink pins by their kind and direction (each such pair has a table of
    // its own), and the block output pins.
    std::map<std::pair<int, int>, std::vector<std::uint32_t>> sinks;
    std::vector<std::uint32_t> outputs;
    for (std::uint32_t v = 0; v < graph.get_node_count(); ++v) {
        const DYGR_ROUTE_ELEMENT& e = *graph.get_dygr_route_element(v);
        if (!e.is_pin() || e.is_clock() || e.get_x() >= nx || e.get_y() >= ny) continue;
        if (graph.get_fanout_size(v) == 0 && graph.get_fanin_size(v) > 0)
            sinks[{e.get_element_enum(), e.get_direction()}].push_back(v);
        if (graph.get_fanin_size(v) == 0 && graph.get_fanout_size(v) > 0) outputs.push_back(v);
    }
    // The two pairs of most pins.
    std::vector<const std::vector<std::uint32_t>*> kinds;
    for (const auto& [key, pins] : sinks) kinds.push_back(&pins);
    ASSERT_GE(kinds.size(), 2u);
    std::partial_sort(kinds.begin(), kinds.begin() + 2, kinds.end(),
                      [](const auto* a, const auto* b) { return a->size() > b->size(); });
    auto nearest = [&](const std::vector<std::uint32_t>& pins, int x, int y) {
        return *std::min_element(pins.begin(), pins.end(), [&](std::uint32_t a, std::uint32_t b) {
            const DYGR_ROUTE_ELEMENT& ea = *graph.get_dygr_route_element(a);
            const DYGR_ROUTE_ELEMENT& eb = *graph.get_dygr_route_element(b);
            const int da = std::abs(ea.get_x() - x) + std::abs(ea.get_y() - y);
            const int db = std::abs(eb.get_x() - x) + std::abs(eb.get_y() - y);
            return da != db ? da < db : a < b;
        });
    };
    // A net to a pin of each kind, in halves of the device far apart, each
    // from an output pin some tiles away on two sides.
    auto net_to = [&](const std::vector<std::uint32_t>& pins, int x, int y) {
        ROUTE_NET n;
        n.source = nearest(outputs, x - 7, y + 4);
        n.connections.push_back(ROUTE_CONNECTION{nearest(pins, x, y), 0, -1, 0});
        return n;
    };
    // Apart by more than the source's 7 tiles and both boxes' margins of 3.
    ASSERT_GT(nx / 2, 7 + 2 * 3) << "the two nets' boxes must lie apart";
    const ROUTE_NET first = net_to(*kinds[0], nx / 4, ny / 2);
    const ROUTE_NET second = net_to(*kinds[1], 3 * nx / 4, ny / 2);
    const SEEN first_alone = route_on_fresh_router(fabric, {first});
    const SEEN second_alone = route_on_fresh_router(fabric, {second});
    ASSERT_TRUE(first_alone.ok);
    ASSERT_TRUE(second_alone.ok);
    // The kinds are measured in the order of the nets' sinks.
    const struct {
        const char* name;
        std::vector<ROUTE_NET> nets;
        std::vector<const SEEN*> alone;
    } cases[] = {
        {"the larger kind first", {first, second}, {&first_alone, &second_alone}},
        {"the smaller kind first", {second, first}, {&second_alone, &first_alone}},
    };
    for (const auto& c : cases) {
        const SEEN together = route_on_fresh_router(fabric, c.nets);
        ASSERT_TRUE(together.ok) << c.name;
        ASSERT_EQ(2u, together.trees.size()) << c.name;
        std::vector<std::string> notes;
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(c.alone[k]->trees[0], together.trees[k]) << c.name << ", net " << k;
            notes.insert(notes.end(), c.alone[k]->notes.begin(), c.alone[k]->notes.end());
        }
        // One round, one search per connection: the notes in net order.
        EXPECT_EQ(notes, together.notes) << c.name;
    }
}

}  // namespace
