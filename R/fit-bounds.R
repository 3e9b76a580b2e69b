# The information of a fit: its coefficients at or near their bounds, the
# information matrix of the others and its check (ddm_assess).

# The names of the shares at their upper limit: sz levels filling (to
# within share_at_limit) 2 min(z, a - z) of their trials, st levels
# filling 2 min Ter, a free contaminant share within
# contaminant_at_bound of its range of its upper bound.
upper_bound_coefs <- function(est, tr, lay, contaminant) {
  lim <- share_limits(tr, lay)
  out <- character(0)
  for (p in c("sz", "st")) {
    L <- lay[[p]]
    if (!L$free || is_linear(L)) next
    out <- c(out, L$names[est[L$names] >= (1 - share_at_limit) * lim[[p]]])
  }
  if (length(contaminant) == 2L &&
      contaminant[2] - est[["contaminant"]] <
        contaminant_at_bound * diff(contaminant))
    out <- c(out, "contaminant")
  out
}

# Per-trial parameters tr with the sz and st levels named in coefs set to
# their limits (from the other parameters of their trials).
hold_at_limit <- function(tr, coefs, lay) {
  for (p in c("st", "sz")) {
    L <- lay[[p]]
    if (!L$free || is_linear(L) || !any(L$names %in% coefs)) next
    lim <- share_limits(tr, lay)[[p]]
    x <- rep_len(tr[[p]], length(L$index))
    for (j in which(L$names %in% coefs)) x[L$index == j] <- lim[j]
    tr[[p]] <- if (length(L$levels) == 1L) x[1] else x
  }
  tr
}

# The coefficients (widths, a free contaminant share) within two standard
# errors of a bound, other than those held at one (skip): their Wald
# intervals are unreliable there.
near_bound_coefs <- function(est, V, tr, lay, contaminant, skip) {
  se <- sqrt(pmax(diag(V), 0))
  lim <- share_limits(tr, lay)
  out <- character(0)
  for (p in ddm_widths) {
    L <- lay[[p]]
    if (!L$free || is_linear(L)) next
    upper <- if (p == "eta") Inf else lim[[p]]
    x <- est[L$names]
    s <- se[L$names]
    near <- !is.na(s) & (x < near_se * s | upper - x < near_se * s)
    out <- c(out, L$names[near])
  }
  if (length(contaminant) == 2L) {
    x <- est[["contaminant"]]
    s <- se[["contaminant"]]
    if (!is.na(s) && min(x - contaminant[1], contaminant[2] - x) < near_se * s)
      out <- c(out, "contaminant")
  }
  setdiff(out, skip)
}

# The state of a fit at natural estimates est (per-trial parameters tr,
# the widths in hold held at 0, objective value value): the coefficients
# at a bound (held at 0 or their limit), the information of the others by
# value_at (the objective at per-trial parameters and a contaminant
# share), their covariance or the problem with it, the coefficients near
# a bound and the widths among them near 0, and for "ml" the gain in
# log-likelihood that a Newton step on the coefficients away from bounds
# promises. Without information, only the coefficients at a bound and
# the objective in the others (for ddm_polish and ddm_window_scan).
ddm_assess <- function(est, tr, hold, lay, contaminant, method, unit,
                       value_at, value, information = TRUE) {
  free_c <- length(contaminant) == 2L
  at_bound <- names(hold)
  if (free_c && est[["contaminant"]] - contaminant[1] <
                contaminant_at_bound * diff(contaminant))
    at_bound <- c(at_bound, "contaminant")
  at_upper <- upper_bound_coefs(est, tr, lay, contaminant)
  free_h <- setdiff(names(est), c(at_bound, at_upper))
  # The objective with the free coefficients at x, the others held; with
  # gradient, carrying its gradient in x where it could be computed;
  # without box, also beyond the box of the searches (ddm_in_box).
  nll <- function(x, gradient = FALSE, box = TRUE) {
    full <- est
    full[free_h] <- x
    if (free_c && (full[["contaminant"]] < contaminant[1] ||
                   full[["contaminant"]] > contaminant[2])) return(ddm_infeasible)
    tp <- ddm_trial_natural(full, lay)
    if (length(at_upper)) tp <- hold_at_limit(tp, at_upper, lay)
    v <- value_at(tp, if (free_c) full[["contaminant"]] else contaminant,
                  gradient, box = box)
    G <- attr(v, "trial")
    if (is.null(G)) return(v) # (G^2 keeps its bins for g2_information)
    structure(as.vector(v), gradient = natural_gradient(
      free_h, tp, G, attr(v, "share"), lay, at_upper)[free_h])
  }
  if (!information)
    return(list(est = est, trial = tr, at_bound = at_bound,
                at_upper = at_upper, nll = nll, free_h = free_h,
                value = value, lay = lay))
  # Steps of info_step of each value (at least info_step_min of its
  # unit), never across 0. For "ml" the observed information, the Hessian
  # of the negative log-likelihood; for "g2" the information of the
  # binned data (G^2 is twice a multinomial negative log-likelihood of the
  # bin counts).
  step <- pmax(info_step * abs(est[free_h]),
                info_step_min * coef_scale(free_h, lay, unit))
  # The Hessian by differences of the gradient where it can be computed
  # (2k evaluations instead of 2k^2), else, or where that is not positive
  # definite, by differences of the values: where the likelihood has
  # cusps (sz at its limit), a step across one changes the gradient
  # abruptly, while the values' differences see the curvature around it.
  # The differences reach beyond the box of the searches, where an
  # estimate lies at its wall.
  nll_out <- function(x, gradient = FALSE) nll(x, gradient, box = FALSE)
  info_at <- function(step) {
    if (method != "ml") return(g2_information(nll_out, est[free_h], step))
    H <- ddm_hessian(function(x) nll_out(x, TRUE), est[free_h], step,
                     "gradient")
    if (!is.null(H) && !is.null(ddm_information_check(H)$V)) return(H)
    H2 <- ddm_hessian(nll_out, est[free_h], step, "values")
    if (is.null(H) || !is.null(ddm_information_check(H2)$V)) H2 else H
  }
  H <- if (length(free_h)) info_at(step)
  info <- if (length(free_h)) ddm_information_check(H) else list()
  # Steps of at most info_step_se standard errors (see there).
  if (!is.null(info$V)) {
    fine <- pmin(step, info_step_se * sqrt(diag(info$V)))
    if (any(fine < step)) {
      H2 <- info_at(fine)
      info2 <- ddm_information_check(H2)
      if (!is.null(info2$V)) {
        H <- H2
        info <- info2
      }
    }
  }
  # Where the information is not positive definite because of widths
  # near 0 (below width_small of their unit), where the likelihood is flat to
  # the precision of the differences, the others' information stands:
  # those widths get no standard error and count as near their bound.
  free_v <- free_h
  flat <- character(0)
  if (length(free_h) && is.null(info$V) && !is.null(H)) {
    b <- bound_base(free_h, lay)
    w <- free_h[b %in% ddm_widths & est[free_h] < width_small * unit[b]]
    keep <- setdiff(free_h, w)
    if (length(w) && length(keep)) {
      info2 <- ddm_information_check(H[keep, keep, drop = FALSE])
      if (!is.null(info2$V)) {
        info <- info2
        free_v <- keep
        flat <- w
      }
    }
  }
  V <- matrix(NA_real_, length(est), length(est),
              dimnames = list(names(est), names(est)))
  if (!is.null(info$V)) V[free_v, free_v] <- info$V
  near <- union(flat, near_bound_coefs(est, V, tr, lay, contaminant,
                                       c(at_bound, at_upper)))
  se <- sqrt(pmax(diag(V), 0))
  near_zero <- near[bound_base(near, lay) %in% ddm_widths &
                      est[near] < near_se * se[near]]
  gain <- NULL
  interior <- setdiff(free_h, near)
  if (method == "ml" && !is.null(info$V) && length(interior)) {
    g <- attr(H, "gradient")[interior]
    d <- tryCatch(solve(H[interior, interior, drop = FALSE], g),
                  error = function(e) NULL)
    if (!is.null(d)) gain <- 0.5 * sum(g * d)
  }
  list(est = est, trial = tr, at_bound = at_bound, at_upper = at_upper,
       near_bound = near, near_zero = near_zero, V = V, H = H, gain = gain,
       problem = info$problem, nll = nll, free_h = free_h, interior = interior,
       value = value, lay = lay)
}

# The covariance of the estimates from the information H, or what keeps
# the estimate from counting as a maximum: H not finite, or not positive
# definite (the data do not determine every parameter there, or the
# search stopped at a saddle).
ddm_information_check <- function(H) {
  if (is.null(H))
    return(list(V = NULL, problem = "the information could not be computed at the estimate"))
  attr(H, "gradient") <- NULL
  R <- tryCatch(chol(H), error = function(e) NULL)
  if (is.null(R))
    return(list(V = NULL, problem = "the information is not positive definite at the estimate: the data do not determine every parameter, or the search stopped short of a maximum"))
  V <- chol2inv(R)
  dimnames(V) <- dimnames(H)
  list(V = V)
}
