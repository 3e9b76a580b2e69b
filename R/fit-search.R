# The search for the optimum from several starts (spread and exploring
# ones: ddm_fit_spread and ddm_fit_explore).

# The search for the optimum of objective (ddm_infeasible where it cannot be
# computed) from several starts: start k is start_at(k), by default
# theta0 shifted along alternating signs. Each start runs optimise to a
# tight tolerance, except that a start which comes within reach_tol of
# the best value so far, near the best point (where = theta's point in
# comparable units: no coordinate further than reach_dist away), is taken
# to have reached that optimum and stops there. A start where the
# objective cannot be computed is moved halfway towards the first, up to
# feasible_halvings times. With trails, the points of the runs that
# ended at the best are kept as its trail, for the exploring starts
# (ddm_explore); the search's own starts stay independent of each
# other's ways, a check that the first has found the optimum.
# Starts are spent until two agree, up to starts of them. A best run
# that nlminb stopped irregularly is polished. Converged: a finite best
# value that nlminb settled on and that a second start reached (or one
# start only was asked for). The runs that ran to their end are returned
# as ends, and with trails the trail that leads to the best.
ddm_search <- function(objective, theta0, starts, where = identity,
                       optimise = ddm_nlminb, start_at = NULL,
                       trails = FALSE) {
  if (is.null(start_at)) {
    sgn <- rep_len(c(1, -1), length(theta0))
    start_at <- function(k)
      theta0 + spread_shifts[(k - 1) %% length(spread_shifts) + 1] * sgn
  }
  best <- NULL
  values <- numeric(0)
  ends <- list()
  agree <- 0L
  trail <- NULL
  for (k in seq_len(starts)) {
    th <- feasible_start(objective, start_at(k), theta0)
    if (is.null(th)) {
      values <- c(values, Inf)
      next
    }
    r <- if (is.null(best)) {
      if (trails) traced_run(objective, th, where, optimise)
      else optimise(th, objective)
    } else run_to_best(objective, th, best, where, optimise, NULL, trails)
    values <- c(values, r$objective)
    if (!isTRUE(r$reached)) ends[[length(ends) + 1L]] <- r
    if (isTRUE(r$reached)) {
      agree <- agree + 1L
      trail <- trail_join(trail, r$trail)
    } else if (is.null(best) || r$objective < best$objective - agree_tol) {
      best <- r
      agree <- 1L
      trail <- r$trail
    } else {
      if (r$objective < best$objective) best <- r
      if (r$objective - best$objective < agree_tol) {
        agree <- agree + 1L
        trail <- trail_join(trail, r$trail)
      }
    }
    if (agree >= 2L) break
  }
  if (is.null(best) || best$objective >= ddm_infeasible)
    return(list(best = best, values = values, converged = FALSE,
                message = "the objective could not be computed at any start"))
  if (best$convergence != 0) {
    polish <- optimise(best$par, objective)
    moved <- best$objective - polish$objective
    if (moved >= 0) best <- polish
    # A polish that no longer moves (either way) has settled, whatever
    # nlminb calls either run.
    if (abs(moved) < settle_tol) best$convergence <- 0L
  }
  settled <- best$convergence == 0
  converged <- settled && (starts == 1L || agree >= 2L)
  list(best = best, values = pmax(values, best$objective),
       converged = converged, settled = settled, ends = ends, trail = trail,
       message = if (converged) "converged" else if (!settled) best$message
                 else "no second start reached the optimum")
}

# Start th moved halfway towards the point toward while the objective
# cannot be computed there, up to feasible_halvings times; NULL where it
# still cannot.
feasible_start <- function(objective, th, toward) {
  for (j in 0:feasible_halvings) {
    if (objective(th) < ddm_infeasible) return(th)
    if (j < feasible_halvings) th <- toward + (th - toward) / 2
  }
  NULL
}

# optimise from th, stopped where the run has reached the optimum of
# best: where it comes within reach_tol of its value near its point (no
# coordinate of where further than reach_dist away), where it lies in
# that optimum's quadratic bowl (bowl_tester), or, with trails, where it
# comes onto trail, the points of runs that ended at it (on_trail).
# list(reached = TRUE, objective) then says so. With trails, the run's
# own points are returned as its trail.
run_to_best <- function(objective, th, best, where, optimise, trail = NULL,
                        trails = FALSE) {
  target <- best$objective + reach_tol
  near <- where(best$par)
  bowl <- if (identical(best$convergence, 0L)) bowl_tester(objective, best)
  own <- if (trails) trail_recorder()
  low <- !is.null(trail) && length(trail$v)
  f <- function(theta, ...) {
    v <- objective(theta, ...)
    val <- as.vector(v)
    if (val >= ddm_infeasible) return(v)
    if (trails) own$add(theta, val)
    # (Points in comparable units only where a test can use them.)
    if (val < target || (low && val - best$objective <= trail_height)) {
      w <- where(theta)
      if ((val < target && max(abs(w - near)) < reach_dist) ||
          on_trail(trail, w, val, best$objective))
        stop(reached_at(val))
    }
    if (!is.null(bowl) && bowl(theta, v)) stop(reached_at(val))
    v
  }
  r <- tryCatch(optimise(th, f),
                ddm_reached = function(e) list(reached = TRUE, objective = e$value))
  if (trails) r$trail <- own$trail(where, best$objective)
  r
}

# The condition that stops a run which has reached the best, at value.
reached_at <- function(value)
  structure(class = c("ddm_reached", "condition"),
            list(message = "", call = NULL, value = value))

# optimise from th on objective, with the points of the run as its trail.
traced_run <- function(objective, th, where, optimise) {
  own <- trail_recorder()
  r <- optimise(th, function(theta, ...) {
    v <- objective(theta, ...)
    if (as.vector(v) < ddm_infeasible) own$add(theta, as.vector(v))
    v
  })
  r$trail <- own$trail(where, r$objective)
  r
}

# The points a run passes through and its values there: add(theta,
# value) keeps one; trail(where, best) gives, as list(x (a row a point,
# in the units of where), v), those that on_trail can match for a best
# value of at most best: at most (trail_height + reach_tol) /
# (1 - trail_tol) above it.
trail_recorder <- function() {
  xs <- list()
  vs <- numeric(0)
  list(add = function(theta, value) {
    xs[[length(xs) + 1L]] <<- theta
    vs[length(vs) + 1L] <<- value
  }, trail = function(where, best) {
    keep <- which(vs - best <= (trail_height + reach_tol) / (1 - trail_tol))
    list(x = do.call(rbind, lapply(xs[keep], where)), v = vs[keep])
  })
}

# Trails a and b as one (either may be NULL).
trail_join <- function(a, b) {
  if (is.null(a)) return(b)
  if (is.null(b)) return(a)
  list(x = rbind(a$x, b$x), v = c(a$v, b$v))
}

# Whether the point w (units of where) of a run, value there at most
# trail_height above best, lies on trail, the points of runs that ended
# at the optimum of value best: a point of it no coordinate further than
# reach_dist away whose value differs by at most trail_tol of the larger
# of the two heights above best, plus reach_tol. A run that comes there
# follows the way those runs went to the end (higher up, runs that pass
# near each other can still part for different optima).
on_trail <- function(trail, w, value, best) {
  if (is.null(trail) || !length(trail$v) || value - best > trail_height)
    return(FALSE)
  X <- trail$x
  d <- abs(X[, 1L] - w[1L])
  for (j in seq_len(ncol(X))[-1L]) d <- pmax(d, abs(X[, j] - w[j]))
  any(d < reach_dist &
        abs(trail$v - value) <= trail_tol * pmax(value - best, trail$v - best, 0) +
        reach_tol)
}

# The test of whether a point of a run lies in the quadratic bowl of the
# optimum best (a run settled there, its gradient 0): a function of the
# point theta and the value v there (with its gradient), TRUE where, with
# d = theta - best$par and D the value above the best's, D is at most
# reach_bowl, the slope along d is 2 D, and at the midpoint of d the value
# lies D/4 above the best's and the gradient is half that at theta (each
# within bowl_tol of it), as they are on a quadratic with its minimum at
# best. The test costs the evaluation at the midpoint; one that fails is
# tried again only once D has halved.
bowl_tester <- function(objective, best) {
  tried <- Inf
  function(theta, v) {
    g <- attr(v, "gradient")
    D <- as.vector(v) - best$objective
    if (is.null(g) || !(D > 0 && D <= reach_bowl && D <= tried / 2))
      return(FALSE)
    d <- theta - best$par
    if (!(abs(sum(g * d) - 2 * D) <= bowl_tol * 2 * D)) return(FALSE)
    tried <<- D
    vm <- objective(best$par + d / 2)
    gm <- attr(vm, "gradient")
    !is.null(gm) && all(is.finite(gm)) &&
      abs(as.vector(vm) - best$objective - D / 4) <= bowl_tol * D / 4 &&
      sqrt(sum((gm - g / 2)^2)) <= bowl_grad_tol * sqrt(sum(g^2)) / 2
  }
}

ddm_nlminb <- function(theta, f)
  ddm_nlminb_grad(theta, f, tight_control)

# Further starts from the best point of a search, into basins that the
# spread starts can all miss: the likelihood of the full model can hold
# several optima apart in Ter, st, sz and eta, and starts from the moments
# tend to share one basin. start_of(par, j, value, carry) gives start j
# from par (value the objective there) as list(theta, carry): theta NULL
# for none, carry the state the starts pass on to the next (as
# explore_start's). Each start is moved halfway towards the best while
# the objective cannot be computed there, up to feasible_halvings times.
# A run that comes near the best (as in ddm_search), or onto trail (the
# points of runs that ended at the best: run_to_best), stops there and
# counts as reaching it, as does one that ends within agree_tol of it;
# the points of each run that reaches the best join its trail. A
# run that ends higher by more than that becomes the best, and the later
# starts start from it. A best found so that no later start reached it
# gets one more start, shifted from it (restart_from) along alternating
# signs (as the search's second start is from its first). Returns the
# state: the best run, whether a start improved on the best of the
# search, how many runs ended at the final best (itself included), and
# the starts' carry.
ddm_explore <- function(objective, best, start_of, k, where, optimise,
                        carry = NULL, trail = NULL) {
  state <- list(best = best, improved = FALSE, agree = 1L, carry = carry,
                trail = trail)
  for (j in seq_len(k)) {
    st <- start_of(state$best$par, j, state$best$objective, state$carry)
    state$carry <- st$carry
    if (!is.null(st$theta))
      state <- explore_run(state, st$theta, objective, where, optimise)
  }
  if (state$improved && state$agree < 2L) {
    state <- explore_run(state, restart_from(state$best$par), objective,
                         where, optimise)
  }
  state
}

# A second start from th: shifted by restart_shift along alternating
# signs.
restart_from <- function(th) th + restart_shift * rep_len(c(1, -1), length(th))

# One exploring run from th, and the state of ddm_explore after it.
explore_run <- function(state, th, objective, where, optimise) {
  best <- state$best
  th <- feasible_start(objective, th, best$par)
  if (is.null(th)) return(state)
  r <- run_to_best(objective, th, best, where, optimise, state$trail, TRUE)
  if (isTRUE(r$reached) || abs(r$objective - best$objective) < agree_tol) {
    state$agree <- state$agree + 1L
    state$trail <- trail_join(state$trail, r$trail)
    if (!isTRUE(r$reached) && r$objective < best$objective) state$best <- r
  } else if (r$objective < best$objective) {
    state$best <- r
    state$improved <- TRUE
    state$agree <- 1L
    # A later start that agrees must reach it by its own way: the trail
    # of the new best starts with the first run that does.
    state$trail <- NULL
  }
  state
}

# Why the first start of problem P cannot be computed, where a fixed
# value breaks a limit set by free parameters (which the checks of fixed
# cannot know): the fixed parameter, the limit it passes at the starts and
# the remedy, else the advice to check the times and the fixed parameters.
start_fault <- function(P) {
  lay <- P$lay
  tp <- P$map_free(P$theta0)
  held <- function(p) !lay[[p]]$free
  why <- if (!is.null(tp)) {
    tp <- tp$trial
    if (held("z") && is.numeric(lay$z$value) && any(tp$z >= tp$a))
      "the fixed z is not below a at the starts from the data (z and a are in units of s); fix a with it, or give a smaller z"
    else if (held("sz") && any(tp$sz > 2 * pmin(tp$z, tp$a - tp$z)))
      "the fixed sz exceeds 2 min(z, a - z) at the starts from the data (sz, z and a are in units of s); fix a and z with it, or give a smaller sz"
    else if (held("st") && any(tp$st > 2 * tp$Ter))
      "the fixed st exceeds 2 Ter at the starts from the data (Ter lies below the fastest time); fix Ter with it, or give a smaller st"
  }
  if (is.null(why)) "check the times and the fixed parameters" else why
}

# The spread search of problem P (ddm_problem) from its starts (at most
# starts of them, until two agree): the best run, every start's value,
# whether two starts agreed and why not, and the search itself (its ends,
# for the runner-up).
ddm_fit_spread <- function(P, starts) {
  search <- ddm_search(P$objective, P$theta0, starts, P$where, P$optimise,
                       P$start_at, trails = P$method == "ml")
  if (is.null(search$best) || search$best$objective >= ddm_infeasible)
    stop(sprintf("the %s cannot be computed at any start: %s.",
                 if (P$method == "ml") "likelihood" else "G^2",
                 start_fault(P)), call. = FALSE)
  list(best = search$best, values = search$values,
       converged = search$converged, message = search$message,
       search = search)
}

# The exploring starts of problem P from the best of the spread search S
# ("ml" only; "g2", the fast method, keeps to the spread starts): S with
# the best after them (also as explored) and verdict, and the end of the
# run with sz held at its limit (limit_end, for the settling steps).
ddm_fit_explore <- function(P, S) {
  if (P$method != "ml")
    return(c(S, list(explored = S$best, limit_end = NULL)))
  ex <- ddm_explore(P$objective_at(), S$best,
                    function(par, j, value, carry)
                      explore_start(P, par, j, value, carry),
                    explore_starts, P$where,
                    function(theta, f)
                      ddm_nlminb_grad(theta, f, explore_control),
                    list(held_min = Inf, limit_end = NULL), S$search$trail)
  S$best <- ex$best
  if (ex$improved) {
    S$converged <- ex$agree >= 2L
    S$message <- if (S$converged) "converged"
                 else "no second start reached the optimum"
  }
  S$explored <- ex$best
  S$limit_end <- ex$carry$limit_end
  S
}

# Exploring start j of problem P from par (objective value there), beyond
# the spread ones, which can all fall into one basin of a likelihood
# with several optima apart in Ter, st, sz and eta: each width moved to
# the other side of its range; sz next to its limit; st held at shares
# st_held_shares of the fastest time (with Ter free) for a run whose end
# is the start; last, the run with sz held at its limit, whose end is
# kept rather than started from. carry holds the lowest held st run so
# far (held_min) and that end (limit_end). Returns list(theta, carry).
explore_start <- function(P, par, j, value, carry) {
  base_of <- bound_base(P$coords, P$lay)
  k <- length(ddm_widths)
  theta <- if (j <= k) ddm_flip(par, base_of, ddm_widths[j])
  else if (j == k + 1L) ddm_sz_at_limit(par, base_of)
  else if (j <= k + 1L + length(st_held_shares)) {
    h <- st_held_start(P, par, st_held_shares[j - k - 1L] * min(P$t), value,
                       carry$held_min)
    carry$held_min <- h$held_min
    h$theta
  } else {
    carry$limit_end <- sz_limit_end(P, par, value, carry$limit_end)
    NULL
  }
  list(theta = theta, carry = carry)
}

# The start from the optimum with st held at st1 (Ter moved to keep the
# top of the non-decision range), one level of Ter and st only. The held
# values rise: once a held run ends more than held_drop below the best
# held run (held_min, then -Inf), the profile of st is falling away, and
# the larger values are not tried (their runs can be slow and lead
# nowhere). A free run starts from the held optimum only where that
# comes within held_drop of the best: the profile of st there is near the
# best's level, and the run may climb into another basin. Returns
# list(theta (or NULL), held_min).
st_held_start <- function(P, par, st1, value, held_min) {
  lay <- P$lay
  single_st <- identical(lay$st$names, "st") && identical(lay$Ter$names, "Ter")
  e <- P$estimates(par)$est
  if (!single_st || abs(st1 - e[["st"]]) < st_held_apart * min(P$t) ||
      held_min == -Inf) return(list(theta = NULL, held_min = held_min))
  e[["Ter"]] <- e[["Ter"]] - e[["st"]] / 2 + st1 / 2
  e[["st"]] <- st1
  h <- c(st = st1)
  r <- ddm_nlminb_grad(P$held_coords(P$theta_of(e), h), P$objective_at(h),
                       held_control)
  held_min <- if (r$objective > held_min + held_drop) -Inf
              else min(held_min, r$objective)
  if (r$objective >= value + held_drop)
    return(list(theta = NULL, held_min = held_min))
  list(theta = P$theta_of(P$estimates(r$par,
                                      ddm_param_map(lay, P$s, h))$est),
       held_min = held_min)
}

# The run with sz held at its limit (a share of 1, the start range
# reaching the nearer boundary) and the others free, from par (value
# there) with sz moved there, where its start range lies away from its
# limit (else the window scan walks the cusps from the best itself): the
# likelihood there is a row of cusps in Ter + st/2 (ddm_window_scan), on
# which the run stops at whichever cusp it meets and from which a free
# run stops again. The run ends after limit_control's evaluations; its
# end, where it comes within held_drop of value, is returned in place of
# limit_end, for the polish and the window scan of the settling steps.
sz_limit_end <- function(P, par, value, limit_end) {
  th <- ddm_sz_at_limit(par, bound_base(P$coords, P$lay))
  if (is.null(th) || start_range_near_limit(P$estimates(par)$trial))
    return(limit_end)
  r <- sz_held_run(P, th, limit_control)
  if (r$objective < value + held_drop) r else limit_end
}

# nlminb from th with sz (one level) held at its limit, the coordinate
# pi/2 of its sine share.
sz_held_run <- function(P, th, control = explore_control) {
  i_sz <- which(bound_base(P$coords, P$lay) == "sz")
  r <- ddm_nlminb_grad(th[-i_sz],
                       held_coordinate(P$objective_at(), i_sz, pi / 2),
                       control)
  r$par <- append(r$par, pi / 2, i_sz - 1L)
  r
}

# f (of coordinates theta, carrying its gradient as attribute "gradient")
# with coordinate i held at value: a function of the other coordinates.
held_coordinate <- function(f, i, value) function(theta, ...) {
  v <- f(append(theta, value, i - 1L), ...)
  G <- attr(v, "gradient")
  if (is.null(G)) return(v)
  structure(as.vector(v), gradient = G[-i])
}
