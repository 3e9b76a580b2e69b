# The time-varying model's compiled routines, and an independent
# computation of its first-passage densities for their tests.

tv_solve_routine <- function() velkor:::C_ddm_tv_solve
tv_values_routine <- function() velkor:::C_ddm_tv_values
tv_walk_routine <- function() velkor:::C_ddm_tv_walk

# A model on the grid t_k = k h, k = 0..N (N even, t_N >= T): the
# cumulative drift Mf(t), the boundaries up(t) and lo(t) (functions of t).
tv_grid <- function(h, T, Mf, up, lo) {
  N <- ceiling(T / h - 1e-9)
  N <- N + N %% 2
  t <- (0:N) * h
  list(h = h, t = t, M = Mf(t), upper = up(t), lower = lo(t))
}

tv_solve_at <- function(g, start, s, tol) {
  .Call(tv_solve_routine(), g$h, g$M, g$upper, g$lower, start, s, tol)
}

# The solve as the R code drives it: h halved until the estimate meets
# tol (at most `halvings` times).
tv_solve_loop <- function(h, T, Mf, up, lo, start, s, tol, halvings = 6) {
  for (i in 0:halvings) {
    g <- tv_grid(h, T, Mf, up, lo)
    r <- tv_solve_at(g, start, s, tol)
    if (r$ok) break
    h <- h / 2
  }
  r$t <- g$t
  r$h <- g$h
  r
}

# The first-passage densities of X(t) = x0 + M(t) + s W(t) at the upper
# and lower boundaries u(t), l(t), by the second-kind Volterra equations
# of Brownian motion between the boundaries A(t) = u(t) - M(t) and
# B(t) = l(t) - M(t) (the drift taken into them), with the kernel
#   Psi_S(t | y, tau) = f(S(t), t | y, tau) (S'(t) - (S(t) - y)/(t - tau)) / 2,
# f the normal transition density of s W, which vanishes as tau -> t on
# the boundary itself:
#   g_u(t) = -2 Psi_A(t | x0, 0) + 2 int_0^t [g_u Psi_A(t | A(tau), tau)
#            + g_l Psi_A(t | B(tau), tau)] dtau,
#   g_l(t) = 2 Psi_B(t | x0, 0) - 2 int_0^t [g_u Psi_B(t | A(tau), tau)
#            + g_l Psi_B(t | B(tau), tau)] dtau,
# on a uniform grid of step d by the rectangle rule at the grid times
# before t (the integrands vanish at tau = 0 and tau = t). dA, dB: the
# derivatives of A and B (u' - mu, l' - mu). Plain R, O(n^2); its accuracy
# is measured against the exact time-constant density in the tests.
tv_volterra <- function(d, T, x0, s, A, B, dA, dB) {
  n <- ceiling(T / d)
  t <- (0:n) * d
  a <- A(t); b <- B(t); da <- dA(t); db <- dB(t)
  f <- function(x, y, dt) dnorm(x - y, sd = s * sqrt(dt))
  psi <- function(k, S, dS, y, tau) {
    dt <- t[k] - tau
    f(S, y, dt) * (dS - (S - y) / dt) / 2
  }
  gu <- gl <- numeric(n + 1)
  for (k in 2:(n + 1)) {
    u0 <- -2 * psi(k, a[k], da[k], x0, 0)
    l0 <- 2 * psi(k, b[k], db[k], x0, 0)
    if (k > 2) {
      j <- 2:(k - 1)
      tau <- t[j]
      u0 <- u0 + 2 * d * sum(gu[j] * psi(k, a[k], da[k], a[j], tau) +
                               gl[j] * psi(k, a[k], da[k], b[j], tau))
      l0 <- l0 - 2 * d * sum(gu[j] * psi(k, b[k], db[k], a[j], tau) +
                               gl[j] * psi(k, b[k], db[k], b[j], tau))
    }
    gu[k] <- u0
    gl[k] <- l0
  }
  list(t = t, upper = gu, lower = gl)
}

# The Volterra densities at d and d/2 combined (their error is of first
# order in d at the boundaries' kinks and of order 3/2 elsewhere: the
# combination with weight 1 removes most of it), at the times of the
# coarser grid.
tv_volterra_fine <- function(d, T, x0, s, A, B, dA, dB) {
  r1 <- tv_volterra(d, T, x0, s, A, B, dA, dB)
  r2 <- tv_volterra(d / 2, T, x0, s, A, B, dA, dB)
  i <- seq(1, length(r2$t), by = 2)
  w <- 1 / (2^1.5 - 1)
  list(t = r1$t, upper = r2$upper[i] + w * (r2$upper[i] - r1$upper),
       lower = r2$lower[i] + w * (r2$lower[i] - r1$lower))
}

# Max abs difference of two pairs of densities at common times, relative
# to the first pair's peak.
tv_rel_error <- function(gu, gl, eu, el) {
  max(abs(gu - eu), abs(gl - el)) / max(abs(eu), abs(el))
}

# The time-constant density (Ter = 0) at times t from a beta(p, q) start
# over (0, a): the exact density averaged over the start by n-point
# Gauss-Legendre on each half of (0, 1) in u, y = (1 - cos(pi u)) / 2,
# which takes the start's power-law ends y^(p-1), (1-y)^(q-1) into smooth
# integrands.
tv_beta_average <- function(t, resp, a, v, s, p, q, n = 60) {
  j <- seq_len(n - 1); b <- j / sqrt(4 * j^2 - 1)
  J <- matrix(0, n, n); J[cbind(j, j + 1)] <- b; J[cbind(j + 1, j)] <- b
  e <- eigen(J, symmetric = TRUE)
  out <- numeric(length(t))
  for (half in 0:1) {
    u <- (e$values + 1) / 4 + half / 2
    y <- (1 - cos(pi * u)) / 2
    w <- 2 * e$vectors[1, ]^2 / 4 * dbeta(y, p, q) * pi * sin(pi * u) / 2
    for (i in seq_along(y))
      out <- out + w[i] * dddm(t, resp, a, v, y[i] * a, 0, s = s)
  }
  out
}
