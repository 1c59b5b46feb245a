// The placement pre-processing steps, each run on its own on a small design.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace {

using suite_test::calls;
using suite_test::debug_lines;

// Unlike the post-plan fixture, this one loads no bundle; the steps are called directly on the
// expert after opening a run. The journal is cleared at each open, while debug lines and scopes
// are told apart by their start positions.
class FDRGN_PRE_PLACE : public fdrgn_test::RUN_TEST {
protected:
    // Start positions are taken last, after the run is open, so that whatever opening logs falls
    // before them. A test may call this several times and each call begins a new window.
    void open(suite_test::DESIGN_BUILDER&& builder) {
        open_run(builder);
        suite_test::clear_calls();
        m_debug_start = debug_lines("FDRGN").size();
        m_scope_start = suite_test::profile_scopes().size();
    }
    void open(const std::string& part = "duskar_s1") { open(fdrgn_test::small_design_builder(part)); }
    FDRGN_EXPERT& expert() { return FDRGN_EXPERT::get(); }
    bool in_journal(const std::string& prefix) const { return !calls(prefix).empty(); }
    // Compares full lines and returns how often one occurs, so a test can tell a message printed
    // once from one repeated.
    int fresh_debug(const std::string& line) const {
        const auto lines = debug_lines("FDRGN");
        return static_cast<int>(std::count(lines.begin() + static_cast<long>(m_debug_start), lines.end(), line));
    }
    // The bin is not looked at here; a scope counts by its name alone.
    bool fresh_scope(const std::string& name) const {
        const auto scopes = suite_test::profile_scopes();
        return std::any_of(scopes.begin() + static_cast<long>(m_scope_start), scopes.end(),
                           [&](const suite::PROFILE_SCOPE& p) { return p.name == name; });
    }

    std::size_t m_debug_start = 0;
    std::size_t m_scope_start = 0;
};

// Assignment 818 chooses between two ways: merging the MACs when it is ON, or checking their
// locations when it is OFF or unset. The sign extension is separate from that choice and has its
// own skip setting.
TEST_F(FDRGN_PRE_PLACE, MacOperationsMergeOrCheckLocationsByTheMergeAssignment) {
    const std::string merge_line = "FDRGN_MAC_MERGE: Performing MAC Merging.";
    const std::string skip_line = "skipping FSAC_MAC_LOCATION_CHECK('last')";
    const std::string failed_line = "FITCC_MAC_LOCATION_CHECK('last') failed";
    struct ROW {
        std::string assignment;  // value of 818, "" unset
        std::string setting;     // a skip setting turned on, "" none
        bool check_fails;
        bool merges, extends, checks, result;
        // Left empty where no particular message is expected; the row then relies on the scopes
        // and the journal alone.
        std::string line;
    };
    // With the assignment ON and fitcc_mac_merge_skip set, neither the merge nor the check runs,
    // so skipping the merge does not bring the check back. A failing check makes the result false
    // although the sign extension has run.
    const std::vector<ROW> rows = {
        {"", "", false, false, true, true, true, ""},
        {"OFF", "", false, false, true, true, true, ""},
        {"ON", "", false, true, true, false, true, skip_line},
        {"ON", "fitcc_mac_merge_skip", false, false, true, false, true, skip_line},
        {"", "", true, false, true, true, false, failed_line},
        {"", "fsac_mac_width_adjust_skip", false, false, false, true, true, ""},
        {"", "fitcc_mac_location_check_skip", false, false, true, false, true, skip_line},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE("818=" + row.assignment + " " + row.setting + (row.check_fails ? " check fails" : ""));
        // Built anew for each row, since it is moved into the run below and the assignment must
        // not carry over to the next row.
        suite_test::DESIGN_BUILDER b = fdrgn_test::small_design_builder();
        if (!row.assignment.empty()) b.assignment("#818", row.assignment);
        // Outlives the if below and so covers the call under test. It stays null when the row
        // names no setting.
        std::unique_ptr<suite_test::SETTINGS_SCOPE> settings;
        if (!row.setting.empty())
            settings = std::make_unique<suite_test::SETTINGS_SCOPE>(
                std::initializer_list<std::pair<std::string, std::string>>{{row.setting, "on"}});
        open(std::move(b));
        if (row.check_fails) suite_test::script("FITCC_MAC_LOCATION_CHECK::work", {false});
        EXPECT_EQ(row.result, expert().run_mac_operations());
        EXPECT_EQ(row.merges ? 1 : 0, fresh_debug(merge_line));
        EXPECT_EQ(row.merges, fresh_scope("MAC Merge Op"));
        EXPECT_EQ(row.extends, fresh_scope("MAC Sign Extension"));
        EXPECT_EQ(row.checks, in_journal("FITCC_MAC_LOCATION_CHECK(last)"));
        // Paired with the line above: the check must be both created and run, or neither.
        EXPECT_EQ(row.checks, in_journal("FITCC_MAC_LOCATION_CHECK::work(true)"));
        if (!row.line.empty()) {
            EXPECT_EQ(1, fresh_debug(row.line));
        }
    }
}

// The general delay-chain steps run for each part, the PLL step follows its setting, and the
// transmitter deskew depends on the family. On corvel_s1 it also needs timing-driven compile.
TEST_F(FDRGN_PRE_PLACE, DelayChainsThenPllChainsThenDeskewByFamily) {
    struct ROW {
        std::string part, timing_driven, pll_setting;
        bool pll_fails;
        bool pll, br_deskew, cv_deskew, result;
    };
    // The third and fourth rows differ only in timing-driven compile, and with it goes the corvel
    // deskew. The last row shows a failed PLL step turning the result false.
    const std::vector<ROW> rows = {
        {"duskar_s1", "on", "on", false, true, false, false, true},
        {"brisa_s1", "on", "on", false, true, true, false, true},
        {"corvel_s1", "on", "on", false, true, false, true, true},
        {"corvel_s1", "off", "on", false, true, false, false, true},
        {"duskar_s1", "off", "off", false, false, false, false, true},
        {"duskar_s1", "off", "on", true, true, false, false, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + " tdc=" + row.timing_driven + " pll=" + row.pll_setting);
        suite_test::SETTINGS_SCOPE settings({{"suite_timing_driven_compile", row.timing_driven},
                                             {"fitcc_pll_delay_chain_opt_post_fpp", row.pll_setting}});
        open(row.part);
        if (row.pll_fails) suite_test::script("FITCC_PLL_DELAY_CHAINS_OP::work", {false});
        EXPECT_EQ(row.result, expert().process_delay_chains_post_fpp());
        // These three are expected once in each row, even when the PLL step fails or is switched
        // off. The leading blanks and trailing dots belong to the message, because the comparison
        // is on the full line.
        for (const char* step : {"Read User Info", "Validate Chain Info", "Validate to Other Assignments"})
            EXPECT_EQ(1, fresh_debug(std::string("        performing:  ") + step + "........"));
        EXPECT_EQ(row.pll, in_journal("FITCC_PLL_DELAY_CHAINS_OP::work(0)"));
        EXPECT_EQ(row.br_deskew, in_journal("HSSI_BR_TX_DESKEW_OP::work()"));
        EXPECT_EQ(row.cv_deskew, in_journal("HSSI_CV_TX_DESKEW_OP::work()"));
        // The transmitter deskew needs the delay calculator made first.
        if (row.cv_deskew) {
            // The check covers the order of the three calls and also the exact arguments, so a
            // change to how the delay calculator is requested shows up here.
            EXPECT_TRUE(fdrgn_test::in_order(
                calls(), {"HSSI_CV_TX_DESKEW_OP::init()",
                          "FITCC_ENV::get_tdc_utility_or_create_if_necessary(0, 2, set 6, false, false, false, false, "
                          "null, false, false)",
                          "HSSI_CV_TX_DESKEW_OP::work()"}));
        }
    }
}

TEST_F(FDRGN_PRE_PLACE, AFailingDelayChainStepSkipsThePllChains) {
    // The delay-chain steps before placement reset what they refuse and
    // succeed; a failed PLL run decides alone.
    open();
    suite_test::script("FITCC_PLL_DELAY_CHAINS_OP::work", {false});
    // No setting is given here, unlike in the table above, so this also shows that the PLL step
    // runs by default on duskar_s1.
    EXPECT_FALSE(expert().process_delay_chains_post_fpp());
}

// Grounding the address lines comes before duplicating the data, and a failure of the first keeps
// the second from running. brisa_s1 leaves out the grounding but still duplicates.
TEST_F(FDRGN_PRE_PLACE, RamOperationsByFamilyAndEcoSkip) {
    struct ROW {
        std::string part;
        bool eco_skip;
        std::string failing;
        bool grounds, duplicates, result;
    };
    const std::vector<ROW> rows = {
        {"duskar_s1", false, "", true, true, true},
        {"brisa_s1", false, "", false, true, true},
        {"duskar_s1", true, "", false, false, true},
        {"duskar_s1", false, "FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work", true, false, false},
        {"duskar_s1", false, "FSAC_RAM_DUP_DATA_OP::work", true, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + (row.eco_skip ? " eco" : "") + " " + row.failing);
        // The two flags are set together, so the skip is tested only for an ECO compile that also
        // skips the VPR part. They are in place before the run is opened.
        suite::fitcc_state().eco_compile = row.eco_skip;
        suite::fitcc_state().eco_skip_vpr = row.eco_skip;
        open(row.part);
        if (!row.failing.empty()) suite_test::script(row.failing, {false});
        EXPECT_EQ(row.result, expert().run_ram_operations());
        EXPECT_EQ(row.grounds, in_journal("FSAC_ADD_GROUND_ADDRESS_LINES_TO_RAM_OP::work()"));
        EXPECT_EQ(row.duplicates, in_journal("FSAC_RAM_DUP_DATA_OP::work()"));
    }
    // The state is shared beyond this test and no scope object restores it, so both flags are put
    // back by hand.
    suite::fitcc_state().eco_compile = false;
    suite::fitcc_state().eco_skip_vpr = false;
}

TEST_F(FDRGN_PRE_PLACE, LogicCellCountPrintsOneCountTwiceAndTheStopSwitchDecides) {
    open();
    // The guard check answers false, yet the count is expected to succeed: its answer does not
    // decide the result.
    suite_test::script("MEM_MANAGER::check_memory_guards", {false});
    EXPECT_TRUE(expert().count_lcells_after_prefit());
    EXPECT_TRUE(
        fdrgn_test::in_order(debug_lines("FDRGN"), {"Counting number of lcells after fitter pre-processing...",
                                                    "num_lcells_after_prefit= 1", "num_lcell_combs_after_prefit= 1"}));

    // With the stop switch on, the step returns false to end the flow, even though nothing has
    // failed. The guards are still checked on that way out.
    suite_test::SETTINGS_SCOPE stop({{"debug_stop_after_prefit", "on"}});
    open();
    EXPECT_FALSE(expert().count_lcells_after_prefit());
    EXPECT_EQ(1, fresh_debug("****** Stopping after prefit as per INI config *******"));
    EXPECT_TRUE(in_journal("MEM_MANAGER::check_memory_guards()"));
}

TEST_F(FDRGN_PRE_PLACE, LogicCellCountFindsCellsInsideBoxesAndSkipsDeletedIds) {
    suite_test::DESIGN_BUILDER b = fdrgn_test::small_design_builder();
    // Adds one cell inside a box and one that is deleted later. The small design has one logic
    // cell of its own, so there are three before the deletion.
    b.box("top|sub", {}).lcell("top|sub|c", 0xAAAA).lcell("top|gone", 0x5555);
    open(std::move(b));
    // Removed after the run is open, so the count has to cope with an id that no longer has an
    // atom. Three cells less this one gives the expected 2.
    m_design.top()->remove_node(m_design.atom("top|gone"));
    EXPECT_TRUE(expert().count_lcells_after_prefit());
    EXPECT_EQ(1, fresh_debug("num_lcells_after_prefit= 2"));
}

// A raw IOPLL (atom type 371) on a Corvel part, fed on its two inputs as asked.
suite_test::DESIGN_BUILDER iopll_builder(const std::string& part, const std::string& check) {
    suite_test::DESIGN_BUILDER b(part);
    // Two PLLs of the same type let the test tell a check that stops at the first offender from
    // one that reports each of them.
    b.io_in("top|x").pll("top|pll", 371).pll("top|pll2", 371);
    // An empty value leaves the assignment out altogether, which is a different case from setting
    // it to OFF.
    if (!check.empty()) b.assignment("#619", check);
    return b;
}

// An atom offends when its type-3388 input is missing or unconnected. The check applies only on
// the corvel parts with assignment 619 ON and allow_raw_iopll_wysiwyg off; in the other cases raw
// PLLs pass.
TEST_F(FDRGN_PRE_PLACE, RawIopllCheckStopsAtTheFirstOffendingAtom) {
    // Names only top|pll although top|pll2 is wired the same way, because the check ends at the
    // first atom it refuses.
    const std::string error =
        "Illegal IOPLL WYSIWYG found: top|pll. No raw user-instantiated IOPLL WYSIWYGs are allowed for the current "
        "part.";
    struct ROW {
        std::string part, check, allow;
        bool has_b, feeds_b;  // the type-3388 input exists / is connected
        bool result;
    };
    // The first three rows share assignment and setting and differ in the input: connected passes,
    // missing fails, and present but unconnected fails too. The remaining four lack the input, but
    // one condition each switches the check off.
    const std::vector<ROW> rows = {
        {"corvel_s1", "ON", "off", true, true, true},    {"corvel_s1", "ON", "off", false, false, false},
        {"corvel_s1x", "ON", "off", true, false, false}, {"corvel_s1", "ON", "on", false, false, true},
        {"corvel_s1", "OFF", "off", false, false, true}, {"corvel_s1", "", "off", false, false, true},
        {"duskar_s1", "ON", "off", false, false, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.part + " 619=" + row.check + " allow=" + row.allow + (row.has_b ? " b" : "") +
                     (row.feeds_b ? " fed" : ""));
        suite_test::SETTINGS_SCOPE allow({{"allow_raw_iopll_wysiwyg", row.allow}});
        open(iopll_builder(row.part, row.check));
        CDB_ATOM_OTERM* x = m_design.oterm("top|x~input", CDB_OPORT_O);
        for (const char* name : {"top|pll", "top|pll2"}) {
            CDB_ATOM_NODE* pll = m_design.atom(name);
            // This input is connected in each row, so the outcome depends only on the other one.
            pll->create_input_term(3389)->set_source(x);
            if (row.has_b) {
                CDB_ATOM_ITERM* b = pll->create_input_term(3388);
                if (row.feeds_b) b->set_source(x);
            }
        }
        // Error messages add up over the rows, so only those posted after this point are compared.
        const std::size_t before = suite_test::message_texts(MSG_POST_TYPE_ERROR).size();
        EXPECT_EQ(row.result, expert().check_raw_iopll_wysiwygs());
        const auto errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        // The whole list of new errors is compared, so a second message for top|pll2 would fail
        // the row just as a missing first one would.
        EXPECT_EQ(row.result ? std::vector<std::string>{} : std::vector<std::string>{error},
                  std::vector<std::string>(errors.begin() + static_cast<long>(before), errors.end()));
    }
}

// LUT-RAM cells the fitter made, one of which stores a constant ROM: its
// write enable (41) is ground while its data (35) is a signal.
suite_test::DESIGN_BUILDER lutrom_builder(const std::string& part) {
    // Two cells carry the fitter's name pattern and one a user name, so that the name and the
    // wiring can be tested apart. Assignment 1169 is what asks for the fixup.
    suite_test::DESIGN_BUILDER b(part);
    b.io_in("top|x")
        .atom(CDB_ATOM_KIND::LUTRAM, "top|FITTER_CREATED_MLAB_CELL0")
        .atom(CDB_ATOM_KIND::LUTRAM, "top|FITTER_CREATED_MLAB_CELL1")
        .atom(CDB_ATOM_KIND::LUTRAM, "top|user_mlab")
        .assignment("#1169", "ON");
    return b;
}

// Expects an opened design that has the top|x input. Both variants get the same connections except
// for the write enable, so that this one pin makes the difference.
void wire_lutram(suite_test::DESIGN& design, const std::string& name, bool write_enable_grounded) {
    CDB_ATOM_OTERM* x = design.oterm("top|x~input", CDB_OPORT_O);
    CDB_ATOM_NODE* ram = design.atom(name);
    ram->create_input_term(35)->set_source(x);
    CDB_ATOM_ITERM* write_enable = ram->create_input_term(41);
    if (write_enable_grounded) write_enable->set_gnd();
    else write_enable->set_source(x);
    // Fetched instead of created, so the atom must already have this input; the ones on ports 35,
    // 41 and 109 are added here.
    ram->get_input_term_by_type(CDB_IPORT_PORTADATAIN, 0)->set_source(x);
    ram->create_input_term(109)->set_source(x);
}

// A cell is cut only when it has the fitter's name and its write enable is grounded. CELL1 fails
// the second condition and user_mlab the first, so both keep their connections.
TEST_F(FDRGN_PRE_PLACE, LutromFixupCutsTheWritePortsOfFitterMadeRoms) {
    open(lutrom_builder("brisa_s1"));
    wire_lutram(m_design, "top|FITTER_CREATED_MLAB_CELL0", true);
    wire_lutram(m_design, "top|FITTER_CREATED_MLAB_CELL1", false);
    wire_lutram(m_design, "top|user_mlab", true);
    EXPECT_TRUE(expert().fixup_fitter_created_lutrom());
    struct ROW {
        std::string name;
        bool cut;
    };
    for (const ROW& row : std::vector<ROW>{{"top|FITTER_CREATED_MLAB_CELL0", true},
                                           {"top|FITTER_CREATED_MLAB_CELL1", false},
                                           {"top|user_mlab", false}}) {
        SCOPED_TRACE(row.name);
        const CDB_ATOM_NODE* ram = m_design.atom(row.name);
        // These are the two inputs the fixup disconnects. The data input on port 35 is checked
        // separately because it has to survive.
        for (std::uint32_t port : {std::uint32_t(CDB_IPORT_PORTADATAIN), std::uint32_t(109)})
            EXPECT_EQ(row.cut, !ram->get_input_term_by_type(port, 0)->is_connected()) << port;
        EXPECT_TRUE(ram->get_input_term_by_type(35, 0)->is_connected());
        // The netlist change is announced once for the cell that was cut, not once per port, and
        // not at all for cells left alone.
        EXPECT_EQ(row.cut ? 1u : 0u,
                  calls("FITCC_ENV::indicate_that_atom_netlist_is_modified(" + row.name + ", false, false)").size());
    }
    EXPECT_EQ(1u, calls("FITCC_ENV::create_atom_mod_utility_for_algorithm(9, null)").size());
    // One cell times two ports makes two disconnections; more would mean that another cell had
    // been touched.
    EXPECT_EQ(2u, calls("AMM_ATOM_MOD_UTILITY::disconnect_iterm(").size());
}

// The decision is made on the first call and kept for the process, so the order of the two runs
// matters, and nothing may have made the decision before this test starts.
TEST_F(FDRGN_PRE_PLACE, LutromFixupDecisionHoldsForTheProcess) {
    // Decided off on a family the assignment does not apply to ...
    open(lutrom_builder("corvel_s1"));
    EXPECT_TRUE(expert().fixup_fitter_created_lutrom());
    // ... it stays off for a later run where it would apply.
    open(lutrom_builder("brisa_s1"));
    // Wired like the cell that is cut in the test above. If the decision were taken afresh, this
    // one would lose its write ports.
    wire_lutram(m_design, "top|FITTER_CREATED_MLAB_CELL0", true);
    EXPECT_TRUE(expert().fixup_fitter_created_lutrom());
    EXPECT_TRUE(m_design.atom("top|FITTER_CREATED_MLAB_CELL0")->get_input_term_by_type(109, 0)->is_connected());
    EXPECT_TRUE(calls("AMM_ATOM_MOD_UTILITY::disconnect_iterm(").empty());
}

// Off by default, and skipping counts as success. The skip is visible through a message that names
// the setting to turn on.
TEST_F(FDRGN_PRE_PLACE, PrefitNetlistCheckRunsOnlyWhenAsked) {
    open();
    EXPECT_TRUE(expert().run_prefit_netlist_check());
    EXPECT_EQ(1,
              fresh_debug("Skipped CV prefit netlist check!! Enable it using ini enable_cv_prefit_netlist_check=on"));
    EXPECT_FALSE(fresh_scope("Check Netlist Legality"));

    suite_test::SETTINGS_SCOPE on({{"enable_cv_prefit_netlist_check", "on"}});
    open();
    // The answer is not looked at: the start message and the legality scope are enough to show
    // that the check ran.
    expert().run_prefit_netlist_check();
    EXPECT_EQ(1, fresh_debug("Starting FDRGN_PREFIT_NETLIST_CHECK_OP::work at end of pre-fitter"));
    EXPECT_TRUE(fresh_scope("Check Netlist Legality"));
}

}  // namespace
