// The ECO change log at 10 000 rows: on a small loaded ECO design (the
// log's cost does not depend on the design's size), rows of three kinds
// (LUT-mask, connection, node changes) are recorded one edit at a time,
// then written into the compilation report as a passing commit does.
// Figures: time per recorded row, time per written row, and the whole.
// Each iteration starts from an empty log and an empty change folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "suite/base/world.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

constexpr unsigned ROWS = 10000;

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The small placed design of the change-log tests, loaded as an ECO design.
class LOADED_DESIGN {
public:
    LOADED_DESIGN() {
        suite::world_reset();
        suite::set_internal_errors_throw(true);
        suite_test::use_build_libraries();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ok("load_package eco");
        m_design = std::make_unique<suite_test::DESIGN>(suite_test::small_placed_design().build());
        m_cmp = suite_test::make_facade(*m_design);
        m_env = suite_test::make_fitter_env(*m_design, m_cmp.get());
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ok("eco load_design");
    }
    ~LOADED_DESIGN() {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        m_env.reset();
        m_cmp.reset();
        m_design.reset();
        suite::world_reset();
    }
    LOADED_DESIGN(const LOADED_DESIGN&) = delete;
    LOADED_DESIGN& operator=(const LOADED_DESIGN&) = delete;

    void ok(const std::string& script) {
        const suite_test::TCL_RESULT r = m_tcl->eval(script);
        if (r.code != TCL_OK) throw std::runtime_error(script + ": " + r.result);
    }

private:
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
    std::unique_ptr<suite_test::DESIGN> m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
};

// The k-th edit's table: LUT masks, connections (one in eight an
// automatic RAM row, which the log reconciles against the others) and
// nodes in turn.
ECO_CHANGE_TABLE edit(unsigned k) {
    const std::string node = "top|n" + std::to_string(k);
    switch (k % 3) {
        case 0:
            return make_lutmask_change_table("Modify", node, 0x6996, 0x8000 + k, k % 2 ? "a & b" : "");
        case 1:
            return make_connection_change_table("Create", "top|s" + std::to_string(k / 3), node, "datab",
                                                k % 8 == 1 ? ftcl_eco_log_auto_ram_reason() : "ECO");
        default:
            return make_node_change_table("Create", node, "LUT");
    }
}

std::size_t rows_in_change_folder() {
    RDB_FOLDER* folder = find_eco_report_folder(RDB_ECO_CHANGE_FOLDER_NAME, false);
    std::size_t rows = 0;
    if (folder == nullptr) return rows;
    for (const RDB_OBJECT* c : folder->get_children())
        if (c->get_kind() == RDB_OBJECT::TABLE)
            rows += static_cast<const RDB_TABLE_OBJECT*>(c)->get_number_of_rows() - 1;  // less the titles
    return rows;
}

void BM_EcoChangeLog(benchmark::State& state) {
    LOADED_DESIGN loaded;
    double record_s = 0, write_s = 0;
    std::size_t recorded = 0, written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (RDB_FOLDER* folder = find_eco_report_folder(RDB_ECO_CHANGE_FOLDER_NAME, false)) folder->clear();
        state.ResumeTiming();

        auto t = std::chrono::steady_clock::now();
        for (unsigned k = 0; k < ROWS; ++k) record_eco_change(edit(k), false);
        record_s += since(t);
        state.PauseTiming();
        for (const auto& head : ftcl_eco_change_log().logged_tables)
            recorded += ftcl_eco_change_log().rows.at(head.name).size();
        state.ResumeTiming();

        t = std::chrono::steady_clock::now();
        write_eco_change_report(true);
        write_s += since(t);
        state.PauseTiming();
        written += rows_in_change_folder();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_recorded"] = static_cast<double>(recorded) / n;
    state.counters["rows_written"] = static_cast<double>(written) / n;
    state.counters["record_us_per_row"] = recorded ? record_s * 1e6 / static_cast<double>(recorded) : 0;
    state.counters["write_us_per_row"] = written ? write_s * 1e6 / static_cast<double>(written) : 0;
    state.counters["whole_ms"] = (record_s + write_s) * 1e3 / n;
}

BENCHMARK(BM_EcoChangeLog)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
