test_that("cdfdifn gives cdfdif's value at each of unsorted, repeated times", {
  t <- c(0.65, 0.27, NaN, 0.36, 0.27, 0.2, 3.35, 0.35, 0.65)
  for (x in 0:1) {
    expect_identical(cdfn(t, x, p_ref), cdf_each(t, x, p_ref))
  }
  expect_identical(cdfn(0.45, 1, p_ref), cdf1(0.45, 1, p_ref))
})

test_that("cdfdifn writes nothing for n <= 0 and nothing past n", {
  sentinel <- c(-7, 42, NaN, Inf)
  for (n in c(0L, -1L, -.Machine$integer.max)) {
    expect_identical(cdfn(c(0.3, 0.4), 0, p_ref, n = n, out = sentinel),
                     sentinel)
  }
  out <- cdfn(c(0.3, 0.4, 0.5, 0.6), 0, p_ref, n = 2, out = sentinel)
  expect_identical(out[1:2], cdf_each(c(0.3, 0.4), 0, p_ref))
  expect_identical(out[3:4], sentinel[3:4])
})

test_that("neither cdfdif nor cdfdifn touches the random number generator", {
  set.seed(7)
  before <- .Random.seed
  cdf1(0.4, 1, p_ref)
  cdfn(c(0.3, 0.5), 0, p_ref)
  expect_identical(.Random.seed, before)
})

test_that("a long cdfdifn stops at a time limit within about one element", {
  # Just past the window (hi = 0.35) the large-time series runs thousands
  # of terms: most of a millisecond per element, so the whole vector would
  # take several seconds.
  t <- rep(0.35 + 1e-9, 10000)
  one <- system.time(cdfn(t[1:20], 0, p_ref))[["elapsed"]] / 20
  started <- proc.time()[["elapsed"]]
  expect_error({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    cdfn(t, 0, p_ref)
  }, "time limit")
  setTimeLimit()
  took <- proc.time()[["elapsed"]] - started
  expect_lt(took, 0.5 + 20 * one + 0.5)
})
