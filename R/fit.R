# Fitting the diffusion model to a data frame of response times and
# responses: maximum likelihood on the compiled log-likelihood, or the
# multinomial G^2 over quantile bins, with parameters that depend on
# condition columns, fixed parameters, and many participants through
# future.apply.

ddm_par_names <- c("a", "v", "z", "Ter", "eta", "sz", "st")
ddm_widths <- c("eta", "sz", "st")

# Responses as 1 (upper) and 0 (lower). "upper"/"lower", logical (TRUE is
# upper), 0/1 (1 is upper), 1/2 (2 is upper), or a two-level factor or
# character whose level named by upper is the upper one (by default the
# second level in sorted order, or "upper" where present).
response_code <- function(r, upper) {
  if (is.logical(r)) return(as.double(r))
  if (is.numeric(r)) {
    vals <- sort(unique(r[!is.na(r)]))
    if (all(vals %in% c(0, 1)) && is.null(upper)) return(as.double(r))
    if (all(vals %in% c(1, 2)) && is.null(upper)) return(as.double(r) - 1)
    r <- as.character(r)
  }
  lev <- if (is.factor(r)) levels(r) else sort(unique(as.character(r[!is.na(r)])))
  if (is.null(upper))
    upper <- if ("upper" %in% lev) "upper" else lev[length(lev)]
  if (length(lev) > 2L || !(as.character(upper) %in% lev))
    stop(sprintf("'response' must have two values, one of them the upper boundary 'upper' = %s.",
                 format(upper)), call. = FALSE)
  ifelse(is.na(r), NA_real_, as.double(as.character(r) == as.character(upper)))
}

# The cells of the condition columns cols, per trial: their combinations
# that occur, named "level.level", or the one cell "all" without columns.
condition_cells <- function(data, cols) {
  if (!length(cols)) return(factor(rep("all", nrow(data))))
  interaction(data[cols], drop = TRUE, sep = ".", lex.order = TRUE)
}

# The levels of the conditions a parameter depends on, per trial.
condition_factor <- function(data, cols) {
  f <- condition_cells(data, cols)
  for (cc in cols) {
    x <- data[[cc]]
    if (is.factor(x) && any(table(x) == 0L))
      stop(sprintf("condition '%s' has a level without trials: %s.", cc,
                   paste(names(which(table(x) == 0L)), collapse = ", ")),
           call. = FALSE)
  }
  f
}

# The parameter layout of one data set: per parameter its levels and the
# trials' level index, which are free, their names.
ddm_layout <- function(data, depends, fixed) {
  lay <- list()
  for (p in ddm_par_names) {
    if (!is.null(fixed[[p]])) {
      f <- fixed[[p]]
      lay[[p]] <- list(free = FALSE, value = if (is.numeric(f)) as.double(f) else f)
      next
    }
    if (!is.null(depends[[p]])) {
      f <- condition_factor(data, depends[[p]])
      lay[[p]] <- list(free = TRUE, levels = levels(f),
                       index = as.integer(f),
                       names = paste(p, levels(f), sep = "."))
    } else {
      lay[[p]] <- list(free = TRUE, levels = "", index = rep(1L, nrow(data)),
                       names = p)
    }
  }
  lay
}

# The smallest value of x (per trial, or one value for all) over the
# trials of each level of parameter layout L.
level_min <- function(x, L) {
  k <- length(L$levels)
  if (length(x) == 1L) return(rep(x, k))
  vapply(seq_len(k), function(j) min(x[L$index == j]), 0)
}

# Natural values of the free parameters from the unconstrained theta, and
# the per-trial parameter vectors. Transforms: a, Ter, eta = exp(); v as
# it is; z = plogis() times the smallest a of its trials; st = plogis()
# times 2 min Ter; sz = plogis() times 2 min(z, a - z) of its trials, so
# that every constraint holds. hold, a named vector, holds coefficients
# at natural values (widths at their bound 0, a coefficient's profile):
# theta then lacks their coordinates, and NULL is returned where a held
# value breaks a constraint. ddm_param_map does the bookkeeping once and
# returns the map from theta, which the objective calls at every step.
ddm_param_map <- function(lay, hold = NULL) {
  pos <- 0L
  plan <- list()
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    k <- length(L$levels)
    held <- which(L$names %in% names(hold))
    free <- setdiff(seq_len(k), held)
    plan[[p]] <- list(k = k, free = free, at = pos + seq_along(free),
                      held = held, value = unname(hold[L$names[held]]))
    pos <- pos + length(free)
  }
  # The values of p's levels from their coordinates th through map (1 the
  # identity, 2 exp, 3 a share of lim), held values in their places.
  take <- function(p, th, map, lim = NULL) {
    P <- plan[[p]]
    x <- switch(map, th, exp(th), stats::plogis(th) * lim[P$free])
    if (!length(P$held)) return(x)
    y <- numeric(P$k)
    y[P$free] <- x
    y[P$held] <- P$value
    y
  }
  # Whether the held values of p lie within their bounds.
  held_ok <- function(p, lim = NULL) {
    P <- plan[[p]]
    h <- P$value
    if (!length(h)) return(TRUE)
    L <- lim[P$held]
    all(switch(p, a = , Ter = h > 0, eta = h >= 0, v = is.finite(h),
               z = h > 0 & h < L, h >= 0 & h <= L))
  }
  per_trial <- function(x, p) if (length(x) == 1L) x else x[lay[[p]]$index]
  maps <- c(a = 2L, v = 1L, Ter = 2L, eta = 2L)
  holding <- length(hold) > 0L
  if (!holding && all(vapply(plan, function(P) P$k == 1L, TRUE)))
    return(single_level_map(lay, plan))
  function(theta) {
    out <- list()
    nat <- list()
    ok <- TRUE
    for (p in c("a", "v", "Ter", "eta")) {
      if (!lay[[p]]$free) { out[[p]] <- lay[[p]]$value; next }
      nat[[p]] <- take(p, theta[plan[[p]]$at], maps[[p]])
      if (holding) ok <- ok && held_ok(p)
      out[[p]] <- per_trial(nat[[p]], p)
    }
    if (!lay$st$free) out$st <- lay$st$value else {
      lim <- 2 * level_min(out$Ter, lay[["st"]])
      nat$st <- take("st", theta[plan$st$at], 3L, lim)
      if (holding) ok <- ok && held_ok("st", lim)
      out$st <- per_trial(nat$st, "st")
    }
    if (!lay$z$free) {
      out$z <- if (identical(lay$z$value, "a/2")) out$a / 2 else lay$z$value
    } else {
      lim <- level_min(out$a, lay[["z"]])
      nat$z <- take("z", theta[plan$z$at], 3L, lim)
      if (holding) ok <- ok && held_ok("z", lim)
      out$z <- per_trial(nat$z, "z")
    }
    if (!lay$sz$free) out$sz <- lay$sz$value else {
      lim <- 2 * level_min(pmin(out$z, out$a - out$z), lay[["sz"]])
      nat$sz <- take("sz", theta[plan$sz$at], 3L, lim)
      if (holding) ok <- ok && held_ok("sz", lim)
      out$sz <- per_trial(nat$sz, "sz")
    }
    if (!ok) return(NULL)
    list(trial = out, natural = nat)
  }
}

# The same map where every free parameter has one level and none is held
# (a fit without conditions): one value each, as the optimiser asks for
# it at every step.
single_level_map <- function(lay, plan) {
  at <- vapply(plan, `[[`, 0L, "at")
  fix <- lapply(lay, `[[`, "value")
  half <- identical(lay$z$value, "a/2")
  function(theta) {
    free <- function(p) !is.na(at[p])
    a <- if (free("a")) exp(theta[at[["a"]]]) else fix$a
    v <- if (free("v")) theta[at[["v"]]] else fix$v
    Ter <- if (free("Ter")) exp(theta[at[["Ter"]]]) else fix$Ter
    eta <- if (free("eta")) exp(theta[at[["eta"]]]) else fix$eta
    st <- if (free("st")) stats::plogis(theta[at[["st"]]]) * 2 * Ter
          else fix$st
    z <- if (free("z")) stats::plogis(theta[at[["z"]]]) * a
         else if (half) a / 2 else fix$z
    sz <- if (free("sz")) stats::plogis(theta[at[["sz"]]]) * 2 * min(z, a - z)
          else fix$sz
    trial <- list(a = a, v = v, Ter = Ter, eta = eta, st = st, z = z, sz = sz)
    list(trial = trial, natural = trial[names(plan)])
  }
}

# Per-trial vectors from natural values of the free parameters (for the
# observed information).
ddm_trial_natural <- function(est, lay) {
  out <- list()
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    out[[p]] <- if (L$free) {
      x <- est[L$names]
      if (length(x) == 1L) unname(x) else unname(x)[L$index]
    } else if (identical(L$value, "a/2")) out$a / 2 else L$value
  }
  out
}

# Unconstrained theta for natural values (the inverse of ddm_param_map).
ddm_theta <- function(nat, lay) {
  theta <- numeric(0)
  tr <- list()
  for (p in c("a", "v", "Ter", "eta")) {
    L <- lay[[p]]
    if (!L$free) { tr[[p]] <- L$value; next }
    x <- nat[[p]]
    theta <- c(theta, if (p == "v") x else log(x))
    tr[[p]] <- if (length(x) == 1L) x else x[L$index]
  }
  L <- lay$st
  if (L$free) {
    lim <- 2 * level_min(tr$Ter, L)
    theta <- c(theta, stats::qlogis(nat$st / lim))
  }
  L <- lay$z
  if (L$free) {
    lim <- level_min(tr$a, L)
    theta <- c(theta, stats::qlogis(nat$z / lim))
    tr$z <- if (length(nat$z) == 1L) nat$z else nat$z[L$index]
  } else {
    tr$z <- if (identical(L$value, "a/2")) tr$a / 2 else L$value
  }
  L <- lay$sz
  if (L$free) {
    lim <- 2 * level_min(pmin(tr$z, tr$a - tr$z), L)
    theta <- c(theta, stats::qlogis(nat$sz / lim))
  }
  theta
}

# Start values from the moments of each v level's data (the EZ equations
# of the model without variability), widths at moderate shares of their
# limits.
ddm_start <- function(rt, x, lay, s) {
  ez <- function(rt, x) {
    n <- length(x)
    pc <- min(max(mean(x), 0.5 + 0.5 / n + 0.01), 1 - 0.5 / n)
    if (mean(x) < 0.5) pc <- 1 - pc
    sgn <- if (mean(x) < 0.5) -1 else 1
    vrt <- max(stats::var(rt), 1e-4)
    L <- stats::qlogis(pc)
    xx <- L * (pc^2 * L - pc * L + pc - 0.5) / vrt
    v <- sgn * s * xx^0.25
    a <- s^2 * L / abs(v)
    y <- -abs(v) * a / s^2
    mdt <- (a / (2 * abs(v))) * (1 - exp(y)) / (1 + exp(y))
    c(a = a, v = v, Ter = max(mean(rt) - mdt, 0.5 * min(rt)))
  }
  all <- ez(rt, x)
  nat <- list()
  nat$a <- rep(all[["a"]], length(lay$a$levels))
  nat$Ter <- rep(min(all[["Ter"]], 0.9 * min(rt)), length(lay$Ter$levels))
  if (lay$v$free)
    nat$v <- vapply(seq_along(lay$v$levels), function(j) {
      i <- lay$v$index == j
      ez(rt[i], x[i])[["v"]]
    }, 0)
  nat$eta <- rep(s, length(lay$eta$levels))
  if (lay$z$free) nat$z <- rep(all[["a"]] / 2, length(lay$z$levels))
  # st wide enough that the fastest time lies past the non-decision
  # range, where Ter is fixed.
  st0 <- 0.3 * min(rt)
  if (!lay$Ter$free)
    st0 <- min(1.98 * lay$Ter$value, max(st0, 2 * (lay$Ter$value - 0.9 * min(rt))))
  nat$st <- rep(st0, length(lay$st$levels))
  nat$sz <- rep(0.3 * all[["a"]], length(lay$sz$levels))
  nat
}

fit_ddm <- function(data, depends = list(), fixed = list(), s = 0.1,
                    method = c("ml", "g2"), by = NULL, rt = "rt",
                    response = "response", upper = NULL, contaminant = 0,
                    starts = 4L, ...) {
  cl <- match.call()
  method <- match.arg(method)
  if (!is.data.frame(data))
    stop("'data' must be a data frame.", call. = FALSE)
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
  args <- list(depends = depends, fixed = fixed, s = s, method = method,
               rt = rt, response = response, upper = upper,
               contaminant = contaminant, starts = starts)
  if (!is.null(by)) {
    # A participant without trials in some condition simply lacks it.
    groups <- lapply(split(data, data[[by]], drop = TRUE), droplevels)
    fits <- future.apply::future_lapply(groups, function(d)
      do.call(fit_ddm_one, c(list(d), args)), future.seed = NULL)
    # One row per group; groups whose conditions have other levels have
    # other coefficients, NA where a group lacks one.
    coefs <- unique(unlist(lapply(fits, function(f) names(coef(f)))))
    est <- do.call(rbind, lapply(names(fits), function(g) {
      f <- fits[[g]]
      cf <- stats::setNames(coef(f)[coefs], coefs)
      data.frame(group = g, t(cf), logLik = f$loglik,
                 converged = f$converged, nobs = f$nobs,
                 check.names = FALSE)
    }))
    names(est)[1] <- by
    rownames(est) <- NULL
    return(structure(list(fits = fits, estimates = est, by = by, call = cl),
                     class = "ddm_fits"))
  }
  fit <- do.call(fit_ddm_one, c(list(data), args))
  fit$call <- cl
  fit
}

# The fit of one data set.
fit_ddm_one <- function(data, depends, fixed, s, method, rt, response, upper,
                        contaminant, starts) {
  t <- data[[rt]]
  if (!is.numeric(t))
    stop(sprintf("column '%s' (response times) must be numeric.", rt),
         call. = FALSE)
  bad <- which(is.na(t) | !is.finite(t) | t <= 0)
  if (length(bad))
    stop(sprintf("column '%s' must hold positive finite times; rows %s are not (drop or mend them first).",
                 rt, paste(utils::head(bad, 5), collapse = ", ")), call. = FALSE)
  t <- as.double(t)
  x <- response_code(data[[response]], upper)
  if (anyNA(x))
    stop(sprintf("column '%s' has NA at rows %s.", response,
                 paste(utils::head(which(is.na(x)), 5), collapse = ", ")),
         call. = FALSE)
  if (length(unique(x)) < 2L)
    stop("the data hold one response only: the model cannot be fitted.",
         call. = FALSE)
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

# The search for the optimum of objective from theta0 and spreads around
# it: each start runs nlminb to a tight tolerance, except that a start
# which comes within 0.005 of the best value so far, near the best point
# (where = theta's point in comparable units: no coordinate further than
# 0.05 away), is taken to have reached that optimum and stops there.
# Starts are spent until two agree, up to starts of them. A best run that
# nlminb stopped irregularly (as near a width's bound 0, where the map
# flattens) is polished.
ddm_search <- function(objective, theta0, starts, where = identity,
                       optimise = ddm_nlminb) {
  shifts <- c(0, -0.5, 0.5, -1, 1, -0.25, 0.25, 1.5)
  sgn <- rep_len(c(1, -1), length(theta0))
  best <- NULL
  values <- numeric(0)
  agree <- 0L
  for (k in seq_len(starts)) {
    shift <- shifts[(k - 1) %% length(shifts) + 1]
    th <- theta0 + shift * sgn
    # A start where the data are impossible (a time before the
    # non-decision window) is moved back towards the moment start.
    for (j in 1:20) {
      if (objective(th) < 1e100) break
      shift <- shift / 2
      th <- theta0 + shift * sgn
    }
    f <- if (is.null(best)) objective else {
      target <- best$objective + 0.005
      near <- where(best$par)
      function(theta) {
        v <- objective(theta)
        if (v < target && max(abs(where(theta) - near)) < 0.05)
          stop(structure(class = c("ddm_reached", "condition"),
                         list(message = "", call = NULL, value = v)))
        v
      }
    }
    r <- tryCatch(optimise(th, f),
                  ddm_reached = function(e) list(reached = TRUE,
                                                 objective = e$value))
    values <- c(values, r$objective)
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
       converged = converged,
       message = if (converged) "converged" else if (!settled) best$message
                 else "no second start reached the optimum")
}

ddm_nlminb <- function(theta, f)
  stats::nlminb(theta, f, control = list(eval.max = 1000, iter.max = 500,
                                         rel.tol = 1e-10))

# The information of binned data at x, sum n/p dp dp', with f a G^2 with
# the attributes of g2_value and dp by central differences with steps h;
# NULL where a value is not finite.
g2_information <- function(f, x, h) {
  f0 <- f(x)
  J <- matrix(0, length(attr(f0, "p")), length(x))
  for (j in seq_along(x)) {
    y1 <- y2 <- x
    y1[j] <- x[j] + h[j]
    y2[j] <- x[j] - h[j]
    p1 <- attr(f(y1), "p")
    p2 <- attr(f(y2), "p")
    if (is.null(p1) || is.null(p2)) return(NULL)
    J[, j] <- (p1 - p2) / (2 * h[j])
  }
  H <- binned_information(J, attr(f0, "p"), attr(f0, "n"))
  dimnames(H) <- list(names(x), names(x))
  H
}

# The information sum n/p dp dp' of bins with probabilities p (kept above
# 1e-12), cell sizes n and derivatives J (a row per bin).
binned_information <- function(J, p, n) {
  w <- pmax(p, 1e-12)
  crossprod(J * (sqrt(n * w) / w))
}

# The Hessian of f at x by central differences with steps h: second
# differences on the diagonal, four-point cross differences off it. NULL
# where a value is not finite.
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
  if (!all(is.finite(H)) || max(f0, fp, fm) >= 1e100) NULL else H
}

# The parameters of trial j (single values stand for every trial).
trial_at <- function(tp, j)
  lapply(tp, function(x) if (length(x) == 1L) x else x[j])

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

# The bins of the G^2: per cell of the conditions and response, the
# observed 0.1, 0.3, 0.5, 0.7, 0.9 quantiles and the counts between them
# (a response with fewer than 10 trials in a cell is one bin). The bin
# edges of all cells and responses, each response's list closed by Inf,
# form one vector of times, so that one call of pddm gives every
# expected count.
g2_setup <- function(t, x, data, depends) {
  cell <- condition_cells(data, unique(unlist(depends)))
  probs <- c(0.1, 0.3, 0.5, 0.7, 0.9)
  edges <- x_of <- first <- n_of <- item <- counts <- numeric(0)
  k <- 0L
  for (c in levels(cell)) for (r in c(1, 0)) {
    i <- which(cell == c & x == r)
    q <- if (length(i) >= 10)
      stats::quantile(t[i], probs, names = FALSE, type = 8) else numeric(0)
    k <- k + 1L
    edges <- c(edges, q, Inf)
    counts <- c(counts, diff(c(0, vapply(q, function(b) sum(t[i] <= b), 0),
                               length(i))))
    x_of <- c(x_of, rep(r, length(q) + 1L))
    item <- c(item, rep(k, length(q) + 1L))
    first <- c(first, rep(which(cell == c)[1], length(q) + 1L))
    n_of <- c(n_of, rep(sum(cell == c), length(q) + 1L))
  }
  list(edges = edges, x = x_of, counts = counts, n = n_of,
       # Positions that open a response's list of bins.
       opens = c(TRUE, item[-1] != item[-length(item)]),
       first = first, bins = length(edges) - nlevels(cell))
}

g2_value <- function(g2, tp, s) {
  p <- lapply(tp, function(x) if (length(x) == 1L) x else x[g2$first])
  cdf <- native("ddm_cdf")
  P <- .Call(cdf, g2$edges, g2$x, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, s)
  if (!is.null(attr(P, "flag"))) return(NA_real_)
  below <- c(0, P[-length(P)])
  below[g2$opens] <- 0
  p_bin <- pmax(P - below, 0)
  E <- g2$n * pmax(p_bin, 1e-300)
  O <- g2$counts
  # With the bins' probabilities, cell sizes and counts, for the gradient
  # and the information (ddm_g2_nlminb).
  structure(2 * sum(O[O > 0] * log(O[O > 0] / E[O > 0])), p = p_bin,
            n = g2$n, O = O)
}

# Minimises a G^2, f(theta) with the attributes of g2_value, by nlminb
# with its gradient and Hessian from the bins: with p the bins'
# probabilities and J their derivatives in theta (forward differences of
# the one vector of bin probabilities, which costs as much as a
# finite-difference gradient of G^2 itself), the gradient is
# -2 sum O/p dp and the Hessian twice the information of the binned data,
# 2 sum n/p dp dp'. nlminb's trust-region Newton steps then need far fewer
# iterations than its quasi-Newton steps from a finite-difference
# gradient alone.
ddm_g2_nlminb <- function(theta, f) {
  last <- new.env()
  # The objective keeps its last value, which the derivatives start from.
  value <- function(th) {
    last$at <- th
    last$value <- f(th)
    as.vector(last$value)
  }
  bins <- function(th) {
    if (identical(th, last$th)) return(last)
    cur <- if (identical(th, last$at)) last$value else f(th)
    p0 <- attr(cur, "p")
    if (is.null(p0)) stop("internal: derivatives asked where G^2 is not finite")
    J <- matrix(0, length(p0), length(th))
    for (j in seq_along(th)) {
      h <- 1e-6 * max(1, abs(th[j]))
      for (d in c(h, -h)) { # backwards where forwards is infeasible
        t2 <- th
        t2[j] <- t2[j] + d
        pj <- attr(f(t2), "p")
        if (!is.null(pj)) {
          J[, j] <- (pj - p0) / d
          break
        }
      }
    }
    last$th <- th
    last$gradient <- -2 * colSums((attr(cur, "O") / pmax(p0, 1e-12)) * J)
    last$hessian <- 2 * binned_information(J, p0, attr(cur, "n"))
    last
  }
  stats::nlminb(theta, value, gradient = function(th) bins(th)$gradient,
                hessian = function(th) bins(th)$hessian,
                control = list(eval.max = 1000, iter.max = 500,
                               rel.tol = 1e-10))
}

print.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat("\nCoefficients (s = ", format(x$s), "):\n", sep = "")
  print(x$coefficients, digits = digits)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), " (df = ", x$df,
      ", nobs = ", x$nobs, ")\n", sep = "")
  if (!x$converged)
    cat("WARNING: the fit did not converge (", x$message,
        "; starts within 0.01 of the best: ",
        sum(x$starts - min(x$starts) < 0.01), ").\n", sep = "")
  if (length(x$at_bound))
    cat("At the bound 0: ", paste(x$at_bound, collapse = ", "), "\n", sep = "")
  invisible(x)
}

coef.ddm_fit <- function(object, ...) object$coefficients
vcov.ddm_fit <- function(object, ...) object$vcov
nobs.ddm_fit <- function(object, ...) object$nobs

logLik.ddm_fit <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$nobs,
            class = "logLik")

confint.ddm_fit <- function(object, parm, level = 0.95,
                            method = c("wald", "profile"), ...) {
  method <- match.arg(method)
  cf <- coef(object)
  if (missing(parm)) parm <- names(cf)
  if (is.numeric(parm)) parm <- names(cf)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(cf)))
    stop("'parm' must name coefficients of the fit (or give their positions).",
         call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("'level' must be a single number in (0, 1).", call. = FALSE)
  a <- (1 - level) / 2
  se <- sqrt(diag(vcov(object)))
  ci <- if (method == "wald") {
    q <- stats::qnorm(1 - a)
    cbind(cf[parm] - q * se[parm], cf[parm] + q * se[parm])
  } else {
    crit <- stats::qchisq(level, 1)
    t(vapply(parm, function(nm)
      c(profile_limit(object, nm, -1, crit), profile_limit(object, nm, 1, crit)),
      c(0, 0)))
  }
  dimnames(ci) <- list(parm, sprintf("%.1f %%", 100 * c(a, 1 - a)))
  ci
}

# The end, in direction dir, of the profile-likelihood interval of
# coefficient nm: where twice the drop of the log-likelihood (G^2 itself
# for "g2") from the optimum reaches crit. The profile is stepped out in
# standard errors from the estimate, each point refitted from the last,
# and its signed root solved for in the step that crosses crit. A
# parameter's bound (0 for widths, the contaminant's own bounds) is the
# end where the profile stays below crit there; NA where it stays below
# crit over 13 standard errors.
profile_limit <- function(object, nm, dir, crit) {
  pr <- object$profile
  j <- match(nm, pr$names)
  c0 <- object$coefficients[[nm]]
  se <- sqrt(object$vcov[nm, nm])
  if (!is.finite(se)) se <- max(abs(c0), 0.01)
  base <- sub("\\..*", "", nm)
  bound <- if (base == "contaminant") object$contaminant[(dir > 0) + 1L]
           else if (base %in% ddm_widths && dir < 0) 0
           else if (base %in% c("a", "Ter", "z") && dir < 0) 0
           else NA
  inclusive <- !(base %in% c("a", "Ter", "z"))
  scale <- if (object$method == "ml") 2 else 1
  th <- if (is.na(j)) pr$theta else pr$theta[-j]
  hold <- pr$hold[names(pr$hold) != nm]
  D <- function(value) {
    f <- pr$objective_at(c(hold, stats::setNames(value, nm)))
    if (f(th) >= 1e100) return(Inf)
    r <- stats::nlminb(th, function(x) as.vector(f(x)),
                       control = list(eval.max = 600, iter.max = 300,
                                      rel.tol = 1e-9))
    if (r$objective >= 1e100) return(Inf)
    th <<- r$par
    max(scale * (r$objective - pr$value), 0)
  }
  prev <- c0
  d_prev <- 0
  for (k in c(1, 2, 3, 5, 8, 13)) {
    value <- c0 + dir * k * se
    at_bound <- !is.na(bound) && (value - bound) * dir >= 0
    if (at_bound) value <- if (inclusive) bound else (prev + bound) / 2
    d <- D(value)
    if (d >= crit) {
      # The signed root is nearly linear in the coefficient: solved for
      # between the last two points, their values as found on the way out.
      root <- function(v) sqrt(D(v)) - sqrt(crit)
      ends <- c(prev, value)
      f_ends <- c(sqrt(d_prev), sqrt(min(d, 1e10))) - sqrt(crit)
      o <- order(ends)
      r <- tryCatch(stats::uniroot(root, ends[o], f.lower = f_ends[o[1]],
                                   f.upper = f_ends[o[2]],
                                   tol = 1e-3 * se)$root,
                    error = function(e) NA_real_)
      if (is.na(r)) # linear in the signed root between the two points
        r <- prev + (value - prev) * (0 - f_ends[1]) / (f_ends[2] - f_ends[1])
      return(r)
    }
    if (at_bound && inclusive) return(bound)
    prev <- value
    d_prev <- d
  }
  NA_real_
}

summary.ddm_fit <- function(object, ...) {
  cf <- coef(object)
  se <- sqrt(diag(vcov(object)))
  tab <- cbind(Estimate = cf, `Std. Error` = se, `z value` = cf / se)
  structure(list(coefficients = tab, loglik = object$loglik,
                 aic = stats::AIC(object), bic = stats::BIC(object),
                 nobs = object$nobs, df = object$df,
                 converged = object$converged, message = object$message,
                 method = object$method, g2 = object$g2,
                 g2_df = object$g2_df, at_bound = object$at_bound,
                 s = object$s, call = object$call),
            class = "summary.ddm_fit")
}

print.summary.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                  ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat("\nCoefficients (s = ", format(x$s), "; standard errors from the ",
      if (x$method == "ml") "observed information"
      else "information of the binned data", "):\n", sep = "")
  stats::printCoefmat(x$coefficients, digits = digits, has.Pvalue = FALSE)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), "  AIC: ",
      format(x$aic, digits = 8), "  BIC: ", format(x$bic, digits = 8), "\n",
      sep = "")
  cat("Number of trials: ", x$nobs, "  free parameters: ", x$df, "\n",
      sep = "")
  if (x$method == "g2")
    cat("G^2: ", format(x$g2, digits = 6), " on ", x$g2_df, " df, p = ",
        format(stats::pchisq(x$g2, x$g2_df, lower.tail = FALSE), digits = 4),
        "\n", sep = "")
  cat("Convergence: ", if (x$converged) "yes" else
      paste("NO -", x$message), "\n", sep = "")
  if (length(x$at_bound))
    cat("At the bound 0 (no standard error): ",
        paste(x$at_bound, collapse = ", "), "\n", sep = "")
  invisible(x)
}

# Predicted P(response) and the 0.1, 0.3, 0.5, 0.7, 0.9 quantiles of each
# response's times, per cell of the conditions.
predict.ddm_fit <- function(object, probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...) {
  first <- match(levels(object$cells), object$cells)
  tp <- object$trial
  rows <- lapply(seq_along(first), function(k) {
    j <- first[k]
    p <- trial_at(tp, j)
    do.call(rbind, lapply(c("upper", "lower"), function(r) {
      P <- pddm(Inf, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, object$s)
      q <- qddm(probs * P, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st,
                object$s)
      data.frame(cell = levels(object$cells)[k], response = r, p = P,
                 t(stats::setNames(q, paste0("q", probs))), check.names = FALSE)
    }))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

fitted.ddm_fit <- function(object, ...) predict(object, ...)

# New data from the fitted model, trial by trial with each trial's
# parameters, by the exact sampler; seed as in stats::simulate.
simulate.ddm_fit <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.null(seed)) {
    if (!exists(".Random.seed", envir = globalenv())) stats::runif(1)
    old <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
  }
  tp <- object$trial
  n <- object$nobs
  out <- lapply(seq_len(nsim), function(k) {
    d <- rddm(n, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st, object$s)
    nd <- object$data
    nd[[object$columns[["rt"]]]] <- d$rt
    nd[[object$columns[["response"]]]] <- d$response
    nd$sim <- k
    nd
  })
  do.call(rbind, out)
}

print.ddm_fits <- function(x, ...) {
  cat("Diffusion model fits by '", x$by, "': ", length(x$fits), " groups\n\n",
      sep = "")
  print(x$estimates, ...)
  if (!all(x$estimates$converged))
    cat("\nWARNING: not converged for", sum(!x$estimates$converged), "groups\n")
  invisible(x)
}

coef.ddm_fits <- function(object, ...) object$estimates
