# The data sets of the fit benchmarks (bench/bench-fit.R,
# bench/fit-timing.R): BENCH_FIT_SETS (default 5) sets of 1000 trials from
# the full model, seven parameters free, and as many of a regression
# design; and the elapsed seconds of an expression.
sets <- as.integer(Sys.getenv("BENCH_FIT_SETS", "5"))
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
data <- lapply(seq_len(sets), function(k) {
  set.seed(300 + k)
  do.call(rddm, c(list(1000), as.list(true)))
})
# A regression design on as many sets: 1000 trials whose drift rises with
# a continuous covariate x (v = 0.25 + 0.15 x), and the covariate's sign
# as a two-level factor (side).
covariate_data <- lapply(seq_len(sets), function(k) {
  set.seed(700 + k)
  x <- stats::runif(1000, -1, 1)
  d <- rddm(1000, a = 0.12, v = 0.25 + 0.15 * x, z = 0.055, Ter = 0.3,
            eta = 0.1, sz = 0.03, st = 0.1)
  d$x <- x
  d$side <- ifelse(x > 0, "right", "left")
  d
})
seconds <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
