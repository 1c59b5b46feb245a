// Stage load and commit: the walk over the commit list, and entering the
// fitx flow after a load.
#include <string>
#include <vector>

#include "suite/cfg/cfg.h"
#include "suite/fit/fit2.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::TCL_SESSION;
using FitxStage = suite_test::WORLD_TEST;

// Loads and commits in journal order, as "load <stage>" / "commit <stage>".
std::vector<std::string> stage_steps() {
    std::vector<std::string> out;
    // The stage is cut from each FIT2_ENV entry before its name is tested. It is the text between
    // the first '(' and the next comma, so an entry starting
    // "FIT2_ENV::commit_fitter_netlist(route," gives "route". Cuts taken from other calls are
    // dropped.
    for (const std::string& c : suite_test::calls("FIT2_ENV::")) {
        const size_t open = c.find('('), comma = c.find(',', open);
        const std::string stage = c.substr(open + 1, comma - open - 1);
        // rfind with position 0 matches only at the start of the entry, so it works as a prefix
        // test.
        if (c.rfind("FIT2_ENV::create_fitter_netlist", 0) == 0) out.push_back("load " + stage);
        if (c.rfind("FIT2_ENV::commit_fitter_netlist", 0) == 0) out.push_back("commit " + stage);
    }
    return out;
}

TEST_F(FitxStage, CommitWalksTheListFromTheCurrentStage) {
    struct CASE {
        const char* current;  // "" : no stage loaded
        const char* requested;
        int code;
        std::vector<std::string> steps;
    };
    // A request for a stage before the loaded one, an unknown name, a name in the wrong case or no
    // loaded stage is an error without steps. An accepted walk runs on to finalize even when route
    // or plan was requested. From post_place the first step is loading route, with no commit of
    // post_place itself.
    const std::vector<CASE> cases = {
        {"place", "route", TCL_OK, {"commit place", "load route", "commit route", "load finalize", "commit finalize"}},
        {"route", "place", TCL_ERROR, {}},
        {"post_place", "finalize", TCL_OK, {"load route", "commit route", "load finalize", "commit finalize"}},
        {"plan",
         "plan",
         TCL_OK,
         {"commit plan", "load place", "commit place", "load route", "commit route", "load finalize",
          "commit finalize"}},
        {"", "plan", TCL_ERROR, {}},
        {"place", "Place", TCL_ERROR, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.requested);
        // The reset comes before the design and session are built, so no row sees the stage or
        // flags of the row before it.
        suite::world_reset();
        suite::set_internal_errors_throw(true);
        suite_test::DESIGN design = suite_test::DESIGN_BUILDER("duskar_t1").lcell("top|a").build();
        TCL_SESSION tcl;
        ASSERT_EQ(TCL_OK, tcl.eval("load_package fitx").code);
        if (*c.current) {
            ASSERT_EQ(TCL_OK, tcl.eval(std::string("fitx_load_stage -stage ") + c.current).code);
        }
        // Drops the entries of the setup load; the steps compared below must come from the commit
        // alone.
        suite_test::clear_calls();
        const auto r = tcl.eval(std::string("fitx_commit_stage -stage ") + c.requested);
        EXPECT_EQ(c.code, r.code) << r.result;
        if (c.code == TCL_OK) {
            EXPECT_EQ("1", r.result);
            EXPECT_TRUE(FIT2_ENV::get(nullptr)->m_commit_flag);
        }
        // Compared for failing rows too: an empty list shows that the refusal came before any load
        // or commit.
        EXPECT_EQ(c.steps, stage_steps());
        // Runs while the design and session of this row still exist. Its code is ignored, as some
        // rows have loaded no stage.
        tcl.eval("delete_fitter_netlist");
    }
}

TEST_F(FitxStage, LoadEntersTheFitxFlow) {
    suite_test::DESIGN design = suite_test::DESIGN_BUILDER("duskar_t1").lcell("top|a").build();
    TCL_SESSION tcl;
    ASSERT_EQ(TCL_OK, tcl.eval("load_package fitx").code);
    // A bad option fails, but the flow switch is already on.
    EXPECT_EQ(TCL_ERROR, tcl.eval("fitx_load_stage -bogus x").code);
    EXPECT_TRUE(cfg_is_on("use_fitx_flow", false));
    // The two settings turn on at different moments: use_fitx_flow even when the options are bad,
    // this one only once a stage has loaded.
    EXPECT_FALSE(cfg_is_on("fit2_finalize_try_retime", false));
    suite_test::clear_calls();
    const auto r = tcl.eval("fitx_load_stage -stage place");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ("", r.result);
    EXPECT_TRUE(cfg_is_on("fit2_finalize_try_retime", false));
    EXPECT_EQ(FIT2_ENV::STAGE_PLACE, FIT2_ENV::get(nullptr)->m_current_stage);
    EXPECT_EQ(1u, suite_test::calls("FITCC_ATOM_MOD_DRC::refresh_if_necessary(false)").size());
    EXPECT_EQ(1u, suite_test::calls("AMM_ATOM_MOD_UTILITY::reset(false)").size());
    // A stage that cannot load returns its error and does not enter the flow.
    suite_test::clear_calls();
    EXPECT_EQ(TCL_ERROR, tcl.eval("fitx_load_stage -stage nowhere").code);
    // The argument is left out of the searched text, so a refresh with either value would be
    // found.
    EXPECT_TRUE(suite_test::calls("FITCC_ATOM_MOD_DRC::refresh_if_necessary").empty());
    tcl.eval("delete_fitter_netlist");
}

}  // namespace
