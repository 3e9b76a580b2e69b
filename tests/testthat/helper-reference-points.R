# The points where test-ddm-per-trial.R and test-ddm-gradient.R compare
# velkor with the independent log density and gradient of
# helper-gradient.R, and the stored reference values at those points.
#
# The nested integrations of the reference take minutes, so
# fixtures/make-gradient-reference.R computes them once, at the points
# listed here, into fixtures/gradient-reference.csv; the tests build the
# same points from the same tables and read the values there. Rows are
# looked up by their point exactly (the file holds hex floats), so a point
# the file lacks, after a table here has changed, stops the test until the
# file is written again.

# ---------------------------------------------------------------------------
# test-ddm-per-trial.R: trials with parameters of their own (st > 0).

# Corners of the full model (s = 0.1 unless given): tiny and limiting
# start ranges, starts near either boundary, narrow and wide windows, no
# and large drift variability, s = 1.
per_trial_cases <- read.table(header = TRUE, text = "
  a    v     z     Ter  eta  sz      st     s
  0.12 0.25  0.06  0.3  0.1  0.03    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  1e-4    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  0.12    0.1    0.1
  0.12 0.25  0.03  0.3  0.1  0.05    0.1    0.1
  0.12 -0.5  0.09  0.3  0.1  0.05    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  0.03    0.001  0.1
  0.25 0.1   0.1   0.4  0.2  0.1     0.4    0.1
  0.12 0.25  0.06  0.3  0    0.03    0.1    0.1
  0.12 0.25  0.06  0.3  0.4  0.03    0.1    0.1
  0.06 0.4   0.03  0.2  0.3  0       0.05   0.1
  1.2  2.5   0.6   0.3  1    0.3     0.1    1
")
# Times after the window's start: just past it, inside the window, at the
# window's end and just past it, near the mode, far in the tail.
per_trial_times <- function(p) {
  lo <- p$Ter - p$st / 2
  lo + c(1e-4, 0.003, 0.03, p$st, p$st + 1e-4, p$st + 0.05, p$st + 0.3,
         p$st + 2)
}
per_trial_case <- function(i) as.list(per_trial_cases[i, ])

# The case as compared with the reference, whose start integral needs a
# range inside (0, a).
per_trial_reference_case <- function(i) {
  p <- per_trial_case(i)
  p$sz <- min(p$sz, 0.99 * 2 * min(p$z, p$a - p$z))
  p
}
# The reference's log densities are compared at every time but the first:
# its densities underflow 1e-4 s past the window's start (log densities
# near -1000 there).
per_trial_reference_times <- function(p) per_trial_times(p)[-1]

# Where the gradient is compared: case, response and time past the
# window's start.
per_trial_gradient_cases <- data.frame(
  case = c(1, 3, 4, 6, 9, 11),
  response = c("upper", "lower", "upper", "lower", "upper", "lower"),
  offset = c(0.003, 0.12, 0.03, 0.0015, 0.4, 0.05))
per_trial_gradient_time <- function(p, offset) p$Ter - p$st / 2 + offset

# ---------------------------------------------------------------------------
# test-ddm-gradient.R.

# Cases over the ordinary range (s = 0.1) and its corners: every
# variability zero and not, both responses, times just past the window's
# start (offset 0.003 s), near the mode and far in the tail.
gradient_cases <- read.table(header = TRUE, text = "
  a    v     z     Ter  eta  sz     st    response offset
  0.12 0.25  0.05  0.3  0.1  0.04   0     upper    0.01
  0.12 0.25  0.05  0.3  0.1  0.04   0     lower    0.15
  0.05 -0.6  0.005 0.1  0.4  0.008  0     upper    0.003
  0.05 -0.6  0.045 0.1  0    0      0     lower    0.6
  0.3  0.6   0.15  0.8  0.4  0.27   0     upper    2
  0.3  0.6   0.27  0.8  0    0.05   0     lower    0.04
  0.2  0     0.1   0.4  0.2  0      0     upper    0.25
  0.12 0.25  0.05  0.3  0.1  0.04   0.1   lower    0.003
  0.12 0.25  0.05  0.3  0.1  0.04   0.1   upper    0.12
  0.25 -0.4  0.08  0.5  0    0.14   0.4   lower    0.35
  0.07 0.5   0.04  0.2  0.3  0      0.01  upper    1.2
  0.3  0.1   0.03  0.6  0.15 0.05   0.25  lower    0.5
")
gradient_case <- function(cs)
  list(a = cs$a, v = cs$v, z = cs$z, Ter = cs$Ter, eta = cs$eta, sz = cs$sz,
       st = cs$st, s = 0.1)
gradient_case_time <- function(cs) cs$Ter - cs$st / 2 + cs$offset

# The start range at its limit: its end at the lower boundary (z = sz/2)
# or the upper one (z = a - sz/2); responses at that boundary and the
# other, times in the window and past it.
boundary_cases <- expand.grid(end = c("lower", "upper"),
                              response = c("lower", "upper"),
                              offset = c(0.02, 0.15), stringsAsFactors = FALSE)
boundary_case <- function(cs)
  list(a = 0.12, v = 0.25, z = if (cs$end == "lower") 0.04 else 0.08,
       Ter = 0.3, eta = 0.1, sz = 0.08, st = 0.1, s = 0.1)
boundary_case_time <- function(p, cs) p$Ter - p$st / 2 + cs$offset
# Directions in (a, z, sz) that keep the range inside: sz narrower; the
# touching end alone moved inwards.
boundary_directions <- function(cs)
  list(narrower = c(a = 0, z = 0, sz = -1),
       inward = if (cs$end == "lower") c(a = 0, z = 0.5, sz = -1)
                else c(a = 0, z = -0.5, sz = -1))
# Steps of the one-sided differences (0 for the point itself).
boundary_steps <- 2e-4 / c(1, 2, 4)
boundary_point <- function(p, d, h) {
  q <- p
  for (k in names(d)) q[[k]] <- q[[k]] + h * d[[k]]
  q
}

# ---------------------------------------------------------------------------
# Every point of the reference, for the fixture's generator: a list of
# list(kind, t, p, response), kind "log_density" or "gradient".
reference_points <- function() {
  out <- list()
  add <- function(kind, t, p, response)
    out[[length(out) + 1]] <<- list(kind = kind, t = t, p = p,
                                    response = response)
  for (i in seq_len(nrow(per_trial_cases))) for (r in c("upper", "lower")) {
    p <- per_trial_reference_case(i)
    for (t in per_trial_reference_times(p)) add("log_density", t, p, r)
  }
  for (k in seq_len(nrow(per_trial_gradient_cases))) {
    cs <- per_trial_gradient_cases[k, ]
    p <- per_trial_reference_case(cs$case)
    add("gradient", per_trial_gradient_time(p, cs$offset), p, cs$response)
  }
  for (i in seq_len(nrow(gradient_cases))) {
    cs <- gradient_cases[i, ]
    add("gradient", gradient_case_time(cs), gradient_case(cs), cs$response)
  }
  for (i in seq_len(nrow(boundary_cases))) {
    cs <- boundary_cases[i, ]
    p <- boundary_case(cs)
    t <- boundary_case_time(p, cs)
    for (d in boundary_directions(cs)) for (h in c(0, boundary_steps))
      add("log_density", t, boundary_point(p, d, h), cs$response)
  }
  # Both directions share the point itself.
  out[!duplicated(out)]
}

# ---------------------------------------------------------------------------
# The stored values. Columns: kind, response, t, the parameters a, v, z,
# Ter, eta, sz, st, s, the log density (value; kind "log_density") and
# the gradient's components d_a ... d_st (kind "gradient"; NA where the
# reference leaves them out, as for widths at 0).
reference_columns <- c("kind", "response", "t", "a", "v", "z", "Ter", "eta",
                       "sz", "st", "s", "value", paste0("d_", grad_names))

read_reference_points <- function(file) {
  fx <- read.csv(file, colClasses = "character")
  stopifnot(identical(names(fx), reference_columns))
  num <- setdiff(names(fx), c("kind", "response"))
  fx[num] <- lapply(fx[num], as.numeric)
  fx
}

# The row of kind at the point (t, p, response), which must be there once.
reference_row <- function(fx, kind, t, p, response) {
  s <- if (is.null(p$s)) 0.1 else p$s
  hit <- fx$kind == kind & fx$response == response & fx$t == t &
    fx$a == p$a & fx$v == p$v & fx$z == p$z & fx$Ter == p$Ter &
    fx$eta == p$eta & fx$sz == p$sz & fx$st == p$st & fx$s == s
  if (sum(hit) != 1)
    stop(sprintf(paste("%d rows of kind %s for %s at t = %a, a = %a, v = %a,",
                       "z = %a, Ter = %a, eta = %a, sz = %a, st = %a, s = %a",
                       "in the reference (write it again with",
                       "fixtures/make-gradient-reference.R)"),
                 sum(hit), kind, response, t, p$a, p$v, p$z, p$Ter, p$eta,
                 p$sz, p$st, s))
  fx[hit, ]
}
reference_log_density <- function(fx, t, p, response)
  reference_row(fx, "log_density", t, p, response)$value
reference_gradient <- function(fx, t, p, response) {
  g <- unlist(reference_row(fx, "gradient", t, p, response)[
    paste0("d_", grad_names)])
  setNames(g, grad_names)
}
