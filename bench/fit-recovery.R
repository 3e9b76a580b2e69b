# Recovery study of fit_ddm: data sets simulated by the exact sampler from
# one parameter set, fitted by "ml" and by "g2" with every parameter free;
# bias, RMSE, the mean standard error beside the spread of the estimates,
# and the coverage of the Wald 95% intervals per parameter (and, with
# "profile" as fourth argument, of the profile-likelihood intervals of the
# "ml" fits). Designs:
#   single     1000 trials of one condition (seven parameters)
#   two-drifts 2 x 1000 trials, the drift by condition (v 0.15 and 0.35),
#              the other six parameters shared (eight parameters)
# Usage (from the repository root, after make):
#   VELKOR_LIB=build/lib Rscript bench/fit-recovery.R [sets] [cores] [design] [profile]
# Writes build/bench/fit-recovery-<design>.csv.
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 200L
cores <- if (length(args) >= 2) as.integer(args[2]) else 2L
design <- if (length(args) >= 3) args[3] else "single"
stopifnot(design %in% c("single", "two-drifts"))
with_profile <- length(args) >= 4 && args[4] == "profile"
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
if (design == "two-drifts")
  true <- c(a = 0.12, v.easy = 0.35, v.hard = 0.15, z = 0.055, Ter = 0.3,
            eta = 0.1, sz = 0.03, st = 0.1)
simulate_set <- function(k) {
  set.seed(1000 + k)
  if (design == "single")
    return(do.call(rddm, c(list(1000), as.list(true))))
  v <- rep(true[c("v.easy", "v.hard")], each = 1000)
  d <- do.call(rddm, c(list(2000, v = v),
                       as.list(true[c("a", "z", "Ter", "eta", "sz", "st")])))
  d$strength <- rep(c("easy", "hard"), each = 1000)
  d
}
depends <- if (design == "single") list() else list(v = "strength")
one <- function(k) {
  d <- simulate_set(k)
  lapply(c("ml", "g2"), function(m) {
    t0 <- proc.time()[["elapsed"]]
    f <- tryCatch(fit_ddm(d, depends = depends, method = m),
                  error = function(e) NULL)
    el <- proc.time()[["elapsed"]] - t0
    if (is.null(f)) return(NULL)
    se <- sqrt(diag(vcov(f)))
    none <- matrix(NA_real_, length(true), 2)
    ci <- if (with_profile && m == "ml")
      tryCatch(confint(f, names(true), method = "profile"),
               error = function(e) none)
      else none
    data.frame(set = k, method = m, parameter = names(true),
               estimate = coef(f)[names(true)], se = se[names(true)],
               profile_lo = ci[, 1], profile_hi = ci[, 2],
               converged = f$converged, seconds = el)
  })
}
res <- parallel::mclapply(seq_len(sets), one, mc.cores = cores)
res <- do.call(rbind, unlist(res, recursive = FALSE))
dir.create("build/bench", showWarnings = FALSE, recursive = TRUE)
write.csv(res, sprintf("build/bench/fit-recovery-%s.csv", design),
          row.names = FALSE)
res$true <- true[res$parameter]
res$covered <- abs(res$estimate - res$true) <= qnorm(0.975) * res$se
res$profile_covered <- res$profile_lo <= res$true & res$true <= res$profile_hi
summ <- do.call(rbind, lapply(split(res, list(res$method, res$parameter)),
  function(x) data.frame(method = x$method[1], parameter = x$parameter[1],
                         true = x$true[1],
                         bias = mean(x$estimate - x$true),
                         rmse = sqrt(mean((x$estimate - x$true)^2)),
                         sd = stats::sd(x$estimate),
                         mean_se = mean(x$se, na.rm = TRUE),
                         coverage = mean(x$covered, na.rm = TRUE),
                         profile_coverage = mean(x$profile_covered,
                                                 na.rm = TRUE),
                         se_missing = mean(is.na(x$se)),
                         converged = mean(x$converged))))
summ <- summ[order(summ$method, match(summ$parameter, names(true))), ]
rownames(summ) <- NULL
cat(sprintf("design %s, %d data sets\n", design, sets))
print(summ, digits = 3)
cat(sprintf("\nmedian seconds a fit: ml %.2f, g2 %.2f\n",
            median(res$seconds[res$method == "ml"]),
            median(res$seconds[res$method == "g2"])))
