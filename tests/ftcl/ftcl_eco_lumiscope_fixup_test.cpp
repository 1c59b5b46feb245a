// The interconnect-register fix-up of tap pipelines on routed designs: the
// spreading of a tap's interconnect registers over the wires of its final
// hop, the taps that go back to their old placement, and the re-routing
// under delay budgets with the budget map it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tap_fixtures.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using LINES = std::vector<std::string>;
constexpr int NO_MIN = 0x7FFFFFFF;

// On brisa_s1: pins x and clk, logic cells t and u fed by x, and an
// instrumentation partition whose boundary ports bp0 and bp1 each lead
// through `pipeline` registers into capture logic far from t and u.
suite_test::DESIGN_BUILDER fixup_design(unsigned pipeline) {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("t", 0xAAAA).lcell("u", 0x5555);
    b.connect("x~input", CDB_OPORT_O, 0, "t", CDB_IPORT_DATAA).connect("x~input", CDB_OPORT_O, 0, "u", CDB_IPORT_DATAA);
    suite_test::instrumentation_partition(b, {"lmsc", "lmsc_part", {"bp0", "bp1"}, pipeline, "clk~input", CDB_OPORT_O});
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("t", "X2Y1N0").place("u", "X2Y2N0");
    for (unsigned k = 0; k < 2; ++k) {
        const std::string port = "lmsc|bp" + std::to_string(k);
        const std::string row = k == 0 ? "20" : "12";
        for (unsigned s = 0; s < pipeline; ++s)
            b.place(port + "_pipe" + std::to_string(s), "X" + std::to_string(6 + s) + "Y" + row + "N1");
        b.place(port + "_capture", "X10Y" + row + "N0").place(port + "_capture_q", "X10Y" + row + "N1");
    }
    return b;
}

class EcoLumiscopeFixupTest : public ECO_SESSION_TEST, protected FTCL_LINES_SINCE_MARK {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        ftcl_lmsc_reset_state_for_tests();
    }
    void TearDown() override {
        ftcl_lmsc_reset_state_for_tests();
        ECO_SESSION_TEST::TearDown();
    }
    // The design placed and routed, loaded as the final ECO design, and the
    // taps bp0 <- t and bp1 <- u made by the flow without its fix-up; the
    // pipeline registers but the first become interconnect registers when
    // `convert`.
    void load_tapped(unsigned pipeline, bool convert = true) {
        suite_test::DESIGN_BUILDER builder = fixup_design(pipeline);
        // Register clocks from a clock pin are global, as the fit leaves
        // them: an interconnect register takes no other clock.
        open_placed_routed(builder, "brisa_s1", [this] {
            for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN)) {
                CDB_ATOM_ITERM* clk = atom->is_ff() ? atom->get_input_term_by_type(CDB_IPORT_CLK, 0) : nullptr;
                const CDB_ATOM_OTERM* source = clk != nullptr ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
                if (source != nullptr && source->get_node()->is_io_ibuf()) clk->set_global(CDB_GLOBAL_GCLK);
            }
        });
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        suite_test::SETTINGS_SCOPE settings({{"ftcl_lmsc_use_velp_fixup", "off"},
                                             {"ftcl_lmsc_use_velp", convert ? "on" : "off"},
                                             {"ftcl_lmsc_use_velp0", "off"}});
        ASSERT_EQ("1", m_tcl->eval("eco process_lmsc lmsc|bp0/t,lmsc|bp1/u").result);
        ASSERT_NE(nullptr, FTCL_ECO_LUMISCOPE::state());
        m_pipeline = pipeline;
        mark();
    }
    void fixup() { fixup_velp_pipeline_locations(m_tcl->interp()); }

    CDB_ATOM_NODE* reg(unsigned port, unsigned s) const {
        return m_design->atom("lmsc|bp" + std::to_string(port) + "_pipe" + std::to_string(s));
    }
    std::vector<CDB_ATOM_NODE*> velps(unsigned port) const {
        std::vector<CDB_ATOM_NODE*> out;
        for (unsigned s = 0; s < m_pipeline; ++s)
            if (reg(port, s)->get_mode() == DEV_PHYS_IMPL_VELP) out.push_back(reg(port, s));
        return out;
    }
    std::vector<std::uint32_t> locations(const std::vector<CDB_ATOM_NODE*>& nodes) const {
        std::vector<std::uint32_t> out;
        for (const CDB_ATOM_NODE* n : nodes) out.push_back(n->get_location_index());
        return out;
    }
    // The terminal the tap's interconnect registers feed: its capture logic.
    CDB_ATOM_ITERM* tap_terminal(unsigned port) const {
        return m_design->iterm("lmsc|bp" + std::to_string(port) + "_capture", CDB_IPORT_DATAA, 0);
    }
    FTCL_ECO_VCM* eco_vcm() const { return FTCL_ECO_VCM::get(); }
    VCM_DELAY_BUDGETS& budgets() const { return eco_vcm()->vcm_args().delay_budgets; }

    // The usable gids the fix-up found per tap, in walk order, from its
    // debug lines since the mark: one list per "Found ..." line.
    std::vector<std::vector<std::uint32_t>> usable_per_tap() const {
        static const std::regex query(R"(^GQ: gid=(\d+), usable=([01]), reason=\d+$)");
        std::vector<std::vector<std::uint32_t>> out(1);
        std::smatch m;
        for (const std::string& line : lines()) {
            if (std::regex_match(line, m, query)) {
                if (m[2] == "1") out.back().push_back(static_cast<std::uint32_t>(std::stoul(m[1])));
            } else if (line.find(" locations that could support velp on current routing") != std::string::npos) {
                out.emplace_back();
            }
        }
        out.pop_back();
        return out;
    }
    // The fix-up run once and taken back: the usable gids of each tap.
    std::vector<std::vector<std::uint32_t>> probe() {
        const std::string before = state();
        const FTCL_ECO_VCM::CHECKPOINT_ID start = eco_vcm()->get_checkpoint_id();
        mark();
        fixup();
        const std::vector<std::vector<std::uint32_t>> usable = usable_per_tap();
        EXPECT_TRUE(eco_vcm()->restore_checkpoint(start));
        ftcl_lmsc_clear_port_index();
        ftcl_lmsc_enter_boundary_ports();
        EXPECT_EQ(before, state());
        mark();
        return usable;
    }

    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {eco_vcm()->get_vcm(), ""});
    }
    std::string failed_line(unsigned port) const {
        const CDB_ATOM_NODE* bp = m_design->atom("lmsc|bp" + std::to_string(port));
        return "Manual VELP replacement failed for tap " + std::to_string(bp->get_id()) + " lmsc|bp" +
               std::to_string(port) + " - restore original VELP placement!";
    }

    unsigned m_pipeline = 0;
};

// ---- spreading over the final hop ----------------------------------------------------------

struct SPREAD_CASE {
    const char* what;
    unsigned pipeline;  // all but the first register become interconnect registers
    unsigned keep;   // usable wires left on the path (the nearest the sink)
    // Per interconnect register in chain order, the index of its wire among
    // those kept, counted from the sink end; empty when the tap fails.
    std::vector<unsigned> at;
    const char* failure;  // the tap's failure line, "" when it succeeds
};

void PrintTo(const SPREAD_CASE& c, std::ostream* os) { *os << c.what; }

class EcoLumiscopeFixupSpreadTest : public EcoLumiscopeFixupTest, public testing::WithParamInterface<SPREAD_CASE> {};

// Each register takes the wire about i/(n+1) of the way from the source end
// of the walk, each strictly nearer the sink than the one before; too few
// wires put the tap's registers back where they were.
TEST_P(EcoLumiscopeFixupSpreadTest, RegistersSpreadEvenlyTowardsTheSink) {
    const SPREAD_CASE& c = GetParam();
    load_tapped(c.pipeline);
    const std::vector<CDB_ATOM_NODE*> tap = velps(0);
    ASSERT_EQ(c.pipeline - 1, tap.size());
    const std::vector<std::vector<std::uint32_t>> usable = probe();
    ASSERT_EQ(2u, usable.size());
    ASSERT_LE(c.keep, usable[0].size()) << "the route offers too few wires for the case";
    // The wires of the path are wires of the tap's own route.
    for (std::uint32_t gid : usable[0]) EXPECT_TRUE(dev_is_route_gid(gid)) << gid;

    const std::vector<std::uint32_t> kept(usable[0].begin(), usable[0].begin() + c.keep);
    const suite_test::EXCLUDED_GIDS excluded(std::vector<DEV_GID>(usable[0].begin() + c.keep, usable[0].end()));
    const std::vector<std::uint32_t> before = locations(tap);
    const CDB_ATOM_NODE* ordinary = reg(0, 0);
    const std::uint32_t ordinary_at = ordinary->get_location_index();
    fixup();
    const LINES l = lines();
    EXPECT_EQ(1, std::count_if(l.begin(), l.end(), [&](const std::string& s) {
                  return s.rfind("Found " + std::to_string(c.keep) + " locations that could support velp on current routing (",
                                 0) == 0 &&
                         s.find(", " + std::to_string(tap.size()) + " velps)") != std::string::npos;
              }));
    if (c.at.empty()) {
        EXPECT_TRUE(has_line(c.failure));
        EXPECT_TRUE(has_line(failed_line(0)));
        EXPECT_EQ(before, locations(tap));
    } else {
        EXPECT_FALSE(has_line(failed_line(0)));
        std::vector<std::uint32_t> expected;
        for (unsigned j : c.at) expected.push_back(kept[j]);
        EXPECT_EQ(expected, locations(tap));
        EXPECT_EQ(0u, count_containing("Manual VELP replacement failed to legalize"));
        // The routing holds each register on the wire it names, each behind
        // the one feeding it.
        const CDB_RE_ROUTING& routing = *this->routing();
        int above = -1;
        for (const CDB_ATOM_NODE* v : tap) {
            const CDB_ATOM_OTERM* q = v->get_output_term_by_type(CDB_OPORT_Q, 0);
            const int holder = cdb_velp_holder_node(routing, q);
            ASSERT_LE(0, holder) << v->get_string_hpath();
            EXPECT_EQ(v->get_location_index(), routing.get_value(holder));
            if (above >= 0) {
                int n = holder;
                while (n >= 0 && n != above) n = routing.parent(n);
                EXPECT_EQ(above, n) << v->get_string_hpath() << " is not behind the register feeding it";
            }
            above = cdb_velp_source_node(routing, q);
        }
    }
    // The ordinary register of the chain stays where it is.
    EXPECT_EQ(ordinary_at, ordinary->get_location_index());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EcoLumiscopeFixupSpreadTest,
    testing::Values(SPREAD_CASE{"one register, six wires", 2, 6, {3}, ""},
                    SPREAD_CASE{"one register, five wires", 2, 5, {3}, ""},
                    SPREAD_CASE{"one register, one wire", 2, 1, {0}, ""},
                    SPREAD_CASE{"two registers, two wires", 3, 2, {1, 0}, ""},
                    SPREAD_CASE{"two registers, three wires", 3, 3, {2, 1}, ""},
                    SPREAD_CASE{"two registers, five wires", 3, 5, {4, 2}, ""},
                    SPREAD_CASE{"two registers, one wire", 3, 1, {},
                                "Fail - insufficient gids found! num_velp=2, num_gids=1"}),
    [](const testing::TestParamInfo<SPREAD_CASE>& info) { return "case" + std::to_string(info.index); });

// A tap whose interconnect register sits beside its route goes back to that
// place; the next tap is judged on its own registers only (a fresh set of
// former places per tap) and still finds its boundary port.
TEST_F(EcoLumiscopeFixupTest, TapOffItsRouteFailsAloneAndTheNextTapIsSpread) {
    load_tapped(2);
    const std::vector<std::vector<std::uint32_t>> usable = probe();
    ASSERT_EQ(2u, usable.size());
    ASSERT_LE(2u, usable[1].size());
    // bp0's register onto a wire of bp1's route, not the one bp1's register
    // holds.
    CDB_ATOM_NODE* off = reg(0, 1);
    const std::uint32_t elsewhere = usable[1].front() != reg(1, 1)->get_location_index() ? usable[1].front()
                                                                                             : usable[1].back();
    ASSERT_TRUE(eco_vcm()->get_vcm()->set_location(off, elsewhere));
    mark();
    fixup();
    EXPECT_TRUE(has_line("Fail - not all velps encountered on path!"));
    EXPECT_TRUE(has_line(failed_line(0)));
    EXPECT_FALSE(has_line(failed_line(1)));
    EXPECT_EQ(1u, count_containing("Fail - not all velps encountered on path!"));
    EXPECT_EQ(2u, count_containing(" locations that could support velp on current routing"));
    // The restore of bp0 rebuilt the name lookup: bp1 is still found.
    EXPECT_EQ(0u, count_containing("BP not found"));
}

// Without interconnect registers neither step touches a tap.
TEST_F(EcoLumiscopeFixupTest, OrdinaryRegistersAreLeftAlone) {
    load_tapped(3, false);
    ASSERT_TRUE(velps(0).empty());
    const std::string before = state();
    suite_test::SETTINGS_SCOPE settings({{"ftcl_eco_lmsc_db_reroute", "on"}});
    fixup();
    EXPECT_EQ(0u, count_containing(" locations that could support velp"));
    EXPECT_EQ(0u, count_containing("set_delay_budget"));
    EXPECT_EQ(before, state());
}

// ---- re-routing under delay budgets ----------------------------------------------------------

struct BUDGET_LINE {
    int attempt;
    int node;
    ZIZAD::DELAY_BUDGET current;
    ZIZAD::DELAY_BUDGET next;
    std::string path;
};

std::vector<BUDGET_LINE> budget_lines(const LINES& lines) {
    static const std::regex budget(R"(^iter (\d+) set_delay_budget (\d+) \((-?\d+),(-?\d+)\) -> \((-?\d+),(-?\d+)\) (\S+)$)");
    std::vector<BUDGET_LINE> out;
    std::smatch m;
    for (const std::string& line : lines)
        if (std::regex_match(line, m, budget))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]), {std::stoi(m[3]), std::stoi(m[4])},
                           {std::stoi(m[5]), std::stoi(m[6])}, m[7]});
    return out;
}

std::vector<std::pair<int, int>> pairs(const std::vector<ZIZAD::DELAY_BUDGET>& budgets) {
    std::vector<std::pair<int, int>> out;
    for (const ZIZAD::DELAY_BUDGET& b : budgets) out.emplace_back(b.min, b.max);
    return out;
}

// Checks the attempts' lines against the rule: per attempt one line per
// segment, the share of the tap's current delay among its hops plus 200
// per attempt; the n-th segment is named by the n-th chain register.
void expect_budget_rule(const std::vector<BUDGET_LINE>& lines, unsigned segments, unsigned nv, int attempts,
                        int last_node) {  // the node naming the last segment
    ASSERT_EQ(static_cast<std::size_t>(attempts) * segments, lines.size());
    int total = 0;
    for (unsigned n = 0; n < segments; ++n) total += lines[n].current.max;
    const int share = total / static_cast<int>(nv + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BUDGET_LINE& l = lines[i];
        SCOPED_TRACE(testing::Message() << "line " << i << " share " << share);
        EXPECT_EQ(static_cast<int>(i / segments), l.attempt);
        const int max = share + 200 * l.attempt;
        EXPECT_EQ(max, l.next.max);
        EXPECT_EQ(max <= 1000 ? NO_MIN : max / 2, l.next.min);
        if (i % segments == segments - 1) {
            EXPECT_EQ(last_node, l.node);
        }
    }
}

// A tap's attempts stop at the first legal routing, whose budgets stay in
// the engine's map.
TEST_F(EcoLumiscopeFixupTest, BudgetsOfTheFirstLegalAttemptStayInTheMap) {
    load_tapped(2);
    ASSERT_EQ(1u, velps(0).size());
    suite_test::SETTINGS_SCOPE settings({{"ftcl_eco_lmsc_manual_velp_fixup", "off"}, {"ftcl_eco_lmsc_db_reroute", "on"}});
    fixup();
    std::vector<BUDGET_LINE> tap;
    for (const BUDGET_LINE& l : budget_lines(lines()))
        if (l.path.rfind("lmsc|bp0_", 0) == 0) tap.push_back(l);
    const unsigned segments = 2;  // one interconnect register cuts the route in two
    ASSERT_FALSE(tap.empty());
    ASSERT_EQ(0u, tap.size() % segments);
    const int attempts = static_cast<int>(tap.size() / segments);
    EXPECT_LT(attempts, 10);
    expect_budget_rule(tap, segments, 1, attempts, static_cast<int>(reg(0, 1)->get_id()));
    const auto it = budgets().find(tap_terminal(0));
    ASSERT_NE(budgets().end(), it);
    std::vector<std::pair<int, int>> last;
    for (auto l = tap.end() - segments; l != tap.end(); ++l) last.emplace_back(l->next.min, l->next.max);
    EXPECT_EQ(last, pairs(it->second));
    EXPECT_EQ(0u, count_containing("Restore original routing"));
}

// Taps whose routes cannot be made fail ten times, go back to their routing
// and get their previous budget entry back: bp0 had one, bp1 none. (A
// re-route of two interconnect registers on one route is refused by the
// incremental router.)
TEST_F(EcoLumiscopeFixupTest, TenFailedAttemptsRestoreTheRoutingAndThePreviousBudgets) {
    load_tapped(3);
    ASSERT_EQ(2u, velps(0).size());
    budgets()[tap_terminal(0)] = {{5, 6}, {7, 8}, {9, 10}};
    ASSERT_EQ(budgets().end(), budgets().find(tap_terminal(1)));
    const std::string before = state();
    suite_test::SETTINGS_SCOPE settings({{"ftcl_eco_lmsc_manual_velp_fixup", "off"}, {"ftcl_eco_lmsc_db_reroute", "on"}});
    fixup();
    const std::vector<BUDGET_LINE> all = budget_lines(lines());
    const unsigned segments = 3;  // two interconnect registers cut the route in three
    ASSERT_EQ(2u * 10 * segments, all.size());
    for (unsigned port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        expect_budget_rule(std::vector<BUDGET_LINE>(all.begin() + port * 10 * segments,
                                                    all.begin() + (port + 1) * 10 * segments),
                           segments, 2, 10, static_cast<int>(reg(port, 2)->get_id()));
    }
    EXPECT_EQ(2u, count_containing("Restore original routing - fixup velp failed!"));
    EXPECT_EQ(before, state());
    const auto it = budgets().find(tap_terminal(0));
    ASSERT_NE(budgets().end(), it);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{5, 6}, {7, 8}, {9, 10}}), pairs(it->second));
    EXPECT_EQ(budgets().end(), budgets().find(tap_terminal(1)));
}

}  // namespace
