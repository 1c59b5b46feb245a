// Stand-in pieces DSP block merging reads: the MAC utility's merge
// properties, the atom-modification utility's terminal moves, the
// atom-modification rule of operation 39 on MACs and the report table's flush.
#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut_mac.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fsac_regpack.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using DspMergePiecesTest = suite_test::WORLD_TEST;

// Checks the pieces one by one on small designs with MAC atoms: properties kept by
// CUT_MAC_UNIFIED_UTIL, moves of inputs and outputs between two MACs, permission to change an
// atom, and rows reaching the report. The property checks set a value and then also read its
// neighbours, so a value stored under the wrong register or operand is noticed. The move checks
// look at both ends, because a move has to fill the target and also clear the origin.
TEST_F(DspMergePiecesTest, MacUtilityAnswersTheMergeProperties) {
    DESIGN_BUILDER b("duskar_s1");
    b.mac("top|small", 2, {{408, 18}}).mac("top|two", 2, {{408, 18}}).mac("top|wide", 9, {{408, 27}});
    // The only difference between two and small. It raises the usage from 0.5 to 1.0 and makes
    // both chainout properties true.
    b.param("top|two", CGA_KIND::UINT, CGA_UINT_MAC_NUM_MULTIPLIERS, 2);
    b.other_dsp("top|other");
    DESIGN d = b.build();
    CUT_MAC_UNIFIED_UTIL util;
    struct CASE {
        const char* mac;
        double usage;
        bool chainout;
    };
    for (const CASE& c : {CASE{"top|small", 0.5, false}, CASE{"top|two", 1.0, true}, CASE{"top|wide", 1.0, true}}) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(util.get_usage_estimation(d.atom(c.mac)), c.usage);
        EXPECT_EQ(util.can_have_chainout_adder(d.atom(c.mac)), c.chainout);
        EXPECT_EQ(util.can_have_chainout_accum(d.atom(c.mac)), c.chainout);
    }
    EXPECT_TRUE(d.atom("top|other")->is_other_dsp());
    EXPECT_FALSE(d.atom("top|other")->is_mac());
    EXPECT_FALSE(d.atom("top|small")->is_other_dsp());

    // Register k's clock and enable are kept apart from the input register's.
    const CDB_ATOM_NODE* m = d.atom("top|small");
    util.set_input_port_clock(m, 409, 1);
    // The last argument is the register index, and leaving it out means register 0. After these
    // two calls register 0 has clock 1 and register 2 has clock 3, while register 1 was not set
    // and reads 0.
    util.set_input_port_clock(m, 409, 3, 2);
    util.set_input_port_clock_enable(m, 409, 2, 1);
    EXPECT_EQ(util.get_input_port_clock(m, 409), 1);
    EXPECT_EQ(util.get_input_port_clock(m, 409, 0), 1);
    EXPECT_EQ(util.get_input_port_clock(m, 409, 2), 3);
    EXPECT_EQ(util.get_input_port_clock(m, 409, 1), 0);
    // The value set was 2 for register 1. Register 0 must still read 0.
    EXPECT_EQ(util.get_input_port_clock_enable(m, nullptr, 409, 1), 2);
    EXPECT_EQ(util.get_input_port_clock_enable(m, nullptr, 409, 0), 0);
    util.set_operand_sources(m, 1, 3, 4);
    EXPECT_EQ(util.get_operand_sources(m, 1), std::make_pair(3, 4));
    // Operand 0 was not set, so its sources read as zeros and not as those of operand 1.
    EXPECT_EQ(util.get_operand_sources(m, 0), std::make_pair(0, 0));
    EXPECT_EQ(FSAC_RP_UTIL::get_kdsp_input_port_width(&util, m, 408), 18);
    // The MAC has no port 6, so the width is 0. Port 408 answers the 18 it was built with.
    EXPECT_EQ(FSAC_RP_UTIL::get_kdsp_input_port_width(&util, m, 6), 0);

    // Observable outputs: one type per (port, register), none past 24.
    EXPECT_NE(util.get_observable_port_type(408, 0), util.get_observable_port_type(410, 0));
    EXPECT_NE(util.get_observable_port_type(408, 0), util.get_observable_port_type(408, 24));
    // Register 24 is the last one with a type of its own, and 25 already falls outside.
    EXPECT_EQ(util.get_observable_port_type(408, 25), CUT_MAC_NO_PORT);
    EXPECT_EQ(util.get_observable_port_type(6, 0), CUT_MAC_NO_PORT);
}

TEST_F(DspMergePiecesTest, TerminalMovesRewire) {
    DESIGN_BUILDER b("duskar_s1");
    // The target MAC is built without ports, so a move has to create the terminal it fills.
    b.lcell("top|s").lcell("top|t").mac("top|from", 2, {{408, 2}}, {{363, 1}}).mac("top|to", 2, {}).ff("top|r");
    b.connect("top|s", CDB_OPORT_COMBOUT, 0, "top|from", 408, 0);
    b.tie("top|from", 408, 1, CDB_ATOM_TIE_VCC);
    b.connect("top|from", 363, 0, "top|r", CDB_IPORT_D);
    DESIGN d = b.build();
    CDB_ATOM_NODE* from = d.atom("top|from");
    CDB_ATOM_NODE* to = d.atom("top|to");
    // Set before the move, to show that the inversion travels with the connection.
    from->get_input_term_by_type(408, 0)->set_invert(true);
    AMM_ATOM_MOD_UTILITY amu(d.top(), 4, nullptr);

    CDB_ATOM_ITERM* moved = amu.move_iterm(from, 408, 0, to, 410, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->get_source(), d.oterm("top|s", CDB_OPORT_COMBOUT, 0));
    EXPECT_TRUE(moved->is_inverted());
    // The old terminal still exists after the move, but without its source and inversion.
    EXPECT_FALSE(from->get_input_term_by_type(408, 0)->is_connected());
    EXPECT_FALSE(from->get_input_term_by_type(408, 0)->is_inverted());
    // A tie moves as a tie.
    CDB_ATOM_ITERM* tied = amu.move_iterm(from, 408, 1, to, 410, 1);
    ASSERT_NE(tied, nullptr);
    EXPECT_EQ(tied->get_tie(), CDB_ATOM_TIE_VCC);
    // No from-terminal: nothing is made.
    EXPECT_EQ(amu.move_iterm(from, 3043, 5, to, 3364, 5), nullptr);
    // The target must not be left with an empty terminal after a move that failed.
    EXPECT_EQ(to->get_input_term_by_type(3364, 5), nullptr);

    CDB_ATOM_OTERM* out = amu.move_oterm(0, from->get_output_term_by_type(363, 0), to, 364, 0, true);
    ASSERT_NE(out, nullptr);
    // The register's D input now follows the new output, and the old output stays behind without
    // fanout.
    EXPECT_EQ(d.atom("top|r")->get_input_term_by_type(CDB_IPORT_D, 0)->get_source(), out);
    EXPECT_FALSE(from->get_output_term_by_type(363, 0)->has_fanout(CDB_TRAVERSE::LOCAL));
    EXPECT_EQ(amu.move_oterm(0, nullptr, to, 364, 1, false), nullptr);
    // As with inputs, a missing origin must not create a terminal on the target.
    EXPECT_EQ(to->get_output_term_by_type(364, 1), nullptr);
}

TEST_F(DspMergePiecesTest, TakingAnAtomOutAllowsMacsButKeepsTheLogicCellRules) {
    DESIGN_BUILDER b("duskar_s1");
    b.lcell("top|l").ff("top|f").mac("top|m", 2, {{408, 1}}).mac("top|refused", 2, {{408, 1}});
    DESIGN d = b.build();
    auto cmp = suite_test::make_facade(d);
    auto env = suite_test::make_fitter_env(d, cmp.get());
    // Refuses one MAC by name for operation 39. The two MACs are otherwise built alike, so their
    // different answers below come from this entry.
    suite::atom_mod_rules_config().refuse_atom("top|refused", {0}, 39);
    FITCC_ATOM_MOD_DRC* drc = env->get_atom_mod_drc();
    EXPECT_TRUE(drc->atom_mod_allowed_for_operation(d.atom("top|l")->get_id(), 39));
    EXPECT_FALSE(drc->atom_mod_allowed_for_operation(d.atom("top|f")->get_id(), 39));
    EXPECT_TRUE(drc->atom_mod_allowed_for_operation(d.atom("top|m")->get_id(), 39));
    EXPECT_FALSE(drc->atom_mod_allowed_for_operation(d.atom("top|refused")->get_id(), 39));

    std::vector<CDB_ATOM_NODE*> group = {d.atom("top|m"), d.atom("top|refused")};
    // The group contains the MAC refused for operation 39 and still passes: the merge question
    // does not take that refusal into account.
    EXPECT_TRUE(drc->atoms_are_compatible_for_merge(&group, nullptr));
    suite_test::script("FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge", {false});
    // The same group as before, so the changed answer comes from the script alone.
    EXPECT_FALSE(drc->atoms_are_compatible_for_merge(&group, nullptr));
}

TEST_F(DspMergePiecesTest, FlushWritesEachRowOnce) {
    DESIGN_BUILDER b("duskar_s1");
    b.mac("top|a", 2, {}).mac("top|k", 2, {});
    DESIGN d = b.build();
    auto cmp = suite_test::make_facade(d);
    auto env = suite_test::make_fitter_env(d, cmp.get());
    {
        // The block makes the table's destructor run before the report is read. If the row were
        // written at flush() and again on destruction, the count below would be 2.
        FITCC_RDB_TABLE table(env.get());
        FITCC_RDB_NETLIST_MOD row(d.atom("top|a")->get_instance_name(), "MAC", 12, 0, 0);
        table.add_netlist_modification(row);
        table.flush();
        EXPECT_TRUE(table.get_netlist_modifications().empty());
    }
    const RDB_OBJECT* found = cmp->get_rdb_report()->get_current_folder()->find("Netlist Optimizations");
    ASSERT_NE(found, nullptr);
    // Must hold before the static_cast below, which does not check the kind itself.
    ASSERT_EQ(found->get_kind(), RDB_OBJECT::TABLE);
    EXPECT_EQ(static_cast<const RDB_TABLE_OBJECT*>(found)->get_rows().size(), 1u);
}

}  // namespace
