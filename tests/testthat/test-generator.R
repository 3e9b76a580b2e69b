# The bracket of R's generator state around each simulator call.

drop_seed <- function() {
  if (exists(".Random.seed", envir = globalenv()))
    rm(".Random.seed", envir = globalenv())
}

test_that("a refused call leaves no generator state behind, n = 0 stores one", {
  drop_seed()
  zig(v = 0, a = -1, z = 0.05, s = 1, Ter = 0.3, n = 5)
  expect_false(exists(".Random.seed", envir = globalenv()))
  try(zig2(v = 0, a = -1, z = 0.05, s = 1, eta2 = 0, sz = 0, Ter = 0.3,
           st = 0, n = 5, dt = 0), silent = TRUE)
  expect_false(exists(".Random.seed", envir = globalenv()))
  zig(v = 0, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = 0)
  expect_true(exists(".Random.seed", envir = globalenv()))
  drop_seed()
  zig2(v = 0, a = 0.1, z = 0.05, s = 1, eta2 = 0, sz = 0, Ter = 0.3, st = 0,
       n = 0, dt = 0)
  expect_true(exists(".Random.seed", envir = globalenv()))
})

test_that("successive simulator calls continue the stream", {
  a1 <- list(v = 0.5, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = 7)
  a2 <- list(v = 0.2, a = 0.1, z = 0.05, s = 1, eta2 = 0.04, sz = 0.02,
             Ter = 0.3, st = 0.1, n = 9, dt = 1e-3)
  set.seed(31)
  got <- list(do.call(zig, a1), do.call(zig2, a2), do.call(zig, a1),
              .Random.seed)
  set.seed(31)
  want <- list(do.call(zig_rerun, a1), do.call(zig2_rerun, a2),
               do.call(zig_rerun, a1), .Random.seed)
  expect_identical(got, want)
})

test_that("long simulator calls stop at a time limit within about one trial", {
  # Each trial walks about 4000 steps (tens of microseconds); a million
  # trials would take far longer than the limit.
  calls <- list(
    zigpath = function() zig(v = 0.1, a = 0.12, z = 0.06, s = 0.1,
                             Ter = 0.3, n = 1e6),
    zigpath2 = function() zig2(v = 0.1, a = 0.12, z = 0.06, s = 0.1,
                               eta2 = 0.01, sz = 0.02, Ter = 0.3, st = 0.1,
                               n = 1e6, dt = 5e-5))
  for (name in names(calls)) {
    started <- proc.time()[["elapsed"]]
    expect_error({
      setTimeLimit(elapsed = 0.5, transient = TRUE)
      calls[[name]]()
    }, "time limit", label = name)
    setTimeLimit()
    expect_lt(proc.time()[["elapsed"]] - started, 1.5, label = name)
  }
})
