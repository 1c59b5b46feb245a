// Compiler utility library: the interconnect-register configuration, the
// register query, the netlist dumper and the JSON export of a subgraph.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using CutTest = suite_test::WORLD_TEST;

// Checks the CUT_ helpers on small designs: how a part and its settings become a velp
// configuration, how registers are classified, and how a netlist is written as text or exported as
// JSON. The predicates read settings, and also overrides set through velp(), so the order of
// scopes and overrides decides what they answer. The dump and the export share small_design(), and
// their expected texts follow from its connections.
struct VELP_CASE {
    const char* part;
    // Name and value pairs put in force for one case. An empty list leaves the part's own
    // defaults.
    std::initializer_list<std::pair<std::string, std::string>> settings;
    // velp device, retimer, depopulation, early retiming
    bool device, retimer, depop, early;
};

// The cases show which values depend on which. Disabling the retimer also turns off depopulation
// and early retiming but leaves a velp device, while switching off one of those two leaves the
// other on. Forcing the device on for duskar_t1 brings no retimer with it.
TEST_F(CutTest, VelpConfigurationFollowsThePartAndTheSettings) {
    const VELP_CASE cases[] = {
        {"duskar_t1", {}, false, false, false, false},
        {"brisa_t1", {}, true, true, true, true},
        {"brisa_t1", {{"force_disable_vela_retimer", "on"}}, true, false, false, false},
        {"brisa_t1", {{"suite_velp_early_retiming", "off"}}, true, true, true, false},
        {"brisa_t1", {{"suite_velp_depopulation", "off"}}, true, true, false, true},
        {"duskar_t1", {{"suite_velp_device", "on"}}, true, false, false, false},
    };
    for (const VELP_CASE& c : cases) {
        // Lives for one pass of the loop, so its settings are gone before the next case. Otherwise
        // the disabled retimer of the third case would spoil the fourth, which expects it on.
        suite_test::SETTINGS_SCOPE scope(c.settings);
        const suite::VELP_CONFIG v = suite::velp_config(c.part);
        SCOPED_TRACE(c.part + std::string(c.settings.size() ? " with settings" : ""));
        EXPECT_EQ(c.device, v.velp_device);
        EXPECT_EQ(c.retimer, v.retimer_enabled);
        EXPECT_EQ(c.depop, v.depopulation);
        EXPECT_EQ(c.early, v.early_retiming);
        EXPECT_FALSE(v.debugging_flow);
    }
}

TEST_F(CutTest, PredicatesAnswerForTheFacadesPartAndTestOverridesWin) {
    DESIGN d = DESIGN_BUILDER("brisa_t1").ff("top|r").build();
    auto cmp = suite_test::make_facade(d);
    EXPECT_TRUE(CUT_DEV_VELP_UTIL::is_velp_device(cmp.get(), 1));
    EXPECT_EQ(CUT_VELA_RETIMER_ENABLED, CUT_DEV_VELP_UTIL::get_vela_retimer_state(cmp.get()));
    {
        // Confined to its own block, so that the overrides below are tested without these
        // settings. Emulation replaces the plain "enabled" state and does not add to it.
        suite_test::SETTINGS_SCOPE s({{"suite_velp_fast_forward_emulate", "on"}, {"suite_velp_debugging_flow", "on"}});
        EXPECT_EQ(CUT_VELA_RETIMER_FAST_FORWARD_EMULATE, CUT_DEV_VELP_UTIL::get_vela_retimer_state(cmp.get()));
        EXPECT_TRUE(CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled());
    }
    // Changes the answer without touching the part or a setting: brisa_t1 had its retimer enabled
    // above and now reports it disabled.
    suite_test::velp().retimer_enabled = false;
    suite_test::velp().debugging_flow = true;
    EXPECT_FALSE(CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(cmp.get()));
    // The retime stage compares with the number.
    EXPECT_EQ(1, CUT_DEV_VELP_UTIL::get_vela_retimer_state(cmp.get()));
    EXPECT_TRUE(CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled());
    // The derived values below an override stay: depopulation follows the derived retimer.
    EXPECT_TRUE(CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled(cmp.get(), d.top()));
}

TEST_F(CutTest, InterconnectRegisterIsARegisterInMode401) {
    DESIGN d = DESIGN_BUILDER("brisa_t1").ff("top|r").ff("top|v").lcell("top|a").build();
    // Both registers are built the same way, so the mode alone makes the difference between v and
    // r.
    d.atom("top|v")->set_mode(CDB_MODE_INTERCONNECT_REG);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg(d.atom("top|r")));
    EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(d.atom("top|v")));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg(d.atom("top|a")));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg(nullptr));
}

// Output a drives two inputs: r's D, and the input of the box, whose port i passes it on to c's
// DATAA. The enable of r is tied to ground and its clock is left open, so the texts below can show
// a connection, a tie and an open input.
DESIGN small_design() {
    return DESIGN_BUILDER("duskar_t1")
        .lcell("top|a")
        .ff("top|r")
        .box("top|sub", {{"i", true}})
        .lcell("top|sub|c")
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", 20, 0)
        .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
        .tie("top|r", CDB_IPORT_ENA, 0, CDB_ATOM_TIE_GND)
        .build();
}

TEST_F(CutTest, DumperWritesTheSameTextEveryTime) {
    DESIGN d = small_design();
    const std::string text = suite::cut_atom_dump_text(d.top());
    EXPECT_EQ(text, suite::cut_atom_dump_text(d.top()));
    // rfind() with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(0u, text.rfind("netlist top\n", 0));
    EXPECT_NE(std::string::npos, text.find(" FF top|r loc=-\n  D[0] <- top|a.COMBOUT[0]\n  CLK[0] <- open\n"));
    EXPECT_NE(std::string::npos, text.find("  D[0] <- top|a.COMBOUT[0]\n"));
    EXPECT_NE(std::string::npos, text.find("  ENA[0] <- GND\n"));
    // The dump goes into the box but does not look through its port: the source of c is shown as
    // top|sub|i and not top|a.
    EXPECT_NE(std::string::npos, text.find("  DATAA[0] <- top|sub|i.PORTOUT[0]\n"));
    // The two fanouts are r's D and the box input. The cell inside the box is not counted.
    EXPECT_NE(std::string::npos, text.find("  COMBOUT[0] -> 2 fanouts\n"));

    // The process id keeps test processes that run at the same time from writing the same file.
    const std::string file = (std::filesystem::temp_directory_path() / ("cut_dump_" + std::to_string(::getpid()))).string();
    auto cmp = suite_test::make_facade(d);
    auto env = suite_test::make_fitter_env(d, cmp.get());
    // Reaches the netlist through the chip database entry, so the file comparison also shows that
    // the entry leads to the same netlist as d.top().
    CUT_ATOM_DUMPER dumper(env->get_chip_db_entry());
    ASSERT_TRUE(dumper.dump_current_atom_netlist(file, true));
    EXPECT_EQ(text, suite_test::read_file(file));
    std::filesystem::remove(file);
    EXPECT_EQ("CUT_ATOM_DUMPER::dump_current_atom_netlist(" + file + ", true)", suite_test::calls("CUT_").back());
}

// Renders a JSON value compactly for comparisons.
class COMPACT : public json::ConstVisitor {
public:
    std::string out;
    void visit_null(const json::Null&) override { out += "null"; }
    void visit_boolean(const json::Boolean& b) override { out += b.value() ? "true" : "false"; }
    void visit_string(const json::String& s) override { out += '"' + s.value() + '"'; }
    void visit_number(const json::Number& n) override {
        // Streamed because std::to_string would render a double 12 as 12.000000, which would not
        // match the expected text.
        std::ostringstream s;
        s << n.value();
        out += s.str();
    }
    // Leaves names unquoted to keep the expected strings readable, so the result is not valid
    // JSON. Members come out in stored order, which makes that order part of the comparison.
    void visit_object(const json::Object& o) override {
        out += '{';
        for (std::size_t i = 0; i < o.size(); ++i) {
            out += (i ? "," : "") + o.name(i) + ':';
            // Nested values come back to this visitor and append to the same string, so the pieces
            // must be added strictly from left to right.
            o.value(i).accept(*this);
        }
        out += '}';
    }
    void visit_array(const json::Array& a) override {
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += ',';
            a[i].accept(*this);
        }
        out += ']';
    }
};

TEST_F(CutTest, SubgraphExportKeepsOnlyTheChosenAtomsAndTheirConnections) {
    DESIGN d = small_design();
    const std::uint32_t a = d.atom("top|a")->get_id(), r = d.atom("top|r")->get_id();
    // Gives a a place, so that the export shows 12 and 3 for it next to the null location and
    // element 0 of r, which has none.
    d.atom("top|a")->set_location(12, 3);
    json::Object o = CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph({a, r}, {r}, d.top(), 0);
    COMPACT c;
    o.accept(c);
    // Ids come from the built design, so the expected text is put together from them and not
    // written as fixed numbers.
    const std::string A = std::to_string(a), R = std::to_string(r);
    // Both connections end at r: its D fed by a, and its ENA with a tie in place of a source. The
    // open clock is not listed, and neither is a's fanout to the box, which was not chosen.
    EXPECT_EQ("{format:\"korvane-subgraph\",version:1,atoms:[{id:" + A +
                  ",name:\"top|a\",kind:\"LCELL\",location:12,element:3},{id:" + R +
                  ",name:\"top|r\",kind:\"FF\",location:null,element:0}],connections:[{from:" + A +
                  ",from_port:\"COMBOUT\",from_index:0,to:" + R + ",to_port:\"D\",to_index:0},{to:" + R +
                  ",to_port:\"ENA\",to_index:0,tie:\"gnd\"}]}",
              c.out);

    // Across the hierarchy the cell inside the box is fed by top|a itself.
    const std::uint32_t inner = d.atom("top|sub|c")->get_id();
    json::Object h = CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph({a, inner}, {inner}, d.top(), 1);
    COMPACT ch;
    // Only the connections matter here. The last argument is now 1, and the source becomes top|a
    // where the dump showed the port top|sub|i.
    h.find("connections")->accept(ch);
    EXPECT_EQ("[{from:" + A + ",from_port:\"COMBOUT\",from_index:0,to:" + std::to_string(inner) +
                  ",to_port:\"DATAA\",to_index:0}]",
              ch.out);
}

TEST_F(CutTest, ASimpleRegisterHasNoClearInUse) {
    DESIGN d = DESIGN_BUILDER("brisa_t1")
                   .ff("top|plain")
                   .atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|velp")
                   .ff("top|enabled")
                   .ff("top|cleared")
                   .ff("top|clear_off")
                   .ff("top|clear_on")
                   .ff("top|sclr_off")
                   .ff("top|sclr_on")
                   .ff("top|sclr_driven")
                   .ff("top|io")
                   .lcell("top|a")
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|enabled", CDB_IPORT_ENA)
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|cleared", CDB_IPORT_CLRN)
                   .tie("top|clear_off", CDB_IPORT_CLRN, 0, CDB_ATOM_TIE_VCC)
                   .tie("top|clear_on", CDB_IPORT_CLRN, 0, CDB_ATOM_TIE_GND)
                   .tie("top|sclr_off", CDB_IPORT_SCLR, 0, CDB_ATOM_TIE_GND)
                   .tie("top|sclr_on", CDB_IPORT_SCLR, 0, CDB_ATOM_TIE_VCC)
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sclr_driven", CDB_IPORT_SCLR)
                   .build();
    // Built as an ordinary register, so the mode alone makes it fail below.
    d.atom("top|io")->set_mode(CDB_MODE_IO_INPUT_FF);
    // CLRN clears when low, so a tie to VCC is harmless and a tie to GND is a clear in use. SCLR
    // works the other way round: GND is harmless and VCC counts. A clear driven by logic counts as
    // in use whatever its value, while a driven enable does not matter. top|a fails because it is
    // no register.
    const std::pair<const char*, bool> cases[] = {
        {"top|plain", true},        {"top|velp", true},      {"top|enabled", true},  {"top|cleared", false},
        {"top|clear_off", true},    {"top|clear_on", false}, {"top|sclr_off", true}, {"top|sclr_on", false},
        {"top|sclr_driven", false}, {"top|io", false},       {"top|a", false},
    };
    for (const auto& [name, simple] : cases)
        EXPECT_EQ(simple, CUT_VELP_UTIL::is_ff_atom_a_simple_ff(d.atom(name))) << name;
    EXPECT_FALSE(CUT_VELP_UTIL::is_ff_atom_a_simple_ff(nullptr));
}

}  // namespace
