# R can stop a call of either simulator inside one endless-looking trial:
# the walks poll every 2^20 steps, not only between trials; and a call of
# the R functions on several threads between its blocks of work.

# Runs expr under an elapsed-time limit of one second; returns the error
# message (NA if none) and the seconds it took.
under_time_limit <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  on.exit(setTimeLimit(elapsed = Inf))
  setTimeLimit(elapsed = 1, transient = TRUE)
  msg <- tryCatch({
    force(expr)
    NA_character_
  }, error = conditionMessage)
  setTimeLimit(elapsed = Inf)
  list(msg = msg, seconds = proc.time()[["elapsed"]] - t0)
}

test_that("a time limit stops one endless trial of each entry point", {
  # zigpath2: a step of 1e-151 between boundaries 0.12 apart; zigpath: a
  # step of 7e-203, which does not underflow.
  calls <- list(
    zigpath2 = function(lib) zig2(v = 0, a = 0.12, z = 0.06, s = 0.1,
                                  eta2 = 0, sz = 0, Ter = 0.3, st = 0, n = 1,
                                  dt = 1e-300, PACKAGE = lib),
    zigpath = function(lib) zig(v = 0, a = 0.12, z = 0.06, s = 1e-200,
                                Ter = 0.3, n = 1, PACKAGE = lib))
  dll <- dyn.load(lib_path("zigpath"))
  on.exit(dyn.unload(dll[["path"]]))
  for (lib in c("velkor", "zigpath")) {
    for (entry in names(calls)) {
      set.seed(1)
      r <- under_time_limit(calls[[entry]](lib))
      label <- paste(entry, "in", lib)
      expect_match(r$msg, "time limit", label = label)
      expect_lt(r$seconds, 5, label = label)
    }
  }
})

test_that("a time limit stops an evaluation on several threads between blocks", {
  # 2e5 parameter sets, each with its own table: some 40 s of work.
  a <- seq(0.08, 0.16, length.out = 2e5)
  op <- options(velkor.threads = 2)
  on.exit(options(op))
  r <- under_time_limit(qddm(rep(0.5, length(a)), "upper", a = a, v = 0.2,
                             Ter = 0.3, eta = 0.1, sz = 0.02, st = 0.1))
  expect_match(r$msg, "time limit")
  expect_lt(r$seconds, 5)
})
