#pragma once
// Parallel-job library: a single-program-multiple-data job over pairs of
// pointers, run on oneTBB. The job's worker function runs once for every
// pair added; run() returns when all have run. Workers may journal, post
// messages and print debug lines (those take the world's mutex). An internal
// error raised by a worker reaches the caller of run().
#include <memory>
#include <utility>
#include <vector>

#include "suite/base/world.h"

// Made by create, released by delete (a ledger entry of type
// PUT_SPMD_JOB_VOID_PTR). Journal "PUT_SPMD_JOB_VOID_PTR::create(<workers>,
// <b>)", "PUT_SPMD_JOB_VOID_PTR::run(<pairs>)".
class PUT_SPMD_JOB_VOID_PTR : public suite::LEDGER_OBJECT {
public:
    using WORKER_FN = void (*)(void* first, void* second);
    using CALLBACK_FN = void (*)();

    // requested_workers caps the threads used (at most suite_workers, default
    // the hardware concurrency; 0 or less means that many). With serial set
    // every pair runs on the calling thread. start and end, when not null,
    // run on the calling thread before the first pair and after the last.
    static PUT_SPMD_JOB_VOID_PTR* create(WORKER_FN worker, int requested_workers, bool serial, CALLBACK_FN start,
                                         CALLBACK_FN end);
    ~PUT_SPMD_JOB_VOID_PTR() override = default;

    void add_work(void* first, void* second);
    // Runs every pair added since the last run, in any order, and waits for
    // all; the list is empty afterwards.
    void run();
    int get_num_workers() const { return m_workers; }

private:
    PUT_SPMD_JOB_VOID_PTR(WORKER_FN worker, int workers, bool serial, CALLBACK_FN start, CALLBACK_FN end);

    WORKER_FN m_worker;
    int m_workers;
    bool m_serial;
    CALLBACK_FN m_start;
    CALLBACK_FN m_end;
    std::vector<std::pair<void*, void*>> m_pairs;
};

// ---- parallel claim ----
// Claims the process's workers for the parallel loops run while it lives:
// they use at most suite_workers threads (default the hardware
// concurrency). Deferred, the claim is made by claim(). Claims nest; the
// innermost holds. Journal "PUT_SCOPED_PARALLEL_CLAIM::PUT_SCOPED_PARALLEL_CLAIM(<b>)".
class PUT_SCOPED_PARALLEL_CLAIM {
public:
    explicit PUT_SCOPED_PARALLEL_CLAIM(bool deferred = false);
    ~PUT_SCOPED_PARALLEL_CLAIM();
    PUT_SCOPED_PARALLEL_CLAIM(const PUT_SCOPED_PARALLEL_CLAIM&) = delete;
    PUT_SCOPED_PARALLEL_CLAIM& operator=(const PUT_SCOPED_PARALLEL_CLAIM&) = delete;

    void claim();
    bool is_claimed() const { return m_control != nullptr; }
    // The threads the claim allows (0 before it is made).
    int get_num_workers() const { return m_workers; }

private:
    std::shared_ptr<void> m_control;  // the thread-count control while claimed
    int m_workers = 0;
};
// ---- end parallel claim ----
