# Times of fit_ddm on the library VELKOR_LIB, for bench/bench-fit.R:
# seven free parameters, 1000 trials, "ml" on one thread and on the
# default threads and "g2" on each data set, the profile intervals of Ter
# and st of the first set's ml fit, and the ml fits of the regression
# design with drift on the covariate (v ~ x) and by its sign (v by a
# two-level factor). Writes one CSV row per measure (median seconds) to
# the file BENCH_TIMING_OUT.
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB")), .libPaths()))
library(velkor)
source("bench/fit-sets.R")
one_thread <- function(expr) {
  old <- options(velkor.threads = 1L)
  on.exit(options(old))
  force(expr)
}
ml_1 <- vapply(data, function(d) seconds(one_thread(fit_ddm(d))), 0)
fits <- list()
ml <- vapply(seq_along(data), function(k)
  seconds(fits[[k]] <<- fit_ddm(data[[k]])), 0)
g2 <- vapply(data, function(d) seconds(fit_ddm(d, method = "g2")), 0)
profile <- seconds(confint(fits[[1]], c("Ter", "st"), method = "profile"))
covariate <- vapply(covariate_data, function(d)
  seconds(fit_ddm(d, depends = list(v = ~ x))), 0)
factor_only <- vapply(covariate_data, function(d)
  seconds(fit_ddm(d, depends = list(v = "side"))), 0)
out <- data.frame(
  measure = c("ml_1", "ml", "g2", "profile", "covariate", "factor"),
  seconds = c(median(ml_1), median(ml), median(g2), profile,
              median(covariate), median(factor_only)),
  loglik = c(NA, median(vapply(fits, `[[`, 0, "loglik")), NA, NA, NA, NA))
write.csv(out, Sys.getenv("BENCH_TIMING_OUT"), row.names = FALSE)
