// The cost model and the threads of an evaluation: groups split into
// parts, the workers that pay for them, and the run of the groups as
// tasks.
#include "ddmdist/runtime/runtime.h"
#include "host/services.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velkor {
namespace dist {

// Threads: the most taken by default, and the seconds of work between
// polls.
constexpr int kDefaultWorkers = 8;
constexpr double kBlockSeconds = 0.02;
// A run on several workers must be estimated this many times faster than
// on one: the estimates are rough, and threads on a busy machine get less
// than a core each.
constexpr double kPayMargin = 1.25;
// The cost of a run's threads on an idle machine: seconds for two
// workers, and for each one more.
constexpr double kIdleFirst = 50e-6;
constexpr double kIdleEach = 40e-6;
constexpr int kSweepPart = 1 << 16; // positions per part of a column sweep
// Estimated seconds of a column sweep per position, on one core.
constexpr double kSweepSeconds = 4e-9;
// The most positions of one model evaluated as one unit of work (with its
// own table): larger groups are split into equal parts, whatever the
// number of threads, so that the trials of one parameter set also spread.
constexpr int kPartPositions = 1 << 16;

Threads idle_threads(int most) { return {most, kIdleFirst, kIdleEach}; }

Threads measured_threads(int most, double two, double more) {
  return {most, two, std::fmax(more - two, 0) / (kCostWorkers - 2)};
}

int thread_limit(int threads) {
  return threads > 0 ? threads
                     : std::min(kDefaultWorkers, hardware_threads());
}

int workers_paying(double seconds, double largest, int parts,
                   const Threads &th) {
  if (th.most == 1 || parts <= 1)
    return 1;
  // No count pays where even the largest part and the cost of two beat
  // the margin (the cost only grows with w); this also spares asking the
  // system for the default.
  if (kPayMargin * (largest + th.first) > seconds)
    return 1;
  const int limit = std::min(thread_limit(th.most), parts);
  int best = 1;
  double least = seconds / kPayMargin;
  for (int w = 2; w <= limit; ++w) {
    const double time =
        std::fmax(seconds / w, largest) + th.first + (w - 2) * th.each;
    if (time < least) {
      best = w;
      least = time;
    }
  }
  return best;
}

namespace {

// Workers that pay for the groups of positions idx/end, by the family's
// estimates of their work (a group is the unit of work).
int workers_for(const Family &fam, Kind kind, const Args &g, const int *idx,
                const int *end, int groups, const Threads &th) {
  if (th.most == 1 || groups <= 1)
    return 1;
  double micros = 0, largest = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    const double m = fam.group_micros(kind, g, idx[begin], end[k] - begin);
    micros += m;
    largest = std::fmax(largest, m);
    begin = end[k];
  }
  return workers_paying(micros * 1e-6, largest * 1e-6, groups, th);
}

// What one worker writes: the causes it met, alone in their cache line,
// followed (at kAlign) by the family's workspace; workers lie
// worker_stride bytes apart (the table's header is read at every value).
struct Worker {
  int flag, gflag;
};
static_assert(sizeof(Worker) <= kAlign, "a worker's causes fit one line");

size_t worker_stride(const Family &fam) {
  return block_bytes(1, kAlign + fam.work_size);
}

Worker *worker_at(char *workers, const Family &fam, int w) {
  return reinterpret_cast<Worker *>(workers + w * worker_stride(fam));
}

void *work_of(Worker *wk) { return reinterpret_cast<char *>(wk) + kAlign; }

// The groups of one evaluation, as tasks of run_tasks.
struct Groups {
  const Family *fam;
  GroupValues values;
  const Args *g;
  const int *idx, *end;
  char *workers;
  double *out, *grad;
};

void group_task(void *ctx, int w, int k) {
  Groups *gr = static_cast<Groups *>(ctx);
  const int begin = k == 0 ? 0 : gr->end[k - 1];
  Worker *wk = worker_at(gr->workers, *gr->fam, w);
  wk->flag |= gr->values(*gr->g, gr->idx + begin, gr->end[k] - begin,
                         work_of(wk), gr->out, gr->grad, &wk->gflag, false);
}

// The groups of ends end[0..groups-1] in parts of at most kPartPositions
// positions, equal within a group (as its size alone decides): their ends
// into part_end, whose length is returned. part_end has room for groups +
// n / kPartPositions.
int split_groups(const int *end, int groups, int *part_end) {
  int parts = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    const int m = end[k] - begin;
    const int c = (m + kPartPositions - 1) / kPartPositions;
    for (int j = 1; j <= c; ++j)
      part_end[parts++] = begin + int(int64_t(m) * j / c);
    begin = end[k];
  }
  return parts;
}

// The marks of sweep_columns for positions in `chunks` equal parts, as
// tasks of run_tasks.
struct Sweep {
  const Args *g;
  bool *na, *moves;
  int chunks;
};

void sweep_task(void *ctx, int, int k) {
  const Sweep *sw = static_cast<const Sweep *>(ctx);
  const int64_t n = sw->g->n;
  sweep_columns(*sw->g, int(n * k / sw->chunks), int(n * (k + 1) / sw->chunks),
                sw->na, sw->moves);
}

} // namespace

size_t evaluate_bytes(const Family &fam, Kind kind, int n, int workers,
                      bool grad) {
  return kAlign + 4 * block_bytes(n, sizeof(bool)) +
         4 * block_bytes(n, sizeof(int)) +
         2 * block_bytes(hash_slots(n), sizeof(int)) +
         block_bytes(size_t(n) + n / kPartPositions + 1, sizeof(int)) +
         block_bytes(workers, worker_stride(fam)) +
         workers * block_bytes(1, fam.work_bytes(kind, grad));
}

int evaluate(const Family &fam, Kind kind, const Args &g, double *out,
             double *grad, int *gflag, const Threads &th, Arena *ar,
             bool main) {
  const int n = g.n;
  int *idx = static_cast<int *>(take(ar, n, sizeof(int)));
  int *end = static_cast<int *>(take(ar, n, sizeof(int)));
  bool *na = static_cast<bool *>(take(ar, n, sizeof(bool)));
  bool *moves = nullptr;
  if (n < 2 || scalar_parameters(g)) {
    mark_na(g, na);
  } else {
    // Long columns are swept in parts on the threads that pay for them.
    moves = static_cast<bool *>(take(ar, n, sizeof(bool)));
    Sweep sw = {&g, na, moves, 1};
    if (n >= 2 * kSweepPart)
      sw.chunks = workers_paying(n * kSweepSeconds, 0, n / kSweepPart, th);
    run_tasks(sw.chunks, 0, sw.chunks, 0, sweep_task, &sw);
  }
  int groups = group_positions(g, na, moves, idx, end, ar, main);
  for (int i = 0; i < n; ++i)
    if (na[i]) {
      out[i] = g.na;
      if (grad)
        for (int c = 0; c < fam.nslopes; ++c)
          grad[i + size_t(n) * c] = g.na;
    }
  // Large groups in parts, each then evaluated as a group of its own.
  int largest = 0;
  for (int k = 0, begin = 0; k < groups; begin = end[k++])
    largest = std::max(largest, end[k] - begin);
  if (largest > kPartPositions) {
    int *part_end = static_cast<int *>(
        take(ar, size_t(groups) + n / kPartPositions, sizeof(int)));
    groups = split_groups(end, groups, part_end);
    end = part_end;
  }
  const int workers = workers_for(fam, kind, g, idx, end, groups, th);
  char *slots = static_cast<char *>(take(ar, workers, worker_stride(fam)));
  for (int w = 0; w < workers; ++w) {
    Worker *wk = worker_at(slots, fam, w);
    fam.work_init(work_of(wk));
    wk->flag = wk->gflag = 0;
  }
  const GroupValues values = fam.values[kind];
  int flag = 0;
  if (main && workers == 1) {
    void *work = work_of(worker_at(slots, fam, 0));
    for (int k = 0, begin = 0; k < groups; ++k) {
      flag |= values(g, idx + begin, end[k] - begin, work, out, grad, gflag,
                     true);
      host::poll();
      begin = end[k];
    }
    return flag;
  }
  // Off the main thread nothing allocates: each worker's panels now.
  for (int w = 0; w < workers; ++w)
    fam.work_place(work_of(worker_at(slots, fam, w)), kind, grad != nullptr,
                   static_cast<char *>(
                       take(ar, 1, fam.work_bytes(kind, grad != nullptr))));
  Groups gr;
  gr.fam = &fam;
  gr.values = values;
  gr.g = &g;
  gr.idx = idx;
  gr.end = end;
  gr.workers = slots;
  gr.out = out;
  gr.grad = grad;
  for (int k = 0; k < groups;) {
    k = run_tasks(workers, k, groups, main ? kBlockSeconds : 0, group_task,
                  &gr);
    if (main)
      host::poll();
  }
  for (int w = 0; w < workers; ++w) {
    flag |= worker_at(slots, fam, w)->flag;
    *gflag |= worker_at(slots, fam, w)->gflag;
  }
  return flag;
}

} // namespace dist
} // namespace velkor
