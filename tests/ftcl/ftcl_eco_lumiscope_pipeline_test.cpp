// Re-placing a tap's pipeline registers between its target and the logic
// they feed: the widening boxes, the conversion into interconnect
// registers, the fixed try order, and chains that are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

TEST(EcoLumiscopePipelineBoxes, EachTryWidensTheBoxTowardsTheDestination) {
    struct CASE {
        int s, d, np, nh;
        std::vector<std::pair<int, int>> ranges;  // tries 1 .. np
    };
    const CASE cases[] = {
        // Same column: a fixed five-wide range.
        {5, 5, 3, 0, {{3, 7}, {3, 7}, {3, 7}}},
        // Twenty columns to the right in four tries: a quarter more each.
        {10, 30, 4, 0, {{10, 15}, {10, 20}, {10, 25}, {10, 30}}},
        // Short ways keep three columns at least, either way.
        {10, 14, 4, 0, {{10, 13}, {10, 13}, {10, 13}, {10, 14}}},
        {10, 2, 2, 0, {{6, 10}, {2, 10}}},
        {10, 6, 4, 0, {{7, 10}, {7, 10}, {7, 10}, {6, 10}}},
        // One ordinary register left: centred on the start, growing by the
        // distance (at least 2) per try.
        {10, 14, 3, 2, {{6, 14}, {2, 18}, {-2, 22}}},
        {10, 10, 2, 1, {{8, 12}, {6, 14}}},
        // Several ordinary registers left besides interconnect registers:
        // the way is shared as without them.
        {10, 30, 4, 1, {{10, 15}, {10, 20}, {10, 25}, {10, 30}}},
        {10, 30, 4, 2, {{10, 15}, {10, 20}, {10, 25}, {10, 30}}},
    };
    for (const CASE& c : cases) {
        for (int t = 1; t <= c.np; ++t) {
            SCOPED_TRACE(testing::Message() << "s=" << c.s << " d=" << c.d << " np=" << c.np << " nh=" << c.nh
                                            << " t=" << t);
            EXPECT_EQ(c.ranges[t - 1], ftcl_lmsc_pipeline_box_range(c.s, c.d, c.np, c.nh, t));
        }
    }
}

// A target t at X2Y1, three registers f1 -> f2 -> f3 and the cell cap they
// feed at X10Y12; with the registers in a read-only partition when asked.
suite_test::DESIGN_BUILDER chain_design(bool read_only = false, bool place_cap = true) {
    suite_test::DESIGN_BUILDER b("brisa_s1");
    const std::string at = read_only ? "ro|" : "";
    b.io_in("x").io_in("clk").lcell("t", 0xAAAA);
    if (read_only) b.box("ro", {{"in", true}, {"clk", true}}, false);
    const std::string f1 = at + "f1", f2 = at + "f2", f3 = at + "f3", cap = at + "cap";
    b.ff(f1).ff(f2).ff(f3).lcell(cap, 0xAAAA);
    b.connect("x~input", CDB_OPORT_O, 0, "t", CDB_IPORT_DATAA);
    if (read_only) {
        b.connect("t", CDB_OPORT_COMBOUT, 0, "ro", CDB_IPORT_D, 0)
            .connect("clk~input", CDB_OPORT_O, 0, "ro", CDB_IPORT_D, 1)
            .connect("ro|in", CDB_OPORT_PORTOUT, 0, f1, CDB_IPORT_D);
        for (const std::string& f : {f1, f2, f3}) b.connect("ro|clk", CDB_OPORT_PORTOUT, 0, f, CDB_IPORT_CLK);
    } else {
        b.connect("t", CDB_OPORT_COMBOUT, 0, f1, CDB_IPORT_D);
        for (const std::string& f : {f1, f2, f3}) b.connect("clk~input", CDB_OPORT_O, 0, f, CDB_IPORT_CLK);
    }
    b.connect(f1, CDB_OPORT_Q, 0, f2, CDB_IPORT_D)
        .connect(f2, CDB_OPORT_Q, 0, f3, CDB_IPORT_D)
        .connect(f3, CDB_OPORT_Q, 0, cap, CDB_IPORT_DATAA);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("t", "X2Y1N0");
    b.place(f1, "X2Y1N1").place(f2, "X2Y1N4").place(f3, "X10Y12N1");
    if (place_cap) b.place(cap, "X10Y12N0");
    return b;
}

class EcoLumiscopePipelineTest : public ECO_SESSION_TEST {
protected:
    void load(suite_test::DESIGN_BUILDER&& builder) {
        open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    std::vector<CDB_ATOM_NODE*> chain(const std::string& prefix = "") const {
        return {m_design->atom(prefix + "f1"), m_design->atom(prefix + "f2"), m_design->atom(prefix + "f3")};
    }
    unsigned place(const std::string& prefix = "") {
        return ftcl_lmsc_place_pipeline_ffs(m_tcl->interp(), "t", chain(prefix));
    }
    std::pair<int, int> tile(const CDB_ATOM_NODE* node) const {
        const PLACE_DB::XY xy = PLACE_DB::get().get_base_xy_from_atom(node);
        return {xy.x, xy.y};
    }
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""});
    }
    // The tiles the registers were moved to, in order, from the debug lines.
    std::vector<std::pair<int, int>> tried_tiles() const {
        static const std::regex move(R"(^TCL: \d \(eco move_node \S+ X(\d+)Y(\d+)\)$)");
        std::vector<std::pair<int, int>> out;
        std::smatch m;
        for (const std::string& line : suite_test::debug_lines("FTCL"))
            if (std::regex_match(line, m, move)) out.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        return out;
    }
};

TEST_F(EcoLumiscopePipelineTest, OrdinaryRegistersGoStepByStepFromTheTargetTowardsTheDestination) {
    suite_test::SETTINGS_SCOPE settings({{"ftcl_lmsc_use_velp", "off"}});
    load(chain_design());
    ASSERT_EQ(3u, place());
    const std::pair<int, int> source = tile(m_design->atom("t"));
    const std::pair<int, int> destination = tile(m_design->atom("cap"));
    std::pair<int, int> from = source;
    for (CDB_ATOM_NODE* f : chain()) {
        SCOPED_TRACE(f->get_string_hpath());
        const std::pair<int, int> at = tile(f);
        EXPECT_NE(source, at);
        EXPECT_NE(destination, at);
        // Within the widest box of its search: from the last register's
        // tile up to the destination, three rows or columns at least.
        const auto x = ftcl_lmsc_pipeline_box_range(from.first, destination.first, 3, 0, 3);
        const auto y = ftcl_lmsc_pipeline_box_range(from.second, destination.second, 3, 0, 3);
        EXPECT_TRUE(at.first >= x.first && at.first <= x.second) << at.first;
        EXPECT_TRUE(at.second >= y.first && at.second <= y.second) << at.second;
        EXPECT_EQ("1", m_tcl->eval("eco check_placement_legality " + f->get_string_hpath()).result);
        EXPECT_NE(DEV_PHYS_IMPL_VELP, f->get_mode());
        from = at;
    }
    // Every tile is tried once for the whole chain.
    const std::vector<std::pair<int, int>> tried = tried_tiles();
    const std::set<std::pair<int, int>> distinct(tried.begin(), tried.end());
    EXPECT_EQ(tried.size(), distinct.size());
    EXPECT_EQ(0, std::count(tried.begin(), tried.end(), source));
    EXPECT_EQ(0, std::count(tried.begin(), tried.end(), destination));
}

TEST_F(EcoLumiscopePipelineTest, TheSameChainLandsOnTheSameSitesEveryTime) {
    suite_test::SETTINGS_SCOPE settings({{"ftcl_lmsc_use_velp", "off"}});
    load(chain_design());
    FTCL_ECO_VCM* eco = FTCL_ECO_VCM::get();
    const FTCL_ECO_VCM::CHECKPOINT_ID start = eco->get_checkpoint_id();
    ASSERT_EQ(3u, place());
    std::vector<std::uint32_t> first;
    for (const CDB_ATOM_NODE* f : chain()) first.push_back(f->get_location_index());
    ASSERT_TRUE(eco->restore_checkpoint(start));
    ASSERT_EQ(3u, place());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], chain()[i]->get_location_index()) << i;
}

TEST_F(EcoLumiscopePipelineTest, ConvertedRegistersStayOffSitesAndTheLastOrdinaryOneIsCentredOnItsStart) {
    struct CASE {
        const char* first_too;
        std::vector<bool> converted;
    };
    const CASE cases[] = {
        {"on", {true, true, true}},
        {"off", {false, true, true}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.first_too);
        suite_test::SETTINGS_SCOPE settings({{"ftcl_lmsc_use_velp0", c.first_too}});
        load(chain_design());
        const std::size_t mark = suite_test::debug_lines("FTCL").size();
        ASSERT_EQ(3u, place());
        unsigned to_velp = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            CDB_ATOM_NODE* f = chain()[i];
            EXPECT_EQ(c.converted[i], f->get_mode() == DEV_PHYS_IMPL_VELP) << i;
            EXPECT_EQ(c.converted[i], f->get_location_index() == VCM_NO_GID) << i;
            to_velp += c.converted[i];
        }
        unsigned said = 0;
        bool centred = to_velp == 3;
        const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
        for (std::size_t i = mark; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            said += line.rfind("Moved pipeline FF to VELP id=", 0) == 0;
            // f1 from the target at X2Y1 towards X10Y12: a box around the
            // start, as wide as the way in each direction.
            centred = centred || (line.rfind("place_pipeline_ff_in_box ok=", 0) == 0 &&
                                  line.find("box=(-6,-10)-(10,12) sloc=(2,1)") != std::string::npos);
        }
        EXPECT_EQ(to_velp, said);
        EXPECT_TRUE(centred);
        m_tcl->eval("eco unload_design");
    }
}

TEST_F(EcoLumiscopePipelineTest, AChainThatCannotBePlacedOrSteeredIsLeftAsItWas) {
    struct CASE {
        const char* what;
        bool read_only;
        bool place_cap;
        const char* target;
    };
    const CASE cases[] = {
        {"no legal spot for the registers", true, true, "t"},
        {"unplaced destination", false, false, "t"},
        {"unknown target", false, true, "nosuch"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        suite_test::SETTINGS_SCOPE settings({{"ftcl_lmsc_use_velp0", "off"}});
        load(chain_design(c.read_only, c.place_cap));
        const std::string prefix = c.read_only ? "ro|" : "";
        const std::string before = state();
        EXPECT_EQ(0u, ftcl_lmsc_place_pipeline_ffs(m_tcl->interp(), c.target, chain(prefix)));
        EXPECT_EQ(before, state());
        m_tcl->eval("eco unload_design");
    }
}

}  // namespace
