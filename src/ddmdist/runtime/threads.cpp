// Worker threads on std::thread (not OpenMP: the package's fits run in
// forked processes, where an OpenMP runtime used before the fork can
// hang), started for each run and joined before it returns, so none
// outlives a call. On POSIX systems they block the asynchronous signals,
// which R's thread alone handles (an interrupt sets R's flag there).
// Platforms without threads run the tasks on the calling thread. Also the
// cost of a run's threads on the machine as it is: the time until they
// all run at once beside a busy caller (on a busy machine a new thread
// may wait a scheduler tick for a core), and are joined.
#include "ddmdist/runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>

#if (defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)) ||            \
    defined(_LIBCPP_HAS_NO_THREADS)
#define VELKOR_THREADS 0
#else
#define VELKOR_THREADS 1
#include <thread>
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define VELKOR_SIGMASK 1
#endif
#endif

namespace velkor {
namespace dist {
namespace {

typedef std::chrono::steady_clock Clock;

// The state the workers of one run share.
struct Shared {
  std::atomic<int> next; // the next task to hand out
  int n;
  Clock::time_point deadline;
  Task task;
  void *ctx;
};

// Takes tasks until none is left or the deadline has passed.
void work(Shared *sh, int w) noexcept {
  while (Clock::now() < sh->deadline) {
    const int k = sh->next.fetch_add(1, std::memory_order_relaxed);
    if (k >= sh->n)
      return;
    sh->task(sh->ctx, w, k);
  }
}

#if VELKOR_THREADS
// The most seconds a measurement waits for its threads to run at once.
constexpr double kCostWait = 0.02;

// The workers of a measurement: each, on its task, waits (busy, as the
// worker of a run would be) until all have arrived or the wait is over.
struct Gate {
  std::atomic<int> arrived;
  int workers;
  Clock::time_point deadline;
};

void meet(void *ctx, int, int) {
  Gate *gate = static_cast<Gate *>(ctx);
  gate->arrived.fetch_add(1, std::memory_order_relaxed);
  while (gate->arrived.load(std::memory_order_relaxed) < gate->workers &&
         Clock::now() < gate->deadline) {
  }
}
#endif

} // namespace

int run_tasks(int workers, int begin, int n, double budget, Task task,
              void *ctx) noexcept {
  if (begin >= n)
    return n;
  Shared sh;
  sh.next.store(begin);
  sh.n = n;
  sh.deadline = budget > 0 && budget < 1e6
                    ? Clock::now() +
                          std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(budget))
                    : Clock::time_point::max();
  sh.task = task;
  sh.ctx = ctx;
  if (workers > kMaxWorkers)
    workers = kMaxWorkers;
#if VELKOR_THREADS
  std::thread pool[kMaxWorkers];
  int started = 1;
#ifdef VELKOR_SIGMASK
  // Threads inherit the mask of the thread that starts them.
  const int sync[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
  sigset_t async, old;
  sigfillset(&async);
  for (int sig : sync)
    sigdelset(&async, sig);
  const bool masked = workers > 1 &&
                      pthread_sigmask(SIG_BLOCK, &async, &old) == 0;
#endif
  try {
    for (; started < workers; ++started)
      pool[started] = std::thread(work, &sh, started);
  } catch (...) {
    // Out of threads: those started and this one do the work.
  }
#ifdef VELKOR_SIGMASK
  if (masked)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  // The first task runs on this thread even past the deadline, so that
  // every run makes progress.
  const int k = sh.next.fetch_add(1, std::memory_order_relaxed);
  if (k < n) {
    task(ctx, 0, k);
    work(&sh, 0);
  }
  for (int w = 1; w < started; ++w)
    pool[w].join();
#else
  (void)workers;
  const int k = sh.next.fetch_add(1, std::memory_order_relaxed);
  if (k < n) {
    task(ctx, 0, k);
    work(&sh, 0);
  }
#endif
  const int next = sh.next.load();
  return next < n ? next : n;
}

int hardware_threads() noexcept {
#if VELKOR_THREADS
  const unsigned h = std::thread::hardware_concurrency();
  return h == 0 ? 1 : h > unsigned(kMaxWorkers) ? kMaxWorkers : int(h);
#else
  return 1;
#endif
}

double thread_seconds(int workers, int runs) noexcept {
#if VELKOR_THREADS
  runs = std::max(1, std::min(runs, kMaxCostRuns));
  workers = std::max(1, std::min(workers, kMaxWorkers));
  double longest = 0;
  for (int r = 0; r < runs; ++r) {
    Gate gate;
    gate.arrived.store(0);
    gate.workers = workers;
    const Clock::time_point start = Clock::now();
    gate.deadline = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(kCostWait));
    run_tasks(workers, 0, workers, 0, meet, &gate);
    longest = std::fmax(
        longest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return longest;
#else
  (void)workers;
  (void)runs;
  return 0;
#endif
}

} // namespace dist
} // namespace velkor
