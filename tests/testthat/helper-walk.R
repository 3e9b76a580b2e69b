# .C calls of the simulators, and R-level re-runs of the same walks that
# draw the same variates from R's generator one at a time.

zig <- function(v, a, z, s, Ter, n, upper = rep(99, max(n, 0)),
                lower = upper, PACKAGE = "velkor") {
  r <- .C("zigpath", as.double(v), as.double(a), as.double(z), as.double(s),
          eta2 = 0.5, sz = 0.5, as.double(Ter), st = 0.5, as.integer(n),
          status = 7L, upper = as.double(upper), lower = as.double(lower),
          NAOK = TRUE, PACKAGE = PACKAGE)
  r[c("status", "upper", "lower")]
}

zig2 <- function(v, a, z, s, eta2, sz, Ter, st, n, dt,
                 upper = rep(99, max(n, 0)), lower = upper,
                 PACKAGE = "velkor") {
  r <- .C("zigpath2", as.double(v), as.double(a), as.double(z), as.double(s),
          as.double(eta2), as.double(sz), as.double(Ter), as.double(st),
          as.integer(n), status = 7L, as.double(dt), upper = as.double(upper),
          lower = as.double(lower), NAOK = TRUE, PACKAGE = PACKAGE)
  r[c("status", "upper", "lower")]
}

# Host draws of the re-runs, one R call per host call, recorded in
# draw_log$rec while draw_log$on is TRUE.
draw_log <- new.env()
draw_log$on <- FALSE
record_draw <- function(kind, p1, p2, value) {
  if (draw_log$on)
    draw_log$rec[[length(draw_log$rec) + 1L]] <- list(kind, p1, p2, value)
  value
}
draw_u <- function(lo = 0, hi = 1) {
  record_draw("U", lo, hi, suppressWarnings(runif(1, lo, hi)))
}
draw_n <- function(mu, sd) {
  record_draw("N", mu, sd, suppressWarnings(rnorm(1, mu, sd)))
}

# The fixed-parameter walk: dt = 5e-5, one runif(1) per step, the first
# step before either test, upper test first, time 5e-5 summed once per step
# but the last, plus Ter; unused entries -1.
zig_rerun <- function(v, a, z, s, Ter, n, upper = rep(99, max(n, 0)),
                      lower = upper) {
  force(lower)
  refused <- function(code) list(status = code, upper = upper, lower = lower)
  if (!is.finite(a) || a < 0) return(refused(-1L))
  if (!isTRUE(s > 0) || s * 0.007071067811865475 == 0) return(refused(-2L))
  if (is.nan(z)) return(refused(-3L))
  sqdt <- 0.007071067811865475
  step <- s * sqdt
  p <- (1 - (sqdt * v) / s) * 0.5
  if (n <= 0) return(refused(0L))
  upper[seq_len(n)] <- -1
  lower[seq_len(n)] <- -1
  nU <- 0; nL <- 0
  for (i in seq_len(n)) {
    x <- z; t <- 0
    repeat {
      if (isTRUE(draw_u() < p)) x <- x - step else x <- x + step
      if (isTRUE(x >= a)) { nU <- nU + 1; upper[nU] <- t; break }
      if (!isTRUE(x > 0)) { nL <- nL + 1; lower[nL] <- t; break }
      t <- t + 5e-5
    }
  }
  upper[seq_len(nU)] <- upper[seq_len(nU)] + Ter
  lower[seq_len(nL)] <- lower[seq_len(nL)] + Ter
  list(status = 0L, upper = upper, lower = lower)
}

# The walk with variability: per trial rnorm(drift), runif(Ter offset),
# runif(start offset), then one runif(1) per step while 0 < x < a; time
# k dt' + Ter_k; entries past the counts as passed in.
zig2_rerun <- function(v, a, z, s, eta2, sz, Ter, st, n, dt,
                       upper = rep(99, max(n, 0)), lower = upper) {
  force(lower)
  dtp <- if (isTRUE(dt > 0)) dt else 5e-5
  r <- sqrt(dtp)
  step <- r * s
  nU <- 0; nL <- 0
  for (i in seq_len(max(n, 0))) {
    drift <- draw_n(v, suppressWarnings(sqrt(eta2)))
    Terk <- Ter + draw_u(-0.5 * st, 0.5 * st)
    x <- z + draw_u(-0.5 * sz, 0.5 * sz)
    p <- (1 - (drift * r) / s) * 0.5
    k <- 0
    while (isTRUE(x < a) && isTRUE(x > 0)) {
      k <- k + 1
      if (isTRUE(draw_u() < p)) x <- x - step else x <- x + step
    }
    time <- dtp * k + Terk
    if (isTRUE(x >= a)) { nU <- nU + 1; upper[nU] <- time }
    else { nL <- nL + 1; lower[nL] <- time }
  }
  list(status = 0L, upper = upper, lower = lower)
}

# Runs f from seed and returns its result with the generator state after.
from_seed <- function(seed, f, ...) {
  set.seed(seed)
  out <- f(...)
  list(out = out, seed = .Random.seed)
}
