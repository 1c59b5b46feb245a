// The device stand-in: part catalogue and family profiles, generation
// (determinism, sizes, connectivity), gids and names, the location parser,
// block pins, pads, clock network, descriptions and delays.
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <tbb/parallel_for.h>

#include "suite/dev/dev_data.h"
#include "suite/sym/dstr.h"
#include "suite/testkit/suite_test.h"

namespace {

using DevTest = suite_test::WORLD_TEST;

// Asks the device manager for the part and hands back the manager's own pointer, so callers never
// delete it. A null result is recorded as a failure but still returned, and callers that
// dereference it at once would then crash. Asking twice for one part gives the same object, as the
// manager test below checks, so tests must treat the device as shared.
DEV_DEVICE* small_device(const char* part = "duskar_t1") {
    DEV_DEVICE* d = DMGR_UTILITY::create_device(part);
    EXPECT_NE(nullptr, d);
    return d;
}

// Nodes reached from start, forward along fan-outs or backward along fan-ins.
std::vector<bool> reach(const DYGR_ROUTE_GRAPH& g, std::uint32_t start, bool backward) {
    // One flag per node. A node is marked when it is queued, not when it is taken out, so it
    // enters the queue at most once and the search ends even where the graph has cycles. The start
    // node counts as reached.
    std::vector<bool> seen(g.get_node_count(), false);
    std::deque<std::uint32_t> queue{start};
    seen[start] = true;
    while (!queue.empty()) {
        std::uint32_t n = queue.front();
        queue.pop_front();
        // The same loop serves both directions: only the list differs. A backward search reads
        // fan-ins, which the graph builds on their first use.
        const std::uint32_t* b = backward ? g.fanin_begin(n) : g.fanout_begin(n);
        const std::uint32_t* e = backward ? g.fanin_end(n) : g.fanout_end(n);
        for (; b != e; ++b)
            if (!seen[*b]) {
                seen[*b] = true;
                queue.push_back(*b);
            }
    }
    return seen;
}

// Every LAB output pin reaches one hub wire and the hub reaches every LAB
// input pin: so every output reaches every input.
void expect_lab_fabric_connected(DEV_DEVICE* d) {
    const DYGR_ROUTE_GRAPH& g = *d->get_route_info()->get_route_graph(0);
    // The hub is an H1 wire in the middle tile. Routing gids are a node index with
    // DEV_ROUTE_GID_BIT set, so the bit is masked off before the value is used as a node number
    // and set again to ask for a name.
    DEV_GID hub = d->get_route_info()->get_gid(DEV_ELEMENT_H1, d->data().nx / 2, d->data().ny / 2, 0, 0);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, hub);
    // Two searches from a single node replace one search per output pin: if an output reaches the
    // hub and the hub reaches an input, the output reaches that input through the hub.
    std::vector<bool> from_hub = reach(g, hub & ~DEV_ROUTE_GID_BIT, false);
    std::vector<bool> to_hub = reach(g, hub & ~DEV_ROUTE_GID_BIT, true);
    int outputs = 0, inputs = 0;
    for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(n);
        if (e->get_element_enum() != DEV_ELEMENT_LAB_RE) continue;
        // The border is tested at 84, not at the first real output index, because that offset
        // differs by family (89, 90 and 94 in the pin table test) while the 84 inputs come first
        // in all three.
        if (e->get_index() >= 84) {  // outputs follow the 80 data and 4 control inputs
            ++outputs;
            EXPECT_TRUE(to_hub[n]) << d->get_route_info()->get_name(n | DEV_ROUTE_GID_BIT);
        } else {
            ++inputs;
            EXPECT_TRUE(from_hub[n]) << d->get_route_info()->get_name(n | DEV_ROUTE_GID_BIT);
        }
    }
    // Without this check a graph with no LAB pins would pass, since the loop above would test
    // nothing and 0 equals 0 below.
    EXPECT_GT(outputs, 0);
    // A LAB has 40 outputs and 84 inputs of this kind. The product is taken first on purpose: for
    // one LAB 40 * 84 / 40 gives 84, whereas 84 / 40 alone would be cut to 2 and give 80.
    EXPECT_EQ(outputs * 84 / 40, inputs);
}

TEST_F(DevTest, FamilyProfilesFollowThePartCatalogue) {
    // One expected catalogue entry. The traits are written as plain lists and turned into sets for
    // the comparison, so their order in the table does not matter, but a missing or an extra trait
    // fails.
    struct ROW {
        const char* part;
        unsigned family;
        std::vector<int> traits;
        std::vector<int> part_traits;
        bool velp;
        bool data77;
    };
    const ROW rows[] = {
        {"duskar_s1", 28, {152, 153}, {}, false, false},
        {"brisa_s1", 48, {152, 153, 204}, {42}, true, true},
        {"corvel_s1", 50, {153}, {}, false, false},
        {"corvel_s1x", 15, {153}, {}, false, false},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.part);
        const DEV_PART_RECORD* p = suite::dev_find_part(r.part);
        // The lines below dereference the record, so a missing part must end the test here. The
        // rows after it are then not looked at.
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(r.family, p->family);
        EXPECT_EQ(r.family, p->base_family);
        EXPECT_EQ(r.family, p->internal_family);
        EXPECT_EQ(std::set<int>(r.traits.begin(), r.traits.end()), p->family_traits);
        EXPECT_EQ(std::set<int>(r.part_traits.begin(), r.part_traits.end()), p->part_traits);
        EXPECT_EQ(r.velp, p->has_feature("interconnect_registers"));
        // Reading with at() makes an absent datum throw instead of passing for false, so a false
        // in the table means that the key is present and holds false.
        EXPECT_EQ(r.data77, p->bool_data.at(77));
        EXPECT_TRUE(p->bool_data.at(53));
        EXPECT_TRUE(p->bool_data.at(154));
        EXPECT_EQ(6, p->int_data.at(32));
        EXPECT_EQ(2, p->int_data.at(33));
        EXPECT_EQ(4, p->int_data.at(34));
        EXPECT_EQ(6, p->speed_grade);
        // The enum value and the part's text are checked in both directions, so a string table
        // that maps two parts to one value shows up here.
        EXPECT_EQ(p->part, dstr_get_dev_part_enum_by_string(r.part));
        EXPECT_STREQ(r.part, dstr_get_debug_string(p->part));
    }
    EXPECT_EQ(DEV_PART_INVALID, dstr_get_dev_part_enum_by_string("nope"));
    EXPECT_FALSE(dstr_is_valid_dev_part_enum(DEV_PART_INVALID));
    EXPECT_STREQ("Brisa", dstr_get_user_string(static_cast<DEV_FAMILY_ENUM>(48)));
    EXPECT_EQ(50u, dstr_get_dev_family_enum_by_string("corvel"));
    EXPECT_EQ(6u, dstr_get_dev_speed_enum_by_string("C6"));
    // The position in timing_models is the corner number used elsewhere: entry 0 is the slow 100 C
    // corner and entry 2 the fast -40 C one, the order in which the delay test at the end asks for
    // them.
    EXPECT_STREQ("1_slow_900mv_100c", suite::dev_find_part("duskar_s1")->timing_models[0].debug_string().c_str());
    EXPECT_STREQ("MIN_fast_900mv_-40c", suite::dev_find_part("duskar_s1")->timing_models[2].debug_string().c_str());
}

TEST_F(DevTest, GenerationIsDeterministic) {
    const DEV_PART_RECORD* part = suite::dev_find_part("brisa_t1");
    // The generator is called directly, not through the device manager: the manager returns its
    // cached device for a repeated part, and the test would compare an object with itself.
    auto a = suite::dev_generate_device(*part);
    auto b = suite::dev_generate_device(*part);
    EXPECT_EQ(a->graph->hash(), b->graph->hash());
    // The hash is asked of the graph alone, so the tables that give each gid its element, position
    // and sub-location are compared entry by entry as well.
    EXPECT_EQ(a->gid_element, b->gid_element);
    EXPECT_EQ(a->gid_x, b->gid_x);
    EXPECT_EQ(a->gid_sub, b->gid_sub);
    // Another family profile changes the graph (pulse muxes).
    auto c = suite::dev_generate_device(*suite::dev_find_part("duskar_t1"));
    EXPECT_NE(a->graph->hash(), c->graph->hash());
}

// The generator's graph, element by element and edge by edge, and its
// fan-ins stay what they were whatever the build does inside (threads,
// memory advice): a digest per part, taken from the serial build. The
// larger parts take the threaded fan-in, the small ones the serial one.
std::uint64_t fanin_digest(const DYGR_ROUTE_GRAPH& g) {
    // The digest runs over 64-bit unsigned arithmetic, which wraps around by definition. The start
    // value and the multiplier are part of the expected numbers in the next test: changing either
    // makes all stored fan-in digests invalid.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint32_t v) {
        // The four bytes are taken by shifting, lowest first, so the digest does not depend on the
        // byte order of the machine. Each byte is xored in before the multiplication, which makes
        // the result depend on the order of the values.
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
        // The length goes in before the list, so that moving an edge between neighbouring nodes
        // changes the digest. Lists {1}, {} mix 1, 1, 0 while {}, {1} mix 0, 1, 1; without lengths
        // both would mix just 1.
        mix(g.get_fanin_size(n));
        for (const std::uint32_t* p = g.fanin_begin(n); p != g.fanin_end(n); ++p) mix(*p);
    }
    return h;
}

TEST_F(DevTest, GeneratedGraphsKeepTheirDigests) {
    // One part with its two expected digests: the graph's own hash and the digest of its fan-in
    // lists. Keeping them apart tells a change in the generated graph from a change in the
    // transposing step.
    struct CASE {
        const char* part;
        std::uint64_t graph, fanin;
    };
    // These values pin the exact output. Any deliberate change to the generator, even one that
    // only reorders edges, needs new numbers here, while a change meant only for speed must leave
    // them alone.
    const CASE cases[] = {
        {"duskar_t1", 17563181373968639046ull, 6206460214166694886ull},
        {"brisa_t1", 7305406877228367701ull, 14381457976560981441ull},
        {"corvel_s1", 18278579882973606374ull, 11253165557721832079ull},
        {"duskar_s1", 17979301189790657482ull, 4271281048789623213ull},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.part);
        auto d = suite::dev_generate_device(*suite::dev_find_part(c.part));
        // On a mismatch the added text shows the hash in hexadecimal, while the table holds
        // decimal numbers; the plain value in the test framework's own message is the one to
        // compare with the table.
        EXPECT_EQ(c.graph, d->graph->hash()) << std::hex << d->graph->hash();
        EXPECT_EQ(c.fanin, fanin_digest(*d->graph)) << std::hex << fanin_digest(*d->graph);
    }
}

TEST_F(DevTest, SmallDeviceFabricIsConnected) {
    // The two parts stand for the two fabric profiles, one without pulse muxes and one with them,
    // so both ways of wiring the LABs are walked.
    expect_lab_fabric_connected(small_device("duskar_t1"));
    expect_lab_fabric_connected(small_device("brisa_t1"));
}

TEST_F(DevTest, StandardDeviceHasTheDesignedShape) {
    DEV_DEVICE* d = small_device("duskar_s1");
    const DEV_DEVICE_DATA& data = d->data();
    EXPECT_EQ(40, data.nx);
    EXPECT_EQ(30, data.ny);
    EXPECT_EQ(160u, d->get_pad_info()->get_pad_count());
    EXPECT_EQ(2u, d->get_place_info()->gids(DEV_ELEMENT_PLL).size());
    EXPECT_EQ(16u, d->get_route_info()->get_element_count(DEV_ELEMENT_GCLK));
    EXPECT_EQ(4u, d->get_place_info()->get_clock_region_info()->get_clock_region_list(7).size());
    // Sets of x positions count columns, not blocks: many blocks stacked in one column add the
    // same x and leave one entry.
    std::set<int> ram_columns, dsp_columns;
    // The list for an element kind can hold gids that are not blocks, so is_block filters them
    // before their x is counted.
    for (DEV_GID b : d->get_place_info()->gids(DEV_ELEMENT_RAM_BLOCK))
        if (d->get_place_info()->is_block(b)) ram_columns.insert(d->get_place_info()->get_x(b));
    for (DEV_GID b : d->get_place_info()->gids(DEV_ELEMENT_DSP))
        if (d->get_place_info()->is_block(b)) dsp_columns.insert(d->get_place_info()->get_x(b));
    EXPECT_EQ(2u, ram_columns.size());
    EXPECT_EQ(2u, dsp_columns.size());
    const DYGR_ROUTE_GRAPH& g = *d->get_route_info()->get_route_graph(0);
    EXPECT_GT(g.get_node_count(), 120000u);
    EXPECT_LT(g.get_node_count(), 700000u);
    // The fan-in is built before the memory is measured, because it is otherwise created only on
    // first use and the bound would then cover the fan-outs alone. With 200000 nodes the bound
    // allows 12.8 million bytes for both directions together.
    g.build_fanin();
    EXPECT_LE(g.get_memory_bytes(), 64u * g.get_node_count());
    expect_lab_fabric_connected(d);
}

// A route that does not start at a block enters the longer wires from the
// length-1 and length-4 mesh: walking wires alone from one H1 in the middle
// reaches every wire of every kind that is driven three tiles or more inside
// the grid. (Next to the border some of them are entered from the border's
// blocks alone.)
TEST_F(DevTest, EveryWireIsReachedFromTheMesh) {
    DEV_DEVICE* d = small_device("duskar_s1");
    const DEV_DEVICE_DATA& data = d->data();
    const DYGR_ROUTE_GRAPH& g = *d->get_route_info()->get_route_graph(0);
    // The kinds the walk may step on. The set is also the list of kinds that must each be seen at
    // least once at the end, so a new wire kind has to be added here to be covered.
    const std::set<DEV_ELEMENT_ENUM> wires{DEV_ELEMENT_H1, DEV_ELEMENT_H2, DEV_ELEMENT_H4, DEV_ELEMENT_H6,
                                           DEV_ELEMENT_H12, DEV_ELEMENT_V1, DEV_ELEMENT_V4, DEV_ELEMENT_V8};
    DEV_GID hub = d->get_route_info()->get_gid(DEV_ELEMENT_H1, data.nx / 2, data.ny / 2, 0, 0);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, hub);
    std::vector<bool> seen(g.get_node_count(), false);
    std::deque<std::uint32_t> queue{hub & ~DEV_ROUTE_GID_BIT};
    seen[queue.front()] = true;
    while (!queue.empty()) {
        std::uint32_t n = queue.front();
        queue.pop_front();
        // This search does not use reach(), because that one would also pass through local lines
        // and block pins. Here a target of another kind is neither marked nor queued, so a path
        // consists of wires only.
        for (const std::uint32_t* b = g.fanout_begin(n); b != g.fanout_end(n); ++b)
            if (!seen[*b] && wires.count(g.get_dygr_route_element(*b)->get_element_enum())) {
                seen[*b] = true;
                queue.push_back(*b);
            }
    }
    // Counts the checked wires per kind. It exists for the final comparison, where a kind that had
    // no wire inside the margin is missing from the map and makes the sizes differ.
    std::map<DEV_ELEMENT_ENUM, int> reached;
    for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(n);
        if (!wires.count(e->get_element_enum())) continue;
        const int dir = e->get_direction();
        // An element's x and y name its lower end, but the margin is about the driven end. A wire
        // running left or down is driven from the other end: one going left from column 14 with
        // length 4 has x 10, and 10 + 4 gives 14.
        const int x = e->get_x() + (dir == DYGR_DIRECTION_LEFT ? e->get_length() : 0);
        const int y = e->get_y() + (dir == DYGR_DIRECTION_DOWN ? e->get_length() : 0);
        // Keeps drivers three or more tiles from the border. On this 40 by 30 device x runs from 3
        // to 36 and y from 3 to 26, since the last column is 39 and the last row 29.
        if (x < 3 || y < 3 || x > data.nx - 4 || y > data.ny - 4) continue;
        EXPECT_TRUE(seen[n]) << d->get_route_info()->get_name(n | DEV_ROUTE_GID_BIT);
        ++reached[e->get_element_enum()];
    }
    EXPECT_EQ(wires.size(), reached.size());
}

// A longer wire feeds one local line at its far end and one at each tap
// (counted from its driver), so it can end a path before its far end.
TEST_F(DevTest, LongerWiresFeedLinesAtTheirTaps) {
    DEV_DEVICE* d = small_device("duskar_s1");
    const DEV_DEVICE_DATA& data = d->data();
    const DYGR_ROUTE_GRAPH& g = *d->get_route_info()->get_route_graph(0);
    // The full length of a wire kind and its tap offsets. The far end is not listed among the
    // taps; it is added per wire below. H1 and V1 are left out of the table, as they have no taps
    // to check.
    struct KIND {
        int length;
        std::vector<int> taps;
    };
    const std::map<DEV_ELEMENT_ENUM, KIND> kinds{
        {DEV_ELEMENT_H2, {2, {1}}},      {DEV_ELEMENT_H4, {4, {2}}}, {DEV_ELEMENT_H6, {6, {3}}},
        {DEV_ELEMENT_H12, {12, {4, 8}}}, {DEV_ELEMENT_V4, {4, {2}}}, {DEV_ELEMENT_V8, {8, {4}}}};
    // The LAB tile type is looked up by its exact name, so MLAB tiles have a different number and
    // do not count as LABs in this test. The value -1 stays if the name is absent, which the
    // assertion below catches.
    int lab_type = -1;
    for (std::size_t t = 0; t < data.tile_types.size(); ++t)
        if (data.tile_types[t].name == "LAB") lab_type = static_cast<int>(t);
    ASSERT_GE(lab_type, 0);
    std::map<DEV_ELEMENT_ENUM, int> checked;
    for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
        const DYGR_ROUTE_ELEMENT* e = g.get_dygr_route_element(n);
        const auto it = kinds.find(e->get_element_enum());
        // Full-length wires (shortened ones at the edges keep the taps they pass).
        if (it == kinds.end() || e->get_length() != it->second.length) continue;
        const int dir = e->get_direction();
        // Direction gives two independent facts: the axis along which the offsets are laid, and
        // whether they count down from the driver instead of up.
        const bool horizontal = dir == DYGR_DIRECTION_LEFT || dir == DYGR_DIRECTION_RIGHT;
        const bool back = dir == DYGR_DIRECTION_LEFT || dir == DYGR_DIRECTION_DOWN;
        const int length = e->get_length();
        // A copy of the taps, so that adding the far end does not alter the table. For an H12 the
        // list becomes 4, 8, 12.
        std::vector<int> fed = it->second.taps;  // offsets from the driver
        fed.push_back(length);
        std::map<std::pair<int, int>, int> expected;
        bool over_labs = true;
        for (int k : fed) {
            // Turns an offset from the driver into one from the element's lower end. An H4 running
            // left with x 10 is driven at column 14: its tap 2 gives 4 - 2, so column 12, and its
            // far end 4 gives 0, so column 10.
            const int along = back ? length - k : k;
            const int tx = e->get_x() + (horizontal ? along : 0), ty = e->get_y() + (horizontal ? 0 : along);
            // One tile of another type along the fed positions disqualifies the whole wire,
            // because the expectation of one local line per fed tile is stated for LAB tiles only.
            // Once the flag is false the tile lookup is skipped.
            over_labs = over_labs && data.tile_type[data.tile_index(tx, ty)] == lab_type;
            expected[{tx, ty}] = 1;
        }
        if (!over_labs) continue;
        // Counts the wire's local lines per tile. Comparing the whole map with the expected one
        // catches a missing line, a second line in the same tile and a line in a tile that should
        // have none.
        std::map<std::pair<int, int>, int> lines;
        for (const std::uint32_t* b = g.fanout_begin(n); b != g.fanout_end(n); ++b) {
            const DYGR_ROUTE_ELEMENT* t = g.get_dygr_route_element(*b);
            if (t->get_element_enum() == DEV_ELEMENT_LOCAL) ++lines[{t->get_x(), t->get_y()}];
        }
        EXPECT_EQ(expected, lines) << d->get_route_info()->get_name(n | DEV_ROUTE_GID_BIT);
        ++checked[e->get_element_enum()];
    }
    // A kind whose wires were all shortened or passed over other tiles would have no entry, and
    // its taps would have gone untested without notice.
    EXPECT_EQ(kinds.size(), checked.size());
}

// Taps outside the wire, or not rising, are refused naming the file.
TEST_F(DevTest, ArchitectureTapsOutsideTheWireAreRefused) {
    namespace fs = std::filesystem;
    // These fragments must match the architecture text character by character, spaces included. If
    // the layout of that text changes, the search below stops the test instead of leaving the text
    // unaltered.
    const std::string h4 = "\"taps\": [2], \"velp\": true}";
    const std::string h12 = "\"taps\": [4, 8]}";
    // The four ways to break the rule: a tap on the driver itself, a tap at the far end (length
    // 4), falling taps and equal taps. So an offset must be above 0, below the length and above
    // the one before it.
    const std::pair<std::string, std::string> cases[] = {
        {h4, "\"taps\": [0], \"velp\": true}"},
        {h4, "\"taps\": [4], \"velp\": true}"},
        {h12, "\"taps\": [8, 4]}"},
        {h12, "\"taps\": [4, 4]}"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the text, so one broken value never carries over
        // into the next case.
        std::string text = suite_test::architecture_text();
        // The first "[2]" with velp is the H4's (the V4's follows).
        const std::size_t at = text.find(c.first);
        // Checked before the directory is made, so a failure here leaves nothing behind on disk.
        // It also keeps an invalid position out of replace(), which would throw.
        ASSERT_NE(std::string::npos, at) << c.first;
        text.replace(at, c.first.size(), c.second);
        // The counter gives each case its own directory, so the file path expected in the message
        // belongs to one case only.
        const fs::path dir = suite_test::data_dir_with_architecture("korvane_taps_" + std::to_string(n++), text);
        const fs::path file = dir / "arch" / "fabric_a.json";
        {
            // The inner block ends the life of the settings scope before the directory is removed,
            // so the order at the closing brace matters: first the scope goes, then the files it
            // pointed to.
            suite_test::SETTINGS_SCOPE scope({{"suite_data_dir", dir.string()}});
            const std::string kind = c.first == h4 ? "H4" : "H12";
            EXPECT_INTERNAL_ERROR_IN(DMGR_UTILITY::create_device("duskar_t1"),
                                     file.string() + ": wire " + kind + ": taps must rise and lie inside the wire",
                                     "SUITE");
        }
        fs::remove_all(dir);
    }
}

TEST_F(DevTest, DeviceManagerCachesAndSwitchesTheCurrentDevice) {
    // Holds only if no device was made earlier, so the test depends on the fixture giving it a
    // world without a current device. This check must stay ahead of the first create_device call.
    EXPECT_EQ(nullptr, DMGR_UTILITY::get_current_device());
    // An unknown part is an ordinary result, reported as null, in contrast to a malformed
    // architecture file, which raises an internal error.
    EXPECT_EQ(nullptr, DMGR_UTILITY::create_device("no_such_part"));
    DEV_DEVICE* a = DMGR_UTILITY::create_device("duskar_t1");
    // The same call exists for the part's enum value; it too makes its result the current device.
    DEV_DEVICE* b = DMGR_UTILITY::create_device(suite::dev_find_part("brisa_t1")->part);
    EXPECT_EQ(b, DMGR_UTILITY::get_current_device());
    // The second request must return the very same pointer. It still has an effect: the device
    // found in the cache becomes current again, in place of the one made in between.
    EXPECT_EQ(a, DMGR_UTILITY::create_device("duskar_t1"));
    EXPECT_EQ(a, DMGR_UTILITY::get_current_device());
    // Device b is read after a became current again: switching does not end the life of the other
    // device, so pointers to both stay usable.
    EXPECT_EQ(48u, b->get_basic_info()->get_family_enum());
    EXPECT_EQ("duskar_t1", a->get_part_name());
    EXPECT_EQ(DEV_SPEED_ENUM(6), a->get_basic_info()->get_speed_enum());
}

TEST_F(DevTest, NamesRoundTripForEveryGid) {
    DEV_DEVICE* d = small_device();
    const DYGR_PLACE_INFO* place = d->get_place_info();
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    const DEV_DIE_INFO* die = d->get_die_info();
    // Place gids are dense from 0 to the count, and they go without the routing bit. This lets the
    // loop visit each block and site and send its name through the parser.
    for (DEV_GID gid = 0; gid < place->get_gid_count(); ++gid) {
        DEV_LOCATION_PARSE parse;
        std::string name = place->get_name(gid);
        ASSERT_TRUE(die->parse_location(name, &parse)) << name;
        EXPECT_EQ(gid, parse.gid) << name;
        EXPECT_EQ(place->get_element(gid), parse.element) << name;
    }
    for (std::uint32_t n = 0; n < route->get_node_count(); ++n) {
        // The routing names are sent through find_gid instead of the location parser, so this half
        // tests the other lookup.
        DEV_GID gid = n | DEV_ROUTE_GID_BIT;
        std::string name = route->get_name(gid);
        ASSERT_EQ(gid, route->find_gid(name)) << name;
        const DYGR_ROUTE_ELEMENT* e = route->get_route_element(gid);
        // Element kind, x, y, z and index together identify a routing element. If two elements
        // shared all five, the lookup could return only one of them and this check would fail for
        // the other.
        EXPECT_EQ(gid, route->get_gid(e->get_element_enum(), e->get_x(), e->get_y(), e->get_z(), e->get_index()));
    }
    // Place gids: block, then sites at tile_first_gid + 1 + sub.
    DEV_GID lab = place->get_block_at(1, 1);
    EXPECT_EQ("LAB_X1Y1", place->get_name(lab));
    // Worked through for the LAB at X1Y1: sub-location 4 lies at the block's gid + 1 + 4. The
    // extra 1 is the block itself, which takes the first gid of its tile, so sub-location 0 is at
    // block + 1.
    EXPECT_EQ(lab + 1 + 4, place->get_site_gid(1, 1, 4));
    EXPECT_EQ("FF_X1Y1N4", place->get_name(lab + 5));
    // Sub-location 3 is a LUT and 4 a register. The numbering runs in groups of six per ALE, with
    // LUTs at 0 and 3 and registers at 1, 2, 4 and 5.
    EXPECT_EQ("LCELL_COMB_X1Y1N3", place->get_name(lab + 4));
    // The LAB of this family has sub-locations 0 to 59, so 60 is the first one refused. On the
    // family with interconnect registers the block counts 80.
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, place->get_site_gid(1, 1, 60));  // no interconnect-register sites
}

// Node indices and routing gids are different kinds inside the device model;
// the typed accessors agree with the plain ones at every edge of the range.
static_assert(!std::is_convertible_v<DEV_ROUTE_NODE, DEV_ROUTE_GID>);
// Neither kind turns into the other by itself, so mixing up a node index and a gid fails to
// compile instead of giving a number that is off by one bit.
static_assert(!std::is_convertible_v<DEV_ROUTE_GID, DEV_ROUTE_NODE>);
// A plain gid may be a place gid, so turning it into a routing gid has to be written out, as the
// range test below does with DEV_ROUTE_GID(gid).
static_assert(!std::is_convertible_v<DEV_GID, DEV_ROUTE_GID>);
// The typed gid takes no more room than the plain one, so tables can hold either at the same size.
static_assert(sizeof(DEV_ROUTE_GID) == sizeof(DEV_GID));

TEST_F(DevTest, RouteNodesAndGidsConvertOnlyInRange) {
    const DYGR_ROUTE_INFO* route = small_device()->get_route_info();
    const std::uint32_t count = route->get_node_count();
    // The first and the last valid node are enough to test the edges of the range; the typed and
    // the plain accessors are run on both, forth and back.
    for (std::uint32_t n : {0u, count - 1}) {
        const DEV_ROUTE_GID gid = route->get_route_gid(DEV_ROUTE_NODE(n));
        EXPECT_EQ(n | DEV_ROUTE_GID_BIT, gid.value());
        EXPECT_EQ(gid.value(), route->get_global_id(0, n));
        EXPECT_EQ(DEV_ROUTE_NODE(n), route->get_route_node(gid));
        EXPECT_EQ(n, route->get_node_id(gid.value()));
    }
    // Nodes are numbered from 0, so the count itself is the first index beyond the end.
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, route->get_route_gid(DEV_ROUTE_NODE(count)).value());
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, route->get_global_id(1, 0));  // one die
    // The answer for a gid without a node is all bits set. Node 0 is a real node, so 0 could not
    // serve for this, and callers must compare with this value before they index anything.
    const DEV_GID none = 0xFFFFFFFFu;
    // The value 5 matters most: taken as a bare number it would be a valid node index. It is
    // refused because the routing bit is not set.
    for (DEV_GID gid : {count | DEV_ROUTE_GID_BIT, DEV_GID{5}, DEV_ILLEGAL_GLOBAL_ID}) {  // beyond, place gid, illegal
        EXPECT_EQ(none, route->get_route_node(DEV_ROUTE_GID(gid)).value()) << gid;
        EXPECT_EQ(none, route->get_node_id(gid)) << gid;
    }
}

TEST_F(DevTest, LocationParserTable) {
    DEV_DEVICE* d = small_device();
    const DYGR_PLACE_INFO* place = d->get_place_info();
    // Kind 0 means the text is refused, 1 a single location and 2 a box with two corners. A sub of
    // -1 says that the text named no sub-location, and has_gid is separate because coordinates can
    // be valid where nothing stands.
    struct ROW {
        const char* text;
        int kind;
        int x, y, sub;
        bool has_gid;
    };
    // Rows mostly come in pairs around a border: X1Y1N59 is the last sub-location and N60 the
    // first refused. In routing names the digit after R or C is the wire length, so R4 and C4 are
    // the horizontal and vertical wires of length 4.
    const ROW rows[] = {
        {"FF_X1Y1N4", 1, 1, 1, 4, true},
        {"ff_x1y1n4", 1, 1, 1, 4, true},
        {" LCELL_COMB_X3Y3N0 ", 1, 3, 3, 0, true},
        {"FF_X1Y1N0", 0, -1, -1, -1, false},  // sub-location 0 is a LUT
        {"LAB_X1Y1", 1, 1, 1, -1, true},
        {"RAM_X1Y1", 0, -1, -1, -1, false},  // a LAB sits there
        {"RAM_X2Y4", 1, 2, 4, -1, true},
        {"DSP_X4Y3", 1, 4, 3, -1, true},
        {"DSP_X4Y4", 0, -1, -1, -1, false},  // the upper tile of DSP_X4Y3
        {"MAC_X4Y3N0", 1, 4, 3, 0, true},
        {"DSP_X4Y3N0", 0, -1, -1, -1, false},  // the DSP's site is a MAC
        {"IO_X1Y0", 1, 1, 0, -1, true},
        {"IO_PAD_X1Y0N6", 1, 1, 0, 6, true},
        {"X1Y1N59", 1, 1, 1, 59, true},
        {"X1Y1N60", 0, -1, -1, -1, false},
        {"X1Y1", 1, 1, 1, -1, true},
        {"X0Y5", 1, 0, 5, -1, false},  // an empty corner: coordinates only
        {"X1Y2X3Y4", 2, 1, 2, -1, false},
        {"X99Y1", 0, -1, -1, -1, false},
        {"X1Y1X1", 0, -1, -1, -1, false},
        {"", 0, -1, -1, -1, false},
        {"FOO_X1Y1N0", 0, -1, -1, -1, false},
        {"LAB_RE_X1_Y1_N0_I94", 1, 1, 1, 0, true},
        {"R1_X0_Y0_N0_I1", 1, 0, 0, 0, true},
        {"R4_X0_Y0_N0_I0", 1, 0, 0, 0, true},
        {"R4_X0_Y0_N0_I24", 1, 0, 0, 0, true},  // track 0 shortened to length 3 at the edge
        {"R2_X1_Y0_N0_I16", 0, -1, -1, -1, false},  // H2 has sixteen tracks (more only at the edge)
        {"C4_X0_Y0_N1_I0", 1, 0, 0, 1, true},
        {"R3_X0_Y0_N0_I0", 0, -1, -1, -1, false},  // no wire of length 3
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.text);
        DEV_LOCATION_PARSE parse;
        EXPECT_EQ(r.kind != 0, d->get_die_info()->parse_location(r.text, &parse));
        // The kind is checked on refusal too: a failed parse must report kind 0 besides returning
        // false.
        EXPECT_EQ(r.kind, parse.kind);
        // For refused texts the coordinates are not compared, so the -1 values in those rows only
        // fill the table.
        if (r.kind == 0) continue;
        EXPECT_EQ(r.x, parse.first[DEV_LOCATION_X]);
        EXPECT_EQ(r.y, parse.first[DEV_LOCATION_Y]);
        EXPECT_EQ(r.sub, parse.first[DEV_LOCATION_SUB]);
        EXPECT_EQ(r.has_gid, parse.gid != DEV_ILLEGAL_GLOBAL_ID);
    }
    DEV_LOCATION_PARSE box;
    // The loop above looks at the first corner only. For X1Y2X3Y4 the second corner, 3 and 4, is
    // checked here.
    ASSERT_TRUE(d->get_die_info()->parse_location("X1Y2X3Y4", &box));
    EXPECT_EQ(3, box.second.get_x());
    EXPECT_EQ(4, box.second.get_y());
    // A gid back to its location and the location to its gid.
    DEV_LOCATION loc;
    // Sub-location 5 is the last register of the first ALE. Its location holds no element kind, so
    // the way back to a gid needs the kind as well, and asking for a LUT at the same place must
    // fail.
    DEV_GID ff = place->get_site_gid(3, 3, 5);
    ASSERT_TRUE(d->get_die_info()->get_location(ff, &loc));
    EXPECT_EQ(DEV_LOCATION(3, 3, 5), loc);
    EXPECT_EQ(ff, d->get_die_info()->get_gid(loc, DEV_ELEMENT_FF));
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, d->get_die_info()->get_gid(loc, DEV_ELEMENT_LCELL_COMB));
}

// The die view's parser takes sites and blocks only (the staged fitter's
// location texts); location objects climb from a site to its block.
TEST_F(DevTest, DieViewParsesPlacesAndLocationsClimbToTheirBlock) {
    DEV_DEVICE* d = small_device();
    const DYGR_DIE_INFO* die = d->get_dygr_die_info();
    const DYGR_PLACE_INFO* place = d->get_place_info();
    // The gid serves as the expected verdict as well: an illegal gid means that the text must be
    // refused, and the element of such a row is not compared.
    struct ROW {
        const char* text;
        DEV_GID gid;  // illegal: refused
        DEV_ELEMENT_ENUM element;
    };
    const ROW rows[] = {
        {"ff_x1y1n4", place->get_site_gid(1, 1, 4), DEV_ELEMENT_FF},
        {"X1Y1N0", place->get_site_gid(1, 1, 0), DEV_ELEMENT_LCELL_COMB},
        {"LAB_X1Y1", place->get_block_at(1, 1), DEV_ELEMENT_LAB},
        {"X0Y5", DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID},
        {"X1Y2X3Y4", DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID},
        {"R1_X0_Y0_N0_I1", DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID},
        {"nowhere", DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.text);
        DEV_LOCATION location;
        DEV_ELEMENT_DESC element;
        // Both outputs are filled by one call. A box, a wire name and an empty corner are accepted
        // by the general parser or have coordinates, yet are refused here because they do not name
        // a single block or site.
        ASSERT_EQ(r.gid != DEV_ILLEGAL_GLOBAL_ID, die->parse_location(r.text, &location, &element));
        if (r.gid == DEV_ILLEGAL_GLOBAL_ID) continue;
        EXPECT_EQ(r.element, element.get_element_enum());
        // Location and element together must lead back to the expected gid. For X1Y1N0 the text
        // carries no element name, so the kind must come from what stands at that sub-location, a
        // LUT.
        EXPECT_EQ(r.gid, die->get_gid(location, element));
    }

    const DYGR_PLACE_LOCATION site = place->get_location_object(place->get_site_gid(3, 3, 5));
    ASSERT_TRUE(site.is_valid());
    EXPECT_EQ(DEV_ELEMENT_FF, site.get_element());
    // For a site z is the sub-location, while the block reached from it below reports -1, the mark
    // for having none.
    EXPECT_EQ(5, site.get_z());
    const DYGR_PLACE_LOCATION block = site.get_parent();
    ASSERT_TRUE(block.is_valid());
    EXPECT_EQ(place->get_block_at(3, 3), block.get_gid());
    EXPECT_EQ(3, block.get_x());
    EXPECT_EQ(3, block.get_y());
    EXPECT_EQ(-1, block.get_z());
    // A block has no parent, so climbing ends with an invalid object. Code that climbs in a loop
    // can use is_valid() as its stop condition.
    EXPECT_FALSE(block.get_parent().is_valid());
    // The count is the first gid past the end, and it gives an invalid object instead of an
    // element.
    EXPECT_FALSE(place->get_location_object(place->get_gid_count()).is_valid());
}

TEST_F(DevTest, FaninIsTheTransposeOfFanout) {
    DEV_DEVICE* d = small_device("brisa_t1");
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    // Both lists hold (source, target) pairs, whichever side they were read from, so that they can
    // be compared directly.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out, in;
    for (std::uint32_t n = 0; n < route->get_node_count(); ++n) {
        DEV_GID gid = n | DEV_ROUTE_GID_BIT;
        for (auto it = route->begin_fanout_gids(gid); it != route->end_fanout_gids(gid); ++it) {
            DYGR_ROUTE_EDGE e = *it;
            EXPECT_EQ(n, e.element);
            out.push_back({e.element, e.target});
        }
        // Starting at 0 is enough, since no source is lower. The comparison allows equal
        // neighbours, so two edges between the same nodes would not break the ascending order.
        std::uint32_t previous = 0;
        for (auto it = route->begin_fanin_gids(gid); it != route->end_fanin_gids(gid); ++it) {
            DYGR_ROUTE_EDGE e = *it;
            EXPECT_EQ(n, e.target);
            EXPECT_LE(previous, e.element);  // ascending sources
            previous = e.element;
            in.push_back({e.element, e.target});
        }
    }
    // The first list was collected by source and the second by target, so both are sorted first.
    // Vectors keep repeated edges, so an edge that occurs twice on one side and once on the other
    // is found; sets would hide it.
    std::sort(out.begin(), out.end());
    std::sort(in.begin(), in.end());
    EXPECT_EQ(out, in);
    EXPECT_EQ(route->get_route_graph(0)->get_edge_count(), out.size());
    // Empty ranges for gids without element.
    EXPECT_TRUE(route->begin_fanout_gids(DEV_ILLEGAL_GLOBAL_ID) == route->end_fanout_gids(DEV_ILLEGAL_GLOBAL_ID));
    // The routing bit is set but the index is far above the node count, so this tests the range
    // check, while the next line tests the check of the bit.
    EXPECT_EQ(nullptr, route->get_route_element(0x7FFFFFFFu | DEV_ROUTE_GID_BIT));
    EXPECT_EQ(nullptr, route->get_route_element(5));  // a place gid
}

// Fan-ins of graphs of every shape against the transpose taken here: long
// lists (more than a 16-bit offset spans: one node fed by 65 536 others),
// the longest list that still fits, repeated edges, and graphs large enough
// to be transposed by several threads. The first use comes from many tasks
// at once, as the router's threads make it: each waits for the one build
// (none may run another's task while it waits, and ask again). A released
// fan-in is built again, the same, by the next use.
TEST_F(DevTest, FaninOfHandMadeGraphsMatchesTheTranspose) {
    // A graph described by a rule: the function returns the targets of a node, and its order and
    // repeats are kept as given. The expected fan-ins are derived from the same calls,
    // independently of the graph's own transposing.
    struct CASE {
        const char* what;
        std::uint32_t nodes;
        std::function<std::vector<std::uint32_t>(std::uint32_t)> targets;  // fan-outs of a node
    };
    // The first two cases lie on either side of a 16-bit limit: nodes 1 to 65535 give node 0 a
    // list of 65535, which still fits, and one more node makes it 65536, which does not. In the
    // hub case each node feeds node 1 twice, so its list has over 600000 entries.
    const CASE cases[] = {
        {"a node fed by 65 535 others", 65536,
         [](std::uint32_t n) { return n > 0 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}; }},
        {"a node fed by 65 536 others", 65537,
         [](std::uint32_t n) { return n > 0 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}; }},
        {"threaded, two hubs, edges repeated", 300000,
         [](std::uint32_t n) { return std::vector<std::uint32_t>{1, 0, 1, (n * 7919u) % 300000u}; }},
        {"threaded, a ring with chords", 400000,
         [](std::uint32_t n) {
             return std::vector<std::uint32_t>{(n + 1) % 400000u, (n * 31u + 5u) % 400000u, n % 1000u};
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // One element more than there are nodes is handed over; the loop below fills only the
        // entries of real nodes.
        std::vector<DYGR_ROUTE_ELEMENT> elements(c.nodes + 1);
        std::vector<std::uint32_t> fanout;
        std::vector<std::vector<std::uint32_t>> expected(c.nodes);
        for (std::uint32_t n = 0; n < c.nodes; ++n) {
            elements[n] = dev_route_element(DEV_ELEMENT_LOCAL, 0, 0, 0, 0, 0, 0, 0, 0);
            // Must be set before the node's targets are appended, because the current size is
            // where its list starts. In the first case node 0 has no targets, so nodes 0 and 1
            // both begin at 0 and node 2 begins at 1.
            elements[n].m_fanout_begin = static_cast<std::uint32_t>(fanout.size());
            for (std::uint32_t t : c.targets(n)) {
                fanout.push_back(t);
                // Nodes are visited in rising order, so each expected list is ascending and holds
                // a source twice where the edge is repeated. The graph's lists must match this
                // order exactly, not just the set of sources.
                expected[t].push_back(n);
            }
        }
        DYGR_ROUTE_GRAPH g;
        // The graph takes both vectors over, so they must not be read afterwards. The expected
        // lists are kept apart for that reason.
        g.adopt(std::move(elements), std::move(fanout));
        // Measured before any fan-in call, since the first such call builds the fan-in and the
        // figure would already include it.
        const std::size_t without = g.get_memory_bytes();
        // Built on the first use, and again on the first use after a release.
        for (const char* use : {"first build", "after a release"}) {
            SCOPED_TRACE(use);
            std::vector<std::uint32_t> first_sizes(64);
            // The first fan-in request of the round is made inside the tasks. Each task writes
            // only its own slot, so the vector needs no lock. The step of 1021 spreads the
            // requests: task 63 asks for node 64323, still below the smallest node count.
            tbb::parallel_for(0, 64, [&](int i) {
                first_sizes[static_cast<std::size_t>(i)] =
                    g.get_fanin_size(static_cast<std::uint32_t>(i) * 1021u % c.nodes);
            });
            // The comparison waits until the tasks are done, and then shows whether a task read a
            // size before the build was complete.
            for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(expected[i * 1021u % c.nodes].size(), first_sizes[i]);
            for (std::uint32_t n = 0; n < c.nodes; ++n) {
                ASSERT_EQ(expected[n].size(), g.get_fanin_size(n)) << n;
                ASSERT_EQ(expected[n], std::vector<std::uint32_t>(g.fanin_begin(n), g.fanin_end(n))) << n;
                // An empty list has no last entry: its size is unsigned, so 0 - 1 would wrap to a
                // huge index.
                if (!expected[n].empty()) {
                    ASSERT_EQ(expected[n].back(), g.get_fanin_node(n, g.get_fanin_size(n) - 1));
                }
            }
            EXPECT_GT(g.get_memory_bytes(), without);
            g.release_fanin();
            EXPECT_FALSE(g.has_fanin());
            // The memory must fall back to exactly the earlier figure, which shows that the
            // release gives up all that the build had added to the count.
            EXPECT_EQ(without, g.get_memory_bytes());
        }
    }
}

TEST_F(DevTest, TopLevelGraphComesFromTheElementKinds) {
    // This part is chosen because the test needs a pulse mux, which the other family does not
    // have.
    DEV_DEVICE* d = small_device("brisa_t1");
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    const DYGR_PLACE_INFO* place = d->get_place_info();
    DEV_GID lab = place->get_block_at(1, 1);
    DEV_GID out = route->get_block_icd_port_gid(lab, 2, "laboutt[0]");
    // Edges carry node indices, so the routing bit is added to make a gid. Dereferencing the first
    // edge assumes that the pin has one.
    DEV_GID wire = (*route->begin_fanout_gids(out)).target | DEV_ROUTE_GID_BIT;
    DEV_GID clk = route->get_block_icd_port_gid(lab, 1, "labclk[0]");
    DEV_GID pmux = (*route->begin_fanin_gids(clk)).element | DEV_ROUTE_GID_BIT;
    // A PLL block stands at the corner tile 0, 0. Its clock input connects core routing behind it
    // with a clock line ahead of it, so one pin supplies both kinds of edge.
    DEV_GID pll = place->get_block_at(0, 0);
    DEV_GID clkin = route->get_block_icd_port_gid(pll, 1, "clkin[0]");
    DEV_GID local = (*route->begin_fanin_gids(clkin)).element | DEV_ROUTE_GID_BIT;
    DEV_GID gclk = (*route->begin_fanout_gids(clkin)).target | DEV_ROUTE_GID_BIT;
    // The elements were picked by following the first edge, not by name. These checks make sure
    // that the walk ended on the intended kinds; otherwise the numbers below would describe other
    // edges.
    ASSERT_EQ(DEV_ELEMENT_PULSE_MUX, route->get_dev_element_from_gid(pmux));
    ASSERT_EQ(DEV_ELEMENT_LOCAL, route->get_dev_element_from_gid(local));
    ASSERT_EQ(DEV_ELEMENT_GCLK, route->get_dev_element_from_gid(gclk));
    EXPECT_EQ(2, route->get_top_level_graph_from_edge(out, wire, 0));
    // Both ends belong to the clock network, which gives 1. An edge that has core routing at one
    // of its ends gives 2, and an illegal target gives 0.
    EXPECT_EQ(1, route->get_top_level_graph_from_edge(pmux, clk, 0));
    EXPECT_EQ(2, route->get_top_level_graph_from_edge(local, clkin, 0));  // dedicated meets core: CRF
    EXPECT_EQ(1, route->get_top_level_graph_from_edge(clkin, gclk, 0));
    EXPECT_EQ(0, route->get_top_level_graph_from_edge(out, DEV_ILLEGAL_GLOBAL_ID, 0));
}

TEST_F(DevTest, BlockPinsByNameAndBack) {
    DEV_DEVICE* d = small_device();
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    DEV_GID lab = d->get_place_info()->get_block_at(3, 2);
    // Port type 1 selects inputs, 2 outputs, and 3 accepts both. A name that exists but has the
    // wrong direction is refused, as the rows with -1 show.
    struct ROW {
        int port_type;
        const char* name;
        int index;  // -1: no pin
    };
    // Data pins count eight to an ALE, so leimd[4] is 4 * 8 + 2 = 34 and leimb[9] is 9 * 8 + 7 =
    // 79. The lower outputs follow the 20 upper ones: laboutb[19] is 89 + 20 + 19 = 128. The clock
    // pin labclk[1] has index 1 although a data pin has that index too, so an index is unique only
    // within its element kind.
    const ROW rows[] = {
        {1, "leima[0]", 0},  {1, "leimd[4]", 34},   {3, "leimb[9]", 79},     {1, "ena[1]", 81},
        {1, "sclr[0]", 83},  {2, "laboutt[0]", 89}, {2, "laboutb[19]", 128}, {3, "laboutb[0]", 109},
        {2, "leima[0]", -1}, {1, "laboutt[0]", -1}, {1, "leima[10]", -1},    {1, "labclk[1]", 1},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        DEV_GID gid = route->get_block_icd_port_gid(lab, r.port_type, r.name);
        if (r.index < 0) {
            EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, gid);
            continue;
        }
        const DYGR_ROUTE_ELEMENT* e = route->get_route_element(gid);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(r.index, e->get_index());
        EXPECT_EQ(3, e->get_x());
        EXPECT_EQ(2, e->get_y());
        DEV_GID block = 0;
        int type = 0;
        std::string name;
        // The way back from the pin must give the block and the exact name, bracketed index
        // included. The type is returned as well but not compared, since a row may have asked with
        // 3.
        ASSERT_TRUE(route->get_port_info(gid, &block, &type, &name));
        EXPECT_EQ(lab, block);
        EXPECT_EQ(r.name, name);
        EXPECT_EQ(lab, route->get_blc_place_block_gid(gid));
    }
    std::vector<std::string> outs = route->get_block_port_names(lab, 2);
    // Twenty upper and twenty lower outputs, listed with the upper ones first.
    ASSERT_EQ(40u, outs.size());
    EXPECT_EQ("laboutt[0]", outs.front());
    EXPECT_EQ("laboutb[19]", outs.back());
    EXPECT_EQ(86u, route->get_block_port_names(lab, 1).size());  // 80 data, 4 control, 2 clocks
    // The gid after a block is its first site, and a site has no pins of its own, so only the
    // block's gid is accepted.
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, route->get_block_icd_port_gid(lab + 1, 1, "leima[0]"));  // a site
    // A wire is no pin.
    EXPECT_FALSE(route->get_port_info(route->get_gid(DEV_ELEMENT_H1, 3, 2, 0, 0), nullptr, nullptr, nullptr));
    // A DSP block covers two tiles; its pins sit at the lower one.
    const DYGR_PLACE_INFO* place = d->get_place_info();
    DEV_GID dsp = place->get_block_at(4, 1);
    EXPECT_EQ(dsp, place->get_block_at(4, 2));
    // The upper tile lists only the block that covers it, while the lower one lists the block and
    // its site, whose gid follows directly. Code that goes through all tiles therefore meets the
    // same DSP block twice.
    EXPECT_EQ((std::vector<DEV_GID>{dsp}), place->get_block_ids(4, 2));
    EXPECT_EQ((std::vector<DEV_GID>{dsp, dsp + 1}), place->get_block_ids(4, 1));
    DEV_GID dspout = route->get_block_icd_port_gid(dsp, 2, "dspout[35]");
    EXPECT_EQ(DEV_ELEMENT_DSP_RE, route->get_dev_element_from_gid(dspout));
    EXPECT_EQ(1, route->get_route_element(dspout)->get_y());
    EXPECT_EQ(dsp, route->get_blc_place_block_gid(dspout));
}

// The LAB pin table per family: eight data pins per ALE serving both LUTs,
// the register-direct residues with their own names, control pins above 79
// serving every register, outputs from the family's offset driven by one
// register or its half-ALE's LUT, and the links that need no routing.
TEST_F(DevTest, LabPinTableFollowsTheFamily) {
    using P = DEV_SITE_PORT;
    // What differs between the families: where the outputs start and which of an ALE's eight data
    // pins leads directly to each of its four registers. The pairs stand in the order of registers
    // 1, 2, 4, 5, and the code below relies on that order.
    struct ROW {
        const char* part;
        int out_offset;
        std::vector<std::pair<int, std::string>> direct;  // residue, name of ALE 0 ... for registers 1, 2, 4, 5
    };
    const ROW rows[] = {
        {"corvel_s1", 90, {{0, "leime0"}, {1, "leime1"}, {6, "leimf0"}, {7, "leimf1"}}},
        {"duskar_t1", 89, {{3, "leime"}, {0, "leima"}, {4, "leimf"}, {7, "leimb"}}},
        {"brisa_t1", 94, {{3, "leime"}, {0, "leima"}, {4, "leimf"}, {7, "leimb"}}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.part);
        DEV_DEVICE* d = small_device(r.part);
        const DEV_DEVICE_DATA& data = d->data();
        for (const char* tile : {"LAB", "MLAB"}) {
            SCOPED_TRACE(tile);
            // Points into the device's own tile table, so it is valid as long as the device is.
            // The null value stays if no type has the name.
            const DEV_TILE_TYPE* t = nullptr;
            for (const DEV_TILE_TYPE& type : data.tile_types)
                if (type.name == tile) t = &type;
            ASSERT_NE(nullptr, t);
            EXPECT_EQ(DEV_ELEMENT_LAB, t->block_element);
            EXPECT_EQ(std::string(tile) == "LAB" ? DEV_PHYS_IMPL_LAB : DEV_PHYS_IMPL_MLAB, t->block_impl);
            // pins_serving returns positions in the tile's pin list, which are not the pin indices
            // used in routing. This helper translates them; the later uses of t->pins[...] need
            // the untranslated position.
            auto index_of = [&](const std::vector<int>& pins) {
                std::vector<int> out;
                for (int p : pins) out.push_back(t->pins[p].index);
                return out;
            };
            // The first and the last ALE. For ALE 9 the data pins are 72 to 79, and its LUTs have
            // sub-locations 54 and 57.
            for (int a : {0, 9}) {
                std::vector<int> data_pins;
                for (int k = 0; k < 8; ++k) data_pins.push_back(8 * a + k);
                EXPECT_EQ(data_pins, index_of(t->pins_serving(6 * a, P::DATA)));
                // The second LUT of the ALE gets the same eight pins as the first, so a data pin
                // is not tied to one half.
                EXPECT_EQ(data_pins, index_of(t->pins_serving(6 * a + 3, P::DATA)));
                const int regs[] = {1, 2, 4, 5};
                for (int i = 0; i < 4; ++i) {
                    // For ALE 9 and the last register this gives 6 * 9 + 5 = 59, the highest
                    // sub-location of the basic LAB.
                    const int sub = 6 * a + regs[i];
                    std::vector<int> direct = t->pins_serving(sub, P::DIRECT);
                    ASSERT_EQ(1u, direct.size());
                    // For duskar_t1, ALE 9 and register 1 the residue is 3, so the pin index is 8
                    // * 9 + 3 = 75 and the name leime[9].
                    EXPECT_EQ(8 * a + r.direct[i].first, t->pins[direct[0]].index);
                    EXPECT_EQ(r.direct[i].second + "[" + std::to_string(a) + "]", t->pins[direct[0]].name);
                    EXPECT_EQ((std::vector<int>{80, 81}), index_of(t->pins_serving(sub, P::ENABLE)));
                    EXPECT_EQ((std::vector<int>{83}), index_of(t->pins_serving(sub, P::SCLR)));
                    EXPECT_EQ(2u, t->pins_serving(sub, P::CLOCK).size());
                    // Output offset + k belongs to register k div 2 + 1 + k.
                    const int k = 4 * a + i;
                    // The 40 outputs are numbered through all ALEs. For duskar_t1, ALE 9 and the
                    // last register, k is 4 * 9 + 3 = 39 and the pin is 89 + 39 = 128.
                    EXPECT_EQ((std::vector<int>{r.out_offset + k}), index_of(t->pins_serving(sub, P::OUT)));
                    // The same example backwards: 39 / 2 + 1 + 39 = 19 + 1 + 39 = 59. The division
                    // must drop the remainder, since it counts the LUTs passed on the way.
                    EXPECT_EQ(k / 2 + 1 + k, sub);
                    // Registers 1 and 2 go with the LUT at 0, registers 4 and 5 with the one at 3.
                    // The two checks below confirm the link from the own half's LUT and the
                    // absence of one from the other half.
                    const int lut = 6 * a + (i < 2 ? 0 : 3);
                    EXPECT_TRUE(t->is_block_link(lut, sub, P::DATA));
                    EXPECT_FALSE(t->is_block_link(lut == 6 * a ? 6 * a + 3 : 6 * a, sub, P::DATA));
                    std::vector<int> out = t->pins_serving(sub, P::OUT);
                    // An output pin serves exactly two sites, the register and its LUT, in rising
                    // order. For ALE 9 and register 1 these are 54 and 55.
                    EXPECT_EQ((std::vector<int>{std::min(lut, sub), std::max(lut, sub)}), t->sites_served(out[0], P::OUT));
                }
            }
            // Direct names share no part with another pin's name.
            for (const auto& [residue, name] : r.direct)
                for (const DEV_TILE_PIN& pin : t->pins)
                    EXPECT_TRUE(pin.name.rfind(name + "[", 0) == 0 || pin.name.find(name) == std::string::npos)
                        << pin.name;
            EXPECT_TRUE(t->pins_serving(0, P::DIRECT).empty());  // a LUT has none
        }
    }
    // A design pin reaches its buffer inside the I/O block.
    const DEV_TILE_TYPE* io = nullptr;
    // The pointer taken from this loop remains valid after it, because the device belongs to the
    // manager and not to the expression in the loop head.
    for (const DEV_TILE_TYPE& type : small_device()->data().tile_types)
        if (type.block_element == DEV_ELEMENT_IO) io = &type;
    ASSERT_NE(nullptr, io);
    // The links have a direction, from the first site to the second: the pad feeds the input
    // buffer, and the output buffer feeds the pad. Sub-locations 6, 7 and 8 belong to one pad, 13
    // to another.
    EXPECT_TRUE(io->is_block_link(6, 7, P::DATA));   // pad to input buffer
    EXPECT_TRUE(io->is_block_link(8, 6, P::DATA));   // output buffer to pad
    EXPECT_FALSE(io->is_block_link(6, 13, P::DATA));  // another pad's buffer
}

TEST_F(DevTest, PadsAreOrientedByTheirEdge) {
    DEV_DEVICE* d = small_device();
    const DEV_PAD_INFO* pads = d->get_pad_info();
    const DYGR_PLACE_INFO* place = d->get_place_info();
    ASSERT_EQ(32u, pads->get_pad_count());
    // Orientations run from 1 to 4, so entry 0 is unused and the array needs five places.
    int edges[5] = {0, 0, 0, 0, 0};
    for (std::uint32_t i = 0; i < pads->get_pad_count(); ++i) {
        const DEV_PAD* pad = pads->get_pad(i);
        int edge = pad->get_orientation();
        // These two must stop the test and not merely record a failure, because the value is used
        // as an index into two arrays of five.
        ASSERT_GE(edge, 1);
        ASSERT_LE(edge, 4);
        ++edges[edge];
        EXPECT_EQ(DEV_ELEMENT_IO_PAD, place->get_element(pad->get_global_id()));
        // Exactly the edge's own datum: 1 top, 2 bottom (vertical); 3 left, 4 right.
        const int datum[5] = {0, 3, 4, 1, 2};
        // All four data are asked for each pad, so the test also fails if a pad carries a second
        // one. Orientation 1 goes with datum 3, 2 with 4, 3 with 1 and 4 with 2.
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(k == datum[edge], pad->is_valid_bool_enum(k));
        bool vertical = pad->is_valid_bool_enum(1) || pad->is_valid_bool_enum(2);
        // Compares in both directions: a pad in the first or last row must be vertical, and one
        // elsewhere must not be.
        EXPECT_EQ(vertical, pad->get_y() == 0 || pad->get_y() == d->data().ny - 1);
    }
    EXPECT_EQ(8, edges[1]);
    EXPECT_EQ(8, edges[2]);
    EXPECT_EQ(8, edges[3]);
    EXPECT_EQ(8, edges[4]);
    // Buffers and registers of a pad find it and share its property 162.
    const DEV_PAD* second = pads->get_pad(1);
    // Pad 1 is used because its property is 1; pad 0 could not tell a correct value from an unset
    // 0. Its buffers and registers are then looked up in the same tile.
    int x = second->get_x(), y = second->get_y();
    DEV_GID obuf = place->get_gid(DEV_ELEMENT_IO_OBUF, x, y, 8);
    DEV_GID oreg = place->get_gid(DEV_ELEMENT_IO_OREG, x, y, 10);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, obuf);
    EXPECT_EQ(second, pads->get_pad_by_global_id(obuf));
    EXPECT_EQ(second, pads->get_pad_by_global_id(oreg));
    EXPECT_EQ(1, place->get_int_property(obuf, 162));
    EXPECT_EQ(place->get_int_property(obuf, 162), place->get_int_property(oreg, 162));
    // Sub-location 4 of the same tile belongs to another pad, so the property tells pads apart and
    // not just tiles.
    EXPECT_NE(place->get_int_property(obuf, 162), place->get_int_property(place->get_site_gid(x, y, 4), 162));
    // A LAB site has no pad, and neither this nor an illegal gid is an error: both give null,
    // which callers have to test for.
    EXPECT_EQ(nullptr, pads->get_pad_by_global_id(place->get_site_gid(1, 1, 0)));
    EXPECT_EQ(nullptr, pads->get_pad_by_global_id(DEV_ILLEGAL_GLOBAL_ID));
}

TEST_F(DevTest, ClockNetworkReachesEveryClockPin) {
    for (const char* part : {"duskar_t1", "brisa_t1"}) {
        SCOPED_TRACE(part);
        DEV_DEVICE* d = small_device(part);
        const DYGR_ROUTE_INFO* route = d->get_route_info();
        const DYGR_ROUTE_GRAPH& g = *route->get_route_graph(0);
        bool brisa = d->get_basic_info()->get_family_enum() == 48;
        std::size_t lab_blocks =
            d->get_place_info()->gids(DEV_ELEMENT_LAB).size();  // LAB and MLAB tiles alike
        // Two muxes per LAB block match the two clock pins that each LAB has. The other family
        // must have none at all.
        EXPECT_EQ(brisa ? 2 * lab_blocks : 0u, route->get_element_count(DEV_ELEMENT_PULSE_MUX));
        for (DEV_GID gclk : route->gids(DEV_ELEMENT_GCLK)) {
            // One search per global clock line, and each must reach all clock pins by itself; it
            // is not enough that the lines cover the pins together.
            std::vector<bool> seen = reach(g, gclk & ~DEV_ROUTE_GID_BIT, false);
            for (DEV_GID pin : route->gids(DEV_ELEMENT_CLK_PIN)) ASSERT_TRUE(seen[pin & ~DEV_ROUTE_GID_BIT]);
        }
        // Interconnect-register elements only on the interconnect-register family,
        // each clocked by the pulse mux of the LAB that drives it.
        std::size_t capable = 0, capable_pins = 0;
        for (std::uint32_t n = 0; n < g.get_node_count(); ++n) {
            // Elements that cannot hold an interconnect register are skipped. On the family
            // without them the whole loop runs through and both counters stay 0.
            if (!route->is_velp_capable(n | DEV_ROUTE_GID_BIT)) continue;
            ++capable;
            DEV_GID pmux = route->get_velp_clock_mux_gid(n | DEV_ROUTE_GID_BIT);
            ASSERT_EQ(DEV_ELEMENT_PULSE_MUX, route->get_dev_element_from_gid(pmux));
            // A LAB input pin (LEIM) is clocked by its own block's mux.
            const DYGR_ROUTE_ELEMENT* e = route->get_route_element(n | DEV_ROUTE_GID_BIT);
            // Capable wires are only checked for having a pulse mux. The stricter rule, a mux in
            // the same tile, is asked of pins alone.
            if (!e->is_pin()) continue;
            ++capable_pins;
            ASSERT_EQ(DEV_ELEMENT_LAB_RE, route->get_dev_element_from_gid(n | DEV_ROUTE_GID_BIT));
            const DYGR_ROUTE_ELEMENT* mux = route->get_route_element(pmux);
            ASSERT_EQ(std::make_pair(e->get_x(), e->get_y()), std::make_pair(mux->get_x(), mux->get_y()));
        }
        // Compares two truth values, so it fails both when the registers are missing on the one
        // family and when they appear on the other.
        EXPECT_EQ(brisa, capable > 0);
        EXPECT_EQ(brisa, capable_pins > 0);
        // The family with interconnect registers has 20 sub-locations more per LAB than the basic
        // 60.
        EXPECT_EQ(brisa ? 80 : 60, d->get_place_info()->get_sub_count(d->get_place_info()->get_block_at(1, 1)));
    }
}

TEST_F(DevTest, DescriptionsDataAndDelays) {
    DEV_DEVICE* d = small_device();
    const DEV_BASIC_INFO* basic = d->get_basic_info();
    const DEV_ELEMENT_DESC* dsp = basic->get_element_by_enum(DEV_ELEMENT_DSP);
    ASSERT_NE(nullptr, dsp);
    // Datum 1 of the DSP block: the number of DSP blocks.
    std::size_t dsp_blocks = 0;
    for (DEV_GID g : d->get_place_info()->gids(DEV_ELEMENT_DSP)) dsp_blocks += d->get_place_info()->is_block(g) ? 1 : 0;
    // Keeps the next comparison from passing as 0 against 0.
    ASSERT_GT(dsp_blocks, 0u);
    EXPECT_EQ(static_cast<int>(dsp_blocks), dsp->get_int_data(1));
    EXPECT_EQ(1, dsp->get_int_data(24));
    EXPECT_EQ(4, basic->get_element_by_enum(DEV_ELEMENT_H1)->get_int_data(20));
    // Datum 21, the fan-out limit: a wire kind's largest fan-out; 5 for LAB routing elements.
    const DYGR_ROUTE_INFO* graph = d->get_route_info();
    // The limit is derived from the graph here and then compared with the stored datum, so the
    // description must follow when the generator changes the wiring.
    int h1_fanout = 0;
    for (std::uint32_t n = 0; n < graph->get_node_count(); ++n) {
        const DYGR_ROUTE_ELEMENT* e = graph->get_route_element(graph->get_global_id(n));
        if (e->get_element_enum() == DEV_ELEMENT_H1) h1_fanout = std::max(h1_fanout, static_cast<int>(e->get_fanout_size()));
    }
    EXPECT_EQ(h1_fanout, basic->get_element_by_enum(DEV_ELEMENT_H1)->get_int_data(21));
    EXPECT_EQ(5, basic->get_element_by_enum(DEV_ELEMENT_LAB_RE)->get_int_data(21));
    // An element kind that the family lacks has no description and gives null, so a lookup has to
    // be tested before use when the code serves several families.
    EXPECT_EQ(nullptr, basic->get_element_by_enum(DEV_ELEMENT_PULSE_MUX));  // not on this family
    // The list must be in rising order of the element enum, an order that a search by halving
    // would need.
    EXPECT_TRUE(std::is_sorted(basic->get_element_descs().begin(), basic->get_element_descs().end(),
                               [](const DEV_ELEMENT_DESC& a, const DEV_ELEMENT_DESC& b) {
                                   return a.get_element_enum() < b.get_element_enum();
                               }));
    // Asking whether a datum is valid is separate from reading it: datum 32 exists and holds 6,
    // while the boolean datum 1 does not exist for this part.
    EXPECT_TRUE(basic->is_valid_int_enum(32));
    EXPECT_EQ(6, basic->get_int_data(32));
    EXPECT_FALSE(basic->is_valid_bool_enum(1));
    EXPECT_TRUE(basic->has_family_trait(152));
    // Corners: slow 100 C, slow -40 C (scaled), fast -40 C.
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    DEV_GID h4 = route->get_gid(DEV_ELEMENT_H4, 1, 1, 0, 0);
    // One wire at three corners, numbered like timing_models. Delays are whole picoseconds, and a
    // corner without figures of its own gives a scaled, whole value such as 216.
    EXPECT_EQ(230, route->get_delay_ps(h4, 0));
    EXPECT_EQ(216, route->get_delay_ps(h4, 1));
    EXPECT_EQ(130, route->get_delay_ps(h4, 2));
    EXPECT_EQ(25, route->get_switch_delay_ps(0));
    EXPECT_EQ(180, d->data().cell_delay_ps.at("LCELL_COMB")[0]);
}

}  // namespace
