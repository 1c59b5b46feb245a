/*
 * Runs a worker function over queued pairs of pointers, either in turn on the calling thread or
 * through a oneTBB loop. create settles the thread limit, add_work fills the list and run takes
 * it, so a job can be filled and run again. The claim class separately holds a process-wide oneTBB
 * limit while it lives.
 */
#include "suite/base/put.h"

#include <algorithm>
#include <string>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "suite/base/journal.h"
#include "suite/cfg/cfg.h"

PUT_SPMD_JOB_VOID_PTR::PUT_SPMD_JOB_VOID_PTR(WORKER_FN worker, int workers, bool serial, CALLBACK_FN start,
                                             CALLBACK_FN end)
    : LEDGER_OBJECT("PUT_SPMD_JOB_VOID_PTR"), m_worker(worker), m_workers(workers), m_serial(serial),
      m_start(start), m_end(end) {}

PUT_SPMD_JOB_VOID_PTR* PUT_SPMD_JOB_VOID_PTR::create(WORKER_FN worker, int requested_workers, bool serial,
                                                     CALLBACK_FN start, CALLBACK_FN end) {
    suite::record("PUT_SPMD_JOB_VOID_PTR::create", requested_workers, serial);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int available = std::max(1, cfg_get_int_value("suite_workers", hardware));
    // With 8 available, a request for 3 gives 3, 20 gives 8 and 0 gives 8.
    const int workers = requested_workers > 0 ? std::min(requested_workers, available) : available;
    return new PUT_SPMD_JOB_VOID_PTR(worker, workers, serial, start, end);
}

void PUT_SPMD_JOB_VOID_PTR::add_work(void* first, void* second) { m_pairs.emplace_back(first, second); }

void PUT_SPMD_JOB_VOID_PTR::run() {
    suite::record("PUT_SPMD_JOB_VOID_PTR::run", m_pairs.size());
    std::vector<std::pair<void*, void*>> pairs;
    // The list is emptied before the start callback, so a pair that callback adds waits for the
    // next run.
    pairs.swap(m_pairs);
    if (m_start != nullptr) m_start();
    if (m_serial || m_workers == 1 || pairs.size() < 2) {
        for (const auto& [first, second] : pairs) m_worker(first, second);
    } else {
        tbb::task_arena arena(m_workers);
        arena.execute([&] {
            // A grain size of 1 lets the range split down to single pairs.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pairs.size(), 1),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  for (std::size_t i = range.begin(); i != range.end(); ++i)
                                      m_worker(pairs[i].first, pairs[i].second);
                              });
        });
    }
    // A worker's exception leaves run before this point, so the end callback is then not called.
    if (m_end != nullptr) m_end();
}

// ---- parallel claim ----------------------------------------------------------------------

PUT_SCOPED_PARALLEL_CLAIM::PUT_SCOPED_PARALLEL_CLAIM(bool deferred) {
    suite::record("PUT_SCOPED_PARALLEL_CLAIM::PUT_SCOPED_PARALLEL_CLAIM", deferred);
    if (!deferred) claim();
}

PUT_SCOPED_PARALLEL_CLAIM::~PUT_SCOPED_PARALLEL_CLAIM() = default;

void PUT_SCOPED_PARALLEL_CLAIM::claim() {
    // Claiming again keeps the limit already held and does not reread the setting.
    if (m_control) return;
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    m_workers = std::max(1, cfg_get_int_value("suite_workers", hardware));
    m_control = std::make_shared<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<std::size_t>(m_workers));
}
