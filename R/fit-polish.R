# The polish of a fit's estimates: nlminb on the natural parameters and
# Newton steps on the coefficients away from their bounds.

# The polish and Newton steps of the state st of the settling steps
# (scales W of settle_scales). For "ml", nlminb once more on the natural
# parameters within their bounds (ddm_polish): where a width's share is
# near 0 its coordinate flattens, and the search can stop on a ridge that
# the natural parameters climb. Widths it takes to their bound are then
# held at 0. Then Newton steps on the coefficients away from bounds,
# while they gain: a promised gain that no step realises is a likelihood
# that is not quadratic at the scale of the differences, not a better
# point; one that steps still realise after newton_steps is a search
# short of the maximum.
settle_climb <- function(P, st, W) {
  best <- st$best
  hold <- st$hold
  A <- st$A
  if (P$method == "ml") {
    pol <- ddm_polish(A, P$unit, P$contaminant)
    if (!is.null(pol)) {
      low <- setdiff(names(pol$est)[W$base %in% ddm_widths &
                                      pol$est < width_low * W$scale[W$base]],
                     names(hold))
      if (length(low)) {
        hold <- c(hold, P$zeros(low))
        pol$est[low] <- 0
      }
      par <- P$held_coords(P$theta_of(pol$est), hold)
      best <- list(par = par, objective = P$objective_at(hold, box = FALSE)(par, FALSE),
                   convergence = best$convergence, message = best$message)
      A <- assess_run(P, best, hold)
    }
  }
  for (k in seq_len(newton_steps + 1L)) {
    if (is.null(A$gain) || A$gain <= newton_gain_min) break
    nt <- if (k <= newton_steps) ddm_newton(A)
    if (is.null(nt)) {
      if (k > newton_steps) A$problem <- sprintf("the estimate is not at a maximum: a Newton step would gain %.2g in log-likelihood",
                                                 A$gain)
      break
    }
    best <- list(par = P$held_coords(P$theta_of(nt$est), hold),
                 objective = nt$value, convergence = best$convergence,
                 message = best$message)
    A <- assess_run(P, best, hold)
  }
  st$best <- best
  st$hold <- hold
  st$A <- A
  st
}

# A Newton step from the state A of ddm_assess on its coefficients away
# from bounds, halved until it lowers the objective (at most five
# times): the new estimates and value, or NULL.
ddm_newton <- function(A) {
  I <- A$interior
  d <- solve(A$H[I, I, drop = FALSE], attr(A$H, "gradient")[I])
  x0 <- A$est[A$free_h]
  for (lam in 2^-(0:5)) {
    x <- x0
    x[I] <- x0[I] - lam * d
    v <- A$nll(x)
    if (v < A$value - newton_drop_min) return(list(est = moved_est(A, x), value = v))
  }
  NULL
}

# nlminb from the state A of ddm_assess on its free coefficients in their
# natural units (unit, their scales), widths at least 0 and a free
# contaminant share within its bounds: the new estimates and value where
# they are lower, else NULL.
ddm_polish <- function(A, unit, contaminant) {
  nm <- A$free_h
  if (!length(nm)) return(NULL)
  lower <- ifelse(bound_base(nm, A$lay) %in% ddm_widths, 0, -Inf)
  upper <- rep(Inf, length(nm))
  if ("contaminant" %in% nm) {
    lower[nm == "contaminant"] <- contaminant[1]
    upper[nm == "contaminant"] <- contaminant[2]
  }
  r <- ddm_nlminb_grad(A$est[nm], function(x) A$nll(x, TRUE),
                       tight_control,
                       scale = 1 / coef_scale(nm, A$lay, unit), lower = lower,
                       upper = upper)
  if (!(r$objective < A$value - move_min)) return(NULL)
  # The bounds above hold the widths; a step of a or Ter to 0 or past it
  # (a fit whose Ter is near 0, as one time far out makes it) leaves the
  # model and is no polish.
  est <- moved_est(A, r$par)
  if (!ddm_feasible(ddm_trial_natural(est, A$lay))) return(NULL)
  list(est = est, value = r$objective)
}

# The estimates of state A with its free coefficients moved to x, and
# those held at their upper limit at the limit the others now give.
moved_est <- function(A, x) {
  est <- A$est
  est[A$free_h] <- x
  up <- intersect(A$at_upper, c(A$lay$sz$names, A$lay$st$names))
  if (length(up)) {
    lim <- share_limits(ddm_trial_natural(est, A$lay), A$lay)
    for (p in c("sz", "st")) {
      j <- match(up, A$lay[[p]]$names)
      est[up[!is.na(j)]] <- lim[[p]][j[!is.na(j)]]
    }
  }
  est
}
