// Stand-in pieces of the ECO I/O and LUT-mask edits: the equation parser,
// the LUT-mask queries, the pad test, the current-strength names, the
// delay-chain ranges, the atom legality check and the parameter names.
#include <gtest/gtest.h>

#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_io_pad.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/cut_legality.h"
#include "suite/hdb/acf.h"
#include "suite/sym/dstr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using EcoEditPiecesTest = suite_test::WORLD_TEST;

// A mask is a truth table: bit n is the output when the inputs spell n in binary, with A as the
// lowest digit. B is set in rows 2 and 3, so "B" gives 0xC over two inputs.
TEST_F(EcoEditPiecesTest, EquationsGiveTheTruthTableOverTheInputsNamed) {
    struct CASE {
        const char* equation;
        int inputs;  // 0: refused
        std::uint64_t mask;
    };
    // Kept as a named string because its row stores only the pointer; a temporary would be gone
    // before the loop reads it.
    const std::string too_deep(400, '(');
    // A worked row for precedence: in "A^B&C", A holds in rows 1, 3, 5 and 7 and B&C in rows 6 and
    // 7. The exclusive or leaves rows 1, 3, 5 and 6, which is 0x6A. Reading it as (A^B)&C would
    // leave rows 5 and 6, 0x60.
    const CASE cases[] = {
        {"A", 1, 0x2},
        {"!A", 1, 0x1},
        {"A&B", 2, 0x8},
        {"A | B", 2, 0xE},
        {"A^B", 2, 0x6},
        {"B", 2, 0xC},  // the highest input named sets the count
        {"A&B|C", 3, 0xF8},
        {"A&(B|C)", 3, 0xA8},
        {"A^B&C", 3, 0x6A},   // & binds tighter than ^
        {"A|B^C", 3, 0xBE},   // ^ binds tighter than |
        {"!A&B", 2, 0x4},     // ! binds tightest
        {"!(A&B)", 2, 0x7},
        {"A^B^C^D", 4, 0x6996},
        {"F", 6, 0xFFFFFFFF00000000ull},
        {"A&!A", 1, 0x0},
        {"((A))", 1, 0x2},
        {"", 0, 0},
        {"G", 0, 0},
        {"a&b", 0, 0},
        {"A&", 0, 0},
        {"A B", 0, 0},
        {"(A", 0, 0},
        {"A)", 0, 0},
        {"1", 0, 0},
        {too_deep.c_str(), 0, 0},
    };
    for (const CASE& c : cases) {
        // Starts from a mask that no row expects, so a refused equation can be shown to leave the
        // old mask untouched.
        CDB_LUTMASK mask{5, 0x1234};
        const bool ok = mask.set_equation(c.equation, true);
        EXPECT_EQ(c.inputs != 0, ok) << c.equation;
        if (ok) {
            EXPECT_EQ(c.inputs, mask.inputs) << c.equation;
            EXPECT_EQ(c.mask, mask.mask) << c.equation;
        } else {
            EXPECT_EQ((CDB_LUTMASK{5, 0x1234}), mask) << c.equation;
        }
    }
    // Without fitting, the mask spans six inputs.
    CDB_LUTMASK six;
    // A is set in every odd row, so over all 64 rows the mask is 0xAA repeated; fitted to its
    // inputs, the same equation gave one input and 0x2.
    ASSERT_TRUE(six.set_equation("A", false));
    EXPECT_EQ((CDB_LUTMASK{6, 0xAAAAAAAAAAAAAAAAull}), six);
    // Deep but bounded nesting and long negation chains parse.
    CDB_LUTMASK deep;
    EXPECT_TRUE(deep.set_equation(std::string(100, '(') + "A" + std::string(100, ')'), true));
    // An even number of negations cancels out, so the result is plain A again. The mask is reused,
    // and the comparison below judges this second equation only.
    EXPECT_TRUE(deep.set_equation(std::string(100, '!') + "A", true));
    EXPECT_EQ((CDB_LUTMASK{1, 0x2}), deep);
}

TEST_F(EcoEditPiecesTest, LutMaskQueriesAskOnlyForTheInputsTheMaskUses) {
    DESIGN_BUILDER b;
    b.io_in("x").lcell("l").logic_module("m").ff("r");
    // Of the cell's inputs only DATAB gets a source and DATAC a tie; the others stay open. The
    // rows below choose by mask which of them matter.
    b.connect("x~input", CDB_OPORT_O, 0, "l", CDB_IPORT_DATAB);
    b.tie("l", CDB_IPORT_DATAC, 0, CDB_ATOM_TIE_VCC);
    DESIGN d = b.build();
    CDB_ATOM_NODE* l = d.atom("l");
    struct CASE {
        std::uint8_t inputs;
        std::uint64_t mask;
        bool connected;
    };
    // An input counts only if flipping it changes the output. 0xCCCC over four inputs repeats
    // 1100, which depends on B alone, so the open A and D do not matter; 0xFF00 depends on D alone
    // and fails.
    const CASE cases[] = {
        {2, 0xC, true},            // B
        {3, 0xF0, true},           // C: tied
        {2, 0xA, false},           // A: no source
        {4, 0xFF00, false},        // D: no terminal driven
        {4, 0xCCCC, true},         // B over four inputs: D, C, A unused
        {6, 0xFFFFFFFF00000000ull, false},  // F
        {0, 0, true},
    };
    for (const CASE& c : cases) {
        d.top()->set_lutmask(l, CDB_LUTMASK{c.inputs, c.mask});
        EXPECT_EQ(c.connected, CUT_LCELL_UTIL::all_lutmask_inputs_connected(l)) << std::hex << c.mask;
        EXPECT_EQ((CDB_LUTMASK{c.inputs, c.mask}), CUT_LCELL_UTIL::get_lutmask(l));
        // This is the count stored with the mask, not the number of inputs that matter: 0xCCCC
        // reports 4 although only B is used.
        EXPECT_EQ(c.inputs, CUT_LCELL_UTIL::get_num_lut_inputs(l));
    }
    // A register has no mask and so depends on nothing.
    EXPECT_EQ(CDB_LUTMASK{}, CUT_LCELL_UTIL::get_lutmask(d.atom("r")));
    EXPECT_TRUE(CUT_LCELL_UTIL::all_lutmask_inputs_connected(d.atom("r")));
    EXPECT_EQ(CDB_LUTMASK{}, CUT_LCELL_UTIL::get_lutmask(nullptr));
}

TEST_F(EcoEditPiecesTest, PinBuffersStandForTheirPadsAndAnswerAsTheirPins) {
    DESIGN_BUILDER b;
    b.io_in("i").io_out("o");
    // A bidirectional pin with both buffers, and a pad atom driven by an
    // output buffer.
    b.bare_atom(CDB_ATOM_KIND::PORT_IN, "b", {CDB_IPORT_D}, {CDB_OPORT_PORTOUT});
    // The pin b is wired by hand in both directions: its PORTOUT feeds the input buffer's PADIN,
    // and the output buffer's PADOUT drives its D. Having both is what makes the pad
    // bidirectional.
    b.atom(CDB_ATOM_KIND::IO_IBUF, "b~input").atom(CDB_ATOM_KIND::IO_OBUF, "b~output");
    b.connect("b", CDB_OPORT_PORTOUT, 0, "b~input", CDB_IPORT_PADIN);
    b.connect("b~output", CDB_OPORT_PADOUT, 0, "b", CDB_IPORT_D);
    b.atom(CDB_ATOM_KIND::IO_PAD, "p").atom(CDB_ATOM_KIND::IO_OBUF, "p~output");
    b.connect("p~output", CDB_OPORT_PADOUT, 0, "p", CDB_IPORT_PADIN);
    // A buffer without its pin.
    b.atom(CDB_ATOM_KIND::IO_IBUF, "loose");
    DESIGN d = b.build();
    struct CASE {
        const char* atom;
        const char* pin;  // "" none
        bool pad, input, output, bidir;
        const char* output_buffer;  // "" none
    };
    // A pad with two buffers is represented by its input buffer alone: b~output answers false
    // throughout and has no pin, so a walk over the atoms meets the pad once. A pin atom such as i
    // is not a pad either, while the pad atom p is one without having a separate pin.
    const CASE cases[] = {
        {"i~input", "i", true, true, false, false, ""},
        {"o~output", "o", true, false, true, false, "o~output"},
        {"b~input", "b", true, false, false, true, "b~output"},
        {"b~output", "", false, false, false, false, ""},
        {"p", "", true, false, true, false, "p~output"},
        {"loose", "", false, false, false, false, ""},
        {"i", "", false, false, false, false, ""},
    };
    for (const CASE& c : cases) {
        const CDB_ATOM_NODE* atom = d.atom(c.atom);
        EXPECT_EQ(*c.pin ? d.atom(c.pin) : nullptr, cdb_pad_pin(atom)) << c.atom;
        EXPECT_EQ(c.pad, cdb_atom_is_pad(atom)) << c.atom;
        EXPECT_EQ(c.input, cdb_pad_is_input(atom)) << c.atom;
        EXPECT_EQ(c.output, cdb_pad_is_output(atom)) << c.atom;
        EXPECT_EQ(c.bidir, cdb_pad_is_bidir(atom)) << c.atom;
        EXPECT_EQ(*c.output_buffer ? d.atom(c.output_buffer) : nullptr, cdb_pad_output_buffer(atom)) << c.atom;
    }
    // The kind tests stay as they were.
    EXPECT_FALSE(d.atom("i~input")->is_io_pad());
    EXPECT_TRUE(d.atom("b~output")->is_output());
}

TEST_F(EcoEditPiecesTest, CurrentStrengthNamesRangesLegalityAndParameterNames) {
    EXPECT_TRUE(dstr_exists_dev_current_strength_enum_by_string("8mA"));
    EXPECT_TRUE(dstr_exists_dev_current_strength_enum_by_string("MAXIMUM CURRENT"));
    for (const char* bad : {"", "8", "8 mA", "9mA", "mA"})
        EXPECT_FALSE(dstr_exists_dev_current_strength_enum_by_string(bad)) << bad;
    EXPECT_FALSE(dstr_exists_dev_current_strength_enum_by_string(nullptr));
    // The lookup ignores case, and the user string comes back in its own spelling. Blanks do
    // count, as the refused "8 mA" shows.
    const DEV_CURRENT_STRENGTH_ENUM s = dstr_get_dev_current_strength_enum_by_string("16MA");
    EXPECT_STREQ("16mA", dstr_get_user_string(s));
    EXPECT_EQ(DEV_CURRENT_STRENGTH_INVALID, dstr_get_dev_current_strength_enum_by_string("x"));
    EXPECT_STREQ("", dstr_get_user_string(DEV_CURRENT_STRENGTH_INVALID));
    EXPECT_STREQ("", dstr_get_user_string(static_cast<DEV_CURRENT_STRENGTH_ENUM>(10)));

    struct RANGE {
        int family, variable;
        bool known;
        int min, max;
    };
    for (const RANGE& r : {RANGE{72, 1139, true, 0, 63}, RANGE{72, 1140, true, 0, 15}, RANGE{72, 1141, true, 0, 15},
                           RANGE{72, 1142, false, -1, -1}, RANGE{48, 1139, false, -1, -1}}) {
        // Both start at -1, so the rows expecting -1 show that an unknown variable or family
        // leaves the outputs untouched.
        int min = -1;
        int max = -1;
        EXPECT_EQ(r.known, acf_get_integer_range_for_variable(r.family, r.variable, &min, &max)) << r.variable;
        EXPECT_EQ(r.min, min);
        EXPECT_EQ(r.max, max);
    }

    DESIGN d = DESIGN_BUILDER().io_out("o").build();
    suite_test::clear_calls();
    CUT_ATOM_LEGALITY legality(static_cast<DEV_FAMILY_ENUM>(48), 20);
    EXPECT_TRUE(legality.check_atom(d.atom("o~output"), 2));
    legality.set_post_fit_mode(true);
    // Queues one answer for the next check, which would otherwise pass as the first did. The mode
    // set before it shows up as the last value in the log.
    suite_test::script("CUT_ATOM_LEGALITY::check_atom", {false});
    EXPECT_FALSE(legality.check_atom(d.atom("o~output"), 2));
    EXPECT_EQ((std::vector<std::string>{"CUT_ATOM_LEGALITY(48, 20)",
                                        "CUT_ATOM_LEGALITY::check_atom(o~output, 2, false)",
                                        "CUT_ATOM_LEGALITY::check_atom(o~output, 2, true)"}),
              suite_test::calls("CUT_ATOM_LEGALITY"));

    struct NAME {
        CGA_KIND kind;
        std::uint32_t number;
        const char* name;
    };
    for (const NAME& n : {NAME{CGA_KIND::ENUM, 18, "CURRENT_STRENGTH"}, NAME{CGA_KIND::INT, 284, "SLEW_RATE"},
                          NAME{CGA_KIND::UINT, 446, "INPUT_DELAY_CHAIN"},
                          NAME{CGA_KIND::UINT, 429, "INPUT_DELAY_CHAIN_LINKED"},
                          NAME{CGA_KIND::UINT, 430, "OUTPUT_DELAY_CHAIN"}, NAME{CGA_KIND::UINT, 431, "OE_DELAY_CHAIN"},
                          NAME{CGA_KIND::UINT, 448, "IO_12_LANE_INPUT_DATA_DELAY_CHAIN"},
                          NAME{CGA_KIND::UINT, 449, "IO_12_LANE_INPUT_STROBE_DELAY_CHAIN"}}) {
        // Goes both ways: kind and number give the name, and the name alone finds the number
        // again.
        EXPECT_EQ(n.name, cga_vocabulary_label(n.kind, n.number));
        CGA_PARAMETER_ENTRY entry{};
        ASSERT_TRUE(cga_vocabulary_lookup(n.name, &entry)) << n.name;
        EXPECT_EQ(n.number, entry.number);
    }
}

}  // namespace
