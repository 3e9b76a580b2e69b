# The Hessian of a fit's objective by differences, for its information
# (ddm_assess), the walk of the window scan and the profiles.

# The Hessian of f at x by central differences with steps h, of its
# values (by = "values") or of its gradient (by = "gradient", 2k
# evaluations instead of 2k^2). NULL where a value is not finite. With
# positive, NULL also where it is not positive definite, and without the
# gradient attribute.
ddm_hessian <- function(f, x, h, by = c("values", "gradient"),
                        positive = FALSE) {
  by <- match.arg(by)
  H <- if (by == "values") hessian_by_values(f, x, h)
       else hessian_by_gradient(f, x, h)
  if (!positive || is.null(H)) return(H)
  attr(H, "gradient") <- NULL
  if (is.null(ddm_information_check(H)$V)) NULL else H
}

# By differences of the values: second differences on the diagonal,
# four-point cross differences off it, with the central-difference
# gradient as attribute "gradient".
hessian_by_values <- function(f, x, h) {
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
  if (!all(is.finite(H)) || max(f0, fp, fm) >= ddm_infeasible) return(NULL)
  structure(H, gradient = stats::setNames((fp - fm) / (2 * h), names(x)))
}

# By central differences of the gradient (the attribute "gradient" of
# f's values), symmetrised, with the gradient at x as attribute
# "gradient"; NULL also where a value carries no gradient.
hessian_by_gradient <- function(f, x, h) {
  k <- length(x)
  grad_at <- function(y) {
    v <- f(y)
    g <- attr(v, "gradient")
    if (as.vector(v) >= ddm_infeasible || is.null(g) || !all(is.finite(g))) NULL
    else g
  }
  g0 <- grad_at(x)
  if (is.null(g0)) return(NULL)
  H <- matrix(0, k, k, dimnames = list(names(x), names(x)))
  for (i in seq_len(k)) {
    y <- x
    y[i] <- x[i] + h[i]
    gp <- grad_at(y)
    y[i] <- x[i] - h[i]
    gm <- grad_at(y)
    if (is.null(gp) || is.null(gm)) return(NULL)
    H[, i] <- (gp - gm) / (2 * h[i])
  }
  H <- (H + t(H)) / 2
  structure(H, gradient = stats::setNames(as.vector(g0), names(x)))
}
