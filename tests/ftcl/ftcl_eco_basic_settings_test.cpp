// The I/O setting and LUT mask edits of the basic ECO edits on a loaded
// design: which atom an edit reaches from a pin, the values it takes and
// refuses, its rows, and that a refused edit changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/tcl/vtcl.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using DELAY = FTCL_ECO_DELAY_CHAIN_TYPE;
using ROW = std::vector<std::string>;

// The small placed design with a bidirectional pin p (both buffers on the
// fourth pad), an input pin n that drives nothing, and an unplaced LUT u.
suite_test::DESIGN_BUILDER settings_design() {
    // The names a, b, x, y, o and r used by the tests come from this base design; what follows
    // adds to it.
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    // Port p has both a data input and an output, so it can be driven and can drive. The chain
    // edits accept such a pin both as input and as output.
    b.bare_atom(CDB_ATOM_KIND::PORT_IN, "p", {CDB_IPORT_D}, {CDB_OPORT_PORTOUT});
    b.atom(CDB_ATOM_KIND::IO_IBUF, "p~input").atom(CDB_ATOM_KIND::IO_OBUF, "p~output");
    // These four connections close a loop through the pad: p feeds p~input, which feeds DATAC of
    // y, whose output feeds p~output, which drives p. The DATAC connection is also what gives y a
    // third input for the mask tests.
    b.connect("p", CDB_OPORT_PORTOUT, 0, "p~input", CDB_IPORT_PADIN);
    b.connect("p~output", CDB_OPORT_PADOUT, 0, "p", CDB_IPORT_D);
    b.connect("p~input", CDB_OPORT_O, 0, "y", CDB_IPORT_DATAC);
    b.connect("y", CDB_OPORT_COMBOUT, 0, "p~output", CDB_IPORT_I);
    b.place("p~input", "X1Y0N19").place("p~output", "X1Y0N20");
    // With no buffer connected to n, a search from the pin finds no I/O atom. The strength and
    // chain edits on n are expected to fail for that reason although n is a port.
    b.bare_atom(CDB_ATOM_KIND::PORT_IN, "n", {}, {CDB_OPORT_PORTOUT});
    // One connected input is enough for u to hold a one-input mask. No place call follows, and the
    // test of unplaced LUTs depends on that.
    b.lcell("u").connect("a~input", CDB_OPORT_O, 0, "u", CDB_IPORT_DATAA);
    return b;
}

// The change log is global, so rows of one test would show up in the next. Both parts are emptied
// together because rows() walks logged_tables and looks up each name in the row map.
void reset_log() {
    ftcl_eco_change_log().rows = KTL_HASH_LITE<std::string, std::vector<ROW>>(60);
    ftcl_eco_change_log().logged_tables.clear();
}

// Reads a parameter back through the current interface by atom id. An unset parameter gives "-",
// which keeps it apart from one set to 0; the tests rely on that difference.
std::string param(const CDB_ATOM_NODE* atom, CGA_KIND kind, std::uint32_t number) {
    const std::optional<std::int64_t> v = cga_current_interface()->get(atom->get_id(), kind, number);
    return v ? std::to_string(*v) : "-";
}

// Opens the settings design in a live Tcl session for each test and offers the three things a
// refused edit is checked against: the design state, the change log rows and the errors posted
// since a mark.
class EcoSettingsTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        // The engine settings are global too; assigning a default object keeps values set by an
        // earlier test out of this one.
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        // The package has to be loaded before the first eco command below.
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
        // The design is opened first because the placement database is initialized from its
        // netlist, and eco load_design then works on both.
        open(settings_design());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
        // Done last so that a test counts its rows from zero whatever loading may have logged.
        reset_log();
    }
    // Runs in reverse of SetUp: the unload still needs the interpreter, so the session is dropped
    // after it and before the base class closes the environment.
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        reset_log();
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    // The design with its parameters and masks, as a snapshot holds it.
    static std::string state() {
        // Gives a text that can be compared before and after an edit. The change log is not passed
        // in, which is why the tests compare rows() separately.
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""});
    }
    // The change log's rows in logging order of their tables.
    static std::vector<ROW> rows() {
        // Each table adds its rows in turn, so fixed indices in the tests count from the first
        // table logged, and back() is the last row of the last table.
        std::vector<ROW> out;
        for (const ECO_CHANGE_TABLE& table : ftcl_eco_change_log().logged_tables)
            for (const ROW& row : ftcl_eco_change_log().rows[table.name]) out.push_back(row);
        return out;
    }
    // Errors posted since the mark.
    std::vector<std::string> new_errors() const {
        // Skips the first m_mark texts. The clamp to the list size gives an empty result, not an
        // invalid range, should the list have become shorter than the mark.
        const std::vector<std::string> all = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(m_mark, all.size())), all.end()};
    }
    // Remembers how many errors exist now. Call it right before the edit under test, otherwise
    // new_errors() also returns those of earlier cases.
    void mark() { m_mark = suite_test::message_texts(MSG_POST_TYPE_ERROR).size(); }
    // "eco __legacy_modify_lutmask <value> <count> <node>" as the eco
    // command parses it, handed to the edit.
    bool modify_lutmask(const std::string& value, const std::string& count, const std::string& node) {
        // Builds the words by hand and calls the parser and the edit directly, so the result is
        // the edit's own bool and not the text answer of the eco command.
        std::vector<Tcl_Obj*> words;
        for (const std::string& w : {std::string("eco"), std::string("__legacy_modify_lutmask"), value, count, node}) {
            words.push_back(Tcl_NewStringObj(w.c_str(), -1));
            // A new Tcl object starts with a reference count of zero. Taking a reference keeps it
            // alive through parsing and the edit, and the matching release comes after the edit
            // has returned, when args is no longer used.
            Tcl_IncrRefCount(words.back());
        }
        VTCL_ARGS args;
        bool done = false;
        EXPECT_EQ(TCL_OK, ftcl_process_eco_args(&args, &done, static_cast<int>(words.size()), words.data()));
        const bool ok = FTCL_ECO_BASIC::parse_modify_lutmask(m_tcl->interp(), &args);
        for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
        return ok;
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    // Returns the input count together with the bits, so a comparison tells 0x6 over two inputs
    // from 0x6 over three.
    CDB_LUTMASK mask_of(const std::string& name) const {
        CDB_LUTMASK mask;
        atom(name)->get_parent_netlist()->get_lutmask(atom(name), &mask);
        return mask;
    }
    // Has to stay alive until eco unload_design has run in TearDown.
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    // Number of error texts at the last mark(); 0 means new_errors() returns them all.
    std::size_t m_mark = 0;
};

// Runs the cases on one design with no undo between them, so accepted edits pile up and the order
// of the table matters to the old values and row indices checked at the end. For the bidirectional
// p, strength and chain land on p~input but slew on p~output.
TEST_F(EcoSettingsTest, IoEditsReachThePadOfEachPinKind) {
    enum WHAT { STRENGTH, CHAIN, SLEW };
    struct CASE {
        WHAT what;
        // Either a port name or the name of a buffer; both forms occur in the cases.
        const char* pin;
        const char* value;  // strength name, or the integer
        // Read for CHAIN cases alone; the other two kinds carry INPUT as a filler.
        DELAY type;
        // The atom expected to hold the parameter afterwards, which for a port name is the buffer
        // behind it and not the port.
        const char* atom;  // "" refused
        CGA_KIND kind;
        std::uint32_t parameter;
        const char* error;  // the message of a refusal
    };
    const char* const not_io = "ECO: Cannot change the Current Strength setting on a node that is not an I/O";
    const CASE cases[] = {
        {STRENGTH, "a", "8mA", DELAY::INPUT, "a~input", CGA_KIND::ENUM, 18, ""},
        {STRENGTH, "o", "12mA", DELAY::INPUT, "o~output", CGA_KIND::ENUM, 18, ""},
        {STRENGTH, "p", "2mA", DELAY::INPUT, "p~input", CGA_KIND::ENUM, 18, ""},
        {STRENGTH, "b~input", "16mA", DELAY::INPUT, "b~input", CGA_KIND::ENUM, 18, ""},
        {STRENGTH, "x", "8mA", DELAY::INPUT, "", CGA_KIND::ENUM, 18, not_io},
        {STRENGTH, "n", "8mA", DELAY::INPUT, "", CGA_KIND::ENUM, 18, not_io},  // no buffer behind the pin
        {STRENGTH, "p~output", "8mA", DELAY::INPUT, "", CGA_KIND::ENUM, 18, not_io},  // p's pad is its input buffer
        {CHAIN, "a", "5", DELAY::INPUT, "a~input", CGA_KIND::UINT, 446, ""},
        {CHAIN, "o", "3", DELAY::OUTPUT, "o~output", CGA_KIND::UINT, 430, ""},
        {CHAIN, "p", "2", DELAY::OE, "p~input", CGA_KIND::UINT, 431, ""},
        {CHAIN, "p", "4", DELAY::IO_12_LANE_INPUT_DATA, "p~input", CGA_KIND::UINT, 448, ""},
        {CHAIN, "b", "6", DELAY::IO_12_LANE_INPUT_STROBE, "b~input", CGA_KIND::UINT, 449, ""},
        {CHAIN, "a", "1", DELAY::OUTPUT, "", CGA_KIND::UINT, 430,
         "ECO: Cannot change the Delay Chain setting on a node that is not an output or bidir"},
        {CHAIN, "o", "1", DELAY::INPUT, "", CGA_KIND::UINT, 446,
         "ECO: Cannot change the Delay Chain setting on a node that is not an input or bidir"},
        {CHAIN, "n", "1", DELAY::INPUT, "", CGA_KIND::UINT, 446,
         "ECO: Cannot change the Delay Chain setting on a node that is not an I/O"},
        {SLEW, "o", "2", DELAY::INPUT, "o~output", CGA_KIND::INT, 284, ""},
        {SLEW, "p", "1", DELAY::INPUT, "p~output", CGA_KIND::INT, 284, ""},  // the buffer that drives p
        {SLEW, "o~output", "0", DELAY::INPUT, "o~output", CGA_KIND::INT, 284, ""},
        {SLEW, "a", "1", DELAY::INPUT, "", CGA_KIND::INT, 284,
         "ECO: Cannot change the Slew Rate setting on a node that is not an output or bidir"},
        {SLEW, "r", "1", DELAY::INPUT, "", CGA_KIND::INT, 284,
         "ECO: Cannot change the Slew Rate setting on a node that is not an output or bidir"},
        {SLEW, "zz", "1", DELAY::INPUT, "", CGA_KIND::INT, 284,
         "ECO: Node with name zz cannot be found in the netlist."},
    };
    for (const CASE& c : cases) {
        // Taken anew for each case, since earlier cases have already changed the design.
        const std::string before = state();
        const std::size_t rows_before = rows().size();
        mark();
        bool ok = false;
        switch (c.what) {
            case STRENGTH: ok = FTCL_ECO_BASIC::modify_current_strength(c.pin, c.value); break;
            case CHAIN: ok = FTCL_ECO_BASIC::modify_delay_chain(c.pin, std::stoi(c.value), c.type); break;
            case SLEW: ok = FTCL_ECO_BASIC::modify_slew_rate(c.pin, std::stoi(c.value)); break;
        }
        const std::string label = std::string(c.pin) + " " + c.value;
        // An empty atom name marks a case that must be refused.
        EXPECT_EQ(*c.atom != '\0', ok) << label;
        if (ok) {
            // Shows that the parameter is now set on the expected atom; selected values are
            // compared after the loop.
            EXPECT_NE("-", param(atom(c.atom), c.kind, c.parameter)) << label;
            EXPECT_TRUE(new_errors().empty()) << label;
            // Fatal on failure, because the next check reads the last row.
            ASSERT_EQ(rows_before + 1, rows().size()) << label;
            EXPECT_EQ(c.pin, rows().back().at(1)) << label;  // the pin as typed
        } else {
            // Comparing whole vectors requires exactly one message, so a second error for the same
            // refusal would fail too.
            EXPECT_EQ(std::vector<std::string>{c.error}, new_errors()) << label;
            EXPECT_EQ(before, state()) << label;
            EXPECT_EQ(rows_before, rows().size()) << label;
        }
    }
    EXPECT_EQ("4", param(atom("a~input"), CGA_KIND::ENUM, 18));  // 8mA
    // Slew was set to 2 through pin o and then to 0 through o~output. Reading 0 here shows that
    // both names reach the same atom.
    EXPECT_EQ("0", param(atom("o~output"), CGA_KIND::INT, 284));
    // Only the input chain sets its linked copy.
    EXPECT_EQ("5", param(atom("a~input"), CGA_KIND::UINT, 429));
    // The accepted chain edits on these two atoms were output on o~output, and OE and lane data on
    // p~input; none of them may touch parameter 429.
    EXPECT_EQ("-", param(atom("o~output"), CGA_KIND::UINT, 429));
    EXPECT_EQ("-", param(atom("p~input"), CGA_KIND::UINT, 429));
    const std::vector<ROW> all = rows();
    // Columns are table, name as typed, old value, new value and "Current". Four strength edits
    // were accepted, filling rows 0 to 3, then five chain edits in rows 4 to 8 and three slew
    // edits in rows 9 to 11.
    EXPECT_EQ((ROW{"Current Strength", "a", "", "8mA", "Current"}), all.at(0));
    // The old value shown on a first edit differs by setting: an empty string for strength, 0 for
    // this chain and -1 for slew.
    EXPECT_EQ((ROW{"Input Delay Chain", "a", "0", "5", "Current"}), all.at(4));
    EXPECT_EQ((ROW{"Slew Rate", "o", "-1", "2", "Current"}), all.at(9));
    // The old value 2 is the one written through pin o in row 9.
    EXPECT_EQ((ROW{"Slew Rate", "o~output", "2", "0", "Current"}), all.at(11));
}

// Both bounds are inclusive: 63 and 0 are taken for the input chain while 64 and -1 are refused.
// The output and OE chains stop at 15, so 16 is refused there.
TEST_F(EcoSettingsTest, DelayChainRangesTakeTheirMaximumAndNameBothBoundsBeyond) {
    struct CASE {
        DELAY type;
        const char* pin;
        int value;
        const char* error;  // "" taken
    };
    // The order fixes the final values: on a, 63 is taken, 64 refused, 0 taken and -1 refused,
    // which leaves 0.
    const CASE cases[] = {
        {DELAY::INPUT, "a", 63, ""},
        {DELAY::INPUT, "a", 64, "ECO: The specified Input Delay Chain value 64 is invalid. It must be an integer "
                                "ranging from 0 to 63."},
        {DELAY::INPUT, "a", 0, ""},
        {DELAY::INPUT, "a", -1, "ECO: The specified Input Delay Chain value -1 is invalid. It must be an integer "
                                "ranging from 0 to 63."},
        {DELAY::OUTPUT, "o", 15, ""},
        {DELAY::OUTPUT, "o", 16, "ECO: The specified Output Delay Chain value 16 is invalid. It must be an integer "
                                 "ranging from 0 to 15."},
        {DELAY::OE, "p", 16, "ECO: The specified OE Delay Chain value 16 is invalid. It must be an integer ranging "
                             "from 0 to 15."},
        {DELAY::IO_12_LANE_INPUT_STROBE, "p", 64, "ECO: The specified IO_12_LANE Input Strobe Delay Chain value 64 "
                                                  "is invalid. It must be an integer ranging from 0 to 63."},
    };
    for (const CASE& c : cases) {
        const std::string before = state();
        mark();
        EXPECT_EQ(*c.error == '\0', FTCL_ECO_BASIC::modify_delay_chain(c.pin, c.value, c.type)) << c.value;
        if (*c.error != '\0') {
            EXPECT_EQ(std::vector<std::string>{c.error}, new_errors());
            EXPECT_EQ(before, state()) << c.value;
        }
    }
    // The last accepted value stands; the refused -1 after it did not replace it.
    EXPECT_EQ("0", param(atom("a~input"), CGA_KIND::UINT, 446));
    EXPECT_EQ("15", param(atom("o~output"), CGA_KIND::UINT, 430));
    // A code outside the table changes nothing and says so in its debug line.
    EXPECT_FALSE(FTCL_ECO_BASIC::modify_delay_chain("a", 1, static_cast<DELAY>(7)));
    // The name lookup has a fallback string for codes it does not know, so its result can be
    // printed for them as well.
    EXPECT_STREQ("UNKNOWN", FTCL_ECO_BASIC::delay_chain_type_to_string(static_cast<DELAY>(7)));
    EXPECT_STREQ("IO_12_LANE_INPUT_STROBE", FTCL_ECO_BASIC::delay_chain_type_to_string(DELAY::IO_12_LANE_INPUT_STROBE));
}

// Repeats three edits with the values already set. The parameter write is skipped, but the
// legalizing step and the log row are not, so a shortcut that returns early on equal values would
// break this.
TEST_F(EcoSettingsTest, EqualValuesStillLegalizeAndRecordARow) {
    ASSERT_TRUE(FTCL_ECO_BASIC::modify_slew_rate("o", 3));
    ASSERT_TRUE(FTCL_ECO_BASIC::modify_current_strength("a", "4mA"));
    ASSERT_TRUE(FTCL_ECO_BASIC::modify_delay_chain("o", 2, DELAY::OE));
    // Forgets the calls of the first three edits, so the counts below cover the repeats alone.
    suite_test::clear_calls();
    EXPECT_TRUE(FTCL_ECO_BASIC::modify_slew_rate("o", 3));
    // Strength names match without regard to case, and the row shows the table's spelling 4mA, not
    // the 4MA typed here.
    EXPECT_TRUE(FTCL_ECO_BASIC::modify_current_strength("a", "4MA"));
    EXPECT_TRUE(FTCL_ECO_BASIC::modify_delay_chain("o", 2, DELAY::OE));
    EXPECT_TRUE(suite_test::calls("VCM::set_atom_parameter").empty());
    // One implement call for each repeated edit, even though no parameter was written.
    EXPECT_EQ(3u, suite_test::calls("VCM::implement").size());
    const std::vector<ROW> all = rows();
    // Three first edits and three repeats, in edit order, so indices 3 to 5 are the repeats with
    // equal old and new values.
    ASSERT_EQ(6u, all.size());
    EXPECT_EQ((ROW{"Slew Rate", "o", "3", "3", "Current"}), all[3]);
    EXPECT_EQ((ROW{"Current Strength", "a", "4mA", "4mA", "Current"}), all[4]);
    EXPECT_EQ((ROW{"OE Delay Chain", "o", "2", "2", "Current"}), all[5]);
}

// Covers two points of refusal: a strength name that is rejected before the VCM is called at all,
// and a setting that is rejected by the atom check and taken back before implement.
TEST_F(EcoSettingsTest, UnknownStrengthsAndFailedLegalityChecksChangeNothing) {
    const std::string before = state();
    suite_test::clear_calls();
    mark();
    for (const char* value : {"9mA", "", "8", "abc"})
        EXPECT_FALSE(FTCL_ECO_BASIC::modify_current_strength("a", value)) << value;
    // One message for each of the four values. The plain number 8 is refused as well, since the
    // unit is part of the name.
    EXPECT_EQ(std::vector<std::string>(4, "ECO: The specified Current Strength value is invalid."), new_errors());
    // Refused before any change: no edit and no rollback.
    EXPECT_TRUE(suite_test::calls("VCM::").empty());
    EXPECT_EQ(before, state());

    // A setting the atom check refuses is taken back with no message; the
    // slew rate was not set before, and is not after.
    mark();
    // Makes the scripted check answer false from here on, for the three different edits that
    // follow.
    suite_test::script_default("CUT_ATOM_LEGALITY::check_atom", false);
    EXPECT_FALSE(FTCL_ECO_BASIC::modify_slew_rate("o", 2));
    EXPECT_FALSE(FTCL_ECO_BASIC::modify_current_strength("o", "8mA"));
    EXPECT_FALSE(FTCL_ECO_BASIC::modify_delay_chain("a", 3, DELAY::INPUT));
    EXPECT_TRUE(new_errors().empty());
    // Still compared with the state from the start of the test, so neither group of refusals left
    // a trace.
    EXPECT_EQ(before, state());
    EXPECT_TRUE(rows().empty());
    // The calls were last cleared at the start of the test, so this holds for the edits of both
    // groups.
    EXPECT_TRUE(suite_test::calls("VCM::implement").empty());
    // The check ran post-fit on the buffer and on the design's family.
    const std::vector<std::string> checks = suite_test::calls("CUT_ATOM_LEGALITY::check_atom");
    // Fatal on failure, because front() on an empty list is undefined.
    ASSERT_FALSE(checks.empty());
    // The first check belongs to the slew edit on pin o and names the buffer o~output, so the pin
    // was resolved before the check ran.
    EXPECT_EQ("CUT_ATOM_LEGALITY::check_atom(o~output, 2, true)", checks.front());
}

// Bit i of a mask is the output for input row i, with A as the lowest bit of i. For A^B rows 1 and
// 2 are set, giving 0x6. For A&B|C over three inputs, A&B is 0x88 and C is 0xF0, giving 0xF8.
TEST_F(EcoSettingsTest, LutMaskValueFormsCountsAndWidths) {
    // x: DATAA and DATAB connected, y: DATAA, DATAB and DATAC.
    struct CASE {
        const char* value;
        // Kept as text so that abc and a number too large for an int can be tried; the refusal
        // quotes it as typed.
        const char* count;
        const char* node;
        // The width read back, which can be below the count asked for: EQ:A^B with count 6 on x
        // ends as a two-input mask.
        std::uint8_t inputs;  // the mask set; 0 refused
        std::uint64_t mask;
        const char* error;
    };
    // A count of n leaves room for 2^n bits, so 0x1FFFF (17 bits) fails for 4 inputs and 0b100 (3
    // bits) for 1. The size is judged by value and not by digits, hence the accepted leading
    // zeros. Mask 0xF0 fits three inputs but depends on C, which x lacks, while 0xEEEE over four
    // inputs is taken because its output ignores C and D. Refused values are quoted in lower case,
    // except that a bad equation is quoted without its EQ: prefix and in its own case.
    const CASE cases[] = {
        {"0b1000", "2", "x", 2, 0x8, ""},
        {"0X6", "2", "x", 2, 0x6, ""},
        {"0xEEEE", "4", "x", 4, 0xEEEE, ""},  // A | B over four inputs
        {"0x00000000000000000006", "2", "x", 2, 0x6, ""},  // leading zeros fit
        {"0b", "3", "x", 3, 0x0, ""},
        {"0x", "3", "x", 3, 0x0, ""},
        {"EQ:A^B", "6", "x", 2, 0x6, ""},
        {"EQ:A&B|C", "3", "y", 3, 0xF8, ""},
        {" 0b1", "1", "x", 0, 0, "ECO: Invalid LUT mask value  0b1"},
        {"eq:A&B", "2", "x", 0, 0, "ECO: Invalid LUT mask value eq:a&b"},
        {"0x1g", "4", "x", 0, 0, "ECO: Invalid LUT mask value 0x1g"},
        {"8", "4", "x", 0, 0, "ECO: Invalid LUT mask value 8"},
        {"0b102", "4", "x", 0, 0, "ECO: Invalid LUT mask value 0b102"},
        {"", "4", "x", 0, 0, "ECO: Invalid LUT mask value "},
        {"EQ:A&", "4", "x", 0, 0, "ECO: Invalid LUT mask value A&"},
        {"0x1FFFF", "4", "x", 0, 0, "ECO: Invalid LUT mask value 0x1ffff"},  // beyond 16 rows
        {"0b100", "1", "x", 0, 0, "ECO: Invalid LUT mask value 0b100"},
        {"0x10000000000000000", "6", "x", 0, 0, "ECO: Invalid LUT mask value 0x10000000000000000"},
        {"0b1000", "0", "x", 0, 0, "ECO: Invalid number of LUT inputs 0. It must be an integer from 1 to 6."},
        {"0b1000", "7", "x", 0, 0, "ECO: Invalid number of LUT inputs 7. It must be an integer from 1 to 6."},
        {"0b1000", "abc", "x", 0, 0, "ECO: Invalid number of LUT inputs abc. It must be an integer from 1 to 6."},
        {"0b1000", "99999999999", "x", 0, 0,
         "ECO: Invalid number of LUT inputs 99999999999. It must be an integer from 1 to 6."},
        {"EQ:A", "7", "x", 0, 0, "ECO: Invalid number of LUT inputs 7. It must be an integer from 1 to 6."},
        {"0xF0", "3", "x", 0, 0, "ECO: Unable to modify lutmask on node x"},  // C is not connected
        {"EQ:D", "4", "y", 0, 0, "ECO: Unable to modify lutmask on node y"},
        {"0x2", "1", "r", 0, 0, "ECO: The specified node r does not have a LUT mask."},
        {"0x2", "1", "zz", 0, 0, "ECO: Node with name zz cannot be found in the netlist."},
    };
    for (const CASE& c : cases) {
        const std::string label = std::string(c.value) + " " + c.count + " " + c.node;
        // Masks accepted earlier stay on x and y, so a refusal is compared with the state just
        // before it and not with the loaded design.
        const std::string before = state();
        const std::size_t rows_before = rows().size();
        mark();
        EXPECT_EQ(c.inputs != 0, modify_lutmask(c.value, c.count, c.node)) << label;
        if (c.inputs != 0) {
            // Compares width and bits together.
            EXPECT_EQ((CDB_LUTMASK{c.inputs, c.mask}), mask_of(c.node)) << label;
            EXPECT_EQ(rows_before + 1, rows().size()) << label;
            EXPECT_TRUE(new_errors().empty()) << label;
        } else {
            EXPECT_EQ(std::vector<std::string>{c.error}, new_errors()) << label;
            EXPECT_EQ(before, state()) << label;
            EXPECT_EQ(rows_before, rows().size()) << label;
        }
    }
}

// Column 2 holds the old mask and column 3 the new one. A mask given as an equation is shown with
// its hex value first and the equation in brackets: A&B is true in row 3 alone, which is bit 3, or
// 0x8.
TEST_F(EcoSettingsTest, LutMaskRowsShowBothMasksAndTheEquation) {
    ASSERT_TRUE(modify_lutmask("0x6", "2", "x"));
    ASSERT_TRUE(modify_lutmask("EQ:A&B", "2", "x"));
    const std::vector<ROW> all = rows();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("x", all[0].at(1));
    EXPECT_EQ("0x6", all[0].at(3));
    // The old mask of the second edit is what the first one wrote.
    EXPECT_EQ("0x6", all[1].at(2));
    EXPECT_EQ("0x8(A&B)", all[1].at(3));
}

// The placed x serves as the control: its edit makes one implement call. The same edit on the
// unplaced u sets the mask and logs a row but leaves that count at one.
TEST_F(EcoSettingsTest, AnUnplacedLutTakesItsMaskWithoutLegalizing) {
    suite_test::clear_calls();
    EXPECT_TRUE(modify_lutmask("0b10", "1", "x"));
    EXPECT_EQ(1u, suite_test::calls("VCM::implement").size());
    EXPECT_TRUE(modify_lutmask("0b10", "1", "u"));
    EXPECT_EQ((CDB_LUTMASK{1, 0x2}), mask_of("u"));
    EXPECT_EQ(1u, suite_test::calls("VCM::implement").size());
    EXPECT_EQ(2u, rows().size());
}

// Goes through the eco command itself, unlike the other tests, which call the edits directly. This
// covers operand parsing, the 0 or 1 answer and the warning that names the failed command.
TEST_F(EcoSettingsTest, LegacyWordsSetThePinsBuffersAndRefuseBadOperands) {
    const std::string before = state();
    struct CASE {
        const char* script;
        const char* message;  // the error, "" none
    };
    // The two slew cases hold operands that are not a valid int. They post no error, so the
    // warning checked below is the sole message expected.
    const CASE refused[] = {
        {"eco __legacy_modify_io_slew_rate o abc", ""},
        {"eco __legacy_modify_io_slew_rate o 99999999999", ""},
        {"eco __legacy_modify_io_delay_chain output a 1",
         "ECO: Cannot change the Delay Chain setting on a node that is not an output or bidir"},
        {"eco __legacy_modify_io_delay_chain input a 64",
         "ECO: The specified Input Delay Chain value 64 is invalid. It must be an integer ranging from 0 to 63."},
        {"eco __legacy_modify_io_current_strength a 9mA", "ECO: The specified Current Strength value is invalid."},
        {"eco __legacy_modify_lutmask 0b1 abc x",
         "ECO: Invalid number of LUT inputs abc. It must be an integer from 1 to 6."},
        {"eco __legacy_modify_lutmask 0xF0 3 x", "ECO: Unable to modify lutmask on node x"},
    };
    for (const CASE& c : refused) {
        mark();
        const suite_test::TCL_RESULT r = m_tcl->eval(c.script);
        // A refused edit is not a Tcl error: the command returns TCL_OK with the result 0, so a
        // script goes on unless it looks at the result.
        EXPECT_EQ(TCL_OK, r.code) << c.script;
        EXPECT_EQ("0", r.result) << c.script;
        EXPECT_EQ(*c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}, new_errors())
            << c.script;
        // This list is not cut at the mark, so the last entry is taken as the one for this
        // command.
        const std::vector<std::string> warnings = suite_test::message_texts(MSG_POST_TYPE_WARNING);
        ASSERT_FALSE(warnings.empty()) << c.script;
        // Searching backwards from position 0 can match there alone, which makes this a test of
        // the prefix.
        EXPECT_EQ(0u, warnings.back().rfind("ECO command failed: __legacy_modify_", 0)) << c.script;
    }
    EXPECT_EQ(before, state());
    EXPECT_TRUE(rows().empty());

    EXPECT_EQ("1", m_tcl->eval("eco __legacy_modify_io_current_strength a 8mA").result);
    EXPECT_EQ("1", m_tcl->eval("eco __legacy_modify_io_slew_rate o 2").result);
    EXPECT_EQ("1", m_tcl->eval("eco __legacy_modify_io_delay_chain input a 63").result);
    EXPECT_EQ("1", m_tcl->eval("eco __legacy_modify_lutmask EQ:A&B 2 x").result);
    // Strength 8mA is stored as enum value 4, the same value the direct edit gives.
    EXPECT_EQ("4", param(atom("a~input"), CGA_KIND::ENUM, 18));
    EXPECT_EQ("2", param(atom("o~output"), CGA_KIND::INT, 284));
    EXPECT_EQ("63", param(atom("a~input"), CGA_KIND::UINT, 446));
    EXPECT_EQ((CDB_LUTMASK{2, 0x8}), mask_of("x"));
    // One row for each of the four accepted commands; the refused ones added none.
    EXPECT_EQ(4u, rows().size());
    // The undo of all four takes the design back, rows included.
    EXPECT_EQ("1", m_tcl->eval("eco undo 0").result);
    // The one undo call with 0 has reverted the four edits together, not just the latest.
    EXPECT_EQ(before, state());
    EXPECT_TRUE(rows().empty());
}

}  // namespace
