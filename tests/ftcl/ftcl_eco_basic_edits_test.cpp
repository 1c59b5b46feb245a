// The basic ECO edits on the stand-in's designs: name and port lookups, and
// the connect, tie-off and disconnect edits with their rows, rollbacks and
// interconnect-register clean-up.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lchip.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// Names of the posted messages, in post order.
std::vector<std::string> posted() {
    std::vector<std::string> names;
    for (const suite_test::MESSAGE& m : suite_test::messages()) names.push_back(m.name);
    return names;
}

// Every logged row, "<table>: cell | cell | ...".
std::vector<std::string> rows() {
    std::vector<std::string> out;
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    for (const ECO_CHANGE_TABLE& head : log.logged_tables) {
        auto it = log.rows.find(head.name);
        if (it == log.rows.end()) continue;
        for (const ECO_TABLE_ROW& row : it->second) {
            std::string line = head.name + ":";
            for (const std::string& cell : row) line += " " + cell + " |";
            out.push_back(line);
        }
    }
    return out;
}

std::string connection_row(const std::string& action, const std::string& source, const std::string& node,
                           const std::string& port, const std::string& reason) {
    std::string upper = port;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return std::string(RDB_ECO_CONNECTION_CHANGES) + ": " + action + " | " + source + " | " + node + " | " + upper +
           " | " + reason + " | Current |";
}

// A node of the netlist by its path, also one made after the build.
CDB_ATOM_NODE* node_named(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (node->get_string_hpath() == name) return node;
    return nullptr;
}

// What a rollback must give back: every node with its location and each
// input terminal's port, index, source and tie.
std::vector<std::string> netlist_state(CDB_ATOM_NETLIST* netlist) {
    std::vector<std::string> lines;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        std::string line = node->get_string_hpath() + "@" + std::to_string(node->get_location_index());
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
            line += " " + std::to_string(iterm->get_port_type()) + "." + std::to_string(iterm->get_literal_index()) +
                    "<" + (src != nullptr ? src->get_node()->get_string_hpath() : "-") + "/" +
                    std::to_string(static_cast<int>(iterm->get_tie()));
        }
        lines.push_back(line);
    }
    return lines;
}

class EcoBasicEditsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        // The log lives with the library, across designs.
        ftcl_eco_change_log().rows.clear();
        ftcl_eco_change_log().logged_tables.clear();
    }
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    void load(suite_test::DESIGN_BUILDER&& builder) {
        open(builder);
        // The device bundle: loading the design fills the port maps, which
        // the reroutable tests read.
        ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design->top(), m_cmp->get_part_name()));
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    CDB_ATOM_NODE* atom(const std::string& name) { return m_design->atom(name); }
    std::vector<std::string> state() { return netlist_state(m_design->top()); }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// small_placed_design with an unplaced LUT u (only DATAB) and register f
// (only D), a placed LUT w without DATAA, an EMIF atom with indexed inputs.
suite_test::DESIGN_BUILDER lookup_design() {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.bare_atom(CDB_ATOM_KIND::LCELL, "u", {CDB_IPORT_DATAB}, {CDB_OPORT_COMBOUT});
    b.bare_atom(CDB_ATOM_KIND::FF, "f", {CDB_IPORT_D}, {CDB_OPORT_Q});
    b.bare_atom(CDB_ATOM_KIND::LCELL, "w", {CDB_IPORT_DATAB}, {CDB_OPORT_COMBOUT}).place("w", "X1Y1N6");
    b.atom(CDB_ATOM_KIND::EMIF, "e");
    return b;
}

TEST_F(EcoBasicEditsTest, PortLookupCreatesWordPortsOnlyOnUnplacedLutsAndRegistersAndTakesTheWholeIndexedText) {
    load(lookup_design());
    struct CASE {
        const char* node;
        const char* port;
        bool found;
        int port_type;      // of the terminal found
        int index;          // its literal index
        const char* error;  // message name when not found
    };
    const CASE cases[] = {
        // Port words, any case: made on the unplaced LUT and register.
        {"u", "dataa", true, CDB_IPORT_DATAA, 0, ""},
        {"u", "DataB", true, CDB_IPORT_DATAB, 0, ""},
        {"f", "Clk", true, CDB_IPORT_CLK, 0, ""},
        {"f", "sclr", true, CDB_IPORT_SCLR, 0, ""},
        // Placed: never made.
        {"w", "DATAA", false, 0, 0, "FTCL_ECO_PORT_NOT_FOUND_PLACED_FF_LUT"},
        // Not a port word: a name with an index.
        {"u", "DATAB[1]", false, 0, 0, "FTCL_ECO_PORT_NOT_FOUND"},
        {"u", "DATAB[0]", true, CDB_IPORT_DATAB, 0, ""},
        {"e", "EmifDataIn[3]", true, -1, 3, ""},
        {"e", "emifdatain", true, -1, 0, ""},
        // The indexed form must take the whole text.
        {"e", "emifdatain[3]0", false, 0, 0, "FTCL_ECO_PORT_NOT_FOUND"},
        {"e", "x[3]", false, 0, 0, "FTCL_ECO_PORT_NOT_FOUND"},
        {"o~output", "DATAA", false, 0, 0, "FTCL_ECO_PORT_NOT_FOUND"},
        {"nosuch", "DATAA", false, 0, 0, "FTCL_ECO_NODE_NOT_FOUND"},
    };
    for (const CASE& c : cases) {
        suite_test::clear_calls();
        const std::size_t before = suite_test::messages().size();
        CDB_ATOM_ITERM* iterm = FTCL_ECO_BASIC::find_iterm(c.node, c.port, false);
        const std::vector<std::string> names = posted();
        if (!c.found) {
            EXPECT_EQ(nullptr, iterm) << c.node << " " << c.port;
            ASSERT_EQ(before + 1, names.size()) << c.node << " " << c.port;
            EXPECT_EQ(c.error, names.back()) << c.node << " " << c.port;
            continue;
        }
        ASSERT_NE(nullptr, iterm) << c.node << " " << c.port;
        EXPECT_EQ(before, names.size()) << c.node << " " << c.port;
        EXPECT_EQ(atom(c.node), iterm->get_node());
        if (c.port_type >= 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(c.port_type), iterm->get_port_type()) << c.port;
            EXPECT_TRUE(iterm->is_used_as(c.port_type)) << c.port;
        }
        EXPECT_EQ(c.index, iterm->get_literal_index()) << c.node << " " << c.port;
        // The same lookup again finds the same terminal.
        EXPECT_EQ(iterm, FTCL_ECO_BASIC::find_iterm(c.node, c.port, true)) << c.node << " " << c.port;
    }
    // Quiet: nothing posted, the debug lines still written.
    const std::size_t before = suite_test::messages().size();
    EXPECT_EQ(nullptr, FTCL_ECO_BASIC::find_iterm("w", "DATAA", true));
    EXPECT_EQ(nullptr, FTCL_ECO_BASIC::find_oterm("nosuch", true));
    EXPECT_EQ(before, suite_test::messages().size());
    EXPECT_TRUE(has_line("Cannot find port DATAA in node w"));
    EXPECT_TRUE(has_line("Cannot find oterm - nosuch"));
}

TEST_F(EcoBasicEditsTest, AnInputPinLeadsToItsOneInputBufferDirectlyOrThroughItsPad) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    // p drives pad pp, whose output feeds buffer pb; q's pad feeds two.
    b.atom(CDB_ATOM_KIND::PORT_IN, "p").atom(CDB_ATOM_KIND::IO_PAD, "pp").atom(CDB_ATOM_KIND::IO_IBUF, "pb");
    b.connect("p", CDB_OPORT_PORTOUT, 0, "pp", CDB_IPORT_PADIN).connect("pp", CDB_OPORT_PADOUT, 0, "pb", CDB_IPORT_PADIN);
    b.atom(CDB_ATOM_KIND::PORT_IN, "q").atom(CDB_ATOM_KIND::IO_PAD, "qp").atom(CDB_ATOM_KIND::IO_IBUF, "qb");
    b.atom(CDB_ATOM_KIND::IO_IBUF, "qc");
    b.connect("q", CDB_OPORT_PORTOUT, 0, "qp", CDB_IPORT_PADIN)
        .connect("qp", CDB_OPORT_PADOUT, 0, "qb", CDB_IPORT_PADIN)
        .connect("qp", CDB_OPORT_PADOUT, 0, "qc", CDB_IPORT_PADIN);
    load(std::move(b));
    struct CASE {
        const char* pin;
        const char* buffer;  // "" for none
    };
    const CASE cases[] = {{"a", "a~input"}, {"p", "pb"}, {"q", ""}};
    for (const CASE& c : cases) {
        CDB_ATOM_OTERM* found = FTCL_ECO_BASIC::get_ibuf_oterm_of_pin(m_design->oterm(c.pin, CDB_OPORT_PORTOUT));
        CDB_ATOM_OTERM* want = *c.buffer ? m_design->oterm(c.buffer, CDB_OPORT_O) : nullptr;
        EXPECT_EQ(want, found) << c.pin;
    }
    // A connect from the pin takes the buffer's output.
    ASSERT_TRUE(FTCL_ECO_BASIC::connect("a", "y", "DATAB", false));
    EXPECT_EQ(m_design->oterm("a~input", CDB_OPORT_O), m_design->iterm("y", CDB_IPORT_DATAB)->get_source());
    EXPECT_EQ(std::vector<std::string>{connection_row("Create", "a", "y", "DATAB[0]", "ECO")}, rows());
}

TEST_F(EcoBasicEditsTest, ConnectRefusalsReportEveryMissingNameAndPartitionsAndChangeNothing) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    b.box("p", {{"in", true}}).partition("part", "p").lcell("p|z");
    load(std::move(b));
    const std::vector<std::string> before = state();
    // Both lookups run and report.
    EXPECT_FALSE(FTCL_ECO_BASIC::connect("nosrc", "nodst", "DATAA", false));
    EXPECT_EQ((std::vector<std::string>{"FTCL_ECO_NODE_NOT_FOUND", "FTCL_ECO_OTERM_NOT_FOUND"}), posted());
    // A terminal made for the edit goes when the source is missing.
    EXPECT_FALSE(FTCL_ECO_BASIC::connect("nosrc", "u", "DATAA", false));
    EXPECT_EQ(nullptr, atom("u")->get_input_term_by_type(CDB_IPORT_DATAA, 0));
    // Across partitions: the source's path and the node as typed.
    EXPECT_FALSE(FTCL_ECO_BASIC::connect("x", "p|z", "DATAA", false));
    ASSERT_FALSE(suite_test::messages().empty());
    EXPECT_EQ("FTCL_ECO_ATOM_NOT_IN_SAME_NETLIST", suite_test::messages().back().name);
    EXPECT_NE(std::string::npos, suite_test::messages().back().text.find("p|z"));
    const std::size_t count = suite_test::messages().size();
    EXPECT_FALSE(FTCL_ECO_BASIC::connect("x", "p|z", "DATAA", true));
    EXPECT_EQ(count, suite_test::messages().size());
    EXPECT_EQ(before, state());
    EXPECT_TRUE(rows().empty());
}

TEST_F(EcoBasicEditsTest, ConnectToAnUnplacedLutRecordsWithoutLegalizing) {
    load(lookup_design());
    suite_test::clear_calls();
    ASSERT_TRUE(FTCL_ECO_BASIC::connect("x", "u", "dataa", false));
    EXPECT_EQ(m_design->oterm("x", CDB_OPORT_COMBOUT), atom("u")->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    EXPECT_EQ(std::vector<std::string>{connection_row("Create", "x", "u", "DATAA[0]", "ECO")}, rows());
}

TEST_F(EcoBasicEditsTest, NamesWithBracketsBracesBlanksAndDollarsReachTheEditsVerbatim) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    const std::string name = "n[1] {a} $b";
    b.bare_atom(CDB_ATOM_KIND::LCELL, name, {CDB_IPORT_DATAB}, {CDB_OPORT_COMBOUT});
    load(std::move(b));
    ASSERT_TRUE(FTCL_ECO_BASIC::connect("x", name, "dataa", false));
    EXPECT_EQ(std::vector<std::string>{connection_row("Create", "x", name, "DATAA[0]", "ECO")}, rows());
    ASSERT_TRUE(FTCL_ECO_BASIC::connect(name, "u", "datab", false));
    // The constant node's words go out as lists: the name reaches them whole.
    EXPECT_TRUE(FTCL_ECO_BASIC::tieoff(true, name, "DATAB"));
    CDB_ATOM_NODE* vcc = node_named(m_design->top(), "VCC~ECO_INSERTED");
    ASSERT_NE(nullptr, vcc);
    EXPECT_EQ(vcc->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), m_design->iterm(name, CDB_IPORT_DATAB)->get_source());
}

TEST_F(EcoBasicEditsTest, AGlobalSourceIsConnectedTwiceTheSecondTimeWithTheClockSupportFlag) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    load(std::move(b));
    m_design->iterm("r", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    suite_test::clear_calls();
    ASSERT_TRUE(FTCL_ECO_BASIC::connect("clk", "f", "CLK", false));
    const std::vector<std::string> connects = suite_test::calls("VCM::connect");
    ASSERT_EQ(2u, connects.size());
    // The first connect asks for a global; the second one's flag is the
    // clock support of the register (global clocks only).
    EXPECT_EQ("VCM::connect(f.CLK[0], false, true)", connects[0]);
    EXPECT_EQ(std::string("VCM::connect(f.CLK[0], false, ") +
                  (LCHIP_VELP_MANAGER::supports_core_atom_clock(atom("f")) ? "true)" : "false)"),
              connects[1]);
    EXPECT_EQ(m_design->oterm("clk~input", CDB_OPORT_O), m_design->iterm("f", CDB_IPORT_CLK)->get_source());
    // A plain source connects once.
    suite_test::clear_calls();
    ASSERT_TRUE(FTCL_ECO_BASIC::connect("x", "f", "D", false));
    EXPECT_EQ(1u, suite_test::calls("VCM::connect").size());
}

TEST_F(EcoBasicEditsTest, LutRamDataInputRefusesOnlyOnTheFamilyWithDedicatedDataRegisters) {
    struct CASE {
        const char* part;
        bool refused;
    };
    for (const CASE c : {CASE{"brisa_s1", true}, CASE{"duskar_t1", false}}) {
        suite_test::DESIGN_BUILDER b(c.part);
        b.lcell("x").lutram("m").lcell("y").connect("y", CDB_OPORT_COMBOUT, 0, "m", CDB_IPORT_PORTADATAIN);
        load(std::move(b));
        const std::size_t before = suite_test::messages().size();
        // Quiet does not silence it.
        EXPECT_EQ(!c.refused, FTCL_ECO_BASIC::connect("x", "m", "portadatain", true)) << c.part;
        EXPECT_EQ(before + (c.refused ? 1 : 0), suite_test::messages().size()) << c.part;
        if (c.refused) {
            EXPECT_EQ("FTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION", suite_test::messages().back().name);
        }
        m_tcl->eval("eco unload_design");
        FIT_ENV_TEST::TearDown();
        FIT_ENV_TEST::SetUp();
        ftcl_eco_change_log().rows.clear();
        ftcl_eco_change_log().logged_tables.clear();
    }
}

TEST_F(EcoBasicEditsTest, AFailedLegalizeRollsTheConnectBackWithItsRow) {
    load(lookup_design());
    const std::vector<std::string> before = state();
    suite_test::script_default("VCM::is_timing_dont_touch(y)", true);
    EXPECT_FALSE(FTCL_ECO_BASIC::connect("x", "y", "DATAA", false));
    EXPECT_TRUE(has_line("Legalization failed"));
    EXPECT_EQ(before, state());
    EXPECT_TRUE(rows().empty());
}

// Tie-offs by target kind: dedicated inputs refused, other atoms than LUTs
// and registers directly where the port floats or can be inverted that way
// (the rest: the next test).
TEST_F(EcoBasicEditsTest, TieOffTakesTheWayTheTargetAndItsPortAllow) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    b.ram("m").clock_gate("g", "grp").bare_atom(CDB_ATOM_KIND::RAM, "n", {CDB_IPORT_CLK}, {});
    b.connect("x", CDB_OPORT_COMBOUT, 0, "m", cdb_vocabulary_input_port_type("PORTAADDR"));
    load(std::move(b));
    struct CASE {
        bool vcc;
        const char* node;
        const char* port;
        bool ok;
        const char* error;  // message name when refused
        int tie;            // the terminal's tie after success
    };
    const CASE cases[] = {
        {true, "a~input", "padin", false, "FTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION", 0},
        {false, "o~output", "i", false, "FTCL_ECO_CANNOT_REROUTE_DEDICATED_CONNECTION", 0},
        // A RAM data input reads 0 when open and cannot be inverted.
        {false, "m", "portaaddr", true, "", CDB_ATOM_TIE_GND},
        // An enable floats high.
        {true, "g", "ena", true, "", CDB_ATOM_TIE_VCC},
        // A clock the RAM can invert takes either constant.
        {true, "n", "CLK", true, "", CDB_ATOM_TIE_VCC},
        {false, "n", "CLK", true, "", CDB_ATOM_TIE_GND},
    };
    for (const CASE& c : cases) {
        const std::vector<std::string> before = state();
        const std::size_t stack = FTCL_ECO_VCM::get()->checkpoints().size();
        const std::size_t messages = suite_test::messages().size();
        const std::size_t logged = rows().size();
        const std::string what = std::string(c.vcc ? "VCC " : "GND ") + c.node + ":" + c.port;
        EXPECT_EQ(c.ok, FTCL_ECO_BASIC::tieoff(c.vcc, c.node, c.port)) << what;
        if (!c.ok) {
            ASSERT_EQ(messages + 1, suite_test::messages().size()) << what;
            EXPECT_EQ(c.error, suite_test::messages().back().name) << what;
            // Nothing stays: no change, no row, no stack entry of the words
            // the tie evaluated, no terminal made for it.
            EXPECT_EQ(before, state()) << what;
            EXPECT_EQ(logged, rows().size()) << what;
            EXPECT_EQ(stack, FTCL_ECO_VCM::get()->checkpoints().size()) << what;
            continue;
        }
        CDB_ATOM_ITERM* iterm = FTCL_ECO_BASIC::find_iterm(c.node, c.port, true);
        ASSERT_NE(nullptr, iterm) << what;
        EXPECT_TRUE(iterm->is_vcc_or_gnd()) << what;
        EXPECT_EQ(c.tie, iterm->get_tie()) << what;
        ASSERT_EQ(logged + 1, rows().size()) << what;
        EXPECT_EQ(connection_row("Create", c.vcc ? "Internal VCC" : "Internal GND", c.node,
                                 std::string(iterm->get_wysiwyg_port_name()) + "[0]", "ECO"),
                  rows().back())
            << what;
    }
}

// A LUT's input, and a port that neither floats to the constant nor
// inverts, is tied through the partition's constant node, made and placed
// by the first tie of its polarity and reused by the next, also when the
// LUT itself is new and not placed yet (the node is placed while the LUT
// waits); an undo takes the nodes away again.
TEST_F(EcoBasicEditsTest, TieOffThroughThePlacedConstantNodeAlsoForAnUnplacedLut) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    b.ram("m").clock_gate("g", "grp");
    b.connect("x", CDB_OPORT_COMBOUT, 0, "m", cdb_vocabulary_input_port_type("PORTAADDR"));
    load(std::move(b));
    struct CASE {
        bool vcc;
        const char* node;  // y placed, u, m and g not
        const char* port;
    };
    const CASE cases[] = {
        {true, "y", "DATAA"}, {false, "u", "DATAA"}, {true, "u", "DATAC"}, {true, "m", "portaaddr"}, {false, "g", "ena"}};
    for (const CASE& c : cases) {
        const std::string what = std::string(c.vcc ? "VCC " : "GND ") + c.node + ":" + c.port;
        const char* constant = c.vcc ? "VCC~ECO_INSERTED" : "GND~ECO_INSERTED";
        const std::uint32_t node_location = atom(c.node)->get_location_index();
        ASSERT_TRUE(FTCL_ECO_BASIC::tieoff(c.vcc, c.node, c.port)) << what;
        CDB_ATOM_NODE* driver = node_named(m_design->top(), constant);
        ASSERT_NE(nullptr, driver) << what;
        EXPECT_NE(CDB_ATOM_UNPLACED, driver->get_location_index()) << what;
        CDB_ATOM_ITERM* iterm = FTCL_ECO_BASIC::find_iterm(c.node, c.port, true);
        ASSERT_NE(nullptr, iterm) << what;
        EXPECT_EQ(driver->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), iterm->get_source(CDB_TRAVERSE::FLATTEN))
            << what;
        EXPECT_EQ(node_location, atom(c.node)->get_location_index()) << what;
    }
    // One node per polarity.
    std::size_t constants = 0;
    for (CDB_ATOM_NODE* node : m_design->top()->nodes(CDB_TRAVERSE::FLATTEN))
        if (node->get_string_hpath().find("~ECO_INSERTED") != std::string::npos) ++constants;
    EXPECT_EQ(2u, constants);
    // Undone to the loaded design: the nodes go.
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco undo 0").code);
    EXPECT_EQ(nullptr, node_named(m_design->top(), "VCC~ECO_INSERTED"));
    EXPECT_EQ(nullptr, node_named(m_design->top(), "GND~ECO_INSERTED"));
}

TEST_F(EcoBasicEditsTest, DisconnectCases) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    const std::uint32_t addr = cdb_vocabulary_input_port_type("PORTAADDR");
    b.ram("m").tie("m", addr, 0, CDB_ATOM_TIE_GND).ram("k").tie("k", addr, 0, CDB_ATOM_TIE_VCC);
    b.ff("f2").connect("clk~input", CDB_OPORT_O, 0, "f2", CDB_IPORT_CLK);
    load(std::move(b));
    struct CASE {
        const char* source;
        const char* node;
        const char* port;
        bool ok;
        const char* error;
        bool row;
    };
    const CASE cases[] = {
        // Constants of either polarity untie, without a row.
        {"vcc", "m", "portaaddr", true, "", false},
        {"GND", "k", "portaaddr", true, "", false},
        {"y", "s", "ENA", true, "", true},
        {"x", "s", "ENA", false, "FTCL_ECO_ROUTE_DOES_NOT_EXIST", false},
        {"clk~input", "r", "CLK", false, "FTCL_ECO_DISCONNECT_CLK", false},
        {"clk~input", "f2", "CLK", true, "", true},
        // The output buffer is left tied to VCC.
        {"r", "o~output", "i", true, "", true},
    };
    for (const CASE& c : cases) {
        const std::string what = std::string(c.source) + " " + c.node + ":" + c.port;
        const std::vector<std::string> before = state();
        const std::size_t messages = suite_test::messages().size();
        const std::size_t logged = rows().size();
        EXPECT_EQ(c.ok, FTCL_ECO_BASIC::disconnect(c.source, c.node, c.port)) << what;
        EXPECT_EQ(logged + (c.row ? 1 : 0), rows().size()) << what;
        if (!c.ok) {
            ASSERT_EQ(messages + 1, suite_test::messages().size()) << what;
            EXPECT_EQ(c.error, suite_test::messages().back().name) << what;
            EXPECT_EQ(before, state()) << what;
            continue;
        }
        CDB_ATOM_ITERM* iterm = FTCL_ECO_BASIC::find_iterm(c.node, c.port, true);
        ASSERT_NE(nullptr, iterm);
        EXPECT_EQ(nullptr, iterm->get_source()) << what;
        EXPECT_EQ(atom(c.node)->is_io_obuf() ? CDB_ATOM_TIE_VCC : CDB_ATOM_TIE_NONE, iterm->get_tie()) << what;
        if (c.row) {
            EXPECT_EQ(connection_row("Remove", c.source, c.node,
                                     std::string(iterm->get_wysiwyg_port_name()) + "[0]", "ECO"),
                      rows().back());
        }
    }
}

// On brisa_s1: a -> r1 -> r2 -> s, r1 and r2 interconnect registers.
TEST_F(EcoBasicEditsTest, InterconnectRegistersRefuseDisconnectsAndGoWhenAConnectLeavesThemWithoutFanOut) {
    load(suite_test::velp_chain_design());
    EXPECT_FALSE(FTCL_ECO_BASIC::disconnect("a", "r1", "D"));
    EXPECT_FALSE(FTCL_ECO_BASIC::disconnect("r2", "s", "DATAA"));
    EXPECT_EQ((std::vector<std::string>{"FTCL_ECO_DO_NOT_SUPPORT_VELP", "FTCL_ECO_DO_NOT_SUPPORT_VELP"}), posted());
    CDB_ATOM_NODE* r1 = atom("r1");
    CDB_ATOM_NODE* r2 = atom("r2");
    ASSERT_TRUE(FTCL_ECO_BASIC::set_iterm_source(m_design->oterm("x~input", CDB_OPORT_O),
                                                  m_design->iterm("s", CDB_IPORT_DATAA), false));
    EXPECT_FALSE(r2->is_linked());
    EXPECT_FALSE(r1->is_linked());
    EXPECT_TRUE(atom("a")->is_linked());
    EXPECT_TRUE(has_line("Removing iterm src that's driven by velp (r2)"));
    EXPECT_TRUE(has_line("Removing iterm src that's driven by velp (r1)"));
}

TEST_F(EcoBasicEditsTest, RamSiblingsFollowTheEditedPortWithAutoRows) {
    suite_test::DESIGN_BUILDER b = lookup_design();
    const std::uint32_t addr = cdb_vocabulary_input_port_type("PORTAADDR");
    b.ram("m1").ram("m2").lutram("m3");
    for (const char* m : {"m1", "m2", "m3"}) b.connect("x", CDB_OPORT_COMBOUT, 0, m, addr);
    load(std::move(b));
    CDB_ATOM_ITERM* edited = m_design->iterm("m1", addr);
    const std::vector<CDB_ATOM_NODE*> siblings = {atom("m1"), atom("m2"), atom("m3")};
    bool status = true;
    for (CDB_ATOM_NODE* s : siblings) FTCL_ECO_BASIC::ram_sibling_remove(s, edited, false, status, "x", "PORTAADDR[0]");
    EXPECT_TRUE(status);
    for (CDB_ATOM_NODE* s : siblings) EXPECT_EQ(nullptr, m_design->iterm(s->get_string_hpath(), addr)->get_source());
    EXPECT_EQ((std::vector<std::string>{connection_row("Remove", "x", "m2", "PORTAADDR[0]", "Auto RAM ECO"),
                                        connection_row("Remove", "x", "m3", "PORTAADDR[0]", "Auto RAM ECO")}),
              rows());
    for (CDB_ATOM_NODE* s : siblings)
        FTCL_ECO_BASIC::ram_sibling_connect(s, edited, m_design->oterm("y", CDB_OPORT_COMBOUT), status, "y",
                                            "PORTAADDR[0]");
    for (CDB_ATOM_NODE* s : siblings)
        EXPECT_EQ(m_design->oterm("y", CDB_OPORT_COMBOUT), m_design->iterm(s->get_string_hpath(), addr)->get_source());
    ASSERT_EQ(4u, rows().size());
    EXPECT_EQ(connection_row("Create", "y", "m3", "PORTAADDR[0]", "Auto RAM ECO"), rows().back());
    edited->set_source(nullptr);
    edited->set_gnd();
    for (CDB_ATOM_NODE* s : siblings) FTCL_ECO_BASIC::ram_sibling_tie(s, edited, status, "", "PORTAADDR[0]");
    for (CDB_ATOM_NODE* s : siblings) EXPECT_EQ(CDB_ATOM_TIE_GND, m_design->iterm(s->get_string_hpath(), addr)->get_tie());
    EXPECT_EQ(connection_row("Create", "Internal GND", "m3", "PORTAADDR[0]", "Auto RAM ECO"), rows().back());
}

}  // namespace
