# Benchmarks of the time-varying model's compiled routines: one solve of
# the decision-time densities at both boundaries over 0-3 s (the
# time-constant model, a linear and a Weibull collapse, a step in drift,
# the conflict drift, also from beta starts) at the step h that the R code's loop settles on from h = 0.01
# (halved until the estimate meets tol), at tol = 1e-4 and 1e-6, beside
# the time-constant density dddm (Ter = 0) at the same grid times, both
# boundaries; the readout of 1000 response times (density and
# distribution function, uniform and normal non-decision times); the
# walk per trial; and the log-likelihood through the R code,
# ddm_loglik(model = ) of 2000 trials of two conditions, beside the
# time-constant ddm_loglik on the same data. Medians of repeated runs.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_MODEL (CSV file).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
ns <- asNamespace("velkor")
reps <- as.integer(Sys.getenv("BENCH_REPS", "11"))
solve <- ns$C_ddm_tv_solve
values <- ns$C_ddm_tv_values
walk <- ns$C_ddm_tv_walk

source("bench/bench-timing.R")
tab <- bench_table(66)
add <- tab$add

grid_of <- function(h, T, Mf, up, lo) {
  N <- ceiling(T / h - 1e-9)
  N <- N + N %% 2
  t <- (0:N) * h
  list(h = h, t = t, M = Mf(t), upper = up(t), lower = lo(t))
}
# The grid the R code's loop settles on: h halved from 0.01 until ok.
settled <- function(Mf, up, lo, start, s, tol) {
  h <- 0.01
  repeat {
    g <- grid_of(h, 3, Mf, up, lo)
    r <- .Call(solve, g$h, g$M, g$upper, g$lower, start, s, tol)
    if (r$ok || h < 1e-5) return(list(g = g, r = r))
    h <- h / 2
  }
}

a <- 0.1; v <- 0.2; z <- 0.05; s <- 0.1
flat <- function(x) function(t) rep(x, length(t))
half_w <- function(t) 0.05 * (1 - 0.8 * (1 - exp(-(t / 0.3)^3)))
cases <- list(
  "time-constant (a 0.1, v 0.2, z a/2)" =
    list(M = function(t) v * t, up = flat(a), lo = flat(0)),
  "linear collapse (half-width a/2 - 0.015 t)" =
    list(M = function(t) v * t, up = function(t) a - 0.015 * t,
         lo = function(t) 0.015 * t),
  "Weibull collapse (lambda 0.3, kappa 3, collapse 0.8)" =
    list(M = function(t) v * t, up = function(t) 0.05 + half_w(t),
         lo = function(t) 0.05 - half_w(t)),
  "step in drift at 0.2 s (0.25 to -0.2)" =
    list(M = function(t) ifelse(t < 0.2, 0.25 * t, 0.05 - 0.2 * (t - 0.2)),
         up = flat(a), lo = flat(0)),
  "conflict drift (A 0.02, tau 0.05, alpha 1.5)" =
    list(M = function(t) v * t + 0.02 * exp(-t / 0.05) *
           (exp(1) * t / (0.5 * 0.05))^0.5, up = flat(a), lo = flat(0)))
# The conflict drift with alpha 2 (finite at 0) from beta starts (the
# passages' onset at t = 0 a power of t): symmetric shapes 2, 3 and 5, and
# (2, 4); at tol 1e-4 (beta = TRUE).
conflict2 <- list(M = function(t) v * t + 0.02 * exp(-t / 0.05) *
                    (exp(1) * t / 0.05), up = flat(a), lo = flat(0),
                  beta = TRUE)
for (sh in list(c(2, 2), c(3, 3), c(5, 5), c(2, 4)))
  cases[[sprintf("conflict drift (alpha 2), beta(%g, %g) start", sh[1],
                 sh[2])]] <- c(conflict2, list(start = c(2, sh)))

for (tol in c(1e-4, 1e-6)) for (name in names(cases)) {
  cs <- cases[[name]]
  if (isTRUE(cs$beta) && tol < 1e-4) next
  start <- if (is.null(cs$start)) c(0, z, 0) else cs$start
  st <- settled(cs$M, cs$up, cs$lo, start, s, tol)
  g <- st$g
  ms <- 1e3 * median_time(function()
    .Call(solve, g$h, g$M, g$upper, g$lower, start, s, tol))
  add(sprintf("solve, tol %g, %s: h = %g, nx = %d", tol, name, g$h, st$r$nx),
      ms, "ms", if (tol == 1e-4) "<= 1" else NA_character_)
  if (name == names(cases)[1]) {
    tk <- g$t[-1]
    ms_d <- 1e3 * median_time(function() {
      dddm(tk, "upper", a, v, z, 0, s = s)
      dddm(tk, "lower", a, v, z, 0, s = s)
    })
    add(sprintf("dddm at the same %d grid times, both boundaries", length(tk)),
        ms_d, "ms")
    add("solve over dddm at the same times", ms / ms_d, "x")
  }
}

# Readout of 1000 times from the typical solve at tol 1e-4.
st <- settled(cases[[1]]$M, cases[[1]]$up, cases[[1]]$lo, c(0, z, 0), s, 1e-4)
t1000 <- seq(0.2, 2.5, length.out = 1000)
for (what in 0:1) for (nd in 0:1) {
  w <- if (nd == 0) 0.1 else 0.05
  us <- 1e6 * median_time(function()
    .Call(values, st$g$h, st$r$upper, what, nd, 0.3, w, t1000)) / 1000
  add(sprintf("readout, %s, %s non-decision time, 1000 times (per time)",
              c("density", "distribution function")[what + 1],
              c("uniform (st 0.1)", "normal (sd 0.05)")[nd + 1]), us, "us")
}

# The walk, dt = 1e-3 to 3 s, per trial.
N <- 3000
set.seed(1)
us <- 1e6 * median_time(function()
  .Call(walk, 2000, 0.001, rep(v, N), rep(a, N + 1), rep(0, N + 1),
        c(0, z, 0), c(0, 0.3, 0.1), s)) / 2000
add("walk, dt = 1e-3 (per trial)", us, "us")

# The log-likelihood through the R code, ddm_loglik(model = ), of 2000
# trials in two conditions (drift by condition: two parameter sets, each
# solved once a call), beside the time-constant ddm_loglik on the same
# data: the time-constant model through ddm_model at tol = 1e-4 and 1e-6,
# the conflict model and a Weibull collapse at 1e-4 (one thread).
local({
  op <- options(velkor.threads = 1)
  on.exit(options(op))
  set.seed(3)
  v <- rep(c(0.3, 0.1), each = 1000)
  d <- rddm(2000, a = 0.12, v = v, Ter = 0.3, st = 0.1)
  base <- median_time(function()
    ddm_loglik(d$rt, d$response, a = 0.12, v = v, Ter = 0.3, st = 0.1))
  add("ddm_loglik, time-constant, 2000 trials of 2 sets", 1e3 * base, "ms")
  constant <- ddm_model()
  conflict <- ddm_model(drift = "conflict")
  weibull <- ddm_model(bound = "weibull")
  cases <- list(
    "time-constant, tol 1e-4" = function()
      ddm_loglik(d$rt, d$response, model = constant, a = 0.12, v = v,
                 Ter = 0.3, st = 0.1),
    "time-constant, tol 1e-6" = function()
      ddm_loglik(d$rt, d$response, model = constant, a = 0.12, v = v,
                 Ter = 0.3, st = 0.1, tol = 1e-6),
    "conflict (A -0.03, tau 0.05), tol 1e-4" = function()
      ddm_loglik(d$rt, d$response, model = conflict, a = 0.12, v = v,
                 A = -0.03, tau = 0.05, Ter = 0.3, st = 0.1),
    "Weibull collapse (0.5, lambda 0.4, kappa 2), tol 1e-4" = function()
      ddm_loglik(d$rt, d$response, model = weibull, a = 0.12, v = v,
                 collapse = 0.5, lambda = 0.4, kappa = 2, Ter = 0.3,
                 st = 0.1))
  for (nm in names(cases)) {
    sec <- median_time(cases[[nm]])
    add(paste("ddm_loglik(model =),", nm), 1e3 * sec, "ms")
    add(paste("  its ratio to the time-constant ddm_loglik"), sec / base, "x")
  }
})

out <- Sys.getenv("BENCH_OUT_MODEL")
if (nzchar(out)) write.csv(tab$frame(), out, row.names = FALSE)
