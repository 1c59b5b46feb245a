#pragma once
// Test API of the fitter stand-in: the run-time loaded libraries of the
// build, the velp configuration, the fitter environment state, and facades
// and fitter environments over a built design.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/fit/watm.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace suite_test {

// Absolute path of a library of the build ("libkorvane_fitapi.so").
std::string build_library(const std::string& file_name);
// Points fitapi_library_name and rtm_library_name at the build's libraries
// (WORLD_TEST::SetUp does this).
void use_build_libraries();
// Points fitapi_library_name at another library of the build, such as
// "libkorvane_fitapi_noentry.so", or at a path that does not exist.
void use_fitapi_library(const std::string& file_name);

// Overrides of the CUT_DEV_VELP_UTIL configuration.
suite::VELP_OVERRIDES& velp();
// ECO flags and the status listener of the fitter environment.
suite::FITCC_STATE& fitcc();
// ---- resynthesis ----
// The resynthesis library's mapper: a scripted run instead of the mapper.
suite::WATM_CONFIG& watm();
// ---- end resynthesis ----
// The periphery-core transfer solver: a scripted solve instead of the search.
suite::C2P_SOLVER_CONFIG& c2p_solver();

// A compiler facade over the design (the design's project must be open,
// as it is while the DESIGN lives).
std::unique_ptr<CMP_FACADE> make_facade(const DESIGN& design);
// A fitter environment over the design with the facade and the fitter
// operation library's device factory. Sets FITCC_ENV::s_env while it lives.
std::unique_ptr<FITCC_ENV> make_fitter_env(const DESIGN& design, CMP_FACADE* cmp);

// The independent fit check (suite/io/fit_check.h) over the open design in
// memory: its placement, and with routed its chip routing. "" when it holds,
// else one line per failure.
std::string fit_check_report(bool routed = true);

// A small design placed by hand on duskar_t1, where a LAB sits at X1Y1 and
// an I/O block at X1Y0 (pads of six sites: pad, input buffer, output
// buffer, registers): pins a, b, clk in and o out; LUTs x (X1Y1N0, fed by a
// and b) and y (X1Y1N3, fed by b and x); registers r (X1Y1N1: D from x in
// its ALE, clocked by clk, driving o) and s (X1Y1N4: D from a, clocked by
// clk, enabled by y). With D_FROM_Y, s takes its D from y instead and has
// no enable (y's only fan-out then leaves through the LAB's own lines).
enum class SMALL_DESIGN_S { D_FROM_A_ENABLED_BY_Y, D_FROM_Y };
DESIGN_BUILDER small_placed_design(SMALL_DESIGN_S s_form = SMALL_DESIGN_S::D_FROM_A_ENABLED_BY_Y);

// x -> a -> r1 -> r2 -> s -> u on brisa_s1, r1 and r2 an interconnect-register
// chain (DESIGN_BUILDER::velp_chain) clocked globally by clk, which clocks u
// too; a at X2Y1 near the pins, s and u far off at X10Y12.
DESIGN_BUILDER velp_chain_design();

// a feeds x at `x_at` and z at `z_at`, z feeds r at `r_at`, which clk
// clocks; the pins a and clk at X1Y0 (the change editor's interconnect-
// register tests: a register takes over a's connection to x).
DESIGN_BUILDER feed_across_design(const char* part, const char* x_at, const char* z_at, const char* r_at);

// Every node of a routing forest, one line each: "<node> <<parent> <value>",
// with " hidden~<partner>" on hidden nodes (an undo must give it back
// exactly).
std::string routing_forest_text(const CDB_RE_ROUTING& routing);
// The values of `source`'s route in pre-order, in the view where
// interconnect registers are wires.
std::vector<std::uint32_t> route_values(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* source);

// A world test with a built design, a facade and a fitter environment over
// it; tear-down drops them before the world.
class FIT_ENV_TEST : public WORLD_TEST {
protected:
    void TearDown() override;
    void open(DESIGN_BUILDER& builder);
    void open(DESIGN_BUILDER&& builder) { open(builder); }
    // Opens a design placed on duskar_t1 (or `part`) with its port maps
    // filled and routed in the chip routing (the change editor's tests start
    // there); `before_routing` runs on the opened design first (a clock
    // input made global, say).
    void open_placed_routed(DESIGN_BUILDER& builder, const char* part = "duskar_t1",
                            const std::function<void()>& before_routing = {});
    // The same for small_placed_design().
    void open_small_placed_routed();
    // The same for a feed_across_design() on `part`, r's clock global as a
    // fit leaves it.
    void open_feed_across_routed(DESIGN_BUILDER& builder, const char* part);

    std::unique_ptr<DESIGN> m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
};

}  // namespace suite_test
