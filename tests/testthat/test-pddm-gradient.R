# The gradient of the distribution function (pddm(gradient = TRUE))
# against Richardson-extrapolated differences of pddm itself, its values
# with and without the gradient, and its NA rows.

# pddm at times t with the parameters p (a list with s), and its gradient.
cdf_at <- function(t, p, response, gradient = FALSE)
  pddm(t, response, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
       sz = p$sz, st = p$st, s = p$s, gradient = gradient)

# The same from one model asked at 16 times or more (the time table, and
# at t = Inf prob_lower), as the differences take it.
cdf_table <- function(t, p, response, gradient = FALSE) {
  k <- ceiling(16 / length(t))
  v <- cdf_at(rep(t, k), p, response, gradient)
  out <- as.vector(v)[seq_along(t)]
  if (gradient)
    attr(out, "gradient") <- attr(v, "gradient")[seq_along(t), , drop = FALSE]
  out
}

# Richardson extrapolation of central differences of the vector f at 0,
# steps h, h/2, h/4 (error O(h^6)).
richardson_vector <- function(f, h) {
  D <- matrix(vapply(h / c(1, 2, 4), function(h) (f(h) - f(-h)) / (2 * h),
                     numeric(length(f(0)))), ncol = 3)
  R <- (4 * D[, 2:3, drop = FALSE] - D[, 1:2, drop = FALSE]) / 3
  (16 * R[, 2] - R[, 1]) / 15
}

# The reference gradient at the times t (a row per time): differences in
# each parameter, widths through |w + d| (P is even in each, so that the
# derivative at 0 from above is 0); steps as grad_step's for a, v, z, eta,
# sz (the smallest over the times), and a hundredth of the distance of the
# nearest finite time from the window's ends for Ter and st.
cdf_reference <- function(t, p, response) {
  fin <- t[is.finite(t)]
  ends <- if (p$st > 0) c(p$Ter - p$st / 2, p$Ter + p$st / 2) else p$Ter
  near <- if (length(fin)) min(abs(outer(fin, ends, "-"))) else 1
  out <- matrix(NA_real_, length(t), 7, dimnames = list(NULL, grad_names))
  for (k in grad_names) {
    h <- if (k %in% c("Ter", "st")) 1e-2 * near
         else min(vapply(c(fin, max(fin)), function(tt)
           abs(grad_step(p, k, tt, response)), 0))
    f <- function(d) {
      q <- p
      q[[k]] <- if (k %in% c("eta", "sz", "st")) abs(q[[k]] + d) else q[[k]] + d
      cdf_table(t, q, response)
    }
    out[, k] <- richardson_vector(f, h)
  }
  out
}

test_that("the gradient of pddm matches Richardson differences of pddm", {
  # Widths zero and not, st 0 and not, both responses, s = 0.1 and 1 (the
  # same model scaled); times in the window, just past it, near the mode,
  # in the tail and Inf, 16 or more at once (from the time table) and
  # alone (by the fixed rules of single times).
  cases <- expand.grid(st = c(0, 0.1), widths = c(FALSE, TRUE),
                       response = c("upper", "lower"), s = c(0.1, 1),
                       stringsAsFactors = FALSE)
  worst <- setNames(numeric(7), grad_names)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    k <- cs$s / 0.1
    p <- list(a = 0.12 * k, v = 0.25 * k, z = 0.05 * k, Ter = 0.3,
              eta = if (cs$widths) 0.1 * k else 0,
              sz = if (cs$widths) 0.04 * k else 0, st = cs$st, s = cs$s)
    lo <- p$Ter - p$st / 2
    hi <- p$Ter + p$st / 2
    t <- c(if (p$st > 0) lo + 0.4 * p$st else lo + 0.02, hi + 0.02, 0.5,
           1.2, Inf)
    ref <- cdf_reference(t, p, cs$response)
    got <- list(attr(cdf_table(t, p, cs$response, TRUE), "gradient"),
                t(vapply(t, function(tt)
                  attr(cdf_at(tt, p, cs$response, TRUE), "gradient")[1, ],
                  numeric(7))))
    for (g in got) {
      err <- apply(abs(g - ref) / pmax(abs(ref), 1), 2, max)
      worst <- pmax(worst, err)
      expect_true(all(err <= 1e-7),
                  label = sprintf("st %g, widths %s, %s, s %g: errors %s",
                                  cs$st, cs$widths, cs$response, cs$s,
                                  paste(sprintf("%s %.2g", grad_names, err),
                                        collapse = ", ")))
    }
  }
  message("pddm's gradient against differences, worst error per parameter: ",
          paste(sprintf("%s %.2g", grad_names, worst), collapse = ", "))
})

test_that("the gradient of pddm where the start range reaches a boundary matches one-sided differences", {
  # sz at its limit, the range ending at the lower boundary or the upper
  # one; both responses; st 0 and not; times in the window (from decision
  # time 0), past it and Inf. The differences (of the table's values) move
  # (z, sz) inwards: sz narrower, or the touching end alone.
  cases <- expand.grid(end = c("lower", "upper"),
                       response = c("lower", "upper"), st = c(0, 0.1),
                       stringsAsFactors = FALSE)
  worst <- 0
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    p <- list(a = 0.12, v = 0.25, z = if (cs$end == "lower") 0.04 else 0.08,
              Ter = 0.3, eta = 0.1, sz = 0.08, st = cs$st, s = 0.1)
    lo <- p$Ter - p$st / 2
    t <- lo + c(0.02, 0.15, Inf)
    dirs <- list(c(a = 0, z = 0, sz = -1),
                 c(a = 0, z = if (cs$end == "lower") 0.5 else -0.5, sz = -1))
    for (d in dirs) {
      f <- function(h) {
        q <- p
        for (k in names(d)) q[[k]] <- q[[k]] + h * d[[k]]
        cdf_table(t, q, cs$response)
      }
      # One-sided differences extrapolated (Richardson, error O(h^3)).
      h <- 2e-4
      f0 <- f(0)
      D <- vapply(h / c(1, 2, 4), function(h) (f(h) - f0) / h, numeric(3))
      R <- 2 * D[, 2:3] - D[, 1:2]
      ref <- (4 * R[, 2] - R[, 1]) / 3
      # From the table, and each time alone (as a few times are).
      for (times in list(t, t[1], t[2], t[3])) {
        g <- attr((if (length(times) > 1) cdf_table else cdf_at)(
          times, p, cs$response, TRUE), "gradient")
        got <- drop(g[, names(d)] %*% d)
        err <- abs(got - ref[match(times, t)]) /
          pmax(abs(ref[match(times, t)]), 1)
        worst <- max(worst, err)
        expect_true(all(err < 1e-6),
                    label = sprintf("range at the %s boundary, response %s, st %g, times %s: errors %s",
                                    cs$end, cs$response, cs$st,
                                    paste(times, collapse = " "),
                                    paste(sprintf("%.2g", err), collapse = " ")))
      }
    }
  }
  message("pddm's gradient at a start range's limit, worst error: ",
          sprintf("%.2g", worst))
})

test_that("pddm's values are the same with and without the gradient, whose rows are NA where a value is", {
  # Few times (taken directly) and many, Inf among them, and times before
  # the window (value 0, derivatives 0).
  p <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.04,
            st = 0.1, s = 0.1)
  for (t in list(c(0.2, 0.29, 0.33), c(0.2, seq(0.26, 1.5, by = 0.01), Inf),
                 c(0.3, Inf))) {
    for (response in c("upper", "lower")) {
      v <- cdf_at(t, p, response, TRUE)
      expect_identical(as.vector(v), cdf_at(t, p, response))
      g <- attr(v, "gradient")
      expect_identical(colnames(g), grad_names)
      expect_true(all(is.finite(g)))
      expect_true(all(g[t <= p$Ter - p$st / 2, ] == 0))
    }
  }
  v <- pddm(c(0.4, 0.5, NA), "upper", a = c(0.12, NA, 0.12), v = 0.25,
            Ter = 0.3, st = 0.1, gradient = TRUE)
  g <- attr(v, "gradient")
  expect_true(all(is.na(g[2:3, ])))
  expect_true(all(is.finite(g[1, ])))
  expect_error(pddm(0.4, "upper", a = 0.12, v = 0.25, Ter = 0.3,
                    gradient = NA), "TRUE or FALSE")
})

test_that("the gradient of the responses' probabilities (t = Inf) matches Richardson differences", {
  # Drifts 0, near 0, moderate and large of either sign (ranges over which
  # exp(-2 v w/s^2) changes by far more than e^2), start ranges from
  # nearly 0 wide to near their limit, eta 0, moderate and large; the
  # gradient of a single trial's P(response) (its fixed rule) and of
  # many's (prob_lower_slopes), against differences of many's values.
  cases <- read.table(header = TRUE, text = "
    a    v      z     eta  sz
    0.12 0      0.05  0    0.04
    0.12 1e-5   0.05  0    0.04
    0.12 0.25   0.05  0    1e-8
    0.12 -0.25  0.07  0.1  0.06
    0.3  0.6    0.15  0    0.28
    0.3  -0.6   0.12  0.05 0.2
    0.08 0.02   0.03  0.3  0.02
    0.2  0.1    0.1   1.5  0.15
  ")
  worst <- setNames(numeric(5), c("a", "v", "z", "eta", "sz"))
  for (i in seq_len(nrow(cases))) {
    p <- c(as.list(cases[i, ]), Ter = 0.3, st = 0, s = 0.1)
    for (response in c("upper", "lower")) {
      one <- attr(cdf_at(Inf, p, response, TRUE), "gradient")[1, ]
      many <- attr(cdf_table(Inf, p, response, TRUE), "gradient")[1, ]
      for (k in names(worst)) {
        room <- min(p$z - p$sz / 2, p$a - p$z - p$sz / 2)
        h <- 1e-2 * switch(k, a = p$a - p$z - p$sz / 2, z = room,
                           sz = room, 0.1)
        ref <- richardson_vector(function(d) {
          q <- p
          q[[k]] <- if (k %in% c("eta", "sz")) abs(q[[k]] + d) else q[[k]] + d
          cdf_table(Inf, q, response)
        }, h)
        for (got in list(one, many)) {
          err <- abs(got[[k]] - ref) / max(abs(ref), 1)
          worst[[k]] <- max(worst[[k]], err)
          expect_lt(err, 1e-7, label = sprintf("case %d, %s, %s: %g against %g",
                                               i, response, k, got[[k]], ref))
        }
      }
    }
  }
  message("P(response)'s gradient against differences, worst error: ",
          paste(sprintf("%s %.2g", names(worst), worst), collapse = ", "))
})
