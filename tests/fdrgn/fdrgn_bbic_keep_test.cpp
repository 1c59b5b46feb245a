// Fast preservation keep sets: the cone walks, the keep strategies, the
// expansion passes and the determination over nested partitions.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_bbic.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/suite_test.h"

namespace {

using fdrgn_test::count_fdrgn_debug;

int count_prefix(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : suite_test::debug_lines("FDRGN"))
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Lines of FDRGN printed since the mark (debug lines outlive a design).
std::size_t mark() { return suite_test::debug_lines("FDRGN").size(); }
int count_since(std::size_t from, const std::string& line) {
    const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
    return static_cast<int>(std::count(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(), line));
}
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using NAMES = std::set<std::string>;

NAMES names_of(const BBIC_KEEP_SET& keep) {
    NAMES out;
    for (const CDB_ATOM_NODE* a : keep.atoms) out.insert(a->get_string_hpath());
    return out;
}

class BBIC_KEEP : public fdrgn_test::RUN_TEST {
protected:
    // The fitter flow has made the device and the atom-to-cluster
    // interface by then.
    void open_design(DESIGN_BUILDER&& b) { open_design(b); }
    void open_design(DESIGN_BUILDER& b) {
        fdrgn_test::RUN_TEST::open_design(b);
        ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_s1"));
        (void)A2C_INTERFACE::get_or_create_instance();
    }
    KHD_DESIGN* design() const { return KHD_ROOT::get()->get_design(); }
    KHD_PARTITION* partition(const std::string& name) const { return design()->find_partition(name); }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    BBIC_KEEP_SET keep_of(const std::vector<std::string>& names) const {
        BBIC_KEEP_SET keep;
        for (const std::string& n : names) keep.atoms.insert(atom(n));
        return keep;
    }
    BBIC_PARTITION_SET select(const std::vector<std::string>& names) const {
        BBIC_PARTITION_SET selected(60);
        for (const std::string& n : names) selected.insert(partition(n));
        return selected;
    }
};

// Pin x -> a -> b -> register r -> c; k drives a's global DATAB.
DESIGN_BUILDER cone_design() {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x").lcell("top|k").lcell("top|a").lcell("top|b").ff("top|r").lcell("top|c");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|k", CDB_OPORT_COMBOUT, 0, "top|a", CDB_IPORT_DATAB)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|r", CDB_OPORT_Q, 0, "top|c", CDB_IPORT_DATAA);
    return b;
}

// End points are kept but not walked or counted, atoms kept before stop the
// walk, global inputs are followed by the fan-in walk and skipped by the
// fan-out walk.
TEST_F(BBIC_KEEP, ConeWalks) {
    open_design(cone_design());
    m_design.iterm("top|a", CDB_IPORT_DATAB)->set_global(CDB_GLOBAL_GCLK);
    struct CASE {
        const char* name;
        bool fanin;
        std::string start;
        std::vector<std::string> before;
        NAMES after;
        unsigned count;
    };
    const std::vector<CASE> cases = {
        {"fan-in stops at a register", true, "top|c", {}, {"top|c", "top|r"}, 1},
        {"fan-in follows the global input", true, "top|b", {},
         {"top|b", "top|a", "top|k", "top|x~input", "top|x"}, 5},
        {"fan-in stops at atoms kept before", true, "top|b", {"top|a"}, {"top|b", "top|a"}, 1},
        {"fan-out keeps the register uncounted", false, "top|a", {}, {"top|a", "top|b", "top|r"}, 2},
        {"fan-out skips the global load", false, "top|k", {}, {"top|k"}, 1},
        {"fan-out from a register walks on", false, "top|r", {}, {"top|r", "top|c"}, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        BBIC_KEEP_SET keep = keep_of(c.before);
        const unsigned count =
            c.fanin ? bbic_keep_fanin_cone(atom(c.start), keep) : bbic_keep_fanout_cone(atom(c.start), keep);
        EXPECT_EQ(c.after, names_of(keep));
        EXPECT_EQ(c.count, count);
    }
}

// A chain far longer than a call stack holds one frame per atom for.
TEST_F(BBIC_KEEP, ConeWalksOverVeryLongChains) {
    open_design(DESIGN_BUILDER("duskar_s1"));
    CDB_ATOM_NETLIST* netlist = m_design.top();
    constexpr unsigned length = 300000;
    std::vector<CDB_ATOM_NODE*> chain;
    chain.reserve(length);
    for (unsigned i = 0; i < length; ++i) {
        CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::LCELL, netlist);
        netlist->add_node(cell);
        if (!chain.empty())
            chain.back()->get_output_term_by_type(CDB_OPORT_COMBOUT, 0)->insert_fanout(
                cell->get_input_term_by_type(CDB_IPORT_DATAA, 0));
        chain.push_back(cell);
    }
    BBIC_KEEP_SET fanin;
    EXPECT_EQ(length, bbic_keep_fanin_cone(chain.back(), fanin));
    EXPECT_EQ(length, fanin.atoms.size());
    BBIC_KEEP_SET fanout;
    EXPECT_EQ(length, bbic_keep_fanout_cone(chain.front(), fanout));
    EXPECT_EQ(length, fanout.atoms.size());
    // Across the hierarchy: the same walk through the netlist map.
    BBIC_KEEP_SET across;
    const BBIC_NETLIST_KEEP_SETS map{{netlist, &across}};
    EXPECT_EQ(length, bbic_keep_fanin_across_partitions(chain.back(), map));
    EXPECT_EQ(length, across.atoms.size());
}

// Partition A: input port i -> l -> m -> register r -> output port o, and an
// unconnected cell u.
DESIGN_BUILDER strategy_design() {
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|t").lcell("top|s");
    b.box("top|a", {{"i", true}, {"o", false}}, false).lcell("top|a|l").lcell("top|a|m").ff("top|a|r").lcell("top|a|u");
    b.connect("top|t", CDB_OPORT_COMBOUT, 0, "top|a", CDB_IPORT_D, 0)
        .connect("top|a", CDB_OPORT_PORTOUT, 1, "top|s", CDB_IPORT_DATAA)
        .connect("top|a|i", CDB_OPORT_PORTOUT, 0, "top|a|l", CDB_IPORT_DATAA)
        .connect("top|a|l", CDB_OPORT_COMBOUT, 0, "top|a|m", CDB_IPORT_DATAA)
        .connect("top|a|m", CDB_OPORT_COMBOUT, 0, "top|a|r", CDB_IPORT_D)
        .connect("top|a|r", CDB_OPORT_Q, 0, "top|a|o", CDB_IPORT_D);
    b.partition("A", "top|a").preserved_top();
    return b;
}

// Boundary nodes win over boundary registers; with both off only the ports
// stay, and ports are not counted.
TEST_F(BBIC_KEEP, StrategyPrecedence) {
    struct CASE {
        const char* name;
        std::string node, reg;
        NAMES kept;
        std::string strategy_line, after_line;
    };
    const std::vector<CASE> cases = {
        {"boundary registers", "off", "on", {"top|a|i", "top|a|l", "top|a|m", "top|a|r", "top|a|o"},
         ".. BBIC to only keep nodes up to first registers",
         "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(4) ==> KEEPING (3 = 75.00%)"},
        {"boundary nodes first", "on", "on", {"top|a|i", "top|a|l", "top|a|r", "top|a|o"},
         ".. BBIC to only keep first nodes",
         "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(4) ==> KEEPING (2 = 50.00%)"},
        {"remove all", "off", "off", {"top|a|i", "top|a|o"},
         ".. BBIC to only remove all nodes in netlist (except bp of course)",
         "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(4) ==> KEEPING (0 = 0.00%)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        open_design(strategy_design());
        SETTINGS_SCOPE settings{{"bbic_keep_to_boundary_node", c.node}, {"bbic_keep_to_boundary_reg", c.reg}};
        const std::size_t from = mark();
        BBIC_KEEP_SET keep;
        bbic_blackboxify(partition("A"), partition("A")->get_netlist(), keep);
        EXPECT_EQ(c.kept, names_of(keep));
        EXPECT_EQ(1, count_since(from, c.strategy_line));
        EXPECT_EQ(1, count_since(from, c.after_line));
        EXPECT_EQ(1, count_since(from, "BBIC stats @ Before Blackboxify: Netlist (top|a) atoms(4) ==> KEEPING (0 = 0.00%)"));
    }
}

// The record list prints counts above 1 only; a box starts both walks, each
// a record of its own. Box c behind l is reached first from i.
DESIGN_BUILDER records_design() {
    DESIGN_BUILDER b = strategy_design();
    b.box("top|a|c", {{"ci", true}}).connect("top|a|l", CDB_OPORT_COMBOUT, 0, "top|a|c", CDB_IPORT_D, 0);
    return b;
}

TEST_F(BBIC_KEEP, BoundaryRegisterRecords) {
    open_design(records_design());
    BBIC_KEEP_SET keep;
    fdrgn_get_all_nodes_to_boundary_registers(partition("A")->get_netlist(), keep);
    EXPECT_EQ(1, count_fdrgn_debug(".... input port(top|a|i) led to 4 keep nodes"));
    EXPECT_EQ(0, count_prefix(".... output port("));
    EXPECT_TRUE(keep.atoms.find(atom("top|a|c")) != keep.atoms.end());
}

TEST_F(BBIC_KEEP, ShowAllKeepNodeRecords) {
    SETTINGS_SCOPE settings{{"bbic_show_all_keep_node_stat", "on"}};
    open_design(records_design());
    BBIC_KEEP_SET keep;
    fdrgn_get_all_nodes_to_boundary_registers(partition("A")->get_netlist(), keep);
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    EXPECT_TRUE(fdrgn_test::in_order(lines, {".... input port(top|a|i) led to 4 keep nodes",
                                             ".... output port(top|a|o) led to 1 keep nodes"}));
    EXPECT_EQ(2, count_fdrgn_debug(".... output port(top|a|c) led to 1 keep nodes"));
}

TEST_F(BBIC_KEEP, EmptyNetlistStatsAreFull) {
    DESIGN_BUILDER b("duskar_s1");
    b.box("top|e", {}, false).partition("E", "top|e").preserved_top();
    open_design(b);
    BBIC_KEEP_SET keep;
    bbic_print_keep_stats(partition("E")->get_netlist(), keep, "T");
    EXPECT_EQ(1, count_fdrgn_debug("BBIC stats @ T: Netlist (top|e) atoms(0) ==> KEEPING (0 = 100.00%)"));
}

// With hiding on, a port whose far side lies only in preserved logic (or in
// nothing) starts no walk.
TEST_F(BBIC_KEEP, HidePortsToPreservedLogic) {
    SETTINGS_SCOPE settings{{"bbic_hide_logic_to_preserved_partition", "on"}};
    DESIGN_BUILDER b = strategy_design();
    b.box("top|p", {{"pi", true}}, false).ff("top|p|q");
    open_design(b);
    m_design.top()->set_modifiable(false);
    BBIC_KEEP_SET keep;
    fdrgn_get_all_nodes_to_boundary_registers(partition("A")->get_netlist(), keep);
    EXPECT_EQ(NAMES{}, names_of(keep));
}

// Selected A in an unselected top: the strategy, the required atoms and
// the expansion cycles, with the summary lines.
TEST_F(BBIC_KEEP, DetermineKeepSets) {
    open_design(strategy_design());
    BBIC_KEEP_SETS sets = bbic_determine_keep_sets(select({"A"}));
    ASSERT_EQ(2U, sets.size());
    EXPECT_EQ(nullptr, sets[static_cast<std::size_t>(partition("root_partition")->get_id())]);
    const BBIC_KEEP_SET& a = *sets[static_cast<std::size_t>(partition("A")->get_id())];
    EXPECT_EQ((NAMES{"top|a|i", "top|a|l", "top|a|m", "top|a|r", "top|a|o"}), names_of(a));
    EXPECT_EQ(1, count_fdrgn_debug("add_required_nodes_to_keep_set[ A ] : 5 -> 5"));
    EXPECT_EQ(1, count_fdrgn_debug("KEEP partition A - cannot be completely removed due to 5 required nodes"));
    EXPECT_EQ(1, count_fdrgn_debug("BBIC completely removed 0 partitions (1 expansions performed)"));
}

TEST_F(BBIC_KEEP, ExpansionCycleSettings) {
    struct CASE {
        const char* name;
        std::string max, expand;
        std::string line;
        int hack_lines;
    };
    const std::vector<CASE> cases = {
        {"no expansion allowed", "0", "on", "BBIC completely removed 0 partitions (0 expansions performed)", 1},
        {"expansion off", "10", "off", "BBIC completely removed 0 partitions (0 expansions performed)", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        open_design(strategy_design());
        SETTINGS_SCOPE settings{{"fdrgn_bbic_max_expansions", c.max}, {"khd_bbic_expand_keep_set", c.expand}};
        const std::size_t from = mark();
        (void)bbic_determine_keep_sets(select({"A"}));
        EXPECT_EQ(1, count_since(from, c.line));
        EXPECT_EQ(c.hack_lines, count_since(from, "\tDescription: Fix fitter/u2b2 and remove ugly bbic_expand_keep_set."));
    }
}

// A partition with nothing to keep disappears; its empty keep set does not
// pull in anything.
TEST_F(BBIC_KEEP, CompletelyRemovedPartition) {
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|t").box("top|e", {}, false).lcell("top|e|l").gnd_driver("top|e|g");
    b.partition("E", "top|e").preserved_top();
    open_design(b);
    BBIC_KEEP_SETS sets = bbic_determine_keep_sets(select({"E"}));
    EXPECT_TRUE(sets[static_cast<std::size_t>(partition("E")->get_id())]->atoms.empty());
    EXPECT_EQ(1, count_fdrgn_debug("BBIC completely removes partition " +
                                   std::to_string(partition("E")->get_id()) + " (E)"));
    EXPECT_EQ(1, count_fdrgn_debug("BBIC completely removed 1 partitions (1 expansions performed)"));
}

// Top and A selected, C (unselected) inside A: the cones around C's box
// join A's and the top's keep sets; A gets no strategy.
TEST_F(BBIC_KEEP, UnselectedInsideSelected) {
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|t").box("top|a", {{"i", true}}, false).lcell("top|a|l").lcell("top|a|n");
    b.box("top|a|c", {{"ci", true}}, false).ff("top|a|c|q");
    b.connect("top|t", CDB_OPORT_COMBOUT, 0, "top|a", CDB_IPORT_D, 0)
        .connect("top|a|i", CDB_OPORT_PORTOUT, 0, "top|a|l", CDB_IPORT_DATAA)
        .connect("top|a|l", CDB_OPORT_COMBOUT, 0, "top|a|c", CDB_IPORT_D, 0)
        .connect("top|a|c|ci", CDB_OPORT_PORTOUT, 0, "top|a|c|q", CDB_IPORT_D);
    b.partition("A", "top|a").partition("C", "top|a|c").preserved_top();
    open_design(b);
    SETTINGS_SCOPE settings{{"khd_bbic_expand_keep_set", "off"}};
    BBIC_KEEP_SETS sets = bbic_determine_keep_sets(select({"root_partition", "A"}));
    EXPECT_EQ(1, count_fdrgn_debug("Update keep set for partition A for bbox C"));
    EXPECT_EQ(0, count_fdrgn_debug("BBIC stats @ Before Blackboxify: Netlist (top|a) atoms(4) ==> KEEPING (0 = 0.00%)"));
    EXPECT_EQ((NAMES{"top|a|c", "top|a|l"}), names_of(*sets[static_cast<std::size_t>(partition("A")->get_id())]));
    const NAMES top = names_of(*sets[static_cast<std::size_t>(partition("root_partition")->get_id())]);
    EXPECT_EQ(1U, top.count("top|t"));
    EXPECT_EQ(1U, top.count("top|a"));  // A's black box: A keeps required atoms
    EXPECT_EQ(1, count_fdrgn_debug("KEEP partition A - cannot be completely removed due to 2 required nodes"));
}

// A keeping its registers is consistent. A keeping only its ports drops
// l (driven from the top) and r (driving the top) while the unselected top
// keeps everything: two bad paths, and the check stops the run.
TEST_F(BBIC_KEEP, CrossPartitionCheck) {
    SETTINGS_SCOPE settings{{"khd_bbic_check_keep_set", "on"}, {"khd_bbic_expand_keep_set", "off"}};
    open_design(strategy_design());
    (void)bbic_determine_keep_sets(select({"A"}));
    EXPECT_EQ(0, count_prefix("BAD cross partition path"));

    SETTINGS_SCOPE remove_all{{"bbic_keep_to_boundary_reg", "off"}};
    open_design(strategy_design());
    EXPECT_INTERNAL_ERROR((void)bbic_determine_keep_sets(select({"A"})), "errors == 0");
    EXPECT_EQ(2, count_prefix("BAD cross partition path"));
    EXPECT_EQ(1, count_fdrgn_debug("BBIC 2 errors determining keep_set!!"));
}

// One load of an output: none when a load is kept already, else the load
// of the highest id; ports and boxes do not count as loads.
TEST_F(BBIC_KEEP, KeepOneFanout) {
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|d").lcell("top|x1").lcell("top|x2").box("top|bx", {{"p", true}}, true);
    b.connect("top|d", CDB_OPORT_COMBOUT, 0, "top|x1", CDB_IPORT_DATAA)
        .connect("top|d", CDB_OPORT_COMBOUT, 0, "top|x2", CDB_IPORT_DATAA)
        .connect("top|d", CDB_OPORT_COMBOUT, 0, "top|bx", CDB_IPORT_D, 0);
    open_design(b);
    CDB_ATOM_OTERM* o = m_design.oterm("top|d", CDB_OPORT_COMBOUT);
    const std::string highest = atom("top|x1")->get_id() > atom("top|x2")->get_id() ? "top|x1" : "top|x2";
    BBIC_KEEP_SET none;
    EXPECT_TRUE(bbic_keep_one_fanout(o, none));
    EXPECT_EQ(NAMES{highest}, names_of(none));
    BBIC_KEEP_SET one = keep_of({"top|x1"});
    EXPECT_FALSE(bbic_keep_one_fanout(o, one));
    EXPECT_EQ(NAMES{"top|x1"}, names_of(one));
    BBIC_KEEP_SET box_only;
    EXPECT_FALSE(bbic_keep_one_fanout(m_design.oterm("top|x1", CDB_OPORT_COMBOUT), box_only));
}

// The expansion passes, each row a netlist's keep set before and after.
TEST_F(BBIC_KEEP, ExpansionPasses) {
    struct CASE {
        const char* name;
        std::function<void(DESIGN_BUILDER&)> make;
        std::vector<std::string> before;
        NAMES after;
    };
    auto seven = [](unsigned inputs) {
        return [inputs](DESIGN_BUILDER& b) {
            static const std::uint32_t ports[] = {CDB_IPORT_DATAA, CDB_IPORT_DATAB, CDB_IPORT_DATAC, CDB_IPORT_DATAD,
                                                  CDB_IPORT_DATAE, CDB_IPORT_DATAF, CDB_IPORT_CIN};
            b.lcell("top|big");
            for (unsigned i = 0; i < inputs; ++i) {
                const std::string d = "top|d" + std::to_string(i);
                b.ff(d).connect(d, CDB_OPORT_Q, 0, "top|big", ports[i]);
            }
        };
    };
    const std::vector<CASE> cases = {
        {"seven driven inputs pull the last driver", seven(7),
         {"top|big", "top|d0", "top|d1", "top|d2", "top|d3", "top|d4", "top|d5"},
         {"top|big", "top|d0", "top|d1", "top|d2", "top|d3", "top|d4", "top|d5", "top|d6"}},
        {"six driven inputs pull nothing", seven(6), {"top|big", "top|d0"}, {"top|big", "top|d0"}},
        {"a chain comes whole",
         [](DESIGN_BUILDER& b) {
             b.lcell("top|c0").lcell("top|c1").lcell("top|c2");
             b.connect("top|c0", CDB_OPORT_COUT, 0, "top|c1", CDB_IPORT_CIN)
                 .connect("top|c1", CDB_OPORT_COUT, 0, "top|c2", CDB_IPORT_CIN);
         },
         {"top|c1"}, {"top|c0", "top|c1", "top|c2"}},
        {"a LUT-RAM keeps one load", [](DESIGN_BUILDER& b) { b.lutram("top|m").lcell("top|ml"); }, {"top|m"},
         {"top|m", "top|ml"}},
        {"a register keeps its clock driver",
         [](DESIGN_BUILDER& b) {
             b.lcell("top|ck").ff("top|q").lcell("top|dd");
             b.connect("top|ck", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_CLK)
                 .connect("top|dd", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_D);
         },
         {"top|q"}, {"top|q", "top|ck"}},
        // Of the pad's loads only the peripheral buffer; the buffer then
        // keeps its fan-out cone up to the register.
        {"a pad bringing a signal in keeps its peripheral loads and their fan-out",
         [](DESIGN_BUILDER& b) {
             b.atom(CDB_ATOM_KIND::IO_PAD, "top|p").atom(CDB_ATOM_KIND::IO_IBUF, "top|pb").lcell("top|pl");
             b.lcell("top|px").ff("top|pr").lcell("top|py");
             b.connect("top|p", CDB_OPORT_PADOUT, 0, "top|pb", CDB_IPORT_PADIN)
                 .connect("top|p", CDB_OPORT_PADOUT, 0, "top|pl", CDB_IPORT_DATAA)
                 .connect("top|pb", CDB_OPORT_O, 0, "top|px", CDB_IPORT_DATAA)
                 .connect("top|px", CDB_OPORT_COMBOUT, 0, "top|pr", CDB_IPORT_D)
                 .connect("top|pr", CDB_OPORT_Q, 0, "top|py", CDB_IPORT_DATAA);
         },
         {"top|p"}, {"top|p", "top|pb", "top|px", "top|pr"}},
        // A register kept in a logic module's ALM (sub-locations 0 to 5)
        // brings the module and its own driver; the register one ALM up and
        // the unplaced load stay out.
        {"a logic module's ALM comes whole with its registers' drivers",
         [](DESIGN_BUILDER& b) {
             b.logic_module("top|lm").ff("top|lr").ff("top|lr2").lcell("top|ld").lcell("top|lu");
             b.connect("top|ld", CDB_OPORT_COMBOUT, 0, "top|lr", CDB_IPORT_D)
                 .connect("top|lm", CDB_OPORT_COMBOUT, 0, "top|lr2", CDB_IPORT_D)
                 .connect("top|lr", CDB_OPORT_Q, 0, "top|lu", CDB_IPORT_DATAA);
             b.place("top|lm", "X1Y1N0").place("top|lr", "X1Y1N5").place("top|lr2", "X1Y1N7");
         },
         {"top|lr"}, {"top|lr", "top|lm", "top|ld"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b("duskar_s1");
        c.make(b);
        b.preserved_top();
        open_design(b);
        if (CDB_ATOM_NODE* m = m_design.find_atom("top|m"))
            m->get_preferred_oterm()->insert_fanout(m_design.iterm("top|ml", CDB_IPORT_DATAA));
        BBIC_KEEP_SET keep = keep_of(c.before);
        KHD_PARTITION* top = partition("root_partition");
        // The top's ports must be kept; these netlists have none.
        expand_nodes_to_keep(*top, *top->get_netlist(), keep);
        EXPECT_EQ(c.after, names_of(keep));
    }
}

// A bypassed register with clock-skew settings: one load, counted in both
// counters.
TEST_F(BBIC_KEEP, BypassedRegisterWithClockSkew) {
    DESIGN_BUILDER b("duskar_s1");
    b.ff("top|q").lcell("top|l1").lcell("top|l2").lcell("top|dd");
    b.connect("top|q", CDB_OPORT_Q, 0, "top|l1", CDB_IPORT_DATAA)
        .connect("top|q", CDB_OPORT_Q, 0, "top|l2", CDB_IPORT_DATAA)
        .connect("top|dd", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_D);
    b.param("top|q", CGA_KIND::ENUM, 72, 3).param("top|q", CGA_KIND::INT, 119, 0);
    b.param("top|q", CGA_KIND::BOOL, CGA_BOOL_BYPASS, 1).preserved_top();
    open_design(b);
    BBIC_KEEP_SET keep = keep_of({"top|q"});
    KHD_PARTITION* top = partition("root_partition");
    expand_nodes_to_keep(*top, *top->get_netlist(), keep);
    EXPECT_EQ(1, count_fdrgn_debug("expand_ffs added 1 fanouts for 1 nodes with clock skew settings and 1 velps"));
    EXPECT_EQ(1, count_fdrgn_debug("expand_ffs added 1 drivers for velp ffs"));
    EXPECT_EQ(3U, keep.atoms.size());
}

}  // namespace

namespace {

// A global clock driven from selected A through a wire LUT: the LUT and its
// driver join A's keep set although A keeps only its ports.
TEST_F(BBIC_KEEP, GlobalDriversThroughWireLut) {
    DESIGN_BUILDER b("duskar_s1");
    b.ff("top|r").box("top|a", {{"o", false}}, false).lcell("top|a|d").atom(CDB_ATOM_KIND::WIRE_LUT, "top|a|w");
    b.connect("top|a|d", CDB_OPORT_COMBOUT, 0, "top|a|w", CDB_IPORT_DATAA)
        .connect("top|a|w", CDB_OPORT_COMBOUT, 0, "top|a|o", CDB_IPORT_D)
        .connect("top|a", CDB_OPORT_PORTOUT, 0, "top|r", CDB_IPORT_CLK);
    b.partition("A", "top|a").preserved_top();
    open_design(b);
    m_design.iterm("top|r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    SETTINGS_SCOPE settings{{"bbic_keep_to_boundary_reg", "off"}, {"khd_bbic_expand_keep_set", "off"}};
    BBIC_KEEP_SETS sets = bbic_determine_keep_sets(select({"A"}));
    EXPECT_EQ(1, count_fdrgn_debug("Added 2 global drivers"));
    EXPECT_EQ((NAMES{"top|a|o", "top|a|w", "top|a|d"}),
              names_of(*sets[static_cast<std::size_t>(partition("A")->get_id())]));
}

// Selected C inside selected A: no strategy for C, but its required atom
// (a register on a global clock, kept with khd_bbic_keep_reg) keeps C's box
// in A's keep set, with a KEEP line for C and one more for A (A has its
// own for its strategy's atoms).
TEST_F(BBIC_KEEP, SelectedInsideSelected) {
    SETTINGS_SCOPE settings{{"khd_bbic_keep_reg", "on"}, {"khd_bbic_expand_keep_set", "off"}};
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|t").box("top|a", {{"i", true}}, false).box("top|a|c", {{"ck", true}}, false).ff("top|a|c|q");
    b.connect("top|t", CDB_OPORT_COMBOUT, 0, "top|a", CDB_IPORT_D, 0)
        .connect("top|a|i", CDB_OPORT_PORTOUT, 0, "top|a|c", CDB_IPORT_D, 0)
        .connect("top|a|c|ck", CDB_OPORT_PORTOUT, 0, "top|a|c|q", CDB_IPORT_CLK);
    b.partition("A", "top|a").partition("C", "top|a|c").preserved_top();
    open_design(b);
    m_design.iterm("top|a|c|q", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    BBIC_KEEP_SETS sets = bbic_determine_keep_sets(select({"A", "C"}));
    EXPECT_EQ(0, count_fdrgn_debug("BBIC stats @ Before Blackboxify: Netlist (top|a|c) atoms(1) ==> KEEPING (0 = 0.00%)"));
    EXPECT_EQ(1, count_fdrgn_debug("KEEP partition C - cannot be completely removed due to 1 required nodes"));
    EXPECT_EQ(2, count_prefix("KEEP partition A - cannot be completely removed due to "));
    EXPECT_EQ(1U, names_of(*sets[static_cast<std::size_t>(partition("A")->get_id())]).count("top|a|c"));
}

}  // namespace

namespace {

// The completion passes need every logic module at its own ALM; a netlist
// without logic modules never runs them.
TEST_F(BBIC_KEEP, LogicModuleLocations) {
    struct CASE {
        const char* name;
        std::function<void(DESIGN_BUILDER&)> make;
        const char* error;  // nullptr: no error
    };
    const std::vector<CASE> cases = {
        {"an unplaced logic module", [](DESIGN_BUILDER& b) { b.logic_module("top|m"); },
         "std::get<BBIC_ALM_LOC_FOUND>(alm_loc)"},
        {"two logic modules in one ALM",
         [](DESIGN_BUILDER& b) { b.logic_module("top|m").logic_module("top|n").place("top|m", "X1Y1N0").place("top|n", "X1Y1N3"); },
         "atoms_in_logic_module_alms.count( alm_loc ) == 0"},
        {"no logic module, unplaced cells", [](DESIGN_BUILDER& b) { b.lcell("top|m").lcell("top|n"); }, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b("duskar_s1");
        c.make(b);
        b.preserved_top();
        open_design(b);
        BBIC_KEEP_SET keep = keep_of({"top|m"});
        KHD_PARTITION* top = partition("root_partition");
        const std::size_t scopes_from = suite::profile_scopes().size();
        if (c.error != nullptr) {
            EXPECT_INTERNAL_ERROR(expand_nodes_to_keep(*top, *top->get_netlist(), keep), c.error);
        } else {
            expand_nodes_to_keep(*top, *top->get_netlist(), keep);
            const std::vector<suite::PROFILE_SCOPE> scopes = suite::profile_scopes();
            for (std::size_t i = scopes_from; i < scopes.size(); ++i)
                EXPECT_EQ(std::string::npos, scopes[i].name.find("bbic_complete_logic_module")) << scopes[i].name;
        }
    }
}

// The top's required atoms: EMIF atoms by kind (e, IP 1) and by metadata
// (w, IP 2) bring every atom of their IP instances; the GND driver joins a
// keep set that is not empty.
TEST_F(BBIC_KEEP, EmifInstancesAndGndDriver) {
    struct CASE {
        const char* name;
        std::string emif, gnd, periph;
        NAMES kept;
        std::string line;
    };
    const std::vector<CASE> cases = {
        {"defaults", "on", "on", "on", {"top|e", "top|u", "top|v", "top|w", "top|g"}, "Added 4 EMIF atoms"},
        {"EMIF grab off", "off", "on", "on", {"top|e", "top|g"}, ""},
        {"GND driver off", "on", "off", "on", {"top|e", "top|u", "top|v", "top|w"}, "Added 4 EMIF atoms"},
        {"nothing else required", "off", "on", "off", {}, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b("duskar_s1");
        b.atom(CDB_ATOM_KIND::EMIF, "top|e").lcell("top|u").lcell("top|v").lcell("top|w").lcell("top|x").lcell("top|z").gnd_driver("top|g");
        b.ip("top|e", 1).ip("top|u", 1).ip("top|v", 2).ip("top|w", 2).ip("top|x", 1, false);
        b.meta("top|w", "RR_CLOUD", "EMIF").meta("top|z", "RR_CLOUD", "OTHER").preserved_top();
        open_design(b);
        SETTINGS_SCOPE settings{{"fdrgn_bbic_top_grab_ports", "off"},
                                {"fdrgn_bbic_top_grab_emif", c.emif},
                                {"khd_bbic_keep_gnd_oterm", c.gnd},
                                {"fdrgn_bbic_top_grab_periph", c.periph}};
        KHD_PARTITION* top = partition("root_partition");
        const std::size_t from = mark();
        BBIC_KEEP_SET keep;
        bbic_grab_top_nodes(top, top->get_netlist(), keep);
        EXPECT_EQ(c.kept, names_of(keep));
        if (!c.line.empty()) {
            EXPECT_EQ(1, count_since(from, c.line));
        }
    }
}

}  // namespace
