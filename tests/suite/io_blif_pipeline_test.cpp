// Registered variants of circuits (korvane_gen project --pipeline): the
// netlist built from the registered model, walked from each pin.
#include <sstream>

#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/blif_pipeline.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/design_blif_text.h"

namespace {

using suite_tests::find;

struct PIPELINED {
    suite::io::DESIGN_DATA design;
    std::string clock;
};

// The circuit with `stages` registers in front of each output, built as
// korvane_gen builds it.
PIPELINED pipelined(const std::string& text, unsigned stages) {
    std::istringstream in(text);
    suite::io::BLIF_MODEL m;
    std::string error;
    PIPELINED p;
    EXPECT_TRUE(suite::io::blif_parse(in, "t.blif", &m, &error)) << error;
    p.clock = suite::io::blif_add_pipeline(&m, stages);
    EXPECT_TRUE(suite::io::blif_build_design(m, "t.blif", &p.design, &error)) << error;
    return p;
}

// Name of the atom driving `port` of the named atom ("" when none).
std::string source(CDB_ATOM_NETLIST* nl, const std::string& atom, std::uint32_t port) {
    CDB_ATOM_NODE* a = find(nl, atom);
    const CDB_ATOM_ITERM* t = a ? a->get_input_term_by_type(port, 0) : nullptr;
    const CDB_ATOM_OTERM* s = t ? t->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return s ? s->get_node()->get_string_hpath() : "";
}

// Each register's data source, clock source and whether the clock is global.
void expect_register(CDB_ATOM_NETLIST* nl, const std::string& reg, const std::string& data, const std::string& clock) {
    SCOPED_TRACE(reg);
    CDB_ATOM_NODE* r = find(nl, reg);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(r->is_ff());
    EXPECT_EQ(data, source(nl, reg, CDB_IPORT_D));
    EXPECT_EQ(clock, source(nl, reg, CDB_IPORT_CLK));
    EXPECT_EQ(CDB_GLOBAL_GCLK, r->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_global());
}

TEST(BlifPipeline, RegistersBehindInputsAndInFrontOfOutputs) {
    PIPELINED p = pipelined(".model t\n.inputs a b\n.outputs y z\n.names a b y\n11 1\n.names y a z\n10 1\n.end\n", 2);
    CDB_ATOM_NETLIST* nl = p.design.top();
    EXPECT_EQ("clk", p.clock);
    ASSERT_NE(nullptr, find(nl, "clk"));
    expect_register(nl, "a~pipe", "a~input", "clk~input");
    expect_register(nl, "b~pipe", "b~input", "clk~input");
    // y's cell reads the input registers and feeds two registers in turn;
    // z's cell still reads y's value before its registers.
    EXPECT_EQ("a~pipe", source(nl, "y~pipe0", CDB_IPORT_DATAA));
    EXPECT_EQ("b~pipe", source(nl, "y~pipe0", CDB_IPORT_DATAB));
    EXPECT_EQ("y~pipe0", source(nl, "z~pipe0", CDB_IPORT_DATAA));
    expect_register(nl, "y~pipe1", "y~pipe0", "clk~input");
    expect_register(nl, "y~reg", "y~pipe1", "clk~input");
    expect_register(nl, "z~reg", "z~pipe1", "clk~input");
    EXPECT_EQ("y~reg", source(nl, "y~output", CDB_IPORT_I));
    EXPECT_EQ("z~reg", source(nl, "z~output", CDB_IPORT_I));
}

TEST(BlifPipeline, CircuitClockAndTakenNames) {
    // The circuit's own clock (named by one latch, implied by the other)
    // stays theirs and gets no register; `clk` and `a~pipe` are taken.
    PIPELINED p = pipelined(".model t\n.inputs a clk\n.outputs y\n.names a a~pipe\n1 1\n"
                            ".latch a~pipe r re clk 0\n.latch r y\n.end\n",
                            1);
    CDB_ATOM_NETLIST* nl = p.design.top();
    EXPECT_EQ("clk_1", p.clock);
    expect_register(nl, "a~pipe_1", "a~input", "clk_1~input");
    EXPECT_EQ("a~pipe_1", source(nl, "a~pipe", CDB_IPORT_DATAA));
    expect_register(nl, "r", "a~pipe", "clk~input");
    expect_register(nl, "y~pipe0", "r", "clk~input");
    expect_register(nl, "y~reg", "y~pipe0", "clk_1~input");
    EXPECT_EQ(nullptr, find(nl, "clk~pipe"));
}

TEST(BlifPipeline, NoStagesRegistersInputsOnly) {
    PIPELINED p = pipelined(".model t\n.inputs a\n.outputs y\n.names a y\n0 1\n.end\n", 0);
    CDB_ATOM_NETLIST* nl = p.design.top();
    expect_register(nl, "a~pipe", "a~input", "clk~input");
    EXPECT_EQ("y~lut", source(nl, "y~output", CDB_IPORT_I));
    EXPECT_EQ("a~pipe", source(nl, "y~lut", CDB_IPORT_DATAA));
}

}  // namespace
