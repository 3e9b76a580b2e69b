# Properties that hold whatever the parameters.

prop_sets <- list(
  reference = p_ref,
  wide = pars(a = 0.16, Ter = 0.45, eta = 0.15, z = 0.07, sz = 0.06,
              st = 0.20, v = 0.10),
  negative = pars(a = 0.09, Ter = 0.35, eta = 0.05, z = 0.05, sz = 0.01,
                  st = 0.05, v = -0.20))

test_that("the value has no step at the end of the window", {
  for (p in prop_sets) {
    hi <- p[2] + p[6] / 2
    for (x in 0:1) {
      expect_lt(abs(cdf1(hi + 1e-9, x, p) - cdf1(hi, x, p)), 1e-8)
    }
  }
})

test_that("the upper boundary is the lower boundary of the mirrored walk", {
  for (p in prop_sets) {
    m <- p
    m[7] <- -p[7]            # v -> -v
    m[4] <- p[1] - p[4]      # z -> a - z
    t <- p[2] + p[6] * c(-0.4, -0.1, 0.3, 0.5) + c(0, 0, 0, 0.2)
    expect_equal(cdf_each(t, 1, p), cdf_each(t, 0, m), tolerance = 1e-12)
  }
})

test_that("far past the window the two boundaries add up to 1", {
  for (p in prop_sets) {
    total <- cdf1(p[2] + 50, 0, p) + cdf1(p[2] + 50, 1, p)
    expect_equal(total, 1, tolerance = 1e-12)
  }
})

test_that("eta = 0 gives the fixed-drift boundary probability", {
  p <- pars(a = 0.11, Ter = 0.30, eta = 0, z = 0.05, sz = 0.03, st = 0.08,
            v = 0.15)
  # The start grid of cdfdif, and P(lower) in closed form at each node.
  u <- c(-0.973906528517172, -0.865063366688985, -0.679409568299024,
         -0.433395394129247, -0.148874338981631)
  w <- c(0.066671344308688, 0.149451349150581, 0.219086362515982,
         0.269266719309996, 0.295524224714753)
  zj <- p[4] + c(u, -rev(u)) * p[5] / 2
  wz <- c(w, rev(w))
  e <- exp(-2 * p[7] * p[1] / 0.01)
  P0 <- sum(wz * (e - exp(-2 * p[7] * zj / 0.01)) / (e - 1)) / 2
  expect_equal(cdf1(50, 0, p), P0, tolerance = 1e-13)
  expect_equal(cdf1(50, 1, p), 1 - P0, tolerance = 1e-13)
  # eta = 0 and v = 0 with z = a/2: P0 = 0.5.
  expect_equal(cdf1(50, 0, pars(0.1, 0.3, 0, 0.05, 0.02, 0.1, 0)), 0.5,
               tolerance = 1e-13)
})

test_that("drift nodes at and below 1e-7 take the zero-drift forms smoothly", {
  # eta = 0 makes every node exactly v. At 5e-8 both the boundary
  # probability and the window series use the zero-drift forms; at exactly
  # 1e-7 the boundary probability takes the exponential form and the window
  # series the zero-drift one. Either way the value is that of drift 0 to
  # within the drift's own effect (|v| z/s^2 ~ 1e-6).
  base <- pars(a = 0.10, Ter = 0.30, eta = 0, z = 0.04, sz = 0.02, st = 0.20,
               v = 0)
  t <- c(0.25, 0.33, 0.40, 0.45, 1)
  for (v in c(5e-8, 1e-7, -1e-7)) {
    p <- base
    p[7] <- v
    for (x in 0:1) {
      expect_equal(cdf_each(t, x, p), cdf_each(t, x, base), tolerance = 2e-6)
    }
  }
})

test_that("the value rises monotonically across the window and past it", {
  for (p in prop_sets) {
    lo <- p[2] - p[6] / 2
    t <- seq(lo + 0.0011, lo + p[6] + 0.4, length.out = 120)
    for (x in 0:1) {
      expect_true(all(diff(cdf_each(t, x, p)) >= 0))
    }
  }
})
