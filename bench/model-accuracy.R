# The time-varying model's solve in the time-constant case against
# velkor's exact density and distribution function, over the parameter
# sets of the recovery atlas (bench/atlas-sets.R: 60 space-filling sets and
# six by hand; the upper response the minority, near chance, near perfect
# accuracy either way), without drift variability (the model family has
# none): ddm_model(start = start_uniform()) with a, v, z, sz, Ter, st
# against dddm/pddm with eta = 0, at s = 0.1 and at s = 1 (a, v, z, sz ten
# times larger), at tol = 1e-4 and 1e-6. Per set and tolerance: the
# largest error of the density at 200 times from before Ter - st/2 to the
# 0.999 quantile of either response, relative to the peak of the set's
# densities (the meaning of tol), and the largest absolute error of the
# distribution function there. Prints the sets whose error passes tol and
# a summary.
#
# Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/model-accuracy.R [sets]
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
RNGkind("Mersenne-Twister", "Inversion", "Rejection")
args <- commandArgs(trailingOnly = TRUE)
sets <- if (length(args)) as.integer(args[1]) else 60L
source("bench/atlas-sets.R")
ts <- atlas_true_sets(sets)
cases <- c(ts$space, ts$hand)
m <- ddm_model(start = start_uniform())
scaled <- c("a", "v", "z", "sz")

rows <- list()
for (k in seq_along(cases)) {
  p0 <- cases[[k]]
  for (s in c(0.1, 1)) {
    p <- p0
    p[scaled] <- p[scaled] * s / 0.1
    exact <- function(f, t, r) f(t, r, a = p[["a"]], v = p[["v"]],
                                 z = p[["z"]], Ter = p[["Ter"]], eta = 0,
                                 sz = p[["sz"]], st = p[["st"]], s = s)
    hi <- max(vapply(c("upper", "lower"), function(r) {
      P <- exact(pddm, Inf, r)
      if (P < 1e-6) return(0)
      exact(qddm, 0.999 * P, r)
    }, 0))
    t <- seq(max(p[["Ter"]] - p[["st"]] / 2 - 0.01, 0.001), hi,
             length.out = 200)
    d_ex <- lapply(c(upper = "upper", lower = "lower"),
                   function(r) exact(dddm, t, r))
    p_ex <- lapply(c(upper = "upper", lower = "lower"),
                   function(r) exact(pddm, t, r))
    peak <- max(unlist(d_ex))
    for (tol in c(1e-4, 1e-6)) {
      model_at <- function(f, r)
        f(t, r, m, a = p[["a"]], v = p[["v"]], z = p[["z"]],
          sz = p[["sz"]], Ter = p[["Ter"]], st = p[["st"]], s = s, tol = tol)
      took <- system.time({
        d_err <- max(vapply(names(d_ex), function(r)
          max(abs(model_at(dmodel, r) - d_ex[[r]])), 0))
        p_err <- max(vapply(names(p_ex), function(r)
          max(abs(model_at(pmodel, r) - p_ex[[r]])), 0))
      })[["elapsed"]]
      rows[[length(rows) + 1L]] <- data.frame(
        set = names(cases)[k], s = s, tol = tol,
        density = d_err / peak, cdf = p_err, seconds = took)
    }
  }
}
res <- do.call(rbind, rows)
over <- res[res$density > res$tol, ]
cat(sprintf("%d sets x 2 s x 2 tol: %d solves\n", length(cases),
            nrow(res)))
if (nrow(over)) {
  cat("density error above tol:\n")
  print(over, row.names = FALSE)
}
for (tol in c(1e-4, 1e-6)) {
  r <- res[res$tol == tol, ]
  cat(sprintf("tol %g: density error / peak at most %.2g (median %.2g), distribution function at most %.2g; %d of %d within tol; median %.3f s a set (both responses, density and cdf)\n",
              tol, max(r$density), stats::median(r$density), max(r$cdf),
              sum(r$density <= tol), nrow(r), stats::median(r$seconds)))
}
