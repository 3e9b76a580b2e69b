// The runtime of the ddmdist library: evaluations of a model family over
// many positions. It reads the columns of an Args (NA positions, runs of
// equal parameters), groups the positions by their parameters through an
// open-addressing hash, carves memory from an arena, estimates the work
// and spreads the groups over worker threads, calling the family once per
// group. Uses the family interface alone (family/family.h); no model
// numerics here. Plain C++ but for R_alloc (arena without a block) and
// host::poll, both on the main thread only.
#ifndef VELKOR_DDMDIST_RUNTIME_RUNTIME_H
#define VELKOR_DDMDIST_RUNTIME_RUNTIME_H

#include "ddmdist/family/family.h"

#include <cstddef>

namespace velkor {
namespace dist {

// ---- Worker threads (threads.cpp): tasks 0..n-1 handed out in order to a
// few workers until a time budget runs out. No R, and nothing that throws.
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

// The most runs thread_seconds takes.
constexpr int kMaxCostRuns = 15;
// Seconds from the start of a run of `workers` workers until all of them
// run at once, each busy (as in a run of work), and are joined: the
// longest of `runs` runs (1 to kMaxCostRuns; on a busy machine a lucky
// run finds idle cores that the next call will not), each waiting at most
// 0.02 s. 0 where the platform has no threads.
double thread_seconds(int workers, int runs) noexcept;

// ---- Memory (arena.cpp): from R_alloc (next null; main thread only,
// freed by R when the .Call returns), or carved from a block the caller
// holds, [next, end), sized by the caller for all it may be asked for.
struct Arena {
  char *next, *end;
};
// p rounded up to a multiple of kAlign.
char *aligned(char *p);
// n elements of size bytes, kAlign-aligned (null where the block is
// short).
void *take(Arena *ar, size_t n, size_t size);

// ---- Columns (columns.cpp).
bool has_na(const Args &g, int i);
// Whether every column is a single value.
bool scalar_columns(const Args &g);
// Whether every parameter column (all but the boundary selector x) is a
// single value, as in a likelihood of one model over many trials.
bool scalar_parameters(const Args &g);
// For positions lo to hi - 1, column by column, each in one sweep:
// na[i], whether position i has an NA parameter, and (unless moves is
// null) moves[i], whether a parameter other than x differs from that at
// i - 1 (or i is 0).
void sweep_columns(const Args &g, int lo, int hi, bool *na, bool *moves);
// na[i]: whether position i has an NA parameter.
void mark_na(const Args &g, bool *na);

// ---- Grouping (grouping.cpp).
// Slots of the hash table of group_positions for n positions.
size_t hash_slots(int n);
// Groups the positions by their parameters through an open-addressing
// hash table (linear in n; on the main thread, polled as it goes): idx
// lists the positions group by group in order of first appearance, group k
// spanning idx[end[k-1] .. end[k]-1]; positions marked in na (by mark_na)
// are left out; moves as sweep_columns marks them (null: marked here if
// needed). Returns the number of groups.
int group_positions(const Args &g, const bool *na, const bool *moves,
                    int *idx, int *end, Arena *ar, bool main);

// ---- Scheduling (scheduling.cpp).
// The threads a call may take: the most (0: the default), and what a run
// on w >= 2 workers costs, measured on the machine as it is (by
// thread_seconds): first + (w - 2) * each seconds.
struct Threads {
  int most;
  double first, each;
};
// The second count of workers the cost is measured at (the first is 2).
constexpr int kCostWorkers = 8;
// The threads of a call whose cost was not measured: those of an idle
// machine.
Threads idle_threads(int most);
// The threads of a call from the measured seconds of runs on 2 and on
// kCostWorkers workers (thread_seconds).
Threads measured_threads(int most, double two, double more);
// The most threads: threads, or for 0 the default (asked of the system
// only then, as that costs some microseconds).
int thread_limit(int threads);
// Workers (1 to th's most, at most `parts`) for work of `seconds` on one
// core in `parts` units handed out in turn, the largest `largest`
// seconds: the count of least estimated time, max(seconds / w, largest)
// plus the cost of w workers, and more than one only where that beats
// one worker by a margin.
int workers_paying(double seconds, double largest, int parts,
                   const Threads &th);
// Bytes of the block evaluate needs without R (every allocation it may
// make, for n positions, `workers` workers, values of kind with or
// without gradient).
size_t evaluate_bytes(const Family &fam, Kind kind, int n, int workers,
                      bool grad);
// Values of kind at every position, group by group (with grad, the
// gradient's rows, na at NA positions), the groups (in parts of at most
// kPartPositions positions) on as many of th's threads as pay for them
// (workers_paying on the family's estimates); returns the flags. Each part's values are formed alike on any thread,
// so they are the same for any number. On the main thread (main: memory
// from R_alloc), R is polled between blocks of about kBlockSeconds;
// otherwise (memory from ar's block, sized by evaluate_bytes) nothing
// here calls R.
int evaluate(const Family &fam, Kind kind, const Args &g, double *out,
             double *grad, int *gflag, const Threads &th, Arena *ar,
             bool main);

} // namespace dist
} // namespace velkor

#endif
