# Fitting the diffusion model to a data frame of response times and
# responses: maximum likelihood on the compiled log-likelihood, or the
# multinomial G^2 over quantile bins, with parameters that depend on
# condition columns, fixed parameters, and many participants through
# future.apply.

ddm_par_names <- c("a", "v", "z", "Ter", "eta", "sz", "st")
ddm_widths <- c("eta", "sz", "st")

fit_ddm <- function(data, depends = list(), fixed = list(), s = 0.1,
                    method = c("ml", "g2"), by = NULL, rt = "rt",
                    response = "response", upper = NULL, contaminant = 0,
                    starts = 8L, deadline = NULL, ...) {
  cl <- match.call()
  # ... only catches arguments that are none of the above (a misspelt
  # 'contaminants =' would vanish into it): they are an error.
  extra <- names(match.call(expand.dots = FALSE)$...)
  if (...length()) {
    extra <- if (is.null(extra)) rep("", ...length()) else extra
    shown <- ifelse(nzchar(extra), sprintf("'%s'", extra), "an unnamed one")
    stop(sprintf("unknown argument%s %s; the arguments of fit_ddm are %s.",
                 if (length(extra) > 1L) "s" else "",
                 paste(unique(shown), collapse = ", "),
                 paste(setdiff(names(formals(fit_ddm)), "..."),
                       collapse = ", ")), call. = FALSE)
  }
  method <- match.arg(method)
  if (!is.data.frame(data))
    stop("'data' must be a data frame.", call. = FALSE)
  for (a in c("rt", "response", if (!is.null(by)) "by")) {
    col <- get(a)
    if (!is.character(col) || length(col) != 1L || is.na(col))
      stop(sprintf("'%s' must be the name of a column of 'data'.", a),
           call. = FALSE)
  }
  for (col in c(rt, response, by))
    if (!col %in% names(data))
      stop(sprintf("'data' has no column '%s'.", col), call. = FALSE)
  if (!is.list(depends) || (length(depends) && is.null(names(depends))) ||
      !all(names(depends) %in% ddm_par_names))
    stop("'depends' must be a named list of parameters (a, v, z, Ter, eta, sz, st) and condition columns.",
         call. = FALSE)
  for (p in names(depends))
    for (cc in depends[[p]])
      if (!cc %in% names(data))
        stop(sprintf("'depends' names a column '%s' that 'data' does not have.", cc),
             call. = FALSE)
  if (!is.list(fixed) || (length(fixed) && is.null(names(fixed))) ||
      !all(names(fixed) %in% ddm_par_names))
    stop("'fixed' must be a named list of parameters (a, v, z, Ter, eta, sz, st).",
         call. = FALSE)
  for (p in names(fixed)) {
    f <- fixed[[p]]
    ok <- if (p == "z" && identical(f, "a/2")) TRUE
          else is.numeric(f) && length(f) == 1L && is.finite(f)
    if (!ok)
      stop(sprintf("'fixed' value of '%s' must be a single finite number%s.",
                   p, if (p == "z") " or \"a/2\"" else ""), call. = FALSE)
    if (!is.null(depends[[p]]))
      stop(sprintf("'%s' cannot be both fixed and condition-dependent.", p),
           call. = FALSE)
  }
  check_number(s, "s", 0, lower_open = TRUE)
  if (!is.numeric(contaminant) || !length(contaminant) %in% 1:2 ||
      anyNA(contaminant) || any(contaminant < 0 | contaminant >= 0.5) ||
      (length(contaminant) == 2L && contaminant[1] >= contaminant[2]))
    stop("'contaminant' must be a share in [0, 0.5), or two such bounds (lower < upper) of a free share.",
         call. = FALSE)
  if (method == "g2" && any(contaminant != 0))
    stop("'contaminant' applies to method = \"ml\" only.", call. = FALSE)
  starts <- check_count(starts)
  if (starts < 1L) stop("'starts' must be at least 1.", call. = FALSE)
  if (!is.null(deadline)) {
    ok <- if (is.character(deadline))
      length(deadline) == 1L && deadline %in% names(data) &&
        is.numeric(data[[deadline]]) && all(data[[deadline]] > 0, na.rm = TRUE)
    else is.numeric(deadline) && length(deadline) == 1L && !is.na(deadline) &&
      deadline > 0
    if (!ok)
      stop("'deadline' must be a positive number of seconds, or the name of a column of 'data' holding each trial's (NA for none).",
           call. = FALSE)
    if (method == "g2")
      stop("'deadline' applies to method = \"ml\" only.", call. = FALSE)
  }
  upper <- ddm_check_data(data, rt, response, upper, by,
                          unique(unlist(depends)), fixed, contaminant,
                          deadline)
  args <- list(depends = depends, fixed = fixed, s = s, method = method,
               rt = rt, response = response, upper = upper,
               contaminant = contaminant, starts = starts,
               deadline = deadline)
  if (!is.null(by)) return(fit_ddm_by(data, by, args, cl))
  fit <- do.call(fit_ddm_one, c(list(data), args))
  fit$call <- cl
  fit
}

# The fit of one data set. The model with a, v, z, eta and sz at
# diffusion coefficient s is the model with them times 0.1/s at s = 0.1
# (every density is the same): the fit runs at s = 0.1 whatever s is
# given and reports in the units of s, so that its search, to the last
# rounding of every step, does not depend on the units.
fit_ddm_one <- function(data, depends, fixed, s, method, rt, response, upper,
                        contaminant, starts, deadline = NULL) {
  k <- s / ddm_s_work
  to_work <- function(f) {
    for (p in intersect(names(f), ddm_s_scaled))
      if (is.numeric(f[[p]])) f[[p]] <- f[[p]] / k
    f
  }
  fit <- fit_ddm_work(data, depends, to_work(fixed), ddm_s_work, method, rt,
                      response, upper, contaminant, starts, deadline)
  if (k == 1) return(fit)
  ddm_fit_in_units(fit, k, s, fixed)
}

ddm_s_work <- 0.1
ddm_s_scaled <- c("a", "v", "z", "eta", "sz")

# A fit made at s = 0.1 in the units of s = 0.1 k: the coefficients of a,
# v, z, eta and sz, their covariances, the per-trial parameters and the
# held values times k; the objective of the profiles takes held values in
# those units.
ddm_fit_in_units <- function(fit, k, s, fixed) {
  mult <- function(nm)
    ifelse(sub("\\..*", "", nm) %in% ddm_s_scaled, k, 1)
  m <- mult(names(fit$coefficients))
  fit$coefficients <- fit$coefficients * m
  fit$vcov <- fit$vcov * outer(m, m)
  for (p in intersect(names(fit$trial), ddm_s_scaled))
    if (is.numeric(fit$trial[[p]])) fit$trial[[p]] <- fit$trial[[p]] * k
  for (p in ddm_s_scaled)
    if (is.numeric(fit$layout[[p]]$value))
      fit$layout[[p]]$value <- fit$layout[[p]]$value * k
  pr <- fit$profile
  if (length(pr$hold)) pr$hold <- pr$hold * mult(names(pr$hold))
  work_objective <- pr$objective_at
  pr$objective_at <- function(hold = NULL, box = FALSE)
    work_objective(if (length(hold)) hold / mult(names(hold)), box)
  fit$profile <- pr
  fit$s <- s
  fit$fixed <- fixed
  fit
}

# The fit of one data set at s (the work of fit_ddm_one).
fit_ddm_work <- function(data, depends, fixed, s, method, rt, response,
                         upper, contaminant, starts, deadline = NULL) {
  dl <- ddm_deadlines(data, deadline)
  obs <- ddm_fit_data(data, rt, response, upper, dl)
  # The trials with a time (t, x) and those censored by a deadline: the
  # starts, the units and the scans of the times see the former, the
  # likelihood all of them.
  cens <- obs$cens
  seen <- which(!cens)
  t <- obs$t[seen]
  x <- obs$x[seen]
  lay <- ddm_layout(data, depends, fixed)
  lay_seen <- lapply(lay, function(L) {
    if (!is.null(L$index)) L$index <- L$index[seen]
    L
  })
  n <- nrow(data)
  nfree <- sum(vapply(lay, function(L) if (L$free) length(L$levels) else 0L, 0L))
  if (n < 5 * nfree)
    stop(sprintf("too few trials (%d) for %d free parameters.", n, nfree),
         call. = FALSE)
  range_t <- range(t)
  # A free contaminant share is the last coordinate of theta, a sine
  # share between its bounds.
  free_c <- length(contaminant) == 2L
  g2 <- if (method == "g2") g2_setup(t, x, data, depends)
  # Negative log-likelihood (or G^2) at per-trial parameters tp and
  # contaminant share pc; 1e100 where it cannot be computed. Nothing is
  # caught here: errors, interrupts and time limits reach the caller.
  # With gradient ("ml"), the value carries its derivatives in tp (n x 7,
  # attribute "trial") and in pc ("share"), where they could be computed;
  # ("g2") those of the bins' probabilities in their cells' parameters
  # (attribute "dp" of g2_value).
  value_at <- function(tp, pc, gradient = FALSE) {
    if (!ddm_feasible(tp)) return(1e100)
    # An end of the start range within 1e-5 a of a boundary is taken at
    # it (the log-likelihood moves by less than 1e-4): ends within 1e-7 to
    # 1e-12 of a boundary cost the density several hundred times the work.
    tq <- snap_start_range(tp)
    v <- if (method == "g2") g2_value(g2, tq, s, gradient)
         else if (length(seen) == n)
           ddm_loglik_mix(t, x, tq, s, pc, range_t, gradient)
         else censored_fit_loglik(tq, pc, gradient)
    if (!is.finite(v)) return(1e100)
    if (method == "g2") return(v)
    G <- attr(v, "gradient")
    out <- -as.vector(v)
    if (!is.null(G))
      out <- structure(out, trial = -snap_gradient(tp, G),
                       share = -attr(v, "share"))
    out
  }
  # The log-likelihood with censored trials: that of the trials with a
  # time and that of the censored ones, their gradients' rows in place.
  censored_fit_loglik <- function(tq, pc, gradient) {
    ic <- which(cens)
    v1 <- ddm_loglik_mix(t, x, trial_rows(tq, seen), s, pc, range_t,
                         gradient)
    v2 <- censored_loglik_mix(dl[ic], obs$x[ic], trial_rows(tq, ic), s, pc,
                              range_t, gradient)
    v <- as.vector(v1) + as.vector(v2)
    G1 <- attr(v1, "gradient")
    G2 <- attr(v2, "gradient")
    if (!is.finite(v) || is.null(G1) || is.null(G2)) return(v)
    G <- matrix(0, n, ncol(G1))
    G[seen, ] <- G1
    G[ic, ] <- G2
    structure(v, gradient = G, share = attr(v1, "share") + attr(v2, "share"))
  }
  share <- function(theta) if (free_c)
    contaminant[1] + diff(contaminant) * sin(theta[length(theta)])^2
    else contaminant
  # The same at theta, optionally with coefficients held at values (hold,
  # a named vector).
  # With box, points beyond 0.1 s < a < 10 s, |v| < 30 s and eta < 20 s
  # (several times beyond the values seen in practice) count as
  # infeasible: the runs of the exploring starts stay there, where a run
  # from a poor start could otherwise follow a likelihood that rises
  # towards a limit at infinite a, v and eta, or wander towards a = 0,
  # through ever costlier densities.
  objective_at <- function(hold = NULL, box = FALSE) {
    held_c <- "contaminant" %in% names(hold)
    map <- ddm_param_map(lay, s, hold)
    # With gradient, the value carries its gradient in theta ("ml"), or
    # the derivatives of the bins' probabilities in theta ("g2", attribute
    # "J"), where they could be computed.
    qmap <- function(theta) {
      tp <- map(theta)
      if (is.null(tp)) NULL else snap_start_range(tp$trial)
    }
    function(theta, gradient = method == "ml") {
      tp <- map(theta)
      if (is.null(tp) || (box && !(all(tp$trial$a > 0.1 * s) &&
                                   all(tp$trial$a < 10 * s) &&
                                   all(abs(tp$trial$v) < 30 * s) &&
                                   all(tp$trial$eta < 20 * s))))
        return(1e100)
      v <- value_at(tp$trial, if (held_c) hold[["contaminant"]] else share(theta),
                    gradient)
      if (method == "g2" && !is.null(attr(v, "dp")))
        attr(v, "J") <- g2_jacobian(theta, qmap, attr(v, "dp"), g2$first)
      G <- attr(v, "trial")
      if (is.null(G)) return(v) # (G^2 keeps its bins for ddm_g2_nlminb)
      structure(as.vector(v),
                gradient = theta_gradient(theta, tp, G, attr(v, "share"), lay,
                                          s, hold, contaminant))
    }
  }
  objective <- objective_at()
  theta_c <- if (free_c) asin(sqrt(0.1))
  start_at <- function(k) {
    sp <- ddm_start_spread[[(k - 1L) %% length(ddm_start_spread) + 1L]]
    c(ddm_theta(ddm_start(t, x, lay_seen, s, sp), lay, s), theta_c)
  }
  theta0 <- start_at(1L)
  # The coefficient of each coordinate of theta.
  coords <- c(unlist(lapply(c("a", "v", "Ter", "eta", "st", "z", "sz"),
                            function(p) if (lay[[p]]$free) lay[[p]]$names)),
              if (free_c) "contaminant")
  # Natural estimates and per-trial parameters at theta, through a map
  # (by default the one without held coefficients).
  map_free <- ddm_param_map(lay, s)
  estimates <- function(theta, map = map_free) {
    tp <- map(theta)
    est <- unlist(lapply(ddm_par_names, function(p)
      if (lay[[p]]$free) stats::setNames(tp$natural[[p]], lay[[p]]$names)))
    if (free_c) est <- c(est, contaminant = share(theta))
    list(est = est, trial = tp$trial)
  }
  # Points compared in natural units: a, v, z, eta, sz in units of s; Ter
  # and st of the fastest time; the contaminant share as it is.
  unit <- c(a = s, v = s, z = s, Ter = min(t), eta = s, sz = s, st = min(t),
            contaminant = 1)
  where <- function(theta) {
    e <- estimates(theta)$est
    e / unit[sub("\\..*", "", names(e))]
  }
  # G^2 with its gradient and Hessian from the bins, the likelihood with
  # its gradient.
  optimise <- if (method == "g2") ddm_g2_nlminb else ddm_nlminb
  search <- ddm_search(objective, theta0, starts, where, optimise, start_at)
  if (is.null(search$best) || search$best$objective >= 1e100)
    stop(sprintf("the %s cannot be computed at any start: check the times and the fixed parameters.",
                 if (method == "ml") "likelihood" else "G^2"), call. = FALSE)
  best <- search$best
  values <- search$values
  converged <- search$converged
  message <- search$message
  # Coordinates of natural estimates est (the inverse of estimates()),
  # and those of a fit with the coefficients in hold held.
  theta_of <- function(est) {
    nat <- lapply(stats::setNames(nm = ddm_par_names), function(p)
      if (lay[[p]]$free) unname(est[lay[[p]]$names]))
    c(ddm_theta(nat, lay, s),
      if (free_c) asin(sqrt((est[["contaminant"]] - contaminant[1]) /
                              diff(contaminant))))
  }
  held_coords <- function(theta, hold) theta[!coords %in% names(hold)]
  zeros <- function(nm) stats::setNames(rep(0, length(nm)), nm)
  # A refit with hold held at 0 from est, where Ter moves down by half the
  # st held at 0 so that the non-decision range keeps its lower end (and
  # the fastest time stays possible).
  refit <- function(est, hold) {
    st0 <- intersect(names(hold), lay$st$names)
    if (length(st0) && lay$Ter$free) {
      tr <- ddm_trial_natural(est, lay)
      half <- rep_len(tr$st / 2, n)
      half[!lay$st$index %in% match(st0, lay$st$names)] <- 0
      for (j in seq_along(lay$Ter$names))
        est[[lay$Ter$names[j]]] <- est[[lay$Ter$names[j]]] -
          max(half[lay$Ter$index == j])
    }
    optimise(held_coords(theta_of(est), hold), objective_at(hold))
  }
  # Starts beyond the spread ones, which can all fall into one basin of a
  # likelihood with several optima apart in Ter, st, sz and eta: each
  # width moved to the other side of its range; sz next to its limit; st
  # held at 0.1 to 0.9 of the fastest time (with Ter free) for a run whose
  # end is the start.
  base_of <- sub("\\..*", "", coords)
  single_st <- lay$st$free && lay$Ter$free && length(lay$st$names) == 1L &&
    length(lay$Ter$names) == 1L
  # The held values rise: once a held run ends more than 5 below the best
  # held run, the profile of st is falling away, and the larger values
  # are not tried (their runs can be slow and lead nowhere).
  held_min <- Inf
  st_held <- function(par, st1, value) {
    e <- estimates(par)$est
    if (!single_st || abs(st1 - e[["st"]]) < 0.05 * min(t) ||
        held_min == -Inf) return(NULL)
    e[["Ter"]] <- e[["Ter"]] - e[["st"]] / 2 + st1 / 2
    e[["st"]] <- st1
    h <- c(st = st1)
    r <- optimise_ex(held_coords(theta_of(e), h), objective_at(h, box = TRUE))
    held_min <<- if (r$objective > held_min + 5) -Inf
                 else min(held_min, r$objective)
    # A free run starts from the held optimum only where that comes within
    # 5 of the best: the profile of st there is near the best's level, and
    # the run may climb into another basin.
    if (r$objective >= value + 5) return(NULL)
    theta_of(estimates(r$par, ddm_param_map(lay, s, h))$est)
  }
  # A run with sz held at its limit (a share of 1, the start range
  # reaching the nearer boundary) and the others free, from the best with
  # sz moved there, where the best's start range lies away from its limit
  # (else the window scan below walks the cusps from the best itself): the
  # likelihood there is a row of cusps in Ter + st/2 (ddm_window_scan), on
  # which the run stops at whichever cusp it meets and from which a free
  # run stops again. The run ends after 40 evaluations (runs that head
  # for large a and eta, far below the best, reach densities that are
  # slow to compute); its end, where it comes within 5 of the best, is
  # kept for the polish and the window scan below rather than started
  # from.
  limit_end <- NULL
  sz_limit_run <- function(par, value) {
    th <- ddm_sz_at_limit(par, base_of)
    if (is.null(th) || start_range_near_limit(estimates(par)$trial))
      return(NULL)
    r <- sz_held_run(th, list(eval.max = 40, iter.max = 30, rel.tol = 1e-10))
    if (r$objective < value + 5) limit_end <<- r
    NULL
  }
  i_sz <- which(base_of == "sz")
  sz_held_run <- function(th, control = list(eval.max = 150, iter.max = 100,
                                             rel.tol = 1e-10)) {
    r <- ddm_nlminb_grad(th[-i_sz],
                         held_coordinate(objective_at(box = TRUE), i_sz,
                                         pi / 2), control)
    r$par <- append(r$par, pi / 2, i_sz - 1L)
    r
  }
  explore_at <- function(par, j, value) {
    if (j <= 3L) ddm_flip(par, base_of, ddm_widths[j])
    else if (j == 4L) ddm_sz_at_limit(par, base_of)
    else if (j <= 9L)
      st_held(par, c(0.1, 0.25, 0.45, 0.65, 0.9)[j - 4L] * min(t), value)
    else sz_limit_run(par, value)
  }
  # Their runs end after 150 evaluations: one that finds a higher basin
  # is taken further by the steps after this one. "g2", the fast method,
  # keeps to the spread starts.
  optimise_ex <- function(theta, f)
    ddm_nlminb_grad(theta, f, list(eval.max = 150, iter.max = 100,
                                   rel.tol = 1e-10))
  if (method == "ml") {
    ex <- ddm_explore(objective_at(box = TRUE), best, explore_at, 10L, where,
                      optimise_ex)
    best <- ex$best
    if (ex$improved) {
      converged <- ex$agree >= 2L
      message <- if (converged) "converged" else "no second start reached the optimum"
    }
  }
  explored <- best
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
  base <- sub("\\..*", "", names(e$est))
  # Widths below 0.05 of their scale are lifted to a third of their range
  # (eta to s/2, sz to a third of its limit, st to a third of the fastest
  # time) for one more run: the likelihood can be nearly flat from 0 to
  # an interior optimum, and a search from the moments may settle near 0.
  small <- names(e$est)[base %in% ddm_widths & e$est < 0.05 * scale[base]]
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
    if (r$objective < best$objective - 1e-6) {
      best <- r
      e <- estimates(best$par)
    }
  }
  # Widths at their lower bound (below 1e-3 of their scale) are refitted
  # held at exactly 0, and so are widths within two standard errors of 0
  # or below 0.05 of their scale where that fits as well: the likelihood
  # is flat in a width near 0, and a search can stop short of the bound or
  # in a shallow optimum beside it. Held widths have no standard error.
  low <- names(e$est)[base %in% ddm_widths & e$est < 1e-3 * scale[base]]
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
                                  A$est < 0.05 * scale[base]], names(hold))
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
                                        pol$est < 1e-3 * scale[base]],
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
      if (is.null(A$gain) || A$gain <= 1e-3) break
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
  pr <- if (!is.null(limit_end) &&
            max(abs(where(limit_end$par) - where(explored$par))) >= 0.05)
    probe(limit_end)
  if (!is.null(pr) && pr$objective < best$objective + 0.5) {
    cl <- settle(pr, NULL, assess(pr, NULL))
    if (cl$best$objective < best$objective - 1e-6) {
      if (cl$best$objective < best$objective - 0.01) {
        f <- objective_at(box = TRUE)
        th <- theta_of(cl$A$est)
        th2 <- th + 0.5 * rep_len(c(1, -1), length(th))
        th2[i_sz] <- pi / 2
        th <- feasible_start(f, th2, th)
        reached <- !is.null(th) && {
          r <- sz_held_run(th)
          r$objective < 1e100 && {
            r <- probe(r)
            r$objective < cl$best$objective + 0.5 &&
              settle(r, NULL, assess(r, NULL))$best$objective <
                cl$best$objective + 0.01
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
    if (c2$best$objective <= best$objective + 0.01) {
      converged <- TRUE
      message <- "converged"
    }
  }
  if (method == "g2" && g2$bins - length(A$est) < 0)
    A$problem <- sprintf("the bins hold fewer free counts (%d) than the model has free parameters (%d), so G^2 does not determine them: fix parameters or use method = \"ml\"",
                         g2$bins, length(A$est))
  if (converged && !is.null(A$problem)) {
    converged <- FALSE
    message <- A$problem
  }
  est <- A$est
  # The estimates as the likelihood took them: a start range that ends
  # within 1e-5 a of a boundary reported at it (one level of z and sz).
  tr <- snap_start_range(A$trial)
  if (identical(lay$z$names, "z") && identical(lay$sz$names, "sz") &&
      !identical(tr, A$trial)) {
    est[["z"]] <- tr$z[1]
    est[["sz"]] <- tr$sz[1]
  }
  e <- list(est = est, trial = tr)
  coords <- setdiff(coords, names(hold))
  at_bound <- A$at_bound
  at_upper <- A$at_upper
  V <- A$V
  ll <- if (method == "ml") -best$objective
        else ddm_loglik_mix(t, x, e$trial, s, 0, range_t)
  if (!is.finite(ll)) ll <- NA_real_
  # Ter - st/2 lies below the fastest time: where it comes within two
  # standard errors of Ter of it, Ter (and st) are near a bound too.
  near <- A$near_bound
  if (lay$Ter$free) {
    lo <- rep_len(e$trial$Ter - e$trial$st / 2, n)
    se_T <- sqrt(pmax(diag(V)[lay$Ter$names], 0))
    for (j in seq_along(lay$Ter$names)) {
      i <- lay$Ter$index == j
      if (!is.na(se_T[j]) &&
          min(obs$t[i] - lo[i], na.rm = TRUE) < 2 * se_T[j])
        near <- union(near, c(lay$Ter$names[j],
                              if (lay$st$free) setdiff(lay$st$names, at_bound)))
    }
  }
  cells <- condition_cells(data, unique(unlist(depends)))
  structure(list(
    coefficients = est, vcov = V, loglik = ll, df = length(est),
    nobs = n, converged = converged, convergence = best$convergence,
    message = message,
    starts = values, method = method,
    g2 = if (method == "g2") best$objective else NULL,
    g2_df = if (method == "g2") g2$bins - length(est) else NULL,
    at_bound = at_bound, at_upper = at_upper,
    near_bound = near,
    depends = depends, fixed = fixed, s = s,
    contaminant = contaminant, layout = lay,
    trial = e$trial, data = data, x = obs$x, rt = obs$t, cells = cells,
    censored = cens, deadline = deadline,
    columns = c(rt = rt, response = response),
    # For profiles: the objective with coefficients held, the optimum in
    # theta, the coefficient of each of its coordinates, the widths held
    # at 0.
    profile = list(objective_at = objective_at, theta = best$par,
                   value = best$objective, names = coords, hold = hold)),
    class = "ddm_fit")
}

# Whether per-trial parameters tp keep the model's constraints (the map
# keeps them for free parameters; fixed values can break them).
ddm_feasible <- function(tp)
  all(tp$a > 0 & tp$z > 0 & tp$z < tp$a & tp$Ter > 0 & tp$eta >= 0 &
        tp$sz >= 0 & tp$sz <= 2 * pmin(tp$z, tp$a - tp$z) * (1 + 1e-12) &
        tp$st >= 0 & tp$st <= 2 * tp$Ter * (1 + 1e-12))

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
    return(structure(as.vector(ll), gradient = G, share = 0))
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

# Per-trial parameters tp with the ends z -/+ sz/2 of a start range (sz >
# 0) moved onto a boundary they lie within 1e-5 a of.
snap_start_range <- function(tp) {
  lo <- tp$z - tp$sz / 2
  hi <- tp$z + tp$sz / 2
  eps <- 1e-5 * tp$a
  at_lo <- tp$sz > 0 & lo > 0 & lo < eps
  at_hi <- tp$sz > 0 & hi < tp$a & tp$a - hi < eps
  if (!any(at_lo | at_hi)) return(tp)
  lo <- ifelse(at_lo, 0, lo)
  hi <- ifelse(at_hi, tp$a, hi)
  tp$z <- (lo + hi) / 2
  tp$sz <- hi - lo
  tp
}
