# Benchmarks of fit_ddm: seven free parameters, 1000 trials, by "ml" on
# one thread and on the default threads and by "g2" (medians over a few
# data sets), profile intervals, and the ml fits of a regression design
# with drift on a continuous covariate and by a factor, beside the
# baseline build (the fits before most of the R of an evaluation went to
# compiled code and before their searches took fewer evaluations;
# bench/fit-timing.R on each, in the same run), and beside the slow path
# the compiled density replaces: maximum likelihood with the density
# formed from two cdfdifn calls (the width identity) and nlminb.
#
# Environment: VELKOR_LIB (installed package), BENCH_FIT_BASELINE_LIB (the
# baseline build; its rows are left out without it), BENCH_OUT_FIT (CSV
# file), BENCH_FIT_SETS (data sets, default 5).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
source("bench/fit-sets.R")
# The timings of one build, in a process of its own.
timing <- function(lib) {
  out <- tempfile(fileext = ".csv")
  status <- system2(file.path(R.home("bin"), "Rscript"), "bench/fit-timing.R",
                    env = c(paste0("VELKOR_LIB=", lib),
                            paste0("BENCH_TIMING_OUT=", out),
                            paste0("BENCH_FIT_SETS=", sets)))
  if (status != 0) stop("bench/fit-timing.R failed on ", lib)
  r <- utils::read.csv(out)
  stats::setNames(r$seconds, r$measure)
}
now <- timing(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")))
base_lib <- Sys.getenv("BENCH_FIT_BASELINE_LIB")
base <- if (nzchar(base_lib)) timing(normalizePath(base_lib))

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
  measure = c("fit_ddm ml, 7 free parameters, 1000 trials, one thread (median)",
              "fit_ddm ml, 7 free parameters, 1000 trials (median)",
              "fit_ddm g2, 7 free parameters, 1000 trials (median)",
              "profile intervals of Ter and st (one ml fit)",
              "slow path: two-cdfdifn density and nlminb (median)",
              "speed-up of fit_ddm ml over the slow path",
              "fit_ddm ml, v ~ x (continuous covariate), 1000 trials (median)",
              "fit_ddm ml, v by a two-level factor, 1000 trials (median)"),
  value = c(now[["ml_1"]], now[["ml"]], now[["g2"]], now[["profile"]], slow,
            slow / now[["ml"]], now[["covariate"]], now[["factor"]]),
  unit = c("s", "s", "s", "s", "s", "x", "s", "s"),
  target = c("<= 0.25", "<= 0.1", "<= 0.03", NA, NA, ">= 10", "<= 0.3", NA))
if (!is.null(base)) {
  m <- c("ml_1", "ml", "g2", "profile", "covariate", "factor")
  what <- c("fit_ddm ml on one thread", "fit_ddm ml", "fit_ddm g2",
            "profile intervals of Ter and st", "fit_ddm ml, v ~ x",
            "fit_ddm ml, v by a factor")
  rows <- rbind(rows, data.frame(
    measure = c(paste0("baseline build: ", what, " (median)"),
                paste("speed-up over the baseline build:", what)),
    value = c(base[m], base[m] / now[m]),
    unit = rep(c("s", "x"), each = length(m)),
    target = c(rep(NA, length(m)), ">= 2", NA, ">= 1", ">= 1", "> 1", NA)))
}
for (i in seq_len(nrow(rows)))
  cat(sprintf("%-68s %10.3f %-3s %s\n", rows$measure[i], rows$value[i],
              rows$unit[i], if (is.na(rows$target[i])) "" else
              paste("target", rows$target[i])))
out <- Sys.getenv("BENCH_OUT_FIT")
if (nzchar(out)) write.csv(rows, out, row.names = FALSE)
