# Times of fit_ddm on the library VELKOR_LIB, for bench/bench-fit.R:
# seven free parameters, 1000 trials, "ml" and "g2" on each data set, and
# the profile intervals of Ter and st of the first set's ml fit. Writes
# one CSV row per measure (median seconds) to the file BENCH_TIMING_OUT.
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB")), .libPaths()))
library(velkor)
source("bench/fit-sets.R")
fits <- list()
ml <- vapply(seq_along(data), function(k)
  seconds(fits[[k]] <<- fit_ddm(data[[k]])), 0)
g2 <- vapply(data, function(d) seconds(fit_ddm(d, method = "g2")), 0)
profile <- seconds(confint(fits[[1]], c("Ter", "st"), method = "profile"))
out <- data.frame(measure = c("ml", "g2", "profile"),
                  seconds = c(median(ml), median(g2), profile),
                  loglik = c(median(vapply(fits, `[[`, 0, "loglik")), NA, NA))
write.csv(out, Sys.getenv("BENCH_TIMING_OUT"), row.names = FALSE)
