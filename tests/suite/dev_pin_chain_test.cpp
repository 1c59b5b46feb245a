// Dedicated pins and their chains: chains of the I/O and EMIF pins, the
// edge rule that makes a chain's edge into the fabric a CRF edge, the EMIF
// block and atom, the chip model's instances and locations, the chip's base
// family, and architecture files with bad chain lengths.
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/fit/fmain_place.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

namespace fs = std::filesystem;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using PinChainTest = suite_test::WORLD_TEST;

constexpr DEV_GID BIT = DEV_ROUTE_GID_BIT;

std::vector<DEV_GID> fanout(const DYGR_ROUTE_INFO* route, DEV_GID gid) {
    std::vector<DEV_GID> out;
    for (auto it = route->begin_fanout_gids(gid); it != route->end_fanout_gids(gid); ++it)
        out.push_back((*it).target | BIT);
    return out;
}

std::vector<DEV_GID> fanin(const DYGR_ROUTE_INFO* route, DEV_GID gid) {
    std::vector<DEV_GID> out;
    for (auto it = route->begin_fanin_gids(gid); it != route->end_fanin_gids(gid); ++it)
        out.push_back((*it).element | BIT);
    return out;
}

// The chain elements between a pin and the fabric, from the pin outwards:
// single fan-outs of an output pin, single fan-ins of an input pin.
std::vector<DEV_GID> chain_of(const DYGR_ROUTE_INFO* route, DEV_GID pin, bool output) {
    std::vector<DEV_GID> chain;
    for (DEV_GID at = pin;;) {
        const std::vector<DEV_GID> next = output ? fanout(route, at) : fanin(route, at);
        if (next.size() != 1 || route->get_dev_element_from_gid(next[0]) != DEV_ELEMENT_PIN_CHAIN) return chain;
        chain.push_back(at = next[0]);
    }
}

// Pads 0 and 1 of every I/O block take their data through chains of two,
// pads 2 and 3 and the other pins directly; what the pin met before, its
// chain's far end meets now.
TEST_F(PinChainTest, FirstTwoPadsOfEveryIoBlockSitBehindChainsOfTwo) {
    for (const char* part : {"duskar_t1", "brisa_t1"}) {
        SCOPED_TRACE(part);
        const DEV_DEVICE* d = DMGR_UTILITY::create_device(part);
        const DYGR_ROUTE_INFO* route = d->get_route_info();
        const std::vector<DEV_GID> blocks = d->get_place_info()->gids(DEV_ELEMENT_IO);
        ASSERT_FALSE(blocks.empty());
        for (DEV_GID block : blocks)
            for (int pad = 0; pad < 4; ++pad) {
                const std::string k = "[" + std::to_string(pad) + "]";
                const std::size_t length = pad < 2 ? 2 : 0;
                const DEV_GID in = route->get_block_icd_port_gid(block, 2, ("padin" + k).c_str());
                const DEV_GID out = route->get_block_icd_port_gid(block, 1, ("padout" + k).c_str());
                const DEV_GID oe = route->get_block_icd_port_gid(block, 1, ("padoe" + k).c_str());
                const std::vector<DEV_GID> in_chain = chain_of(route, in, true);
                const std::vector<DEV_GID> out_chain = chain_of(route, out, false);
                ASSERT_EQ(length, in_chain.size()) << route->get_name(in);
                ASSERT_EQ(length, out_chain.size()) << route->get_name(out);
                EXPECT_TRUE(chain_of(route, oe, false).empty());
                // The fabric side: wires and a local line driven, local lines feeding.
                const std::vector<DEV_GID> driven = fanout(route, length ? in_chain.back() : in);
                const std::vector<DEV_GID> feeding = fanin(route, length ? out_chain.back() : out);
                EXPECT_GT(driven.size(), 2u);
                EXPECT_EQ(fanin(route, oe).size(), feeding.size());
                for (DEV_GID f : feeding) EXPECT_EQ(DEV_ELEMENT_LOCAL, route->get_dev_element_from_gid(f));
            }
    }
}

// Top-level graph of an edge: the kinds' own graph when they agree, clock
// first, and an edge between a dedicated and a core element is CRF (2), on
// generated and hand-made devices alike.
TEST_F(PinChainTest, DedicatedToCoreEdgesAreCrfEdges) {
    const DEV_DEVICE* d = DMGR_UTILITY::create_device("brisa_t1");
    const DYGR_ROUTE_INFO* route = d->get_route_info();
    const DEV_GID io = d->get_place_info()->gids(DEV_ELEMENT_IO).front();
    const DEV_GID padin0 = route->get_block_icd_port_gid(io, 2, "padin[0]");
    const DEV_GID padin2 = route->get_block_icd_port_gid(io, 2, "padin[2]");
    const DEV_GID padout0 = route->get_block_icd_port_gid(io, 1, "padout[0]");
    const std::vector<DEV_GID> in_chain = chain_of(route, padin0, true);
    const std::vector<DEV_GID> out_chain = chain_of(route, padout0, false);
    ASSERT_EQ(2u, in_chain.size());
    ASSERT_EQ(2u, out_chain.size());
    const DEV_GID pll = d->get_place_info()->get_block_at(0, 0);
    const DEV_GID clkin = route->get_block_icd_port_gid(pll, 1, "clkin[0]");

    suite_test::DEVICE_BUILDER b("hand_chains", 3, 3);
    const std::uint32_t local = b.element(DEV_ELEMENT_LOCAL, 1, 1);
    const std::uint32_t te = b.element(DEV_ELEMENT_TE_TEST_RE, 1, 1);
    const std::uint32_t bypass = b.element(DEV_ELEMENT_DEDICATED_BYPASS_RE, 1, 1);
    const std::uint32_t gclk = b.element(DEV_ELEMENT_GCLK, 1, 1, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
    b.edge(local, te).edge(te, bypass).edge(bypass, gclk);
    const DYGR_ROUTE_INFO* hand = b.create()->get_route_info();

    struct CASE {
        const char* what;
        const DYGR_ROUTE_INFO* route;
        DEV_GID from, to;
        int graph;
    };
    const CASE cases[] = {
        {"pin into its chain", route, padin0, in_chain[0], 3},
        {"along a chain", route, in_chain[0], in_chain[1], 3},
        {"chain end into the fabric", route, in_chain[1], fanout(route, in_chain[1]).front(), 2},
        {"unchained pin into the fabric", route, padin2, fanout(route, padin2).front(), 2},
        {"fabric into a chain", route, fanin(route, out_chain[1]).front(), out_chain[1], 2},
        {"chain into its pin", route, out_chain[0], padout0, 3},
        {"local line into a PLL pin", route, fanin(route, clkin).front(), clkin, 2},
        {"PLL pin into a global clock", route, clkin, fanout(route, clkin).front(), 1},
        {"local line into a test-engine element", hand, local | BIT, te | BIT, 2},
        {"between dedicated kinds", hand, te | BIT, bypass | BIT, 3},
        {"dedicated into a clock", hand, bypass | BIT, gclk | BIT, 1},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.graph, c.route->get_top_level_graph_from_edge(c.from, c.to, 0)) << c.what;
    EXPECT_EQ("TE_TEST_RE", std::string(dev_element_name(DEV_ELEMENT_TE_TEST_RE)));
    EXPECT_EQ("DEDICATED_BYPASS_RE", std::string(dev_element_name(DEV_ELEMENT_DEDICATED_BYPASS_RE)));
    // Chain elements are dedicated elements of class 3.
    EXPECT_EQ(3, d->get_basic_info()->get_element_by_enum(DEV_ELEMENT_PIN_CHAIN)->get_int_data(20));
}

// The EMIF block of families that list EMIF: an EMIF site and dedicated
// data pins behind chains of three, beside the transfer sites and pins.
TEST_F(PinChainTest, EmifBlockHasItsSiteAndChainedDataPinsWhereTheFamilyListsIt) {
    struct CASE {
        const char* part;
        bool emif;
    };
    for (const CASE& c : {CASE{"corvel_s1", true}, CASE{"brisa_t1", true}, CASE{"duskar_t1", false}}) {
        SCOPED_TRACE(c.part);
        const DEV_DEVICE* d = DMGR_UTILITY::create_device(c.part);
        const DYGR_PLACE_INFO* place = d->get_place_info();
        const DYGR_ROUTE_INFO* route = d->get_route_info();
        const std::vector<DEV_GID> sites = place->gids(DEV_ELEMENT_EMIF_CTRL);
        ASSERT_EQ(c.emif ? 1u : 0u, sites.size());
        if (!c.emif) continue;
        const DEV_GID block = place->get_block_gid(sites[0]);
        EXPECT_EQ("EMIF_X2Y0", place->get_name(block));
        EXPECT_EQ(4, place->get_sub(sites[0]));
        EXPECT_EQ(4u, place->gids(DEV_ELEMENT_EMIF_TRANSFER).size());
        for (int k = 0; k < 8; ++k) {
            const std::string index = "[" + std::to_string(k) + "]";
            const DEV_GID din = route->get_block_icd_port_gid(block, 1, ("emifdin" + index).c_str());
            const DEV_GID dout = route->get_block_icd_port_gid(block, 2, ("emifdout" + index).c_str());
            ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, din);
            ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, dout);
            EXPECT_EQ(DEV_ELEMENT_EMIF_RE, route->get_dev_element_from_gid(din));
            EXPECT_EQ(3u, chain_of(route, din, false).size());
            EXPECT_EQ(3u, chain_of(route, dout, true).size());
        }
        const DEV_GID transfer = route->get_block_icd_port_gid(block, 1, "emifin[0]");
        EXPECT_TRUE(chain_of(route, transfer, false).empty());
    }
}

// An EMIF atom goes to the EMIF site: through the builder, and through
// periphery planning when it has no location.
TEST_F(PinChainTest, EmifAtomsGoToTheEmifSite) {
    const DEV_DEVICE* d = DMGR_UTILITY::create_device("brisa_t1");
    const DEV_GID site = d->get_place_info()->gids(DEV_ELEMENT_EMIF_CTRL).front();
    {
        DESIGN design = DESIGN_BUILDER("brisa_t1").emif("top|mem").build();
        EXPECT_EQ(site, design.atom("top|mem")->get_location_index());
        EXPECT_EQ(DEV_ELEMENT_EMIF_CTRL, design.atom("top|mem")->get_location_element());
    }
    DESIGN design = DESIGN_BUILDER("brisa_t1").atom(CDB_ATOM_KIND::EMIF, "top|mem").build();
    EXPECT_NE(nullptr, design.iterm("top|mem", cdb_vocabulary_input_port_type("EMIFDATAIN"), 7));
    EXPECT_NE(nullptr, design.oterm("top|mem", cdb_vocabulary_output_port_type("EMIFDATAOUT"), 7));
    std::string error;
    ASSERT_TRUE(suite::plan_periphery(&error)) << error;
    EXPECT_EQ(site, design.atom("top|mem")->get_location_index());
}

// The chip model names a pin's instance and ICD port, the instance's
// intent instance and name, and the name's location, whose block index
// picks the block among the place blocks of its tile.
TEST_F(PinChainTest, ChipModelLocatesInstancesByNameAndBlockIndex) {
    const DEV_DEVICE* d = DMGR_UTILITY::create_device("brisa_t1");
    const DYGR_PLACE_INFO* place = d->get_place_info();
    const DBCM_TREE tree(d);
    for (const char* block_name : {"EMIF_X2Y0", "IO_X1Y0", "LAB_X1Y1"}) {
        SCOPED_TRACE(block_name);
        const std::uint32_t instance = tree.find_instance(block_name);
        ASSERT_NE(DBCM_TREE::INVALID, instance);
        const DEV_GID block = tree.get_block_gid(instance);
        const std::uint32_t intent = tree.get_intent_instance(instance);
        EXPECT_EQ(instance, intent);
        EXPECT_EQ(block_name, tree.get_intent_instance_name(intent));
        DBCM_TREE::LOCATION at;
        ASSERT_TRUE(tree.get_location(block_name, &at));
        EXPECT_EQ(place->get_x(block), at.x);
        EXPECT_EQ(place->get_y(block), at.y);
        std::vector<DEV_GID> matches;
        for (DEV_GID gid : place->get_block_ids(at.x, at.y)) {
            const DYGR_PLACE_BLOCK* b = place->get_block(gid);
            ASSERT_NE(nullptr, b);
            if (b->get_block_index() == at.index) matches.push_back(gid);
        }
        EXPECT_EQ(std::vector<DEV_GID>{block}, matches);
    }
    const std::uint32_t emif = tree.find_instance("EMIF_X2Y0");
    const std::uint32_t port = tree.find_port(emif, "emifdout[3]");
    EXPECT_EQ("emifdout[3]", tree.get_icd_port_name(port));
    EXPECT_EQ(emif, tree.get_port_instance_id(port));
    // A chain element is no port; invalid ids and unknown names give nothing.
    const DEV_GID chain = d->get_route_info()->gids(DEV_ELEMENT_PIN_CHAIN).front();
    EXPECT_EQ(DBCM_TREE::INVALID, tree.get_port_instance_id(chain));
    EXPECT_EQ("", tree.get_icd_port_name(chain));
    EXPECT_EQ(DBCM_TREE::INVALID, tree.get_intent_instance(tree.get_instance_count()));
    EXPECT_EQ("", tree.get_intent_instance_name(DBCM_TREE::INVALID));
    DBCM_TREE::LOCATION untouched{7, 8, 9};
    EXPECT_FALSE(tree.get_location("LAB_X99Y99", &untouched));
    EXPECT_EQ(7, untouched.x);
}

// The chip's base family is its design's part's, else the current device's.
TEST_F(PinChainTest, ChipBaseFamilyFollowsThePart) {
    struct CASE {
        const char* part;
        DEV_FAMILY_ENUM base;
    };
    for (const CASE& c :
         {CASE{"corvel_s1", static_cast<DEV_FAMILY_ENUM>(50)}, CASE{"corvel_s1x", static_cast<DEV_FAMILY_ENUM>(15)},
          CASE{"duskar_t1", static_cast<DEV_FAMILY_ENUM>(28)}}) {
        DESIGN design = DESIGN_BUILDER(c.part).lcell("top|a").build();
        const CDB_CHIP_DB_ENTRY chip(KHD_ROOT::get()->get_design());
        EXPECT_EQ(c.base, chip.get_base_family_enum()) << c.part;
    }
    DMGR_UTILITY::create_device("brisa_t1");
    EXPECT_EQ(static_cast<DEV_FAMILY_ENUM>(48),
              CDB_CHIP_DB_ENTRY(std::make_unique<CDB_ATOM_NETLIST>()).get_base_family_enum());
}

// An architecture file whose pin run gives a chain length out of range, or a
// chain to a clock pin, is refused naming the file.
TEST_F(PinChainTest, ArchitectureChainLengthsOutOfRangeAreRefused) {
    const std::string run =
        "\"name\": \"padin\", \"dir\": \"out\", \"kind\": \"IO_RE\", \"index\": 8, \"count\": 2, \"chain\": 2";
    const std::string clock = "\"name\": \"ioclk\",";
    struct CASE {
        std::string from, to;
        std::string error;
    };
    const CASE cases[] = {
        {run, "\"name\": \"padin\", \"dir\": \"out\", \"kind\": \"IO_RE\", \"index\": 8, \"count\": 2, \"chain\": -1",
         "pin padin: chain length -1 is not in 0..9"},
        {run, "\"name\": \"padin\", \"dir\": \"out\", \"kind\": \"IO_RE\", \"index\": 8, \"count\": 2, \"chain\": 10",
         "pin padin: chain length 10 is not in 0..9"},
        {clock, "\"name\": \"ioclk\", \"chain\": 1,", "pin ioclk: clock pins have no chain"},
    };
    int n = 0;
    for (const CASE& c : cases) {
        std::string text = suite_test::architecture_text();
        const std::size_t at = text.find(c.from);
        ASSERT_NE(std::string::npos, at) << c.from;
        text.replace(at, c.from.size(), c.to);
        const fs::path dir = suite_test::data_dir_with_architecture("korvane_chain_" + std::to_string(n++), text);
        const fs::path file = dir / "arch" / "fabric_a.json";
        {
            suite_test::SETTINGS_SCOPE scope({{"suite_data_dir", dir.string()}});
            EXPECT_INTERNAL_ERROR_IN(DMGR_UTILITY::create_device("duskar_t1"), file.string() + ": " + c.error, "SUITE");
        }
        fs::remove_all(dir);
    }
}

}  // namespace
