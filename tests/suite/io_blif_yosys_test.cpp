// BLIF as Yosys writes it: flip-flop cells become registers with their
// controls, cells the register cannot express are refused with the pass to
// run, and constants fanned out through buffers load as constants.
#include <map>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/blif.h"
#include "suite/io/design_json.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/design_blif_text.h"

namespace {

using suite::io::DESIGN_DATA;
using BlifYosys = suite_test::WORLD_TEST;

using suite_tests::find;
using suite_tests::from_blif;

// How a register input is used: '-' absent, '+' from `source`, '!' from
// `source` inverted.
std::string usage(CDB_ATOM_NODE* reg, std::uint32_t port, const std::string& source) {
    CDB_ATOM_ITERM* t = reg->get_input_term_by_type(port, 0);
    if (!t) return "-";
    if (!t->get_source() || t->get_source()->get_node()->get_string_hpath() != source) return "?";
    return t->is_inverted() ? "!" : "+";
}

TEST_F(BlifYosys, FlipFlopCellsBecomeRegistersWithTheirControls) {
    struct CASE {
        const char* cell;
        const char* ports;     // besides C=c D=d Q=q
        const char* expected;  // CLK ENA SCLR CLRN
    };
    const CASE cases[] = {
        {"$_DFF_P_", "", "+---"},
        {"$_DFF_N_", "", "!---"},
        {"$_DFFE_PP_", " E=e", "++--"},
        {"$_DFFE_NN_", " E=e", "!!--"},
        {"$_DFF_PP0_", " R=r", "+--!"},  // clears when high: CLRN inverted
        {"$_DFF_NN0_", " R=r", "!--+"},
        {"$_DFFE_PN0P_", " E=e R=r", "++-+"},
        {"$_DFFE_NP0N_", " E=e R=r", "!!-!"},
        {"$_SDFF_PP0_", " R=r", "+-+-"},
        {"$_SDFF_NN0_", " R=r", "!-!-"},
        {"$_SDFFE_PP0P_", " E=e R=r", "+++-"},
        {"$_SDFFE_PN0N_", " R=r E=e", "+!!-"},
        {"$_SDFFCE_PP0N_", " E=e R=r", "+!+-"},
        {"$_SDFFCE_NN0P_", " E=e R=r", "!+!-"},
    };
    for (const CASE& c : cases) {
        const std::string text = std::string(".model m\n.inputs c d e r\n.outputs q\n.subckt ") + c.cell +
                                 " C=c D=d Q=q" + c.ports + "\n.end\n";
        DESIGN_DATA d;
        std::string error;
        ASSERT_TRUE(from_blif(text, &d, &error)) << c.cell << ": " << error;
        CDB_ATOM_NODE* reg = find(d.top(), "q~reg");
        ASSERT_NE(nullptr, reg) << c.cell;
        EXPECT_TRUE(reg->is_ff()) << c.cell;
        EXPECT_EQ("+", usage(reg, CDB_IPORT_D, "d~input")) << c.cell;
        EXPECT_EQ(c.expected, usage(reg, CDB_IPORT_CLK, "c~input") + usage(reg, CDB_IPORT_ENA, "e~input") +
                                  usage(reg, CDB_IPORT_SCLR, "r~input") + usage(reg, CDB_IPORT_CLRN, "r~input"))
            << c.cell;
    }
}

TEST_F(BlifYosys, CellsTheRegisterCannotExpressAreRefused) {
    const std::string unmappable =
        " cannot be loaded, and neither 'dffunmap' nor 'dfflegalize' maps it to the supported registers; change the "
        "design";
    struct CASE {
        std::string subckt;
        std::string error;
    };
    const CASE cases[] = {
        {"$_DFF_PP1_ C=c D=d Q=q R=r",
         "cell '$_DFF_PP1_' (asynchronous set) cannot be loaded; run 'dfflegalize' to the supported registers before "
         "'write_blif'"},
        {"$_DFFE_NN1P_ C=c D=d E=e Q=q R=r",
         "cell '$_DFFE_NN1P_' (asynchronous set) cannot be loaded; run 'dfflegalize' to the supported registers "
         "before 'write_blif'"},
        {"$_SDFF_PP1_ C=c D=d Q=q R=r",
         "cell '$_SDFF_PP1_' (synchronous set) cannot be loaded; run 'dffunmap' before 'write_blif'"},
        {"$_SDFFE_PP1P_ C=c D=d E=e Q=q R=r",
         "cell '$_SDFFE_PP1P_' (synchronous set) cannot be loaded; run 'dffunmap' before 'write_blif'"},
        {"$_SDFFCE_NP1N_ C=c D=d E=e Q=q R=r",
         "cell '$_SDFFCE_NP1N_' (synchronous set) cannot be loaded; run 'dffunmap' before 'write_blif'"},
        {"$_DFFSR_PPP_ C=c D=d Q=q R=r S=e", "cell '$_DFFSR_PPP_' (asynchronous set and reset)" + unmappable},
        {"$_DFFSRE_PPPP_ C=c D=d E=e Q=q R=r S=e", "cell '$_DFFSRE_PPPP_' (asynchronous set and reset)" + unmappable},
        {"$_ALDFF_PP_ AD=r C=c D=d L=e Q=q", "cell '$_ALDFF_PP_' (asynchronous load)" + unmappable},
        {"$_ALDFFE_PPP_ AD=r C=c D=d E=e L=e Q=q", "cell '$_ALDFFE_PPP_' (asynchronous load)" + unmappable},
        {"$_DLATCH_PN0_ D=d E=e Q=q R=r", "cell '$_DLATCH_PN0_' (latch)" + unmappable},
        {"$_DLATCHSR_PPP_ D=d E=e Q=q R=r S=c", "cell '$_DLATCHSR_PPP_' (latch)" + unmappable},
        {"$_SR_PP_ Q=q R=r S=e", "cell '$_SR_PP_' (set-reset latch)" + unmappable},
        {"$_FF_ D=d Q=q", "cell '$_FF_' (register without a clock)" + unmappable},
        // Malformed cells.
        {"$_DFFE_PP_ C=c D=d Q=q", "cell '$_DFFE_PP_' leaves port 'E' unconnected"},
        {"$_DFF_P_ C=c D=d Q=q R=r", "cell '$_DFF_P_' has no port 'R'"},
        {"$_DFF_P_ C=c D=d D=e Q=q", "cell '$_DFF_P_' connects port 'D' twice"},
        {"$_DFF_P_ C=c D Q=q", "cell '$_DFF_P_': malformed connection 'D'"},
        // Anything else keeps the flat-model error.
        {"$_AND_ A=c B=d Y=q", "'.subckt' is not supported; the model must be flat"},
        {"$_DFF_X_ C=c D=d Q=q", "'.subckt' is not supported; the model must be flat"},
        {"$_SDFF_PP0P_ C=c D=d Q=q R=r", "'.subckt' is not supported; the model must be flat"},
    };
    for (const CASE& c : cases) {
        std::istringstream in(".model m\n.inputs c d e r\n.outputs q\n.subckt " + c.subckt + "\n.end\n");
        suite::io::BLIF_MODEL m;
        std::string error;
        EXPECT_FALSE(suite::io::blif_parse(in, "t.blif", &m, &error)) << c.subckt;
        EXPECT_EQ("t.blif:4: " + c.error, error);
    }
}

TEST_F(BlifYosys, ConstantsAndNetsTiedToThemLoadAsConstants) {
    // As Yosys writes them: the three constants, undriven nets buffered from
    // $undef, and (here) a reader before its driver and a chain of two.
    const char* text = ".model m\n.inputs a\n.outputs y z w u\n"
                       ".names $false\n.names $true\n1\n.names $undef\n"
                       ".names a n y\n11 1\n"
                       ".names $undef n\n1 1\n"
                       ".names $true z\n1 1\n"
                       ".names t w\n0 1\n"
                       ".names $true t\n1 1\n"
                       ".names $undef u\n1 1\n.end\n";
    DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(from_blif(text, &d, &error)) << error;
    std::map<std::string, int> cells;
    for (const CDB_ATOM_NODE* a : d.top()->cnodes(CDB_TRAVERSE::FLATTEN))
        if (a->get_kind() == CDB_ATOM_KIND::LCELL) ++cells[a->get_string_hpath()];
    EXPECT_EQ((std::map<std::string, int>{{"y~lut", 1}}), cells);
    EXPECT_EQ(CDB_ATOM_TIE_GND, find(d.top(), "y~lut")->get_input_term_by_type(CDB_IPORT_DATAB, 0)->get_tie());
    const std::map<std::string, CDB_ATOM_TIE> ties{{"z", CDB_ATOM_TIE_VCC}, {"w", CDB_ATOM_TIE_GND}, {"u", CDB_ATOM_TIE_GND}};
    for (const auto& [out, tie] : ties)
        EXPECT_EQ(tie, find(d.top(), out + "~output")->get_input_term_by_type(CDB_IPORT_I, 0)->get_tie()) << out;
}

}  // namespace
