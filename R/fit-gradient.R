# The gradient of a fit's objective: from the per-trial derivatives of the
# log densities (the compiled gradient) to the coordinates of the search
# and to the natural coefficients, by the chain rule taken backwards
# through the parameter map.

# The sum of x over the trials of each level of parameter layout L.
level_sum <- function(x, L) {
  k <- length(L$levels)
  if (k == 1L) return(sum(x))
  out <- numeric(k)
  r <- rowsum(x, L$index)
  out[as.integer(rownames(r))] <- r
  out
}

# For each level of L, a trial of that level where x (per trial, or one
# value) is smallest: the trial whose value is the level's limit.
level_which_min <- function(x, L, n) {
  # One value for all: each level's first trial.
  if (length(x) == 1L) return(match(seq_along(L$levels), L$index))
  x <- rep_len(x, n)
  if (length(L$levels) == 1L) return(which.min(x))
  o <- order(L$index, x)
  o[match(seq_along(L$levels), L$index[o])]
}

# x (per trial, or one value for all) at trials k.
at_trials <- function(x, k) if (length(x) == 1L) rep(x, length(k)) else x[k]

# The derivatives of an objective in the level values of each free
# parameter (in the coefficients of a linear predictor), from G (n x 7, columns a, v, z, Ter, eta, sz, st), its
# derivatives in the per-trial parameters tr. z, st and sz may be shares
# of their limits (the smallest a, 2 Ter and 2 min(z, a - z) over their
# level's trials): for the levels where share[[p]] is TRUE the value is
# u times that limit, and the derivative returned is that in u (the
# limit's own dependence on the others carried to them through the trial
# that sets it); elsewhere it is that in the value itself.
level_adjoint <- function(tr, G, lay, share) {
  n <- nrow(G)
  # The derivative in each parameter per trial, or summed over the trials
  # where the parameter has one level (one value for all).
  one <- vapply(ddm_par_names, function(p)
    !lay[[p]]$free || (length(lay[[p]]$levels) == 1L && !is_linear(lay[[p]])),
    TRUE)
  if (identical(lay$z$value, "a/2")) one[["z"]] <- one[["a"]]
  tot <- colSums(G)
  bar <- lapply(stats::setNames(seq_along(gradient_names), gradient_names),
                function(j) if (one[[gradient_names[j]]]) tot[[j]] else G[, j])
  out <- list()
  if (lay$sz$free && !is_linear(lay$sz)) {
    w <- pmin(tr$z, tr$a - tr$z)
    lim <- 2 * level_min(w, lay$sz)
    tl <- through_limit(bar, tr, lay, share, "sz", lim)
    out$sz <- tl$d
    dlim <- 2 * tl$dlim
    k <- level_which_min(w, lay$sz, n)
    lower <- at_trials(tr$z, k) <= at_trials(tr$a, k) - at_trials(tr$z, k)
    for (j in which(dlim != 0)) {
      if (lower[j]) {
        bar <- add_at(bar, "z", k[j], dlim[j])
      } else {
        bar <- add_at(bar, "a", k[j], dlim[j])
        bar <- add_at(bar, "z", k[j], -dlim[j])
      }
    }
  }
  if (lay$z$free && !is_linear(lay$z)) {
    lim <- level_min(tr$a, lay$z)
    tl <- through_limit(bar, tr, lay, share, "z", lim)
    out$z <- tl$d
    dlim <- tl$dlim
    k <- level_which_min(tr$a, lay$z, n)
    for (j in which(dlim != 0)) bar <- add_at(bar, "a", k[j], dlim[j])
  } else if (identical(lay$z$value, "a/2")) {
    bar$a <- bar$a + if (length(bar$a) == 1L) sum(bar$z) / 2 else bar$z / 2
  }
  if (lay$st$free && !is_linear(lay$st)) {
    lim <- 2 * level_min(tr$Ter, lay$st)
    tl <- through_limit(bar, tr, lay, share, "st", lim)
    out$st <- tl$d
    dlim <- 2 * tl$dlim
    k <- level_which_min(tr$Ter, lay$st, n)
    for (j in which(dlim != 0)) bar <- add_at(bar, "Ter", k[j], dlim[j])
  }
  # A linear predictor's coefficients: X' times the derivatives in its
  # values (times the values, d exp(eta) = exp(eta) d eta, for a log link).
  for (p in ddm_par_names) {
    L <- lay[[p]]
    if (is_linear(L))
      out[[p]] <- as.vector(crossprod(L$X, if (L$link == "log")
        bar[[p]] * rep_len(tr[[p]], n) else bar[[p]]))
    else if (p %in% c("a", "v", "Ter", "eta") && L$free)
      out[[p]] <- level_sum(bar[[p]], L)
  }
  out
}

# The derivatives bar (by parameter, per trial or one for all) with d
# added to that of p at trial k.
add_at <- function(bar, p, k, d) {
  j <- if (length(bar[[p]]) == 1L) 1L else k
  bar[[p]][j] <- bar[[p]][j] + d
  bar
}

# For parameter p, a share u of a limit lim set by trial k of each level:
# the derivative in each level (d: that in u for share levels, the
# value's elsewhere) from bar, and the derivative in the limit (dlim: u
# times that in the value, for share levels, else 0).
through_limit <- function(bar, tr, lay, share, p, lim) {
  L <- lay[[p]]
  d <- level_sum(bar[[p]], L)
  u <- at_trials(tr[[p]], match(seq_along(L$levels), L$index)) / lim
  sh <- rep_len(share[[p]], length(d))
  list(d = ifelse(sh, d * lim, d), dlim = ifelse(sh, d * u, 0))
}

# The derivatives G (n x 7) of an objective in per-trial parameters tp
# taken at their start ranges moved onto the boundaries by
# snap_start_range, as derivatives in tp themselves: an end moved onto a
# boundary no longer moves with z and sz (and the upper one moves with a).
snap_gradient <- function(tp, G) {
  n <- nrow(G)
  # (Per trial, or one value for all.)
  lo <- tp$z - tp$sz / 2
  hi <- tp$z + tp$sz / 2
  eps <- 1e-5 * tp$a
  at_lo <- rep_len(tp$sz > 0 & lo > 0 & lo < eps, n)
  at_hi <- rep_len(tp$sz > 0 & hi < tp$a & tp$a - hi < eps, n)
  if (!any(at_lo | at_hi)) return(G)
  # z = (lo + hi)/2 and sz = hi - lo after the move.
  d_lo <- G[, 3] / 2 - G[, 6]
  d_hi <- G[, 3] / 2 + G[, 6]
  G[at_hi, 1] <- G[at_hi, 1] + d_hi[at_hi]
  d_lo[at_lo] <- 0
  d_hi[at_hi] <- 0
  G[, 3] <- d_lo + d_hi
  G[, 6] <- (d_hi - d_lo) / 2
  G
}

# The gradient in theta of an objective of map (from ddm_param_map of lay,
# s and hold), from its derivatives G in the per-trial parameters of
# map(theta) (tp) and dc in a free contaminant share (the last
# coordinate, between the bounds contaminant).
theta_gradient <- function(theta, tp, G, dc, lay, s, hold, contaminant) {
  # Held levels take their values as they are, free ones as shares.
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) !lay[[p]]$names %in% names(hold))
  d <- level_adjoint(tp$trial, G, lay, shares)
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
    dx <- if (is_linear(L)) linear_beta(L, 1, s, free)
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

# The gradient of an objective in the natural coefficients named free_h,
# from G at per-trial parameters tr (where the levels named in at_upper
# are at their limit) and dc in a contaminant share.
natural_gradient <- function(free_h, tr, G, dc, lay, at_upper) {
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) lay[[p]]$free & lay[[p]]$names %in% at_upper)
  d <- level_adjoint(tr, G, lay, shares)
  out <- stats::setNames(numeric(length(free_h)), free_h)
  for (p in names(d)) {
    nm <- lay[[p]]$names
    keep <- nm %in% free_h
    out[nm[keep]] <- d[[p]][keep]
  }
  if ("contaminant" %in% free_h) out[["contaminant"]] <- dc
  out
}

# nlminb on f, whose value may carry its gradient as the attribute
# "gradient": the gradient is taken from the value at the same point
# (forward differences where it has none).
# Once the time budget of the fit in progress is spent (fit_clock), a
# run ends at the best point it has evaluated (its start at least), with
# convergence code 99.
ddm_nlminb_grad <- function(theta, f, control, ...) {
  last <- new.env()
  value <- function(th) {
    if (!is.null(last$best) && clock_spent())
      stop(structure(class = c("ddm_budget", "condition"),
                     list(message = "", call = NULL)))
    v <- f(th)
    last$at <- th
    last$gradient <- attr(v, "gradient")
    v <- as.vector(v)
    if (is.null(last$best) || v < last$best$objective)
      last$best <- list(par = th, objective = v)
    v
  }
  gradient <- function(th) {
    if (!identical(th, last$at)) value(th)
    g <- last$gradient
    if (!is.null(g) && all(is.finite(g))) return(g)
    f0 <- value(th)
    vapply(seq_along(th), function(j) {
      h <- fd_step * max(1, abs(th[j]))
      for (d in c(h, -h)) {
        t2 <- th
        t2[j] <- t2[j] + d
        v <- as.vector(f(t2))
        if (v < ddm_infeasible) return((v - f0) / d)
      }
      0
    }, 0)
  }
  tryCatch(stats::nlminb(theta, value, gradient = gradient, control = control,
                        ...),
           ddm_budget = function(e)
             c(last$best, list(convergence = 99L,
                               message = "the fit's time budget ran out")))
}
