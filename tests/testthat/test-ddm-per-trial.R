# Densities of trials with parameters of their own (st > 0), which take
# fixed rules rather than a time table: against the same parameters asked
# as one model of many trials (the time table and its slopes), against
# the same trials asked one at a time, and against the independent
# density and gradient of helper-gradient.R.

# Corners of the full model (s = 0.1 unless given): tiny and limiting
# start ranges, starts near either boundary, narrow and wide windows, no
# and large drift variability, s = 1.
per_trial_cases <- read.table(header = TRUE, text = "
  a    v     z     Ter  eta  sz      st     s
  0.12 0.25  0.06  0.3  0.1  0.03    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  1e-4    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  0.12    0.1    0.1
  0.12 0.25  0.03  0.3  0.1  0.05    0.1    0.1
  0.12 -0.5  0.09  0.3  0.1  0.05    0.1    0.1
  0.12 0.25  0.06  0.3  0.1  0.03    0.001  0.1
  0.25 0.1   0.1   0.4  0.2  0.1     0.4    0.1
  0.12 0.25  0.06  0.3  0    0.03    0.1    0.1
  0.12 0.25  0.06  0.3  0.4  0.03    0.1    0.1
  0.06 0.4   0.03  0.2  0.3  0       0.05   0.1
  1.2  2.5   0.6   0.3  1    0.3     0.1    1
")
# Times after the window's start: just past it, inside the window, at the
# window's end and just past it, near the mode, far in the tail.
per_trial_times <- function(p) {
  lo <- p$Ter - p$st / 2
  lo + c(1e-4, 0.003, 0.03, p$st, p$st + 1e-4, p$st + 0.05, p$st + 0.3,
         p$st + 2)
}
case_list <- function(i) as.list(per_trial_cases[i, ])

log_density <- function(t, r, p, v = p$v)
  dddm(t, r, a = p$a, v = v, z = p$z, Ter = p$Ter, eta = p$eta, sz = p$sz,
       st = p$st, s = p$s, log = TRUE, gradient = TRUE)

test_that("trials with parameters of their own agree with one model of many trials", {
  worst <- c(value = 0, gradient = 0)
  for (i in seq_len(nrow(per_trial_cases))) for (r in c("upper", "lower")) {
    p <- case_list(i)
    t <- per_trial_times(p)
    # Each trial its own drift (apart by far less than any tolerance), in
    # one call and one at a time: the same values, bit for bit.
    v <- p$v * (1 + 1e-13 * seq_along(t))
    each <- log_density(t, r, p, v)
    alone <- lapply(seq_along(t), function(k) log_density(t[k], r, p, v[k]))
    expect_identical(as.vector(each), vapply(alone, as.vector, 0))
    expect_identical(attr(each, "gradient"),
                     do.call(rbind, lapply(alone, attr, "gradient")))
    # One model for all the times (their time table).
    many <- log_density(rep(t, 2), r, p)[seq_along(t)]
    gm <- attr(log_density(rep(t, 2), r, p), "gradient")[seq_along(t), ]
    ge <- attr(each, "gradient")
    ok <- is.finite(many)
    expect_true(all(ok == is.finite(each)), label = sprintf("case %d %s", i, r))
    worst[["value"]] <- max(worst[["value"]], abs(each[ok] - many[ok]))
    worst[["gradient"]] <- max(worst[["gradient"]],
                               abs(ge[ok, ] - gm[ok, ]) / pmax(abs(gm[ok, ]), 1))
  }
  message(sprintf(paste("per-trial against one model: log densities within",
                        "%.2g, gradient within %.2g of max(|d|, 1)"),
                  worst[["value"]], worst[["gradient"]]))
  expect_lt(worst[["value"]], 1e-8)
  expect_lt(worst[["gradient"]], 1e-7)
})

test_that("trials with parameters of their own match an independent integration over window, start and drift", {
  worst <- 0
  for (i in seq_len(nrow(per_trial_cases))) for (r in c("upper", "lower")) {
    p <- case_list(i)
    # The reference's start integral needs a range inside (0, a), and its
    # densities underflow 1e-4 s past the window's start (log densities
    # near -1000 there).
    p$sz <- min(p$sz, 0.99 * 2 * min(p$z, p$a - p$z))
    t <- per_trial_times(p)[-1]
    got <- vapply(t, function(x) as.vector(log_density(x, r, p)), 0)
    q <- ref_lower(p, r)
    want <- log(vapply(t, grad_ref_p, 0, q = q))
    worst <- max(worst, abs(got - want))
    expect_lt(max(abs(got - want)), 1e-8,
              label = sprintf("log density error, case %d %s", i, r))
  }
  message(sprintf("per-trial log densities against the reference: within %.2g",
                  worst))
})

test_that("the gradient of trials with parameters of their own matches Richardson differences of the independent density", {
  cases <- data.frame(case = c(1, 3, 4, 6, 9, 11),
                      response = c("upper", "lower", "upper", "lower",
                                   "upper", "lower"),
                      offset = c(0.003, 0.12, 0.03, 0.0015, 0.4, 0.05))
  worst <- 0
  for (k in seq_len(nrow(cases))) {
    p <- case_list(cases$case[k])
    p$sz <- min(p$sz, 0.99 * 2 * min(p$z, p$a - p$z))
    t <- p$Ter - p$st / 2 + cases$offset[k]
    got <- attr(log_density(t, cases$response[k], p), "gradient")[1, ]
    want <- grad_reference(t, p, cases$response[k])
    err <- abs(got - want) / pmax(abs(want), 1)
    worst <- max(worst, err, na.rm = TRUE)
    expect_lt(max(err, na.rm = TRUE), 1e-7,
              label = sprintf("gradient error, case %d", cases$case[k]))
  }
  message(sprintf("per-trial gradient against the reference: within %.2g",
                  worst))
})
