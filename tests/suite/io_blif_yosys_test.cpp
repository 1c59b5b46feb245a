// BLIF as Yosys writes it: flip-flop cells become registers with their
// controls (those that set to 1 storing their complement), cells the
// register cannot express are refused, and constants fanned out through
// buffers load as constants.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/blif.h"
#include "suite/io/design_json.h"
#include "suite/testkit/cycle_sim.h"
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
        const char* expected;  // CLK ENA SCLR CLRN, then D and the output buffer's input
    };
    // A register that sets to 1 holds the complement: its data and its
    // reader (here the output pin) are inverted, its set clears it.
    const CASE cases[] = {
        {"$_DFF_P_", "", "+---++"},
        {"$_DFF_N_", "", "!---++"},
        {"$_DFFE_PP_", " E=e", "++--++"},
        {"$_DFFE_NN_", " E=e", "!!--++"},
        {"$_DFF_PP0_", " R=r", "+--!++"},  // clears when high: CLRN inverted
        {"$_DFF_NN0_", " R=r", "!--+++"},
        {"$_DFF_PP1_", " R=r", "+--!!!"},
        {"$_DFF_NN1_", " R=r", "!--+!!"},
        {"$_DFFE_PN0P_", " E=e R=r", "++-+++"},
        {"$_DFFE_NP0N_", " E=e R=r", "!!-!++"},
        {"$_DFFE_PN1P_", " E=e R=r", "++-+!!"},
        {"$_DFFE_NP1N_", " E=e R=r", "!!-!!!"},
        {"$_SDFF_PP0_", " R=r", "+-+-++"},
        {"$_SDFF_NN0_", " R=r", "!-!-++"},
        {"$_SDFF_PP1_", " R=r", "+-+-!!"},
        {"$_SDFF_NN1_", " R=r", "!-!-!!"},
        {"$_SDFFE_PP0P_", " E=e R=r", "+++-++"},
        {"$_SDFFE_PN0N_", " R=r E=e", "+!!-++"},
        {"$_SDFFE_PP1P_", " E=e R=r", "+++-!!"},
        {"$_SDFFE_NN1N_", " R=r E=e", "!!!-!!"},
        {"$_SDFFCE_PP0N_", " E=e R=r", "+!+-++"},
        {"$_SDFFCE_NN0P_", " E=e R=r", "!+!-++"},
        {"$_SDFFCE_PN1P_", " E=e R=r", "++!-!!"},
        {"$_SDFFCE_NP1N_", " E=e R=r", "!!+-!!"},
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
        EXPECT_EQ(c.expected, usage(reg, CDB_IPORT_CLK, "c~input") + usage(reg, CDB_IPORT_ENA, "e~input") +
                                  usage(reg, CDB_IPORT_SCLR, "r~input") + usage(reg, CDB_IPORT_CLRN, "r~input") +
                                  usage(reg, CDB_IPORT_D, "d~input") +
                                  usage(find(d.top(), "q~output"), CDB_IPORT_I, "q~reg"))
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
        {"$_DFF_PN1_ D=d Q=q R=r", "cell '$_DFF_PN1_' leaves port 'C' unconnected"},
        {"$_SDFFE_PP1P_ C=c D=d E=e Q=q S=r", "cell '$_SDFFE_PP1P_' has no port 'S'"},
        {"$_DFFE_PP1P_ CLK=c D=d E=e Q=q R=r", "cell '$_DFFE_PP1P_' has no port 'CLK'"},
        // Anything else keeps the flat-model error.
        {"$_AND_ A=c B=d Y=q", "'.subckt' is not supported; the model must be flat"},
        {"$_DFF_X_ C=c D=d Q=q", "'.subckt' is not supported; the model must be flat"},
        {"$_SDFF_PP0P_ C=c D=d Q=q R=r", "'.subckt' is not supported; the model must be flat"},
        {"$_SDFF_PP2_ C=c D=d Q=q R=r", "'.subckt' is not supported; the model must be flat"},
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

// The BLIF's own behaviour, before any complement is stored: covers by their
// truth tables, registers as their cells (a reset gives 0 or 1 as the cell
// says; a register starts at that value, as the loaded one does from 0), in
// the cycle simulator's model: outputs sampled before the rising edge, a
// falling-edge register half a cycle after it, a synchronous reset acting
// whether or not the register is enabled (the reader loads $_SDFFE_ and
// $_SDFFCE_ alike).
class BLIF_REFERENCE {
public:
    explicit BLIF_REFERENCE(const suite::io::BLIF_MODEL& model) : m_model(model) {
        for (std::size_t i = 0; i < model.covers.size(); ++i) {
            m_cover_of[model.covers[i].output] = i;
            std::uint64_t mask = 0;
            std::string ignored;
            suite::io::blif_cover_mask(model.covers[i], &mask, &ignored);
            m_masks.push_back(mask);
        }
        for (std::size_t i = 0; i < model.latches.size(); ++i) {
            m_latch_of[model.latches[i].output] = i;
            m_state.push_back(model.latches[i].reset_to_one);
        }
        m_inputs = model.inputs;
        std::sort(m_inputs.begin(), m_inputs.end());
    }

    // Rows of input values in name order, as suite_test::simulate_vectors takes them.
    suite_test::SIM_TRACE run(const std::vector<std::string>& rows) {
        suite_test::SIM_TRACE trace;
        trace.outputs = m_model.outputs;
        std::sort(trace.outputs.begin(), trace.outputs.end());
        for (const std::string& row : rows) {
            m_values.clear();
            for (std::size_t i = 0; i < m_inputs.size(); ++i) m_values[m_inputs[i]] = row[i] == '1';
            std::string out;
            for (const std::string& o : trace.outputs) out += value(o) ? '1' : '0';
            trace.rows.push_back(out);
            edge(false);
            edge(true);
        }
        return trace;
    }

private:
    bool active(const suite::io::BLIF_CONTROL& c) { return !c.signal.empty() && value(c.signal) != c.active_low; }

    void edge(bool falling) {
        std::vector<std::pair<std::size_t, bool>> next;
        for (std::size_t i = 0; i < m_model.latches.size(); ++i) {
            const suite::io::BLIF_LATCH& l = m_model.latches[i];
            if ((l.type == "fe") != falling) continue;
            bool v = value(l.input);
            if (active(l.async_reset) || active(l.sync_reset)) v = l.reset_to_one;
            else if (!l.enable.signal.empty() && !active(l.enable)) v = m_state[i];
            next.push_back({i, v});
        }
        for (const auto& [i, v] : next) m_state[i] = v;
        // Keep the inputs, recompute the rest.
        std::unordered_map<std::string, bool> inputs;
        for (const std::string& in : m_inputs) inputs[in] = m_values[in];
        m_values = std::move(inputs);
    }

    bool value(const std::string& s) {
        if (auto it = m_values.find(s); it != m_values.end()) return it->second;
        bool v = false;
        if (auto c = m_cover_of.find(s); c != m_cover_of.end()) {
            const suite::io::BLIF_COVER& cover = m_model.covers[c->second];
            unsigned index = 0;
            for (std::size_t k = 0; k < cover.inputs.size(); ++k)
                if (value(cover.inputs[k])) index |= 1u << k;
            v = (m_masks[c->second] >> index) & 1u;
        } else if (auto l = m_latch_of.find(s); l != m_latch_of.end()) {
            const suite::io::BLIF_LATCH& latch = m_model.latches[l->second];
            v = active(latch.async_reset) ? latch.reset_to_one : m_state[l->second];
        }
        m_values[s] = v;
        return v;
    }

    const suite::io::BLIF_MODEL& m_model;
    std::vector<std::string> m_inputs;  // in name order
    std::unordered_map<std::string, std::size_t> m_cover_of, m_latch_of;
    std::vector<std::uint64_t> m_masks;
    std::vector<bool> m_state;
    std::unordered_map<std::string, bool> m_values;  // this half cycle's
};

// Random input rows (inputs in name order); `rare` gives inputs their
// usual value, taken except once in 16 cycles and for the first two (a reset).
std::vector<std::string> input_rows(std::vector<std::string> inputs, unsigned cycles,
                                    const std::map<std::string, char>& rare = {}) {
    std::sort(inputs.begin(), inputs.end());
    std::mt19937 random(7);
    std::vector<std::string> rows;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        std::string row;
        for (const std::string& in : inputs) {
            auto r = rare.find(in);
            if (r == rare.end()) row += (random() & 1u) ? '1' : '0';
            else if (cycle < 2 || random() % 16 == 0) row += r->second == '1' ? '0' : '1';
            else row += r->second;
        }
        rows.push_back(row);
    }
    return rows;
}

// The inverted input terminals of a design, "<atom>.<port>", sorted.
std::string inverted_terminals(CDB_ATOM_NETLIST* top) {
    const std::map<std::uint32_t, std::string> ports{
        {CDB_IPORT_D, "D"},       {CDB_IPORT_CLK, "CLK"},     {CDB_IPORT_ENA, "ENA"},     {CDB_IPORT_SCLR, "SCLR"},
        {CDB_IPORT_CLRN, "CLRN"}, {CDB_IPORT_I, "I"},         {CDB_IPORT_DATAA, "DATAA"}, {CDB_IPORT_DATAB, "DATAB"},
        {CDB_IPORT_DATAC, "DATAC"}, {CDB_IPORT_DATAD, "DATAD"}, {CDB_IPORT_DATAE, "DATAE"}, {CDB_IPORT_DATAF, "DATAF"}};
    std::set<std::string> out;
    for (CDB_ATOM_NODE* a : top->nodes(CDB_TRAVERSE::FLATTEN))
        for (const CDB_ATOM_ITERM* t : a->citerms())
            if (t->is_inverted()) {
                auto p = ports.find(t->get_port_type());
                out.insert(a->get_string_hpath() + "." +
                           (p == ports.end() ? std::to_string(t->get_port_type()) : p->second));
            }
    std::string joined;
    for (const std::string& t : out) joined += (joined.empty() ? "" : " ") + t;
    return joined;
}

TEST_F(BlifYosys, RegistersThatSetToOneBehaveAsTheirCells) {
    struct CASE {
        const char* what;
        const char* outputs;
        const char* body;      // after .model, .inputs c d e r and .outputs
        const char* inverted;  // every inverted terminal: the complement goes no further than needed
    };
    const CASE cases[] = {
        {"an asynchronous clear to 0", "q", ".subckt $_DFF_PP0_ C=c D=d Q=q R=r\n", "q~reg.CLRN"},
        {"an output pin", "q", ".subckt $_DFF_PP1_ C=c D=d Q=q R=r\n", "q~output.I q~reg.CLRN q~reg.D"},
        {"a cover reading it", "y", ".subckt $_SDFF_PN1_ C=c D=d Q=s R=r\n.names s e y\n10 1\n", "s.D s.SCLR"},
        {"a cover reading it on its sixth input", "y",
         ".subckt $_DFF_PN1_ C=c D=e Q=s R=r\n.names c d e r d s y\n1111-1 1\n0----0 1\n", "s.D"},
        {"a register clearing to 0 reading it", "q",
         ".subckt $_DFF_PN1_ C=c D=d Q=s R=r\n.subckt $_DFF_PN0_ C=c D=s Q=q R=r\n", "q~reg.D s.D"},
        {"a register setting to 1 reading it", "q",
         ".subckt $_DFF_PN1_ C=c D=d Q=s R=r\n.subckt $_SDFF_PN1_ C=c D=s Q=q R=e\n",
         "q~output.I q~reg.SCLR s.D"},
        {"registers' controls reading it", "q p",
         ".subckt $_DFF_PN1_ C=c D=d Q=s R=r\n.subckt $_SDFFE_PP0P_ C=c D=e E=s Q=q R=d\n"
         ".subckt $_DFF_PN0_ C=c D=e Q=p R=s\n",
         "p~reg.CLRN q~reg.ENA s.D"},
        {"a loop through a cover that feeds only it", "t",
         ".names t e n\n10 1\n01 1\n.subckt $_SDFF_PP1_ C=c D=n Q=t R=r\n", "t~output.I"},
        {"a loop through a cover read elsewhere too", "t n",
         ".names t e n\n10 1\n01 1\n.subckt $_SDFFE_PP1P_ C=c D=n E=d Q=t R=r\n", "t~output.I t~reg.D"},
        {"a register feeding itself", "q", ".subckt $_DFFE_PP1P_ C=c D=q E=e Q=q R=r\n", "q~output.I q~reg.CLRN"},
        {"a cover feeding two of them", "p q",
         ".names d e n\n11 1\n.subckt $_DFF_PN1_ C=c D=n Q=p R=r\n.subckt $_SDFF_PP1_ C=c D=n Q=q R=r\n",
         "p~output.I p~reg.D q~output.I q~reg.D"},
        {"data from a constant", "q", ".names $false\n.subckt $_DFF_PN1_ C=c D=$false Q=q R=r\n", "q~output.I"},
        {"the falling edge with an enable", "q", ".subckt $_DFFE_NN1P_ C=c D=d E=e Q=q R=r\n",
         "q~output.I q~reg.CLK q~reg.D"},
        {"a synchronous set with an active-low enable", "q", ".subckt $_SDFFE_PP1N_ C=c D=d E=e Q=q R=r\n",
         "q~output.I q~reg.D q~reg.ENA"},
        {"a synchronous set taken when enabled", "q", ".subckt $_SDFFCE_NN1P_ C=c D=d E=e Q=q R=r\n",
         "q~output.I q~reg.CLK q~reg.D q~reg.SCLR"},
        // A latch's initial value is not kept, 1 no more than 0.
        {"a .latch starting at 1", "q", ".latch d q re c 1\n", ""},
    };
    for (const CASE& c : cases) {
        const std::string text =
            std::string(".model m\n.inputs c d e r\n.outputs ") + c.outputs + "\n" + c.body + ".end\n";
        std::istringstream in(text);
        suite::io::BLIF_MODEL model;
        std::string error;
        ASSERT_TRUE(suite::io::blif_parse(in, "t.blif", &model, &error)) << c.what << ": " << error;
        DESIGN_DATA d;
        ASSERT_TRUE(suite::io::blif_build_design(model, "t.blif", &d, &error)) << c.what << ": " << error;
        EXPECT_EQ(c.inverted, inverted_terminals(d.top())) << c.what;
        const std::vector<std::string> rows = input_rows(model.inputs, 200);
        EXPECT_EQ("", suite_test::trace_difference(BLIF_REFERENCE(model).run(rows),
                                                    suite_test::simulate_vectors(d.top(), rows)))
            << c.what;
    }
}

TEST_F(BlifYosys, TheSetRegisterDesignBehavesAsItsBlif) {
    // tests/hosts/yosys/setregs.v as Yosys writes it: an LFSR, a one-hot
    // state machine, a shift register, an accumulator and more, under
    // synchronous and asynchronous sets of both polarities.
    const std::string file = std::string(KORVANE_SOURCE_DIR) + "/tests/hosts/yosys/setregs.blif";
    suite::io::BLIF_MODEL model;
    std::string error;
    ASSERT_TRUE(suite::io::blif_parse_file(file, &model, &error)) << error;
    std::set<std::string> cells;
    std::ifstream text(file);
    for (std::string line; std::getline(text, line);)
        if (line.rfind(".subckt ", 0) == 0) cells.insert(line.substr(8, line.find(' ', 8) - 8));
    for (const char* cell : {"$_DFF_PP1_", "$_DFF_PN1_", "$_DFF_NN1_", "$_DFFE_PN1P_", "$_DFFE_NP1P_", "$_SDFF_PP1_",
                             "$_SDFFE_PP1P_", "$_SDFFE_PN1N_", "$_SDFFCE_PP1P_"})
        EXPECT_EQ(1u, cells.count(cell)) << cell;
    DESIGN_DATA d;
    ASSERT_TRUE(suite::io::blif_build_design(model, file, &d, &error)) << error;

    // Resets held for the first two cycles, then now and again.
    const std::vector<std::string> rows = input_rows(model.inputs, 400, {{"rst", '0'}, {"arst_n", '1'}});
    const suite_test::SIM_TRACE expected = BLIF_REFERENCE(model).run(rows);
    EXPECT_EQ("", suite_test::trace_difference(expected, suite_test::simulate_vectors(d.top(), rows)));
    // The run means something: every output takes both values.
    for (std::size_t k = 0; k < expected.outputs.size(); ++k) {
        std::set<char> seen;
        for (const std::string& row : expected.rows) seen.insert(row[k]);
        EXPECT_EQ(2u, seen.size()) << expected.outputs[k];
    }
}

}  // namespace
