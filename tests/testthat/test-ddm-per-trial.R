# Densities of trials with parameters of their own (st > 0), which take
# fixed rules rather than a time table: against the same parameters asked
# as one model of many trials (the time table and its slopes), against
# the same trials asked one at a time, and against the independent
# density and gradient of helper-gradient.R (stored in
# fixtures/gradient-reference.csv).

# The cases and times are in helper-reference-points.R, which the
# reference's generator (fixtures/make-gradient-reference.R) reads too.
reference <- read_reference_points(test_path("fixtures",
                                             "gradient-reference.csv"))

log_density <- function(t, r, p, v = p$v)
  dddm(t, r, a = p$a, v = v, z = p$z, Ter = p$Ter, eta = p$eta, sz = p$sz,
       st = p$st, s = p$s, log = TRUE, gradient = TRUE)

test_that("trials with parameters of their own agree with one model of many trials", {
  worst <- c(value = 0, gradient = 0)
  for (i in seq_len(nrow(per_trial_cases))) for (r in c("upper", "lower")) {
    p <- per_trial_case(i)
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
    p <- per_trial_reference_case(i)
    t <- per_trial_reference_times(p)
    got <- vapply(t, function(x) as.vector(log_density(x, r, p)), 0)
    want <- vapply(t, reference_log_density, 0, fx = reference, p = p,
                   response = r)
    worst <- max(worst, abs(got - want))
    expect_lt(max(abs(got - want)), 1e-8,
              label = sprintf("log density error, case %d %s", i, r))
  }
  message(sprintf("per-trial log densities against the reference: within %.2g",
                  worst))
})

test_that("the gradient of trials with parameters of their own matches Richardson differences of the independent density", {
  cases <- per_trial_gradient_cases
  worst <- 0
  for (k in seq_len(nrow(cases))) {
    p <- per_trial_reference_case(cases$case[k])
    t <- per_trial_gradient_time(p, cases$offset[k])
    got <- attr(log_density(t, cases$response[k], p), "gradient")[1, ]
    want <- reference_gradient(reference, t, p, cases$response[k])
    err <- abs(got - want) / pmax(abs(want), 1)
    worst <- max(worst, err, na.rm = TRUE)
    expect_lt(max(err, na.rm = TRUE), 1e-7,
              label = sprintf("gradient error, case %d", cases$case[k]))
  }
  message(sprintf("per-trial gradient against the reference: within %.2g",
                  worst))
})
