// The normal DSP merge at scale on DSP grids drawn with the test kit: 100 to
// 400 columns by 100 to 300 rows with 5 to 30 DSP columns, 100 to 10 000
// one-multiplier MACs of one logical group, a tenth of them confined to a
// box of DSP columns by a location assignment and a tenth to a named
// region; one case has about twice as many MACs as DSP locations. Per case:
// the time of gathering (collection and chains), grouping (logical groups
// and the sort), the first-fit placement, spreading, the capacity check, the
// merges and the estimate over all the atoms; MACs placed per second by the
// first fit; DSP locations used before (one per MAC) and after; peak memory.
// Then the physical merge on the same grids, 1 000 to 10 000 MACs at seeded
// early-placement positions (the same tenth boxed and tenth in a region):
// gathering (collection, region boxes and chains), grouping apart,
// proposals with their sort, trial placement, the check, spreading, the
// merges; DSP locations used after the trial placement and after
// spreading; peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_mac_merge_op.h"
#include "fitter/fdrgn/fdrgn_mac_merge_physical_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"

class FDRGN_MAC_MERGE_OP_BENCH {
public:
    struct FIGURES {
        double gather_s = 0, group_s = 0, place_s = 0, spread_s = 0, check_s = 0, merge_s = 0, estimate_s = 0;
        int placed = 0, used_first = 0, used_after = 0;
        bool fits = false;
        std::uint64_t estimate = 0;
    };
    static FIGURES run(FITCC_ENV* env) {
        FIGURES f;
        auto since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        };
        // The estimate first, on the atoms before any merge.
        FDRGN_MAC_MERGE_OP estimator(env, true);
        std::list<CDB_ATOM_NODE*> atoms;
        for (CDB_ATOM_NODE* a : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) atoms.push_back(a);
        auto t = std::chrono::steady_clock::now();
        f.estimate = estimator.estimate_min_macs_required(&atoms);
        f.estimate_s = since(t);

        FDRGN_MAC_MERGE_OP op(env, false);
        t = std::chrono::steady_clock::now();
        op.collect_macs_and_chains();
        f.gather_s = since(t);
        t = std::chrono::steady_clock::now();
        op.group_and_sort_macs();
        f.group_s = since(t);
        t = std::chrono::steady_clock::now();
        for (FDRGN_MAC_MERGE_MAC_INFO* mac : op.m_mac_infos) f.placed += op.find_placement_for_given_mac(mac, true);
        f.place_s = since(t);
        if (f.placed == static_cast<int>(op.m_mac_infos.size())) {
            t = std::chrono::steady_clock::now();
            f.fits = op.check_floorplan(&f.used_first);
            f.check_s = since(t);
            if (f.fits) {
                t = std::chrono::steady_clock::now();
                op.spread_macs(f.used_first);
                f.spread_s = since(t);
                op.check_floorplan(&f.used_after);
                t = std::chrono::steady_clock::now();
                op.perform_merges();
                f.merge_s = since(t);
            }
        }
        return f;
    }
};

class FDRGN_MAC_MERGE_PHYSICAL_OP_BENCH {
public:
    struct FIGURES {
        double gather_s = 0, group_s = 0, pairs_s = 0, trial_s = 0, check_s = 0, spread_s = 0, merge_s = 0;
        int used_trial = 0, used_after = 0, proposals = 0;
        bool fits = false;
    };
    static FIGURES run(FITCC_ENV* env) {
        FIGURES f;
        auto since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        };
        FDRGN_MAC_MERGE_PHYSICAL_OP op(env);
        KTL_HASH_LITE<int, int> ids(60);
        std::set<int> regions;
        auto t = std::chrono::steady_clock::now();
        op.collect_mac_atoms(ids, regions);
        op.collect_floating_pwb_bboxes(regions);
        op.collect_chain_info(ids);
        f.gather_s = since(t);
        t = std::chrono::steady_clock::now();
        op.group_compatible_nodes();
        op.sort_groups_by_column();
        f.group_s = since(t);
        t = std::chrono::steady_clock::now();
        op.make_mergeable_pairs();
        f.pairs_s = since(t);
        f.proposals = static_cast<int>(op.m_merging_pairs.size());
        t = std::chrono::steady_clock::now();
        const bool placed = op.trial_placement();
        f.trial_s = since(t);
        if (!placed) return f;
        t = std::chrono::steady_clock::now();
        f.fits = op.check_floorplan(f.used_trial);
        f.check_s = since(t);
        if (!f.fits) return f;
        f.used_after = f.used_trial;
        t = std::chrono::steady_clock::now();
        op.spread_overlap_macs(f.used_after);
        f.spread_s = since(t);
        t = std::chrono::steady_clock::now();
        op.perform_merges();
        f.merge_s = since(t);
        return f;
    }
};

namespace {

struct CASE {
    int cols, rows, dsp_cols, height, macs;
};

// DSP columns spread evenly over the grid, each a run over the whole height.
std::string grid(const CASE& c, std::vector<int>* dsp_x) {
    static int serial = 0;
    const std::string part = "mmbench_t" + std::to_string(++serial);
    suite_test::DEVICE_BUILDER b(part, c.cols, c.rows);
    for (int k = 0; k < c.dsp_cols; ++k) {
        const int x = (k + 1) * c.cols / (c.dsp_cols + 1);
        dsp_x->push_back(x);
        b.dsp_run(x, 0, c.rows / c.height, c.height);
    }
    b.register_part();
    return part;
}

void BM_DspMerge(benchmark::State& state) {
    const CASE c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 static_cast<int>(state.range(3)), static_cast<int>(state.range(4))};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> dsp_x;
        suite_test::DESIGN_BUILDER b(grid(c, &dsp_x));
        // One source cell per 16 MACs, so that fan-outs stay as small as in
        // a design.
        for (int k = 0; k < c.macs; k += 16) b.lcell("top|src" + std::to_string(k / 16), 0xAAAA);
        // The box of the first third of the DSP columns and a named region
        // of the last third.
        const std::string box = "X0Y0X" + std::to_string(dsp_x[dsp_x.size() / 3]) + "Y" + std::to_string(c.rows - 1);
        const std::string region = "tail X" + std::to_string(dsp_x[2 * dsp_x.size() / 3]) + "Y0X" +
                                   std::to_string(c.cols - 1) + "Y" + std::to_string(c.rows - 1);
        for (int k = 0; k < c.macs; ++k) {
            const std::string name = "top|m" + std::to_string(k);
            b.mac(name, 2, {{408, 4}, {409, 4}}, {{363, 8}});
            const std::string src = "top|src" + std::to_string(k / 16);
            for (std::uint16_t bit = 0; bit < 4; ++bit) {
                b.connect(src, CDB_OPORT_COMBOUT, 0, name, 408, bit);
                b.connect(src, CDB_OPORT_COMBOUT, 0, name, 409, bit);
            }
            if (k % 10 == 1) b.region(name, box);
            if (k % 10 == 2) b.named_region(name, region);
        }
        suite_test::DESIGN design = b.build();
        std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
        std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
        env->get_design()->load_atom_information_which_requires_basic_information_load();
        state.ResumeTiming();

        const FDRGN_MAC_MERGE_OP_BENCH::FIGURES f = FDRGN_MAC_MERGE_OP_BENCH::run(env.get());

        state.PauseTiming();
        state.counters["macs"] = c.macs;
        state.counters["dsp_locations"] = static_cast<double>(c.dsp_cols * (c.rows / c.height));
        state.counters["fits"] = f.fits;
        state.counters["used_before"] = c.macs;
        state.counters["used_first_fit"] = f.used_first;
        state.counters["used_after"] = f.used_after;
        state.counters["estimate"] = static_cast<double>(f.estimate);
        state.counters["gather_s"] = f.gather_s;
        state.counters["group_s"] = f.group_s;
        state.counters["first_fit_s"] = f.place_s;
        state.counters["spread_s"] = f.spread_s;
        state.counters["check_s"] = f.check_s;
        state.counters["merge_s"] = f.merge_s;
        state.counters["estimate_s"] = f.estimate_s;
        state.counters["placed_per_s"] = f.place_s > 0 ? f.placed / f.place_s : 0;
        state.counters["peak_rss_MiB"] = suite::process_peak_rss_kib() / 1024.0;
        env.reset();
        cmp.reset();
        state.ResumeTiming();
    }
}

void BM_PhysicalDspMerge(benchmark::State& state) {
    const CASE c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                 static_cast<int>(state.range(3)), static_cast<int>(state.range(4))};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> dsp_x;
        suite_test::DESIGN_BUILDER b(grid(c, &dsp_x));
        for (int k = 0; k < c.macs; k += 16) b.lcell("top|src" + std::to_string(k / 16), 0xAAAA);
        const std::string box = "X0Y0X" + std::to_string(dsp_x[dsp_x.size() / 3]) + "Y" + std::to_string(c.rows - 1);
        const std::string region = "tail X" + std::to_string(dsp_x[2 * dsp_x.size() / 3]) + "Y0X" +
                                   std::to_string(c.cols - 1) + "Y" + std::to_string(c.rows - 1);
        // Early-placement positions drawn with a fixed seed, each at a DSP
        // column's x (as the early pass gives them) and any row.
        std::mt19937 rng(1);
        for (int k = 0; k < c.macs; ++k) {
            const std::string name = "top|m" + std::to_string(k);
            b.mac(name, 2, {{408, 4}, {409, 4}}, {{363, 8}});
            const std::string src = "top|src" + std::to_string(k / 16);
            for (std::uint16_t bit = 0; bit < 4; ++bit) {
                b.connect(src, CDB_OPORT_COMBOUT, 0, name, 408, bit);
                b.connect(src, CDB_OPORT_COMBOUT, 0, name, 409, bit);
            }
            if (k % 10 == 1) b.region(name, box);
            if (k % 10 == 2) b.named_region(name, region);
            b.eplace(name, dsp_x[rng() % dsp_x.size()], static_cast<int>(rng() % static_cast<unsigned>(c.rows)));
        }
        suite_test::DESIGN design = b.build();
        std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
        std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
        env->get_design()->load_atom_information_which_requires_basic_information_load();
        state.ResumeTiming();

        const FDRGN_MAC_MERGE_PHYSICAL_OP_BENCH::FIGURES f = FDRGN_MAC_MERGE_PHYSICAL_OP_BENCH::run(env.get());

        state.PauseTiming();
        state.counters["macs"] = c.macs;
        state.counters["dsp_locations"] = static_cast<double>(c.dsp_cols * (c.rows / c.height));
        state.counters["fits"] = f.fits;
        state.counters["proposals"] = f.proposals;
        state.counters["used_trial"] = f.used_trial;
        state.counters["used_after"] = f.used_after;
        state.counters["gather_s"] = f.gather_s;
        state.counters["group_s"] = f.group_s;
        state.counters["pairs_s"] = f.pairs_s;
        state.counters["trial_s"] = f.trial_s;
        state.counters["check_s"] = f.check_s;
        state.counters["spread_s"] = f.spread_s;
        state.counters["merge_s"] = f.merge_s;
        state.counters["peak_rss_MiB"] = suite::process_peak_rss_kib() / 1024.0;
        env.reset();
        cmp.reset();
        state.ResumeTiming();
    }
}

// columns, rows, DSP columns, DSP height, MACs
BENCHMARK(BM_PhysicalDspMerge)
    ->Args({200, 200, 10, 2, 1000})
    ->Args({300, 300, 20, 4, 2800})  // about twice the 1500 locations
    ->Args({400, 300, 30, 1, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// columns, rows, DSP columns, DSP height, MACs
BENCHMARK(BM_DspMerge)
    ->Args({100, 100, 5, 2, 100})
    ->Args({200, 200, 10, 2, 1000})
    ->Args({300, 300, 20, 4, 2800})  // about twice the 1500 locations
    ->Args({400, 300, 30, 1, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
