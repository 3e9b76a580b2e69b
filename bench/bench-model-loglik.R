# The log-likelihood of a time-varying model, ddm_loglik(model = ), of
# 2000 trials in two conditions (drift by condition: two parameter sets,
# each solved once a call), beside the time-constant ddm_loglik on the
# same data: the time-constant model through ddm_model at tol = 1e-4 and
# 1e-6, and the conflict model and Weibull collapsing boundaries at
# 1e-4. Medians of repeated runs; ratios to the time-constant ddm_loglik
# in the same run.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_MODEL_LOGLIK (CSV
# file), BENCH_REPS (runs, default 11).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
reps <- as.integer(Sys.getenv("BENCH_REPS", "11"))
options(velkor.threads = 1)

median_time <- function(f, k = 1L) {
  run <- function(k) {
    t0 <- proc.time()[["elapsed"]]
    for (j in seq_len(k)) f()
    proc.time()[["elapsed"]] - t0
  }
  while (run(k) < 0.05) k <- 4L * k
  median(vapply(seq_len(reps), function(i) run(k) / k, 0))
}

set.seed(3)
v <- rep(c(0.3, 0.1), each = 1000)
d <- rddm(2000, a = 0.12, v = v, Ter = 0.3, st = 0.1)
base <- median_time(function()
  ddm_loglik(d$rt, d$response, a = 0.12, v = v, Ter = 0.3, st = 0.1))
constant <- ddm_model()
conflict <- ddm_model(drift = "conflict")
weibull <- ddm_model(bound = "weibull")
cases <- list(
  "time-constant through ddm_model, tol = 1e-4" = function()
    ddm_loglik(d$rt, d$response, model = constant, a = 0.12, v = v,
               Ter = 0.3, st = 0.1),
  "time-constant through ddm_model, tol = 1e-6" = function()
    ddm_loglik(d$rt, d$response, model = constant, a = 0.12, v = v,
               Ter = 0.3, st = 0.1, tol = 1e-6),
  "conflict model, tol = 1e-4" = function()
    ddm_loglik(d$rt, d$response, model = conflict, a = 0.12, v = v,
               A = -0.03, tau = 0.05, Ter = 0.3, st = 0.1),
  "Weibull collapse, tol = 1e-4" = function()
    ddm_loglik(d$rt, d$response, model = weibull, a = 0.12, v = v,
               collapse = 0.5, lambda = 0.4, kappa = 2, Ter = 0.3, st = 0.1))
rows <- data.frame(measure = "ddm_loglik, time-constant, 2000 trials, 2 sets",
                   seconds = base, ratio = 1)
for (nm in names(cases)) {
  s <- median_time(cases[[nm]])
  rows <- rbind(rows, data.frame(measure = paste("ddm_loglik(model =),", nm),
                                 seconds = s, ratio = s / base))
}
print(format(rows, digits = 3), row.names = FALSE)
out <- Sys.getenv("BENCH_OUT_MODEL_LOGLIK")
if (nzchar(out)) utils::write.csv(rows, out, row.names = FALSE)
