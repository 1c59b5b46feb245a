// Step 8 of the delay-chain operation on the routed delay_chains example:
// korvane_fit fits it up to routing, the test opens the routed snapshot and
// runs the step with the resolution switched on. Pins with a user
// assignment keep it, a PLL-compensated input register chain stays with a
// message, a failed write fails the step, and after a timing rebuild each
// written setting's edges carry the setup and hold slack its choice
// predicted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/tdb_netlist_edges_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fit2.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_summary.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"

namespace fs = std::filesystem;

namespace {

using suite_test::SETTINGS_SCOPE;
constexpr std::int32_t NONE = -2147483647;

// What the choice's debug lines say of one record: its pin, edges and the
// slacks predicted for the chosen setting.
struct CHOICE {
    std::string pin;
    int tsu_edge = -1, th_edge = -1;
    std::uint32_t best = 0;
    std::int32_t tsu = NONE, th = NONE;  // predicted for best
    std::int32_t tsu_before = NONE, th_before = NONE;
};

std::vector<CHOICE> parse_choices(const std::vector<std::string>& lines) {
    std::vector<CHOICE> out;
    CHOICE c;
    bool in = false, two_sided = false, setup_only = false;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> predicted;
    std::uint32_t candidate = 0;
    for (const std::string& l : lines) {
        int a = 0, b = 0;
        char name[256];
        if (l == "________________________________________") {
            c = CHOICE{};
            in = true;
            two_sided = setup_only = false;
            predicted.clear();
        } else if (!in) {
            continue;
        } else if (std::sscanf(l.c_str(), "  pin:         %255s", name) == 1) {
            c.pin = name;
        } else if (std::sscanf(l.c_str(), "  Th edge:        %d", &a) == 1) {
            c.th_edge = a;
        } else if (std::sscanf(l.c_str(), "  Tsu edge:        %d", &a) == 1) {
            c.tsu_edge = a;
        } else if (l == "* Got Tsu and Th requirement *") {
            two_sided = true;
        } else if (l == "* No Th requirement *") {
            setup_only = true;
        } else if (std::sscanf(l.c_str(), "    tsu slack:  %d", &a) == 1) {
            c.tsu_before = a;
        } else if (std::sscanf(l.c_str(), "    th slack:   %d", &a) == 1) {
            c.th_before = a;
        } else if (std::sscanf(l.c_str(), "            new tsu slack: %d", &a) == 1) {
            predicted[candidate].first = a;
        } else if (std::sscanf(l.c_str(), "            new th slack: %d", &a) == 1) {
            predicted[candidate].second = a;
        } else if (std::sscanf(l.c_str(), "            %d      ==> %d", &a, &b) == 2) {
            predicted[static_cast<std::uint32_t>(a)] = setup_only ? std::make_pair(b, NONE) : std::make_pair(NONE, b);
        } else if (two_sided && std::sscanf(l.c_str(), "         %d", &a) == 1) {
            candidate = static_cast<std::uint32_t>(a);
        } else if (std::sscanf(l.c_str(), "  ====> Best Setting:   %d", &a) == 1) {
            c.best = static_cast<std::uint32_t>(a);
            if (auto it = predicted.find(c.best); it != predicted.end()) {
                c.tsu = it->second.first;
                c.th = it->second.second;
            } else {
                // The current setting predicts the slacks as they are.
                c.tsu = c.tsu_before;
                c.th = c.th_before;
            }
            out.push_back(c);
            in = false;
        }
    }
    return out;
}

class DELAY_CHAIN_RESOLVE_ROUTED : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_dir = fs::temp_directory_path() / ("korvane_dc_resolve_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const fs::path example = fs::path(KORVANE_SOURCE_DIR) / "examples" / "delay_chains";
        for (const auto& f : fs::directory_iterator(example)) {
            const std::string n = f.path().filename().string();
            if (n == "db" || n == "output_files") continue;
            fs::copy(f.path(), m_dir / n, fs::copy_options::recursive);
        }
        // din's input register chain is left to the resolution; the
        // resolution's switch is on.
        const fs::path qsf = m_dir / "delay_chains.kqsf";
        std::ifstream in(qsf);
        std::string text, line;
        while (std::getline(in, line))
            if (line.find("PAD_TO_INPUT_REGISTER_DELAY 31 -to din~input") == std::string::npos) text += line + "\n";
        text += "set_global_assignment -name #907 ON\n";
        std::ofstream(qsf) << text;
        // qa gets a requirement, so the core-to-pin phase has a pin to set.
        std::ofstream(m_dir / "delay_chains.sdc", std::ios::app) << "set_output_delay -clock clk_a 0.5 [get_ports qa]\n";
        const std::string log = (m_dir / "fit.log").string();
        const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_fit " + m_dir.string() +
                                    " --stop-after route >" + log + " 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        std::string error;
        ASSERT_TRUE(suite::project_open(m_dir.string(), "", &error, nullptr)) << error;
        m_fit = std::make_unique<FIT2_ENV>();
        ASSERT_TRUE(m_fit->create_fitter_netlist(FIT2_ENV::STAGE_RETIME, "routed", false, &error)) << error;
        m_env = FITCC_ENV::get_env();
        ASSERT_NE(nullptr, m_env);
    }
    void TearDown() override {
        if (m_fit) m_fit->delete_fitter_netlist();
        m_fit.reset();
        suite::project_close();
        fs::remove_all(m_dir);
        WORLD_TEST::TearDown();
    }
    CDB_ATOM_NODE* pad(const std::string& name) const {
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (cdb_atom_label(a) == name) return a;
        return nullptr;
    }
    std::uint32_t setting(const std::string& name, std::uint32_t kind) const {
        std::uint32_t v = 0;
        cga_current_interface()->get_uint_data(pad(name), kind, &v);
        return v;
    }
    // A fresh timing netlist from the design as it is now, analysed at every
    // corner.
    FITCC_TDC_UTILITY* rebuild() {
        m_env->delete_tdc_utility_completely();
        return m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                             TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, false,
                                                             false, nullptr, false, false);
    }
    static std::int32_t edge_slack(int id) {
        const TDB_EDGE* e = TDB_MANAGER::get()->get_tdb_netlist()->get_edge(id);
        return e ? e->worst_setup_slack : TDB_NO_SLACK;
    }
    static std::string slack_table(const suite::FIT_SUMMARY_TIMING& timing) {
        std::ostringstream out;
        for (const auto& r : timing.rows)
            out << "  " << r.clock << ", " << r.corner << ": setup " << r.setup_ps << " ps, hold " << r.hold_ps
                << " ps\n";
        return out.str();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : suite_test::messages()) out.push_back(std::to_string(m.id) + " " + m.text);
        return out;
    }

    fs::path m_dir;
    std::unique_ptr<FIT2_ENV> m_fit;
    FITCC_ENV* m_env = nullptr;
};

TEST_F(DELAY_CHAIN_RESOLVE_ROUTED, StepEightPredictsTheSlacksTheNextAnalysisFinds) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}, {"fdrgn_print_auto_delay_chain_debug_msg", "on"}});
    ASSERT_NE(nullptr, rebuild());
    const suite::FIT_SUMMARY_TIMING before = suite::fit_summary_timing();
    const std::uint32_t b0 = setting("b0~input", 12), b1 = setting("b1~input", 12), qb = setting("qb~output", 14);
    const std::uint32_t din = setting("din~input", 15);

    const std::size_t first = suite_test::debug_lines("FDRGN").size();
    {
        FDRGN_DELAY_CHAIN_OP op(m_env);
        EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
    }
    const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
    const std::vector<CHOICE> choices =
        parse_choices(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()));
    // The user's settings stay.
    EXPECT_EQ(3u, b0);
    EXPECT_EQ(b0, setting("b0~input", 12));
    EXPECT_EQ(b1, setting("b1~input", 12));
    EXPECT_EQ(1u, qb);
    EXPECT_EQ(qb, setting("qb~output", 14));
    // din's register chain was chosen and written.
    const CHOICE* din_choice = nullptr;
    for (const CHOICE& c : choices)
        if (c.pin == "din~input") din_choice = &c;
    ASSERT_NE(nullptr, din_choice) << "no choice for din";
    EXPECT_EQ(din_choice->best, setting("din~input", 15));
    std::cout << "din: setting " << din << " -> " << din_choice->best << ", setup " << din_choice->tsu_before << " -> "
              << din_choice->tsu << " ps, hold " << din_choice->th_before << " -> " << din_choice->th << " ps\n";

    // A fresh analysis finds what each choice predicted for the setting it
    // wrote, on the choice's own edges.
    FITCC_TDC_UTILITY* tdc = rebuild();
    ASSERT_NE(nullptr, tdc);
    const suite::FIT_SUMMARY_TIMING after = suite::fit_summary_timing();
    std::cout << "I/O clocks before step 8:\n" << slack_table(before) << "after:\n" << slack_table(after);
    ASSERT_TRUE(tdc->perform_quick_timing_analysis(false));
    for (const CHOICE& c : choices) {
        if (c.tsu_edge >= 0 && c.tsu != NONE) { EXPECT_EQ(c.tsu, edge_slack(c.tsu_edge)) << c.pin; }
    }
    ASSERT_TRUE(tdc->perform_quick_min_timing_analysis());
    for (const CHOICE& c : choices) {
        if (c.th_edge >= 0 && c.th != NONE) { EXPECT_EQ(c.th, edge_slack(c.th_edge)) << c.pin; }
    }
    // The rules' direction: hold slack below the margin never falls, and
    // rises where a longer setting exists.
    for (const CHOICE& c : choices) {
        if (c.th_before == NONE || c.th_before >= 2500) continue;
        if (c.tsu_before == NONE) { EXPECT_GE(c.th, c.th_before) << c.pin; }
    }
    EXPECT_GT(din_choice->th, din_choice->th_before);
}

TEST_F(DELAY_CHAIN_RESOLVE_ROUTED, PllCompensatedPinAndTheSwitches) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    suite::delay_chain_config().pll_compensated_atoms = {"din~input"};
    const std::uint32_t din = setting("din~input", 15);
    {
        FDRGN_DELAY_CHAIN_OP op(m_env);
        EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
    }
    EXPECT_EQ(din, setting("din~input", 15));
    const std::vector<std::string> posted = texts();
    ASSERT_FALSE(posted.empty());
    const std::string& last = posted.back();
    EXPECT_TRUE(last.rfind("16160 Auto delay chain can't change the delay chain setting on I/O pin din~input", 0) == 0 ||
                last.rfind("16161 The I/O pin din~input cannot meet the timing constraints", 0) == 0)
        << last;

    // A failed write in the core-to-pin phase fails the step; the
    // pin-to-core phase after it still writes.
    suite::delay_chain_config().pll_compensated_atoms.clear();
    suite::delay_chain_config().refused_writes = {"qa~output"};
    {
        FDRGN_DELAY_CHAIN_OP op(m_env);
        EXPECT_FALSE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
    }
    const std::uint32_t din_set = setting("din~input", 15);
    EXPECT_NE(din, din_set);
    suite::delay_chain_config().refused_writes.clear();

    // Timing off: nothing happens and the step fails.
    SETTINGS_SCOPE off({{"suite_timing_driven_compile", "off"}});
    FDRGN_DELAY_CHAIN_OP op(m_env);
    cga_current_interface()->set_uint_data(pad("din~input"), 15, din);
    EXPECT_FALSE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
    EXPECT_EQ(din, setting("din~input", 15));
}

}  // namespace
