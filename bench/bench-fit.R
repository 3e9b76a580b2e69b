# Benchmarks of fit_ddm: seven free parameters, 1000 trials, by "ml" and
# by "g2" (medians over a few data sets), profile intervals and a fit with
# drift on a continuous covariate beside one by a factor, beside the
# build before the fits took the gradient (bench/fit-timing.R on each, in
# the same run), and beside the slow path the compiled density replaces:
# maximum likelihood with the density formed from two cdfdifn calls (the
# width identity) and nlminb.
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

# A regression fit: 1000 trials whose drift rises with a continuous
# covariate (v ~ x, eight free coefficients), beside the fit of the same
# trials with drift by a two-level factor of the covariate's sign (v by
# condition, eight free coefficients), medians over the data sets.
covariate_data <- lapply(seq_len(sets), function(k) {
  set.seed(700 + k)
  x <- stats::runif(1000, -1, 1)
  d <- rddm(1000, a = 0.12, v = 0.25 + 0.15 * x, z = 0.055, Ter = 0.3,
            eta = 0.1, sz = 0.03, st = 0.1)
  d$x <- x
  d$side <- ifelse(x > 0, "right", "left")
  d
})
covariate <- median(vapply(covariate_data, function(d)
  seconds(fit_ddm(d, depends = list(v = ~ x))), 0))
factor_only <- median(vapply(covariate_data, function(d)
  seconds(fit_ddm(d, depends = list(v = "side"))), 0))

rows <- data.frame(
  measure = c("fit_ddm ml, 7 free parameters, 1000 trials (median)",
              "fit_ddm g2, 7 free parameters, 1000 trials (median)",
              "profile intervals of Ter and st (one ml fit)",
              "slow path: two-cdfdifn density and nlminb (median)",
              "speed-up of fit_ddm ml over the slow path",
              "fit_ddm ml, v ~ x (continuous covariate), 1000 trials (median)",
              "fit_ddm ml, v by a two-level factor, 1000 trials (median)"),
  value = c(now[["ml"]], now[["g2"]], now[["profile"]], slow,
            slow / now[["ml"]], covariate, factor_only),
  unit = c("s", "s", "s", "s", "x", "s", "s"),
  target = c("<= 0.1", "<= 0.03", NA, NA, ">= 10", "<= 0.3", NA))
if (!is.null(base))
  rows <- rbind(rows, data.frame(
    measure = c("baseline build: fit_ddm ml (median)",
                "baseline build: fit_ddm g2 (median)",
                "baseline build: profile intervals of Ter and st",
                "speed-up of fit_ddm ml over the baseline build",
                "speed-up of fit_ddm g2 over the baseline build",
                "speed-up of the profile intervals over the baseline build"),
    value = c(base[["ml"]], base[["g2"]], base[["profile"]],
              base[["ml"]] / now[["ml"]], base[["g2"]] / now[["g2"]],
              base[["profile"]] / now[["profile"]]),
    unit = c("s", "s", "s", "x", "x", "x"),
    target = c(NA, NA, NA, ">= 4", NA, ">= 3")))
for (i in seq_len(nrow(rows)))
  cat(sprintf("%-58s %10.3f %-3s %s\n", rows$measure[i], rows$value[i],
              rows$unit[i], if (is.na(rows$target[i])) "" else
              paste("target", rows$target[i])))
out <- Sys.getenv("BENCH_OUT_FIT")
if (nzchar(out)) write.csv(rows, out, row.names = FALSE)
