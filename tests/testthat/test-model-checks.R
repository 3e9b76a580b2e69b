# What a time-varying model refuses, each with a message that names the
# parameter (and the time, where there is one).

test_that("bad inputs stop with a message naming the parameter", {
  conflict <- ddm_model(drift = "conflict")
  linear <- ddm_model(bound = "linear")
  f_drift <- ddm_model(drift = drift_function(function(t, par)
    ifelse(t > par$when, NaN, par$v), c("v", "when")))
  f_bound <- ddm_model(bound = bound_function(
    function(t, par) par$a - par$k * t^2, function(t, par) 0 * t,
    c("a", "k")))
  cases <- list(
    list(quote(dmodel(0.5, "upper", ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      z = 0.12)),
         "'z' must lie between the boundaries at t = 0, \\(0, 0.1\\); it is 0.12"),
    list(quote(dmodel(0.5, "upper", ddm_model(start = "uniform"), a = 0.1,
                      v = 0.2, Ter = 0.3, z = 0.03, sz = 0.08)),
         "'sz' must be at most 2 \\* min\\(z - lower, upper - z\\) = 0.06"),
    list(quote(dmodel(2.5, "upper", linear, a = 0.1, v = 0.2, Ter = 0.3,
                      collapse = 0.05)),
         "the boundaries meet at t = 1 \\(v = 0.2, a = 0.1, collapse = 0.05"),
    list(quote(dmodel(0.5, "upper", f_bound, v = 0.2, Ter = 0.3, a = 0.1,
                      k = 10)),
         "the boundaries meet at t = 0.(09|1)[0-9]* \\(v = 0.2, a = 0.1, k = 10.*before the decision time 0.2"),
    list(quote(dmodel(0.5, "upper", f_drift, a = 0.1, v = 0.2, Ter = 0.3,
                      when = 0.2)),
         "the drift's integral \\(drift \"function\"\\) is NaN at t = 0.2"),
    list(quote(dmodel(0.5, "upper", conflict, a = 0.1, v = 0.2, Ter = 0.3,
                      A = 0.1, tau = 0.05, alpha = 1)),
         "'alpha' must be greater than 1; it is 1"),
    list(quote(dmodel(0.5, "upper", conflict, a = 0.1, v = 0.2, Ter = 0.3,
                      A = 0.1, tau = c(0.05, -1))),
         "'tau' must be greater than 0; tau\\[2\\] is -1"),
    list(quote(dmodel(0.5, "upper", ddm_model(bound = "weibull"), a = 0.1,
                      v = 0.2, Ter = 0.3, collapse = 1.5, lambda = 1,
                      kappa = 1)),
         "'collapse' must lie in \\[0, 1\\]; it is 1.5"),
    list(quote(dmodel(0.5, "upper", ddm_model(bound = "hyperbolic"), a = 0.1,
                      v = 0.2, Ter = 0.3, collapse = -0.1, lambda = 1)),
         "'collapse' must lie in \\[0, 1\\]; it is -0.1"),
    list(quote(dmodel(0.5, "upper", ddm_model(bound = "weibull"), a = 0.1,
                      v = 0.2, Ter = 0.3, collapse = 0.5, lambda = 1,
                      kappa = 0)),
         "'kappa' must be greater than 0; it is 0"),
    list(quote(dmodel(0.5, "upper", ddm_model(start = "beta"), a = 0.1,
                      v = 0.2, Ter = 0.3, zshape = -2)),
         "'zshape' must be at least 2; it is -2"),
    list(quote(dmodel(0.5, "upper", ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      tau = 1)),
         "'tau' is not a parameter of the model; its parameters are v, a, z, Ter, st"),
    list(quote(dmodel(0.5, "upper", conflict, a = 0.1, v = 0.2, Ter = 0.3)),
         "the model's parameters are missing: 'A', 'tau' \\(its parameters are v, A, tau, alpha, a, z, Ter, st\\)"),
    list(quote(dmodel(0.5, "upper", ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      st = 0.8)),
         "'Ter' must be at least st/2 = 0.4; it is 0.3"),
    list(quote(dmodel(0.5, "upper", ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      tol = 0)),
         "'tol' must lie in \\(0, 0.01\\]"),
    list(quote(dmodel(0.5, "upper", ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      s = -1)),
         "'s' must be greater than 0; it is -1"),
    list(quote(dmodel(1e6, "upper", ddm_model(), a = 0.1, v = 0.2,
                      Ter = 0.3)),
         "the grid would need .* steps of h = .* to reach decision time 1e\\+06"),
    list(quote(dmodel(0.5, "upper", list(), a = 0.1)),
         "'model' must be a model made by ddm_model\\(\\)"),
    list(quote(ddm_model(drift = "wobbly")),
         "'drift' must be a drift component or one of \"constant\", \"conflict\""),
    list(quote(drift_step()), "'at' \\(the time of the step\\) is needed"),
    list(quote(drift_function(function(t, par) t, "s")),
         "'parameters' may not name a parameter \"s\""),
    list(quote(rmodel(10, ddm_model(), a = 0.1, v = 0.2, Ter = 0.3,
                      method = "exact")),
         "'method' must be \"inverse\" or \"walk\""),
    list(quote(ddm_loglik(0.5, "upper", a = 0.1, v = 0.2, Ter = 0.3,
                          model = ddm_model(), gradient = TRUE)),
         "with 'model', use gradient = FALSE"))
  for (cs in cases)
    expect_error(eval(cs[[1L]]), cs[[2L]], label = deparse(cs[[1L]])[1L])
})

test_that("a model prints its components and parameters", {
  out <- capture.output(print(ddm_model(drift = "conflict",
                                        bound = bound_linear(symmetric = FALSE))))
  expect_match(out[2L], "drift: +conflict")
  expect_match(out[3L], "boundaries: +linear +half-width a/2 - collapse t")
  expect_true(any(grepl("^ *alpha +drift +\\(1, Inf\\) +2 ", out)))
  expect_true(any(grepl("^ *collapse_lower +bound +\\[0, Inf\\) ", out)))
  expect_true(any(grepl("^ *z +start .*midpoint at t = 0", out)))
})

test_that("NA in a parameter or time gives NA at its position only", {
  d <- dmodel(c(0.5, NA, 0.6), "upper", ddm_model(), a = 0.1,
              v = c(0.2, 0.2, NA), Ter = 0.3)
  expect_equal(is.na(d), c(FALSE, TRUE, TRUE))
  expect_equal(d[1L], dddm(0.5, "upper", a = 0.1, v = 0.2, Ter = 0.3),
               tolerance = 1e-3)
  expect_length(dmodel(numeric(), "upper", ddm_model(), a = 0.1, v = 0.2,
                       Ter = 0.3), 0L)
})
