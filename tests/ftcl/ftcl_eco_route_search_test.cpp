// The change engine's route-graph searches on a small hand-made routing
// graph: the nearest element of a type towards the drivers or the loads, the
// excluded element, the source itself, cycles, the order of the returned
// paths, both styles and the refused style.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_route_search.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using EcoRouteSearchTest = suite_test::WORLD_TEST;

constexpr std::uint16_t INPUT = DEV_ELEMENT_CLK_PULSE_INPUT;
constexpr std::uint16_t OUTPUT = DEV_ELEMENT_CLK_PULSE_OUTPUT;
constexpr std::uint32_t NONE = FTCL_ECO_ROUTE_NO_ELEMENT;

enum FORM { FANIN, FANOUT, FANOUT_EXCLUDING };

TEST_F(EcoRouteSearchTest, NearestElementOfTheTargetType) {
    suite_test::DEVICE_BUILDER db("route_search_dev", 4, 4);
    int index = 0;
    const auto element = [&](DEV_ELEMENT_ENUM kind) { return db.element(kind, 1, 1, 0, index++); };
    const auto wire = [&] { return element(DEV_ELEMENT_H4); };
    // A chain: out -> w1 -> w2 -> in1.
    const std::uint32_t out = element(DEV_ELEMENT_CLK_PULSE_OUTPUT), w1 = wire(), w2 = wire(),
                        in1 = element(DEV_ELEMENT_CLK_PULSE_INPUT);
    db.edge(out, w1).edge(w1, w2).edge(w2, in1);
    // A source of the target type: self -> w3 -> in2.
    const std::uint32_t self = element(DEV_ELEMENT_CLK_PULSE_INPUT), w3 = wire(),
                        in2 = element(DEV_ELEMENT_CLK_PULSE_INPUT);
    db.edge(self, w3).edge(w3, in2);
    // Two targets one edge away (near_a enumerated first), a third behind a
    // wire enumerated before them: fork -> w4 -> far, fork -> near_a, fork -> near_b.
    const std::uint32_t fork = wire(), w4 = wire(), far = element(DEV_ELEMENT_CLK_PULSE_INPUT),
                        near_a = element(DEV_ELEMENT_CLK_PULSE_INPUT), near_b = element(DEV_ELEMENT_CLK_PULSE_INPUT);
    db.edge(fork, w4).edge(w4, far).edge(fork, near_a).edge(fork, near_b);
    // A cycle back to a source of the target type: loop -> w5 -> loop.
    const std::uint32_t loop = element(DEV_ELEMENT_CLK_PULSE_INPUT), w5 = wire();
    db.edge(loop, w5).edge(w5, loop);
    const std::uint32_t alone = wire();
    DEV_DEVICE* device = db.create();
    ASSERT_NE(nullptr, device);
    const DYGR_ROUTE_INFO* info = device->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info->get_route_graph();

    struct CASE {
        const char* what;
        FORM form;
        std::uint32_t source;
        std::uint16_t type;
        std::uint32_t excluded;
        std::uint32_t style;
        std::vector<std::uint32_t> path;  // empty: none found
    };
    const CASE cases[] = {
        // Path order: every form returns the path in signal direction.
        {"fan-in: target first", FANIN, w2, OUTPUT, NONE, 1, {out, w1, w2}},
        {"fan-out: source first", FANOUT, w1, INPUT, NONE, 1, {w1, w2, in1}},
        {"fan-out excluding another element", FANOUT_EXCLUDING, w1, INPUT, w2, 1, {w1, w2, in1}},
        {"fan-in to a wire", FANIN, in1, DEV_ELEMENT_H4, NONE, 1, {w2, in1}},
        // The source's own type does not end the search.
        {"source of the target type", FANOUT, self, INPUT, NONE, 1, {self, w3, in2}},
        {"nothing further of the type", FANIN, self, INPUT, NONE, 1, {}},
        // Breadth-first: the fewest edges, the first discovered of equally near ones.
        {"nearest over first enumerated", FANOUT, fork, INPUT, NONE, 1, {fork, near_a}},
        {"the excluded nearest", FANOUT_EXCLUDING, fork, INPUT, near_a, 1, {fork, near_b}},
        {"exclusion only in its own form", FANOUT, fork, INPUT, near_a, 1, {fork, near_a}},
        {"exclusion of a far target", FANOUT_EXCLUDING, fork, INPUT, far, 1, {fork, near_a}},
        // Depth-first follows the first neighbour down first.
        {"depth-first", FANOUT, fork, INPUT, NONE, 0, {fork, w4, far}},
        {"depth-first excluding", FANOUT_EXCLUDING, fork, INPUT, far, 0, {fork, near_a}},
        // A cycle back to the source finds the source.
        {"cycle, fan-out", FANOUT, loop, INPUT, NONE, 1, {loop, w5, loop}},
        {"cycle, fan-in", FANIN, loop, INPUT, NONE, 1, {loop, w5, loop}},
        {"cycle, depth-first", FANOUT, loop, INPUT, NONE, 0, {loop, w5, loop}},
        {"cycle, the source excluded", FANOUT_EXCLUDING, loop, INPUT, loop, 1, {}},
        // An isolated source, and no element of the type reachable.
        {"isolated, fan-out", FANOUT, alone, INPUT, NONE, 1, {}},
        {"isolated, fan-in", FANIN, alone, INPUT, NONE, 1, {}},
        {"isolated, depth-first", FANOUT, alone, INPUT, NONE, 0, {}},
        {"unreachable type", FANOUT, out, OUTPUT, NONE, 1, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const FTCL_ECO_ROUTE_TARGET target{info, c.type, c.excluded};
        std::vector<std::uint32_t> path = {12345};
        bool found = false;
        switch (c.form) {
            case FANIN: found = ftcl_eco_search_fanin(target, c.source, graph, &path, c.style); break;
            case FANOUT: found = ftcl_eco_search_fanout(c.source, target, graph, &path, c.style); break;
            case FANOUT_EXCLUDING:
                found = ftcl_eco_search_fanout_excluding(c.source, target, graph, &path, c.style);
                break;
        }
        EXPECT_EQ(!c.path.empty(), found);
        EXPECT_EQ(c.path, path);
    }

    // Any other style is an internal error, in every form.
    const FTCL_ECO_ROUTE_TARGET target{info, INPUT, NONE};
    std::vector<std::uint32_t> path;
    EXPECT_INTERNAL_ERROR_IN(ftcl_eco_search_fanout(fork, target, graph, &path, 2), "Unsupported search style",
                             "FTCL");
    EXPECT_INTERNAL_ERROR_IN(ftcl_eco_search_fanin(target, fork, graph, &path, 2), "Unsupported search style",
                             "FTCL");
    EXPECT_INTERNAL_ERROR_IN(ftcl_eco_search_fanout_excluding(fork, target, graph, &path, 7),
                             "Unsupported search style", "FTCL");
}

}  // namespace
