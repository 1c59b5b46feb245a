/*
 * Builds small placed designs and opens them for fitter tests. A DESIGN_BUILDER describes cells,
 * connections and places; the fixture turns it into a DESIGN, then puts a facade and a fitter
 * environment over it. The routed variants go on to load the port maps, run the prefit and route
 * the chip, in that order. Other helpers point the configuration at the build's libraries, expose
 * the suite's settings and turn routing into comparable text or values.
 */
#include "suite/testkit/fit_test.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_check.h"
#include "suite/route/route_design.h"

namespace suite_test {

// Both forms give y exactly one load, the register s: its enable in the default form, its data
// input with D_FROM_Y. The placement is the same in both, so tests can compare how that one
// connection is routed.
DESIGN_BUILDER small_placed_design(SMALL_DESIGN_S s_form) {
    const bool from_y = s_form == SMALL_DESIGN_S::D_FROM_Y;
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_in("b").io_in("clk").io_out("o");
    b.lcell("x").lcell("y").ff("r").ff("s");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA)
        .connect("b~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAB)
        .connect("b~input", CDB_OPORT_O, 0, "y", CDB_IPORT_DATAA)
        .connect("x", CDB_OPORT_COMBOUT, 0, "y", CDB_IPORT_DATAB)
        .connect("x", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D);
    if (from_y)
        b.connect("y", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_D);
    else
        b.connect("a~input", CDB_OPORT_O, 0, "s", CDB_IPORT_D);
    b.connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("clk~input", CDB_OPORT_O, 0, "s", CDB_IPORT_CLK)
        .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    if (!from_y) b.connect("y", CDB_OPORT_COMBOUT, 0, "s", CDB_IPORT_ENA);
    b.place("a~input", "X1Y0N1").place("b~input", "X1Y0N7").place("clk~input", "X1Y0N13");
    b.place("o~output", "X1Y0N2");
    b.place("x", "X1Y1N0").place("r", "X1Y1N1").place("y", "X1Y1N3").place("s", "X1Y1N4");
    return b;
}

// Neither x nor r drives anything here. x serves as a second load of a, so the caller's choice of
// places decides how the two branches of a's route run.
DESIGN_BUILDER feed_across_design(const char* part, const char* x_at, const char* z_at, const char* r_at) {
    DESIGN_BUILDER b(part);
    b.io_in("a").io_in("clk").lcell("x").lcell("z").ff("r");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA)
        .connect("a~input", CDB_OPORT_O, 0, "z", CDB_IPORT_DATAA)
        .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
        .connect("z", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D);
    b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("x", x_at);
    b.place("z", z_at).place("r", r_at);
    return b;
}

// Lines follow the order of forest().nodes() and contain node numbers, so two texts match only if
// numbering, parents and values all agree, not just the shape of the routes.
std::string routing_forest_text(const CDB_RE_ROUTING& routing) {
    std::ostringstream out;
    for (int n : routing.forest().nodes()) {
        out << n << " <" << routing.parent(n) << " " << routing.get_value(n);
        if (routing.is_hidden(n)) out << " hidden~" << routing.get_velp_partner(n);
        out << "\n";
    }
    return out.str();
}

std::vector<std::uint32_t> route_values(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* source) {
    std::vector<std::uint32_t> values;
    // The walk starts at the node of the source's own port, so the first value belongs to the
    // source and each parent comes before its children.
    const int root = routing.find_source_node(source, CDB_ATOM_LOGICAL_PORT(source));
    for (int n : routing.pre_order(root)) values.push_back(routing.get_value(n));
    return values;
}

DESIGN_BUILDER velp_chain_design() {
    DESIGN_BUILDER b("brisa_s1");
    // The clock of r1 and r2 is passed to velp_chain, while u needs its own clock connection
    // below. Only the chain's ends, r1's D and r2's Q, are connected here, and neither register is
    // given a place.
    b.io_in("x").io_in("clk").lcell("a", 0xAAAA).velp_chain({"r1", "r2"}, "clk~input", CDB_OPORT_O);
    b.lcell("s", 0xAAAA).ff("u");
    b.connect("x~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
        .connect("a", CDB_OPORT_COMBOUT, 0, "r1", CDB_IPORT_D)
        .connect("r2", CDB_OPORT_Q, 0, "s", CDB_IPORT_DATAA)
        .connect("s", CDB_OPORT_COMBOUT, 0, "u", CDB_IPORT_D)
        .connect("clk~input", CDB_OPORT_O, 0, "u", CDB_IPORT_CLK);
    b.place("x~input", "X1Y0N1").place("clk~input", "X1Y0N13").place("a", "X2Y1N0");
    b.place("s", "X10Y12N0").place("u", "X10Y12N1");
    return b;
}

// Only joins the path and does not look for the file, which lets a test name a library that is
// absent.
std::string build_library(const std::string& file_name) { return std::string(KORVANE_BUILD_LIB_DIR) + "/" + file_name; }

void use_build_libraries() {
    cfg_set_value("fitapi_library_name", build_library("libkorvane_fitapi.so"));
    cfg_set_value("rtm_library_name", build_library("libkorvane_rtm.so"));
}

// Replaces the fitapi setting alone and leaves the rtm one. Call it after use_build_libraries,
// which would overwrite it.
void use_fitapi_library(const std::string& file_name) {
    cfg_set_value("fitapi_library_name", build_library(file_name));
}

suite::VELP_OVERRIDES& velp() { return suite::velp_overrides(); }

suite::FITCC_STATE& fitcc() { return suite::fitcc_state(); }

// ---- resynthesis ----
suite::WATM_CONFIG& watm() { return suite::watm_config(); }
suite::C2P_SOLVER_CONFIG& c2p_solver() { return suite::c2p_solver_config(); }
// ---- end resynthesis ----

std::unique_ptr<CMP_FACADE> make_facade(const DESIGN& design) {
    // The facade is constructed without a design argument, so this comparison is what ties it to
    // the design passed in. A mismatch throws instead of giving a facade over another project.
    if (suite::fitcc_current_design().netlist != design.top())
        throw std::invalid_argument("make_facade: the design's project is not the open one");
    return std::make_unique<CMP_FACADE>();
}

std::unique_ptr<FITCC_ENV> make_fitter_env(const DESIGN& design, CMP_FACADE* cmp) {
    if (suite::fitcc_current_design().netlist != design.top())
        throw std::invalid_argument("make_fitter_env: the design's project is not the open one");
    // The environment receives a plain pointer and the caller keeps ownership of the facade, so
    // keep the facade alive as long as the environment.
    return std::make_unique<FITCC_ENV>(cmp, 0, fsac_device_factory_fn);
}

std::string fit_check_report(bool routed) {
    std::string report;
    // The result is dropped because the report text already tells: empty means the check held.
    suite::check_open_fit(routed, &report);
    return report;
}

// Releases in reverse order of open: the environment points to the facade, and both work on the
// design. Resetting an empty pointer does nothing, so tests that never opened a design pass
// through too.
void FIT_ENV_TEST::TearDown() {
    m_env.reset();
    m_cmp.reset();
    m_design.reset();
    WORLD_TEST::TearDown();
}

void FIT_ENV_TEST::open(DESIGN_BUILDER& builder) {
    // The design comes first because both factories below throw unless its project is the open
    // one.
    m_design = std::make_unique<DESIGN>(builder.build());
    m_cmp = make_facade(*m_design);
    m_env = make_fitter_env(*m_design, m_cmp.get());
}

void FIT_ENV_TEST::open_small_placed_routed() {
    // Needs a named variable, since open_placed_routed takes a non-const reference and a temporary
    // cannot bind to it.
    DESIGN_BUILDER builder = small_placed_design();
    open_placed_routed(builder);
}

void FIT_ENV_TEST::open_placed_routed(DESIGN_BUILDER& builder, const char* part,
                                      const std::function<void()>& before_routing) {
    open(builder);
    // The default is an empty function, and calling one would throw. The hook runs after open,
    // when m_design exists, and before the prefit and routing, so both see its changes.
    if (before_routing) before_routing();
    // A failed ASSERT returns from this function only. The calling test continues unless it checks
    // for fatal failures itself.
    ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), part));
    ASSERT_TRUE(m_env->run_u2b2_prefit());
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    // The routing is tied to the netlist before the router fills it from the port maps loaded
    // above.
    routing->attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
    std::string error;
    ASSERT_TRUE(suite::route_current_design(*DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db(), routing, &error))
        << error;
}

void FIT_ENV_TEST::open_feed_across_routed(DESIGN_BUILDER& builder, const char* part) {
    // The lambda reads m_design when it is called, not when it is created, so it gets the design
    // that open has just built. The builder must contain a register named r.
    open_placed_routed(builder, part, [&] { m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
}

}  // namespace suite_test
