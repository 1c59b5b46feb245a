// What the placement reports show: the query tables, the console tables and
// result lists of report_legal_locations and report_unplaced_nodes, the
// placement-failure texts and counter, location texts to gids, and the
// refusals of the two report words on the stand-in's designs.
#include <gtest/gtest.h>

#include <tcl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using LINES = std::vector<std::string>;
using STATUS = std::pair<std::uint32_t, std::uint8_t>;

// Checks the placement report texts at two levels. The first fixture opens no design: it feeds
// hand-made locations, status pairs and boxes straight to the table and text builders. The second
// loads a placed design, runs the eco commands as scripts and compares the posted messages, the
// Tcl results and the report view's tables. The helpers build the inputs and flatten a message
// tree into indented lines, so that a whole message compares as one list. Messages accumulate, so
// the tests on the design note the message count before a script and read only what follows it.
ECO_ILLEGAL_LOCATION illegal(const char* name, STATUS status, ECO_CLOCK_REGION_CHECK check = {}) {
    ECO_ILLEGAL_LOCATION loc;
    loc.name = name;
    // The gid is the same for every entry; the expected rows are told apart by name and status
    // alone.
    loc.find_result.gid = 7;
    loc.find_result.status = status;
    loc.clock_check = std::move(check);
    return loc;
}

// Corners are passed on unchecked, which lets the internal-error test build box(3, 1, 2, 1), whose
// first x lies beyond its second.
ECO_BOX box(int x1, int y1, int x2, int y2) { return ECO_BOX(x1, y1, x2, y2); }

// A message and its sub-messages as indented texts.
void message_lines(const suite::MSG_RECORD& record, int depth, LINES* out) {
    // Two blanks per level: a reason below the top line gets two, a clock breakdown below its
    // reason gets four.
    out->push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + record.text);
    // Depth first: a sub-message's own subs come before its next sibling, and the expected clock
    // breakdown is written in that order.
    for (const suite::MSG_RECORD& sub : record.subs) message_lines(sub, depth + 1, out);
}

// Uses the fixed node name "n" and a fixed region text, so that only the counter varies. A counter
// without failures makes a null message, which reads here as an empty list.
LINES failure_message(const ECO_PLACEMENT_FAILURE_COUNTER& counter) {
    // The caller owns the message that comes back; the unique_ptr deletes it at the end of the
    // function.
    std::unique_ptr<MSG_W> message(make_placement_failure_message(counter, "n", "in region (1, 2) -> (5, 9)"));
    LINES lines;
    if (message != nullptr) message_lines(message->to_record(), 0, &lines);
    return lines;
}

// ---- tables and texts -------------------------------------------------------------------

// The texts quote names as Tcl does: Tcl is set up as in the shell.
class EcoPlaceReportTexts : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
    }
    void TearDown() override {
        // Dropped here in the reverse order of SetUp. Left to the member's destructor, the session
        // would outlive the base class's tear-down.
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    // Held only so that Tcl is set up while the builders quote names; the tests of this fixture
    // never use it directly.
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// The input is an integer in thousandths of the printed unit. The value -1 matters because its
// whole part is 0: dividing by 1000 loses the sign, yet the text must be "-0.001". The two largest
// magnitudes must come through without overflow.
TEST_F(EcoPlaceReportTexts, SlacksReadAsNanosecondsWithThreeDecimals) {
    const std::pair<int, const char*> cases[] = {
        {0, "0.000"},
        {1234, "1.234"},
        {-1, "-0.001"},
        {999, "0.999"},
        {-1500, "-1.500"},  // the "no value" and "bad slack" markers print like any value
        {2147483647, "2147483.647"},
        {-2147483647, "-2147483.647"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(text, ftcl_time_to_string(value)) << value;
}

// The row's cells fill the template by zero-based column: for {"clk", "clk~input"} on node r the
// command is remove_connection -from clk~input -to r -port clk. No column holds the node itself,
// so its name is written into the template when the table is made, and that is where the quoting
// is needed.
TEST_F(EcoPlaceReportTexts, PortTablesCarryTheRemoveActionForTheirNodeQuotedAsOneWord) {
    const std::vector<ECO_TABLE_ROW> rows = {{"clk", "clk~input"}, {"d", "x"}};
    const ECO_CHANGE_TABLE in = make_input_ports_table("r", rows);
    EXPECT_EQ("r - Input Ports", in.name);
    EXPECT_EQ((LINES{"Port", "Signal Name"}), in.columns);
    EXPECT_EQ(rows, in.rows);
    ASSERT_TRUE(in.action.has_value());
    EXPECT_EQ("Remove This Connection", in.action->title);
    EXPECT_EQ("Remove This Connection", in.action->menu_text);
    EXPECT_EQ("Remove connection from an oterm to a node port", in.action->description);
    EXPECT_EQ("itc_backend_cmd -creator vozar_tcl_console {remove_connection -from %COL_1% -to r -port %COL_0%} ",
              in.action->command_template);
    // A name the report view's evaluation would split or substitute stays one word.
    EXPECT_EQ(
        "itc_backend_cmd -creator vozar_tcl_console {remove_connection -from %COL_1% -to {top|a b[1]} -port %COL_0%} ",
        make_input_ports_table("top|a b[1]", rows).action->command_template);

    // The output table has the same columns but no action; the removal is offered from the input
    // side alone.
    const ECO_CHANGE_TABLE out = make_output_ports_table("r", {{"q", "r"}});
    EXPECT_EQ("r - Output Ports", out.name);
    EXPECT_EQ((LINES{"Port", "Signal Name"}), out.columns);
    EXPECT_EQ((std::vector<ECO_TABLE_ROW>{{"q", "r"}}), out.rows);
    EXPECT_FALSE(out.action.has_value());
    // A node without ports: the titles alone.
    EXPECT_TRUE(make_input_ports_table("r", {}).rows.empty());
    EXPECT_TRUE(make_output_ports_table("r", {}).rows.empty());
}

TEST_F(EcoPlaceReportTexts, LegalTableRowsHoldTheNodeTheLocationAndItsFourSlacks) {
    // The four numbers are input setup, input hold, output setup and output hold, in the order of
    // the table's columns. Four different values in the first entry would expose a swapped pair.
    const std::vector<ECO_LEGAL_LOCATION> locs = {{"X1 Y1", {1234, -1, 2147483647, -2147483647}},
                                                  {"X10 Y12", {0, 0, 0, 0}}};
    // The table is named by the node alone, while the illegal one puts "Illegal Locations " in
    // front. Both can then be looked up in one report folder, as the test on the loaded design
    // does.
    const ECO_CHANGE_TABLE table = make_legal_locations_table(locs, "top|n");
    EXPECT_EQ("top|n", table.name);
    EXPECT_EQ((LINES{"Node Name", "Legal Location", "Input Setup", "Input Hold", "Output Setup", "Output Hold"}),
              table.columns);
    EXPECT_EQ((std::vector<ECO_TABLE_ROW>{{"top|n", "X1 Y1", "1.234", "-0.001", "2147483.647", "-2147483.647"},
                                          {"top|n", "X10 Y12", "0.000", "0.000", "0.000", "0.000"}}),
              table.rows);
    ASSERT_TRUE(table.action.has_value());
    EXPECT_EQ("Place Node at this Location", table.action->title);
    EXPECT_EQ("Place Node at this Location", table.action->menu_text);
    EXPECT_EQ("Place a node at a location", table.action->description);
    // The location stands in quotes because a text such as X1 Y1 holds a blank and would otherwise
    // reach place_node as two words. The node name is taken from the row, which is why each row
    // repeats it.
    EXPECT_EQ("itc_backend_cmd -creator vozar_tcl_console {place_node -name %COL_0% -location \"%COL_1%\" } ",
              table.action->command_template);
    EXPECT_TRUE(make_legal_locations_table({}, "n").rows.empty());
}

TEST_F(EcoPlaceReportTexts, IllegalRowsGiveTheReasonAClockFailureByItsRegions) {
    // Code 1 goes with exactly one region, which the reason text then quotes by its corners.
    ECO_CLOCK_REGION_CHECK outside{1, {box(0, 0, 3, 3)}};
    // A status pair holds the find code and then the implementation code, where 11 means OK. The
    // second code decides the text only when the first is 8; {8, 4} reads as no-route. Find code
    // 2, a clock failure, is explained by the clock check stored with the location.
    const std::vector<ECO_ILLEGAL_LOCATION> locs = {
        illegal("X1 Y1", {6, 11}), illegal("X1 Y2", {8, 4}),  // the implementation's status speaks
        illegal("X1 Y3", {0, 11}), illegal("X2 Y1", {2, 11}, outside),
        illegal("X2 Y2", {2, 11}),  // no clock-region information
    };
    const ECO_CHANGE_TABLE table = make_illegal_locations_table(locs, "top|n");
    EXPECT_EQ("Illegal Locations top|n", table.name);
    EXPECT_EQ((LINES{"Illegal Location", "Reason"}), table.columns);
    // There is nothing to place at an illegal location, so the table carries no command.
    EXPECT_FALSE(table.action.has_value());
    EXPECT_EQ((std::vector<ECO_TABLE_ROW>{
                  {"X1 Y1", "no empty location found"},
                  {"X1 Y2", "no-route"},
                  {"X1 Y3", "node having dedicated wiring"},
                  {"X2 Y1",
                   "the node being driven by one or more global signals that are only available within the region "
                   "(0, 0) -> (3, 3)"},
                  {"X2 Y2", "clock legality failure"},
              }),
              table.rows);
}

TEST_F(EcoPlaceReportTexts, StatusTextsByFindAndImplementCode) {
    // With 11 in second place the find code picks the text; with 8 in first place the
    // implementation code does. The pairs {0, 11}, {6, 11} and {8, 4} have their texts checked
    // through the illegal-locations table above.
    const std::pair<STATUS, const char*> cases[] = {
        {{1, 11}, "conflict with location or Plotwall constraint"},
        {{3, 11}, "unsupported node type"},
        {{4, 11}, "non-LAB location for a LAB node"},
        {{5, 11}, "mixing nodes in a LAB from different partitions"},
        {{7, 11}, "ALM legality failure"},
        {{9, 11}, "Success!"},
        {{8, 0}, "rowclock overuse or Vela-register clock overuse or outside of clock region"},
        {{8, 2}, "LAB legality failure (likely due to control signal legality)"},
        {{8, 3}, "the Incremental Router does not support this type of route"},
        {{8, 5}, "non-global Vela-register clock not supported"},
        {{8, 6}, "global source was not routed on the clock network"},
        {{8, 7}, "failure to place Vela-register on existing routing"},
        {{8, 8}, "incremental timing don't touch on an affected node"},
        {{8, 9}, "incremental timing don't touch on affected routing"},
        {{8, 10}, "only connection changes are supported for periphery nodes"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    for (const auto& [status, text] : cases) EXPECT_STREQ(text, failure_status_to_string(status));
}

TEST_F(EcoPlaceReportTexts, RegionsReadAsPointsOrCornersWithTheirPrefix) {
    // Equal corners make the region a point. The flag only adds the leading words, "at" for a
    // point and "in region" for a box, so the same text can also stand inside a longer sentence.
    EXPECT_EQ("at (3, 7)", region_to_string(box(3, 7, 3, 7), true));
    EXPECT_EQ("(3, 7)", region_to_string(box(3, 7, 3, 7), false));
    EXPECT_EQ("in region (1, 2) -> (5, 9)", region_to_string(box(1, 2, 5, 9), true));
    EXPECT_EQ("(1, 2) -> (5, 9)", region_to_string(box(1, 2, 5, 9), false));
    // A box and a point: the last region always shows both corners.
    const std::string regions =
        "the node being driven by one or more global signals that are only available within the regions: ";
    EXPECT_EQ(regions + "(1, 2) -> (3, 4), (6, 6) -> (6, 6)",
              clock_failure_to_string({2, {box(1, 2, 3, 4), box(6, 6, 6, 6)}}));
    // The same two boxes swapped: the point (6, 6) is shortened when another region follows it and
    // written with both corners when it comes last.
    EXPECT_EQ(regions + "(6, 6), (1, 2) -> (3, 4)", clock_failure_to_string({2, {box(6, 6, 6, 6), box(1, 2, 3, 4)}}));
    // Codes 0, 3 and 4 have fixed texts and need no regions, unlike code 1 with its single region
    // and code 2 with its list.
    EXPECT_EQ("the node being driven by global signals with non-overlapping regions", clock_failure_to_string({0, {}}));
    EXPECT_EQ("row legality failure", clock_failure_to_string({3, {}}));
    EXPECT_EQ("clock legality failure", clock_failure_to_string({4, {}}));
}

TEST_F(EcoPlaceReportTexts, FailureMessageGivesEachReasonsShareTruncated) {
    // The counts to put into the counter by status pair, and the flattened message expected from
    // them.
    struct CASE {
        std::vector<std::pair<STATUS, std::uint32_t>> counts;
        LINES lines;
    };
    const std::string top = "ECO: Failed to find a valid location for node n in region (1, 2) -> (5, 9).";
    // Shares are whole percents cut off, not rounded to a total: 1 of 3 gives 33 each time. The
    // order comes from the buckets, not from insertion: {4, 11} is 4 x 7 + 11 = 39, {6, 11} is 53
    // and {7, 11} is 60, so the non-LAB reason leads although it was put in second.
    const CASE cases[] = {
        {{}, {}},  // nothing failed: no message
        {{{{6, 11}, 12}}, {top, "  100% of the locations failed due to no empty location found."}},
        // 33 each, not adding up to 100; the subs follow the table's buckets.
        {{{{6, 11}, 1}, {{4, 11}, 1}, {{7, 11}, 1}},
         {top, "  33% of the locations failed due to non-LAB location for a LAB node.",
          "  33% of the locations failed due to no empty location found.",
          "  33% of the locations failed due to ALM legality failure."}},
    };
    for (const CASE& c : cases) {
        // The counter may have a null node here because the message takes the node's name as its
        // own argument.
        ECO_PLACEMENT_FAILURE_COUNTER counter(nullptr);
        // The counts are written straight into the table instead of through add(), so any mix of
        // failures can be set up without a search.
        for (const auto& [status, count] : c.counts) counter.status[status] = count;
        EXPECT_EQ(c.lines, failure_message(counter));
    }
}

// Status pairs hash to first x 7 + second over 61 buckets, newest first in
// a bucket; clock checks by their code, the regions of their first failure
// kept. Clock shares are of the clock failures alone.
TEST_F(EcoPlaceReportTexts, FailureCounterKeysAndTheClockBreakdown) {
    ECO_PLACEMENT_FAILURE_COUNTER counter(nullptr);
    // The bucket count is part of the visible behaviour: the sub-messages are listed in bucket
    // order, so another table size could reorder the report. The handful of keys used here stays
    // well below the growth threshold of 48.
    EXPECT_EQ(61u, counter.status.bucket_count());
    EXPECT_EQ(48u, counter.status.grow_threshold());
    EXPECT_EQ(61u, counter.clock.bucket_count());
    EXPECT_EQ(48u, counter.clock.grow_threshold());
    // 7 x 7 + 11 and 8 x 7 + 4 both give 60, so these two share a bucket. The later one is listed
    // first, which puts no-route before the ALM reason in the expected text.
    counter.status[{7, 11}] = 1;  // bucket 60
    counter.status[{8, 4}] = 1;   // bucket 60 too
    counter.status[{2, 11}] = 1;  // bucket 25
    counter.status[{6, 11}] = 1;  // bucket 53
    // Three clock checks stand against a single clock failure in the status table. That shows the
    // two shares are worked out apart: the outer one is 1 of 4, or 25%, the inner ones 2 of 3 and
    // 1 of 3, or 66% and 33%.
    ++counter.clock[{2, {box(1, 2, 3, 4), box(6, 6, 6, 6)}}];
    ++counter.clock[{2, {box(0, 0, 0, 0)}}];
    ++counter.clock[{1, {box(0, 0, 9, 9)}}];
    // Two keys from three checks: code 2 was counted twice although its regions differ, and the
    // text below still quotes the regions of the first.
    ASSERT_EQ(2u, counter.clock.size());
    // Reasons follow the buckets 25, 53, 60 and 60. The clock breakdown is not sorted by share
    // either, since the 33% line comes before the 66% one.
    EXPECT_EQ(
        (LINES{"ECO: Failed to find a valid location for node n in region (1, 2) -> (5, 9).",
               "  25% of the locations failed due to clock legality failure.",
               "    33% of the clock legality failures are due to the node being driven by one or more global signals "
               "that are only available within the region (0, 0) -> (9, 9).",
               "    66% of the clock legality failures are due to the node being driven by one or more global signals "
               "that are only available within the regions: (1, 2) -> (3, 4), (6, 6) -> (6, 6).",
               "  25% of the locations failed due to no empty location found.",
               "  25% of the locations failed due to no-route.",
               "  25% of the locations failed due to ALM legality failure."}),
        failure_message(counter));
    // The message is made again because failure_message keeps only texts; here the ids and the
    // kind are checked. The clock reason is subs[0] because its bucket, 25, is the lowest, and it
    // is the only reason with subs of its own.
    std::unique_ptr<MSG_W> message(make_placement_failure_message(counter, "n", "at (3, 7)"));
    EXPECT_EQ(21934, message->get_id());
    EXPECT_EQ(MSG_POST_TYPE_WARNING, message->to_record().kind);
    EXPECT_EQ(21935, message->to_record().subs[0].id);
    EXPECT_EQ(21959, message->to_record().subs[0].subs[0].id);
}

TEST_F(EcoPlaceReportTexts, StatusPairsNoSearchMakesAndBadRegionsAreInternalErrors) {
    // The second argument is the text of the violated condition, so rewording an assertion in the
    // code under test also changes what is expected here.
    EXPECT_INTERNAL_ERROR(failure_status_to_string({8, 11}), "status.second != VCM_IMPLEMENT_STATUS::OK");
    // The first corner's x of 3 is greater than the second's 2, so the box is not valid.
    EXPECT_INTERNAL_ERROR(region_to_string(box(3, 1, 2, 1), true), "region.is_valid()");
    // Each region of a list is formatted in turn, so the bad first box is caught although the last
    // one is valid.
    EXPECT_INTERNAL_ERROR(clock_failure_to_string({2, {box(3, 1, 2, 1), box(0, 0, 0, 0)}}), "region.is_valid()");
    struct CASE {
        STATUS status;
        const char* condition;
    };
    // The same rules reached through a whole message. A find failure must carry OK as its
    // implementation code, an implementation failure must not, and a counted clock failure needs
    // at least one clock check to explain it.
    const CASE cases[] = {
        {{6, 4}, "status.first == VCM_FIND_LOC_STATUS::IMPLEMENT || status.second == VCM_IMPLEMENT_STATUS::OK"},
        {{8, 11}, "status.second != VCM_IMPLEMENT_STATUS::OK"},
        {{2, 11}, "!counter.clock.empty()"},  // clock failures counted without their checks
    };
    for (const CASE& c : cases) {
        ECO_PLACEMENT_FAILURE_COUNTER counter(nullptr);
        counter.status[c.status] = 1;
        EXPECT_INTERNAL_ERROR(make_placement_failure_message(counter, "n", "at (1, 1)"), c.condition);
    }
    // The list builders take at least one entry, so a caller must deal with an empty search or
    // node list itself. The condition fails before the null interpreter matters.
    EXPECT_INTERNAL_ERROR(ftcl_eco_legal_locations_list(nullptr, {}), "!locs.empty()");
    EXPECT_INTERNAL_ERROR(ftcl_eco_unplaced_nodes_list(nullptr, {}), "!unplaced.empty()");
}

TEST_F(EcoPlaceReportTexts, ParseLocationXyWidensOneLocationOnly) {
    // A single location is repeated as it stands, joined by one blank, and so becomes a region
    // with equal corners. Case, tabs and outer blanks are kept: " X3  Y4 " gives three blanks in
    // the middle, its own trailing and leading ones plus the joint. A text of any other form comes
    // back unchanged.
    const std::pair<const char*, std::string> cases[] = {
        {"X12 Y40", "X12 Y40 X12 Y40"},
        {" X3  Y4 ", " X3  Y4   X3  Y4 "},
        {"x3\ty4", "x3\ty4 x3\ty4"},
        {"x3 y4 x5 y6", "x3 y4 x5 y6"},
        {"X12Y40", "X12Y40"},  // no blank between the parts
        {"X12 Y40 N3", "X12 Y40 N3"},
        {"LAB_X1Y1", "LAB_X1Y1"},
        {"", ""},
    };
    for (const auto& [text, widened] : cases) EXPECT_EQ(widened, parse_location_xy(text)) << text;
}

// ---- on a loaded design -----------------------------------------------------------------

// small_placed_design on duskar_t1 with: u an unplaced LUT; w an unplaced
// register without a clock; v a register clocked by clk, made an
// interconnect register after the load; "odd{1}$v[3]" an unplaced LUT
// whose name Tcl would substitute.
suite_test::DESIGN_BUILDER reports_design() {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    // These nodes are added without a location; each stands for one case the reports treat
    // differently.
    b.lcell("u").ff("w").ff("v").lcell("odd{1}$v[3]");
    // Only v gets a clock. The register w must stay without one for the refusal that asks for a
    // CLK connection.
    b.connect("clk~input", CDB_OPORT_O, 0, "v", CDB_IPORT_CLK);
    return b;
}

// Runs the eco commands on an open, placed design with a Tcl session of its own. The helpers split
// a script's effect into what it posts, what it returns and what it leaves in the report folders,
// and a test can check each part alone.
class EcoPlaceReportsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // The settings are reached by reference and outlive a single test, so each test starts
        // again from the defaults.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // The package is loaded first, before the first eco command below.
        ASSERT_EQ(TCL_OK, eval("load_package eco").code);
        open(reports_design());
        // The placement data is built from the atom netlist, which exists only once the design is
        // open, and it has to be there before the ECO load.
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
        // This mode makes v an interconnect register. Because of it the legal-location report
        // refuses v for an ordinary region, and the unplaced list leaves it out.
        m_design->atom("v")->set_mode(401);
    }
    void TearDown() override {
        // A test may end with this mode still on, as the unplaced-nodes test does; left on, it
        // would silence the reports of later tests.
        suite::vtcl_set_ipc_sh_mode(false);
        // Unloading needs the interpreter, so it comes before the session is dropped. Its result
        // is ignored, which lets the tear-down go on if the set-up stopped early.
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // One interpreter serves the whole test, so a variable set by one script can be read by the
    // next.
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // The texts of the messages posted since from (of one kind, or any).
    static LINES posted_since(std::size_t from, int kind) {
        const std::vector<suite_test::MESSAGE> all = suite_test::messages();
        LINES texts;
        // Starting at the noted count skips older messages; if nothing was posted since, the loop
        // does not run and the list is empty.
        for (std::size_t k = from; k < all.size(); ++k)
            if (kind < 0 || all[k].kind == kind) texts.push_back(all[k].text);
        return texts;
    }
    // The texts of the messages a script posts, and its result.
    LINES posted_by(const std::string& script, std::string* result = nullptr, int kind = -1) {
        // The count must be taken before the script runs, or the script's own messages would be
        // skipped.
        const std::size_t from = suite_test::messages().size();
        const suite_test::TCL_RESULT r = eval(script);
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(TCL_OK, r.code) << script << ": " << r.result;
        if (result != nullptr) *result = r.result;
        return posted_since(from, kind);
    }
    // For the print functions that are called directly from C++ instead of through a script. Only
    // info messages are kept, the kind in which the tables are posted.
    template <class FN>
    LINES posted_during(FN fn) {
        const std::size_t from = suite_test::messages().size();
        fn();
        return posted_since(from, MSG_POST_TYPE_INFO);
    }
    static bool has_debug_line(const std::string& line) {
        // The whole line must match; a line that merely contains the text does not count.
        for (const std::string& l : suite_test::debug_lines("FTCL", 2))
            if (l == line) return true;
        return false;
    }
    // A refused report: exactly its message, the result 0.
    void expect_refused(const std::string& script, const std::string& text) {
        // A refusal is not a Tcl error: posted_by expects TCL_OK, and the script learns of the
        // refusal only from the 0. Comparing with a list of one text also rules out a second
        // message of any kind.
        std::string result;
        EXPECT_EQ(LINES{text}, posted_by(script, &result)) << script;
        EXPECT_EQ("0", result) << script;
    }
    std::uint32_t site(int x, int y, int sub) const {
        // Asks the device directly for the gid, so the expected value does not depend on the text
        // parsing under test.
        return DMGR_UTILITY::get_current_device()->get_place_info()->get_site_gid(x, y, sub);
    }
    // Rows of a report-view table, "|"-joined.
    static LINES table_rows(const char* folder_name, const std::string& table_name) {
        LINES lines;
        RDB_FOLDER* folder = find_eco_report_folder(folder_name, false);
        RDB_TABLE_OBJECT* table = folder != nullptr ? rdb_get_table_by_name(folder, table_name, false) : nullptr;
        // A missing folder or table reads the same as an empty table. A test that has to tell them
        // apart must look the table up itself.
        if (table == nullptr) return lines;
        for (const auto& row : table->get_rows()) {
            std::string line;
            // The separator follows each cell, the last one too, so a row of two cells reads
            // "u|LUT|".
            for (const std::string& cell : row) line += cell + "|";
            lines.push_back(line);
        }
        return lines;
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoPlaceReportsTest, LocationTextsToGidsThroughTheParserOrTheSiteForm) {
    // The coordinates matter only when the text is understood; refused texts leave them at 0.
    struct CASE {
        const char* text;
        bool understood;
        int x, y, sub;
    };
    // The two oversized numbers are chosen to wrap onto plausible values: in 32 bits 4294967297
    // becomes 1 and 4294967296 becomes 0. A parser that wrapped would return the gid of an
    // ordinary site instead of refusing.
    const CASE cases[] = {
        {"X1Y1N3", true, 1, 1, 3},
        {"FF_X1Y1N4", true, 1, 1, 4},
        {"lcell_comb_x1y1n0", true, 1, 1, 0},       // the parser alone reads lower case
        {"site X1Y1N3 of the LAB", true, 1, 1, 3},  // the parser refuses it; the search is not anchored
        {"IO_PAD_X1Y0N6", true, 1, 0, 6},
        // Not one location: a box, a point, a block, a routing element.
        {"X1Y1X2Y2", false, 0, 0, 0},
        {"X1Y1", false, 0, 0, 0},
        {"LAB_X1Y1", false, 0, 0, 0},
        {"LAB_RE_X1_Y1_N0_I94", false, 0, 0, 0},
        {"unplaced", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        // Numbers beyond an int are not understood, never wrapped to a site.
        {"X4294967297Y1N3", false, 0, 0, 0},
        {"X1Y1N4294967296", false, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        std::uint32_t gid = 12345;
        EXPECT_EQ(c.understood, ftcl_eco_location_to_gid(c.text, &gid)) << c.text;
        // For a refused text the gid must still hold the 12345 it started with, so a caller's
        // value survives a failed call.
        EXPECT_EQ(c.understood ? site(c.x, c.y, c.sub) : 12345u, gid) << c.text;
    }
    // A site the die does not have (off the grid, or a sub-location past the
    // tile's) names no location: false, the gid untouched.
    for (const char* text : {"X12Y400N3", "X1Y1N99"}) {
        std::uint32_t gid = 12345;
        EXPECT_FALSE(ftcl_eco_location_to_gid(text, &gid)) << text;
        EXPECT_EQ(12345u, gid) << text;
    }
}

TEST_F(EcoPlaceReportsTest, FailureCounterCountsOnlyFailedTrialsAndChecksClockFailuresAtTheirPosition) {
    // The node is given this time because add() works on it when a clock failure has to be
    // checked.
    ECO_PLACEMENT_FAILURE_COUNTER counter(m_design->atom("x"));
    EXPECT_EQ(m_design->atom("x"), counter.node);
    VCM_FIND_LOC_RESULT legal;
    legal.gid = site(1, 1, 0);
    legal.status = {VCM_FIND_LOC_STATUS_FOUND, VCM_IMPLEMENT_STATUS_OK};
    // A trial that was found, implemented and has a location is a success and leaves the counter
    // empty.
    counter.add(legal, 1, 1);
    EXPECT_TRUE(counter.status.empty());
    // "Found" without a location is a failure like any other.
    VCM_FIND_LOC_RESULT nowhere;
    // The status is the same as for the legal result; only the gid, left at its default, makes
    // this a failure. It is counted under {9, 11}.
    nowhere.status = {VCM_FIND_LOC_STATUS_FOUND, VCM_IMPLEMENT_STATUS_OK};
    counter.add(nowhere, 1, 1);
    VCM_FIND_LOC_RESULT clock;
    clock.gid = site(1, 1, 0);
    clock.status = {VCM_FIND_LOC_STATUS_CLOCK, VCM_IMPLEMENT_STATUS_OK};
    // The last two arguments are the position tried. Both trials end in the same clock check code,
    // so they share one entry with a count of 2.
    counter.add(clock, 1, 1);
    counter.add(clock, 2, 1);
    EXPECT_EQ(1u, counter.status.at({9, 11}));
    EXPECT_EQ(2u, counter.status.at({2, 11}));
    // A logic cell has no clock-region information: code 4 for both.
    ASSERT_EQ(1u, counter.clock.size());
    EXPECT_EQ(4u, counter.clock.begin()->first.code);
    EXPECT_EQ(2u, counter.clock.begin()->second);
    EXPECT_TRUE(counter.clock.begin()->first.regions.empty());
}

TEST_F(EcoPlaceReportsTest, ConsoleTablesAlignToTheirLongestTexts) {
    // Each slack column is 14 wide and right-aligned: "-2147483.647" has 12 characters and gets
    // two blanks in front. The location column fits its longest text, 8 for the title here and 11
    // for FF_X10Y12N3 below.
    const std::vector<ECO_LEGAL_LOCATION> legal = {{"X1 Y1", {1234, -1, 2147483647, -2147483647}},
                                                   {"X10 Y12", {0, 0, 0, 0}}};
    EXPECT_EQ((LINES{"Location   Input Setup    Input Hold  Output Setup   Output Hold",
                     "   X1 Y1         1.234        -0.001   2147483.647  -2147483.647",
                     " X10 Y12         0.000         0.000         0.000         0.000"}),
              posted_during([&] { print_legal_locations(m_tcl->interp(), legal); }));
    const std::vector<ECO_LEGAL_LOCATION> named = {{"FF_X10Y12N3", {100, -250, 0, 1000}}};
    EXPECT_EQ((LINES{"   Location   Input Setup    Input Hold  Output Setup   Output Hold",
                     "FF_X10Y12N3         0.100        -0.250         0.000         1.000"}),
              posted_during([&] { print_legal_locations(m_tcl->interp(), named); }));
    // The location column is 16 wide, the length of its title, and the reason follows after one
    // blank without padding. With the 19-character name below, it is the title that gets padded.
    EXPECT_EQ(
        (LINES{"Illegal Location Reason", "           X1 Y1 no empty location found", "           X2 Y3 no-route"}),
        posted_during([&] {
            print_illegal_locations(m_tcl->interp(), {illegal("X1 Y1", {6, 11}), illegal("X2 Y3", {8, 4})});
        }));
    EXPECT_EQ((LINES{"   Illegal Location Reason", "SOME_LONG_NAME_X1Y1 clock legality failure"}), posted_during([&] {
                  print_illegal_locations(m_tcl->interp(), {illegal("SOME_LONG_NAME_X1Y1", {2, 11})});
              }));
    // The header of one short LUT name: columns 4 and 9 wide.
    EXPECT_EQ((LINES{"Type    Node Name", " LUT            u"}),
              posted_during([&] { print_unplaced_nodes(m_tcl->interp(), {m_design->atom("u")}); }));
    // Widths grow to the longest entry: "Others" makes the type column 6 wide and odd{1}$v[3] the
    // name column 11, with four blanks between them. A node that is neither LUT nor FF, here an
    // input, is shown as "Others".
    EXPECT_EQ(
        (LINES{"  Type      Node Name", "   LUT    odd{1}$v[3]", "    FF              w", "Others        a~input"}),
        posted_during([&] {
            print_unplaced_nodes(m_tcl->interp(),
                                 {m_design->atom("odd{1}$v[3]"), m_design->atom("w"), m_design->atom("a~input")});
        }));
}

TEST_F(EcoPlaceReportsTest, ResultListsHoldTheLinesAndCommandsThatPostThemBack) {
    // The legal list holds plain text, not commands: the titles first, then one line per location
    // with single blanks and no alignment.
    Tcl_Obj* legal = ftcl_eco_legal_locations_list(m_tcl->interp(), {{"X1 Y1", {1234, -1, 2147483647, 0}}});
    // The variable keeps its own reference to the list. The evals that follow replace the
    // interpreter's result and would not keep the list alive.
    Tcl_SetVar2Ex(m_tcl->interp(), "legal", nullptr, legal, 0);
    EXPECT_EQ("2", eval("llength $legal").result);
    EXPECT_EQ("Location   Input Setup   Input Hold   Output Setup   Output Hold", eval("lindex $legal 0").result);
    EXPECT_EQ("X1 Y1 1.234 -0.001 2147483.647 0.000", eval("lindex $legal 1").result);

    // Unlike the legal list, each entry here is a complete post_message command that carries an
    // aligned console line.
    Tcl_Obj* unplaced = ftcl_eco_unplaced_nodes_list(m_tcl->interp(), {m_design->atom("u")});
    Tcl_SetVar2Ex(m_tcl->interp(), "unplaced", nullptr, unplaced, 0);
    EXPECT_EQ("2", eval("llength $unplaced").result);
    EXPECT_EQ("post_message -type info {Type    Node Name}", eval("lindex $unplaced 0").result);
    EXPECT_EQ("post_message -type info { LUT            u}", eval("lindex $unplaced 1").result);
    // A name with braces, a dollar sign and brackets comes back as it stands.
    Tcl_SetVar2Ex(m_tcl->interp(), "odd", nullptr,
                  ftcl_eco_unplaced_nodes_list(m_tcl->interp(), {m_design->atom("odd{1}$v[3]")}), 0);
    // eval parses each entry once more, so without quoting Tcl would substitute the dollar sign
    // and the brackets in the name.
    EXPECT_EQ((LINES{"Type      Node Name", " LUT    odd{1}$v[3]"}),
              posted_by("foreach command $odd { eval $command }", nullptr, MSG_POST_TYPE_INFO));
}

TEST_F(EcoPlaceReportsTest, UnplacedNodesReportListsWhatLegalizeWaitsFor) {
    // Nothing changed yet: the info line, no result, an empty table.
    std::string result = "unset";
    EXPECT_EQ(LINES{"No Unplaced nodes found."}, posted_by("eco report_unplaced_nodes 1", &result));
    // The string started as "unset", so an empty value shows that the call really returned an
    // empty result.
    EXPECT_EQ("", result);
    EXPECT_TRUE(table_rows(RDB_ECO_GUI_CHANGE_FOLDER_NAME, RDB_ECO_UNPLACED_NODES).empty());
    // table_rows cannot tell an empty table from a missing one, so the table itself is looked up:
    // it is made even when there is nothing to list.
    EXPECT_NE(nullptr, rdb_get_table_by_name(find_eco_report_folder(RDB_ECO_GUI_CHANGE_FOLDER_NAME, false),
                                             RDB_ECO_UNPLACED_NODES, false));

    // Connecting an input changes the node, and a changed node without a place is what the report
    // lists. Before these calls u and w were unplaced too, but not reported.
    ASSERT_EQ("1", eval("eco connect x w/D").result);
    ASSERT_EQ("1", eval("eco connect x u/DATAA").result);
    ASSERT_EQ("1", eval("eco connect x v/D").result);  // an interconnect register: not waited for
    const LINES lines = {"Type    Node Name", "  FF            w", " LUT            u"};
    // Without the operand the lines are only printed and the result stays empty.
    EXPECT_EQ(lines, posted_by("eco report_unplaced_nodes", &result));
    EXPECT_EQ("", result);
    // The table sorts by name.
    EXPECT_EQ((LINES{"u|LUT|", "w|FF|"}), table_rows(RDB_ECO_GUI_CHANGE_FOLDER_NAME, RDB_ECO_UNPLACED_NODES));
    // With the operand 1 the same lines are printed and also returned: one title entry and two
    // nodes make the 3 below.
    EXPECT_EQ(lines, posted_by("set listed [eco report_unplaced_nodes 1]"));
    EXPECT_EQ("3", eval("llength $listed").result);
    EXPECT_EQ(lines, posted_by("foreach command $listed { eval $command }"));
    // The report view's own shell prints nothing; the result still comes.
    suite::vtcl_set_ipc_sh_mode(true);
    // posted_by keeps messages of any kind here, so nothing at all may be posted in this mode.
    EXPECT_TRUE(posted_by("eco report_unplaced_nodes 1", &result).empty());
    EXPECT_EQ("3", eval("llength [eco report_unplaced_nodes 1]").result);
}

TEST_F(EcoPlaceReportsTest, LegalLocationReportRefusesInItsOrderAndChangesNothing) {
    const std::string batch =
        "report_legal_locations is unavailable in 'korvane_fit --eco' mode because timing updates are disabled. To "
        "run report_legal_locations, either run 'korvane_fit -t <Tcl script>' or use the shell mode by running "
        "korvane_fit -s. Ensure that 'load_package eco', 'project_open <project name>', and 'eco_load_design' are "
        "called before ECO commands, and that 'eco_commit_design' and 'project_close' are called at the end.";
    // The refusals are taken in the order of the checks: each step clears one obstacle so that the
    // next one shows. The unknown node name stays in the command to prove that the mode and timing
    // checks come before the name lookup.
    ASSERT_EQ("1", eval("eco begin_batch_mode").result);
    expect_refused("eco report_legal_locations nosuch X1Y1", batch);  // before the name is looked at
    ASSERT_EQ("1", eval("eco end_batch_mode").result);
    ASSERT_EQ("1", eval("eco disable_idat").result);
    // At this point both the timing data and the update mode are off, so the text names two
    // commands to run. Once the data is back, the next refusal names only one.
    expect_refused("eco report_legal_locations nosuch X1Y1",
                   "Timing data will be incorrect as timing updates are disabled. Run \"eco full_update_timing\" and "
                   "\"eco enable_ista\" before calling report_legal_locations.");
    ASSERT_EQ("1", eval("eco enable_idat").result);  // the timing-update mode stays 0
    expect_refused("eco report_legal_locations nosuch X1Y1",
                   "Timing data will be incorrect as timing updates are disabled. Run \"eco enable_ista\" before "
                   "calling report_legal_locations.");
    ASSERT_EQ("1", eval("eco enable_ista").result);
    expect_refused("eco report_legal_locations nosuch X1Y1", "Failed to find node: \"nosuch\"");
    const std::string no_clock =
        "ECO: Unable to report legal locations for flip-flop w without CLK port. Use make_connection to connect to "
        "the CLK port and try again.";
    // The region is valid, a special word or empty, yet the answer is the same: the missing clock
    // is found before the region is looked at.
    for (const char* region : {"X1Y1", "routing", ""})
        expect_refused(std::string("eco report_legal_locations w {") + region + "}", no_clock);
    // "routing" is a region text for all but an interconnect register.
    expect_refused("eco report_legal_locations x routing",
                   "ECO: x is constrained to an invalid search region \"routing\".");
    expect_refused("eco report_legal_locations a~input X1Y1", "\"a~input\" is not an LCELL or a supported FF");
    // v is refused with an ordinary region; the last test shows that with "routing" it gets past
    // this check.
    expect_refused("eco report_legal_locations v X1Y1", "\"v\" is not an LCELL or a supported FF");
    expect_refused("eco report_legal_locations x {}", "A search region is required");
    // In turn: both axes reversed, only y reversed, a negative number, one beyond an int, a region
    // wholly off the die, a single site and a block name. The trailing 1 is the patient operand.
    // Without it X500Y500X600Y600, with 101 x 101 positions, could be refused for its size
    // instead.
    for (const char* region :
         {"x20 y5 x10 y9", "X1Y9X5Y2", "X-1Y0X5Y5", "X0Y0X99999999999Y5", "X500Y500X600Y600", "X1Y1N0", "LAB_X1Y1"})
        expect_refused(std::string("eco report_legal_locations x {") + region + "} 0 0 1",
                       std::string("ECO: x is constrained to an invalid search region \"") + region + "\".");
    // Refused before any search: no checkpoint, no table.
    EXPECT_EQ("0", eval("eco checkpoint").result);
    // The folder is made only by a report that gets as far as searching.
    EXPECT_EQ(nullptr, find_eco_report_folder(RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, false));
}

// What a search found goes to the report view's tables, to the console and,
// when asked, into the result: the same locations everywhere.
TEST_F(EcoPlaceReportsTest, LegalLocationReportShowsOneListInTablesConsoleAndResult) {
    const std::size_t from = suite_test::messages().size();
    // Calls eval directly because the interpreter's result object is needed afterwards. The two
    // operands ask for the result list and for the illegal locations.
    const suite_test::TCL_RESULT r = eval("eco report_legal_locations r {x1 y1 x3 y2} 1 1");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    const LINES legal_rows = table_rows(RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, "r");
    const LINES illegal_rows = table_rows(RDB_ECO_GUI_LEGAL_LOCATION_FOLDER_NAME, "Illegal Locations r");
    ASSERT_FALSE(legal_rows.empty());
    ASSERT_FALSE(illegal_rows.empty());
    EXPECT_EQ(6u, legal_rows.size() + illegal_rows.size());  // the 3 x 2 positions, each once
    // No script may run between the report and this line, since the next eval replaces the result;
    // table_rows reads the report database without Tcl. The copy gives the variable a list of its
    // own.
    Tcl_SetVar2Ex(m_tcl->interp(), "found", nullptr, Tcl_DuplicateObj(Tcl_GetObjResult(m_tcl->interp())), 0);
    ASSERT_EQ(std::to_string(legal_rows.size() + 1), eval("llength $found").result);
    EXPECT_EQ("Location   Input Setup   Input Hold   Output Setup   Output Hold", eval("lindex $found 0").result);
    // Console: the illegal table, then the legal one.
    const LINES printed = posted_since(from, MSG_POST_TYPE_INFO);
    // The two extra lines are the title lines of the two console tables.
    ASSERT_EQ(legal_rows.size() + illegal_rows.size() + 2, printed.size());
    EXPECT_EQ(0u, printed[0].find("Illegal Location Reason"));
    for (std::size_t k = 0; k < legal_rows.size(); ++k) {
        // "r|<location>|<four slacks>|" in the table, "<location> <slacks>" in the result.
        std::string expected = legal_rows[k].substr(2);
        // A row such as "r|X1 Y1|1.234|0.000|0.000|0.000|" has lost its "r|" already. Turning the
        // bars into blanks and dropping the last one gives the form of the result, "X1 Y1 1.234
        // 0.000 0.000 0.000".
        std::replace(expected.begin(), expected.end(), '|', ' ');
        expected.pop_back();
        // Entry 0 of the result is the title line, so row k of the table is entry k + 1.
        EXPECT_EQ(expected, eval("lindex $found " + std::to_string(k + 1)).result);
        EXPECT_EQ(0u, legal_rows[k].find("r|X"));
    }
    EXPECT_EQ(LINES{}, posted_since(from, MSG_POST_TYPE_ERROR));
}

// The size limit counts the region as given; the search runs on it clipped
// to the die, and only while no other changed node waits for a place.
TEST_F(EcoPlaceReportsTest, LegalLocationReportSearchesRegionsOfAtMostAHundredUnlessPatient) {
    const std::string large =
        "The region \"X0Y0X9Y10\" contains more than 100 locations. Searching the region may take longer than "
        "desired. Either modify the region or append \"-patient\" to the command to override the region size "
        "restriction.";
    // Both corners count: x from 0 to 9 and y from 0 to 10 make 10 x 11 = 110 locations.
    expect_refused("eco report_legal_locations x X0Y0X9Y10", large);
    expect_refused("eco report_legal_locations x X0Y0X9Y10 1 1 abc", large);  // a patient operand is an integer
    // Each side has 2147483648 positions, which is already beyond an int, and their product in 32
    // bits would wrap to 0 and pass the limit. The region is also counted before it is clipped, or
    // it would shrink to the die.
    expect_refused("eco report_legal_locations x {X0Y0 X2147483647Y2147483647}",
                   "The region \"X0Y0 X2147483647Y2147483647\" contains more than 100 locations. Searching the region "
                   "may take longer than desired. Either modify the region or append \"-patient\" to the command to "
                   "override the region size restriction.");
    // Exactly 100 locations, or patient (any integer): the search runs.
    for (const char* script : {"eco report_legal_locations x X0Y0X9Y9", "eco report_legal_locations x X0Y0X9Y10 0 0 0",
                               "eco report_legal_locations r {x1 y1 x3 y2} 0 1"}) {
        const std::size_t from = suite_test::messages().size();
        std::string result = "unset";
        posted_by(script, &result);
        EXPECT_EQ("", result) << script;  // without return_result
        // What the search finds is not compared here; it is enough that it ran without an error or
        // a warning.
        EXPECT_EQ(LINES{}, posted_since(from, MSG_POST_TYPE_ERROR)) << script;
        EXPECT_EQ(LINES{}, posted_since(from, MSG_POST_TYPE_WARNING)) << script;
    }
    // The operand was 0 and patient still reads true: giving an integer is what counts, not its
    // value.
    EXPECT_TRUE(has_debug_line(
        "report_legal_locations(x), region(X0Y0X9Y10), return_result(false), report_illegal(false), patient(true)"));
    // Another changed node unplaced: every trial would defer, so no search.
    ASSERT_EQ("1", eval("eco connect x u/DATAA").result);
    // Both forms of the search, by region and on routing, are refused alike, and the message names
    // the node that has to be placed or removed first.
    for (const char* script : {"eco report_legal_locations x X1Y1", "eco report_legal_locations v routing"})
        expect_refused(script, "ECO: Place or remove the unplaced ECO-modified nodes first: u.");
}

}  // namespace
