# Reference values of the drift-diffusion model: the defective density of
# response time and response, the joint distribution function and the
# response probability, each by two independent routes.
#
#   Route A: adaptive integrate() throughout. The drift average of the
#     first-passage density is taken in closed form, the start average and
#     the non-decision average by nested integrate(); the distribution
#     function integrates that density over decision time; the response
#     probability integrates the absorption probability over drift and start.
#   Route B: composite Gauss-Legendre rules (12 to 20 points a panel) over
#     drift, start and non-decision time, applied to the fixed-parameter
#     closed forms: the density series, the distribution function series
#     (small time: images with normal distribution functions; large time:
#     eigenfunction series) and the absorption probability. With
#     non-decision variability the density is the difference of two
#     decision-time distribution functions over the window width.
#
# The routes switch between the small- and large-time density series at
# different points (t/a^2 = 1 and 0.5), where both series agree to 1e-13.
#
# Everything is evaluated for the lower boundary with s = 1: a, v, z, eta,
# sz are divided by s (times are unchanged), and the upper boundary is the
# lower boundary of the mirrored process (v -> -v, z -> a - z).
#
# Parameters are passed as a list p with a, v, z, Ter, eta, sz, st, s.

# ---------------------------------------------------------------------------
# Parameters in s = 1 units, lower boundary.
ref_lower <- function(p, response) {
  s <- if (is.null(p$s)) 0.1 else p$s
  q <- list(a = p$a / s, v = p$v / s, z = p$z / s, eta = p$eta / s,
            sz = p$sz / s, Ter = p$Ter, st = p$st)
  if (response == "upper") {
    q$v <- -q$v
    q$z <- q$a - q$z
  }
  q
}

# ---------------------------------------------------------------------------
# Fixed-parameter closed forms, lower boundary, s = 1. Vectors recycle.

# Absorption probability at 0 from start z with drift nu; written with
# expm1 so that it neither overflows for large |nu| nor loses digits near 0.
ref_p_lower <- function(nu, z, a) {
  n <- max(length(nu), length(z))
  nu <- rep_len(nu, n); z <- rep_len(z, n)
  out <- (a - z) / a
  neg <- nu < 0
  pos <- nu > 0
  out[neg] <- expm1(2 * nu[neg] * (a - z[neg])) / expm1(2 * nu[neg] * a)
  out[pos] <- exp(-2 * nu[pos] * z[pos]) *
    expm1(-2 * nu[pos] * (a - z[pos])) / expm1(-2 * nu[pos] * a)
  out
}

# phi(u, w) with fpt density f(t) = exp(-nu z - nu^2 t / 2) phi(t/a^2, w) / a^2.
# Large-time series: pi sum_k k exp(-k^2 pi^2 u / 2) sin(k pi w); terms are
# dropped once exp(-k^2 pi^2 u / 2) < exp(-45).
ref_phi_large <- function(u, w) {
  K <- ceiling(sqrt(90 / (pi^2 * min(u)))) + 3
  k <- seq_len(K)
  m <- exp(-outer(u, k^2) * pi^2 / 2) * sin(outer(w, k) * pi)
  pi * drop(m %*% k)
}
# Small-time series: (2 pi u^3)^(-1/2) sum_k (w + 2k) exp(-(w + 2k)^2 / (2u));
# images with |w + 2k| > sqrt(90 u) + 2 are below exp(-45) of the leading one.
ref_phi_small <- function(u, w) {
  K <- ceiling((sqrt(90 * max(u)) + 2) / 2) + 1
  d <- outer(w, 2 * (-K:K), "+")
  rowSums(d * exp(-d^2 / (2 * u))) / sqrt(2 * pi * u^3)
}
ref_phi <- function(u, w, switch_at) {
  n <- max(length(u), length(w))
  u <- rep_len(u, n); w <- rep_len(w, n)
  out <- numeric(n)
  sm <- u > 0 & u < switch_at
  lg <- u >= switch_at
  if (any(sm)) out[sm] <- ref_phi_small(u[sm], w[sm])
  if (any(lg)) out[lg] <- ref_phi_large(u[lg], w[lg])
  out
}

# Fixed-parameter first-passage density at 0, decision time t.
ref_f_fixed <- function(t, nu, z, a, switch_at = 0.5) {
  t <- pmax(t, 0)
  exp(-nu * z - nu^2 * t / 2) * ref_phi(t / a^2, z / a, switch_at) / a^2
}

# Fixed-parameter distribution function P(T <= t, lower), small time: each
# image at distance d = |z + 2ka| contributes the first-passage distribution
# of a drifted Brownian motion to level d,
#   exp(-nu d) Phi((nu t - d)/sqrt t) + exp(nu d) Phi(-(nu t + d)/sqrt t),
# times exp(-nu z) and the sign of z + 2ka.
ref_F_small <- function(t, nu, z, a) {
  K <- ceiling(max(abs(nu) * t + 12 * sqrt(t)) / (2 * a)) + 2
  d <- outer(z, 2 * a * (-K:K), "+")
  ad <- abs(d)
  rt <- sqrt(t)
  e1 <- -nu * z - nu * ad + pnorm((nu * t - ad) / rt, log.p = TRUE)
  e2 <- -nu * z + nu * ad + pnorm(-(nu * t + ad) / rt, log.p = TRUE)
  rowSums(sign(d) * (exp(e1) + exp(e2)))
}
# Large time: P(lower) minus the integral of the eigenfunction series from t
# to infinity, term k having rate lambda_k = nu^2/2 + k^2 pi^2 / (2 a^2).
ref_F_large <- function(t, nu, z, a) {
  K <- ceiling(sqrt(84 / (pi^2 * min(t) / a^2))) + 3
  k <- seq_len(K)
  lam <- outer(nu^2 / 2, k^2 * pi^2 / (2 * a^2), "+")
  m <- sin(outer(z / a, k) * pi) * exp(-nu * z - lam * t) / lam
  ref_p_lower(nu, z, a) - pi / a^2 * drop(m %*% k)
}
ref_F_fixed <- function(t, nu, z, a, switch_at = 0.15) {
  n <- max(length(t), length(nu), length(z))
  t <- rep_len(t, n); nu <- rep_len(nu, n); z <- rep_len(z, n)
  out <- numeric(n)
  sm <- t > 0 & t / a^2 < switch_at
  lg <- t / a^2 >= switch_at
  if (any(sm)) out[sm] <- ref_F_small(t[sm], nu[sm], z[sm], a)
  if (any(lg)) out[lg] <- ref_F_large(t[lg], nu[lg], z[lg], a)
  out
}

# ---------------------------------------------------------------------------
# Route A: integrate().

# integrate() over the pieces between breaks. A piece whose tolerance is
# below what rounding allows ("roundoff error") keeps its value: the other
# route checks it. Any other failure stops.
ref_int <- function(f, lo, hi, breaks = numeric(0), rel = 1e-12, abs = 1e-16) {
  if (!(hi > lo)) return(0)
  b <- sort(unique(c(lo, breaks[breaks > lo & breaks < hi], hi)))
  sum(vapply(seq_len(length(b) - 1), function(i) {
    r <- integrate(f, b[i], b[i + 1], rel.tol = rel, abs.tol = abs,
                   subdivisions = 2000L, stop.on.error = FALSE)
    if (r$message != "OK" && !grepl("roundoff", r$message))
      stop("integrate on [", b[i], ", ", b[i + 1], "]: ", r$message)
    r$value
  }, 0))
}

# Drift average of exp(-nu z - nu^2 t / 2) over nu ~ N(v, eta^2), closed form.
ref_drift_mean <- function(t, z, v, eta) {
  g <- 1 + eta^2 * t
  exp((eta^2 * z^2 - 2 * v * z - v^2 * t) / (2 * g)) / sqrt(g)
}
ref_fa_eta <- function(t, z, q) {
  ph <- ref_phi(t / q$a^2, z / q$a, 1)
  ifelse(ph > 0, ref_drift_mean(t, z, q$v, q$eta) * ph / q$a^2, 0)
}
# Decision-time density averaged over drift and start (vector r).
ref_a_fdec <- function(r, q) {
  if (q$sz == 0) return(ref_fa_eta(pmax(r, 0), q$z, q))
  z1 <- q$z - q$sz / 2
  z2 <- q$z + q$sz / 2
  vapply(r, function(ri) {
    if (ri <= 0) return(0)
    ref_int(function(zz) ref_fa_eta(ri, zz, q), z1, z2,
            breaks = z1 + q$sz * c(1e-4, 1e-3, 1e-2, 0.1, 0.5)) / q$sz
  }, 0)
}
ref_time_breaks <- c(1e-4, 1e-3, 1e-2, 0.03, 0.1, 0.3, 1, 3, 10)

ref_a_density1 <- function(t, q) {
  if (q$st == 0) return(ref_a_fdec(t - q$Ter, q))
  lo <- q$Ter - q$st / 2
  hi <- q$Ter + q$st / 2
  ref_int(function(r) ref_a_fdec(r, q), max(0, t - hi), t - lo,
          breaks = ref_time_breaks) / q$st
}
ref_a_prob1 <- function(q) {
  pz <- function(nu) {
    if (q$sz == 0) return(ref_p_lower(nu, q$z, q$a))
    z1 <- q$z - q$sz / 2
    vapply(nu, function(n1)
      ref_int(function(zz) ref_p_lower(n1, zz, q$a), z1, z1 + q$sz,
              breaks = z1 + q$sz * c(0.25, 0.5, 0.75)) / q$sz, 0)
  }
  if (q$eta == 0) return(pz(q$v))
  ref_int(function(nu) pz(nu) * dnorm(nu, q$v, q$eta),
          q$v - 10 * q$eta, q$v + 10 * q$eta,
          breaks = q$v + q$eta * seq(-9, 9, by = 0.5))
}
ref_a_cdf1 <- function(t, q) {
  if (t == Inf) return(ref_a_prob1(q))
  lo <- q$Ter - q$st / 2
  hi <- q$Ter + q$st / 2
  if (q$st == 0)
    return(ref_int(function(r) ref_a_fdec(r, q), 0, t - q$Ter,
                   breaks = ref_time_breaks))
  kern <- function(r) pmin(1, (t - lo - r) / q$st)
  ref_int(function(r) ref_a_fdec(r, q) * kern(r), 0, t - lo,
          breaks = c(ref_time_breaks, t - hi))
}
# Total mass of the decision-time density, for checking against P(response).
ref_a_mass <- function(q) {
  ref_int(function(r) ref_a_fdec(r, q), 0, 200, breaks = c(ref_time_breaks, 30))
}

# ---------------------------------------------------------------------------
# Route B: composite Gauss-Legendre rules.

# n-point Gauss-Legendre rule on [-1, 1] by Newton's method on the
# three-term recurrence (nodes and weights to full double precision).
ref_gl <- local({
  cache <- list()
  function(n) {
    key <- as.character(n)
    if (!is.null(cache[[key]])) return(cache[[key]])
    x <- cos(pi * (seq_len(n) - 0.25) / (n + 0.5))
    for (it in 1:100) {
      p0 <- 1; p1 <- x
      for (j in 2:n) {
        p2 <- ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
        p0 <- p1; p1 <- p2
      }
      dp <- n * (x * p1 - p0) / (x^2 - 1)
      dx <- p1 / dp
      x <- x - dx
      if (max(abs(dx)) < 1e-16) break
    }
    p0 <- 1; p1 <- x
    for (j in 2:n) {
      p2 <- ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
      p0 <- p1; p1 <- p2
    }
    dp <- n * (x * p1 - p0) / (x^2 - 1)
    r <- list(x = x, w = 2 / ((1 - x^2) * dp^2))
    cache[[key]] <<- r
    r
  }
})
# Composite rule over the panels between consecutive breaks.
ref_panels <- function(breaks, n = 20) {
  g <- ref_gl(n)
  h <- diff(breaks) / 2
  m <- (breaks[-1] + breaks[-length(breaks)]) / 2
  list(x = as.vector(outer(g$x, h) + rep(m, each = n)),
       w = as.vector(outer(g$w, h)))
}
ref_even <- function(lo, hi, width) {
  seq(lo, hi, length.out = max(1, ceiling((hi - lo) / width)) + 1)
}

# Drift nodes with weights of N(v, eta^2): +-9 eta, panels no wider than
# 2 eta or 2 pi/a (pi/a is the distance of the poles of the absorption
# probability and of the series terms from the real axis; 20 points then
# converge like 2.4^-40). Nodes whose weight is below 1e-19 are dropped:
# the integrands are bounded by 1.
ref_b_drift <- function(q) {
  if (q$eta == 0) return(list(x = q$v, w = 1))
  r <- ref_panels(ref_even(q$v - 9 * q$eta, q$v + 9 * q$eta,
                           min(2 * q$eta, 2 * pi / q$a)))
  w <- r$w * dnorm(r$x, q$v, q$eta)
  keep <- w > 1e-19
  list(x = r$x[keep], w = w[keep])
}
# Start nodes with weights of the uniform distribution, panels graded
# geometrically towards the lower end (where the density concentrates at
# short times, on the scale min(t / z1, sqrt t)) and no wider than sz/8.
ref_b_start <- function(q, t = 1, n = 20) {
  if (q$sz == 0) return(list(x = q$z, w = 1))
  z1 <- q$z - q$sz / 2
  delta <- min(q$sz / 8, 0.3 * min(t / z1, sqrt(t)))
  g <- delta * 3^(0:60)
  g <- g[g < q$sz]
  b <- sort(unique(c(0, g, ref_even(max(g, 0), q$sz, q$sz / 8))))
  r <- ref_panels(z1 + b[b <= q$sz], n)
  list(x = r$x, w = r$w / q$sz)
}
# Decision-time distribution function at u, averaged over drift and start
# (nz points a start panel).
ref_b_Fdec <- function(u, q, dr = ref_b_drift(q), nz = 20) {
  vapply(u, function(ui) {
    if (ui <= 0) return(0)
    zs <- ref_b_start(q, ui, nz)
    g <- expand.grid(i = seq_along(dr$x), j = seq_along(zs$x))
    sum(ref_F_fixed(ui, dr$x[g$i], zs$x[g$j], q$a) * dr$w[g$i] * zs$w[g$j])
  }, 0)
}
# Decision-time density at u: for each start node the drift integrand is
# proportional to a normal density, whose centre and spread place the nodes.
ref_b_fdec <- function(u, q) {
  if (u <= 0) return(0)
  zs <- ref_b_start(q, u)
  if (q$eta == 0)
    return(sum(ref_f_fixed(u, q$v, zs$x, q$a) * zs$w))
  g1 <- 1 + q$eta^2 * u
  sig <- q$eta / sqrt(g1)
  x <- ref_panels(seq(-12, 12, by = 2))
  vals <- vapply(seq_along(zs$x), function(j) {
    m <- (q$v - q$eta^2 * zs$x[j]) / g1
    nu <- m + sig * x$x
    sum(ref_f_fixed(u, nu, zs$x[j], q$a) * dnorm(nu, q$v, q$eta) * sig * x$w)
  }, 0)
  sum(vals * zs$w)
}
ref_b_density1 <- function(t, q) {
  if (q$st == 0) return(ref_b_fdec(t - q$Ter, q))
  lo <- q$Ter - q$st / 2
  hi <- q$Ter + q$st / 2
  if (t <= lo) return(0)
  F <- ref_b_Fdec(c(t - lo, t - hi), q)
  (F[1] - F[2]) / q$st
}
ref_b_prob1 <- function(q) {
  dr <- ref_b_drift(q)
  zs <- if (q$sz == 0) list(x = q$z, w = 1) else {
    r <- ref_panels(ref_even(q$z - q$sz / 2, q$z + q$sz / 2,
                             min(q$sz / 8, 0.1)))
    list(x = r$x, w = r$w / q$sz)
  }
  g <- expand.grid(i = seq_along(dr$x), j = seq_along(zs$x))
  sum(ref_p_lower(dr$x[g$i], zs$x[g$j], q$a) * dr$w[g$i] * zs$w[g$j])
}
ref_b_cdf1 <- function(t, q) {
  if (t == Inf) return(ref_b_prob1(q))
  if (q$st == 0) return(ref_b_Fdec(t - q$Ter, q))
  lo <- q$Ter - q$st / 2
  hi <- q$Ter + q$st / 2
  L <- max(0, t - hi)
  U <- t - lo
  if (U <= 0) return(0)
  # F_dec(u) is flat to all orders at u = 0: panels graded towards 0 there.
  b <- if (L < U / 10) {
    g <- c(U * 10^(-6:-1), ref_even(U / 10, U, U / 6))
    sort(unique(c(L, g[g > L])))
  } else ref_even(L, U, max((U - L) / 3, 0.05))
  r <- ref_panels(b, 12)
  dr <- ref_b_drift(q)
  sum(ref_b_Fdec(r$x, q, dr, nz = 14) * r$w) / q$st
}

# ---------------------------------------------------------------------------
# Vectorised entry points over times, one parameter set and one response.
ref_density <- function(t, p, response = "upper", route = "A") {
  q <- ref_lower(p, response)
  f <- if (route == "A") ref_a_density1 else ref_b_density1
  vapply(t, f, 0, q = q)
}
ref_cdf <- function(t, p, response = "upper", route = "A") {
  q <- ref_lower(p, response)
  f <- if (route == "A") ref_a_cdf1 else ref_b_cdf1
  vapply(t, f, 0, q = q)
}
