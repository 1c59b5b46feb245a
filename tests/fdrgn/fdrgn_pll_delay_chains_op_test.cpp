// The PLL delay-chain operation of this fitter: the two configurable delay
// models per family, the chain cell delays of the device's timing models,
// the delay-chain ports, the PLL kinds and the engineering value, and the
// base operation handing each PLL its compensation mode.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_pll_delay_chains_op.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/timing/fdi.h"

namespace {

using suite_test::DESIGN_BUILDER;

// Drives the delay-chain operation on one-PLL designs and compares what it builds with the table,
// the timing models and the call journal. A test opens a design with open_pll, constructs the
// operation on m_env, then either runs work(0) and reads get_models() or calls single methods. The
// design must be open before the operation is used, and tests that loop over parts rebuild the
// fixture by hand for each case. Global switches are shared by the whole process, so tests that
// flip them put the old value back.
class FDRGN_PLL_DELAY_CHAINS : public suite_test::FIT_ENV_TEST {
protected:
    // A design with one PLL of the atom type on the part.
    void open_pll(const std::string& part, std::uint16_t type = 94, std::int64_t compensation_mode = -1) {
        // The atom's name must stay "pll": pll() finds it by that name, and the journal texts
        // expected below contain it.
        open(DESIGN_BUILDER(part).pll("pll", type, compensation_mode));
    }
    CDB_ATOM_NODE* pll() const { return m_design->atom("pll"); }
};

// Keeps the group's order, so comparing with a vector checks the sequence buffer, coarse, fine as
// well as the names.
std::vector<std::string> names(const FITCC_DELAY_CHAIN_GROUP& group) {
    std::vector<std::string> out;
    for (const auto& c : group.chains()) out.push_back(c.symbol().name());
    return out;
}

// Turns the hash into an ordered map, so two of them compare by content whatever their iteration
// order.
std::map<std::string, int> as_map(const KTL_HASH_LITE<std::string, int>& map) {
    std::map<std::string, int> out;
    for (auto it = map.begin(); it != map.end(); ++it) out[it->first] = it->second;
    return out;
}

// Runs the operation once per part and checks both models in full. Model 0 is the I/O PLL, whose
// names and steps vary by part; model 1 is the CMU fPLL, expected to be the same for the three
// parts.
TEST_F(FDRGN_PLL_DELAY_CHAINS, ModelsOfEachFamily) {
    struct CASE {
        const char* part;
        std::vector<std::string> input;
        std::vector<std::string> feedback;
        // Step count of the first feedback chain, m_buf: 5 on corvel_s1 and 3 on the other two.
        std::uint32_t m_buf_steps;
        // The first and last of the nine output groups stand for the numbering of the counters, 0
        // to 8.
        std::vector<std::string> first_output;
        std::vector<std::string> last_output;
        std::vector<std::vector<std::string>> lvds;
        // One entry per LVDS group, in the same order as lvds; no_keys stands for groups whose
        // enable key is null.
        std::vector<std::string> enable_keys;
        // Whether the part's timing models open. If not, the six table chains are expected to have
        // cell delays of exactly 0.
        bool cell_delays;
    };
    const std::vector<std::string> no_keys = {"", "", "", ""};
    const CASE cases[] = {
        {"duskar_s1",
         {"TIME_IOPLL_N_BUF_DLY", "TIME_IOPLL_N_COARSE_DLY", "TIME_IOPLL_N_FINE_DLY"},
         {"TIME_IOPLL_M_BUF_DLY", "TIME_IOPLL_M_COARSE_DLY", "TIME_IOPLL_M_FINE_DLY"},
         3,
         {"TIME_IOPLL_C0_COARSE_DLY", "TIME_IOPLL_C0_FINE_DLY"},
         {"TIME_IOPLL_C8_COARSE_DLY", "TIME_IOPLL_C8_FINE_DLY"},
         {{"TIME_IOPLL_LVDSCLK_0_COARSE_DLY", "TIME_IOPLL_LVDSCLK_0_FINE_DLY"},
          {"TIME_IOPLL_LOADEN_0_COARSE_DLY", "TIME_IOPLL_LOADEN_0_FINE_DLY"},
          {"TIME_IOPLL_LVDSCLK_1_COARSE_DLY", "TIME_IOPLL_LVDSCLK_1_FINE_DLY"},
          {"TIME_IOPLL_LOADEN_1_COARSE_DLY", "TIME_IOPLL_LOADEN_1_FINE_DLY"}},
         no_keys,
         true},
        {"brisa_s1",
         {"TIME_IOPLL_N_BUF_DLY", "TIME_IOPLL_N_CNT_COARSE_DLY", "TIME_IOPLL_N_CNT_FINE_DLY"},
         {"TIME_IOPLL_M_BUF_DLY", "TIME_IOPLL_M_CNT_COARSE_DLY", "TIME_IOPLL_M_CNT_FINE_DLY"},
         3,
         {"TIME_IOPLL_C_CNT_0_COARSE_DLY", "TIME_IOPLL_C_CNT_0_FINE_DLY"},
         {"TIME_IOPLL_C_CNT_8_COARSE_DLY", "TIME_IOPLL_C_CNT_8_FINE_DLY"},
         {{"TIME_IOPLL_PLL_COARSE_DLY_0", "TIME_IOPLL_PLL_FINE_DLY_0"},
          {"TIME_IOPLL_PLL_COARSE_DLY_1", "TIME_IOPLL_PLL_FINE_DLY_1"},
          {"TIME_IOPLL_PLL_COARSE_DLY_2", "TIME_IOPLL_PLL_FINE_DLY_2"},
          {"TIME_IOPLL_PLL_COARSE_DLY_3", "TIME_IOPLL_PLL_FINE_DLY_3"}},
         {"BOOL_IOPLL_PLL_DLY_0_ENABLE", "BOOL_IOPLL_PLL_DLY_1_ENABLE", "BOOL_IOPLL_PLL_DLY_2_ENABLE",
          "BOOL_IOPLL_PLL_DLY_3_ENABLE"},
         true},
        {"corvel_s1",
         {"TIME_IOPLL_N_BUF_DLY", "TIME_IOPLL_N_CNT_COARSE_DLY", "TIME_IOPLL_N_CNT_FINE_DLY"},
         {"TIME_IOPLL_M_BUF_DLY", "TIME_IOPLL_M_CNT_COARSE_DLY", "TIME_IOPLL_M_CNT_FINE_DLY"},
         5,
         {"TIME_IOPLL_C_CNT_0_COARSE_DLY", "TIME_IOPLL_C_CNT_0_FINE_DLY"},
         {"TIME_IOPLL_C_CNT_8_COARSE_DLY", "TIME_IOPLL_C_CNT_8_FINE_DLY"},
         {{"TIME_IOPLL_PLL_COARSE_DLY_0", "TIME_IOPLL_PLL_FINE_DLY_0"},
          {"TIME_IOPLL_PLL_COARSE_DLY_1", "TIME_IOPLL_PLL_FINE_DLY_1"},
          {"TIME_IOPLL_PLL_COARSE_DLY_2", "TIME_IOPLL_PLL_FINE_DLY_2"},
          {"TIME_IOPLL_PLL_COARSE_DLY_3", "TIME_IOPLL_PLL_FINE_DLY_3"}},
         {"BOOL_IOPLL_PLL_DLY_0_ENABLE", "BOOL_IOPLL_PLL_DLY_1_ENABLE", "BOOL_IOPLL_PLL_DLY_2_ENABLE",
          "BOOL_IOPLL_PLL_DLY_3_ENABLE"},
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.part);
        // GoogleTest runs SetUp and TearDown once around the whole test body, so each case closes
        // the previous environment and opens a new one itself. The framework's own TearDown then
        // closes the last.
        TearDown();
        SetUp();
        open_pll(c.part);
        FDRGN_PLL_DELAY_CHAINS_OP op(m_env.get());
        EXPECT_TRUE(op.work(0));
        // ASSERT, because the references to models 0 and 1 below would be invalid with fewer
        // entries.
        ASSERT_EQ(2u, op.get_models().size());
        const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& io = op.get_models()[0];
        EXPECT_EQ(c.input, names(io.input_chains()));
        EXPECT_EQ(c.feedback, names(io.feedback_chains()));
        EXPECT_TRUE(io.input_chains().m_complete);
        EXPECT_TRUE(io.m_complete);
        EXPECT_EQ(c.m_buf_steps, io.feedback_chains().chains()[0].steps());
        // Counters C0 to C8. The size is asserted first because front(), back() and the later
        // index 3 rely on it.
        ASSERT_EQ(9u, io.output_chains().size());
        EXPECT_EQ(c.first_output, names(io.output_chains().front()));
        EXPECT_EQ(c.last_output, names(io.output_chains().back()));
        ASSERT_EQ(4u, io.lvds_chains().size());
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.lvds[i], names(io.lvds_chains()[i]));
            const KSYM key = io.lvds_chains()[i].enable_key();
            // A null key has no name to read, so it is replaced by the same placeholder that
            // no_keys uses.
            EXPECT_EQ(c.enable_keys[i], key.is_null() ? "" : key.name());
        }
        // The table's corner maps of the key device, and the cell delays:
        // the slow model's figure above the fast one's where models open.
        const DEV_DEVICE_ENUM device = DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum();
        DEV_DEVICE_ENUM key = DEV_PART_MANAGER::get_base_device_of(device);
        // Same rule as in the table tests: a device with a base uses the base's rows, and one
        // without is its own key. Looking up a derived device by its own id would give an empty
        // map.
        if (key == DEV_DEVICE_INVALID) key = device;
        // The order matters: indices 0 to 2 are read from the input chains and 3 to 5 from the
        // feedback chains, so i = 4 (m_coarse) is feedback chain 1.
        const char* table_chains[] = {"n_buf", "n_coarse", "n_fine", "m_buf", "m_coarse", "m_fine"};
        for (int i = 0; i < 6; ++i) {
            const FITCC_DELAY_CHAIN_INFO& chain =
                i < 3 ? io.input_chains().chains()[static_cast<std::size_t>(i)]
                      : io.feedback_chains().chains()[static_cast<std::size_t>(i - 3)];
            EXPECT_EQ(as_map(build_pll_corner_value_map(key, table_chains[i])), as_map(chain.corner_delays()))
                << table_chains[i];
            if (c.cell_delays) {
                EXPECT_GT(chain.slow_cell_delay(), chain.fast_cell_delay()) << table_chains[i];
                EXPECT_GT(chain.fast_cell_delay(), 0.0f) << table_chains[i];
            } else {
                // Exact equality is right here, as 0 is the result for a missing model and not a
                // computed average.
                EXPECT_EQ(0.0f, chain.slow_cell_delay());
                EXPECT_EQ(0.0f, chain.fast_cell_delay());
            }
        }
        // Counter chains carry no table data.
        const FITCC_DELAY_CHAIN_INFO& counter = io.output_chains()[3].chains()[1];
        // Group 3, chain 1 is the fine chain of the fourth counter, taken as a sample.
        EXPECT_EQ(BIG_TIME(50, 2), counter.step());
        // Counter chains show 1e30 here, not the 0 that table chains get when no timing model
        // opens, so the two cases can be told apart.
        EXPECT_EQ(1e30f, counter.fast_cell_delay());
        EXPECT_EQ(0u, counter.corner_delays().size());

        const FITCC_PLL_CONFIGURABLE_DELAY_MODEL& fpll = op.get_models()[1];
        EXPECT_EQ((std::vector<std::string>{"TIME_CMU_FPLL_N_BUF_DLY", "TIME_CMU_FPLL_N_COARSE_DLY",
                                            "TIME_CMU_FPLL_N_FINE_DLY"}),
                  names(fpll.input_chains()));
        EXPECT_EQ(3u, fpll.feedback_chains().chains().size());
        // Four counters, so index 3 below is the last one; the I/O PLL model has nine.
        ASSERT_EQ(4u, fpll.output_chains().size());
        EXPECT_EQ((std::vector<std::string>{"TIME_CMU_FPLL_C_CNT_3_COARSE_DLY", "TIME_CMU_FPLL_C_CNT_3_FINE_DLY"}),
                  names(fpll.output_chains()[3]));
        EXPECT_TRUE(fpll.lvds_chains().empty());
        EXPECT_TRUE(fpll.m_complete);
    }
}

// Checks through the journal how often the model's setters were called, which the finished models
// alone would not show.
TEST_F(FDRGN_PLL_DELAY_CHAINS, TheKeyDeviceHasTableMapsAndTheJournalShowsTheModelsGroups) {
    open_pll("duskar_s1");
    FDRGN_PLL_DELAY_CHAINS_OP op(m_env.get());
    op.work(0);
    const auto& io = op.get_models()[0];
    // The previous test compares maps for equality; this shows that on duskar_s1 the n_buf map
    // really holds corners.
    EXPECT_FALSE(io.input_chains().chains()[0].corner_delays().size() == 0);
    const auto added = suite::journal_entries("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::");
    std::map<std::string, int> calls;
    // Counts identical entries. A call that never happened reads as 0 in the checks below and
    // fails there.
    for (const auto& e : added) ++calls[e];
    // One call per model, for the I/O PLL and the fPLL, each with three chains.
    EXPECT_EQ(2, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_input_delay_chains(3)"]);
    EXPECT_EQ(2, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_feedback_delay_chains(3)"]);
    // 13 is the nine I/O PLL counters plus the four fPLL counters, each with a coarse and a fine
    // chain.
    EXPECT_EQ(13, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_output_delay_chains(2)"]);
    // These come from the I/O PLL model alone, as the fPLL model has no LVDS groups.
    EXPECT_EQ(4, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::add_lvds_delay_chains(2)"]);
    // Expected once in total, not once per model as with the input and feedback setters.
    EXPECT_EQ(1, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::finalize()"]);
    EXPECT_EQ(1, calls["FITCC_PLL_CONFIGURABLE_DELAY_MODEL::on_timing_corner_change()"]);
    // The I/O PLL asked for its four ports; each port type has the PLL's
    // two output terminals of that type.
    EXPECT_EQ((std::vector<std::string>{"FITCC_PLL_DELAY_CHAINS_OP::pll(pll, 0, 4, 8)"}),
              suite::journal_entries("FITCC_PLL_DELAY_CHAINS_OP::pll"));
    for (const std::uint32_t type : {CDB_OPORT_PLL_CLKOUT, CDB_OPORT_PLL_LOADEN}) {
        const std::vector<CDB_ATOM_OTERM*> oterms = op.get_required_outclk_oterms(pll(), type);
        ASSERT_EQ(2u, oterms.size()) << type;
        // Compares pointers by position, so the terminals must come back in port index order.
        for (std::uint16_t k = 0; k < 2; ++k) EXPECT_EQ(pll()->get_output_term_by_type(type, k), oterms[k]) << type;
    }
}

TEST_F(FDRGN_PLL_DELAY_CHAINS, CellTypesAndCellDelays) {
    // The six table names have types of their own, 218 to 223. Near misses such as m_buf2 and m_bu
    // fall to 234, so the name has to match whole.
    const std::pair<const char*, int> types[] = {{"n_fine", 218}, {"n_coarse", 219}, {"m_fine", 220},
                                                 {"m_coarse", 221}, {"n_buf", 222},  {"m_buf", 223},
                                                 {"m_buf2", 234},   {"m_bu", 234},    {"", 234}};
    for (const auto& [name, type] : types) EXPECT_EQ(type, pll_chain_cell_type(name)) << name;

    // A null model gives 0 instead of failing, so the result of open_pll_timing_model can be
    // passed on unchecked.
    EXPECT_EQ(0.0f, pll_chain_cell_delay(nullptr, "n_buf"));
    open_pll("duskar_s1");
    const DEV_DEVICE_ENUM device = DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum();
    // Family 50 gets no model. Together with the null case above, this is why corvel_s1 shows cell
    // delays of 0 in ModelsOfEachFamily.
    EXPECT_EQ(nullptr, open_pll_timing_model(static_cast<DEV_FAMILY_ENUM>(50), device, 0));
    const bool saved = g_fitcc_iopll_use_fdi_cell_delays;
    // With the switch off, even family 28, which gets a model just below, gets null.
    g_fitcc_iopll_use_fdi_cell_delays = false;
    EXPECT_EQ(nullptr, open_pll_timing_model(static_cast<DEV_FAMILY_ENUM>(28), device, 1));
    g_fitcc_iopll_use_fdi_cell_delays = true;
    const auto slow = open_pll_timing_model(static_cast<DEV_FAMILY_ENUM>(28), device, 0);
    // Restored before the ASSERT: a failed ASSERT leaves the test at once and would otherwise leak
    // the changed switch into later tests.
    g_fitcc_iopll_use_fdi_cell_delays = saved;
    ASSERT_NE(nullptr, slow);
    // The average of the eight figures: four maxima and four minima.
    const FDI_CELL_DELAY cell = slow->get_cell_delay(222, 0);
    // Index 0 holds the maximum and index 4 the minimum, each counted four times, so the result is
    // the midpoint of the two: 16 and 12 would give (64 + 48) / 8 = 14.
    const double expected = (4 * cell.values[0] + 4 * cell.values[4]) / 8.0;
    EXPECT_NEAR(expected, pll_chain_cell_delay(slow, "n_buf"), 1e-15);
    EXPECT_LT(cell.values[4], cell.values[0]);

    const bool debug = g_fitcc_fdi_cell_delay_debug_msg;
    g_fitcc_fdi_cell_delay_debug_msg = true;
    testing::internal::CaptureStdout();
    // Called for its debug output, so the result is dropped. The text is collected until
    // GetCapturedStdout, which also ends the capture.
    pll_chain_cell_delay(slow, "m_fine");
    const std::string out = testing::internal::GetCapturedStdout();
    g_fitcc_fdi_cell_delay_debug_msg = debug;
    // Only the first printed line is compared here; the average comes later in the output. Type
    // 220 is the cell type of m_fine.
    EXPECT_EQ("FITCC_FDI_CELL_DELAY_DEBUG: init_fdi_cell_delay for delay_chain 'm_fine' : \t" +
                  slow->get_cell_delay(220, 0).to_string(),
              out.substr(0, out.find('\n')));
    // The average (15 ps maximum, 13.5 ps minimum) in ps, through the debug.
    EXPECT_NE(std::string::npos, out.find("FITCC_FDI_CELL_DELAY_DEBUG: The average FDI cell delay is delay is 14.5"));
}

TEST_F(FDRGN_PLL_DELAY_CHAINS, CellDelayOfNegativeFiguresIsTheSizeOfTheirAverage) {
    // A hand-made part whose timing model scales every cell figure below 0.
    DEV_TIMING_MODEL_INFO negative;
    negative.scale = -1.0;
    const DEV_DEVICE* device = suite_test::DEVICE_BUILDER("negative_cells").timing_model(negative).create();
    // Builds the model straight from the device data instead of through open_pll_timing_model, so
    // neither the family nor the global switch plays a part.
    const auto model = std::make_shared<const FDI_TIMING_MODEL>(&device->data(), 0);
    const FDI_CELL_DELAY cell = model->get_cell_delay(223, 0);
    // Confirms that the scale of -1 reached the cell figures; with positive ones the test would
    // not exercise the sign handling.
    ASSERT_LT(cell.values[0], 0.0f);
    const double average = (4 * cell.values[0] + 4 * cell.values[4]) / 8.0;
    // The sign is dropped after averaging: figures of -10 and -8 average to -9 and give 9.
    EXPECT_NEAR(-average, pll_chain_cell_delay(model, "m_buf"), 1e-15);
}

TEST_F(FDRGN_PLL_DELAY_CHAINS, PortsKindsAndEngineeringValue) {
    open_pll("corvel_s1");
    FDRGN_PLL_DELAY_CHAINS_OP op(m_env.get());
    const struct {
        // Even indices give type 11343 and odd ones 4379, while the port number is index / 2:
        // index 3 gives 4379 and port 1. Index 4 is past the end.
        std::uint64_t index;
        bool result;
        std::uint32_t type;
        std::uint16_t port;
    } ports[] = {{0, true, 11343, 0}, {1, true, 4379, 0}, {2, true, 11343, 1}, {3, true, 4379, 1}, {4, false, 7, 9}};
    for (const auto& p : ports) {
        // 7 and 9 are markers set anew for each index. For index 4 they must survive, which shows
        // that a refused index leaves both outputs untouched.
        std::uint32_t type = 7;
        std::uint16_t port = 9;
        EXPECT_EQ(p.result, op.get_delay_chain_port(p.index, &type, &port)) << p.index;
        EXPECT_EQ(p.type, type) << p.index;
        EXPECT_EQ(p.port, port) << p.index;
    }
    std::uint16_t port = 0;
    std::uint32_t type = 0;
    // Index 0 is valid, so the missing output pointer is what makes these calls throw.
    EXPECT_ANY_THROW(op.get_delay_chain_port(0, nullptr, &port));
    EXPECT_ANY_THROW(op.get_delay_chain_port(0, &type, nullptr));
    EXPECT_ANY_THROW(op.get_pll_kind(nullptr));

    const std::pair<std::uint16_t, int> kinds[] = {{94, 0}, {247, 0}, {371, 0}, {288, 1}, {95, 2}};
    for (const auto& [atom_type, kind] : kinds) {
        // Retypes the one atom in place, which is enough because the kind is asked for again after
        // each change.
        pll()->set_atom_type(atom_type);
        EXPECT_EQ(kind, op.get_pll_kind(pll())) << atom_type;
    }

    // Mode 6 on family 50 sets the engineering value and succeeds whatever
    // the setter answers; other modes change nothing.
    FITCC_PLL_CONFIGURABLE_DELAY_MODEL model;
    // Queues false as the setter's next answer, so the true expected from the following call
    // cannot come from the setter.
    suite::script_push("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay_chains_to_engineering_value", {false});
    EXPECT_TRUE(op.apply_engineering_delay_values(pll(), 6, model));
    EXPECT_FALSE(op.apply_engineering_delay_values(pll(), 5, model));
    // A null PLL is answered with false here, whereas get_pll_kind throws on it.
    EXPECT_FALSE(op.apply_engineering_delay_values(nullptr, 6, model));
    // Exactly one entry: of the three calls above, only the first reached the setter, with -400
    // ps.
    EXPECT_EQ((std::vector<std::string>{
                  "FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay_chains_to_engineering_value(pll, -400 ps)"}),
              suite::journal_entries("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay"));
}

// Covers the path from the design to the setter: the mode is stored on the PLL atom and has to
// arrive through work(), not through a direct call as in the previous test.
TEST_F(FDRGN_PLL_DELAY_CHAINS, EachPllGetsItsCompensationMode) {
    // corvel (family 50) engineers mode 6 only; brisa (48) never.
    const struct {
        const char* part;
        std::int64_t mode;
        // Number of setter calls expected in the journal for the case.
        std::size_t engineered;
    } cases[] = {{"corvel_s1", 6, 1}, {"corvel_s1", 5, 0}, {"corvel_s1", -1, 0}, {"brisa_s1", 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " mode " + std::to_string(c.mode));
        // The fresh environment also matters for the counts: the first case leaves one setter
        // entry, and the next expects none.
        TearDown();
        SetUp();
        // Atom type 371 is of kind 0, like the default type 94.
        open_pll(c.part, 371, c.mode);
        FDRGN_PLL_DELAY_CHAINS_OP op(m_env.get());
        // work() succeeds in all four cases, so its result does not tell whether the engineering
        // value was applied; the journal does.
        EXPECT_TRUE(op.work(0));
        EXPECT_EQ(c.engineered,
                  suite::journal_entries("FITCC_PLL_CONFIGURABLE_DELAY_MODEL::set_delay_chains_to_engineering")
                      .size());
    }
}

}  // namespace
