# Benchmarks of fit_ddm: seven free parameters, 1000 trials, by "ml" and
# by "g2" (medians over a few data sets), beside the slow path it
# replaces: maximum likelihood with the density formed from two cdfdifn
# calls (the width identity) and nlminb, in the same run.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_FIT (CSV file),
# BENCH_FIT_SETS (data sets, default 5).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
sets <- as.integer(Sys.getenv("BENCH_FIT_SETS", "5"))
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
data <- lapply(seq_len(sets), function(k) {
  set.seed(300 + k)
  do.call(rddm, c(list(1000), as.list(true)))
})
seconds <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
ml <- vapply(data, function(d) seconds(fit_ddm(d)), 0)
g2 <- vapply(data, function(d) seconds(fit_ddm(d, method = "g2")), 0)

# The slow path on the first three data sets.
slow_fit <- function(d) {
  x <- as.double(d$response == "upper")
  G <- function(r, sel, p) {
    par <- c(p[["a"]], 0.5, p[["eta"]], p[["z"]], p[["sz"]], 1e-6, p[["v"]])
    .C("cdfdifn", as.double(0.5 + r), length(r), as.double(sel), par,
       out = double(length(r)), NAOK = TRUE, PACKAGE = "velkor")$out
  }
  nll <- function(p) {
    names(p) <- names(true)
    if (p["a"] <= 0 || p["z"] <= 0 || p["z"] >= p["a"] || p["eta"] <= 0 ||
        p["sz"] <= 0 || p["sz"] >= 2 * min(p["z"], p["a"] - p["z"]) ||
        p["st"] <= 0 || p["Ter"] <= p["st"] / 2) return(1e100)
    lo <- p[["Ter"]] - p[["st"]] / 2
    hi <- p[["Ter"]] + p[["st"]] / 2
    dens <- numeric(length(x))
    for (sel in 0:1) {
      i <- which(x == sel)
      dens[i] <- (G(d$rt[i] - lo, sel, p) - G(pmax(d$rt[i] - hi, -1), sel, p)) /
        p[["st"]]
    }
    v <- -sum(log(dens))
    if (is.finite(v)) v else 1e100
  }
  seconds(stats::nlminb(true * 0.9, nll,
                        control = list(eval.max = 2000, iter.max = 1000)))
}
slow <- median(vapply(data[seq_len(min(3, sets))], slow_fit, 0))

rows <- data.frame(
  measure = c("fit_ddm ml, 7 free parameters, 1000 trials (median)",
              "slow path: two-cdfdifn density and nlminb (median)",
              "speed-up of fit_ddm ml over the slow path",
              "fit_ddm g2, 7 free parameters, 1000 trials (median)"),
  value = c(median(ml), slow, slow / median(ml), median(g2)),
  unit = c("s", "s", "x", "s"), target = c("<= 1", NA, ">= 10", "<= 0.1"))
for (i in seq_len(nrow(rows)))
  cat(sprintf("%-58s %10.3f %-3s %s\n", rows$measure[i], rows$value[i],
              rows$unit[i], if (is.na(rows$target[i])) "" else
              paste("target", rows$target[i])))
out <- Sys.getenv("BENCH_OUT_FIT")
if (nzchar(out)) write.csv(rows, out, row.names = FALSE)
