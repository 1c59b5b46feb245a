// Merging of interconnect registers that share a driver, and repopulation
// after routing through the retiming library, on small designs on brisa_s1.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/dev/u2b2.h"
#include "suite/route/route_design.h"
#include "suite/route/zizad.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

const std::string MERGE_LINE = "Info: VELP FF merge performed ";

// x -> a -> registers r1..rn (one clock) -> one logic cell each.
DESIGN_BUILDER fan(int registers) {
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA);
    for (int i = 1; i <= registers; ++i) {
        const std::string r = "r" + std::to_string(i), s = "s" + std::to_string(i);
        b.ff(r).lcell(s, 0xAAAA);
        b.connect("a", CDB_OPORT_COMBOUT, 0, r, CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK)
            .connect(r, CDB_OPORT_Q, 0, s, CDB_IPORT_DATAA);
    }
    return b;
}

class REPOP : public fdrgn_test::RUN_TEST {
protected:
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    // The registers become unplaced interconnect registers, as depopulation leaves them.
    void depopulate(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            atom(n)->set_mode(CDB_MODE_INTERCONNECT_REG);
            m_design.iterm(n, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        }
    }
    static void set_meta(CDB_ATOM_NODE* a, const char* key, const char* value) {
        A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(a, KSYM::use(KSYM_NS_METADATA, key),
                                                                     KSYM::use(KSYM_NS_METADATA, value));
    }
    // A capable routing element that no register holds yet.
    static std::uint32_t capable_gid(int skip) {
        const DYGR_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_route_info();
        for (std::uint32_t v = 0; v < route->get_node_count(); ++v) {
            const std::uint32_t gid = route->get_global_id(v);
            if (route->is_velp_capable(gid) && skip-- == 0) return gid;
        }
        return 0;
    }
    // The last count line of merging.
    static std::string merge_line() {
        std::string last;
        for (const std::string& l : suite_test::debug_lines("FDRGN"))
            if (l.rfind(MERGE_LINE, 0) == 0) last = l;
        return last;
    }
    // Maps, routes and takes the journal afresh.
    void route() {
        fdrgn_test::load_bundle();
        FITCC_ENV* env = FITCC_ENV::get_env();
        ASSERT_TRUE(env->run_u2b2_prefit());
        CDB_RE_ROUTING* routing = env->get_chip_db_entry()->get_routing();
        routing->attach_atom_netlist(m_design.top(), CDB_TRAVERSE::FLATTEN);
        std::string error;
        ASSERT_TRUE(
            suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error))
            << error;
        suite_test::clear_calls();
    }
    // x0..x3 -> a -> r1 (no fan-out) with b on x4..x7 beside a in its ALE at
    // X5Y5, so the ALE's eight pins are taken.
    static DESIGN_BUILDER full_ale() {
        DESIGN_BUILDER b("brisa_s1");
        b.io_in("clk").lcell("a", 0x8000).lcell("b", 0x8000).ff("r1");
        const std::uint32_t data[] = {CDB_IPORT_DATAA, CDB_IPORT_DATAB, CDB_IPORT_DATAC, CDB_IPORT_DATAD};
        for (int i = 0; i < 8; ++i) {
            const std::string x = "x" + std::to_string(i);
            b.io_in(x).connect(x + "~input", CDB_OPORT_O, 0, i < 4 ? "a" : "b", data[i % 4]);
            b.place(x + "~input", std::string(i < 4 ? "X1Y0N" : "X5Y0N") + std::to_string(1 + 6 * (i % 4)));
        }
        b.connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK);
        b.place("clk~input", "X9Y0N1").place("a", "X5Y5N0").place("b", "X5Y5N3");
        return b;
    }
    // The design opened, r1 depopulated and routed through: the routing.
    CDB_RE_ROUTING* routed_with_r1_unplaced(DESIGN_BUILDER&& b) { return routed_with_r1_unplaced(b); }
    CDB_RE_ROUTING* routed_with_r1_unplaced(DESIGN_BUILDER& b) {
        open_run(b);
        depopulate({"r1"});
        route();
        return FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    }
    // The graph nodes of a's output pin and of whatever a's route holds.
    std::unordered_set<std::uint32_t> pin_and_route_of_a() const {
        CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        const DYGR_ROUTE_INFO& info = *routing->get_dygr_route_info();
        CDB_ATOM_OTERM* a = atom("a")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
        std::unordered_set<std::uint32_t> own{ZIZAD::pin_node(a, db, info)};
        const int a_root = routing->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a));
        if (a_root >= 0)
            for (int n : routing->pre_order(a_root))
                if (routing->is_routing_element(n)) own.insert(info.get_node_id(routing->get_value(n)));
        return own;
    }
    // x -> a -> r1 -> r2 -> s -> u on brisa_s1, both registers unplaced
    // interconnect registers, routed through.
    void route_register_chain() {
        DESIGN_BUILDER b = suite_test::velp_chain_design();
        open_run(b);
        m_design.iterm("u", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        route();
    }
    // x -> a -> r1 -> s1 -> u with a and s1 far apart, r1 depopulated and
    // routed through, then every capable element of a's route excluded, so
    // r1 can only become a core register. `more` adds to the design first.
    CDB_RE_ROUTING* route_with_a_route_excluded(const std::function<void(DESIGN_BUILDER&)>& more = nullptr) {
        DESIGN_BUILDER b = fan(1);
        b.ff("u").connect("s1", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, "u",
                                                                                  CDB_IPORT_CLK);
        if (more) more(b);
        b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0");
        b.place("s1", "X10Y12N0").place("u", "X10Y12N1");
        open_run(b);
        depopulate({"r1"});
        m_design.iterm("u", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        route();
        CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
        DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
        CDB_ATOM_OTERM* a = atom("a")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        for (int n : routing->pre_order(routing->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a))))
            if (routing->get_dygr_route_info()->is_velp_capable(routing->get_value(n)))
                die->get_blacklisting()->add(routing->get_value(n));
        return routing;
    }
};

// ---- merging -----------------------------------------------------------------

TEST_F(REPOP, MergesEquivalentRegistersOfADriverKeepingTheLastAndLockedOnes) {
    struct CASE {
        const char* what;
        const char* locked;  // register marked "RETIMER_NO_TOUCH" = "LOCKED"
        const char* p2c;     // its "P2C_VELP" value
        const char* manage;  // route_velp_manage_p2c_velp
        const char* line;
        LIST left;
    };
    // The setting is read once per process: cases that differ in it share its default.
    const CASE cases[] = {
        {"three equivalent registers", "", "", "", "2 checks and 2 merges", {"r3"}},
        {"a locked one stays out", "r2", "", "", "1 checks and 1 merges", {"r2", "r3"}},
        {"a locked transfer register is a candidate", "r2", "P2C", "", "2 checks and 2 merges", {"r3"}},
        {"a locked register of another transfer is not", "r2", "C2P", "", "1 checks and 1 merges", {"r2", "r3"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        open_run(fan(3));
        depopulate({"r1", "r2", "r3"});
        if (*c.locked) set_meta(atom(c.locked), "RETIMER_NO_TOUCH", "LOCKED");
        if (*c.p2c) set_meta(atom(c.locked), "P2C_VELP", c.p2c);
        FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV::get_env());
        EXPECT_EQ(MERGE_LINE + c.line, merge_line());
        LIST left;
        for (const char* r : {"r1", "r2", "r3"})
            if (m_design.find_atom(r) != nullptr && atom(r)->is_linked()) left.push_back(r);
        EXPECT_EQ(c.left, left);
        // The last kept register drives every logic cell the merged ones drove.
        for (int i = 1; i <= 3; ++i) {
            const std::string r = "r" + std::to_string(i);
            const bool kept = std::find(left.begin(), left.end(), r) != left.end();
            EXPECT_EQ(atom(kept ? r : c.left.back()),
                      m_design.iterm("s" + std::to_string(i), CDB_IPORT_DATAA)->get_source()->get_node());
        }
    }
}

TEST_F(REPOP, MergingSkipsPlacedRegistersAndEndsInALoop) {
    // All three on capable elements: nothing downstream waits for a place.
    open_run(fan(3));
    depopulate({"r1", "r2", "r3"});
    for (int i = 0; i < 3; ++i) atom("r" + std::to_string(i + 1))->set_location(capable_gid(i), 282);
    FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV::get_env());
    EXPECT_EQ(MERGE_LINE + "0 checks and 0 merges", merge_line());

    // r1 and r2 on elements feed each other (r2 clocks r1); r3 waits for a
    // place. Each walk sees a register once, so both end.
    DESIGN_BUILDER b("brisa_s1");
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).ff("r1").ff("r2").ff("r3").lcell("s3", 0xAAAA);
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "r2", CDB_IPORT_D)
        .connect("r2", CDB_OPORT_Q, 0, "r1", CDB_IPORT_CLK)
        .connect("a", CDB_OPORT_COMBOUT, 0, "r3", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "r2", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "r3", CDB_IPORT_CLK)
        .connect("r3", CDB_OPORT_Q, 0, "s3", CDB_IPORT_DATAA);
    open_run(b);
    for (const char* r : {"r1", "r2", "r3"}) atom(r)->set_mode(CDB_MODE_INTERCONNECT_REG);
    atom("r1")->set_location(capable_gid(0), 282);
    atom("r2")->set_location(capable_gid(1), 282);
    FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV::get_env());
    // a is listed once per register it drives (r1, r3): each time r3 is
    // tried against r1, which has a location and so is no merge.
    EXPECT_EQ(MERGE_LINE + "2 checks and 0 merges", merge_line());
}

TEST_F(REPOP, MergingWithoutRetimingEnvironmentOrDataSource) {
    open_run(fan(1));
    depopulate({"r1"});
    m_design.iterm("r1", CDB_IPORT_D)->disconnect_from_source(CDB_ATOM_TIE_NONE);
    EXPECT_INTERNAL_ERROR(FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV::get_env()), "driver_oterm && driver_atom");

    suite_test::velp().velp_device = false;
    FDRGN_RETIMER::retimer_merge_velps(FITCC_ENV::get_env());
    EXPECT_EQ("", merge_line());
}

// The atom-modification utility merges only equivalent registers whose
// first has no location.
TEST_F(REPOP, RegisterMergeRefusesRegistersThatDiffer) {
    struct CASE {
        const char* what;
        void (*change)(suite_test::DESIGN& design);
    };
    const CASE cases[] = {
        {"another clock", [](suite_test::DESIGN& d) {
             d.iterm("r2", CDB_IPORT_CLK)->set_source(d.atom("x~input")->get_output_term_by_type(CDB_OPORT_O, 0));
         }},
        {"an inverted data input", [](suite_test::DESIGN& d) { d.iterm("r2", CDB_IPORT_D)->set_invert(true); }},
        {"an enable in use", [](suite_test::DESIGN& d) {
             d.atom("r1")->create_input_term(CDB_IPORT_ENA, 0)->set_source(
                 d.atom("a")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
         }},
        {"the first one placed", [](suite_test::DESIGN& d) { d.atom("r1")->set_location(capable_gid(0), 282); }},
        {"refused by its script", [](suite_test::DESIGN&) {
             suite_test::script("AMM_ATOM_MOD_UTILITY::merge_registers", {false});
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        open_run(fan(2));
        depopulate({"r1", "r2"});
        c.change(m_design);
        std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
            FITCC_ENV::get_env()->create_atom_mod_utility_for_algorithm(9, nullptr));
        EXPECT_FALSE(amu->merge_registers(atom("r1"), atom("r2")));
        EXPECT_TRUE(atom("r1")->is_linked());
        EXPECT_EQ(atom("r1"), m_design.iterm("s1", CDB_IPORT_DATAA)->get_source()->get_node());
    }
}

// ---- repopulation --------------------------------------------------------------

TEST_F(REPOP, WithoutInterconnectRegistersOnlyPreparation) {
    open_run(fan(1));
    EXPECT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_EQ((LIST{"RTM_UTILITY::prepare_repopulation(flags=000)"}), calls("RTM_UTILITY::"));
    EXPECT_TRUE(calls("FITCC_ENV::indicate_that_atom_netlist_is_modified").empty());
}

TEST_F(REPOP, ForceSettingOffSkipsRepopulationButReportsTheNetlist) {
    SETTINGS_SCOPE s({{"rtm_depopulate_force_repop_ea", "off"}});
    open_run(fan(1));
    depopulate({"r1"});
    EXPECT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(false, FITCC_ENV::get_env()));
    EXPECT_EQ((LIST{"RTM_UTILITY::prepare_repopulation(flags=000)"}), calls("RTM_UTILITY::"));
    EXPECT_EQ((LIST{"FITCC_ENV::indicate_that_atom_netlist_is_modified()"}),
              calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"));
}

TEST_F(REPOP, FailedRepopulationPostsItsErrorAndLeavesTheNetlistUnreported) {
    open_run(fan(1));
    depopulate({"r1"});
    suite_test::script("RTM_UTILITY::repopulate", {false});
    EXPECT_FALSE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    const LIST posted = fdrgn_test::message_names();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ("FDRGN_FDRGN_VELA_RETIMER_FAILED_RETMING_PREPERATION", posted.back());
    EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug("Error: Repopulation failed to find locations for depop FF!"));
    EXPECT_TRUE(calls("FITCC_ENV::indicate_that_atom_netlist_is_modified").empty());
}

// Routed with r1 unplaced, then repopulated: r1 sits on a capable element
// of a's route whose subtree holds s1 and not t, the other sink of a, and
// the fit check passes before and after.
TEST_F(REPOP, RepopulatesOntoTheRouteAndTaintsByTheGlobalSetting) {
    for (const char* global : {"on", "off"}) {
        SCOPED_TRACE(global);
        SETTINGS_SCOPE s({{"fdrgn_post_repop_global_taint", global}});
        // u keeps the clock's network routed, which r1's pulse mux takes from.
        DESIGN_BUILDER b = fan(1);
        b.lcell("t", 0xAAAA).ff("u").connect("a", CDB_OPORT_COMBOUT, 0, "t", CDB_IPORT_DATAA);
        b.connect("t", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, "u", CDB_IPORT_CLK);
        b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0");
        b.place("s1", "X10Y12N0").place("t", "X2Y8N0").place("u", "X2Y8N1");
        open_run(b);
        depopulate({"r1"});
        m_design.iterm("u", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        route();
        EXPECT_EQ("", suite_test::fit_check_report());
        EXPECT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
        CDB_ATOM_NODE* r1 = atom("r1");
        const std::uint32_t loc = r1->get_location_index();
        ASSERT_NE(0u, loc & CDB_RE_ROUTING_ELEMENT_BIT);
        EXPECT_NE(CDB_ATOM_UNPLACED, loc);
        EXPECT_EQ("", suite_test::fit_check_report());
        const CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        const CDB_ATOM_ITERM* t = m_design.iterm("t", CDB_IPORT_DATAA);
        for (int n = *routing->find_sink_nodes(t, CDB_ATOM_LOGICAL_PORT(t)).begin(); n >= 0; n = routing->parent(n))
            EXPECT_NE(loc, routing->get_value(n));
        const LIST taints = calls("FITCC_ENV::indicate_that_atom_netlist_is_modified");
        if (std::string(global) == "on")
            EXPECT_EQ((LIST{"FITCC_ENV::indicate_that_atom_netlist_is_modified()"}), taints);
        else
            EXPECT_EQ((LIST{"FITCC_ENV::indicate_that_atom_netlist_is_modified(r1, false, false)"}), taints);
    }
}

// A part without interconnect registers has no element to route an
// unplaced one through: routing fails naming the connection.
TEST_F(REPOP, RoutingFailsWhereNoElementCanHoldAnUnplacedRegister) {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("x").lcell("a", 0xAAAA).ff("r1").lcell("s1", 0xAAAA);
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
        .connect("r1", CDB_OPORT_Q, 0, "s1", CDB_IPORT_DATAA);
    b.place("x~input", "X1Y0N1").place("a", "X2Y1N0").place("s1", "X10Y12N0");
    open_run(b);
    atom("r1")->set_mode(CDB_MODE_INTERCONNECT_REG);
    fdrgn_test::load_bundle();
    FITCC_ENV* env = FITCC_ENV::get_env();
    ASSERT_TRUE(env->run_u2b2_prefit());
    CDB_RE_ROUTING* routing = env->get_chip_db_entry()->get_routing();
    routing->attach_atom_netlist(m_design.top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    EXPECT_FALSE(
        suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error));
    EXPECT_EQ("Cannot route connection a.COMBOUT[0] -> r1.D[0]: no routing element can hold r1", error);
}

// x -> a -> r1 (depopulated) -> the port-A input of LUT-RAM ram at X4Y5N0;
// a also feeds a core register u on the same clock. Routed.
class REPOP_LUTRAM : public REPOP {
protected:
    void SetUp() override {
        REPOP::SetUp();
        DESIGN_BUILDER b("brisa_s1");
        b.io_in("x").io_in("clk").lcell("a", 0xAAAA).ff("r1").lutram("ram").ff("u");
        b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
            .connect("a", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D)
            .connect("r1", CDB_OPORT_Q, 0, "ram", CDB_IPORT_PORTADATAIN)
            .connect("clk~input", CDB_OPORT_O, 0, "r1", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "u", CDB_IPORT_CLK);
        b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0").place("u", "X2Y1N1");
        b.place("ram", "X4Y5N0");
        open_run(b);
        depopulate({"r1"});
        m_design.iterm("u", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        route();
    }
    // r1 sits on the pin of ram's port-A input, its output feeding the
    // input straight from there, and the final checks accept it.
    void expect_on_port_a_pin() {
        const CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        const CDB_ATOM_ITERM* data = m_design.iterm("ram", CDB_IPORT_PORTADATAIN);
        const CDB_ATOM_OTERM* q = atom("r1")->get_output_term_by_type(CDB_OPORT_Q, 0);
        EXPECT_EQ(cdb_velp_source_node(*routing, q),
                  routing->parent(*routing->find_sink_nodes(data, CDB_ATOM_LOGICAL_PORT(data)).begin()));
        EXPECT_EQ(routing->get_value(cdb_velp_holder_node(*routing, q)), atom("r1")->get_location_index());
        EXPECT_EQ(static_cast<std::uint32_t>(DEV_ELEMENT_LAB_RE), atom("r1")->get_location_element());
        EXPECT_EQ("", suite_test::fit_check_report());
        EXPECT_TRUE(FDRGN_EXPERT::get().check_final_lutram_velps());
    }
};

// A LUT-RAM's data register goes on the pin (LEIM) of its port-A input,
// where the final check of Finalize looks for it.
TEST_F(REPOP_LUTRAM, ALutramDataRegisterGoesOnThePinOfItsPortAInput) {
    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    expect_on_port_a_pin();
}

// A design fitted again keeps its registers' elements while the placer may
// move their sinks. Routed again with the LUT-RAM where it was, the data
// register stays on its pin; with the LUT-RAM moved to another ALE, that
// pin leads nowhere: routing takes the register as an unplaced one, and
// repopulation puts it on the new port-A pin.
TEST_F(REPOP_LUTRAM, ALutramDataRegisterFollowsItsLutramWhenTheDesignIsRoutedAgain) {
    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    const DEV_GID first = atom("r1")->get_location_index();
    route();
    EXPECT_EQ(first, atom("r1")->get_location_index());
    expect_on_port_a_pin();

    DEV_LOCATION_PARSE other;
    ASSERT_TRUE(DMGR_UTILITY::get_current_device()->get_die_info()->parse_location("X4Y5N6", &other));
    atom("ram")->set_location(other.gid, other.element);
    route();
    EXPECT_TRUE(cdb_is_unplaced_velp(atom("r1")));
    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_NE(first, atom("r1")->get_location_index());
    expect_on_port_a_pin();
}

// Every capable element of a's route excluded: r1 becomes a core register
// at a register site, routed anew, inserted into the design and, with the
// global taint off, reported by its id.
TEST_F(REPOP, WhereNoElementHoldsItACoreRegisterTakesItsPlace) {
    SETTINGS_SCOPE s({{"fdrgn_post_repop_global_taint", "off"}});
    route_with_a_route_excluded();

    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_FALSE(atom("r1")->is_linked());
    CDB_ATOM_NODE* core = m_design.iterm("s1", CDB_IPORT_DATAA)->get_source()->get_node();
    ASSERT_EQ("r1~REPOP_CORE", core->get_string_hpath());
    EXPECT_EQ(CDB_MODE_FF, core->get_mode());
    EXPECT_EQ(0u, core->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT);
    EXPECT_EQ((LIST{"FITCC_DESIGN::insert_atom(r1~REPOP_CORE, false, true)"}), calls("FITCC_DESIGN::insert_atom"));
    EXPECT_EQ((LIST{"FITCC_ENV::indicate_that_atom_netlist_is_modified(r1~REPOP_CORE, false, false)"}),
              calls("FITCC_ENV::indicate_that_atom_netlist_is_modified"));
    EXPECT_EQ("", suite_test::fit_check_report());
}

// The core register lands in a block that other logic uses already: only its
// own terminals get pins. Every other port keeps its pin, so the routes
// committed to those pins still end where the port maps say.
TEST_F(REPOP, ACoreRegisterTakesPinsWithoutMovingThoseOfItsBlock) {
    SETTINGS_SCOPE s({{"fdrgn_post_repop_global_taint", "off"}});
    route_with_a_route_excluded([](DESIGN_BUILDER& b) {
        // Logic in the blocks around the middle of a and s1, where the core register goes.
        for (int i = 0; i < 6; ++i) {
            const std::string q = "q" + std::to_string(i);
            b.lcell(q, 0x6996)
                .connect("x~input", CDB_OPORT_O, 0, q, CDB_IPORT_DATAA)
                .connect(i < 2 ? "x~input" : "q" + std::to_string(i - 2), i < 2 ? CDB_OPORT_O : CDB_OPORT_COMBOUT, 0, q,
                         CDB_IPORT_DATAB)
                .connect("a", CDB_OPORT_COMBOUT, 0, q, CDB_IPORT_DATAC)
                .connect(i == 0 ? "a" : "q" + std::to_string(i - 1), CDB_OPORT_COMBOUT, 0, q, CDB_IPORT_DATAD);
            b.place(q, "X" + std::to_string(5 + i % 2) + "Y6N" + std::to_string(i / 2 * 3));
        }
    });
    const U2B2_PORT_MAP_DB before = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();

    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    const CDB_ATOM_NODE* core = m_design.iterm("s1", CDB_IPORT_DATAA)->get_source()->get_node();
    ASSERT_EQ("r1~REPOP_CORE", core->get_string_hpath());
    const U2B2_PORT_MAP_DB& after = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    LIST moved;
    for (auto it = before.begin_port_maps(); it != before.end_port_maps(); ++it) {
        if (it->port.get_atom_id() == core->get_id()) continue;
        std::vector<std::uint32_t> was, now;
        for (const U2B2_PORT_MAP_STORE& st : it->container.stores()) was.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(st));
        if (const U2B2_PORT_MAP_CONTAINER* c = after.find(it->port))
            for (const U2B2_PORT_MAP_STORE& st : c->stores()) now.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(st));
        if (was != now) moved.push_back(std::to_string(it->port.get_atom_id()));
    }
    EXPECT_EQ(LIST{}, moved);
    EXPECT_EQ("", suite_test::fit_check_report());
}

// As above, with every output pin of the block in the middle of a and s1
// (where the nearest register site is) held by another net's routing: the
// core register's output cannot leave that block, so it goes to the next
// site, and its inputs routed at the first one are taken back.
TEST_F(REPOP, ACoreRegisterWhoseConnectionsDoNotRouteTriesTheNextSite) {
    CDB_RE_ROUTING* routing = route_with_a_route_excluded();
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::get_current_device()->data();
    const int mid_x = 6, mid_y = 6;
    const DEV_TILE_TYPE& type = d.type_at(mid_x, mid_y);
    ASSERT_EQ(DEV_PHYS_IMPL_LAB, type.block_impl);
    CDB_ATOM_OTERM* x = atom("x~input")->get_output_term_by_type(CDB_OPORT_O, 0);
    std::vector<int> held;
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        const int x_root = routing->find_source_node(x, CDB_ATOM_LOGICAL_PORT(x));
        for (std::size_t pin = 0; pin < type.pins.size(); ++pin)
            if (type.pins[pin].port_type == DYGR_PORT_OUT)
                held.push_back(modifier.append_child(
                    x_root, CDB_RE_ROUTING_ELEMENT_BIT |
                                (d.tile_first_pin[d.tile_index(mid_x, mid_y)] + static_cast<std::uint32_t>(pin))));
    }
    ASSERT_FALSE(held.empty());

    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    const CDB_ATOM_NODE* core = m_design.iterm("s1", CDB_IPORT_DATAA)->get_source()->get_node();
    ASSERT_EQ("r1~REPOP_CORE", core->get_string_hpath());
    const DEV_GID site = core->get_location_index();
    EXPECT_FALSE(d.gid_x[site] == mid_x && d.gid_y[site] == mid_y);
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        for (int n : held) modifier.erase(n);
    }
    EXPECT_EQ("", suite_test::fit_check_report());
}

// x1..x4 -> a -> r1 (no fan-out) with b on x5..x8 beside a in its ALE, so
// the ALE's eight pins, the one serving r1's data beside a among them, are
// taken; r1 depopulated and routed through, then every element a's route
// leads on to held by another net: a's output cannot leave its pin. The
// core register for r1 goes beside a, its data over the block's link
// (generated 10 000 atoms on brisa_m1 with early depopulation ended with
// Error (18561) on such a register: the pin check counted that input as
// needing a pin and refused a's block).
TEST_F(REPOP, ACoreRegisterWhoseDriverIsWalledInGoesBesideItsDriver) {
    CDB_RE_ROUTING* routing = routed_with_r1_unplaced(full_ale());
    const DYGR_ROUTE_INFO& info = *routing->get_dygr_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    // Every element a's pin and route feed goes to x0.
    const std::unordered_set<std::uint32_t> own = pin_and_route_of_a();
    std::vector<int> held;
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        CDB_ATOM_OTERM* x0 = atom("x0~input")->get_output_term_by_type(CDB_OPORT_O, 0);
        const int x0_root = routing->find_source_node(x0, CDB_ATOM_LOGICAL_PORT(x0));
        std::unordered_set<std::uint32_t> walled;
        for (std::uint32_t v : own)
            for (const std::uint32_t* w = graph.fanout_begin(v); w != graph.fanout_end(v); ++w)
                if (own.count(*w) == 0 && walled.insert(*w).second)
                    held.push_back(modifier.append_child(x0_root, info.get_global_id(*w)));
    }
    ASSERT_FALSE(held.empty());

    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    CDB_ATOM_NODE* core = nullptr;
    for (CDB_ATOM_NODE* n : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
        if (n->get_string_hpath() == "r1~REPOP_CORE") core = n;
    ASSERT_NE(nullptr, core);
    const DEV_DEVICE_DATA& d = DMGR_UTILITY::get_current_device()->data();
    const DEV_GID site = core->get_location_index(), lut = atom("a")->get_location_index();
    EXPECT_EQ(d.gid_block[lut], d.gid_block[site]);
    // Nothing is left of a's branch to the element that was to hold r1.
    CDB_ATOM_OTERM* a = atom("a")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    for (int n : routing->pre_order(routing->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a))))
        EXPECT_FALSE(routing->is_routing_element(n)) << std::hex << routing->get_value(n);
    EXPECT_TRUE(
        suite::u2b2_is_block_link(*DMGR_UTILITY::get_current_device(), core->get_input_term_by_type(CDB_IPORT_D, 0)));
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        for (int n : held) modifier.erase(n);
    }
    EXPECT_EQ("", suite_test::fit_check_report());
}

// As above, with the two register sites beside a taken by f1 and f2 (fed by
// a, on another clock), so that r1's data must leave a's pin, and the wall
// around a's pin one branch of another net: x0's way to t, a logic cell far
// off, runs through every element a's pin and route lead on to. No site
// routes while that branch stays; making room takes it out, routes r1's
// data and x0's t again, and the fit check passes. With every way into t's
// pin held by another net the branch cannot be routed again: every site fails, Error
// (18561), and x0's tree is put back as it was.
class REPOP_WALL : public REPOP {
protected:
    // Routed, then x0's branch to t moved onto the wall; x0's tree's shape.
    std::vector<std::uint32_t> wall_in_a() {
        DESIGN_BUILDER b = full_ale();
        b.io_in("clk2").ff("f1").ff("f2").lcell("t", 0xAAAA);
        b.connect("x0~input", CDB_OPORT_O, 0, "t", CDB_IPORT_DATAA);
        for (const char* f : {"f1", "f2"})
            b.connect("a", CDB_OPORT_COMBOUT, 0, f, CDB_IPORT_D).connect("clk2~input", CDB_OPORT_O, 0, f,
                                                                          CDB_IPORT_CLK);
        b.place("clk2~input", "X9Y0N7").place("f1", "X5Y5N1").place("f2", "X5Y5N2").place("t", "X30Y20N0");
        CDB_RE_ROUTING* routing = routed_with_r1_unplaced(b);
        const DYGR_ROUTE_INFO& info = *routing->get_dygr_route_info();
        const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
        const std::unordered_set<std::uint32_t> own = pin_and_route_of_a();
        CDB_ATOM_OTERM* x0 = atom("x0~input")->get_output_term_by_type(CDB_OPORT_O, 0);
        const int x0_root = routing->find_source_node(x0, CDB_ATOM_LOGICAL_PORT(x0));
        std::unordered_set<std::uint32_t> x0_own;
        for (int n : routing->pre_order(x0_root))
            if (routing->is_routing_element(n)) x0_own.insert(info.get_node_id(routing->get_value(n)));
        {
            CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
            CDB_ATOM_ITERM* t = m_design.iterm("t", CDB_IPORT_DATAA);
            cdb_erase_sink_and_prune(modifier, routing->find_sink(t, CDB_ATOM_LOGICAL_PORT(t)));
            int parent = x0_root;
            std::unordered_set<std::uint32_t> walled;
            for (std::uint32_t v : own)
                for (const std::uint32_t* w = graph.fanout_begin(v); w != graph.fanout_end(v); ++w)
                    if (own.count(*w) == 0 && x0_own.count(*w) == 0 && routing->element_users(*w) == 0 &&
                        walled.insert(*w).second)
                        parent = modifier.append_child(parent, info.get_global_id(*w));
            EXPECT_FALSE(walled.empty());
            modifier.insert_sink(parent, t);
        }
        return tree_of_x0();
    }
    std::vector<std::uint32_t> tree_of_x0() const {
        CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
        CDB_ATOM_OTERM* x0 = atom("x0~input")->get_output_term_by_type(CDB_OPORT_O, 0);
        std::vector<std::uint32_t> values;
        for (int n : routing->pre_order(routing->find_source_node(x0, CDB_ATOM_LOGICAL_PORT(x0))))
            values.push_back(routing->is_routing_element(n) ? routing->get_value(n) : 0u);
        return values;
    }
};

TEST_F(REPOP_WALL, MakingRoomRoutesTheWallingBranchAgain) {
    wall_in_a();
    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    const CDB_ATOM_NODE* core = nullptr;
    for (CDB_ATOM_NODE* n : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
        if (n->get_string_hpath() == "r1~REPOP_CORE") core = n;
    ASSERT_NE(nullptr, core);
    EXPECT_TRUE(core->get_location_index() > 0);
    bool made_room = false;
    for (const std::string& line : suite_test::debug_lines("SUITE"))
        made_room = made_room || line.find("rtm: room for") != std::string::npos;
    EXPECT_TRUE(made_room);
    EXPECT_EQ("", suite_test::fit_check_report());
}

TEST_F(REPOP_WALL, ABranchThatCannotRouteAgainIsPutBack) {
    const std::vector<std::uint32_t> before = wall_in_a();
    // Every free element into t's pin held by x1's tree, as no branch to a sink.
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    const U2B2_PORT_MAP_DB& db = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    const DYGR_ROUTE_INFO& info = *routing->get_dygr_route_info();
    const DYGR_ROUTE_GRAPH& graph = *info.get_route_graph(0);
    const std::uint32_t pin = ZIZAD::pin_node(m_design.iterm("t", CDB_IPORT_DATAA), db, info);
    CDB_ATOM_OTERM* x1 = atom("x1~input")->get_output_term_by_type(CDB_OPORT_O, 0);
    {
        CDB_RE_ROUTING_MODIFIER modifier(*routing, "test");
        const int x1_root = routing->find_source_node(x1, CDB_ATOM_LOGICAL_PORT(x1));
        for (const std::uint32_t* f = graph.fanin_begin(pin); f != graph.fanin_end(pin); ++f)
            if (routing->element_users(*f) == 0) modifier.append_child(x1_root, info.get_global_id(*f));
    }
    EXPECT_FALSE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_EQ(before, tree_of_x0());
}

// ---- interconnect registers driving interconnect registers ----
// x -> a -> r1 -> r2 -> s with every capable element of the route but the
// first excluded: r1 takes that one, r2 finds none and becomes a core
// register near its driver r1, which sits on a routing element.
TEST_F(REPOP, ARegisterFedByAnInterconnectRegisterFallsBackToTheCore) {
    route_register_chain();
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
    DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    CDB_ATOM_OTERM* a = atom("a")->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    bool first = true;
    for (int n : routing->pre_order(routing->find_source_node(a, CDB_ATOM_LOGICAL_PORT(a))))
        if (routing->is_routing_element(n) && routing->get_dygr_route_info()->is_velp_capable(routing->get_value(n))) {
            if (!first) die->get_blacklisting()->add(routing->get_value(n));
            first = false;
        }

    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_NE(0u, atom("r1")->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT);
    CDB_ATOM_NODE* core = m_design.iterm("s", CDB_IPORT_DATAA)->get_source()->get_node();
    ASSERT_EQ("r2~REPOP_CORE", core->get_string_hpath());
    EXPECT_EQ(0u, core->get_location_index() & CDB_RE_ROUTING_ELEMENT_BIT);
    EXPECT_EQ("", suite_test::fit_check_report());
}
// ---- end interconnect registers driving interconnect registers ----

// x -> a -> r1 -> r2 -> s, both registers unplaced: routed through, placed
// in order along the path (r2 below r1), and routed again on their elements.
TEST_F(REPOP, AChainGoesInOrderAlongItsPathAndRoutesAgainOnItsElements) {
    route_register_chain();
    EXPECT_EQ("", suite_test::fit_check_report());
    ASSERT_TRUE(FDRGN_RETIMER::retimer_prep_update_netlist_for_depopulation(true, FITCC_ENV::get_env()));
    EXPECT_EQ("", suite_test::fit_check_report());
    CDB_RE_ROUTING* routing = FITCC_ENV::get_env()->get_chip_db_entry()->get_routing();
    const int r1_out = cdb_velp_source_node(*routing, atom("r1")->get_output_term_by_type(CDB_OPORT_Q, 0));
    int n = cdb_velp_holder_node(*routing, atom("r2")->get_output_term_by_type(CDB_OPORT_Q, 0));
    ASSERT_GE(n, 0);
    while (n >= 0 && n != r1_out) n = routing->parent(n);
    EXPECT_EQ(r1_out, n);

    const std::uint32_t r1_at = atom("r1")->get_location_index(), r2_at = atom("r2")->get_location_index();
    std::string error;
    ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error))
        << error;
    EXPECT_EQ("", suite_test::fit_check_report());
    EXPECT_EQ(r1_at, atom("r1")->get_location_index());
    EXPECT_EQ(r2_at, atom("r2")->get_location_index());
}

}  // namespace
