# Fitting a time-varying diffusion model (ddm_model) to a data frame: its
# parameters (named by the model's parameter table) depend on condition
# columns and formulas as the time-constant fit's do (R/fit-design.R,
# R/fit-map.R), the conflict model's congruency sets the sign of its
# automatic activation per trial, and the objective is the negative
# log-likelihood of ddm_loglik(model = ) ("ml") or the G^2 over the
# quantile bins of R/fit-g2.R ("g2"). The search (ddm_search) and the
# Hessian by differences (ddm_hessian) are the time-constant fit's; the
# steps of that pipeline that concern eta, sz and st (widths at 0, the
# cusps of Ter + st/2, sz at its limit) are not taken: the model has
# none of those variabilities.

# The accuracy of the densities the fit asks for (ddm_loglik's tol), and
# that of its distribution functions for G^2.
model_fit_tol <- 1e-4
# The relative step of the Hessian by differences in the natural
# coefficients (of max(|x|, unit)), and of the central-difference
# gradient in the search's coordinates.
model_hessian_step <- 1e-3
model_gradient_step <- 1e-4
# The runs of nlminb of a model fit.
model_control <- list(eval.max = 300, iter.max = 150, rel.tol = 1e-8)
# The fall of the objective between successive gradients above which a
# run takes them by forward differences.
model_forward_drop <- 0.05
# A fit whose Newton step from the estimate would still gain more than
# this (in log-likelihood, or half the G^2) has not reached the maximum.
model_gain_tol <- 0.01
# A coefficient within this share of its unit of a bound it can reach
# (0 for a share or a width) is at that bound.
model_bound_tol <- 1e-6
# A coefficient within this share of its span of a bound it can reach is
# refitted at the bound.
model_near_share <- 1e-3
# Coefficients correlated more than this with one near a bound have
# unreliable Wald intervals too.
near_corr <- 0.5
# The spread starts' shifts of the coordinates (as spread_shifts), each
# along its own pattern of signs.
model_spread <- c(0, 0.6, -0.6, 0.4, -0.4, 1, -1, 0.8, -0.8, 0.3)

# ---- arguments --------------------------------------------------------------

# The checks of a model fit's arguments; returns the fixed values with z
# "a/2" or "default" as NA (the model's own default, the midpoint).
check_args_fit_model <- function(data, model, depends, fixed, s, method,
                                 contaminant, deadline, links, congruency,
                                 starts) {
  check_model_arg(model)
  if (method == "bayes")
    stop("'model' applies to methods \"ml\" and \"g2\"; method = \"bayes\" fits the time-constant model only.",
         call. = FALSE)
  if (!identical(contaminant, 0) && !identical(contaminant, 0L))
    stop("'contaminant' applies to the time-constant model only (fit_ddm without 'model').",
         call. = FALSE)
  if (!is.null(deadline))
    stop("'deadline' applies to the time-constant model only (fit_ddm without 'model').",
         call. = FALSE)
  pars <- model$parameters$name
  check_number(s, "s", 0, lower_open = TRUE)
  if (!is.list(depends) || (length(depends) && is.null(names(depends))) ||
      !all(names(depends) %in% pars))
    stop(sprintf("'depends' must be a named list of the model's parameters (%s), each with condition columns or a one-sided formula.",
                 paste(pars, collapse = ", ")), call. = FALSE)
  check_depends(data, depends, list(), list(), method, pars = pars)
  if (!is.list(links) || (length(links) && is.null(names(links))))
    stop("'links' must be a named list of parameters and links (\"identity\" or \"log\").",
         call. = FALSE)
  tab <- model$parameters
  for (p in names(links)) {
    l <- links[[p]]
    if (!p %in% pars || !is.character(l) || length(l) != 1L ||
        !l %in% c("identity", "log"))
      stop("'links' must name parameters of the model and give each \"identity\" or \"log\".",
           call. = FALSE)
    i <- match(p, tab$name)
    if (l == "log" && !(tab$lower[i] == 0 && is.infinite(tab$upper[i])))
      stop(sprintf("a log link applies to positive parameters only (lower bound 0, no upper bound), not to '%s'.",
                   p), call. = FALSE)
    if (!inherits(depends[[p]], "formula"))
      stop(sprintf("'links' gives '%s' a link, but 'depends' gives it no formula.", p),
           call. = FALSE)
  }
  if (!is.list(fixed) || (length(fixed) && is.null(names(fixed))) ||
      !all(names(fixed) %in% pars))
    stop(sprintf("'fixed' must be a named list of the model's parameters (%s).",
                 paste(pars, collapse = ", ")), call. = FALSE)
  for (p in names(fixed)) {
    f <- fixed[[p]]
    i <- match(p, tab$name)
    computed <- nzchar(tab$default_label[i]) && is.na(tab$default[i])
    if (computed && (identical(f, "default") || identical(f, "a/2"))) {
      if (identical(model$bound$name, "function"))
        stop(sprintf("'fixed' value of '%s' must be a number with user's boundaries (bound_function): their midpoint at t = 0 is not known in advance.",
                     p), call. = FALSE)
      fixed[[p]] <- NA_real_
    } else {
      if (!is.numeric(f) || length(f) != 1L || !is.finite(f))
        stop(sprintf("'fixed' value of '%s' must be a single finite number%s.",
                     p, if (computed) " or \"default\"" else ""), call. = FALSE)
      check_range(f, p, tab$lower[i], tab$upper[i], tab$lower_open[i],
                  tab$upper_open[i])
      fixed[[p]] <- as.double(f)
    }
    if (!is.null(depends[[p]]))
      stop(sprintf("'%s' cannot be both fixed and condition-dependent.", p),
           call. = FALSE)
  }
  if (!is.null(congruency)) {
    if (!"A" %in% pars)
      stop("'congruency' sets the sign of the automatic activation A: the model's drift has no parameter A (use drift = drift_conflict()).",
           call. = FALSE)
    if (!is.character(congruency) || length(congruency) != 1L ||
        is.na(congruency) || !congruency %in% names(data))
      stop("'congruency' must be the name of a column of 'data'.",
           call. = FALSE)
    congruency_sign(data[[congruency]], congruency)
    if (!is.null(depends$A))
      stop("'A' cannot depend on conditions when 'congruency' sets its sign: the congruent and incongruent trials share it.",
           call. = FALSE)
  }
  starts <- check_count(starts)
  if (starts < 1L) stop("'starts' must be at least 1.", call. = FALSE)
  list(fixed = fixed, starts = starts)
}

# The sign of the automatic activation per trial from the congruency
# column x (named col): 1 for congruent, -1 for incongruent trials; x is
# logical (TRUE congruent), numbers 1 and -1, or labels "congruent" and
# "incongruent" (a factor or characters, any case).
congruency_sign <- function(x, col) {
  bad <- function()
    stop(sprintf("column '%s' ('congruency') must be TRUE/FALSE (congruent or not), 1/-1, or \"congruent\"/\"incongruent\".",
                 col), call. = FALSE)
  if (anyNA(x))
    stop(sprintf("column '%s' ('congruency') has NA at rows %s (drop or mend them first).",
                 col, row_list(which(is.na(x)))), call. = FALSE)
  if (is.logical(x)) return(ifelse(x, 1, -1))
  if (is.numeric(x)) {
    if (!all(x == 1 | x == -1)) bad()
    return(as.double(x))
  }
  if (is.factor(x)) x <- as.character(x)
  if (!is.character(x)) bad()
  k <- match(tolower(x), c("congruent", "incongruent"))
  if (anyNA(k)) bad()
  c(1, -1)[k]
}

# ---- the fit ----------------------------------------------------------------

# The fit of one data set by a model (fit_ddm with 'model'): the problem,
# the search from spread starts until the best is found twice, the
# information at the best and the verdict.
fit_model_one <- function(data, model, depends, fixed, s, method, rt,
                          response, upper, starts, links = list(),
                          congruency = NULL) {
  P <- model_problem(data, model, depends, fixed, s, method, rt, response,
                     upper, links, congruency)
  S <- ddm_search(P$objective, P$theta0, starts, where = identity,
                  optimise = P$optimise, start_at = P$start_at)
  if (is.null(S$best) || S$best$objective >= ddm_infeasible)
    stop("the model's likelihood could not be computed at any start: check that the model can produce the data (its non-decision time below the fastest times, boundaries that do not meet before the slowest).",
         call. = FALSE)
  A <- model_assess(P, S)
  model_fit_assemble(P, S, A)
}

# The problem of a model fit: data, layout, coordinates, objective,
# starts.
model_problem <- function(data, model, depends, fixed, s, method, rt,
                          response, upper, links, congruency) {
  tab <- model$parameters
  pars <- tab$name
  lay <- ddm_layout(data, depends, fixed, links, pars = pars)
  n <- nrow(data)
  nfree <- sum(vapply(lay, function(L) if (L$free) length(L$names) else 0L, 0L))
  if (n < 5 * nfree)
    stop(sprintf("too few trials (%d) for %d free parameters (at least 5 a parameter): fix parameters with 'fixed', or give more trials.",
                 n, nfree), call. = FALSE)
  obs <- ddm_fit_data(data, rt, response, upper)
  t <- obs$t
  x <- obs$x
  sgn <- if (!is.null(congruency)) congruency_sign(data[[congruency]], congruency)
  covariates <- depends_covariates(data, depends)
  cols <- c(setdiff(depends_columns(depends), covariates), congruency)
  cells <- condition_cells(data, cols)
  P <- list(data = data, model = model, tab = tab, pars = pars, lay = lay,
            depends = depends, fixed = fixed, s = s, method = method,
            rt = rt, response = response, upper = upper, links = links,
            congruency = congruency, sign = sgn, t = t, x = x, n = n,
            covariates = covariates, cells = cells,
            g2 = if (method == "g2") g2_setup(t, x, data, cols))
  P$coef <- model_coefficients(P)
  P$unit <- P$coef$unit
  P <- c(P, model_objective(P))
  P
}

# The coefficients of a model fit and their coordinates: a row per free
# coefficient with its parameter, level, bounds, the kind of its
# coordinate (scale: x = unit th, for a parameter without bounds; exp:
# x = lower + exp(th) above an open lower bound, or the upper bound less
# exp(th) below an open upper one; sq: x = lower + unit th^2 above a
# closed lower bound, which it reaches at th = 0; sine: a share of a
# closed range, lower + (upper - lower) sin(th)^2, which reaches both
# ends; a linear predictor's coefficient: th unit / cmax, or th / cmax on
# a log link) and its unit (that of the start, so that a unit step of a
# coordinate moves a parameter by about its size), and the natural
# start of each (model_start).
model_coefficients <- function(P) {
  nat0 <- model_start(P, list())
  rows <- list()
  for (p in P$pars) {
    L <- P$lay[[p]]
    if (!L$free) next
    i <- match(p, P$tab$name)
    lo <- P$tab$lower[i]
    hi <- P$tab$upper[i]
    x0 <- nat0[[p]]
    if (is_linear(L)) {
      kind <- if (L$link == "log") "lin_log" else "lin_identity"
      unit <- if (L$link == "log") rep(1, length(x0))
              else rep(max(abs(x0[1L]), P$s), length(x0))
      unit <- unit / L$cmax
    } else {
      kind <- if (is.infinite(lo) && is.infinite(hi)) "scale"
              else if (is.finite(lo) && is.finite(hi)) "sine"
              else if (is.finite(lo)) (if (P$tab$lower_open[i] || p == "Ter") "exp" else "sq")
              else "exp_upper"
      unit <- switch(kind, scale = pmax(abs(x0), P$s), sq = pmax(x0 - lo, 1e-8),
                     rep(1, length(x0)))
    }
    rows[[p]] <- data.frame(name = L$names, par = p, kind = kind,
                            lower = lo, upper = hi, unit = unit, start = x0,
                            stringsAsFactors = FALSE)
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# Natural coefficients from coordinates th (vectors over the coefficient
# table C), and back.
coef_natural <- function(C, th) {
  k <- C$kind
  out <- th * C$unit
  e <- k == "exp"
  out[e] <- C$lower[e] + exp(th[e])
  e <- k == "exp_upper"
  out[e] <- C$upper[e] - exp(th[e])
  e <- k == "sq"
  out[e] <- C$lower[e] + C$unit[e] * th[e]^2
  e <- k == "sine"
  out[e] <- C$lower[e] + (C$upper[e] - C$lower[e]) * sin(th[e])^2
  e <- k == "lin_log"
  out[e] <- th[e] * C$unit[e]
  stats::setNames(out, C$name)
}

coef_coordinates <- function(C, x) {
  k <- C$kind
  out <- x / C$unit
  e <- k == "exp"
  out[e] <- log(pmax(x[e] - C$lower[e], 1e-300))
  e <- k == "exp_upper"
  out[e] <- log(pmax(C$upper[e] - x[e], 1e-300))
  e <- k == "sq"
  out[e] <- sqrt(pmax(x[e] - C$lower[e], 0) / C$unit[e])
  e <- k == "sine"
  out[e] <- asin(sqrt(pmin(pmax((x[e] - C$lower[e]) /
                                  (C$upper[e] - C$lower[e]), 0), 1)))
  stats::setNames(out, C$name)
}

# Per-trial parameters (a list over the model's parameters, each one
# value or one per trial) from natural coefficients est: a level's value
# at its trials, a linear predictor's values, the fixed values; the
# automatic activation A times each trial's congruency sign.
model_trial <- function(P, est, lay = P$lay, sgn = P$sign) {
  out <- list()
  for (p in P$pars) {
    L <- lay[[p]]
    out[[p]] <- if (is_linear(L)) linear_value(L, unname(est[L$names]))
    else if (L$free) {
      x <- unname(est[L$names])
      if (length(x) == 1L) x else x[L$index]
    } else L$value
  }
  if (!is.null(sgn)) out$A <- out$A * sgn
  # A start held at the model's default, the midpoint of the boundaries
  # at t = 0: a/2 for the built-in boundaries (which start at 0 and a).
  if ("z" %in% P$pars && !lay$z$free && is.na(lay$z$value))
    out$z <- out$a / 2
  out
}

# The natural start values of the free parameters (per level, or a
# linear predictor's coefficients), spread by the multipliers in sp:
# a, v and Ter from the moments of the times (ez_start: v per level of
# v, Ter below the fastest time), the automatic activation at a fifth of
# a with its peak early in the decision times, collapses a third of the
# way (a linear one a third of the way at the median decision time, its
# boundaries meeting well after the slowest time), time scales of the
# collapse and ramps at the median decision time, widths and spreads at
# small shares of the fastest time; other parameters at their default,
# the middle of their range, or 1 above their lower bound.
model_start <- function(P, sp) {
  t <- P$t
  x <- P$x
  s <- P$s
  m <- function(p) if (is.null(sp[[p]])) 1 else sp[[p]]
  ez <- ez_start(t, x, s, stats::var(t))
  Ter <- min(max(ez[["Ter"]], 0.5 * min(t)), 0.9 * min(t)) * m("Ter")
  a <- ez[["a"]] * m("a")
  mdt <- max(stats::median(t) - Ter, 0.1 * min(t))
  bound <- P$model$bound$name
  guess <- list(
    a = a, Ter = Ter, A = 0.2 * a * m("A"), tau = 0.2 * mdt * m("tau"),
    alpha = 1 + m("alpha"), st = 0.3 * min(t) * m("st"),
    sTer = 0.05 * min(t) * m("sTer"), z = a / 2, sz = 0.3 * a * m("sz"),
    # (A linear collapse whose boundaries meet after the slowest time:
    # at a/(2 collapse).)
    collapse = if (bound == "linear")
                 min(0.3 * a / 2 / mdt, 0.3 * a / 2 / (max(t) - Ter)) *
                   m("collapse")
               else 0.3 * m("collapse"),
    lambda = mdt * m("lambda"), kappa = 2 * m("kappa"),
    vtau = 0.3 * mdt * m("vtau"), vslope = 0, zshape = 3 * m("zshape"),
    zshape1 = 3 * m("zshape"), zshape2 = 3 * m("zshape"))
  guess$collapse_upper <- guess$collapse_lower <- guess$collapse
  nat <- list()
  for (p in P$pars) {
    L <- P$lay[[p]]
    if (!L$free) next
    i <- match(p, P$tab$name)
    lo <- P$tab$lower[i]
    hi <- P$tab$upper[i]
    level_v <- function(j) {
      k <- if (is_linear(L)) rep(TRUE, length(x)) else L$index == j
      ez_start(t[k], x[k], s, stats::var(t))[["v"]] * m("v")
    }
    k <- if (is_linear(L)) 1L else length(L$levels)
    val <- if (p %in% c("v", "v2")) vapply(seq_len(k), level_v, 0)
           else if (!is.null(guess[[p]])) rep(guess[[p]], k)
           else if (!is.na(P$tab$default[i])) rep(P$tab$default[i], k)
           else if (is.finite(lo) && is.finite(hi)) rep((lo + hi) / 2, k)
           else if (is.finite(lo)) rep(lo + 1, k)
           else if (is.finite(hi)) rep(hi - 1, k)
           else rep(0, k)
    # Within the range, away from its ends.
    if (is.finite(lo) && is.finite(hi))
      val <- pmin(pmax(val, lo + 0.05 * (hi - lo)), hi - 0.05 * (hi - lo))
    else if (is.finite(lo)) val <- pmax(val, lo + 1e-3 * max(abs(val), 1e-3))
    nat[[p]] <- if (is_linear(L)) linear_start(L, val[1L]) else val
  }
  nat
}

# The objective of a model fit and what its search works with: value_at
# (the negative log-likelihood, or G^2, at per-trial parameters),
# objective_at(hold) (the same at the coordinates of the coefficients
# not held), the starts and the optimiser.
model_objective <- function(P) {
  C <- P$coef
  cell_rows <- lapply(levels(P$cells), function(cl) which(P$cells == cl))
  one_per_cell <- !length(P$covariates)
  sel <- P$x + 1 # 2 upper, 1 lower
  # The parameters of trials i (single values where every trial of i
  # shares them).
  rows_of <- function(tp, i, single)
    lapply(tp, function(v) if (length(v) == 1L) v else if (single) v[i[1L]] else v[i])
  value_at <- function(tp) {
    # (A density that rounds below 0 far in a tail gives NaN: no value.)
    r <- tryCatch(suppressWarnings({
      if (P$method == "g2") model_g2_value(P, tp)
      else {
        ll <- 0
        for (i in if (one_per_cell) cell_rows else list(seq_len(P$n))) {
          ll <- ll + model_loglik(P$t[i], sel[i], P$model,
                                  rows_of(tp, i, one_per_cell), P$s,
                                  model_fit_tol, Inf)
          if (!is.finite(ll)) break
        }
        -ll
      }
    }), error = function(e) NA_real_)
    if (!is.finite(r)) ddm_infeasible else r
  }
  objective_at <- function(hold = NULL) {
    free <- !C$name %in% names(hold)
    function(theta, gradient = FALSE) {
      est <- stats::setNames(numeric(nrow(C)), C$name)
      est[free] <- coef_natural(C[free, , drop = FALSE], theta)
      if (any(!free)) est[!free] <- hold[C$name[!free]]
      value_at(model_trial(P, est))
    }
  }
  objective <- objective_at()
  theta0 <- coef_coordinates(C, C$start)
  # Start k: the first from the moments of the times, the later ones its
  # coordinates shifted by model_spread[k] along their own patterns of
  # signs, and the natural starts spread (larger and smaller a, earlier and
  # later activations and collapses).
  spreads <- list(list(), list(a = 1.3, tau = 0.6, collapse = 0.5, lambda = 1.5),
                  list(a = 0.8, tau = 1.6, collapse = 1.8, lambda = 0.6))
  start_at <- function(k) {
    if (k == 1L) return(theta0)
    sp <- spreads[[(k - 1L) %% length(spreads) + 1L]]
    nat <- model_start(P, sp)
    th <- coef_coordinates(C, unlist(nat[unique(C$par)], use.names = FALSE))
    sgn <- ifelse(sin(k * seq_along(th) * 2.399963) >= 0, 1, -1)
    th + model_spread[(k - 1L) %% length(model_spread) + 1L] * sgn
  }
  optimise <- if (P$method == "g2") ddm_g2_nlminb else model_nlminb
  list(value_at = value_at, objective_at = objective_at,
       objective = objective, theta0 = theta0, start_at = start_at,
       optimise = optimise)
}

# G^2 of a model fit's bins at per-trial parameters tp (with the
# attributes p, n and O of g2_value, for ddm_g2_nlminb and
# g2_information): the distribution functions of each cell at its bins'
# edges from its first trial's parameters.
model_g2_value <- function(P, tp) {
  g2 <- P$g2
  vals <- lapply(tp, function(v) if (length(v) == 1L) v else v[g2$first])
  Pc <- tv_eval(P$model, model_values(P$model, vals, length(g2$edges)), P$s,
                model_fit_tol, g2$edges, g2$x, 1)
  if (anyNA(Pc)) return(NA_real_)
  below <- c(0, Pc[-length(Pc)])
  below[g2$opens] <- 0
  p_bin <- pmax(Pc - below, 0)
  E <- g2$n * pmax(p_bin, 1e-300)
  O <- g2$counts
  structure(2 * sum(O[O > 0] * log(O[O > 0] / E[O > 0])), p = p_bin,
            n = g2$n, O = O)
}

# The central-difference gradient of f at th: 2 k evaluations for k
# coordinates, steps model_gradient_step max(1, |th|); one-sided where a
# side cannot be computed, 0 where neither can.
central_gradient <- function(f, th, f0 = NULL) {
  vapply(seq_along(th), function(j) {
    h <- model_gradient_step * max(1, abs(th[j]))
    up <- dn <- th
    up[j] <- th[j] + h
    dn[j] <- th[j] - h
    fu <- as.vector(f(up))
    fd <- as.vector(f(dn))
    if (fu < ddm_infeasible && fd < ddm_infeasible) return((fu - fd) / (2 * h))
    if (is.null(f0)) f0 <- as.vector(f(th))
    if (fu < ddm_infeasible) return((fu - f0) / h)
    if (fd < ddm_infeasible) return((f0 - fd) / h)
    0
  }, 0)
}

# nlminb on f with gradients by differences: forward differences (k
# evaluations, from the value at the point) while the run still falls by
# more than model_forward_drop between successive gradients, central
# differences (2 k evaluations) after, where the optimum's precision is
# made; one more evaluation for each point of the line searches.
model_nlminb <- function(theta, f) {
  last <- new.env()
  last$drop <- Inf
  value <- function(th) {
    v <- as.vector(f(th))
    last$at <- th
    last$v <- v
    v
  }
  gradient <- function(th) {
    f0 <- if (identical(th, last$at)) last$v else value(th)
    if (!is.null(last$g_v)) last$drop <- last$g_v - f0
    last$g_v <- f0
    if (last$drop > model_forward_drop && f0 < ddm_infeasible)
      forward_gradient(f, th, f0)
    else central_gradient(f, th, f0)
  }
  stats::nlminb(theta, value, gradient = gradient, control = model_control)
}

# The forward-difference gradient of f at th (value f0 there): k
# evaluations, backward where forward cannot be computed.
forward_gradient <- function(f, th, f0) {
  vapply(seq_along(th), function(j) {
    h <- model_gradient_step * max(1, abs(th[j]))
    for (d in c(h, -h)) {
      y <- th
      y[j] <- th[j] + d
      v <- as.vector(f(y))
      if (v < ddm_infeasible) return((v - f0) / d)
    }
    0
  }, 0)
}

# ---- the information and the verdict ----------------------------------------

# The state of the fit at the search's best: natural estimates, the
# coefficients at a bound they can reach (a share at 0 or 1, a width at
# 0), the information of the others by differences (ddm_hessian of the
# negative log-likelihood in the natural coefficients; for "g2" the
# information of the binned data, g2_information), their covariance, the
# gradient there and the gain a Newton step promises, the coefficients
# within two standard errors of a bound, and the verdict with its cause.
model_assess <- function(P, S) {
  C <- P$coef
  best <- S$best
  est <- coef_natural(C, best$par)
  reach <- C$kind %in% c("sq", "sine")
  span <- ifelse(C$kind == "sine", C$upper - C$lower, C$unit)
  at_lo <- reach & (est - C$lower) <= model_bound_tol * span
  at_hi <- C$kind == "sine" & (C$upper - est) <= model_bound_tol * span
  est[at_lo] <- C$lower[at_lo]
  est[at_hi] <- C$upper[at_hi]
  at_bound <- C$name[at_lo | at_hi]
  # A coefficient close to a bound it can reach (within model_near_share
  # of its span) is refitted at the bound, the others free: the square
  # and sine coordinates flatten there, so that a search can stop short
  # of a maximum on the bound. The refit is kept where it is as good.
  dist <- pmin(ifelse(reach, est - C$lower, Inf),
               ifelse(C$kind == "sine", C$upper - est, Inf)) / span
  for (j in which(reach & !(at_lo | at_hi) & dist <= model_near_share)) {
    nm <- C$name[j]
    side <- if (C$kind[j] == "sine" && C$upper[j] - est[[nm]] < est[[nm]] - C$lower[j])
      C$upper[j] else C$lower[j]
    hold <- c(est[at_bound], stats::setNames(side, nm))
    keep <- !C$name %in% names(hold)
    r <- tryCatch(P$optimise(best$par[keep], P$objective_at(hold)),
                  error = function(e) NULL)
    if (is.null(r) || !(r$objective <= best$objective + settle_tol)) next
    est[keep] <- coef_natural(C[keep, , drop = FALSE], r$par)
    est[names(hold)] <- hold
    at_bound <- names(hold)
    best <- list(par = coef_coordinates(C, est), objective = r$objective,
                 convergence = r$convergence)
    S$best <- best
  }
  free_h <- setdiff(C$name, at_bound)
  value_nat <- function(x) {
    e <- est
    e[free_h] <- x
    P$value_at(model_trial(P, e))
  }
  xh <- est[free_h]
  h <- model_hessian_step * pmax(abs(xh), C$unit[match(free_h, C$name)])
  # Steps that would cross a bound shrink to stay inside.
  lo <- C$lower[match(free_h, C$name)]
  hi <- C$upper[match(free_h, C$name)]
  h <- pmin(h, 0.5 * (xh - lo), 0.5 * (hi - xh))
  H <- NULL
  g <- NULL
  if (length(free_h)) {
    if (P$method == "ml") {
      H <- ddm_hessian(value_nat, xh, h, "values")
      g <- attr(H, "gradient")
    } else {
      # The G^2 as g2_information takes it: its value with the bins'
      # probabilities, or the sentinel where it cannot be computed.
      f <- function(x) {
        e <- est
        e[free_h] <- x
        r <- tryCatch(model_g2_value(P, model_trial(P, e)),
                      error = function(e) NA_real_)
        if (is.na(r)) ddm_infeasible else r
      }
      H <- tryCatch(g2_information(f, xh, h), error = function(e) NULL)
      # The gradient of half the G^2, on the scale of a log-likelihood.
      g <- stats::setNames(vapply(seq_along(xh), function(j) {
        up <- dn <- xh
        up[j] <- xh[j] + h[j]
        dn[j] <- xh[j] - h[j]
        (value_nat(up) - value_nat(dn)) / (4 * h[j])
      }, 0), free_h)
    }
  }
  chk <- if (length(free_h)) ddm_information_check(H) else list(V = matrix(0, 0, 0))
  V <- matrix(NA_real_, nrow(C), nrow(C), dimnames = list(C$name, C$name))
  gain <- NA_real_
  if (!is.null(chk$V)) {
    V[free_h, free_h] <- chk$V
    if (!is.null(g) && all(is.finite(g)))
      gain <- as.vector(crossprod(g, chk$V %*% g)) / 2
  }
  if (length(at_bound)) V[at_bound, ] <- V[, at_bound] <- NA_real_
  se <- sqrt(pmax(diag(V), 0))
  near <- C$name[!is.na(se) & ((is.finite(C$lower) & est - C$lower < near_se * se) |
                                 (is.finite(C$upper) & C$upper - est < near_se * se))]
  near <- setdiff(near, at_bound)
  # The Wald intervals of coefficients correlated with one near a bound
  # (Ter with st near 0) share its distortion.
  # Those of the component of a coefficient at a bound (Ter with st at
  # 0, lambda and kappa with a collapse at 0) are conditional on it.
  unreliable <- near
  comp <- function(nm) P$tab$component[match(C$par[match(nm, C$name)], P$tab$name)]
  if (length(at_bound))
    unreliable <- union(unreliable, setdiff(free_h[comp(free_h) %in% comp(at_bound)],
                                            at_bound))
  if (length(near)) {
    R <- suppressWarnings(stats::cov2cor(V[free_h, free_h, drop = FALSE]))
    for (nm in intersect(near, free_h))
      unreliable <- union(unreliable,
                          free_h[!is.na(R[nm, ]) & abs(R[nm, ]) > near_corr])
  }
  causes <- character(0)
  if (!isTRUE(S$converged)) causes <- c(causes, S$message)
  if (length(free_h) && is.null(chk$V)) causes <- c(causes, chk$problem)
  if (!is.na(gain) && gain > model_gain_tol)
    causes <- c(causes, sprintf("the gradient does not vanish at the estimate: a Newton step would gain %s in log-likelihood",
                                format(gain, digits = 3)))
  if (length(at_bound))
    causes <- c(causes, sprintf("%s at a bound of its range (%s): the maximum lies on the boundary of the parameter space, where the estimate has no standard error",
                                paste(at_bound, collapse = ", "),
                                paste(sprintf("%s = %s", at_bound,
                                              vapply(est[at_bound], fmt_num, "")),
                                      collapse = ", ")))
  list(est = est, V = V, at_bound = at_bound, near_bound = near,
       unreliable = unreliable, gain = gain, best = best,
       gradient = g, converged = !length(causes),
       message = if (length(causes)) paste(causes, collapse = "; ")
                 else "converged")
}

# The fit's object (class "ddm_model_fit", a "ddm_fit" for the methods
# the two share).
model_fit_assemble <- function(P, S, A) {
  best <- A$best
  est <- A$est
  tr <- model_trial(P, est)
  # (NA where the likelihood cannot be computed or is 0: a G^2 fit's
  # non-decision time can start after the fastest times.)
  v <- if (P$method == "ml") P$value_at(tr) else model_value_ml(P, tr)
  ll <- if (is.finite(v) && v < ddm_infeasible) -v else NA_real_
  structure(list(
    coefficients = est, vcov = A$V, loglik = ll, df = length(est),
    nobs = P$n, converged = A$converged, convergence = best$convergence,
    message = A$message, starts = S$values, method = P$method,
    g2 = if (P$method == "g2") as.vector(P$value_at(tr)) else NULL,
    g2_df = if (P$method == "g2") P$g2$bins - length(est) else NULL,
    at_bound = A$at_bound, at_upper = character(0),
    near_bound = A$near_bound, unreliable = A$unreliable, edge = NULL,
    gain = A$gain, gradient = A$gradient,
    depends = P$depends, fixed = P$fixed, s = P$s, links = P$links,
    covariates = P$covariates, contaminant = 0, layout = P$lay,
    trial = tr, data = P$data, x = P$x, rt = P$t, cells = P$cells,
    censored = rep(FALSE, P$n), deadline = NULL,
    columns = c(rt = P$rt, response = P$response), upper = P$upper,
    model = P$model, congruency = P$congruency, coef_table = P$coef,
    profile = list(theta = best$par, value = best$objective,
                   names = P$coef$name, hold = NULL)),
    class = c("ddm_model_fit", "ddm_fit"))
}

# The negative log-likelihood of a problem's data at per-trial
# parameters tp (for a G^2 fit's log-likelihood).
model_value_ml <- function(P, tp) {
  Q <- P
  Q$method <- "ml"
  model_objective(Q)$value_at(tp)
}

# The objective of a model fit's profiles (fit_objective_at): the
# problem rebuilt from the fit's data and arguments, its objective with
# coefficients held.
model_objective_at <- function(object) {
  P <- model_problem(object$data, object$model, object$depends,
                     object$fixed, object$s, object$method,
                     object$columns[["rt"]], object$columns[["response"]],
                     object$upper, object$links, object$congruency)
  function(hold = NULL, box = TRUE) P$objective_at(hold)
}
