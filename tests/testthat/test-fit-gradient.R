# The gradient that maximum-likelihood fits search on: that of the
# objective in the search's coordinates (through the parameter map, its
# shares of limits set by other parameters, held coefficients and a
# contaminant share) and in the natural coefficients, against central
# differences of the objective's values.

fit_gradient_data <- function() {
  set.seed(5)
  d <- rddm(300, a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1,
            sz = 0.03, st = 0.1)
  d$cond <- rep(c("e", "h", "m"), length.out = nrow(d))
  d$ins <- rep(c("s", "f"), each = nrow(d) / 2)
  d$x <- sin(seq_len(nrow(d)))
  d
}

# The largest error of the gradient of f at th (moved towards th0 until
# the likelihood can be computed there and at its differences' points)
# against central differences
# extrapolated to step 0 (Richardson, steps h and h/2: next to the fastest
# time the likelihood curves steeply in Ter and st), relative to
# max(|difference|, 1).
gradient_error <- function(f, th, th0 = th, h = 1e-4) {
  # The differences' points too (a point next to the fastest time can
  # have neighbours where the likelihood is 0).
  computable <- function(th) f(th) < 1e100 &&
    all(vapply(seq_along(th), function(j) {
      e <- replace(numeric(length(th)), j, h)
      f(th + e) < 1e100 && f(th - e) < 1e100
    }, TRUE))
  while (!computable(th)) th <- (th + th0) / 2
  g <- attr(f(th), "gradient")
  if (is.null(g)) return(NA_real_)
  central <- function(j, h) {
    e <- replace(numeric(length(th)), j, h)
    (as.vector(f(th + e)) - as.vector(f(th - e))) / (2 * h)
  }
  num <- vapply(seq_along(th), function(j)
    (4 * central(j, h / 2) - central(j, h)) / 3, 0)
  max(abs(g - num) / pmax(abs(num), 1))
}

test_that("the objective of a fit carries its gradient in the search's coordinates", {
  d <- fit_gradient_data()
  cases <- list(
    list(),
    list(depends = list(v = "cond", a = "ins", Ter = "ins", st = "cond",
                        z = "ins", sz = "cond", eta = "ins")),
    list(fixed = list(z = "a/2"), depends = list(a = "cond")),
    list(contaminant = c(0, 0.2)),
    list(contaminant = 0.05, depends = list(v = "cond")),
    # Trials after a deadline censored: their terms' derivatives come
    # from those of the distribution function.
    list(deadline = 0.5, depends = list(v = "cond")),
    list(deadline = 0.5, contaminant = c(0, 0.2)),
    # Linear predictors (identity and log links) beside levels and shares
    # whose limits they set.
    list(depends = list(v = ~ x, a = ~ ins, z = ~ x),
         links = list(a = "log")),
    list(depends = list(Ter = ~ x, st = ~ ins, sz = ~ x, eta = ~ cond),
         links = list(Ter = "log", eta = "log")),
    list(depends = list(a = ~ x), deadline = 0.5))
  for (k in seq_along(cases)) {
    cs <- utils::modifyList(list(depends = list(), fixed = list(),
                                 contaminant = 0, deadline = NULL,
                                 links = list()), cases[[k]])
    P <- velkor:::ddm_problem(d, cs$depends, cs$fixed, 0.1, "ml", "rt",
                              "response", "upper", cs$contaminant,
                              cs$deadline, cs$links)
    # Around the first start, as a search sees it.
    th0 <- P$theta0
    set.seed(k)
    th <- th0 + stats::rnorm(length(th0), 0, 0.05)
    expect_lt(gradient_error(P$objective_at(), th, th0), 1e-3,
              label = paste("case", k))
    # With coefficients held (as in a profile, and widths at 0).
    est <- P$estimates(th0)$est
    nm <- P$coords[1]
    hold <- stats::setNames(est[[nm]] * 1.01, nm)
    w <- P$coords[velkor:::bound_base(P$coords, P$lay) %in% c("eta", "sz", "st")]
    if (length(w)) hold <- c(hold, stats::setNames(0, w[1]))
    keep <- !P$coords %in% names(hold)
    expect_lt(gradient_error(P$objective_at(hold), th[keep], th0[keep]), 1e-3,
              label = paste("case", k, "with", paste(names(hold), collapse = ", "),
                            "held"))
  }
})

test_that("the gradient follows a start range moved onto a boundary", {
  # sz within 1e-5 a of its limit: the lower end (z < a/2) or the upper
  # end (z > a/2) is taken at the boundary.
  set.seed(2)
  G <- matrix(stats::rnorm(3 * 7), 3, 7)
  cols <- c("a", "v", "z", "Ter", "eta", "sz", "st")
  for (z in c(0.05, 0.07)) {
    tp <- list(a = 0.12, v = 0.2, z = z, Ter = 0.3, eta = 0.1,
               sz = 0.1 - 2e-7, st = 0.1)
    expect_false(identical(velkor:::snap_start_range(tp), tp))
    # A linear objective of the parameters after the move.
    lin <- function(p) {
      q <- velkor:::snap_start_range(utils::modifyList(tp, p))
      sum(G %*% unlist(q[cols]))
    }
    Gs <- velkor:::snap_gradient(tp, G)
    for (p in c("a", "z", "sz")) {
      h <- 1e-9
      num <- (lin(stats::setNames(list(tp[[p]] + h), p)) -
                lin(stats::setNames(list(tp[[p]] - h), p))) / (2 * h)
      expect_equal(sum(Gs[, match(p, cols)]), num, tolerance = 1e-5,
                   label = paste(p, "at z =", z))
    }
  }
})
