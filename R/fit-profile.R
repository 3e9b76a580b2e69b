# Wald and profile-likelihood intervals of a fit.

confint.ddm_fit <- function(object, parm, level = 0.95,
                            method = c("wald", "profile"), ...) {
  method <- match.arg(method)
  cf <- coef(object)
  if (missing(parm)) parm <- names(cf)
  if (is.numeric(parm)) parm <- names(cf)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(cf)))
    stop("'parm' must name coefficients of the fit (or give their positions).",
         call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("'level' must be a single number in (0, 1).", call. = FALSE)
  a <- (1 - level) / 2
  se <- sqrt(diag(vcov(object)))
  ci <- if (method == "wald") {
    q <- stats::qnorm(1 - a)
    # Widths are not negative, and a free contaminant share stays within
    # its bounds: the intervals are cut there.
    lo <- cf[parm] - q * se[parm]
    hi <- cf[parm] + q * se[parm]
    base <- bound_base(parm, object$layout)
    lo[base %in% ddm_widths] <- pmax(lo[base %in% ddm_widths], 0)
    if (length(object$contaminant) == 2L && "contaminant" %in% parm) {
      lo[parm == "contaminant"] <- max(lo[parm == "contaminant"], object$contaminant[1])
      hi[parm == "contaminant"] <- min(hi[parm == "contaminant"], object$contaminant[2])
    }
    cbind(lo, hi)
  } else {
    crit <- stats::qchisq(level, 1)
    t(vapply(parm, function(nm)
      c(profile_limit(object, nm, -1, crit), profile_limit(object, nm, 1, crit)),
      c(0, 0)))
  }
  dimnames(ci) <- list(parm, sprintf("%.1f %%", 100 * c(a, 1 - a)))
  ci
}

# The end, in direction dir, of the profile-likelihood interval of
# coefficient nm: where twice the drop of the log-likelihood (G^2 itself
# for "g2") from the optimum reaches crit. The profile is stepped out in
# standard errors from the estimate, each point refitted from the last,
# and its signed root solved for in the step that crosses crit. A
# parameter's bound (0 for widths, the contaminant's own bounds) is the
# end where the profile stays below crit there; a value the model cannot
# take (sz beyond 2 min(z, a - z) for every refit) counts as crossing, so
# that the end lies at the limit; -Inf or Inf, with a warning, where the
# profile stays below crit over 89 standard errors.
profile_limit <- function(object, nm, dir, crit) {
  pr <- object$profile
  j <- match(nm, pr$names)
  c0 <- object$coefficients[[nm]]
  se <- sqrt(object$vcov[nm, nm])
  if (!is.finite(se)) se <- max(abs(c0), 0.01)
  base <- bound_base(nm, object$layout)
  bound <- if (base == "contaminant") object$contaminant[(dir > 0) + 1L]
           else if (base %in% ddm_widths && dir < 0) 0
           else if (base %in% c("a", "Ter", "z") && dir < 0) 0
           else NA
  inclusive <- !(base %in% c("a", "Ter", "z"))
  scale <- if (object$method == "ml") 2 else 1
  th0 <- th <- if (is.na(j)) pr$theta else pr$theta[-j]
  hold <- pr$hold[names(pr$hold) != nm]
  D <- function(value) {
    f <- pr$objective_at(c(hold, stats::setNames(value, nm)))
    # Where the last point's refit cannot hold the value, the optimum's.
    if (f(th) >= 1e100) th <- th0
    if (f(th) >= 1e100) return(Inf)
    r <- ddm_nlminb_grad(th, f, list(eval.max = 600, iter.max = 300,
                                     rel.tol = 1e-9))
    if (r$objective >= 1e100) return(Inf)
    th <<- r$par
    max(scale * (r$objective - pr$value), 0)
  }
  prev <- c0
  d_prev <- 0
  for (k in c(1, 2, 3, 5, 8, 13, 21, 34, 55, 89)) {
    value <- c0 + dir * k * se
    at_bound <- !is.na(bound) && (value - bound) * dir >= 0
    if (at_bound) value <- if (inclusive) bound else (prev + bound) / 2
    d <- D(value)
    if (d >= crit) {
      # The signed root is nearly linear in the coefficient: solved for
      # between the last two points, their values as found on the way out.
      root <- function(v) sqrt(min(D(v), 1e10)) - sqrt(crit)
      ends <- c(prev, value)
      f_ends <- c(sqrt(d_prev), sqrt(min(d, 1e10))) - sqrt(crit)
      o <- order(ends)
      r <- tryCatch(stats::uniroot(root, ends[o], f.lower = f_ends[o[1]],
                                   f.upper = f_ends[o[2]],
                                   tol = 1e-3 * se)$root,
                    error = function(e) NA_real_)
      if (is.na(r)) # linear in the signed root between the two points
        r <- prev + (value - prev) * (0 - f_ends[1]) / (f_ends[2] - f_ends[1])
      return(r)
    }
    if (at_bound && inclusive) return(bound)
    prev <- value
    d_prev <- d
  }
  warning(sprintf("the profile of '%s' stays within the interval up to %s: that end is open.",
                  nm, format(prev, digits = 4)), call. = FALSE)
  dir * Inf
}
