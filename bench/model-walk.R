# The random walk of time-varying models (rmodel(method = "walk")) at a
# fine step against their solved distributions (pmodel at tol = 1e-6):
# 10^6 trials each of the conflict model (incongruent) and of linearly
# collapsing boundaries. Per response, the counts in 40 bins between the
# 0.001 and 0.999 quantiles against the solved probabilities (z-scores
# by the binomial standard error, their chi-square), P(response) against
# the count, and the Kolmogorov-Smirnov test of each response's times
# against its solved conditional distribution.
#
# Environment: VELKOR_LIB (installed package), WALK_N (trials per model,
# default 1e6), WALK_DT (step, default 5e-5), WALK_CORES (processes,
# default 2). Run with nice: it takes some minutes.
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
n <- as.numeric(Sys.getenv("WALK_N", "1e6"))
dt <- as.numeric(Sys.getenv("WALK_DT", "5e-5"))
cores <- as.integer(Sys.getenv("WALK_CORES", "2"))
options(velkor.threads = 1)

cases <- list(
  list(name = "conflict, incongruent (A = -0.04, alpha = 2)",
       model = ddm_model(drift = "conflict"),
       par = list(v = 0.25, A = -0.04, tau = 0.05, alpha = 2, a = 0.12,
                  Ter = 0.3)),
  list(name = "linear collapse (meeting at 1.2 s)",
       model = ddm_model(bound = "linear"),
       par = list(v = 0.1, a = 0.12, collapse = 0.05, Ter = 0.3)))

RNGkind("L'Ecuyer-CMRG")
run_case <- function(cs) {
  set.seed(20270105)
  seeds <- list(.Random.seed)
  for (j in seq_len(cores - 1L))
    seeds[[j + 1L]] <- parallel::nextRNGStream(seeds[[j]])
  per <- diff(round(seq(0, n, length.out = cores + 1L)))
  t0 <- proc.time()[["elapsed"]]
  parts <- parallel::mclapply(seq_len(cores), function(j) {
    assign(".Random.seed", seeds[[j]], envir = globalenv())
    do.call(rmodel, c(list(per[j], cs$model), cs$par,
                      list(method = "walk", dt = dt)))
  }, mc.cores = cores)
  x <- do.call(rbind, parts)
  secs <- proc.time()[["elapsed"]] - t0
  P <- function(t, resp) do.call(pmodel, c(list(t, resp, cs$model), cs$par,
                                          list(tol = 1e-6)))
  Q <- function(p, resp) do.call(qmodel, c(list(p, resp, cs$model), cs$par,
                                          list(tol = 1e-6)))
  rows <- list()
  for (resp in c("upper", "lower")) {
    Pr <- P(Inf, resp)
    rt <- x$rt[!is.na(x$rt) & x$response == resp]
    breaks <- Q(seq(0.001, 0.999, length.out = 41) * Pr, resp)
    counts <- as.vector(table(cut(rt, breaks)))
    prob <- diff(P(breaks, resp))
    z <- (counts / n - prob) / sqrt(prob * (1 - prob) / n)
    ks <- suppressWarnings(stats::ks.test(rt, function(q) P(q, resp) / Pr))
    rows[[resp]] <- data.frame(
      model = cs$name, response = resp, trials = length(rt),
      P_solved = Pr, P_walk = length(rt) / n,
      P_z = (length(rt) / n - Pr) / sqrt(Pr * (1 - Pr) / n),
      bins_max_abs_z = max(abs(z)), bins_chisq = sum(z^2), bins_df = 40,
      ks_D = unname(ks$statistic), ks_p = ks$p.value,
      walk_seconds = secs, lost = sum(is.na(x$rt)))
  }
  do.call(rbind, rows)
}

out <- do.call(rbind, lapply(cases, run_case))
cat(sprintf("walk dt = %g, %g trials per model, %d processes\n", dt, n, cores))
print(format(out, digits = 4), row.names = FALSE)
