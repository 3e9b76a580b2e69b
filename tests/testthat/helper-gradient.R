# An independent gradient of the log density, for the tests of the
# gradient: Richardson-extrapolated central differences of a reference
# density, and closed forms for Ter and st.
#
# The reference density is the closed-form first-passage density of
# helper-reference.R (drift averaged in closed form) integrated over the
# start range and the non-decision window by nested integrate() at relative
# tolerance 1e-12 and no absolute tolerance, each integrand scaled by its
# largest value on a few points, so that densities far below 1 (times just
# past the window's start, far tails) keep their relative accuracy.
# Parameters are lists as in helper-reference.R (a, v, z, Ter, eta, sz, st,
# s); derivatives are in those parameters, s fixed.
#
# Its slow values at the tests' points are stored in
# fixtures/gradient-reference.csv (see helper-reference-points.R).

grad_names <- c("a", "v", "z", "Ter", "eta", "sz", "st")

# integrate() at relative tolerance 1e-12 over the pieces between breaks;
# a piece that stops short of its tolerance must have an error estimate
# below 1e-12 of the whole integral (pieces where the integrand is
# negligible cannot be resolved relatively).
grad_int <- function(f, lo, hi, breaks) {
  b <- sort(unique(c(lo, breaks[breaks > lo & breaks < hi], hi)))
  r <- lapply(seq_len(length(b) - 1), function(i)
    integrate(f, b[i], b[i + 1], rel.tol = 1e-12, abs.tol = 0,
              subdivisions = 2000L, stop.on.error = FALSE))
  value <- sum(vapply(r, function(x) x$value, 0))
  for (x in r)
    if (x$message != "OK" && !(x$abs.error <= 1e-12 * abs(value)))
      stop("integrate: ", x$message)
  value
}

# Decision-time density at r > 0 (lower boundary, s = 1 parameters q).
grad_ref_g <- function(r, q) {
  if (r <= 0) return(0)
  if (q$sz == 0) return(ref_fa_eta(r, q$z, q))
  z1 <- q$z - q$sz / 2
  z2 <- q$z + q$sz / 2
  probe <- c(seq(z1, z2, length.out = 9), min(max(sqrt(r), z1), z2))
  S <- max(ref_fa_eta(r, probe, q))
  if (!(S > 1e-290)) return(0) # negligible beside any density tested
  S * grad_int(function(zz) ref_fa_eta(r, zz, q) / S, z1, z2,
                breaks = z1 + q$sz * c(1e-4, 1e-3, 1e-2, 0.1, 0.5)) / q$sz
}

# Response-time density at t (s = 1 parameters q, lower boundary).
grad_ref_p <- function(t, q) {
  if (q$st == 0) return(grad_ref_g(t - q$Ter, q))
  r1 <- max(0, t - q$Ter - q$st / 2)
  r2 <- t - q$Ter + q$st / 2
  if (r2 <= 0) return(0)
  g <- function(r) vapply(r, grad_ref_g, 0, q = q)
  S <- max(g(seq(r1, r2, length.out = 17)))
  # Decision times where g is below 1e-20 of S add nothing: the integral
  # starts where g first rises above that (bisection from r1).
  lo <- r1
  if (g(r1) < 1e-20 * S) {
    hi <- r2
    for (i in 1:40) {
      mid <- (lo + hi) / 2
      if (g(mid) < 1e-20 * S) lo <- mid else hi <- mid
    }
  }
  S * grad_int(function(r) g(r) / S, lo, r2,
                breaks = lo + (r2 - lo) * c(1e-3, 1e-2, 0.1, 0.5)) / q$st
}

grad_ref_log <- function(t, p, response) {
  log(grad_ref_p(t, ref_lower(p, response)))
}

# Richardson extrapolation of central differences of f at 0 with steps h,
# h/2 and h/4 (error O(h^6)).
richardson <- function(f, h) {
  D <- vapply(h / c(1, 2, 4), function(h) (f(h) - f(-h)) / (2 * h), 0)
  R <- (4 * D[2:3] - D[1:2]) / 3
  (16 * R[2] - R[1]) / 15
}

# The step for parameter k: a hundredth of the scale on which the density
# changes with it: for a, the distance of the start range from the upper
# boundary; for z and sz, that from the nearer boundary or, at decision
# times r shorter than it, s^2 r over the distance from the responding
# boundary (the scale of exp(-d^2/(2 s^2 r))); s for the drift and its
# spread; the decision time for Ter. The density is even in eta and sz
# (see the test of widths at 0), so that their differences may reach past
# 0 through |eta + d|, |sz + d|.
grad_step <- function(p, k, t, response) {
  zlo <- p$z - p$sz / 2
  zhi <- p$z + p$sz / 2
  room <- min(zlo, p$a - zhi)
  d <- if (response == "upper") p$a - zhi else zlo
  r <- t - (p$Ter - p$st / 2)
  start <- min(room, p$s^2 * r / d)
  1e-2 * switch(k, a = p$a - zhi, z = start, v = p$s, eta = p$s, sz = start,
                Ter = t - (p$Ter + p$st / 2))
}

# The reference gradient of the log density at t: a, v, z, eta, sz by
# differences (in the parameters of p, so that the mirror and s are
# differentiated too); Ter and st in closed form from the decision-time
# density at the window's ends (st > 0), or Ter as minus the time
# derivative (st = 0). Widths at 0 are left out (NA): their one-sided
# derivatives are tested apart.
grad_reference <- function(t, p, response) {
  s <- if (is.null(p$s)) 0.1 else p$s
  p$s <- s
  out <- setNames(rep(NA_real_, 7), grad_names)
  for (k in c("a", "v", "z", "eta", "sz")) {
    if (k %in% c("eta", "sz") && p[[k]] == 0) next
    f <- function(d) {
      q <- p
      q[[k]] <- if (k %in% c("eta", "sz")) abs(q[[k]] + d) else q[[k]] + d
      grad_ref_log(t, q, response)
    }
    out[[k]] <- richardson(f, grad_step(p, k, t, response))
  }
  q <- ref_lower(p, response)
  if (p$st == 0) {
    f <- function(d) log(grad_ref_g(t - p$Ter + d, q))
    out[["Ter"]] <- -richardson(f, grad_step(p, "Ter", t, response))
  } else {
    lo <- p$Ter - p$st / 2
    hi <- p$Ter + p$st / 2
    P <- grad_ref_p(t, q)
    g2 <- grad_ref_g(t - lo, q)
    g1 <- if (t > hi) grad_ref_g(t - hi, q) else 0
    out[["Ter"]] <- (g1 - g2) / (p$st * P)
    out[["st"]] <- (g2 + g1) / (2 * p$st * P) - 1 / p$st
  }
  out
}

# The gradient of velkor at t, one row: of a single time (with st > 0,
# integrated directly), or with table = TRUE of the time asked 16 times
# (with st > 0, read from the time table and its slopes where the value
# is).
grad_velkor <- function(t, p, response, table = FALSE) {
  s <- if (is.null(p$s)) 0.1 else p$s
  g <- attr(dddm(rep(t, if (table) 16 else 1), response, a = p$a, v = p$v,
                 z = p$z, Ter = p$Ter, eta = p$eta, sz = p$sz, st = p$st,
                 s = s, log = TRUE, gradient = TRUE), "gradient")
  g[1, ]
}
