// KTL_HASH_LITE and KTL::DENSE_HASH against std::unordered_map: insert, find
// and iterate over int keys. Prints the time ratios (KTL / std) at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "h/ktl_dense_hash_sys.h"
#include "h/ktl_hash_lite_sys.h"

namespace {

// Times insert, find and iterate on three hash maps and prints how they compare. main registers
// one set of benchmarks per container, the library runs them through COLLECTING_REPORTER, and the
// stored times are printed as ratios once the last run is done. The two halves meet only in the
// benchmark names: "op/container/n" is built at registration and taken apart in the reporter, so
// the strings in OPS must match the prefixes used there. All containers share one cached key
// vector per size.
const int SIZES[] = {1000, 100000, 1000000};
const char* const OPS[] = {"insert", "find", "iterate"};
// The order is fixed: entry 0 is the baseline of the ratios, and main pairs these entries by index
// with STD_MAP, LITE_MAP and DENSE_MAP.
const char* const CONTAINERS[] = {"std::unordered_map", "KTL_HASH_LITE", "KTL::DENSE_HASH"};

// Distinct non-negative random keys in random order, the same for every container.
const std::vector<int>& keys(int n) {
    // Growing a std::map does not move its elements, so references returned for earlier sizes stay
    // valid.
    static std::map<int, std::vector<int>> cache;
    auto& k = cache[n];
    if (k.empty()) {
        std::mt19937 gen(12345u + static_cast<unsigned>(n));
        std::uniform_int_distribution<int> dist(0, 0x7FFFFFFF);
        // Duplicates are dropped and the gap is refilled until n distinct keys remain. A million
        // draws from 2^31 values give about 230 colliding pairs, so the largest size usually needs
        // a second round.
        while (static_cast<int>(k.size()) < n) {
            while (static_cast<int>(k.size()) < n) k.push_back(dist(gen));
            std::sort(k.begin(), k.end());
            k.erase(std::unique(k.begin(), k.end()), k.end());
        }
        // Removing duplicates left the keys sorted; without the shuffle every container would be
        // filled and searched in ascending order.
        std::shuffle(k.begin(), k.end(), gen);
    }
    return k;
}

// The same three operations over each container; only std's insert is spelt differently.
template <class M>
struct INT_MAP {
    M m;
    void insert(int k, int v) {
        // The branch not taken is never instantiated, so each map type needs to support only its
        // own spelling.
        if constexpr (std::is_same_v<M, std::unordered_map<int, int>>)
            m.emplace(k, v);
        else
            m.insert(k, v);
    }
    // A miss yields 0, the same as a stored 0; the benchmark looks up only keys it has inserted.
    int find(int k) const {
        auto it = m.find(k);
        return it != m.end() ? it->second : 0;
    }
    // A million values near 2^31 add up to about 2e15, far beyond an int.
    long long sum() const {
        long long s = 0;
        for (const auto& e : m) s += e.second;
        return s;
    }
};

using STD_MAP = INT_MAP<std::unordered_map<int, int>>;
using LITE_MAP = INT_MAP<KTL_HASH_LITE<int, int>>;
using DENSE_MAP = INT_MAP<KTL::DENSE_HASH<int, int>>;

// Nothing is reserved beforehand, so the cost of growing the table is part of the insert time.
template <class MAP>
std::unique_ptr<MAP> filled(const std::vector<int>& k) {
    auto m = std::make_unique<MAP>();
    for (int key : k) m->insert(key, key);
    return m;
}

// Teardown is kept out of the timed part.
template <class MAP>
void bench_insert(benchmark::State& state) {
    const auto& k = keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto m = filled<MAP>(k);
        // Makes the filled map count as used, so the compiler cannot drop the inserts.
        benchmark::DoNotOptimize(m.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        // Without this reset the destructor would run at the end of the loop body, after timing
        // has resumed.
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(k.size()));
}

template <class MAP>
void bench_find(benchmark::State& state) {
    const auto& k = keys(static_cast<int>(state.range(0)));
    auto m = filled<MAP>(k);
    for (auto _ : state) {
        long long s = 0;
        // Keys are looked up in insertion order and all of them hit; the cost of a miss is not
        // measured.
        for (int key : k) s += m->find(key);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(k.size()));
}

template <class MAP>
void bench_iterate(benchmark::State& state) {
    const auto& k = keys(static_cast<int>(state.range(0)));
    auto m = filled<MAP>(k);
    // One iteration walks the whole map, which is why the reporter also divides by n.
    for (auto _ : state) benchmark::DoNotOptimize(m->sum());
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(k.size()));
}

template <class MAP>
void register_container(const char* name) {
    for (int n : SIZES) {
        benchmark::RegisterBenchmark((std::string("insert/") + name).c_str(), bench_insert<MAP>)->Arg(n);
        benchmark::RegisterBenchmark((std::string("find/") + name).c_str(), bench_find<MAP>)->Arg(n);
        benchmark::RegisterBenchmark((std::string("iterate/") + name).c_str(), bench_iterate<MAP>)->Arg(n);
    }
}

// Console output as usual, plus nanoseconds per operation for the table.
class COLLECTING_REPORTER : public benchmark::ConsoleReporter {
public:
    COLLECTING_REPORTER() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Skips failed runs and aggregates such as means; zero iterations would divide by zero
            // below.
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();  // "op/container/n"
            const auto last = name.rfind('/');
            const int n = std::stoi(name.substr(last + 1));
            // The accumulated time is in seconds over all iterations: 0.5 s for 100 iterations of
            // 100000 keys gives 50 ns.
            const double ns_per_op =
                run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations) / static_cast<double>(n);
            // With repetitions, the last one overwrites the earlier ones.
            m_ns_per_op[name.substr(0, last)][n] = ns_per_op;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\nTime per operation and ratio to std::unordered_map (KTL / std; below 1 is faster)\n");
        std::printf("%-8s %9s %12s %14s %7s %16s %7s\n", "op", "keys", "std ns/op", "HASH_LITE ns/op", "ratio",
                    "DENSE_HASH ns/op", "ratio");
        for (const char* op : OPS) {
            for (int n : SIZES) {
                const double s = lookup(op, CONTAINERS[0], n);
                const double lite = lookup(op, CONTAINERS[1], n);
                const double dense = lookup(op, CONTAINERS[2], n);
                // A row needs all three figures, so a filter that leaves out one container drops
                // the row.
                if (s <= 0 || lite <= 0 || dense <= 0) continue;
                std::printf("%-8s %9d %12.2f %14.2f %7.2f %16.2f %7.2f\n", op, n, s, lite, lite / s, dense,
                            dense / s);
            }
        }
    }

private:
    // Returns 0 for a benchmark that did not run, which print_ratios takes as missing.
    double lookup(const char* op, const char* container, int n) const {
        auto it = m_ns_per_op.find(std::string(op) + "/" + container);
        if (it == m_ns_per_op.end()) return 0;
        auto jt = it->second.find(n);
        return jt == it->second.end() ? 0 : jt->second;
    }

    std::map<std::string, std::map<int, double>> m_ns_per_op;
};

}  // namespace

int main(int argc, char** argv) {
    register_container<STD_MAP>(CONTAINERS[0]);
    register_container<LITE_MAP>(CONTAINERS[1]);
    register_container<DENSE_MAP>(CONTAINERS[2]);
    // Takes the library's own flags out of argv, so whatever is left afterwards is an unknown
    // argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    COLLECTING_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
