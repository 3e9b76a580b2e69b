# After the search: coefficients at or near the bounds of a fit, the
# information matrix and its check, the polish and Newton steps, and the
# sequence of those steps that settles a fit (ddm_fit_settle).

# The names of the shares at their upper limit: sz levels filling (to
# within 1e-3) 2 min(z, a - z) of their trials, st levels filling 2 min
# Ter, a free contaminant share within 1e-4 of its range of its upper
# bound. (The differences for standard errors, 2e-4 of a value, stay
# within the limits of the others.)
upper_bound_coefs <- function(est, tr, lay, contaminant) {
  lim <- share_limits(tr, lay)
  out <- character(0)
  for (p in c("sz", "st")) {
    L <- lay[[p]]
    if (!L$free || is_linear(L)) next
    out <- c(out, L$names[est[L$names] >= (1 - 1e-3) * lim[[p]]])
  }
  if (length(contaminant) == 2L &&
      contaminant[2] - est[["contaminant"]] < 1e-4 * diff(contaminant))
    out <- c(out, "contaminant")
  out
}

# Per-trial parameters tr with the sz and st levels named in coefs set to
# their limits (from the other parameters of their trials).
hold_at_limit <- function(tr, coefs, lay) {
  for (p in c("st", "sz")) {
    L <- lay[[p]]
    if (!L$free || is_linear(L) || !any(L$names %in% coefs)) next
    lim <- share_limits(tr, lay)[[p]]
    x <- rep_len(tr[[p]], length(L$index))
    for (j in which(L$names %in% coefs)) x[L$index == j] <- lim[j]
    tr[[p]] <- if (length(L$levels) == 1L) x[1] else x
  }
  tr
}

# The coefficients (widths, a free contaminant share) within two standard
# errors of a bound, other than those held at one (skip): their Wald
# intervals are unreliable there.
near_bound_coefs <- function(est, V, tr, lay, contaminant, skip) {
  se <- sqrt(pmax(diag(V), 0))
  lim <- share_limits(tr, lay)
  out <- character(0)
  for (p in ddm_widths) {
    L <- lay[[p]]
    if (!L$free || is_linear(L)) next
    upper <- if (p == "eta") Inf else lim[[p]]
    x <- est[L$names]
    s <- se[L$names]
    near <- !is.na(s) & (x < 2 * s | upper - x < 2 * s)
    out <- c(out, L$names[near])
  }
  if (length(contaminant) == 2L) {
    x <- est[["contaminant"]]
    s <- se[["contaminant"]]
    if (!is.na(s) && min(x - contaminant[1], contaminant[2] - x) < 2 * s)
      out <- c(out, "contaminant")
  }
  setdiff(out, skip)
}

# The state of a fit at natural estimates est (per-trial parameters tr,
# the widths in hold held at 0, objective value value): the coefficients
# at a bound (held at 0 or their limit), the information of the others by
# value_at (the objective at per-trial parameters and a contaminant
# share), their covariance or the problem with it, the coefficients near
# a bound and the widths among them near 0, and for "ml" the gain in
# log-likelihood that a Newton step on the coefficients away from bounds
# promises. Without information, only the coefficients at a bound and
# the objective in the others (for ddm_polish and ddm_window_scan).
ddm_assess <- function(est, tr, hold, lay, contaminant, method, unit,
                       value_at, value, information = TRUE) {
  free_c <- length(contaminant) == 2L
  at_bound <- names(hold)
  if (free_c && est[["contaminant"]] - contaminant[1] < 1e-4 * diff(contaminant))
    at_bound <- c(at_bound, "contaminant")
  at_upper <- upper_bound_coefs(est, tr, lay, contaminant)
  free_h <- setdiff(names(est), c(at_bound, at_upper))
  # The objective with the free coefficients at x, the others held; with
  # gradient, carrying its gradient in x where it could be computed;
  # without box, also beyond the box of the searches (ddm_in_box).
  nll <- function(x, gradient = FALSE, box = TRUE) {
    full <- est
    full[free_h] <- x
    if (free_c && (full[["contaminant"]] < contaminant[1] ||
                   full[["contaminant"]] > contaminant[2])) return(ddm_infeasible)
    tp <- ddm_trial_natural(full, lay)
    if (length(at_upper)) tp <- hold_at_limit(tp, at_upper, lay)
    v <- value_at(tp, if (free_c) full[["contaminant"]] else contaminant,
                  gradient, box = box)
    G <- attr(v, "trial")
    if (is.null(G)) return(v) # (G^2 keeps its bins for g2_information)
    structure(as.vector(v), gradient = natural_gradient(
      free_h, tp, G, attr(v, "share"), lay, at_upper)[free_h])
  }
  if (!information)
    return(list(est = est, trial = tr, at_bound = at_bound,
                at_upper = at_upper, nll = nll, free_h = free_h,
                value = value, lay = lay))
  # Steps of 2e-4 of each value (at least 1e-7 of its unit), never across
  # 0. For "ml" the observed information, the Hessian of the negative
  # log-likelihood; for "g2" the information of the binned data (G^2 is
  # twice a multinomial negative log-likelihood of the bin counts).
  step <- pmax(info_step * abs(est[free_h]),
                info_step_min * coef_scale(free_h, lay, unit))
  # The Hessian by differences of the gradient where it can be computed
  # (2k evaluations instead of 2k^2), else, or where that is not positive
  # definite, by differences of the values: where the likelihood has
  # cusps (sz at its limit), a step across one changes the gradient
  # abruptly, while the values' differences see the curvature around it.
  # The differences reach beyond the box of the searches, where an
  # estimate lies at its wall.
  nll_out <- function(x, gradient = FALSE) nll(x, gradient, box = FALSE)
  info_at <- function(step) {
    if (method != "ml") return(g2_information(nll_out, est[free_h], step))
    H <- ddm_hessian(function(x) nll_out(x, TRUE), est[free_h], step,
                     "gradient")
    if (!is.null(H) && !is.null(ddm_information_check(H)$V)) return(H)
    H2 <- ddm_hessian(nll_out, est[free_h], step, "values")
    if (is.null(H) || !is.null(ddm_information_check(H2)$V)) H2 else H
  }
  H <- if (length(free_h)) info_at(step)
  info <- if (length(free_h)) ddm_information_check(H) else list()
  # Steps of at most a tenth of a standard error: where the likelihood
  # changes over less than 2e-4 of a value (as Ter next to the fastest
  # time), wider differences miss its curvature.
  if (!is.null(info$V)) {
    fine <- pmin(step, 0.1 * sqrt(diag(info$V)))
    if (any(fine < step)) {
      H2 <- info_at(fine)
      info2 <- ddm_information_check(H2)
      if (!is.null(info2$V)) {
        H <- H2
        info <- info2
      }
    }
  }
  # Where the information is not positive definite because of widths
  # near 0 (below 0.05 of their unit), where the likelihood is flat to
  # the precision of the differences, the others' information stands:
  # those widths get no standard error and count as near their bound.
  free_v <- free_h
  flat <- character(0)
  if (length(free_h) && is.null(info$V) && !is.null(H)) {
    b <- bound_base(free_h, lay)
    w <- free_h[b %in% ddm_widths & est[free_h] < width_small * unit[b]]
    keep <- setdiff(free_h, w)
    if (length(w) && length(keep)) {
      info2 <- ddm_information_check(H[keep, keep, drop = FALSE])
      if (!is.null(info2$V)) {
        info <- info2
        free_v <- keep
        flat <- w
      }
    }
  }
  V <- matrix(NA_real_, length(est), length(est),
              dimnames = list(names(est), names(est)))
  if (!is.null(info$V)) V[free_v, free_v] <- info$V
  near <- union(flat, near_bound_coefs(est, V, tr, lay, contaminant,
                                       c(at_bound, at_upper)))
  se <- sqrt(pmax(diag(V), 0))
  near_zero <- near[bound_base(near, lay) %in% ddm_widths &
                      est[near] < 2 * se[near]]
  gain <- NULL
  interior <- setdiff(free_h, near)
  if (method == "ml" && !is.null(info$V) && length(interior)) {
    g <- attr(H, "gradient")[interior]
    d <- tryCatch(solve(H[interior, interior, drop = FALSE], g),
                  error = function(e) NULL)
    if (!is.null(d)) gain <- 0.5 * sum(g * d)
  }
  list(est = est, trial = tr, at_bound = at_bound, at_upper = at_upper,
       near_bound = near, near_zero = near_zero, V = V, H = H, gain = gain,
       problem = info$problem, nll = nll, free_h = free_h, interior = interior,
       value = value, lay = lay)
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
    if (v < A$value - 1e-10) return(list(est = moved_est(A, x), value = v))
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
  if (!(r$objective < A$value - 1e-9)) return(NULL)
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

# The covariance of the estimates from the information H, or what keeps
# the estimate from counting as a maximum: H not finite, or not positive
# definite (the data do not determine every parameter there, or the
# search stopped at a saddle).
ddm_information_check <- function(H) {
  if (is.null(H))
    return(list(V = NULL, problem = "the information could not be computed at the estimate"))
  attr(H, "gradient") <- NULL
  R <- tryCatch(chol(H), error = function(e) NULL)
  if (is.null(R))
    return(list(V = NULL, problem = "the information is not positive definite at the estimate: the data do not determine every parameter, or the search stopped short of a maximum"))
  V <- chol2inv(R)
  dimnames(V) <- dimnames(H)
  list(V = V)
}

# The steps after the search of problem P (S from ddm_fit_search): widths
# near 0 lifted or held at 0, a polish on the natural parameters, Newton
# steps, the scan of the non-decision range's top over the times, the end
# of the run with sz held at its limit settled the same way, the
# runner-up's climb and the checks of the information and of the bins:
# the final run, the coefficients held, the assessment of the estimates
# (ddm_assess) and the verdict on convergence.
ddm_fit_settle <- function(P, S) {
  s <- P$s
  method <- P$method
  contaminant <- P$contaminant
  t <- P$t
  n <- P$n
  lay <- P$lay
  g2 <- P$g2
  value_at <- P$value_at
  objective_at <- P$objective_at
  objective <- P$objective
  map_free <- P$map_free
  estimates <- P$estimates
  unit <- P$unit
  optimise <- P$optimise
  theta_of <- P$theta_of
  held_coords <- P$held_coords
  zeros <- P$zeros
  refit <- P$refit
  where <- P$where
  best <- S$best
  converged <- S$converged
  message <- S$message
  search <- S$search
  # The estimates of a run with hold held at 0, the coefficients at a
  # bound, and the information of the others (ddm_assess).
  assess <- function(best, hold) {
    e <- estimates(best$par, if (length(hold)) ddm_param_map(lay, s, hold)
                             else map_free)
    ddm_assess(e$est, e$trial, hold, lay, contaminant, method, unit,
               value_at, best$objective)
  }
  # The scales of the widths: s for eta, a for sz, a second for st.
  e <- estimates(best$par)
  scale <- c(eta = s, sz = mean(rep_len(e$trial$a, n)), st = 1)
  base <- bound_base(names(e$est), lay)
  # Widths below 0.05 of their scale are lifted to a third of their range
  # (eta to s/2, sz to a third of its limit, st to a third of the fastest
  # time) for one more run: the likelihood can be nearly flat from 0 to
  # an interior optimum, and a search from the moments may settle near 0.
  small <- names(e$est)[base %in% ddm_widths & e$est < width_small * scale[base]]
  if (length(small)) {
    up <- e$est
    lim <- share_limits(e$trial, lay)
    for (w in small) {
      p <- sub("\\..*", "", w)
      j <- match(w, lay[[p]]$names)
      up[[w]] <- switch(p, eta = s / 2, sz = lim$sz[j] / 3,
                        st = min(lim$st[j] / 3, min(t) / 3))
    }
    r <- optimise(theta_of(up), objective)
    if (r$objective < best$objective - settle_tol) {
      best <- r
      e <- estimates(best$par)
    }
  }
  # Widths at their lower bound (below 1e-3 of their scale) are refitted
  # held at exactly 0, and so are widths within two standard errors of 0
  # or below 0.05 of their scale where that fits as well: the likelihood
  # is flat in a width near 0, and a search can stop short of the bound or
  # in a shallow optimum beside it. Held widths have no standard error.
  low <- names(e$est)[base %in% ddm_widths & e$est < width_low * scale[base]]
  hold <- NULL
  if (length(low)) {
    r <- refit(e$est, zeros(low))
    if (r$objective <= best$objective) {
      best <- r
      hold <- zeros(low)
    }
  }
  A <- assess(best, hold)
  small <- setdiff(names(A$est)[base %in% ddm_widths &
                                  A$est < width_small * scale[base]], names(hold))
  probe <- union(A$near_zero, small)
  if (length(probe)) {
    h <- c(hold, zeros(probe))
    r <- refit(A$est, h)
    if (r$objective <= best$objective + 1e-8) {
      best <- r
      hold <- h
      A <- assess(best, hold)
    }
  }
  # For "ml", nlminb once more on the natural parameters within their
  # bounds: where a width's share is near 0 its coordinate flattens, and
  # the search can stop on a ridge that the natural parameters climb.
  # Widths it takes to their bound are then held at 0. Then Newton steps
  # on the coefficients away from bounds, while they gain: a promised
  # gain that no step realises is a likelihood that is not quadratic at
  # the scale of the differences, not a better point; one that steps
  # still realise after three is a search short of the maximum.
  climb <- function(best, hold, A) {
    if (method == "ml") {
      pol <- ddm_polish(A, unit, contaminant)
      if (!is.null(pol)) {
        low <- setdiff(names(pol$est)[base %in% ddm_widths &
                                        pol$est < width_low * scale[base]],
                       names(hold))
        if (length(low)) {
          hold <- c(hold, zeros(low))
          pol$est[low] <- 0
        }
        par <- held_coords(theta_of(pol$est), hold)
        best <- list(par = par, objective = objective_at(hold)(par, FALSE),
                     convergence = best$convergence, message = best$message)
        A <- assess(best, hold)
      }
    }
    for (k in 1:4) {
      if (is.null(A$gain) || A$gain <= newton_gain_min) break
      nt <- if (k <= 3) ddm_newton(A)
      if (is.null(nt)) {
        if (k > 3) A$problem <- sprintf("the estimate is not at a maximum: a Newton step would gain %.2g in log-likelihood",
                                        A$gain)
        break
      }
      best <- list(par = held_coords(theta_of(nt$est), hold),
                   objective = nt$value, convergence = best$convergence,
                   message = best$message)
      A <- assess(best, hold)
    }
    list(best = best, hold = hold, A = A)
  }
  # The climb, then the top of the non-decision range moved onto the
  # response times (ddm_window_scan), where the likelihood has cusps.
  settle <- function(best, hold, A) {
    cb <- climb(best, hold, A)
    if (method != "ml") return(cb)
    ws <- ddm_window_scan(cb$A, t, unit)
    if (is.null(ws)) return(cb)
    par <- held_coords(theta_of(ws$est), cb$hold)
    best <- list(par = par, objective = objective_at(cb$hold)(par, FALSE),
                 convergence = best$convergence, message = best$message)
    list(best = best, hold = cb$hold, A = assess(best, cb$hold))
  }
  cb <- settle(best, hold, A)
  best <- cb$best
  hold <- cb$hold
  A <- cb$A
  # The end of the run with sz held at its limit, where it lies apart from
  # the best: polished and scanned (its walk only, without the climbs, and
  # without the information), then, where that comes within 0.5 of the
  # best, settled as the best was. Where it ends higher by more than 0.01,
  # a second run, from it shifted by half a unit along alternating signs
  # with sz held as before, must reach it for the fit to count as
  # converged.
  probe <- function(r) {
    light <- function(est, value)
      ddm_assess(est, ddm_trial_natural(est, lay), NULL, lay, contaminant,
                 method, unit, value_at, value, information = FALSE)
    e <- estimates(r$par)
    A0 <- light(e$est, r$objective)
    pol <- ddm_polish(A0, unit, contaminant)
    if (!is.null(pol)) A0 <- light(pol$est, pol$value)
    ws <- ddm_window_scan(A0, t, unit, rounds = 0L)
    est <- if (is.null(ws)) A0$est else ws$est
    par <- theta_of(est)
    list(par = par, objective = objective(par, FALSE),
         convergence = r$convergence, message = r$message)
  }
  limit_end <- S$limit_end
  pr <- if (!is.null(limit_end) &&
            max(abs(where(limit_end$par) - where(S$explored$par))) >= limit_apart)
    probe(limit_end)
  if (!is.null(pr) && pr$objective < best$objective + limit_reach) {
    cl <- settle(pr, NULL, assess(pr, NULL))
    if (cl$best$objective < best$objective - settle_tol) {
      if (cl$best$objective < best$objective - agree_tol) {
        f <- objective
        th <- theta_of(cl$A$est)
        th2 <- th + 0.5 * rep_len(c(1, -1), length(th))
        th2[S$i_sz] <- pi / 2
        th <- feasible_start(f, th2, th)
        reached <- !is.null(th) && {
          r <- S$sz_held_run(th)
          r$objective < ddm_infeasible && {
            r <- probe(r)
            r$objective < cl$best$objective + limit_reach &&
              settle(r, NULL, assess(r, NULL))$best$objective <
                cl$best$objective + agree_tol
          }
        }
        converged <- reached
        message <- if (reached) "converged"
                   else "no second start reached the optimum"
      }
      best <- cl$best
      hold <- cl$hold
      A <- cl$A
    }
  }
  # Starts that stopped apart on a nearly flat ridge (a width at or near
  # a bound) can agree once climbed: the runner-up, climbed as the best
  # was, within 0.01 of the best is the second start that reached it.
  if (!converged && method == "ml" && search$settled &&
      length(search$ends) > 1L) {
    v <- vapply(search$ends, `[[`, 0, "objective")
    second <- search$ends[[order(v)[2]]]
    c2 <- settle(second, NULL, assess(second, NULL))
    if (c2$best$objective <= best$objective + agree_tol) {
      converged <- TRUE
      message <- "converged"
    }
  }
  # The directions the data do not pin down: where the likelihood still
  # rises along one, the fit is no maximum. A better point off such a ray
  # is settled from as the best was; a ray that still rises there is the
  # verdict.
  edge <- ddm_edge_check(A, unit)
  if (!is.null(edge) && !edge$ray) {
    pt <- list(par = held_coords(theta_of(edge$est), hold),
               objective = A$value - edge$gain,
               convergence = best$convergence, message = best$message)
    if (pt$objective < ddm_infeasible &&
        objective_at(hold)(pt$par, FALSE) < best$objective - edge_gain_short) {
      pt$objective <- objective_at(hold)(pt$par, FALSE)
      cl <- settle(pt, hold, assess(pt, hold))
      if (cl$best$objective < best$objective) {
        best <- cl$best
        hold <- cl$hold
        A <- cl$A
        converged <- FALSE
        message <- "no second start reached the optimum"
        edge <- ddm_edge_check(A, unit)
      }
    }
  }
  if (!is.null(edge)) {
    converged <- FALSE
    message <- edge_message(edge, A$est, any(P$cens), contaminant)
  }
  if (method == "g2" && g2$bins - length(A$est) < 0)
    A$problem <- sprintf("the bins hold fewer free counts (%d) than the model has free parameters (%d), so G^2 does not determine them: fix parameters or use method = \"ml\"",
                         g2$bins, length(A$est))
  if (converged && !is.null(A$problem)) {
    converged <- FALSE
    message <- A$problem
  }
  list(best = best, hold = hold, A = A, converged = converged,
       message = message, edge = edge)
}
