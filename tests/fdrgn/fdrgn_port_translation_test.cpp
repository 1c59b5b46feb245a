// Port translation (terminal-to-gid lookups, the single-in single-out chain
// walks, the pass's rewrites of the chip routing) and the clean-up of
// dangling LPCLK routing, on hand-made devices.
#include "fitter/fdrgn/fdrgn_port_translation.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_cleanup_dangling_lpclk_routing.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::ROUTING_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Chain elements are dedicated; the fabric they lead to is core.
constexpr DEV_ELEMENT_ENUM CHAIN = DEV_ELEMENT_PIN_CHAIN;
constexpr DEV_ELEMENT_ENUM CORE = DEV_ELEMENT_H4;
constexpr std::uint32_t BIT = 0x80000000u;

// A hand-made device whose elements the test names, the design opened on
// it, and the bundle over both.
class PORT_TRANSLATION_TEST : public suite_test::FIT_ENV_TEST {
protected:
    void open_on(DEVICE_BUILDER& device, DESIGN_BUILDER& design) {
        m_device = device.create();
        open(design);
        m_info = m_device->get_route_info();
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(
            m_device->get_basic_info()->get_part_enum());
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, m_env->get_atom_netlist(), nullptr));
        m_routing = m_env->get_chip_db_entry()->get_routing();
    }

    // A named routing element at (1, 1); indices keep them apart.
    std::uint32_t element(DEVICE_BUILDER& b, const std::string& name, DEV_ELEMENT_ENUM kind) {
        const std::uint32_t node = b.element(kind, 1, 1, 0, static_cast<int>(m_names.size()));
        m_nodes[name] = node;
        m_names[node | BIT] = name;
        return node;
    }
    // Named elements name0 .. name<n-1>, each feeding the next.
    void chain(DEVICE_BUILDER& b, const std::string& name, int n) {
        for (int i = 0; i < n; ++i) {
            element(b, name + std::to_string(i), CHAIN);
            if (i > 0) b.edge(m_nodes[name + std::to_string(i - 1)], m_nodes[name + std::to_string(i)]);
        }
    }
    // Edges "from>to", separated by blanks, in fan-out order.
    void edges(DEVICE_BUILDER& b, const std::string& list) {
        std::istringstream in(list);
        for (std::string e; in >> e;) {
            const std::size_t arrow = e.find('>');
            b.edge(m_nodes.at(e.substr(0, arrow)), m_nodes.at(e.substr(arrow + 1)));
        }
    }
    void pin(DEVICE_BUILDER& b, DEV_GID block, const std::string& block_name, const std::string& pin_name) {
        const std::uint32_t node = b.pin_node(block, pin_name);
        m_nodes[block_name + "." + pin_name] = node;
        m_names[node | BIT] = block_name + "." + pin_name;
    }
    std::uint32_t gid(const std::string& name) const { return m_nodes.at(name) | BIT; }
    LIST names(const std::vector<std::uint32_t>& gids) const {
        LIST out;
        for (std::uint32_t g : gids) out.push_back(m_names.count(g) ? m_names.at(g) : std::to_string(g));
        return out;
    }
    // The routing forest in pre-order: two spaces per level, then the
    // element's test name, "atom.port" for a terminal, or "V" for a virtual
    // node.
    LIST shape() const {
        LIST out;
        const CDB_RE_ROUTING_VELP_SKIP skip;
        for (const int n : m_routing->pre_order()) {
            int depth = 0;
            for (int p = m_routing->get_parent(n, skip); p != -1; p = m_routing->get_parent(p, skip)) ++depth;
            const std::uint32_t v = m_routing->get_value(n);
            std::string label;
            if (v == CDB_RE_ROUTING_NONE_VALUE) {
                label = "V";
            } else if (cdb_re_routing_is_element(v)) {
                label = m_names.count(v) ? m_names.at(v) : std::to_string(v);
            } else {
                const CDB_RE_ROUTING_PORT_INFO& port = m_routing->get_port_info(v);
                const bool input = port.is_input_atom_port();
                const CDB_ATOM_NODE* atom = input ? m_routing->get_port_iterm(v)->get_node()
                                                  : m_routing->get_port_oterm(v)->get_node();
                label = atom->get_string_hpath() + "." +
                        (input ? cdb_vocabulary_input_port_name(m_routing->get_port_iterm(v)->get_port_type())
                               : cdb_vocabulary_output_port_name(m_routing->get_port_oterm(v)->get_port_type()));
            }
            out.push_back(std::string(2 * static_cast<std::size_t>(depth), ' ') + label);
        }
        return out;
    }
    U2B2_PORT_MAP_DB* port_maps() const { return DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(); }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }

    DEV_DEVICE* m_device = nullptr;
    const DYGR_ROUTE_INFO* m_info = nullptr;
    CDB_RE_ROUTING* m_routing = nullptr;
    std::map<std::string, std::uint32_t> m_nodes;
    std::map<std::uint32_t, std::string> m_names;
};

// ---- chain walks ---------------------------------------------------------------------

class SISO_WALKS : public PORT_TRANSLATION_TEST {
protected:
    // Chains from a port (the element named <x>0) on a device of the family:
    // a: the port meets the fabric at once;  b: two chain elements, then the
    // fabric;  c: branches in two at c1;  d: twelve elements in a row;
    // e: a branch at e1 whose second arm is e_stop;  f: a test access point
    // beside f2 after f1;  g: an element of kind 1339 beside g2;  k: a
    // dead end k2 beside k3 after k1;  m: m1 ends without fan-out;
    // s: an input port s0 fed through s1 and s2 from the fabric.
    void open_walks(DEV_FAMILY_ENUM family = static_cast<DEV_FAMILY_ENUM>(28)) {
        DEVICE_BUILDER b("ptrans_walks");
        b.family(family);
        for (const char* name : {"h0", "h1"}) element(b, name, CORE);
        for (const auto& [name, n] : {std::pair{"b", 3}, {"c", 3}, {"d", 12}, {"e", 3}, {"f", 2}, {"g", 2}, {"k", 3},
                                      {"m", 2}})
            chain(b, name, n);
        for (const char* name : {"a0", "c3", "e_stop", "f2", "g2", "k3", "s0", "s1", "s2"}) element(b, name, CHAIN);
        element(b, "f_te", DEV_ELEMENT_TE_TEST_RE);
        element(b, "g_x", DEV_ELEMENT_DEDICATED_BYPASS_RE);
        edges(b, "a0>h0 a0>h1 b2>h0 b2>h1 c1>c3 c2>h0 c3>h1 d11>h0 e1>e_stop e2>h0 e_stop>h1 f1>f_te f1>f2 f_te>h1 "
                 "f2>h0 g1>g_x g1>g2 g_x>h1 g2>h0 k1>k3 k3>h0 h0>s2 s2>s1 s1>s0");
        DESIGN_BUILDER design("ptrans_walks");
        design.lcell("a");
        open_on(b, design);
    }
    LIST forward(const std::string& start, const LIST& stop = {}) const {
        FDRGN_PORT_TRANSLATION translation(m_env.get());
        FDRGN_PORT_TRANSLATION::GID_SET stop_set;
        for (const std::string& s : stop) stop_set.insert(gid(s));
        FDRGN_PORT_TRANSLATION::PATH path;
        translation.forward_siso_walk(path, gid(start), stop_set);
        return names(path);
    }
};

TEST_F(SISO_WALKS, ForwardWalksFollowSingleChainsToTheCoreFabric) {
    open_walks();
    struct CASE {
        const char* start;
        LIST stop;
        LIST path;
    };
    const CASE cases[] = {
        {"a0", {}, {"a0"}},                    // the core fabric right at the port
        {"b0", {}, {"b0", "b1", "b2"}},        // ends where the fabric begins
        {"b1", {}, {"b1", "b2"}},              // any element may start
        {"c0", {}, {}},                        // a branch
        {"e0", {}, {}},                        // a branch ...
        {"e0", {"e_stop"}, {"e0", "e1", "e2"}},  // ... unless one arm is a stop
        {"g0", {}, {"g0", "g1", "g2"}},        // kind 1339 never counts
        {"k0", {}, {"k0", "k1", "k3"}},        // a dead end beside the chain (family 28) ...
        {"m0", {}, {"m0"}},                    // ... or as the only way on ends the walk
        {"m1", {}, {}},                        // a start without fan
        {"d0", {}, {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10"}},  // ten hops at most
    };
    for (const CASE& c : cases) EXPECT_EQ(c.path, forward(c.start, c.stop)) << c.start;
}

TEST_F(SISO_WALKS, TestAccessPointsCountOnlyWithTheSettingOff) {
    open_walks();
    EXPECT_EQ((LIST{"f0", "f1", "f2"}), forward("f0"));
    SETTINGS_SCOPE off({{"port_translation_ignore_te_test_atoms", "off"}});
    EXPECT_EQ(LIST{}, forward("f0"));
}

TEST_F(SISO_WALKS, OutsideFamily28ADeadEndIsAnyOtherElement) {
    open_walks(static_cast<DEV_FAMILY_ENUM>(50));
    EXPECT_EQ(LIST{}, forward("k0"));  // a branch
    EXPECT_EQ(LIST{}, forward("m0"));  // the chain reaches an element without fan
    EXPECT_EQ((LIST{"b0", "b1", "b2"}), forward("b0"));
}

TEST_F(SISO_WALKS, BackwardWalksAndTheChainWalkersEndWithTheStart) {
    open_walks();
    FDRGN_PORT_TRANSLATION translation(m_env.get());
    FDRGN_PORT_TRANSLATION::PATH path = {gid("h1")};
    const FDRGN_PORT_TRANSLATION::GID_SET none;
    translation.backward_siso_walk(path, gid("s0"), none);
    EXPECT_EQ((LIST{"h1", "s0", "s1", "s2"}), names(path)) << "appended to what the path holds";
    const auto in = translation.walk_fanin_chain(gid("s0"));
    EXPECT_EQ((LIST{"s2", "s1", "s0"}), names({in.begin(), in.end()}));
    const auto out = translation.walk_fanout_chain(gid("b0"));
    EXPECT_EQ((LIST{"b2", "b1", "b0"}), names({out.begin(), out.end()}));
}

TEST_F(SISO_WALKS, VerboseWalksPrintEveryStepAndHowTheyEnd) {
    open_walks();
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    auto line = [&](const std::string& name) {
        const std::uint32_t g = gid(name);
        const DYGR_ROUTE_ELEMENT* e = m_info->get_route_element(g);
        return "\t- " + m_info->get_name(g) + ":" + dev_element_name(e->get_element_enum()) + "[" +
               std::to_string(e->get_index()) + "] (GID " + std::to_string(g) + ")";
    };
    struct CASE {
        const char* start;
        LIST lines;
    };
    const CASE cases[] = {
        {"b0", {"", "* Now SISO walking", line("b0"), line("b1"), line("b2"),
                "\t\t- Ended: node has fan-in with 1 or more CRF edges"}},
        {"a0", {"", "* Now SISO walking", line("a0"),
                "\t\t- Aborted: node has fan-in with 1 or more CRF edges right at the very beginning (Port "
                "translation not required)"}},
        {"c0", {"", "* Now SISO walking", line("c0"), line("c1"),
                "\t\t- Aborted: node has fan-in with more than 1 non-CRF edge"}},
        {"m1", {"", "* Now SISO walking", line("m1"), "\t\t- Aborted: node has no fan"}},
        {"m0", {"", "* Now SISO walking", line("m0")}},
    };
    for (const CASE& c : cases) {
        suite::debug_clear_captured();
        forward(c.start);
        EXPECT_EQ(c.lines, suite_test::debug_lines("FDRGN")) << c.start;
    }
    suite::debug_clear_captured();
    forward("d0");
    const LIST lines = suite_test::debug_lines("FDRGN");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("\t\t- Too many hops (10 > max=10). Aborting", lines.back());
}

// ---- terminals -------------------------------------------------------------------------

// I/O blocks A (0, 1), B (3, 1) and C (3, 2), each with an output pin "dout"
// and an input pin "din". A.dout leads through a1, a2 to the fabric wire w,
// w feeds v, and v reaches B.din through b2, b1 and C.din through c2, c1.
// Input buffer src drives output buffers dst, dst2 (both on B.din), dst3
// (on C.din) and the logic cell l (on C.din).
class PORT_TRANSLATION_PASS : public PORT_TRANSLATION_TEST {
protected:
    void open_pass(DESIGN_BUILDER& design) {
        DEVICE_BUILDER b("ptrans_pass");
        b.block_type("IOB", DEV_ELEMENT_IO, {DEV_ELEMENT_IO_IBUF, DEV_ELEMENT_IO_OBUF},
                     {{"dout", 2, CHAIN, 0}, {"din", 1, CHAIN, 1}});
        m_blocks["A"] = b.block(0, 1, "IOB");
        m_blocks["B"] = b.block(3, 1, "IOB");
        m_blocks["C"] = b.block(3, 2, "IOB");
        for (const auto& [name, block] : m_blocks)
            for (const char* p : {"dout", "din"}) pin(b, block, name, p);
        for (const char* name : {"a1", "a2", "b1", "b2", "c1", "c2"}) element(b, name, CHAIN);
        element(b, "w", CORE);
        element(b, "v", CORE);
        edges(b, "A.dout>a1 a1>a2 a2>w w>v v>b2 b2>b1 b1>B.din v>c2 c2>c1 c1>C.din");
        open_on(b, design);
    }
    static DESIGN_BUILDER design() {
        DESIGN_BUILDER d("ptrans_pass");
        d.atom(CDB_ATOM_KIND::IO_IBUF, "src");
        for (const char* name : {"dst", "dst2", "dst3"}) d.atom(CDB_ATOM_KIND::IO_OBUF, name);
        d.lcell("l");
        for (const char* name : {"dst", "dst2", "dst3"}) d.connect("src", CDB_OPORT_O, 0, name, CDB_IPORT_I);
        d.connect("src", CDB_OPORT_O, 0, "l", CDB_IPORT_DATAA);
        return d;
    }
    void map(const std::string& atom_name, std::uint32_t port_type, bool input, const std::string& pin_name) {
        CDB_ATOM_NODE* a = atom(atom_name);
        const CDB_ATOM_LOGICAL_PORT port = input ? CDB_ATOM_LOGICAL_PORT(a->get_input_term_by_type(port_type, 0))
                                                 : CDB_ATOM_LOGICAL_PORT(a->get_output_term_by_type(port_type, 0));
        port_maps()->add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, gid(pin_name));
    }
    void map_all() {
        map("src", CDB_OPORT_O, false, "A.dout");
        map("dst", CDB_IPORT_I, true, "B.din");
        map("dst2", CDB_IPORT_I, true, "B.din");
        map("dst3", CDB_IPORT_I, true, "C.din");
        map("l", CDB_IPORT_DATAA, true, "C.din");
    }
    void run() {
        FDRGN_PORT_TRANSLATION translation(m_env.get());
        translation.run();
    }

    std::map<std::string, DEV_GID> m_blocks;
};

TEST_F(PORT_TRANSLATION_PASS, TerminalsGiveTheirBlockPortsInMapOrder) {
    DESIGN_BUILDER d = design();
    open_pass(d);
    // Two maps of one terminal; the second names an input pin, which an
    // output terminal only finds through the either-way port type.
    map("src", CDB_OPORT_O, false, "A.dout");
    map("src", CDB_OPORT_O, false, "B.din");
    map("dst", CDB_IPORT_I, true, "B.din");
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    FDRGN_PORT_TRANSLATION translation(m_env.get());
    suite::debug_clear_captured();
    std::vector<std::uint32_t> gids;
    translation.oterm_to_gids(atom("src")->get_output_term_by_type(CDB_OPORT_O, 0), 2, &gids);
    EXPECT_EQ((LIST{"A.dout", "B.din"}), names(gids));
    const std::string src = std::to_string(atom("src")->get_id());
    EXPECT_EQ((LIST{"", "TERM O of atom " + src + " (src) of type = IO_IBUF has a ICD name of dout with gid=" +
                            std::to_string(gid("A.dout")) + " (mapping 0)",
                    "", "TERM O of atom " + src + " (src) of type = IO_IBUF has a ICD name of din with gid=" +
                            std::to_string(gid("B.din")) + " (mapping 1)"}),
              suite_test::debug_lines("FDRGN"));

    FDRGN_PORT_TRANSLATION::GID_SET set;
    translation.iterm_to_gids(atom("dst")->get_input_term_by_type(CDB_IPORT_I, 0), 1, &set);
    translation.iterm_to_gids(atom("dst2")->get_input_term_by_type(CDB_IPORT_I, 0), 1, &set);  // no maps
    translation.iterm_to_gids(nullptr, 1, &set);
    ASSERT_EQ(1u, set.size());
    EXPECT_TRUE(set.find(gid("B.din")) != set.end());
}

TEST_F(PORT_TRANSLATION_PASS, BrokenDeviceDataAndAMissingBundleAreInternalErrors) {
    DESIGN_BUILDER d = design();
    open_pass(d);
    map("src", CDB_OPORT_O, false, "w");  // a wire is no block port
    {
        FDRGN_PORT_TRANSLATION translation(m_env.get());
        EXPECT_INTERNAL_ERROR(translation.run(), "instance_id != DBCM_TREE::INVALID");
        DBCM_BUNDLE_SINGLETON::destroy_instance();
        EXPECT_INTERNAL_ERROR(translation.run(), "DBCM chip must be loaded before running delay annotation!");
    }
    EXPECT_INTERNAL_ERROR(FDRGN_PORT_TRANSLATION(m_env.get()),
                          "DBCM chip must be loaded before running delay annotation!");
}

// ---- the pass ------------------------------------------------------------------------------

TEST_F(PORT_TRANSLATION_PASS, UnroutedChainsHangFromTheSourceAndAVirtualSink) {
    DESIGN_BUILDER d = design();
    open_pass(d);
    map_all();
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_port_translation", "on"}});
    suite::debug_clear_captured();
    run();
    // dst2 shares dst's port and hangs beside it; the logic cell's input is
    // left to the router.
    EXPECT_EQ((LIST{"src.O", "  A.dout", "    a1", "      a2", "        V", "          b2", "            b1",
                    "              B.din", "                dst.I", "                dst2.I", "          c2",
                    "            c1", "              C.din", "                dst3.I"}),
              shape());
    const LIST lines = suite_test::debug_lines("FDRGN");
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ("Port translation begins", lines.front());
    EXPECT_EQ("Port translation ends", lines.back());

    // A second run finds every chain in place.
    const unsigned changes = m_routing->get_change_count();
    run();
    EXPECT_EQ(changes, m_routing->get_change_count());
}

TEST_F(PORT_TRANSLATION_PASS, ARoutedChainTakesTheUnroutedSinksBelowItsLastElement) {
    DESIGN_BUILDER d = design();
    open_pass(d);
    map_all();
    {
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int s = rb.source("src", CDB_OPORT_O);
        const int v = rb.path(s, {m_nodes["A.dout"], m_nodes["a1"], m_nodes["a2"], m_nodes["w"], m_nodes["v"]});
        rb.sink(rb.path(v, {m_nodes["b2"], m_nodes["b1"], m_nodes["B.din"]}), "dst", CDB_IPORT_I);
        rb.commit();
    }
    run();
    // dst2 joins dst under their shared port; dst3 comes below a virtual
    // sink under a2, the chain's last element.
    EXPECT_EQ((LIST{"src.O", "  A.dout", "    a1", "      a2", "        w", "          v", "            b2",
                    "              b1", "                B.din", "                  dst.I", "                  dst2.I",
                    "        V", "          c2", "            c1", "              C.din", "                dst3.I"}),
              shape());
}

TEST_F(PORT_TRANSLATION_PASS, APartlyRoutedChainIsCompletedBelowItsRoutedPart) {
    DESIGN_BUILDER d = design();
    open_pass(d);
    map_all();
    {
        // The chain's first two elements, in a tree of their own.
        ROUTING_BUILDER rb(*m_routing, *m_design);
        rb.path(rb.virtual_source(), {m_nodes["A.dout"], m_nodes["a1"]});
        rb.commit();
    }
    run();
    // That tree moves under the source; a2 continues it down to the gap.
    EXPECT_EQ((LIST{"src.O", "  V", "    A.dout", "      a1", "        a2", "          V", "            b2",
                    "              b1", "                B.din", "                  dst.I", "                  dst2.I",
                    "            c2", "              c1", "                C.din", "                  dst3.I"}),
              shape());
}

TEST_F(PORT_TRANSLATION_PASS, SinksOfExcludedDriversHangFromAVirtualSource) {
    DESIGN_BUILDER d("ptrans_pass");
    d.lcell("l").atom(CDB_ATOM_KIND::IO_OBUF, "dst").connect("l", CDB_OPORT_COMBOUT, 0, "dst", CDB_IPORT_I);
    open_pass(d);
    map("dst", CDB_IPORT_I, true, "B.din");
    run();
    EXPECT_EQ((LIST{"V", "  b2", "    b1", "      B.din", "        dst.I"}), shape());
}

// ---- dangling LPCLK routing -------------------------------------------------------------

// Clock buffers lp, lp2 (LPCLK) and g (GCLK) on a Corvel device, and
// registers r1, r2 clocked by lp; g clocks r3.
class DANGLING_LPCLK_ROUTING : public PORT_TRANSLATION_TEST {
protected:
    void SetUp() override {
        PORT_TRANSLATION_TEST::SetUp();
        DEVICE_BUILDER b("ptrans_clean");
        b.family(static_cast<DEV_FAMILY_ENUM>(50));
        for (const char* name : {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"}) element(b, name, CORE);
        DESIGN_BUILDER d("ptrans_clean");
        d.clkbuf("lp", CGA_CLOCK_TYPE_LPCLK).clkbuf("lp2", CGA_CLOCK_TYPE_LPCLK).clkbuf("g", CGA_CLOCK_TYPE_GCLK);
        d.ff("r1").ff("r2").ff("r3");
        d.connect("lp", CDB_OPORT_OUTCLK, 0, "r1", CDB_IPORT_CLK).connect("lp", CDB_OPORT_OUTCLK, 0, "r2", CDB_IPORT_CLK);
        d.connect("g", CDB_OPORT_OUTCLK, 0, "r3", CDB_IPORT_CLK);
        open_on(b, d);
    }
    int wire(ROUTING_BUILDER& rb, int parent, const char* name) { return rb.wire(parent, m_nodes.at(name)); }
    static LIST modified() { return suite_test::calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"); }
};

TEST_F(DANGLING_LPCLK_ROUTING, BranchesOfLpclkTreesThatReachNoSinkGo) {
    {
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int lp = rb.source("lp", CDB_OPORT_OUTCLK);
        const int e0 = wire(rb, lp, "e0");
        rb.sink(wire(rb, e0, "e1"), "r1", CDB_IPORT_CLK);
        wire(rb, wire(rb, e0, "e2"), "e3");                  // dangling below e0
        const int e4 = wire(rb, lp, "e4");                   // a branch whose ...
        rb.sink(e4, "r2", CDB_IPORT_CLK);                    // ... element keeps a sink
        wire(rb, e4, "e5");
        const int g = rb.source("g", CDB_OPORT_OUTCLK);
        rb.sink(wire(rb, g, "e6"), "r3", CDB_IPORT_CLK);
        wire(rb, wire(rb, g, "e7"), "e8");                   // dangling, but GCLK
        rb.commit();
    }
    suite_test::clear_calls();
    SETTINGS_SCOPE verbose({{"fdrgn_verbose_dangling_routing_cleanupaf", "on"}});
    suite::debug_clear_captured();
    fdrgn_cleanup_dangling_lpclk_routing(m_env.get());
    EXPECT_EQ((LIST{"lp.OUTCLK", "  e0", "    e1", "      r1.CLK", "  e4", "    r2.CLK", "g.OUTCLK", "  e6",
                    "    r3.CLK", "  e7", "    e8"}),
              shape());
    // lp2 has no routing: it is looked at and left alone.
    EXPECT_EQ((LIST{"Processing LPCLK CLKBUF atom: " + std::to_string(atom("lp")->get_id()),
                    "Processing LPCLK CLKBUF atom: " + std::to_string(atom("lp2")->get_id())}),
              suite_test::debug_lines("FDRGN"));
    EXPECT_EQ(1u, modified().size());
}

TEST_F(DANGLING_LPCLK_ROUTING, TreesWithoutDanglingBranchesStayButCountAsModified) {
    {
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int e0 = wire(rb, rb.source("lp", CDB_OPORT_OUTCLK), "e0");
        rb.sink(wire(rb, e0, "e1"), "r1", CDB_IPORT_CLK);
        rb.sink(e0, "r2", CDB_IPORT_CLK);
        rb.commit();
    }
    const LIST before = shape();
    const unsigned changes = m_routing->get_change_count();
    suite_test::clear_calls();
    fdrgn_cleanup_dangling_lpclk_routing(m_env.get());
    EXPECT_EQ(before, shape());
    EXPECT_EQ(changes, m_routing->get_change_count());
    EXPECT_EQ(1u, modified().size());
    // Without any LPCLK routing nothing is marked.
    {
        CDB_RE_ROUTING_MODIFIER m(*m_routing, "test");
        m.erase(atom("lp")->get_preferred_oterm());
    }
    suite_test::clear_calls();
    fdrgn_cleanup_dangling_lpclk_routing(m_env.get());
    EXPECT_TRUE(modified().empty());
}

}  // namespace
