# Quantiles of the defective distribution function: the time t at which
# P(T <= t, response) = p, found by root finding on pddm. Probabilities at
# or above the boundary probability are never reached and give NA.
qddm <- function(p, response = "upper", a, v, z = a / 2, Ter, eta = 0,
                 sz = 0, st = 0, tol = 1e-10) {
  if (!is.numeric(p))
    stop("'p' must be numeric.", call. = FALSE)
  par <- cdf_par(check_model(a, v, z, Ter, eta, sz, st))
  check_number(tol, "tol", 0, lower_open = TRUE)
  x <- response_selector(response)
  n <- max(length(p), length(x))
  if (length(p) == 0L) return(numeric(0))
  pp <- rep_len(as.double(p), n)
  xx <- rep_len(x, n)
  lo <- Ter - st / 2
  # Boundary probabilities of the responses asked for, by selector + 1.
  limit <- c(NA_real_, NA_real_)
  for (sel in unique(xx)) limit[sel + 1] <- cdf_at(Inf, sel, par)
  if (any(pp < 0 | pp > 1, na.rm = TRUE))
    warning("probabilities outside [0, 1] give NaN.", call. = FALSE)

  out <- vapply(seq_len(n), function(i) {
    q <- pp[i]
    sel <- xx[i]
    if (is.na(q)) return(NA_real_)
    if (q < 0 || q > 1) return(NaN)
    if (q == 0) return(lo)
    if (q >= limit[sel + 1]) return(NA_real_)
    # Bracket the root: widen past the window until the value exceeds q.
    hi <- Ter + st / 2 + 1
    while (cdf_at(hi, sel, par) < q) {
      hi <- 2 * hi
      if (hi > 1e6) return(NA_real_)
    }
    stats::uniroot(function(t) cdf_at(t, sel, par) - q, c(lo, hi),
                   f.lower = -q, tol = tol)$root
  }, 0)
  if (length(p) == n) attributes(out) <- attributes(p)
  out
}
