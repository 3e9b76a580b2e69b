# The objective of a fit of one data set and what its search works with:
# the checked data, the layout of the parameters, the negative
# log-likelihood (or G^2) at per-trial parameters and at the search's
# coordinates, its starts, the map from coordinates to estimates and
# back, and refits with coefficients held. ddm_problem builds them in
# four parts (problem_data, problem_objective, problem_coords and the
# starts, problem_starts) and returns them as one list, which the
# searches (ddm_fit_spread, ddm_fit_explore), the settling steps
# (R/fit-settle.R) and the fit's object take.

ddm_problem <- function(data, depends, fixed, s, method, rt, response,
                        upper, contaminant, deadline = NULL, links = list()) {
  D <- problem_data(data, depends, fixed, s, method, rt, response, upper,
                    contaminant, deadline, links)
  D <- c(D, problem_objective(D))
  D <- c(D, problem_coords(D))
  c(D, problem_starts(D))
}

# The data of a fit and the layout of its parameters: the trials with a
# time (t, x; the starts, the units and the scans of the times see them)
# and those censored by a deadline (the likelihood sees all), and for
# "g2" its bins.
problem_data <- function(data, depends, fixed, s, method, rt, response,
                         upper, contaminant, deadline, links) {
  # The count of trials comes first: two trials are too few whatever
  # they hold. A free contaminant share is a parameter too.
  lay <- ddm_layout(data, depends, fixed, links)
  n <- nrow(data)
  nfree <- sum(vapply(lay, function(L) if (L$free) length(L$names) else 0L, 0L)) +
    (length(contaminant) == 2L)
  if (n < nfree)
    stop(sprintf("too few trials: fewer trials (%d) than free parameters (%d) to fit; fix parameters with 'fixed', or give more trials.",
                 n, nfree), call. = FALSE)
  if (n < 5 * nfree)
    stop(sprintf("too few trials (%d) for %d free parameters (at least 5 a parameter): fix parameters with 'fixed', or give more trials.",
                 n, nfree), call. = FALSE)
  dl <- ddm_deadlines(data, deadline)
  obs <- ddm_fit_data(data, rt, response, upper, dl)
  cens <- obs$cens
  seen <- which(!cens)
  t <- obs$t[seen]
  g2 <- if (method == "g2") g2_setup(t, obs$x[seen], data,
                                     depends_columns(depends))
  # The G^2 asks for each cell's parameters only (g2 refuses covariates,
  # so every trial of a cell has them): its searches map the first trial
  # of each cell (lay_at), with the bins pointing into those (g2_at).
  lay_at <- lay
  g2_at <- g2
  if (method == "g2") {
    cell_rows <- unique(g2$first)
    lay_at <- layout_rows(lay, cell_rows)
    g2_at$first <- match(g2$first, cell_rows)
  }
  list(data = data, depends = depends, fixed = fixed, s = s, method = method,
       contaminant = contaminant, deadline = deadline, links = links,
       rt = rt, response = response, obs = obs, cens = cens, seen = seen,
       dl = dl, t = t, x = obs$x[seen], n = n, lay = lay,
       lay_seen = layout_rows(lay, seen), lay_at = lay_at, range_t = range(t),
       # A free contaminant share is the last coordinate of theta, a sine
       # share between its bounds.
       free_c = length(contaminant) == 2L, g2 = g2, g2_at = g2_at)
}

# The contaminant share at theta of problem data D.
problem_share <- function(D, theta) {
  if (D$free_c)
    D$contaminant[1] + diff(D$contaminant) * sin(theta[length(theta)])^2
  else D$contaminant
}

# The objective of problem data D: at per-trial parameters (value_at),
# and at the search's coordinates with coefficients held (objective_at;
# objective, with none held).
problem_objective <- function(D) {
  s <- D$s
  method <- D$method
  n <- D$n
  # Negative log-likelihood (or G^2) at per-trial parameters tp and
  # contaminant share pc; ddm_infeasible where it cannot be computed.
  # Nothing is caught here: errors, interrupts and time limits reach the
  # caller. With gradient ("ml"), the value carries its derivatives in tp
  # (n x 7, attribute "trial") and in pc ("share"), where they could be
  # computed; ("g2") those of the bins' probabilities in their cells'
  # parameters (attribute "dp" of g2_value).
  # With box, points outside ddm_in_box count as infeasible (see there).
  # The last objective_kept values are kept with their arguments and given
  # again where the same arguments come back (a start is evaluated where
  # it is checked and again by the optimiser's first step; the bowl test's
  # midpoint and a run's last point are asked for again): the same values,
  # without the densities. Not while the fit times its threads, whose
  # evaluations must each compute.
  kept <- list()
  value_at <- function(tp, pc, gradient = FALSE, bins = D$g2, box = TRUE) {
    timing <- !is.null(fit_threads$step) && !is.na(fit_threads$step)
    if (!timing)
      for (k in kept)
        if (identical(k$tp, tp) && identical(k$pc, pc) &&
            identical(k$gradient, gradient) && identical(k$box, box) &&
            identical(k$bins, bins))
          return(k$value)
    v <- value_new(tp, pc, gradient, bins, box)
    if (!timing)
      kept <<- c(list(list(tp = tp, pc = pc, gradient = gradient, box = box,
                           bins = bins, value = v)),
                 kept)[seq_len(min(length(kept) + 1L, objective_kept))]
    v
  }
  value_new <- function(tp, pc, gradient, bins, box) {
    if (!(if (box) ddm_in_box(tp, s) else ddm_feasible(tp)))
      return(ddm_infeasible)
    # An end of the start range within 1e-5 a of a boundary is taken at
    # it (the log-likelihood moves by less than 1e-4): ends within 1e-7 to
    # 1e-12 of a boundary cost the density several hundred times the work.
    ends <- start_range_ends(tp)
    tq <- snap_start_range(tp, ends)
    v <- if (method == "g2") g2_value(bins, tq, s, gradient)
         else if (length(D$seen) == n)
           ddm_loglik_mix(D$t, D$x, tq, s, pc, D$range_t, gradient)
         else censored_fit_loglik(D, tq, pc, gradient)
    if (!is.finite(v)) return(ddm_infeasible)
    if (method == "g2") return(v)
    G <- attr(v, "gradient")
    # (v[[1L]], not as.vector(v), which would copy G before it drops it.)
    out <- -v[[1L]]
    if (!is.null(G)) {
      attr(out, "trial") <- -snap_gradient(tp, G, ends)
      attr(out, "share") <- -attr(v, "share")
    }
    out
  }
  # The same at theta, optionally with coefficients held at values (hold,
  # a named vector), within the box of ddm_in_box where box is TRUE.
  objective_at <- function(hold = NULL, box = TRUE) {
    held_c <- "contaminant" %in% names(hold)
    map <- ddm_param_map(D$lay_at, s, hold)
    grad <- if (method == "ml")
      theta_gradient(D$lay, s, hold, D$contaminant)
    # With gradient, the value carries its gradient in theta ("ml"), or
    # the derivatives of the bins' probabilities in theta ("g2", attribute
    # "J"), where they could be computed.
    qmap <- function(theta) {
      tp <- map(theta)
      if (is.null(tp)) NULL else snap_start_range(tp$trial)
    }
    function(theta, gradient = method == "ml") {
      tp <- map(theta)
      if (is.null(tp)) return(ddm_infeasible)
      v <- value_at(tp$trial, if (held_c) hold[["contaminant"]]
                              else problem_share(D, theta),
                    gradient, D$g2_at, box)
      if (method == "g2" && !is.null(attr(v, "dp")))
        attr(v, "J") <- g2_jacobian(theta, qmap, attr(v, "dp"), D$g2_at$first)
      G <- attr(v, "trial")
      if (is.null(G)) return(v) # (G^2 keeps its bins for ddm_g2_nlminb)
      out <- v[[1L]]
      attr(out, "gradient") <- grad(theta, tp, G, attr(v, "share"))
      out
    }
  }
  list(value_at = value_at, objective_at = objective_at,
       objective = objective_at())
}

# The log-likelihood of problem data D with censored trials at per-trial
# parameters tq and contaminant share pc: that of the trials with a time
# and that of the censored ones, their gradients' rows in place.
censored_fit_loglik <- function(D, tq, pc, gradient) {
  ic <- which(D$cens)
  v1 <- ddm_loglik_mix(D$t, D$x, trial_rows(tq, D$seen), D$s, pc, D$range_t,
                       gradient)
  v2 <- censored_loglik_mix(D$dl[ic], D$obs$x[ic], trial_rows(tq, ic), D$s,
                            pc, D$range_t, gradient)
  v <- as.vector(v1) + as.vector(v2)
  G1 <- attr(v1, "gradient")
  G2 <- attr(v2, "gradient")
  if (!is.finite(v) || is.null(G1) || is.null(G2)) return(v)
  G <- matrix(0, D$n, ncol(G1))
  G[D$seen, ] <- G1
  G[ic, ] <- G2
  structure(v, gradient = G, share = attr(v1, "share") + attr(v2, "share"))
}

# The coordinates of the searches of problem P (its data and objective):
# the coefficient of each coordinate, the natural estimates at theta and
# back, points in comparable units (where), the optimiser, and refits
# with coefficients held.
problem_coords <- function(P) {
  lay <- P$lay
  s <- P$s
  coords <- c(unlist(lapply(c("a", "v", "Ter", "eta", "st", "z", "sz"),
                            function(p) if (lay[[p]]$free) lay[[p]]$names)),
              if (P$free_c) "contaminant")
  # Natural estimates and per-trial parameters at theta, through a map
  # (by default the one without held coefficients).
  map_free <- ddm_param_map(lay, s)
  estimates <- function(theta, map = map_free) {
    tp <- map(theta)
    est <- unlist(lapply(ddm_par_names, function(p)
      if (lay[[p]]$free) stats::setNames(tp$natural[[p]], lay[[p]]$names)))
    if (P$free_c) est <- c(est, contaminant = problem_share(P, theta))
    list(est = est, trial = tp$trial)
  }
  # Points compared in natural units: a, v, z, eta, sz in units of s; Ter
  # and st of the fastest time; the contaminant share as it is.
  unit <- c(a = s, v = s, z = s, Ter = min(P$t), eta = s, sz = s,
            st = min(P$t), contaminant = 1)
  where <- function(theta) {
    e <- estimates(theta)$est
    e / coef_scale(names(e), lay, unit)
  }
  # G^2 with its gradient and Hessian from the bins, the likelihood with
  # its gradient.
  optimise <- if (P$method == "g2") ddm_g2_nlminb else ddm_nlminb
  # Coordinates of natural estimates est (the inverse of estimates()),
  # and those of a fit with the coefficients in hold held.
  theta_of <- function(est) {
    nat <- lapply(stats::setNames(nm = ddm_par_names), function(p)
      if (lay[[p]]$free) unname(est[lay[[p]]$names]))
    c(ddm_theta(nat, lay, s),
      if (P$free_c) asin(sqrt((est[["contaminant"]] - P$contaminant[1]) /
                                diff(P$contaminant))))
  }
  held_coords <- function(theta, hold) theta[!coords %in% names(hold)]
  # A refit with hold held at 0 from est, where Ter moves down by half the
  # st held at 0 so that the non-decision range keeps its lower end (and
  # the fastest time stays possible).
  refit <- function(est, hold) {
    st0 <- intersect(names(hold), lay$st$names)
    if (length(st0) && lay$Ter$free && !is_linear(lay$Ter)) {
      tr <- ddm_trial_natural(est, lay)
      half <- rep_len(tr$st / 2, P$n)
      half[!lay$st$index %in% match(st0, lay$st$names)] <- 0
      for (j in seq_along(lay$Ter$names))
        est[[lay$Ter$names[j]]] <- est[[lay$Ter$names[j]]] -
          max(half[lay$Ter$index == j])
    }
    optimise(held_coords(theta_of(est), hold), P$objective_at(hold))
  }
  list(coords = coords, map_free = map_free, estimates = estimates,
       unit = unit, where = where, optimise = optimise, theta_of = theta_of,
       held_coords = held_coords, zeros = named_zeros, refit = refit)
}

# Zeros named nm: the values of widths held at 0.
named_zeros <- function(nm) stats::setNames(rep(0, length(nm)), nm)

# The start of the searches of problem P: start k from the moments of the
# times with the k-th spread of ddm_start_spread (a free contaminant
# share at 0.1 of its range), and the first of them, theta0.
problem_starts <- function(P) {
  theta_c <- if (P$free_c) asin(sqrt(0.1))
  start_at <- function(k) {
    sp <- ddm_start_spread[[(k - 1L) %% length(ddm_start_spread) + 1L]]
    c(ddm_theta(ddm_start(P$t, P$x, P$lay_seen, P$s, sp), P$lay, P$s),
      theta_c)
  }
  list(start_at = start_at, theta0 = start_at(1L))
}

# Whether per-trial parameters tp at diffusion coefficient s keep the
# model's constraints (ddm_feasible) and lie within 0.1 s < a < 10 s, |v|
# < 30 s and eta < 20 s, several times beyond the values seen in
# practice. Every search of a fit stays there: a run from a poor start,
# or on data whose likelihood rises towards a limit at infinite a, v and
# eta (the limit without within-trial noise), would otherwise follow it,
# or wander towards a = 0, through densities that cost a hundred times
# more to compute. Whether the likelihood still rises beyond the box is
# asked by ddm_edge_check. (Compiled: ddm_fit_check.)
ddm_in_box <- function(tp, s, b = box_limits) {
  check <- native("ddm_fit_check")
  .Call(check, tp, s, b)
}

# Whether per-trial parameters tp keep the model's constraints (the map
# keeps them for free parameters; fixed values can break them): a > 0, 0
# < z < a, Ter > 0, eta >= 0, 0 <= sz <= 2 min(z, a - z) and 0 <= st <= 2
# Ter, the widths' upper bounds with a relative slack of 1e-12; FALSE
# where a value is NA.
ddm_feasible <- function(tp) {
  check <- native("ddm_fit_check")
  .Call(check, tp, 1, NULL)
}

# Log-likelihood with a share p of contaminants, uniform over the range of
# the observed times and equally likely at both responses. With gradient,
# the attribute "gradient" holds the derivatives of each trial's log
# density in its parameters (n x 7) and "share" that of the log-likelihood
# in p, where every derivative could be computed.
ddm_loglik_mix <- function(t, x, tp, s, p, range_t, gradient = FALSE) {
  # The parameters come from the map, which keeps every constraint: the
  # compiled routine is called as it stands, NA where it flags a value.
  if (p == 0) {
    loglik <- native("ddm_loglik")
    ll <- .Call(loglik, t, x, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st,
                s, gradient, threads_arg())
    if (!is.null(attr(ll, "flag"))) return(NA_real_)
    G <- attr(ll, "gradient")
    if (!gradient || !is.null(attr(ll, "gradient_flag")) || anyNA(G))
      return(as.vector(ll))
    # (ll's one attribute is then its gradient.)
    attr(ll, "share") <- 0
    return(ll)
  }
  density <- native("ddm_density")
  ld <- .Call(density, t, x, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st,
              s, TRUE, gradient, threads_arg())
  if (!is.null(attr(ld, "flag"))) return(NA_real_)
  d <- exp(as.vector(ld))
  c0 <- 0.5 / diff(range_t)
  mix <- (1 - p) * d + p * c0
  ll <- sum(log(mix))
  G <- attr(ld, "gradient")
  # Trials of density 0 (their contaminant share alone) add nothing.
  if (gradient) G[d == 0, ] <- 0
  if (!gradient || !is.null(attr(ld, "gradient_flag")) || anyNA(G))
    return(ll)
  structure(ll, gradient = G * ((1 - p) * d / mix), share = sum((c0 - d) / mix))
}

# The ends z -/+ sz/2 of the start ranges (sz > 0) of per-trial
# parameters tp and whether each lies within 1e-5 a of its boundary (per
# trial, or one value for all); NULL where none does.
start_range_ends <- function(tp) {
  lo <- tp$z - tp$sz / 2
  hi <- tp$z + tp$sz / 2
  eps <- 1e-5 * tp$a
  at_lo <- tp$sz > 0 & lo > 0 & lo < eps
  at_hi <- tp$sz > 0 & hi < tp$a & tp$a - hi < eps
  if (!any(at_lo | at_hi)) return(NULL)
  list(lo = lo, hi = hi, at_lo = at_lo, at_hi = at_hi)
}

# Per-trial parameters tp with the ends of their start ranges (ends, from
# start_range_ends) moved onto the boundary they lie close to.
snap_start_range <- function(tp, ends = start_range_ends(tp)) {
  if (is.null(ends)) return(tp)
  lo <- ifelse(ends$at_lo, 0, ends$lo)
  hi <- ifelse(ends$at_hi, tp$a, ends$hi)
  tp$z <- (lo + hi) / 2
  tp$sz <- hi - lo
  tp
}

