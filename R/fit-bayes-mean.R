# The derived quantities of the Bayesian fits: the mean response time
# of the model (its expected value for posterior_epred) and the
# quadrature rule it takes over the drift.

# The mean decision time of the model without drift variability, its
# start uniform on [z - h, z + h]: from Wald's identity, (a P(upper) - z)
# / v, where the mean of P(upper) = (1 - exp(-k z)) / (1 - exp(-k a)), k
# = 2 v / s^2, over the start is exact (the mean of exp(-k z) is a
# difference of exponentials), written for v > 0 (a negative drift is the
# mirror image) so that no exponential overflows; where |k| a < 1e-4,
# which cancels, the drift-free mean (z (a - z) - h^2 / 3) / s^2.
mean_decision_time_span <- function(z, h, v, a, s) {
  neg <- v < 0
  z <- ifelse(neg, a - z, z)
  v <- abs(v)
  k <- 2 * v / s^2
  hk <- h * k
  m <- ifelse(hk < 1e-5, exp(-k * z) * (1 + hk^2 / 6),
              (exp(-k * (z - h)) - exp(-k * (z + h))) / (2 * hk))
  out <- (a * (1 - m) / -expm1(-k * a) - z) / v
  small <- k * a < 1e-4
  out[small] <- ((z * (a - z) - h^2 / 3) / s^2)[small]
  out
}

# Nodes and weights of n-point Gauss-Legendre quadrature on [-1, 1], by
# the eigenvalues of the Jacobi matrix; the weights sum to 2.
gauss_legendre <- function(n) {
  k <- seq_len(n - 1L)
  off <- k / sqrt(4 * k^2 - 1)
  J <- matrix(0, n, n)
  J[cbind(k, k + 1L)] <- off
  J[cbind(k + 1L, k)] <- off
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1L, ]^2)
}

# The mean response time of the model (both responses): Ter plus the mean
# decision time over the start (mean_decision_time_span) and the drift,
# normal with sd eta, whose mean is taken over [-9, 9] standard
# deviations by Gauss-Legendre rules of 8 nodes on equal panels. That
# mean decision time changes with the drift over about s^2 / a, so the
# panels number 6 + 6 eta a / s^2, for a relative error below 1e-7.
# st only spreads the time around Ter. Arguments are recycled; the result
# has the shape of a.
ddm_mean_rt <- function(a, v, z, Ter, eta, sz, s) {
  n <- max(length(a), length(v), length(z), length(Ter), length(eta),
           length(sz))
  a. <- rep_len(a, n); v. <- rep_len(v, n); z. <- rep_len(z, n)
  eta. <- rep_len(eta, n); h <- rep_len(sz, n) / 2
  panels <- ifelse(eta. > 0, ceiling(6 * eta. * a. / s^2) + 6, 0)
  m <- numeric(n)
  k <- panels == 0
  m[k] <- mean_decision_time_span(z.[k], h[k], v.[k], a.[k], s)
  g <- gauss_legendre(8L)
  for (P in setdiff(unique(panels), 0)) {
    k <- which(panels == P)
    edge <- seq(-9, 9, length.out = P + 1L)
    for (p in seq_len(P)) {
      x <- (edge[p] + edge[p + 1L]) / 2 + (edge[p + 1L] - edge[p]) / 2 * g$x
      w <- g$w * (edge[p + 1L] - edge[p]) / 2 * stats::dnorm(x)
      for (j in seq_along(x))
        m[k] <- m[k] + w[j] *
          mean_decision_time_span(z.[k], h[k], v.[k] + eta.[k] * x[j],
                                  a.[k], s)
    }
  }
  out <- rep_len(Ter, n) + m
  if (!is.null(dim(a))) dim(out) <- dim(a)
  out
}
