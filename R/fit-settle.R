# The steps after the search of a fit, each from problem P (ddm_problem)
# and the state of the fit: a list of the best run (best), the widths
# held at 0 (hold), the assessment of the estimates (A, ddm_assess), and
# from settle_start on the verdict (converged, message) and the edge
# check (edge). Each step returns the state it leaves.

# The scales of the widths against which they count as small or at their
# bound, from the best run of the search: s for eta, a for sz, a second
# for st; and the base parameter of each coefficient.
settle_scales <- function(P, best) {
  e <- P$estimates(best$par)
  list(scale = c(eta = P$s, sz = mean(rep_len(e$trial$a, P$n)), st = 1),
       base = bound_base(names(e$est), P$lay))
}

# The estimates of run best with hold held at 0, the coefficients at a
# bound, and the information of the others (ddm_assess).
assess_run <- function(P, best, hold) {
  e <- P$estimates(best$par, if (length(hold)) ddm_param_map(P$lay, P$s, hold)
                             else P$map_free)
  ddm_assess(e$est, e$trial, hold, P$lay, P$contaminant, P$method, P$unit,
             P$value_at, best$objective)
}

# The state of run r of P with hold held, assessed.
settle_state <- function(P, r, hold = NULL)
  list(best = r, hold = hold, A = assess_run(P, r, hold))

# The first settling step from the search S (scales W of settle_scales):
# widths below width_small of their scale are lifted to a third of their
# range (eta to s/2, sz to a third of its limit, st to a third of the
# fastest time) for one more run, kept where it gains settle_tol: the
# likelihood can be nearly flat from 0 to an interior optimum, and a
# search from the moments may settle near 0. Widths at their lower bound
# (below width_low of their scale) are refitted held at exactly 0, and so
# are widths near 0 (ddm_assess) or below width_small of their scale
# where that fits as well: the likelihood is flat in a width near 0, and
# a search can stop short of the bound or in a shallow optimum beside it.
# Held widths have no standard error. The state, with the search's
# verdict.
settle_start <- function(P, S, W) {
  best <- S$best
  e <- P$estimates(best$par)
  widths <- W$base %in% ddm_widths
  small <- names(e$est)[widths & e$est < width_small * W$scale[W$base]]
  if (length(small)) {
    up <- e$est
    lim <- share_limits(e$trial, P$lay)
    for (w in small) {
      p <- sub("\\..*", "", w)
      j <- match(w, P$lay[[p]]$names)
      up[[w]] <- switch(p, eta = P$s / 2, sz = lim$sz[j] / 3,
                        st = min(lim$st[j] / 3, min(P$t) / 3))
    }
    r <- P$optimise(P$theta_of(up), P$objective)
    if (r$objective < best$objective - settle_tol) {
      best <- r
      e <- P$estimates(best$par)
    }
  }
  low <- names(e$est)[widths & e$est < width_low * W$scale[W$base]]
  hold <- NULL
  if (length(low)) {
    r <- P$refit(e$est, P$zeros(low))
    if (r$objective <= best$objective) {
      best <- r
      hold <- P$zeros(low)
    }
  }
  A <- assess_run(P, best, hold)
  small <- setdiff(names(A$est)[widths & A$est < width_small * W$scale[W$base]],
                   names(hold))
  probe <- union(A$near_zero, small)
  if (length(probe)) {
    h <- c(hold, P$zeros(probe))
    r <- P$refit(A$est, h)
    if (r$objective <= best$objective + hold_tol) {
      best <- r
      hold <- h
      A <- assess_run(P, best, hold)
    }
  }
  list(best = best, hold = hold, A = A, converged = S$converged,
       message = S$message, edge = NULL)
}

# The state st settled: the polish and Newton steps (settle_climb), then
# for "ml" the top of the non-decision range moved onto the response
# times (ddm_window_scan), where the likelihood has cusps.
settle_run <- function(P, st, W) {
  cb <- settle_climb(P, st, W)
  if (P$method != "ml") return(cb)
  ws <- ddm_window_scan(cb$A, P$t, P$unit)
  if (is.null(ws)) return(cb)
  par <- P$held_coords(P$theta_of(ws$est), cb$hold)
  cb$best <- list(par = par,
                  objective = P$objective_at(cb$hold, box = FALSE)(par, FALSE),
                  convergence = st$best$convergence,
                  message = st$best$message)
  cb$A <- assess_run(P, cb$best, cb$hold)
  cb
}

# The same settling of the run r, nothing held: its best.
settle_from <- function(P, r, W) settle_run(P, settle_state(P, r), W)

# The end of the run with sz held at its limit (S$limit_end), where it
# lies apart from the best of the exploring starts by limit_apart:
# polished and scanned (its walk only, without the climbs, and without
# the information; settle_probe), then, where that comes within
# limit_reach of the best, settled as the best was, and taken where it
# gains settle_tol. Where it ends higher by more than agree_tol, a second
# run, from it shifted (restart_from) along alternating signs with sz
# held as before, must reach it for the fit to count as converged.
settle_limit_end <- function(P, S, st, W) {
  limit_end <- S$limit_end
  if (is.null(limit_end) ||
      max(abs(P$where(limit_end$par) - P$where(S$explored$par))) < limit_apart)
    return(st)
  pr <- settle_probe(P, limit_end)
  if (!(pr$objective < st$best$objective + limit_reach)) return(st)
  cl <- settle_from(P, pr, W)
  if (!(cl$best$objective < st$best$objective - settle_tol)) return(st)
  if (cl$best$objective < st$best$objective - agree_tol) {
    reached <- limit_end_reached(P, cl, W)
    st$converged <- reached
    st$message <- if (reached) "converged"
                  else "no second start reached the optimum"
  }
  st$best <- cl$best
  st$hold <- cl$hold
  st$A <- cl$A
  st
}

# Whether a second run reaches the settled end cl of the run with sz at
# its limit: from it shifted (restart_from) along alternating signs with
# sz held there, probed and settled to within agree_tol of it.
limit_end_reached <- function(P, cl, W) {
  th <- P$theta_of(cl$A$est)
  th2 <- restart_from(th)
  th2[bound_base(P$coords, P$lay) == "sz"] <- pi / 2
  th <- feasible_start(P$objective, th2, th)
  !is.null(th) && {
    r <- sz_held_run(P, th)
    r$objective < ddm_infeasible && {
      r <- settle_probe(P, r)
      r$objective < cl$best$objective + limit_reach &&
        settle_from(P, r, W)$best$objective < cl$best$objective + agree_tol
    }
  }
}

# Run r polished and its window scanned (its walk only), without the
# information: the run it ends at.
settle_probe <- function(P, r) {
  light <- function(est, value)
    ddm_assess(est, ddm_trial_natural(est, P$lay), NULL, P$lay,
               P$contaminant, P$method, P$unit, P$value_at, value,
               information = FALSE)
  e <- P$estimates(r$par)
  A0 <- light(e$est, r$objective)
  pol <- ddm_polish(A0, P$unit, P$contaminant)
  if (!is.null(pol)) A0 <- light(pol$est, pol$value)
  ws <- ddm_window_scan(A0, P$t, P$unit, rounds = 0L)
  est <- if (is.null(ws)) A0$est else ws$est
  par <- P$theta_of(est)
  list(par = par, objective = P$objective_at(box = FALSE)(par, FALSE),
       convergence = r$convergence, message = r$message)
}

# Starts that stopped apart on a nearly flat ridge (a width at or near a
# bound) can agree once climbed: for "ml", the runner-up of the spread
# search, settled as the best was, within agree_tol of the best is the
# second start that reached it.
settle_runner_up <- function(P, S, st, W) {
  search <- S$search
  if (st$converged || P$method != "ml" || !search$settled ||
      length(search$ends) <= 1L) return(st)
  v <- vapply(search$ends, `[[`, 0, "objective")
  second <- search$ends[[order(v)[2]]]
  c2 <- settle_from(P, second, W)
  if (c2$best$objective <= st$best$objective + agree_tol) {
    st$converged <- TRUE
    st$message <- "converged"
  }
  st
}

# The directions the data do not pin down (ddm_edge_check): where the
# likelihood still rises along one, the fit is no maximum. A better point
# off such a ray is settled from as the best was; a ray that still rises
# there is the verdict.
settle_edge <- function(P, st, W) {
  edge <- ddm_edge_check(st$A, P$unit)
  if (!is.null(edge) && !edge$ray) {
    hold <- st$hold
    best <- st$best
    pt <- list(par = P$held_coords(P$theta_of(edge$est), hold),
               convergence = best$convergence, message = best$message)
    v <- P$objective_at(hold)(pt$par, FALSE)
    if (v < best$objective - edge_gain_short) {
      pt$objective <- v
      cl <- settle_run(P, settle_state(P, pt, hold), W)
      if (cl$best$objective < best$objective) {
        st$best <- cl$best
        st$hold <- cl$hold
        st$A <- cl$A
        st$converged <- FALSE
        st$message <- "no second start reached the optimum"
        edge <- ddm_edge_check(st$A, P$unit)
      }
    }
  }
  if (!is.null(edge)) {
    st$converged <- FALSE
    st$message <- edge_message(edge, st$A$est, any(P$cens), P$contaminant)
  }
  st$edge <- edge
  st
}

# The verdict: for "g2", fewer free counts in the bins than parameters
# is a problem of the information; a converged fit whose information has
# a problem is not converged, with that problem as its message.
settle_verdict <- function(P, st) {
  if (P$method == "g2" && P$g2$bins - length(st$A$est) < 0)
    st$A$problem <- sprintf("the bins hold fewer free counts (%d) than the model has free parameters (%d), so G^2 does not determine them: fix parameters or use method = \"ml\"",
                            P$g2$bins, length(st$A$est))
  if (st$converged && !is.null(st$A$problem)) {
    st$converged <- FALSE
    st$message <- st$A$problem
  }
  st
}
