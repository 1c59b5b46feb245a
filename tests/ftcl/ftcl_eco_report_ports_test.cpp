// report_ports of ::korvane::eco on the stand-in's designs: the port table
// posted line by line, and the same table as a list of commands evaluated
// back through the interpreter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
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

// Texts of the messages of a kind posted since the mark (a count of messages).
LINES posted_since(std::size_t mark, int kind) {
    const std::vector<suite_test::MESSAGE> all = suite_test::messages();
    LINES out;
    for (std::size_t k = mark; k < all.size(); ++k)
        if (all[k].kind == kind) out.push_back(all[k].text);
    return out;
}
std::size_t mark() { return suite_test::messages().size(); }

// small_placed_design with: r's enable tied to VCC and its synchronous clear
// to GND; a register q fed by a LUT whose name holds braces, a dollar sign
// and a bus index; an EMIF block (8-bit data ports); a partition box bx (x
// drives its input "in", "free" is open, "out" drives nothing), a leaf
// black box lb with one open input, and a partition box pb whose ports are
// bus bits d[0], d[1], d[10], d[2] (x and y drive the first two) and q[0].
suite_test::DESIGN_BUILDER ports_design() {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.tie("r", CDB_IPORT_ENA, 0, CDB_ATOM_TIE_VCC).tie("r", CDB_IPORT_SCLR, 0, CDB_ATOM_TIE_GND);
    b.lcell("bus_w{1}$v[3]_signal").ff("q").connect("bus_w{1}$v[3]_signal", CDB_OPORT_COMBOUT, 0, "q", CDB_IPORT_D);
    b.atom(CDB_ATOM_KIND::EMIF, "e");
    b.box("bx", {{"in", true}, {"free", true}, {"out", false}}).partition("p", "bx");
    b.connect("x", CDB_OPORT_COMBOUT, 0, "bx", 20, 0);
    b.blackbox("lb", {{"i", true}});
    b.box("pb", {{"d[0]", true}, {"d[1]", true}, {"d[10]", true}, {"d[2]", true}, {"q[0]", false}})
        .partition("pbp", "pb");
    b.connect("x", CDB_OPORT_COMBOUT, 0, "pb", 20, 0).connect("y", CDB_OPORT_COMBOUT, 0, "pb", 20, 1);
    return b;
}

class EcoReportPortsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        open(ports_design());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    void TearDown() override {
        suite::vtcl_set_ipc_sh_mode(false);
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The info lines report_ports posts.
    LINES printed(const std::string& node) {
        const std::size_t from = mark();
        const suite_test::TCL_RESULT r = m_tcl->eval("report_ports -name {" + node + "}");
        EXPECT_EQ(TCL_OK, r.code) << r.result;
        EXPECT_EQ("", r.result);
        return posted_since(from, MSG_POST_TYPE_INFO);
    }
    // The info lines that evaluating each command of the returned list
    // posts; the call itself must post the table once.
    LINES evaluated(const std::string& node) {
        const LINES once = printed(node);
        std::size_t from = mark();
        const suite_test::TCL_RESULT r = m_tcl->eval("set table [report_ports -name {" + node + "} -return_result]");
        EXPECT_EQ(TCL_OK, r.code) << r.result;
        EXPECT_EQ(once, posted_since(from, MSG_POST_TYPE_INFO));
        from = mark();
        EXPECT_EQ(TCL_OK, m_tcl->eval("foreach command $table { eval $command }").code);
        return posted_since(from, MSG_POST_TYPE_INFO);
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

TEST_F(EcoReportPortsTest, TablesAreRightAlignedInColumnsAsWideAsTheirLongestTextSortedByPort) {
    struct CASE {
        const char* node;
        LINES lines;
    };
    const CASE cases[] = {
        // Definition ports without a terminal read "Not connected"; ties
        // read VCC and GND. Signals set the width: "Not connected".
        {"r",
         {"  Type    Port      Signal Name",
          " Input     clk        clk~input",
          " Input    clrn    Not connected",
          " Input       d                x",
          " Input     ena              VCC",
          " Input    sclr              GND",
          "Output       q                r"}},
        // A long signal widens the signal column on every line, the
        // heading's too; the braces, dollar sign and brackets stay.
        {"bus_w{1}$v[3]_signal",
         {"  Type        Port             Signal Name",
          " Input       DATAA           Not connected",
          " Input       DATAB           Not connected",
          " Input       DATAC           Not connected",
          " Input       DATAD           Not connected",
          " Input       DATAE           Not connected",
          " Input       DATAF           Not connected",
          " Input         cin           Not connected",
          " Input     sharein           Not connected",
          "Output     combout    bus_w{1}$v[3]_signal",
          "Output        cout    bus_w{1}$v[3]_signal",
          "Output    shareout    bus_w{1}$v[3]_signal"}},
        {"q",
         {"  Type    Port             Signal Name",
          " Input     clk           Not connected",
          " Input    clrn           Not connected",
          " Input       d    bus_w{1}$v[3]_signal",
          " Input     ena           Not connected",
          " Input    sclr           Not connected",
          "Output       q                       q"}},
        // A pin without inputs, an output pin without outputs.
        {"a", {"  Type       Port    Signal Name", "Output    portout              a"}},
        {"o", {"  Type    Port    Signal Name", " Input       d       o~output"}},
        // A partition's box: its ports with the suffix, "none" when open.
        {"bx",
         {"  Type                     Port    Signal Name",
          " Input    free (Partition Port)           none",
          " Input      in (Partition Port)              x",
          "Output     out (Partition Port)             bx"}},
        // Bus-bit port names stay as they are, sorted byte-wise: "d[10]"
        // before "d[1]".
        {"pb",
         {"  Type                      Port    Signal Name",
          " Input     d[0] (Partition Port)              x",
          " Input    d[10] (Partition Port)           none",
          " Input     d[1] (Partition Port)              y",
          " Input     d[2] (Partition Port)           none",
          "Output     q[0] (Partition Port)             pb"}},
        // A black box that is no partition's.
        {"lb", {"  Type    Port    Signal Name", " Input       i           none"}},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.lines, printed(c.node)) << c.node;
        EXPECT_EQ(c.lines, evaluated(c.node)) << c.node;
    }
}

// Every bit of a bus port has a row of its own, named as the eco commands'
// port lookup reads it back.
TEST_F(EcoReportPortsTest, EachBitOfABusPortHasItsOwnRow) {
    LINES expected = {"  Type              Port      Signal Name"};
    for (int k = 0; k < 8; ++k)
        expected.push_back(" Input     emifdatain[" + std::to_string(k) + "]    Not connected");
    for (int k = 0; k < 8; ++k) expected.push_back("Output    emifdataout[" + std::to_string(k) + "]                e");
    EXPECT_EQ(expected, printed("e"));
}

TEST_F(EcoReportPortsTest, TheListIsTclListsOfPostMessageAndInIpcShellModeNothingIsPosted) {
    suite::vtcl_set_ipc_sh_mode(true);
    const std::size_t from = mark();
    const suite_test::TCL_RESULT r = m_tcl->eval("report_ports -name a -return_result");
    ASSERT_EQ(TCL_OK, r.code) << r.result;
    EXPECT_EQ(from, mark());
    EXPECT_EQ("{post_message -type info {  Type       Port    Signal Name}} "
              "{post_message -type info {Output    portout              a}}",
              r.result);
}

// The two tables land in the report view's node-ports folder under the name
// as typed, with the rows the console shows and the input table's action.
TEST_F(EcoReportPortsTest, BothTablesArePublishedUnderTheNodeName) {
    printed("e");
    RDB_FOLDER* folder = find_eco_report_folder(RDB_ECO_GUI_NODE_PORTS_FOLDER_NAME, false);
    ASSERT_NE(nullptr, folder);
    const auto rows_of = [&](const std::string& table_name) {
        LINES lines;
        const RDB_TABLE_OBJECT* table = rdb_get_table_by_name(folder, table_name, false);
        if (table == nullptr) return lines;
        for (const auto& row : table->get_rows()) {
            std::string line;
            for (const std::string& cell : row) line += cell + "|";
            lines.push_back(line);
        }
        return lines;
    };
    LINES inputs, outputs;
    for (int k = 0; k < 8; ++k) inputs.push_back("emifdatain[" + std::to_string(k) + "]|Not connected|");
    for (int k = 0; k < 8; ++k) outputs.push_back("emifdataout[" + std::to_string(k) + "]|e|");
    EXPECT_EQ(inputs, rows_of("e - Input Ports"));
    EXPECT_EQ(outputs, rows_of("e - Output Ports"));
}

TEST_F(EcoReportPortsTest, AnUnknownNodeOrNoLoadedDesignIsAnError) {
    std::size_t from = mark();
    EXPECT_EQ(TCL_ERROR, m_tcl->eval("report_ports -name nope").code);
    EXPECT_EQ(LINES{"ECO: Node with name nope cannot be found in the netlist."},
              posted_since(from, MSG_POST_TYPE_ERROR));
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco unload_design").code);
    from = mark();
    EXPECT_EQ(TCL_ERROR, m_tcl->eval("report_ports -name r").code);
    EXPECT_EQ(from, mark());
}

}  // namespace
