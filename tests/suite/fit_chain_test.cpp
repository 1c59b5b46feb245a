// Chain location propagation: the base walks the chains through the two
// virtual operations of its subclass and spreads the members' constraint.
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

// Chains through COUT -> CIN: a head drives COUT and has no CIN source.
class COUT_CHAIN_OP : public FSAC_CHAIN_LOC_PROPAGATE_OP {
public:
    using FSAC_CHAIN_LOC_PROPAGATE_OP::FSAC_CHAIN_LOC_PROPAGATE_OP;
    // Both virtuals append here, so the list shows the order in which the base asks its questions.
    std::vector<std::string> asked;

    // A head is a logic cell whose COUT feeds something and whose CIN is missing or unconnected.
    // In the chain a -> b -> c, a passes, b fails on its connected CIN, and c and the lone d fail
    // because their COUT feeds nothing.
    bool is_chain_head(CDB_ATOM_NODE* atom) override {
        // Logged before the early return, so refused atoms show up in the list too.
        asked.push_back("head " + atom->get_string_hpath());
        if (!atom->is_lcell()) return false;
        CDB_ATOM_OTERM* out = atom->get_output_term_by_type(CDB_OPORT_COUT, 0);
        CDB_ATOM_ITERM* in = atom->get_input_term_by_type(CDB_IPORT_CIN, 0);
        return out && out->has_fanout(CDB_TRAVERSE::FLATTEN) && (!in || !in->is_connected());
    }
    // Follows only the first fanout of COUT. A missing COUT, or one without fanout, gives null and
    // ends the walk.
    CDB_ATOM_NODE* get_next_in_chain(CDB_ATOM_NODE* atom) override {
        asked.push_back("next " + atom->get_string_hpath());
        CDB_ATOM_OTERM* out = atom->get_output_term_by_type(CDB_OPORT_COUT, 0);
        return out && out->get_first_fanout() ? out->get_first_fanout()->get_node() : nullptr;
    }
};

class FitChainTest : public suite_test::WORLD_TEST {
protected:
    // The environment was made on the design, so it goes first, and both go before the base
    // fixture tears down.
    void TearDown() override {
        m_env.reset();
        m_design.reset();
        WORLD_TEST::TearDown();
    }
    // A chain a -> b -> c and a lone cell d; location assignments as given.
    void open(std::vector<std::pair<std::string, std::string>> locations) {
        DESIGN_BUILDER b("duskar_t1");
        b.lcell("top|a").lcell("top|b").lcell("top|c").lcell("top|d");
        b.connect("top|a", CDB_OPORT_COUT, 0, "top|b", CDB_IPORT_CIN).connect("top|b", CDB_OPORT_COUT, 0, "top|c",
                                                                              CDB_IPORT_CIN);
        // The pairs hold atom then location, while assignment() takes the location before the
        // atom.
        for (const auto& [atom, location] : locations) b.assignment("LOCATION", location, atom);
        m_design = std::make_unique<DESIGN>(b.build());
        m_env = suite_test::make_fitter_env(*m_design, nullptr);
        // Turns the LOCATION assignments into the constraints that work() spreads. A failing
        // ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_env->get_design()->load_atom_information_which_requires_basic_information_load());
    }
    // Gives the locked constraint as text, with "*" added when it was propagated and "none" when
    // the atom has no constraint or no locked one.
    std::string constraint(const char* name) {
        const FMAIN_LOCATION_CONSTRAINT* c =
            m_env->get_design()->get_atom_location_constraint(m_design->atom(name)->get_id());
        const FMAIN_LOCKED_CONSTRAINT* l = c ? c->get_locked_constraint() : nullptr;
        return l ? l->to_string() + (l->propagated ? "*" : "") : "none";
    }
    std::unique_ptr<DESIGN> m_design;
    std::unique_ptr<FITCC_ENV> m_env;
};

TEST_F(FitChainTest, WalksEveryChainFromItsHeadThroughTheVirtuals) {
    open({});
    COUT_CHAIN_OP op(m_env.get());
    suite_test::clear_calls();
    EXPECT_TRUE(op.work());
    // The four atoms are asked about being a head before any chain is walked. Then "next" is asked
    // along a, b and c, and the null answer for c ends the chain.
    EXPECT_EQ((std::vector<std::string>{"head top|a", "head top|b", "head top|c", "head top|d", "next top|a",
                                        "next top|b", "next top|c"}),
              op.asked);
    ASSERT_EQ(1u, op.get_chains().size());
    EXPECT_EQ((std::vector<std::string>{"FSAC_CHAIN_LOC_PROPAGATE_OP::work()",
                                        "FSAC_CHAIN_LOC_PROPAGATE_OP::chain(top|a, top|b, top|c)"}),
              suite_test::calls("FSAC_CHAIN"));
    EXPECT_EQ("none", constraint("top|b"));
}

TEST_F(FitChainTest, MembersWithoutConstraintGetTheConstrainedMembersTile) {
    open({{"top|b", "X1Y2N3"}});
    COUT_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(op.work());
    // The constraint X1Y2N3 of b spreads as X1Y2, without the N3 part, because the members share
    // the tile and not the site. Cell b keeps its own text without "*", and d is outside the
    // chain.
    EXPECT_EQ("X1Y2*", constraint("top|a"));
    EXPECT_EQ("X1Y2N3", constraint("top|b"));
    EXPECT_EQ("X1Y2*", constraint("top|c"));
    EXPECT_EQ("none", constraint("top|d"));
}

TEST_F(FitChainTest, ConflictingMembersLeaveTheChainAloneAndFail) {
    // The tiles X1Y2 and X3Y2 differ, so no single tile suits the chain. b must stay "none", which
    // shows that nothing was spread before the conflict was noticed.
    open({{"top|a", "X1Y2N0"}, {"top|c", "X3Y2N0"}});
    COUT_CHAIN_OP op(m_env.get());
    EXPECT_FALSE(op.work());
    EXPECT_EQ("none", constraint("top|b"));
}

TEST_F(FitChainTest, ALoopEndsAtTheFirstAtomMetAgain) {
    open({});
    // c -> a closes the loop; a stays a head only because the subclass says so.
    class LOOP_OP : public COUT_CHAIN_OP {
    public:
        using COUT_CHAIN_OP::COUT_CHAIN_OP;
        CDB_ATOM_NODE* loop_back = nullptr;
        // Asks the COUT walk first and replaces only the null answer at c. The netlist itself gets
        // no c -> a connection, so a's CIN stays open and a still passes the head test.
        CDB_ATOM_NODE* get_next_in_chain(CDB_ATOM_NODE* atom) override {
            CDB_ATOM_NODE* next = COUT_CHAIN_OP::get_next_in_chain(atom);
            return next ? next : (atom->get_string_hpath() == "top|c" ? loop_back : nullptr);
        }
    } op(m_env.get());
    // Must be set before work(). With loop_back still null, the chain would simply end at c and
    // the loop would not be tested.
    op.loop_back = m_design->atom("top|a");
    EXPECT_TRUE(op.work());
    ASSERT_EQ(1u, op.get_chains().size());
    // Holds a, b and c: meeting a again stops the walk without adding it a second time.
    EXPECT_EQ(3u, op.get_chains()[0].size());
}

}  // namespace
