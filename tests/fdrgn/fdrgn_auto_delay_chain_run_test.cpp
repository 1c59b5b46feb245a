// The automatic delay-chain optimiser's run on a small timed design: the
// switch, the slack collection per analysis and corner, the high-fanout
// mark, the debug files (their exact text on a built design), the
// process-wide stopwatches, the incremental-timing self test, the
// slack-override file, and that the slacks its records hold after the
// searches are what an analysis of the re-annotated design finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_incremental.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"
#include "suite/timing/tdc.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using OP = FDRGN_AUTO_DELAY_CHAIN_OP;
// Runs the delay-chain optimiser inside a temporary directory and judges it by what it leaves
// behind: debug lines, messages, dump files, chain settings and edge slacks. One fixture builds a
// small design with its own constraints and calls work_new on it; the other copies an example
// project, has an external command fit it up to routing, and opens the routed snapshot. Tests put
// the switches in a SETTINGS_SCOPE before they use the optimiser, then read its dumps back by
// name. The value here marks a slack slot that was not filled. Preserved atoms and refused writes
// live outside the fixtures, so the test that sets them also clears them.
constexpr int NONE = -2147483647;

// Reads in binary so that golden texts are compared byte for byte, with no line-end translation. A
// file that cannot be opened gives an empty string, so a test that must tell missing from empty
// asks exists() as well.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The slacks a timing snapshot lists per edge id: setup per model, then
// hold per model.
std::map<int, std::vector<int>> snapshot_slacks(const std::string& path) {
    // Keyed by edge id. An id that is listed again replaces its earlier entry, so an edge shared
    // by several elements still has one list of slacks.
    std::map<int, std::vector<int>> out;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        int id = 0;
        // sscanf counts conversions, so a line is taken as soon as a number follows its leading
        // blanks. In the timing snapshot just the edge lines look like that; the lines of groups
        // and element data begin with a word.
        if (std::sscanf(line.c_str(), "\t\t\t%d - slack: ", &id) != 1) continue;
        std::vector<int> slacks;
        // Each value follows a "):" and ends at a blank. From "slack[tsu][SLOW]):100
        // slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-101" the
        // loop collects 100, -2147483647, -2147483647 and -101, in that order. Searching on from
        // at + 2 steps over the marker just used.
        for (std::size_t at = line.find("):"); at != std::string::npos; at = line.find("):", at + 2))
            slacks.push_back(std::stoi(line.substr(at + 2)));
        out[id] = slacks;
    }
    return out;
}

// The dumps of GoldenDumps.
const char* const INFO_GOLDEN =
    "\n"
    "\n"
    "VEC_OF_OPTIMIZATION_GROUP:\n"
    "\tOptimization Group #0 - Is DQ_DQS: NO - Is high fanout input pin: NO\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tOpt Element Atom Id Name (Id): i~input (1) - Opt Element Type Illegal - Edge Type:DATA\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack:-2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack:0\n"
    "\t\t\ttmp_score1_wc_slack:-2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack:0\n"
    "\n"
    "\tOptimization Group #1 - Is DQ_DQS: NO - Is high fanout input pin: NO\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tOpt Element Atom Id Name (Id): j~input (3) - Opt Element Type Illegal - Edge Type:DATA\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack:-2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack:0\n"
    "\t\t\ttmp_score1_wc_slack:-2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack:0\n"
    "\n"
    "\tOptimization Group #2 - Is DQ_DQS: NO - Is high fanout input pin: YES\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tOpt Element Atom Id Name (Id): o~output (6) - Opt Element Type Illegal - Edge Type:DATA\n"
    "\t\tOpt Element Atom Id Name (Id): o~output (6) - Opt Element Type Illegal - Edge Type:DATA\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack:-2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack:0\n"
    "\t\t\ttmp_score1_wc_slack:-2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack:0\n"
    "\n"
    "\n"
    "\n"
    "VEC_OF_OPTIMIZATION_ELEMENT:\n"
    "\tOptimization Element #0\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): i~input (1)\n"
    "\t\tOptimization Element Pos Edge Ids (Num. of Edges = 1):\n"
    "\t\t\t2\n"
    "\t\tOptimization Element Neg Edge Ids (Num. of Edges = 0):\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[0]:7\n"
    "\t\t\twc_slack[1]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:3\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #1\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): j~input (3)\n"
    "\t\tOptimization Element Pos Edge Ids (Num. of Edges = 2):\n"
    "\t\t\t5\n"
    "\t\t\t6\n"
    "\t\tOptimization Element Neg Edge Ids (Num. of Edges = 0):\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[0]:-2147483647\n"
    "\t\t\twc_slack[1]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #2\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): o~output (6)\n"
    "\t\tOptimization Element Pos Edge Ids (Num. of Edges = 1):\n"
    "\t\t\t18\n"
    "\t\tOptimization Element Neg Edge Ids (Num. of Edges = 0):\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[0]:-2147483647\n"
    "\t\t\twc_slack[1]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #3\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): o~output (6)\n"
    "\t\tOptimization Element Pos Edge Ids (Num. of Edges = 1):\n"
    "\t\t\t22\n"
    "\t\tOptimization Element Neg Edge Ids (Num. of Edges = 0):\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[0]:-2147483647\n"
    "\t\t\twc_slack[1]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\n"
    "\n"
    "VEC_OF_TDB_EDGE_SLACK_INFO:\n"
    "\tTDB Edge ID: #2\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tOptimization Elements Types:\n"
    "\t\t\tIllegal\n"
    "\t\tTDB Edge Slack Info Data:\n"
    "\t\t\tSetup(slack[0][0]):100\t\t\t\tHold(slack[1][0]):-2147483647\n"
    "\t\t\tSetup(slack[0][1]):-2147483647\t\t\t\tHold(slack[1][1]):-101\n"
    "\tTDB Edge ID: #5\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tOptimization Elements Types:\n"
    "\t\t\tIllegal\n"
    "\t\tTDB Edge Slack Info Data:\n"
    "\t\t\tSetup(slack[0][0]):102\t\t\t\tHold(slack[1][0]):-2147483647\n"
    "\t\t\tSetup(slack[0][1]):-2147483647\t\t\t\tHold(slack[1][1]):-103\n"
    "\tTDB Edge ID: #6\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tOptimization Elements Types:\n"
    "\t\t\tIllegal\n"
    "\t\tTDB Edge Slack Info Data:\n"
    "\t\t\tSetup(slack[0][0]):104\t\t\t\tHold(slack[1][0]):-2147483647\n"
    "\t\t\tSetup(slack[0][1]):-2147483647\t\t\t\tHold(slack[1][1]):-105\n"
    "\tTDB Edge ID: #18\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tOptimization Elements Types:\n"
    "\t\t\tIllegal\n"
    "\t\tTDB Edge Slack Info Data:\n"
    "\t\t\tSetup(slack[0][0]):106\t\t\t\tHold(slack[1][0]):-2147483647\n"
    "\t\t\tSetup(slack[0][1]):-2147483647\t\t\t\tHold(slack[1][1]):-107\n"
    "\tTDB Edge ID: #22\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tOptimization Elements Types:\n"
    "\t\t\tIllegal\n"
    "\t\tTDB Edge Slack Info Data:\n"
    "\t\t\tSetup(slack[0][0]):108\t\t\t\tHold(slack[1][0]):-2147483647\n"
    "\t\t\tSetup(slack[0][1]):-2147483647\t\t\t\tHold(slack[1][1]):-109\n";
// The same hand-set state as the info dump, in the snapshot's layout: the slacks stand on the edge
// lines in the order snapshot_slacks relies on, and the group scores have a blank after the colon,
// which the info dump lacks.
const char* const TIMING_GOLDEN =
    "\n"
    "\n"
    "VEC_OF_OPTIMIZATION_GROUP:\n"
    "\tOptimization Group #0\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack: -2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack: 0\n"
    "\t\t\ttmp_score1_wc_slack: -2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack: 0\n"
    "\n"
    "\tOptimization Group #1\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack: -2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack: 0\n"
    "\t\t\ttmp_score1_wc_slack: -2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack: 0\n"
    "\n"
    "\tOptimization Group #2\n"
    "\t\tOptimization Group Data:\n"
    "\t\t\tcurrent_best_score1_wc_slack: -2147483647\n"
    "\t\t\tcurrent_best_score2_sum_of_wc_slack: 0\n"
    "\t\t\ttmp_score1_wc_slack: -2147483647\n"
    "\t\t\ttmp_score2_sum_of_wc_slack: 0\n"
    "\n"
    "\n"
    "\n"
    "VEC_OF_OPTIMIZATION_ELEMENT:\n"
    "\tOptimization Element #0\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): i~input (1)\n"
    "\t\tOptimization Element Pos Edge Ids:\n"
    "\t\t\t2 - slack: slack[tsu][SLOW]):100 slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-101 \n"
    "\t\tOptimization Element Neg Edge Ids:\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[tsu]:7\n"
    "\t\t\twc_slack[th]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:3\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #1\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): j~input (3)\n"
    "\t\tOptimization Element Pos Edge Ids:\n"
    "\t\t\t5 - slack: slack[tsu][SLOW]):102 slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-103 \n"
    "\t\t\t6 - slack: slack[tsu][SLOW]):104 slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-105 \n"
    "\t\tOptimization Element Neg Edge Ids:\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[tsu]:-2147483647\n"
    "\t\t\twc_slack[th]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #2\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): o~output (6)\n"
    "\t\tOptimization Element Pos Edge Ids:\n"
    "\t\t\t18 - slack: slack[tsu][SLOW]):106 slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-107 \n"
    "\t\tOptimization Element Neg Edge Ids:\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[tsu]:-2147483647\n"
    "\t\t\twc_slack[th]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n"
    "\tOptimization Element #3\n"
    "\t\tOpt Element Element Type:Illegal\n"
    "\t\tOpt Element Group Type: FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN\n"
    "\t\tAtom Identifier Name (Id): o~output (6)\n"
    "\t\tOptimization Element Pos Edge Ids:\n"
    "\t\t\t22 - slack: slack[tsu][SLOW]):108 slack[tsu][FAST]):-2147483647 slack[th][SLOW]):-2147483647 slack[th][FAST]):-109 \n"
    "\t\tOptimization Element Neg Edge Ids:\n"
    "\t\tOptimization Element Data:\n"
    "\t\t\twc_slack[tsu]:-2147483647\n"
    "\t\t\twc_slack[th]:-2147483647\n"
    "\t\t\tinitial_setting:0\n"
    "\t\t\tcurrent_best_setting:0\n"
    "\t\t\ttmp_setting:0\n"
    "\t\t\tmin_setting:0\n"
    "\t\t\tmax_setting:15\n";
// The line appears twice because the test dumps the unchanged element twice. That pins down that a
// second trial line is appended and does not replace the first.
const char* const TRIAL_GOLDEN =
    "Opt Element Element Type:Illegal Atom Name (Id): i~input (1) -- twc_slack[tsu]:7 twc_slack[th]:-2147483647 tmp_setting:3\n"
    "Opt Element Element Type:Illegal Atom Name (Id): i~input (1) -- twc_slack[tsu]:7 twc_slack[th]:-2147483647 tmp_setting:3\n";

// Owns the temporary directory in which the constraints file is written and the dumps appear.
// Opening a design and running the optimiser are separate steps, so a test can change process-wide
// state or clear logs between them.
class FDRGN_AUTO_DELAY_CHAIN_RUN : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        m_cwd = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
    }
    void TearDown() override {
        // The reverse of SetUp: the base class takes its environment down while the directory
        // still exists, and the directory goes last.
        FIT_ENV_TEST::TearDown();
        m_cwd.reset();
    }

    // Pin i feeds register r; pin j feeds LUTs a and b, which feed
    // registers e and f; r drives pin o, e its output enable; clk clocks
    // the registers. i's hold fails by design (a negative input delay),
    // as does o's (a negative output delay); setup has margin.
    void open_design(bool with_907 = true, const std::string& part = "brisa_s1") {
        // The unnamed stream closes at the end of the statement, so the constraints are on disk
        // before open() below. Leaving other terms aside, an output delay of -6.0 with a period of
        // 10.0 asks the path to o to take at least 6.0 for hold and at most 10.0 + 6.0 = 16.0 for
        // setup. That leaves the output chains room to add delay. The -0.3 on i likewise asks its
        // path for at least 0.3 more.
        std::ofstream(m_cwd->dir() + "/builder.sdc") << "create_clock -name clk -period 10.0 [get_ports clk]\n"
                                                        "set_input_delay -clock clk -0.3 [get_ports i]\n"
                                                        "set_input_delay -clock clk 0.5 [get_ports j]\n"
                                                        "set_output_delay -clock clk -6.0 [get_ports o]\n";
        DESIGN_BUILDER b(part);
        // Points the builder at the directory that holds builder.sdc. Without it the constraints
        // written above would not belong to this design.
        b.project_dir(m_cwd->dir());
        b.io_in("i").io_in("j").io_in("clk").io_out("o").ff("r").ff("e").ff("f").lcell("a", 0xAAAA).lcell("b",
                                                                                                          0xAAAA);
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("j~input", CDB_OPORT_O, 0, "a", CDB_IPORT_DATAA)
            .connect("j~input", CDB_OPORT_O, 0, "b", CDB_IPORT_DATAA)
            .connect("a", CDB_OPORT_COMBOUT, 0, "e", CDB_IPORT_D)
            .connect("b", CDB_OPORT_COMBOUT, 0, "f", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "e", CDB_IPORT_CLK)
            .connect("clk~input", CDB_OPORT_O, 0, "f", CDB_IPORT_CLK)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I)
            .connect("e", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_OE);
        // Leaving the option out is how a test gets a design on which the optimiser is switched
        // off.
        if (with_907) b.assignment("#907", "on");
        open(b);
    }

    // Runs the optimiser as step 7 does.
    bool run() {
        // Declared before op, which receives its address, so it is destroyed after it. Both
        // objects are new for each call: what carries over between two runs is the design's
        // settings and process-wide state, not anything held in here.
        FDRGN_DELAY_CHAIN_OP dc(m_env.get());
        dc.init_bool_atom_is_dqs_vec();
        OP op(m_env.get(), &dc);
        return op.work_new();
    }

    // Looks in the temporary directory and returns an empty string for a missing file, as
    // read_file does.
    std::string file(const std::string& name) const { return read_file(m_cwd->dir() + "/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(m_cwd->dir() + "/" + name); }

    // Returns the debug lines added since a caller noted the count. The count must not exceed the
    // present number of lines, or the start iterator would lie past the end; callers therefore
    // take it from the same log just before a run.
    std::vector<std::string> fdrgn_lines_from(std::size_t from) const {
        const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    // Lets one test open several designs in turn. The environment is dropped first and the design
    // last, so the environment does not outlive the netlist it was opened on.
    void reset() {
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }

    // Held by pointer so that its life runs from SetUp to TearDown and not to the end of the
    // fixture object. open_design, file and exists dereference it without a check.
    std::unique_ptr<fdrgn_test::SCOPED_TEMP_CWD> m_cwd;
};

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, SwitchedOffRunTouchesNothing) {
    // Without option 907 the run says so, asks for no timing and succeeds;
    // the run-time file is written all the same.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_write_auto_delay_chain_time_file", "on"}});
    open_design(false);
    // Opening the design may log calls of its own; clearing here leaves just those of the run for
    // the check that no timing utility was asked for.
    suite_test::clear_calls();
    EXPECT_TRUE(run());
    const std::vector<std::string> lines = suite_test::debug_lines("FDRGN");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "AUTO DELAY CHAIN: turned OFF by user"));
    EXPECT_TRUE(suite_test::calls("FITCC_ENV::get_tdc_utility_or_create_if_necessary").empty());
    // rfind from position 0 tests for a prefix. The seconds after it differ from run to run and
    // are left unchecked.
    EXPECT_EQ(0u, file("auto_delay_time").rfind("Time spent in AUTO DELAY CHAIN: ", 0));
    // No tainted atom means that the run changed no setting that would need its delays annotated
    // again.
    EXPECT_TRUE(m_env->tdc_get_atom_netlist_taint_manager()->get_set_of_tainted_atom_ids().empty());
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, SlacksCollectedPerAnalysisAndCorner) {
    // Every record's slots before the first search: setup always, hold only
    // with hold optimisation; every model's slot, multi-corner or not. The
    // pass does not switch models, so both slots hold the corner the timing
    // utility presents (the default slow one).
    struct CASE {
        const char* hold;
        const char* multi_corner;
    };
    // The first case has both switches on, and the other two turn off one each, so a slot that
    // changes can be put down to a single switch.
    const CASE cases[] = {{"on", "on"}, {"off", "on"}, {"on", "off"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string("hold ") + c.hold + ", multi-corner " + c.multi_corner);
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"},
                          {"fdrgn_auto_dc_verbose", "on"},
                          {"fdrgn_auto_dc_hold_time", c.hold},
                          {"fdrgn_auto_dc_multi_corner", c.multi_corner}});
        // Opened again for each case, since a run may move chain settings and the next case must
        // start from untouched ones.
        open_design();
        EXPECT_TRUE(run());
        // This snapshot is taken before the first search, so it shows the slacks as collected,
        // before a trial setting has shifted them.
        const std::map<int, std::vector<int>> before = snapshot_slacks("fdrgn_opt_elements_timing_info_before_core_to_pin_0.out");
        ASSERT_FALSE(before.empty());
        const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
        ASSERT_NE(nullptr, tn);
        for (const auto& [id, slacks] : before) {
            SCOPED_TRACE("edge " + std::to_string(id));
            // Two models: setup SLOW, FAST, hold SLOW, FAST.
            ASSERT_EQ(4u, slacks.size());
            // Setup is collected in all three cases, so this check stands outside the branch on
            // the hold switch.
            EXPECT_NE(NONE, slacks[0]);
            EXPECT_EQ(slacks[0], slacks[1]);
            if (std::string(c.hold) == "on") {
                EXPECT_NE(NONE, slacks[2]);
                EXPECT_EQ(slacks[2], slacks[3]);
            } else {
                // With hold optimisation off, the two hold slots keep the marker they started
                // with. Reading them as real slacks would make every edge look hopelessly late.
                EXPECT_EQ(NONE, slacks[2]);
                EXPECT_EQ(NONE, slacks[3]);
            }
        }
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, RefusedWriteFailsTheRun) {
    // o's chain would move but its write is refused; the inputs' chains are
    // preserved, so nothing is left tainted after the searches. The run
    // still reports the failed search, and every atom keeps its setting.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_auto_dc_hold_time", "on"}});
    open_design();
    suite::fitcc_incremental_state().preserved_delay_chain_atoms = {"i~input", "j~input"};
    // The preserved inputs keep their chains out of the search, which leaves o~output as the one
    // pad whose write can be refused.
    suite::delay_chain_config().refused_writes = {"o~output"};
    // The failure has to come from the search itself, because with nothing tainted there is no
    // later annotation step that could report it.
    EXPECT_FALSE(run());
    std::uint32_t value = 0;
    for (const char* pad : {"i~input", "j~input", "o~output"})
        for (const std::uint32_t kind : {430u, 431u, 446u}) {
            // The return value of the read is dropped, so the variable is cleared before each one.
            // Otherwise a kind the pad does not have could show the number left by the previous
            // read.
            value = 0;
            (void)cga_current_interface()->get_uint_data(m_design->atom(pad), kind, &value);
            EXPECT_EQ(0u, value) << pad << " kind " << kind;
        }
    EXPECT_TRUE(m_env->tdc_get_atom_netlist_taint_manager()->get_set_of_tainted_atom_ids().empty());
    // Allowed, the write goes through and the run succeeds.
    suite::delay_chain_config().refused_writes.clear();
    // The same design and environment are used again with the inputs still preserved, so the
    // refusal is the one thing that differs from the failed run.
    EXPECT_TRUE(run());
    value = 0;
    (void)cga_current_interface()->get_uint_data(m_design->atom("o~output"), 430, &value);
    // The check asks that the chain moved, not how far, so a change in the delay figures does not
    // break it.
    EXPECT_GT(value, 0u);
    // This state is not part of the fixture and would reach later tests. The checks above are
    // EXPECTs, which do not end the test, so the line is reached even when one of them fails.
    suite::fitcc_incremental_state().preserved_delay_chain_atoms.clear();
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, HighFanoutInputPinsAboveTheLimit) {
    // j's element has two edges: a limit of 2 leaves it alone, a limit of 1
    // marks its group and warns once, naming the pin, its fanout and the
    // limit.
    for (const int limit : {2, 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"},
                          {"fdrgn_auto_dc_verbose", "on"},
                          {"fdrgn_high_fanout_input_pins_thershold", std::to_string(limit)}});
        open_design();
        // Messages pile up over the loop, so the count before the run marks where this run's own
        // begin. Opening the design comes earlier, which keeps its messages out as well.
        const std::size_t before = suite_test::messages().size();
        EXPECT_TRUE(run());
        std::vector<std::string> warnings;
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        for (std::size_t k = before; k < all.size(); ++k)
            if (all[k].id == 16165) warnings.push_back(all[k].text);
        const std::string info = file("fdrgn_opt_elements_info.out");
        if (limit == 2) {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(std::string::npos, info.find("Is high fanout input pin: YES"));
        } else {
            // Comparing whole lists checks text and number together. At limit 1 just j is named,
            // as i~input has a single edge and 1 > 1 is false.
            EXPECT_EQ((std::vector<std::string>{
                          "Input pin j~input has too many fanouts (number of fanouts is 2 which is larger than the "
                          "threshold value of 1) -- the delay chains of the input pin will not be optimized"}),
                      warnings);
            // The mark must also reach the dump, which shows it on the line of the group.
            EXPECT_NE(std::string::npos, info.find("Is high fanout input pin: YES"));
        }
        // The second limit needs a fresh design, and the old one has to be gone before the next is
        // opened.
        reset();
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, VerboseRunWritesItsFiles) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"},
                      {"fdrgn_auto_dc_verbose", "on"},
                      {"fdrgn_auto_dc_verbose_optimizations", "on"}});
    open_design();
    // A run truncates what an earlier one left.
    std::ofstream("fdrgn_auto_dc.out") << "old\nlines\n";
    // Relative names work here because the temporary directory is the current one; file() below
    // finds the same files through its full path.
    std::ofstream("fdrgn_optimization_timing_info_for_opt_element.out") << "old line\n";
    EXPECT_TRUE(run());
    // One line feed is the whole content after this run, so both old lines are gone and nothing
    // was added after them.
    EXPECT_EQ("\n", file("fdrgn_auto_dc.out"));
    for (const char* tag : {"before_core_to_pin_0", "after_core_to_pin_0", "before_pin_to_core", "after_pin_to_core"})
        EXPECT_TRUE(exists(std::string("fdrgn_opt_elements_timing_info_") + tag + ".out")) << tag;
    // Just the head is compared. GoldenDumps checks the full text on values set by hand, while the
    // figures here depend on the searches.
    EXPECT_EQ(0u, file("fdrgn_opt_elements_info.out").rfind("\n\nVEC_OF_OPTIMIZATION_GROUP:\n", 0));
    EXPECT_EQ(std::string::npos, file("fdrgn_optimization_timing_info_for_opt_element.out").find("old line"));
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, NoIoEdgesNoElements) {
    // Without constrained I/O edges nothing is built: the filter is reset
    // and the run succeeds without dumps.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_auto_dc_verbose", "on"}});
    // Opening the stream creates the file, and nothing is written to it. With no clock and no
    // input or output delay, no I/O path is constrained.
    std::ofstream(m_cwd->dir() + "/builder.sdc") << "";
    DESIGN_BUILDER b("brisa_s1");
    // The design has no data pin: clk is its one input, and the register is fed by a LUT inside
    // the core.
    b.project_dir(m_cwd->dir()).io_in("clk").lcell("a", 0xAAAA).ff("r");
    b.connect("a", CDB_OPORT_COMBOUT, 0, "r", CDB_IPORT_D).connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK);
    // The option stays on so that the run gets past the switch and ends for lack of edges, which
    // is the path under test.
    b.assignment("#907", "on");
    open(b);
    suite_test::clear_calls();
    EXPECT_TRUE(run());
    // TDC_ACCESSORIES::reset_edge_filter writes a journal line, which shows that the filter was
    // cleared although there was nothing to optimise.
    EXPECT_FALSE(suite_test::calls("TDC_ACCESSORIES::reset_edge_filter").empty());
    EXPECT_FALSE(exists("fdrgn_opt_elements_info.out"));
    EXPECT_FALSE(exists("fdrgn_opt_elements_timing_info_before_core_to_pin_0.out"));
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, StopwatchTotalsAddUpOverRuns) {
    // The three totals a run prints include every earlier run's time.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    open_design();
    // Picks the three totals out of the debug lines and reads the number after each heading. The
    // values come in the order in which they were printed, and the checks below match them by
    // position with the global stopwatches, so the two orders must agree.
    const auto totals = [](const std::vector<std::string>& lines) {
        std::vector<double> out;
        for (const std::string& l : lines)
            for (const char* head : {"AUTO DELAY CHAIN: Seconds spent in delay chain processing: ",
                                     "AUTO DELAY CHAIN: Seconds spent in delay annotation: ",
                                     "AUTO DELAY CHAIN: Seconds spent in timing analysis: "})
                if (l.rfind(head, 0) == 0) out.push_back(std::stod(l.substr(std::string(head).size())));
        return out;
    };
    // A first run leaves time on the totals, whatever ran before.
    ASSERT_TRUE(run());
    // Read straight from the process-wide stopwatches after the first run, so the next run's
    // printed totals have a floor to be measured against.
    double at_start[3];
    for (int k = 0; k < 3; ++k) at_start[k] = g_fdrgn_auto_delay_chain_stopwatches[k].lap_time();
    // Taken again before each run, so that totals() sees one run's three lines. With the lines of
    // two runs it would return six values and the size checks would fail.
    std::size_t from = suite_test::debug_lines("FDRGN").size();
    ASSERT_TRUE(run());
    const std::vector<double> first = totals(fdrgn_lines_from(from));
    from = suite_test::debug_lines("FDRGN").size();
    ASSERT_TRUE(run());
    const std::vector<double> second = totals(fdrgn_lines_from(from));
    ASSERT_EQ(3u, first.size());
    ASSERT_EQ(3u, second.size());
    // Each total a run prints is the process's, never reset: at least what
    // stood before the run.
    for (int k = 0; k < 3; ++k) {
        // One side is a double and the other was read back from printed text, so a small allowance
        // covers the rounding. The next check needs none: both sides were printed alike, and a
        // larger time does not print as a smaller one.
        EXPECT_LE(at_start[k], first[k] + 1e-6) << k;
        EXPECT_LE(first[k], second[k]) << k;
    }
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, IncrementalTimingSelfTest) {
    // It needs the fast corner; with it the fast corner built from scratch
    // and reached by switching models dump alike.
    {
        // The braces end this scope, and with it the multi-corner setting, before the second half
        // sets its own.
        SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"},
                          {"fdrgn_test_incremental_a2t_updates", "on"},
                          {"fdrgn_auto_dc_multi_corner", "off"}});
        open_design();
        EXPECT_INTERNAL_ERROR(run(), "Testing fitter ia2t requires fast corner optimization");
        // The error must come before a dump is written. A file left here would also satisfy the
        // exists() check of the second half.
        EXPECT_FALSE(exists("fast_build_fit"));
        // The run was broken off by an internal error, so its design is thrown away and the second
        // half starts on a new one.
        reset();
    }
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"},
                      {"fdrgn_test_incremental_a2t_updates", "on"},
                      {"fdrgn_auto_dc_multi_corner", "on"}});
    open_design();
    EXPECT_TRUE(run());
    ASSERT_TRUE(exists("fast_build_fit"));
    ASSERT_TRUE(exists("fast_ia2t_fit"));
    // Missing or empty files would compare equal, so both are shown to exist and one to have
    // content before they are compared.
    EXPECT_FALSE(file("fast_build_fit").empty());
    EXPECT_EQ(file("fast_build_fit"), file("fast_ia2t_fit"));
    // The run leaves the default model current.
    EXPECT_EQ(FITCC_TDC_UTILITY::get_timing_models_of_set(5).front(), TDB_CORNER_MANAGER::get()->get_current_corner());
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, SlackOverrideFile) {
    // Lines name the source and destination atoms and give setup then hold
    // slack of corners 0 and 1. Over-long lines, missing fields and junk
    // are read without harm; a line without all six fields matches nothing.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_auto_dc_slack_file", "on"}});
    open_design();
    // The edges and their slacks come from the timing netlist, so the utility that provides it has
    // to exist before the chain operation collects its edges.
    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
        FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3, 5, false, false, true, false, nullptr,
        false, false);
    ASSERT_NE(nullptr, tdc);
    // The edge's slack field holds the result of the latest analysis, so the analysis has to run
    // before the value is saved below.
    ASSERT_TRUE(tdc->perform_quick_timing_analysis(false));
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    dc.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
    const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    TDB_EDGE* edge = nullptr;
    // Looks the edge up by its source pin. i feeds just the register r, so one edge matches and
    // the loop needs no early exit.
    for (TDB_EDGE* e : *dc.get_pin_to_core_edges())
        if (tn->get_src_node(e)->get_string_name(0) == "i~input|o[0]") edge = e;
    ASSERT_NE(nullptr, edge);
    // The fallback value: a lookup that finds no matching line has to return this slack.
    const int analysed = edge->worst_setup_slack;
    OP op(m_env.get(), &dc);
    // Fixes the edge, the chain kind and the direction, so that the cases vary just the analysis
    // (0 setup, 1 hold) and the corner.
    const auto lookup = [&](int analysis, int corner) {
        return op.get_wc_slack_of_edge(edge, analysis, corner, 446, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
    };

    const std::string long_name(5000, 'n');
    struct CASE {
        const char* name;
        std::string text;
        int analysis, corner;
        int expected;  // 1 stands for the analysed slack
    };
    // After the two names, the slack read is field 2 x analysis + corner: analysis 1 at corner 1
    // takes field 3, which is 13, and analysis 0 at corner 1 takes field 1, the "x". Leading
    // digits count and the rest is dropped, so "-120abc" gives -120 and "+abc" gives 0, while 3000
    // sevens stop at 2147483647. The binary text passes its length of 13 because it contains zero
    // bytes, at which a plain literal would end.
    const CASE cases[] = {
        {"no file", "", 0, 0, 1},
        {"setup corner 0", "i~input r 10 11 12 13\n", 0, 0, 10},
        {"hold corner 1", "i~input r 10 11 12 13\n", 1, 1, 13},
        {"x is no slack", "i~input r 10 x 12 13\n", 0, 1, NONE},
        {"a number then letters", "i~input r -120abc 11 12 13\n", 0, 0, -120},
        {"no digits", "i~input r +abc 11 12 13\n", 0, 0, 0},
        {"comment", "-i~input r 10 11 12 13\n", 0, 0, 1},
        {"fewer than six fields", "i~input r 10 11 12\n", 0, 0, 1},
        {"other atoms", "j~input r 10 11 12 13\n", 0, 0, 1},
        {"first match wins", "i~input r 5 6 7 8\ni~input r 10 11 12 13\n", 0, 0, 5},
        {"over-long lines before", long_name + " r 1 2 3 4\ni~input " + long_name + "\ni~input r 10 11 12 13\n", 0, 0, 10},
        {"over-long field", "i~input r " + std::string(3000, '7') + " 11 12 13\n", 0, 0, 2147483647},
        {"binary junk", std::string("\x01\xff\x00\x7f junk\n\x00\x00\n", 13) + "\ti~input\t r  10 11 12 13 extra\n", 0, 0,
         10},
        {"no final line feed", "i~input r 10 11 12 13", 0, 0, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that the "no file" case really has none. One op serves the whole table,
        // so a lookup must read the file as it now stands and not keep an earlier one.
        std::filesystem::remove("fdrgn_auto_dc.in");
        if (std::string(c.name) != "no file") std::ofstream("fdrgn_auto_dc.in", std::ios::binary) << c.text;
        // An expected value of 1 is swapped for the analysed slack, so no case may use 1 as a
        // slack of its own.
        EXPECT_EQ(c.expected == 1 ? analysed : c.expected, lookup(c.analysis, c.corner));
    }
    // Only pin-to-core edges, and only with the setting on, are looked up.
    std::ofstream("fdrgn_auto_dc.in") << "i~input r 10 11 12 13\n";
    // The file has a matching line that would give 10, so getting the analysed slack shows that
    // the direction alone kept the file out.
    EXPECT_EQ(analysed, op.get_wc_slack_of_edge(edge, 0, 0, 446, FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN));
    // The inner scope overrides the outer "on", and a second optimiser is built under it for the
    // lookup.
    SETTINGS_SCOPE off({{"fdrgn_auto_dc_slack_file", "off"}});
    OP op_off(m_env.get(), &dc);
    EXPECT_EQ(analysed, op_off.get_wc_slack_of_edge(edge, 0, 0, 446, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN));
}

TEST_F(FDRGN_AUTO_DELAY_CHAIN_RUN, GoldenDumps) {
    // The elements and groups of the design with slacks and settings set by
    // hand, dumped: the exact text of the info dump, the timing snapshot and
    // two trial lines; a dump whose file cannot be opened is skipped.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_auto_dc_verbose_optimizations", "on"}});
    open_design();
    // Creates the timing netlist from which the edges below are taken; no analysis result is
    // needed, as the slacks are set by hand.
    ASSERT_NE(nullptr, m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                                     TDC_ACCESSORIES::INVOKE_MODE_3, 5, false, false,
                                                                     true, false, nullptr, false, false));
    FDRGN_DELAY_CHAIN_OP dc(m_env.get());
    dc.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
    OP op(m_env.get(), &dc);
    // Elements come before groups, because a group is made of pointers to elements that already
    // exist.
    op.build_optimization_elements();
    op.build_optimization_groups();
    int slack = 100;
    for (TDB_EDGE_SLACK_INFO* r : op.get_tdb_edge_slack_info_vec()) {
        // Each record takes two numbers from one counter: the first gets 100 and -101, the second
        // 102 and -103, the fifth 108 and -109. Setup goes to model 0 and hold to model 1, and the
        // other two slots keep the marker. As no number occurs twice, a dump that mixed up slots,
        // signs or records would not match.
        r->slack[0][0] = slack++;
        r->slack[1][1] = -slack++;
    }
    // The last group is the one of o~output. Marking it by hand gives the info dump one YES beside
    // two NO lines, without a run or a limit.
    op.get_optimization_group_vec().back()->is_high_fanout_input_pin = true;
    // The first element is i~input. Its 7 and 3 differ from the values of the other elements, so
    // the dumps show that they print this element's own fields.
    OPTIMIZATION_ELEMENT* first = op.get_optimization_element_vec().front();
    first->wc_slack[0] = 7;
    first->tmp_setting = 3;
    op.dump_optimization_info();
    op.dump_optimization_timing_info("golden");
    op.dump_optimization_timing_info_for_opt_element(first);
    // Repeated on purpose: the golden text has two equal lines, which it would not have if the
    // second call began the file anew.
    op.dump_optimization_timing_info_for_opt_element(first);
    EXPECT_EQ(INFO_GOLDEN, file("fdrgn_opt_elements_info.out"));
    EXPECT_EQ(TIMING_GOLDEN, file("fdrgn_opt_elements_timing_info_golden.out"));
    EXPECT_EQ(TRIAL_GOLDEN, file("fdrgn_optimization_timing_info_for_opt_element.out"));

    // A directory where the file would go: skipped, nothing else harmed.
    std::filesystem::create_directory("fdrgn_opt_elements_timing_info_blocked.out");
    // The name leads to the directory just created, so the file cannot be opened. The call has to
    // return normally and leave the directory in place.
    op.dump_optimization_timing_info("blocked");
    EXPECT_TRUE(std::filesystem::is_directory("fdrgn_opt_elements_timing_info_blocked.out"));
    // Without verbose optimisations the trial line is not written.
    SETTINGS_SCOPE quiet({{"fdrgn_auto_dc_verbose_optimizations", "off"}});
    OP op_quiet(m_env.get(), &dc);
    // The calls above wrote this file, so it has to go before its absence can show that the quiet
    // object wrote nothing.
    std::filesystem::remove("fdrgn_optimization_timing_info_for_opt_element.out");
    // The element still belongs to op, which must stay alive here; op_quiet just reads it.
    op_quiet.dump_optimization_timing_info_for_opt_element(first);
    EXPECT_FALSE(exists("fdrgn_optimization_timing_info_for_opt_element.out"));
}

// examples/io_delay_chains fitted up to routing without the post-route
// optimiser; the test runs it on the routed snapshot.
class IO_DELAY_CHAINS_EXAMPLE : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_cwd = std::make_unique<fdrgn_test::SCOPED_TEMP_CWD>();
        m_dir = std::filesystem::path(m_cwd->dir()) / "project";
        std::filesystem::create_directories(m_dir);
        const std::filesystem::path example = std::filesystem::path(KORVANE_SOURCE_DIR) / "examples" / "io_delay_chains";
        // Works on a copy, so the fit does not write into the example itself. The db and
        // output_files directories are left out so that results of an earlier fit are not taken
        // over.
        for (const auto& f : std::filesystem::directory_iterator(example)) {
            const std::string n = f.path().filename().string();
            if (n == "db" || n == "output_files") continue;
            std::filesystem::copy(f.path(), m_dir / n, std::filesystem::copy_options::recursive);
        }
        const std::string log = (std::filesystem::path(m_cwd->dir()) / "fit.log").string();
        // The fit stops after routing with the post-route optimiser turned off, which leaves the
        // chains for the test to move. The error stream is redirected after the output stream, so
        // both end in the log.
        const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_fit " + m_dir.string() +
                                    " --stop-after route --ini fdrgn_enable_post_repop_auto_dc=off >" + log + " 2>&1";
        // A result other than 0 ends SetUp here and prints the command, since nothing below works
        // without a routed snapshot.
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        std::string error;
        ASSERT_TRUE(suite::project_open(m_dir.string(), "", &error, nullptr)) << error;
        m_fit = std::make_unique<FIT2_ENV>();
        // Needs the open project, and has to succeed before the environment is fetched on the next
        // line.
        ASSERT_TRUE(m_fit->create_fitter_netlist(FIT2_ENV::STAGE_RETIME, "routed", false, &error)) << error;
        m_env = FITCC_ENV::get_env();
        ASSERT_NE(nullptr, m_env);
    }
    void TearDown() override {
        // TearDown also runs when SetUp has stopped early, so m_fit may be null. The order undoes
        // SetUp: netlist, project, base class, and last the directory that holds the project's
        // files.
        if (m_fit) m_fit->delete_fitter_netlist();
        m_fit.reset();
        suite::project_close();
        WORLD_TEST::TearDown();
        m_cwd.reset();
    }

    std::unique_ptr<fdrgn_test::SCOPED_TEMP_CWD> m_cwd;
    std::filesystem::path m_dir;
    std::unique_ptr<FIT2_ENV> m_fit;
    // Borrowed from FITCC_ENV::get_env(), so the fixture does not delete it; it is of no use once
    // the fitter netlist is gone.
    FITCC_ENV* m_env = nullptr;
};

TEST_F(IO_DELAY_CHAINS_EXAMPLE, RecordsEqualTheAnalysisAfterTheReannotation) {
    // The slacks the optimiser's records hold for the settings it chose
    // (its last timing snapshot) are what the analysis of the re-annotated
    // design finds at the analysed corner, to the picosecond. The
    // re-annotation rebuilds the changed pins' connections under new edge
    // ids, so edges are matched by their nodes.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_auto_dc_verbose", "on"}});
    // The timing utility the run will reuse: its edge ids are the dump's.
    ASSERT_NE(nullptr, m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                                     TDC_ACCESSORIES::INVOKE_MODE_3, 5, false, false,
                                                                     true, false, nullptr, false, false));
    // Names an edge by its two end nodes, which stay the same when the re-annotation gives the
    // connection a new id.
    const auto edge_name = [](const TDB_NETLIST* tn, const TDB_EDGE* e) {
        return tn->get_src_node(e)->get_string_name(0) + " -> " + tn->get_dst_node(e)->get_string_name(0);
    };
    // Filled before the run, while the ids still are those the dump will use. Afterwards an id
    // from the dump could belong to another edge or to none.
    std::map<int, std::string> names;
    {
        const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
        ASSERT_NE(nullptr, tn);
        for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
            if (const TDB_EDGE* e = tn->get_edge(static_cast<int>(id))) names[static_cast<int>(id)] = edge_name(tn, e);
    }
    EXPECT_TRUE(fdrgn_auto_delay_chain_work(m_env));
    // The last of the snapshots, written after both searches, so it holds the slacks for the
    // settings finally chosen.
    const std::string after = m_cwd->dir() + "/fdrgn_opt_elements_timing_info_after_pin_to_core.out";
    const std::map<int, std::vector<int>> records = snapshot_slacks(after);
    ASSERT_FALSE(records.empty());
    // Something moved, or the comparison proves nothing.
    EXPECT_NE(std::string::npos, read_file(after).find("current_best_setting:15"));

    FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_ptr();
    ASSERT_NE(nullptr, tdc);
    // Fetched again after the run, because the connections were rebuilt in the meantime.
    const TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    ASSERT_NE(nullptr, tn);
    std::map<std::string, std::vector<int>> analysed;
    // Setup runs first and hold second, so each name collects its setup slack at position 0 and
    // its hold slack at position 1. Both are read from worst_setup_slack, the field in which
    // run_hold_analysis stores hold slack too.
    for (const bool hold : {false, true}) {
        ASSERT_TRUE(hold ? tdc->perform_quick_min_timing_analysis() : tdc->perform_quick_timing_analysis(false));
        for (std::uint32_t id = 0; id < tn->edge_count(); ++id)
            if (const TDB_EDGE* e = tn->get_edge(static_cast<int>(id)))
                analysed[edge_name(tn, e)].push_back(e->worst_setup_slack);
    }
    for (const auto& [id, slacks] : records) {
        SCOPED_TRACE("edge " + std::to_string(id) + " " + names[id]);
        ASSERT_EQ(4u, slacks.size());
        const std::vector<int>& now = analysed[names[id]];
        // Two entries mean one edge of this name, seen once by each analysis. A name that is
        // missing now gives an empty list, and two edges between the same nodes would give four,
        // so either case stops here before a wrong pair is compared.
        ASSERT_EQ(2u, now.size());
        // The corner analysed is the default slow one, the slot of the slow
        // model (setup, then hold). The fast model's slot started from the
        // same corner's slacks and moved by the fast delays: no corner's.
        EXPECT_NEAR(now[0], slacks[0], 1);
        // A record's slots run setup slow, setup fast, hold slow, hold fast, so the slow model's
        // hold slack is number 2. The allowance of 1 ps covers rounding.
        EXPECT_NEAR(now[1], slacks[2], 1);
    }
}

}  // namespace
