// What loading and placing a design costs in memory, per atom: heap bytes of
// the device (built first, alone), of the design the project load adds, the
// highest heap the placement reaches above what was held before it (the
// placer's own arrays, sampled while it runs), what the placement leaves
// held, and the process's peak resident size.
//
//   place_bytes <project-dir> <part> [analytic|constructive]
//
// The placement is the stand-in placer's whole run over the opened project:
// periphery planning, then the core with the start given (default: the
// setting's, else the constructive start). Under heaptrack the placer's
// arrays show by allocation site (bench/scale_cases.sh prints these lines).
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain_place.h"
#include "suite/hdb/khd.h"
#include "bench/tools/memory_probe.h"

namespace {

using bench::heap_bytes;
using bench::peak_kib;

// The highest heap seen while it lives, sampled every few milliseconds.
class HEAP_PEAK {
public:
    HEAP_PEAK() : m_peak(heap_bytes()), m_thread([this] { sample(); }) {}
    ~HEAP_PEAK() { stop(); }
    std::size_t stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_peak = std::max(m_peak.load(), heap_bytes());
    }

private:
    void sample() {
        while (!m_stop) {
            const std::size_t now = heap_bytes();
            if (now > m_peak) m_peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::atomic<std::size_t> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: place_bytes <project-dir> <part> [analytic|constructive]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4) cfg_set_value("suite_place_start", argv[3]);
    const std::size_t base = heap_bytes();
    if (DMGR_UTILITY::create_device(argv[2]) == nullptr) {
        std::fprintf(stderr, "place_bytes: unknown part %s\n", argv[2]);
        return 2;
    }
    const std::size_t with_device = heap_bytes();
    std::string error;
    suite::PROJECT_OPEN_TIMES times;
    if (!suite::project_open(argv[1], "", &error, &times)) {
        std::fprintf(stderr, "place_bytes: %s\n", error.c_str());
        return 1;
    }
    const std::size_t loaded = heap_bytes();
    const suite::FITCC_BOUND_DESIGN bound = suite::fitcc_current_design();
    if (bound.netlist == nullptr || bound.part != argv[2]) {
        std::fprintf(stderr, "place_bytes: the project's part is %s\n", bound.part.c_str());
        return 2;
    }
    const std::size_t atoms = bound.netlist->size();
    const double n = atoms > 0 ? static_cast<double>(atoms) : 1.0;
    std::printf("atoms %zu on %s\n", atoms, argv[2]);
    std::printf("heap: device %.1f MiB; design %.0f bytes per atom\n", mib(with_device - base),
                static_cast<double>(loaded - with_device) / n);

    suite::PLACE_RESULT result;
    std::size_t before = 0, peak = 0, after = 0;
    {
        if (!suite::plan_periphery(&error)) {
            std::fprintf(stderr, "place_bytes: periphery planning: %s\n", error.c_str());
            return 1;
        }
        suite::PLACE_INPUT input;
        if (!suite::place_input_of_bound_design(&input)) {
            std::fprintf(stderr, "place_bytes: no design bound\n");
            return 1;
        }
        before = heap_bytes();
        HEAP_PEAK sampler;
        result = suite::place_design(input, suite::PLACE_SETTINGS::read(), nullptr);
        peak = sampler.stop();
        after = heap_bytes();
    }
    if (!result.ok) std::printf("placement failed: %s\n", result.error.c_str());
    std::printf("heap: placement peak %.0f bytes per atom above what was held before it (%.0f with the device); "
                "%.0f left held\n",
                static_cast<double>(peak - before) / n, static_cast<double>(before - base) / n,
                static_cast<double>(after > before ? after - before : 0) / n);
    std::printf("peak resident %ld KiB (%.0f bytes per atom)\n", peak_kib(),
                static_cast<double>(peak_kib()) * 1024.0 / n);
    std::fflush(stdout);
    // Nothing is freed: the process ends here.
    _exit(result.ok ? 0 : 1);
}
