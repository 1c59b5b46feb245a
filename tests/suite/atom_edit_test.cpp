// Netlist edits that register duplication, early retiming and resynthesis
// share: the atom-modification utility's copies, reconnections, deletions
// and batches; input slots and terminal destruction; the
// atom-modification rules; and the cycle simulator that shows an edit left
// the design's behaviour alone.
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/cycle_sim.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using LIST = std::vector<std::string>;

// Pins x, y, clk in and o, p out; a = x & y feeds register r (clocked by
// clk), which drives o and, through b = !r, p.
DESIGN_BUILDER two_output_design() {
    // A mask bit is indexed by the input values, with DATAA as the lowest bit. 0x8 sets only bit 3
    // (both inputs 1), so top|a is an AND; 0x1 sets only bit 0, so top|b gives 1 just when its
    // input is 0.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("top|x").io_in("top|y").io_in("top|clk").io_out("top|o").io_out("top|p");
    b.lcell("top|a", 0x8).lcell("top|b", 0x1).ff("top|r");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|y~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAB)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|o~output", CDB_IPORT_I)
        .connect("top|r", CDB_OPORT_Q, 0, "top|b", CDB_IPORT_DATAA)
        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|p~output", CDB_IPORT_I);
    return b;
}

// Fixture for the edits. Each test calls open() with its design before it uses atom(), which looks
// the name up in the design that is open at that moment.
class AtomEditTest : public suite_test::FIT_ENV_TEST {
protected:
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    // The caller owns the utility through the returned pointer. The 7 is the algorithm number and
    // comes back in the constructor's journal entry, which the batch test compares.
    std::unique_ptr<AMM_ATOM_MOD_UTILITY> utility() {
        return std::unique_ptr<AMM_ATOM_MOD_UTILITY>(m_env->create_atom_mod_utility_for_algorithm(7, nullptr));
    }
};

TEST_F(AtomEditTest, DuplicateTakesTheSameInputsAndDrivesNothing) {
    // The tie on ENA and the inverted clock below give the copy something to lose: with default
    // ties and inversions the port comparison would pass even if neither were copied.
    open(two_output_design().tie("top|r", CDB_IPORT_ENA, 0, CDB_ATOM_TIE_VCC));
    CDB_ATOM_NODE* r = atom("top|r");
    r->get_input_term_by_type(CDB_IPORT_CLK, 0)->set_invert(true);
    auto amu = utility();
    CDB_ATOM_NODE* copy = nullptr;
    ASSERT_TRUE(amu->duplicate_atom(r, copy));
    ASSERT_NE(nullptr, copy);
    // The copy's name is the original path, then ~dup, then the copy's own id, so the expected
    // text can only be built after the duplication.
    EXPECT_EQ("top|r~dup" + std::to_string(copy->get_id()), copy->get_string_hpath());
    EXPECT_EQ(r->get_parent_netlist(), copy->get_parent_netlist());
    EXPECT_EQ(r->get_atom_type(), copy->get_atom_type());
    EXPECT_EQ(CDB_ATOM_UNPLACED, copy->get_location_index());
    // The three ports cover one case each: D is driven by a cell, CLK by a pin and inverted, and
    // ENA is tied to VCC.
    for (const std::uint32_t port : {CDB_IPORT_D, CDB_IPORT_CLK, CDB_IPORT_ENA}) {
        const CDB_ATOM_ITERM* a = r->get_input_term_by_type(port, 0);
        const CDB_ATOM_ITERM* b = copy->get_input_term_by_type(port, 0);
        ASSERT_NE(nullptr, b) << port;
        EXPECT_EQ(a->get_source(), b->get_source()) << port;
        EXPECT_EQ(a->get_tie(), b->get_tie()) << port;
        EXPECT_EQ(a->is_inverted(), b->is_inverted()) << port;
    }
    // Duplication leaves the sinks where they are. Until reconnect_iterm moves some of them, the
    // new register drives nothing.
    EXPECT_FALSE(copy->get_output_term_by_type(CDB_OPORT_Q, 0)->has_fanout(CDB_TRAVERSE::FLATTEN));

    // A logic cell's copy keeps the mask; boxes, ports and removed atoms
    // cannot be copied.
    CDB_ATOM_NODE* cell = nullptr;
    ASSERT_TRUE(amu->duplicate_atom(atom("top|a"), cell));
    CDB_LUTMASK mask;
    ASSERT_TRUE(cell->get_parent_netlist()->get_lutmask(cell, &mask));
    EXPECT_EQ(0x8u, mask.mask);
    // It starts as a non-null pointer on purpose, so that the null check after the refused call
    // shows the output argument was overwritten and not merely left alone.
    CDB_ATOM_NODE* none = copy;
    EXPECT_FALSE(amu->duplicate_atom(atom("top|x"), none));
    EXPECT_EQ(nullptr, none);
    // The deleted cell's object stays readable: it is passed to duplicate_atom again, and its path
    // is read for the expected journal.
    ASSERT_TRUE(amu->delete_atom(cell));
    EXPECT_FALSE(amu->duplicate_atom(cell, none));
    // The journal lists refused duplications too, with null in place of the copy's name, so two
    // successes and two refusals make four entries in call order.
    EXPECT_EQ((LIST{"AMM_ATOM_MOD_UTILITY::duplicate_atom(top|r, top|r~dup" + std::to_string(copy->get_id()) + ")",
                    "AMM_ATOM_MOD_UTILITY::duplicate_atom(top|a, " + cell->get_string_hpath() + ")",
                    "AMM_ATOM_MOD_UTILITY::duplicate_atom(top|x, null)",
                    "AMM_ATOM_MOD_UTILITY::duplicate_atom(" + cell->get_string_hpath() + ", null)"}),
              suite_test::calls("AMM_ATOM_MOD_UTILITY::duplicate_atom"));
}

TEST_F(AtomEditTest, CopyTakingPartOfTheFanOutKeepsTheOutputs) {
    open(two_output_design());
    // The reference trace must be taken before the first edit, since the simulation reads the
    // netlist as it stands.
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design->top());
    auto amu = utility();
    CDB_ATOM_NODE* copy = nullptr;
    ASSERT_TRUE(amu->duplicate_atom(atom("top|r"), copy));
    CDB_ATOM_ITERM* to_b = m_design->iterm("top|b", CDB_IPORT_DATAA);
    // Moves one sink from r to the copy. Both registers have the same D and clock, hence the same
    // value in each cycle, so top|b sees no change.
    amu->reconnect_iterm(to_b, copy->get_output_term_by_type(CDB_OPORT_Q, 0));
    EXPECT_EQ(copy, to_b->get_source()->get_node());
    // The utility records the terminals it rewires, with the latest at the back of the list.
    EXPECT_EQ(to_b, amu->get_modified_iterms().back());
    // r drove top|o and top|b; with top|b moved away one sink is left, so the fan-out is below 2.
    EXPECT_TRUE(atom("top|r")->get_output_term_by_type(CDB_OPORT_Q, 0)->has_fanout_less_than(2, CDB_TRAVERSE::LOCAL));
    // An empty string means the two traces are equal.
    EXPECT_EQ("", suite_test::trace_difference(before, suite_test::simulate_cycles(m_design->top())));
}

TEST_F(AtomEditTest, BatchedRemovalsWaitForTheFlush) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a").lcell("top|b").lcell("top|c").connect(
        "top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA));
    auto amu = utility();
    // The argument says whether the bracket closes: false opens a batch, true ends it.
    amu->batch_bracket(false);
    EXPECT_TRUE(amu->in_batch());
    // The second argument asks for a deferred removal. The call returns true once the atom is
    // queued, although the atom is still linked.
    EXPECT_TRUE(amu->remove_atom(atom("top|a"), true));
    EXPECT_TRUE(amu->remove_atom(atom("top|a"), true));  // queued once
    EXPECT_TRUE(amu->remove_atom(atom("top|b"), true));
    EXPECT_TRUE(atom("top|a")->is_linked());
    // Three deferred calls leave two entries, because the second request for top|a adds nothing.
    EXPECT_EQ(2u, amu->get_pending_removals().size());
    EXPECT_TRUE(amu->remove_atom(atom("top|c"), false));  // at once
    EXPECT_FALSE(atom("top|c")->is_linked());
    // Returns how many atoms it took out, here top|a and top|b. top|c had already gone directly,
    // although the batch was open.
    EXPECT_EQ(2u, amu->flush());
    EXPECT_FALSE(atom("top|a")->is_linked());
    EXPECT_FALSE(atom("top|b")->is_linked());
    // The removed terminal can still be looked up, but it no longer points at the output of top|a.
    EXPECT_EQ(nullptr, m_design->iterm("top|b", CDB_IPORT_DATAA)->get_source());
    amu->batch_bracket(true);
    EXPECT_FALSE(amu->in_batch());
    EXPECT_FALSE(amu->remove_atom(atom("top|a"), true));  // already out
    // Only one flush is expected: closing the batch with an empty queue adds no entry of its own.
    // The last removal is listed although it returned false.
    EXPECT_EQ((LIST{"AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(7)", "AMM_ATOM_MOD_UTILITY::batch_bracket(false)",
                    "AMM_ATOM_MOD_UTILITY::remove_atom(top|a, true)",
                    "AMM_ATOM_MOD_UTILITY::remove_atom(top|a, true)", "AMM_ATOM_MOD_UTILITY::remove_atom(top|b, true)",
                    "AMM_ATOM_MOD_UTILITY::remove_atom(top|c, false)", "AMM_ATOM_MOD_UTILITY::flush() -> 2",
                    "AMM_ATOM_MOD_UTILITY::batch_bracket(true)", "AMM_ATOM_MOD_UTILITY::remove_atom(top|a, true)"}),
              suite_test::calls("AMM_ATOM_MOD_UTILITY::"));
}

TEST_F(AtomEditTest, ClosingABatchFlushesWhatIsQueued) {
    open(DESIGN_BUILDER("duskar_t1").lcell("top|a"));
    auto amu = utility();
    // Two opens make a depth of 2. The first close flushes at once and does not wait for the
    // outermost one, so a nested user must not count on its removals staying queued after an inner
    // close.
    amu->batch_bracket(false);
    amu->batch_bracket(false);
    amu->remove_atom(atom("top|a"), true);
    amu->batch_bracket(true);
    EXPECT_FALSE(atom("top|a")->is_linked());
    EXPECT_TRUE(amu->get_pending_removals().empty());
    // This brings the depth back to 0, so the next close has no matching open and raises the
    // internal error.
    amu->batch_bracket(true);
    EXPECT_INTERNAL_ERROR(amu->batch_bracket(true), "batch depth");
}

TEST_F(AtomEditTest, ClearedInputSlotAndDestroyedTerminal) {
    // The extra connection gives ENA a real source, so that destroying the terminal has something
    // to disconnect.
    open(two_output_design().connect("top|y~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_ENA));
    CDB_ATOM_NODE* r = atom("top|r");
    CDB_ATOM_ITERM* ena = r->get_input_term_by_type(CDB_IPORT_ENA, 0);
    // The slot is the terminal's position among all ordered inputs of the atom, whereas the
    // literal index counts within one port. ENA is the sole terminal of its port here, so its
    // literal index is 0 while its slot is not.
    const std::size_t slot = ena->get_port_index();
    ASSERT_LT(slot, r->get_ordered_input_count());
    EXPECT_EQ(ena, r->get_iterm_in_slot(slot));
    EXPECT_EQ(0, ena->get_literal_index());  // not the slot
    EXPECT_NE(0u, slot);

    const std::size_t count = r->get_ordered_input_count();
    // Storing null empties the slot without closing the gap. The input count stays the same, so
    // the slot numbers of the other inputs remain valid.
    r->set_ordered_input_term(nullptr, slot);
    EXPECT_EQ(count, r->get_ordered_input_count());
    EXPECT_EQ(nullptr, r->get_input_term_by_type(CDB_IPORT_ENA, 0));
    // A terminal that holds no slot reports the input count as its index, one past the last valid
    // slot. Check it against the count before using it as a slot number.
    EXPECT_EQ(count, ena->get_port_index());
    // Destroying marks the terminal and cuts its source, but the object can still be asked about
    // its state afterwards. Walking the atom's inputs no longer yields it.
    CDB_ATOM_FACTORY::destroy_iterm(ena);
    EXPECT_TRUE(ena->is_destroyed());
    EXPECT_EQ(nullptr, ena->get_source());
    for (const CDB_ATOM_ITERM* t : r->citerms()) EXPECT_NE(ena, t);
    // Valid slots run from 0 to count - 1, so count itself is the first index refused.
    EXPECT_INTERNAL_ERROR(r->set_ordered_input_term(nullptr, count), "index < get_ordered_input_count()");

    // Destroying a terminal that still holds its slot empties the slot.
    CDB_ATOM_ITERM* d = r->get_input_term_by_type(CDB_IPORT_D, 0);
    CDB_ATOM_FACTORY::destroy_iterm(d);
    EXPECT_EQ(nullptr, r->get_input_term_by_type(CDB_IPORT_D, 0));
    // That D input was the one sink of top|a, so destroying it must also remove it from the
    // driver's fan-out list.
    EXPECT_FALSE(m_design->oterm("top|a", CDB_OPORT_COMBOUT)->has_fanout(CDB_TRAVERSE::LOCAL));
}

TEST_F(AtomEditTest, FanOutCountedAcrossTheHierarchy) {
    open(DESIGN_BUILDER("duskar_t1")
             .box("top|sub", {{"i", true}})
             .ff("top|r")
             .ff("top|sub|t")
             .ff("top|sub|u")
             .connect("top|r", CDB_OPORT_Q, 0, "top|sub", 20, 0)
             .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|t", CDB_IPORT_D)
             .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|u", CDB_IPORT_D));
    // The same output is counted in two ways. LOCAL stops at the box pin and finds one sink;
    // FLATTEN goes through the box port and finds the two D inputs of t and u.
    const CDB_ATOM_OTERM* q = m_design->oterm("top|r", CDB_OPORT_Q);
    struct ROW {
        std::size_t n;
        CDB_TRAVERSE traverse;
        bool less;
    };
    // The comparison is strict: one local sink is not less than 1 but is less than 2, and two
    // flattened sinks are not less than 2 but are less than 3. No count is less than 0, so n = 0
    // gives false.
    for (const ROW& row : {ROW{1, CDB_TRAVERSE::LOCAL, false}, ROW{2, CDB_TRAVERSE::LOCAL, true},
                           ROW{2, CDB_TRAVERSE::FLATTEN, false}, ROW{3, CDB_TRAVERSE::FLATTEN, true},
                           ROW{0, CDB_TRAVERSE::FLATTEN, false}})
        EXPECT_EQ(row.less, q->has_fanout_less_than(row.n, row.traverse)) << row.n;
}

TEST_F(AtomEditTest, ClockAndSynchronousClearInputs) {
    open(two_output_design().connect("top|y~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLRN));
    CDB_ATOM_NODE* r = atom("top|r");
    CDB_ATOM_ITERM* clrn = r->get_input_term_by_type(CDB_IPORT_CLRN, 0);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_iterm_clock(r->get_input_term_by_type(CDB_IPORT_CLK, 0)));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_iterm_clock(clrn));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_clear_iterm_sclear(clrn));
    // The port type stays CLRN; the usage set on the terminal is what turns the clear into a
    // synchronous one.
    clrn->set_usage_as(CDB_IPORT_SCLR);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_clear_iterm_sclear(clrn));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_clear_iterm_sclear(r->get_input_term_by_type(CDB_IPORT_D, 0)));
}

// ---- atom-modification rules ----

TEST_F(AtomEditTest, RulesRefuseFromTheDesignAndFromScripts) {
    // The carry connection puts both its ends, top|a and top|c, on a chain. top|d stays without
    // connections or refusals and serves as the cell that may be changed.
    open(two_output_design()
             .lcell("top|c")
             .lcell("top|d")
             .connect("top|a", CDB_OPORT_COUT, 0, "top|c", CDB_IPORT_CIN)
             .assignment("LOCATION", "FF_X1Y1N1", "top|r"));
    ASSERT_TRUE(m_env->get_design()->load_atom_information_which_requires_basic_information_load());
    // Without an operation number the refusal holds for all of them, so reason 5 shows up under 39
    // and 42 alike. The next line ties reason 23 to operation 42 alone.
    suite::atom_mod_rules_config().refuse_atom("top|b", {5});
    suite::atom_mod_rules_config().refuse_atom("top|b", {23}, 42);
    // This refusal belongs to the output terminal, so the queries by atom id below do not report
    // reason 9.
    suite::atom_mod_rules_config().refuse_oterm("top|b.COMBOUT[0]", {9});
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    // Returns the refusal reasons as an integer with one bit per reason, and checks on each query
    // that "allowed" means exactly that no bit is set.
    const auto bits = [&](const std::string& name, int operation) {
        std::bitset<64> reasons;
        const bool allowed = drc->atom_mod_allowed_for_operation(atom(name)->get_id(), operation, nullptr, &reasons);
        EXPECT_EQ(allowed, reasons.none());
        return reasons.to_ullong();
    };
    EXPECT_EQ(1ull << 10, bits("top|r", 41));          // location constraint
    // Operation 39 wants a logic cell and 41 a register. A mismatch adds its own bit (36 or 35) to
    // the other reasons instead of replacing them, so one query reports everything that stands in
    // the way.
    EXPECT_EQ((1ull << 10) | (1ull << 36), bits("top|r", 39));  // not a logic cell
    EXPECT_EQ((1ull << 11) | (1ull << 35), bits("top|a", 41));  // on a carry chain, not a register
    EXPECT_EQ(1ull << 11, bits("top|c", 39));
    EXPECT_EQ((1ull << 1) | (1ull << 35), bits("top|x", 41));
    EXPECT_EQ(1ull << 5, bits("top|b", 39));
    EXPECT_EQ((1ull << 5) | (1ull << 23), bits("top|b", 42));
    // Only bit 37 is of interest for operation 7, so the mask drops other reasons, such as the
    // scripted 5.
    EXPECT_EQ(1ull << 37, bits("top|b", 7) & (1ull << 37));
    std::bitset<64> reasons;
    // No atom of this small design has this id. The answer is a refusal with bit 38 alone, not an
    // error.
    EXPECT_FALSE(drc->atom_mod_allowed_for_operation(987654u, 39, nullptr, &reasons));
    EXPECT_EQ(1ull << 38, reasons.to_ullong());

    // The terminal form adds the terminal's own refusals.
    std::vector<MSG_POST*> messages;
    // The bitset still holds bit 38 from the query before. The exact comparison that follows shows
    // that the call starts from an empty set and does not add to the old one.
    EXPECT_FALSE(drc->atom_mod_allowed_for_operation(m_design->oterm("top|b", CDB_OPORT_COMBOUT), 42, "T", &reasons,
                                                     &messages, true));
    EXPECT_EQ((1ull << 5) | (1ull << 9) | (1ull << 23), reasons.to_ullong());
    // One message for each refusal reason: 5, 9 and 23.
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ("Atom modification 42 is not allowed on top|b.COMBOUT[0]: the atom has a keep assignment",
              messages[0]->get_text());
    EXPECT_EQ("Atom modification 42 is not allowed on top|b.COMBOUT[0]: the atom is marked don't-touch",
              messages[2]->get_text());
    // The caller owns the messages the query appended and has to delete them.
    for (MSG_POST* m : messages) delete m;
    EXPECT_TRUE(drc->atom_mod_allowed_for_operation(m_design->oterm("top|d", CDB_OPORT_COMBOUT), 42));
    // The journal gives the reasons in hexadecimal: bit 5 is 0x20, bit 9 is 0x200 and bit 23 is
    // 0x800000, together 0x800220.
    EXPECT_EQ("FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(top|b.COMBOUT[0], 42, T, true) -> 0x800220",
              suite_test::calls("FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(top|b.COMBOUT").back());

    // A reason added without a text fails here. The count itself lies one past the last reason and
    // gives null.
    for (unsigned bit = 0; bit < FITCC_ATOM_MOD_REASON_COUNT; ++bit)
        EXPECT_NE(nullptr, fitcc_atom_mod_reason_text(bit)) << bit;
    EXPECT_EQ(nullptr, fitcc_atom_mod_reason_text(FITCC_ATOM_MOD_REASON_COUNT));
}

TEST_F(AtomEditTest, RulesRefuseAtomsOfPreservedPartitions) {
    // The false passed for top|keep makes it the preserved partition. top|s lies outside it and
    // shows that the refusal stops at its border.
    open(DESIGN_BUILDER("duskar_t1").box("top|keep", {}, false).ff("top|keep|r").ff("top|s"));
    FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    std::bitset<64> reasons;
    EXPECT_FALSE(drc->atom_mod_allowed_for_operation(atom("top|keep|r")->get_id(), 41, nullptr, &reasons));
    EXPECT_EQ(1ull << 0, reasons.to_ullong());
    EXPECT_TRUE(drc->atom_mod_allowed_for_operation(atom("top|s")->get_id(), 41));
}

// ---- the cycle simulator ----

TEST_F(AtomEditTest, SimulatorRunsLogicAndRegistersFromZero) {
    open(two_output_design());
    // The order of the outputs fixes the columns of each row: character 0 is top|o and character 1
    // is top|p.
    const suite_test::SIM_TRACE trace = suite_test::simulate_cycles(m_design->top(), 40, 7);
    ASSERT_EQ((LIST{"top|o", "top|p"}), trace.outputs);
    ASSERT_EQ(40u, trace.rows.size());
    // r starts at 0 (o = 0, p = !r = 1) and then holds x & y of the cycle before.
    EXPECT_EQ("01", trace.rows[0]);
    bool saw_one = false;
    for (const std::string& row : trace.rows) {
        // o is r and p is its inverse, so the two characters differ in every cycle.
        EXPECT_NE(row[0], row[1]);
        saw_one |= row[0] == '1';
    }
    // Without this, a simulator whose register never left 0 would pass the checks above.
    EXPECT_TRUE(saw_one);
    // Equal arguments must give an equal trace; comparing a design before and after an edit rests
    // on this.
    EXPECT_EQ(trace, suite_test::simulate_cycles(m_design->top(), 40, 7));

    // An edit that changes the function shows.
    CDB_LUTMASK mask;
    // 0x6 sets bits 1 and 2 of the two-input table, so the AND becomes an exclusive OR, which
    // differs from it for every input pair except 0, 0.
    mask.set_value(2, 0x6);
    m_design->top()->set_lutmask(atom("top|a"), mask);
    const std::string difference = suite_test::trace_difference(trace, suite_test::simulate_cycles(m_design->top(), 40, 7));
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // text begins with "cycle ".
    EXPECT_EQ(0u, difference.rfind("cycle ", 0)) << difference;
}

TEST_F(AtomEditTest, SimulatorClearsEnablesAndInvertedClocks) {
    // r: D = x, enabled by y, cleared by c; s: D = r on the inverted clock,
    // so it takes r's new value half a cycle after r's edge.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("top|x").io_in("top|y").io_in("top|c").io_in("top|clk").io_out("top|o").io_out("top|p");
    b.ff("top|r").ff("top|s");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D)
        .connect("top|y~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_ENA)
        .connect("top|c~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLRN)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|s", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|o~output", CDB_IPORT_I)
        .connect("top|s", CDB_OPORT_Q, 0, "top|p~output", CDB_IPORT_I);
    open(b);
    // The inversion is set on the clock terminal of top|s alone, so both registers still share one
    // clock pin but act on opposite edges.
    m_design->iterm("top|s", CDB_IPORT_CLK)->set_invert(true);
    const suite_test::SIM_TRACE base = suite_test::simulate_cycles(m_design->top(), 64, 3);
    // Each control input matters: dropping it changes the outputs.
    for (const std::uint32_t port : {CDB_IPORT_ENA, CDB_IPORT_CLRN}) {
        CDB_ATOM_ITERM* t = m_design->iterm("top|r", port);
        // The source is kept so that the input can be restored at the end of the pass; otherwise
        // the second port would be tested on a design that already lacks the first.
        CDB_ATOM_OTERM* source = t->get_source();
        t->disconnect_from_source();
        EXPECT_NE("", suite_test::trace_difference(base, suite_test::simulate_cycles(m_design->top(), 64, 3))) << port;
        t->set_source(source);
    }
    // With both registers on the same edge, s takes the value r held before it, so p follows half
    // a cycle later than in the base trace.
    m_design->iterm("top|s", CDB_IPORT_CLK)->set_invert(false);
    EXPECT_NE("", suite_test::trace_difference(base, suite_test::simulate_cycles(m_design->top(), 64, 3)));
    m_design->iterm("top|s", CDB_IPORT_CLK)->set_invert(true);
    // With everything put back the base trace returns, so the differences above came from the
    // edits and not from something left behind.
    EXPECT_EQ("", suite_test::trace_difference(base, suite_test::simulate_cycles(m_design->top(), 64, 3)));
}

}  // namespace
