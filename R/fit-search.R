# The search for the optimum from several starts, and the Hessian of the
# negative log-likelihood for the observed information.

# The search for the optimum of objective (1e100 where it cannot be
# computed) from several starts: start k is start_at(k), by default
# theta0 shifted along alternating signs. Each start runs optimise to a
# tight tolerance, except that a start which comes within 0.005 of the
# best value so far, near the best point (where = theta's point in
# comparable units: no coordinate further than 0.05 away), is taken to
# have reached that optimum and stops there. A start where the objective
# cannot be computed is moved halfway towards the first, up to 20 times.
# Starts are spent until two agree, up to starts of them. A best run
# that nlminb stopped irregularly is polished. Converged: a finite best
# value that nlminb settled on and that a second start reached (or one
# start only was asked for). The runs that ran to their end are returned
# as ends.
ddm_search <- function(objective, theta0, starts, where = identity,
                       optimise = ddm_nlminb, start_at = NULL) {
  if (is.null(start_at)) {
    shifts <- c(0, -0.5, 0.5, -1, 1, -0.25, 0.25, 1.5)
    sgn <- rep_len(c(1, -1), length(theta0))
    start_at <- function(k) theta0 + shifts[(k - 1) %% length(shifts) + 1] * sgn
  }
  best <- NULL
  values <- numeric(0)
  ends <- list()
  agree <- 0L
  for (k in seq_len(starts)) {
    th <- feasible_start(objective, start_at(k), theta0)
    if (is.null(th)) {
      values <- c(values, Inf)
      next
    }
    r <- if (is.null(best)) optimise(th, objective)
         else run_to_best(objective, th, best, where, optimise)
    values <- c(values, r$objective)
    if (!isTRUE(r$reached)) ends[[length(ends) + 1L]] <- r
    if (isTRUE(r$reached)) {
      agree <- agree + 1L
    } else if (is.null(best) || r$objective < best$objective - 0.01) {
      best <- r
      agree <- 1L
    } else {
      if (r$objective < best$objective) best <- r
      if (r$objective - best$objective < 0.01) agree <- agree + 1L
    }
    if (agree >= 2L) break
  }
  if (is.null(best) || best$objective >= 1e100)
    return(list(best = best, values = values, converged = FALSE,
                message = "the objective could not be computed at any start"))
  if (best$convergence != 0) {
    polish <- optimise(best$par, objective)
    moved <- best$objective - polish$objective
    if (moved >= 0) best <- polish
    # A polish that no longer moves has settled, whatever nlminb calls it.
    if (polish$convergence != 0 && abs(moved) < 1e-6) best$convergence <- 0L
  }
  settled <- best$convergence == 0
  converged <- settled && (starts == 1L || agree >= 2L)
  list(best = best, values = pmax(values, best$objective),
       converged = converged, settled = settled, ends = ends,
       message = if (converged) "converged" else if (!settled) best$message
                 else "no second start reached the optimum")
}

# Start th moved halfway towards the point toward while the objective
# cannot be computed there, up to 20 times; NULL where it still cannot.
feasible_start <- function(objective, th, toward) {
  for (j in 0:20) {
    if (objective(th) < 1e100) return(th)
    if (j < 20L) th <- toward + (th - toward) / 2
  }
  NULL
}

# optimise from th, stopped where the run comes within 0.005 of the value
# of best near its point (no coordinate of where further than 0.05 away):
# it has reached that optimum, and list(reached = TRUE, objective) says so.
run_to_best <- function(objective, th, best, where, optimise) {
  target <- best$objective + 0.005
  near <- where(best$par)
  f <- function(theta, ...) {
    v <- objective(theta, ...)
    if (as.vector(v) < target && max(abs(where(theta) - near)) < 0.05)
      stop(structure(class = c("ddm_reached", "condition"),
                     list(message = "", call = NULL, value = as.vector(v))))
    v
  }
  tryCatch(optimise(th, f),
           ddm_reached = function(e) list(reached = TRUE, objective = e$value))
}

ddm_nlminb <- function(theta, f)
  ddm_nlminb_grad(theta, f, list(eval.max = 1000, iter.max = 500,
                                 rel.tol = 1e-10))

# The Hessian of f at x by central differences with steps h: second
# differences on the diagonal, four-point cross differences off it, with
# the central-difference gradient as attribute "gradient". NULL where a
# value is not finite.
ddm_hessian <- function(f, x, h) {
  k <- length(x)
  f0 <- f(x)
  H <- matrix(0, k, k, dimnames = list(names(x), names(x)))
  at <- function(i, di, j = 0L, dj = 0) {
    y <- x
    y[i] <- y[i] + di * h[i]
    if (j) y[j] <- y[j] + dj * h[j]
    f(y)
  }
  fp <- fm <- numeric(k)
  for (i in seq_len(k)) {
    fp[i] <- at(i, 1)
    fm[i] <- at(i, -1)
    H[i, i] <- (fp[i] - 2 * f0 + fm[i]) / h[i]^2
  }
  for (i in seq_len(k)) for (j in seq_len(i - 1L)) {
    H[i, j] <- H[j, i] <- (at(i, 1, j, 1) - at(i, 1, j, -1) -
                           at(i, -1, j, 1) + at(i, -1, j, -1)) /
      (4 * h[i] * h[j])
  }
  if (!all(is.finite(H)) || max(f0, fp, fm) >= 1e100) return(NULL)
  structure(H, gradient = stats::setNames((fp - fm) / (2 * h), names(x)))
}

# Further starts from the best point of a search, into basins that the
# spread starts can all miss: the likelihood of the full model can hold
# several optima apart in Ter, st, sz and eta, and starts from the moments
# tend to share one basin. start_of(par, j, value) gives start j from par
# (value the objective there; NULL for none), moved halfway towards par
# while the objective cannot be computed there, up to 20 times. A run
# that comes near the best (as in ddm_search) stops there and counts as
# reaching it, as does one that ends within 0.01 of it; a run that ends
# higher by more than that becomes the best, and the later starts start
# from it. A best found so that no later start reached it gets one more
# start, shifted from it by half a unit along alternating signs (as the
# search's second start is from its first). Returns the best run, whether
# a start improved on the best of the search, and how many runs ended at
# the final best (itself included).
ddm_explore <- function(objective, best, start_of, k, where, optimise) {
  improved <- FALSE
  agree <- 1L
  run <- function(th) {
    th <- feasible_start(objective, th, best$par)
    if (is.null(th)) return()
    r <- run_to_best(objective, th, best, where, optimise)
    if (isTRUE(r$reached) || abs(r$objective - best$objective) < 0.01) {
      agree <<- agree + 1L
      if (!isTRUE(r$reached) && r$objective < best$objective) best <<- r
    } else if (r$objective < best$objective) {
      best <<- r
      improved <<- TRUE
      agree <<- 1L
    }
  }
  for (j in seq_len(k)) {
    th <- start_of(best$par, j, best$objective)
    if (!is.null(th)) run(th)
  }
  if (improved && agree < 2L)
    run(best$par + 0.5 * rep_len(c(1, -1), length(best$par)))
  list(best = best, improved = improved, agree = agree)
}

# f (of coordinates theta, carrying its gradient as attribute "gradient")
# with coordinate i held at value: a function of the other coordinates.
held_coordinate <- function(f, i, value) function(theta, ...) {
  v <- f(append(theta, value, i - 1L), ...)
  G <- attr(v, "gradient")
  if (is.null(G)) return(v)
  structure(as.vector(v), gradient = G[-i])
}
