# The time-constant model through ddm_model (constant drift and
# boundaries, a point start, uniform non-decision time) against dddm,
# pddm and qddm.

constant_cases <- data.frame(
  what = c("positive drift", "negative drift, upper the minority",
           "near chance", "near-perfect accuracy", "s = 1, positive drift",
           "s = 1, negative drift, start near the lower boundary"),
  a = c(0.12, 0.1, 0.12, 0.16, 1.2, 1),
  v = c(0.25, -0.2, 0.01, 0.5, 2, -1.5),
  z = c(0.06, 0.06, 0.06, 0.08, 0.5, 0.3),
  Ter = c(0.3, 0.25, 0.3, 0.2, 0.3, 0.35),
  st = c(0, 0.1, 0.05, 0, 0.1, 0.2),
  s = c(0.1, 0.1, 0.1, 0.1, 1, 1))

# The peak of the decision-time densities of both boundaries.
decision_peak <- function(cs) {
  tt <- seq(0.001, 3, by = 0.001)
  max(with(cs, c(dddm(tt, "upper", a = a, v = v, z = z, Ter = 0, s = s),
                 dddm(tt, "lower", a = a, v = v, z = z, Ter = 0, s = s))))
}

for (tol in c(1e-4, 1e-6)) {
  test_that(sprintf("the time-constant model agrees with dddm, pddm and qddm within tol = %g", tol), {
    m <- ddm_model()
    for (i in seq_len(nrow(constant_cases))) {
      cs <- constant_cases[i, ]
      ref <- function(f, x, resp, ...)
        f(x, resp, a = cs$a, v = cs$v, z = cs$z, Ter = cs$Ter, st = cs$st,
          s = cs$s, ...)
      mod <- function(f, x, resp)
        f(x, resp, m, a = cs$a, v = cs$v, z = cs$z, Ter = cs$Ter,
          st = cs$st, s = cs$s, tol = tol)
      peak <- decision_peak(cs)
      resp <- rep(c("upper", "lower"), each = 9)
      P <- ref(pddm, Inf, c("upper", "lower"))
      pr <- c(0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.98)
      q <- c(ref(qddm, pr * P[1], "upper"), ref(qddm, pr * P[2], "lower"))
      tt <- c(q[1:7], cs$Ter + 0.01, max(q) + 0.5,
              q[8:14], cs$Ter + 0.01, max(q) + 0.5)
      d <- mod(dmodel, tt, resp)
      expect_lt(max(abs(d - ref(dddm, tt, resp))) / peak, tol,
                label = cs$what)
      p <- mod(pmodel, c(tt, Inf, Inf), c(resp, "upper", "lower"))
      expect_lt(max(abs(p - ref(pddm, c(tt, Inf, Inf),
                                c(resp, "upper", "lower")))), tol,
                label = paste(cs$what, "cdf"))
      target <- rep(c(0.1, 0.5, 0.9), 2) * rep(P, each = 3)
      side <- rep(c("upper", "lower"), each = 3)
      back <- ref(pddm, mod(qmodel, target, side), side)
      expect_lt(max(abs(back - target)), tol,
                label = paste(cs$what, "quantiles"))
    }
  })
}
