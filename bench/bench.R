# Benchmarks through R's .C on the installed libraries: cdfdifn per
# evaluation (inside the non-decision window, past it, and just past it,
# t in hi + [1e-9, 1e-6], where the large-time series is long), cdfdif per
# single call far past the window (t = Inf and t = 300), and zigpath and
# zigpath2 per walk step beside a bare C loop of Rf_runif(0, 1) draws.
# Every figure is the median of repeated runs. With a baseline build (the
# code before its speed work) both are measured in the same run.
#
# Environment: VELKOR_LIB (installed package), BENCH_BASELINE (a velkor.so
# of the baseline, optional), BENCH_RUNIF (the runif_loop library),
# BENCH_OUT (CSV file of the figures).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
runif_dll <- dyn.load(Sys.getenv("BENCH_RUNIF"))
builds <- c(current = "velkor")
base <- Sys.getenv("BENCH_BASELINE")
if (nzchar(base)) {
  dyn.load(base)
  builds <- c(baseline = sub("\\.so$", "", basename(base)), builds)
}
reps <- as.integer(Sys.getenv("BENCH_REPS", "11"))

# Median seconds of f() over reps runs, after one warm-up run.
median_time <- function(f) {
  f()
  median(vapply(seq_len(reps), function(i) {
    t0 <- Sys.time()
    f()
    as.double(Sys.time() - t0, units = "secs")
  }, 0))
}

sets <- list(
  reference = c(a = 0.12, Ter = 0.30, eta = 0.10, z = 0.06, sz = 0.04,
                st = 0.10, v = 0.25),
  wide = c(a = 0.16, Ter = 0.45, eta = 0.15, z = 0.07, sz = 0.06, st = 0.20,
           v = 0.10),
  narrow = c(a = 0.09, Ter = 0.35, eta = 0.05, z = 0.05, sz = 0.01,
             st = 0.05, v = -0.20))

rows <- list()
add <- function(measure, build, value, unit) {
  rows[[length(rows) + 1]] <<- data.frame(measure = measure, build = build,
                                          value = value, unit = unit)
}

for (name in names(sets)) {
  p <- sets[[name]]
  lo <- p[["Ter"]] - p[["st"]] / 2
  hi <- p[["Ter"]] + p[["st"]] / 2
  times <- list(window = seq(lo + 0.002, hi, length.out = 100),
                past = seq(hi + 0.005, hi + 1.5, length.out = 100))
  for (region in names(times)) {
    t <- rep(times[[region]], 2)
    for (x in 0:1) {
      for (b in names(builds)) {
        s <- median_time(function() {
          .C("cdfdifn", t, length(t), as.double(x), as.double(p),
             out = double(length(t)), PACKAGE = builds[[b]])
        })
        add(sprintf("cdfdifn %s %s x=%d", name, region, x), b,
            1e6 * s / length(t), "us/eval")
      }
    }
  }
}

# Just past the window: the large-time series runs long by its nature.
for (name in names(sets)) {
  p <- sets[[name]]
  hi <- p[["Ter"]] + p[["st"]] / 2
  t <- hi + seq(1e-9, 1e-6, length.out = 10)
  for (b in names(builds)) {
    s <- median_time(function() {
      .C("cdfdifn", t, length(t), 0, as.double(p), out = double(length(t)),
         PACKAGE = builds[[b]])
    })
    add(sprintf("cdfdifn %s just past x=0", name), b, 1e6 * s / length(t),
        "us/eval")
  }
}

# Single cdfdif calls far past the window, where every series term is 0.
n_calls <- 50L
for (name in names(sets)) {
  p <- as.double(sets[[name]])
  for (t in c(Inf, 300)) {
    for (b in names(builds)) {
      s <- median_time(function() {
        for (i in seq_len(n_calls))
          .C("cdfdif", t, 0, p, out = 0, NAOK = TRUE, PACKAGE = builds[[b]])
      })
      add(sprintf("cdfdif %s t=%g x=0", name, t), b, 1e6 * s / n_calls,
          "us/call")
    }
  }
}

n_walk <- 2000L
walk_args <- list(v = 0.25, a = 0.12, z = 0.06, s = 0.1, Ter = 0.3)
for (b in names(builds)) {
  run1 <- function() {
    set.seed(1)
    .C("zigpath", walk_args$v, walk_args$a, walk_args$z, walk_args$s, 0, 0,
       walk_args$Ter, 0, n_walk, status = 0L, upper = double(n_walk),
       lower = double(n_walk), PACKAGE = builds[[b]])
  }
  r <- run1()
  tm <- c(r$upper[r$upper >= 0], r$lower[r$lower >= 0])
  steps <- sum(round((tm - walk_args$Ter) / 5e-5) + 1)
  add("zigpath step", b, 1e9 * median_time(run1) / steps, "ns/step")

  run2 <- function() {
    set.seed(1)
    .C("zigpath2", walk_args$v, walk_args$a, walk_args$z, walk_args$s, 0.01,
       0.02, walk_args$Ter, 0, n_walk, status = 0L, 5e-5,
       upper = rep(NA_real_, n_walk), lower = rep(NA_real_, n_walk),
       NAOK = TRUE, PACKAGE = builds[[b]])
  }
  r <- run2()
  tm <- c(r$upper, r$lower)
  tm <- tm[!is.na(tm)]
  steps <- sum(round((tm - walk_args$Ter) / 5e-5))
  add("zigpath2 step", b, 1e9 * median_time(run2) / steps, "ns/step")
}
n_draws <- 2e7L
add("bare Rf_runif(0, 1)", "reference",
    1e9 * median_time(function() .C("runif_loop", n_draws, sum = 0,
                                    PACKAGE = "runif_loop")) / n_draws,
    "ns/draw")

res <- do.call(rbind, rows)
out <- Sys.getenv("BENCH_OUT", "build/bench/results.csv")
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
write.csv(res, out, row.names = FALSE)

runif_ns <- res$value[res$build == "reference"]
wide <- reshape(res[res$build != "reference", ], idvar = c("measure", "unit"),
                timevar = "build", direction = "wide")
names(wide) <- sub("^value\\.", "", names(wide))
if ("baseline" %in% names(wide))
  wide$speedup <- round(wide$baseline / wide$current, 2)
steps <- grepl("step", wide$measure)
wide$vs_runif <- ifelse(steps, round(wide$current / runif_ns, 2), NA)
num <- vapply(wide, is.numeric, NA)
wide[num] <- lapply(wide[num], function(col) signif(col, 4))
print(wide, row.names = FALSE)
cat(sprintf("\nbare Rf_runif(0, 1): %.2f ns per draw; figures in %s\n",
            runif_ns, out))
