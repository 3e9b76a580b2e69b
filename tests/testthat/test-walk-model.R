# zigpath2's samples against the distribution function they approximate.

test_that("zigpath2's choices and response times follow cdfdif", {
  # eta is a standard deviation in cdfdif, a variance (eta2) in zigpath2.
  p <- pars(a = 0.12, Ter = 0.30, eta = 0.10, z = 0.06, sz = 0.04, st = 0.10,
            v = 0.25)
  N <- 20000L
  dt <- 2e-5
  set.seed(2026)
  r <- zig2(v = p[7], a = p[1], z = p[4], s = 0.1, eta2 = p[3]^2, sz = p[5],
            Ter = p[2], st = p[6], n = N, dt = dt)
  nU <- sum(r$upper != 99)
  times <- list(lower = r$lower[seq_len(N - nU)], upper = r$upper[seq_len(nU)])

  # Discretisation: the walk stops at the first point of its lattice at or
  # beyond a boundary, on average half a step beyond each, so it behaves
  # like the model with a + step and z + step/2; its clock runs in whole
  # steps. The allowance is the change of cdfdif under both.
  step <- sqrt(dt) * 0.1
  p_walk <- p
  p_walk[1] <- p[1] + step
  p_walk[4] <- p[4] + step / 2
  t <- c(quantile(times$upper, c(0.1, 0.3, 0.5, 0.7, 0.9)),
         quantile(times$lower, c(0.25, 0.5, 0.75)), p[2] + 100)
  for (x in 0:1) {
    F <- cdf_each(t, x, p)
    emp <- vapply(t, function(ti) sum(times[[x + 1]] <= ti), 0) / N
    allowance <- abs(cdf_each(t, x, p_walk) - F) +
      abs(F - cdf_each(t - dt, x, p))
    # Monte-Carlo error of a proportion, four standard errors.
    tol <- 4 * sqrt(F * (1 - F) / N) + allowance
    expect(all(abs(emp - F) < tol),
           sprintf("x = %d: |empirical - cdfdif| = %s, tolerance %s", x,
                   paste(signif(abs(emp - F), 2), collapse = " "),
                   paste(signif(tol, 2), collapse = " ")))
  }
})
