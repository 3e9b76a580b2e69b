# The timing and the table of the benchmark scripts bench-ddm.R and
# bench-model.R (sourced from the repository root).

# Median seconds of one call of f() over `runs` runs, each repeating it
# often enough to last at least 50 ms.
median_time <- function(f, k = 1L, runs = reps) {
  run <- function(k) {
    t0 <- proc.time()[["elapsed"]]
    for (j in seq_len(k)) f()
    proc.time()[["elapsed"]] - t0
  }
  while (run(k) < 0.05) k <- 4L * k
  median(vapply(seq_len(runs), function(i) run(k) / k, 0))
}

# A table of measures: add() prints a row (its measure in a column of
# `width` characters) and keeps it, frame() gives the rows kept.
bench_table <- function(width) {
  rows <- list()
  list(add = function(measure, value, unit, target = NA_character_) {
         rows[[length(rows) + 1]] <<- data.frame(measure = measure,
                                                 value = value, unit = unit,
                                                 target = target)
         cat(sprintf("%-*s %10.3f %-3s %s\n", width, measure, value, unit,
                     if (is.na(target)) "" else paste("target", target)))
       },
       frame = function() do.call(rbind, rows))
}
