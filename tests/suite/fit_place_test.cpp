// Periphery planning and the stand-in placer: pad groups, constraints,
// rules, determinism, annealing, failure and the clock-gate rewirer.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/fit/fit_progress.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_clkgate.h"
#include "suite/fit/fmain_place.h"
#include "suite/fit/fmain_vpr.h"
#include "suite/hdb/khd.h"
#include "suite/io/blif.h"
#include "suite/io/design_gen.h"
#include "suite/io/design_json.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lsite.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/lab_fixture.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

class FitPlaceTest : public suite_test::WORLD_TEST {
protected:
    void TearDown() override {
        suite::fitcc_bind_design(nullptr, "");
        m_data.reset();
        WORLD_TEST::TearDown();
    }
    // Reads BLIF text into a bound design on the part.
    CDB_ATOM_NETLIST* bind_blif(const std::string& text, const std::string& part) {
        suite::io::BLIF_MODEL model;
        std::string error;
        std::istringstream in(text);
        EXPECT_TRUE(suite::io::blif_parse(in, "design.blif", &model, &error)) << error;
        m_data = std::make_unique<suite::io::DESIGN_DATA>();
        EXPECT_TRUE(suite::io::blif_build_design(model, "design.blif", m_data.get(), &error)) << error;
        suite::fitcc_bind_design(m_data->top(), part);
        return m_data->top();
    }
    CDB_ATOM_NETLIST* bind_generated(std::uint64_t atoms, const std::string& part) {
        std::ostringstream out;
        suite::io::design_generate_blif(out, atoms, 7);
        return bind_blif(out.str(), part);
    }
    std::unique_ptr<suite::io::DESIGN_DATA> m_data;
};

// The placer's rules, constraints, locks and determinism hold for both starts.
class FitPlaceStartTest : public FitPlaceTest, public ::testing::WithParamInterface<suite::PLACE_START> {
protected:
    suite::PLACE_SETTINGS start_settings() const {
        suite::PLACE_SETTINGS s;
        s.start = GetParam();
        return s;
    }
    // The start as the host's setting names it.
    std::string start_name() const { return GetParam() == suite::PLACE_START::ANALYTIC ? "analytic" : "constructive"; }
};

INSTANTIATE_TEST_SUITE_P(Starts, FitPlaceStartTest,
                         ::testing::Values(suite::PLACE_START::ANALYTIC, suite::PLACE_START::CONSTRUCTIVE),
                         [](const ::testing::TestParamInfo<suite::PLACE_START>& info) {
                             return info.param == suite::PLACE_START::ANALYTIC ? "analytic" : "constructive";
                         });

const DEV_DEVICE_DATA& device_data() { return DMGR_UTILITY::create_device("duskar_t1")->data(); }

DEV_GID pad_of(DEV_GID site) {
    const DEV_DEVICE_DATA& d = device_data();
    const int stride = d.type_at(d.gid_x[site], d.gid_y[site]).pad_stride;
    return d.gid_block[site] * 100 + d.gid_sub[site] / stride;
}

// What the independent check asks of a placement: compatible sites, no site
// twice, constraints kept, every LAB legal.
void expect_legal_placement(const suite::PLACE_INPUT& input) {
    const DEV_DEVICE_DATA& d = input.device->data();
    std::map<DEV_GID, std::vector<const CDB_ATOM_NODE*>> blocks;
    std::set<DEV_GID> used;
    for (const CDB_ATOM_NODE* atom : input.netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        if (suite::site_elements_of(atom->get_kind(), atom->get_mode()).empty()) continue;
        const DEV_GID g = atom->get_location_index();
        ASSERT_LT(g, d.gid_count()) << cdb_atom_label(atom) << " is unplaced";
        EXPECT_TRUE(suite::site_holds(d, g, atom->get_kind(), atom->get_mode())) << cdb_atom_label(atom);
        EXPECT_EQ(d.gid_element[g], atom->get_location_element());
        EXPECT_TRUE(used.insert(g).second) << "site " << g << " twice";
        auto c = input.constraints.find(atom->get_id());
        if (c != input.constraints.end()) {
            if (c->second.is_exact())
                EXPECT_EQ(input.device->get_place_info()->get_site_gid(c->second.x, c->second.y, c->second.sub), g);
            else
                EXPECT_TRUE(d.gid_x[g] >= c->second.x && d.gid_x[g] <= c->second.x2 && d.gid_y[g] >= c->second.y &&
                            d.gid_y[g] <= c->second.y2)
                    << cdb_atom_label(atom);
        }
        std::vector<const CDB_ATOM_NODE*>& b = blocks[d.gid_block[g]];
        b.resize(std::max<std::size_t>(b.size(), d.gid_sub[g] + 1u), nullptr);
        b[d.gid_sub[g]] = atom;
    }
    for (auto& [block, atoms] : blocks) {
        const DEV_TILE_TYPE& t = d.type_at(d.gid_x[block], d.gid_y[block]);
        if (t.block_element != DEV_ELEMENT_LAB) continue;
        const LBLK_RULES rules(t);
        atoms.resize(static_cast<std::size_t>(rules.get_site_count()), nullptr);
        std::string why;
        EXPECT_EQ(LBLK_RULE::NONE, rules.check(atoms.data(), rules.get_site_count(), &why)) << why;
    }
}

std::vector<std::uint32_t> locations(CDB_ATOM_NETLIST* netlist) {
    std::vector<std::uint32_t> out;
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) out.push_back(atom->get_location_index());
    return out;
}

// Places the bound design by construction alone (no annealing) and
// returns where the atom went.
DEV_GID construct_and_locate(DESIGN& design, const std::string& atom) {
    suite::PLACE_INPUT input;
    EXPECT_TRUE(suite::place_input_of_bound_design(&input));
    suite::PLACE_SETTINGS settings;
    settings.start = suite::PLACE_START::CONSTRUCTIVE;
    settings.moves_per_atom = 0;
    const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
    EXPECT_TRUE(r.ok) << r.error;
    return design.atom(atom)->get_location_index();
}

TEST_F(FitPlaceTest, PlanningPutsPadGroupsWholeIntoFreePadsAndLeavesTheCoreUnplaced) {
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_t1")->data();
    const DEV_GID pad = d.pads.at(3).get_global_id();
    const std::string obuf_site = DMGR_UTILITY::create_device("duskar_t1")->get_place_info()->get_name(pad + 2);
    DESIGN design = DESIGN_BUILDER("duskar_t1")
                        .io_in("top|a")
                        .io_in("top|b")
                        .io_out("top|y")
                        .ff("top|ra")
                        .lcell("top|l")
                        .connect("top|a~input", CDB_OPORT_O, 0, "top|ra", CDB_IPORT_D)
                        .connect("top|b~input", CDB_OPORT_O, 0, "top|l", CDB_IPORT_DATAA)
                        .connect("top|ra", CDB_OPORT_Q, 0, "top|l", CDB_IPORT_DATAB)
                        .connect("top|l", CDB_OPORT_COMBOUT, 0, "top|y~output", CDB_IPORT_I)
                        .assignment("LOCATION", obuf_site, "top|y~output")
                        .build();
    design.atom("top|ra")->set_mode(CDB_MODE_IO_INPUT_FF);
    std::string error;
    ASSERT_TRUE(suite::plan_periphery(&error)) << error;
    EXPECT_EQ(pad + 2, design.atom("top|y~output")->get_location_index());
    const DEV_GID a = design.atom("top|a~input")->get_location_index();
    const DEV_GID ra = design.atom("top|ra")->get_location_index();
    const DEV_GID b = design.atom("top|b~input")->get_location_index();
    ASSERT_LT(a, d.gid_count());
    ASSERT_LT(ra, d.gid_count());
    ASSERT_LT(b, d.gid_count());
    EXPECT_EQ(pad_of(a), pad_of(ra));  // the input register stays with its buffer
    EXPECT_EQ(DEV_ELEMENT_IO_IREG, d.gid_element[ra]);
    // The groups start evenly spread around the ring: the two free ones on
    // I/O blocks half the ring apart, not side by side in one corner.
    EXPECT_NE(d.gid_block[a], d.gid_block[b]);
    EXPECT_GE(std::abs(d.gid_x[a] - d.gid_x[b]) + std::abs(d.gid_y[a] - d.gid_y[b]), (d.nx + d.ny) / 2);
    EXPECT_EQ(CDB_ATOM_UNPLACED, design.atom("top|l")->get_location_index());
    // Planning again keeps what it planned.
    ASSERT_TRUE(suite::plan_periphery(&error)) << error;
    EXPECT_EQ(a, design.atom("top|a~input")->get_location_index());
}

TEST_F(FitPlaceTest, PlanningRefusesAPinConstrainedToAnExcludedPadOrMorePinsThanPads) {
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_t1")->data();
    const DEV_GID pad = d.pads.at(2).get_global_id();
    suite_test::SETTINGS_SCOPE scope({{"suite_blacklist_gids", std::to_string(pad + 1)}});
    {
        DESIGN design = DESIGN_BUILDER("duskar_t1")
                            .io_in("top|a")
                            .assignment("LOCATION", DMGR_UTILITY::create_device("duskar_t1")->get_place_info()->get_name(pad + 1),
                                        "top|a~input")
                            .build();
        std::string error;
        EXPECT_FALSE(suite::plan_periphery(&error));
        EXPECT_NE(std::string::npos, error.find("top|a~input")) << error;
        EXPECT_NE(std::string::npos, error.find("excluded")) << error;
        EXPECT_EQ(CDB_ATOM_UNPLACED, design.atom("top|a~input")->get_location_index());
    }
    DESIGN_BUILDER many("duskar_t1");
    for (std::size_t k = 0; k <= d.pads.size(); ++k) many.io_in("top|p" + std::to_string(k));
    DESIGN design = many.build();
    std::string error;
    EXPECT_FALSE(suite::plan_periphery(&error));
    // Both numbers, the pad with an excluded site still counted (its other sites take a pin).
    EXPECT_EQ("Cannot place the design's I/O: the design has " + std::to_string(d.pads.size() + 1) +
                  " I/O atoms; duskar_t1 has " + std::to_string(d.pads.size()) + " usable pads",
              error);
    // Nothing was planned: the first pins keep no location either.
    EXPECT_EQ(CDB_ATOM_UNPLACED, design.atom("top|p0~input")->get_location_index());
}

// Annealing lowers its cost (wire and input pressure); the wire alone may
// grow, as the constructive placement packs blocks tighter than the
// pressure's share.
TEST_P(FitPlaceStartTest, PlacementKeepsSitesRulesAndConstraintsAndAnnealingLowersItsCost) {
    CDB_ATOM_NETLIST* netlist = bind_generated(120, "duskar_t1");
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    // One exact and one box constraint on logic cells.
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->is_lcell()) luts.push_back(atom);
    ASSERT_GE(luts.size(), 2u);
    const DEV_DEVICE_DATA& d = input.device->data();
    DEV_GID lab = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GID g = 0; g < d.gid_count() && lab == DEV_ILLEGAL_GLOBAL_ID; ++g)
        if (d.gid_sub[g] == 0xFFFF && d.type_at(d.gid_x[g], d.gid_y[g]).block_impl == DEV_PHYS_IMPL_LAB) lab = g;
    FMAIN_LOCKED_CONSTRAINT exact;
    exact.x = d.gid_x[lab], exact.y = d.gid_y[lab], exact.sub = 3;
    input.constraints[luts[0]->get_id()] = exact;
    FMAIN_LOCKED_CONSTRAINT box;
    box.exact = false;
    box.x = d.nx - 3, box.y = d.ny - 3, box.x2 = d.nx - 1, box.y2 = d.ny - 1;
    input.constraints[luts[1]->get_id()] = box;

    const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expect_legal_placement(input);
    EXPECT_LT(r.final_cost, r.initial_cost);
    EXPECT_LE(r.final_wirelength, r.final_cost);
    EXPECT_DOUBLE_EQ(r.final_wirelength, suite::placement_wirelength(input));
    const std::vector<std::uint32_t> first = locations(netlist);

    // The same seed from scratch gives the same placement; no moves keep
    // the constructive one.
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
    ASSERT_TRUE(suite::place_design(input, start_settings(), nullptr).ok);
    EXPECT_EQ(first, locations(netlist));
    // So it does with one thread: the global placement's starts, side by
    // side on several threads, share nothing that their order could change.
    {
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
        ASSERT_TRUE(suite::place_design(input, start_settings(), nullptr).ok);
        EXPECT_EQ(first, locations(netlist));
    }
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
    suite::PLACE_SETTINGS still = start_settings();
    still.moves_per_atom = 0;
    const suite::PLACE_RESULT s = suite::place_design(input, still, nullptr);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_DOUBLE_EQ(s.initial_wirelength, s.final_wirelength);
    expect_legal_placement(input);
    // Placing a placed design again starts from its placement.
    const suite::PLACE_RESULT again = suite::place_design(input, start_settings(), nullptr);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_DOUBLE_EQ(s.final_wirelength, again.initial_wirelength);
    expect_legal_placement(input);
}

// The placer finds an atom's node by its id in a table over the ids' range,
// or by the atom where the ids lie far apart: a copy of a cell made long
// after the others places the design as one made right after them.
TEST_P(FitPlaceStartTest, AtomIdsFarApartPlaceAsIdsInARow) {
    std::vector<std::vector<std::uint32_t>> placed;
    for (const std::uint32_t gap : {0u, 50'000'000u}) {
        CDB_ATOM_NETLIST* netlist = bind_generated(120, "duskar_t1");
        CDB_ATOM_NODE* lut = nullptr;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            if (lut == nullptr && atom->is_lcell()) lut = atom;
        ASSERT_NE(nullptr, lut);
        CDB_ATOM_NODE::reset_next_id(CDB_ATOM_NODE::get_next_id() + gap);
        AMM_ATOM_MOD_UTILITY amu(netlist, 4, nullptr);
        CDB_ATOM_NODE* copy = nullptr;
        ASSERT_TRUE(amu.duplicate_atom(lut, copy));
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        expect_legal_placement(input);
        EXPECT_DOUBLE_EQ(r.final_wirelength, suite::placement_wirelength(input));
        placed.push_back(locations(netlist));
    }
    EXPECT_EQ(placed[0], placed[1]);
}

// A small design on a large device settles at the default budget: its pins
// start spread around the ring and must gather with its logic, which takes
// moves in proportion to the device, not to the design (on the budget of
// its own 40 atoms this one placed 8.6 % longer than at five times it,
// with the budget of 500 atoms 2.8 %).
TEST_P(FitPlaceStartTest, ASmallDesignPlacesAtTheDefaultBudgetNearlyAsShortAsAtFiveTimesIt) {
    bind_generated(40, "duskar_s1");
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    double wire[2] = {};
    for (std::uint32_t seed : {1u, 2u, 3u})
        for (int k = 0; k < 2; ++k) {
            for (CDB_ATOM_NODE* atom : input.netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
            suite::PLACE_SETTINGS settings = start_settings();
            settings.seed = seed;
            settings.moves_per_atom *= k == 0 ? 1 : 5;
            const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
            ASSERT_TRUE(r.ok) << r.error;
            wire[k] += r.final_wirelength;
        }
    EXPECT_LE(wire[0], 1.05 * wire[1]) << wire[0] << " at the default, " << wire[1] << " at five times it";
}

// A register fed by a LUT of its half-ALE takes its data by a link inside
// the block; annealing on wire length alone pulled such pairs apart. (From
// the constructive start; the analytic one's legalisation joins the pairs
// itself, and its refinement may leave one apart where joining costs wire.)
TEST_F(FitPlaceTest, AnnealingKeepsRegistersInTheHalfAleOfTheLutFeedingThem) {
    CDB_ATOM_NETLIST* netlist = bind_generated(300, "duskar_t1");
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    const DEV_DEVICE_DATA& d = input.device->data();
    auto apart = [&]() {
        int n = 0;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (atom->get_kind() != CDB_ATOM_KIND::FF) continue;
            const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* src = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (src == nullptr || !src->get_node()->is_lcell()) continue;
            const DEV_GID lut = src->get_node()->get_location_index(), reg = atom->get_location_index();
            const bool linked = d.gid_block[lut] == d.gid_block[reg] && d.gid_sub[lut] % 3 == 0 &&
                                (reg == lut + 1 || reg == lut + 2);
            n += linked ? 0 : 1;
        }
        return n;
    };
    suite::PLACE_SETTINGS still;
    still.start = suite::PLACE_START::CONSTRUCTIVE;
    still.moves_per_atom = 0;
    ASSERT_TRUE(suite::place_design(input, still, nullptr).ok);
    const int constructive = apart();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
    suite::PLACE_SETTINGS annealed;
    annealed.start = suite::PLACE_START::CONSTRUCTIVE;
    const suite::PLACE_RESULT r = suite::place_design(input, annealed, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_LE(apart(), constructive);
    EXPECT_LT(r.final_wirelength, r.initial_wirelength);
}

TEST_P(FitPlaceStartTest, EpflCircuitsPlaceLegally) {
    const std::filesystem::path dir = std::filesystem::path(suite_test::benchmarks_dir()) / "epfl";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no EPFL circuits in " << dir;
    // adder, dec and i2c need more pins than duskar_s1 has.
    const std::vector<std::pair<const char*, const char*>> circuits = {
        {"adder", "duskar_m1"},    {"dec", "duskar_m1"},      {"i2c", "duskar_m1"},    {"cavlc", "duskar_s1"},
        {"ctrl", "duskar_s1"},     {"int2float", "duskar_s1"}, {"priority", "duskar_s1"}, {"router", "duskar_s1"}};
    double initial = 0, final = 0;
    for (const auto& [name, part] : circuits) {
        SCOPED_TRACE(name);
        std::string text = suite_test::read_file((dir / (std::string(name) + ".blif")).string());
        bind_blif(text, part);
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        expect_legal_placement(input);
        // The annealing weighs the wire with the blocks' input pressure and
        // the wire demand: it never ends on a dearer placement than its
        // start, though a short start (the analytic one's legalisation) may
        // give up a few tiles of wire for the blocks' inputs.
        EXPECT_LE(r.final_cost, r.initial_cost);
        initial += r.initial_wirelength;
        final += r.final_wirelength;
    }
    EXPECT_LT(final, initial);
}

// Dense logic spreads over more blocks instead of filling each towards the
// rule's 40 outside signals (on wire length alone the generated designs
// filled their blocks to a median of 35 to 37, and did not route).
TEST_P(FitPlaceStartTest, AnnealingSpreadsDenseLogicBelowTheBlocksInputShare) {
    CDB_ATOM_NETLIST* netlist = bind_generated(1000, "duskar_s1");
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expect_legal_placement(input);
    const DEV_DEVICE_DATA& d = input.device->data();
    std::map<DEV_GID, std::vector<const CDB_ATOM_NODE*>> blocks;
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        const DEV_GID g = atom->get_location_index();
        if (g >= d.gid_count() || d.type_at(d.gid_x[g], d.gid_y[g]).block_element != DEV_ELEMENT_LAB) continue;
        std::vector<const CDB_ATOM_NODE*>& b = blocks[d.gid_block[g]];
        b.resize(60, nullptr);
        b[d.gid_sub[g]] = atom;
    }
    std::vector<int> signals;
    for (const auto& [block, atoms] : blocks) {
        const LBLK_RULES rules(d.type_at(d.gid_x[block], d.gid_y[block]));
        std::vector<LALE_ATOM> view;
        view.reserve(atoms.size());
        std::vector<const LALE_ATOM*> pointers;
        for (const CDB_ATOM_NODE* a : atoms) {
            if (a != nullptr) view.emplace_back(a);
            pointers.push_back(a != nullptr ? &view.back() : nullptr);
        }
        LBLK_RULES::SUMMARY summary;
        rules.summarize(pointers.data(), static_cast<int>(pointers.size()), &summary);
        signals.push_back(static_cast<int>(summary.outside.size()));
    }
    ASSERT_FALSE(signals.empty());
    std::sort(signals.begin(), signals.end());
    EXPECT_LE(signals[signals.size() / 2], suite::PLACE_ANNEALING_OUTSIDE_SIGNALS);
    EXPECT_LE(signals[signals.size() * 9 / 10], suite::PLACE_ANNEALING_OUTSIDE_SIGNALS + 2);
}

// The most wire any bin of 4 x 4 tiles asks per tile: each net of at most
// 16 placed pins (global clocks aside) spreads its half-perimeter, at most
// 16 tiles, evenly over its box.
double most_wire_demand_per_tile(CDB_ATOM_NETLIST* netlist, const DEV_DEVICE_DATA& d) {
    const int bins_x = (d.nx + 3) / 4, bins_y = (d.ny + 3) / 4;
    std::vector<double> demand(static_cast<std::size_t>(bins_x * bins_y), 0.0);
    auto tile_of = [&](const CDB_ATOM_NODE* a, int* x, int* y) {
        const DEV_GID g = a->get_location_index();
        if (g >= d.gid_count()) return false;
        *x = d.gid_x[g], *y = d.gid_y[g];
        return true;
    };
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_OTERM* o : atom->oterms()) {
            int x1 = 0, y1 = 0;
            if (!tile_of(atom, &x1, &y1)) continue;
            int x2 = x1, y2 = y1;
            std::set<const CDB_ATOM_NODE*> pins{atom};
            bool wired = false;
            for (CDB_ATOM_ITERM* t : o->fanout(CDB_TRAVERSE::FLATTEN)) {
                int x = 0, y = 0;
                if (!tile_of(t->get_node(), &x, &y)) continue;
                wired = wired || !t->is_global();
                pins.insert(t->get_node());
                x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
            }
            if (!wired || pins.size() < 2 || pins.size() > 16) continue;
            const double w = x2 - x1 + 1, h = y2 - y1 + 1;
            const double per_tile = std::min(w - 1 + h - 1, 16.0) / (w * h);
            for (int x = x1; x <= x2; ++x)
                for (int y = y1; y <= y2; ++y) demand[static_cast<std::size_t>(y / 4 * bins_x + x / 4)] += per_tile;
        }
    double most = 0;
    for (int by = 0; by < bins_y; ++by)
        for (int bx = 0; bx < bins_x; ++bx) {
            const int tiles = (std::min(d.nx, bx * 4 + 4) - bx * 4) * (std::min(d.ny, by * 4 + 4) - by * 4);
            most = std::max(most, demand[static_cast<std::size_t>(by * bins_x + bx)] / tiles);
        }
    return most;
}

// Dense logic that keeps every block within its input share still asks more
// wire of its region than the fabric's short wires carry; the annealing
// spreads it until no region asks more than its share (without the charge
// the same design packs regions well past it). The share here is below the
// default, which this design reaches only in a few regions.
TEST_P(FitPlaceStartTest, AnnealingKeepsTheWireEachRegionAsksWithinItsShare) {
    constexpr double SHARE = 40;
    for (const double share : {0.0, SHARE}) {
        SCOPED_TRACE(share);
        CDB_ATOM_NETLIST* netlist = bind_generated(1000, "duskar_s1");
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        suite::PLACE_SETTINGS settings = start_settings();
        settings.wire_demand_per_tile = share;
        const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        expect_legal_placement(input);
        const double most = most_wire_demand_per_tile(netlist, input.device->data());
        if (share > 0)
            EXPECT_LE(most, share + 0.5);
        else
            EXPECT_GT(most, SHARE + 10);
    }
}

// A share of 0 is no charge: the annealing places exactly as with a share
// no region reaches (it used to charge every region for all its wire).
TEST_P(FitPlaceStartTest, AShareOfZeroChargesNothing) {
    std::vector<std::vector<DEV_GID>> sites;
    for (const double share : {0.0, 1e9}) {
        CDB_ATOM_NETLIST* netlist = bind_generated(300, "duskar_t1");
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        suite::PLACE_SETTINGS settings = start_settings();
        settings.moves_per_atom = 300;
        settings.wire_demand_per_tile = share;
        ASSERT_TRUE(suite::place_design(input, settings, nullptr).ok);
        sites.emplace_back();
        for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
            sites.back().push_back(atom->get_location_index());
    }
    EXPECT_EQ(sites[0], sites[1]);
}

TEST_F(FitPlaceTest, TheFullLabFixtureSitsAsDrawnAndPassesTheRules) {
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_s1")->data();
    DEV_GID lab = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GID g = 0; g < d.gid_count() && lab == DEV_ILLEGAL_GLOBAL_ID; ++g)
        if (d.gid_sub[g] == 0xFFFF && d.type_at(d.gid_x[g], d.gid_y[g]).block_impl == DEV_PHYS_IMPL_LAB) lab = g;
    DESIGN_BUILDER b("duskar_s1");
    suite_test::FULL_LAB::add(b, true, d.gid_x[lab], d.gid_y[lab]);
    DESIGN design = b.build();
    std::string error;
    ASSERT_TRUE(suite::plan_periphery(&error)) << error;
    for (int sub = 0; sub < 60; ++sub)
        EXPECT_EQ(lab + 1 + static_cast<DEV_GID>(sub), design.atom(suite_test::FULL_LAB::atom(sub))->get_location_index());
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    expect_legal_placement(input);
}

class RECORDING_REWIRER : public FMAIN_CLKGATE_FANOUT_REWIRER {
public:
    bool work() override {
        events.push_back("work");
        return false;
    }
    void set_atom_location(int atom, int x, int y) override {
        events.push_back("set " + std::to_string(atom) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void free_all_atom_locations() override { events.push_back("free"); }
    std::vector<std::string> events;
};

TEST_P(FitPlaceStartTest, FacadePlacesTheBoundDesignAndDrivesTheRewirer) {
    suite_test::SETTINGS_SCOPE start({{"suite_place_start", start_name()}});
    CDB_ATOM_NETLIST* netlist = bind_generated(60, "duskar_t1");
    RECORDING_REWIRER rewirer;
    FMAIN_ENV::set_fmain_clkgate_fanout_rewirer(&rewirer);
    std::vector<std::pair<std::string, int>> progress;
    suite::fit_set_progress_listener([&](const suite::FIT_PROGRESS& p) {
        EXPECT_EQ(suite::FIT_PROGRESS::SOURCE::PLACER, p.source);
        progress.emplace_back(p.phase, p.percent);
    });
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    suite_test::clear_calls();
    EXPECT_TRUE(facade->place());
    EXPECT_EQ(std::vector<std::string>{"FMAIN_VPR_FACADE::place()"}, suite_test::calls("FMAIN_VPR_FACADE"));
    std::vector<std::string> expected;
    const DEV_DEVICE_DATA& d = device_data();
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN)) {
        const DEV_GID g = atom->get_location_index();
        if (g < d.gid_count())
            expected.push_back("set " + std::to_string(atom->get_id()) + " " + std::to_string(d.gid_x[g]) + " " +
                               std::to_string(d.gid_y[g]));
    }
    ASSERT_FALSE(expected.empty());
    expected.push_back("work");
    expected.push_back("free");
    EXPECT_EQ(expected, rewirer.events);
    // Progress by phase, rising, at most once per tenth, ending done.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(std::make_pair(std::string("done"), 100), progress.back());
    std::map<std::string, std::vector<int>> by_phase;
    for (const auto& [phase, percent] : progress) by_phase[phase].push_back(percent);
    EXPECT_EQ(1u, by_phase.count("constructive"));
    EXPECT_EQ(1u, by_phase.count("annealing"));
    for (const auto& [phase, percents] : by_phase) {
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << phase;
        EXPECT_LE(percents.size(), 11u) << phase;
        EXPECT_EQ(100, percents.back()) << phase;
    }
    suite::fit_set_progress_listener(nullptr);
    delete facade;
    FMAIN_ENV::clear_vpr_facade();
    FMAIN_ENV::set_fmain_clkgate_fanout_rewirer(nullptr);
}

// The search for a free site skips regions without one whole: with the
// logic sites in a square around the centre excluded (all of it, or all
// but the rows from `open_from` above the centre, so that the nearest free
// tile lies in a farther region than free tiles beside the centre), a lone
// logic cell (it has no neighbours, so it aims at the centre) still lands
// on a tile as near the centre as any tile with a free logic site.
TEST_F(FitPlaceTest, ConstructionFindsTheNearestFreeSitePastFullRegions) {
    DYGR_DIE_INFO* die = DMGR_UTILITY::create_device("duskar_s1")->get_dygr_die_info();
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    DYGR_BLACKLISTING* blacklist = die->get_blacklisting();
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_s1")->data();
    const int cx = d.nx / 2, cy = d.ny / 2;
    auto distance = [&](DEV_GID g) { return std::max(std::abs(d.gid_x[g] - cx), std::abs(d.gid_y[g] - cy)); };
    const int all = std::numeric_limits<int>::max();
    const std::vector<std::pair<int, int>> squares = {{-1, all}, {0, all}, {5, all}, {9, all}, {13, all}, {4, 2}};
    for (const auto& [radius, open_from] : squares) {
        SCOPED_TRACE(std::to_string(radius) + " " + std::to_string(open_from));
        std::vector<DEV_GID> excluded;
        int nearest = std::numeric_limits<int>::max();
        for (DEV_GID g = 0; g < d.gid_count(); ++g) {
            if (!suite::site_holds(d, g, CDB_ATOM_KIND::LCELL, 0)) continue;
            if (distance(g) <= radius && d.gid_y[g] - cy < open_from) {
                excluded.push_back(g);
                blacklist->add(g);
            } else {
                nearest = std::min(nearest, distance(g));
            }
        }
        ASSERT_NE(std::numeric_limits<int>::max(), nearest) << "the square covers the device";
        DESIGN design = DESIGN_BUILDER("duskar_s1").lcell("top|l").build();
        const DEV_GID g = construct_and_locate(design, "top|l");
        ASSERT_LT(g, d.gid_count());
        EXPECT_FALSE(blacklist->is_blacklisted(g));
        EXPECT_EQ(nearest, distance(g));
        for (DEV_GID e : excluded) blacklist->remove(e);
    }
}

// A preserved partition keeps its fit: its placed atoms stay on their
// sites however far apart (annealing would pull these two together), and
// nothing else is put there; a recompiled partition's atoms move.
TEST_F(FitPlaceTest, APreservedPartitionsAtomsStayWhereTheyAre) {
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_s1")->data();
    std::vector<DEV_GID> luts;
    for (DEV_GID g = 0; g < d.gid_count(); ++g)
        if (suite::site_holds(d, g, CDB_ATOM_KIND::LCELL, 0)) luts.push_back(g);
    ASSERT_GE(luts.size(), 2u);
    const std::string first = DMGR_UTILITY::create_device("duskar_s1")->get_place_info()->get_name(luts.front());
    const std::string last = DMGR_UTILITY::create_device("duskar_s1")->get_place_info()->get_name(luts.back());
    for (const bool preserved : {false, true}) {
        SCOPED_TRACE(preserved);
        DESIGN design = DESIGN_BUILDER("duskar_s1")
                            .lcell("top|t")
                            .lcell("top|u")
                            .connect("top|t", CDB_OPORT_COMBOUT, 0, "top|u", CDB_IPORT_DATAA)
                            .box("top|p", {}, !preserved)
                            .lcell("top|p|a")
                            .lcell("top|p|b")
                            .connect("top|p|a", CDB_OPORT_COMBOUT, 0, "top|p|b", CDB_IPORT_DATAA)
                            .partition("P", "top|p")
                            .place("top|p|a", first)
                            .place("top|p|b", last)
                            .build();
        const std::uint32_t a = design.atom("top|p|a")->get_location_index();
        const std::uint32_t b = design.atom("top|p|b")->get_location_index();
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        const suite::PLACE_RESULT r = suite::place_design(input, suite::PLACE_SETTINGS{}, nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        const bool stayed =
            design.atom("top|p|a")->get_location_index() == a && design.atom("top|p|b")->get_location_index() == b;
        EXPECT_EQ(preserved, stayed);
        for (const char* other : {"top|t", "top|u"}) {
            EXPECT_NE(a, design.atom(other)->get_location_index());
            EXPECT_NE(b, design.atom(other)->get_location_index());
        }
    }
}

// A block whose input side is nearly full (the construction's share of the
// outside signals the rule admits) leaves the construction's search for
// good, even for an atom that would bring no new signal: its free sites
// stay for the annealing. One signal short of that, the block still takes
// the atom.
TEST_F(FitPlaceTest, ConstructionPassesOverABlockWhoseInputSideIsNearlyFull) {
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_s1")->data();
    auto is_lab = [&](int x, int y) { return d.in_grid(x, y) && d.type_at(x, y).block_element == DEV_ELEMENT_LAB; };
    int x = d.nx / 2;
    const int y = d.ny / 2;
    while (x + 1 < d.nx && !(is_lab(x, y) && is_lab(x + 1, y))) ++x;
    ASSERT_TRUE(is_lab(x, y) && is_lab(x + 1, y));
    const std::string at = "X" + std::to_string(x) + "Y" + std::to_string(y);
    for (const int signals : {suite::PLACE_CONSTRUCTION_OUTSIDE_SIGNALS, suite::PLACE_CONSTRUCTION_OUTSIDE_SIGNALS - 1}) {
        SCOPED_TRACE(signals);
        // Two LUTs per ALE with four distinct inputs each, from the first ALE up.
        DESIGN_BUILDER b("duskar_s1");
        for (int k = 0; k < signals; ++k) b.io_in("top|d" + std::to_string(k));
        for (int lut = 0; 4 * lut < signals; ++lut) {
            const std::string name = "top|f" + std::to_string(lut);
            b.lcell(name, 0x6996).place(name, at + "N" + std::to_string(3 * lut));
            for (int i = 0; i < 4 && 4 * lut + i < signals; ++i)
                b.connect("top|d" + std::to_string(4 * lut + i) + "~input", CDB_OPORT_O, 0, name,
                          CDB_IPORT_DATAA + static_cast<std::uint32_t>(i));
        }
        // A lone cell that aims at the block: the centre of its region.
        b.lcell("top|l").region("top|l", at + "X" + std::to_string(x + 1) + "Y" + std::to_string(y));
        DESIGN design = b.build();
        const DEV_GID g = construct_and_locate(design, "top|l");
        ASSERT_LT(g, d.gid_count());
        EXPECT_EQ(signals == suite::PLACE_CONSTRUCTION_OUTSIDE_SIGNALS ? x + 1 : x, d.gid_x[g]);
        EXPECT_EQ(y, d.gid_y[g]);
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        expect_legal_placement(input);
    }
}

TEST_P(FitPlaceStartTest, MoreAtomsThanSitesFailsWithOneErrorNamingTheFirstAtomAndPlacesNothing) {
    suite_test::SETTINGS_SCOPE start({{"suite_place_start", start_name()}});
    std::size_t lut_sites = 0;
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::create_device("duskar_t1")->data();
    for (DEV_GID g = 0; g < d.gid_count(); ++g)
        if (suite::site_holds(d, g, CDB_ATOM_KIND::LCELL, 0)) ++lut_sites;
    DESIGN_BUILDER b("duskar_t1");
    for (std::size_t k = 0; k <= lut_sites; ++k) b.lcell("top|l" + std::to_string(k));
    DESIGN design = b.build();
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    EXPECT_FALSE(facade->place());
    const std::vector<std::string> errors = suite_test::message_texts(0);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("more atoms than sites")) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find("top|l" + std::to_string(lut_sites))) << errors[0];
    EXPECT_EQ(CDB_ATOM_UNPLACED, design.atom("top|l0")->get_location_index());
    delete facade;
    FMAIN_ENV::clear_vpr_facade();
}

// Sites a placement may not use (reserved here) are neither supplied nor
// free: logic cells fill exactly the logic sites left, and one cell more
// fails naming their number.
TEST_P(FitPlaceStartTest, ExcludedSitesAreNeitherSuppliedNorTaken) {
    const DEV_DEVICE_DATA& d = device_data();
    std::vector<DEV_GID> lut_sites;
    for (DEV_GID g = 0; g < d.gid_count(); ++g)
        if (suite::site_holds(d, g, CDB_ATOM_KIND::LCELL, 0)) lut_sites.push_back(g);
    // Every third LAB keeps its logic sites.
    std::set<DEV_GID> kept;
    std::map<DEV_GID, int> lab_number;
    for (DEV_GID g : lut_sites)
        if (lab_number.emplace(d.gid_block[g], static_cast<int>(lab_number.size())).first->second % 3 == 0) kept.insert(g);
    ASSERT_GT(kept.size(), 10u);
    ASSERT_LT(kept.size(), lut_sites.size());
    for (const std::size_t cells : {kept.size(), kept.size() + 1}) {
        DESIGN_BUILDER b("duskar_t1");
        for (std::size_t k = 0; k < cells; ++k) b.lcell("top|l" + std::to_string(k));
        DESIGN design = b.build();
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        for (DEV_GID g : lut_sites)
            if (kept.count(g) == 0) input.reserved.insert(g);
        const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
        if (cells == kept.size()) {
            ASSERT_TRUE(r.ok) << r.error;
            for (std::size_t k = 0; k < cells; ++k)
                EXPECT_EQ(1u, kept.count(design.atom("top|l" + std::to_string(k))->get_location_index())) << k;
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(std::string::npos, r.error.find("(" + std::to_string(cells) + " atoms need " +
                                                      std::to_string(kept.size()) + " compatible sites)"))
                << r.error;
        }
    }
}

// A placement leaves nothing behind that the next one reads: the arrays by
// site and by routing element that outlive it (the placement database, the
// routing's element use) read as new. A design of RAM, MLAB and logic
// sites places the same after a generated one of logic, registers and pins
// as before it, through the stage's facade.
TEST_P(FitPlaceStartTest, ADesignPlacesAlikeBeforeAndAfterAnotherOfOtherSiteKinds) {
    suite_test::SETTINGS_SCOPE start({{"suite_place_start", start_name()}});
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    auto place_other_kinds = [&] {
        DESIGN_BUILDER b("duskar_t1");
        for (int k = 0; k < 3; ++k) b.ram("top|r" + std::to_string(k)).lutram("top|m" + std::to_string(k));
        for (int k = 0; k < 12; ++k) {
            const std::string l = "top|l" + std::to_string(k), f = "top|f" + std::to_string(k);
            b.lcell(l).ff(f).connect(l, CDB_OPORT_COMBOUT, 0, f, CDB_IPORT_D);
            if (k > 0) b.connect("top|f" + std::to_string(k - 1), CDB_OPORT_Q, 0, l, CDB_IPORT_DATAA);
        }
        DESIGN design = b.build();
        EXPECT_TRUE(facade->place());
        std::vector<std::uint32_t> at = locations(design.top());
        suite::PLACE_INPUT input;
        EXPECT_TRUE(suite::place_input_of_bound_design(&input));
        expect_legal_placement(input);
        return at;
    };
    const std::vector<std::uint32_t> first = place_other_kinds();
    ASSERT_EQ(0u, std::count(first.begin(), first.end(), CDB_ATOM_UNPLACED));
    bind_generated(120, "duskar_t1");
    ASSERT_TRUE(facade->place());
    EXPECT_EQ(first, place_other_kinds());
    delete facade;
    FMAIN_ENV::clear_vpr_facade();
}

// ---- sector clock-gate groups ----
// On corvel_s1 the gate sites lie in the PLL blocks at (0, 0) and (39, 29),
// in clock regions 0 (x 0..19, y 0..14) and 3 (x 20..39, y 15..29);
// regions 1 and 2 have none.

// The clock region holding an atom's site, -1 unplaced.
int clock_region_of(const CDB_ATOM_NODE* atom) {
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("corvel_s1");
    const DEV_DEVICE_DATA& d = device->data();
    const DEV_GID g = atom->get_location_index();
    if (g >= d.gid_count()) return -1;
    return device->get_place_info()->get_clock_region_info()->find_region(7, d.gid_x[g], d.gid_y[g]);
}

// Register <name> fed by a logic cell of its own and clocked by gate.
DESIGN_BUILDER& gated_register(DESIGN_BUILDER& b, const std::string& gate, const std::string& name) {
    return b.lcell(name + "_d")
        .ff(name)
        .connect(name + "_d", CDB_OPORT_COMBOUT, 0, name, CDB_IPORT_D)
        .connect(gate, CDB_OPORT_OUTCLK, 0, name, CDB_IPORT_CLK);
}

TEST_P(FitPlaceStartTest, GatesOfASectorGroupTakeDistinctRegionsAndTheirFanoutsKeepToThem) {
    // Group 5: two gates, 24 registers; group 6: one gate, 4 registers.
    DESIGN_BUILDER b("corvel_s1");
    b.clock_gate("top|g0", "5", true).clock_gate("top|g1", "5").clock_gate("top|h0", "6", true);
    for (int k = 0; k < 24; ++k) gated_register(b, k % 2 ? "top|g1" : "top|g0", "top|r" + std::to_string(k));
    for (int k = 0; k < 4; ++k) gated_register(b, "top|h0", "top|s" + std::to_string(k));
    DESIGN design = b.build();
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));

    // Planning places the gates already, as the placement does after it.
    const suite::PLACE_RESULT planned = suite::plan_periphery(input);
    ASSERT_TRUE(planned.ok) << planned.error;
    const std::set<int> both = {clock_region_of(design.atom("top|g0")), clock_region_of(design.atom("top|g1"))};
    EXPECT_EQ((std::set<int>{0, 3}), both);
    const std::uint32_t g0 = design.atom("top|g0")->get_location_index();

    suite::PLACE_SETTINGS settings = start_settings();
    settings.moves_per_atom = 200;
    const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expect_legal_placement(input);
    EXPECT_EQ(g0, design.atom("top|g0")->get_location_index());
    const int h = clock_region_of(design.atom("top|h0"));
    for (int k = 0; k < 24; ++k) {
        const int region = clock_region_of(design.atom("top|r" + std::to_string(k)));
        EXPECT_TRUE(both.count(region)) << "top|r" << k << " in region " << region;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h, clock_region_of(design.atom("top|s" + std::to_string(k)))) << k;

    // The same seed from scratch places everything the same.
    const std::vector<std::uint32_t> first = locations(design.top());
    for (CDB_ATOM_NODE* atom : design.top()->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
    ASSERT_TRUE(suite::place_design(input, settings, nullptr).ok);
    EXPECT_EQ(first, locations(design.top()));
}

TEST_P(FitPlaceStartTest, AssignmentsOfASectorGroupsGatesAndFanoutsChooseItsRegions) {
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("corvel_s1");
    auto site = [&](int x, int y, int sub) {
        return device->get_place_info()->get_name(device->get_place_info()->get_site_gid(x, y, sub));
    };
    struct CASE {
        const char* name;
        const char* gate;               // g0's assignment, "" none
        bool second_gate;               // g1 in the group too
        std::string reg;                // r's assignment, "" none
        std::vector<int> gate_regions;  // of g0 (and g1); a failed placement places nothing
        const char* error;              // "" placed
    };
    const CASE cases[] = {
        {"a box asks for its region", "", false, "X20Y15X39Y29", {3}, ""},
        {"a site asks for its region", "", false, site(30, 20, 1), {3}, ""},
        {"an assigned gate stays, the other takes the box's region",
         "SECTOR_CLK_GATE_X0Y0N12",
         true,
         "X21Y16X38Y28",
         {0, 3},
         ""},
        {"a site in a region without gate sites",
         "",
         false,
         site(30, 5, 1),
         {-1},
         "Cannot place atom top|r: no clock region that its location allows holds a gate of its sector clock-gate "
         "group"},
        {"a box away from the assigned gate's region",
         "SECTOR_CLK_GATE_X0Y0N9",
         false,
         "X20Y15X39Y29",
         {-1},
         "Cannot place atom top|r: no clock region that its location allows holds a gate of its sector clock-gate "
         "group"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b("corvel_s1");
        b.clock_gate("top|g0", "1", true);
        if (c.second_gate) b.clock_gate("top|g1", "1");
        gated_register(b, "top|g0", "top|r");
        gated_register(b, "top|g0", "top|free");
        if (*c.gate) b.assignment("LOCATION", c.gate, "top|g0");
        if (!c.reg.empty()) b.assignment("LOCATION", c.reg, "top|r");
        DESIGN design = b.build();
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        suite::PLACE_SETTINGS settings = start_settings();
        settings.moves_per_atom = 100;
        const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
        EXPECT_EQ(*c.error == '\0', r.ok) << r.error;
        if (*c.error) {
            EXPECT_EQ(c.error, r.error);
        }
        std::vector<int> regions = {clock_region_of(design.atom("top|g0"))};
        if (c.second_gate) regions.push_back(clock_region_of(design.atom("top|g1")));
        EXPECT_EQ(c.gate_regions, regions);
        if (!r.ok) continue;
        expect_legal_placement(input);
        const std::set<int> allowed(regions.begin(), regions.end());
        EXPECT_TRUE(allowed.count(clock_region_of(design.atom("top|r"))));
        EXPECT_TRUE(allowed.count(clock_region_of(design.atom("top|free"))));
    }
}
// ---- end of sector clock-gate groups ----

}  // namespace

// Pin routing left by a pass before placement for the router to complete,
// or holding a hard node the router keeps, holds its atoms; routing the
// router replaces anyway holds nobody.
TEST_F(FitPlaceTest, PreroutedAtomsAreThoseAtAnElementOfATreeWithAGapOrAHardNode) {
    DESIGN design = DESIGN_BUILDER().lcell("top|a").lcell("top|b").ff("top|r").ff("top|s").build();
    CDB_ATOM_OTERM* a = design.oterm("top|a", CDB_OPORT_COMBOUT);
    CDB_ATOM_OTERM* b = design.oterm("top|b", CDB_OPORT_COMBOUT);
    CDB_ATOM_ITERM* r = design.iterm("top|r", CDB_IPORT_D);
    CDB_ATOM_ITERM* s = design.iterm("top|s", CDB_IPORT_D);
    const std::uint32_t e1 = 0x80000001u, e2 = 0x80000002u;
    using EDIT = std::function<void(CDB_RE_ROUTING_MODIFIER&)>;
    const struct {
        const char* what;
        EDIT edit;
        std::set<std::string> held;
        std::function<bool(std::uint32_t)> hard;
    } cases[] = {
        {"source chain ending at a virtual sink, a sink below it",
         [&](CDB_RE_ROUTING_MODIFIER& m) {
             const int e = m.append_child(m.append_child(m.insert_source(a), e1), e2);
             m.insert_virtual_sink(e);
             m.insert_sink(e, r);
         },
         {"top|a", "top|r"}, {}},
        {"sink chain under a virtual source",
         [&](CDB_RE_ROUTING_MODIFIER& m) { m.insert_sink(m.append_child(m.insert_virtual_source(), e1), s); },
         {"top|s"}, {}},
        {"a whole route without a gap",
         [&](CDB_RE_ROUTING_MODIFIER& m) { m.insert_sink(m.append_child(m.insert_source(b), e1), r); },
         {}, {}},
        {"terminals beside virtual nodes only",
         [&](CDB_RE_ROUTING_MODIFIER& m) {
             m.insert_virtual_sink(m.insert_source(b));
             m.insert_sink(m.insert_virtual_source(), s);
         },
         {}, {}},
        {"a whole route through a hard node",
         [&](CDB_RE_ROUTING_MODIFIER& m) {
             m.insert_sink(m.append_child(m.append_child(m.insert_source(b), e1), e2), r);
             m.insert_sink(m.append_child(m.insert_source(a), e1), s);
         },
         {"top|b", "top|r"}, [&](std::uint32_t v) { return v == e2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDB_RE_ROUTING routing(design.top());
        {
            CDB_RE_ROUTING_MODIFIER m(routing, "test");
            c.edit(m);
        }
        std::set<std::string> held;
        for (std::uint32_t id : suite::prerouted_atoms(routing, c.hard))
            for (const CDB_ATOM_NODE* atom : design.top()->cnodes(CDB_TRAVERSE::FLATTEN))
                if (atom->get_id() == id) held.insert(atom->get_string_hpath());
        EXPECT_EQ(c.held, held);
    }
}

// A second fit places again over the routing of the first: the routing at
// the pins of an atom that moved is dropped (its output tree, its sinks and
// the wires that led only to them); what stayed keeps its routing.
TEST_F(FitPlaceTest, PlacementDropsTheRoutingAtThePinsOfWhatItMoved) {
    const DEV_DEVICE_DATA& d = device_data();
    const auto* place = DMGR_UTILITY::create_device("duskar_t1")->get_place_info();
    std::vector<DEV_GID> luts, regs;
    for (DEV_GID g = 0; g < d.gid_count(); ++g) {
        if (suite::site_holds(d, g, CDB_ATOM_KIND::LCELL, 0)) luts.push_back(g);
        if (suite::site_holds(d, g, CDB_ATOM_KIND::FF, 0)) regs.push_back(g);
    }
    ASSERT_GE(luts.size(), 2u);
    ASSERT_GE(regs.size(), 2u);
    // a and s are assigned away from where the first fit left them; b and t
    // stay on their assigned sites.
    DESIGN design = DESIGN_BUILDER("duskar_t1")
                        .lcell("top|a")
                        .lcell("top|b")
                        .ff("top|s")
                        .ff("top|t")
                        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
                        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|s", CDB_IPORT_D)
                        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|t", CDB_IPORT_D)
                        .assignment("LOCATION", place->get_name(luts.back()), "top|a")
                        .assignment("LOCATION", place->get_name(luts.front()), "top|b")
                        .assignment("LOCATION", place->get_name(regs.back()), "top|s")
                        .assignment("LOCATION", place->get_name(regs.front()), "top|t")
                        .build();
    auto put = [&](const char* atom, DEV_GID g) { design.atom(atom)->set_location(g, d.gid_element[g]); };
    put("top|a", luts[1]);
    put("top|b", luts.front());
    put("top|s", regs[1]);
    put("top|t", regs.front());
    CDB_CHIP_DB_ENTRY* chip = KHD_ROOT::get()->get_design()->get_current_settings()->get_chip_entry();
    ASSERT_NE(nullptr, chip);
    CDB_RE_ROUTING& routing = *chip->get_routing();
    routing.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
    const std::uint32_t e1 = 0x80000001u, e2 = 0x80000002u, e3 = 0x80000003u, e4 = 0x80000004u;
    {
        CDB_RE_ROUTING_MODIFIER m(routing, "test");
        m.insert_sink(m.append_child(m.insert_source(design.oterm("top|a", CDB_OPORT_COMBOUT)), e1),
                      design.iterm("top|b", CDB_IPORT_DATAA));
        const int split = m.append_child(m.insert_source(design.oterm("top|b", CDB_OPORT_COMBOUT)), e2);
        m.insert_sink(m.append_child(split, e3), design.iterm("top|s", CDB_IPORT_D));
        m.insert_sink(m.append_child(split, e4), design.iterm("top|t", CDB_IPORT_D));
    }
    FMAIN_ENV::set_vpr20k_facade();
    FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
    EXPECT_TRUE(facade->place());
    delete facade;
    FMAIN_ENV::clear_vpr_facade();
    ASSERT_EQ(luts.back(), design.atom("top|a")->get_location_index());
    ASSERT_EQ(regs.back(), design.atom("top|s")->get_location_index());
    ASSERT_EQ(luts.front(), design.atom("top|b")->get_location_index());
    ASSERT_EQ(regs.front(), design.atom("top|t")->get_location_index());
    std::ostringstream text;
    routing.debug_dump(text, CDB_RE_ROUTING_VELP_SKIP{});
    const CDB_ATOM_OTERM* a = design.oterm("top|a", CDB_OPORT_COMBOUT);
    EXPECT_EQ(-1, routing.find_source_node(a, a->get_logical_port())) << text.str();
    const CDB_ATOM_ITERM* s = design.iterm("top|s", CDB_IPORT_D);
    EXPECT_EQ(-1, routing.find_sink(s, s->get_logical_port())) << text.str();
    std::multiset<std::uint32_t> values;
    for (int n : routing.forest().nodes()) values.insert(routing.get_value(n));
    EXPECT_EQ(0u, values.count(e1)) << text.str();
    EXPECT_EQ(0u, values.count(e3)) << text.str();
    EXPECT_EQ(1u, values.count(e2)) << text.str();
    EXPECT_EQ(1u, values.count(e4)) << text.str();
    const CDB_ATOM_ITERM* t = design.iterm("top|t", CDB_IPORT_D);
    const int t_sink = routing.find_sink(t, t->get_logical_port());
    ASSERT_NE(-1, t_sink) << text.str();
    EXPECT_EQ(e4, routing.get_value(routing.parent(t_sink)));
    EXPECT_EQ(e2, routing.get_value(routing.parent(routing.parent(t_sink))));
    EXPECT_EQ(4, routing.num_nodes()) << text.str();  // b's source, e2, e4 and t's sink
}

// Annealing would pull the free input's pad group towards the output pinned
// far away; held for its buffer's pre-routed pins, the whole group (buffer
// and input register) stays.
TEST_P(FitPlaceStartTest, AnnealingLeavesPadGroupsWithPreroutedPinsWhereTheyAre) {
    const DEV_DEVICE_DATA& d = device_data();
    const std::string far_site =
        DMGR_UTILITY::create_device("duskar_t1")->get_place_info()->get_name(d.pads.back().get_global_id() + 2);
    DESIGN design = DESIGN_BUILDER("duskar_t1")
                        .io_in("top|a")
                        .io_in("top|b")
                        .io_out("top|y")
                        .ff("top|ra")
                        .lcell("top|l")
                        .connect("top|a~input", CDB_OPORT_O, 0, "top|ra", CDB_IPORT_D)
                        .connect("top|ra", CDB_OPORT_Q, 0, "top|l", CDB_IPORT_DATAA)
                        .connect("top|b~input", CDB_OPORT_O, 0, "top|l", CDB_IPORT_DATAB)
                        .connect("top|l", CDB_OPORT_COMBOUT, 0, "top|y~output", CDB_IPORT_I)
                        .assignment("LOCATION", far_site, "top|y~output")
                        .build();
    design.atom("top|ra")->set_mode(CDB_MODE_IO_INPUT_FF);
    std::string error;
    ASSERT_TRUE(suite::plan_periphery(&error)) << error;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> planned;
    for (const CDB_ATOM_NODE* atom : design.top()->cnodes(CDB_TRAVERSE::FLATTEN))
        planned.emplace_back(atom->get_location_index(), atom->get_location_element());
    auto group_sites = [&]() {
        return std::vector<std::uint32_t>{design.atom("top|a~input")->get_location_index(),
                                          design.atom("top|ra")->get_location_index()};
    };
    const std::vector<std::uint32_t> before = group_sites();
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "free");
        std::size_t k = 0;
        for (CDB_ATOM_NODE* atom : design.top()->nodes(CDB_TRAVERSE::FLATTEN)) {
            atom->set_location(planned[k].first, planned[k].second);
            ++k;
        }
        suite::PLACE_INPUT input;
        ASSERT_TRUE(suite::place_input_of_bound_design(&input));
        EXPECT_TRUE(input.prerouted.empty());  // no chip routing
        if (held) input.prerouted = {design.atom("top|a~input")->get_id()};
        const suite::PLACE_RESULT r = suite::place_design(input, start_settings(), nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        expect_legal_placement(input);
        if (held)
            EXPECT_EQ(before, group_sites());
        else
            EXPECT_NE(before, group_sites());  // the case shows something
    }
}

// The analytic start's refinement visits its atoms region by region; a
// budget of fewer moves than atoms per temperature still moves atoms all
// over the design, not only those of the regions visited first.
TEST_F(FitPlaceTest, AShortRefinementMovesAtomsInEveryPartOfTheDesign) {
    CDB_ATOM_NETLIST* netlist = bind_generated(3000, "duskar_s1");
    suite::PLACE_INPUT input;
    ASSERT_TRUE(suite::place_input_of_bound_design(&input));
    const DEV_DEVICE_DATA& d = input.device->data();
    suite::PLACE_SETTINGS settings;
    settings.start = suite::PLACE_START::ANALYTIC;
    settings.moves_per_atom = 0;  // the legalised start
    ASSERT_TRUE(suite::place_design(input, settings, nullptr).ok);
    const std::vector<std::uint32_t> start = locations(netlist);
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atom->clear_location();
    settings.moves_per_atom = 20;  // two moves an atom in the refinement
    const suite::PLACE_RESULT r = suite::place_design(input, settings, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    expect_legal_placement(input);
    const std::vector<std::uint32_t> refined = locations(netlist);
    // The rows the logic starts on, and those of the atoms that moved.
    int low = d.ny, high = -1, moved_low = d.ny, moved_high = -1;
    for (std::size_t k = 0; k < start.size(); ++k) {
        if (start[k] >= d.gid_count() || d.gid_element[start[k]] != DEV_ELEMENT_LCELL_COMB) continue;
        const int y = d.gid_y[start[k]];
        low = std::min(low, y), high = std::max(high, y);
        if (refined[k] != start[k]) moved_low = std::min(moved_low, y), moved_high = std::max(moved_high, y);
    }
    ASSERT_GE(high - low, 16) << "the logic spans too few rows to show the sweep";
    EXPECT_LE(moved_low, low + (high - low) / 4);
    EXPECT_GE(moved_high, high - (high - low) / 4);
}
