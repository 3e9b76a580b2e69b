# The map from a search's coordinates to each trial's parameters, the
# chain rule of its gradient and the checks of the model's constraints
# and of the searches' box as plain R, one level at a time: the oracle of
# the compiled map, gradient and checks of R/fit-map.R, R/fit-gradient.R
# and R/fit-objective.R, which must give the same values bit for bit.

oracle_to_natural <- function(kind, th, s, lim = 1)
  switch(kind, scale_exp = s * exp(th), scale = s * th, exp = exp(th),
         scale_sq = s * th^2, logit_share = stats::plogis(th) * lim,
         sine_share = oracle_sine_share(th) * lim)

oracle_sine_share <- function(th) {
  u <- sin(th)^2
  u[u > 1 - 1e-5] <- 1
  u
}

oracle_ddm_feasible <- function(tp)
  isTRUE(all(tp$a > 0 & tp$z > 0 & tp$z < tp$a & tp$Ter > 0 & tp$eta >= 0 &
        tp$sz >= 0 & tp$sz <= 2 * pmin(tp$z, tp$a - tp$z) * (1 + 1e-12) &
        tp$st >= 0 & tp$st <= 2 * tp$Ter * (1 + 1e-12)))

oracle_ddm_in_box <- function(tp, s, b = velkor:::box_limits)
  all(tp$a > b[["a_lo"]] * s) && all(tp$a < b[["a_hi"]] * s) &&
    all(abs(tp$v) < b[["v"]] * s) && all(tp$eta < b[["eta"]] * s)

oracle_level_min <- function(x, L) {
  k <- length(L$levels)
  if (length(x) == 1L) return(rep(x, k))
  vapply(seq_len(k), function(j) min(x[L$index == j]), 0)
}

oracle_ddm_param_map <- function(lay, s, hold = NULL) {
  pos <- 0L
  plan <- list()
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    k <- length(L$names)
    held <- which(L$names %in% names(hold))
    free <- setdiff(seq_len(k), held)
    plan[[p]] <- list(k = k, free = free, at = pos + seq_along(free),
                      held = held, value = unname(hold[L$names[held]]),
                      linear = velkor:::is_linear(L))
    pos <- pos + length(free)
  }
  # The values of p's levels (or coefficients) from their coordinates th
  # (lim the limits of a share), held values in their places.
  take <- function(p, th, lim = 1) {
    P <- plan[[p]]
    x <- if (P$linear) velkor:::linear_beta(lay[[p]], th, s, P$free)
         else oracle_to_natural(velkor:::coord_kind[[p]], th, s,
                         if (length(lim) > 1L) lim[P$free] else lim)
    if (!length(P$held)) return(x)
    y <- numeric(P$k)
    y[P$free] <- x
    y[P$held] <- P$value
    y
  }
  # Whether the held values of p lie within their bounds (those of a
  # linear predictor are checked at the trials).
  held_ok <- function(p, lim = NULL) {
    P <- plan[[p]]
    h <- P$value
    if (!length(h) || P$linear) return(TRUE)
    L <- lim[P$held]
    all(switch(p, a = , Ter = h > 0, eta = h >= 0, v = is.finite(h),
               z = h > 0 & h < L, h >= 0 & h <= L))
  }
  per_trial <- function(x, p)
    if (plan[[p]]$linear) velkor:::linear_value(lay[[p]], x)
    else if (length(x) == 1L) x else x[lay[[p]]$index]
  # The value of share parameter p (z, st, sz) at theta, with the limits
  # lim_of() of its levels; a linear predictor takes no limits.
  share_at <- function(p, theta, lim_of) {
    if (plan[[p]]$linear) return(take(p, theta[plan[[p]]$at]))
    lim <- lim_of()
    x <- take(p, theta[plan[[p]]$at], lim)
    if (holding && !held_ok(p, lim)) return(NULL)
    x
  }
  holding <- length(hold) > 0L
  linear <- any(vapply(plan, `[[`, TRUE, "linear"))
  function(theta) {
    out <- list()
    nat <- list()
    for (p in c("a", "v", "Ter", "eta")) {
      if (!lay[[p]]$free) { out[[p]] <- lay[[p]]$value; next }
      nat[[p]] <- take(p, theta[plan[[p]]$at])
      if (holding && !held_ok(p)) return(NULL)
      out[[p]] <- per_trial(nat[[p]], p)
    }
    if (!lay$st$free) out$st <- lay$st$value else {
      nat$st <- share_at("st", theta,
                         function() 2 * oracle_level_min(out$Ter, lay[["st"]]))
      if (is.null(nat$st)) return(NULL)
      out$st <- per_trial(nat$st, "st")
    }
    if (!lay$z$free) {
      out$z <- if (identical(lay$z$value, "a/2")) out$a / 2 else lay$z$value
    } else {
      nat$z <- share_at("z", theta, function() oracle_level_min(out$a, lay[["z"]]))
      if (is.null(nat$z)) return(NULL)
      out$z <- per_trial(nat$z, "z")
    }
    if (!lay$sz$free) out$sz <- lay$sz$value else {
      nat$sz <- share_at("sz", theta, function()
        2 * oracle_level_min(pmin(out$z, out$a - out$z), lay[["sz"]]))
      if (is.null(nat$sz)) return(NULL)
      out$sz <- per_trial(nat$sz, "sz")
    }
    if (linear && !oracle_ddm_feasible(out)) return(NULL)
    list(trial = out, natural = nat)
  }
}

oracle_level_sum <- function(x, L) {
  k <- length(L$levels)
  if (k == 1L) return(sum(x))
  out <- numeric(k)
  r <- rowsum(x, L$index)
  out[as.integer(rownames(r))] <- r
  out
}

oracle_level_which_min <- function(x, L, n) {
  # One value for all: each level's first trial.
  if (length(x) == 1L) return(match(seq_along(L$levels), L$index))
  x <- rep_len(x, n)
  if (length(L$levels) == 1L) return(which.min(x))
  o <- order(L$index, x)
  o[match(seq_along(L$levels), L$index[o])]
}

oracle_at_trials <- function(x, k) if (length(x) == 1L) rep(x, length(k)) else x[k]

oracle_level_adjoint <- function(tr, G, lay, share) {
  n <- nrow(G)
  # The derivative in each parameter per trial, or summed over the trials
  # where the parameter has one level (one value for all).
  one <- vapply(velkor:::ddm_par_names, function(p)
    !lay[[p]]$free || (length(lay[[p]]$levels) == 1L && !velkor:::is_linear(lay[[p]])),
    TRUE)
  if (identical(lay$z$value, "a/2")) one[["z"]] <- one[["a"]]
  tot <- colSums(G)
  bar <- lapply(stats::setNames(seq_along(velkor:::gradient_names), velkor:::gradient_names),
                function(j) if (one[[velkor:::gradient_names[j]]]) tot[[j]] else G[, j])
  out <- list()
  if (lay$sz$free && !velkor:::is_linear(lay$sz)) {
    w <- pmin(tr$z, tr$a - tr$z)
    lim <- 2 * oracle_level_min(w, lay$sz)
    tl <- oracle_through_limit(bar, tr, lay, share, "sz", lim)
    out$sz <- tl$d
    dlim <- 2 * tl$dlim
    k <- oracle_level_which_min(w, lay$sz, n)
    lower <- oracle_at_trials(tr$z, k) <= oracle_at_trials(tr$a, k) - oracle_at_trials(tr$z, k)
    for (j in which(dlim != 0)) {
      if (lower[j]) {
        bar <- oracle_add_at(bar, "z", k[j], dlim[j])
      } else {
        bar <- oracle_add_at(bar, "a", k[j], dlim[j])
        bar <- oracle_add_at(bar, "z", k[j], -dlim[j])
      }
    }
  }
  if (lay$z$free && !velkor:::is_linear(lay$z)) {
    lim <- oracle_level_min(tr$a, lay$z)
    tl <- oracle_through_limit(bar, tr, lay, share, "z", lim)
    out$z <- tl$d
    dlim <- tl$dlim
    k <- oracle_level_which_min(tr$a, lay$z, n)
    for (j in which(dlim != 0)) bar <- oracle_add_at(bar, "a", k[j], dlim[j])
  } else if (identical(lay$z$value, "a/2")) {
    bar$a <- bar$a + if (length(bar$a) == 1L) sum(bar$z) / 2 else bar$z / 2
  }
  if (lay$st$free && !velkor:::is_linear(lay$st)) {
    lim <- 2 * oracle_level_min(tr$Ter, lay$st)
    tl <- oracle_through_limit(bar, tr, lay, share, "st", lim)
    out$st <- tl$d
    dlim <- 2 * tl$dlim
    k <- oracle_level_which_min(tr$Ter, lay$st, n)
    for (j in which(dlim != 0)) bar <- oracle_add_at(bar, "Ter", k[j], dlim[j])
  }
  # A linear predictor's coefficients: X' times the derivatives in its
  # values (times the values, d exp(eta) = exp(eta) d eta, for a log link).
  for (p in velkor:::ddm_par_names) {
    L <- lay[[p]]
    if (velkor:::is_linear(L))
      out[[p]] <- as.vector(crossprod(L$X, if (L$link == "log")
        bar[[p]] * rep_len(tr[[p]], n) else bar[[p]]))
    else if (p %in% c("a", "v", "Ter", "eta") && L$free)
      out[[p]] <- oracle_level_sum(bar[[p]], L)
  }
  out
}

oracle_add_at <- function(bar, p, k, d) {
  j <- if (length(bar[[p]]) == 1L) 1L else k
  bar[[p]][j] <- bar[[p]][j] + d
  bar
}

oracle_through_limit <- function(bar, tr, lay, share, p, lim) {
  L <- lay[[p]]
  d <- oracle_level_sum(bar[[p]], L)
  u <- oracle_at_trials(tr[[p]], match(seq_along(L$levels), L$index)) / lim
  sh <- rep_len(share[[p]], length(d))
  list(d = ifelse(sh, d * lim, d), dlim = ifelse(sh, d * u, 0))
}

oracle_theta_gradient <- function(theta, tp, G, dc, lay, s, hold, contaminant) {
  # Held levels take their values as they are, free ones as shares.
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) !lay[[p]]$names %in% names(hold))
  d <- oracle_level_adjoint(tp$trial, G, lay, shares)
  nat <- tp$natural
  out <- numeric(length(theta))
  pos <- 0L
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    free <- which(!L$names %in% names(hold))
    if (!length(free)) next
    at <- pos + seq_along(free)
    th <- theta[at]
    x <- nat[[p]][free]
    dx <- if (velkor:::is_linear(L)) velkor:::linear_beta(L, 1, s, free)
    else switch(p, a = x, v = rep(s, length(x)), Ter = x, eta = 2 * s * th,
                 z = {
                   u <- stats::plogis(th)
                   u * (1 - u)
                 },
                 # sine_share: flat where it is taken as 1.
                 ifelse(sin(th)^2 > 1 - 1e-5, 0, sin(2 * th)))
    out[at] <- d[[p]][free] * dx
    pos <- pos + length(free)
  }
  if (length(contaminant) == 2L && !"contaminant" %in% names(hold)) {
    th <- theta[length(theta)]
    out[length(theta)] <- dc * diff(contaminant) * sin(2 * th)
  }
  out
}
