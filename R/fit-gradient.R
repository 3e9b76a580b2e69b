# The gradient of a fit's objective: from the per-trial derivatives of the
# log densities (the compiled gradient) to the coordinates of the search
# and to the natural coefficients, by the chain rule taken backwards
# through the parameter map.

# The derivatives of an objective in the level values of each free
# parameter (in the coefficients of a linear predictor) of layout lay:
# level_adjoint prepares the layout's levels once and returns the
# function of G (n x 7, columns a, v, z, Ter, eta, sz, st), the
# derivatives in the per-trial parameters tr. z, st and sz may be shares
# of their limits (the smallest a, 2 Ter and 2 min(z, a - z) over their
# level's trials): for the levels where share[[p]] is TRUE the value is
# u times that limit, and the derivative returned is that in u (the
# limit's own dependence on the others carried to them through the trial
# that sets it); elsewhere it is that in the value itself. The chain
# rule is compiled (ddm_fit_gradient).
level_adjoint <- function(lay) {
  plan <- adjoint_plan(lay)
  routine <- native("ddm_fit_gradient")
  function(tr, G, share) {
    d <- .Call(routine, plan, NULL, tr, NULL, G, NULL, share)
    d[!vapply(d, is.null, TRUE)]
  }
}

# What the compiled chain rule needs of layout lay, by column of G: which
# derivatives are summed over all trials (a parameter of one level), the
# levels of each parameter (level_plan), its design and link if linear,
# which of sz, z, st are shares and which of a, v, Ter, eta sums of
# levels.
adjoint_plan <- function(lay) {
  L7 <- lay[gradient_names]
  free <- vapply(L7, `[[`, TRUE, "free")
  linear <- vapply(L7, is_linear, TRUE)
  k <- vapply(L7, function(L) length(L$levels), 0L)
  one <- !free | (k == 1L & !linear)
  half_z <- identical(lay$z$value, "a/2")
  if (half_z) one[["z"]] <- one[["a"]]
  level <- free & !linear
  list(one = unname(one), half_z = half_z,
       levels = lapply(L7, function(L)
         if (L$free && !is_linear(L)) level_plan(L)),
       linear = lapply(L7, function(L)
         if (is_linear(L)) list(X = L$X, log = L$link == "log")),
       shares = unname(level[c("sz", "z", "st")]),
       sums = unname(level[c("a", "v", "Ter", "eta")]))
}

# The derivatives G (n x 7) of an objective in per-trial parameters tp
# taken at their start ranges moved onto the boundaries by
# snap_start_range (ends from start_range_ends), as derivatives in tp
# themselves: an end moved onto a boundary no longer moves with z and sz
# (and the upper one moves with a).
snap_gradient <- function(tp, G, ends = start_range_ends(tp)) {
  if (is.null(ends)) return(G)
  n <- nrow(G)
  # (Per trial, or one value for all.)
  at_lo <- rep_len(ends$at_lo, n)
  at_hi <- rep_len(ends$at_hi, n)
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
# s, hold): theta_gradient prepares it once and returns the function of
# theta, of tp = map(theta), of the objective's derivatives G in the
# per-trial parameters tp$trial and of dc in a free contaminant share
# (the last coordinate, between the bounds contaminant). Each coordinate
# takes the derivative in its level value (level_adjoint) times that of
# the value in the coordinate (the coordinates of coord_kind; a linear
# predictor's coefficients are th s / cmax, or th / cmax).
theta_gradient <- function(lay, s, hold, contaminant) {
  plan <- adjoint_plan(lay)
  # Held levels take their values as they are, free ones as shares.
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) !lay[[p]]$names %in% names(hold))
  coords <- list()
  pos <- 0L
  for (p in c("a", "v", "Ter", "eta", "st", "z", "sz")) {
    L <- lay[[p]]
    if (!L$free) next
    free <- which(!L$names %in% names(hold))
    if (!length(free)) next
    coords[[p]] <- list(free = free, at = pos + seq_along(free),
                        dx = if (is_linear(L)) linear_beta(L, 1, s, free))
    pos <- pos + length(free)
  }
  plan$coords <- coords
  plan$s <- as.double(s)
  if (length(contaminant) == 2L && !"contaminant" %in% names(hold))
    plan$contaminant <- diff(contaminant)
  routine <- native("ddm_fit_gradient")
  function(theta, tp, G, dc)
    .Call(routine, plan, as.double(theta), tp$trial, tp$natural, G, dc, shares)
}

# The gradient of an objective in the natural coefficients named free_h,
# from G at per-trial parameters tr (where the levels named in at_upper
# are at their limit) and dc in a contaminant share.
natural_gradient <- function(free_h, tr, G, dc, lay, at_upper) {
  shares <- lapply(c(z = "z", st = "st", sz = "sz"),
                   function(p) lay[[p]]$free & lay[[p]]$names %in% at_upper)
  d <- level_adjoint(lay)(tr, G, shares)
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
