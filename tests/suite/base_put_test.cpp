// The parallel-job library on oneTBB: every pair runs once, the calling
// thread waits, and a worker's internal error reaches the caller.
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "suite/base/put.h"
#include "suite/msg/msg.h"
#include "suite/testkit/suite_test.h"

namespace {

using PUT_TEST = suite_test::WORLD_TEST;

// Atomic because the job's hooks may run on other threads than the test. They count over both
// passes of the loop below.
std::atomic<int> g_starts{0};
std::atomic<int> g_ends{0};

// The second pointer is not an address: it carries the number itself, so it must never be
// dereferenced.
void add_into(void* counter, void* amount) {
    static_cast<std::atomic<long>*>(counter)->fetch_add(reinterpret_cast<long>(amount));
}
void fail(void*, void*) { MSG_INTERNAL_ERROR::report("worker failed", "SUITE", "put_test", 1); }

TEST_F(PUT_TEST, EveryPairRunsOnceAndTheCallerWaits) {
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial);
        std::atomic<long> sum{0};
        std::unique_ptr<PUT_SPMD_JOB_VOID_PTR> job(PUT_SPMD_JOB_VOID_PTR::create(
            add_into, 4, serial, [] { ++g_starts; }, [] { ++g_ends; }));
        EXPECT_LE(job->get_num_workers(), 4);
        // The sum 1 + ... + 1000 is 1000 * 1001 / 2 = 500500. A pair that was lost or run twice
        // would change it. All pairs point at the same counter, so the addition must be atomic.
        for (long i = 1; i <= 1000; ++i) job->add_work(&sum, reinterpret_cast<void*>(i));
        job->run();
        EXPECT_EQ(500500, sum.load());
        // A run empties the work list, so a second run without new pairs adds nothing. The journal
        // shows it as run(0).
        job->run();  // the list was used up
        EXPECT_EQ(500500, sum.load());
    }
    // Two jobs with two runs each make four calls of each hook, so the empty runs count as well.
    EXPECT_EQ(4, g_starts.load());
    EXPECT_EQ(4, g_ends.load());
    const std::vector<std::string> runs = suite_test::calls("PUT_SPMD_JOB_VOID_PTR::run");
    EXPECT_EQ((std::vector<std::string>{"PUT_SPMD_JOB_VOID_PTR::run(1000)", "PUT_SPMD_JOB_VOID_PTR::run(0)",
                                        "PUT_SPMD_JOB_VOID_PTR::run(1000)", "PUT_SPMD_JOB_VOID_PTR::run(0)"}),
              runs);
    EXPECT_EQ((std::vector<std::string>{"PUT_SPMD_JOB_VOID_PTR::create(4, false)",
                                        "PUT_SPMD_JOB_VOID_PTR::create(4, true)"}),
              suite_test::calls("PUT_SPMD_JOB_VOID_PTR::create"));
}

TEST_F(PUT_TEST, AWorkersInternalErrorReachesTheCaller) {
    suite_test::SETTINGS_SCOPE s({{"suite_workers", "3"}});
    std::unique_ptr<PUT_SPMD_JOB_VOID_PTR> job(PUT_SPMD_JOB_VOID_PTR::create(fail, 8, false, nullptr, nullptr));
    // The job asks for 8 workers, but the setting holds it to 3.
    EXPECT_EQ(3, job->get_num_workers());
    // All 16 pairs fail, yet the caller sees a single internal error, raised out of run().
    for (int i = 0; i < 16; ++i) job->add_work(nullptr, nullptr);
    EXPECT_INTERNAL_ERROR(job->run(), "worker failed");
}

}  // namespace

// A claim holds the parallel loops run in its scope to suite_workers
// threads; deferred, it holds only once claimed, and the limit goes with it.
TEST_F(PUT_TEST, AParallelClaimLimitsTheLoopsInItsScope) {
    suite_test::SETTINGS_SCOPE s({{"suite_workers", "2"}});
    // The limit is process-wide in oneTBB, so the value found here is compared again after the
    // claim has gone.
    const std::size_t before = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    {
        PUT_SCOPED_PARALLEL_CLAIM deferred(true);
        EXPECT_FALSE(deferred.is_claimed());
        EXPECT_EQ(before, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
        deferred.claim();
        EXPECT_EQ(2, deferred.get_num_workers());
        // running counts the loop bodies active right now, and most keeps the highest value seen.
        std::atomic<int> running{0}, most{0};
        tbb::parallel_for(0, 64, [&](int) {
            const int now = ++running;
            // Raises most to now without a lock. A failed exchange reloads seen, so the loop ends
            // once the value is stored or another thread has stored one at least as high.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Keeps each body busy long enough for bodies to overlap; otherwise a missing limit
            // could go unnoticed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
        });
        // An upper bound only, since the scheduler may well use fewer threads than allowed.
        EXPECT_LE(most.load(), 2);
    }
    EXPECT_EQ(before, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    // Only the construction is journaled; neither claim() nor the destructor adds an entry.
    EXPECT_EQ((std::vector<std::string>{"PUT_SCOPED_PARALLEL_CLAIM::PUT_SCOPED_PARALLEL_CLAIM(true)"}),
              suite_test::calls("PUT_SCOPED_PARALLEL_CLAIM"));
}
