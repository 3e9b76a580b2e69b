# PROVISIONAL: plain-R stand-ins for the compiled routines ddm_tv_solve,
# ddm_tv_values and ddm_tv_walk, with their arguments and results, until
# those reach the package; tv_call routes every call, so that the switch
# to the compiled routines is one line and this file is then deleted.

tv_call <- function(name, ...) tv_provisional[[name]](...)

# The decision-time densities by the integral equations of the two
# boundaries: with f(x, t | y, r) the normal density of mean
# y + M(t) - M(r) and variance s^2 (t - r), and for a boundary S
#   psi(S, t | y, r) = f(S(t), t | y, r) / 2 [D(t) - (S(t) - y - M(t) + M(r)) / (t - r)],
# D = (S - M)', the densities are
#   g_u(t) = -2 psi(U, t | x0, 0) + 2 int [g_u(r) psi(U, t | U(r), r) + g_l(r) psi(U, t | L(r), r)] dr
#   g_l(t) =  2 psi(L, t | x0, 0) - 2 int [g_u(r) psi(L, t | U(r), r) + g_l(r) psi(L, t | L(r), r)] dr,
# the start averaged over its law; the integrals by the trapezoidal rule
# (psi vanishes on the diagonal).
tv_volterra <- function(h, M, U, L, start, s) {
  N <- length(M) - 1L
  t <- (0:N) * h
  # Central differences, one-sided (the smoother side) where the central
  # stencil straddles a kink (a step of the drift).
  deriv <- function(y) {
    d <- numeric(N + 1L)
    d[2:N] <- (y[3:(N + 1L)] - y[1:(N - 1L)]) / (2 * h)
    d[1L] <- (-3 * y[1L] + 4 * y[2L] - y[3L]) / (2 * h)
    d[N + 1L] <- (3 * y[N + 1L] - 4 * y[N] + y[N - 1L]) / (2 * h)
    if (N >= 4L) {
      c2 <- c(NA, abs(diff(y, differences = 2L)), NA)
      k <- 3:(N - 1L)
      back <- c2[k - 1L]
      fwd <- c2[k + 1L]
      kink <- c2[k] > 4 * pmin(back, fwd) & c2[k] > 1e-12 * max(abs(y))
      kb <- k[kink & back <= fwd]
      kf <- k[kink & back > fwd]
      d[kb] <- (3 * y[kb] - 4 * y[kb - 1L] + y[kb - 2L]) / (2 * h)
      d[kf] <- (-3 * y[kf] + 4 * y[kf + 1L] - y[kf + 2L]) / (2 * h)
    }
    d
  }
  Du <- deriv(U - M)
  Dl <- deriv(L - M)
  i <- 2:(N + 1L)
  tt <- t[i]
  sig <- s * sqrt(tt)
  point_terms <- function(x0) {
    mu <- U[i] - x0 - M[i]
    ml <- L[i] - x0 - M[i]
    list(u = stats::dnorm(mu, 0, sig) * (mu / tt - Du[i]),
         l = stats::dnorm(ml, 0, sig) * (Dl[i] - ml / tt))
  }
  kind <- start[1L]
  if (kind == 0 || (kind == 1 && start[3L] == 0)) {
    fr <- point_terms(start[2L])
  } else if (kind == 1) {
    z <- start[2L]
    sz <- start[3L]
    term <- function(S, D, sgn) {
      m1 <- S[i] - M[i] - (z + sz / 2)
      m2 <- S[i] - M[i] - (z - sz / 2)
      sgn * (s^2 * (stats::dnorm(m1, 0, sig) - stats::dnorm(m2, 0, sig)) -
               D[i] * (stats::pnorm(m2 / sig) - stats::pnorm(m1 / sig))) / sz
    }
    fr <- list(u = term(U, Du, 1), l = term(L, Dl, -1))
  } else {
    # Panels graded towards both boundaries, where the early passages
    # start.
    half <- sort(unique(c(0.5 * 2^-(1:24), seq(0, 0.5, by = 0.025))))
    edges <- c(half, rev(1 - half[-length(half)]))
    wid <- diff(edges)
    u <- as.vector(outer(gl5_x, wid) + rep(edges[-length(edges)], each = 5L))
    wu <- as.vector(outer(gl5_w, wid)) * stats::dbeta(u, start[2L], start[3L])
    x0 <- L[1L] + (U[1L] - L[1L]) * u
    fr <- list(u = 0, l = 0)
    for (k in seq_along(x0)) {
      pt <- point_terms(x0[k])
      fr$u <- fr$u + wu[k] * pt$u
      fr$l <- fr$l + wu[k] * pt$l
    }
  }
  gu <- c(0, fr$u)
  gl <- c(0, fr$l)
  psi <- function(S, D, y, dM, dt) {
    m <- S - y - dM
    0.5 * stats::dnorm(m, 0, s * sqrt(dt)) * (D - m / dt)
  }
  for (k in 3:(N + 1L)) {
    j <- 2:(k - 1L)
    dt <- t[k] - t[j]
    dM <- M[k] - M[j]
    gu[k] <- gu[k] + 2 * h * sum(gu[j] * psi(U[k], Du[k], U[j], dM, dt) +
                                   gl[j] * psi(U[k], Du[k], L[j], dM, dt))
    gl[k] <- gl[k] - 2 * h * sum(gu[j] * psi(L[k], Dl[k], U[j], dM, dt) +
                                   gl[j] * psi(L[k], Dl[k], L[j], dM, dt))
  }
  list(upper = gu, lower = gl)
}

# Simpson's rule over the grid (N even).
tv_simpson <- function(h, g) {
  N <- length(g) - 1L
  h / 3 * (g[1L] + g[N + 1L] + 4 * sum(g[seq(2L, N, 2L)]) +
             2 * sum(g[seq(3L, N - 1L, 2L)]))
}

tv_provisional_solve <- function(h, M, upper, lower, start, s, tol) {
  if (any(upper <= lower)) {
    k <- which(upper <= lower)[1L]
    stop(sprintf("the boundaries meet at t = %s.", fmt_num((k - 1) * h)),
         call. = FALSE)
  }
  fine <- tv_volterra(h, M, upper, lower, start, s)
  odd <- seq(1L, length(M), 2L)
  coarse <- tv_volterra(2 * h, M[odd], upper[odd], lower[odd], start, s)
  peak <- max(fine$upper, fine$lower)
  err <- max(abs(fine$upper[odd] - coarse$upper),
             abs(fine$lower[odd] - coarse$lower)) / peak
  surv <- 1 - tv_simpson(h, fine$upper) - tv_simpson(h, fine$lower)
  list(upper = fine$upper, lower = fine$lower, error = err,
       survival = max(surv, 0), ok = err <= tol, nx = 0L)
}

# The piecewise cubic (Hermite, slopes from fourth-order differences) of
# a density on the grid, its integral G and the integral of G, H, at the
# grid points.
tv_hermite <- function(h, g) {
  N <- length(g) - 1L
  d <- numeric(N + 1L)
  if (N >= 4L) {
    i <- 3:(N - 1L)
    d[i] <- (g[i - 2L] - 8 * g[i - 1L] + 8 * g[i + 1L] - g[i + 2L]) / (12 * h)
    d[2L] <- (-3 * g[1L] - 10 * g[2L] + 18 * g[3L] - 6 * g[4L] + g[5L]) / (12 * h)
    d[N] <- (3 * g[N + 1L] + 10 * g[N] - 18 * g[N - 1L] + 6 * g[N - 2L] -
               g[N - 3L]) / (12 * h)
  }
  d[1L] <- (-25 * g[1L] + 48 * g[2L] - 36 * g[3L] + 16 * g[4L] - 3 * g[5L]) /
    (12 * h)
  d[N + 1L] <- (25 * g[N + 1L] - 48 * g[N] + 36 * g[N - 1L] - 16 * g[N - 2L] +
                  3 * g[N - 3L]) / (12 * h)
  a <- g[-(N + 1L)]; b <- g[-1L]; da <- d[-(N + 1L)]; db <- d[-1L]
  dG <- h * ((a + b) / 2 + h * (da - db) / 12)
  G <- c(0, cumsum(dG))
  dH <- h * G[-(N + 1L)] + h^2 * (a * 7 / 20 + h * da / 20 + b * 3 / 20 - h * db / 30)
  H <- c(0, cumsum(dH))
  list(h = h, N = N, g = g, d = d, G = G, H = H)
}

# The cubic, its integral and second integral at decision times r.
tv_hermite_at <- function(P, r, what) {
  out <- numeric(length(r))
  end <- P$N * P$h
  inside <- !is.na(r) & r >= 0 & r < end
  past <- !is.na(r) & r >= end
  out[is.na(r)] <- NA
  if (any(inside)) {
    x <- r[inside] / P$h
    k <- pmin(floor(x), P$N - 1)
    S <- x - k
    k <- k + 1
    a <- P$g[k]; b <- P$g[k + 1]; da <- P$h * P$d[k]; db <- P$h * P$d[k + 1]
    out[inside] <- switch(what,
      g = a * (2 * S^3 - 3 * S^2 + 1) + da * (S^3 - 2 * S^2 + S) +
        b * (-2 * S^3 + 3 * S^2) + db * (S^3 - S^2),
      G = P$G[k] + P$h * (a * (S^4 / 2 - S^3 + S) + da * (S^4 / 4 - 2 * S^3 / 3 + S^2 / 2) +
                           b * (-S^4 / 2 + S^3) + db * (S^4 / 4 - S^3 / 3)),
      H = P$H[k] + P$h * P$G[k] * S +
        P$h^2 * (a * (S^5 / 10 - S^4 / 4 + S^2 / 2) +
                   da * (S^5 / 20 - S^4 / 6 + S^3 / 6) +
                   b * (-S^5 / 10 + S^4 / 4) + db * (S^5 / 20 - S^4 / 12)))
  }
  if (any(past))
    out[past] <- switch(what, g = 0, G = P$G[P$N + 1L],
                        H = P$H[P$N + 1L] + P$G[P$N + 1L] * (r[past] - end))
  out
}

tv_provisional_values <- function(h, g, what, nd_kind, Ter, w, t) {
  P <- tv_hermite(h, g)
  end <- P$N * h
  reach <- if (w == 0) t - Ter else if (nd_kind == 0) t - Ter + w / 2
           else t - Ter + 8 * w
  beyond <- is.finite(t) & reach > end
  if (w == 0) {
    out <- tv_hermite_at(P, t - Ter, if (what == 0) "g" else "G")
  } else if (nd_kind == 0) {
    lo <- t - Ter - w / 2
    hi <- t - Ter + w / 2
    out <- if (what == 0) (tv_hermite_at(P, hi, "G") - tv_hermite_at(P, lo, "G")) / w
           else (tv_hermite_at(P, hi, "H") - tv_hermite_at(P, lo, "H")) / w
  } else {
    panels <- 64L
    zz <- -8 + 16 * as.vector(outer(gl5_x, 0:(panels - 1L), `+`)) / panels
    wz <- 16 * rep(gl5_w, panels) / panels * stats::dnorm(zz)
    out <- vapply(t, function(x) {
      if (is.na(x)) return(NA_real_)
      if (x == -Inf) return(0)
      if (x == Inf) return(if (what == 0) 0 else P$G[P$N + 1L])
      sum(wz * tv_hermite_at(P, x - Ter - w * zz, if (what == 0) "g" else "G"))
    }, 0)
  }
  out[!is.na(t) & t == Inf] <- if (what == 0) 0 else P$G[P$N + 1L]
  out[!is.na(t) & t == -Inf] <- 0
  if (what == 0) out[beyond] <- NA
  attr(out, "beyond") <- any(beyond)
  out
}

# The walk, all trials a step at a time: Euler steps of the drift's step
# means mu, a crossing within a step by the Brownian bridge's probability
# (at the step's middle), at its end where the step lands past a boundary
# (at the crossing of the straight lines).
tv_provisional_walk <- function(n, dt, mu, upper, lower, start, nd, s) {
  N <- length(upper) - 1L
  x <- switch(start[1L] + 1,
              rep(start[2L], n),
              start[2L] + start[3L] * (stats::runif(n) - 0.5),
              lower[1L] + (upper[1L] - lower[1L]) *
                stats::rbeta(n, start[2L], start[3L]))
  rt <- rep(NA_real_, n)
  resp <- rep(NA_real_, n)
  alive <- seq_len(n)
  sd <- s * sqrt(dt)
  for (k in seq_len(N)) {
    if (!length(alive)) break
    x0 <- x[alive]
    x1 <- x0 + mu[k] * dt + sd * stats::rnorm(length(alive))
    u0 <- upper[k] - x0; u1 <- upper[k + 1L] - x1
    l0 <- x0 - lower[k]; l1 <- x1 - lower[k + 1L]
    v <- stats::runif(length(alive))
    up_end <- u1 <= 0
    lo_end <- !up_end & l1 <= 0
    pu <- ifelse(up_end | lo_end, 0, exp(-2 * u0 * u1 / sd^2))
    pl <- ifelse(up_end | lo_end, 0, exp(-2 * l0 * l1 / sd^2))
    up_mid <- !up_end & !lo_end & v < pu
    lo_mid <- !up_end & !lo_end & !up_mid & v < pu + pl
    tk <- (k - 1) * dt
    ended <- up_end | lo_end | up_mid | lo_mid
    when <- rep(tk + dt / 2, length(alive))
    when[up_end] <- tk + dt * (u0 / (u0 - u1))[up_end]
    when[lo_end] <- tk + dt * (l0 / (l0 - l1))[lo_end]
    idx <- alive[ended]
    rt[idx] <- when[ended]
    resp[idx] <- ifelse((up_end | up_mid)[ended], 1, 2)
    x[alive] <- x1
    alive <- alive[!ended]
  }
  ndt <- if (nd[1L] == 0) nd[2L] + nd[3L] * (stats::runif(n) - 0.5)
         else nd[2L] + nd[3L] * stats::rnorm(n)
  list(rt = rt + ndt, response = resp)
}

tv_provisional <- list(ddm_tv_solve = tv_provisional_solve,
                       ddm_tv_values = tv_provisional_values,
                       ddm_tv_walk = tv_provisional_walk)
