// Rapid-recompile value classes and the post-route fix-up flow query.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "h/rapid_recompile_sys.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using RapidRecompileTest = suite_test::WORLD_TEST;

// Assigns into a default-constructed hint, so each of the four fields must be carried over by the
// assignment itself.
TEST_F(RapidRecompileTest, PlacerHintKeepsItsFieldsAndCopiesAllFour) {
    RAPID_RECOMPILE_PLACER_HINT hint;
    // The top bit is set, so a gid that passed through a narrower type would come back changed.
    hint.set_gid(0x80000123u);
    hint.set_strength(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high());
    hint.set_box(KTL::BBOX<2, int>(1, 2, 3, 4));
    hint.set_from_pfit_netlist(true);

    RAPID_RECOMPILE_PLACER_HINT copy;
    copy = hint;
    EXPECT_EQ(0x80000123u, copy.gid());
    EXPECT_EQ(0.99f, copy.strength());
    // The extra parentheses are needed: the comma in the template arguments would otherwise split
    // the macro's argument.
    EXPECT_TRUE((copy.box() == KTL::BBOX<2, int>(1, 2, 3, 4)));
    EXPECT_TRUE(copy.from_pfit_netlist());

    // "High" is the float nearest 0.99, short of locked.
    EXPECT_NE(1.0f, RAPID_RECOMPILE_PLACER_HINT::hint_strength_high());
    EXPECT_LT(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high(), RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked());
    EXPECT_EQ(1.0f, RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked());
    // The double is rounded to float before the comparison; 0.99 has no exact binary form, so
    // comparing float with double would fail.
    EXPECT_EQ(static_cast<float>(0.99), RAPID_RECOMPILE_PLACER_HINT::hint_strength_high());
}

TEST_F(RapidRecompileTest, DirectorAnswersItsThirteenFlags) {
    // There is no director until one is made, and callers of instance() can get null.
    EXPECT_EQ(nullptr, RAPID_RECOMPILE_DIRECTOR::instance());
    // Making the director also installs it as the instance, which the next check confirms by
    // address.
    RAPID_RECOMPILE_DIRECTOR& d = suite_test::rapid_recompile().make_director();
    EXPECT_EQ(&d, RAPID_RECOMPILE_DIRECTOR::instance());
    d.set_recompile_trait(RAPID_RECOMPILE_TRAIT_5, true);
    d.set_optimization_enabled(RAPID_RECOMPILE_OP_0, true);
    d.set_optimization_enabled(RAPID_RECOMPILE_OP_6, true);

    RAPID_RECOMPILE_DIRECTOR copy;
    copy = d;
    // Walks every trait and not just the one that was set, so a flag stored in the wrong place or
    // lost in the copy is caught.
    for (int t = 0; t < RAPID_RECOMPILE_NUM_TRAITS; ++t)
        EXPECT_EQ(t == 5, copy.get_recompile_trait(static_cast<RAPID_RECOMPILE_TRAIT_ENUM>(t))) << t;
    for (int o = 0; o < RAPID_RECOMPILE_NUM_OPS; ++o) {
        const auto op = static_cast<RAPID_RECOMPILE_OP_ENUM>(o);
        EXPECT_EQ(o == 0 || o == 6, copy.is_optimization_enabled(op)) << o;
        // Both queries must give the same answer for each operation.
        EXPECT_EQ(copy.is_optimization_enabled(op), copy.get_recompile_needs_optimization(op)) << o;
    }
}

// The constructor takes ints and the getters return 64-bit unsigned values, with sign extension in
// between: -1 becomes 2^64 - 1, and the smallest int, -2^31, becomes 2^64 - 2^31.
TEST_F(RapidRecompileTest, PreservationCountsWidenWithTheirSign) {
    const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS stats(-1, 5);
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), stats.get_num_preserved_routing_elements());
    EXPECT_EQ(5u, stats.get_num_total_routing_elements());
    const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS extremes(std::numeric_limits<int>::max(),
                                                               std::numeric_limits<int>::min());
    EXPECT_EQ(2147483647u, extremes.get_num_preserved_routing_elements());
    EXPECT_EQ(0xFFFFFFFF80000000ull, extremes.get_num_total_routing_elements());
}

// The query is an OR over three others, asked in the order place, bsyn, hold. Each row gives their
// answers, the result and the calls expected, so both the order and the early stop are fixed.
TEST_F(RapidRecompileTest, PostRouteFixupFlowStopsAtTheFirstTrueQuery) {
    const std::string place = "RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow()";
    const std::string bsyn = "RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn()";
    const std::string hold = "RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow()";
    struct CASE {
        bool place, bsyn, hold;
        bool result;
        std::vector<std::string> asked;
    };
    const CASE cases[] = {
        {false, false, false, false, {place, bsyn, hold}},
        {true, true, true, true, {place}},
        {false, true, true, true, {place, bsyn}},
        {false, false, true, true, {place, bsyn, hold}},
    };
    for (const CASE& c : cases) {
        auto& rr = suite_test::rapid_recompile();
        rr.place_fixup_flow = c.place;
        rr.place_fixup_bsyn = c.bsyn;
        rr.hold_fixup_flow = c.hold;
        // The call log must be emptied for each row, or the calls of earlier rows would be counted
        // too.
        suite_test::clear_calls();
        EXPECT_EQ(c.result, RAPID_RECOMPILE_OP::is_post_route_fixup_flow());
        EXPECT_EQ(c.asked, suite_test::calls("RAPID_RECOMPILE_OP::"));
    }
}

}  // namespace
