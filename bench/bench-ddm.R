# Benchmarks of the R functions on the ddmdist library: the density for
# 1000 times beside the density formed from two cdfdifn calls (the width
# identity d = [G(t - lo) - G(t - hi)]/st, G from cdfdifn with a window of
# 1e-6), the density without variability and with eta only, pddm at
# t = Inf and just past the window, the log-likelihood of 1000 trials,
# the log-likelihood with its gradient beside the value alone (1000
# trials of one parameter set drawn from the model, with every variability,
# with none, and each of sz and st alone), the log-likelihood of 10^6
# trials of 1000 parameter sets on 1 and 8 threads, the log-likelihood and
# its gradient of 10^4 trials each with its own drift (and the same with
# the start range nearly reaching both boundaries), pddm of those trials
# (P(response), a deadline, both) with and without its gradient, the R
# overhead of a short call, and the exact sampler beside the walk.
# Medians of repeated runs.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_DDM (CSV file).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
ns <- asNamespace("velkor")
reps <- as.integer(Sys.getenv("BENCH_REPS", "11"))

source("bench/bench-timing.R")
tab <- bench_table(58)
add <- tab$add

full <- list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.04,
             st = 0.1)
lo <- full$Ter - full$st / 2
hi <- full$Ter + full$st / 2
t1000 <- seq(lo + 0.002, hi + 1.5, length.out = 1000)

# Density by the width identity on the entry points: G(r) as the
# distribution function at Ter + r of the model with st = 1e-6.
identity_density <- function(t, x, p) {
  par <- c(p$a, 0.5, p$eta, p$z, p$sz, 1e-6, p$v)
  G <- function(r) .C("cdfdifn", as.double(0.5 + r), length(r), as.double(x),
                      par, out = double(length(r)), NAOK = TRUE,
                      PACKAGE = "velkor")$out
  (G(t - (p$Ter - p$st / 2)) - G(pmax(t - (p$Ter + p$st / 2), -1))) / p$st
}
f_full <- function() do.call(dddm, c(list(t1000, "upper"), full))
f_ident <- function() identity_density(t1000, 1, full)
us_full <- 1e6 * median_time(f_full) / 1000
us_ident <- 1e6 * median_time(f_ident) / 1000
add("dddm, full model, 1000 times (per point)", us_full, "us", "<= 5")
add("density from two cdfdifn calls, 1000 times (per point)", us_ident, "us")
add("speed-up of dddm over the two-cdfdifn identity", us_ident / us_full, "x",
    ">= 10")
add("dddm, no variability, 1000 times (per point)",
    1e6 * median_time(function() dddm(t1000, "upper", a = 0.12, v = 0.25,
                                      Ter = 0.3)) / 1000, "us", "<= 0.5")
add("dddm, eta only, 1000 times (per point)",
    1e6 * median_time(function() dddm(t1000, "upper", a = 0.12, v = 0.25,
                                      Ter = 0.3, eta = 0.1)) / 1000, "us",
    "<= 0.5")
add("pddm at t = Inf, full model (one call)",
    1e6 * median_time(function() do.call(pddm, c(list(Inf, "upper"), full)),
), "us", "<= 50")
add("pddm just past the window (t = hi + 1e-7, one call)",
    1e6 * median_time(function() do.call(pddm, c(list(hi + 1e-7, "upper"),
                                                   full))), "us", "<= 50")
d <- data.frame(rt = t1000, response = rep(c("upper", "lower"), 500))
add("ddm_loglik, 1000 trials, full model",
    1e3 * median_time(function() do.call(ddm_loglik,
                                         c(list(d$rt, d$response), full))),
    "ms", "<= 5")

# The gradient of the log-likelihood beside the value: 1000 trials drawn
# from the model, for several sets of variabilities.
grad_sets <- list(
  "full model" = full,
  "no variability" = utils::modifyList(full, list(eta = 0, sz = 0, st = 0)),
  "eta and sz, st = 0" = utils::modifyList(full, list(st = 0)),
  "st only" = utils::modifyList(full, list(eta = 0, sz = 0)),
  "wide ranges" = list(a = 0.25, v = 0.5, z = 0.1, Ter = 0.4, eta = 0.3,
                       sz = 0.15, st = 0.3))
for (nm in names(grad_sets)) {
  p <- grad_sets[[nm]]
  set.seed(1)
  dg <- do.call(rddm, c(list(1000), p))
  f_value <- function() do.call(ddm_loglik, c(list(dg$rt, dg$response), p))
  f_grad <- function() do.call(ddm_loglik, c(list(dg$rt, dg$response,
                                                  gradient = TRUE), p))
  ms_value <- 1e3 * median_time(f_value)
  ms_grad <- 1e3 * median_time(f_grad)
  add(sprintf("ddm_loglik, 1000 trials, %s", nm), ms_value, "ms")
  add(sprintf("ddm_loglik with gradient, 1000 trials, %s", nm), ms_grad,
      "ms")
  add(sprintf("gradient over value alone, %s", nm), ms_grad / ms_value, "x",
      "<= 3")
}

# Threads: the log-likelihood of 10^6 trials of 1000 parameter sets (1000
# trials each, every variability, random parameters within their ranges),
# on one thread and on eight in the same run.
set.seed(3)
sets <- data.frame(a = runif(1000, 0.08, 0.16), v = runif(1000, -0.3, 0.3),
                   Ter = runif(1000, 0.25, 0.4), eta = runif(1000, 0, 0.15),
                   st = runif(1000, 0, 0.1))
sets$z <- sets$a * runif(1000, 0.4, 0.6)
sets$sz <- 0.5 * pmin(sets$z, sets$a - sets$z)
big <- as.list(sets[rep(1:1000, each = 1000), ])
big$t <- big$Ter + big$st / 2 + rexp(1e6, 3)
big$response <- sample(c("upper", "lower"), 1e6, replace = TRUE)
f_big <- function() ddm_loglik(big$t, big$response, a = big$a, v = big$v,
                               z = big$z, Ter = big$Ter, eta = big$eta,
                               sz = big$sz, st = big$st)
on_threads <- function(n) {
  op <- options(velkor.threads = n)
  on.exit(options(op))
  median_time(f_big)
}
s1 <- on_threads(1)
s8 <- on_threads(8)
add("ddm_loglik, 10^6 trials, 1000 parameter sets, 1 thread", s1, "s")
add("10^6 trials, 1000 parameter sets, ddm_loglik on 8 threads", s8, "s",
    "<= 0.1")
add("speed-up of 8 threads over 1 (10^6 trials, 1000 sets)", s1 / s8, "x")

# Trials with parameters of their own: 10^4 trials of the full model, each
# with its own drift (no two trials share a parameter set, so none has a
# time table), the value and the value with its gradient, per trial.
set.seed(1)
n_own <- 1e4
own <- utils::modifyList(full, list(sz = 0.03))
d_own <- do.call(rddm, c(list(n_own), own))
v_own <- own$v + rnorm(n_own, 0, 0.02)
f_own <- function(g) function()
  ddm_loglik(d_own$rt, d_own$response, a = own$a, v = v_own, z = own$z,
             Ter = own$Ter, eta = own$eta, sz = own$sz, st = own$st,
             gradient = g)
add("per-trial parameters, full model, 10^4 trials: value",
    1e6 * median_time(f_own(FALSE)) / n_own, "us", "<= 2")
add("per-trial parameters, full model, 10^4 trials: value and gradient",
    1e6 * median_time(f_own(TRUE)) / n_own, "us", "<= 6")
# The same drifts with the start range 6e-4 a short of both boundaries (sz
# near its limit 2 min(z, a - z), where fits push it), times drawn from
# that model.
near <- utils::modifyList(own, list(sz = own$a * (1 - 2 * 6e-4)))
d_near <- do.call(rddm, c(list(n_own), near))
f_near <- function(g) function()
  ddm_loglik(d_near$rt, d_near$response, a = near$a, v = v_own, z = near$z,
             Ter = near$Ter, eta = near$eta, sz = near$sz, st = near$st,
             gradient = g)
add("per-trial, start range 6e-4 a from both boundaries: value",
    1e6 * median_time(f_near(FALSE)) / n_own, "us")
add("per-trial, start range 6e-4 a from both boundaries: value and gradient",
    1e6 * median_time(f_near(TRUE)) / n_own, "us")

# Distribution values of the same trials, each its own parameter set (no
# table): P(response), the distribution function at a deadline 0.25 s past
# the window, and both in one call as a censored trial asks them (its
# survival P(response) - P(response, T <= deadline)), per trial.
t_dl <- own$Ter + own$st / 2 + 0.25
f_cdf <- function(t, g) function()
  pddm(t, "upper", a = own$a, v = v_own, z = own$z, Ter = own$Ter,
       eta = own$eta, sz = own$sz, st = own$st, gradient = g)
for (g in c(FALSE, TRUE)) {
  what <- if (g) "value and gradient" else "value"
  add(sprintf("per-trial parameters, 10^4 trials: pddm(Inf), %s", what),
      1e6 * median_time(f_cdf(rep(Inf, n_own), g)) / n_own, "us",
      if (g) "<= 10" else "<= 5")
  add(sprintf("per-trial parameters, 10^4 trials: pddm at a deadline, %s",
              what),
      1e6 * median_time(f_cdf(rep(t_dl, n_own), g)) / n_own, "us",
      if (g) "<= 10" else "<= 5")
  add(sprintf("per-trial parameters, 10^4 trials: both (a censored trial), %s",
              what),
      1e6 * median_time(f_cdf(c(rep(Inf, n_own), rep(t_dl, n_own)), g)) /
        n_own, "us", if (g) "<= 20" else "<= 10")
}

# R overhead: a short call against its .Call on arguments prepared once.
# dddm without st needs no table, so its compiled work is small and the
# difference is not lost in the noise; pddm takes the same R path.
t5 <- c(0.3, 0.4, 0.5, 0.6, 0.7)
g <- ns$ddm_args(t5, "upper", full$a, full$v, full$z, full$Ter, full$eta,
                 full$sz, 0, 0.1, "t")
f_call <- function() .Call(ns$C_ddm_density, g$t, g$x, g$p$a, g$p$v, g$p$z,
                           g$p$Ter, g$p$eta, g$p$sz, g$p$st, g$p$s, FALSE, FALSE,
                           ns$threads_arg())
f_r <- function() dddm(t5, "upper", a = full$a, v = full$v, z = full$z,
                       Ter = full$Ter, eta = full$eta, sz = full$sz)
add("R overhead of a short call (5 times), beyond its compiled work",
    1e6 * (median_time(f_r) - median_time(f_call)), "us", "<= 20")

# The exact sampler against the walk at dt = 5e-5, same model, same run.
set.seed(1)
ns_exact <- 1e9 * median_time(function() do.call(rddm, c(list(1e6), full))) /
  1e6
ns_walk <- 1e9 * median_time(function()
  do.call(rddm, c(list(500, method = "walk", dt = 5e-5), full))) / 500
add("rddm exact, 10^6 samples, one parameter set (per sample)", ns_exact,
    "ns", "<= 100")
add("rddm walk, dt = 5e-5 (per sample)", ns_walk, "ns")
add("speed-up of the exact sampler over the walk", ns_walk / ns_exact, "x",
    ">= 500")
v20 <- rep(seq(-0.4, 0.4, length.out = 20), each = 1e4)
add("rddm exact, design of 20 parameter sets x 10^4 trials",
    median_time(function() rddm(2e5, a = full$a, v = v20, z = full$z,
                                Ter = full$Ter, eta = full$eta, sz = full$sz,
                                st = full$st)), "s", "< 1")

out <- Sys.getenv("BENCH_OUT_DDM")
if (nzchar(out)) write.csv(tab$frame(), out, row.names = FALSE)
