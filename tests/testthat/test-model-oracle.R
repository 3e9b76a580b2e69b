# Time-varying models against an independent solution of their forward
# equation (helper-model-oracle.R, with the model's functions written out
# anew there), and against themselves at half the tolerance. The oracle's
# own error is at most 2e-5 of the peak (measured on the time-constant
# model), so the bound is tol plus that.

act <- function(t, A, tau, alpha) {
  out <- A * exp(-t / tau) * (exp(1) * t / ((alpha - 1) * tau))^(alpha - 1)
  out[t == 0] <- 0
  out
}
oracle_cases <- list(
  list(what = "conflict model, congruent",
       model = ddm_model(drift = "conflict"),
       par = list(a = 0.12, v = 0.25, A = 0.02, tau = 0.04, alpha = 2),
       M = function(t) 0.25 * t + act(t, 0.02, 0.04, 2),
       upper = function(t) 0.12 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.06), s = 0.1, span = 1,
       n = 160L),
  list(what = "conflict model, incongruent (drift singular at 0), s = 1",
       model = ddm_model(drift = "conflict"),
       par = list(a = 1.2, v = 2.5, A = -0.25, tau = 0.05, alpha = 1.5),
       M = function(t) 2.5 * t + act(t, -0.25, 0.05, 1.5),
       upper = function(t) 1.2 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.6), s = 1, span = 1),
  list(what = "linear collapse, negative drift",
       model = ddm_model(bound = "linear"),
       par = list(a = 0.14, v = -0.1, collapse = 0.05),
       M = function(t) -0.1 * t,
       upper = function(t) 0.14 - 0.05 * t, lower = function(t) 0.05 * t,
       start = list(kind = "point", z = 0.07), s = 0.1, span = 1.2),
  list(what = "Weibull collapse, beta start",
       model = ddm_model(bound = "weibull", start = "beta"),
       par = list(a = 0.12, v = 0.15, collapse = 0.6, lambda = 0.3,
                  kappa = 2, zshape = 4),
       M = function(t) 0.15 * t,
       upper = function(t) 0.06 + 0.06 * (1 - 0.6 * (1 - exp(-(t / 0.3)^2))),
       lower = function(t) 0.06 - 0.06 * (1 - 0.6 * (1 - exp(-(t / 0.3)^2))),
       start = list(kind = "beta", shape1 = 4, shape2 = 4), s = 0.1,
       span = 1, n = 120L),
  list(what = "hyperbolic collapse, one per boundary, uniform start",
       model = ddm_model(bound = bound_hyperbolic(symmetric = FALSE),
                         start = "uniform"),
       par = list(a = 0.12, v = 0.05, collapse_upper = 0.5,
                  collapse_lower = 0.2, lambda = 0.2, z = 0.05, sz = 0.03),
       M = function(t) 0.05 * t,
       upper = function(t) 0.06 + 0.06 * (1 - 0.5 * t / (t + 0.2)),
       lower = function(t) 0.06 - 0.06 * (1 - 0.2 * t / (t + 0.2)),
       start = list(kind = "uniform", z = 0.05, sz = 0.03), s = 0.1,
       span = 1.2),
  list(what = "exponential ramp of the drift",
       model = ddm_model(drift = "exponential"),
       par = list(a = 0.12, v = 0.4, vtau = 0.15),
       M = function(t) 0.4 * (t - 0.15 * (1 - exp(-t / 0.15))),
       upper = function(t) 0.12 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.06), s = 0.1, span = 1),
  list(what = "linear drift falling through 0",
       model = ddm_model(drift = "linear"),
       par = list(a = 0.12, v = 0.2, vslope = -0.5),
       M = function(t) 0.2 * t - 0.25 * t^2,
       upper = function(t) 0.12 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.06), s = 0.1, span = 1.2),
  # A step makes a cusp of the density just after it (g(t) - g(0.15) ~
  # sqrt(t - 0.15)), where the solve converges as sqrt(h): it is asked for
  # 1e-2 only (at 1e-4 it stops, below).
  list(what = "a step of the drift at 0.15", tol = 1e-2,
       model = ddm_model(drift = drift_step(0.15)),
       par = list(a = 0.12, v = -0.05, v2 = 0.35),
       M = function(t) -0.05 * pmin(t, 0.15) + 0.35 * pmax(t - 0.15, 0),
       upper = function(t) 0.12 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.06), s = 0.1, span = 1),
  list(what = "a user's drift function (integrated by the package's rule)",
       model = ddm_model(drift = drift_function(
         function(t, par) par$v * (1 + sin(2 * pi * t / par$period)),
         c("v", "period"))),
       par = list(a = 0.12, v = 0.15, period = 0.4),
       M = function(t) 0.15 * (t + 0.4 / (2 * pi) * (1 - cos(2 * pi * t / 0.4))),
       upper = function(t) 0.12 + 0 * t, lower = function(t) 0 * t,
       start = list(kind = "point", z = 0.06), s = 0.1, span = 1))

# The oracle on 80 intervals (160 for the sharp early rise of the
# congruent conflict model, where 80 leave 1.6e-4 of the peak; 120 for
# the beta start, where 80 leave 1.9e-5).
oracle_of <- function(cs)
  oracle_densities(cs$M, cs$upper, cs$lower, cs$start, cs$s, cs$span,
                   n = if (is.null(cs$n)) 80L else cs$n)

model_at <- function(cs, t, resp, tol, ...)
  do.call(dmodel, c(list(t, resp, cs$model), cs$par,
                    list(Ter = 0, s = cs$s, tol = tol, ...)))

test_that("time-varying models agree with the forward equation's solution within tol", {
  for (cs in oracle_cases) {
    tol <- if (is.null(cs$tol)) 1e-4 else cs$tol
    o <- oracle_of(cs)
    peak <- max(o$upper, o$lower)
    k <- unique(round(seq(2, length(o$t), length.out = 60)))
    for (resp in c("upper", "lower")) {
      d <- model_at(cs, o$t[k], resp, tol)
      expect_lt(max(abs(d - o[[resp]][k])) / peak, tol + 2e-5,
                label = paste(cs$what, resp))
    }
  }
})

test_that("time-varying models agree with themselves at half the tolerance", {
  tol <- 1e-4
  for (cs in oracle_cases[c(2, 3, 4)]) {
    tt <- seq(0.02, cs$span, length.out = 40)
    for (resp in c("upper", "lower")) {
      d1 <- model_at(cs, tt, resp, tol)
      d2 <- model_at(cs, tt, resp, tol / 2)
      peak <- max(model_at(cs, tt, "upper", tol / 2),
                  model_at(cs, tt, "lower", tol / 2))
      expect_lt(max(abs(d1 - d2)) / peak, 1.5 * tol,
                label = paste(cs$what, resp))
    }
  }
})

test_that("a normal non-decision time convolves the decision-time density", {
  cs <- oracle_cases[[1L]]
  o <- oracle_of(cs)
  m <- ddm_model(drift = "conflict", nondecision = "normal")
  tt <- seq(0.3, 1.1, by = 0.05)
  peak <- max(o$upper, o$lower)
  for (resp in c("upper", "lower")) {
    d <- do.call(dmodel, c(list(tt, resp, m), cs$par,
                           list(Ter = 0.3, sTer = 0.04, s = cs$s)))
    e <- oracle_convolve(o$t, o[[resp]], tt, "normal", 0.3, 0.04)
    expect_lt(max(abs(d - e)) / peak, 1e-4 + 2e-5, label = resp)
  }
})

test_that("a tolerance the solve cannot reach stops with a message naming it", {
  cs <- oracle_cases[[8L]]
  expect_error(model_at(cs, 0.3, "upper", 1e-4),
               "the densities did not reach 'tol' = 1e-04: the estimated error is .* at the finest step")
})
