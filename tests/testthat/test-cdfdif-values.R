# Published values, three significant digits.

test_that("cdfdif reproduces the reference table past the window", {
  ref <- data.frame(
    t  = c(0.36, 0.45, 0.65, 1.35, 3.35),
    lower = c(0.00912, 0.0342, 0.0664, 0.0858, 0.0869),
    upper = c(0.101, 0.406, 0.765, 0.909, 0.913))
  expect_equal(signif(cdf_each(ref$t, 0, p_ref), 3), ref$lower)
  expect_equal(signif(cdf_each(ref$t, 1, p_ref), 3), ref$upper)
})

test_that("cdfdif reproduces the reference table inside the window", {
  ref <- data.frame(
    t  = c(0.27, 0.30, 0.33, 0.35),
    lower = c(5.05e-6, 0.000629, 0.00347, 0.00692),
    upper = c(4.32e-5, 0.00614, 0.0368, 0.0760))
  expect_equal(signif(cdf_each(ref$t, 0, p_ref), 3), ref$lower)
  expect_equal(signif(cdf_each(ref$t, 1, p_ref), 3), ref$upper)
})

test_that("cdfdif reproduces the zero-drift table at both boundaries", {
  p <- pars(a = 0.10, Ter = 0.30, eta = 0, z = 0.05, sz = 0.02, st = 0.20,
            v = 0)
  t <- c(0.25, 0.30, 0.35, 0.40)
  ref <- c(0.00186, 0.0204, 0.0610, 0.120)
  lower <- cdf_each(t, 0, p)
  expect_equal(signif(lower, 3), ref)
  expect_equal(cdf_each(t, 1, p), lower, tolerance = 1e-12)
})

test_that("far past the window cdfdif gives the boundary probabilities", {
  # t = 200 stops after one term, t = 2000 underflows every term.
  for (t in c(200, 2000)) {
    expect_equal(signif(cdf1(t, 0, p_ref), 3), 0.0869)
    expect_equal(signif(cdf1(t, 1, p_ref), 3), 0.913)
  }
  expect_equal(cdf1(200, 0, p_ref), cdf1(2000, 0, p_ref), tolerance = 1e-15)
})
