// Routing checks and utilities of the late stages on hand-built trees over a
// hand-made device: fan-out limits, the merge at routing registers, the
// routing dump; and the late stages' debug hooks.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "h/cdb_re_routing_sys.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::ROUTING_BUILDER;
using suite_test::SETTINGS_SCOPE;
using VIOLATIONS = std::vector<FDRGN_EXPERT::FANOUT_LIMIT_VIOLATION>;

// A design of one driver and sinks, the chip routing over it, and a small
// hand-made device (made current after the design) whose elements the
// trees use.
class ROUTING_CHECKS : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        DESIGN_BUILDER b;
        b.lcell("a");
        for (const char* r : {"r1", "r2", "r3", "r4", "r5", "r6"}) b.ff(r);
        b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "v");
        open(b);
        m_routing = m_env->get_chip_db_entry()->get_routing();
    }
    // Core wires h[0..7] (H4, h[0] driving h[1] and h[2]), LAB routing
    // elements lab[0..12], a local wire feeding two H4 wires, a clock wire.
    void make_device(DEV_FAMILY_ENUM family) {
        DEVICE_BUILDER db("routing_checks_dev");
        db.family(family);
        for (int i = 0; i < 8; ++i) h[i] = db.element(DEV_ELEMENT_H4, 1, 1, 0, i);
        for (int i = 0; i < 13; ++i) lab[i] = db.element(DEV_ELEMENT_LAB_RE, 1, 1, 0, i);
        local = db.element(DEV_ELEMENT_LOCAL, 1, 1, 0, 0);
        clock = db.element(DEV_ELEMENT_GCLK, 1, 1, 0, 0);
        db.edge(h[0], h[1]).edge(h[0], h[2]).edge(local, h[3]).edge(local, h[4]);
        m_device = db.create();
        m_info = m_device->get_route_info();
    }
    std::uint32_t gid(std::uint32_t node) const { return 0x80000000u | node; }
    std::string dump() const { return m_routing->debug_dump_string(); }

    CDB_RE_ROUTING* m_routing = nullptr;
    DEV_DEVICE* m_device = nullptr;
    const DYGR_ROUTE_INFO* m_info = nullptr;
    std::uint32_t h[8] = {}, lab[13] = {}, local = 0, clock = 0;
};

// ---- fan-out limits --------------------------------------------------------------------

TEST_F(ROUTING_CHECKS, KindsTakeTheirLargestFanoutAndLabRoutingElementsFive) {
    make_device(static_cast<DEV_FAMILY_ENUM>(28));
    const DEV_BASIC_INFO& info = *m_device->get_basic_info();
    EXPECT_EQ(2, info.get_element_by_enum(DEV_ELEMENT_H4)->get_int_data(DEV_ELEMENT_DATUM_FANOUT_LIMIT));
    EXPECT_EQ(5, info.get_element_by_enum(DEV_ELEMENT_LAB_RE)->get_int_data(DEV_ELEMENT_DATUM_FANOUT_LIMIT));
    EXPECT_EQ(2, info.get_element_by_enum(DEV_ELEMENT_LOCAL)->get_int_data(DEV_ELEMENT_DATUM_FANOUT_LIMIT));
}

TEST_F(ROUTING_CHECKS, ABranchMoreThanTheLimitIsAViolation) {
    make_device(static_cast<DEV_FAMILY_ENUM>(28));
    ROUTING_BUILDER rb(*m_routing, *m_design);
    // h[1] drives 2 core branches (its limit) and a clock wire; h[2] drives 3.
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, h[1]);
    rb.sink(rb.wire(w1, h[3]), "r1", CDB_IPORT_D);
    rb.sink(rb.wire(w1, h[4]), "r2", CDB_IPORT_D);
    rb.wire(w1, clock);
    const int w2 = rb.wire(s, h[2]);
    for (int i = 5; i < 8; ++i) rb.virtual_sink(rb.wire(w2, h[i]));
    rb.commit();
    EXPECT_EQ((VIOLATIONS{{gid(h[2]), DEV_ELEMENT_H4, 2, 3}}), FDRGN_EXPERT::collect_fanout_limit_violations(m_env.get()));

    const std::string before = dump();
    EXPECT_FALSE(FDRGN_EXPERT::check_fanout_limits(m_env.get(), false));
    EXPECT_EQ(before, dump());
    const std::string line = "    offending DEV_GID " + std::to_string(gid(h[2])) +
                             " has 3/2 fanout used (element_enum=" + device_element_name(DEV_ELEMENT_H4) + ")";
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::debug_lines("FDRGN"),
                                     {"=== FANOUT LIMIT VIOLATION(S) FOUND ===", line,
                                      "Fanout limit violations found, but I will not assert."}));
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::check_fanout_limits(m_env.get(), true),
                          "Fanout limits violated. See debug output for details.");

    SETTINGS_SCOPE off({{"vpr_fanout_limit_loading", "on"}});
    EXPECT_TRUE(FDRGN_EXPERT::check_fanout_limits(m_env.get(), true));
}

// s -> lab0 -> lab1..5 (at the limit), s -> lab6 -> lab7..12 (one more), and
// a local wire with two branches that feeds no LAB routing element.
class FAMILY_OVERRIDES : public ROUTING_CHECKS {
protected:
    VIOLATIONS violations_on(int family) {
        make_device(static_cast<DEV_FAMILY_ENUM>(family));
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int s = rb.source("a", CDB_OPORT_COMBOUT);
        const int l0 = rb.wire(s, lab[0]);
        for (int i = 1; i <= 5; ++i) rb.virtual_sink(rb.wire(l0, lab[i]));
        const int l6 = rb.wire(s, lab[6]);
        for (int i = 7; i <= 12; ++i) rb.virtual_sink(rb.wire(l6, lab[i]));
        const int loc = rb.wire(s, local);
        rb.virtual_sink(rb.wire(loc, h[3]));
        rb.virtual_sink(rb.wire(loc, h[4]));
        rb.commit();
        return FDRGN_EXPERT::collect_fanout_limit_violations(m_env.get());
    }
};

TEST_F(FAMILY_OVERRIDES, ElsewhereTheDeviceTableHolds) {
    EXPECT_EQ((VIOLATIONS{{gid(lab[6]), DEV_ELEMENT_LAB_RE, 5, 6}}), violations_on(28));
}

TEST_F(FAMILY_OVERRIDES, OnFamily48ALocalWireWithoutLabRoutingFanoutHasOneBranch) {
    EXPECT_EQ((VIOLATIONS{{gid(lab[6]), DEV_ELEMENT_LAB_RE, 5, 6}, {gid(local), DEV_ELEMENT_LOCAL, 1, 2}}),
              violations_on(48));
}

// ---- merge at routing registers ------------------------------------------------------

class MERGE : public ROUTING_CHECKS {
protected:
    void SetUp() override {
        ROUTING_CHECKS::SetUp();
        make_device(static_cast<DEV_FAMILY_ENUM>(28));
    }
    void merge(int root, std::vector<const char*> fixed = {}) {
        FDRGN_ROUTING_GRAPH_CONTEXT graph{m_info, m_env->get_chip_db_entry()};
        FDRGN_ROUTING_REGISTER_CONTEXT regs;
        regs.chip_db_entry = m_env->get_chip_db_entry();
        for (const char* r : fixed) regs.fixed_iterms.insert(m_design->iterm(r, CDB_IPORT_D));
        CDB_RE_ROUTING_MODIFIER mod(*m_routing, "merge");
        merge_re_routing_at_routing_registers(mod, root, graph, regs);
        m_changed = mod.is_changed();
    }
    bool m_changed = false;
};

TEST_F(MERGE, RootsWithAParentOrAnElementAndFixedSinksStay) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w = rb.path(s, {h[1], h[2], h[3]});
    rb.sink(w, "r1", CDB_IPORT_D);
    rb.commit();
    const std::string before = dump();
    merge(m_routing->first_child(s));
    EXPECT_EQ(before, dump());
    merge(s, {"r1"});
    EXPECT_EQ(before, dump());
    EXPECT_FALSE(m_changed);
    EXPECT_EQ(0u, m_routing->get_erase_count());
}

// s -> h1 -> h2 -> h3 -> r1: the wires wholly in the core graph above the
// sink's own wire go; the sink's wire (a port below it) stays.
TEST_F(MERGE, CoreWiresAboveTheSinkWireGo) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w3 = rb.path(s, {h[1], h[2], h[3]});
    const int k = rb.sink(w3, "r1", CDB_IPORT_D);
    rb.commit();
    merge(s);
    EXPECT_TRUE(m_changed);
    EXPECT_EQ(2u, m_routing->get_erase_count());
    const int q = m_routing->first_child(s);
    EXPECT_EQ(CDB_RE_ROUTING_NONE_VALUE, m_routing->get_value(q));
    EXPECT_EQ(w3, m_routing->first_child(q));
    EXPECT_EQ(q, m_routing->parent(w3));
    EXPECT_EQ(w3, m_routing->parent(k));
    EXPECT_EQ(4, m_routing->num_nodes());  // s, the placeholder, h3, r1
}

// s -> h1 -> {h2 -> h3 -> r1, h4 -> h5 -> r2}: the first walk stops at h1,
// which still leads to r2; the second removes the shared h1 once both
// branches are walked. A wire with a clock child stays.
TEST_F(MERGE, WalksStopAtBranchesNotWalkedAndKeepWiresOutsideTheCoreGraph) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, h[1]);
    const int w3 = rb.path(w1, {h[2], h[3]});
    rb.sink(w3, "r1", CDB_IPORT_D);
    const int w4 = rb.wire(w1, h[4]);
    const int w5 = rb.wire(w4, h[5]);
    rb.sink(w5, "r2", CDB_IPORT_D);
    const int w6 = rb.wire(s, h[6]);
    const int c = rb.wire(w6, clock);
    rb.sink(c, "r3", CDB_IPORT_CLK);
    rb.commit();
    merge(s);
    // h2, h4 and then h1 went; h3, h5 (ports below) and h6 (a clock child) stayed.
    EXPECT_EQ(3u, m_routing->get_erase_count());
    std::vector<std::uint32_t> left;
    for (int n : m_routing->nodes())
        if (m_routing->is_routing_element(n)) left.push_back(m_routing->get_value(n) & 0x7FFFFFFFu);
    std::sort(left.begin(), left.end());
    std::vector<std::uint32_t> expected{h[3], h[5], h[6], clock};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, left);
    EXPECT_EQ(w6, m_routing->parent(c));
    // Both sink wires hang from one placeholder under the source.
    EXPECT_EQ(m_routing->parent(w3), m_routing->parent(w5));
    EXPECT_EQ(s, m_routing->parent(m_routing->parent(w3)));
}

// The register v sits on h2; the walk from r1 behind it merges it into the
// route, then removes the core wires above.
TEST_F(MERGE, ARoutingRegisterOnTheWayIsMerged) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w2 = rb.path(s, {h[1], h[2]});
    const int w3 = rb.wire(w2, h[3]);
    rb.sink(w3, "r1", CDB_IPORT_D);
    const auto [d, q] = rb.reg(w2, "v");
    ASSERT_EQ(q, m_routing->parent(w3));
    rb.commit();
    merge(s);
    EXPECT_TRUE(m_routing->is_erased(d));
    EXPECT_TRUE(m_routing->is_erased(q));
    EXPECT_FALSE(m_routing->is_hidden(m_routing->parent(w3)));
    // h3 keeps its sink; h1 and h2 went.
    EXPECT_EQ(2u, m_routing->get_erase_count());
    EXPECT_EQ(s, m_routing->parent(m_routing->parent(w3)));
}

// Erased ids come back for new placeholders: s -> {h1 -> {h2 -> {h3 -> r1,
// h4 -> r2}, h5 -> r3}, h6 -> h7 -> r4}. Every sink keeps its own wire.
TEST_F(MERGE, ReusedIdsAreNotTakenForWalkedBranches) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, h[1]);
    const int w2 = rb.wire(w1, h[2]);
    const int w3 = rb.wire(w2, h[3]);
    rb.sink(w3, "r1", CDB_IPORT_D);
    const int w4 = rb.wire(w2, h[4]);
    rb.sink(w4, "r2", CDB_IPORT_D);
    const int w5 = rb.wire(w1, h[5]);
    rb.sink(w5, "r3", CDB_IPORT_D);
    const int w6 = rb.wire(s, h[6]);
    const int w7 = rb.wire(w6, h[7]);
    const int k4 = rb.sink(w7, "r4", CDB_IPORT_D);
    const int first_new = k4 + 1;
    rb.commit();
    const int before = m_routing->num_nodes();
    merge(s);
    // h2, h1 and h6 went. The placeholder made for h2 is a new record; the
    // one for h1 took h2's id. The one for h6 takes the first placeholder's
    // id, freed when that placeholder dissolved into the one for h1: a
    // walked branch until then.
    EXPECT_EQ(3u, m_routing->get_erase_count());
    for (int w : {w3, w4, w5}) EXPECT_EQ(w2, m_routing->parent(w));
    EXPECT_EQ(first_new, m_routing->parent(w7)) << dump();
    for (int p : {w2, first_new}) {
        EXPECT_EQ(CDB_RE_ROUTING_NONE_VALUE, m_routing->get_value(p));
        EXPECT_EQ(s, m_routing->parent(p));
    }
    EXPECT_TRUE(m_routing->is_erased(w1));
    EXPECT_TRUE(m_routing->is_erased(w6));
    EXPECT_EQ(before - 1, m_routing->num_nodes());
    for (const char* r : {"r1", "r2", "r3", "r4"}) {
        CDB_ATOM_ITERM* t = m_design->iterm(r, CDB_IPORT_D);
        EXPECT_NE(-1, m_routing->find_sink(t, t->get_logical_port())) << r;
    }
}

// ---- small routing utilities -----------------------------------------------------------

TEST_F(MERGE, DumpRangeAndPortMapCount) {
    ROUTING_BUILDER rb(*m_routing, *m_design);
    const int s = rb.source("a", CDB_OPORT_COMBOUT);
    const int w1 = rb.wire(s, h[1]);
    const int k1 = rb.sink(rb.wire(w1, h[2]), "r1", CDB_IPORT_D);
    const int k2 = rb.sink(w1, "r2", CDB_IPORT_D);
    rb.commit();
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    fdrgn_dump_re_routing_to_file(*m_routing, "routing.txt");
    EXPECT_EQ(dump(), fdrgn_test::read_file("routing.txt"));
    fdrgn_dump_re_routing_to_file(*m_routing, "no/such/dir/routing.txt");
    EXPECT_FALSE(std::ifstream("no/such/dir/routing.txt").good());
    EXPECT_EQ((std::vector<int>{k1, k2}), suite_test::ids(fdrgn_subtree_post_order_range(*m_routing, s)));
    EXPECT_EQ((std::vector<int>{k2}), suite_test::ids(fdrgn_subtree_post_order_range(*m_routing, k2)));

    U2B2_PORT_MAP_DB db;
    const CDB_ATOM_LOGICAL_PORT port = m_design->iterm("r1", CDB_IPORT_D)->get_logical_port();
    for (std::uint32_t v : {7u, 8u, 9u}) db.add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, v);
    const U2B2_PORT_MAP_RANGE range = db.get(port);
    EXPECT_EQ(3u, fdrgn_port_map_range_size(range.begin(), range.end()));
}

// ---- debug hooks -------------------------------------------------------------------------

class DEBUG_HOOKS : public fdrgn_test::RUN_TEST {};

TEST_F(DEBUG_HOOKS, DesignSnapshotDumpOnceAndOnlyWhenNotAskedForAlready) {
    open_run();
    FDRGN_EXPERT& expert = FDRGN_EXPERT::get();
    expert.generate_single_pti_dump_design_snapshot();
    EXPECT_EQ(0, count_fdrgn_debug("generate_single_pti_dump_design_snapshot set, enabling pti_dump_design_snapshot"));

    SETTINGS_SCOPE on({{"generate_single_pti_dump_design_snapshot", "on"}});
    suite_test::clear_calls();
    expert.generate_single_pti_dump_design_snapshot();
    EXPECT_EQ((std::vector<std::string>{"FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 3, set 5, false, false, "
                                        "true, false, null, false, false)"}),
              suite_test::calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary"));
    EXPECT_FALSE(cfg_is_on("pti_dump_design_snapshot", false));
    {
        SETTINGS_SCOPE already({{"pti_dump_design_snapshot", "on"}});
        suite_test::clear_calls();
        expert.generate_single_pti_dump_design_snapshot();
        EXPECT_TRUE(suite_test::calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary").empty());
        EXPECT_EQ(2, count_fdrgn_debug(
                         "generate_single_pti_dump_design_snapshot set, enabling pti_dump_design_snapshot"));
    }
    suite_test::script("FITCC_ENV::get_tdc_utility_or_create_if_necessary", {false});
    EXPECT_INTERNAL_ERROR(expert.generate_single_pti_dump_design_snapshot(), "tdc_utility != NULL");
}

TEST_F(DEBUG_HOOKS, FinalPlacementEchoBySetting) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    DESIGN_BUILDER b = fdrgn_test::small_design_builder("duskar_t1");
    b.place("top|r", "X1Y1N1");
    open_run(b);
    FDRGN_EXPERT::get().dump_final_placement();
    EXPECT_FALSE(std::ifstream("fitcc_final_placement.echo").good());
    const std::string site =
        DMGR_UTILITY::get_current_device()->get_place_info()->get_name(m_design.atom("top|r")->get_location_index());
    for (const char* setting : {"fitcc_dump_final_placement", "vpr_print_placement_echo_files"}) {
        SCOPED_TRACE(setting);
        SETTINGS_SCOPE on({{setting, "on"}});
        FDRGN_EXPERT::get().dump_final_placement();
        const std::string echo = fdrgn_test::read_file("fitcc_final_placement.echo");
        EXPECT_NE(std::string::npos, echo.find("top|r " + site + "\n")) << echo;
        EXPECT_NE(std::string::npos, echo.find("top|a UNPLACED\n")) << echo;
        std::remove("fitcc_final_placement.echo");
    }
    EXPECT_EQ(2, count_fdrgn_debug("Dumping final placement annotated on atoms to file fitcc_final_placement.echo..."));
}

}  // namespace
