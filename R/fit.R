# Fitting the diffusion model to a data frame of response times and
# responses: maximum likelihood on the compiled log-likelihood, or the
# multinomial G^2 over quantile bins, with parameters that depend on
# condition columns, fixed parameters, and many participants through
# future.apply.

ddm_par_names <- c("a", "v", "z", "Ter", "eta", "sz", "st")
ddm_widths <- c("eta", "sz", "st")

fit_ddm <- function(data, depends = list(), fixed = list(), s = 0.1,
                    method = c("ml", "g2", "bayes"), by = NULL, rt = "rt",
                    response = "response", upper = NULL, contaminant = 0,
                    starts = 8L, deadline = NULL, links = list(),
                    model = NULL, congruency = NULL, ...) {
  cl <- match.call()
  method <- match.arg(method)
  check_args_dots(method, names(match.call(expand.dots = FALSE)$...),
                  ...length())
  if (!is.null(model) || !is.null(congruency))
    return(fit_ddm_model(data, model, depends, fixed, s, method, by, rt,
                         response, upper, contaminant, starts, deadline,
                         links, congruency, cl))
  if (method == "bayes")
    check_args_bayes(by, !missing(starts), deadline, links)
  check_args_data(data, rt, response, by)
  check_args_model(data, depends, links, fixed, method, s)
  check_contaminant(contaminant, method)
  if (method != "bayes")
    starts <- check_args_ml_g2(data, fixed, starts, deadline, method)
  upper <- ddm_check_data(data, rt, response, upper, by,
                          depends_columns(depends), fixed, contaminant,
                          deadline)
  if (method == "bayes") {
    fit <- fit_ddm_bayes(data, depends, fixed, s, rt, response, upper,
                         contaminant, list(...))
    fit$call <- cl
    return(fit)
  }
  args <- list(depends = depends, fixed = fixed, s = s, method = method,
               rt = rt, response = response, upper = upper,
               contaminant = contaminant, starts = starts,
               deadline = deadline, links = links)
  if (!is.null(by)) return(fit_ddm_by(data, by, args, cl))
  fit <- do.call(fit_ddm_one, c(list(data), args))
  fit$call <- cl
  fit
}

# fit_ddm with a time-varying model (R/fit-model.R): its arguments
# checked, then the fit of the data or of each group of by.
fit_ddm_model <- function(data, model, depends, fixed, s, method, by, rt,
                          response, upper, contaminant, starts, deadline,
                          links, congruency, cl) {
  if (is.null(model))
    stop("'congruency' applies to a fit with a model (fit_ddm(model = ddm_model(drift = \"conflict\"), congruency = )).",
         call. = FALSE)
  check_args_data(data, rt, response, by)
  a <- check_args_fit_model(data, model, depends, fixed, s, method,
                            contaminant, deadline, links, congruency, starts)
  upper <- ddm_check_data(data, rt, response, upper, by,
                          c(depends_columns(depends), congruency), list(), 0)
  args <- list(depends = depends, fixed = a$fixed, s = s, method = method,
               rt = rt, response = response, upper = upper, contaminant = 0,
               starts = a$starts, links = links, model = model,
               congruency = congruency)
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
                        contaminant, starts, deadline = NULL, links = list(),
                        model = NULL, congruency = NULL) {
  if (!is.null(model))
    return(fit_model_one(data, model, depends, fixed, s, method, rt,
                         response, upper, starts, links, congruency))
  k <- s / ddm_s_work
  fit <- fit_ddm_work(data, depends, fixed_in_work(fixed, s), ddm_s_work,
                      method, rt, response, upper, contaminant, starts,
                      deadline, links)
  if (k == 1) return(fit)
  ddm_fit_in_units(fit, k, s, fixed)
}

ddm_s_work <- 0.1
ddm_s_scaled <- c("a", "v", "z", "eta", "sz")

# A fit made at s = 0.1 in the units of s = 0.1 k: the coefficients of a,
# v, z, eta and sz, their covariances, the per-trial parameters and the
# held values times k; those of a log link's linear predictor plus log(k)
# times the coefficients of its constant (log(k a) = log(k) + log(a));
# the objective of the profiles (fit_objective_at) takes held values in
# those units.
ddm_fit_in_units <- function(fit, k, s, fixed) {
  nm <- names(fit$coefficients)
  u <- units_map(fit$layout, nm, k)
  m <- u$m
  shift <- u$shift
  fit$coefficients <- fit$coefficients * m + shift
  fit$vcov <- fit$vcov * outer(m, m)
  if (!is.null(fit$edge)) {
    fit$edge$direction <- fit$edge$direction * m[names(fit$edge$direction)]
    e <- fit$edge$est
    fit$edge$est <- e * m[names(e)] + shift[names(e)]
  }
  for (p in intersect(names(fit$trial), ddm_s_scaled))
    if (is.numeric(fit$trial[[p]])) fit$trial[[p]] <- fit$trial[[p]] * k
  for (p in ddm_s_scaled)
    if (is.numeric(fit$layout[[p]]$value))
      fit$layout[[p]]$value <- fit$layout[[p]]$value * k
  if (length(fit$profile$hold)) fit$profile$hold <- u$to_user(fit$profile$hold)
  fit$s <- s
  fit$fixed <- fixed
  fit
}

# The map of coefficients named nm of layout lay from the units of
# s = 0.1 to those of s = 0.1 k: factors m and shifts shift (the
# coefficients of a, v, z, eta and sz times k; those of a log link's
# linear predictor plus log(k) times the coefficients of its constant,
# log(k a) = log(k) + log(a)), and held values by name (a coefficient's,
# or a width's held at 0) to those units and back. Only the names, links
# and constants of lay are read, which the change of units keeps.
units_map <- function(lay, nm, k) {
  mult <- function(nm)
    ifelse(sub("\\..*", "", nm) %in% ddm_s_scaled, k, 1)
  m <- mult(nm)
  shift <- stats::setNames(numeric(length(nm)), nm)
  for (p in ddm_s_scaled) {
    L <- lay[[p]]
    if (!is_linear(L) || L$link != "log") next
    m[nm %in% L$names] <- 1
    shift[names(L$one)] <- log(k) * L$one
  }
  names(m) <- nm
  fac <- function(x) ifelse(names(x) %in% nm, m[names(x)], mult(names(x)))
  add <- function(x) ifelse(names(x) %in% nm, shift[names(x)], 0)
  list(m = m, shift = shift,
       to_user = function(x) x * fac(x) + add(x),
       to_work = function(x) (x - add(x)) / fac(x))
}

# The fixed values of a fit's argument 'fixed' at s in the units of
# s = 0.1, where the fit runs.
fixed_in_work <- function(fixed, s) {
  k <- s / ddm_s_work
  for (p in intersect(names(fixed), ddm_s_scaled))
    if (is.numeric(fixed[[p]])) fixed[[p]] <- fixed[[p]] / k
  fixed
}

# The objective of a fit's profiles, rebuilt from its data and arguments
# (the fit keeps no closure over its problem): objective_at(hold, box) of
# its problem (problem_objective) at s = 0.1, with held values taken in
# the units of the fit's s. The problem is built as the fit built it, so
# that the objective is the fit's to the last bit.
fit_objective_at <- function(object) {
  if (inherits(object, "ddm_model_fit")) return(model_objective_at(object))
  D <- problem_data(object$data, object$depends,
                    fixed_in_work(object$fixed, object$s), ddm_s_work,
                    object$method, object$columns[["rt"]],
                    object$columns[["response"]], object$upper,
                    object$contaminant, object$deadline, object$links)
  work_objective <- problem_objective(D)$objective_at
  k <- object$s / ddm_s_work
  if (k == 1) return(work_objective)
  u <- units_map(object$layout, names(object$coefficients), k)
  function(hold = NULL, box = TRUE)
    work_objective(if (length(hold)) u$to_work(hold), box)
}

# The fit of one data set at s (the work of fit_ddm_one): its problem
# (the objective and its starts), the spread search, the exploring
# starts, the settling steps at the bounds and cusps (each with its
# polish and information), the verdict, and the fit's object. The
# search's first evaluations choose the fit's threads (R/fit-threads.R).
fit_ddm_work <- function(data, depends, fixed, s, method, rt, response,
                         upper, contaminant, starts, deadline = NULL,
                         links = list()) {
  P <- ddm_problem(data, depends, fixed, s, method, rt, response, upper,
                   contaminant, deadline, links)
  P$objective <- fit_threads_timed(P$objective)
  R <- with_fit_threads(with_fit_clock({
    S <- ddm_fit_spread(P, starts)
    S <- ddm_fit_explore(P, S)
    W <- settle_scales(P, S$best)
    st <- settle_start(P, S, W)
    st <- settle_run(P, st, W)
    st <- settle_limit_end(P, S, st, W)
    st <- settle_runner_up(P, S, st, W)
    st <- settle_edge(P, st, W)
    st <- settle_verdict(P, st)
    st$spent <- clock_spent()
    st$S <- S
    st
  }))
  fit <- ddm_fit_assemble(P, R$S, fit_budget_verdict(R))
  # The label of the upper boundary, for the data that simulate() and
  # the profiles (fit_objective_at) build as the user's.
  fit$upper <- upper
  fit
}

# The Ter levels, with the free st levels not at a bound, whose trials
# come within near_se standard errors of Ter by gap (per trial, NA for
# none): their Wald intervals are unreliable.
ter_levels_within <- function(gap, lay, V, at_bound) {
  se_T <- sqrt(pmax(diag(V)[lay$Ter$names], 0))
  out <- character(0)
  for (j in seq_along(lay$Ter$names)) {
    g <- gap[lay$Ter$index == j]
    if (!is.na(se_T[j]) && any(!is.na(g)) &&
        min(g, na.rm = TRUE) < near_se * se_T[j])
      out <- union(out, c(lay$Ter$names[j],
                          if (lay$st$free) setdiff(lay$st$names, at_bound)))
  }
  out
}

# The state of a fit whose time budget ran out: not converged, with that
# cause. A cut search is short of its maximum: only a rising ray or the
# wall of the box (edge) says more than the budget.
fit_budget_verdict <- function(R) {
  if (R$spent && (is.null(R$edge) || !R$edge$ray)) {
    R$converged <- FALSE
    R$message <- sprintf("the search did not settle within its time budget of %g s (its densities are slow to compute here; fixing a width or freeing a contaminant share may help)",
                         ddm_fit_budget())
  }
  R
}

# The fit's object from problem P, its search S and the settled state R:
# the estimates as the likelihood took them, the log-likelihood, the
# coefficients near a bound or otherwise unreliable, and what the
# methods and the profiles need.
ddm_fit_assemble <- function(P, S, R) {
  best <- R$best
  hold <- R$hold
  A <- R$A
  method <- P$method
  obs <- P$obs
  cens <- P$cens
  n <- P$n
  lay <- P$lay
  data <- P$data
  depends <- P$depends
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
  coords <- setdiff(P$coords, names(hold))
  at_bound <- A$at_bound
  at_upper <- A$at_upper
  V <- A$V
  ll <- if (method == "ml") -best$objective
        else ddm_loglik_mix(P$t, P$x, e$trial, P$s, 0, P$range_t)
  if (!is.finite(ll)) ll <- NA_real_
  # Ter - st/2 lies below the fastest time: where it comes within two
  # standard errors of Ter of it, Ter (and st) are near a bound too.
  near <- A$near_bound
  if (lay$Ter$free && !is_linear(lay$Ter))
    near <- union(near, ter_levels_within(
      obs$t - rep_len(e$trial$Ter - e$trial$st / 2, n), lay, V, at_bound))
  # Coefficients whose Wald intervals would mislead: those near a bound,
  # those of a nearly singular information's near-null directions and
  # those of the limit of a width held at it (wald_unreliable).
  unreliable <- union(near, wald_unreliable(A, P$unit, R$edge))
  # The top of the non-decision range on a response time (where the
  # settling steps put it, ddm_window_scan) is a cusp of the likelihood:
  # differences across it make no curvature of Ter and st.
  if (lay$Ter$free && !is_linear(lay$Ter) && lay$st$free) {
    hi <- rep_len(e$trial$Ter + e$trial$st / 2, n)
    unreliable <- union(unreliable, ter_levels_within(
      ifelse(cens, NA, abs(obs$t - hi)), lay, V, at_bound))
  }
  unreliable <- intersect(names(est), unreliable)
  covariates <- depends_covariates(data, depends)
  cells <- condition_cells(data, setdiff(depends_columns(depends), covariates))
  structure(list(
    coefficients = est, vcov = V, loglik = ll, df = length(est),
    nobs = n, converged = R$converged, convergence = best$convergence,
    message = R$message,
    starts = S$values, method = method,
    g2 = if (method == "g2") best$objective else NULL,
    g2_df = if (method == "g2") P$g2$bins - length(est) else NULL,
    at_bound = at_bound, at_upper = at_upper,
    near_bound = near, unreliable = unreliable, edge = R$edge,
    depends = depends, fixed = P$fixed, s = P$s, links = P$links,
    covariates = covariates,
    contaminant = P$contaminant, layout = lay,
    trial = e$trial, data = data, x = obs$x, rt = obs$t, cells = cells,
    censored = cens, deadline = P$deadline,
    columns = c(rt = P$rt, response = P$response),
    # For profiles (whose objective fit_objective_at rebuilds from the
    # data and the arguments above): the optimum in theta, the
    # coefficient of each of its coordinates, the widths held at 0.
    profile = list(theta = best$par, value = best$objective, names = coords,
                   hold = hold)),
    class = "ddm_fit")
}
