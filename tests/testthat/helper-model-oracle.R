# An independent solution of the time-varying diffusion model for the
# tests: its forward equation on the interval between the boundaries,
# mapped onto y in [0, 1] (x = l(t) + y w(t), w = u - l),
#   q_t = -(b q)_y + D q_yy,  b = (mu - l' - y w') / w,  D = s^2 / (2 w^2),
# absorbing at y = 0 and 1, by explicit steps of conservative central
# differences on n intervals with dt = lambda dy^2 / max(2 D). The
# densities of decision times are the fluxes D |q_y| at y = 1 and 0 (second
# order one-sided differences). The error is O(dy^2) in space and time
# together (dt is proportional to dy^2), so the solves on n and 2n
# intervals combine as (4 g_2n - g_n) / 3.
#
# The model is given by its own functions here: M(t) the integral of the
# drift (the step's increment is the step's drift, exact for steps and
# singular drifts), upper(t), lower(t); the boundaries' slopes by central
# differences of them. start: list(kind = "point", z), ("uniform", z, sz)
# or ("beta", shape1, shape2). Returns the decision-time densities at the
# times k dt_n up to span, where dt_n is the coarse solve's step.

oracle_solve <- function(M, upper, lower, start, s, span, n, lambda) {
  dy <- 1 / n
  y <- (0:n) * dy
  tt <- seq(0, span, length.out = 2001L)
  wmin <- min(upper(tt) - lower(tt))
  dt <- lambda * dy^2 * wmin^2 / s^2
  l0 <- lower(0); w0 <- upper(0) - l0
  q <- switch(start$kind,
    point = {
      # The free normal density at t0, when the boundaries are 6 standard
      # deviations from its mean (what they would have absorbed is below
      # 1e-9).
      room <- function(t) min(start$z + M(t) - lower(t),
                              upper(t) - start$z - M(t))
      t0 <- (room(0) / (6 * s))^2
      while (room(t0) < 6 * s * sqrt(t0)) t0 <- 0.8 * t0
      lt <- lower(t0); wt <- upper(t0) - lt
      wt * stats::dnorm(lt + y * wt, start$z + M(t0), s * sqrt(t0))
    },
    uniform = {
      lo <- (start$z - start$sz / 2 - l0) / w0
      hi <- (start$z + start$sz / 2 - l0) / w0
      cell <- pmax(0, pmin(y + dy / 2, hi) - pmax(y - dy / 2, lo))
      cell / (hi - lo) / dy
    },
    beta = {
      cdf <- stats::pbeta(pmin(pmax(c(y - dy / 2, 1 + dy / 2), 0), 1),
                          start$shape1, start$shape2)
      diff(cdf) / dy
    })
  q[c(1L, n + 1L)] <- 0
  if (start$kind != "point") t0 <- 0
  steps <- ceiling((span - t0) / dt)
  gu <- gl <- numeric(steps + 1L)
  # The steps' coefficients, all at once: drift as the step's increment of
  # M, boundaries and their slopes at the step's middle, D at its end.
  te <- t0 + (0:steps) * dt
  tm <- te[-1L] - dt / 2
  mu <- diff(M(te)) / dt
  d <- 1e-7
  l <- lower(tm); w <- upper(tm) - l
  dl <- (lower(tm + d) - lower(tm - d)) / (2 * d)
  dw <- (upper(tm + d) - upper(tm - d)) / (2 * d) - dl
  c1 <- (mu - dl) / w
  c2 <- dw / w
  Dm <- s^2 / (2 * w^2)
  De <- s^2 / (2 * (upper(te[-1L]) - lower(te[-1L]))^2) / (12 * dy)
  inner <- 2:n
  ym <- y
  r <- dt / dy
  for (k in seq_len(steps)) {
    bq <- (c1[k] - ym * c2[k]) * q
    flux <- (bq[-1L] + bq[-(n + 1L)]) / 2 - Dm[k] * diff(q) / dy
    q[inner] <- q[inner] - r * diff(flux)
    gu[k + 1L] <- De[k] * (48 * q[n] - 36 * q[n - 1L] + 16 * q[n - 2L] -
                             3 * q[n - 3L])
    gl[k + 1L] <- De[k] * (48 * q[2L] - 36 * q[3L] + 16 * q[4L] -
                             3 * q[5L])
  }
  list(t = t0 + (0:steps) * dt, upper = gu, lower = gl, dt = dt)
}

# On the time-constant model (dddm) the combination at n = 80, lambda =
# 0.8 is within 2e-5 of the peak density.
oracle_densities <- function(M, upper, lower, start, s, span, n = 80L,
                             lambda = 0.8) {
  coarse <- oracle_solve(M, upper, lower, start, s, span, n, lambda)
  fine <- oracle_solve(M, upper, lower, start, s, span, 2L * n, lambda)
  k <- seq(1L, length(fine$t), 4L)
  m <- min(length(k), length(coarse$t))
  k <- k[seq_len(m)]
  list(t = coarse$t[seq_len(m)],
       upper = (4 * fine$upper[k] - coarse$upper[seq_len(m)]) / 3,
       lower = (4 * fine$lower[k] - coarse$lower[seq_len(m)]) / 3)
}

# The oracle's response-time density: its decision-time density g on the
# times tg convolved with a non-decision time, uniform on Ter +- st/2 or
# normal(Ter, sTer), by the trapezoidal rule on its grid.
oracle_convolve <- function(tg, g, t, nd = c("uniform", "normal"), Ter,
                            w) {
  nd <- match.arg(nd)
  dt <- tg[2L] - tg[1L]
  vapply(t, function(x) {
    f <- if (nd == "uniform")
      ifelse(abs(x - tg - Ter) <= w / 2, 1 / w, 0)
    else stats::dnorm(x - tg, Ter, w)
    sum(g * f) * dt
  }, 0)
}
