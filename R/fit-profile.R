# Wald and profile-likelihood intervals of a fit.

# The coefficients parm of confint (names or positions of cf; all of
# them when NULL), checked with level, for every fit's method.
confint_parm <- function(cf, parm, level) {
  if (is.null(parm)) parm <- names(cf)
  if (is.numeric(parm)) parm <- names(cf)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(cf)))
    stop("'parm' must name coefficients of the fit (or give their positions).",
         call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("'level' must be a single number in (0, 1).", call. = FALSE)
  parm
}

# Without method, coefficients whose Wald intervals would mislead
# (object$unreliable) get profile intervals and the others Wald's; where
# the fit is no maximum, no profile can be formed and a warning says so.
confint.ddm_fit <- function(object, parm, level = 0.95,
                            method = c("wald", "profile"), ...) {
  auto <- missing(method)
  method <- match.arg(method)
  cf <- coef(object)
  parm <- confint_parm(cf, if (!missing(parm)) parm, level)
  a <- (1 - level) / 2
  se <- sqrt(diag(vcov(object)))
  wald <- function(parm) {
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
  }
  profile <- function(parm) {
    crit <- stats::qchisq(level, 1)
    t(vapply(parm, function(nm) {
      H <- profile_curvature(object, nm)
      c(profile_limit(object, nm, -1, crit, H),
        profile_limit(object, nm, 1, crit, H))
    }, c(0, 0)))
  }
  flagged <- if (auto) intersect(parm, object$unreliable) else character(0)
  if (length(flagged) && !isTRUE(object$converged)) {
    warning(sprintf("Wald intervals of %s are unreliable, and the fit did not converge (%s), so no profile interval can be formed either.",
                    paste(flagged, collapse = ", "), object$message),
            call. = FALSE)
    flagged <- character(0)
  }
  # Where a width is held at its limit the likelihood has cusps in the
  # others (ddm_window_scan), on which a profile's local refits can stop
  # below the profile: their intervals can come out too narrow.
  prof <- if (method == "profile") parm else flagged
  if (length(prof) && length(intersect(object$at_upper, c(object$layout$sz$names,
                                                          object$layout$st$names))))
    warning(sprintf("%s at its limit, where the likelihood has cusps: the profile's refits of %s may stop short of the profile and its intervals come out too narrow; fits with the value held at an end (fit_ddm(fixed = )) check them.",
                    paste(object$at_upper, collapse = ", "),
                    paste(prof, collapse = ", ")), call. = FALSE)
  ci <- if (method == "wald") wald(parm) else profile(parm)
  if (length(flagged) && method == "wald") {
    ci[match(flagged, parm), ] <- profile(flagged)
    message(sprintf("profile intervals for %s (their Wald intervals would mislead), Wald intervals for the others",
                    paste(flagged, collapse = ", ")))
  }
  dimnames(ci) <- list(parm, sprintf("%.1f %%", 100 * c(a, 1 - a)))
  ci
}

# The end, in direction dir, of the profile-likelihood interval of
# coefficient nm: where twice the drop of the log-likelihood (G^2 itself
# for "g2") from the optimum reaches crit. Each point of the profile is a
# refit with the value held from the optimum of the nearest point
# refitted before (the fit's where the value cannot be held there), its
# steps scaled by the curvature H at the fit's optimum (ddm_scaled,
# profile_curvature). The signed root sqrt(D) of the profile is nearly
# linear in the coefficient: from a
# first point one standard error out, each next point is where the
# secant through the last two points meets sqrt(crit), 3% beyond it so
# that it brackets the end, and at least 1.25 and at most 1.7 times as
# far out as the last (up to profile_se_max standard errors); in the
# bracket the end is solved for by regula falsi (Illinois), to
# profile_tol_se standard errors. A
# parameter's bound (0 for widths, the contaminant's own bounds) is the
# end where the profile stays below crit there; a value the model cannot
# take (sz beyond 2 min(z, a - z) for every refit) counts as crossing, so
# that the end lies at the limit (found by bisection); -Inf or Inf, with a
# warning, where the profile stays below crit over profile_se_max
# standard errors.
profile_limit <- function(object, nm, dir, crit, H = NULL) {
  c0 <- object$coefficients[[nm]]
  se <- sqrt(object$vcov[nm, nm])
  if (!is.finite(se)) se <- max(abs(c0), 0.01)
  base <- bound_base(nm, object$layout)
  bound <- if (base == "contaminant") object$contaminant[(dir > 0) + 1L]
           else if (base %in% ddm_widths && dir < 0) 0
           else if (base %in% c("a", "Ter", "z") && dir < 0) 0
           else NA
  inclusive <- !(base %in% c("a", "Ter", "z"))
  pts <- list(at = c0, opt = list(profile_start(object, nm)))
  D <- profile_refits(object, nm, H)
  q <- sqrt(crit)
  root_of <- function(d) sqrt(min(d, 1e10)) - q
  g <- function(value, pts) {
    r <- D(value, pts)
    list(value = root_of(r$d), carry = r$pts)
  }
  prev <- c0
  f_prev <- -q
  k <- 1
  repeat {
    value <- c0 + dir * k * se
    at_bound <- !is.na(bound) && (value - bound) * dir >= 0
    if (at_bound) value <- if (inclusive) bound else (prev + bound) / 2
    r <- g(value, pts)
    pts <- r$carry
    f_val <- r$value
    if (f_val >= 0)
      return(profile_root(g, prev, value, f_prev, f_val, profile_tol_se * se,
                          pts))
    if (at_bound && inclusive) return(bound)
    if (k >= profile_se_max) break
    k_cur <- abs(value - c0) / se
    k_sec <- if (f_val > f_prev)
               k_cur + (k_cur - abs(prev - c0) / se) * (0 - f_val) / (f_val - f_prev)
             else Inf
    k <- min(max(profile_overshoot * k_sec, profile_step_min * k_cur),
             profile_step_max * k_cur + 1, profile_se_max)
    prev <- value
    f_prev <- f_val
  }
  warning(sprintf("the profile of '%s' stays within the interval up to %s: that end is open.",
                  nm, format(prev, digits = 4)), call. = FALSE)
  dir * Inf
}

# The root of the increasing-through-0 function g between x0 (g = g0 < 0)
# and x1 (g = g1 >= 0), by regula falsi with the Illinois rule (the end
# kept twice in a row has its value halved), bisecting while an end's
# value is capped (|g| >= 1e4 as found: the model cannot take the value
# there, or the profile is far past the end); to within tol, once two
# successive estimates agree within tol or the bracket is that narrow.
# With carry, g(x, carry) returns list(value, carry), the state its calls
# pass on to the next.
profile_root <- function(g, x0, x1, g0, g1, tol, carry = NULL) {
  with_carry <- !is.null(carry)
  kept <- 0L
  last <- NA_real_
  # Whether an end's value is capped (as found, before any halving).
  capped <- function(v) abs(v) >= 1e4
  cap0 <- capped(g0)
  cap1 <- capped(g1)
  for (i in seq_len(100L)) {
    x <- if (cap0 || cap1) (x0 + x1) / 2
         else x1 - g1 * (x1 - x0) / (g1 - g0)
    if (abs(x1 - x0) < tol || (!is.na(last) && abs(x - last) < tol))
      return(x)
    last <- x
    gx <- if (with_carry) {
      r <- g(x, carry)
      carry <- r$carry
      r$value
    } else g(x)
    if (gx >= 0) {
      x1 <- x
      g1 <- gx
      cap1 <- capped(gx)
      if (kept == -1L) g0 <- g0 / 2
      kept <- -1L
    } else {
      x0 <- x
      g0 <- gx
      cap0 <- capped(gx)
      if (kept == 1L) g1 <- g1 / 2
      kept <- 1L
    }
  }
  x
}

# The Hessian of the objective with coefficient nm held at its estimate,
# at the optimum of the rest (ddm_hessian; NULL where it cannot be
# computed or is not positive definite): the refits of its profile take
# their steps in the scales it gives (ddm_scaled).
profile_curvature <- function(object, nm) {
  pr <- object$profile
  j <- match(nm, pr$names)
  th0 <- if (is.na(j)) pr$theta else pr$theta[-j]
  if (!length(th0)) return(NULL)
  f <- fit_objective_at(object)(c(pr$hold[names(pr$hold) != nm],
                         stats::setNames(object$coefficients[[nm]], nm)))
  ddm_hessian(f, th0, pmax(curvature_step * abs(th0), curvature_step_min),
              "gradient", positive = TRUE)
}

# optimise (of theta and f) taking its steps in u = R (theta - x), R the
# Cholesky factor of H (ddm_hessian at x): a quasi-Newton search starts
# as though it knew the curvature there (a refit's first steps are then
# nearly Newton's, where from theta's own scales they crawl along the
# valleys of correlated parameters). optimise itself without H.
ddm_scaled <- function(H, x, optimise) {
  if (is.null(H)) return(optimise)
  R <- chol(H)
  function(theta, f) {
    fu <- function(u, ...) {
      v <- f(x + backsolve(R, u), ...)
      g <- attr(v, "gradient")
      if (is.null(g)) v
      else structure(as.vector(v), gradient = backsolve(R, g, transpose = TRUE))
    }
    r <- optimise(as.vector(R %*% (theta - x)), fu)
    if (!is.null(r$par)) r$par <- x + backsolve(R, r$par)
    r
  }
}

# The search's coordinates of the fit's optimum without that of
# coefficient nm: where the refits of its profile start.
profile_start <- function(object, nm) {
  pr <- object$profile
  j <- match(nm, pr$names)
  if (is.na(j)) pr$theta else pr$theta[-j]
}

# The refits of the profile of coefficient nm, steps scaled by the
# curvature H (profile_curvature): D(value, pts) is the profile's
# deviance at value (twice the drop of the log-likelihood; for "g2" the
# rise of G^2; Inf where no refit holds the value) and pts with the point
# added, pts the refitted points so far (held values at and their optima
# opt), each refit from the optimum of the nearest of them (the fit's
# where that cannot hold the value).
profile_refits <- function(object, nm, H = NULL) {
  pr <- object$profile
  scale <- if (object$method == "ml") 2 else 1
  th0 <- profile_start(object, nm)
  hold <- pr$hold[names(pr$hold) != nm]
  objective_at <- fit_objective_at(object)
  run <- ddm_scaled(H, th0, function(th, f)
    ddm_nlminb_grad(th, f, profile_control))
  function(value, pts) {
    f <- objective_at(c(hold, stats::setNames(value, nm)))
    refit <- function(th) {
      if (f(th, FALSE) >= ddm_infeasible) return(NULL)
      run(th, f)
    }
    r <- refit(pts$opt[[which.min(abs(pts$at - value))]])
    if (is.null(r)) r <- refit(th0)
    if (is.null(r) || r$objective >= ddm_infeasible)
      return(list(d = Inf, pts = pts))
    pts$at <- c(pts$at, value)
    pts$opt[[length(pts$opt) + 1L]] <- r$par
    list(d = max(scale * (r$objective - pr$value), 0), pts = pts)
  }
}

# The profile of the likelihood of each coefficient in which: npoints
# values evenly spread between the ends of its profile interval at level
# (those of confint(method = "profile"), a bound where the interval ends
# at one, the estimate among them), each refitted with the value held
# (profile_refits), outwards from the estimate.
profile.ddm_fit <- function(fitted, which = names(coef(fitted)), level = 0.99,
                            npoints = 9L, ...) {
  no_dots("profile", ...)
  cf <- coef(fitted)
  if (is.numeric(which)) which <- names(cf)[which]
  if (!is.character(which) || !length(which) || anyNA(which) ||
      !all(which %in% names(cf)))
    stop("'which' must name coefficients of the fit (or give their positions).",
         call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) ||
      !(level > 0 && level < 1))
    stop("'level' must be a single number in (0, 1).", call. = FALSE)
  if (!is.numeric(npoints) || length(npoints) != 1L || is.na(npoints) ||
      npoints < 3 || npoints != floor(npoints))
    stop("'npoints' must be a whole number, at least 3.", call. = FALSE)
  if (!isTRUE(fitted$converged))
    stop(sprintf("the fit did not converge (%s): it is no maximum, so it has no profile.",
                 fitted$message), call. = FALSE)
  crit <- stats::qchisq(level, 1)
  out <- lapply(stats::setNames(nm = which), function(nm) {
    H <- profile_curvature(fitted, nm)
    ends <- c(profile_limit(fitted, nm, -1, crit, H),
              profile_limit(fitted, nm, 1, crit, H))
    if (!all(is.finite(ends)))
      stop(sprintf("the profile of '%s' has an open end at level %g: no grid of values.",
                   nm, level), call. = FALSE)
    c0 <- cf[[nm]]
    grid <- sort(unique(c(seq(ends[1], ends[2], length.out = npoints), c0)))
    D <- profile_refits(fitted, nm, H)
    pts <- list(at = c0, opt = list(profile_start(fitted, nm)))
    dev <- numeric(length(grid))
    # Outwards from the estimate on each side, each refit from its
    # neighbour's optimum.
    i0 <- match(c0, grid)
    for (i in c(rev(seq_len(i0 - 1L)), i0 + seq_len(length(grid) - i0))) {
      r <- D(grid[i], pts)
      pts <- r$pts
      dev[i] <- r$d
    }
    data.frame(value = grid, deviance = dev,
               tau = sign(grid - c0) * sqrt(dev))
  })
  structure(out, level = level, class = c("profile.ddm_fit", "profile"))
}

print.profile.ddm_fit <- function(x, ...) {
  cat("Profile of the likelihood of a diffusion model fit, to the ends of its ",
      format(100 * attr(x, "level")), "% intervals\n", sep = "")
  for (nm in names(x)) {
    cat("\n", nm, ":\n", sep = "")
    print(x[[nm]], ...)
  }
  invisible(x)
}
