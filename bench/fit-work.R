# One workload of fits on one thread, to time as a whole process beside
# another build (in alternating pairs, e.g. with /usr/bin/time), minus the
# process's start and the data (BENCH_WHAT=none):
#   VELKOR_LIB=LIB BENCH_WHAT=ml Rscript bench/fit-work.R
# BENCH_WHAT: ml (the 5 ml fits of bench/fit-sets.R), g2 (its 5 g2 fits,
# 4 times), profile (the first set's ml fit and the profile intervals of
# Ter and st), factor (3 ml fits of the regression design with v by its
# factor), covariate (1 ml fit with v ~ x), none.
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB")), .libPaths()))
suppressPackageStartupMessages(library(velkor))
options(velkor.threads = 1L)
source("bench/fit-sets.R")
what <- Sys.getenv("BENCH_WHAT", "ml")
if (what == "ml") for (d in data) fit_ddm(d)
if (what == "g2") for (k in 1:4) for (d in data) fit_ddm(d, method = "g2")
if (what == "profile")
  confint(fit_ddm(data[[1]]), c("Ter", "st"), method = "profile")
if (what == "factor")
  for (d in covariate_data[1:3]) fit_ddm(d, depends = list(v = "side"))
if (what == "covariate") fit_ddm(covariate_data[[1]], depends = list(v = ~ x))
