// The final clock-gate clean-up on a small design: which atoms the sweep
// removes and which stay, the routing of removed atoms, and what it tells
// the timing side.
#include <cstdint>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::ROUTING_BUILDER;

const char* const TIMING_REQUEST = "FITCC_ENV::get_tdc_utility_or_create_if_necessary";
const char* const AMU_CREATION = "FITCC_ENV::create_atom_mod_utility_for_algorithm";

// x~input -> s -> {l1 -> l2 -> g_dead (no fan-out), r}: the chain up to s goes.
// l3 -> g_used -> r2.CLK: a gate with a fan-out stays.
// l4 -> g_plain: no group metadata, stays.
// l5 -> g_src -> g_sink (declared first, no fan-out): the sweep of g_sink
//   takes g_src and l5; g_src is not processed again.
// x2~input -> g_pin: the gate goes, the I/O buffer and the pin stay.
// keep (preserved): l -> g stays; l2 -> out -> g_from_keep: that gate goes,
//   the preserved atoms and the box stay.
// Leaf black box bb -> g_bb: the gate goes, the black box stays.
DESIGN_BUILDER sweep_design() {
    DESIGN_BUILDER b;
    b.io_in("top|x").io_in("top|x2");
    b.lcell("top|s").lcell("top|l1").lcell("top|l2").ff("top|r").clock_gate("top|g_dead", "1");
    b.lcell("top|l3").clock_gate("top|g_used", "2").ff("top|r2");
    b.lcell("top|l4").clock_gate("top|g_plain", "");
    b.clock_gate("top|g_sink", "5").lcell("top|l5").clock_gate("top|g_src", "4");
    b.clock_gate("top|g_pin", "6");
    b.box("top|keep", {{"out", false}}, false).partition("keep", "top|keep");
    b.lcell("top|keep|l").clock_gate("top|keep|g", "7").lcell("top|keep|l2");
    b.clock_gate("top|g_from_keep", "8");
    b.blackbox("top|bb", {{"o", false}}).clock_gate("top|g_bb", "9");

    b.connect("top|x~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_DATAA);
    b.connect("top|s", CDB_OPORT_COMBOUT, 0, "top|l1", CDB_IPORT_DATAA);
    b.connect("top|s", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D);
    b.connect("top|l1", CDB_OPORT_COMBOUT, 0, "top|l2", CDB_IPORT_DATAA);
    b.connect("top|l1", CDB_OPORT_COMBOUT, 0, "top|l2", CDB_IPORT_DATAB);
    b.connect("top|l2", CDB_OPORT_COMBOUT, 0, "top|g_dead", CDB_IPORT_ENA);
    b.connect("top|l3", CDB_OPORT_COMBOUT, 0, "top|g_used", CDB_IPORT_ENA);
    b.connect("top|g_used", CDB_OPORT_OUTCLK, 0, "top|r2", CDB_IPORT_CLK);
    b.connect("top|l4", CDB_OPORT_COMBOUT, 0, "top|g_plain", CDB_IPORT_ENA);
    b.connect("top|l5", CDB_OPORT_COMBOUT, 0, "top|g_src", CDB_IPORT_ENA);
    b.connect("top|g_src", CDB_OPORT_OUTCLK, 0, "top|g_sink", CDB_IPORT_ENA);
    b.connect("top|x2~input", CDB_OPORT_O, 0, "top|g_pin", CDB_IPORT_ENA);
    b.connect("top|keep|l", CDB_OPORT_COMBOUT, 0, "top|keep|g", CDB_IPORT_ENA);
    b.connect("top|keep|l2", CDB_OPORT_COMBOUT, 0, "top|keep|out", CDB_IPORT_D);
    b.connect("top|keep", CDB_OPORT_PORTOUT, 0, "top|g_from_keep", CDB_IPORT_ENA);
    b.connect("top|bb", CDB_OPORT_PORTOUT, 0, "top|g_bb", CDB_IPORT_ENA);
    return b;
}

class CLKGATE_CLEANUP : public suite_test::FIT_ENV_TEST {
protected:
    void open_run(DESIGN_BUILDER&& b) {
        open(b);
        m_routing = m_env->get_chip_db_entry()->get_routing();
        FDRGN_EXPERT::Create(m_cmp.get(), m_env.get());
    }
    void TearDown() override {
        FDRGN_EXPERT::destroy();
        FIT_ENV_TEST::TearDown();
    }
    bool linked(const char* name) const { return m_design->atom(name)->is_linked(); }

    CDB_RE_ROUTING* m_routing = nullptr;
};

TEST_F(CLKGATE_CLEANUP, DeadGatesGoWithWhatFedOnlyThem) {
    open_run(sweep_design());
    // s -> {1 -> 2 -> l1, 3 -> r}; l1 -> 4 -> l2; l2 -> 5 -> g_dead.
    {
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int s = rb.source("top|s", CDB_OPORT_COMBOUT);
        rb.sink(rb.path(s, {1, 2}), "top|l1", CDB_IPORT_DATAA);
        rb.sink(rb.wire(s, 3), "top|r", CDB_IPORT_D);
        rb.sink(rb.wire(rb.source("top|l1", CDB_OPORT_COMBOUT), 4), "top|l2", CDB_IPORT_DATAA);
        rb.sink(rb.wire(rb.source("top|l2", CDB_OPORT_COMBOUT), 5), "top|g_dead", CDB_IPORT_ENA);
        rb.commit();
    }
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().final_clock_gate_cleanup());

    const struct {
        const char* atom;
        bool stays;
    } atoms[] = {
        {"top|g_dead", false},     {"top|l2", false},      {"top|l1", false},        {"top|s", true},
        {"top|r", true},           {"top|x~input", true},  {"top|g_used", true},     {"top|l3", true},
        {"top|r2", true},          {"top|g_plain", true},  {"top|l4", true},         {"top|g_sink", false},
        {"top|g_src", false},      {"top|l5", false},      {"top|g_pin", false},     {"top|x2~input", true},
        {"top|x2", true},          {"top|keep", true},     {"top|keep|g", true},     {"top|keep|l", true},
        {"top|keep|l2", true},     {"top|g_from_keep", false}, {"top|bb", true},         {"top|g_bb", false},
    };
    for (const auto& a : atoms) EXPECT_EQ(a.stays, linked(a.atom)) << a.atom;
    EXPECT_EQ(m_design->oterm("top|g_used", CDB_OPORT_OUTCLK), m_design->iterm("top|r2", CDB_IPORT_CLK)->get_source());

    // Each removed atom once, g_src among them though it is a candidate too.
    const std::vector<std::string> removed = suite_test::calls("AMM_ATOM_MOD_UTILITY::remove_node");
    EXPECT_EQ((std::vector<std::string>{"AMM_ATOM_MOD_UTILITY::remove_node(top|g_dead, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|l2, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|l1, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|g_sink, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|g_src, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|l5, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|g_pin, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|g_from_keep, false)",
                                        "AMM_ATOM_MOD_UTILITY::remove_node(top|g_bb, false)"}),
              removed);

    // The removed atoms' routing went: the trees of l1 and l2 (wires 4 and
    // 5) and l1's sink node under s. The wires above that sink (1, 2) stay
    // in s's tree, which still reaches r.
    const std::string dump = m_routing->debug_dump_string();
    for (const char* gone : {"top|l1", "top|l2", "top|g_dead"}) EXPECT_EQ(std::string::npos, dump.find(gone)) << dump;
    std::vector<std::uint32_t> wires;
    for (int n : m_routing->nodes())
        if (m_routing->is_routing_element(n)) wires.push_back(m_routing->get_value(n) & 0x7FFFFFFFu);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), wires);
    CDB_ATOM_ITERM* r = m_design->iterm("top|r", CDB_IPORT_D);
    EXPECT_NE(-1, m_routing->find_sink(r, r->get_logical_port()));

    EXPECT_EQ((std::vector<std::string>{std::string(AMU_CREATION) + "(9, null)"}), suite_test::calls(AMU_CREATION));
    EXPECT_EQ((std::vector<std::string>{std::string(TIMING_REQUEST) +
                                        "(0, 3, set 5, false, false, false, false, null, false, false)"}),
              suite_test::calls(TIMING_REQUEST));
    EXPECT_TRUE(m_cmp->get_timing_changed());
}

// Only a gate without the group metadata: no candidate, nothing is made and
// timing is not touched.
TEST_F(CLKGATE_CLEANUP, WithoutCandidatesNothingHappens) {
    DESIGN_BUILDER b;
    b.lcell("top|l4").clock_gate("top|g_plain", "");
    b.connect("top|l4", CDB_OPORT_COMBOUT, 0, "top|g_plain", CDB_IPORT_ENA);
    open_run(std::move(b));
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().final_clock_gate_cleanup());
    EXPECT_TRUE(suite_test::calls(AMU_CREATION).empty());
    EXPECT_TRUE(suite_test::calls("CDB_RE_ROUTING_MODIFIER::open").empty());
    EXPECT_TRUE(suite_test::calls(TIMING_REQUEST).empty());
    EXPECT_FALSE(m_cmp->get_timing_changed());
    for (const char* a : {"top|l4", "top|g_plain"}) EXPECT_TRUE(linked(a)) << a;
}

// A candidate that still drives something: the sweep runs, changes nothing
// and leaves timing alone.
TEST_F(CLKGATE_CLEANUP, ACandidateWithAFanoutChangesNothing) {
    DESIGN_BUILDER b;
    b.lcell("top|l3").clock_gate("top|g_used", "2").ff("top|r2");
    b.connect("top|l3", CDB_OPORT_COMBOUT, 0, "top|g_used", CDB_IPORT_ENA);
    b.connect("top|g_used", CDB_OPORT_OUTCLK, 0, "top|r2", CDB_IPORT_CLK);
    open_run(std::move(b));
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().final_clock_gate_cleanup());
    EXPECT_TRUE(suite_test::calls("AMM_ATOM_MOD_UTILITY::remove_node").empty());
    EXPECT_TRUE(suite_test::calls(TIMING_REQUEST).empty());
    EXPECT_TRUE(suite_test::calls("FITCC_ENV::indicate_that_atom_netlist_is_modified").empty());
    EXPECT_FALSE(m_cmp->get_timing_changed());
}

TEST_F(CLKGATE_CLEANUP, TheSkipSettingLeavesEverything) {
    suite_test::SETTINGS_SCOPE skip({{"fdrgn_skip_sweeping_unused_slclkgates", "on"}});
    open_run(sweep_design());
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_EXPERT::get().final_clock_gate_cleanup());
    EXPECT_TRUE(linked("top|g_dead"));
    EXPECT_TRUE(suite_test::calls(AMU_CREATION).empty());
}

TEST_F(CLKGATE_CLEANUP, VerboseDumpsShowTheNetlistAndRoutingBeforeAndAfter) {
    suite_test::SETTINGS_SCOPE verbose({{"fdrgn_final_cleanup_verbose_debug", "on"}});
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    open_run(sweep_design());
    {
        ROUTING_BUILDER rb(*m_routing, *m_design);
        rb.sink(rb.wire(rb.source("top|l2", CDB_OPORT_COMBOUT), 5), "top|g_dead", CDB_IPORT_ENA);
        rb.commit();
    }
    const std::string routing_before = m_routing->debug_dump_string();
    EXPECT_TRUE(FDRGN_EXPERT::get().final_clock_gate_cleanup());
    EXPECT_EQ(routing_before, fdrgn_test::read_file("stitched.before_final_cleanup_sweeping"));
    EXPECT_EQ(m_routing->debug_dump_string(), fdrgn_test::read_file("stitched.after_final_cleanup_sweeping"));
    EXPECT_NE(std::string::npos, fdrgn_test::read_file("atom_netlist.before_final_cleanup_sweeping").find("top|g_dead"));
    EXPECT_EQ(std::string::npos, fdrgn_test::read_file("atom_netlist.after_final_cleanup_sweeping").find("top|g_dead"));
}

}  // namespace
