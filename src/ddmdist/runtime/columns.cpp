// The columns of an evaluation: NA positions and runs of equal
// parameters, each column read in one sweep.
#include "ddmdist/runtime/runtime.h"

#include <cmath>

namespace velkor {
namespace dist {

bool has_na(const Args &g, int i) {
  for (int c = 0; c < g.ncol; ++c)
    if (std::isnan(at(g, c, i)))
      return true;
  return false;
}

// Whether every column is a single value.
bool scalar_columns(const Args &g) {
  for (int c = 0; c < g.ncol; ++c)
    if (g.len[c] != 1)
      return false;
  return true;
}

// Whether every parameter column (all but the boundary selector x) is a
// single value, as in a likelihood of one model over many trials.
bool scalar_parameters(const Args &g) {
  for (int c = 1; c < g.ncol; ++c)
    if (g.len[c] != 1)
      return false;
  return true;
}

// For positions lo to hi - 1, column by column, each in one sweep:
// na[i], whether position i has an NA parameter, and (unless moves is
// null) moves[i], whether a parameter other than x differs from that at
// i - 1 (or i is 0).
void sweep_columns(const Args &g, int lo, int hi, bool *na, bool *moves) {
  for (int i = lo; i < hi; ++i)
    na[i] = false;
  if (moves)
    for (int i = lo; i < hi; ++i)
      moves[i] = i == 0;
  for (int c = 0; c < g.ncol; ++c) {
    const double *col = g.col[c];
    const int len = g.len[c];
    const bool by_x = c == 0 || !moves;
    if (len == g.n) {
      for (int i = lo; i < hi; ++i)
        na[i] |= std::isnan(col[i]);
      if (!by_x)
        for (int i = lo > 0 ? lo : 1; i < hi; ++i)
          moves[i] |= col[i] != col[i - 1];
    } else if (len == 1) {
      if (std::isnan(col[0]))
        for (int i = lo; i < hi; ++i)
          na[i] = true;
    } else {
      for (int i = lo, j = lo % len; i < hi; ++i, j = j + 1 == len ? 0 : j + 1) {
        na[i] |= std::isnan(col[j]);
        if (!by_x && i > 0)
          moves[i] |= col[j] != col[j == 0 ? len - 1 : j - 1];
      }
    }
  }
}

// na[i]: whether position i has an NA parameter.
void mark_na(const Args &g, bool *na) {
  if (scalar_columns(g)) {
    const bool v = g.n > 0 && has_na(g, 0);
    for (int i = 0; i < g.n; ++i)
      na[i] = v;
    return;
  }
  if (g.n > 0 && scalar_parameters(g)) {
    bool v = false;
    for (int c = 1; c < g.ncol; ++c)
      v = v || std::isnan(g.col[c][0]);
    for (int i = 0; i < g.n; ++i)
      na[i] = v || std::isnan(at(g, 0, i));
    return;
  }
  sweep_columns(g, 0, g.n, na, nullptr);
}

} // namespace dist
} // namespace velkor
