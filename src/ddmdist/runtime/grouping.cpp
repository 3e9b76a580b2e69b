// The grouping of positions by their parameters: an open-addressing hash
// table on the bits of the parameters, and a short search where only the
// boundary selector varies.
#include "ddmdist/runtime/runtime.h"
#include "host/services.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velkor {
namespace dist {

constexpr int kPollHash = 1 << 16;
constexpr int kFewGroups = 8; // values of x grouped without the hash

// Slots of the hash table of group_positions for n positions.
size_t hash_slots(int n) {
  size_t size = 16;
  while (size < 2 * size_t(n))
    size *= 2;
  return size;
}

namespace {

bool same(const Args &g, int i, int j) {
  for (int c = 0; c < g.ncol; ++c) {
    const int len = g.len[c];
    if (len == 1)
      continue;
    const double *col = g.col[c];
    if (len == g.n ? col[i] != col[j] : col[i % len] != col[j % len])
      return false;
  }
  return true;
}

// Hash of the parameters at position i (their bits; -0 and 0 alike).
uint64_t key_hash(const Args &g, int i) {
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (int c = 0; c < g.ncol; ++c) {
    const double v = at(g, c, i) + 0.0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h ^ (h >> 29);
}

// A hash table of size slots, all free (-1).
int *new_slots(Arena *ar, size_t size) {
  int *slot = static_cast<int *>(take(ar, size, sizeof(int)));
  for (size_t k = 0; k < size; ++k)
    slot[k] = -1;
  return slot;
}

// The free slot where the parameters of position i go (their group not
// yet in the table).
size_t free_slot(const Args &g, const int *slot, size_t size, int i) {
  size_t k = key_hash(g, i) & (size - 1);
  while (slot[k] >= 0)
    k = (k + 1) & (size - 1);
  return k;
}

} // namespace

// Groups the positions by their parameters through an open-addressing
// hash table (linear in n; on the main thread, polled as it goes): idx
// lists the positions group by group in order of first appearance, group k
// spanning idx[end[k-1] .. end[k]-1]; positions marked in na (by mark_na)
// are left out; moves as sweep_columns marks them (null: marked here if
// needed). Returns the number of groups.
int group_positions(const Args &g, const bool *na, const bool *moves,
                    int *idx, int *end, Arena *ar, bool main) {
  const int n = g.n;
  int *group = static_cast<int *>(take(ar, n, sizeof(int)));
  int *first = static_cast<int *>(take(ar, n, sizeof(int)));
  int groups = 0;
  // One model when every column is a single value, or all rows agree.
  bool one = scalar_columns(g);
  if (!one) {
    one = true;
    for (int i = 1; i < n && one; ++i)
      one = same(g, 0, i);
  }
  // With single parameter values the groups are the few values of x,
  // found by a short linear search.
  bool few = !one && scalar_parameters(g);
  if (few) {
    for (int i = 0; i < n && few; ++i) {
      if (main && (i + 1) % kPollHash == 0)
        host::poll();
      if (na[i]) {
        group[i] = -1;
        continue;
      }
      const double xi = at(g, 0, i) + 0.0;
      int k = 0;
      while (k < groups && at(g, 0, first[k]) + 0.0 != xi)
        ++k;
      if (k == groups) {
        if (groups == kFewGroups) {
          few = false; // many values of x: hash them instead
          groups = 0;
          break;
        }
        first[groups++] = i;
      }
      group[i] = k;
    }
  }
  if (one) {
    for (int i = 0; i < n; ++i)
      group[i] = na[i] ? -1 : 0;
    if (n > 0 && !na[0])
      first[groups++] = 0;
  } else if (!few) {
    if (!moves) {
      bool *m = static_cast<bool *>(take(ar, n, sizeof(bool)));
      bool *scratch = static_cast<bool *>(take(ar, n, sizeof(bool)));
      sweep_columns(g, 0, n, scratch, m);
      moves = m;
    }
    // The hash table, sized for twice the groups that the runs of equal
    // parameters allow at two values of x each, doubled as it fills.
    size_t runs = 0;
    for (int i = 0; i < n; ++i)
      runs += moves[i];
    size_t size = hash_slots(int(std::min(size_t(n), 2 * runs)));
    int *slot = new_slots(ar, size);
    // Within a run of positions with the same parameters (all but x) the
    // group follows from x among the last two groups of the run: trials in
    // order of their parameter sets, with either response, rarely need the
    // hash.
    double run_x[2] = {NAN, NAN};
    int run_g[2] = {-1, -1};
    for (int i = 0; i < n; ++i) {
      if (main && (i + 1) % kPollHash == 0)
        host::poll();
      // A run may begin at an NA position (x NA).
      if (moves[i])
        run_g[0] = run_g[1] = -1;
      if (na[i]) {
        group[i] = -1;
        continue;
      }
      const double xi = at(g, 0, i);
      const int h = xi == run_x[1];
      if (run_g[h] >= 0 && run_x[h] == xi) {
        group[i] = run_g[h];
        continue;
      }
      size_t k = key_hash(g, i) & (size - 1);
      while (slot[k] >= 0 && !same(g, first[slot[k]], i))
        k = (k + 1) & (size - 1);
      int q = slot[k];
      if (q < 0) {
        q = slot[k] = groups;
        first[groups++] = i;
        if (2 * size_t(groups) > size) {
          size *= 2;
          slot = new_slots(ar, size);
          for (int p = 0; p < groups; ++p)
            slot[free_slot(g, slot, size, first[p])] = p;
        }
      }
      group[i] = q;
      run_x[1] = run_x[0];
      run_g[1] = run_g[0];
      run_x[0] = xi;
      run_g[0] = group[i];
    }
  }
  // Counts, offsets, then a stable fill.
  for (int k = 0; k < groups; ++k)
    end[k] = 0;
  for (int i = 0; i < n; ++i)
    if (!na[i])
      ++end[group[i]];
  for (int k = 1; k < groups; ++k)
    end[k] += end[k - 1];
  int *fill = first; // reused: next free place of each group
  for (int k = 0; k < groups; ++k)
    fill[k] = k == 0 ? 0 : end[k - 1];
  for (int i = 0; i < n; ++i)
    if (!na[i])
      idx[fill[group[i]]++] = i;
  return groups;
}

} // namespace dist
} // namespace velkor
