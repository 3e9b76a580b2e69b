# Directions in which the data do not pin the model down: the near-null
# directions of the information at a fit's estimate, and whether the
# likelihood still rises along them, towards the edge of the parameter
# space (a, v, z, eta and sz growing together: the limit without
# within-trial noise; a width towards its limit; Ter + st/2 towards the
# fastest time) or towards a better point the search missed.

# Coefficient scales in which an information eigenvalue below 1 is a
# near-null direction: along it one standard error moves the estimate by
# more than its own size.
edge_eigen_max <- 1
# Steps along a direction, in those scales (4 is five times the estimate
# along a ray through the origin, as the limit without noise is).
edge_steps <- c(0.25, 0.5, 1, 2, 4)
# A rise that counts at each step (log-likelihood units), above the
# rounding of a log-likelihood, and a gain that makes the fit short.
edge_rise_min <- 1e-8
edge_gain_short <- 0.01
# The step beyond the wall of the searches' box along the ascent.
edge_wall_step <- 0.02
# A gradient in those scales below this is a stationary point's: it has
# no ascent to follow.
edge_grad_min <- 1e-3

# The edge check of the state A of ddm_assess (with its information) on
# coefficients of scale unit: along the ascent of the likelihood (in the
# near-null span and in all), and along each near-null direction of the
# information (in the scales max(|estimate|, unit / 10)) either way, the
# objective at the steps edge_steps, each profiled over the
# well-determined directions by one Newton step from the information at
# the estimate, without the searches' box. A direction along which the
# objective falls at every step up to the last is one where the
# likelihood still rises; a point better by edge_gain_short that is no
# such ray is a better point the search missed. Returns NULL where no
# direction rises, else list(direction (named, in the coefficients'
# units, the rising sign), gain (at the last step or the better point),
# ray (TRUE where it rises to the last step), wall (the walls of the
# searches' box the estimate lies on, or NULL), est (the best point met)).
# An estimate on a wall always returns one.
ddm_edge_check <- function(A, unit) {
  dirs <- information_directions(A, unit)
  if (is.null(dirs)) return(NULL)
  nm <- A$free_h
  x0 <- A$est[nm]
  D <- dirs$D
  eig <- dirs$eig
  near <- dirs$near
  well <- setdiff(seq_along(nm), near)
  Q <- eig$vectors[, well, drop = FALSE]
  lam <- eig$values[well]
  # The objective at scaled offset y, and after one Newton step over the
  # well-determined directions from there (its gradient in their span
  # against their curvature at the estimate): the lower of the two.
  at <- function(y) {
    x <- x0 + D * y
    v <- A$nll(x, TRUE, box = FALSE)
    g <- attr(v, "gradient")
    v <- as.vector(v)
    if (!(v < ddm_infeasible) || is.null(g) || !length(well) || !all(is.finite(g)))
      return(list(v = v, x = x, g = g))
    dy <- -Q %*% (crossprod(Q, D * g) / lam)
    x2 <- x + D * as.vector(dy)
    v2 <- as.vector(A$nll(x2, FALSE, box = FALSE))
    if (v2 < v) list(v = v2, x = x2, g = g) else list(v = v, x = x, g = g)
  }
  # The rises are counted from the estimate profiled as the steps are, so
  # that a Newton step's own gain (at the searches' box, where the
  # estimate is no stationary point) is not taken for a rise.
  p0 <- at(numeric(length(nm)))
  base <- min(A$value, p0$v)
  # The candidates: the ascent of the likelihood within the near-null
  # span (where the estimate is no stationary point, as at the searches'
  # box, the way it still rises), then each near-null direction both ways.
  N <- eig$vectors[, near, drop = FALSE]
  g <- p0$g
  up <- if (!is.null(g) && all(is.finite(g))) -N %*% crossprod(N, D * g)
  unit_vec <- function(u) if (!is.null(u) && sqrt(sum(u^2)) > edge_grad_min)
    list(as.vector(u) / sqrt(sum(u^2)))
  asc <- unit_vec(if (!is.null(g)) -D * g)
  cands <- c(unit_vec(up), asc,
             lapply(near, function(j) eig$vectors[, j]),
             lapply(near, function(j) -eig$vectors[, j]))
  # An estimate on the wall of the box (ddm_wall) is no maximum of the
  # model whether or not the likelihood rises a step beyond it along the
  # ascent (the search the box stopped on its way out of the parameter
  # space): the box is the searches', not the model's.
  wall <- ddm_wall(A$trial, unit[["a"]])
  if (length(wall)) {
    u <- if (length(asc)) asc[[1]] else numeric(length(nm))
    x <- x0 + edge_wall_step * D * u
    v <- as.vector(A$nll(x, FALSE, box = FALSE))
    rise <- length(asc) && v < A$value - edge_rise_min
    on_wall <- list(direction = stats::setNames(D * u, nm),
                    gain = if (rise) A$value - v else 0, ray = TRUE,
                    wall = wall, est = if (rise) replace(A$est, nm, x) else A$est)
    if (rise) return(on_wall)
  }
  best <- NULL
  for (u in cands) {
    u <- as.vector(u)
    prev <- base
    rising <- 0L
    for (c in edge_steps) {
      p <- at(c * u)
      if (!(p$v < prev - edge_rise_min)) break
      rising <- rising + 1L
      prev <- p$v
      pt <- p
    }
    if (!rising) next
    gain <- base - prev
    ray <- rising == length(edge_steps)
    if (!ray && gain < edge_gain_short) next
    if (is.null(best) || (ray && !best$ray) ||
        (ray == best$ray && gain > best$gain))
      best <- list(direction = stats::setNames(D * u, nm), gain = gain,
                   ray = ray, wall = NULL, est = replace(A$est, nm, pt$x))
  }
  if (length(wall)) {
    if (is.null(best)) return(on_wall)
    best$wall <- wall
  }
  best
}

# The coefficients that move along the direction of e (ddm_edge_check):
# those that carry a quarter of its length in the estimates' scales.
edge_moving <- function(e, est) {
  d <- e$direction
  rel <- d / pmax(abs(est[names(d)]), max(abs(d)) * 1e-12)
  names(d)[abs(rel) >= 0.25 * sqrt(sum(rel^2))]
}

# What print and summary say of a rising direction e (ddm_edge_check):
# the coefficients that move along it (those that carry a quarter of its
# length in the estimates' scales) and which way, and what would identify
# the model.
edge_message <- function(e, est, censored = FALSE, contaminant = 0) {
  d <- e$direction
  x <- est[names(d)]
  mv <- edge_moving(e, est)
  big <- names(d) %in% mv
  grow <- sign(d) == sign(ifelse(x == 0, 1, x))
  part <- function(k) {
    n <- names(d)[big & grow == k]
    if (!length(n)) return(NULL)
    paste(paste(n, collapse = ", "),
          if (k) (if (length(n) > 1L) "grow" else "grows")
          else (if (length(n) > 1L) "shrink" else "shrinks"))
  }
  how <- paste(c(part(TRUE), part(FALSE)), collapse = " and ")
  moved <- names(d)[big]
  widths <- intersect(sub("\\..*", "", moved), ddm_widths)
  fix <- c(if (length(widths)) sprintf("fix %s", paste(widths, collapse = " or ")),
           if (censored) "give more uncensored trials (a later deadline)"
           else "give more trials",
           if (all(contaminant == 0))
             "allow a share of outlying times ('contaminant')")
  if (is.character(e$wall) && e$gain > 0 && e$ray)
    sprintf("the likelihood still rises beyond the range searched (%s, s the diffusion coefficient) as %s: the data do not determine the model along that direction; to identify it, %s",
            paste(e$wall, collapse = ", "), how, paste(fix, collapse = ", or "))
  else if (is.character(e$wall))
    sprintf("the estimate lies on the edge of the range searched (%s, s the diffusion coefficient), no maximum of the model; to identify it, %s",
            paste(e$wall, collapse = ", "), paste(fix, collapse = ", or "))
  else if (e$ray)
    sprintf("the likelihood still rises as %s (%.3g higher at %g times the estimates' size along that way): the data do not determine the model along that direction; to identify it, %s",
            how, e$gain, max(edge_steps), paste(fix, collapse = ", or "))
  else
    sprintf("the estimate is not at a maximum: the likelihood is %.3g higher where %s",
            e$gain, how)
}

# The eigen decomposition of the information of state A (ddm_assess) in
# the scales D = max(|estimate|, unit / 10) of its free coefficients, and
# its near-null directions (eigenvalues below edge_eigen_max); NULL
# without a finite information.
information_directions <- function(A, unit) {
  H <- A$H
  nm <- A$free_h
  if (is.null(H) || !length(nm) || !all(is.finite(H))) return(NULL)
  attr(H, "gradient") <- NULL
  D <- pmax(abs(A$est[nm]), 0.1 * coef_scale(nm, A$lay, unit))
  M <- H * outer(D, D)
  eig <- eigen((M + t(M)) / 2, symmetric = TRUE)
  list(D = D, eig = eig, near = which(eig$values < edge_eigen_max))
}

# The coefficients of state A whose Wald intervals would mislead, beyond
# those near a bound (A$near_bound): those that carry a third of a
# near-null direction of the information (information_directions), whose
# standard error exceeds their size or is bought by a neighbour's, and
# the coefficients of the limit of a width held at it (a and z for sz at
# 2 min(z, a - z), Ter for st at 2 Ter), whose information then holds
# the width moving with them, and those that move along a direction in
# which the likelihood still rises (edge, from ddm_edge_check).
wald_unreliable <- function(A, unit, edge = NULL) {
  out <- A$near_bound
  dirs <- information_directions(A, unit)
  if (!is.null(dirs) && length(dirs$near)) {
    U <- abs(dirs$eig$vectors[, dirs$near, drop = FALSE])
    out <- c(out, A$free_h[apply(U, 1L, max) >= 1 / 3])
  }
  lay <- A$lay
  free <- function(p) if (lay[[p]]$free) lay[[p]]$names
  if (any(A$at_upper %in% free("sz"))) out <- c(out, free("a"), free("z"))
  if (any(A$at_upper %in% free("st"))) out <- c(out, free("Ter"))
  if (!is.null(edge)) out <- c(out, edge_moving(edge, A$est))
  nm <- names(A$est)
  nm[nm %in% setdiff(out, c(A$at_bound, A$at_upper))]
}

# The walls of the box of ddm_in_box at which per-trial parameters tp at
# diffusion coefficient s lie (within 5% of a limit), named in multiples
# of s: a subset of "a at 10 s", "a at 0.1 s", "|v| at 30 s", "eta at 20 s".
ddm_wall <- function(tp, s, w = wall_limits)
  c("a at 10 s", "a at 0.1 s", "|v| at 30 s", "eta at 20 s")[
    c(any(tp$a >= w[["a_hi"]] * s), any(tp$a <= w[["a_lo"]] * s),
      any(abs(tp$v) >= w[["v"]] * s), any(tp$eta >= w[["eta"]] * s))]
