// Depopulation into interconnect registers: the forced early depopulation
// (LUT-RAM data registers and the user's registers), the gates of the
// retiming flow's depopulation, the library's choice of registers and the
// restriction report.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac.h"
#include "suite/msg/msg_post.h"
#include "suite/rdb/rdb.h"
#include "suite/sym/ksym.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/suite/little_project.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using fdrgn_test::message_names;
using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// A library call is expected to be journalled as this prefix, the number of registers and a fixed
// tail, so one forced register reads "RTM_UTILITY::force_depopulate_ffs(1 registers, taints,
// flags=000)".
const std::string FORCE = "RTM_UTILITY::force_depopulate_ffs(";
// The whole message text, so it matches exactly one LUT-RAM data register together with no user
// assignment; any other pair of counts is a different message.
const std::string SUMMARY_ONE_LUTRAM = "Force Depop flow depoped 1 LUTRAM data in ff, and 0 user assignments";

// The match is anchored at the start of a journal entry: rfind with position 0 can find the prefix
// at index 0 or not at all. A test can therefore leave off trailing arguments it doesn't care
// about. Tests call clear_calls() first, so that an entry from building the design can't satisfy a
// check.
bool in_journal(const std::string& prefix) {
    const LIST all = calls();
    return std::any_of(all.begin(), all.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// Clock pin clk and data pin x on brisa_t1.
DESIGN_BUILDER brisa_pins() {
    DESIGN_BUILDER b("brisa_t1");
    b.io_in("top|clk").io_in("top|x");
    return b;
}

// A register clocked by clk (the caller marks the clock input global).
void clocked_ff(DESIGN_BUILDER& b, const std::string& name) {
    // The D input stays open, so that the caller can drive it, tie it or leave it without data.
    b.ff(name).connect("top|clk~input", CDB_OPORT_O, 0, name, CDB_IPORT_CLK);
}

// The helpers look atoms up by name in m_design at the time of the call, so they must follow
// open_run(), and they keep working after a test opens a second design.
class DEPOP : public fdrgn_test::RUN_TEST {
protected:
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    bool is_velp(const std::string& name) const { return CUT_ATOM_UTIL::is_velp_marked_reg(atom(name)); }
    void global_clock(const std::string& name) const {
        // The global mark sits on the clock input of this one register, not on the net. Two
        // registers on the same clock need a call each, and a register left out counts as having a
        // non-global clock.
        m_design.iterm(name, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    }
    std::string metadata(const std::string& name, const char* key) const {
        const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        const KSYM value = a2c ? a2c->get_atom_metadata(atom(name), KSYM::use(KSYM_NS_METADATA, key)) : KSYM();
        // A missing A2C interface and a missing value both give the empty text, so comparing with
        // "" means no value could be read.
        return value ? value.name() : "";
    }
    // The constant cell's mask, -1 when there is no such cell.
    long long constant_mask(const std::string& reg) const {
        // The absence of the cell is a normal result here, so the netlist is searched by full
        // path: for top|r the name looked for is top|r~FITTER_INSERTED.
        CDB_ATOM_NODE* cell = nullptr;
        for (CDB_ATOM_NODE* a : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
            if (a->get_string_hpath() == reg + "~FITTER_INSERTED") cell = a;
        if (cell == nullptr) return -1;
        // Finding the cell isn't enough: its output must be the very source of the register's D
        // input, which shows that the tie was replaced by the cell.
        EXPECT_EQ(cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0),
                  m_design.iterm(reg, CDB_IPORT_D)->get_source());
        CDB_LUTMASK mask;
        EXPECT_TRUE(cell->get_parent_netlist()->get_lutmask(cell, &mask));
        EXPECT_EQ(6, mask.inputs);
        // A mask with all 64 bits set would turn into -1 as a signed number and look like a
        // missing cell, so it's reported as 1. A constant-zero mask comes back as 0, which keeps
        // VCC, GND and no cell apart as 1, 0 and -1.
        return mask.mask == ~std::uint64_t(0) ? 1 : static_cast<long long>(mask.mask);
    }
};

// ---- forced depopulation: LUT-RAM data registers ---------------------------

struct LUTRAM_CASE {
    const char* what;
    std::function<void(DESIGN_BUILDER&)> design;  // adds top|m and top|r around the pins
    // Runs between building the design and forcing the depopulation, for state such as an atom's
    // mode that the case sets on the finished netlist.
    std::function<void(const suite_test::DESIGN&)> after;  // edits after the build
    bool depopulated;
    bool locked;
    long long mask;    // -1: no constant cell
    // Two expectations depend on this: a value of 0 or more requires the library to be created and
    // called with that count, and a value above 0 also requires one new summary message.
    int handed;        // registers handed to the library, -1: no library call
    // Being last with a default, it can be left out by the cases whose register is top|r.
    const char* reg = "top|r";
};

// Used unchanged this is the "no data input" case; the other users add a driver or a tie for D.
void lutram_fed_by_r(DESIGN_BUILDER& b) {
    clocked_ff(b, "top|r");
    b.lutram("top|m").connect("top|r", CDB_OPORT_Q, 0, "top|m", CDB_IPORT_PORTADATAIN);
}

// None of these cases marks a clock as global, yet the driven register is still depopulated:
// LUT-RAM data registers don't have to meet the global clock rule that applies to the user's
// registers.
TEST_F(DEPOP, LutramDataRegistersAreLockedAndDepopulated) {
    const auto fed = [](DESIGN_BUILDER& b) {
        lutram_fed_by_r(b);
        b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D);
    };
    const auto none = [](const suite_test::DESIGN&) {};
    // Locking and depopulation go together in all the cases. For "data tied to VCC" the register
    // ends up locked and depopulated, a constant cell with mask 1 drives it, and one register is
    // handed over. A register that is already an interconnect register gets the lock without any
    // library call.
    const std::vector<LUTRAM_CASE> cases = {
        {"driven register", fed, none, true, true, -1, 1},
        {"data tied to VCC",
         [](DESIGN_BUILDER& b) {
             lutram_fed_by_r(b);
             b.tie("top|r", CDB_IPORT_D, 0, CDB_ATOM_TIE_VCC);
         },
         none, true, true, 1, 1},
        {"data tied to GND",
         [](DESIGN_BUILDER& b) {
             lutram_fed_by_r(b);
             b.tie("top|r", CDB_IPORT_D, 0, CDB_ATOM_TIE_GND);
         },
         none, true, true, 0, 1},
        {"already an interconnect register", fed,
         [](const suite_test::DESIGN& d) { d.atom("top|r")->set_mode(CDB_MODE_INTERCONNECT_REG); }, true, true, -1,
         -1},
        {"not a simple register",
         [&](DESIGN_BUILDER& b) {
             fed(b);
             // The connected clear input is the one difference from the driven register, and it's
             // enough for the register to be refused and left unlocked.
             b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLRN);
         },
         none, false, false, -1, -1},
        {"no data input", lutram_fed_by_r, none, false, false, -1, -1},
        {"not modifiable",
         [](DESIGN_BUILDER& b) {
             // The register sits inside a box and reaches the LUT-RAM through the box's port q.
             // Its data is tied to VCC, so the expected mask of -1 also shows that no constant
             // cell is added for a refused register.
             b.box("top|sub", {{"q", false}}, false)
                 .ff("top|sub|r")
                 .tie("top|sub|r", CDB_IPORT_D, 0, CDB_ATOM_TIE_VCC)
                 .connect("top|sub|r", CDB_OPORT_Q, 0, "top|sub|q", CDB_IPORT_D)
                 .lutram("top|m")
                 .connect("top|sub", CDB_OPORT_PORTOUT, 0, "top|m", CDB_IPORT_PORTADATAIN);
         },
         none, false, false, -1, -1, "top|sub|r"},
        {"LUT-RAM data tied",
         [](DESIGN_BUILDER& b) {
             clocked_ff(b, "top|r");
             // The register exists but feeds nothing; with the LUT-RAM's data tied there is no
             // register behind that input to depopulate.
             b.lutram("top|m").tie("top|m", CDB_IPORT_PORTADATAIN, 0, CDB_ATOM_TIE_VCC);
         },
         none, false, false, -1, -1},
        {"reached from two LUT-RAMs",
         [&](DESIGN_BUILDER& b) {
             fed(b);
             // The second LUT-RAM leads to the same register again, and the count handed to the
             // library must still be 1.
             b.lutram("top|m2").connect("top|r", CDB_OPORT_Q, 0, "top|m2", CDB_IPORT_PORTADATAIN);
         },
         none, true, true, -1, 1},
        {"no LUT-RAM",
         [](DESIGN_BUILDER& b) { b.ff("top|r").connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D); }, none,
         false, false, -1, -1},
    };
    for (const LUTRAM_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        DESIGN_BUILDER b = brisa_pins();
        k.design(b);
        open_run(b);
        k.after(m_design);
        suite_test::clear_calls();
        // Taken before the call so that the check compares a difference, whatever messages earlier
        // cases have posted.
        const int summaries = count_fdrgn_debug(SUMMARY_ONE_LUTRAM);
        // True is also the result when no register qualifies: having nothing to depopulate isn't a
        // failure.
        EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
        // The register reached from two LUT-RAMs is counted once.
        EXPECT_EQ(summaries + (k.handed > 0 ? 1 : 0), count_fdrgn_debug(SUMMARY_ONE_LUTRAM));
        EXPECT_EQ(k.depopulated, is_velp(k.reg));
        EXPECT_EQ(k.locked ? "LOCKED" : "", metadata(k.reg, "RETIMER_NO_TOUCH"));
        EXPECT_EQ(k.mask, constant_mask(k.reg));
        // The factory entry tells whether the library was created at all, so a refused register
        // must not even lead to an idle library object.
        EXPECT_EQ(k.handed >= 0, in_journal("rtm_utility_factory("));
        if (k.handed >= 0) {
            EXPECT_TRUE(in_journal(FORCE + std::to_string(k.handed) + " registers, taints, flags=000)"));
        }
    }
}

TEST_F(DEPOP, ConstantCellOfATiedRegisterKeepsItsLocationConstraint) {
    DESIGN_BUILDER b = brisa_pins();
    lutram_fed_by_r(b);
    b.tie("top|r", CDB_IPORT_D, 0, CDB_ATOM_TIE_VCC).region("top|r", "X1Y1X3Y4");
    open_run(b);
    suite_test::clear_calls();
    // The call changes the netlist: afterwards D is driven by the new cell instead of a tie. That
    // is why the same call on the same register at the end of the test no longer finds VCC or GND
    // and raises the internal error.
    CDB_ATOM_NODE* cell = FDRGN_RETIMER::insert_constant_lut(FITCC_ENV::get_env(), atom("top|r"), true);
    EXPECT_EQ("top|r~FITTER_INSERTED", cell->get_string_hpath());
    // The constraint is copied from the register to the new cell, in that order of arguments.
    EXPECT_TRUE(in_journal("FITCC_DESIGN::copy_atom_location_constraints(top|r, top|r~FITTER_INSERTED, false, false)"));
    EXPECT_TRUE(in_journal("AMM_ATOM_MOD_UTILITY::connect(top|r~FITTER_INSERTED.COMBOUT[0], top|r.D[0])"));
    // The entry of the destructor shows that the modification utility is gone again by the time
    // the function returns.
    EXPECT_TRUE(in_journal("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY(9)"));
    // A register whose data is no constant is the internal error.
    EXPECT_INTERNAL_ERROR(FDRGN_RETIMER::insert_constant_lut(FITCC_ENV::get_env(), atom("top|r"), true),
                          "ff_iterm->is_vcc_or_gnd()");
}

// ---- forced depopulation: the user's registers -----------------------------

// r1, r2 forced; r3 not; r2 and r3 on a clock from a logic cell.
DESIGN_BUILDER user_design() {
    DESIGN_BUILDER b = brisa_pins();
    // This cell gives r2 and r3 a clock that doesn't come from the clock pin, and its name is the
    // one the error message must report as the clock signal.
    b.lcell("top|c", 0x2).connect("top|x~input", CDB_OPORT_O, 0, "top|c", CDB_IPORT_DATAA);
    for (const char* r : {"top|r1", "top|r2", "top|r3"})
        b.ff(r).connect("top|x~input", CDB_OPORT_O, 0, r, CDB_IPORT_D);
    b.connect("top|clk~input", CDB_OPORT_O, 0, "top|r1", CDB_IPORT_CLK)
        .connect("top|c", CDB_OPORT_COMBOUT, 0, "top|r2", CDB_IPORT_CLK)
        .connect("top|c", CDB_OPORT_COMBOUT, 0, "top|r3", CDB_IPORT_CLK)
        .assignment("#1183", "421", "top|r1")
        .assignment("#1183", "421", "top|r2");
    return b;
}

TEST_F(DEPOP, ForcedRegisterNeedsAGlobalClockAndIsCountedOnce) {
    SETTINGS_SCOPE settings({{"rtm_depopulate_force_user_depop", "on"}});
    open_run(user_design());
    // r1 now meets all conditions and r2 fails on its clock alone, so the first call shows what
    // one bad register does to a good one.
    global_clock("top|r1");
    suite_test::clear_calls();
    // r2's clock is not global: one error, nothing depopulated, no library.
    EXPECT_FALSE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_EQ(LIST{"FDRGN_CANNOT_DEPOP_VELP_DUE_TO_GLOBAL"}, message_names());
    EXPECT_EQ(LIST{"Vela-Register top|r2 must be driven by a global clock. Its clock signal is top|c."},
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    // The check is all or nothing: r1 would qualify by itself, but it stays unmarked because r2
    // was refused.
    EXPECT_FALSE(is_velp("top|r1") || is_velp("top|r2"));
    EXPECT_FALSE(in_journal("rtm_utility_factory("));

    // With r2's clock global both go; r3 without the assignment stays.
    global_clock("top|r2");
    // The earlier refusal left nothing behind that blocks a second attempt on the same netlist.
    EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_TRUE(is_velp("top|r1") && is_velp("top|r2"));
    EXPECT_FALSE(is_velp("top|r3"));
    EXPECT_EQ(1, count_fdrgn_debug("Force Depop flow depoped 0 LUTRAM data in ff, and 2 user assignments"));

    // A LUT-RAM data register that also carries the assignment is one
    // register, counted where the walk reached it first.
    DESIGN_BUILDER b = brisa_pins();
    lutram_fed_by_r(b);
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D).assignment("#1183", "421", "top|r");
    open_run(b);
    // The register carries the user assignment, so it is given the global clock that user
    // registers need, even though it also feeds a LUT-RAM.
    global_clock("top|r");
    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_TRUE(in_journal(FORCE + "1 registers, taints, flags=000)"));
    // The single register is counted as a user assignment and not as LUT-RAM data, so the user's
    // registers are reached first. The other order would give the text in SUMMARY_ONE_LUTRAM.
    EXPECT_EQ(1, count_fdrgn_debug("Force Depop flow depoped 0 LUTRAM data in ff, and 1 user assignments"));
}

// The three phases have to stay in this order, because the switch can't be turned off again once
// instance enabling has set it. The first phase also needs a process in which nothing has turned
// the switch on yet.
TEST_F(DEPOP, InstanceEnablingTurnsTheUserSwitchOnForTheProcess) {
    DESIGN_BUILDER b = user_design();
    open_run(b);
    // Both clocks are global from the start, so that an unmarked r1 in the first phase can't be
    // blamed on a refused clock.
    global_clock("top|r1");
    global_clock("top|r2");
    // Off and not enabled by instance: the assignments are not read.
    EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_FALSE(is_velp("top|r1"));
    suite_test::velp().depopulation_by_instance = true;
    EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_TRUE(is_velp("top|r1"));
    // The switch stays on after instance enabling goes.
    suite_test::velp().depopulation_by_instance = false;
    // A fresh design is needed here, since r2 in the old one is already depopulated and would
    // prove nothing.
    open_run(user_design());
    global_clock("top|r1");
    global_clock("top|r2");
    EXPECT_TRUE(FDRGN_RETIMER::force_depop_ffs_for_velp(FITCC_ENV::get_env()));
    EXPECT_TRUE(is_velp("top|r2"));
}

// ---- depopulation for the retiming flow ------------------------------------

// Registers the library takes (ok1, ok2) and refuses, with the reasons the
// restriction report gives.
DESIGN_BUILDER mixed_design() {
    // The refused registers each depart from ok1 and ok2 in one property, so that each has a
    // single reason: top|ena has an enable, top|open lacks D, and top|slow is clocked by the cell
    // top|c. The mode of top|io is set later, in open_mixed().
    DESIGN_BUILDER b = brisa_pins();
    b.lcell("top|c", 0x2).connect("top|x~input", CDB_OPORT_O, 0, "top|c", CDB_IPORT_DATAA);
    for (const char* r : {"top|ok1", "top|locked", "top|ena", "top|open", "top|io", "top|ok2", "top|slow"}) {
        b.ff(r);
        if (std::string(r) != "top|open") b.connect("top|x~input", CDB_OPORT_O, 0, r, CDB_IPORT_D);
        if (std::string(r) != "top|slow") b.connect("top|clk~input", CDB_OPORT_O, 0, r, CDB_IPORT_CLK);
    }
    b.connect("top|c", CDB_OPORT_COMBOUT, 0, "top|slow", CDB_IPORT_CLK)
        .connect("top|x~input", CDB_OPORT_O, 0, "top|ena", CDB_IPORT_ENA)
        .meta("top|locked", "RETIMER_NO_TOUCH", "LOCKED");
    return b;
}

class RETIMING_DEPOP : public DEPOP {
protected:
    void open_mixed() {
        open_run(mixed_design());
        // top|slow is left out on purpose, which makes "clock not global" its reason. The other
        // refused registers do get a global clock, so their own reason is the one that shows.
        for (const char* r : {"top|ok1", "top|locked", "top|ena", "top|open", "top|io", "top|ok2"}) global_clock(r);
        atom("top|io")->set_mode(CDB_MODE_IO_INPUT_FF);
        // Building and preparing the design may write to the journal, so it's emptied last.
        suite_test::clear_calls();
    }
    // The names come in the order of the flattened netlist, and callers compare the list exactly,
    // so the order in which mixed_design() adds registers matters.
    LIST velp_registers() const {
        LIST out;
        for (CDB_ATOM_NODE* a : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
            if (CUT_ATOM_UTIL::is_velp_marked_reg(a)) out.push_back(a->get_string_hpath());
        return out;
    }
};

struct GATE_CASE {
    const char* what;
    bool velp_device, depopulation, retimer, by_instance;
    const char* hold;  // value of assignment 803, "" none
    // The exact list of messages this case may post; an empty list means that the gate closes
    // silently.
    LIST messages;
    bool runs;
};

// The cases also fix how the gates combine: a retimer that is off stops the flow with a message,
// unless depopulation is enabled by instance, in which case the flow runs and says nothing.
TEST_F(RETIMING_DEPOP, GatesBeforeTheLibrary) {
    const std::vector<GATE_CASE> cases = {
        {"no retiming environment", false, true, true, false, "", {}, false},
        {"depopulation off", true, false, true, false, "", {}, false},
        {"retimer off", true, true, false, false, "", {"FDRGN_DEPOP_ENABLED_WITH_VELA_RETIMER_OFF"}, false},
        {"retimer off, enabled by instance", true, true, false, true, "", {}, true},
        {"hold optimisation off", true, true, true, false, "OFF", {"FDRGN_DEPOP_ENABLED_WITH_HOLD_OPTIMIZATION_OFF"},
         false},
        {"hold optimisation on", true, true, true, false, "ON", {}, true},
    };
    for (const GATE_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        DESIGN_BUILDER b = mixed_design();
        // The assignment is part of the design, so it has to be added before open_run() builds it.
        if (*k.hold) b.assignment("#803", k.hold);
        open_run(b);
        // One register with a global clock is enough: whether ok1 is marked shows whether the flow
        // got through to the library.
        global_clock("top|ok1");
        suite_test::clear_calls();
        suite_test::velp().velp_device = k.velp_device;
        suite_test::velp().depopulation = k.depopulation;
        suite_test::velp().retimer_enabled = k.retimer;
        suite_test::velp().depopulation_by_instance = k.by_instance;
        if (!k.velp_device) {
            // Candidate collection has the same first gate.
            std::vector<CDB_ATOM_NODE*> candidates;
            EXPECT_TRUE(FDRGN_RETIMER::collect_candidate_list(nullptr, FITCC_ENV::get_env(), &candidates));
            EXPECT_TRUE(candidates.empty());
        }
        const std::size_t before = suite_test::messages().size();
        // A closed gate still returns true, so callers can't tell from the result whether any
        // depopulation took place; the journal and the marks show it.
        EXPECT_TRUE(FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp.get(), FITCC_ENV::get_env()));
        LIST posted = message_names();
        // Drops the messages that were there before the call: with one earlier message and two
        // now, the second remains. This needs message_names() to have one entry for each entry of
        // messages(), in the same order.
        posted.erase(posted.begin(), posted.begin() + static_cast<long>(before));
        EXPECT_EQ(k.messages, posted);
        EXPECT_EQ(k.runs, in_journal("rtm_utility_factory("));
        EXPECT_EQ(k.runs, is_velp("top|ok1"));
    }
}

TEST_F(RETIMING_DEPOP, LibraryTakesUnlockedCoreRegistersOnAGlobalClock) {
    SETTINGS_SCOPE settings({{"duplicate_high_fanout_depop_signals", "on"}});
    open_mixed();
    std::vector<CDB_ATOM_NODE*> candidates;
    EXPECT_TRUE(FDRGN_RETIMER::collect_candidate_list(nullptr, FITCC_ENV::get_env(), &candidates));
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{atom("top|ok1"), atom("top|ok2")}), candidates);
    // Collecting candidates is a query: it finds the two registers but doesn't mark them.
    EXPECT_TRUE(velp_registers().empty());

    suite_test::clear_calls();
    EXPECT_TRUE(FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp.get(), FITCC_ENV::get_env()));
    EXPECT_EQ((LIST{"top|ok1", "top|ok2"}), velp_registers());
    // A depopulated register has no placement afterwards.
    EXPECT_EQ(CDB_ATOM_UNPLACED, atom("top|ok1")->get_location_index());
    // The change is recorded in the taint manager under the atom's id, as the library was given
    // the taints to fill.
    EXPECT_TRUE(FITCC_ENV::get_env()->tdc_get_atom_netlist_taint_manager()->is_tainted(atom("top|ok2")->get_id()));
    // The order matters around the reason: it's pushed before the modification utility is created
    // with the table, and popped after the library has finished and the high-fanout information is
    // updated.
    EXPECT_TRUE(fdrgn_test::in_order(
        calls(), {"FITCC_RDB_TABLE::FITCC_RDB_TABLE(env)", "FITCC_RDB_TABLE::set_algorithm(5)",
                  "FITCC_RDB_TABLE::push_reason(17)", "FITCC_ENV::create_atom_mod_utility_for_algorithm(7, table)",
                  "RTM_UTILITY::depopulate_netlist(taints, flags=000)", "RTM_UTILITY::depopulate_netlist -> 2 depopulated",
                  "FITCC_DESIGN::update_atom_info_for_high_fanout_depop()", "FITCC_RDB_TABLE::pop_reason()"}));
}

TEST_F(RETIMING_DEPOP, DepopulationLimitAndAFailedLibraryCall) {
    // Two registers qualify in this design, so a limit of 1 leaves ok2 unmarked and shows that
    // candidates are taken in netlist order.
    SETTINGS_SCOPE settings({{"suite_rtm_depop_max", "1"}});
    open_mixed();
    EXPECT_TRUE(FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp.get(), FITCC_ENV::get_env()));
    EXPECT_EQ(LIST{"top|ok1"}, velp_registers());
    // The scripted false stands for a failing library call, and the flow must pass that failure on
    // to its caller instead of returning true as it does for a closed gate.
    suite_test::script("RTM_UTILITY::depopulate_netlist", {false});
    EXPECT_FALSE(FDRGN_RETIMER::depopulate_netlist_for_retiming_flow(m_cmp.get(), FITCC_ENV::get_env()));
}

// ---- the restriction report ------------------------------------------------

const RDB_TABLE_OBJECT* restriction_table() {
    const RDB_OBJECT* t = suite::rdb_compilation_report()->get_main_folder()->find("Vela-Register Restrictions");
    // The kind is tested before the cast, so an object of another kind under this name gives null,
    // the same as no object.
    return t && t->get_kind() == RDB_OBJECT::TABLE ? static_cast<const RDB_TABLE_OBJECT*>(t) : nullptr;
}

TEST_F(RETIMING_DEPOP, RestrictionReportListsTheRefusedRegisters) {
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}});
    open_mixed();
    EXPECT_TRUE(FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV::get_env()));
    // The pointer belongs to the report and is read here before the second report replaces the
    // table; later checks go through the folder again.
    const RDB_TABLE_OBJECT* table = restriction_table();
    ASSERT_NE(nullptr, table);
    EXPECT_EQ("FIT", table->get_creator_module());
    EXPECT_EQ((LIST{"Register", "Reason"}), table->get_columns());
    // The rows follow netlist order, and ok1 and ok2 are absent because the library would accept
    // them.
    EXPECT_EQ((std::vector<LIST>{{"top|locked", "locked"},
                                 {"top|ena", "secondary signal"},
                                 {"top|open", "no data input"},
                                 {"top|io", "periphery register"},
                                 {"top|slow", "clock not global"}}),
              table->get_rows());
    // A second report replaces the first.
    EXPECT_TRUE(FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV::get_env()));
    // The children are counted by name, since a lookup with find() returns one object and would
    // hide a duplicate table.
    const std::vector<RDB_OBJECT*> children = suite::rdb_compilation_report()->get_main_folder()->get_children();
    EXPECT_EQ(1, std::count_if(children.begin(), children.end(), [](const RDB_OBJECT* o) {
                  return o->get_name() == "Vela-Register Restrictions";
              }));
}

struct REPORT_CASE {
    const char* what;
    const char* timing;
    const char* statistics;
    bool depopulation;
    bool made;
};

// The timing setting is needed in any case: without it there's no report even with depopulation
// and the statistics setting on. With it, the statistics setting can stand in for depopulation.
TEST_F(RETIMING_DEPOP, RestrictionReportNeedsTimingAndDepopulationOrItsSetting) {
    // The statistics setting is read once per process: on for all cases.
    const std::vector<REPORT_CASE> cases = {
        {"timing off", "off", "on", true, false},
        {"setting on without depopulation", "on", "on", false, true},
    };
    for (const REPORT_CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SETTINGS_SCOPE settings({{"suite_timing_driven_compile", k.timing},
                                 {"dump_retiming_capability_register_statistics", k.statistics}});
        open_mixed();
        suite_test::velp().depopulation = k.depopulation;
        EXPECT_TRUE(FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV::get_env()));
        EXPECT_EQ(k.made, in_journal("rdb_create_table(1)"));
        // The journal shows that a table was created and the folder that it was stored, so both
        // must agree with the case.
        EXPECT_EQ(k.made, restriction_table() != nullptr);
    }
}

TEST_F(RETIMING_DEPOP, RestrictionReportWithoutDepopulationOrSettingIsNotMade) {
    // The statistics setting is left out here. As it's read once per process, this test depends on
    // running where it hasn't already been read as on.
    SETTINGS_SCOPE settings({{"suite_timing_driven_compile", "on"}});
    open_mixed();
    suite_test::velp().depopulation = false;
    EXPECT_TRUE(FDRGN_RETIMER::generate_vela_reg_restriction_report(FITCC_ENV::get_env()));
    // The argument is left off the prefix, so the creation of a table with any argument would fail
    // the check.
    EXPECT_FALSE(in_journal("rdb_create_table("));
}

// A compilation report that cannot be read leaves no folder for the table.
class RESTRICTION_REPORT_ON_DISK : public suite_tests::OpenLittleProjectTest {};

TEST_F(RESTRICTION_REPORT_ON_DISK, WithoutAFolderItIsAnInternalError) {
    SETTINGS_SCOPE settings(
        {{"suite_timing_driven_compile", "on"}, {"dump_retiming_capability_register_statistics", "on"}});
    // Declared before the environment that keeps its address, so it's destroyed after it.
    CMP_FACADE cmp;
    FITCC_ENV env(&cmp, 0, fsac_device_factory_fn);
    std::filesystem::create_directories(std::filesystem::path(dir()) / "db/little");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // report is read.
    std::ofstream(std::filesystem::path(dir()) / "db/little/report.json") << "not a report";
    // Must follow the writing of the file: with the reports in memory dropped, the next access has
    // to read the unreadable one from disk.
    suite::rdb_drop_project_reports();
    EXPECT_INTERNAL_ERROR(FDRGN_RETIMER::generate_vela_reg_restriction_report(&env), "folder");
}

}  // namespace
