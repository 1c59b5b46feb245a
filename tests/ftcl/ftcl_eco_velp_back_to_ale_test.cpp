// A register moved forward into an interconnect register, legalised onto a
// route, and moved back into an ALE on a routed brisa_s1 design: the
// legalisation takes the register off the route it was held on, the
// committed snapshot reads back and passes the independent check, and undo
// gives back the held register exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_check.h"
#include "suite/io/snapshot.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

namespace fs = std::filesystem;

class EcoVelpBackToAleTest : public ECO_SESSION_TEST {
protected:
    void SetUp() override {
        ECO_SESSION_TEST::SetUp();
        m_root = fs::temp_directory_path() / ("korvane_velp_back_to_ale_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        ECO_SESSION_TEST::TearDown();
        fs::remove_all(m_root);
    }
    // Register r (fed by pin a, clocked globally by clk) drives LUT l four
    // LABs away; the design is routed, committed at "final" and loaded.
    void load() {
        suite_test::DESIGN_BUILDER b("brisa_s1");
        b.project_dir(m_root.string());
        b.io_in("a").io_in("clk");
        b.place("a~input", "X1Y0N1").place("clk~input", "X1Y0N13");
        b.ff("r").place("r", "X2Y1N1");
        b.connect("a~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK);
        b.lcell("l", 0xAAAA).place("l", "X8Y8N0").connect("r", CDB_OPORT_Q, 0, "l", CDB_IPORT_DATAA);
        open_placed_routed(b, "brisa_s1", [this] { m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK); });
        ASSERT_FALSE(HasFatalFailure());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        ASSERT_EQ("", suite_test::fit_check_report());
    }
    // r moved forward and legalised: the new register that drives l, held
    // as a hidden pair on an element of r's route.
    CDB_ATOM_NODE* held_on_route() {
        EXPECT_EQ("1", result("eco move_to_velp r forward"));
        EXPECT_EQ("1", result("eco legalize"));
        const CDB_ATOM_OTERM* source = m_design->iterm("l", CDB_IPORT_DATAA)->get_source();
        CDB_ATOM_NODE* reg = source != nullptr ? source->get_node() : nullptr;
        if (reg == nullptr || reg == m_design->atom("r")) {
            ADD_FAILURE() << "no new register in front of l";
            return nullptr;
        }
        EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(reg));
        EXPECT_TRUE(dev_is_route_gid(reg->get_location_index()));
        EXPECT_GE(cdb_velp_holder_node(*routing(), q(reg)), 0);
        EXPECT_EQ("", suite_test::fit_check_report());
        return reg;
    }
    static CDB_ATOM_OTERM* q(const CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(CDB_OPORT_Q, 0); }
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    std::string folder() const { return (m_root / "db/builder/final").string(); }
    // Commits the design; the routing file written (hidden pairs as
    // registers on their elements).
    std::string commit() const {
        EXPECT_TRUE(KHD_ROOT::get()->get_design()->get_database_utils().commit_design(true));
        std::ifstream in(folder() + "/root_partition.routing.json");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The committed snapshot read back and checked on its own, as
    // korvane_fit --check-only checks it: with no change journal open (the
    // editor's would record the copy's atoms), its atoms numbered afresh
    // beside the open design's.
    std::string committed_check() const {
        CDB_CHANGE_JOURNAL* open = cdb_change_journal();
        cdb_set_change_journal(nullptr);
        std::string report;
        {
            suite::io::SNAPSHOT_DATA data;
            std::string error;
            if (suite::io::snapshot_read(folder(), &data, &error, true))
                suite::check_fit(data.partitions.front().states.front().netlist, data.routing, data.part, {}, "final",
                                 &report);
            else
                report = "read: " + error;
        }
        cdb_set_change_journal(open);
        return report;
    }
    std::uint32_t site(int x, int y, int sub) const {
        return DMGR_UTILITY::get_current_device()->get_die_info()->get_gid(DEV_LOCATION(x, y, sub));
    }
    fs::path m_root;
};

// To a site at once, or unplaced and then placed by the next word: either
// way the register ends in its ALE with plain routes (data input once, from
// r's tree to its block; clock to its block's clock pin; output from its
// own pin to l), the commit reads back and passes the check, and undo to
// the checkpoint before the move gives back the held register exactly,
// committed files and all.
TEST_F(EcoVelpBackToAleTest, TheRegisterLeavesItsRouteAndTheCommitReadsBack) {
    load();
    ASSERT_FALSE(HasFatalFailure());
    CDB_ATOM_NODE* reg = held_on_route();
    ASSERT_NE(nullptr, reg);
    const std::string name = reg->get_string_hpath();
    const std::string depth = result("eco checkpoint");
    const std::string before = state();
    const std::string committed = commit();
    ASSERT_EQ("", committed_check());
    ASSERT_NE(std::string::npos, committed.find("\"" + name + "/D[0]\",\"" + name + "/Q[0]\""));

    struct CASE {
        const char* what;
        std::vector<std::string> words;
    };
    const CASE cases[] = {
        {"to an ALE site", {"eco move_to_ale " + name + " GID:" + std::to_string(site(9, 9, 1)), "eco legalize"}},
        {"unplaced, then placed",
         {"eco move_to_ale " + name, "eco legalize", "eco place_node " + name, "eco legalize"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& word : c.words) ASSERT_EQ("1", result(word)) << word;
        EXPECT_EQ(DEV_PHYS_IMPL_LAB, reg->get_mode());
        EXPECT_FALSE(reg->is_interconnect_reg());
        EXPECT_TRUE(dev_is_place_gid(reg->get_location_index()));
        EXPECT_EQ(-1, cdb_velp_source_node(*routing(), q(reg)));
        EXPECT_GE(routing()->find_source_node(q(reg), q(reg)->get_logical_port()), 0);
        for (CDB_ATOM_ITERM* t : {reg->get_input_term_by_type(CDB_IPORT_D, 0),
                                  reg->get_input_term_by_type(CDB_IPORT_CLK, 0),
                                  m_design->iterm("l", CDB_IPORT_DATAA)}) {
            SCOPED_TRACE(iterm_to_string(t));
            ASSERT_EQ(1u, routing()->get_sink_entry(t).size());
            EXPECT_FALSE(routing()->is_hidden(routing()->get_sink_entry(t)[0]));
        }
        EXPECT_EQ("", suite_test::fit_check_report());
        const std::string moved = commit();
        EXPECT_EQ(std::string::npos, moved.find("\"" + name + "/D[0]\",\"" + name + "/Q[0]\""));
        EXPECT_EQ("", committed_check());

        EXPECT_EQ("1", result("eco undo " + depth));
        EXPECT_EQ(before, state());
        EXPECT_EQ(committed, commit());
        EXPECT_EQ(reg, m_design->iterm("l", CDB_IPORT_DATAA)->get_source()->get_node());
        EXPECT_GE(cdb_velp_holder_node(*routing(), q(reg)), 0);
    }
}

// A register whose output's route holds another register placed on it
// would leave that one off its driver's route: the legalisation refuses
// with its debug line and leaves the design as the move left it; undo to
// the checkpoint before the move gives back both held registers.
TEST_F(EcoVelpBackToAleTest, ARegisterHeldBehindItKeepsItOnItsRoute) {
    load();
    ASSERT_FALSE(HasFatalFailure());
    CDB_ATOM_NODE* reg = held_on_route();
    ASSERT_NE(nullptr, reg);
    const std::string name = reg->get_string_hpath();
    ASSERT_EQ("1", result("eco move_to_velp " + name + " forward"));
    ASSERT_EQ("1", result("eco legalize"));
    CDB_ATOM_NODE* behind = m_design->iterm("l", CDB_IPORT_DATAA)->get_source()->get_node();
    ASSERT_NE(reg, behind);
    ASSERT_GE(cdb_velp_holder_node(*routing(), q(behind)), 0);
    const std::string depth = result("eco checkpoint");
    const std::string before = state();

    ASSERT_EQ("1", result("eco move_to_ale " + name + " GID:" + std::to_string(site(9, 9, 1))));
    const std::string moved = state();
    const std::size_t mark = suite_test::debug_lines("SUITE").size();
    EXPECT_EQ("0", result("eco legalize"));
    const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
    EXPECT_NE(lines.end(), std::find(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end(),
                                     "VCM: " + name + " cannot leave its route: its output's route holds a register"));
    EXPECT_EQ(moved, state());
    EXPECT_GE(cdb_velp_source_node(*routing(), q(reg)), 0);
    EXPECT_GE(cdb_velp_holder_node(*routing(), q(behind)), 0);

    EXPECT_EQ("1", result("eco undo " + depth));
    EXPECT_EQ(before, state());
    EXPECT_EQ("", suite_test::fit_check_report());
}

}  // namespace
