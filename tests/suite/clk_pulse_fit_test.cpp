// A clock through a clock-pulse atom on brisa_t1: the atom at its region's
// clock-pulse block, the clock's tree into the block's two inputs and the
// pulse output's tree on to a register. The independent fit check accepts
// it and gives each fault its line; the timing netlist times the register
// by the clock through the atom.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/io/fit_check.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_build.h"
#include "suite/timing/tdb_corner.h"

namespace {

using suite_test::DESIGN_BUILDER;

// Elements in m_pins and in extend's maps carry this bit. The maps compare raw values, so a gid
// without it would never match a tree element.
constexpr std::uint32_t BIT = 0x80000000u;

// Input 0 is the direct input (DIRECTIN) and input 1 the delay input (DELAYIN), the same order as
// the first two entries of m_pins.
std::uint32_t port_type(int input) { return cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE).inputs[input].port_type; }
std::uint32_t pulse_out_type() { return cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE).outputs[0].port_type; }

// Takes the first element mapped to the port and gives 0 when the port has none, so callers check
// for 0 before they route from or to it.
std::uint32_t pin_of(const CDB_ATOM_LOGICAL_PORT& port) {
    const U2B2_PORT_MAP_RANGE range = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->get(port, true);
    return range.begin() == range.end() ? 0 : U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin());
}

// The clock enters at the pad, passes the clock-pulse atom cp and clocks r.
DESIGN_BUILDER pulsed_clock() {
    DESIGN_BUILDER b("brisa_t1");
    b.io_in("clk").atom(CDB_ATOM_KIND::CLK_PULSE, "cp").ff("r");
    // One pad output feeds both inputs, so the clock net has two sinks and its tree must branch or
    // share elements. The pulse net has the register's clock as its only sink.
    b.connect("clk~input", CDB_OPORT_O, 0, "cp", port_type(0))
        .connect("clk~input", CDB_OPORT_O, 0, "cp", port_type(1))
        .connect("cp", pulse_out_type(), 0, "r", CDB_IPORT_CLK);
    // cp gets no location here. Its block is looked up on the device, which fit() can do only once
    // the design is open and the bundle is loaded.
    b.place("clk~input", "X1Y0N13").place("r", "X1Y1N1");
    return b;
}

class ClkPulseFitTest : public suite_test::FIT_ENV_TEST {
protected:
    const DEV_DEVICE* device() const { return DMGR_UTILITY::get_current_device(); }
    const DYGR_ROUTE_INFO* route() const { return device()->get_route_info(); }
    // The clock-pulse block of the region holding (x, y): its place gid and
    // its elements (direct input, delay input, output).
    DEV_GID block_at(int x, int y, std::uint32_t elements[3]) const {
        // Takes the first pulse output whose region is also the region of (x, y). When none
        // matches, elements stays unwritten and the illegal id is returned.
        for (DEV_GID out : route()->gids(DEV_ELEMENT_CLK_PULSE_OUTPUT)) {
            const DYGR_ROUTE_ELEMENT* e = route()->get_route_element(out);
            const int region =
                device()->get_place_info()->get_clock_region_info()->find_region(7, e->get_x(), e->get_y());
            if (region != device()->get_place_info()->get_clock_region_info()->find_region(7, x, y)) continue;
            // Both inputs sit at the output's own coordinates and differ only in the last index, 0
            // for direct and 1 for delay.
            elements[0] = route()->get_gid(DEV_ELEMENT_CLK_PULSE_INPUT, e->get_x(), e->get_y(), 0, 0) | BIT;
            elements[1] = route()->get_gid(DEV_ELEMENT_CLK_PULSE_INPUT, e->get_x(), e->get_y(), 0, 1) | BIT;
            elements[2] = out | BIT;
            // The lookup takes the gid as the device listed it, without BIT.
            return route()->get_blc_place_block_gid(out);
        }
        return DEV_ILLEGAL_GLOBAL_ID;
    }
    // Hangs a shortest path from the tree's elements to target under the
    // tree, and sink under target.
    void extend(CDB_RE_ROUTING_MODIFIER& mod, std::map<std::uint32_t, int>& node_of, std::uint32_t target,
                CDB_ATOM_ITERM* sink) {
        // Maps each reached element to the one it was reached from. The tree's own elements map to
        // themselves and all start in the queue, so the search grows from the whole tree at once.
        std::map<std::uint32_t, std::uint32_t> from;
        std::deque<std::uint32_t> queue;
        for (const auto& [gid, node] : node_of) {
            from[gid] = gid;
            queue.push_back(gid);
        }
        // A target already in the tree ends the search before its first step.
        while (!queue.empty() && !from.count(target)) {
            const std::uint32_t g = queue.front();
            queue.pop_front();
            for (auto it = route()->begin_fanout_gids(g); it != route()->end_fanout_gids(g); ++it) {
                const std::uint32_t next = (*it).target | BIT;
                // emplace keeps the first predecessor and fails for an element seen before. So
                // each element is queued once, and the path found has the fewest steps.
                if (from.emplace(next, g).second) queue.push_back(next);
            }
        }
        // A failure returns from extend before a node is added, leaving the tree as it was.
        ASSERT_TRUE(from.count(target)) << cdb_terminal_label(sink);
        std::vector<std::uint32_t> path;
        // Walks back from target and stops at the first tree element, which is left out. With A in
        // the tree, from[T] = B and from[B] = A, path becomes B, T.
        for (std::uint32_t g = target; !node_of.count(g); g = from[g]) path.insert(path.begin(), g);
        // The node to hang the path on: the tree element before the path's first step, or target's
        // own node when the path is empty.
        int at = node_of[path.empty() ? target : from[path.front()]];
        // New nodes go into node_of too, so a later call for the same net can branch from them
        // instead of adding an element twice.
        for (std::uint32_t g : path) at = node_of[g] = mod.append_child(at, g);
        mod.insert_sink(at, sink);
    }
    // Places cp at its block and routes both nets through the block.
    void fit() {
        open(pulsed_clock());
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), "brisa_t1"));
        m_block = block_at(1, 1, m_pins);
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, m_block);
        // The location has to be set before the prefit below runs on the design.
        m_design->atom("cp")->set_location(m_block, 0);
        ASSERT_TRUE(m_env->run_u2b2_prefit());
        m_routing = m_env->get_chip_db_entry()->get_routing();
        m_routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
        CDB_RE_ROUTING_MODIFIER mod(*m_routing, "test");
        CDB_ATOM_OTERM* clk = m_design->oterm("clk~input", CDB_OPORT_O);
        const std::uint32_t clk_pin = pin_of(clk->get_logical_port());
        ASSERT_NE(0u, clk_pin);
        // The tree starts as the source node with the pad's output element as its child. Both
        // extend calls share this map, so the second input's path may leave from the first one's.
        std::map<std::uint32_t, int> clock{{clk_pin, mod.append_child(mod.insert_source(clk), clk_pin)}};
        extend(mod, clock, m_pins[0], m_design->iterm("cp", port_type(0)));
        extend(mod, clock, m_pins[1], m_design->iterm("cp", port_type(1)));
        CDB_ATOM_OTERM* pulse = m_design->oterm("cp", pulse_out_type());
        // The pulse net is a tree of its own, rooted at cp's output, and starts at the block's
        // output element.
        std::map<std::uint32_t, int> pulsed{{m_pins[2], mod.append_child(mod.insert_source(pulse), m_pins[2])}};
        const std::uint32_t clock_pin = pin_of(m_design->iterm("r", CDB_IPORT_CLK)->get_logical_port());
        ASSERT_NE(0u, clock_pin);
        extend(mod, pulsed, clock_pin, m_design->iterm("r", CDB_IPORT_CLK));
    }
    // The verdict is read from the report alone: an empty string means the check found nothing to
    // say.
    std::string check() const {
        std::string report;
        suite::check_open_fit(true, &report);
        return report;
    }
    int sink_node(const std::string& atom, std::uint32_t port) const {
        CDB_ATOM_ITERM* t = m_design->iterm(atom, port);
        return m_routing->find_sink(t, t->get_logical_port());
    }

    // Taken from the chip database entry on every fit(), so it is valid only until the environment
    // is torn down.
    CDB_RE_ROUTING* m_routing = nullptr;
    DEV_GID m_block = DEV_ILLEGAL_GLOBAL_ID;
    // Direct input, delay input and output of the block, in that order, each with BIT set.
    std::uint32_t m_pins[3] = {};
};

TEST_F(ClkPulseFitTest, TheCheckAcceptsAClockThroughTheBlock) {
    fit();
    EXPECT_EQ("", check());
}

TEST_F(ClkPulseFitTest, EachFaultGivesItsLine) {
    struct CASE {
        // Names the case in the failure message only; line is the text looked for in the report.
        const char* fault;
        std::function<void()> make;
        const char* line;
    };
    // The input's sink moved under the other input's pin.
    const auto swap_sink = [this](int input) {
        CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
        // Read while the other sink is still in place. For input 0 this is the node above the
        // DELAYIN sink, and DIRECTIN is then hung there as well.
        const int other_pin = m_routing->parent(sink_node("cp", port_type(1 - input)));
        mod.erase_leaf(sink_node("cp", port_type(input)));
        mod.insert_sink(other_pin, m_design->iterm("cp", port_type(input)));
    };
    // The lambdas read m_design and m_routing when called, not when the list is built, so they may
    // be written before the first fit(). Expected lines without a newline stop before the part
    // that depends on the element.
    const std::vector<CASE> cases = {
        {"unplaced", [this] { m_design->atom("cp")->clear_location(); },
         "memory: clock-pulse atom cp is not at a clock-pulse block\n"},
        {"at a block of no clock-pulse block",
         [this] { m_design->atom("cp")->set_location(device()->get_place_info()->get_block_at(1, 1), 0); },
         "memory: clock-pulse atom cp is not at a clock-pulse block\n"},
        {"the direct input at the delay pin", [&] { swap_sink(0); },
         "memory: net clk~input.O[0] reaches cp.DIRECTIN[0] from CLK_PULSE_INPUT_"},
        {"the delay input at the direct pin", [&] { swap_sink(1); },
         "memory: net clk~input.O[0] reaches cp.DELAYIN[0] from CLK_PULSE_INPUT_"},
        {"an input not reached",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             // Only the sink goes; the delay pin's element stays in the tree, so the net reaches
             // the pin but not the terminal.
             mod.erase_leaf(sink_node("cp", port_type(1)));
         },
         "memory: net clk~input.O[0] does not reach cp.DELAYIN[0]\n"},
        {"the pulse leaving by another element",
         [this] {
             // The pulse tree starts at the element under the output instead.
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             CDB_ATOM_OTERM* pulse = m_design->oterm("cp", pulse_out_type());
             const int root = m_routing->find_source_node(pulse, pulse->get_logical_port());
             const int out = m_routing->first_child(root);
             // The subtree has to move first, since out can be erased only as a leaf. A chain
             // root, out, A becomes root, A, and A is then the first element after the source.
             mod.move_tree_under(root, m_routing->first_child(out));
             mod.erase_leaf(out);
         },
         " leaves its source by SCLKMUX_RE_"},
        {"no pulse tree",
         [this] {
             CDB_RE_ROUTING_MODIFIER mod(*m_routing, "fault");
             mod.erase(m_design->oterm("cp", pulse_out_type()));
         },
         "memory: net cp.PULSEOUT[0] has no routing tree\n"},
    };
    // Each case damages the placement or the routing, so each starts from a newly built fit.
    for (const CASE& c : cases) {
        fit();
        c.make();
        const std::string report = check();
        EXPECT_NE(std::string::npos, report.find(c.line)) << c.fault << ":\n" << report;
        TearDown();
        // Leaves a live environment for the next case and, after the last one, for the TearDown
        // that the test framework calls itself.
        SetUp();
    }
}

// Arcs from both inputs to the pulse output; the register's clock is the
// clock entering the atom.
TEST_F(ClkPulseFitTest, TheTimingNetlistTimesTheClockThroughTheAtom) {
    fit();
    const std::vector<TDB_TIMING_MODEL> corners = TDB_CORNER_MANAGER::get()->get_loaded_timing_models();
    const TDB_BUILT_NETLIST built = suite::tdb_build_timing_netlist(*m_design->top(), m_routing, *device(), corners);
    const TDB_NETLIST& tn = *built.netlist;
    const int out = built.node_of(m_design->oterm("cp", pulse_out_type()));
    ASSERT_GE(out, 0);
    for (int input : {0, 1}) {
        const int in = built.node_of(m_design->iterm("cp", port_type(input)));
        ASSERT_GE(in, 0);
        // Stays -1 when no edge leads from this input to the output. The fanout edges form a
        // linked list that ends at a negative index.
        int arc = -1;
        for (int e = tn.first_fanout(in); e >= 0; e = tn.get_edge(e)->next_fanout)
            if (tn.get_edge(e)->dst_node == out) arc = e;
        ASSERT_GE(arc, 0) << input;
        EXPECT_EQ(TDB_NETLIST::CELL_ARC, TDB_NETLIST::edge_kind(tn.get_edge(arc)->flags));
    }
    STA_CONSTRAINTS constraints;
    std::string error;
    // Defines a clock named clk with period 5 on the input port, the only clock the constraints
    // give.
    ASSERT_TRUE(suite::sta_read_constraints("create_clock -name clk -period 5 [get_ports clk]\n", "t.sdc",
                                            &constraints, &error))
        << error;
    const STA_RESULT r = suite::sta_analyze(built, *m_design->top(), constraints);
    // Indexes the clocks by the register's clock terminal; a negative value would mean that no
    // clock reaches it through the atom.
    const int clock = r.clock_of_node[built.node_of(m_design->iterm("r", CDB_IPORT_CLK))];
    ASSERT_GE(clock, 0);
    EXPECT_EQ("clk", r.clocks[static_cast<std::size_t>(clock)].name);
    // The clock must be the one from create_clock, not one the analysis supplied itself.
    EXPECT_FALSE(r.clocks[static_cast<std::size_t>(clock)].implicit);
}

}  // namespace
