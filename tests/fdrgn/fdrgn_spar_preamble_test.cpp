// The SPaR preamble over one small design whose nets each end at one sink
// of a filter case, routed over a hand-made device: which sinks keep their
// routing and which are merged, with and without partition routing; the
// echo files; port-map routing after it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_re_routing_sys.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::ROUTING_BUILDER;

// One net end per case: the sink terminal, its driver, and whether the
// preamble fixes it without and with partition routing on its path.
struct FILTER_CASE {
    const char* what;
    const char* sink;
    std::uint32_t port;
    const char* driver;
    bool fixed;
    bool fixed_with_partition_routing;
};

const FILTER_CASE CASES[] = {
    {"plain register", "top|free", CDB_IPORT_D, "top|a", false, false},
    {"global terminal (rule 1)", "top|global", CDB_IPORT_CLK, "top|a", true, true},
    {"RAM input (rule 3)", "top|ram", CDB_IPORT_PORTADATAIN, "top|a", true, true},
    {"partition routing on the path (rule 4)", "top|r4", CDB_IPORT_D, "top|a", false, true},
    {"preserved atom fed from a modifiable one", "top|keep|fed_outside", CDB_IPORT_D, "top|a", false, false},
    {"preserved atom fed from a preserved one", "top|keep|fed_inside", CDB_IPORT_D, "top|keep|k", true, true},
    {"input wire LUT fed by an output wire LUT", "top|p2|wi", CDB_IPORT_DATAA, "top|p1|wo", true, true},
    {"input wire LUT fed by a modifiable atom", "top|p2|wi2", CDB_IPORT_DATAA, "top|a", false, false},
    {"register fed by an output wire LUT", "top|after_wo", CDB_IPORT_D, "top|p1|wo", false, false},
};
constexpr int N_CASES = sizeof(CASES) / sizeof(CASES[0]);

// Design: driver a at the top; a preserved partition keep; two
// partial-reconfiguration partitions, p1 whose output wire LUT wo drives
// its port out, and p2 whose wire LUTs wi and wi2 are fed by its ports.
// With intermediate snapshots committed the preamble pushes no routing into
// the partitions, which would put every route into a partition's routing.
DESIGN_BUILDER filter_design(bool intermediate_snapshots = true) {
    DESIGN_BUILDER b;
    if (intermediate_snapshots) b.assignment("ENABLE_INTERMEDIATE_SNAPSHOTS", "ON");
    b.lcell("top|a").ff("top|free").ff("top|global").ram("top|ram").ff("top|r4").ff("top|after_wo");
    b.box("top|keep", {{"in", true}}, false).partition("keep", "top|keep");
    b.ff("top|keep|fed_outside").lcell("top|keep|k").ff("top|keep|fed_inside");
    b.box("top|p1", {{"out", false}}).pr_partition("p1", "top|p1");
    b.lcell("top|p1|l").atom(CDB_ATOM_KIND::WIRE_LUT, "top|p1|wo");
    b.box("top|p2", {{"in", true}, {"in2", true}}).pr_partition("p2", "top|p2");
    b.atom(CDB_ATOM_KIND::WIRE_LUT, "top|p2|wi").atom(CDB_ATOM_KIND::WIRE_LUT, "top|p2|wi2");
    for (const char* r : {"top|free", "top|r4"}) b.connect("top|a", CDB_OPORT_COMBOUT, 0, r, CDB_IPORT_D);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|global", CDB_IPORT_CLK);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|ram", CDB_IPORT_PORTADATAIN);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|keep", CDB_IPORT_D, 0);
    b.connect("top|keep|in", CDB_OPORT_PORTOUT, 0, "top|keep|fed_outside", CDB_IPORT_D);
    b.connect("top|keep|k", CDB_OPORT_COMBOUT, 0, "top|keep|fed_inside", CDB_IPORT_D);
    b.connect("top|p1|l", CDB_OPORT_COMBOUT, 0, "top|p1|wo", CDB_IPORT_DATAA);
    b.connect("top|p1|wo", CDB_OPORT_COMBOUT, 0, "top|p1|out", CDB_IPORT_D);
    b.connect("top|p1", CDB_OPORT_PORTOUT, 0, "top|p2", CDB_IPORT_D, 0);
    b.connect("top|p1", CDB_OPORT_PORTOUT, 0, "top|after_wo", CDB_IPORT_D);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|p2", CDB_IPORT_D, 1);
    b.connect("top|p2|in", CDB_OPORT_PORTOUT, 0, "top|p2|wi", CDB_IPORT_DATAA);
    b.connect("top|p2|in2", CDB_OPORT_PORTOUT, 0, "top|p2|wi2", CDB_IPORT_DATAA);
    return b;
}

class SPAR_PREAMBLE : public suite_test::FIT_ENV_TEST {
protected:
    virtual bool intermediate_snapshots() const { return true; }
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open(filter_design(intermediate_snapshots()));
        m_design->iterm("top|global", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        DEVICE_BUILDER db("spar_preamble_dev");
        db.family(static_cast<DEV_FAMILY_ENUM>(28));
        for (int i = 0; i <= 3 * N_CASES; ++i) m_h.push_back(db.element(DEV_ELEMENT_H4, 1, 1, 0, i));
        db.create();
        m_routing = m_env->get_chip_db_entry()->get_routing();
        // Case i: driver -> h[3i] -> h[3i+1] -> h[3i+2] -> sink.
        ROUTING_BUILDER rb(*m_routing, *m_design);
        for (int i = 0; i < N_CASES; ++i) {
            CDB_ATOM_OTERM* out = m_design->oterm(CASES[i].driver, CDB_OPORT_COMBOUT);
            int s = m_routing->find_source_node(out, out->get_logical_port());
            if (s < 0) s = rb.source(CASES[i].driver, CDB_OPORT_COMBOUT);
            rb.sink(rb.path(s, {m_h[3 * i], m_h[3 * i + 1], m_h[3 * i + 2]}), CASES[i].sink, CASES[i].port);
        }
        rb.commit();
        FDRGN_EXPERT::Create(m_cmp.get(), m_env.get());
    }
    void TearDown() override {
        FDRGN_EXPERT::destroy();
        g_fdrgn_spar_debug = false;
        FIT_ENV_TEST::TearDown();
    }

    // The root partition stores routing over the rule-4 case's middle wire
    // and over the element that no net uses.
    void give_partition_routing() {
        KHD_DESIGN* khd = KHD_ROOT::get()->get_design("");
        KHD_PARTITION* root = khd->get_top_partition();
        auto model = std::make_unique<CDB_ROUTING_MODEL>(khd->model_path(root->get_name(), "routing"));
        ROUTING_BUILDER rb(model->get_routing(), *m_design);
        rb.path(rb.virtual_source(), {m_h[3 * 3 + 1], m_h[3 * N_CASES]});
        rb.commit();
        root->get_state(KHD_PARTITION::s_unspecified)->get_db_state().add_model(std::move(model));
    }

    bool has_element(std::uint32_t element) const {
        for (int n : m_routing->nodes())
            if (m_routing->is_routing_element(n) && (m_routing->get_value(n) & 0x7FFFFFFFu) == element) return true;
        return false;
    }
    // A fixed sink keeps its route; a free one loses the two core wires
    // above its own wire.
    void expect_cases(bool with_partition_routing) {
        for (int i = 0; i < N_CASES; ++i) {
            const bool fixed = with_partition_routing ? CASES[i].fixed_with_partition_routing : CASES[i].fixed;
            EXPECT_EQ(fixed, has_element(m_h[3 * i])) << CASES[i].what;
            EXPECT_EQ(fixed, has_element(m_h[3 * i + 1])) << CASES[i].what;
            EXPECT_TRUE(has_element(m_h[3 * i + 2])) << CASES[i].what;
            CDB_ATOM_ITERM* t = m_design->iterm(CASES[i].sink, CASES[i].port);
            EXPECT_NE(-1, m_routing->find_sink(t, t->get_logical_port())) << CASES[i].what;
        }
    }

    CDB_RE_ROUTING* m_routing = nullptr;
    std::vector<std::uint32_t> m_h;
};

// The count holds every fixed terminal: the global clock input, the RAM's
// three inputs, the inputs of preserved atoms and input wire LUTs that have
// no source (eight of k, four of each preserved register, seven of wi2), and
// the data inputs of fed_inside and wi with all of wi's other inputs.
TEST_F(SPAR_PREAMBLE, WithoutPartitionRoutingRulesOneToThreeFix) {
    FDRGN_EXPERT::get().spar_preamble();
    expect_cases(false);
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("spar_preamble: filtered 36 iterms"));
}

TEST_F(SPAR_PREAMBLE, PartitionRoutingOnTheSinksPathFixesItToo) {
    give_partition_routing();
    FDRGN_EXPERT::get().spar_preamble();
    expect_cases(true);
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("spar_preamble: filtered 37 iterms"));
}

TEST_F(SPAR_PREAMBLE, RecompileStateEchoFilesAndPortMapRouting) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    g_fdrgn_spar_debug = true;
    m_env->enable_u2b2_routing(true);
    const std::string before = m_routing->debug_dump_string();
    suite_test::clear_calls();
    FDRGN_EXPERT::get().spar_preamble();
    EXPECT_EQ(before, fdrgn_test::read_file("spar_hard_routing_constraints-stitched1.echo"));
    const std::string after = m_routing->debug_dump_string();
    EXPECT_NE(before, after);
    EXPECT_EQ(after, fdrgn_test::read_file("spar_hard_routing_constraints-stitched.echo"));
    EXPECT_FALSE(m_env->is_u2b2_routing_enabled());
    EXPECT_TRUE(fdrgn_test::in_order(suite_test::calls(""),
                                     {"RAPID_RECOMPILE_OP::parse_recompile_argument(routed -hold_fixup)",
                                      "RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current()",
                                      "FITCC_ENV::enable_u2b2_routing(false)"}));
}

// Without intermediate snapshots the preamble first pushes the chip routing
// into the recompiled partitions: every route then reaches a partition's
// routing, and every terminal keeps its route.
class SPAR_PREAMBLE_PUSHED : public SPAR_PREAMBLE {
protected:
    bool intermediate_snapshots() const override { return false; }
};

TEST_F(SPAR_PREAMBLE_PUSHED, PushedRoutingFixesEveryRoutedTerminal) {
    FDRGN_EXPERT::get().spar_preamble();
    const KHD_PARTITION* root = KHD_ROOT::get()->get_design("")->get_top_partition();
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Push routing to partition " + root->get_name()));
    EXPECT_NE(nullptr, dynamic_cast<const CDB_ROUTING_MODEL*>(root->get_routing()));
    for (int i = 0; i < N_CASES; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(has_element(m_h[3 * i + k])) << CASES[i].what;
}

TEST_F(SPAR_PREAMBLE, WithoutTheEnvironmentItIsAnInternalError) {
    FITCC_ENV::s_env = nullptr;
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().spar_preamble(), "env");
    FITCC_ENV::s_env = m_env.get();
}

}  // namespace
