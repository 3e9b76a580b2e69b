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
                    starts = 4L, ...) {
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
  upper <- ddm_check_data(data, rt, response, upper, by,
                          unique(unlist(depends)), fixed, contaminant)
  args <- list(depends = depends, fixed = fixed, s = s, method = method,
               rt = rt, response = response, upper = upper,
               contaminant = contaminant, starts = starts)
  if (!is.null(by)) return(fit_ddm_by(data, by, args, cl))
  fit <- do.call(fit_ddm_one, c(list(data), args))
  fit$call <- cl
  fit
}

# The fit of one data set.
fit_ddm_one <- function(data, depends, fixed, s, method, rt, response, upper,
                        contaminant, starts) {
  obs <- ddm_fit_data(data, rt, response, upper)
  t <- obs$t
  x <- obs$x
  lay <- ddm_layout(data, depends, fixed)
  n <- length(t)
  nfree <- sum(vapply(lay, function(L) if (L$free) length(L$levels) else 0L, 0L))
  if (n < 5 * nfree)
    stop(sprintf("too few trials (%d) for %d free parameters.", n, nfree),
         call. = FALSE)
  # With Ter and st both fixed, times at or below the non-decision range
  # are impossible; with either free, the range can move below them.
  if (is.numeric(fixed$Ter) && is.numeric(fixed$st) &&
      any(t <= fixed$Ter - fixed$st / 2))
    stop("some times lie at or below the fixed non-decision range (Ter - st/2).",
         call. = FALSE)
  range_t <- range(t)
  # A free contaminant share is the last component of theta, mapped into
  # its bounds.
  free_c <- length(contaminant) == 2L
  g2 <- if (method == "g2") g2_setup(t, x, data, depends)
  # Negative log-likelihood (or G^2) at per-trial parameters tp and
  # contaminant share pc; 1e100 where it cannot be computed.
  value_at <- function(tp, pc) {
    v <- tryCatch(suppressWarnings(
      if (method == "ml") -ddm_loglik_mix(t, x, tp, s, pc, range_t)
      else g2_value(g2, tp, s)), error = function(e) NA_real_)
    if (is.finite(v)) v else 1e100
  }
  share <- function(theta) if (free_c)
    contaminant[1] + diff(contaminant) * stats::plogis(theta[length(theta)])
    else contaminant
  # The same at unconstrained theta, optionally with coefficients held at
  # values (hold, a named vector).
  objective_at <- function(hold = NULL) {
    held_c <- "contaminant" %in% names(hold)
    map <- ddm_param_map(lay, hold)
    function(theta) {
      tp <- map(theta)
      if (is.null(tp)) 1e100
      else value_at(tp$trial, if (held_c) hold[["contaminant"]]
                              else share(theta))
    }
  }
  objective <- objective_at()
  nat0 <- ddm_start(t, x, lay, s)
  theta0 <- c(ddm_theta(nat0, lay), if (free_c) stats::qlogis(0.1))
  # The coefficient of each coordinate of theta.
  coords <- c(unlist(lapply(c("a", "v", "Ter", "eta", "st", "z", "sz"),
                            function(p) if (lay[[p]]$free) lay[[p]]$names)),
              if (free_c) "contaminant")
  # Natural estimates and per-trial parameters at theta, through a map
  # (by default the one without held coefficients).
  map_free <- ddm_param_map(lay)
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
  # nlminb's own finite differences.
  optimise <- if (method == "g2") ddm_g2_nlminb else ddm_nlminb
  search <- ddm_search(objective, theta0, starts, where, optimise)
  best <- search$best
  values <- search$values
  converged <- search$converged
  e <- estimates(best$par)
  est <- e$est
  # Widths at their lower bound (below 1e-3 of their scale: s for eta, a
  # for sz, a second for st) are refitted held at exactly 0, since near 0
  # the map flattens and can stop the search short of the bound's
  # optimum; they have no standard error.
  scale <- c(eta = s, sz = mean(rep_len(e$trial$a, n)), st = 1)
  base <- sub("\\..*", "", names(est))
  at_bound <- names(est)[base %in% ddm_widths & est < 1e-3 * scale[base]]
  hold <- NULL
  if (length(at_bound)) {
    h0 <- stats::setNames(rep(0, length(at_bound)), at_bound)
    r <- optimise(best$par[!coords %in% at_bound], objective_at(h0))
    if (r$objective <= best$objective) {
      best <- r
      hold <- h0
      coords <- setdiff(coords, at_bound)
      e <- estimates(best$par, ddm_param_map(lay, hold))
      est <- e$est
    }
  }
  if (free_c && est[["contaminant"]] - contaminant[1] < 1e-4 * diff(contaminant))
    at_bound <- c(at_bound, "contaminant")
  free_h <- setdiff(names(est), at_bound)
  nll_nat <- function(e) {
    full <- est
    full[free_h] <- e
    full[at_bound] <- 0
    if ("contaminant" %in% at_bound) full[["contaminant"]] <- contaminant[1]
    value_at(ddm_trial_natural(full, lay),
             if (free_c) full[["contaminant"]] else contaminant)
  }
  # Steps of 2e-4 of each value, never across 0. For "ml" the observed
  # information, the Hessian of the negative log-likelihood; for "g2" the
  # information of the binned data (G^2 is twice a multinomial negative
  # log-likelihood of the bin counts).
  step <- pmax(2e-4 * abs(est[free_h]), 1e-7)
  H <- if (method == "ml") ddm_hessian(nll_nat, est[free_h], step)
       else g2_information(nll_nat, est[free_h], step)
  V <- matrix(NA_real_, length(est), length(est),
              dimnames = list(names(est), names(est)))
  if (!is.null(H)) {
    Vi <- tryCatch(solve(H), error = function(e) NULL)
    if (!is.null(Vi)) V[free_h, free_h] <- Vi
  }
  ll <- if (method == "ml") -best$objective
        else ddm_loglik_mix(t, x, e$trial, s, 0, range_t)
  cells <- condition_cells(data, unique(unlist(depends)))
  structure(list(
    coefficients = est, vcov = V, loglik = ll, df = length(est),
    nobs = n, converged = converged, convergence = best$convergence,
    message = search$message,
    starts = values, method = method,
    g2 = if (method == "g2") best$objective else NULL,
    g2_df = if (method == "g2") g2$bins - length(est) else NULL,
    at_bound = at_bound, depends = depends, fixed = fixed, s = s,
    contaminant = contaminant, layout = lay,
    trial = e$trial, data = data, x = x, rt = t, cells = cells,
    columns = c(rt = rt, response = response),
    # For profiles: the objective with coefficients held, the optimum in
    # theta, the coefficient of each of its coordinates, the widths held
    # at 0.
    profile = list(objective_at = objective_at, theta = best$par,
                   value = best$objective, names = coords, hold = hold)),
    class = "ddm_fit")
}

# Log-likelihood with a share p of contaminants, uniform over the range of
# the observed times and equally likely at both responses.
ddm_loglik_mix <- function(t, x, tp, s, p, range_t) {
  # The parameters come from the map, which keeps every constraint: the
  # compiled routine is called as it stands, NA where it flags a value.
  if (p == 0) {
    loglik <- native("ddm_loglik")
    ll <- .Call(loglik, t, x, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st,
                s)
    return(if (is.null(attr(ll, "flag"))) as.vector(ll) else NA_real_)
  }
  d <- dddm(t, x + 1, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st, s)
  sum(log((1 - p) * d + p * 0.5 / diff(range_t)))
}
