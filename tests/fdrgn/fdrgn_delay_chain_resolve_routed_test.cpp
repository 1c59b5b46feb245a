// Step 8 of the delay-chain operation on the routed delay_chains example:
// korvane_fit fits it up to routing, the test opens the routed snapshot and
// runs the step with the resolution switched on. Pins with a user
// assignment keep it, a PLL-compensated input register chain stays with a
// message, a failed write fails the step, and after a timing rebuild each
// written setting's edges carry the setup and hold slack its choice
// predicted. Then the kinds of the I/O edges of routed projects on Duskar
// and Brisa, and step 8 on Brisa's linked chains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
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
#include "suite/timing/tdc.h"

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

TEST_F(DELAY_CHAIN_RESOLVE_ROUTED, StepSevenMovesNothingOnDuskar) {
    // The optimiser runs on the routed Duskar design, but its kinds 12 to 16
    // have no delays in its tables: every setting scores alike, nothing
    // moves, the step succeeds.
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    ASSERT_NE(nullptr, rebuild());
    const char* pads[] = {"din~input", "b0~input", "b1~input", "qa~output", "qb~output"};
    const std::uint32_t kinds[] = {12, 13, 14, 15, 16};
    std::map<std::string, std::uint32_t> before;
    for (const char* p : pads)
        for (const std::uint32_t k : kinds) before[std::string(p) + "/" + std::to_string(k)] = setting(p, k);
    const std::size_t first = suite_test::debug_lines("FDRGN").size();
    {
        FDRGN_DELAY_CHAIN_OP op(m_env);
        EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_AUTO_DELAY_CHAIN));
    }
    const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
    bool ran = false;
    for (std::size_t i = first; i < all.size(); ++i) ran = ran || all[i].rfind("AUTO DELAY CHAIN: finishes in", 0) == 0;
    EXPECT_TRUE(ran);
    for (const char* p : pads)
        for (const std::uint32_t k : kinds)
            EXPECT_EQ(before[std::string(p) + "/" + std::to_string(k)], setting(p, k)) << p << " kind " << k;
    EXPECT_TRUE(m_env->tdc_get_atom_netlist_taint_manager()->get_set_of_tainted_atom_ids().empty());
}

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

namespace {

using KINDS = std::vector<std::uint32_t>;
// Each pin's kind lists, by the pin's buffer.
using PIN_KINDS = std::map<std::string, std::set<KINDS>>;

// The delay-chain kinds of routed designs' I/O edges, projects fitted once
// per test: on duskar_s1 the example (its qb given an output enable), on
// brisa_s1 a copy of the example and projects of the public circuits with
// registers at the pins. On Brisa step 8 then sets the linked input chains,
// and a fresh analysis finds on each edge the slacks that the last choice
// made on it predicted.
class DELAY_CHAIN_ROUTED_EDGES_HEAVY : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_root = fs::temp_directory_path() / ("korvane_dc_edges_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        close();
        fs::remove_all(m_root);
        WORLD_TEST::TearDown();
    }
    // A copy of the example on the part; with `oe` qb's output enable is
    // driven by rb.
    fs::path example(const std::string& part, bool oe) {
        const fs::path dir = m_root / ("example_" + part);
        fs::create_directories(dir);
        const fs::path source = fs::path(KORVANE_SOURCE_DIR) / "examples" / "delay_chains";
        for (const auto& f : fs::directory_iterator(source)) {
            const std::string n = f.path().filename().string();
            if (n != "db" && n != "output_files") fs::copy(f.path(), dir / n, fs::copy_options::recursive);
        }
        const auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            const std::size_t at = s.find(from);
            EXPECT_NE(std::string::npos, at) << file << ": " << from;
            if (at != std::string::npos) s.replace(at, from.size(), to);
            std::ofstream(file) << s;
        };
        edit(dir / "delay_chains.kqsf", "set_part duskar_s1", "set_part " + part);
        if (oe)
            edit(dir / "src" / "delay_chains.json", R"("in":[["I",0,"i","rb/Q[0]"]])",
                 R"("in":[["I",0,"i","rb/Q[0]"],["OE",0,"oe","rb/Q[0]"]])");
        return dir;
    }
    // A project of the circuit on brisa_s1 with registers at the pins.
    fs::path circuit(const std::string& epfl, const std::string& name) {
        const fs::path dir = m_root / name;
        const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_gen project --blif " + epfl + "/" +
                                    name + ".blif --part brisa_s1 --register-io " + dir.string() + " >" +
                                    (m_root / (name + ".gen")).string() + " 2>&1";
        EXPECT_EQ(0, std::system(command.c_str())) << command;
        return dir;
    }
    // Fits the project up to routing with the resolution's switch on and
    // opens the routed snapshot.
    void fit_and_open(const fs::path& dir) {
        for (const auto& f : fs::directory_iterator(dir))
            if (f.path().extension() == ".kqsf")
                std::ofstream(f.path(), std::ios::app) << "set_global_assignment -name #907 ON\n";
        const std::string command = std::string(KORVANE_BUILD_BIN_DIR) + "/korvane_fit " + dir.string() +
                                    " --stop-after route >" + (dir / "fit.log").string() + " 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        std::string error;
        ASSERT_TRUE(suite::project_open(dir.string(), "", &error, nullptr)) << error;
        m_fit = std::make_unique<FIT2_ENV>();
        ASSERT_TRUE(m_fit->create_fitter_netlist(FIT2_ENV::STAGE_RETIME, "routed", false, &error)) << error;
        m_env = FITCC_ENV::get_env();
        ASSERT_NE(nullptr, m_env);
    }
    void close() {
        if (m_fit) {
            m_fit->delete_fitter_netlist();
            suite::project_close();
        }
        m_fit.reset();
        m_env = nullptr;
    }
    FITCC_TDC_UTILITY* rebuild() {
        m_env->delete_tdc_utility_completely();
        return m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                             TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, false,
                                                             false, nullptr, false, false);
    }
    // Each pin's kind lists on step 8's collections, or on the optimiser's
    // with its lists.
    PIN_KINDS classify(bool optimiser) {
        EXPECT_NE(nullptr, rebuild());
        FDRGN_DELAY_CHAIN_OP op(m_env);
        if (optimiser) op.init_tdb_edges_for_processing_new(tdc_get_accessories(), false);
        else op.init_tdb_edges_for_processing(tdc_get_accessories(), false);
        PIN_KINDS out;
        const auto add = [&](const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group) {
            for (TDB_EDGE* edge : edges) {
                KINDS kinds;
                bool need_oe_offset = false, is_oe_edge = false;
                if (optimiser) op.get_delay_chain_type_vec_new(edge, kinds, group, &need_oe_offset, &is_oe_edge);
                else op.get_delay_chain_type_vec(edge, kinds, group);
                if (kinds.empty()) continue;
                const CDB_ATOM_NODE* pad = op.get_io_atom(edge, kinds.front());
                EXPECT_NE(nullptr, pad);
                if (pad != nullptr) out[cdb_atom_label(pad)].insert(kinds);
            }
        };
        add(*op.get_pin_to_core_edges(), FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
        add(*op.get_core_to_pin_edges(), FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN);
        return out;
    }
    std::uint32_t setting(CDB_ATOM_NODE* pad, std::uint32_t kind) const {
        std::uint32_t v = 0;
        cga_current_interface()->get_uint_data(pad, kind, &v);
        return v;
    }
    // Step 8 on the open design; the linked input settings it changed.
    int resolve_and_check_predictions() {
        SETTINGS_SCOPE s({{"fdrgn_print_auto_delay_chain_debug_msg", "on"}});
        std::map<std::pair<CDB_ATOM_NODE*, std::uint32_t>, std::uint32_t> before;
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            if (a->is_io_ibuf())
                for (std::uint32_t kind : {144u, 145u, 146u}) before[{a, kind}] = setting(a, kind);
        EXPECT_NE(nullptr, rebuild());
        const std::size_t first = suite_test::debug_lines("FDRGN").size();
        {
            FDRGN_DELAY_CHAIN_OP op(m_env);
            EXPECT_TRUE(op.work(FDRGN_DELAY_CHAIN_OP::DELAY_CHAIN_STEP_RESOLVE_USING_ESTIMATE_TIMING));
        }
        const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
        const std::vector<CHOICE> choices =
            parse_choices(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()));
        // The chains of one pin share their edges: the last choice on an
        // edge has seen the slack changes of the ones before it.
        std::map<int, std::int32_t> tsu, th;
        for (const CHOICE& c : choices) {
            if (c.tsu_edge >= 0 && c.tsu != NONE) tsu[c.tsu_edge] = c.tsu;
            if (c.th_edge >= 0 && c.th != NONE) th[c.th_edge] = c.th;
        }
        EXPECT_FALSE(tsu.empty() && th.empty());
        FITCC_TDC_UTILITY* tdc = rebuild();
        EXPECT_NE(nullptr, tdc);
        if (tdc == nullptr) return 0;
        EXPECT_TRUE(tdc->perform_quick_timing_analysis(false));
        const auto slack = [](int id) {
            const TDB_EDGE* e = TDB_MANAGER::get()->get_tdb_netlist()->get_edge(id);
            return e ? e->worst_setup_slack : TDB_NO_SLACK;
        };
        for (const auto& [edge, predicted] : tsu) EXPECT_EQ(predicted, slack(edge)) << "setup, edge " << edge;
        EXPECT_TRUE(tdc->perform_quick_min_timing_analysis());
        for (const auto& [edge, predicted] : th) EXPECT_EQ(predicted, slack(edge)) << "hold, edge " << edge;
        int changed = 0;
        for (const auto& [key, value] : before) changed += setting(key.first, key.second) != value ? 1 : 0;
        return changed;
    }

    fs::path m_root;
    std::unique_ptr<FIT2_ENV> m_fit;
    FITCC_ENV* m_env = nullptr;
};

TEST_F(DELAY_CHAIN_ROUTED_EDGES_HEAVY, DuskarExampleCollectsTheOlderKinds) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    fit_and_open(example("duskar_s1", true));
    EXPECT_EQ((PIN_KINDS{{"din~input", {{15}}},
                         {"b0~input", {{12}}},
                         {"b1~input", {{12}}},
                         {"qa~output", {{14}}},
                         {"qb~output", {{14}, {16}}}}),
              classify(false));
}

TEST_F(DELAY_CHAIN_ROUTED_EDGES_HEAVY, BrisaProjectsCollectTheLinkedKindsAndStepEightSetsThem) {
    SETTINGS_SCOPE s({{"suite_timing_driven_compile", "on"}});
    const std::set<KINDS> registered = {{144, 145, 146}}, output = {{430}};
    fit_and_open(example("brisa_s1", false));
    // The clocks' edges are classified too (into ra's clock input as into
    // its data input), though they carry no slack.
    EXPECT_EQ((PIN_KINDS{{"din~input", registered},
                         {"clk_a~input", registered},
                         {"b0~input", {{145, 146}}},
                         {"b1~input", {{145, 146}}},
                         {"clk_b~input", {{145, 146}}},
                         {"qa~output", output},
                         {"qb~output", output}}),
              classify(false));
    EXPECT_EQ((PIN_KINDS{{"din~input", {{446}}}, {"b0~input", {{446}}}, {"b1~input", {{446}}}, {"qb~output", output}}),
              classify(true));
    EXPECT_GT(resolve_and_check_predictions(), 0);
    close();

    const std::string epfl = suite_test::benchmarks_dir().empty() ? "" : suite_test::benchmarks_dir() + "/epfl";
    if (epfl.empty() || !fs::is_directory(epfl)) GTEST_SKIP() << "benchmark circuits not found; the circuits skipped";
    for (const char* name : {"cavlc", "ctrl", "int2float", "priority", "router"}) {
        SCOPED_TRACE(name);
        fit_and_open(circuit(epfl, name));
        if (HasFatalFailure()) return;
        // Every data pin: inputs through their input registers, outputs
        // from their output registers.
        PIN_KINDS lists, optimiser_lists;
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            const std::string pin = cdb_atom_label(a);
            if (pin == "clk~input") continue;
            if (a->is_io_ibuf()) {
                lists[pin] = registered;
                optimiser_lists[pin] = {{446}};
            } else if (a->is_io_obuf()) {
                lists[pin] = optimiser_lists[pin] = output;
            }
        }
        PIN_KINDS found = classify(false);
        for (const KINDS& kinds : found["clk~input"])
            EXPECT_TRUE(kinds == KINDS({144, 145, 146}) || kinds == KINDS({145, 146})) << kinds.size();
        found.erase("clk~input");
        EXPECT_EQ(lists, found);
        EXPECT_EQ(optimiser_lists, classify(true));
        EXPECT_GT(resolve_and_check_predictions(), 0);
        close();
    }
}

}  // namespace
