# The time-varying model's compiled routines: the solve of the first-passage
# densities, their readout at response times, and the random walk.

const_M <- function(v) function(t) v * t
flat <- function(x) function(t) rep(x, length(t))

# Time-constant sets (a, v, z at s = 0.1): typical, the upper response the
# minority by drift and start near the lower boundary, near-perfect upper,
# near chance, near-perfect lower, the upper the minority by start, no
# drift; each also at s = 1 with a, v, z ten times larger.
constant_sets <- data.frame(
  name = c("typical", "minority_near_lower", "perfect_upper", "chance",
           "perfect_lower", "minority_by_start", "no_drift"),
  a = c(0.10, 0.06, 0.25, 0.12, 0.20, 0.15, 0.08),
  v = c(0.20, -0.50, 0.50, 0.005, -0.30, 0.05, 0),
  z = c(0.05, 0.012, 0.20, 0.06, 0.10, 0.04, 0.04),
  fine = c(TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE))

test_that("the solve meets its tolerance against the exact time-constant density", {
  vals <- tv_values_routine()
  for (tol in c(1e-4, 1e-6)) for (sc in c(1, 10)) for (i in seq_len(nrow(constant_sets))) {
    p <- constant_sets[i, ]
    if (tol < 1e-4 && !p$fine) next
    a <- p$a * sc; v <- p$v * sc; z <- p$z * sc; s <- 0.1 * sc
    r <- tv_solve_loop(0.01, 3, const_M(v), flat(a), flat(0), c(0, z, 0), s,
                       tol, halvings = 8)
    label <- sprintf("%s, s = %g, tol = %g", p$name, s, tol)
    expect_true(r$ok, label = label)
    eu <- c(0, dddm(r$t[-1], "upper", a, v, z, 0, s = s))
    el <- c(0, dddm(r$t[-1], "lower", a, v, z, 0, s = s))
    expect_lte(tv_rel_error(r$upper, r$lower, eu, el), tol, label = label)
    # Between the grid times, through the readout (densely in the rise).
    tt <- c(seq(0.00005, 0.15, by = 0.0001), seq(0.1503, 2.9997, length.out = 401))
    du <- .Call(vals, r$h, r$upper, 0L, 0L, 0, 0, tt)
    dl <- .Call(vals, r$h, r$lower, 0L, 0L, 0, 0, tt)
    expect_lte(max(abs(du - dddm(tt, "upper", a, v, z, 0, s = s)),
                   abs(dl - dddm(tt, "lower", a, v, z, 0, s = s))) /
                 max(eu, el), tol, label = label)
    left <- 1 - pddm(3, "upper", a, v, z, 0, s = s) -
      pddm(3, "lower", a, v, z, 0, s = s)
    expect_lte(abs(r$survival - left), tol, label = label)
  }
})

# (Beta starts with mass next to a boundary, shapes 2 to 5, below.)
test_that("uniform and beta starts meet the tolerance against exact averages over the start", {
  a <- 0.1; v <- 0.15; s <- 0.1; tol <- 1e-4
  r <- tv_solve_loop(0.01, 3, const_M(v), flat(a), flat(0), c(1, 0.04, 0.03),
                     s, tol)
  expect_true(r$ok)
  eu <- c(0, dddm(r$t[-1], "upper", a, v, 0.04, 0, sz = 0.03, s = s))
  el <- c(0, dddm(r$t[-1], "lower", a, v, 0.04, 0, sz = 0.03, s = s))
  expect_lte(tv_rel_error(r$upper, r$lower, eu, el), tol)
  # beta(8, 6) over (0, a): the exact density averaged over the start by
  # 40-point Gauss-Legendre on each half of (0, a).
  gl <- local({
    n <- 40; j <- seq_len(n - 1); b <- j / sqrt(4 * j^2 - 1)
    J <- matrix(0, n, n); J[cbind(j, j + 1)] <- b; J[cbind(j + 1, j)] <- b
    e <- eigen(J, symmetric = TRUE)
    list(x = e$values, w = 2 * e$vectors[1, ]^2)
  })
  r <- tv_solve_loop(0.01, 3, const_M(v), flat(a), flat(0), c(2, 8, 6), s, tol)
  expect_true(r$ok)
  tk <- r$t[-1]
  avg <- function(resp) {
    out <- numeric(length(tk))
    for (half in 0:1) {
      y <- (gl$x + 1) / 4 + half / 2
      w <- gl$w / 4 * dbeta(y, 8, 6)
      for (i in seq_along(y))
        out <- out + w[i] * dddm(tk, resp, a, v, y[i] * a, 0, s = s)
    }
    c(0, out)
  }
  expect_lte(tv_rel_error(r$upper, r$lower, avg("upper"), avg("lower")), tol)
})

# Beta starts with mass next to the boundaries (shapes 2 to 5): the
# passages begin at t = 0 as t^((shape - 2)/2), at the rate s^2 / (2 a^2)
# / B(2, q) where a shape is 2.
beta_cases <- data.frame(
  p = c(2, 3, 5, 2, 5, 3), q = c(2, 3, 5, 4, 2, 5),
  a = c(0.1, 0.1, 0.12, 1, 1, 0.1), v = c(0.15, -0.2, 0.3, 1.5, -0.5, 0.02),
  s = c(0.1, 0.1, 0.1, 1, 1, 0.1))

test_that("beta starts with shapes 2 to 5 meet the tolerance at and between the grid times", {
  vals <- tv_values_routine()
  tol <- 1e-4
  for (i in seq_len(nrow(beta_cases))) {
    cs <- beta_cases[i, ]
    label <- paste(names(cs), unlist(cs), collapse = " ")
    r <- tv_solve_loop(0.01, 3, const_M(cs$v), flat(cs$a), flat(0),
                       c(2, cs$p, cs$q), cs$s, tol)
    expect_true(r$ok, label = label)
    onset <- function(p, q) if (p == 2) cs$s^2 / (2 * cs$a^2) * q * (q + 1) else 0
    expect_equal(c(r$upper[1], r$lower[1]), c(onset(cs$q, cs$p), onset(cs$p, cs$q)),
                 label = label)
    tk <- r$t[-1]
    eu <- tv_beta_average(tk, "upper", cs$a, cs$v, cs$s, cs$p, cs$q)
    el <- tv_beta_average(tk, "lower", cs$a, cs$v, cs$s, cs$p, cs$q)
    peak <- max(eu, el, r$upper[1], r$lower[1])
    expect_lte(max(abs(r$upper[-1] - eu), abs(r$lower[-1] - el)) / peak, tol,
               label = label)
    # Between the grid times, densest in the first steps.
    tt <- c(seq(0.05, 20, by = 0.1) * r$h, seq(20 * r$h, 1.5, by = 0.37 * r$h))
    rd <- function(g) .Call(vals, r$h, g, 0L, 0L, 0, 0, tt)
    err <- max(abs(rd(r$upper) - tv_beta_average(tt, "upper", cs$a, cs$v, cs$s, cs$p, cs$q)),
               abs(rd(r$lower) - tv_beta_average(tt, "lower", cs$a, cs$v, cs$s, cs$p, cs$q)))
    expect_lte(err / peak, tol, label = label)
  }
})

test_that("a beta start with a shape below 2 is reported, not passed off as met", {
  g <- tv_grid(0.005, 2, const_M(0.15), flat(0.1), flat(0))
  r <- tv_solve_at(g, c(2, 1.5, 3), 0.1, 1e-4)
  expect_false(r$ok)
  expect_equal(r$lower[1], Inf)
})

# Time-varying cases (a = 0.1, z = 0.05, s = 0.1): M, the boundaries and
# their derivatives (for the Volterra equations), to T.
conflict_M <- function(t) 0.2 * t + 0.02 * exp(-t / 0.05) *
  (exp(1) * t / (0.5 * 0.05))^0.5
conflict_mu <- function(t) 0.2 + 0.02 * exp(-t / 0.05) *
  (exp(1) * t / (0.5 * 0.05))^0.5 * (0.5 / t - 1 / 0.05)
weibull_half <- function(t) 0.05 * (1 - 0.8 * (1 - exp(-(t / 0.3)^3)))
weibull_slope <- function(t) -0.05 * 0.8 * exp(-(t / 0.3)^3) * 3 * t^2 / 0.3^3
varying_cases <- list(
  linear_collapse = list(M = const_M(0.15), mu = flat(0.15),
                         up = function(t) 0.1 - 0.03 * t,
                         lo = function(t) 0.03 * t,
                         dup = flat(-0.03), dlo = flat(0.03), T = 1.5),
  weibull_collapse = list(M = const_M(-0.1), mu = flat(-0.1),
                          up = function(t) 0.05 + weibull_half(t),
                          lo = function(t) 0.05 - weibull_half(t),
                          dup = weibull_slope,
                          dlo = function(t) -weibull_slope(t), T = 1.5),
  ramp = list(M = function(t) 0.3 * (t - 0.2 * (1 - exp(-t / 0.2))),
              mu = function(t) 0.3 * (1 - exp(-t / 0.2)),
              up = flat(0.1), lo = flat(0), dup = flat(0), dlo = flat(0),
              T = 2),
  conflict = list(M = conflict_M, mu = conflict_mu, up = flat(0.1),
                  lo = flat(0), dup = flat(0), dlo = flat(0), T = 2))

test_that("time-varying densities agree with halved steps and with the Volterra equations", {
  vals <- tv_values_routine()
  tol <- 1e-4; s <- 0.1; z <- 0.05
  for (name in names(varying_cases)) {
    cs <- varying_cases[[name]]
    r <- tv_solve_loop(0.005, cs$T, cs$M, cs$up, cs$lo, c(0, z, 0), s, tol)
    expect_true(r$ok, label = name)
    g2 <- tv_grid(r$h / 2, cs$T, cs$M, cs$up, cs$lo)
    r2 <- tv_solve_at(g2, c(0, z, 0), s, tol)
    i <- seq(1, length(r2$upper), by = 2)
    expect_lte(tv_rel_error(r2$upper[i], r2$lower[i], r$upper, r$lower), tol,
               label = name)
    o <- tv_volterra_fine(0.002, cs$T, z, s,
                          function(t) cs$up(t) - cs$M(t),
                          function(t) cs$lo(t) - cs$M(t),
                          function(t) cs$dup(t) - cs$mu(t),
                          function(t) cs$dlo(t) - cs$mu(t))
    du <- .Call(vals, r$h, r$upper, 0L, 0L, 0, 0, o$t)
    dl <- .Call(vals, r$h, r$lower, 0L, 0L, 0, 0, o$t)
    # The Volterra values are good to about 1e-4 of the peak where the
    # drift is singular at 0 (conflict), far better elsewhere.
    expect_lte(tv_rel_error(du, dl, o$upper, o$lower), 2 * tol, label = name)
  }
})

# Drifts that reverse within the trial (the density falls and rises again,
# the lower one the minority or the majority), with and without a
# collapse, at s = 0.1 and at s = 1 (positions ten times larger).
reversal_cases <- list(
  reversal = list(M = function(t) 0.3 * t - 0.3 * t^2, up = flat(0.1),
                  lo = flat(0), z = 0.05, s = 0.1),
  reversal_collapse = list(M = function(t) 0.3 * t - 0.3 * t^2,
                           up = function(t) 0.1 - 0.02 * t,
                           lo = function(t) 0.02 * t, z = 0.03, s = 0.1),
  minority_ramp = list(M = function(t) -0.4 * t + 0.2 * t^2, up = flat(0.12),
                       lo = flat(0), z = 0.08, s = 0.1),
  reversal_s1 = list(M = function(t) 3 * t - 3 * t^2, up = flat(1),
                     lo = flat(0), z = 0.5, s = 1))

test_that("the readout between grid times agrees with a finer solve where the drift reverses", {
  vals <- tv_values_routine()
  tol <- 1e-4
  tt <- seq(0.00007, 1.99993, by = 0.00011)
  for (name in names(reversal_cases)) {
    cs <- reversal_cases[[name]]
    r <- tv_solve_loop(0.01, 2, cs$M, cs$up, cs$lo, c(0, cs$z, 0), cs$s, tol)
    expect_true(r$ok, label = name)
    # The reference: a quarter of the step, a tenth of the tolerance.
    f <- tv_solve_at(tv_grid(r$h / 4, 2, cs$M, cs$up, cs$lo), c(0, cs$z, 0),
                     cs$s, tol / 10)
    expect_true(f$ok, label = name)
    rd <- function(h, g) .Call(vals, h, g, 0L, 0L, 0, 0, tt)
    err <- max(abs(rd(r$h, r$upper) - rd(r$h / 4, f$upper)),
               abs(rd(r$h, r$lower) - rd(r$h / 4, f$lower))) /
      max(f$upper, f$lower)
    expect_lte(err, tol, label = name)
  }
})

test_that("the oracle's Volterra equations reproduce the exact time-constant density", {
  a <- 0.1; v <- -0.2; z <- 0.03; s <- 0.1
  o <- tv_volterra(0.002, 1.5, z, s, function(t) a - v * t, function(t) -v * t,
                   flat(-v), flat(-v))
  eu <- c(0, dddm(o$t[-1], "upper", a, v, z, 0, s = s))
  el <- c(0, dddm(o$t[-1], "lower", a, v, z, 0, s = s))
  expect_lte(tv_rel_error(o$upper, o$lower, eu, el), 1e-9)
})

# Steps in drift (M and the drift, a, z, s, the step's time): down at
# 0.2 s with the upper response the majority before, and at s = 1 up at
# 0.3 s from a drift towards the lower boundary.
step_cases <- list(
  down = list(M = function(t) ifelse(t < 0.2, 0.25 * t, 0.05 - 0.2 * (t - 0.2)),
              mu = function(t) ifelse(t < 0.2, 0.25, -0.2), a = 0.1, z = 0.05,
              s = 0.1, at = 0.2),
  up_s1 = list(M = function(t) ifelse(t < 0.3, -t, -0.3 + 2.5 * (t - 0.3)),
               mu = function(t) ifelse(t < 0.3, -1, 2.5), a = 1.2, z = 0.5,
               s = 1, at = 0.3))

test_that("a step in drift at a block's start meets the tolerance against halved steps, a finer solve and the Volterra equations", {
  # The density has a cusp after the step, g(t) - g(at) ~ sqrt(t - at):
  # the solve finds the break from the grid (the step at a multiple of 4h)
  # and grades its steps after it, and the readout reads sqrt(t - at)
  # there and never across the break.
  vals <- tv_values_routine()
  tol <- 1e-4; T <- 1
  for (name in names(step_cases)) {
    cs <- step_cases[[name]]
    r <- tv_solve_loop(0.01, T, cs$M, flat(cs$a), flat(0), c(0, cs$z, 0), cs$s,
                       tol)
    expect_true(r$ok, label = name)
    expect_identical(attr(r$upper, "breaks"), as.integer(round(cs$at / r$h)))
    r2 <- tv_solve_at(tv_grid(r$h / 2, T, cs$M, flat(cs$a), flat(0)),
                      c(0, cs$z, 0), cs$s, tol)
    i <- seq(1, length(r2$upper), by = 2)
    expect_lte(tv_rel_error(r2$upper[i], r2$lower[i], r$upper, r$lower), tol,
               label = name)
    # Between the grid times, densely after the step, against a quarter
    # of the step at a tenth of the tolerance.
    f <- tv_solve_at(tv_grid(r$h / 4, T, cs$M, flat(cs$a), flat(0)),
                     c(0, cs$z, 0), cs$s, tol / 10)
    expect_true(f$ok, label = name)
    tt <- sort(c(seq(0.00007, T - 0.0001, by = 0.00031),
                 cs$at + 10^seq(-7, -1.5, by = 0.1)))
    rd <- function(h, g) .Call(vals, h, g, 0L, 0L, 0, 0, tt)
    pk <- max(f$upper, f$lower)
    expect_lte(max(abs(rd(r$h, r$upper) - rd(r$h / 4, f$upper)),
                   abs(rd(r$h, r$lower) - rd(r$h / 4, f$lower))) / pk, tol,
               label = name)
    # The Volterra values are good to about 1e-4 of the peak away from
    # the step's kink in the boundaries less M (first order at the kink).
    o <- tv_volterra_fine(0.001, T, cs$z, cs$s,
                          function(t) cs$a - cs$M(t), function(t) -cs$M(t),
                          function(t) -cs$mu(t), function(t) -cs$mu(t))
    away <- abs(o$t - cs$at) > 0.01
    du <- .Call(vals, r$h, r$upper, 0L, 0L, 0, 0, o$t[away])
    dl <- .Call(vals, r$h, r$lower, 0L, 0L, 0, 0, o$t[away])
    expect_lte(tv_rel_error(du, dl, o$upper[away], o$lower[away]), 2 * tol,
               label = name)
  }
})

test_that("a step in drift off the blocks' grid is reported, not passed off as met", {
  # At 0.2025 s the step is at grid index 81 (h = 0.0025) or 162: not the
  # start of a block of 4 steps, so no break; the solves converge as
  # sqrt(h) at the cusp, and the estimate says so.
  M <- function(t) ifelse(t < 0.2025, 0.25 * t, 0.050625 - 0.2 * (t - 0.2025))
  tol <- 1e-4
  for (h in c(0.0025, 0.00125)) {
    r <- tv_solve_at(tv_grid(h, 1, M, flat(0.1), flat(0)), c(0, 0.05, 0), 0.1,
                     tol)
    expect_false(r$ok)
    expect_gt(r$error, 10 * tol)
  }
})

test_that("a grid whose half is odd gives the same densities as one a step longer, whatever the memory held", {
  # N = 802: the solve of step 2h has one time past the last of step 4h,
  # where the corrections are extrapolated; N = 804 reaches past it.
  solve <- tv_solve_routine()
  for (case in list(list(M = const_M(0.2), up = flat(0.1), lo = flat(0)),
                    list(M = const_M(-0.1), lo = function(t) 0.03 * t / (t + 0.4),
                         up = function(t) 0.12 - 0.03 * t / (t + 0.4)))) {
    h <- 0.002
    at <- function(N) {
      t <- (0:N) * h
      .Call(solve, h, case$M(t), case$up(t), case$lo(t), c(0, 0.05, 0), 0.1,
            1e-4)
    }
    r1 <- at(802)
    # Memory handed out again with other contents in it.
    junk <- lapply(1:20, function(k) runif(2e4 * k))
    r2 <- at(802)
    r3 <- at(804)
    expect_true(r1$ok && r3$ok)
    expect_identical(r1, r2)
    peak <- max(r3$upper, r3$lower)
    expect_lte(max(abs(r1$upper - r3$upper[1:803]),
                   abs(r1$lower - r3$lower[1:803])) / peak, 1e-4)
  }
})

test_that("the solve stops with a message naming the argument", {
  h <- 0.01; t <- (0:10) * h
  M <- 0.2 * t; up <- rep(0.1, 11); lo <- rep(0, 11)
  slv <- function(h = 0.01, M = 0.2 * t, upper = up, lower = lo,
                  start = c(0, 0.05, 0), s = 0.1, tol = 1e-4)
    .Call(tv_solve_routine(), h, M, upper, lower, start, s, tol)
  cases <- list(
    list(args = list(h = 0), msg = "'h'"),
    list(args = list(h = NaN), msg = "'h'"),
    list(args = list(M = M[-1], upper = up[-1], lower = lo[-1]), msg = "odd length"),
    list(args = list(M = c(M[1:5], NA, M[7:11])), msg = "'M'.*t = 0.05"),
    list(args = list(M = M + 1), msg = "'M'"),
    list(args = list(upper = replace(up, 8, -1)), msg = "meet at t = 0.07"),
    list(args = list(lower = replace(lo, 3, Inf)), msg = "'lower'.*t = 0.02"),
    list(args = list(start = c(0, 0.1, 0)), msg = "'start'"),
    list(args = list(start = c(1, 0.05, 0.12)), msg = "'start'"),
    list(args = list(start = c(2, 0, 1)), msg = "beta shapes"),
    list(args = list(start = c(3, 0.05, 0)), msg = "'start'"),
    list(args = list(s = 0), msg = "'s'"),
    list(args = list(tol = 1), msg = "'tol'"),
    list(args = list(upper = up[-1]), msg = "'upper'"))
  for (cs in cases)
    expect_error(do.call(slv, cs$args), cs$msg, label = cs$msg)
})

test_that("the readout's non-decision convolutions agree with the exact time-constant values", {
  vals <- tv_values_routine()
  a <- 0.12; v <- -0.15; z <- 0.05; s <- 0.1; tol <- 1e-6
  r <- tv_solve_loop(0.005, 4, const_M(v), flat(a), flat(0), c(0, z, 0), s, tol)
  expect_true(r$ok)
  tt <- c(0.25, 0.3, 0.33, 0.4, 0.52, 0.75, 1.1, 1.9, 2.5)
  for (resp in c("upper", "lower")) {
    g <- if (resp == "upper") r$upper else r$lower
    pk <- max(r$upper, r$lower)
    # Uniform non-decision time on Ter +- st/2 (and st = 0).
    for (st in c(0, 0.1, 0.25)) {
      d <- .Call(vals, r$h, g, 0L, 0L, 0.3, st, tt)
      P <- .Call(vals, r$h, g, 1L, 0L, 0.3, st, tt)
      expect_lte(max(abs(d - dddm(tt, resp, a, v, z, 0.3, st = st, s = s))),
                 10 * tol * pk, label = paste(resp, st))
      expect_lte(max(abs(P - pddm(tt, resp, a, v, z, 0.3, st = st, s = s))),
                 10 * tol, label = paste(resp, st))
    }
    # Normal non-decision time: integrals of the exact density against
    # the normal density.
    for (w in c(0.002, 0.05)) {
      d <- .Call(vals, r$h, g, 0L, 1L, 0.3, w, tt)
      P <- .Call(vals, r$h, g, 1L, 1L, 0.3, w, tt)
      near <- function(x, f) {
        lo <- max(0, x - 0.3 - 12 * w); hi <- min(4, x - 0.3 + 12 * w)
        if (hi <= lo) return(0)
        integrate(function(u) f(u) * dnorm(x - 0.3 - u, sd = w), lo, hi,
                  rel.tol = 1e-11, subdivisions = 1000L)$value
      }
      ed <- sapply(tt, near, function(u) dddm(u, resp, a, v, z, 0, s = s))
      eP <- sapply(tt, near, function(u) pddm(u, resp, a, v, z, 0, s = s))
      expect_lte(max(abs(d - ed)), 10 * tol * pk, label = paste(resp, w))
      expect_lte(max(abs(P - eP)), 10 * tol, label = paste(resp, w))
    }
  }
})

test_that("the readout handles times before the mass, past the grid and not finite", {
  vals <- tv_values_routine()
  r <- tv_solve_at(tv_grid(0.005, 1, const_M(0.2), flat(0.1), flat(0)),
                   c(0, 0.05, 0), 0.1, 1e-4)
  tt <- c(NA, NaN, -Inf, -1, 0, 0.2, 1.1, 1.3, Inf)
  d <- .Call(vals, 0.005, r$upper, 0L, 0L, 0.1, 0.1, tt)
  P <- .Call(vals, 0.005, r$upper, 1L, 0L, 0.1, 0.1, tt)
  expect_identical(is.na(d), c(TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE,
                               TRUE, FALSE))
  expect_equal(d[c(3, 4, 5, 9)], c(0, 0, 0, 0))
  expect_identical(attr(d, "past"), c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE,
                                      TRUE, TRUE, FALSE))
  end <- .Call(vals, 0.005, r$upper, 1L, 0L, 0, 0, 1)
  expect_equal(P[c(3, 4, 5)], c(0, 0, 0))
  expect_equal(P[9], end)
  expect_identical(attr(P, "past"), c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE,
                                      TRUE, TRUE, TRUE))
  expect_true(is.na(P[1]) && is.na(P[2]))
  expect_error(.Call(vals, 0.005, r$upper[-1], 0L, 0L, 0, 0, 0.5), "'g'")
  expect_error(.Call(vals, 0.005, r$upper, 2L, 0L, 0, 0, 0.5), "'what'")
  expect_error(.Call(vals, 0.005, r$upper, 0L, 0L, 0, -1, 0.5), "'w'")
})

walk_args <- function(n, dt = 0.001, T = 3, v = 0.2, a = 0.1, z = 0.05,
                      nd = c(0, 0, 0), start = c(0, z, 0), s = 0.1) {
  N <- round(T / dt)
  list(n, dt, rep(v, N), rep(a, N + 1), rep(0, N + 1), start, nd, s)
}

test_that("the walk is reproduced by the seed and is R's generator's", {
  walk <- tv_walk_routine()
  args <- walk_args(200, nd = c(0, 0.3, 0.1), start = c(1, 0.05, 0.02))
  set.seed(11); w1 <- do.call(.Call, c(list(walk), args))
  after1 <- runif(1)
  set.seed(11); w2 <- do.call(.Call, c(list(walk), args))
  after2 <- runif(1)
  expect_identical(w1, w2)
  expect_identical(after1, after2)
  set.seed(12); w3 <- do.call(.Call, c(list(walk), args))
  expect_false(identical(w1$rt, w3$rt))
})

test_that("the walk agrees with the exact time-constant distribution", {
  walk <- tv_walk_routine()
  n <- 4000
  for (p in list(c(a = 0.1, v = 0.2, z = 0.05, s = 0.1),
                 c(a = 1.2, v = -1.5, z = 0.4, s = 1))) {
    a <- p[["a"]]; v <- p[["v"]]; z <- p[["z"]]; s <- p[["s"]]
    set.seed(5)
    w <- do.call(.Call, c(list(walk), walk_args(n, v = v, a = a, z = z, s = s,
                                                 nd = c(0, 0.3, 0.1))))
    expect_false(anyNA(w$rt))
    Pu <- pddm(Inf, "upper", a, v, z, 0.3, st = 0.1, s = s)
    up <- w$response == 1L
    expect_lte(abs(mean(up) - Pu), 4 * sqrt(Pu * (1 - Pu) / n))
    for (resp in c("upper", "lower")) {
      x <- w$rt[w$response == (if (resp == "upper") 1L else 2L)]
      P <- pddm(Inf, resp, a, v, z, 0.3, st = 0.1, s = s)
      ks <- suppressWarnings(ks.test(x, function(q)
        pddm(q, resp, a, v, z, 0.3, st = 0.1, s = s) / P))
      expect_gt(ks$p.value, 1e-3, label = paste(resp, s))
    }
    # Binned: counts within 4 standard errors of the exact ones.
    br <- c(0, 0.35, 0.4, 0.45, 0.5, 0.6, 0.8, 1.2, Inf)
    cdf <- pddm(br, "upper", a, v, z, 0.3, st = 0.1, s = s)
    pr <- diff(cdf)
    obs <- as.vector(table(cut(w$rt[up], br))) / n
    expect_true(all(abs(obs - pr) <= 4 * sqrt(pr * (1 - pr) / n) + 1e-12))
  }
})

test_that("walks that cross no boundary by the grid's end give NA", {
  walk <- tv_walk_routine()
  set.seed(3)
  w <- do.call(.Call, c(list(walk), walk_args(300, T = 0.05)))
  expect_true(anyNA(w$rt))
  expect_identical(is.na(w$rt), is.na(w$response))
  expect_true(all(w$rt[!is.na(w$rt)] <= 0.05))
  expect_error(do.call(.Call, c(list(walk), walk_args(10, start = c(0, 0.2, 0)))),
               "'start'")
})

test_that("the walk and the solve agree on a collapsing boundary", {
  vals <- tv_values_routine()
  walk <- tv_walk_routine()
  cs <- varying_cases$weibull_collapse
  r <- tv_solve_loop(0.005, 2, cs$M, cs$up, cs$lo, c(0, 0.05, 0), 0.1, 1e-4)
  expect_true(r$ok)
  P <- c(.Call(vals, r$h, r$upper, 1L, 0L, 0, 0, 2),
         .Call(vals, r$h, r$lower, 1L, 0L, 0, 0, 2))
  expect_lt(abs(sum(P) - 1), 1e-6)
  dt <- 0.001
  tk <- (0:2000) * dt
  n <- 8000
  set.seed(21)
  w <- .Call(walk, n, dt, diff(cs$M(tk)) / dt, cs$up(tk), cs$lo(tk),
             c(0, 0.05, 0), c(0, 0, 0), 0.1)
  expect_lte(abs(mean(w$response == 1L) - P[1]),
             4 * sqrt(P[1] * (1 - P[1]) / n))
  for (k in 1:2) {
    g <- if (k == 1) r$upper else r$lower
    ks <- suppressWarnings(ks.test(w$rt[w$response == k], function(q)
      as.numeric(.Call(vals, r$h, g, 1L, 0L, 0, 0, pmin(q, 2))) / P[k]))
    expect_gt(ks$p.value, 1e-3, label = c("upper", "lower")[k])
  }
})
