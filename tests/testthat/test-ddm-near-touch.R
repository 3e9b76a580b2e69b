# Trials with parameters of their own (each its own drift, st > 0, so that
# each takes the fixed rules of window_fast.cpp) whose start range nearly
# reaches a boundary, as fits leave it with sz pushed to its limit: gaps
# from just above make_model's 1e-12 a (below it the range is taken at the
# boundary) to 1e-2 a, at the lower end, the upper end or both, both
# responses, times before, inside and after the non-decision window.
#
# The reference is route B of helper-reference.R: composite Gauss-Legendre
# rules over drift and start (panels graded towards the range's lower end)
# applied to the closed-form distribution functions, and the density as
# their difference over the window. Route A and the density of
# helper-gradient.R integrate the decision-time density from decision time
# 0, which near a boundary falls off as r^(-1/2) there, and lose up to
# 1e-7 in windows that start at 0.

# gap: the room left at the near end(s), over a; w: sz over a where one
# end is near (with both, sz = a (1 - 2 gap)).
near_cases <- read.table(header = TRUE, text = "
  end    gap    w     a     v     eta   st    s
  lower  2e-12  0.5   0.12  0.25  0.1   0.1   0.1
  lower  1e-9   0.2   0.12  -0.3  0.2   0.1   0.1
  lower  1e-6   0.5   0.2   0.25  0     0.3   0.1
  lower  1e-2   0.8   0.12  0.25  0.1   0.01  0.1
  upper  2e-12  0.4   0.12  0.25  0.1   0.1   0.1
  upper  1e-6   0.9   0.08  0.5   0.3   0.05  0.1
  upper  1e-3   0.5   0.12  -0.1  0.1   0.2   0.1
  both   2e-12  1     0.128 0.3   0.224 0.186 0.1
  both   1e-9   1     0.12  -0.25 0.1   0.1   0.1
  both   1e-4   1     1.2   2.5   1     0.1   1
  both   1e-3   1     0.25  0.1   0.3   0.4   0.1
  both   1e-2   1     0.12  0.25  0     0.1   0.1
")

near_params <- function(i) {
  cs <- near_cases[i, ]
  a <- cs$a
  sz <- if (cs$end == "both") a * (1 - 2 * cs$gap) else cs$w * a
  z <- switch(cs$end, lower = cs$gap * a + sz / 2,
              upper = a - cs$gap * a - sz / 2, both = a / 2)
  list(a = a, v = cs$v, z = z, Ter = 0.35, eta = cs$eta, sz = sz, st = cs$st,
       s = cs$s)
}

# Before the window, just past its start, inside it, at its end, just past
# it and in the tail.
near_times <- function(p) {
  lo <- p$Ter - p$st / 2
  lo + c(-0.01, 1e-4, 0.003, 0.4 * p$st, 0.999 * p$st, p$st + 1e-3,
         p$st + 0.05, p$st + 0.5)
}

near_log_density <- function(t, r, p, v = p$v, gradient = TRUE)
  dddm(t, r, a = p$a, v = v, z = p$z, Ter = p$Ter, eta = p$eta, sz = p$sz,
       st = p$st, s = p$s, log = TRUE, gradient = gradient)

near_ref_log <- function(t, p, r) log(ref_density(t, p, r, route = "B"))

# The derivatives in Ter and st from the decision-time density at the
# window's ends (grad_ref_g) over the reference density.
near_ref_window <- function(t, p, r) {
  q <- ref_lower(p, r)
  lo <- p$Ter - p$st / 2
  hi <- p$Ter + p$st / 2
  P <- p$st * ref_density(t, p, r, route = "B")
  g2 <- grad_ref_g(t - lo, q)
  g1 <- if (t > hi) grad_ref_g(t - hi, q) else 0
  c(Ter = (g1 - g2) / P, st = (g2 + g1) / (2 * P) - 1 / p$st)
}

# One-sided differences extrapolated from steps h, h/2, h/4, h/8 (error
# O(h^4)).
one_sided <- function(f, h) {
  f0 <- f(0)
  D <- vapply(h / c(1, 2, 4, 8), function(h) (f(h) - f0) / h, 0)
  R1 <- 2 * D[-1] - D[-4]
  R2 <- (4 * R1[-1] - R1[-3]) / 3
  (8 * R2[2] - R2[1]) / 7
}

test_that("near-touching trials with parameters of their own match the independent density", {
  worst <- 0
  for (i in seq_len(nrow(near_cases))) for (r in c("upper", "lower")) {
    p <- near_params(i)
    t <- near_times(p)
    v <- p$v * (1 + 1e-13 * seq_along(t))
    got <- near_log_density(t, r, p, v, gradient = FALSE)
    # The same values where the gradient is formed with them.
    expect_identical(as.vector(near_log_density(t[-1], r, p, v[-1])), got[-1])
    want <- vapply(seq_along(t), function(k)
      near_ref_log(t[k], utils::modifyList(p, list(v = v[k])), r), 0)
    # Before the window both are -Inf; where the reference's density
    # underflows (at the far boundary just past the window's start), the
    # log density is below that of the smallest double.
    ok <- is.finite(want)
    before <- t <= p$Ter - p$st / 2
    expect_identical(got[before], want[before])
    expect_true(all(got[!ok & !before] < log(.Machine$double.xmin)),
                label = sprintf("underflowing densities, case %d %s", i, r))
    err <- max(abs(got[ok] - want[ok]))
    worst <- max(worst, err)
    expect_lt(err, 1e-11, label = sprintf("log density error, case %d %s", i, r))
  }
  message(sprintf("near-touching log densities against the reference: within %.2g",
                  worst))
})

test_that("near-touching trials agree with one model of many trials and, at the smallest gap, with the range at the boundary", {
  worst <- c(value = 0, gradient = 0, touch = 0, touch_gradient = 0)
  for (i in seq_len(nrow(near_cases))) for (r in c("upper", "lower")) {
    p <- near_params(i)
    t <- near_times(p)[-1]
    v <- p$v * (1 + 1e-13 * seq_along(t))
    each <- near_log_density(t, r, p, v)
    m <- near_log_density(rep(t, 2), r, p)
    many <- m[seq_along(t)]
    gm <- attr(m, "gradient")[seq_along(t), ]
    ge <- attr(each, "gradient")
    worst[["value"]] <- max(worst[["value"]], abs(each - many))
    worst[["gradient"]] <- max(worst[["gradient"]],
                               abs(ge - gm) / pmax(abs(gm), 1))
    if (near_cases$gap[i] < 1e-11) {
      # The same range reaching the boundary: the log densities move by
      # the gap times their slope in the range's end, far in the tails at
      # the other boundary (log densities near -1000) by 1e-8.
      q <- p
      if (near_cases$end[i] == "both") q$sz <- p$a
      else {
        q$z <- if (near_cases$end[i] == "lower") p$sz / 2 else p$a - p$sz / 2
      }
      at <- near_log_density(t, r, q, v)
      k <- at > -100
      ga <- attr(at, "gradient")[k, , drop = FALSE]
      worst[["touch"]] <- max(worst[["touch"]], abs(each - at)[k])
      worst[["touch_gradient"]] <- max(
        worst[["touch_gradient"]],
        abs(ge[k, , drop = FALSE] - ga) / pmax(abs(ga), 1))
    }
  }
  message(sprintf(paste("near-touching per-trial against one model: log",
                        "densities within %.2g, gradient within %.2g; 2e-12 a",
                        "from the boundary against at it: %.2g, %.2g"),
                  worst[["value"]], worst[["gradient"]], worst[["touch"]],
                  worst[["touch_gradient"]]))
  expect_lt(worst[["value"]], 1e-10)
  expect_lt(worst[["gradient"]], 1e-7)
  expect_lt(worst[["touch"]], 1e-9)
  expect_lt(worst[["touch_gradient"]], 1e-7)
})

test_that("the gradient of trials whose range ends 1e-4 a or more from a boundary matches Richardson differences of the independent density", {
  cases <- data.frame(case = c(4, 4, 7, 10, 11, 12, 12),
                      response = c("upper", "lower", "lower", "upper",
                                   "lower", "upper", "lower"),
                      offset = c(0.05, 0.003, 0.25, 0.12, 0.003, 0.11, 0.05))
  worst <- 0
  for (k in seq_len(nrow(cases))) {
    p <- near_params(cases$case[k])
    r <- cases$response[k]
    t <- p$Ter - p$st / 2 + cases$offset[k]
    got <- attr(near_log_density(t, r, p), "gradient")[1, ]
    want <- setNames(rep(NA_real_, 7), grad_names)
    for (nm in c("a", "v", "z", "eta", "sz")) {
      if (nm == "eta" && p$eta == 0) next
      f <- function(d) near_ref_log(t, utils::modifyList(p, setNames(list(p[[nm]] + d), nm)), r)
      want[[nm]] <- richardson(f, grad_step(p, nm, t, r))
    }
    want[c("Ter", "st")] <- near_ref_window(t, p, r)
    err <- abs(got - want) / pmax(abs(want), 1)
    worst <- max(worst, err, na.rm = TRUE)
    expect_lt(max(err, na.rm = TRUE), 1e-7,
              label = sprintf("gradient error, case %d %s: %s", cases$case[k], r,
                              paste(sprintf("%s %.2g", grad_names, err),
                                    collapse = ", ")))
  }
  message(sprintf("near-touching gradient against the reference: within %.2g",
                  worst))
})

test_that("the gradient of trials whose range ends within 1e-6 a of a boundary matches one-sided differences of the independent density", {
  # Steps of a and of the near ends that keep the range inside (0, a): the
  # near end moved inwards alone, a outwards; v and eta by central
  # differences; Ter and st in closed form.
  cases <- data.frame(case = c(1, 2, 3, 5, 6, 8, 9),
                      response = c("lower", "upper", "lower", "upper",
                                   "lower", "upper", "lower"),
                      offset = c(0.003, 0.05, 0.31, 0.12, 0.02, 0.003, 0.12))
  worst <- 0
  for (k in seq_len(nrow(cases))) {
    i <- cases$case[k]
    p <- near_params(i)
    r <- cases$response[k]
    t <- p$Ter - p$st / 2 + cases$offset[k]
    got <- attr(near_log_density(t, r, p), "gradient")[1, ]
    end <- near_cases$end[i]
    dirs <- list(a = c(a = 1))
    if (end != "upper") dirs$lower_in <- c(z = 0.5, sz = -1)
    if (end != "lower") dirs$upper_in <- c(z = -0.5, sz = -1)
    h <- 2.5e-3 * p$a
    err <- numeric(0)
    for (dn in names(dirs)) {
      d <- dirs[[dn]]
      f <- function(x) {
        q <- p
        for (nm in names(d)) q[[nm]] <- q[[nm]] + x * d[[nm]]
        near_ref_log(t, q, r)
      }
      want <- one_sided(f, h)
      err[[dn]] <- abs(sum(got[names(d)] * d) - want) / max(abs(want), 1)
    }
    for (nm in c("v", "eta")) {
      if (nm == "eta" && p$eta == 0) next
      f <- function(d) near_ref_log(t, utils::modifyList(p, setNames(list(p[[nm]] + d), nm)), r)
      want <- richardson(f, grad_step(p, nm, t, r))
      err[[nm]] <- abs(got[[nm]] - want) / max(abs(want), 1)
    }
    want <- near_ref_window(t, p, r)
    err[c("Ter", "st")] <- abs(got[c("Ter", "st")] - want) / pmax(abs(want), 1)
    worst <- max(worst, err)
    expect_lt(max(err), 1e-7,
              label = sprintf("gradient error, case %d %s: %s", i, r,
                              paste(sprintf("%s %.2g", names(err), err),
                                    collapse = ", ")))
  }
  message(sprintf("gradient 1e-6 a or less from a boundary against the reference: within %.2g",
                  worst))
})
