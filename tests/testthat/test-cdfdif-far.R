# Far past the window every series term underflows to 0 and the series
# stop at once; the values must stay those of the build that summed to the
# term cap (fixtures/cdfdif-far.csv, written by
# fixtures/make-cdfdif-far-fixture.R): identical numbers, NaN where NaN.

far <- local({
  fx <- read.csv(test_path("fixtures", "cdfdif-far.csv"),
                 colClasses = "character")
  fx[] <- lapply(fx, as.numeric)
  fx
})
far_par <- function(r) c(r$a, r$Ter, r$eta, r$z, r$sz, r$st, r$v)

test_that("cdfdif far past the window is unchanged bit for bit", {
  got <- vapply(seq_len(nrow(far)), function(i) {
    r <- far[i, ]
    cdf1(r$t, r$x, far_par(r))
  }, 0)
  expect_identical(got, far$value)
})

test_that("cdfdifn gives the same values far past the window", {
  key <- interaction(far$a, far$Ter, far$eta, far$z, far$sz, far$st, far$v,
                     far$x, drop = TRUE)
  for (g in split(seq_len(nrow(far)), key)) {
    r <- far[g[1], ]
    expect_identical(cdfn(far$t[g], r$x, far_par(r)), far$value[g])
  }
})

test_that("the edge cases keep their NaN and 0", {
  st0 <- far$st == 0 & far$t > far$Ter + 0.0011
  expect_true(all(is.nan(far$value[st0 & !is.nan(far$t)])))
  expect_true(all(far$value[is.nan(far$t)] == 0))
  sz0 <- far$sz == 0 & far$t > far$Ter + far$st / 2 & !is.nan(far$t)
  expect_true(all(is.nan(far$value[sz0])))
  # At t = Inf the remainder is 0: the value is the boundary probability.
  inf <- !is.nan(far$t) & far$t == Inf & far$sz > 0 & far$st > 0
  expect_true(all(far$value[inf] > 0 & far$value[inf] <= 1))
  both <- tapply(far$value[inf], paste(far$a, far$v, far$sz, far$st)[inf],
                 sum)
  expect_length(both, 6)
  expect_true(all(abs(both - 1) < 1e-12))
})
