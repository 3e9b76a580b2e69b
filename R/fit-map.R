# The parameter layout of a fit and the map between the optimiser's
# unconstrained coordinates and the natural parameters of every trial.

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

# The coordinates of the search, per parameter: a = s exp(th), v = s th,
# Ter = exp(th), eta = s th^2, z = plogis(th) times its limit, st and sz
# = sin(th)^2 times their limits. Every coordinate is in units of s, so
# that the search takes the same steps whatever the units of s. The
# widths reach their bounds 0 and (for sz, st) the limit at finite th,
# where the objective is smooth in th: a search can settle on a bound
# rather than creep towards it along a flattening map.
coord_kind <- c(a = "scale_exp", v = "scale", Ter = "exp", eta = "scale_sq",
                z = "logit_share", st = "sine_share", sz = "sine_share")

to_natural <- function(kind, th, s, lim = 1)
  switch(kind, scale_exp = s * exp(th), scale = s * th, exp = exp(th),
         scale_sq = s * th^2, logit_share = stats::plogis(th) * lim,
         sine_share = sine_share(th) * lim)

# sin(th)^2, taken as 1 within 1e-5 of it: a start range that ends as
# close as that to a boundary moves the log-likelihood by less than 1e-4
# (4e-5 on 2000 trials), but one that ends within 1e-7 to 1e-12 of its
# width costs the density several hundred times the work of one that
# reaches the boundary (0.9 s instead of 1 ms for 2000 trials; 12 ms at
# 1e-6).
sine_share <- function(th) {
  u <- sin(th)^2
  u[u > 1 - 1e-5] <- 1
  u
}

to_coord <- function(kind, x, s, lim = 1)
  switch(kind, scale_exp = log(x / s), scale = x / s, exp = log(x),
         scale_sq = sqrt(x / s), logit_share = stats::qlogis(x / lim),
         sine_share = asin(sqrt(pmin(pmax(x / lim, 0), 1))))

# Natural values of the free parameters from the coordinates theta, and
# the per-trial parameter vectors: z a share of the smallest a of its
# trials, st of 2 min Ter, sz of 2 min(z, a - z), so that every
# constraint holds. hold, a named vector, holds coefficients at natural
# values (widths at their bound 0, a coefficient's profile): theta then
# lacks their coordinates, and NULL is returned where a held value breaks
# a constraint. ddm_param_map does the bookkeeping once and returns the
# map from theta, which the objective calls at every step.
ddm_param_map <- function(lay, s, hold = NULL) {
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
  # The values of p's levels from their coordinates th (lim the limits of
  # a share), held values in their places.
  take <- function(p, th, lim = 1) {
    P <- plan[[p]]
    x <- to_natural(coord_kind[[p]], th, s,
                    if (length(lim) > 1L) lim[P$free] else lim)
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
  holding <- length(hold) > 0L
  if (!holding && all(vapply(plan, function(P) P$k == 1L, TRUE)))
    return(single_level_map(lay, plan, s))
  function(theta) {
    out <- list()
    nat <- list()
    ok <- TRUE
    for (p in c("a", "v", "Ter", "eta")) {
      if (!lay[[p]]$free) { out[[p]] <- lay[[p]]$value; next }
      nat[[p]] <- take(p, theta[plan[[p]]$at])
      if (holding) ok <- ok && held_ok(p)
      out[[p]] <- per_trial(nat[[p]], p)
    }
    if (!lay$st$free) out$st <- lay$st$value else {
      lim <- 2 * level_min(out$Ter, lay[["st"]])
      nat$st <- take("st", theta[plan$st$at], lim)
      if (holding) ok <- ok && held_ok("st", lim)
      out$st <- per_trial(nat$st, "st")
    }
    if (!lay$z$free) {
      out$z <- if (identical(lay$z$value, "a/2")) out$a / 2 else lay$z$value
    } else {
      lim <- level_min(out$a, lay[["z"]])
      nat$z <- take("z", theta[plan$z$at], lim)
      if (holding) ok <- ok && held_ok("z", lim)
      out$z <- per_trial(nat$z, "z")
    }
    if (!lay$sz$free) out$sz <- lay$sz$value else {
      lim <- 2 * level_min(pmin(out$z, out$a - out$z), lay[["sz"]])
      nat$sz <- take("sz", theta[plan$sz$at], lim)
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
single_level_map <- function(lay, plan, s) {
  at <- vapply(plan, `[[`, 0L, "at")
  fix <- lapply(lay, `[[`, "value")
  half <- identical(lay$z$value, "a/2")
  function(theta) {
    free <- function(p) !is.na(at[p])
    a <- if (free("a")) s * exp(theta[at[["a"]]]) else fix$a
    v <- if (free("v")) s * theta[at[["v"]]] else fix$v
    Ter <- if (free("Ter")) exp(theta[at[["Ter"]]]) else fix$Ter
    eta <- if (free("eta")) s * theta[at[["eta"]]]^2 else fix$eta
    st <- if (free("st")) sine_share(theta[at[["st"]]]) * 2 * Ter else fix$st
    z <- if (free("z")) stats::plogis(theta[at[["z"]]]) * a
         else if (half) a / 2 else fix$z
    sz <- if (free("sz")) sine_share(theta[at[["sz"]]]) * 2 * min(z, a - z)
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

# The limits of the shares z, st and sz at per-trial parameters tr: the
# smallest a, 2 Ter and 2 min(z, a - z) over each level's trials.
share_limits <- function(tr, lay)
  list(z = level_min(tr$a, lay$z), st = 2 * level_min(tr$Ter, lay$st),
       sz = 2 * level_min(pmin(tr$z, tr$a - tr$z), lay$sz))

# Coordinates theta for natural values (the inverse of ddm_param_map).
ddm_theta <- function(nat, lay, s) {
  theta <- numeric(0)
  tr <- list()
  for (p in c("a", "v", "Ter", "eta")) {
    L <- lay[[p]]
    if (!L$free) { tr[[p]] <- L$value; next }
    x <- nat[[p]]
    theta <- c(theta, to_coord(coord_kind[[p]], x, s))
    tr[[p]] <- if (length(x) == 1L) x else x[L$index]
  }
  L <- lay$st
  if (L$free)
    theta <- c(theta, to_coord("sine_share", nat$st, s,
                               2 * level_min(tr$Ter, L)))
  L <- lay$z
  if (L$free) {
    theta <- c(theta, to_coord("logit_share", nat$z, s, level_min(tr$a, L)))
    tr$z <- if (length(nat$z) == 1L) nat$z else nat$z[L$index]
  } else {
    tr$z <- if (identical(L$value, "a/2")) tr$a / 2 else L$value
  }
  L <- lay$sz
  if (L$free)
    theta <- c(theta, to_coord("sine_share", nat$sz, s,
                               2 * level_min(pmin(tr$z, tr$a - tr$z), L)))
  theta
}
