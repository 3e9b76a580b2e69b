# The parameter layout of a fit and the map between the optimiser's
# unconstrained coordinates and the natural parameters of every trial.

# The parameter layout of one data set (parameters pars: those of the
# time-constant model, or of a time-varying model's table): per parameter its levels and the
# trials' level index (condition columns, or a formula whose model matrix
# is one of levels), or the design matrix X, link and coefficients of a
# linear predictor (formula_layout), which are free, their names.
ddm_layout <- function(data, depends, fixed, links = list(),
                       pars = ddm_par_names) {
  lay <- list()
  for (p in pars) {
    if (!is.null(fixed[[p]])) {
      f <- fixed[[p]]
      lay[[p]] <- list(free = FALSE, value = if (is.numeric(f)) as.double(f) else f)
      next
    }
    d <- depends[[p]]
    if (inherits(d, "formula")) {
      lay[[p]] <- formula_layout(p, d, data,
                                 if (is.null(links[[p]])) "identity" else links[[p]])
    } else if (!is.null(d)) {
      f <- condition_factor(data, d)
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

# Layout lay on the trials i (of the data it was made for).
layout_rows <- function(lay, i)
  lapply(lay, function(L) {
    if (!is.null(L$index)) L$index <- L$index[i]
    if (!is.null(L$X)) L$X <- L$X[i, , drop = FALSE]
    L
  })

# The smallest value of x (per trial, or one value for all) over the
# trials of each level of parameter layout L.
level_min <- function(x, L) {
  k <- length(L$levels)
  if (length(x) == 1L) return(rep(x, k))
  vapply(seq_len(k), function(j) min(x[L$index == j]), 0)
}

# The coordinates of the search, per parameter: a = s exp(th), v = s th,
# Ter = exp(th), eta = s th^2, z = plogis(th) times its limit, st and sz
# = sin(th)^2 times their limits. Every coordinate is in units of s, so
# that the search takes the same steps whatever the units of s. The
# widths reach their bounds 0 and (for sz, st) the limit at finite th,
# where the objective is smooth in th: a search can settle on a bound
# rather than creep towards it along a flattening map. sin(th)^2 is taken
# as 1 within 1e-5 of it: a start range that ends as close as that to a
# boundary moves the log-likelihood by less than 1e-4 (4e-5 on 2000
# trials), but one that ends within 1e-7 to 1e-12 of its width costs the
# density several hundred times the work of one that reaches the
# boundary (0.9 s instead of 1 ms for 2000 trials; 12 ms at 1e-6). The
# natural values are computed by ddm_fit_map (ddm_param_map), their
# coordinates by to_coord.
coord_kind <- c(a = "scale_exp", v = "scale", Ter = "exp", eta = "scale_sq",
                z = "logit_share", st = "sine_share", sz = "sine_share")

to_coord <- function(kind, x, s, lim = 1)
  switch(kind, scale_exp = log(x / s), scale = x / s, exp = log(x),
         scale_sq = sqrt(x / s), logit_share = stats::qlogis(x / lim),
         sine_share = asin(sqrt(pmin(pmax(x / lim, 0), 1))))

# The levels of parameter layout L (not a linear predictor) over its
# trials, prepared once for the compiled maps and gradients taken at every
# step of a search: their count, the trials' level index and the first
# trial of each level.
level_plan <- function(L) {
  k <- length(L$levels)
  list(k = k, index = L$index, first = match(seq_len(k), L$index))
}

# Natural values of the free parameters from the coordinates theta, and
# the per-trial parameter vectors: z a share of the smallest a of its
# trials, st of 2 min Ter, sz of 2 min(z, a - z), so that every
# constraint holds; a linear predictor's coefficients from their
# coordinates by linear_beta, and NULL where its values break a
# constraint at some trial. hold, a named vector, holds coefficients at
# natural values (widths at their bound 0, a coefficient's profile):
# theta then lacks their coordinates, and NULL is returned where a held
# value breaks a constraint. ddm_param_map does the bookkeeping once (the
# coordinates of each parameter, its held values, its levels or design)
# and returns the map from theta, which the objective calls at every
# step; the map itself is compiled (ddm_fit_map), with the coordinates of
# coord_kind and linear_beta.
ddm_param_map <- function(lay, s, hold = NULL) {
  pos <- 0L
  free <- list()
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    k <- length(L$names)
    held <- which(L$names %in% names(hold))
    cols <- setdiff(seq_len(k), held)
    linear <- is_linear(L)
    free[[p]] <- list(
      k = k, free = cols, at = pos + seq_along(cols), held = held,
      value = as.double(unname(hold[L$names[held]])),
      X = if (linear) L$X, log = linear && L$link == "log",
      cmax = if (linear) unname(L$cmax[cols]),
      # (linear_beta's coefficients take the names of their columns.)
      beta_names = if (linear && !length(held)) names(L$cmax)[cols],
      index = if (!linear && k > 1L) L$index,
      levels = if (!linear && p %in% c("st", "z", "sz")) level_plan(L))
    pos <- pos + length(cols)
  }
  plan <- list(s = as.double(s), coords = pos, holding = length(hold) > 0L,
               half_z = identical(lay$z$value, "a/2"),
               fixed = lapply(lay, `[[`, "value"), free = free)
  linear <- any(vapply(lay, is_linear, TRUE))
  routine <- native("ddm_fit_map")
  function(theta) {
    tp <- .Call(routine, plan, theta)
    if (is.null(tp) || linear && !ddm_feasible(tp$trial)) NULL else tp
  }
}

# Per-trial vectors from natural values of the free parameters (for the
# observed information).
ddm_trial_natural <- function(est, lay) {
  out <- list()
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    out[[p]] <- if (is_linear(L)) linear_value(L, unname(est[L$names]))
    else if (L$free) {
      x <- est[L$names]
      if (length(x) == 1L) unname(x) else unname(x)[L$index]
    } else if (identical(L$value, "a/2")) out$a / 2 else L$value
  }
  out
}

# The limits of the shares z, st and sz at per-trial parameters tr: the
# smallest a, 2 Ter and 2 min(z, a - z) over each level's trials (NULL
# for a linear predictor, which is no share).
share_limits <- function(tr, lay) {
  lim <- function(p, x) if (!is_linear(lay[[p]])) level_min(x, lay[[p]])
  list(z = lim("z", tr$a), st = 2 * lim("st", tr$Ter),
       sz = 2 * lim("sz", pmin(tr$z, tr$a - tr$z)))
}

# Coordinates theta for natural values (the inverse of ddm_param_map).
ddm_theta <- function(nat, lay, s) {
  theta <- numeric(0)
  tr <- list()
  coord <- function(p, kind, x, lim) {
    L <- lay[[p]]
    if (is_linear(L)) linear_coord(L, x, s) else to_coord(kind, x, s, lim)
  }
  value <- function(p, x) {
    L <- lay[[p]]
    if (is_linear(L)) linear_value(L, x)
    else if (length(x) == 1L) x else x[L$index]
  }
  for (p in c("a", "v", "Ter", "eta")) {
    L <- lay[[p]]
    if (!L$free) { tr[[p]] <- L$value; next }
    theta <- c(theta, coord(p, coord_kind[[p]], nat[[p]]))
    tr[[p]] <- value(p, nat[[p]])
  }
  L <- lay$st
  if (L$free) {
    theta <- c(theta, coord("st", "sine_share", nat$st,
                            if (!is_linear(L)) 2 * level_min(tr$Ter, L)))
  }
  L <- lay$z
  if (L$free) {
    theta <- c(theta, coord("z", "logit_share", nat$z,
                            if (!is_linear(L)) level_min(tr$a, L)))
    tr$z <- value("z", nat$z)
  } else {
    tr$z <- if (identical(L$value, "a/2")) tr$a / 2 else L$value
  }
  L <- lay$sz
  if (L$free)
    theta <- c(theta, coord("sz", "sine_share", nat$sz,
                            if (!is_linear(L))
                              2 * level_min(pmin(tr$z, tr$a - tr$z), L)))
  theta
}
