// The routing commit of the loaded ECO design on the stand-in's routed
// designs: which terminals go to the incremental router, the committed
// tree and port maps, and a failed routing that changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// Whether the wanted entries appear in this order among the entries.
bool in_order(const LINES& entries, const LINES& wanted) {
    std::size_t k = 0;
    for (const std::string& e : entries)
        if (k < wanted.size() && e == wanted[k]) ++k;
    return k == wanted.size();
}

std::size_t count(const LINES& entries, const std::string& wanted) {
    std::size_t n = 0;
    for (const std::string& e : entries) n += e == wanted ? 1 : 0;
    return n;
}

class EcoRoutingCommitTest : public ECO_SESSION_TEST {
protected:
    void load(suite_test::DESIGN_BUILDER&& builder) {
        open_placed_routed(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        suite_test::clear_calls();
    }
    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    U2B2_PORT_MAP_DB* port_maps() const { return DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(); }
    // Erases the sink of x's first data input; the route up to it stays.
    void unroute_x() {
        CDB_ATOM_ITERM* d = m_design->iterm("x", CDB_IPORT_DATAA);
        const int sink = routing()->find_sink(d, d->get_logical_port());
        ASSERT_NE(-1, sink);
        CDB_RE_ROUTING_MODIFIER(*routing(), "test").erase(sink);
    }
};

// The environment calls after a commit, in their order.
const LINES AFTER_COMMIT = {"FITCC_ENV::indicate_that_atom_netlist_is_modified()",
                            "FITCC_ENV::enable_u2b2_routing(true)", "FITCC_ENV::run_u2b2_postfit()"};

TEST_F(EcoRoutingCommitTest, AFullyRoutedDesignStillRunsTheRouterAndCommitsNothing) {
    load(suite_test::small_placed_design());
    const std::string before = routing()->debug_dump_string();
    EXPECT_TRUE(commit_eco_routing());
    EXPECT_EQ((LINES{"ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> 0",
                     "ZIZAD::INCREMENTAL_ROUTER::commit() -> true"}),
              suite_test::calls("ZIZAD::"));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FTCL"),
                         {"ECO will re-route 0 connections", "ECO: Successfully committed routing."}));
    EXPECT_TRUE(in_order(suite_test::calls("FITCC_ENV::"), AFTER_COMMIT));
    EXPECT_EQ(before, routing()->debug_dump_string());
    EXPECT_TRUE(m_env->is_atom_netlist_modified());
}

TEST_F(EcoRoutingCommitTest, TheConnectionTheTreeLacksIsRoutedAndTheDesignChecksClean) {
    load(suite_test::small_placed_design());
    unroute_x();
    ASSERT_FALSE(tlp_check());
    EXPECT_TRUE(commit_eco_routing());
    EXPECT_EQ((LINES{"ZIZAD::INCREMENTAL_ROUTER::add_connection(a~input.O[0], x.DATAA[0])",
                     "ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> 1",
                     "ZIZAD::INCREMENTAL_ROUTER::commit() -> true"}),
              suite_test::calls("ZIZAD::"));
    EXPECT_TRUE(in_order(suite_test::debug_lines("FTCL"),
                         {"ECO: add_connection(a~input -> x)", "ECO will re-route 1 connections",
                          "ECO: Successfully committed routing."}));
    EXPECT_TRUE(in_order(suite_test::calls("FITCC_ENV::"), AFTER_COMMIT));
    EXPECT_TRUE(tlp_check());
    EXPECT_EQ("", suite_test::fit_check_report());
    // Nothing is left for a second run.
    suite_test::clear_calls();
    EXPECT_TRUE(commit_eco_routing());
    EXPECT_TRUE(suite_test::calls("ZIZAD::INCREMENTAL_ROUTER::add_connection").empty());
}

// Unrouted inputs with a port map that are never handed to the router: an
// interconnect register's, an input buffer's and a pad's.
TEST_F(EcoRoutingCommitTest, InterconnectRegistersPadsAndInputBuffersAreNeverAdded) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "v").atom(CDB_ATOM_KIND::IO_PAD, "pd");
    load(std::move(b));
    // Connected after the fit: nothing routes them.
    m_design->iterm("v", CDB_IPORT_D)->set_source(m_design->oterm("x", CDB_OPORT_COMBOUT));
    m_design->iterm("pd", CDB_IPORT_PADIN)->set_source(m_design->oterm("y", CDB_OPORT_COMBOUT));
    // Each gets the pin of x's first data input, which the routing's sink leaves.
    CDB_ATOM_ITERM* x = m_design->iterm("x", CDB_IPORT_DATAA);
    const std::uint32_t pin = routing()->get_value(routing()->parent(routing()->find_sink(x, x->get_logical_port())));
    struct CASE {
        const char* node;
        std::uint32_t port;
    };
    const CASE cases[] = {{"v", CDB_IPORT_D}, {"pd", CDB_IPORT_PADIN}, {"a~input", CDB_IPORT_PADIN}};
    for (const CASE& c : cases) {
        CDB_ATOM_ITERM* iterm = m_design->iterm(c.node, c.port);
        ASSERT_NE(nullptr, iterm->get_source(CDB_TRAVERSE::FLATTEN)) << c.node;
        ASSERT_TRUE(routing()->get_sink_entry(iterm).empty()) << c.node;
        port_maps()->add(iterm->get_logical_port(), U2B2_PORT_MAP_TYPE_PHYSICAL, pin);
    }
    EXPECT_TRUE(commit_eco_routing());
    EXPECT_TRUE(suite_test::calls("ZIZAD::INCREMENTAL_ROUTER::add_connection").empty());
    EXPECT_EQ(1U, count(suite_test::debug_lines("FTCL"), "ECO will re-route 0 connections"));
}

// A routing that fails is reported and leaves the tree and the environment
// as they were.
TEST_F(EcoRoutingCommitTest, AFailedRoutingPostsItsErrorAndChangesNothing) {
    load(suite_test::small_placed_design());
    unroute_x();
    // The source has no routing left and no pin the router could start at.
    CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
    port_maps()->remove_port(CDB_ATOM_LOGICAL_PORT(a));
    CDB_RE_ROUTING_MODIFIER(*routing(), "test").erase(a);
    const std::string before = routing()->debug_dump_string();
    const std::size_t posted = suite_test::messages().size();
    EXPECT_FALSE(commit_eco_routing());
    EXPECT_EQ(1U, count(suite_test::debug_lines("FTCL"), "ECO: route_all_new_connections did not succeed."));
    const std::vector<suite_test::MESSAGE> messages = suite_test::messages();
    ASSERT_EQ(posted + 1, messages.size());
    EXPECT_EQ(MSG_POST_TYPE_ERROR, messages.back().kind);
    EXPECT_EQ("ECO: Routing of the new ECO connections failed.", messages.back().text);
    EXPECT_EQ(before, routing()->debug_dump_string());
    EXPECT_TRUE(suite_test::calls("ZIZAD::INCREMENTAL_ROUTER::commit").empty());
    EXPECT_EQ(0U, count(suite_test::calls(), "FITCC_ENV::run_u2b2_postfit()"));
    EXPECT_EQ(0U, count(suite_test::calls(), "FITCC_ENV::indicate_that_atom_netlist_is_modified()"));
}

}  // namespace
