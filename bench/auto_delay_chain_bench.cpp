// The automatic delay-chain optimiser's group search on hand-built groups:
// n chains of one kind (the clock delay control's table, real delays per
// corner) with a range of settings, a number of edge records each touched
// by a random subset of the chains on random sides with random slacks, at
// 1 or 3 corners. Branch and bound: time, bound evaluations, nodes created,
// nodes expanded and the peak of heap memory the search held. Enumeration:
// time, combinations and combinations per second, under a time cap with the
// projected total when capped. Whether both chose the same settings, and
// where not, whether the enumeration scores them alike (a tie).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"

// ---- heap accounting (the whole process; the search's share is the peak
// above what was live when it started) ----
namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const long long now = g_live += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using OP = FDRGN_AUTO_DELAY_CHAIN_OP;
constexpr CGA_UINT_DATA_ENUM KIND = 19;
constexpr double ENUMERATION_CAP_S = 30.0;

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One group with its records and elements, owned here.
struct GROUP_CASE {
    std::vector<std::unique_ptr<TDB_EDGE_SLACK_INFO>> records;
    std::vector<std::unique_ptr<OPTIMIZATION_ELEMENT>> elements;
    OPTIMIZATION_GROUP group;
};

// The same group for the same seed: every record is touched by one to n
// chains (positive or negative side), slacks within half the range's delay
// either way, hold unset on a tenth of the records.
void build_group(GROUP_CASE& g, CDB_ATOM_NODE* pad, int n, int settings, int edges, int corners, int span,
                 unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < n; ++i) {
        auto e = std::make_unique<OPTIMIZATION_ELEMENT>();
        e->type = KIND;
        e->group_type = FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN;
        e->edge_type = FDRGN_TDB_EDGE_DATA;
        e->atom = pad;
        e->min_setting = 0;
        e->max_setting = settings - 1;
        g.group.opt_elements.push_back(e.get());
        g.elements.push_back(std::move(e));
    }
    const auto slack = [&] { return static_cast<std::int32_t>(random() % static_cast<unsigned>(span + 1)) - span / 2; };
    for (int r = 0; r < edges; ++r) {
        auto record = std::make_unique<TDB_EDGE_SLACK_INFO>();
        record->edge_id = r;
        const bool hold = random() % 10 != 0;
        for (int c = 0; c < corners; ++c) {
            record->slack[0][c] = slack();
            record->slack[1][c] = hold ? slack() : CDB_ILLEGAL_TSM_DELAY;
        }
        bool any = false;
        for (int i = 0; i < n; ++i) {
            const unsigned pick = random() % 3;
            if (pick == 0 && !(i == n - 1 && !any)) continue;
            any = true;
            OPTIMIZATION_ELEMENT* e = g.elements[static_cast<std::size_t>(i)].get();
            (pick == 2 ? e->neg_edges : e->pos_edges).push_back(record.get());
            record->opt_elements.emplace_back(e, -1);
        }
        g.records.push_back(std::move(record));
    }
}

// The enumeration's worst slack of the settings the group stands at.
std::int32_t score_of(const OPTIMIZATION_GROUP& group) {
    std::int32_t worst = CDB_ILLEGAL_TSM_DELAY;
    for (const OPTIMIZATION_ELEMENT* e : group.opt_elements)
        for (const std::int32_t v : e->wc_slack)
            if (v != CDB_ILLEGAL_TSM_DELAY && (worst == CDB_ILLEGAL_TSM_DELAY || v < worst)) worst = v;
    return worst;
}

void BM_AutoDelayChainGroupSearch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int settings = static_cast<int>(state.range(1));
    const int edges = static_cast<int>(state.range(2));
    const int corners = static_cast<int>(state.range(3));

    suite::delay_chain_config().timing_models =
        corners == 1 ? std::vector<CUT_TIMING_MODEL>{CUT_TIMING_MODEL_SLOW}
                     : std::vector<CUT_TIMING_MODEL>{CUT_TIMING_MODEL_SLOW, CUT_TIMING_MODEL_SLOW_ALT,
                                                     CUT_TIMING_MODEL_FAST};
    cfg_set_value("fdrgn_auto_dc_clk_delay_ctrl", "on");
    suite_test::DESIGN_BUILDER builder("brisa_t1");
    builder.io_in("i").io_out("o").ff("r");
    builder.connect("i~input", CDB_OPORT_O, 0, "r", CDB_IPORT_D).connect("r", CDB_OPORT_Q, 0, "o~output", CDB_IPORT_I);
    suite_test::DESIGN design = builder.build();
    std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
    std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
    FDRGN_DELAY_CHAIN_OP dc(env.get());
    CDB_ATOM_NODE* pad = design.atom("o~output");
    const unsigned seed = static_cast<unsigned>(n * 1000003 + settings * 1009 + edges * 7 + corners);

    for (auto _ : state) {
        // Enumeration, as the group search drives it, under the cap.
        cfg_set_value("fdrgn_auto_dc_use_b_and_b", "off");
        OP enumerating(env.get(), &dc);
        enumerating.init_fdi_cell_delays();
        enumerating.build_auto_delay_chain_vec_new();
        const int span = enumerating.get_dmf_value(KIND, static_cast<std::uint32_t>(settings - 1), pad, 0, 0);
        GROUP_CASE e;
        build_group(e, pad, n, settings, edges, corners, span, seed);
        auto t = std::chrono::steady_clock::now();
        enumerating.process_optimization_group_initialize(&e.group);
        enumerating.process_optimization_group_change_setting(&e.group, true, false);
        double combinations = 0;
        bool capped = false;
        do {
            enumerating.process_optimization_group_evaulate_settings(&e.group);
            combinations += 1;
            if ((static_cast<long long>(combinations) & 1023) == 0 && since(t) > ENUMERATION_CAP_S) {
                capped = true;
                break;
            }
        } while (enumerating.process_optimization_group_change_setting(&e.group, false, false));
        const double enumeration_s = since(t);
        double total = 1;
        for (int i = 0; i < n; ++i) total *= settings;

        // Branch and bound on the same group.
        cfg_set_value("fdrgn_auto_dc_use_b_and_b", "on");
        OP bounding(env.get(), &dc);
        bounding.init_fdi_cell_delays();
        bounding.build_auto_delay_chain_vec_new();
        GROUP_CASE b;
        build_group(b, pad, n, settings, edges, corners, span, seed);
        bounding.process_optimization_group_initialize(&b.group);
        const long long live = g_live.load();
        g_peak = live;
        t = std::chrono::steady_clock::now();
        bounding.process_optimization_group_determine_best_settings(&b.group);
        const double bnb_s = since(t);
        const long long peak = g_peak.load() - live;
        const OP::B_AND_B_STATS stats = bounding.get_b_and_b_stats();

        // Same settings; where not, the enumeration's judgement of both.
        bool same = !capped;
        bool tie = false;
        if (!capped) {
            for (int i = 0; i < n; ++i)
                same = same && e.elements[static_cast<std::size_t>(i)]->current_best_setting ==
                                   b.elements[static_cast<std::size_t>(i)]->current_best_setting;
            if (!same) {
                bounding.process_optimization_group_change_setting(&b.group, false, true);
                tie = score_of(b.group) == e.group.current_best_score1_wc_slack;
            }
        }

        state.counters["bnb_ms"] = bnb_s * 1e3;
        state.counters["bounds"] = static_cast<double>(stats.bound_evaluations);
        state.counters["nodes"] = static_cast<double>(stats.nodes_created);
        state.counters["expanded"] = static_cast<double>(stats.nodes_expanded);
        state.counters["bnb_peak_KiB"] = static_cast<double>(peak) / 1024.0;
        state.counters["enum_s"] = enumeration_s;
        state.counters["combinations"] = combinations;
        state.counters["combos_per_s"] = combinations / enumeration_s;
        state.counters["enum_capped"] = capped ? 1 : 0;
        state.counters["enum_projected_s"] = capped ? total / (combinations / enumeration_s) : enumeration_s;
        state.counters["same"] = same ? 1 : 0;
        state.counters["tie"] = tie ? 1 : 0;
    }
    suite::delay_chain_config().timing_models.clear();
}

BENCHMARK(BM_AutoDelayChainGroupSearch)
    ->ArgNames({"chains", "settings", "edges", "corners"})
    ->ArgsProduct({{2, 3, 4}, {8, 17, 64}, {10, 100, 1000}, {1, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
