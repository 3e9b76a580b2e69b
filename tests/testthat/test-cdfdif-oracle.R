# cdfdif against a direct numerical convolution (helper-oracle.R).

# v_zero puts one drift node exactly on 0 (v = -sqrt(2) eta h for the
# Hermite node h = 0.3429...), so that node alone takes the zero-drift forms.
v_zero <- -(0.3429013272237 * 1.4142135623730951 * 0.10)

oracle_cases <- rbind(
  data.frame(set = "reference", a = 0.12, Ter = 0.30, eta = 0.10, z = 0.06,
             sz = 0.04, st = 0.10, v = 0.25,
             t = c(0.2511, 0.27, 0.31, 0.35, 0.3501, 0.40, 0.65, 1.2)),
  data.frame(set = "slow, wide start", a = 0.16, Ter = 0.45, eta = 0.15,
             z = 0.07, sz = 0.06, st = 0.20, v = 0.10,
             t = c(0.40, 0.52, 0.55, 0.60, 1.0, 2.5)),
  data.frame(set = "negative drift", a = 0.09, Ter = 0.35, eta = 0.05,
             z = 0.05, sz = 0.01, st = 0.05, v = -0.20,
             t = c(0.34, 0.375, 0.38, 0.5, 0.9)),
  data.frame(set = "fixed drift", a = 0.11, Ter = 0.30, eta = 0, z = 0.05,
             sz = 0.03, st = 0.08, v = 0.15,
             t = c(0.29, 0.34, 0.36, 0.8)),
  data.frame(set = "one node at zero", a = 0.12, Ter = 0.30, eta = 0.10,
             z = 0.06, sz = 0.04, st = 0.10, v = v_zero,
             t = c(0.28, 0.33, 0.35, 0.5, 1.5)),
  data.frame(set = "zero drift", a = 0.10, Ter = 0.30, eta = 0, z = 0.045,
             sz = 0.02, st = 0.20, v = 0,
             t = c(0.22, 0.33, 0.40, 0.7)))
oracle_cases$hi <- oracle_cases$Ter + oracle_cases$st / 2

# Largest |cdfdif - oracle| over the cases at both boundaries.
oracle_gap <- function(cases, ...) {
  gaps <- vapply(seq_len(nrow(cases)), function(i) {
    cs <- cases[i, ]
    p <- pars(cs$a, cs$Ter, cs$eta, cs$z, cs$sz, cs$st, cs$v)
    max(abs(cdf1(cs$t, 0, p) - cdf_oracle(cs$t, 0, p, ...)),
        abs(cdf1(cs$t, 1, p) - cdf_oracle(cs$t, 1, p, ...)))
  }, 0)
  names(gaps) <- sprintf("%s, t = %g", cases$set, cases$t)
  gaps
}

test_that("with the same drift rule cdfdif agrees with the convolution everywhere", {
  # Series, closed-form integrals and start quadrature against adaptive
  # integration, the ten-point drift rule shared.
  gaps <- oracle_gap(oracle_cases, drift_rule = gh10_rule)
  expect_lt(max(gaps), 1e-9, label = paste(names(which.max(gaps)), "gap"))
  message(sprintf("cdfdif vs convolution, shared drift rule: max gap %.2g",
                  max(gaps)))
})

test_that("inside and just past the window cdfdif agrees with the convolution to 1e-9", {
  near <- oracle_cases[oracle_cases$t <= oracle_cases$hi + 0.05, ]
  gaps <- oracle_gap(near)
  expect_lt(max(gaps), 1e-9, label = paste(names(which.max(gaps)), "gap"))
  message(sprintf("cdfdif vs convolution, t <= hi + 0.05: max gap %.2g",
                  max(gaps)))
})

test_that("in the tail the ten-point drift rule is accurate to about 2e-4", {
  # The boundary probability averages a logistic-like function of the drift
  # whose slope grows with a eta/s^2; ten Hermite points lose accuracy there
  # (1.5e-4 for the slow set, a eta/s^2 = 2.4; 5e-7 for the reference, 1.2).
  far <- oracle_cases[oracle_cases$t > oracle_cases$hi + 0.05, ]
  gaps <- oracle_gap(far)
  expect_lt(max(gaps), 2e-4, label = paste(names(which.max(gaps)), "gap"))
  message(sprintf("cdfdif vs convolution, tail: max gap %.2g (%s)",
                  max(gaps), names(which.max(gaps))))
})
