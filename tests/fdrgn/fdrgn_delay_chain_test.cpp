// The delay-chain operation: which kinds a device offers, the steps and how
// they read the user's assignments onto the pads, check them and report,
// the default setting by constraint and orientation, kind names and key
// order, DQS flags and the PLL edge-map clean-up.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg_post.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using KINDS = std::vector<std::uint32_t>;
using STEP = FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP;

constexpr std::uint32_t PLL_IN = CUT_DELAY_CHAIN_PLL_INPUT;
constexpr std::uint32_t PLL_FB = CUT_DELAY_CHAIN_PLL_FEEDBACK;

class FDRGN_DELAY_CHAIN : public suite_test::FIT_ENV_TEST {
protected:
    // Pin i (input, D of register r) and pin o (output, from r), clock clk.
    DESIGN_BUILDER pins(const std::string& part = "duskar_t1") {
        DESIGN_BUILDER b(part);
        b.io_in("i").io_in("clk").io_out("o").ff("r");
        b.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D)
            .connect("clk~input", CDB_OPORT_O, 0, "r", CDB_IPORT_CLK)
            .connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
        return b;
    }

    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    std::uint32_t setting(const std::string& name, std::uint32_t kind) const {
        std::uint32_t v = 0xDEADu;
        cga_current_interface()->get_uint_data(atom(name), kind, &v);
        return v;
    }
    std::optional<bool> paired(const std::string& name, std::uint32_t kind) const {
        bool v = false;
        if (!cga_current_interface()->get_bool_data(atom(name), CUT_ATOM_IO::get_delay_chain_cga_bool_enum(kind), &v))
            return std::nullopt;
        return v;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : suite_test::messages()) out.push_back(std::to_string(m.id) + " " + m.text);
        return out;
    }
    void lock(const std::string& name, int x, int y, int sub) {
        FMAIN_LOCKED_CONSTRAINT c;
        c.source = FMAIN_SOURCE_PREVIOUS_FIT;
        c.x = x;
        c.y = y;
        c.sub = sub;
        m_env->get_design()->get_or_create_atom_location_constraint(atom(name)->get_id())->set_locked_constraint(c);
    }
};

TEST_F(FDRGN_DELAY_CHAIN, KindListsFollowTheDeviceBooleans) {
    struct CASE {
        const char* part;
        KINDS user, automatic, all;
        int family;  // the parameter store is initialised for it
    };
    // Duskar: older input-register chain 15, two pad-to-core chains (13 is
    // automatic too). Brisa: the newer chains 294/296 replace 15, linked
    // output chains 430/431 and linked input chains 446 and 144/145/146
    // (automatic only); no kind 13. Corvel has kind 13 but one
    // pad-to-core chain, so 13 is a user kind only. The PLL pseudo kinds
    // are automatic kinds without device boolean; a kind of both lists
    // stands once, at its place in the user list.
    const CASE cases[] = {
        {"duskar_t1", {12, 13, 14, 15, 16}, {12, 13, 14, 15, PLL_IN, PLL_FB}, {12, 13, 14, 15, 16, PLL_IN, PLL_FB}, 28},
        {"brisa_t1",
         {12, 14, 16, 294, 296},
         {12, 14, 294, 430, 431, 446, 144, 145, 146, PLL_IN, PLL_FB},
         {12, 14, 16, 294, 296, 430, 431, 446, 144, 145, 146, PLL_IN, PLL_FB},
         48},
        {"corvel_s1", {12, 13, 14, 15, 16}, {12, 14, 15, PLL_IN, PLL_FB}, {12, 13, 14, 15, 16, PLL_IN, PLL_FB}, 50},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.part);
        open(pins(c.part));
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        EXPECT_EQ(c.user, op.get_supported_user_chain_types());
        EXPECT_EQ(c.automatic, op.get_supported_auto_chain_types());
        EXPECT_EQ(c.all, op.get_supported_chain_types());
        EXPECT_EQ(c.family, cga_current_interface()->get_family());
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_DELAY_CHAIN, UserStepAppliesAssignmentsAndDefaults) {
    open(pins()
             .delay_chain("i~input", 15, "31")  // at the maximum
             .delay_chain("i~input", 12, "9")   // above 7
             .delay_chain("i~input", 13, "ON")  // boolean
             .delay_chain("i~input", 14, "2")   // not used on an input
             .delay_chain("clk~input", 15, "-3"));
    suite::delay_chain_config().defaults[{12, false}] = 4;
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    suite_test::clear_calls();
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO));

    EXPECT_EQ(31u, setting("i~input", 15));
    EXPECT_EQ(4u, setting("i~input", 12));  // the default, with the paired boolean off
    EXPECT_EQ(std::optional<bool>(false), paired("i~input", 12));
    EXPECT_EQ(1u, setting("i~input", 13));
    EXPECT_EQ(std::optional<bool>(true), paired("i~input", 13));
    EXPECT_EQ(2u, setting("i~input", 14));  // applied; step 3 takes it back
    EXPECT_EQ(4u, setting("clk~input", 12));
    EXPECT_EQ(0u, setting("clk~input", 15));  // a negative value is far above the maximum
    // Unassigned kinds: the default where the pad uses them, untouched elsewhere.
    EXPECT_EQ(0u, setting("o~output", 14));
    EXPECT_EQ(0xDEADu, setting("o~output", 12));
    EXPECT_EQ(0xDEADu, setting("i~input", 16));
    EXPECT_EQ((std::vector<std::string>{
                  "16159 Can't set option Pad to Core 0 on pin i~input to 9 -- legal setting range is from 0 to 7 "
                  "-- changed to the default 4",
                  "16159 Can't set option Pad to Input Register on pin clk~input to -3 -- legal setting range is "
                  "from 0 to 31 -- changed to the default 0"}),
              texts());
    // Every pad is marked modified; applied assignments carry flag 14.
    EXPECT_EQ(3u, m_env->get_modified_atom_ids().size());
    const HDB_OPTION* applied = HDB_OPTION::get_option(atom("i~input")->get_instance_name(), 1263, 0);
    ASSERT_NE(nullptr, applied);
    EXPECT_TRUE(applied->get_assignment()->test_flag(14));

    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO));
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS));
    EXPECT_EQ(0u, setting("i~input", 14));
    EXPECT_EQ(std::optional<bool>(false), paired("i~input", 14));
    EXPECT_EQ("16157 Can't set option TCO Chain to 2 -- option is not used in pin i~input -- changed to 0",
              texts().back());
}

TEST_F(FDRGN_DELAY_CHAIN, OutOfRangeAndUnusedSettingsPerStep) {
    // Settings written straight onto the pads (not by the user): the
    // warnings stay silent, the errors of step 5 do not.
    struct CASE {
        STEP step;
        bool result;
        std::uint32_t pad_to_core_after;  // was 9 (max 7)
        std::uint32_t tco_on_input_after;  // was 2 (not used)
        std::vector<int> ids;
    };
    const CASE cases[] = {
        {FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO, true, 0, 2, {}},
        {FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS, true, 9, 0, {}},
        {FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_NETLIST_FLOW_LEGALITY_CHECK, false, 9, 2, {16158}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        open(pins());
        cga_current_interface()->set_uint_data(atom("i~input"), 12, 9);
        cga_current_interface()->set_uint_data(atom("i~input"), 14, 2);
        const std::size_t before = suite_test::messages().size();
        FDRGN_DELAY_CHAIN_OP op(m_env.get());
        EXPECT_EQ(c.result, op.work(c.step));
        EXPECT_EQ(c.pad_to_core_after, setting("i~input", 12));
        EXPECT_EQ(c.tco_on_input_after, setting("i~input", 14));
        std::vector<int> ids;
        const auto all = suite_test::messages();
        for (std::size_t k = before; k < all.size(); ++k) ids.push_back(all[k].id);
        EXPECT_EQ(c.ids, ids);
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
    }
}

TEST_F(FDRGN_DELAY_CHAIN, LegalityCheckStopsAtTheFirstFailingPadAndNamesEveryKindOfIt) {
    open(pins());
    // o~output (after i~input in id order) uses neither input kind.
    cga_current_interface()->set_uint_data(atom("o~output"), 12, 1);
    cga_current_interface()->set_uint_data(atom("o~output"), 15, 3);
    cga_current_interface()->set_uint_data(atom("clk~input"), 14, 1);
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_FALSE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_NETLIST_FLOW_LEGALITY_CHECK));
    const bool clk_first = atom("clk~input")->get_id() < atom("o~output")->get_id();
    ASSERT_TRUE(clk_first);
    EXPECT_EQ((std::vector<std::string>{"16156 Can't set option TCO Chain to 1 -- option is not used on pin clk~input"}),
              texts());
    // Without errors, step 5 reports every unused kind of that pad.
    cga_current_interface()->set_uint_data(atom("clk~input"), 14, 0);
    EXPECT_FALSE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_NETLIST_FLOW_LEGALITY_CHECK));
    const auto all = texts();
    EXPECT_EQ((std::vector<std::string>{
                  "16156 Can't set option Pad to Core 0 to 1 -- option is not used on pin o~output",
                  "16156 Can't set option Pad to Input Register to 3 -- option is not used on pin o~output"}),
              std::vector<std::string>(all.end() - 2, all.end()));
}

TEST_F(FDRGN_DELAY_CHAIN, RefusedPadsKeepTheirSettingsExceptInTheRangeCheck) {
    open(pins().delay_chain("i~input", 12, "3"));
    suite::atom_mod_rules_config().refuse_atom("i~input", {0}, 24);
    cga_current_interface()->set_uint_data(atom("i~input"), 12, 9);
    cga_current_interface()->set_uint_data(atom("i~input"), 14, 2);
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO));
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_TO_OTHER_ASSIGNMENTS));
    EXPECT_EQ(9u, setting("i~input", 12));
    EXPECT_EQ(2u, setting("i~input", 14));
    for (const std::uint32_t id : m_env->get_modified_atom_ids()) EXPECT_NE(atom("i~input")->get_id(), id);
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_VALIDATE_CHAIN_INFO));
    EXPECT_EQ(0u, setting("i~input", 12));
    // The reset names the user's assignment, whose value the atom never got.
    EXPECT_EQ("16159 Can't set option Pad to Core 0 on pin i~input to 9 -- legal setting range is from 0 to 7 -- "
              "changed to the default 0",
              texts().back());
}

TEST_F(FDRGN_DELAY_CHAIN, QuietReadAppliesWithoutWarning) {
    open(pins().delay_chain("i~input", 12, "12").delay_chain("clk~input", 12, "5"));
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO_QUIET));
    EXPECT_EQ(0u, setting("i~input", 12));
    EXPECT_EQ(5u, setting("clk~input", 12));
    EXPECT_TRUE(texts().empty());
}

TEST_F(FDRGN_DELAY_CHAIN, DefaultSettingByLockedConstraintAndOrientation) {
    open(pins());
    suite::delay_chain_config().defaults[{12, false}] = 2;
    suite::delay_chain_config().defaults[{12, true}] = 5;
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    // No constraint: no pad, not horizontal.
    suite_test::clear_calls();
    EXPECT_EQ(2u, op.get_default_setting(atom("i~input"), 12));
    EXPECT_EQ(
        (std::vector<std::string>{"CUT_DELAY_CHAIN_UTIL::get_default_delay_chain_setting(i~input, 12, null, false)"}),
        suite_test::calls("CUT_DELAY_CHAIN_UTIL::get_default"));
    // An exact constraint of source 7 on a bottom-edge pad (vertical), then
    // on a left-edge one (horizontal); a region on the left edge is
    // horizontal without a pad.
    lock("i~input", 1, 0, 1);
    EXPECT_EQ(2u, op.get_default_setting(atom("i~input"), 12));
    EXPECT_TRUE(op.is_vertical_pad(atom("i~input")));
    EXPECT_FALSE(op.is_horizontal_pad(atom("i~input")));
    lock("i~input", 0, 1, 1);
    EXPECT_EQ(5u, op.get_default_setting(atom("i~input"), 12));
    EXPECT_TRUE(op.is_horizontal_pad(atom("i~input")));
    FMAIN_LOCKED_CONSTRAINT region;
    region.source = FMAIN_SOURCE_PREVIOUS_FIT;
    region.exact = false;
    region.x = 0, region.y = 1, region.x2 = 2, region.y2 = 3;
    m_env->get_design()->get_or_create_atom_location_constraint(atom("o~output")->get_id())->set_locked_constraint(region);
    EXPECT_TRUE(op.is_horizontal_pad(atom("o~output")));
    EXPECT_FALSE(op.is_vertical_pad(atom("o~output")));
    // A constraint of another source does not count.
    FMAIN_LOCKED_CONSTRAINT user;
    user.x = 0, user.y = 1, user.sub = 1;
    m_env->get_design()->get_or_create_atom_location_constraint(atom("clk~input")->get_id())->set_locked_constraint(user);
    EXPECT_FALSE(op.is_horizontal_pad(atom("clk~input")));
    const auto calls = suite_test::calls("CUT_DELAY_CHAIN_UTIL::get_default");
    EXPECT_NE(std::string::npos, calls[1].find("(i~input, 12, 1,0,"));
}

TEST_F(FDRGN_DELAY_CHAIN, StepsWithoutWorkAndAnUndefinedStep) {
    open(pins());
    cga_current_interface()->set_uint_data(atom("i~input"), 12, 9);
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    for (const STEP step : {FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_PACKAGE_SKEW_COMPENSATION,
                            FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_PLL_BASIC_DELAY_CHAINS,
                            FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_AUTO_DELAY_CHAIN}) {
        EXPECT_TRUE(op.work(step));
        EXPECT_EQ(9u, setting("i~input", 12));
    }
    // Step 8 without timing fails and leaves the pads alone.
    EXPECT_FALSE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
    EXPECT_EQ(9u, setting("i~input", 12));
    EXPECT_TRUE(fdrgn_auto_delay_chain_work(m_env.get()));
    EXPECT_INTERNAL_ERROR(op.work(static_cast<STEP>(10)), "Delay Chain step not defined");
    const auto lines = suite_test::debug_lines("FDRGN");
    EXPECT_EQ("            * SUCCESS *", lines.back());
}

TEST_F(FDRGN_DELAY_CHAIN, BrisaGateSucceedsWithoutTouchingThePads) {
    open(pins("brisa_t1").delay_chain("o~output", 14, "9"));
    const bool saved = g_enable_p10_io_delay_chain;
    g_enable_p10_io_delay_chain = false;
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(fdrgn_auto_delay_chain_work(m_env.get()));
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO));
    EXPECT_TRUE(op.work(static_cast<STEP>(10)));
    g_enable_p10_io_delay_chain = saved;
    EXPECT_EQ(0xDEADu, setting("o~output", 14));
    EXPECT_TRUE(texts().empty());
    const auto lines = suite_test::debug_lines("FDRGN");
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "\tDescription: Brisa Delay Chain Support."));
    // With the switch on, the same steps run for real.
    EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_READ_USER_INFO));
    EXPECT_EQ(0u, setting("o~output", 14));
    EXPECT_EQ(1u, texts().size());
}

TEST_F(FDRGN_DELAY_CHAIN, NamesAndKeyOrder) {
    for (const std::uint32_t kind : {0u, 20u, 143u, 159u, 297u, 306u, 414u, 430u})
        EXPECT_STREQ("Illegal", fdrgn_delay_chain_display_name(kind)) << kind;
    EXPECT_STREQ("Pad to Input Register", fdrgn_delay_chain_display_name(15));
    EXPECT_STREQ("Pad to Input Register", fdrgn_delay_chain_display_name(294));
    EXPECT_STREQ("D3_1 Delay Chain 1", fdrgn_delay_chain_display_name(147));

    open(pins());
    CDB_ATOM_NODE* a = atom("i~input");
    CDB_ATOM_NODE* b = atom("o~output");
    ASSERT_LT(a->get_id(), b->get_id());
    const auto less = [](CDB_ATOM_NODE* x, std::uint32_t kx, CDB_ATOM_NODE* y, std::uint32_t ky) {
        return atom_delay_chain_key_less({x, kx}, {y, ky});
    };
    EXPECT_TRUE(less(a, 146, a, 144));
    EXPECT_TRUE(less(a, 147, a, 145));
    EXPECT_TRUE(less(a, 145, a, 144));
    EXPECT_TRUE(less(a, 12, a, 146));
    EXPECT_TRUE(less(a, 300, b, 12));
    EXPECT_FALSE(less(a, 146, a, 141));
    EXPECT_FALSE(less(a, 141, a, 146));
}

TEST_F(FDRGN_DELAY_CHAIN, DqsFlagsAreKeptWhileTheAtomCountStays) {
    suite::delay_chain_config().dqs_atoms = {"i~input", "r"};
    suite::delay_chain_config().dq_atoms = {"o~output"};
    open(pins());
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    EXPECT_TRUE(op.is_dqs(atom("i~input")));
    EXPECT_FALSE(op.is_dqs(atom("r")));  // not a pad
    EXPECT_FALSE(op.is_dqs(atom("clk~input")));
    EXPECT_TRUE(op.is_dq(atom("o~output")));
    // Same atom count: the first answer stays.
    suite::delay_chain_config().dqs_atoms = {"clk~input"};
    op.init_bool_atom_is_dqs_vec();
    EXPECT_TRUE(op.is_dqs(atom("i~input")));
    // An atom made after the flags were filled is not DQS.
    CDB_ATOM_NODE* late = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::IO_IBUF, m_design->top());
    m_design->top()->add_node(late);
    suite::delay_chain_config().dqs_atoms = {cdb_atom_label(late)};
    EXPECT_FALSE(op.is_dqs(late));
    // So is one whose id lies far past the flags: a read there would leave
    // their memory.
    const std::uint32_t next_id = CDB_ATOM_NODE::s_next_id;
    CDB_ATOM_NODE* far = CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND::IO_IBUF, 0xFFFFFFF0u, m_design->top());
    CDB_ATOM_NODE::s_next_id = next_id;
    EXPECT_FALSE(op.is_dqs(far));
    EXPECT_INTERNAL_ERROR(op.is_dqs(nullptr), "atom != NULL");
}

TEST_F(FDRGN_DELAY_CHAIN, PllEdgeMapCleanUp) {
    open(pins());
    FDRGN_DELAY_CHAIN_OP op(m_env.get());
    CDB_ATOM_NODE* a = atom("i~input");
    CDB_ATOM_NODE* b = atom("o~output");
    CDB_ATOM_NODE* c = atom("r");
    constexpr std::uint32_t BAD = 4294967295u;
    (*op.get_pll_phase_edges())[1] = {nullptr, {a, b, c}, {BAD, 2, 3}};
    (*op.get_pll_phase_edges())[2] = {nullptr, {a}, {BAD}};
    (*op.get_pll_edges())[1] = {nullptr, {a, b, a}, {1, BAD, 2}};
    op.remove_invalid_relationships(true);
    ASSERT_EQ(1u, op.get_pll_phase_edges()->size());
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{b, c}), op.get_pll_phase_edges()->at(1).atoms);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), op.get_pll_phase_edges()->at(1).relationships);
    EXPECT_EQ(3u, op.get_pll_edges()->at(1).atoms.size());
    op.remove_invalid_atom(a);
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{b}), op.get_pll_edges()->at(1).atoms);
    (*op.get_pll_edges())[3] = {nullptr, {a}, {}};
    EXPECT_INTERNAL_ERROR(op.remove_invalid_relationships(false), "atom_vec->size() == rel_vec->size()");
}

}  // namespace
