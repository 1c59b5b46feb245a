// Register duplication ahead of retiming at scale: designs of about 10 000
// and 100 000 atoms with partitions and mixed fan-outs, built here. Each
// group of the design is a register r whose fan-out reaches a register
// beside it through a logic cell, the asynchronous clear of another, a
// register on the inverted clock, and a register inside one of the
// partitions (through a box port and a logic cell there); every summary is
// computed once and read again by the later stages. The run limits are
// raised so that every candidate is processed. Figures: time and
// peak resident memory of the run, copies made, and time per candidate
// register (flat when the summaries are memoised).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_retimer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/process.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"

namespace {

constexpr unsigned PARTITIONS = 8;
constexpr unsigned ATOMS_PER_GROUP = 7;  // r, a, s, t, u, w, v (box ports are not counted)

suite_test::DESIGN_BUILDER groups(unsigned count) {
    suite_test::DESIGN_BUILDER b("brisa_t1");
    b.io_in("top|x").io_in("top|y").io_in("top|clk");
    std::vector<std::vector<suite_test::BOX_PORT>> ports(PARTITIONS);
    for (unsigned g = 0; g < count; ++g) ports[g % PARTITIONS].push_back({"i" + std::to_string(g), true});
    for (unsigned p = 0; p < PARTITIONS; ++p) {
        const std::string box = "top|p" + std::to_string(p);
        ports[p].push_back({"clk", true});
        b.box(box, ports[p]).partition("p" + std::to_string(p), box);
        b.connect("top|clk~input", CDB_OPORT_O, 0, box, 20, static_cast<std::uint16_t>(ports[p].size() - 1));
    }
    for (unsigned g = 0; g < count; ++g) {
        const std::string k = std::to_string(g);
        const unsigned p = g % PARTITIONS;
        const std::string box = "top|p" + std::to_string(p);
        const auto clocked = [&](const std::string& name, const std::string& clock, std::uint32_t oport) {
            b.ff(name).connect(clock, oport, 0, name, CDB_IPORT_CLK);
        };
        clocked("top|r" + k, "top|clk~input", CDB_OPORT_O);
        b.connect("top|x~input", CDB_OPORT_O, 0, "top|r" + k, CDB_IPORT_D);
        b.lcell("top|a" + k, 0x6)
            .connect("top|r" + k, CDB_OPORT_Q, 0, "top|a" + k, CDB_IPORT_DATAA)
            .connect("top|y~input", CDB_OPORT_O, 0, "top|a" + k, CDB_IPORT_DATAB);
        clocked("top|s" + k, "top|clk~input", CDB_OPORT_O);
        b.connect("top|a" + k, CDB_OPORT_COMBOUT, 0, "top|s" + k, CDB_IPORT_D);
        clocked("top|t" + k, "top|clk~input", CDB_OPORT_O);
        b.connect("top|y~input", CDB_OPORT_O, 0, "top|t" + k, CDB_IPORT_D)
            .connect("top|r" + k, CDB_OPORT_Q, 0, "top|t" + k, CDB_IPORT_CLRN);
        clocked("top|u" + k, "top|clk~input", CDB_OPORT_O);
        b.connect("top|r" + k, CDB_OPORT_Q, 0, "top|u" + k, CDB_IPORT_D);
        const std::uint16_t port = static_cast<std::uint16_t>(g / PARTITIONS);
        b.connect("top|r" + k, CDB_OPORT_Q, 0, box, 20, port);
        const std::string inner = box + "|";
        b.lcell(inner + "w" + k, 0x2).connect(inner + "i" + k, CDB_OPORT_PORTOUT, 0, inner + "w" + k, CDB_IPORT_DATAA);
        clocked(inner + "v" + k, inner + "clk", CDB_OPORT_PORTOUT);
        b.connect(inner + "w" + k, CDB_OPORT_COMBOUT, 0, inner + "v" + k, CDB_IPORT_D);
    }
    return b;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_DupRegsForRetiming(benchmark::State& state) {
    const unsigned atoms = static_cast<unsigned>(state.range(0));
    const unsigned count = atoms / ATOMS_PER_GROUP;
    for (const char* limit : {"dup_regs_for_retiming_max_total_dups_for_partition",
                              "dup_regs_for_retiming_max_total_dups_for_aclears",
                              "dup_regs_for_retiming_max_total_dups_for_diff_clocks"})
        cfg_set_value(limit, "100000000");
    for (auto _ : state) {
        state.PauseTiming();
        suite_test::DESIGN_BUILDER builder = groups(count);
        suite_test::DESIGN design = builder.build();
        std::unique_ptr<CMP_FACADE> cmp = suite_test::make_facade(design);
        std::unique_ptr<FITCC_ENV> env = suite_test::make_fitter_env(design, cmp.get());
        for (unsigned g = 0; g < count; ++g)
            design.iterm("top|u" + std::to_string(g), CDB_IPORT_CLK)->set_invert(true);
        std::size_t before = 0;
        for (CDB_ATOM_NODE* a : design.top()->nodes(CDB_TRAVERSE::FLATTEN)) before += a != nullptr;
        const long rss0 = suite::process_rss_kib();
        state.ResumeTiming();

        const auto t = std::chrono::steady_clock::now();
        FDRGN_RETIMER::dup_regs_for_retiming(env.get());
        const double seconds = since(t);

        state.PauseTiming();
        std::size_t after = 0;
        for (CDB_ATOM_NODE* a : design.top()->nodes(CDB_TRAVERSE::FLATTEN)) after += a != nullptr;
        state.counters["atoms"] = static_cast<double>(before);
        state.counters["candidates"] = count;
        state.counters["copies"] = static_cast<double>(after - before);
        state.counters["run_s"] = seconds;
        state.counters["us_per_candidate"] = seconds * 1e6 / count;
        state.counters["rss_growth_MiB"] = (suite::process_rss_kib() - rss0) / 1024.0;
        state.counters["peak_rss_MiB"] = suite::process_peak_rss_kib() / 1024.0;
        env.reset();
        cmp.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_DupRegsForRetiming)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
