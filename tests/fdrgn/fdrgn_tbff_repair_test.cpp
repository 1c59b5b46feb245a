// The pulse-width level search on a placed and routed Brisa design, where a
// register's hold slack follows its pulse level: new hold violations after
// widening, repaired one level per pass with the borrow clipped; the
// settings that skip or assert on the repair; a violation the pulse did not
// cause.
//
// With guardbands of 0 or more the windows cover what a level costs in hold,
// so widening alone never breaks hold here; a negative maximum guardband
// makes the windows narrower than the pulses, widening opens groups beyond
// their margin and the repair has to take them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_ops.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_tbff_autoborrow.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/sta_borrow.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdb_pulse.h"

namespace {

using suite_test::SETTINGS_SCOPE;
using NAMES = std::vector<std::string>;
// Hold slack per interconnect register and corner (by model name).
using SLACKS = std::map<std::string, std::map<std::string, int>>;

constexpr std::uint32_t LEVEL = 72;

// Hold margin of a lane at level 0, set through its input delay.
enum LANE {
    SAFE,        // enough for level 2 at every corner
    ONE_LEVEL,   // enough for level 1 everywhere, not for level 2 somewhere
    TWO_LEVELS,  // 1 ps at its tightest corner
    FAILING,     // fails hold at some corner before any change
};

// Reaches the steps of the level search.
class TBFF_STEPS : public TBFF_OPTIMIZATION_BR {
public:
    using TBFF_OPTIMIZATION_BR::TBFF_OPTIMIZATION_BR;
    using TBFF_OPTIMIZATION_BR::check_new_hold_violations;
    using TBFF_OPTIMIZATION_BR::collect_initial_hold_slacks;
    using TBFF_OPTIMIZATION_BR::widen_group_pulse_widths;
};

// What a level adds to hold at a corner (its widest pulse over level 0's).
int hold_cost(const TDB_TIMING_MODEL& model, unsigned level) {
    suite::TDB_PULSE_WINDOW at, zero;
    EXPECT_TRUE(suite::tdb_pulse_window(model, level, &at) && suite::tdb_pulse_window(model, 0, &zero));
    return at.widest - zero.widest;
}

// Lane i: pin x<i> into logic cell m<i> both directly (the short path hold
// sees) and through three more cells (the long path setup sees); m<i> feeds
// the interconnect register v<i> on a wire of a LAB of its own, which feeds
// register w<i> and pin y<i>. One clock from pin clk.
class TBFF_REPAIR : public fdrgn_test::RUN_TEST {
protected:
    void TearDown() override {
        g_fdrgn_debug_tbff_optimization = false;
        g_fdrgn_tbff_guardband_percentage_max = 1;
        g_fdrgn_tbff_open_pulse_only = false;
        g_fdrgn_tbff_skip_tightening_pulse = false;
        g_fdrgn_tbff_check_hold_violation = false;
        g_fdrgn_tbff_assert_on_hold_violations = false;
        RUN_TEST::TearDown();
    }

    // The lanes placed and routed on brisa_t1, each input delay set so
    // that the lane has the margin its kind asks for.
    void open_routed(const std::vector<LANE>& lanes) {
        // A project folder of its own, so no snapshot of an earlier run is found.
        m_dir.reset();
        m_dir = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
        m_lanes = lanes;
        m_inputs.assign(lanes.size(), 0);
        const std::vector<DEV_GID> wires = lane_wires(lanes.size());
        ASSERT_EQ(lanes.size(), wires.size());
        const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
        suite_test::DESIGN_BUILDER b("brisa_t1");
        b.project_dir(m_dir->dir()).io_in("clk");
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const std::string n = std::to_string(i), x = "x" + n + "~input", v = "v" + n;
            b.io_in("x" + n).io_out("y" + n).lcell("m" + n, 0x8888).ff("w" + n);
            b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, v).location(v, wires[i], info->get_dev_element_from_gid(wires[i]));
            std::string from = x;
            for (int k = 0; k < 3; ++k) {
                const std::string c = "c" + n + "_" + std::to_string(k);
                b.lcell(c, 0xAAAA).connect(from, from == x ? CDB_OPORT_O : CDB_OPORT_COMBOUT, 0, c, CDB_IPORT_DATAA);
                from = c;
            }
            b.connect(from, CDB_OPORT_COMBOUT, 0, "m" + n, CDB_IPORT_DATAA)
                .connect(x, CDB_OPORT_O, 0, "m" + n, CDB_IPORT_DATAB)
                .connect("m" + n, CDB_OPORT_COMBOUT, 0, v, CDB_IPORT_D)
                .connect(v, CDB_OPORT_Q, 0, "w" + n, CDB_IPORT_D)
                .connect("w" + n, CDB_OPORT_Q, 0, "y" + n + "~output", CDB_IPORT_I)
                .connect("clk~input", CDB_OPORT_O, 0, v, CDB_IPORT_CLK)
                .connect("clk~input", CDB_OPORT_O, 0, "w" + n, CDB_IPORT_CLK);
        }
        write_constraints();
        open_run(b);
        fdrgn_test::load_bundle();
        {
            // The lanes' margins were drawn on the constructive start's placement.
            SETTINGS_SCOPE constructive({{"suite_place_start", "constructive"}});
            ASSERT_TRUE(fdrgn_place());
        }
        ASSERT_TRUE(fdrgn_route());

        // Margins at level 0 with no input delay, then the delays.
        const SLACKS base = hold_slacks();
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const auto& slacks = base.at(reg(i));
            ASSERT_FALSE(slacks.empty()) << reg(i);
            int delay = -1000000;
            for (const auto& s : slacks) {
                const TDB_TIMING_MODEL& m = m_models.at(s.first);
                switch (lanes[i]) {
                case SAFE: delay = std::max(delay, hold_cost(m, 2) - s.second + 20); break;
                case ONE_LEVEL: delay = std::max(delay, hold_cost(m, 1) - s.second + 1); break;
                case TWO_LEVELS: delay = std::max(delay, 1 - s.second); break;
                case FAILING: delay = std::max(delay, -30 - s.second); break;
                }
            }
            m_inputs[i] = delay;
        }
        write_constraints();
        m_start = hold_slacks();
        m_mark = suite_test::debug_lines("FDRGN").size();
    }

    // One capable wire per pulse mux, from LABs near the middle of the die.
    std::vector<DEV_GID> lane_wires(std::size_t count, const std::string& part = "brisa_t1") {
        const DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
        const DYGR_ROUTE_INFO* info = device->get_route_info();
        const int cx = info->get_nx() / 2, cy = info->get_ny() / 2;
        std::map<DEV_GID, DEV_GID> by_mux;
        for (DEV_GID gid : info->gids()) {
            if (!info->is_velp_capable(gid)) continue;
            const DEV_GID mux = info->get_velp_clock_mux_gid(gid);
            if (mux != DEV_ILLEGAL_GLOBAL_ID && info->get_node_id(mux) != 0xFFFFFFFFu) by_mux.emplace(mux, gid);
        }
        std::vector<std::pair<int, DEV_GID>> near;
        for (const auto& e : by_mux) {
            const DYGR_ROUTE_ELEMENT* mux = info->get_route_element(e.first);
            near.emplace_back(std::abs(mux->get_x() - cx) + std::abs(mux->get_y() - cy), e.second);
        }
        std::sort(near.begin(), near.end());
        std::vector<DEV_GID> out;
        for (std::size_t i = 0; i < count && i < near.size(); ++i) out.push_back(near[i].second);
        return out;
    }

    void write_constraints() const {
        std::ofstream sdc(m_dir->dir() + "/builder.sdc");
        sdc << "create_clock -name clk -period 10.0 [get_ports clk]\n";
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            char ns[32];
            std::snprintf(ns, sizeof ns, "%.3f", m_inputs[i] / 1000.0);
            sdc << "set_input_delay -clock clk " << ns << " [get_ports x" << i << "]\n";
        }
    }

    // Hold slack per interconnect register and corner, as the pass reads
    // it at the registers' current levels.
    SLACKS hold_slacks() {
        const std::vector<TDB_CORNER*> corners = sta_get_corners();
        const std::vector<STA_DO_LONG_OR_SHORT_PATH_ANALYSIS> kinds = sta_get_long_or_short_path_types();
        SLACKS out;
        {
            SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
            TBFF_STEPS steps(env());
            steps.collect_pmux_group_pulse_widths();
            steps.collect_initial_hold_slacks();
            for (const auto& group : steps.get_groups())
                for (const TBFF_REGISTER_INFO& r : group.second) {
                    std::map<std::string, int>& slacks = out[r.atom->get_string_hpath()];
                    for (const auto& s : r.initial_hold_slack) {
                        const TDB_TIMING_MODEL& model = s.first->get_timing_model();
                        m_models.emplace(model.get_debug_string(), model);
                        const auto at = slacks.emplace(model.get_debug_string(), s.second).first;
                        at->second = std::min(at->second, s.second);
                    }
                }
        }
        sta_set_corners_for_analysis(corners, kinds);
        return out;
    }

    // The pulse-mux group of every register.
    std::map<std::string, unsigned> group_ids() {
        SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
        TBFF_STEPS steps(env());
        steps.collect_pmux_group_pulse_widths();
        std::map<std::string, unsigned> out;
        for (const auto& group : steps.get_groups())
            for (const TBFF_REGISTER_INFO& r : group.second) out[r.atom->get_string_hpath()] = group.first;
        return out;
    }

    // Lines of the register kinds that widening to `level` breaks (hold
    // below 0 where it was at least 0): one per register and corner.
    int breaks(LANE lane, unsigned level) const {
        int n = 0;
        for (std::size_t i = 0; i < m_lanes.size(); ++i)
            if (m_lanes[i] == lane)
                for (const auto& s : m_start.at(reg(i)))
                    if (s.second >= 0 && s.second < hold_cost(m_models.at(s.first), level)) ++n;
        return n;
    }

    NAMES trace() const {
        NAMES lines = suite_test::debug_lines("FDRGN");
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(m_mark));
        for (std::string& line : lines)
            while (!line.empty() && line.back() == '\n') line.pop_back();
        return lines;
    }
    NAMES found_lines() const {
        NAMES out;
        for (const std::string& line : trace())
            if (line.rfind("TBFF: find ", 0) == 0 && line.find(" new hold violations ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    static std::string found(int n) {
        return "TBFF: find " + std::to_string(n) + " new hold violations after opening pulse width for time borrowing";
    }
    int count_prefix(const std::string& prefix) const {
        const NAMES lines = trace();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    static std::string reg(std::size_t lane) { return "v" + std::to_string(lane); }
    unsigned level(std::size_t lane) const {
        std::uint32_t v = 0;
        return cga_current_interface()->get_enum_data(m_design.atom(reg(lane)), LEVEL, &v) ? v : 0;
    }
    FITCC_ENV* env() const { return FITCC_ENV::get_env(); }

    std::unique_ptr<fdrgn_test::SCOPED_TEMP_CWD> m_dir;
    std::vector<LANE> m_lanes;
    std::vector<int> m_inputs;  // ps
    std::map<std::string, TDB_TIMING_MODEL> m_models;
    SLACKS m_start;
    std::size_t m_mark = 0;
};

// ---- the repair ---------------------------------------------------------------------

TEST_F(TBFF_REPAIR, NewHoldViolationsAreTakenBackOneLevelPerPass) {
    const std::vector<LANE> lanes = {SAFE, ONE_LEVEL, TWO_LEVELS, FAILING};
    struct CASE {
        const char* what;
        int guardband_max;
        bool open_pulse_only, skip_tightening, check_hold_off;
        std::vector<unsigned> levels;  // per lane
        bool repaired;                 // passes as the margins say, hold met again
        bool borrow;                   // the borrow was computed (and clipped where lowered)
    };
    const CASE cases[] = {
        {"windows cover the pulses: nothing new", 1, false, false, false, {2, 1, 0, 0}, false, true},
        {"narrow windows: repaired", -100, false, false, false, {2, 1, 0, 0}, true, true},
        {"narrow windows, open pulses only: repaired, no borrow", -100, true, false, false, {2, 1, 0, 0}, true, false},
        {"narrow windows, tightening skipped: repaired", -100, false, true, false, {2, 1, 0, 0}, true, true},
        {"narrow windows, repair switched off", -100, false, false, true, {2, 2, 2, 0}, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        open_routed(lanes);
        ASSERT_FALSE(HasFatalFailure());
        g_fdrgn_debug_tbff_optimization = true;
        g_fdrgn_tbff_guardband_percentage_max = c.guardband_max;
        g_fdrgn_tbff_open_pulse_only = c.open_pulse_only;
        g_fdrgn_tbff_skip_tightening_pulse = c.skip_tightening;
        g_fdrgn_tbff_check_hold_violation = c.check_hold_off;
        {
            SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
            ASSERT_TRUE(fdrgn_optimize_tbff(env()));
        }
        for (std::size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(c.levels[i], level(i)) << reg(i);

        const int first = breaks(ONE_LEVEL, 2) + breaks(TWO_LEVELS, 2), second = breaks(TWO_LEVELS, 1);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        if (c.check_hold_off)
            EXPECT_EQ(NAMES(), found_lines());
        else if (c.repaired)
            EXPECT_EQ(NAMES({found(first), found(second), found(0)}), found_lines());
        else
            EXPECT_EQ(NAMES({found(0)}), found_lines());

        const std::map<std::string, unsigned> groups = group_ids();
        auto further = [&](std::size_t lane, unsigned to) {
            return "TBFF: pmux " + std::to_string(groups.at(reg(lane))) + " group pulse width is further tightened to level " +
                   std::to_string(to);
        };
        const NAMES lines = trace();
        auto has = [&lines](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_EQ(c.repaired, has(further(1, 1)));
        EXPECT_EQ(c.repaired, has(further(2, 1)));
        EXPECT_EQ(c.repaired, has(further(2, 0)));
        EXPECT_FALSE(has(further(1, 0)));
        EXPECT_FALSE(has(further(0, 1)));
        EXPECT_EQ(c.borrow, has("TBFF: Done calculating optimal borrow values"));
        EXPECT_EQ(c.repaired && c.borrow, count_prefix("TBFF: Clipping the borrow value to ") > 0);

        // Hold where the search left the levels: met by every register that
        // met it before, unless the repair was switched off.
        const SLACKS now = hold_slacks();
        bool broken = false;
        for (std::size_t i = 0; i < lanes.size(); ++i)
            for (const auto& s : now.at(reg(i)))
                if (s.second < 0 && m_start.at(reg(i)).at(s.first) >= 0) broken = true;
        EXPECT_EQ(c.check_hold_off, broken);

        // No register keeps more borrow than its level allows.
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const CDB_ATOM_NODE* atom = m_design.atom(reg(i));
            const int node = TDB_MANAGER::get()->get_tdb_netlist()->get_tdb_node_from_iterm(
                m_design.iterm(reg(i), CDB_IPORT_D))->get_id();
            for (const auto& s : now.at(reg(i))) {
                const TDB_TIMING_MODEL& model = m_models.at(s.first);
                const TDB_CORNER* corner = TDB_CORNER_MANAGER::get()->get_internal_corner(model);
                const TDB_BORROW_DB* db = TDB_CORNER_MANAGER::get()->get_current_borrow_db(corner);
                if (db == nullptr) continue;
                EXPECT_LE(db->borrow_of(node), suite::tdb_pulse_allowed_borrow(atom, model)) << reg(i) << " at " << s.first;
            }
        }
        fdrgn_shutdown_fitter();
    }
}

TEST_F(TBFF_REPAIR, TheAssertSettingEndsThePassOnANewViolation) {
    open_routed({SAFE, ONE_LEVEL});
    ASSERT_FALSE(HasFatalFailure());
    g_fdrgn_tbff_guardband_percentage_max = -100;
    g_fdrgn_tbff_assert_on_hold_violations = true;
    SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
    EXPECT_INTERNAL_ERROR_IN((void)fdrgn_optimize_tbff(env()), "new_hold_violations.empty()", "FDRGN");
    // Without a new violation the setting lets the pass end.
    g_fdrgn_tbff_guardband_percentage_max = 1;
    open_routed({SAFE, ONE_LEVEL});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fdrgn_optimize_tbff(env()));
    EXPECT_EQ(2u, level(0));
    EXPECT_EQ(1u, level(1));
}

// A register that loses its margin for a reason other than its pulse (here
// its input delay, changed after the margins were read) is left at its
// tightest level; the repair of the other groups goes on and ends.
TEST_F(TBFF_REPAIR, AViolationThePulseDidNotCauseStopsAtTheTightestLevel) {
    open_routed({TWO_LEVELS, ONE_LEVEL});
    ASSERT_FALSE(HasFatalFailure());
    g_fdrgn_debug_tbff_optimization = true;
    g_fdrgn_tbff_guardband_percentage_max = -100;
    SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
    TBFF_STEPS steps(env());
    steps.collect_pmux_group_pulse_widths();
    steps.collect_initial_hold_slacks();
    m_inputs[0] -= 50;
    write_constraints();
    steps.widen_group_pulse_widths();
    EXPECT_EQ(2u, level(0));
    EXPECT_EQ(2u, level(1));
    steps.check_new_hold_violations();
    EXPECT_EQ(0u, level(0));
    EXPECT_EQ(1u, level(1));
    const std::string group = std::to_string(group_ids().at(reg(0)));
    const NAMES lines = trace();
    EXPECT_EQ(1, fdrgn_test::count(lines, "TBFF: pmux " + group +
                                              " group pulse width is already at its tightest level 0; left as it is"));
    // The last pass still finds v0's violations, and changes nothing.
    const NAMES found = found_lines();
    ASSERT_EQ(3u, found.size());
    EXPECT_NE(found.back(), this->found(0));
}


// ---- many groups (label scale: minutes on brisa_m1) ----------------------------------

// Forty pins drive interconnect registers on one wire of each of two
// thousand pulse muxes of brisa_m1; each pin's input delay puts many of its
// registers within a level's hold cost of failing. Every group opens to
// level 2 and the repair brings each back to the widest level its own
// margin allows, in a few passes however many groups there are.
using TBFF_REPAIR_SCALE = TBFF_REPAIR;

TEST_F(TBFF_REPAIR_SCALE, ThousandsOfGroupsAreRepairedInAFewPasses) {
    constexpr std::size_t GROUPS = 2000, PINS = 40;
    m_dir = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
    const std::vector<DEV_GID> wires = lane_wires(GROUPS, "brisa_m1");
    ASSERT_EQ(GROUPS, wires.size());
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    suite_test::DESIGN_BUILDER b("brisa_m1");
    b.project_dir(m_dir->dir()).io_in("clk");
    for (std::size_t p = 0; p < PINS; ++p) b.io_in("x" + std::to_string(p));
    for (std::size_t i = 0; i < GROUPS; ++i) {
        const std::string v = reg(i);
        b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, v)
            .location(v, wires[i], info->get_dev_element_from_gid(wires[i]))
            .connect("x" + std::to_string(i % PINS) + "~input", CDB_OPORT_O, 0, v, CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, v, CDB_IPORT_CLK);
    }
    m_inputs.assign(PINS, 0);
    write_constraints();
    open_run(b);
    fdrgn_test::load_bundle();
    ASSERT_TRUE(fdrgn_place());
    ASSERT_TRUE(fdrgn_route());

    // Per pin, the input delay that leaves its median register 1 ps short
    // of level 2 at its tightest corner.
    const SLACKS base = hold_slacks();
    ASSERT_EQ(GROUPS, base.size());
    std::vector<std::vector<int>> need(PINS);
    for (std::size_t i = 0; i < GROUPS; ++i) {
        int worst = 1000000;
        for (const auto& s : base.at(reg(i))) worst = std::min(worst, s.second - hold_cost(m_models.at(s.first), 2));
        need[i % PINS].push_back(-worst);
    }
    for (std::size_t p = 0; p < PINS; ++p) {
        std::vector<int>& n = need[p];
        std::nth_element(n.begin(), n.begin() + static_cast<long>(n.size() / 2), n.end());
        m_inputs[p] = n[n.size() / 2] - 1;
    }
    write_constraints();
    m_start = hold_slacks();
    m_mark = suite_test::debug_lines("FDRGN").size();

    g_fdrgn_tbff_guardband_percentage_max = -100;
    g_fdrgn_tbff_open_pulse_only = true;  // no borrow here: tightening would take every group to 0
    {
        SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
        ASSERT_TRUE(fdrgn_optimize_tbff(env()));
    }
    // Each register at the widest level its margin allows at every corner;
    // one failing before stays where it was.
    std::map<unsigned, int> at_level;
    for (std::size_t i = 0; i < GROUPS; ++i) {
        const std::map<std::string, int>& start = m_start.at(reg(i));
        unsigned want = 0;
        const bool failing = std::any_of(start.begin(), start.end(), [](const auto& s) { return s.second <= 0; });
        for (unsigned l = 1; l <= 2 && !failing; ++l)
            if (std::all_of(start.begin(), start.end(),
                            [&](const auto& s) { return s.second >= hold_cost(m_models.at(s.first), l); }))
                want = l;
        ASSERT_EQ(want, level(i)) << reg(i);
        ++at_level[want];
    }
    EXPECT_GT(at_level[2], 0);
    EXPECT_GT(at_level[1], 0);
    // A pass per level given back, the last finding nothing.
    const NAMES found = found_lines();
    EXPECT_GE(found.size(), 2u);
    EXPECT_LE(found.size(), 3u);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(this->found(0), found.back());
    std::printf("groups %zu, at levels 0/1/2: %d/%d/%d, passes %zu\n", GROUPS, at_level[0], at_level[1], at_level[2],
                found.size());
}

}  // namespace
