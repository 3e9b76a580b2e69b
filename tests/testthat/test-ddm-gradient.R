# The gradient of the log density (dddm(log = TRUE, gradient = TRUE)) and
# of the log-likelihood (ddm_loglik(gradient = TRUE)) against the
# independent reference of helper-gradient.R: Richardson differences of a
# nested-integrate() density in a, v, z, eta, sz, closed forms through the
# decision-time density at the window's ends for Ter and st.

# The reference at the cases of the first test and at the points of the
# one-sided differences of the last is stored in
# fixtures/gradient-reference.csv, written from the tables of
# helper-reference-points.R by fixtures/make-gradient-reference.R; the
# derivatives at widths 0 (few and quick) are computed here.
reference <- read_reference_points(test_path("fixtures",
                                             "gradient-reference.csv"))

test_that("the gradient matches Richardson differences of an independent density", {
  worst <- setNames(numeric(7), grad_names)
  for (i in seq_len(nrow(gradient_cases))) {
    cs <- gradient_cases[i, ]
    p <- gradient_case(cs)
    t <- gradient_case_time(cs)
    # Both with and without the time table.
    got <- rbind(grad_velkor(t, p, cs$response),
                 grad_velkor(t, p, cs$response, table = TRUE))
    ref <- reference_gradient(reference, t, p, cs$response)
    err <- apply(abs(sweep(got, 2, ref)) / rep(pmax(abs(ref), 1), each = 2),
                 2, max)
    worst <- pmax(worst, err, na.rm = TRUE)
    expect_true(all(err <= 1e-7, na.rm = TRUE),
                label = sprintf("case %d: errors %s", i,
                                paste(sprintf("%s %.2g", grad_names, err),
                                      collapse = ", ")))
  }
  message("gradient against the reference, worst error per parameter: ",
          paste(sprintf("%s %.2g", grad_names, worst), collapse = ", "))
})

test_that("the derivatives at widths 0 are the one-sided limits from above, 0", {
  # The density is even in each width (eta enters as eta^2; the averages
  # over a start range and a window centred on z and Ter differ from the
  # centre's value by O(width^2)), so its derivative in a width w > 0 is
  # c w + O(w^3) and its limit from above at 0 is 0: the value reported at
  # 0, approached linearly from above (the derivative at w/10 a tenth of
  # that at w), where the reference agrees.
  p0 <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, eta = 0, sz = 0,
             st = 0, s = 0.1)
  for (response in c("upper", "lower")) {
    t <- 0.36
    got <- grad_velkor(t, p0, response)
    expect_identical(unname(got[c("eta", "sz", "st")]), c(0, 0, 0))
    for (k in c("eta", "sz", "st")) {
      d <- vapply(c(1e-3, 1e-4), function(w) {
        p <- p0
        p[[k]] <- w
        grad_velkor(t, p, response)[[k]]
      }, 0)
      expect_lt(abs(d[2] / d[1] - 0.1), 1e-4, label = paste(k, response))
      p <- p0
      p[[k]] <- 1e-3
      ref <- grad_reference(t, p, response)[[k]]
      expect_lt(abs(d[1] - ref) / max(abs(ref), 1), 1e-7,
                label = paste(k, response, "against the reference"))
    }
  }
})

test_that("the log-likelihood is the same with and without its gradient, whose rows are the trials' log-density gradients", {
  # Two conditions of drift and both responses; the st > 0 condition has
  # enough trials for a table, whose slopes are checked against the
  # densities of single trials (integrated directly).
  set.seed(3)
  m <- list(a = 0.12, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.04)
  n <- 60
  v <- rep(c(0.1, 0.3), each = n / 2)
  st <- rep(c(0.1, 0), times = n / 2)
  d <- rddm(n, a = m$a, v = v, z = m$z, Ter = m$Ter, eta = m$eta,
            sz = m$sz, st = st)
  call <- function(f, t, response, v, st, ...)
    f(t, response, a = m$a, v = v, z = m$z, Ter = m$Ter, eta = m$eta,
      sz = m$sz, st = st, ...)
  plain <- call(ddm_loglik, d$rt, d$response, v, st)
  with_grad <- call(ddm_loglik, d$rt, d$response, v, st, gradient = TRUE)
  g <- attr(with_grad, "gradient")
  attr(with_grad, "gradient") <- NULL
  expect_identical(with_grad, plain)
  expect_identical(dim(g), c(as.integer(n), 7L))
  expect_identical(colnames(g), grad_names)
  ld <- call(dddm, d$rt, d$response, v, st, log = TRUE, gradient = TRUE)
  expect_identical(attr(ld, "gradient"), g)
  expect_identical(as.vector(ld), call(dddm, d$rt, d$response, v, st,
                                       log = TRUE))
  one <- t(vapply(seq_len(n), function(i)
    attr(call(dddm, d$rt[i], d$response[i], v[i], st[i], log = TRUE,
              gradient = TRUE), "gradient")[1, ], numeric(7)))
  expect_lt(max(abs(one - g) / pmax(abs(g), 1)), 1e-9)
})

test_that("the gradient scales with s and follows the mirror of the boundaries", {
  p <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.04,
            st = 0.1)
  t <- c(0.27, 0.4, 0.9)
  g <- function(response, p, s)
    attr(dddm(t, response, a = p$a, v = p$v, z = p$z, Ter = p$Ter,
              eta = p$eta, sz = p$sz, st = p$st, s = s, log = TRUE,
              gradient = TRUE), "gradient")
  # s = 1 is the model with a, v, z, eta, sz ten times those at s = 0.1.
  p10 <- p
  for (k in c("a", "v", "z", "eta", "sz")) p10[[k]] <- 10 * p[[k]]
  scale <- c(a = 10, v = 10, z = 10, Ter = 1, eta = 10, sz = 10, st = 1)
  expect_equal(g("upper", p10, 1) * rep(scale, each = length(t)),
               g("upper", p, 0.1), tolerance = 1e-9)
  # The upper boundary of (v, z) is the lower boundary of (-v, a - z).
  q <- p
  q$v <- -p$v
  q$z <- p$a - p$z
  up <- g("upper", p, 0.1)
  lo <- g("lower", q, 0.1)
  expect_equal(up[, "v"], -lo[, "v"], tolerance = 1e-9)
  expect_equal(up[, "z"], -lo[, "z"], tolerance = 1e-9)
  expect_equal(up[, "a"], lo[, "a"] + lo[, "z"], tolerance = 1e-9)
  expect_equal(up[, c("Ter", "eta", "sz", "st")],
               lo[, c("Ter", "eta", "sz", "st")], tolerance = 1e-9)
})

test_that("gradient rows are NA with a warning where the density is 0 or a parameter is NA", {
  m <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, st = 0.1)
  t <- c(0.2, 0.4, 0.5)
  expect_warning(
    ll <- ddm_loglik(t, "upper", a = m$a, v = m$v, Ter = m$Ter, st = m$st,
                     gradient = TRUE),
    "gradient is NA where the density is 0")
  expect_identical(as.vector(ll), -Inf)
  g <- attr(ll, "gradient")
  expect_true(all(is.na(g[1, ])))
  expect_true(all(is.finite(g[2:3, ])))
  expect_warning(
    ld <- dddm(t, "upper", a = c(0.12, NA, 0.12), v = m$v, Ter = m$Ter,
               st = m$st, log = TRUE, gradient = TRUE),
    "gradient is NA where the density is 0")
  expect_true(all(is.na(attr(ld, "gradient")[1:2, ])))
  expect_true(all(is.finite(attr(ld, "gradient")[3, ])))
  expect_error(dddm(0.4, "upper", a = 0.12, v = 0.25, Ter = 0.3,
                    gradient = TRUE), "log = TRUE")
  expect_error(ddm_loglik(0.4, "upper", a = 0.12, v = 0.25, Ter = 0.3,
                          gradient = NA), "TRUE or FALSE")
})

test_that("the gradient where the start range reaches a boundary matches one-sided differences", {
  # sz at its limit (boundary_cases): the start range ends at the lower
  # boundary (z = sz/2) or the upper one (z = a - sz/2); responses at that
  # boundary and the other, times in the window (where starts at the
  # boundary pass at decision time 0 and the range's end moves that mass)
  # and past it. The differences move (z, sz) along directions that keep
  # the range inside: sz narrower; the touching end alone moved inwards
  # (for the upper response the mirror carries these to a as well).
  for (i in seq_len(nrow(boundary_cases))) {
    cs <- boundary_cases[i, ]
    p <- boundary_case(cs)
    t <- boundary_case_time(p, cs)
    dirs <- boundary_directions(cs)
    for (dn in names(dirs)) {
      d <- dirs[[dn]]
      f <- function(h)
        reference_log_density(reference, t, boundary_point(p, d, h),
                              cs$response)
      # One-sided differences extrapolated (Richardson, error O(h^3)).
      f0 <- f(0)
      D <- vapply(boundary_steps, function(h) (f(h) - f0) / h, 0)
      R <- 2 * D[2:3] - D[1:2]
      ref <- (4 * R[2] - R[1]) / 3
      for (table in c(FALSE, TRUE)) {
        g <- grad_velkor(t, p, cs$response, table = table)
        got <- sum(g[names(d)] * d)
        expect_lt(abs(got - ref) / max(abs(ref), 1), 1e-6,
                  label = sprintf("range at the %s boundary, response %s, offset %g, %s%s: %g against %g",
                                  cs$end, cs$response, cs$offset, dn,
                                  if (table) ", table" else "", got, ref))
      }
    }
  }
})

test_that("trials at the largest time of a table, where its last doubling may start a panel, take the table's gradient", {
  # A table is built for the decision times up to the largest trial's; its
  # first end is that time where it is short, and the panels its last
  # doubling adds start there. The rows of the trials at the largest time
  # (and of all others) are those of single trials, integrated directly.
  cases <- data.frame(
    last = c(0.05, 0.12, 0.3, 0.6, 1.2),
    response = c("upper", "lower", "upper", "lower", "upper"),
    stringsAsFactors = FALSE)
  p <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.04,
            st = 0.1)
  lo <- p$Ter - p$st / 2
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    t <- lo + cs$last * c(seq(0.3, 0.95, length.out = 15), 1, 1)
    dens <- function(t, gradient)
      dddm(t, cs$response, a = p$a, v = p$v, z = p$z, Ter = p$Ter,
           eta = p$eta, sz = p$sz, st = p$st, log = TRUE,
           gradient = gradient)
    g <- attr(dens(t, TRUE), "gradient")
    one <- t(vapply(t, function(tt) attr(dens(tt, TRUE), "gradient")[1, ],
                    numeric(7)))
    expect_true(all(is.finite(g)), label = sprintf("case %d: finite rows", i))
    expect_lt(max(abs(g - one) / pmax(abs(one), 1)), 1e-7,
              label = sprintf("case %d: table rows against single trials", i))
  }
})
