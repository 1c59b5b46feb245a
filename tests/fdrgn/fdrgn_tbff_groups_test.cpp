// Register groups of the pulse-width optimisation on hand-made clock
// routing: which element is a register's pulse source, how the groups of a
// routing block merge or are left out, the levels written back (port maps,
// revert, fix-up), the level search on given slacks and borrow, and the
// corners the pass accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "fitter/fdrgn/fdrgn_tbff_autoborrow.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/timing_builder.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

namespace {

using suite_test::calls;
using suite_test::SETTINGS_SCOPE;
using NAMES = std::vector<std::string>;

// The key under which a register atom keeps its pulse level, passed to both get_enum_data and
// set_enum_data. The cases use levels 0, 1 and 2, plus 3 as an illegal one.
constexpr std::uint32_t LEVEL = 72;
// Lies outside the range of levels, so build() can leave the parameter unset instead of writing a
// 0.
constexpr int NO_LEVEL = -1;

// Where a register's clock comes from in the hand-made device.
enum SOURCE {
    PMUX,          // pulse mux `mux` of the LAB at x = `lab`
    LAB_RE_MULTI,  // a kind-282 element above an element of two fan-ins
    LAB_RE_SINGLE, // a kind-282 element above an element of one fan-in
    GCLK_ONLY,     // straight from the global clock
    UNROUTED,      // no routing
};

// One register of a hand-made design. The order in a list matters: build() creates atoms and
// routing nodes in that order, and several cases depend on which register of a group comes first.
struct REG {
    std::string name;
    SOURCE source = PMUX;
    // Read only when the source is PMUX. lab must be 1 to 3 and mux 0 to 3, since they index m_mux
    // directly.
    int lab = 1, mux = 0;
    int level = NO_LEVEL;  // parameter 72, none when NO_LEVEL
    // When false, the atom is placed inside the top|frozen box and its clock pin is tied to ground
    // in the netlist. It still gets its routing sink, and so still belongs to a pulse group.
    bool modifiable = true;
    // Hold slack per corner of the register's data check; none when empty.
    std::vector<int> hold = {};
};

struct DEVICE_OPTIONS {
    // With the trait, level 0 has timing of its own. Without it, level 0 times as level 1, so a
    // change between the two needs no delay rebuild.
    bool tightest = true;  // part trait 42
    // One entry per corner, in the order in which REG::hold is indexed. The default entry is the
    // corner 1_slow_900mv_100c, to which the pulse widths quoted further down belong.
    std::vector<DEV_TIMING_MODEL_INFO> models = {{0, 1, 900, 100}};
};

// A row of tiles: LABs at x = 1, 2 and 3, each with four pulse muxes fed by
// the global clock at x 0; at x 4 two kind-282 elements, one above an
// element fed by two others, one above an element fed by one.
class TBFF_GROUPS : public suite_test::FIT_ENV_TEST {
protected:
    // The settings are process-wide globals, so they are put back for the next test. The fix-up
    // setting is the one that goes back to true. The pass is dropped before the environment whose
    // pointer it was given.
    void TearDown() override {
        g_fdrgn_debug_tbff_optimization = false;
        g_fdrgn_tbff_open_pulse_only = false;
        g_fdrgn_tbff_skip_tightening_pulse = false;
        g_fdrgn_tbff_check_hold_violation = false;
        g_fdrgn_tbff_skip_routing_top_level_block = false;
        g_fdrgn_tbff_fix_up_routing_pulse_width = true;
        m_pass.reset();
        FIT_ENV_TEST::TearDown();
    }

    // A fresh world for each design, so cases can share a test.
    void build(const std::vector<REG>& regs, const DEVICE_OPTIONS& options = DEVICE_OPTIONS()) {
        // From the second build on, the old world is taken down first. The base class's TearDown
        // is named explicitly because this class's own would also reset the debug globals, and
        // some cases set those before they call build().
        if (m_design) {
            m_pass.reset();
            FIT_ENV_TEST::TearDown();
            WORLD_TEST::SetUp();
        }
        // Each build gets a new part name, so a device registered for an earlier case is not
        // picked up again.
        const std::string part = "tbff_groups_" + std::to_string(m_builds++);
        m_regs = regs;
        suite_test::DEVICE_BUILDER d(part, 6, 1);
        d.family(static_cast<DEV_FAMILY_ENUM>(48));
        if (options.tightest) d.part_trait(42);
        for (const DEV_TIMING_MODEL_INFO& m : options.models) d.timing_model(m);
        d.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_FF});
        for (int x = 1; x <= 3; ++x) d.block(x, 0, "LAB");
        m_gclk = d.element(DEV_ELEMENT_GCLK, 0, 0, 0, 0, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
        // Twelve pulse muxes in all, each with the global clock as its single fan-in. The four
        // muxes of one LAB form the routing block that the pass merges or skips as a unit.
        for (int x = 1; x <= 3; ++x)
            for (int k = 0; k < 4; ++k) {
                m_mux[x][k] = d.element(DEV_ELEMENT_PULSE_MUX, x, 0, 0, k, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK);
                d.edge(m_gclk, m_mux[x][k]);
            }
        m_re_multi = d.element(DEV_ELEMENT_LAB_RE, 4, 0, 0, 0);
        m_re_single = d.element(DEV_ELEMENT_LAB_RE, 4, 0, 0, 1);
        // Exists only to give m_below_multi a second fan-in. No register's clock is routed through
        // it.
        const std::uint32_t other = d.element(DEV_ELEMENT_LOCAL, 4, 0, 0, 0);
        m_below_multi = d.element(DEV_ELEMENT_LOCAL, 4, 0, 0, 1);
        m_below_single = d.element(DEV_ELEMENT_LOCAL, 4, 0, 0, 2);
        d.edge(m_gclk, m_re_multi).edge(m_gclk, m_re_single).edge(m_gclk, other);
        // This is the difference the pulse-source search looks for: m_below_multi can be reached
        // from two elements, m_below_single from one.
        d.edge(m_re_multi, m_below_multi).edge(other, m_below_multi).edge(m_re_single, m_below_single);

        suite_test::DESIGN_BUILDER b(part);
        b.io_in("top|clk");
        b.box("top|frozen", {{"d", true}}, false);
        for (const REG& r : regs) {
            b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, name(r));
            // The netlist connection differs for the two sorts of register, but the routing sink
            // added further down does not depend on it.
            if (r.modifiable)
                b.connect("top|clk~input", CDB_OPORT_O, 0, name(r), CDB_IPORT_CLK);
            else
                b.tie(name(r), CDB_IPORT_CLK, 0, CDB_ATOM_TIE_GND);
            b.tie(name(r), CDB_IPORT_D, 0, CDB_ATOM_TIE_GND);
        }
        d.register_part();
        open(b);
        // The device is created only if opening the design has not already made one current.
        if (DMGR_UTILITY::get_current_device() == nullptr) (void)DMGR_UTILITY::create_device(part);
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(m_cmp->get_part());
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, m_env->get_atom_netlist(), nullptr));
        // A register with NO_LEVEL gets no parameter at all, which level() later reads as 0.
        for (const REG& r : regs)
            if (r.level != NO_LEVEL)
                cga_current_interface()->set_enum_data(atom(r.name), LEVEL, static_cast<std::uint32_t>(r.level));

        CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
        suite_test::ROUTING_BUILDER rb(*routing, *m_design);
        // The clock tree starts at the input pin's output, and a single wire on the global clock
        // element is the parent of everything routed below.
        const int root = rb.source("top|clk~input", CDB_OPORT_O);
        const int gclk = rb.wire(root, m_gclk);
        // Shares one routing node among all registers that use the same element. Two registers on
        // mux 0 of LAB 1 then hang below one node and form one group. With a fresh wire for each
        // they would be two groups.
        std::map<std::uint32_t, int> nodes;  // element -> routing node
        // The first call for an element creates its wire under the given parent. Later calls
        // return that wire and ignore the parent argument.
        auto at = [&](int parent, std::uint32_t element) {
            auto found = nodes.find(element);
            if (found == nodes.end()) found = nodes.emplace(element, rb.wire(parent, element)).first;
            return found->second;
        };
        suite_test::TIMING_BUILDER t;
        for (const REG& r : regs) {
            // Stays -1 for an unrouted register, which then gets neither a sink nor an entry in
            // m_sink_of.
            int parent = -1;
            switch (r.source) {
            case PMUX:
                parent = at(gclk, m_mux[r.lab][r.mux]);
                // A group's id is the routing node of its pulse source, not the device element
                // number.
                m_group_of[r.name] = parent;
                break;
            case LAB_RE_MULTI:
                parent = at(at(gclk, m_re_multi), m_below_multi);
                // The group is named after the upper element, although the register's sink hangs
                // on the element below it. Both wires exist by now, so the lookup finds the node.
                m_group_of[r.name] = nodes[m_re_multi];
                break;
            case LAB_RE_SINGLE: parent = at(at(gclk, m_re_single), m_below_single); break;
            case GCLK_ONLY: parent = gclk; break;
            case UNROUTED: break;
            }
            // name(r) gives the path in the netlist, while the maps are keyed by the short name
            // that the cases use.
            if (parent >= 0) m_sink_of[r.name] = rb.sink(parent, name(r), CDB_IPORT_CLK);
            // The register's data input: its bit-15 timing node, checked
            // against its clock pin.
            const int data = t.node(m_design->iterm(name(r), CDB_IPORT_D),
                                    TDB_NETLIST::NODE_OUTER_REGISTER | TDB_NETLIST::ROLE_REG_DATA);
            // An empty list creates no check edge, so the register has no hold slack at all, which
            // is not the same as a slack of 0.
            if (!r.hold.empty()) {
                const int clock = t.node(m_design->iterm(name(r), CDB_IPORT_CLK), TDB_NETLIST::ROLE_REG_CLOCK);
                const int check = t.edge(clock, data, TDB_NETLIST::edge_kind_flags(TDB_NETLIST::CHECK));
                // Position c in the list is the corner index, so the list should follow the order
                // of the device's timing models.
                for (std::size_t c = 0; c < r.hold.size(); ++c) t.slack(check, static_cast<int>(c), 1000, r.hold[c]);
            }
        }
        rb.commit();
        t.build();
        // Comes last because the atoms, levels and routing made above all belong to the state that
        // the timing data is declared to match.
        m_env->tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    }

    // Made on first use, so that a case can build its design and set its globals beforehand. The
    // compile setting is on only while the constructor runs and goes back when the scope ends.
    // Later calls return the same object until m_pass is reset.
    TBFF_OPTIMIZATION_BR& pass() {
        if (!m_pass) {
            SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
            m_pass = std::make_unique<TBFF_OPTIMIZATION_BR>(m_env.get());
        }
        return *m_pass;
    }

    // Maps a case's short name to the netlist path: an unmodifiable top|u becomes
    // top|frozen|top|u.
    std::string name(const REG& r) const { return r.modifiable ? r.name : "top|frozen|" + r.name; }
    // Takes the short name and finds the right path for frozen registers. A name that is not in
    // the list is looked up as it stands.
    CDB_ATOM_NODE* atom(const std::string& reg) const {
        for (const REG& r : m_regs)
            if (r.name == reg) return m_design->atom(name(r));
        return m_design->atom(reg);
    }
    // A missing parameter reads as 0, so a check for level 0 does not show that a value was
    // written.
    unsigned level(const std::string& reg) const {
        std::uint32_t v = 0;
        return cga_current_interface()->get_enum_data(atom(reg), LEVEL, &v) ? v : 0;
    }
    // The inverse of name(): 11 is the length of "top|frozen|", so top|frozen|top|u gives back
    // top|u.
    std::string reg_name(const CDB_ATOM_NODE* a) const {
        const std::string n = a->get_string_hpath();
        return n.rfind("top|frozen|", 0) == 0 ? n.substr(11) : n;
    }
    // The groups as {first register's group id: sorted names}.
    std::map<unsigned, NAMES> groups() {
        // Names are sorted because the order of registers within a group is not what the cases
        // test. On the way, each record is checked to carry the id of the group it is filed under.
        std::map<unsigned, NAMES> out;
        for (const auto& g : pass().get_groups()) {
            NAMES& names = out[g.first];
            for (const TBFF_REGISTER_INFO& r : g.second) {
                EXPECT_EQ(g.first, r.group);
                names.push_back(reg_name(r.atom));
            }
            std::sort(names.begin(), names.end());
        }
        return out;
    }
    NAMES names(const std::vector<TBFF_REGISTER_INFO>& records) const {
        NAMES out;
        for (const TBFF_REGISTER_INFO& r : records) out.push_back(reg_name(r.atom));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Trailing newlines are cut so that whole lines can be compared with plain text. The lines are
    // those collected so far, which is why a caller interested in one step has to remember where
    // it began.
    NAMES trace() const {
        NAMES out;
        for (std::string line : suite_test::debug_lines("FDRGN")) {
            while (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    bool traced(const std::string& line) const { return fdrgn_test::count(trace(), line) > 0; }

    std::uint32_t m_gclk = 0, m_re_multi = 0, m_re_single = 0, m_below_multi = 0, m_below_single = 0;
    // Indexed as [x][k], with x from 1 to 3. Row 0 stays unused because no LAB stands at x = 0.
    std::uint32_t m_mux[4][4] = {};
    std::vector<REG> m_regs;
    int m_builds = 0;
    // Both are keyed by the short register name. m_group_of has no entry for a register without a
    // pulse source, and at() then throws instead of giving a wrong id.
    std::map<std::string, int> m_group_of, m_sink_of;
    std::unique_ptr<TBFF_OPTIMIZATION_BR> m_pass;
};

TEST_F(TBFF_GROUPS, PulseSourceIsTheFirstPulseMuxOrAKind282AboveSeveralFanIns) {
    // One register for each kind of route. The first two have a pulse source. The other two reach
    // the global clock without passing one.
    build({{"top|a", PMUX, 2, 3}, {"top|b", LAB_RE_MULTI}, {"top|c", LAB_RE_SINGLE}, {"top|d", GCLK_ONLY}});
    struct CASE {
        const char* reg;
        bool found;
        unsigned kind;
        std::uint32_t element;
    };
    const CASE cases[] = {
        {"top|a", true, 0, m_mux[2][3]},
        {"top|b", true, 1, m_re_multi},
        {"top|c", false, 0, 0},
        {"top|d", false, 0, 0},
    };
    for (const CASE& c : cases) {
        // Preset to 9, which is neither of the expected kinds 0 and 1, so a call that forgets to
        // write the result is noticed.
        unsigned kind = 9, element = 0;
        const int source = pass().find_pulse_source(m_sink_of.at(c.reg), &kind, &element);
        // When nothing is found only the return value is checked. The two output arguments are not
        // looked at.
        if (!c.found) {
            EXPECT_EQ(-1, source) << c.reg;
            continue;
        }
        EXPECT_EQ(m_group_of.at(c.reg), source) << c.reg;
        EXPECT_EQ(c.kind, kind) << c.reg;
        // The element comes back with its top bit set: element 5 would be returned as 0x80000005.
        // The same form is used for atom locations further down.
        EXPECT_EQ(c.element | 0x80000000u, element) << c.reg;
    }
}

// ---- collection -------------------------------------------------------------------

TEST_F(TBFF_GROUPS, GroupsMergePerRoutingBlockUnlessLeftOut) {
    // fix_up lists registers whose level must change to match their block, levels gives the level
    // of a named register's group, and lines holds trace lines that must each appear exactly once.
    struct CASE {
        const char* what;
        std::vector<REG> regs;
        bool skip_partly_used, partial_recompile;
        std::vector<NAMES> groups;  // each sorted; in any order
        NAMES fix_up;
        std::map<std::string, unsigned> levels;  // of a register's group
        NAMES lines;
    };
    // In the first case the merged group takes the id of top|a on mux 2, although muxes 0 and 1
    // are in the block too. In the last case the frozen top|u fixes level 1 for its block: top|q
    // and top|r at level 2 are queued for fix-up, top|p at 1 is not, and the whole block stays out
    // of the groups to optimise.
    const std::vector<CASE> cases = {
        {"all four muxes of a block: one group under the first",
         {{"top|a", PMUX, 1, 2, 1}, {"top|b", PMUX, 1, 0, 1}, {"top|c", PMUX, 1, 1, 1}, {"top|d", PMUX, 1, 3, 1}},
         false, false, {{"top|a", "top|b", "top|c", "top|d"}}, {}, {{"top|a", 1}},
         {"TBFF: LAB_X1Y0 routing top level block is processed, put all velp registers under pmux @top|a",
          "TBFF: found 1 pmux groups to set pulse width"}},
        {"three of four muxes: still merged",
         {{"top|a", PMUX, 1, 0}, {"top|b", PMUX, 1, 1}, {"top|c", PMUX, 1, 3}}, false, false,
         {{"top|a", "top|b", "top|c"}}, {}, {{"top|a", 0}},
         {"TBFF: LAB_X1Y0 routing top level block contains 4 PMUX, found 3 used",
          "TBFF: LAB_X1Y0 routing top level block is processed, put all velp registers under pmux @top|a"}},
        {"three of four muxes with the skip setting: left out",
         {{"top|a", PMUX, 1, 0}, {"top|b", PMUX, 1, 1}, {"top|c", PMUX, 1, 3}, {"top|e", LAB_RE_MULTI}}, true, false,
         {{"top|e"}}, {}, {},
         {"TBFF: LAB_X1Y0 routing top level block contains 4 PMUX, found 3 used",
          "TBFF: LAB_X1Y0 routing top level block is skipped for pulse width change"}},
        {"partial recompile: only kind-282 groups stay",
         {{"top|a", PMUX, 1, 0}, {"top|b", PMUX, 2, 0}, {"top|e", LAB_RE_MULTI, 1, 0, 2}, {"top|f", LAB_RE_MULTI, 1, 0, 2}},
         false, true, {{"top|e", "top|f"}}, {}, {{"top|e", 2}},
         {"TBFF: Skipping all routing top level block because this is a partial recompile design",
          "TBFF: LAB_X1Y0 routing top level block is skipped for pulse width change",
          "TBFF: LAB_X2Y0 routing top level block is skipped for pulse width change"}},
        {"kind-282 groups never join a block",
         {{"top|e", LAB_RE_MULTI}, {"top|a", PMUX, 2, 0}, {"top|b", PMUX, 2, 1}, {"top|c", PMUX, 2, 2},
          {"top|d", PMUX, 2, 3}},
         false, false, {{"top|e"}, {"top|a", "top|b", "top|c", "top|d"}}, {}, {}, {}},
        {"an unmodifiable register first: the group's later registers are skipped",
         {{"top|u", LAB_RE_MULTI, 1, 0, 1, false}, {"top|m", LAB_RE_MULTI, 1, 0, 1}, {"top|a", PMUX, 2, 0}}, false,
         false, {{"top|a"}}, {}, {},
         {"TBFF: found unmodifiable atom", "TBFF: atom belongs to an unmodifiable pmux group"}},
        {"an unmodifiable register after modifiable ones takes the group out",
         {{"top|m", LAB_RE_MULTI, 1, 0, 1}, {"top|u", LAB_RE_MULTI, 1, 0, 1, false}, {"top|n", LAB_RE_MULTI, 1, 0, 1},
          {"top|a", PMUX, 2, 0}},
         false, false, {{"top|a"}}, {}, {},
         {"TBFF: found unmodifiable atom", "TBFF: atom belongs to an unmodifiable pmux group"}},
        {"a block with an unmodifiable group: other levels aligned to it, the block left out",
         {{"top|u", PMUX, 3, 0, 1, false}, {"top|p", PMUX, 3, 1, 1}, {"top|q", PMUX, 3, 2, 2}, {"top|r", PMUX, 3, 2, 2},
          {"top|a", PMUX, 1, 0, 2}},
         false, false, {{"top|a"}}, {"top|q", "top|r"}, {{"top|p", 1}, {"top|q", 1}, {"top|a", 2}},
         {"TBFF: LAB_X3Y0 routing top level block contains unmodifiable PMUX group with pulse width 1",
          "TBFF: LAB_X3Y0 routing top level block is skipped for pulse width change"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before build(), which leaves these globals alone when it replaces the world.
        g_fdrgn_debug_tbff_optimization = true;
        g_fdrgn_tbff_skip_routing_top_level_block = c.skip_partly_used;
        build(c.regs);
        // Must stay in scope across the collection below, which is the step that depends on it.
        SETTINGS_SCOPE partial({{"suite_partial_recompile", c.partial_recompile ? "on" : "off"}});
        // Lines already in the trace at this point are not part of the collection, so only what
        // follows the mark is searched.
        const std::size_t mark = trace().size();
        pass().collect_pmux_group_pulse_widths();

        std::vector<NAMES> got;
        // The ids are dropped and both lists sorted, so the comparison depends on which registers
        // are together and not on routing node numbers.
        for (const auto& g : groups()) got.push_back(g.second);
        std::vector<NAMES> want = c.groups;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got);
        EXPECT_EQ(c.fix_up, names(pass().get_fix_up_registers()));
        for (const auto& l : c.levels) {
            // Levels are stored per group id, so the register named in the case must be the one
            // whose node gave the merged group its id.
            const auto found = pass().get_group_levels().find(static_cast<unsigned>(m_group_of.at(l.first)));
            ASSERT_TRUE(found != pass().get_group_levels().end()) << l.first;
            EXPECT_EQ(l.second, found->second) << l.first;
        }
        const NAMES all = trace();
        const NAMES lines(all.begin() + static_cast<long>(mark), all.end());
        for (std::string line : c.lines) {
            // "@reg": the group id of that register.
            const std::size_t at = line.find('@');
            // Routing node ids are known only after the build, so the table writes @top|a and the
            // number is filled in here.
            if (at != std::string::npos) line = line.substr(0, at) + std::to_string(m_group_of.at(line.substr(at + 1)));
            // Exactly one occurrence is required. In the case with top|m, top|u and top|n, the
            // message about belonging to an unmodifiable group comes once, for the register that
            // follows the frozen one.
            EXPECT_EQ(1, fdrgn_test::count(lines, line)) << line << "\n" << testing::PrintToString(lines);
        }
        m_pass.reset();
    }
}

TEST_F(TBFF_GROUPS, DesignStatesThePassCannotHandleAreInternalErrors) {
    struct CASE {
        const char* what;
        std::vector<REG> regs;
        const char* error;
    };
    // The expected error is the text of the condition that fails. Levels must agree within a group
    // and among the unmodifiable groups of one block, may not exceed 2, and each register must
    // have a routed clock with a pulse source on its way.
    const std::vector<CASE> cases = {
        {"two levels in one group", {{"top|a", PMUX, 1, 0, 1}, {"top|b", PMUX, 1, 0, 2}},
         "existing_pulse == insert.first.value()"},
        {"two levels in one unmodifiable group",
         {{"top|a", PMUX, 1, 0, 1, false}, {"top|b", PMUX, 1, 0, 2, false}}, "insert.first.value() == existing_pulse"},
        {"two levels in the unmodifiable groups of a block",
         {{"top|a", PMUX, 1, 0, 1, false}, {"top|b", PMUX, 1, 1, 2, false}},
         "unmodifiable_pw == unmodifiable_found.value()"},
        {"a level beyond the widest", {{"top|a", PMUX, 1, 0, 3}},
         "existing_pulse <= TDC_PULSE_WIDTH_ENUM::TDC_PULSE_WIDTH_2"},
        {"an unrouted clock", {{"top|a", UNROUTED}}, "re_id != KGL::INVALID_ID"},
        {"no pulse source on the clock", {{"top|a", GCLK_ONLY}}, "pmux_re_id != KGL::INVALID_ID"},
        {"a kind-282 element above a single fan-in only", {{"top|a", LAB_RE_SINGLE}}, "pmux_re_id != KGL::INVALID_ID"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.regs);
        // The design is built outside the macro, so an error counts only if the collection itself
        // raises it.
        EXPECT_INTERNAL_ERROR_IN(pass().collect_pmux_group_pulse_widths(), c.error, "FDRGN");
        m_pass.reset();
    }
}

// ---- writing levels ---------------------------------------------------------------

// Each port-map mode in a process of its own: the pass reads the two
// settings once.
class TBFF_PORT_MAPS : public TBFF_GROUPS {
protected:
    // A revert of one group at level 2 (two registers) beside one at 0,
    // under the settings: what it asked of the fitter environment and the
    // delay annotator.
    NAMES revert(const std::vector<std::pair<std::string, std::string>>& settings) {
        // top|a and top|b share a mux at level 2 and have to be written. top|c is already at 0 in
        // another LAB and should show up in no call.
        build({{"top|a", PMUX, 1, 0, 2}, {"top|b", PMUX, 1, 0, 2}, {"top|c", PMUX, 2, 0, 0}});
        // Set before the pass is created and without a scope that would restore the value, which
        // fits tests that each have a process to themselves.
        for (const auto& setting : settings) cfg_set_value(setting.first.c_str(), setting.second.c_str());
        // The two registers of the group get two different locations, in line with the 2 passed to
        // the incremental run.
        atom("top|a")->set_location(m_mux[1][1] | 0x80000000u, DEV_ELEMENT_PULSE_MUX);
        atom("top|b")->set_location(m_mux[1][2] | 0x80000000u, DEV_ELEMENT_PULSE_MUX);
        // Moving the atoms changed the netlist, so the timing data is declared up to date again.
        // The recorded calls should then come from the revert alone.
        m_env->tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
        suite_test::clear_calls();
        pass().revert();
        EXPECT_EQ(0u, level("top|a"));
        EXPECT_EQ(0u, level("top|b"));
        // Rebuild calls are appended after the environment's calls, so the list shows the order
        // within each kind but not between the two.
        NAMES out = calls("FITCC_ENV::");
        for (const std::string& c : calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms")) out.push_back(c);
        return out;
    }
};

// Only the two registers whose level really changed are passed on.
const char* const REBUILT = "PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(true, {top|a, top|b}, {}, {}, {}, {})";

// No setting is given, so this is the default mode: an incremental run limited to the changed
// places.
TEST_F(TBFF_PORT_MAPS, IncrementalByTheRegistersLocations) {
    EXPECT_EQ(NAMES({"FITCC_ENV::enable_u2b2_routing(true)", "FITCC_ENV::run_u2b2(true, 2, 0, null, null, null)", REBUILT}),
              revert({}));
}

// With the incremental mode off, the run covers everything and no count of places is passed.
TEST_F(TBFF_PORT_MAPS, GlobalWithoutTaint) {
    EXPECT_EQ(NAMES({"FITCC_ENV::enable_u2b2_routing(true)", "FITCC_ENV::run_u2b2(false, 0, 0, null, null, null)", REBUILT}),
              revert({{"fdrgn_tbff_use_incr_u2b2", "off"}}));
}

// The taint setting adds one call that marks the netlist as modified, and it has to come before
// the global run.
TEST_F(TBFF_PORT_MAPS, GlobalWithTaint) {
    EXPECT_EQ(NAMES({"FITCC_ENV::enable_u2b2_routing(true)", "FITCC_ENV::indicate_that_atom_netlist_is_modified()",
                     "FITCC_ENV::run_u2b2(false, 0, 0, null, null, null)", REBUILT}),
              revert({{"fdrgn_tbff_use_incr_u2b2", "off"}, {"fdrgn_tbff_use_global_taint", "on"}}));
}

// top|e starts at level 2 and stays there because top|u, which cannot be modified, hangs below the
// same element. The other three registers sit in separate LABs and all end at 0.
TEST_F(TBFF_GROUPS, RevertReturnsEveryModifiableGroupToLevelZero) {
    for (const bool tightest : {true, false}) {
        SCOPED_TRACE(tightest ? "level 0 supported" : "level 0 times as 1");
        DEVICE_OPTIONS options;
        options.tightest = tightest;
        // One group per level, and one kept out by an unmodifiable register.
        build({{"top|a", PMUX, 1, 0, 0}, {"top|b", PMUX, 2, 0, 1}, {"top|c", PMUX, 3, 0, 2},
               {"top|e", LAB_RE_MULTI, 1, 0, 2}, {"top|u", LAB_RE_MULTI, 1, 0, 2, false}},
              options);
        suite_test::clear_calls();
        pass().revert();
        for (const char* r : {"top|a", "top|b", "top|c"}) EXPECT_EQ(0u, level(r)) << r;
        EXPECT_EQ(2u, level("top|e"));
        EXPECT_EQ(2u, level("top|u"));
        // Without the trait level 1 times as level 0: written without a rebuild.
        const NAMES rebuilt = calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms");
        // All changed registers go into one rebuild call instead of one call per group.
        ASSERT_EQ(1u, rebuilt.size());
        // top|b goes from 1 to 0. That changes its delays only when the device has the trait.
        // Otherwise the new level is still written, as checked above, but the register is left out
        // of the rebuild.
        EXPECT_EQ(tightest, rebuilt[0].find("top|b") != std::string::npos) << rebuilt[0];
        EXPECT_NE(std::string::npos, rebuilt[0].find("top|c")) << rebuilt[0];
        EXPECT_EQ(NAMES({"sta_create_empty_borrow_db(false)"}), calls("sta_create_empty_borrow_db"));
        m_pass.reset();
    }
}

TEST_F(TBFF_GROUPS, FixUpModeAlignsBlocksWithUnmodifiableGroupsOnly) {
    for (const bool fix_up : {true, false}) {
        SCOPED_TRACE(fix_up ? "fix-up on" : "fix-up off");
        g_fdrgn_tbff_fix_up_routing_pulse_width = fix_up;
        // top|u fixes level 1 for its block, so top|q has to come down from 2. top|a sits in a
        // block without a frozen register and must keep its 2 in both modes.
        build({{"top|u", PMUX, 3, 0, 1, false}, {"top|q", PMUX, 3, 1, 2}, {"top|a", PMUX, 1, 0, 2}});
        suite_test::clear_calls();
        // This pass is made directly and not through pass(), so the compile setting has to be
        // switched on here.
        SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
        TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY pass(m_env.get());
        pass.run();
        EXPECT_EQ(fix_up ? 1u : 2u, level("top|q"));
        EXPECT_EQ(2u, level("top|a"));
        // A rebuild is expected only when a level was changed.
        EXPECT_EQ(fix_up, !calls("PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms").empty());
        // The empty borrow database and the two state changes are expected in both modes, even
        // when no level is written.
        EXPECT_EQ(NAMES({"sta_create_empty_borrow_db(false)"}), calls("sta_create_empty_borrow_db"));
        EXPECT_EQ(NAMES({"STA_DB_MGR::set_borrow_analysis_state(1)", "STA_DB_MGR::set_borrow_analysis_state(2)"}),
                  calls("STA_DB_MGR::set_borrow_analysis_state"));
    }
}

// ---- level search -------------------------------------------------------------------

// The windows at 1_slow_900mv_100c with the default guardbands: widest
// pulse 138, 167 and 182 ps at levels 0, 1 and 2.
TEST_F(TBFF_GROUPS, GroupsOpenAsFarAsTheirRegistersHoldSlacksAllow) {
    // cur is the level all registers start from, and holds has one inner list per register with
    // its slack per corner.
    struct CASE {
        const char* what;
        int cur;
        bool tightest;
        std::vector<std::vector<int>> holds;  // per register of the group
        unsigned level;
    };
    // Opening a pulse uses up hold slack equal to the gain in its widest width. From 1 to 2 that
    // is 182 - 167 = 15, so 15 is enough and 14 is not. From 0 it is 29 to reach level 1 and 182 -
    // 138 = 44 to reach level 2, so 43 stops at 1. A worst slack of 30 therefore gives level 1. A
    // negative slack leaves the group at its present level, whatever the other registers have.
    const CASE cases[] = {
        {"at 1, margin below 182 - 167", 1, true, {{14}}, 1},
        {"at 1, margin for level 2", 1, true, {{15}}, 2},
        {"at 0, margin below 167 - 138", 0, true, {{28}}, 0},
        {"at 0, the same without level 0", 0, false, {{28}}, 1},
        {"at 0, margin for level 1", 0, true, {{43}}, 1},
        {"at 0, margin for level 2", 0, true, {{44}}, 2},
        {"a register failing hold keeps the group at 1", 1, true, {{500}, {-3}, {500}}, 1},
        {"a register failing hold keeps the group at 2", 2, true, {{-3}}, 2},
        {"no slack at all: widest", 0, true, {{}}, 2},
        {"the worst register decides", 0, true, {{500}, {30}, {200}}, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DEVICE_OPTIONS options;
        options.tightest = c.tightest;
        // All registers go on the same mux, so they form one group and must end at one common
        // level.
        std::vector<REG> regs;
        for (std::size_t i = 0; i < c.holds.size(); ++i)
            regs.push_back({"top|r" + std::to_string(i), PMUX, 1, 0, c.cur, true, c.holds[i]});
        build(regs, options);
        // These are set before pass() is first called for this design.
        g_fdrgn_debug_tbff_optimization = true;
        g_fdrgn_tbff_open_pulse_only = true;
        g_fdrgn_tbff_check_hold_violation = true;
        pass().run();
        for (const REG& r : regs) EXPECT_EQ(c.level, level(r.name)) << r.name;
        EXPECT_TRUE(traced("TBFF: pmux " + std::to_string(m_group_of.at("top|r0")) +
                           " group pulse width is set to level " + std::to_string(c.level)));
        // Open pulses only, and no check for new violations.
        EXPECT_FALSE(traced("TBFF: Done calculating optimal borrow values"));
        // The hold check was switched on above, yet the mode that only opens pulses does not run
        // it, so its message must be absent.
        EXPECT_FALSE(traced("TBFF: find 0 new hold violations after opening pulse width for time borrowing"));
        m_pass.reset();
    }
}

// A hand-made graph's analysis is given, its borrow too: the register's
// borrow b is put in the database. At level 2 its clock pin offers 144 ps
// (the level's narrowest pulse at 1_slow_900mv_100c); with the windows'
// narrowest pulses, 97, 125 and 139 ps, 103 is the least borrow that needs
// level 1 and 131 the least that needs level 2.
TEST_F(TBFF_GROUPS, GroupsTightenToTheLeastLevelThatGivesTheirBorrow) {
    // Each case starts at level 2, and level is where the group should end. A borrow of 0 means
    // that no entry is made in the database.
    struct CASE {
        const char* what;
        int borrow;  // 0: none
        bool tightest, skip_tightening;
        unsigned level;
    };
    // The limits agree with the widths above: 144 - 139 leaves 5 ps, so level 0 covers borrows up
    // to 97 + 5 = 102 and level 1 up to 125 + 5 = 130. Where level 0 is not supported, 102 ends at
    // level 1. With tightening skipped the group keeps level 2 although the same borrow would
    // allow less.
    const CASE cases[] = {
        {"borrow 131: stays at 2", 131, true, false, 2},
        {"borrow 130: level 1", 130, true, false, 1},
        {"borrow 103: level 1", 103, true, false, 1},
        {"borrow 102: level 0", 102, true, false, 0},
        {"borrow 102 without level 0", 102, false, false, 1},
        {"no borrow", 0, true, false, 0},
        {"tightening skipped", 102, true, true, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DEVICE_OPTIONS options;
        options.tightest = c.tightest;
        // A hold slack of 500 is far above the 44 ps between the widest pulses of levels 0 and 2,
        // so hold does not decide the result.
        build({{"top|r", PMUX, 1, 0, 2, true, {500}}}, options);
        if (c.borrow > 0) {
            TDB_CORNER_MANAGER* corners = TDB_CORNER_MANAGER::get();
            // The default options load a single timing model, so the front one is the only corner
            // that needs a borrow.
            const TDB_CORNER* corner = corners->get_internal_corner(corners->get_loaded_timing_models().front());
            // The borrow is entered at the register's data pin, the node for which build() made
            // the timing check.
            TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
            corners->get_current_borrow_db(corner)->set(
                tn->get_tdb_node_from_iterm(m_design->iterm("top|r", CDB_IPORT_D))->get_id(), c.borrow, c.borrow);
        }
        g_fdrgn_debug_tbff_optimization = true;
        g_fdrgn_tbff_skip_tightening_pulse = c.skip_tightening;
        g_fdrgn_tbff_check_hold_violation = true;
        pass().run();
        EXPECT_EQ(c.level, level("top|r"));
        EXPECT_TRUE(traced("TBFF: Done calculating optimal borrow values"));
        const std::string group = std::to_string(m_group_of.at("top|r"));
        // With tightening skipped, neither of the two messages is asked for, and the level check
        // above carries the case alone.
        if (!c.skip_tightening) {
            // A group that ends where it started is reported as staying. The "tightened" text is
            // for a real change.
            EXPECT_TRUE(traced(c.level == 2 ? "TBFF: pmux " + group + " group pulse width stays at level 2"
                                            : "TBFF: pmux " + group + " group pulse width is tightened to level " +
                                                  std::to_string(c.level)));
        }
        m_pass.reset();
    }
}

// ---- corners ------------------------------------------------------------------------

TEST_F(TBFF_GROUPS, HoldOnlyCornersAreWindowedForTheFullPassOnly) {
    DEVICE_OPTIONS options;
    DEV_TIMING_MODEL_INFO fast{1, 47, 900, -40};
    // Marks the second model as one that counts for hold alone, which is what separates the two
    // passes below.
    fast.hold_only = true;
    options.models = {{0, 1, 900, 100}, fast};
    build({{"top|a", PMUX, 1, 0}}, options);
    g_fdrgn_debug_tbff_optimization = true;
    // Creating the pass is enough to fill the pulse windows, one for each accepted corner. Nothing
    // has been run yet.
    EXPECT_EQ(2u, pass().get_pulse_values().size());
    EXPECT_TRUE(traced("TBFF: Analyzing 2 corners including hold-only corners"));
    // The second pass is created by hand, so it needs the compile setting that pass() would
    // otherwise supply.
    SETTINGS_SCOPE on({{"suite_timing_driven_compile", "on"}});
    TBFF_OPTIMIZATION_BR_LE_FIX_UP_ONLY fix_up(m_env.get());
    fix_up.run();
    // The fix-up pass leaves out the hold-only corner, so one of the two models remains.
    EXPECT_TRUE(traced("TBFF: Analyzing 1 corners"));
}

TEST_F(TBFF_GROUPS, ACornerOutsideThePulseTableEndsThePass) {
    // Each model differs in one field from a corner accepted elsewhere in these tests: 6 in place
    // of 1 in the second field of the slow one, and 50 in place of -40 in the last field of the
    // fast one.
    for (const DEV_TIMING_MODEL_INFO& model :
         {DEV_TIMING_MODEL_INFO{0, 6, 900, 100}, DEV_TIMING_MODEL_INFO{1, 47, 900, 50}}) {
        DEVICE_OPTIONS options;
        options.models = {model};
        build({{"top|a", PMUX, 1, 0}}, options);
        // The corner is rejected while the pass is being created, so the test calls neither the
        // collection nor run().
        EXPECT_INTERNAL_ERROR_IN(pass(), "Unexpected corner when computing optimal borrow values", "FDRGN");
        m_pass.reset();
    }
}

}  // namespace
