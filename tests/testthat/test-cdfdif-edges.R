test_that("times up to 0.001 past the window start give exactly 0", {
  lo <- p_ref[2] - p_ref[6] / 2
  # The largest double t with t - lo <= 0.001, and the next one up.
  edge <- lo + 0.001
  while (edge - lo > 0.001) edge <- edge - .Machine$double.eps * edge
  while ((edge + .Machine$double.eps * edge) - lo <= 0.001)
    edge <- edge + .Machine$double.eps * edge
  above <- edge + .Machine$double.eps * edge
  for (x in 0:1) {
    expect_identical(cdf_each(c(lo - 1, lo, edge, NaN), x, p_ref),
                     c(0, 0, 0, 0))
  }
  # Just beyond, the lower boundary's value is computed: rounding noise of
  # a few 1e-15, above the clamp, where the true value is about 1e-20.
  expect_gt(cdf1(above, 0, p_ref), 0)
})

test_that("NaN in Ter or st gives 0, not NaN", {
  for (i in c(2, 6)) {
    p <- p_ref
    p[i] <- NaN
    expect_identical(cdf1(0.4, 0, p), 0)
  }
})

test_that("st = 0, and sz = 0 past the window, give NaN", {
  p <- p_ref
  p[6] <- 0
  expect_true(is.nan(cdf1(0.35, 0, p)))
  p <- p_ref
  p[5] <- 0
  expect_true(is.nan(cdf1(0.5, 1, p)))
  # Inside the window sz = 0 is finite when no drift node is near zero...
  expect_true(is.finite(cdf1(0.33, 1, p)))
  # ...and NaN when one is.
  p[3] <- 0
  p[7] <- 0
  expect_true(is.nan(cdf1(0.33, 1, p)))
})

test_that("results below 1e-16 are written as 0, never negative", {
  # Just past lo + 0.001 the true values are far below 1e-16 and the
  # computed ones carry rounding of either sign; the clamp writes 0.
  p <- pars(a = 0.2, Ter = 0.3, eta = 0.1, z = 0.1, sz = 0.02, st = 0.2,
            v = 0.1)
  lo <- p[2] - p[6] / 2
  t <- seq(lo + 0.0011, lo + 0.05, length.out = 200)
  for (x in 0:1) {
    y <- cdf_each(t, x, p)
    expect_true(all(y == 0 | y >= 1e-16))
    expect_true(any(y == 0))
    expect_gt(y[200], 1e-10)
  }
})
