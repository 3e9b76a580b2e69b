# Seconds of fit_ddm on one thread on 15 data sets of the recovery atlas
# (bench/fit-atlas.R's cases 1, 20, 41, 70, 95, 120, 133, 138, 146, 154,
# 163, 170, 186, 198 and 203: single sets at 500 and 2000 trials, the
# hand-picked ones, conditions, contaminants fixed and free, censored,
# wild and ridge data), each fitted once at s = 0.1 as the atlas fits
# it; prints the total, the median and each fit's seconds. For paired
# runs of two builds. Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-atlas-seconds.R
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
# The atlas's cases and data (its script up to where it runs them).
lines <- readLines("bench/fit-atlas.R")
lines <- lines[seq_len(grep('^if \\("list" %in% args\\)', lines) - 1L)]
lines[grep("^args <- commandArgs", lines)] <- 'args <- c("60", "1")'
suppressMessages(eval(parse(text = lines)))
options(velkor.threads = 1)
ids <- c(1, 20, 41, 70, 95, 120, 133, 138, 146, 154, 163, 170, 186, 198, 203)
sec <- vapply(ids, function(i) {
  cs <- all_cases[[i]]
  d <- simulate_case(cs)
  t0 <- proc.time()[["elapsed"]]
  fit_case(cs, d, 0.1)
  proc.time()[["elapsed"]] - t0
}, 0)
cat(sprintf("total %.2f s, median %.3f s; fits %s\n", sum(sec), median(sec),
            paste(sprintf("%.2f", sec), collapse = " ")))
