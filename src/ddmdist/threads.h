// Worker threads for evaluations over many models: tasks 0..n-1 handed out
// in order to a few workers until a time budget runs out. Plain C++: no R
// here, and nothing that throws.
#ifndef VELKOR_DDMDIST_THREADS_H
#define VELKOR_DDMDIST_THREADS_H

#include <atomic>

namespace velkor {
namespace dist {

constexpr int kMaxWorkers = 64;

// task(ctx, w, k): task k on worker w (0 <= w < workers); worker 0 is the
// calling thread.
typedef void (*Task)(void *ctx, int w, int k);

// Runs tasks begin, begin + 1, ... on up to `workers` workers, each task
// once, until all n are done or `budget` seconds have passed since the
// start (a task begun runs to its end; budget <= 0: no limit); returns
// the first task not run.
// Where threads cannot be started, fewer workers (at least the caller)
// do the work, so the tasks run are the same. At most kMaxWorkers.
int run_tasks(int workers, int begin, int n, double budget, Task task,
              void *ctx) noexcept;

// Threads the hardware runs at once (1 where it cannot tell, or where the
// platform has no threads).
int hardware_threads() noexcept;

} // namespace dist
} // namespace velkor

#endif
