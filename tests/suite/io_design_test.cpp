// Design files: BLIF into the netlist, the JSON round trip, and errors that
// name file and line.
#include <filesystem>
#include <map>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/blif.h"
#include "suite/io/design_gen.h"
#include "suite/io/design_json.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/design_blif_text.h"

namespace {

using suite::io::DESIGN_DATA;
using DesignIo = suite_test::WORLD_TEST;

using suite_tests::find;
using suite_tests::from_blif;

// Tallies the atoms of the flattened netlist by the name of their kind. A kind with no atoms gets
// no entry, so comparing the whole map also catches atoms of a kind the test did not expect.
std::map<std::string, int> kinds(const CDB_ATOM_NETLIST* nl) {
    std::map<std::string, int> out;
    for (const CDB_ATOM_NODE* a : nl->cnodes(CDB_TRAVERSE::FLATTEN)) ++out[cdb_vocabulary_kind(a->get_kind()).name];
    return out;
}

// n is a AND b, one is a constant 1, y is high for n=1 and one=0, q is n registered on the falling
// edge of clk, and k copies a. Since y, q and k are output pins as well, a cell or register and a
// pin want the same name.
const char* SMALL = ".model small\n.inputs a b clk\n.outputs y q k\n"
                    ".names a b n\n11 1\n"
                    ".names one\n1\n"
                    ".names n one y\n10 1\n"
                    ".latch n q fe clk 0\n"
                    ".names a k\n1 1\n.end\n";

TEST_F(DesignIo, BlifBecomesPinsBuffersCellsAndRegisters) {
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(from_blif(SMALL, &d, &error)) << error;
    // The inputs a, b and clk give a pin and a buffer each, and so do the outputs y, q and k. Four
    // covers give only three LCELLs, for n, y and k, because the constant one makes no atom. With
    // the single register that is 16 atoms.
    EXPECT_EQ((std::map<std::string, int>{{"FF", 1}, {"IO_IBUF", 3}, {"IO_OBUF", 3}, {"LCELL", 3}, {"PORT_IN", 3},
                                          {"PORT_OUT", 3}}),
              kinds(d.top()));
    CDB_ATOM_NODE* y = find(d.top(), "y~lut");  // named apart from the output pin "y"
    ASSERT_NE(nullptr, y);
    CDB_LUTMASK mask;
    ASSERT_TRUE(d.top()->get_lutmask(y, &mask));
    // n sits on DATAA and selects bit 0 of the mask index, the constant sits on DATAB and selects
    // bit 1. The cover's only row, 10, is therefore index 1, and setting that bit gives 0x2. The
    // tied constant still counts as an input, hence 2 and not 1.
    EXPECT_EQ(2, mask.inputs);
    EXPECT_EQ(0x2u, mask.mask);  // n=1, one=0
    EXPECT_EQ(find(d.top(), "n"), y->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source()->get_node());
    // The constant cover ties its load and makes no atom.
    EXPECT_EQ(CDB_ATOM_TIE_VCC, y->get_input_term_by_type(CDB_IPORT_DATAB, 0)->get_tie());
    // The register takes the name q~reg because the output pin already has the name q. Its clock
    // is traced to the input buffer clk~input rather than to the pin clk, as an input signal
    // enters the logic through its buffer.
    CDB_ATOM_NODE* q = find(d.top(), "q~reg");
    CDB_ATOM_ITERM* clk = q->get_input_term_by_type(CDB_IPORT_CLK, 0);
    EXPECT_EQ("clk~input", clk->get_source()->get_node()->get_string_hpath());
    EXPECT_TRUE(clk->is_inverted());  // falling edge
    // Outputs: buffer fed by the signal, pin fed by the buffer.
    CDB_ATOM_NODE* obuf = find(d.top(), "q~output");
    EXPECT_EQ(q, obuf->get_input_term_by_type(CDB_IPORT_I, 0)->get_source()->get_node());
}

// Generated designs get one input and one output pin per 1000 atoms, but no
// more than the largest part's pads take (duskar_xl: 1512 usable), so that a
// million atoms can be placed there.
TEST_F(DesignIo, GeneratedDesignsHaveNoMorePinsThanTheLargestPartsPads) {
    // 100000 atoms give 100 pins each way by the rate of one per 1000. A million would give 1000
    // each way but is held to 500, so 1000 pins in total stay below the 1512 usable pads. For 100
    // atoms the rate gives none, yet 2 inputs and 1 output are expected.
    const struct {
        std::uint64_t atoms, inputs, outputs;
    } cases[] = {{100, 2, 1}, {100000, 100, 100}, {1000000, 500, 500}};
    for (const auto& c : cases) {
        // A stream without a buffer starts with its bad bit set, so insertions do nothing and even
        // the million-atom text takes no memory here.
        std::ostream nowhere(nullptr);  // only the counts are wanted
        const suite::io::DESIGN_GEN_COUNTS n = suite::io::design_generate_blif(nowhere, c.atoms, 1);
        EXPECT_EQ(n.inputs, c.inputs) << c.atoms;
        EXPECT_EQ(n.outputs, c.outputs) << c.atoms;
        // A pin costs two atoms, itself and its buffer, so pins and buffers together must fit into
        // the requested total. For 100 atoms that is 2 * (2 + 1) = 6, for a million it is 2000.
        EXPECT_LE(2 * (n.inputs + n.outputs), c.atoms) << c.atoms;
    }
}

TEST_F(DesignIo, BlifNetlistErrorsNameTheLine) {
    struct CASE {
        const char* text;
        const char* error;
    };
    // Lines count from 1, and the line given is that of the statement at fault: an undriven signal
    // is reported where it is used, a second driver where it appears, with the first place named
    // in the text. In the third case latch s could take its clock from c1 or c2, so no choice is
    // made. In the last case the buffer made for pin a would be called a~input, the name of
    // another pin.
    const CASE cases[] = {
        {".model m\n.outputs y\n.names a y\n1 1\n", "t.blif:3: signal 'a' has no driver"},
        {".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n",
         "t.blif:6: signal 'y' has several drivers (first at line 4)"},
        {".model m\n.inputs a c1 c2\n.outputs q r s\n.latch a q re c1\n.latch a r re c2\n.latch a s\n",
         "t.blif:6: latch 's' names no clock and the model has no single clock"},
        {".model m\n.inputs a c\n.outputs q\n.latch a q as c\n", "t.blif:4: asynchronous latches are not supported"},
        {".model m\n.inputs a c\n.outputs q\n.latch a q ah c\n",
         "t.blif:4: level-sensitive latches ('ah') are not supported; registers are edge-triggered"},
        {".model m\n.inputs a c\n.outputs q\n.latch a q al c 0\n",
         "t.blif:4: level-sensitive latches ('al') are not supported; registers are edge-triggered"},
        {".model m\n.inputs b\n.inputs a\n.outputs y\n.names b a\n1 1\n.names a y\n1 1\n",
         "t.blif:5: primary input 'a' is driven again (listed at line 3)"},
        {".model m\n.inputs a c\n.outputs a\n.latch c a re c\n",
         "t.blif:4: primary input 'a' is driven again (listed at line 2)"},
        {".model m\n.inputs a b\n.inputs a\n.outputs y\n.names a y\n1 1\n", "t.blif:3: input 'a' listed twice"},
        {".model m\n.inputs a\n.outputs y\n.outputs y\n.names a y\n1 1\n", "t.blif:4: output 'y' listed twice"},
        {".model m\n.inputs a\n.outputs y\n", "t.blif:3: signal 'y' has no driver"},
        {".model m\n.inputs a\n.inputs a~input\n.outputs y\n.names a y\n1 1\n", "t.blif:3: 'a~input' names two atoms"},
    };
    for (const CASE& c : cases) {
        // The design and the message are new for each case, so neither atoms nor text from an
        // earlier failure can affect the next comparison, which covers the whole message.
        DESIGN_DATA d;
        std::string error;
        EXPECT_FALSE(from_blif(c.text, &d, &error)) << c.text;
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(DesignIo, JsonRoundTripKeepsEverything) {
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(from_blif(SMALL, &d, &error)) << error;
    // The BLIF text gives no locations or mode bits, so they are set by hand before the first
    // write. Otherwise the round trip would have nothing of that sort to carry.
    find(d.top(), "n")->set_location(0x1234, 557);
    find(d.top(), "q~reg")->set_legal_bits(0xF0);
    find(d.top(), "q~reg")->set_bit(5);
    const std::string first = suite::io::design_json_write_text(d);
    DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(first, "d.json", &back, &error)) << error << "\n" << first;
    // Equal text shows that reading and writing agree, but a field the writer left out would be
    // absent from both texts. The checks below therefore look at the atoms themselves for
    // location, id and clock inversion.
    EXPECT_EQ(first, suite::io::design_json_write_text(back));
    CDB_ATOM_NODE* n = find(back.top(), "n");
    EXPECT_EQ(0x1234u, n->get_location_index());
    EXPECT_EQ(find(d.top(), "n")->get_id(), n->get_id());
    EXPECT_TRUE(find(back.top(), "q~reg")->get_input_term_by_type(CDB_IPORT_CLK, 0)->is_inverted());
}

TEST_F(DesignIo, JsonParametersAndMetadataRoundTripByNameOrNumber) {
    // A parameter can be given by name, as MAC_MODE, or by type and number, as byte#483. Values
    // held per port are objects whose keys are a port name or # and a number, so MAC_INPUT_WIDTH
    // carries two entries here.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "m", "partitions": [
 {"name": "root", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 7, "name": "m", "kind": "MAC", "params": {"MAC_MODE": 9, "byte#483": 1, "int#12": -4, "bool#5": true,
   "MAC_INPUT_WIDTH": {"MAC_IN_408": 18, "#9999": 2}, "MAC_OUTPUT_WIDTH": {"MAC_OUT_223": 18}},
   "meta": {"SECTOR_LEVEL_CLK_GATE_GROUP": "3", "A": "b"}}]}]})";
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "m.json", &d, &error)) << error;
    const CDB_ATOM_NODE* m = find(d.top(), "m");
    // Parameter values are kept in this shared interface under the atom's id, not in DESIGN_DATA.
    // That is why the calls below can ask for atom 7 by number, and why values outlive a single
    // read unless they are cleared.
    CGA_INTERFACE* cga = cga_current_interface();
    std::uint32_t mode = 0;
    std::uint8_t byte = 0;
    std::int32_t i = 0;
    bool flag = false;
    // The getters return whether a value is present and put it into the last argument, so both
    // parts matter: a missing parameter fails here instead of leaving the initial zero to be
    // compared.
    EXPECT_TRUE(cga->get_enum_data(m, CGA_ENUM_MAC_MODE, &mode) && mode == 9);
    EXPECT_TRUE(cga->get_byte_data(m, 483, &byte) && byte == 1);
    EXPECT_TRUE(cga->get_int_data(m, 12, &i) && i == -4);
    EXPECT_TRUE(cga->get_bool_data(m, 5, &flag) && flag);
    EXPECT_EQ(18, cga->get(7, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, 408));
    EXPECT_EQ(2, cga->get(7, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, 9999));
    EXPECT_EQ(18, cga->get(7, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, 223));
    EXPECT_EQ("3", A2C_INTERFACE::get_instance()
                       ->get_atom_metadata(m, KSYM::use(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE_GROUP"))
                       .name());
    // Written back and read again the same, from the file alone.
    const std::string written = suite::io::design_json_write_text(d);
    // Values left from the first read would make the second look right even if the file had lost
    // them. With atom 7 cleared, whatever is written out again must have come from the text.
    cga->clear_atom(7);
    DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "m.json", &back, &error)) << error << "\n" << written;
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
    // The input lists SECTOR_LEVEL_CLK_GATE_GROUP before A, the output has A first. Metadata is
    // thus not written in the order of the input, and the expected fragment relies on the written
    // order and on there being no blanks.
    EXPECT_NE(std::string::npos, written.find("\"meta\":{\"A\":\"b\",\"SECTOR_LEVEL_CLK_GATE_GROUP\":\"3\"}"))
        << written;
    // An atom read again keeps only what its file gives it.
    cga->set(7, CGA_KIND::BYTE, 489, 1);
    ASSERT_TRUE(suite::io::design_json_read_text(written, "m.json", &back, &error)) << error;
    EXPECT_FALSE(cga->get(7, CGA_KIND::BYTE, 489).has_value());
}

TEST_F(DesignIo, JsonPartitionsBecomeBoxChildNetlists) {
    // The box sub in the root stands for partition p1, tied to it by the instance path. Names
    // inside p1 carry the prefix sub| and the box terminals x and z match the child's pins sub|x
    // and sub|z. The register r sees only the box output in its own partition.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "h", "partitions": [
 {"name": "root", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 1, "name": "a", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 2, "name": "sub", "kind": "BOX", "in": [["D", 0, "x", "a/PORTOUT[0]"]], "out": [["PORTOUT", 0, "z"]]},
  {"id": 3, "name": "r", "kind": "FF", "in": [["D", 0, "d", "sub/PORTOUT[0]"]], "out": [["Q", 0, "q"]]}]},
 {"name": "p1", "instance_path": "sub", "parent": "root", "preserved": true, "atoms": [
  {"id": 4, "name": "sub|x", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 5, "name": "sub|l", "kind": "LCELL", "in": [["DATAA", 0, "DATAA", "sub|x/PORTOUT[0]"]], "out": [["COMBOUT", 0, "combout"]]},
  {"id": 6, "name": "sub|z", "kind": "PORT_OUT", "in": [["D", 0, "d", "sub|l/COMBOUT[0]"]]}]}]})";
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "h.json", &d, &error)) << error;
    ASSERT_EQ(2u, d.partitions.size());
    // The file names the parent, the loaded design holds its index in partitions, so root becomes
    // 0. The preserved flag of p1 shows up as a netlist that cannot be modified.
    EXPECT_EQ(0, d.partitions[1].parent);
    EXPECT_FALSE(d.partitions[1].netlist->is_modifiable());
    // The register's hierarchical source is the cell inside the box.
    CDB_ATOM_NODE* r = find(d.top(), "r");
    // The flattened source crosses the box: from r.D to the box output z, to the pin sub|z inside,
    // and on to what drives that pin, the COMBOUT of sub|l.
    EXPECT_EQ("sub|l", r->get_input_term_by_type(CDB_IPORT_D, 0)->get_source(CDB_TRAVERSE::FLATTEN)->get_node()->get_string_hpath());
    DESIGN_DATA back;
    const std::string written = suite::io::design_json_write_text(d);
    ASSERT_TRUE(suite::io::design_json_read_text(written, "h.json", &back, &error)) << error;
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
}

// Ids come from the file: far apart they still index without a table
// spanning the gap.
TEST_F(DesignIo, JsonAtomIdsFarApartAreKept) {
    // 4000000000 fits an unsigned 32-bit id but not a signed one. It also comes before id 1, so
    // ids need not rise through the file. The partition leaves out instance_path, parent and
    // preserved, which the reader accepts.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "h", "partitions": [
 {"name": "root", "atoms": [
  {"id": 4000000000, "name": "b", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 1, "name": "a", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]}]}]})";
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "h.json", &d, &error)) << error;
    EXPECT_EQ(find(d.top(), "a"), d.top()->get_atom_by_id(1));
    EXPECT_EQ(find(d.top(), "b"), d.top()->get_atom_by_id(4000000000u));
    // An id inside the gap must give null, not a neighbouring atom.
    EXPECT_EQ(nullptr, d.top()->get_atom_by_id(2));
    DESIGN_DATA back;
    const std::string written = suite::io::design_json_write_text(d);
    ASSERT_TRUE(suite::io::design_json_read_text(written, "h.json", &back, &error)) << error;
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
}

TEST_F(DesignIo, JsonErrorsNameFileAndLine) {
    struct CASE {
        // The text is a std::string because most cases are built by joining head to a literal. A
        // plain pointer would refer to a temporary that is gone once the table is built. The
        // expected messages are literals and can stay pointers.
        std::string text;
        const char* error;
    };
    const std::string head = "{\"format\": \"korvane-design\", \"version\": 1, \"partitions\": [\n{\"name\": \"r\", \"atoms\": [\n";
    const CASE cases[] = {
        {"{\"format\": \"korvane-design\", \"version\": 2}", "d.json:1: unsupported version 2 (this reader knows 1)"},
        {"{\"format\": \"other\"}", "d.json:1: not a korvane-design file"},
        {head + "{\"name\": \"a\", \"kind\": \"LCELL\", \"colour\": 1}]}]}", "d.json:3: unknown member 'colour'"},
        {head + "{\"name\": \"a\", \"kind\": \"GIZMO\"}]}]}", "d.json:3: unknown atom kind 'GIZMO'"},
        {head + "{\"name\": \"a\", \"kind\": \"FF\",\n \"in\": [[\"D\", 0, \"d\", \"b/Q[0]\"]]}]}]}",
         "d.json:4: source atom of 'b/Q[0]' does not exist"},
        {head + "{\"name\": \"a\" \"kind\": \"FF\"}]}]}", "d.json:3: expected ',' or '}', found '\"'"},
        {head + "{\"name\": \"a\", \"kind\": \"FF\"}]}]", "d.json:3: unexpected end of file, expected ',' or '}'"},
        {head + "{\"name\": \"a\", \"kind\": \"FF\",\n \"params\": {\"x\": 1}}]}]}", "d.json:4: unknown parameter 'x'"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"MAC_MODE\": \"9\"}}]}]}",
         "d.json:3: parameter 'MAC_MODE' takes an unsigned integer"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"byte#483\": 256}}]}]}",
         "d.json:3: parameter 'byte#483' is out of range"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"bool#5\": 1}}]}]}",
         "d.json:3: parameter 'bool#5' takes true or false"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"MAC_INPUT_WIDTH\": 18}}]}]}",
         "d.json:3: parameter 'MAC_INPUT_WIDTH' takes an object of ports"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"MAC_INPUT_WIDTH\": {\"NOPORT\": 1}}}]}]}",
         "d.json:3: unknown port 'NOPORT'"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"params\": {\"byte#x\": 1}}]}]}",
         "d.json:3: unknown parameter 'byte#x'"},
        {head + "{\"name\": \"a\", \"kind\": \"MAC\", \"meta\": {\"K\": 3}}]}]}", "d.json:3: metadata 'K' takes a string"},
        {head + "{\"id\": 4294967296, \"name\": \"a\", \"kind\": \"FF\"}]}]}", "d.json:3: atom id 4294967296 is out of range"},
        // Only a pin and its virtual I/O share a name.
        {head + "{\"name\": \"a\", \"kind\": \"FF\"},\n{\"name\": \"a\", \"kind\": \"LCELL\"}]}]}",
         "d.json:4: duplicate atom 'a'"},
        {head + "{\"name\": \"p\", \"kind\": \"PORT_IN\"},\n{\"name\": \"p\", \"kind\": \"PORT_OUT\"}]}]}",
         "d.json:4: duplicate atom 'p'"},
        {head + "{\"name\": \"p\", \"kind\": \"PORT_IN\"},\n{\"name\": \"p\", \"kind\": \"LCELL\"},\n"
                "{\"name\": \"p\", \"kind\": \"LCELL\"}]}]}",
         "d.json:5: duplicate atom 'p'"},
        {head + "{\"name\": \"p\", \"kind\": \"PORT_IN\"},\n{\"name\": \"p\", \"kind\": \"BOX\"}]}]}",
         "d.json:4: box 'p' has the name of a pin"},
        {head + "{\"name\": \"p\", \"kind\": \"BOX\"},\n{\"name\": \"p\", \"kind\": \"PORT_OUT\"}]}]}",
         "d.json:4: box 'p' has the name of a pin"},
        // ---- clock-buffer clock types ----
        {head + "{\"name\": \"g\", \"kind\": \"CLKBUF\",\n \"params\": {\"CLOCK_TYPE\": \"XCLK\"}}]}]}",
         "d.json:4: unknown clock type 'XCLK'"},
        {head + "{\"name\": \"g\", \"kind\": \"CLKBUF\", \"params\": {\"CLOCK_TYPE\": 5}}]}]}",
         "d.json:3: unknown clock type 5"},
        {head + "{\"name\": \"g\", \"kind\": \"CLKBUF\", \"params\": {\"enum#65532\": 3}}]}]}",
         "d.json:3: unknown clock type 3"},
        {head + "{\"name\": \"g\", \"kind\": \"CLKBUF\", \"params\": {\"CLOCK_TYPE\": true}}]}]}",
         "d.json:3: parameter 'CLOCK_TYPE' takes a clock type name"},
        {head + "{\"name\": \"f\", \"kind\": \"FF\", \"params\": {\"CLOCK_TYPE\": \"LPCLK\"}}]}]}",
         "d.json:3: parameter 'CLOCK_TYPE' belongs to clock buffers"},
        // ---- end clock-buffer clock types ----
    };
    for (const CASE& c : cases) {
        DESIGN_DATA d;
        std::string error;
        EXPECT_FALSE(suite::io::design_json_read_text(c.text, "d.json", &d, &error)) << c.text;
        // Compares the complete message, so a wrong line number fails the case just as wrong
        // wording does.
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(DesignIo, EveryPublicBenchmarkCircuitLoads) {
    const std::string dir = suite_test::benchmarks_dir();
    if (dir.empty()) GTEST_SKIP() << "benchmark circuits not found next to the repository";
    int loaded = 0;
    // The walk does not enter subdirectories, and the iterator throws if epfl is missing below the
    // benchmark directory. Only a missing benchmark directory itself leads to the skip above.
    for (const auto& e : std::filesystem::directory_iterator(dir + "/epfl")) {
        if (e.path().extension() != ".blif") continue;
        DESIGN_DATA d;
        std::string error;
        ASSERT_TRUE(suite::io::design_read_file(e.path().string(), &d, &error)) << error;
        // Indexing the map adds a zero for an absent kind, so a circuit without logic cells fails
        // this comparison instead of the lookup.
        EXPECT_GT(kinds(d.top())["LCELL"], 0) << e.path();
        ++loaded;
    }
    // Without this the test would pass on a directory that holds no .blif file, having checked
    // nothing.
    EXPECT_GT(loaded, 0);
}

}  // namespace

namespace {

// A register clocked straight from a clock input pin is marked global when
// the design is read; a derived clock is not, and a flag the file gives stays.
TEST_F(DesignIo, ClocksFromInputPinsAreMarkedGlobalWhenRead) {
    DESIGN_DATA blif;
    std::string error;
    // q is clocked by the input clk, p by g, a cover that copies clk. Both carry the same
    // waveform, but g comes out of a logic cell, so only the clock terminal of q~reg is marked.
    ASSERT_TRUE(from_blif(".model c\n.inputs d clk\n.outputs q p\n.names clk g\n1 1\n"
                          ".latch d q re clk 0\n.latch d p re g 0\n.end\n",
                          &blif, &error))
        << error;
    EXPECT_EQ(CDB_GLOBAL_GCLK, find(blif.top(), "q~reg")->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_global());
    EXPECT_EQ(CDB_GLOBAL_NONE, find(blif.top(), "p~reg")->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_global());

    // r and s share the clock source clk~input and differ only in the flag on the terminal. r has
    // none and gets the mark on reading, while the 3 given for s must come back as
    // CDB_GLOBAL_NON_GLOBAL and not be overwritten.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "j", "partitions": [
 {"name": "root", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 1, "name": "clk", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 2, "name": "clk~input", "kind": "IO_IBUF", "in": [["PADIN", 0, "padin", "clk/PORTOUT[0]"]], "out": [["O", 0, "o"]]},
  {"id": 3, "name": "r", "kind": "FF", "in": [["CLK", 0, "clk", "clk~input/O[0]"]], "out": [["Q", 0, "q"]]},
  {"id": 4, "name": "s", "kind": "FF", "in": [["CLK", 0, "clk", "clk~input/O[0]", {"global": 3}]], "out": [["Q", 0, "q"]]}]}]})";
    DESIGN_DATA json;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "j.json", &json, &error)) << error;
    EXPECT_EQ(CDB_GLOBAL_GCLK, find(json.top(), "r")->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_global());
    EXPECT_EQ(CDB_GLOBAL_NON_GLOBAL, find(json.top(), "s")->get_input_term_by_type(CDB_IPORT_CLK, 0)->get_global());
}

}  // namespace
