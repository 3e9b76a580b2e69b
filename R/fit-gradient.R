# The gradient of a fit's objective: from the per-trial derivatives of the
# log densities (the compiled gradient) to the coordinates of the search
# and to the natural coefficients, by the chain rule taken backwards
# through the parameter map.

# level_sum on a level plan lp (level_plan): the sum of x over the
# trials of each level, added in the trials' order.
plan_sum <- function(lp, x) {
  if (lp$k == 1L) return(sum(x))
  out <- numeric(lp$k)
  r <- rowsum(x, lp$index)
  out[as.integer(rownames(r))] <- r
  out
}

# For each level of level plan lp, the first trial of that level where x
# (per trial, or one value) is smallest: the trial whose value is the
# level's limit.
plan_which_min <- function(lp, x) {
  # One value for all: each level's first trial.
  if (length(x) == 1L) return(lp$first)
  if (lp$k == 1L) return(which.min(x))
  vapply(lp$rows, function(r) r[which.min(x[r])], 0L)
}

# x (per trial, or one value for all) at trials k.
at_trials <- function(x, k) if (length(x) == 1L) rep(x, length(k)) else x[k]

# The derivatives of an objective in the level values of each free
# parameter (in the coefficients of a linear predictor) of layout lay on
# n trials: level_adjoint prepares the layout's levels once and returns
# the function of G (n x 7, columns a, v, z, Ter, eta, sz, st), the
# derivatives in the per-trial parameters tr. z, st and sz may be shares
# of their limits (the smallest a, 2 Ter and 2 min(z, a - z) over their
# level's trials): for the levels where share[[p]] is TRUE the value is
# u times that limit, and the derivative returned is that in u (the
# limit's own dependence on the others carried to them through the trial
# that sets it); elsewhere it is that in the value itself.
level_adjoint <- function(lay, n) {
  free <- vapply(lay, `[[`, TRUE, "free")[gradient_names]
  linear <- vapply(lay, is_linear, TRUE)[gradient_names]
  k <- vapply(lay, function(L) length(L$levels), 0L)[gradient_names]
  # The derivative in each parameter per trial, or summed over the trials
  # where the parameter has one level (one value for all).
  one <- !free | (k == 1L & !linear)
  half_z <- identical(lay$z$value, "a/2")
  if (half_z) one[["z"]] <- one[["a"]]
  levels <- lapply(lay[gradient_names], function(L)
    if (L$free && !is_linear(L)) level_plan(L))
  shares <- intersect(c("sz", "z", "st"), names(which(free & !linear)))
  sums <- intersect(c("a", "v", "Ter", "eta"), names(which(free & !linear)))
  lin <- names(which(linear))
  # The derivative in share p's levels (in u where sh) and in its limits
  # lim, from bar.
  through_limit <- function(bar, tr, p, lim, sh) {
    lp <- levels[[p]]
    d <- plan_sum(lp, bar[[p]])
    u <- at_trials(tr[[p]], lp$first) / lim
    sh <- rep_len(sh, length(d))
    list(d = ifelse(sh, d * lim, d), dlim = ifelse(sh, d * u, 0))
  }
  function(tr, G, share) {
    tot <- colSums(G)
    bar <- lapply(stats::setNames(seq_along(gradient_names), gradient_names),
                  function(j) if (one[[j]]) tot[[j]] else G[, j])
    out <- list()
    if ("sz" %in% shares) {
      w <- pmin(tr$z, tr$a - tr$z)
      lim <- 2 * plan_min(levels$sz, w)
      tl <- through_limit(bar, tr, "sz", lim, share$sz)
      out$sz <- tl$d
      dlim <- 2 * tl$dlim
      kk <- plan_which_min(levels$sz, w)
      lower <- at_trials(tr$z, kk) <= at_trials(tr$a, kk) - at_trials(tr$z, kk)
      for (j in which(dlim != 0)) {
        if (lower[j]) {
          bar <- add_at(bar, "z", kk[j], dlim[j])
        } else {
          bar <- add_at(bar, "a", kk[j], dlim[j])
          bar <- add_at(bar, "z", kk[j], -dlim[j])
        }
      }
    }
    if ("z" %in% shares) {
      lim <- plan_min(levels$z, tr$a)
      tl <- through_limit(bar, tr, "z", lim, share$z)
      out$z <- tl$d
      dlim <- tl$dlim
      kk <- plan_which_min(levels$z, tr$a)
      for (j in which(dlim != 0)) bar <- add_at(bar, "a", kk[j], dlim[j])
    } else if (half_z) {
      bar$a <- bar$a + if (length(bar$a) == 1L) sum(bar$z) / 2 else bar$z / 2
    }
    if ("st" %in% shares) {
      lim <- 2 * plan_min(levels$st, tr$Ter)
      tl <- through_limit(bar, tr, "st", lim, share$st)
      out$st <- tl$d
      dlim <- 2 * tl$dlim
      kk <- plan_which_min(levels$st, tr$Ter)
      for (j in which(dlim != 0)) bar <- add_at(bar, "Ter", kk[j], dlim[j])
    }
    # A linear predictor's coefficients: X' times the derivatives in its
    # values (times the values, d exp(eta) = exp(eta) d eta, for a log
    # link).
    for (p in lin) {
      L <- lay[[p]]
      out[[p]] <- as.vector(crossprod(L$X, if (L$link == "log")
        bar[[p]] * rep_len(tr[[p]], n) else bar[[p]]))
    }
    for (p in sums) out[[p]] <- plan_sum(levels[[p]], bar[[p]])
    out
  }
}

# The derivatives bar (by parameter, per trial or one for all) with d
# added to that of p at trial k.
add_at <- function(bar, p, k, d) {
  j <- if (length(bar[[p]]) == 1L) 1L else k
  bar[[p]][j] <- bar[[p]][j] + d
  bar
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

# The gradient in theta of an objective of the map of ddm_param_map(lay,
# s, hold) on n trials: theta_gradient prepares it once and returns the
# function of theta, of tp = map(theta), of the objective's derivatives G
# in the per-trial parameters tp$trial and of dc in a free contaminant
# share (the last coordinate, between the bounds contaminant).
theta_gradient <- function(lay, s, hold, contaminant, n) {
  adjoint <- level_adjoint(lay, n)
  # Held levels take their values as they are, free ones as shares.
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) !lay[[p]]$names %in% names(hold))
  plan <- list()
  pos <- 0L
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    free <- which(!L$names %in% names(hold))
    if (!length(free)) next
    # A linear predictor's coefficients are th s / cmax (or th / cmax).
    plan[[p]] <- list(free = free, at = pos + seq_along(free),
                      dx = if (is_linear(L)) linear_beta(L, 1, s, free))
    pos <- pos + length(free)
  }
  share_c <- length(contaminant) == 2L && !"contaminant" %in% names(hold)
  function(theta, tp, G, dc) {
    d <- adjoint(tp$trial, G, shares)
    nat <- tp$natural
    out <- numeric(length(theta))
    for (p in names(plan)) {
      P <- plan[[p]]
      th <- theta[P$at]
      dx <- if (!is.null(P$dx)) P$dx
      else switch(p, a = , Ter = nat[[p]][P$free], v = rep(s, length(th)),
                  eta = 2 * s * th,
                  z = {
                    u <- stats::plogis(th)
                    u * (1 - u)
                  },
                  # sine_share: flat where it is taken as 1.
                  ifelse(sin(th)^2 > 1 - 1e-5, 0, sin(2 * th)))
      out[P$at] <- d[[p]][P$free] * dx
    }
    if (share_c) {
      th <- theta[length(theta)]
      out[length(theta)] <- dc * diff(contaminant) * sin(2 * th)
    }
    out
  }
}

# The gradient of an objective in the natural coefficients named free_h,
# from G at per-trial parameters tr (where the levels named in at_upper
# are at their limit) and dc in a contaminant share.
natural_gradient <- function(free_h, tr, G, dc, lay, at_upper) {
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) lay[[p]]$free & lay[[p]]$names %in% at_upper)
  d <- level_adjoint(lay, nrow(G))(tr, G, shares)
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
