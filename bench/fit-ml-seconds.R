# Seconds of the ml fit of fit_ddm on one thread on the data sets of
# bench/fit-sets.R (seven parameters free, 1000 trials), each fitted
# once; prints the median and each fit's seconds. For paired runs of two
# builds (the baseline in the same run), e.g. under /usr/bin/time.
# Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-ml-seconds.R
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
options(velkor.threads = 1)
source("bench/fit-sets.R")
sec <- vapply(data, function(d) seconds(fit_ddm(d)), 0)
cat(sprintf("median %.3f s; fits %s\n", median(sec),
            paste(sprintf("%.3f", sec), collapse = " ")))
