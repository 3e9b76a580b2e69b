# An independent value of the distribution function: a direct numerical
# convolution of the first-passage distribution with the three variability
# distributions.
#
# Drift ~ Normal(v, eta) by a 40-point Gauss-Hermite rule and start ~
# Uniform(z - sz/2, z + sz/2) by a 20-point Gauss-Legendre rule, both
# computed here by Golub-Welsch; non-decision time ~ Uniform(lo, hi) by
# adaptive integrate() over the decision time r. The decision-time
# distribution G(r) at the lower boundary is summed from its large-time
# series to full convergence at every r. The upper boundary is the lower
# boundary of the mirrored walk (start a - z, drift -v).

golub_welsch <- function(b, mu0) {
  n <- length(b) + 1
  J <- matrix(0, n, n)
  i <- seq_along(b)
  J[cbind(i, i + 1)] <- b
  J[cbind(i + 1, i)] <- b
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = mu0 * e$vectors[1, ]^2)
}
# Probabilists' Hermite: weights sum to 1 over N(0, 1).
gh_rule <- golub_welsch(sqrt(1:39), 1)
# The ten-point rule of cdfdif itself, on N(0, 1), to tell the error of
# that rule from the rest.
gh10_rule <- local({
  h <- c(0.3429013272237, 1.03661082978951, 1.75668364929988,
         2.53273167423279, 3.43615911883774)
  g <- c(0.6108626337353, 0.2401386110823, 0.03387439445548,
         0.00134364574678, 7.64043286e-06)
  list(x = sqrt(2) * c(-h, h), w = c(g, g) / sqrt(pi))
})
# Legendre on [-1, 1]: weights sum to 2.
gl_rule <- golub_welsch((1:19) / sqrt(4 * (1:19)^2 - 1), 2)

oracle_s2 <- 0.01

# P(absorbed at 0) and G(r) for drift v and start w (vectors of equal
# length), boundary a; r a scalar.
p_lower_oracle <- function(v, w, a) {
  e <- exp(-2 * v * a / oracle_s2)
  ifelse(abs(v) < 1e-12, (a - w) / a,
         (e - exp(-2 * v * w / oracle_s2)) / (e - 1))
}

G_lower <- function(r, v, w, a) {
  P <- p_lower_oracle(v, w, a)
  # Hitting 0 by time r from w >= d needs |W| > d/(s sqrt(r)) standard
  # deviations; below 12 of them the probability is under 1e-30.
  d <- min(w)
  if (d / (0.1 * sqrt(r)) > 12) return(numeric(length(v)))
  K <- ceiling(sqrt(2 * 80 * a^2 / (pi^2 * oracle_s2 * r))) + 10
  k <- seq_len(K)
  O <- outer(v^2 / oracle_s2, k^2 * pi^2 * oracle_s2 / a^2, "+")
  terms <- sweep(2 * sin(outer(w, k * pi / a)), 2, k, "*") * exp(-O * r / 2) / O
  P - pi * oracle_s2 / a^2 * exp(-v * w / oracle_s2) * rowSums(terms)
}

cdf_oracle <- function(t, x, par, drift_rule = gh_rule) {
  a <- par[1]; Ter <- par[2]; eta <- par[3]; z <- par[4]; sz <- par[5]
  st <- par[6]; v <- par[7]
  if (x == 1) { v <- -v; z <- a - z }
  vn <- v + eta * drift_rule$x
  wn <- z + sz / 2 * gl_rule$x
  grid <- expand.grid(i = seq_along(vn), j = seq_along(wn))
  wt <- drift_rule$w[grid$i] * gl_rule$w[grid$j] / 2
  EG <- function(r) {
    vapply(r, function(r1) sum(wt * G_lower(r1, vn[grid$i], wn[grid$j], a)), 0)
  }
  if (st == 0) return(if (t > Ter) EG(t - Ter) else 0)
  lo <- Ter - st / 2; hi <- Ter + st / 2
  upper <- t - lo
  lower <- max(0, t - hi)
  if (upper <= 0) return(0)
  integrate(EG, lower, upper, rel.tol = 1e-12, abs.tol = 1e-15,
            subdivisions = 500)$value / st
}
