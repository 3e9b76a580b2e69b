# Threads that pay: ddm_loglik and pddm of 10^2 to 10^6 trials of one
# parameter set, of 1000 sets and of a set per trial, on 1, 2, 4 and 8
# threads and by default (the threads that pay on the machine as it is),
# and the 7-parameter "ml" fit of 1000 trials (bench/fit-sets.R's first
# data set) and the covariate fit (v ~ x) by default and on one thread.
# In one process, the settings of a case in turn within each round
# (rotated from round to round), so that a drift of the machine's load
# touches them alike; the ratio default / one thread is the median of the
# rounds' ratios.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_THREADS (CSV
# file, optional), BENCH_THREADS_MAX (largest count of trials, default
# 1e6), BENCH_THREADS_BUDGET (seconds of the rounds of a case, default 1),
# BENCH_THREADS_PAIRS (pairs of fits, default 3; 0 for none).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
max_n <- as.numeric(Sys.getenv("BENCH_THREADS_MAX", "1e6"))
pairs <- as.integer(Sys.getenv("BENCH_THREADS_PAIRS", "3"))
budget <- as.numeric(Sys.getenv("BENCH_THREADS_BUDGET", "1"))
settings <- list(`1` = 1, `2` = 2, `4` = 4, `8` = 8, default = NULL)

# Seconds of f() under options(velkor.threads = threads), repeated k
# times in a batch (clock of microseconds).
batch <- function(f, threads, k) {
  op <- options(velkor.threads = threads)
  on.exit(options(op))
  t0 <- as.numeric(Sys.time())
  for (j in seq_len(k)) f()
  (as.numeric(Sys.time()) - t0) / k
}

# The medians of each setting's seconds and of the rounds' ratios default
# / one thread: batches of at least 5 ms, as many rounds as fit in about
# `budget` seconds (3 to 31).
time_case <- function(f) {
  f()
  one <- batch(f, 1, 1)
  k <- max(1L, ceiling(0.005 / one))
  rounds <- as.integer(min(31, max(3, budget / (one * k * length(settings)))))
  s <- matrix(NA_real_, rounds, length(settings),
              dimnames = list(NULL, names(settings)))
  for (r in seq_len(rounds)) {
    order <- (seq_along(settings) + r - 2L) %% length(settings) + 1L
    for (j in order) s[r, j] <- batch(f, settings[[j]], k)
  }
  c(apply(s, 2, stats::median),
    ratio = stats::median(s[, "default"] / s[, "1"]))
}

rows <- list()
cat(sprintf("%-10s %-9s %8s %9s %9s %9s %9s %9s %7s\n", "routine", "sets",
            "trials", "1 (ms)", "2", "4", "8", "default", "def/1"))
for (n in 10^(2:6)) {
  if (n > max_n) break
  set.seed(n)
  t <- 0.3 + stats::rexp(n, 4)
  r <- sample(c("upper", "lower"), n, replace = TRUE)
  layouts <- list(one = 0.12,
                  `1000` = rep_len(seq(0.09, 0.15, length.out = 1000), n),
                  trial = stats::runif(n, 0.09, 0.15))
  for (lay in names(layouts)) {
    a <- layouts[[lay]]
    calls <- list(
      ddm_loglik = function() ddm_loglik(t, r, a = a, v = 0.2, Ter = 0.3,
                                         eta = 0.1, sz = 0.04, st = 0.1),
      pddm = function() pddm(t, r, a = a, v = 0.2, Ter = 0.3, eta = 0.1,
                             sz = 0.04, st = 0.1))
    for (fn in names(calls)) {
      m <- time_case(calls[[fn]])
      rows[[length(rows) + 1L]] <- data.frame(
        routine = fn, sets = lay, trials = n, t1 = m[["1"]], t2 = m[["2"]],
        t4 = m[["4"]], t8 = m[["8"]], default = m[["default"]],
        ratio = m[["ratio"]])
      cat(sprintf("%-10s %-9s %8.0e %9.3f %9.3f %9.3f %9.3f %9.3f %7.2f\n",
                  fn, lay, n, 1e3 * m[["1"]], 1e3 * m[["2"]], 1e3 * m[["4"]],
                  1e3 * m[["8"]], 1e3 * m[["default"]], m[["ratio"]]))
    }
  }
}

# Fits by default and on one thread in turn (the order alternating from
# pair to pair): the medians of their seconds and of the pairs' ratios.
if (pairs > 0) {
  source("bench/fit-sets.R")
  set.seed(701)
  x <- stats::runif(1000, -1, 1)
  cov_data <- rddm(1000, a = 0.12, v = 0.25 + 0.15 * x, z = 0.055, Ter = 0.3,
                   eta = 0.1, sz = 0.03, st = 0.1)
  cov_data$x <- x
  fits <- list(
    `ml fit, 7 parameters, 1000 trials` = list(function()
      fit_ddm(data[[1]]), pairs),
    `ml fit, v ~ x, 1000 trials` = list(function()
      fit_ddm(cov_data, depends = list(v = ~ x)), max(1L, pairs %/% 3L)))
  for (nm in names(fits)) {
    f <- fits[[nm]][[1]]
    s <- matrix(NA_real_, fits[[nm]][[2]], 2,
                dimnames = list(NULL, c("default", "1")))
    for (p in seq_len(nrow(s)))
      for (j in if (p %% 2L) 1:2 else 2:1)
        s[p, j] <- batch(f, if (j == 1L) NULL else 1, 1)
    m <- c(apply(s, 2, stats::median),
           ratio = stats::median(s[, "default"] / s[, "1"]))
    rows[[length(rows) + 1L]] <- data.frame(
      routine = nm, sets = "", trials = 1000, t1 = m[["1"]], t2 = NA,
      t4 = NA, t8 = NA, default = m[["default"]], ratio = m[["ratio"]])
    cat(sprintf("%-36s  1 thread %7.3f s, default %7.3f s, def/1 %5.2f\n",
                nm, m[["1"]], m[["default"]], m[["ratio"]]))
  }
}

out <- Sys.getenv("BENCH_OUT_THREADS")
if (nzchar(out)) utils::write.csv(do.call(rbind, rows), out, row.names = FALSE)
